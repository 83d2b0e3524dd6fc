// Sharing rules of opened files, between two opens of one process and
// between two processes, and what creating and erasing do to a held file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/doserr.h"
#include "platform/env.h"
#include "platform/env_kinds.h"
#include "testsupport/fork.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

struct ShareCase {
  int first;
  int second;
  uint16_t expected;
};

// Modes: access in bits 0-1 (0 read, 1 write, 2 both), sharing in bits 4-6.
constexpr int kReadDenyWrite = kAccessRead | kShareDenyWrite;            // 32
constexpr int kReadDenyRead = kAccessRead | kShareDenyRead;              // 48
constexpr int kWriteDenyNone = kAccessWrite | kShareDenyNone;            // 65
constexpr int kReadWriteDenyWrite = kAccessReadWrite | kShareDenyWrite;  // 34
constexpr int kWriteCompat = kAccessWrite | kShareCompat;                // 1

const ShareCase kShareCases[] = {
    {66, 66, kOk},
    {64, 64, kOk},
    {64, 66, kOk},
    {66, 64, kOk},
    {kWriteDenyNone, kWriteDenyNone, kOk},
    // Deny all refuses every second open, and is refused by any open.
    {18, 66, kErrSharingViolation},
    {18, 64, kErrSharingViolation},
    {18, 0, kErrSharingViolation},
    {18, 18, kErrSharingViolation},
    {18, kWriteDenyNone, kErrSharingViolation},
    {66, 18, kErrSharingViolation},
    {64, 18, kErrSharingViolation},
    // Compatibility mode behaves as deny all.
    {0, 0, kErrSharingViolation},
    {0, 64, kErrSharingViolation},
    {64, 0, kErrSharingViolation},
    {kWriteCompat, 64, kErrSharingViolation},
    // Deny write: readers welcome, writers refused, in either order.
    {kReadDenyWrite, 64, kOk},
    {kReadDenyWrite, kReadDenyWrite, kOk},
    {kReadDenyWrite, 66, kErrSharingViolation},
    {kReadDenyWrite, kWriteDenyNone, kErrSharingViolation},
    {66, kReadDenyWrite, kErrSharingViolation},
    {64, kReadDenyWrite, kOk},
    {kReadWriteDenyWrite, kReadWriteDenyWrite, kErrSharingViolation},
    // Deny read: writers welcome, readers refused, in either order.
    {kReadDenyRead, 64, kErrSharingViolation},
    {kReadDenyRead, kWriteDenyNone, kOk},
    {64, kReadDenyRead, kErrSharingViolation},
    {kWriteDenyNone, kReadDenyRead, kOk},
};

class ShareModeTest : public ::testing::Test {
 protected:
  void SetUp() override { tzt::WriteFileBytes(path_, "abc"); }
  Env& env_ = RealEnv();
  tzt::TempDir dir_;
  std::string path_ = dir_ / "t.dbf";
};

class ShareModeEveryEnvTest : public EnvKindTest {};
TZ_ON_EVERY_ENV(ShareModeEveryEnvTest);

TEST_P(ShareModeEveryEnvTest, TwoOpensInOneProcess) {
  const std::string path = dir_ / "t.dbf";
  Put(path, "abc");
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    std::unique_ptr<File> a, b;
    ASSERT_EQ(env().Open(path, c.first, &a), kOk);
    EXPECT_EQ(env().Open(path, c.second, &b), c.expected);
    EXPECT_EQ(b != nullptr, c.expected == kOk);
  }
  // A held file is neither erased nor renamed; a refused create leaves it whole.
  std::unique_ptr<File> held, created;
  ASSERT_EQ(env().Open(path, 64, &held), kOk);
  EXPECT_EQ(env().Erase(path), kErrSharingViolation);
  EXPECT_EQ(env().Rename(path, dir_ / "u.dbf"), kErrSharingViolation);
  EXPECT_EQ(env().Create(path, 18, &created), kErrSharingViolation);
  EXPECT_EQ(Get(path), "abc");
  held.reset();
  EXPECT_EQ(env().Erase(path), kOk);
}

