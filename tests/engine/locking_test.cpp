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
    // Each test gets a fresh t.dbf of six records whose one-character field N holds 1 to 6; the
    // leading space of each string is the blank deletion flag.
    for (int i = 1; i <= 6; ++i) recs.push_back(" " + std::to_string(i));
    path_ = Write("t.dbf", Dbf3({{"N", 'C', 1}}, recs));
  }
  // Open selects the area before USE, so the alias A1 or A2 names that area; opts is appended as
  // it stands, so it must start with a space, as in " EXCLUSIVE".
  void Open(int area, const std::string& opts = "") {
    tz::engine::Select(area);
    tz::engine::USE(path_ + " ALIAS A" + std::to_string(area) + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  std::string path_;
};

TEST_F(LockingTest, StatesOfOneWorkArea) {
  Open(1);
  // The states seen here are 0 with nothing held, 3 with record locks held and 2 with the append
  // lock held.
  EXPECT_EQ(tz::engine::LockState(), 0);
  ASSERT_TRUE(tz::engine::RLock());
  EXPECT_TRUE(tz::engine::RLock());  // the same record: one entry
  EXPECT_EQ(tz::engine::RecordLockCount(), 1);
  EXPECT_EQ(tz::engine::LockState(), 3);
  // Record locks and the append lock exclude each other within one area: ALock fails while a
  // record is locked, and RLock fails while the append lock is held.
  EXPECT_FALSE(tz::engine::ALock());
  EXPECT_TRUE(tz::engine::IsLocked(1));
  tz::engine::GO(3);
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::GO(5);
  ASSERT_TRUE(tz::engine::RLock());
  EXPECT_EQ(tz::engine::RecordLockCount(), 3);
  // One Unlock drops all three record locks together.
  tz::engine::Unlock();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::engine::LockState(), 0);
  EXPECT_FALSE(tz::engine::IsLocked(3));

  ASSERT_TRUE(tz::engine::ALock());
  // Taking the append lock a second time succeeds and leaves the state at 2.
  EXPECT_TRUE(tz::engine::ALock());
  EXPECT_EQ(tz::engine::LockState(), 2);
  EXPECT_FALSE(tz::engine::RLock());
  tz::engine::Unlock();
  EXPECT_EQ(tz::engine::LockState(), 0);
  EXPECT_TRUE(tz::engine::RLock());
}

TEST_F(LockingTest, UnlockRecVariants) {
  Open(1);
  for (int n : {1, 2, 3}) {
    tz::engine::GO(n);
    ASSERT_TRUE(tz::engine::RLock());
  }
  // Records 1, 2 and 3 were locked in that order, and negative arguments pick by that order rather
  // than by record number.
  EXPECT_TRUE(tz::engine::UnlockRec(-1));  // the oldest: 1
  EXPECT_FALSE(tz::engine::IsLocked(1));
  EXPECT_TRUE(tz::engine::UnlockRec(-2));  // the most recent: 3
  EXPECT_FALSE(tz::engine::IsLocked(3));
  EXPECT_TRUE(tz::engine::IsLocked(2));

  // A record that is not locked (5), zero and -4 each fail with code 220 and a message naming the
  // call, and no box is shown to the user.
  EXPECT_FALSE(tz::engine::UnlockRec(5));
  ExpectError(220, "Record not locked. [UnlockRec(5)]");
  EXPECT_FALSE(tz::engine::UnlockRec(0));
  ExpectError(220, "[UnlockRec(0)]");
  EXPECT_FALSE(tz::engine::UnlockRec(-4));
  ExpectError(220, "[UnlockRec(-4)]");
  EXPECT_TRUE(ui_.boxes.empty());  // nothing is shown

  EXPECT_TRUE(tz::engine::UnlockRec(2));
  EXPECT_EQ(tz::engine::LockState(), 0);
  // With no lock held, -1, -2 and -3 still succeed and set no error.
  EXPECT_TRUE(tz::engine::UnlockRec(-1));  // nothing held
  EXPECT_TRUE(tz::engine::UnlockRec(-2));
  EXPECT_TRUE(tz::engine::UnlockRec(-3));
  EXPECT_EQ(tz::ErrorCode(), 0);
}

