// Path rules: full paths, splitting, DOS patterns, and names found without
// regard to letter case by every Env operation that takes a name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/doserr.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "testsupport/fork.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

TEST(PathTest, FullPath) {
  const std::string cwd = RealEnv().CurrentFolder();
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"\\data\\zav.dbf", "/data/zav.dbf"},
      {"/a//b/", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/../..", "/"},
      {"/", "/"},
      {"zav.dbf", cwd + (cwd == "/" ? "" : "/") + "zav.dbf"},
      {"x\\..\\y\\", cwd + (cwd == "/" ? "" : "/") + "y/"},
      {"", cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
}

TEST(PathTest, SplitPath) {
  struct Case {
    const char* in;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/data/zav.dbf", "/data/", "zav.dbf"},
      {"c:\\d\\zav.dbf", "c:\\d\\", "zav.dbf"},
      {"zav.dbf", "", "zav.dbf"},
      {"/data/", "/data/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string folder = "junk", name = "junk";
    SplitPath(c.in, &folder, &name);
    EXPECT_EQ(folder, c.folder) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
  SplitPath("/a/b", nullptr, nullptr);  // either part may be unwanted
}

TEST(PathTest, MatchPattern) {
  InitCodePages({852, 1250});
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "zav.dbf", true},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "", true},
      {"*.dbf", "ZAV.DBF", true},
      {"*.DBF", "zav.dbf", true},
      {"*.dbf", "zav.dbt", false},
      {"*.dbf", "zav.dbf.bak", false},
      {"zav.*", "zav", true},
      {"zav.*", "zav.MDX", true},
      {"zav.*", "zavod.dbf", false},
      {"z?v.dbf", "ZAV.DBF", true},
      {"z?v.dbf", "zv.dbf", false},
      {"zav?????.dbf", "zav.dbf", true},
      {"zav?????.dbf", "zav123456.dbf", false},
      {"tzp???", "tzp", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"fotky.dbf", "FOTKY.DBF", true},
      {"fotky.dbf", "fotky.dbf ", false},
      {"", "", true},
      {"", "a", false},
      // Letter case is folded by the ANSI code page (1250 here: \xc8 and
      // \xe8 are upper and lower C with caron); other bytes compare as they are.
      {"\xc8.txt", "\xe8.TXT", true},
      {"\xc8.txt", "\xc9.txt", false},
      {"\xa7.txt", "\xb7.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
  // A hostile pattern against a long name ends, and answers no.
  std::string many_stars;
  for (int i = 0; i < 200; ++i) many_stars += "*a";
  EXPECT_FALSE(MatchPattern(many_stars + "b", std::string(5000, 'a')));
}

class CaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir_ / "Data").c_str(), 0755), 0);
    tzt::WriteFileBytes(dir_ / "Data/ZAV.DBF", "racers");
    tzt::WriteFileBytes(dir_ / "Data/fotky.dbf", "photos");
  }
  Env& env_ = RealEnv();
  tzt::TempDir dir_;
};

TEST_F(CaseTest, ResolveCase) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {dir_ / "Data/ZAV.DBF", dir_ / "Data/ZAV.DBF"},
      {dir_ / "data/zav.dbf", dir_ / "Data/ZAV.DBF"},
      {dir_ / "DATA/Fotky.DBF", dir_ / "Data/fotky.dbf"},
      {dir_ / "DATA/", dir_ / "Data/"},
      {dir_ / "data/missing.dbf", dir_ / "Data/missing.dbf"},  // the folder is still found
      {dir_ / "data/zav.dbf/x", dir_ / "Data/zav.dbf/x"},      // a file is no folder
      {dir_ / "nodir/zav.dbf", dir_ / "nodir/zav.dbf"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveCase(c.in), c.out) << c.in;
  // Relative names resolve against the current folder (changed in a child
  // process only).
  EXPECT_EQ(tzt::RunInChild([&] {
              if (::chdir((dir_ / "Data").c_str()) != 0) return 1;
              if (ResolveCase("zav.dbf") != "ZAV.DBF") return 2;
              if (ResolveCase("../data/Fotky.DBF") != "../Data/fotky.dbf") return 3;
              return 0;
            }),
            0);
  // An exact name wins over its twins in other case.
  tzt::WriteFileBytes(dir_ / "Data/zav.dbf", "twin");
  tzt::WriteFileBytes(dir_ / "Data/Zav.Dbf", "twin");
  EXPECT_EQ(ResolveCase(dir_ / "Data/zav.dbf"), dir_ / "Data/zav.dbf");
  EXPECT_EQ(ResolveCase(dir_ / "Data/ZAV.DBF"), dir_ / "Data/ZAV.DBF");
  // Without an exact name, the first in byte order, whatever the directory order.
  EXPECT_EQ(ResolveCase(dir_ / "Data/zAV.dbf"), dir_ / "Data/ZAV.DBF");
}

TEST_F(CaseTest, EnvOperationsFindNamesInOtherCase) {
  std::unique_ptr<File> f;
  ASSERT_EQ(env_.Open(dir_ / "data/zav.dbf", 64, &f), kOk);
  EXPECT_EQ(f->Path(), dir_ / "Data/ZAV.DBF");
  char buf[6];
  size_t got = 0;
  ASSERT_EQ(f->Read(buf, sizeof buf, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "racers");
  f.reset();

  EXPECT_TRUE(env_.Exists(dir_ / "DATA/ZAV.dbf"));
  EXPECT_FALSE(env_.Exists(dir_ / "DATA/ZAV.mdx"));

  std::vector<DirEntry> found;
  ASSERT_EQ(env_.Find(dir_ / "DATA/zav.DBF", 39, &found), kOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "ZAV.DBF");

  // Create reuses the file of the other case instead of adding a twin, and
  // makes a new file in the folder found.
  ASSERT_EQ(env_.Create(dir_ / "data/zav.dbf", 18, &f), kOk);
  EXPECT_EQ(f->Path(), dir_ / "Data/ZAV.DBF");
  f.reset();
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "Data/ZAV.DBF"), "");
  ASSERT_EQ(env_.Create(dir_ / "DATA/zav.MDX", 18, &f), kOk);
  EXPECT_EQ(f->Path(), dir_ / "Data/zav.MDX");
  f.reset();
  ASSERT_EQ(env_.Find(dir_ / "Data/*.*", 0, &found), kOk);
  EXPECT_EQ(found.size(), 3u);

  EXPECT_EQ(env_.Rename(dir_ / "data/FOTKY.dbf", dir_ / "DATA/photos.dbf"), kOk);
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "Data/photos.dbf"), "photos");
  EXPECT_EQ(env_.Erase(dir_ / "data/PHOTOS.DBF"), kOk);
  EXPECT_FALSE(env_.Exists(dir_ / "Data/photos.dbf"));
}

}  // namespace
}  // namespace plat
