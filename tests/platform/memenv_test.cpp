// What only the in-memory Env has to show (what it shares with the real one
// runs in the EveryEnv suites): a data disc spelled in capitals found by
// names in any case, read-only files and folders, a write-protected and a
// full disc, temporary files, Files that outlive their Env; and the Env
// switch: ScopedEnv and a wrapper that forwards what it does not change.
#include "platform/memenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/doserr.h"
#include "platform/faultenv.h"

namespace plat {
namespace {

std::vector<std::string> Names(Env& env, const std::string& pattern, uint8_t mask = 63) {
  std::vector<DirEntry> found;
  env.Find(pattern, mask, &found);
  std::vector<std::string> names;
  for (const DirEntry& e : found) names.push_back(e.name);
  return names;
}

std::string ReadAll(Env& env, const std::string& path) {
  std::unique_ptr<File> f;
  if (env.Open(path, kModeReadDenyNone, &f) != kOk) return "<none>";
  std::string bytes(1000, '\0');
  size_t got = 0;
  f->Read(bytes.data(), bytes.size(), &got);
  bytes.resize(got);
  return bytes;
}

class MemEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(env_.PutFile("/CD/FOTKY.DBF", "photos"), kOk);
    ASSERT_EQ(env_.PutFile("/CD/ZAV.DBF", "crews"), kOk);
    ASSERT_EQ(env_.PutFile("/CD/RALLYE/MALE/F001.JPG", "jpeg"), kOk);
  }
  MemEnv env_;
};

TEST_F(MemEnvTest, DataDiscNamesResolveInAnyCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/cd/fotky.dbf", "/CD/FOTKY.DBF"},
      {"/CD/Rallye/male/f001.jpg", "/CD/RALLYE/MALE/F001.JPG"},
      {"/cd/rallye/missing.jpg", "/CD/RALLYE/missing.jpg"},
      {"/cd/nofolder/x.jpg", "/CD/nofolder/x.jpg"},
      {"/cd/fotky.dbf/x", "/CD/fotky.dbf/x"},  // a file is no folder
  };
  for (const Case& c : cases) EXPECT_EQ(env_.ResolveCase(c.in), c.out) << c.in;
  EXPECT_EQ(ReadAll(env_, "/cd/rallye/MALE/f001.jpg"), "jpeg");
  EXPECT_EQ(Names(env_, "/cd/*.dbf"), (std::vector<std::string>{"FOTKY.DBF", "ZAV.DBF"}));
  EXPECT_EQ(Names(env_, "/cd/*", 0), (std::vector<std::string>{"FOTKY.DBF", "ZAV.DBF"}));
  EXPECT_EQ(Names(env_, "/cd/*"), (std::vector<std::string>{"FOTKY.DBF", "RALLYE", "ZAV.DBF"}));
  std::vector<DirEntry> found;
  EXPECT_EQ(env_.Find("/cd/nofolder/*", 63, &found), kErrPathNotFound);
  EXPECT_EQ(env_.Find("/cd/*.mdx", 63, &found), kErrFileNotFound);
  EXPECT_TRUE(env_.Exists("/Cd/Zav.Dbf"));
  EXPECT_FALSE(env_.Exists("/cd/zav.mdx"));

  // Relative names go from the Env's own current folder.
  env_.SetCurrentFolder("/cd/RALLYE");
  EXPECT_EQ(env_.CurrentFolder(), "/CD/RALLYE");
  EXPECT_EQ(ReadAll(env_, "male/F001.jpg"), "jpeg");
  EXPECT_EQ(ReadAll(env_, "../zav.dbf"), "crews");
}

