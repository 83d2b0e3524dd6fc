// Navigation: the phantom position after the last record, SKIP's counting
// of visible records, deleted records and filters, GO and its errors, and
// key order through the index hooks (against a small model index).
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "engine_fixture.h"
#include "support/helpers.h"

namespace tzt {
namespace {

// Six records "01" to "06"; the flags give the deleted ones.
std::string SixRecords(const std::string& deleted = "") {
  // Record i holds "0i", and its flag is "*" when the digit i is in deleted, so "25" marks records
  // 2 and 5.
  std::vector<std::string> recs;
  for (int i = 1; i <= 6; ++i) {
    const bool del = deleted.find(static_cast<char>('0' + i)) != std::string::npos;
    recs.push_back(std::string(del ? "*" : " ") + "0" + std::to_string(i));
  }
  return Dbf3({{"N", 'C', 2}}, recs);
}

class NavigationTest : public EngineTest {
 protected:
  // Tables open EXCLUSIVE by default; Open("", "") opens the table shared.
  void Open(const std::string& deleted = "", const std::string& opts = " EXCLUSIVE") {
    path_ = Write("t.dbf", SixRecords(deleted));
    tz::engine::USE(path_ + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  // Current reads the record buffer, which a failed GO leaves unchanged.
  static std::string Current() { return tz::engine::GetFieldText(1); }
  // Record numbers visited from GoTop to the end.
  static std::vector<int> Walk() {
    // The loop stops on dEOF, so with deleted records ignored or a filter set, only the visible
    // records are listed.
    std::vector<int> seen;
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1))
      seen.push_back(tz::engine::RecNo());
    return seen;
  }
  std::string path_;
};

TEST_F(NavigationTest, ForwardPastTheLastRecord) {
  Open();
  tz::engine::GO(6);
  // A SKIP past record 6 lands on the phantom position RecCount()+1 = 7, with EOF set and a blank
  // buffer.
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_FALSE(tz::engine::dBOF());
  EXPECT_EQ(tz::engine::RecNo(), 7);
  EXPECT_EQ(Current(), "  ");
  tz::engine::SKIP(1);
  // A second forward SKIP from the phantom position fails with 212 and leaves RecNo at 7.
  ExpectError(212, Db(path_) + " is past EOF. [SKIP]");
  EXPECT_EQ(tz::engine::RecNo(), 7);
  tz::engine::SKIP(-1);  // from the phantom position back onto the last record
  EXPECT_EQ(tz::engine::RecNo(), 6);
  EXPECT_FALSE(tz::engine::dEOF());
}

TEST_F(NavigationTest, BackwardBeforeTheFirstVisibleRecord) {
  Open("1");
  tz::engine::SetIgnoreDel(true);
  // Record 1 is deleted and ignored, so the first visible record is 2.
  tz::engine::GoTop();
  EXPECT_EQ(tz::engine::RecNo(), 2);
  // Stepping back from the first visible record keeps RecNo at 2 and sets BOF instead of moving.
  tz::engine::SKIP(-1);
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_TRUE(tz::engine::dBOF());
  EXPECT_EQ(Current(), "02");
  // A second SKIP(-1) at BOF raises no error.
  tz::engine::SKIP(-1);
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::engine::RecNo(), 2);
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_FALSE(tz::engine::dBOF());
}

TEST_F(NavigationTest, SkipCountsOnlyVisibleRecords) {
  Open("23");
  tz::engine::SetIgnoreDel(true);
  tz::engine::GO(1);
  // With records 2 and 3 ignored, SKIP(3) from 1 counts 4, 5 and 6; SKIP(-2) from 6 counts 5 and
  // 4.
  tz::engine::SKIP(3);
  EXPECT_EQ(tz::engine::RecNo(), 6);
  tz::engine::SKIP(-2);
  EXPECT_EQ(tz::engine::RecNo(), 4);
  // When deleted records are no longer ignored, the walk shows records 2 and 3 again.
  tz::engine::SetIgnoreDel(false);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(NavigationTest, FiltersAndDeletedRecordsTogether) {
  Open("25");
  tz::engine::SetIgnoreDel(true);
  int calls = 0;
  // Deleted records 2 and 5 plus this filter leave 1, 3 and 6 visible.
  tz::engine::Set_Filter_ToCB([&](int area) {
    ++calls;
    EXPECT_EQ(area, 1);
    tz::engine::Select(9);                       // a filter that wanders off is put back
    return tz::engine::AreaRecord(1)[3] != '4';  // hides "04"
  });
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(tz::engine::WorkAreaNo(), 1);
  EXPECT_GT(calls, 0);
  tz::engine::GoBottom();
  EXPECT_EQ(tz::engine::RecNo(), 6);
  // Record 4 is shown even though the filter rejects it.
  tz::engine::GO(4);  // GO ignores visibility
  EXPECT_EQ(Current(), "04");
  // FilterAccepts checks the filter alone, while IsVisible also counts the deletion mark.
  EXPECT_FALSE(tz::engine::FilterAccepts());
  tz::engine::GO(5);
  EXPECT_TRUE(tz::engine::FilterAccepts());  // the deletion mark does not count here
  EXPECT_FALSE(tz::engine::IsVisible());

  // When no record passes the filter, GoTop and GoBottom both land on phantom record 7, and GoTop
  // sets BOF as well as EOF.
  tz::engine::Set_Filter_ToCB([](int) { return false; });
  tz::engine::GoTop();
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_TRUE(tz::engine::dBOF());
  EXPECT_EQ(tz::engine::RecNo(), 7);
  tz::engine::GoBottom();
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::RecNo(), 7);
  tz::engine::Set_Filter_ToCB(nullptr);
  // A null filter accepts every record.
  EXPECT_TRUE(tz::engine::FilterAccepts());
}

TEST_F(NavigationTest, GoBottomStepsBackOverHiddenRecords) {
  Open("56");
  tz::engine::SetIgnoreDel(true);
  // Records 5 and 6 are hidden, so GoBottom steps back from 6 to 4.
  tz::engine::GoBottom();
  EXPECT_EQ(tz::engine::RecNo(), 4);
  EXPECT_FALSE(tz::engine::dEOF());
}

TEST_F(NavigationTest, GoOutsideTheTable) {
  Open();
  tz::engine::GO(3);
  // Zero, 7 (one past the last record) and -5 each fail with 212, move to the phantom position 7
  // with EOF set, and leave the buffer holding record 3.
  for (int32_t n : {0, 7, -5}) {
    tz::engine::GO(n);
    ExpectError(212, "Invalid record number = " + std::to_string(n) + " " + Db(path_) + " [GO]");
    EXPECT_EQ(tz::engine::RecNo(), 7);
    EXPECT_TRUE(tz::engine::dEOF());
    EXPECT_EQ(Current(), "03");  // the record buffer keeps its content
  }
  // GoIfValid refuses 0 and the phantom number 7 without moving; it moves only to 5.
  EXPECT_FALSE(tz::engine::GoIfValid(0));
  EXPECT_FALSE(tz::engine::GoIfValid(7));
  EXPECT_TRUE(tz::engine::GoIfValid(5));
  EXPECT_EQ(Current(), "05");
  // Dbf4RawGo past the end gives the phantom position and a blank buffer, while 0 leaves error
  // 212.
  tz::engine::Dbf4RawGo(9);
  EXPECT_EQ(tz::engine::RecNo(), 7);
  EXPECT_EQ(Current(), "  ");
  tz::engine::Dbf4RawGo(2);
  EXPECT_EQ(Current(), "02");
  tz::engine::Dbf4RawGo(0);
  EXPECT_EQ(tz::ErrorCode(), 212);
}

TEST_F(NavigationTest, EmptyTable) {
  path_ = Write("e.dbf", Dbf3({{"N", 'C', 2}}, {}));
  // On an empty table GoTop and GoBottom give RecNo 0 and no error, while SKIP(-1) and GO(1) both
  // fail with 212.
  tz::engine::USE(path_);
  tz::engine::GoTop();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::engine::RecNo(), 0);
  tz::engine::GoBottom();
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::engine::SKIP(-1);
  ExpectError(212, Db(path_) + " is empty. [SKIP]");
  tz::engine::GO(1);
  ExpectError(212, "Invalid record number = 1 " + Db(path_) + " [GO]");
  // The error is cleared first, so the check below covers only GoFirstVisible and GoLastVisible.
  tz::SetErrorCode(0);
  tz::engine::GoFirstVisible();
  tz::engine::GoLastVisible();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::engine::RecNo(), 0);
}

