// The start on a data folder: damaged files are refused with one message and
// a failing exit status, and a read-only disc written without its racer
// index is still searched, with nothing written on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("zav.csv", "c,prijm,jmeno,prezd,mesto,trid,typvozu\n12,Černý,Ivo,Eva,Ostrava,A7,BMW\n"
                     "1234,Novák,Jan,P,B,N4,Fiat\n3,Malý,Petr,,,N4,Fiat\n");
    Write("fotky.csv", "picname,action,place,nums\nf1,rallye,Start,'3, 12'\nf2,rallye,Cíl,1234\n"
                       "f3,rallye,Cíl,12\n");
    for (const char* name : {"fotky.dbf", "zav.dbf", "zav.MDX"}) unlink((dir_.path() + "/" + name).c_str());
    ASSERT_EQ(Run("import --data .").status, 0);
  }
  tzt::RunResult Run(const std::string& args, const std::string& folder = "") {
    return tzt::RunCommand("cd " + tzt::ShellQuote(folder.empty() ? dir_.path() : folder) +
                           " && LC_ALL=C " TZ_TOOLS_DIR "/fotocd " + args);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << bytes;
  }
  void Damage(const std::string& name, long offset, const std::string& bytes) {
    std::fstream f(dir_.path() + "/" + name, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
  tzt::TempDir dir_;
};

TEST_F(Start, DamagedFilesAreRefusedOnce) {
  std::mt19937 random(7);
  std::string noise(1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    std::string file;
    long offset;
    std::string bytes;
    int status;
    std::string message;
  } cases[] = {
      // A damaged index page or header: the engine's error, its code.
      {"zav.MDX", 544, noise, 222, "Error # 222"},
      // Headers that disagree with their files, and an index node naming
      // records that are not there.
      {"fotky.dbf", 144, std::string(1, '\x01'), 1, "fotky.dbf: header: record length"},
      {"fotky.dbf", 4, std::string(1, '\x02'), 1, "fotky.dbf: header: record count 2"},
      {"zav.dbf", 4, std::string(1, '\x09'), 1, "zav.dbf: header: record count 9"},
      {"zav.dbf", 32 * 8, std::string(1, '\x00'), 1, "zav.dbf: header: the field descriptors"},
  };
  for (const auto& c : cases) {
    SetUp();
    Damage(c.file, c.offset, c.bytes);
    for (const char* command : {"lists --data .", "search --data . --number 12"}) {
      tzt::RunResult r = Run(command);
      EXPECT_EQ(r.status, c.status) << c.file << " " << command << "\n" << r.err;
      EXPECT_EQ(r.out, "") << c.file << " " << command;
      EXPECT_EQ(Count(r.err, c.message), 1u) << c.file << " " << command << "\n" << r.err;
    }
  }
}

TEST_F(Start, ReadOnlyDiscWithoutIndexIsSearched) {
  ASSERT_EQ(unlink((dir_.path() + "/zav.MDX").c_str()), 0);
  for (const char* name : {"zav.csv", "fotky.csv"}) unlink((dir_.path() + "/" + name).c_str());
  std::string prefix;
  if (geteuid() == 0) {
    // As an unprivileged user, for whom read-only means read-only.
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
    for (std::string up = dir_.path(); up.size() > 1; up = up.substr(0, up.rfind('/'))) {
      struct stat st;
      if (stat(up.c_str(), &st) == 0) chmod(up.c_str(), st.st_mode | 0005);
    }
  } else {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  }
  for (const char* name : {"fotky.dbf", "zav.dbf"}) chmod((dir_.path() + "/" + name).c_str(), 0444);
  const std::string tmp = dir_.path() + "-tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
  chmod(tmp.c_str(), 01777);
  tzt::RunResult r = tzt::RunCommand("cd / && TMPDIR=" + tzt::ShellQuote(tmp) + " LC_ALL=C " + prefix +
                                     TZ_TOOLS_DIR "/fotocd search --data " + tzt::ShellQuote(dir_.path()) +
                                     " --number 12");
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  // Crew 12 on its photos, not crew 1234.
  EXPECT_EQ(Count(r.out, "12 - Ivo"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "1234 - Jan"), 0u);
  EXPECT_NE(r.err.find("nalezeno: 2"), std::string::npos) << r.err;
  // Nothing written on the disc, nothing left in the temporary folder.
  tzt::RunResult listing = tzt::RunCommand("ls -A " + tzt::ShellQuote(dir_.path()) + " " + tzt::ShellQuote(tmp));
  EXPECT_EQ(listing.out, dir_.path() + ":\nfotky.dbf\nzav.dbf\n\n" + tmp + ":\n");
  rmdir(tmp.c_str());
}

}  // namespace
