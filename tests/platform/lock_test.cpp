// Byte-range locks: never waiting, per File, far beyond the end of the file,
// between two Files of one process and between two processes, and by Files
// that may only read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/doserr.h"
#include "platform/env.h"
#include "platform/env_kinds.h"
#include "testsupport/fork.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

constexpr uint64_t kBase = 0x40000000;  // where the engine's locks start

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { tzt::WriteFileBytes(path_, "x"); }
  std::unique_ptr<File> OpenFile(int mode) {
    std::unique_ptr<File> f;
    EXPECT_EQ(RealEnv().Open(path_, mode, &f), kOk);
    return f;
  }
  tzt::TempDir dir_;
  std::string path_ = dir_ / "t.dbf";
};

class LockEveryEnvTest : public EnvKindTest {
 protected:
  void SetUp() override { Put(path_, "x"); }
  std::unique_ptr<File> OpenFile(int mode) {
    std::unique_ptr<File> f;
    EXPECT_EQ(env().Open(path_, mode, &f), kOk);
    return f;
  }
  std::string path_ = dir_ / "t.dbf";
};
TZ_ON_EVERY_ENV(LockEveryEnvTest);

TEST_P(LockEveryEnvTest, TwoFilesOfOneProcess) {
  auto a = OpenFile(66);
  auto b = OpenFile(66);
  ASSERT_TRUE(a && b);
  struct Step {
    File* who;
    bool lock;
    uint64_t offset, length;
    uint16_t expected;
  };
  const Step steps[] = {
      {a.get(), true, kBase + 100, 10, kOk},
      {b.get(), true, kBase + 100, 10, kErrLockViolation},   // held by a
      {b.get(), true, kBase + 105, 1, kErrLockViolation},    // inside a's range
      {b.get(), true, kBase + 95, 10, kErrLockViolation},    // overlapping its start
      {b.get(), true, kBase + 110, 10, kOk},                 // adjacent above
      {b.get(), true, kBase + 90, 10, kOk},                  // adjacent below
      {a.get(), true, kBase + 109, 1, kErrLockViolation},    // a's own range again
      {a.get(), false, kBase + 100, 5, kErrLockViolation},   // not a range a holds
      {a.get(), false, kBase + 110, 10, kErrLockViolation},  // b's range, not a's
      {a.get(), false, kBase + 100, 10, kOk},
      {b.get(), true, kBase + 100, 10, kOk},  // free again
      {a.get(), true, kBase + 100, 10, kErrLockViolation},
      {b.get(), false, kBase + 100, 10, kOk},
      {a.get(), true, kBase + 100, 10, kOk},  // relock after unlock
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    uint16_t rc = s.lock ? s.who->Lock(s.offset, s.length) : s.who->Unlock(s.offset, s.length);
    EXPECT_EQ(rc, s.expected);
  }
  // Far beyond the end of a one-byte file, and the file stays one byte.
  EXPECT_EQ(a->Lock(kBase + (uint64_t{1} << 40), 4000), kOk);
  EXPECT_EQ(b->Lock(kBase + (uint64_t{1} << 40) + 3999, 1), kErrLockViolation);
  uint64_t size = 0;
  ASSERT_EQ(a->Size(&size), kOk);
  EXPECT_EQ(size, 1u);
  // Closing a File drops its locks.
  a.reset();
  EXPECT_EQ(b->Lock(kBase + 100, 10), kOk);
}

TEST_P(LockEveryEnvTest, DataStaysReadableAndWritableUnderLocks) {
  auto a = OpenFile(66);
  auto b = OpenFile(66);
  ASSERT_EQ(a->Lock(0, 1), kOk);
  // Locks only exclude other lockers, never reading or writing.
  ASSERT_EQ(b->WriteAt(0, "y", 1), kOk);
  char c = 0;
  size_t got = 0;
  ASSERT_EQ(a->ReadAt(0, &c, 1, &got), kOk);
  EXPECT_EQ(c, 'y');
}

TEST_F(LockTest, ReadOnlyFileLocksExclusively) {
  auto reader = OpenFile(64);
  auto writer = OpenFile(66);
  auto other_reader = OpenFile(64);
  EXPECT_EQ(reader->Lock(kBase, 1), kOk);
  EXPECT_EQ(writer->Lock(kBase, 1), kErrLockViolation);
  EXPECT_EQ(other_reader->Lock(kBase, 1), kErrLockViolation);
  EXPECT_EQ(writer->Lock(kBase + 1, 1), kOk);
  EXPECT_EQ(reader->Lock(kBase + 1, 1), kErrLockViolation);
  // A write-only File locks as well.
  auto write_only = OpenFile(kAccessWrite | kShareDenyNone);
  EXPECT_EQ(write_only->Lock(kBase + 1, 1), kErrLockViolation);
  EXPECT_EQ(write_only->Lock(kBase + 2, 1), kOk);
  EXPECT_EQ(other_reader->Lock(kBase + 2, 1), kErrLockViolation);
}