TEST_F(MemEnvTest, ReadOnlyFilesAndFolders) {
  ASSERT_EQ(env_.SetReadOnly("/CD/ZAV.DBF", true), kOk);
  ASSERT_EQ(env_.SetReadOnly("/CD", true), kOk);
  std::unique_ptr<File> f;
  // Reading works in every share mode; writing is refused.
  for (int share : {kShareCompat, kShareDenyAll, kShareDenyWrite, kShareDenyRead, kShareDenyNone}) {
    SCOPED_TRACE(share);
    EXPECT_EQ(env_.Open("/cd/zav.dbf", kAccessRead | share, &f), kOk);
    f.reset();
    EXPECT_EQ(env_.Open("/cd/zav.dbf", kAccessReadWrite | share, &f), kErrAccessDenied);
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_EQ(env_.Create("/cd/zav.dbf", 18, &f), kErrAccessDenied);
  EXPECT_EQ(env_.Create("/cd/new.dbf", 18, &f), kErrAccessDenied);  // the folder
  EXPECT_EQ(env_.Erase("/cd/zav.dbf"), kErrAccessDenied);
  EXPECT_EQ(env_.Erase("/cd/fotky.dbf"), kErrAccessDenied);  // the folder
  EXPECT_EQ(env_.Rename("/cd/fotky.dbf", "/cd/x.dbf"), kErrAccessDenied);
  // A writable file in a read-only folder can still be written.
  ASSERT_EQ(env_.Open("/cd/fotky.dbf", 66, &f), kOk);
  EXPECT_EQ(f->WriteAt(0, "P", 1), kOk);
  f.reset();
  EXPECT_EQ(ReadAll(env_, "/CD/FOTKY.DBF"), "Photos");

  std::vector<DirEntry> found;
  ASSERT_EQ(env_.Find("/cd/*.dbf", 63, &found), kOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].attr & kAttrReadOnly, 0);
  EXPECT_EQ(found[1].attr & kAttrReadOnly, kAttrReadOnly);
}

TEST_F(MemEnvTest, WriteProtectedDisc) {
  env_.SetWriteProtected(true);
  std::unique_ptr<File> f;
  ASSERT_EQ(env_.Open("/cd/zav.dbf", kAccessRead | kShareDenyAll, &f), kOk);
  EXPECT_EQ(f->Write("x", 1), kErrAccessDenied);
  f.reset();
  EXPECT_EQ(env_.Open("/cd/zav.dbf", 66, &f), kErrWriteProtected);
  EXPECT_EQ(env_.Create("/cd/new.dbf", 66, &f), kErrWriteProtected);
  EXPECT_EQ(env_.Erase("/cd/zav.dbf"), kErrWriteProtected);
  std::string temp;
  EXPECT_EQ(env_.TempFile("TZP", &temp), kErrWriteProtected);
  uint64_t free = 1;
  EXPECT_EQ(env_.DiskFree("/cd/", &free), kOk);
  EXPECT_EQ(free, 0u);
}

TEST_F(MemEnvTest, FullDiscRefusesGrowthNotRewrites) {
  env_.SetCapacity(20);  // 15 bytes used by the three files
  uint64_t free = 0;
  ASSERT_EQ(env_.DiskFree("/", &free), kOk);
  EXPECT_EQ(free, 5u);
  std::unique_ptr<File> f;
  ASSERT_EQ(env_.Open("/cd/zav.dbf", 66, &f), kOk);
  EXPECT_EQ(f->WriteAt(0, "CREWS", 5), kOk);            // in place
  EXPECT_EQ(f->WriteAt(5, "123456", 6), kErrDiskWrite);  // one byte too many
  EXPECT_EQ(f->WriteAt(5, "12345", 5), kOk);
  EXPECT_EQ(f->Truncate(11), kErrDiskWrite);
  EXPECT_EQ(f->Truncate(2), kOk);
  ASSERT_EQ(env_.DiskFree("/", &free), kOk);
  EXPECT_EQ(free, 8u);
  f.reset();
  EXPECT_EQ(ReadAll(env_, "/cd/zav.dbf"), "CR");
  EXPECT_EQ(env_.DiskFree("/nofolder/", &free), kErrPathNotFound);
}