TEST_F(ShareModeTest, TwoProcesses) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    std::unique_ptr<File> a;
    ASSERT_EQ(env_.Open(path_, c.first, &a), kOk);
    int got = tzt::RunInChild([&] {
      std::unique_ptr<File> b;
      return static_cast<int>(RealEnv().Open(path_, c.second, &b));
    });
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ShareModeTest, ClosingOrRefusingReleasesTheMarkers) {
  std::unique_ptr<File> exclusive, refused;
  ASSERT_EQ(env_.Open(path_, 18, &exclusive), kOk);
  ASSERT_EQ(env_.Open(path_, 66, &refused), kErrSharingViolation);
  exclusive.reset();
  // Neither the closed nor the refused open keeps anything behind.
  ASSERT_EQ(env_.Open(path_, 18, &exclusive), kOk);
  exclusive.reset();
  // Nor does a process that ends while holding the file.
  EXPECT_EQ(tzt::RunInChild([&] {
              std::unique_ptr<File> f;
              return static_cast<int>(RealEnv().Open(path_, 18, &f));
            }),
            kOk);
  EXPECT_EQ(env_.Open(path_, 18, &exclusive), kOk);
}

// Several processes race for exclusive opens: whoever gets in marks the
// room with a file that must not exist yet, so two admitted at once show.
TEST_F(ShareModeTest, RacingExclusiveOpensNeverAdmitTwo) {
  const std::string room = dir_ / "room";
  pid_t children[4];
  for (pid_t& child : children) {
    child = tzt::StartChild([&] {
      int admitted = 0;
      for (int i = 0; i < 300; ++i) {
        std::unique_ptr<File> f;
        uint16_t rc = RealEnv().Open(path_, i % 2 ? 18 : 0, &f);
        if (rc == kErrSharingViolation) continue;
        if (rc != kOk) return 2;
        ++admitted;
        std::unique_ptr<File> mark;
        if (RealEnv().Open(room, 64, &mark) != kErrFileNotFound) return 1;
        if (RealEnv().Create(room, 66, &mark) != kOk) return 3;
        mark.reset();
        if (RealEnv().Erase(room) != kOk) return 4;
      }
      return admitted > 0 ? 0 : 5;  // a busy machine may starve one child
    });
  }
  int admitted_children = 0;
  for (pid_t child : children) {
    int status = tzt::WaitChild(child);
    EXPECT_TRUE(status == 0 || status == 5) << status;
    admitted_children += status == 0;
  }
  EXPECT_GT(admitted_children, 0);
}

TEST_F(ShareModeTest, RefusedCreateLeavesTheFileAlone) {
  std::unique_ptr<File> holder, created;
  ASSERT_EQ(env_.Open(path_, 66, &holder), kOk);
  EXPECT_EQ(env_.Create(path_, 18, &created), kErrSharingViolation);
  EXPECT_EQ(tzt::ReadFileBytes(path_), "abc");
  // A create that shares with the holder empties the file.
  ASSERT_EQ(env_.Create(path_, 66, &created), kOk);
  EXPECT_EQ(tzt::ReadFileBytes(path_), "");
  // And holds it as it asked: a deny-all open is refused.
  holder.reset();
  EXPECT_EQ(env_.Open(path_, 18, &holder), kErrSharingViolation);
}

TEST_F(ShareModeTest, InvalidModesAnswerInvalidAccessCode) {
  for (int mode : {3, 0x43, 0x50, 0x62, 0x70}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<File> f;
    EXPECT_EQ(env_.Open(path_, mode, &f), kErrInvalidAccessCode);
    EXPECT_EQ(f, nullptr);
  }
  std::unique_ptr<File> f;
  EXPECT_EQ(env_.Create(path_, 0x50, &f), kErrInvalidAccessCode);
  EXPECT_EQ(tzt::ReadFileBytes(path_), "abc");
}

TEST_F(ShareModeTest, HeldFileIsNeitherErasedNorRenamed) {
  std::unique_ptr<File> holder;
  ASSERT_EQ(env_.Open(path_, 64, &holder), kOk);
  EXPECT_EQ(env_.Erase(path_), kErrSharingViolation);
  EXPECT_EQ(env_.Rename(path_, dir_ / "u.dbf"), kErrSharingViolation);
  // Held by another process just the same.
  holder.reset();
  tzt::Signal ready, done;
  pid_t child = tzt::StartChild([&] {
    ready.SendOnly();
    done.ReceiveOnly();
    std::unique_ptr<File> f;
    if (RealEnv().Open(path_, 64, &f) != kOk) return 1;
    ready.Post();
    done.Wait();
    return 0;
  });
  ready.ReceiveOnly();
  done.SendOnly();
  ASSERT_TRUE(ready.Wait());
  EXPECT_EQ(env_.Erase(path_), kErrSharingViolation);
  done.Post();
  EXPECT_EQ(tzt::WaitChild(child), 0);
  EXPECT_EQ(env_.Erase(path_), kOk);
  EXPECT_FALSE(env_.Exists(path_));
}

}  // namespace
}  // namespace plat
