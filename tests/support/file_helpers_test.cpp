// File helpers on a real folder, with an Env in front of the real one where
// a failure or a particular volume size has to be shown: existence, erasing
// by name and pattern with its reports, unique temporary files, free space
// and the path as the file system spells it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "common/error_state.h"
#include "platform/env.h"
#include "support/helpers.h"
#include "testsupport/tempdir.h"

namespace tz {
namespace {

// Forwards to the real Env; erasing the named files, the temporary file and
// the free space can be made to fail or to answer given values.
class TestEnv : public plat::EnvWrapper {
 public:
  TestEnv() : plat::EnvWrapper(plat::RealEnv()) {}
  plat::Env& real = plat::RealEnv();
  std::set<std::string> refuse_erase;  // names (last component) that fail with 5
  // Nonzero makes TempFile answer this code without asking the real Env; 0 lets the real one work.
  uint16_t temp_file_code = 0;
  std::string temp_folder;  // empty: the real one
  // While false, DiskFree asks the real Env and free_code and free_bytes are not used; free_asked
  // is recorded in both cases.
  bool fake_free = false;
  uint16_t free_code = 0;
  uint64_t free_bytes = 0;
  // The path of the latest DiskFree call, so a test can see the folder the helpers derived from
  // their argument.
  std::string free_asked;
  std::string current;  // empty: the real one

  // The refusal is looked up by exact, case-sensitive name, so refuse_erase must spell a file as
  // it lies on disc.
  uint16_t Erase(const std::string& path) override {
    std::string folder, name;
    plat::SplitPath(path, &folder, &name);
    return refuse_erase.count(name) ? 5 : real.Erase(path);
  }
  uint16_t TempFile(const std::string& prefix, std::string* path) override {
    return temp_file_code ? temp_file_code : real.TempFile(prefix, path);
  }
  std::string TempFolder() override {
    return temp_folder.empty() ? real.TempFolder() : temp_folder;
  }
  uint16_t DiskFree(const std::string& path, uint64_t* bytes) override {
    free_asked = path;
    if (!fake_free) return real.DiskFree(path, bytes);
    *bytes = free_bytes;
    return free_code;
  }
  std::string CurrentFolder() override { return current.empty() ? real.CurrentFolder() : current; }
};

class FileTest : public ::testing::Test {
 protected:
  // Installs env_ for the whole test after the error state is reset, so every helper the test
  // calls goes through TestEnv.
  void SetUp() override {
    InitErrorState();
    SetErrorHandling(false);
    plat::SetEnv(&env_);
  }
  void TearDown() override {
    // Uninstalls env_ before the fixture's members are destroyed, so the installed Env never
    // outlives it; the error state is reset again for the next test.
    plat::SetEnv(nullptr);
    InitErrorState();
  }
  void Touch(const std::string& name) { tzt::WriteFileBytes(dir_ / name, "x"); }
  bool Present(const std::string& name) { return env_.real.Exists(dir_ / name); }