TEST_F(MemEnvTest, TempFilesAndFolders) {
  EXPECT_EQ(env_.TempFolder(), "/tmp/");
  std::string a, b;
  ASSERT_EQ(env_.TempFile("TZP", &a), kOk);
  ASSERT_EQ(env_.TempFile("TZP", &b), kOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 8), "/tmp/TZP");
  EXPECT_EQ(a.substr(a.size() - 4), ".TMP");
  EXPECT_EQ(ReadAll(env_, b), "");
  EXPECT_EQ(env_.TempFile("../TZP", &a), kErrPathNotFound);
  EXPECT_EQ(a, "");

  // Folders rename with everything below them, never into themselves.
  EXPECT_EQ(env_.Rename("/cd/rallye", "/cd/Rallye Sumava"), kOk);
  EXPECT_EQ(ReadAll(env_, "/cd/rallye sumava/male/f001.jpg"), "jpeg");
  EXPECT_EQ(env_.Rename("/cd/rallye sumava", "/cd/rallye sumava/male/x"), kErrAccessDenied);
  EXPECT_EQ(env_.Erase("/cd/rallye sumava"), kErrAccessDenied);
  EXPECT_EQ(env_.PutFile("/CD/Rallye Sumava", "x"), kErrAccessDenied);  // exact names here
}

TEST_F(MemEnvTest, FilesOutliveTheirEnv) {
  std::unique_ptr<File> f;
  {
    MemEnv gone;
    ASSERT_EQ(gone.PutFile("/a.dbf", "abc"), kOk);
    ASSERT_EQ(gone.Open("/a.dbf", 66, &f), kOk);
    ASSERT_EQ(f->Lock(5, 1), kOk);
  }
  char c = 0;
  size_t got = 0;
  EXPECT_EQ(f->ReadAt(1, &c, 1, &got), kOk);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(f->WriteAt(3, "d", 1), kOk);
  EXPECT_EQ(f->Unlock(5, 1), kOk);
  EXPECT_EQ(f->Path(), "/a.dbf");
}

// A wrapper that changes one call and inherits the rest.
class CountingEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint16_t Erase(const std::string& path) override {
    ++erases;
    return EnvWrapper::Erase(path);
  }
  int erases = 0;
};

TEST_F(MemEnvTest, ScopedEnvInstallsForOneScopeAndWrappersForward) {
  Env* const before = &CurrentEnv();
  CountingEnv counting(env_);
  {
    ScopedEnv outer(counting);
    EXPECT_EQ(&CurrentEnv(), &counting);
    {
      FaultEnv faults(counting);
      ScopedEnv inner(faults);
      EXPECT_EQ(&CurrentEnv(), &faults);
      // Every call reaches the memory disc beneath, case resolution included.
      EXPECT_EQ(ResolveCase("/cd/rallye"), "/CD/RALLYE");
      EXPECT_EQ(ReadAll(CurrentEnv(), "/cd/fotky.dbf"), "photos");
      EXPECT_EQ(Names(CurrentEnv(), "/cd/z*"), std::vector<std::string>{"ZAV.DBF"});
      faults.FailNth(FaultOp::kErase, 1, kErrAccessDenied);
      EXPECT_EQ(CurrentEnv().Erase("/cd/zav.dbf"), kErrAccessDenied);
      EXPECT_EQ(counting.erases, 0);
      EXPECT_EQ(CurrentEnv().Erase("/cd/zav.dbf"), kOk);
      EXPECT_EQ(counting.erases, 1);
      EXPECT_EQ(FullPath("x.dbf"), "/x.dbf");  // the memory disc's current folder
    }
    EXPECT_EQ(&CurrentEnv(), &counting);
  }
  EXPECT_EQ(&CurrentEnv(), before);
  EXPECT_FALSE(env_.GetFile("/CD/ZAV.DBF", nullptr));
}

}  // namespace
}  // namespace plat
