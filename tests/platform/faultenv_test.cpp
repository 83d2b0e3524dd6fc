// The fault-injecting Env: the chosen call fails with the chosen code and
// leaves the disc alone; every other call passes through.
#include "platform/faultenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/doserr.h"
#include "platform/env.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

class FaultEnvTest : public ::testing::Test {
 protected:
  // This uses EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning
  // void. On failure the caller gets a null File.
  std::unique_ptr<File> Make(const std::string& name) {
    std::unique_ptr<File> f;
    EXPECT_EQ(env_.Create(dir_ / name, 66, &f), kOk);
    return f;
  }
  tzt::TempDir dir_;
  // Files are created through env_, so every call on them passes through its rules.
  FaultEnv env_{RealEnv()};
};

// The rule counts writes of all Files from the moment it is set: "2" is 1st, "3" 2nd, and "4" 3rd,
// which fails and writes nothing. The rule fires once, so "5" and "6" pass. Calls still counts all
// six writes, including the one before the rule and the failed one.
TEST_F(FaultEnvTest, NthWriteFailsOnceAcrossFiles) {
  auto a = Make("a");
  auto b = Make("b");
  ASSERT_EQ(a->Write("1", 1), kOk);  // before the rule: not counted towards it
  env_.FailNth(FaultOp::kWrite, 3, kErrDiskWrite);
  EXPECT_EQ(a->Write("2", 1), kOk);
  EXPECT_EQ(b->Write("3", 1), kOk);
  EXPECT_EQ(a->Write("4", 1), kErrDiskWrite);
  EXPECT_EQ(a->Write("5", 1), kOk);
  EXPECT_EQ(b->Write("6", 1), kOk);
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "a"), "125");
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "b"), "36");
  EXPECT_EQ(env_.Calls(FaultOp::kWrite), 6);
}

// A sticky rule fails the 2nd write and every write after it, WriteAt included, until Clear. Byte
// 0 keeps "1", and WriteAt(5) leaves zeros at 1..4.
TEST_F(FaultEnvTest, StickyRuleFailsEveryLaterCall) {
  auto a = Make("a");
  env_.FailNth(FaultOp::kWrite, 2, kErrWriteFault, true);
  EXPECT_EQ(a->Write("1", 1), kOk);
  EXPECT_EQ(a->Write("2", 1), kErrWriteFault);
  EXPECT_EQ(a->WriteAt(0, "3", 1), kErrWriteFault);
  env_.Clear();
  EXPECT_EQ(a->WriteAt(5, "4", 1), kOk);
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "a"), std::string("1\0\0\0\0"
                                                        "4",
                                                        6));
}

// Each kind of file call fails once with its chosen code, and the next call of that kind passes.
TEST_F(FaultEnvTest, EachKindOfFileCall) {
  auto a = Make("a");
  ASSERT_EQ(a->Write("abc", 3), kOk);
  struct Case {
    FaultOp op;
    uint16_t code;
  };
  const Case cases[] = {
      {FaultOp::kRead, kErrDiskRead},        {FaultOp::kSeek, kErrSeek},
      {FaultOp::kFlush, kErrDiskWrite},      {FaultOp::kLock, kErrLockViolation},
      {FaultOp::kUnlock, kErrLockViolation}, {FaultOp::kTruncate, kErrWriteProtected},
  };
  // For Read, a failure that still reports bytes (got starts at 9) yields 999, so a failed read
  // must report 0 bytes.
  auto call = [&](FaultOp op) -> uint16_t {
    char buf[3];
    size_t got = 9;
    switch (op) {
      case FaultOp::kRead: {
        uint16_t rc = a->Read(buf, 3, &got);
        return rc ? (got == 0 ? rc : 999) : rc;
      }
      case FaultOp::kSeek: return a->Seek(0);
      case FaultOp::kFlush: return a->Flush();
      case FaultOp::kLock: return a->Lock(0x40000000, 1);
      case FaultOp::kUnlock: return a->Unlock(0x40000000, 1);
      case FaultOp::kTruncate: return a->Truncate(1);
      default: return 999;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    // The Seek comes before FailNth because rules count only calls made after they are set;
    // otherwise this seek would use up the kSeek rule.
    ASSERT_EQ(a->Seek(0), kOk);
    env_.FailNth(c.op, 1, c.code);
    EXPECT_EQ(call(c.op), c.code);
    ASSERT_EQ(a->Seek(0), kOk);
    if (c.op == FaultOp::kUnlock) {
      EXPECT_EQ(call(c.op), kOk);  // the failed unlock left the lock held
    } else if (c.op == FaultOp::kLock) {
      // The failed lock took nothing: another File may take the range.
      std::unique_ptr<File> b;
      ASSERT_EQ(env_.Open(dir_ / "a", 66, &b), kOk);
      EXPECT_EQ(b->Lock(0x40000000, 1), kOk);
      b.reset();
      EXPECT_EQ(call(c.op), kOk);
    } else {
      EXPECT_EQ(call(c.op), kOk);
    }
  }
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "a"), "a");  // only the passing truncate ran
}

