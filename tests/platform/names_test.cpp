// File names on disc are UTF-8 while the engine spells them in its ANSI code
// page: every name the real Env hands to the system or takes from it is
// converted, in opening, creating, listing, letter-case resolution,
// renaming, erasing, the temporary folder and the current folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/doserr.h"
#include "platform/env.h"
#include "testsupport/fork.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

// Code page 1250: c and z with caron, lower and upper case.
const std::string kLowerCZ = "\xe8\x9e";  // "čž"
const std::string kUpperCZ = "\xc8\x8e";  // "ČŽ"

bool OnDisc(const std::string& utf8_path) {
  struct stat st;
  return ::lstat(utf8_path.c_str(), &st) == 0;
}

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCodePages({852, 1250}); }
  Env& env_ = RealEnv();
  tzt::TempDir dir_;
};

TEST_F(NamesTest, CreatedNamesAreUtf8OnDisc) {
  std::unique_ptr<File> f;
  ASSERT_EQ(env_.Create(dir_ / (kLowerCZ + ".dbf"), 18, &f), kOk);
  EXPECT_EQ(f->Path(), dir_ / (kLowerCZ + ".dbf"));  // the engine's spelling
  f.reset();
  EXPECT_TRUE(OnDisc(dir_ / "čž.dbf"));
  EXPECT_FALSE(OnDisc(dir_ / (kLowerCZ + ".dbf")));

  ASSERT_EQ(env_.Rename(dir_ / (kLowerCZ + ".dbf"), dir_ / ("x" + kUpperCZ + ".dbf")), kOk);
  EXPECT_TRUE(OnDisc(dir_ / "xČŽ.dbf"));
  EXPECT_TRUE(env_.Exists(dir_ / ("X" + kLowerCZ + ".DBF")));
  ASSERT_EQ(env_.Erase(dir_ / ("x" + kLowerCZ + ".dbf")), kOk);
  EXPECT_FALSE(OnDisc(dir_ / "xČŽ.dbf"));
}

TEST_F(NamesTest, ExistingNamesOpenListAndResolve) {
  ASSERT_EQ(::mkdir((dir_ / "dir čž").c_str(), 0755), 0);
  tzt::WriteFileBytes(dir_ / "dir čž/ČŽ.DBF", "table");
  tzt::WriteFileBytes(dir_ / "dir čž/日本.txt", "");      // no ANSI spelling
  tzt::WriteFileBytes(dir_ / "dir čž/\xe8-raw.txt", "");  // not UTF-8
  const std::string folder = dir_ / ("dir " + kLowerCZ);

  // Letter case is resolved by the ANSI page's rules, also for č and ž.
  EXPECT_EQ(env_.ResolveCase(dir_ / ("DIR " + kUpperCZ + "/" + kLowerCZ + ".dbf")),
            folder + "/" + kUpperCZ + ".DBF");
  std::unique_ptr<File> f;
  ASSERT_EQ(env_.Open(folder + "/" + kLowerCZ + ".dbf", 64, &f), kOk);
  char buf[8] = {};
  size_t got = 0;
  ASSERT_EQ(f->Read(buf, sizeof buf, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "table");
  f.reset();

  std::vector<DirEntry> found;
  ASSERT_EQ(env_.Find(folder + "/*.*", 63, &found), kOk);
  ASSERT_EQ(found.size(), 1u);  // the two names the engine cannot spell are left out
  EXPECT_EQ(found[0].name, kUpperCZ + ".DBF");
  EXPECT_EQ(found[0].size, 5u);
  ASSERT_EQ(env_.Find(dir_ / "*", kAttrDirectory, &found), kOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "dir " + kLowerCZ);

  EXPECT_EQ(env_.Open(folder + "/missing.dbf", 64, &f), kErrFileNotFound);
  EXPECT_EQ(env_.Open(dir_ / ("d" + kLowerCZ + "/x.dbf"), 64, &f), kErrPathNotFound);
  uint64_t bytes = 0;
  EXPECT_EQ(env_.DiskFree(folder + "/", &bytes), kOk);
}

TEST_F(NamesTest, TemporaryAndCurrentFolders) {
  ASSERT_EQ(::mkdir((dir_ / "dir čž").c_str(), 0755), 0);
  const std::string folder = dir_ / ("dir " + kLowerCZ);
  // Both run in a child: the environment and the current folder belong to
  // the whole test program.
  const int rc = tzt::RunInChild([&] {
    InitCodePages({852, 1250});
    if (::setenv("TMPDIR", (dir_ / "dir čž").c_str(), 1) != 0) return 10;
    if (RealEnv().TempFolder() != folder + "/") return 1;
    std::string temp;
    if (RealEnv().TempFile("TZP", &temp) != kOk) return 2;
    if (temp.compare(0, folder.size() + 4, folder + "/TZP") != 0) return 3;
    if (!OnDisc(dir_ / ("dir čž/" + temp.substr(folder.size() + 1)))) return 4;
    if (::chdir((dir_ / "dir čž").c_str()) != 0) return 11;
    if (RealEnv().CurrentFolder() != folder) return 5;
    if (FullPath("a.dbf") != folder + "/a.dbf") return 6;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace plat