TEST_F(LockingTest, TwoWorkAreasOnOneFileExcludeEachOther) {
  // Both areas open the same file in one process, so locking is checked per file and not only per
  // area.
  Open(1);
  Open(2);
  tz::engine::Select(1);
  ASSERT_TRUE(tz::engine::RLock());  // record 1
  tz::engine::Select(2);
  // Area 2 starts on record 1, which area 1 holds, so its RLock fails and it records no lock.
  EXPECT_FALSE(tz::engine::RLock());
  EXPECT_EQ(tz::engine::LockState(), 0);
  tz::engine::GO(2);
  EXPECT_TRUE(tz::engine::RLock());
  tz::engine::Unlock();
  EXPECT_TRUE(tz::engine::ALock());
  tz::engine::Select(1);
  // Unlock in area 1 cannot free area 2's append lock.
  tz::engine::Unlock();
  EXPECT_FALSE(tz::engine::ALock());  // area 2 holds it
  tz::engine::Select(2);
  // Closing area 2 frees its append lock, so area 1 can take it next.
  tz::engine::CloseArea();  // closing releases
  tz::engine::Select(1);
  EXPECT_TRUE(tz::engine::ALock());
  tz::engine::Unlock();

  EXPECT_TRUE(tz::engine::LockDatabase());
  Open(2);
  // While area 1 holds the database lock, a freshly opened area 2 cannot take it; it succeeds
  // after area 1's UnlockDatabase.
  EXPECT_FALSE(tz::engine::LockDatabase());
  tz::engine::Select(1);
  tz::engine::UnlockDatabase();
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::engine::Select(2);
  EXPECT_TRUE(tz::engine::LockDatabase());
}

TEST_F(LockingTest, SecondProcess) {
  Open(1);
  ASSERT_TRUE(tz::engine::RLock());
  const std::string path = path_;
  // The child keeps the parent's work area 1 untouched (its open file is
  // shared with the parent) and opens the table again in area 2.
  const int result = RunInChild([&] {
    tz::engine::Select(2);
    tz::engine::USE(path + " ALIAS CHILD");
    if (tz::ErrorCode() != 0) return 10;
    if (tz::engine::RLock()) return 11;  // record 1 is the parent's
    tz::engine::GO(2);
    if (!tz::engine::RLock()) return 12;
    // Record 2 is rewritten under the child's record lock, and the append runs under its append
    // lock.
    tz::engine::SetFieldText(1, "X");
    tz::engine::Replace();
    if (tz::ErrorCode() != 0) return 13;
    tz::engine::Unlock();
    if (!tz::engine::ALock()) return 14;
    tz::engine::Append();
    if (tz::ErrorCode() != 0) return 15;
    tz::engine::CloseArea();
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The child's append is seen here; its record change too.
  EXPECT_EQ(tz::engine::RecCount(), 7);
  tz::engine::GO(2);
  EXPECT_EQ(tz::engine::GetFieldText(1), "X");
}

TEST_F(LockingTest, ExclusiveTablesNeverAskTheSystem) {
  // FaultEnv wraps the real environment, counts calls by operation and can make chosen calls fail;
  // SetEnv(nullptr) runs before fault goes out of scope.
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  Open(1, " EXCLUSIVE");
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::SetFieldText(1, "Z");
  tz::engine::Replace();
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::engine::Unlock();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_TRUE(tz::engine::ALock());
  tz::engine::Append();
  tz::engine::Unlock();
  // No lock or unlock call reaches the environment, so an EXCLUSIVE table's RLock, ALock and
  // Unlock are kept in the area alone.
  EXPECT_EQ(fault.Calls(plat::FaultOp::kLock), 0);
  EXPECT_EQ(fault.Calls(plat::FaultOp::kUnlock), 0);
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

TEST_F(LockingTest, UnlockFailuresAreLeftInErrorCode) {
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  Open(1);
  ASSERT_TRUE(tz::engine::RLock());
  // The first unlock call from here on fails with code 33.
  fault.FailNth(plat::FaultOp::kUnlock, 1, 33);
  EXPECT_FALSE(tz::engine::UnlockRec(-3));
  EXPECT_EQ(tz::ErrorCode(), 33);
  // Even though the system unlock failed, the area no longer counts the record as locked.
  EXPECT_EQ(tz::engine::LockState(), 0);
  ASSERT_TRUE(tz::engine::LockDatabase());
  fault.FailNth(plat::FaultOp::kUnlock, 1, 33);
  tz::engine::UnlockDatabase();
  // UnlockDatabase returns nothing, so its failure is seen only through the code and a message
  // naming the file and the work area.
  ExpectError(33, "Error attempting to UNLOCK file " + path_ + " in Workarea 1");
  fault.FailNth(plat::FaultOp::kLock, 1, 33);
  // A failed system lock leaves no record lock behind.
  EXPECT_FALSE(tz::engine::RLock());
  EXPECT_EQ(tz::engine::LockState(), 0);
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

}  // namespace
}  // namespace tzt