// Failed Open, Create and Erase leave the disc as it was. Create on the existing "t" keeps "keep".
TEST_F(FaultEnvTest, OpenCreateEraseFailWithoutTouchingTheDisc) {
  tzt::WriteFileBytes(dir_ / "t", "keep");
  std::unique_ptr<File> f;
  env_.FailNth(FaultOp::kOpen, 1, kErrTooManyOpenFiles);
  EXPECT_EQ(env_.Open(dir_ / "t", 18, &f), kErrTooManyOpenFiles);
  // A failed Open leaves f null.
  EXPECT_EQ(f, nullptr);
  env_.FailNth(FaultOp::kCreate, 1, kErrDiskWrite);
  EXPECT_EQ(env_.Create(dir_ / "t", 18, &f), kErrDiskWrite);
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "t"), "keep");
  EXPECT_EQ(env_.Create(dir_ / "new", 18, &f), kOk);
  f.reset();
  env_.FailNth(FaultOp::kErase, 1, kErrAccessDenied);
  EXPECT_EQ(env_.Erase(dir_ / "t"), kErrAccessDenied);
  EXPECT_TRUE(env_.Exists(dir_ / "t"));
  // Nothing of the failed open stayed open: an exclusive open succeeds.
  EXPECT_EQ(env_.Open(dir_ / "t", 18, &f), kOk);
  f.reset();
  EXPECT_EQ(env_.Erase(dir_ / "t"), kOk);
  // Calls counts the failed call and the passing one, 2 of each kind.
  EXPECT_EQ(env_.Calls(FaultOp::kOpen), 2);
  EXPECT_EQ(env_.Calls(FaultOp::kCreate), 2);
  EXPECT_EQ(env_.Calls(FaultOp::kErase), 2);
}

// CurrentEnv starts as RealEnv. SetEnv installs inner, and SetEnv(nullptr), run before inner is
// destroyed, brings back RealEnv.
TEST_F(FaultEnvTest, InstalledAsCurrentAndOutlived) {
  EXPECT_EQ(&CurrentEnv(), &RealEnv());
  std::unique_ptr<File> f;
  {
    FaultEnv inner(RealEnv());
    SetEnv(&inner);
    EXPECT_EQ(&CurrentEnv(), &inner);
    ASSERT_EQ(CurrentEnv().Create(dir_ / "t", 66, &f), kOk);
    inner.FailNth(FaultOp::kWrite, 1, kErrDiskWrite, true);
    // The sticky rule fails the write, so nothing is written and "y" later lands at offset 0.
    EXPECT_EQ(f->Write("x", 1), kErrDiskWrite);
    SetEnv(nullptr);
  }
  EXPECT_EQ(&CurrentEnv(), &RealEnv());
  // The File outlives its FaultEnv and simply stops failing.
  EXPECT_EQ(f->Write("y", 1), kOk);
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "t"), "y");
}

}  // namespace
}  // namespace plat