TEST_F(LockTest, TwoProcesses) {
  auto a = OpenFile(66);
  ASSERT_EQ(a->Lock(kBase + 32, 16), kOk);
  int got = tzt::RunInChild([&] {
    std::unique_ptr<File> b, r;
    if (RealEnv().Open(path_, 66, &b) != kOk) return 1;
    if (RealEnv().Open(path_, 64, &r) != kOk) return 2;
    if (b->Lock(kBase + 32, 16) != kErrLockViolation) return 3;
    if (b->Lock(kBase + 40, 1) != kErrLockViolation) return 4;
    if (r->Lock(kBase + 47, 1) != kErrLockViolation) return 5;
    if (b->Lock(kBase + 48, 16) != kOk) return 6;  // adjacent
    if (b->Unlock(kBase + 48, 16) != kOk) return 7;
    if (b->Lock(kBase + 48, 16) != kOk) return 8;  // relock
    return 0;
  });
  EXPECT_EQ(got, 0);
  // The child's locks went with it.
  EXPECT_EQ(a->Lock(kBase + 48, 16), kOk);

  // The other direction: the child holds, this process is refused until the
  // child lets go.
  ASSERT_EQ(a->Unlock(kBase + 32, 16), kOk);
  tzt::Signal ready, done;
  pid_t child = tzt::StartChild([&] {
    ready.SendOnly();
    done.ReceiveOnly();
    std::unique_ptr<File> b;
    if (RealEnv().Open(path_, 66, &b) != kOk || b->Lock(kBase + 32, 16) != kOk) return 1;
    ready.Post();
    done.Wait();
    return b->Unlock(kBase + 32, 16) == kOk ? 0 : 2;
  });
  ready.ReceiveOnly();
  done.SendOnly();
  ASSERT_TRUE(ready.Wait());
  EXPECT_EQ(a->Lock(kBase + 32, 16), kErrLockViolation);
  EXPECT_EQ(a->Lock(kBase + 31, 1), kOk);
  done.Post();
  EXPECT_EQ(tzt::WaitChild(child), 0);
  EXPECT_EQ(a->Lock(kBase + 32, 16), kOk);
}

TEST_F(LockTest, RangesOutsideTheLockableArea) {
  auto a = OpenFile(66);
  EXPECT_EQ(a->Lock(kBase, 0), kOk);  // an empty range holds nothing
  EXPECT_EQ(a->Unlock(kBase, 0), kOk);
  // The top of the offset range belongs to the sharing rules.
  EXPECT_EQ(a->Lock(0x7FFFFFFF00000000ull, 1), kErrGeneralFailure);
  EXPECT_EQ(a->Lock(0x7FFFFFFEFFFFFFFFull, 2), kErrGeneralFailure);
  EXPECT_EQ(a->Lock(UINT64_MAX, UINT64_MAX), kErrGeneralFailure);
  EXPECT_EQ(a->Unlock(UINT64_MAX, 1), kErrLockViolation);
  // Which left the File's sharing intact.
  std::unique_ptr<File> b;
  EXPECT_EQ(RealEnv().Open(path_, 18, &b), kErrSharingViolation);
}

// A File of a user who may not write the file (or of a read-only disc) has
// no read/write descriptor for its locks: its locks and sharing still
// exclude everyone who could change the file.
TEST_F(LockTest, FileThatMayNotBeWritten) {
  auto writer = OpenFile(66);
  ASSERT_EQ(writer->Lock(kBase + 2, 1), kOk);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  tzt::Signal ready, done;
  pid_t child = tzt::StartChild([&] {
    ready.SendOnly();
    done.ReceiveOnly();
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 99;
    std::unique_ptr<File> r, rw, all;
    if (RealEnv().Open(path_, 2 | 0x40, &rw) != kErrAccessDenied) return 1;
    if (RealEnv().Open(path_, 64, &r) != kOk) return 2;
    if (r->Lock(kBase + 2, 1) != kErrLockViolation) return 3;  // the writer's
    if (r->Lock(kBase, 1) != kOk) return 4;
    if (RealEnv().Open(path_, 0, &all) != kErrSharingViolation) return 5;
    ready.Post();
    done.Wait();
    return 0;
  });
  ready.ReceiveOnly();
  done.SendOnly();
  bool child_ready = ready.Wait();
  if (child_ready) {
    EXPECT_EQ(writer->Lock(kBase, 1), kErrLockViolation);
    std::unique_ptr<File> exclusive;
    EXPECT_EQ(RealEnv().Open(path_, 18, &exclusive), kErrSharingViolation);
  }
  done.Post();
  int rc = tzt::WaitChild(child);
  if (rc == 99) GTEST_SKIP() << "cannot drop root rights here";
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(child_ready);
  EXPECT_EQ(writer->Lock(kBase, 1), kOk);
}

}  // namespace
}  // namespace plat