TEST_F(NavigationTest, IgnoreDeletedKeepsTheDeletedCurrentRecordUntilLeft) {
  Open("3");
  tz::engine::GO(3);
  // Turning on ignore-deleted does not move off deleted record 3; LeaveInvisible moves on to 4,
  // and a second call on the visible record returns false.
  EXPECT_FALSE(tz::engine::SetIgnoreDel(true));
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_TRUE(tz::engine::RecordDeleted());
  EXPECT_TRUE(tz::engine::LeaveInvisible());
  EXPECT_EQ(tz::engine::RecNo(), 4);
  EXPECT_FALSE(tz::engine::LeaveInvisible());
}

TEST_F(NavigationTest, LeaveInvisibleAtTheEndGoesBack) {
  Open("6");
  // The record lock on record 1 is released when LeaveInvisible moves.
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::GO(6);
  tz::engine::SetIgnoreDel(true);
  // No visible record follows deleted record 6, so LeaveInvisible goes back to 5 instead of to
  // EOF.
  EXPECT_TRUE(tz::engine::LeaveInvisible());
  EXPECT_EQ(tz::engine::RecNo(), 5);
  EXPECT_FALSE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::LockState(), 0);  // the locks went first
}

TEST_F(NavigationTest, SharedTableSeesAppendsOfOthers) {
  Open("", "");
  tz::engine::GO(6);
  std::string bytes = Read("t.dbf");
  // The final byte, the dBASE end-of-file mark 0x1A, is dropped, and a record " 07" is written
  // after record 6, followed by a new mark.
  bytes.pop_back();
  WriteFileBytes(path_, bytes + " 07\x1A");
  // The shared table reads past its old end and finds record 7 on disk.
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::engine::RecNo(), 7);
  EXPECT_EQ(Current(), "07");
  tz::engine::SKIP(1);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::RecNo(), 8);
}

