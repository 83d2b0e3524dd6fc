// Key maintenance case by case: where an appended key goes among equal
// keys, node splits and new roots byte by byte, unique tags, FOR
// conditions entered and left, emptied roots, replaces that touch no key,
// SoftSyncIndex, and edits that are taken back whole when a write fails or
// the index lacks the old key.
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "index/index_state.h"
#include "index/index_fixture.h"
#include "platform/faultenv.h"

namespace tzt {
namespace {

class MaintTest : public IndexTest {
 protected:
  // t.dbf: C (C5), N (N6), F (L).
  void MakeT(const std::vector<Row>& rows, const std::string& options = " EXCLUSIVE") {
    MakeTable("t.dbf", {{"C", 'C', 5, 0}, {"N", 'N', 6, 0}, {"F", 'L', 1, 0}}, rows, options);
  }

  static void Edit(int32_t rec, int field, const std::string& text) {
    tz::engine::GO(rec);
    tz::engine::SetFieldText(field, text);
    const bool shared = !tz::engine::IsExclusive();
    if (shared) tz::engine::RLock();
    tz::engine::Replace();
    if (shared) tz::engine::Unlock();
  }

  static void Add(const Row& row) { AppendRows({row}); }

  static void ExpectSound() {
    const std::vector<std::string> problems = tz::index::CheckIndex();
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
  }

  std::string Mdx() const { return Read("t.MDX"); }
  static uint32_t HeaderBlock(const std::string& f, int tag) { return Le32(f, 512 + 32 * tag); }
  static uint32_t Root(const std::string& f, int tag) { return Le32(f, HeaderBlock(f, tag) * 512); }
  static int Count(const std::string& f, uint32_t block) { return Le16(f, block * 512); }
  // Pointer of item i of the node at block, for an item length.
  static uint32_t Ptr(const std::string& f, uint32_t block, int i, int item_len) {
    return Le32(f, block * 512 + 8 + static_cast<size_t>(i * item_len));
  }
};

TEST_F(MaintTest, AnAppendedKeyGoesAfterEqualKeysOfLowerRecords) {
  // Equal keys stand in record order in both directions, as a build puts
  // them.
  MakeT({{"A"}, {"B"}, {"A"}, {"C"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("CD", "C", "", true)}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  Add({"A"});
  EXPECT_EQ(tz::engine::RecNo(), 5);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 3, 5, 2, 4}));
  ASSERT_TRUE(tz::index::SetOrderToTag("CD"));
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 2, 1, 3, 5}));
  ExpectSound();
}

TEST_F(MaintTest, AFullLeafSplitsAndTheRootGrowsALevel) {
  // 84 keys fill the root leaf of a C5 tag; the 85th splits it.
  std::vector<Row> rows;
  for (int i = 0; i < 84; ++i) rows.push_back({std::to_string(1000 + 2 * i)});
  MakeT(rows);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  const std::string before = Mdx();
  ASSERT_EQ(Root(before, 1), 4u);
  ASSERT_EQ(Count(before, 4), 84);
  Add({"1001"});  // lands in the first half
  tz::index::CloseIndexes();
  const std::string after = Mdx();
  const uint32_t new_leaf = static_cast<uint32_t>(before.size() / 512);
  const uint32_t root = new_leaf + 2;
  ASSERT_EQ(after.size(), before.size() + 2048) << "a new leaf and a new root, appended";
  EXPECT_EQ(Root(after, 1), root);
  EXPECT_EQ(Le32(after, 32), after.size() / 512) << "page-count field: the file's blocks";
  EXPECT_EQ(Count(after, 4), 43);
  EXPECT_EQ(Count(after, new_leaf), 42);
  EXPECT_EQ(Count(after, root), 1);
  EXPECT_EQ(Ptr(after, root, 0, 12), 4u);
  EXPECT_EQ(Ptr(after, root, 1, 12), new_leaf) << "the trailing pointer";
  // The root's key is the highest key of the old leaf.
  EXPECT_EQ(after.substr(root * 512 + 8 + 4, 5), CharKey(std::to_string(1000 + 2 * 41), 5));
  ASSERT_TRUE(tz::index::SetIndexTo());
  ExpectSound();

  // A second split below the root: 42 lower keys fill the first leaf
  // again, and the root gains one item.
  for (int i = 0; i < 42; ++i) Add({"0" + std::to_string(10 + i)});
  tz::index::CloseIndexes();
  const std::string third = Mdx();
  EXPECT_EQ(Root(third, 1), root);
  EXPECT_EQ(Count(third, root), 2);
  ASSERT_TRUE(tz::index::SetIndexTo());
  ExpectSound();
  EXPECT_EQ(Walk().size(), 84u + 1 + 42);
}

