// The mounted-volume list: mountinfo lines and labels read from real file
// system images made here (probed without mounting).
#include <gtest/gtest.h>

#include <fstream>

#include "app/volumes.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace app {
namespace {

// Entries come back sorted by mount folder: the line that does not parse is skipped, the optional
// fields before "-" are passed over, "\040" is read as a blank, and /mnt/a gets the source of the
// later mount on top of it.
TEST(Volumes, MountInfoLines) {
  const std::string text =
      "22 1 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
      "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "41 30 11:0 / /media/jan/FOTOCD ro,nosuid shared:7 master:2 - iso9660 /dev/sr0 ro\n"
      "42 30 7:0 / /mnt/with\\040blank ro - iso9660 /dev/loop0 ro\n"
      "garbage line\n"
      "43 30 7:1 / /mnt/a rw - ext4 /dev/loop1 rw\n"
      "44 43 7:2 / /mnt/a rw - ext4 /dev/loop2 rw\n";  // mounted over /mnt/a
  const std::vector<MountEntry> got = ParseMountInfo(text);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"/", "/dev/sda1"},
      {"/media/jan/FOTOCD", "/dev/sr0"},
      {"/mnt/a", "/dev/loop2"},
      {"/mnt/with blank", "/dev/loop0"},
      {"/sys", "sysfs"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].mount_folder, want[i].first);
    EXPECT_EQ(got[i].source, want[i].second);
  }
  // After sorting, index 1 is the disc mounted at /media/jan/FOTOCD.
  EXPECT_EQ(got[1].fs_type, "iso9660");
}

class VolumeImages : public ::testing::Test {
 protected:
  bool Make(const std::string& command) {
    // Standard error is folded into the output, so a failing tool's own messages appear in the
    // test failure.
    tzt::RunResult r = tzt::RunCommand(command + " 2>&1");
    if (r.status != 0) ADD_FAILURE() << command << "\n" << r.out;
    return r.status == 0;
  }
  tzt::TempDir dir_;
};

TEST_F(VolumeImages, LabelsOfExt4AndIso9660) {
  const std::string ext4 = dir_.path() + "/disk.img";
  const std::string iso = dir_.path() + "/disc.iso";
  const std::string none = dir_.path() + "/plain.bin";
  ASSERT_TRUE(Make("truncate -s 4M " + tzt::ShellQuote(ext4) + " && /sbin/mkfs.ext4 -q -F -L FotoCD_2003 " +
                   tzt::ShellQuote(ext4)));
  ASSERT_TRUE(Make("mkdir -p " + tzt::ShellQuote(dir_.path() + "/tree") + " && echo x > " +
                   tzt::ShellQuote(dir_.path() + "/tree/fotky.dbf") + " && xorriso -as mkisofs -quiet -V FOTOCD -o " +
                   tzt::ShellQuote(iso) + " " + tzt::ShellQuote(dir_.path() + "/tree")));
  // A file of zero bytes holds no file system and, like a missing path, must give an empty label;
  // a device that is no loop device has no backing file.
  std::ofstream(none) << std::string(65536, '\0');

  EXPECT_EQ(ProbeVolumeLabel(ext4), "FotoCD_2003");
  EXPECT_EQ(ProbeVolumeLabel(iso), "FOTOCD");
  EXPECT_EQ(ProbeVolumeLabel(none), "");
  EXPECT_EQ(ProbeVolumeLabel(dir_.path() + "/missing"), "");
  EXPECT_EQ(LoopBackingFile("/dev/sda1"), "");
}

TEST(Volumes, RealListHasTheRoot) {
  MountedVolumes volumes;
  bool root = false;
  // Reads the machine's own mount table, in which the root folder is always mounted.
  for (const Volume& v : volumes.Volumes()) root |= v.mount_folder == "/";
  EXPECT_TRUE(root);
}

}  // namespace
}  // namespace app