  tzt::TempDir dir_;
  TestEnv env_;
};

TEST_F(FileTest, FileFound) {
  Touch("zav.dbf");
  tzt::WriteFileBytes(dir_ / "Notes.TXT", "");
  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {dir_ / "zav.dbf", true},    {dir_ / "ZAV.DBF", true},
      {dir_ / "*.dbf", true},      {dir_ / "z?v.*", true},
      {dir_ / "fotky.dbf", false}, {dir_ / "*.mdx", false},
      {dir_.path(), false},        {"", false},
      {dir_ / "notes.txt", true},  {dir_ / "nofolder/zav.dbf", false},
  };
  // The cases show a search that ignores letter case, takes * and ? patterns, finds no folder by
  // its own name, and answers false for an empty name or a missing folder.
  for (const Case& c : cases) EXPECT_EQ(FileFound(c.name), c.found) << c.name;
}

TEST_F(FileTest, EraseFilesByNameAndPattern) {
  for (const char* n : {"a.tmp", "B.TMP", "c.dbf", "d.tmp"}) Touch(n);
  EraseFiles(dir_ / "c.dbf");
  EXPECT_FALSE(Present("c.dbf"));
  EXPECT_EQ(ErrorCode(), 0);

  EraseFiles(dir_ / "*.tmp");
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_FALSE(Present("a.tmp"));
  EXPECT_FALSE(Present("B.TMP"));
  EXPECT_FALSE(Present("d.tmp"));

  // Nothing matches: the search's answer is the error code, nothing is
  // reported.
  EraseFiles(dir_ / "*.tmp");
  EXPECT_EQ(ErrorCode(), 2);
  EXPECT_EQ(ErrorMessage(), "");

  // A single missing file is reported with its name.
  EraseFiles(dir_ / "gone.dbf");
  EXPECT_EQ(ErrorCode(), 2);
  EXPECT_EQ(ErrorMessage(), "Error erasing " + (dir_ / "gone.dbf"));
}

// A long pattern is used whole: its first 255 characters alone would also
// match the file below.
TEST_F(FileTest, EraseFilesNeverShortensAPattern) {
  const std::string pattern = dir_ / ("*" + std::string(300, 'z'));
  ASSERT_LT(dir_.path().size(), 250u);
  // The file's full path comes to exactly 255 characters: with a 40-character folder, zs has 213
  // z's, the name 214 characters, and 40 + 1 + 214 = 255.
  const std::string zs(253 - dir_.path().size(), 'z');
  const std::string name = "a" + zs;
  Touch(name);
  // The pattern's first 255 characters, less the folder and its slash, are "*" and as many z's as
  // zs, which matches the name; the test stops here if that premise fails.
  ASSERT_TRUE(plat::MatchPattern(
      pattern.substr(dir_.path().size() + 1, 255 - dir_.path().size() - 1), name));
  EXPECT_FALSE(FileFound(pattern));
  EraseFiles(pattern);
  EXPECT_TRUE(Present(name));
  // The file can still be found by the shortened pattern, so the false answers above come from the
  // full pattern alone.
  EXPECT_TRUE(FileFound(dir_ / ("*" + zs)));
}

TEST_F(FileTest, EraseFilesReportsFilesThatStay) {
  for (const char* n : {"a.ndx", "b.ndx", "c.ndx", "keep.dbf"}) Touch(n);
  env_.refuse_erase = {"a.ndx", "c.ndx"};
  // An upper-case pattern still matches the lower-case files, and b.ndx is erased between the two
  // refusals, so erasing goes on past a failure.
  EraseFiles(dir_ / "*.NDX");
  EXPECT_EQ(ErrorCode(), 5);
  EXPECT_EQ(ErrorMessage(), "Could not erase 2 files like " + (dir_ / "*.NDX"));
  EXPECT_TRUE(Present("a.ndx"));
  EXPECT_FALSE(Present("b.ndx"));
  EXPECT_TRUE(Present("c.ndx"));
  EXPECT_TRUE(Present("keep.dbf"));

  env_.refuse_erase = {"keep.dbf"};
  EraseFiles(dir_ / "keep.dbf");
  EXPECT_EQ(ErrorCode(), 5);
  EXPECT_EQ(ErrorMessage(), "Error erasing " + (dir_ / "keep.dbf"));
}

TEST_F(FileTest, UniqueFilename) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied before setenv, which may overwrite the storage getenv returned.
  std::string saved_value = saved ? saved : "";
  setenv("TMPDIR", dir_.path().c_str(), 1);
  std::string a = UniqueFilename(), b = UniqueFilename();
  // TMPDIR is restored before any assertion, so an ASSERT that ends the test early cannot leave it
  // changed for later tests.
  if (saved) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(ErrorCode(), 0);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir_.path() + "/TZP", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".TMP");
  // The unique name is created as an empty file, not only chosen.
  EXPECT_TRUE(env_.real.Exists(a));
  EXPECT_EQ(tzt::ReadFileBytes(a), "");

  env_.temp_file_code = 5;
  EXPECT_EQ(UniqueFilename(), "");
  EXPECT_EQ(ErrorCode(), 5);
  EXPECT_EQ(ErrorMessage(), "Error requesting unique file name [UniqueFilename]");

  env_.temp_file_code = 0;
  // A temporary folder 301 characters long; the test fixes only that some nonzero code is set,
  // with the same message.
  env_.temp_folder = "/" + std::string(300, 'x');
  EXPECT_EQ(UniqueFilename(), "");
  EXPECT_NE(ErrorCode(), 0);
  EXPECT_EQ(ErrorMessage(), "Error requesting unique file name [UniqueFilename]");
}