// An exclusive table is read ahead in blocks; what it shows must be what a
// shared open (one read per record) shows, in both directions, also after
// its own writes.
TEST_F(NavigationTest, ReadAheadShowsWhatTheFileHolds) {
  std::vector<std::string> recs;
  // There are 400 records with two 250-character fields; field A starts with "R" and the record
  // number, then dots.
  for (int i = 1; i <= 400; ++i) {
    std::string text = "R" + std::to_string(i);
    text.resize(250, '.');
    recs.push_back(" " + text + std::string(250, 'x'));
  }
  path_ = Write("big.dbf", Dbf3({{"A", 'C', 250}, {"B", 'C', 250}}, recs));
  auto walk = [](const std::string& opts, const std::string& path) {
    tz::engine::USE(path + opts);
    std::vector<std::string> seen;
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1))
      seen.push_back(tz::engine::GetFieldText(1));
    for (tz::engine::GoBottom(); !tz::engine::dBOF(); tz::engine::SKIP(-1))
      seen.push_back(tz::engine::GetFieldText(1));
    tz::engine::CloseArea();
    return seen;
  };
  const std::vector<std::string> shared = walk("", path_);
  // The shared walk reads 400 records forward and 400 back.
  ASSERT_EQ(shared.size(), 800u);
  EXPECT_EQ(walk(" EXCLUSIVE", path_), shared);

  tz::engine::USE(path_ + " EXCLUSIVE");
  // The expected text is built with the same conversion, so the checks do not depend on which
  // character the byte becomes.
  const std::string ansi = plat::OemToAnsi("\x9C");
  // The rewritten records are the first, the last and two in between.
  for (int32_t n : {1, 131, 260, 400}) {
    tz::engine::GO(n);
    tz::engine::SetFieldText(1, "changed" + ansi);
    tz::engine::Replace();
  }
  // Rewritten records inside the block in hand read back as written.
  tz::engine::GO(2);
  tz::engine::SetFieldText(1, "two");
  tz::engine::Replace();
  // The move to record 3 and back makes the engine read record 2 again rather than use the buffer
  // it has just written.
  tz::engine::GO(3);
  tz::engine::GO(2);
  EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "two");
  tz::engine::GO(1);
  EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "changed" + ansi);
  tz::engine::GO(200);
  // Record 200 is deleted, and the walk away and back must read it as deleted.
  tz::engine::DeleteRec();
  tz::engine::GO(199);
  tz::engine::GO(200);
  EXPECT_TRUE(tz::engine::RecordDeleted());
  tz::engine::SetIgnoreDel(true);
  std::vector<std::string> seen;
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    const int32_t n = tz::engine::RecNo();
    // Record 2 now holds "two" and is checked above, so the walk skips it.
    if (n == 2) continue;
    if (n == 1 || n == 131 || n == 260 || n == 400) {
      seen.push_back(tz::TrimRightText(tz::engine::GetFieldText(1)));
    } else {
      EXPECT_EQ(tz::engine::GetFieldText(1).substr(0, 1), "R");
    }
    EXPECT_NE(tz::engine::RecNo(), 200);
  }
  EXPECT_EQ(seen, std::vector<std::string>(4, "changed" + ansi));
}

