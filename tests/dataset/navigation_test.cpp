// Walking a table through the component: forward and backward, Eof and
// Bof, RecNo and bookmarks, with deleted records shown or hidden and with a
// filter callback, always against the engine's own walk; empty tables.
#include <string>
#include <vector>

#include "dataset/dataset_base.h"
#include "dataset_fixture.h"

namespace tzt {
namespace {

const std::vector<FieldSpec> kFields = {{"NAME", 'C', 10}, {"NUM", 'N', 5}};

std::vector<Row> FiveRows() {
  return {{{"alpha", "1"}},
          {{"beta", "2"}, true},
          {{"gamma", "3"}},
          {{"delta", "4"}, true},
          {{"epsilon", "5"}}};
}

class NavigationTest : public DatasetTest {
 protected:
  std::vector<int> WalkForward(tz::dataset::TTzDbf& db) {
    std::vector<int> out;
    for (db.First(); !db.Eof(); db.Next()) out.push_back(db.RecNo());
    return out;
  }
  std::vector<int> WalkBackward(tz::dataset::TTzDbf& db) {
    std::vector<int> out;
    for (db.Last(); !db.Bof(); db.Prior()) out.push_back(db.RecNo());
    return out;
  }
};

TEST_F(NavigationTest, WalksMatchTheEngineWithDeletedRecordsShownOrHidden) {
  const std::string path = MakeTable("t.dbf", kFields, FiveRows());
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hidden" : "shown");
    auto db = Component(path);
    db->SetHideDeletedRecs(hide);
    db->Open();
    const std::vector<int> forward = EngineWalk(path, hide);
    std::vector<int> backward = EngineWalk(path, hide, true);
    EXPECT_EQ(WalkForward(*db), forward);
    EXPECT_EQ(WalkBackward(*db), backward);
    EXPECT_EQ(forward.size(), hide ? 3u : 5u);
    // Changing the switch on the open table applies at once.
    db->SetHideDeletedRecs(!hide);
    EXPECT_EQ(WalkForward(*db), EngineWalk(path, !hide));
  }
}

TEST_F(NavigationTest, EofBofAndFieldValuesAlongTheWay) {
  const std::string path = MakeTable("t.dbf", kFields, FiveRows());
  auto db = Component(path);
  db->Open();
  EXPECT_TRUE(db->Bof());
  EXPECT_FALSE(db->Eof());
  EXPECT_EQ(db->FieldByName("name")->AsString(), "alpha");
  EXPECT_EQ(db->FieldByName("NUM")->AsInteger(), 1);
  db->Last();
  EXPECT_TRUE(db->Eof());
  EXPECT_EQ(db->FieldByName("Name")->AsString(), "epsilon");
  db->Next();  // already at the end: stays
  EXPECT_EQ(db->RecNo(), 5);
  // Prior after the end goes to the record before the last one shown.
  db->Prior();
  EXPECT_FALSE(db->Eof());
  EXPECT_EQ(db->RecNo(), 4);
  EXPECT_EQ(db->MoveBy(-10), -3);
  EXPECT_TRUE(db->Bof());
  EXPECT_EQ(db->RecNo(), 1);
  EXPECT_EQ(db->RecordCount(), 5);
  EXPECT_THROW(db->FieldByName("nosuch"), tz::dataset::EDatabaseError);
}

TEST_F(NavigationTest, RecNoBookmarksAndTheirOrder) {
  const std::string path = MakeTable("t.dbf", kFields, FiveRows());
  auto db = Component(path);
  db->SetHideDeletedRecs(true);
  db->Open();
  int scrolls = 0;
  db->AfterScroll = [&](tz::dataset::DataSet&) { ++scrolls; };
  db->SetRecNo(3);
  EXPECT_EQ(db->FieldByName("name")->AsString(), "gamma");
  const int after = scrolls;
  db->SetRecNo(3);  // the current record: no scroll
  EXPECT_EQ(scrolls, after);
  const tz::dataset::Bookmark at3 = db->GetBookmark();
  db->First();
  const tz::dataset::Bookmark at1 = db->GetBookmark();
  EXPECT_EQ(db->CompareBookmarks(at1, at3), -1);
  EXPECT_EQ(db->CompareBookmarks(at3, at1), 1);
  EXPECT_EQ(db->CompareBookmarks(at3, at3), 0);
  EXPECT_EQ(db->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(db->CompareBookmarks({}, at1), 1);
  EXPECT_EQ(db->CompareBookmarks(at1, {}), -1);
  EXPECT_TRUE(db->BookmarkValid(at3));
  EXPECT_FALSE(db->BookmarkValid({9, 0, 0, 0}));  // record 9 does not exist
  db->GotoBookmark(at3);
  EXPECT_EQ(db->RecNo(), 3);
  db->Next();
  EXPECT_EQ(db->RecNo(), 5);  // 4 is deleted and hidden
  // Beyond the last record: after the last one, without an error.
  db->SetRecNo(0);
  EXPECT_EQ(db->RecNo(), 5);
}

TEST_F(NavigationTest, FilterCallbackReadsTheRecordUnderTest) {
  const std::string path = MakeTable("t.dbf", kFields, FiveRows());
  auto db = Component(path);
  db->Open();
  db->Next();  // on record 2
  db->SetFilterToCB([&] { return db->FieldByName("num")->AsInteger() % 2 == 1; });
  EXPECT_TRUE(db->Filtered());
  EXPECT_EQ(WalkForward(*db), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(WalkBackward(*db), (std::vector<int>{5, 3, 1}));
  // Accepting everything shows every record again, the dataset stays put.
  db->SetRecNo(3);
  db->SetFilterToCB([] { return true; });
  EXPECT_EQ(db->RecNo(), 3);
  EXPECT_EQ(WalkForward(*db), (std::vector<int>{1, 2, 3, 4, 5}));
  db->SetFilterToCB(nullptr);
  EXPECT_FALSE(db->Filtered());
  // A filter that rejects the current record moves to the last one shown.
  db->SetRecNo(2);
  db->SetFilterToCB([&] { return db->FieldByName("name")->AsString() != "beta"; });
  EXPECT_EQ(db->RecNo(), 5);
  // Closing ends the filter.
  db->Close();
  db->Open();
  EXPECT_EQ(WalkForward(*db).size(), 5u);
}

TEST_F(NavigationTest, EmptyTables) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool hide;
  };
  const std::vector<Case> cases = {
      {"no records", {}, false},
      {"only deleted records, hidden", {{{"x", "1"}, true}, {{"y", "2"}, true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeTable("e.dbf", kFields, c.rows);
    auto db = Component(path);
    db->SetHideDeletedRecs(c.hide);
    db->Open();
    EXPECT_TRUE(db->Eof());
    EXPECT_TRUE(db->Bof());
    EXPECT_TRUE(db->IsEmpty());
    EXPECT_TRUE(db->s_IsEmptyDbf());
    EXPECT_TRUE(db->FieldByName("name")->IsNull());
    EXPECT_EQ(db->FieldByName("name")->AsString(), "");
    db->Next();
    db->Prior();
    db->Last();
    EXPECT_TRUE(db->Eof());
    EXPECT_TRUE(db->GetBookmark().empty());
    EXPECT_TRUE(WalkForward(*db).empty());
    EXPECT_THROW(db->Delete(), tz::dataset::EDatabaseError);
  }
}

}  // namespace
}  // namespace tzt