TEST_F(FileTest, DiskFree) {
  env_.fake_free = true;
  env_.current = "/data/photos";
  struct Case {
    std::string path;
    uint16_t code;
    uint64_t bytes;
    std::string asked;
    uint32_t kb;
  } cases[] = {
      {"/mnt/cd", 0, 10240, "/mnt/cd/", 10},
      {" /mnt/cd/ ", 0, 1023, "/mnt/cd/", 0},
      {"", 0, 2048, "/data/photos/", 2},
      {"/mnt/cd", 0, 5ull << 40, "/mnt/cd/", 2147483647},  // 5 TB
      {"/mnt/cd", 0, (2ull << 40) - 1024, "/mnt/cd/", 2147483647},
      {"/mnt/cd", 0, (2ull << 40) - 2048, "/mnt/cd/", 2147483646},
      {"/mnt/cd", 3, 0, "/mnt/cd/", 2147483647},
  };
  // The cases show the argument trimmed and given one trailing slash, an empty one replaced by the
  // current folder, bytes divided by 1024 rounding down (1023 gives 0), and a cap of 2147483647
  // KB: (2ull << 40) - 1024 bytes is exactly that many KB, 1024 bytes fewer is one KB less, and a
  // failed call (code 3) also answers the cap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    env_.free_code = c.code;
    env_.free_bytes = c.bytes;
    EXPECT_EQ(DiskFreeKB(c.path), c.kb);
    EXPECT_EQ(env_.free_asked, c.asked);
  }
  env_.free_code = 0;
  env_.free_bytes = 4096;
  // In these cases drive 0 asks the current folder and drive 3 asks "/"; 4096 bytes give 4 KB.
  EXPECT_EQ(DriveFreeKB(0), 4u);
  EXPECT_EQ(env_.free_asked, "/data/photos/");
  EXPECT_EQ(DriveFreeKB(3), 4u);
  EXPECT_EQ(env_.free_asked, "/");

  env_.fake_free = false;
  env_.current.clear();
  EXPECT_GT(DiskFreeKB(dir_.path()), 0u);
}

TEST_F(FileTest, ShortPathNameAnswersThePathFound) {
  ASSERT_EQ(mkdir((dir_ / "Photos").c_str(), 0755), 0);
  tzt::WriteFileBytes(dir_ / "Photos/Zav.DBF", "");
  const std::string found = dir_ / "Photos/Zav.DBF";
  struct Case {
    std::string path, answer;
  } cases[] = {
      {found, found},
      {dir_ / "PHOTOS/zav.dbf", found},
      {dir_ / "photos/ZAV.DBF \t ", found},
      {dir_ / "photos\\zav.dbf", found},
      {dir_ / "photos/", dir_ / "Photos/"},
      {dir_ / "photos/missing.dbf", ""},
      {dir_ / "nothere/zav.dbf", ""},
      {dir_ / "photos/*.dbf", ""},
      {"", ""},
  };
  // Whatever case, trailing blanks or backslashes the argument uses, the answer is the path
  // spelled as on disc; a folder keeps its trailing slash, and a missing file or folder, a pattern
  // or an empty path answer empty.
  for (const Case& c : cases) EXPECT_EQ(ShortPathName(c.path), c.answer) << c.path;
}

}  // namespace
}  // namespace tz