// An exclusive table read out of record order is held whole; records it
// appends afterwards, and emptying it, still read as the file holds them.
TEST_F(NavigationTest, JumpsOnAnExclusiveTableSeeItsOwnAppendsAndZap) {
  Open();
  // Record 2 is saved before the appends so that the check after them can tell it is unchanged.
  tz::engine::GO(4);  // a jump: the table is read whole
  tz::engine::GO(2);
  const std::string second = Current();
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "07");
  tz::engine::Append();
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "08");
  tz::engine::Append();
  // Each read of an appended record comes after a move away, so the held table must include
  // records 7 and 8.
  tz::engine::GO(5);
  tz::engine::GO(7);
  EXPECT_EQ(Current(), "07");
  tz::engine::GO(3);
  tz::engine::GO(8);
  EXPECT_EQ(Current(), "08");
  tz::engine::GO(2);
  EXPECT_EQ(Current(), second);
  // After Zap, the two appends become records 1 and 2, and they must read back as written and not
  // as the old content.
  ASSERT_TRUE(tz::engine::Zap());
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "z1");
  tz::engine::Append();
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "z2");
  tz::engine::Append();
  tz::engine::GO(2);
  tz::engine::GO(1);
  EXPECT_EQ(Current(), "z1");
  tz::engine::GO(2);
  EXPECT_EQ(Current(), "z2");
}

// A model index: the record numbers in key order and a position. Its hooks
// refer to it, so they go with it: the engine's shut-down after the test
// closes the areas and must not call into an object that is gone.
struct ModelIndex {
  ModelIndex() = default;
  // The hook lambdas capture this, so a copy would leave the hooks pointing at the original
  // object.
  ModelIndex(const ModelIndex&) = delete;
  ModelIndex& operator=(const ModelIndex&) = delete;
  ~ModelIndex() {
    // The destructor detaches the index engine and empties the hook table before its fields go.
    tz::engine::SetIndexEngineAttached(false);
    tz::engine::IndexHooks() = tz::engine::IndexHookTable{};
  }

  // order lists record numbers in key order, pos indexes into it, and eof and bof are what
  // IndexEof and IndexBof report.
  std::vector<int32_t> order;
  size_t pos = 0;
  bool eof = false, bof = false;
  // These fields count hook calls; depth tracks how deeply the read bracket is nested, and
  // max_depth records the deepest point.
  int depth = 0, max_depth = 0, refreshes = 0, syncs = 0;
  int appended = 0, before = 0, after = 0, reindexed = 0, closed = 0, lock_depth = 0;

  // Hooks the current work area: the engine asks the hooks only for an area
  // that holds an index block.
  void Install() {
    *tz::engine::IndexArea() = std::make_unique<tz::engine::IndexAreaData>();
    // The index block was created above; the hooks below then serve every index call for this
    // area.
    tz::engine::IndexHookTable& h = tz::engine::IndexHooks();
    h.IsIndexOpen = [] { return true; };
    h.FirstKey = [this] {
      // With no keys, both flags are set and the phantom number RecCount()+1 is returned.
      eof = bof = order.empty();
      pos = 0;
      return order.empty() ? tz::engine::RecCount() + 1 : order[0];
    };
    h.LastKey = [this] {
      eof = bof = order.empty();
      pos = order.size() - 1;
      return order.empty() ? tz::engine::RecCount() + 1 : order.back();
    };
    h.NextKey = [this] {
      // At the last key, NextKey sets eof and returns the same record again instead of moving.
      if (pos + 1 < order.size()) return order[++pos];
      eof = true;
      return order[pos];
    };
    h.PriorKey = [this] {
      // At the first key, PriorKey sets bof and returns the first record again.
      if (pos > 0) return order[--pos];
      bof = true;
      return order[pos];
    };
    h.IndexEof = [this] { return eof; };
    h.IndexBof = [this] { return bof; };
    h.SetIndexBof = [this] { bof = true; };
    h.SetIndexEof = [this] { eof = true; };
    h.SyncControllingOrder = [this] {
      ++syncs;
      // The sync looks up the current RecNo in order; if it is not there, eof is set and pos stays
      // where it was.
      auto it = std::find(order.begin(), order.end(), tz::engine::RecNo());
      eof = it == order.end();
      if (!eof) pos = static_cast<size_t>(it - order.begin());
    };
    h.RefreshCurrentKey = [this] { ++refreshes; };
    h.SetReadSemaphoreProc = [this](int open) {
      depth += open ? 1 : -1;
      max_depth = std::max(max_depth, depth);
    };
    h.SetLockSemaphoreProc = [this](int open) { lock_depth += open ? 1 : -1; };
    h.AfterAppend = [this] {
      ++appended;
      // An appended record gets the last key.
      order.push_back(tz::engine::RecNo());
    };
    h.BeforeReplace = [this] { ++before; };
    h.AfterReplace = [this] { ++after; };
    h.ReindexHook = [this] { ++reindexed; };
    h.CloseIndexes = [this] { ++closed; };
    tz::engine::SetIndexEngineAttached(true);
  }
};