TEST_F(MaintTest, UniqueTagsHoldTheLowestRecordOfEachKey) {
  MakeT({{"A"}, {"B"}, {"A"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("U", "C", "", false, true)}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  struct Step {
    const char* what;
    int32_t rec;  // 0: append C
    const char* c;
    std::vector<int32_t> walk;
  };
  const Step steps[] = {
      {"an appended duplicate stays out", 0, "B", {1, 2}},
      {"a changed key that is free goes in", 4, "D", {1, 2, 4}},
      {"the holder moves away: the next record of its key takes over", 1, "E", {3, 2, 4, 1}},
      {"a lower record takes a key over from a higher", 2, "D", {3, 2, 1}},
      {"the holder's key frees up and the next holder follows", 2, "F", {3, 4, 1, 2}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.rec == 0) {
      Add({s.c});
    } else {
      Edit(s.rec, 1, s.c);
    }
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(Walk(), s.walk);
    ExpectSound();
  }
}

TEST_F(MaintTest, RecordsEnterAndLeaveForConditions) {
  MakeT({{"A", "1"}, {"B", "-1"}, {"C", "2"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("P", "C", "N > 0")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  ASSERT_TRUE(tz::index::SetOrderToTag("P"));
  struct Step {
    const char* what;
    int32_t rec;
    int field;
    const char* text;
    std::vector<int32_t> walk;
  };
  const Step steps[] = {
      {"leaves", 1, 2, "-5", {3}},
      {"enters with the same key", 2, 2, "7", {2, 3}},
      {"enters back with the same key", 1, 2, "3", {1, 2, 3}},
      {"changes key inside", 1, 1, "D", {2, 3, 1}},
      {"changes key outside", 2, 2, "0", {3, 1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(tz::index::SetOrderToTag("C"));
    Edit(s.rec, s.field, s.text);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    ASSERT_TRUE(tz::index::SetOrderToTag("P"));
    EXPECT_EQ(Walk(), s.walk);
    ExpectSound();
  }
}

TEST_F(MaintTest, TheLastKeyLeavingEmptiesTheRootAndClearsTheForFlag) {
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({std::to_string(10000 + i), "1"});
  MakeT(rows);
  ASSERT_TRUE(tz::index::MakeIndex({Def("P", "C", "N > 0")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  const uint32_t root = Root(Mdx(), 1);
  // The keys of a two-level tree leave one by one: leaves empty and leave
  // their parent, the root loses its level.
  tz::index::Set_Order_To(0);
  for (int32_t r = 1; r <= 300; ++r) {
    Edit(r, 2, "0");
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    if (r % 50 == 0) ExpectSound();
  }
  tz::index::CloseIndexes();
  const std::string f = Mdx();
  const uint32_t now = Root(f, 1);
  EXPECT_NE(now, root);
  EXPECT_EQ(Count(f, now), 0);
  EXPECT_EQ(Le32(f, now * 512 + 8), 0u) << "an empty leaf";
  EXPECT_EQ(f[HeaderBlock(f, 1) * 512 + 246], 0) << "no record satisfies the FOR condition";
  ASSERT_TRUE(tz::index::SetIndexTo());
  ExpectSound();
  tz::engine::GoTop();
  EXPECT_TRUE(tz::engine::dEOF());
  // And back in.
  tz::index::Set_Order_To(0);
  Edit(7, 2, "1");
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  tz::index::CloseIndexes();
  EXPECT_EQ(Mdx()[HeaderBlock(Mdx(), 1) * 512 + 246], 1);
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_EQ(Walk(), (std::vector<int32_t>{7}));
  ExpectSound();
}

TEST_F(MaintTest, AReplaceOutsideEveryKeyWritesNoIndexPage) {
  plat::FaultEnv counting(plat::RealEnv());
  plat::SetEnv(&counting);
  MakeT({{"A", "1"}, {"B", "2"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("N", "N")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  const std::string before = Mdx();
  const int writes = counting.Calls(plat::FaultOp::kWrite);
  Edit(2, 3, "T");
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(counting.Calls(plat::FaultOp::kWrite) - writes, 1) << "the record only";
  EXPECT_EQ(Mdx(), before);
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

TEST_F(MaintTest, SoftSyncIndexToleratesRecordsOutsideTheFor) {
  MakeT({{"A", "1"}, {"B", "-1"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("P", "C", "N > 0")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  tz::index::Set_Order_To(0);
  tz::engine::GO(2);
  tz::index::SoftSyncIndex();
  EXPECT_EQ(tz::ErrorCode(), 0);
  // A record that satisfies the condition but is missing (written behind
  // the index's back) is an error.
  tz::engine::Poke("    1", 2, 2);
  tz::engine::GO(2);
  tz::index::SoftSyncIndex();
  ExpectError(
      212, "Record with key: \"B\" not in index: " + Path("t.MDX") + " [tag: P]. [SoftSyncIndex]");
}

// Every write of an edit failing in turn: the edit is taken back whole.
struct FailureCase {
  const char* what;
  bool append;
};

TEST_F(MaintTest, AFailingWriteTakesTheEditBackWhole) {
  const FailureCase cases[] = {{"append", true}, {"replace", false}};
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FaultEnv fault(plat::RealEnv());
    plat::SetEnv(&fault);
    // 84 keys in the first tag: the edit splits its root leaf.
    std::vector<Row> rows;
    for (int i = 0; i < 84; ++i) rows.push_back({std::to_string(100 + i), std::to_string(i)});
    MakeT(rows);
    ASSERT_TRUE(
        tz::index::MakeIndex({Def("C", "C"), Def("N", "N"), Def("U", "C", "", false, true)}));
    tz::engine::CloseArea();
    const std::string dbf = Read("t.dbf"), mdx = Mdx();
    auto edit = [&] {
      if (c.append) {
        Add({"099", "-1"});
      } else {
        tz::engine::GO(84);
        tz::engine::SetFieldText(1, "099");
        tz::engine::SetFieldText(2, "-1");
        tz::engine::Replace();
      }
    };
    int writes = 0;
    {
      // How many writes the edit makes; then the files as they were.
      tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
      ASSERT_TRUE(tz::index::SetIndexTo());
      tz::engine::GO(84);
      const int at = fault.Calls(plat::FaultOp::kWrite);
      edit();
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      writes = fault.Calls(plat::FaultOp::kWrite) - at;
      tz::engine::CloseArea();
      Write("t.dbf", dbf);
      Write("t.MDX", mdx);
    }
    ASSERT_GE(writes, 6);
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " fails");
      Write("t.dbf", dbf);
      Write("t.MDX", mdx);
      tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
      ASSERT_TRUE(tz::index::SetIndexTo());
      const std::vector<int32_t> walk = Walk();
      tz::engine::GO(84);
      fault.FailNth(plat::FaultOp::kWrite, k, 29);
      edit();
      fault.Clear();
      EXPECT_EQ(tz::ErrorCode(), 29) << tz::ErrorMessage();
      EXPECT_EQ(Read("t.dbf"), dbf) << "the table file as before";
      EXPECT_EQ(tz::engine::RecCount(), 84);
      ExpectSound();
      EXPECT_EQ(Walk(), walk);
      tz::engine::CloseArea();
      EXPECT_EQ(Read("t.dbf"), dbf) << "also after closing";
      EXPECT_EQ(Mdx(), mdx) << "the index file byte for byte as before";
    }
    plat::SetEnv(nullptr);
  }
}

TEST_F(MaintTest, AReplaceWhoseOldKeyIsMissingLeavesTheTableAsItWas) {
  struct Case {
    const char* what;
    int poke_field;  // written behind the index's back: its old key is missing
    bool raising;    // immediate handling on, raising EDerodError
    uint16_t code;
    const char* message;
  };
  const Case cases[] = {
      {"controlling tag", 1, false, 212,
       "Key: \"ZZ\" not in index: {mdx} [tag: C]. [SyncIndex-1] Record: 2"},
      {"other tag", 2, false, 254,
       "Record number 2 not found in index. {mdx} [tag: N] [CompareKeys]"},
      {"controlling tag, raised", 1, true, 212, ""},
      {"other tag, raised", 2, true, 254, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeT({{"A", "1"}, {"B", "2"}, {"C", "3"}});
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("N", "N")}));
    ASSERT_TRUE(tz::index::SetIndexTo());
    tz::engine::Poke(c.poke_field == 1 ? "ZZ" : "    99", c.poke_field, 2);
    const std::string dbf = Read("t.dbf");
    const std::vector<std::string> problems = tz::index::CheckIndex();
    ASSERT_FALSE(problems.empty());
    tz::engine::GO(2);
    tz::engine::SetFieldText(1, "Q");
    tz::engine::SetFieldText(2, "7");
    if (c.raising) {
      tz::SetErrorHandling(true);
      EXPECT_THROW(tz::engine::Replace(), tz::EDerodError);
      tz::SetErrorHandling(false);
      EXPECT_EQ(tz::PendingErrorCode(), 0);
    } else {
      tz::engine::Replace();
      std::string message = c.message;
      message.replace(message.find("{mdx}"), 5, Path("t.MDX"));
      ExpectError(c.code, message);
    }
    EXPECT_EQ(Read("t.dbf"), dbf);
    EXPECT_EQ(tz::index::CheckIndex(), problems) << "the index holds what it held";
    tz::engine::CloseArea();
  }
}

TEST_F(MaintTest, ZapLeavesEveryTagEmpty) {
  MakeT({{"A", "1"}, {"B", "2"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("P", "C", "N > 0")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  ASSERT_TRUE(tz::engine::Zap());
  ExpectSound();
  Add({"X", "5"});
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1}));
  ExpectSound();
}

}  // namespace
}  // namespace tzt
