// Locks: the append lock and record locks of one work area, the unlock
// variants, exclusion between two work areas on one file and between two
// processes, and exclusive tables that never ask the operating system.
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "platform/faultenv.h"
#include "testsupport/fork.h"

namespace tzt {
namespace {

class LockingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::vector<std::string> recs;
    for (int i = 1; i <= 6; ++i) recs.push_back(" " + std::to_string(i));
    path_ = Write("t.dbf", Dbf3({{"N", 'C', 1}}, recs));
  }
  void Open(int area, const std::string& opts = "") {
    tz::Select(area);
    tz::USE(path_ + " ALIAS A" + std::to_string(area) + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  std::string path_;
};

TEST_F(LockingTest, StatesOfOneWorkArea) {
  Open(1);
  EXPECT_EQ(tz::LockState(), 0);
  ASSERT_TRUE(tz::RLock());
  EXPECT_TRUE(tz::RLock());  // the same record: one entry
  EXPECT_EQ(tz::RecordLockCount(), 1);
  EXPECT_EQ(tz::LockState(), 3);
  EXPECT_FALSE(tz::ALock());
  EXPECT_TRUE(tz::IsLocked(1));
  tz::GO(3);
  ASSERT_TRUE(tz::RLock());
  tz::GO(5);
  ASSERT_TRUE(tz::RLock());
  EXPECT_EQ(tz::RecordLockCount(), 3);
  tz::Unlock();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::LockState(), 0);
  EXPECT_FALSE(tz::IsLocked(3));

  ASSERT_TRUE(tz::ALock());
  EXPECT_TRUE(tz::ALock());
  EXPECT_EQ(tz::LockState(), 2);
  EXPECT_FALSE(tz::RLock());
  tz::Unlock();
  EXPECT_EQ(tz::LockState(), 0);
  EXPECT_TRUE(tz::RLock());
}

TEST_F(LockingTest, UnlockRecVariants) {
  Open(1);
  for (int n : {1, 2, 3}) {
    tz::GO(n);
    ASSERT_TRUE(tz::RLock());
  }
  EXPECT_TRUE(tz::UnlockRec(-1));  // the oldest: 1
  EXPECT_FALSE(tz::IsLocked(1));
  EXPECT_TRUE(tz::UnlockRec(-2));  // the most recent: 3
  EXPECT_FALSE(tz::IsLocked(3));
  EXPECT_TRUE(tz::IsLocked(2));

  EXPECT_FALSE(tz::UnlockRec(5));
  ExpectError(220, "Record not locked. [UnlockRec(5)]");
  EXPECT_FALSE(tz::UnlockRec(0));
  ExpectError(220, "[UnlockRec(0)]");
  EXPECT_FALSE(tz::UnlockRec(-4));
  ExpectError(220, "[UnlockRec(-4)]");
  EXPECT_TRUE(ui_.boxes.empty());  // nothing is shown

  EXPECT_TRUE(tz::UnlockRec(2));
  EXPECT_EQ(tz::LockState(), 0);
  EXPECT_TRUE(tz::UnlockRec(-1));  // nothing held
  EXPECT_TRUE(tz::UnlockRec(-2));
  EXPECT_TRUE(tz::UnlockRec(-3));
  EXPECT_EQ(tz::ErrorCode(), 0);
}

TEST_F(LockingTest, TwoWorkAreasOnOneFileExcludeEachOther) {
  Open(1);
  Open(2);
  tz::Select(1);
  ASSERT_TRUE(tz::RLock());  // record 1
  tz::Select(2);
  EXPECT_FALSE(tz::RLock());
  EXPECT_EQ(tz::LockState(), 0);
  tz::GO(2);
  EXPECT_TRUE(tz::RLock());
  tz::Unlock();
  EXPECT_TRUE(tz::ALock());
  tz::Select(1);
  tz::Unlock();
  EXPECT_FALSE(tz::ALock());  // area 2 holds it
  tz::Select(2);
  tz::CloseArea();  // closing releases
  tz::Select(1);
  EXPECT_TRUE(tz::ALock());
  tz::Unlock();

  EXPECT_TRUE(tz::LockDatabase());
  Open(2);
  EXPECT_FALSE(tz::LockDatabase());
  tz::Select(1);
  tz::UnlockDatabase();
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::Select(2);
  EXPECT_TRUE(tz::LockDatabase());
}

TEST_F(LockingTest, SecondProcess) {
  Open(1);
  ASSERT_TRUE(tz::RLock());
  const std::string path = path_;
  // The child keeps the parent's work area 1 untouched (its open file is
  // shared with the parent) and opens the table again in area 2.
  const int result = RunInChild([&] {
    tz::Select(2);
    tz::USE(path + " ALIAS CHILD");
    if (tz::ErrorCode() != 0) return 10;
    if (tz::RLock()) return 11;  // record 1 is the parent's
    tz::GO(2);
    if (!tz::RLock()) return 12;
    tz::SetFieldText(1, "X");
    tz::Replace();
    if (tz::ErrorCode() != 0) return 13;
    tz::Unlock();
    if (!tz::ALock()) return 14;
    tz::Append();
    if (tz::ErrorCode() != 0) return 15;
    tz::CloseArea();
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The child's append is seen here; its record change too.
  EXPECT_EQ(tz::RecCount(), 7);
  tz::GO(2);
  EXPECT_EQ(tz::GetFieldText(1), "X");
}

TEST_F(LockingTest, ExclusiveTablesNeverAskTheSystem) {
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  Open(1, " EXCLUSIVE");
  ASSERT_TRUE(tz::RLock());
  tz::SetFieldText(1, "Z");
  tz::Replace();
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::Unlock();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_TRUE(tz::ALock());
  tz::Append();
  tz::Unlock();
  EXPECT_EQ(fault.Calls(plat::FaultOp::kLock), 0);
  EXPECT_EQ(fault.Calls(plat::FaultOp::kUnlock), 0);
  tz::CloseArea();
  plat::SetEnv(nullptr);
}

TEST_F(LockingTest, UnlockFailuresAreLeftInErrorCode) {
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  Open(1);
  ASSERT_TRUE(tz::RLock());
  fault.FailNth(plat::FaultOp::kUnlock, 1, 33);
  EXPECT_FALSE(tz::UnlockRec(-3));
  EXPECT_EQ(tz::ErrorCode(), 33);
  EXPECT_EQ(tz::LockState(), 0);
  ASSERT_TRUE(tz::LockDatabase());
  fault.FailNth(plat::FaultOp::kUnlock, 1, 33);
  tz::UnlockDatabase();
  ExpectError(33, "Error attempting to UNLOCK file " + path_ + " in Workarea 1");
  fault.FailNth(plat::FaultOp::kLock, 1, 33);
  EXPECT_FALSE(tz::RLock());
  EXPECT_EQ(tz::LockState(), 0);
  tz::CloseArea();
  plat::SetEnv(nullptr);
}

}  // namespace
}  // namespace tzt