TEST_F(NavigationTest, KeyOrderThroughTheIndexHooks) {
  // Record 4 is deleted, so walking the key order 3,1,4,6,2,5 skips it.
  Open("4");
  ModelIndex index;
  index.order = {3, 1, 4, 6, 2, 5};
  index.Install();
  tz::engine::SetIgnoreDel(true);
  EXPECT_EQ(Walk(), (std::vector<int>{3, 1, 6, 2, 5}));
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::RecNo(), 7);
  tz::engine::GoBottom();
  EXPECT_EQ(tz::engine::RecNo(), 5);
  tz::engine::SKIP(-2);
  EXPECT_EQ(tz::engine::RecNo(), 6);  // 5 -> 2 -> 6
  // From 6, the keys before it are 4 (hidden), 1 and 3, so the walk stops on 3 with BOF set.
  tz::engine::SKIP(-5);
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_TRUE(tz::engine::dBOF());
  // GO resyncs the model: record 2 holds key slot 4, so the next SKIP gives 5.
  tz::engine::GO(2);
  EXPECT_EQ(index.pos, 4u);
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::engine::RecNo(), 5);
  EXPECT_EQ(index.max_depth, 0) << "an exclusive table's steps take no read bracket";
  EXPECT_GT(index.refreshes, 5);

  // Replace calls BeforeReplace and AfterReplace once each, and Append adds record 7 to the key
  // order through AfterAppend; lock_depth 0 means no lock bracket is left open.
  tz::engine::Replace();
  EXPECT_EQ(index.before, 1);
  EXPECT_EQ(index.after, 1);
  tz::engine::Append();
  EXPECT_EQ(index.appended, 1);
  EXPECT_EQ(index.order.back(), 7);
  EXPECT_EQ(index.lock_depth, 0);
  // Zap calls ReindexHook once, and CloseArea calls CloseIndexes once.
  EXPECT_TRUE(tz::engine::Zap());
  EXPECT_EQ(index.reindexed, 1);
  tz::engine::CloseArea();
  EXPECT_EQ(index.closed, 1);

  // A shared table's steps each run inside the read bracket.
  Open("4", "");
  // The key order is reset because the append above added 7, and Install is run again for the new
  // area.
  index.order = {3, 1, 4, 6, 2, 5};
  index.Install();
  tz::engine::SetIgnoreDel(true);
  EXPECT_EQ(Walk(), (std::vector<int>{3, 1, 6, 2, 5}));
  tz::engine::GoBottom();
  tz::engine::SKIP(-2);
  EXPECT_EQ(tz::engine::RecNo(), 6);
  EXPECT_EQ(index.depth, 0);  // every bracket closed
  EXPECT_GE(index.max_depth, 1);
  tz::engine::CloseArea();

  // Without the announcement the hooks are not called.
  tz::engine::SetIndexEngineAttached(false);
  // With the engine detached, the walk follows record order.
  Open();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(NavigationTest, PhantomInKeyOrderOnATableWithoutKeys) {
  Open();
  ModelIndex index;
  // The index has no keys, so on a table of six records GoTop and GoBottom both land on phantom
  // record 7.
  index.Install();
  tz::engine::GoTop();
  EXPECT_EQ(tz::engine::RecNo(), 7);
  EXPECT_TRUE(tz::engine::dEOF());
  tz::engine::GoBottom();
  EXPECT_EQ(tz::engine::RecNo(), 7);
  EXPECT_EQ(index.depth, 0);
}

}  // namespace
}  // namespace tzt
