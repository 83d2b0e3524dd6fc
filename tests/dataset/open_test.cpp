// Opening the table component: a missing table created from DbfFields,
// IndexList, the four CreateIndex modes with the index present, absent,
// damaged or held by another process, OnBeforeMakeIndex/OnAfterMakeIndex,
// the progress window of a build, and key lookup with Find, FindExact and
// Locate.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/error_state.h"
#include "dataset/message_window.h"
#include "dataset_fixture.h"
#include "testsupport/fork.h"

namespace tzt {
namespace {

const std::vector<FieldSpec> kRacer = {{"C", 'C', 5}, {"PRIJM", 'C', 15}};

// Record order is 7, 12, 3, 12, 120. As text the keys sort 12 (Svoboda), 12 (Cerny), 120, 3, 7, so
// two records share a key and 120 extends it.
std::vector<Row> Racers() {
  return {{{"7", "Novak"}}, {{"12", "Svoboda"}}, {{"3", "Dvorak"}}, {{"12", "Cerny"}},
          {{"120", "Kucera"}}};
}

class OpenTest : public DatasetTest {
 protected:
  // A racer component with the main window's settings.
  std::unique_ptr<tz::dataset::TTzDbf> Racer(const std::string& path,
                                             tz::dataset::TCreateIndexType mode) {
    // The component has one tag on C with an empty FOR line. The callbacks log each index file
    // offered for building and each one built, and allow_ decides whether a build may go ahead.
    auto db = Component(path, "TzDb_Zav");
    db->SetIndexList({"C,F,F,c", ""});
    db->SetCreateIndex(mode);
    db->OnBeforeMakeIndex = [this](const std::string& name, bool& can_make) {
      asked_.push_back(name);
      can_make = allow_;
    };
    db->OnAfterMakeIndex = [this](const std::string& name) { built_.push_back(name); };
    return db;
  }
  std::vector<std::string> asked_, built_;
  bool allow_ = true;
};

TEST_F(OpenTest, MissingTableIsCreatedFromDbfFields) {
  auto db = Component(Path("fotky"), "TzDb_Fotky");
  EXPECT_EQ(db->DbfFileName(), Path("fotky.DBF"));
  // The line with the unknown type X yields no field, so four lines give three fields. N with
  // decimals becomes a float field.
  db->SetDbfFields({"picname, C, 10, 0", "nums, C, 35, 0", "skip, X, 1, 0", "n, N, 8, 2"});
  db->Open();
  ASSERT_TRUE(tz::FileFound(Path("fotky.DBF")));
  ASSERT_EQ(db->FieldCount(), 3);
  EXPECT_EQ(db->Fields(0)->FieldName(), "PICNAME");
  EXPECT_EQ(db->Fields(1)->Size(), 35);
  EXPECT_EQ(db->Fields(2)->Kind(), tz::dataset::FieldKind::kFloat);
  EXPECT_TRUE(db->IsEmpty());
  db->Close();

  // A line with two commas creates nothing; the open then fails.
  auto bad = Component(Path("other.dbf"));
  // The second line has only three parts, so no table is created. The failure appears as a message
  // box naming the quoted path, and no table is left current.
  bad->SetDbfFields({"picname, C, 10, 0", "nums, C, 35"});
  EXPECT_THROW(bad->Open(), tz::dataset::Exception);
  EXPECT_FALSE(tz::FileFound(Path("other.dbf")));
  ASSERT_FALSE(views_ui_.boxes.empty());
  EXPECT_EQ(views_ui_.boxes.back().text, "Could not create \"" + Path("other.dbf") + "\"");
  EXPECT_FALSE(bad->Active());
  EXPECT_EQ(tz::engine::CurrentTable(), nullptr);
}

TEST_F(OpenTest, AbsentIndexIsBuiltWithProgressThenOnlyOpened) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  {
    // ciNotFound builds the missing index behind a progress window. Its 101 texts are the full
    // bar, then one shorter bar per step: 63 characters after 37 steps, empty after 100.
    auto db = Racer(path, tz::dataset::ciNotFound);
    db->Open();
    EXPECT_EQ(asked_, std::vector<std::string>{Path("zav.MDX")});
    EXPECT_EQ(built_, std::vector<std::string>{Path("zav.MDX")});
    ASSERT_EQ(views_ui_.views.size(), 1u);
    const RecordingView::Log& log = views_ui_.views[0];
    EXPECT_EQ(log.caption, "Indexing " + Path("zav.MDX") + "...");
    ASSERT_EQ(log.texts.size(), 101u);  // the full bar, then one text per step
    EXPECT_EQ(log.texts[0], std::string(100, '|'));
    EXPECT_EQ(log.texts[37], std::string(63, '|'));
    EXPECT_EQ(log.texts[100], "");
    EXPECT_TRUE(db->Find("12"));
    EXPECT_EQ(db->FieldByName("prijm")->AsString(), "Svoboda");
  }
  EXPECT_TRUE(tz::FileFound(Path("zav.MDX")));
  asked_.clear();
  // The index now exists, so nobody is asked. The first record shown is the first key in text
  // order, 12.
  auto again = Racer(path, tz::dataset::ciNotFound);
  again->Open();
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(again->FieldByName("c")->AsString(), "12");  // first in key order
}

TEST_F(OpenTest, NoProgressWindowWithoutShowProgress) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  auto db = Racer(path, tz::dataset::ciNotFound);
  // The build still runs; only its window is skipped.
  db->SetShowProgress(false);
  db->Open();
  EXPECT_EQ(built_.size(), 1u);
  EXPECT_TRUE(views_ui_.views.empty());
}

TEST_F(OpenTest, DamagedIndexIsReportedNotRebuilt) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  Racer(path, tz::dataset::ciNotFound)->Open();
  std::string bytes = Read("zav.MDX");
  // Cutting the built index short damages it. Open must then raise the engine's error, leave the
  // file unchanged and offer no rebuild.
  bytes.resize(3071);
  Write("zav.MDX", bytes);
  auto db = Racer(path, tz::dataset::ciNotFound);
  asked_.clear();
  try {
    db->Open();
    FAIL() << "opened a damaged index";
  } catch (const tz::EDerodError& e) {
    EXPECT_NE(std::string(e.what()).find("222"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Read("zav.MDX"), bytes);
  EXPECT_FALSE(db->Active());
  EXPECT_TRUE(tz::ErrorHandlingOn() == false);
  // Nothing stays open: the table can be opened exclusively now.
  auto other = Component(path, "Again");
  other->SetExclusive(true);
  other->SetCreateIndex(tz::dataset::ciNever);
  other->SetIndexList({"C,F,F,c", ""});
  EXPECT_THROW(other->Open(), tz::EDerodError);
}

TEST_F(OpenTest, AlwaysRebuildsAndVerifyHeaderComparesTagLists) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  Racer(path, tz::dataset::ciNotFound)->Open();
  struct Case {
    const char* name;
    tz::dataset::TCreateIndexType mode;
    std::vector<std::string> list;
    bool rebuilt;
  };
  // The cases run in order over one zav.MDX, each seeing the tags the previous case left. ciAlways
  // rebuilds regardless; ciVerifyHeader rebuilds when a flag or the FOR line differs, ignoring
  // letter case; ciNever keeps the index.
  const std::vector<Case> cases = {
      {"always", tz::dataset::ciAlways, {"C,F,F,c", ""}, true},
      {"verify, same tags in other letter case",
       tz::dataset::ciVerifyHeader,
       {"c,F,F,C", ""},
       false},
      {"verify, other tags", tz::dataset::ciVerifyHeader, {"C,T,F,c", ""}, true},
      {"verify, another FOR condition", tz::dataset::ciVerifyHeader, {"C,T,F,c", "c > '1'"}, true},
      {"never", tz::dataset::ciNever, {"C,F,F,c", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    built_.clear();
    auto db = Racer(path, c.mode);
    db->SetIndexList(c.list);
    db->Open();
    EXPECT_EQ(built_.size(), c.rebuilt ? 1u : 0u);
    std::vector<std::string> stored;
    tz::index::TagList(Path("zav.MDX"), &stored);
    if (c.rebuilt) {
      EXPECT_EQ(stored.size(), 2u);
      EXPECT_EQ(tz::UpperText(stored[0]), tz::UpperText(c.list[0]));
    }
  }
  // Without an IndexList the table's production index is opened as it is.
  auto db = Racer(path, tz::dataset::ciVerifyHeader);
  // An empty IndexList leaves nothing to compare, so the stored index, last built with FOR c >
  // '1', is used as it is. Key 3 passes that condition.
  db->SetIndexList({});
  built_.clear();
  db->Open();
  EXPECT_TRUE(built_.empty());
  EXPECT_TRUE(db->Find("3"));
  EXPECT_EQ(db->FieldByName("prijm")->AsString(), "Dvorak");
}

// A forked child keeps the table and index open, shared, with ciNever. While it does, a
// ciVerifyHeader open with differing tags must only open the index and not offer a rebuild.
TEST_F(OpenTest, VerifyHeaderOnlyOpensWhileAnotherProcessHoldsTheIndex) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  Racer(path, tz::dataset::ciNotFound)->Open();
  asked_.clear();
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int status = 1;
    // The component is declared outside the try so it stays open while the child waits for the
    // parent's byte.
    std::unique_ptr<tz::dataset::TTzDbf> db;  // held open until the parent is done
    try {
      db = Racer(path, tz::dataset::ciNever);  // shared: logs into the semaphore file
      db->SetName("Holder");
      db->Open();
      status = tz::FileFound(Path("zav.@S@")) ? 0 : 2;
    } catch (...) {
      status = 3;
    }
    // The status goes to the parent as one byte; the child then blocks until the parent writes
    // back.
    char c = static_cast<char>(status);
    (void)!write(to_parent[1], &c, 1);
    (void)!read(to_child[0], &c, 1);
    _exit(status);
  }
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 0) << "the other process could not open the index";
  auto db = Racer(path, tz::dataset::ciVerifyHeader);
  db->SetIndexList({"C,T,F,c", ""});  // would be rebuilt if nobody held it
  db->Open();
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(db->Find("12"));
  db->Close();
  (void)!write(to_child[1], &c, 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With ciNever and no index file, Open fails, leaves the dataset inactive and builds nothing.
TEST_F(OpenTest, NeverWithoutAnIndexFileFails) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  auto db = Racer(path, tz::dataset::ciNever);
  EXPECT_THROW(db->Open(), tz::dataset::Exception);
  EXPECT_FALSE(db->Active());
  EXPECT_TRUE(built_.empty());
}

TEST_F(OpenTest, RefusedBuildLeavesTheTableOpenWithoutIndex) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  // When OnBeforeMakeIndex refuses, the table still opens with all five records but no index. Find
  // then raises the engine's error naming the table and the call.
  allow_ = false;
  auto db = Racer(path, tz::dataset::ciNotFound);
  db->Open();
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(built_.empty());
  EXPECT_FALSE(tz::FileFound(Path("zav.MDX")));
  EXPECT_EQ(db->RecordCount(), 5);
  try {
    db->Find("12");
    FAIL() << "Find without an index";
  } catch (const tz::EDerodError& e) {
    EXPECT_NE(std::string(e.what()).find("Index not open. (DBF=" + Path("zav.dbf") + ") [Find]"),
              std::string::npos)
        << e.what();
  }
}

// The window opens its tables read-only. A missing index is still built
// (or refused) and used, but the table file, whose header does not name a
// production index, is never written: with immediate error handling on, as
// in the window, a failed header write would end the program.
TEST_F(OpenTest, ReadOnlyTableWithoutIndexIsNotWritten) {
  // The test runs once with the build allowed and once refused, each on a fresh table without an
  // index. The child returns 11 when the search fails and 12 when an error code is left.
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "built" : "refused");
    const std::string path = MakeTable("zav.dbf", kRacer, Racers());
    std::remove(Path("zav.MDX").c_str());
    const std::string before = Read("zav.dbf");
    allow_ = allow;
    const int status = RunInChild([&] {
      tz::SetRaiseErrors(false);
      tz::SetErrorHandling(true);
      {
        auto db = Racer(path, tz::dataset::ciNotFound);
        db->SetReadOnly(true);
        db->SetExclusive(true);
        db->Open();
        if (allow && (!db->Find("3") || db->FieldByName("prijm")->AsString() != "Dvorak")) return 11;
        db->Close();
      }
      return tz::ErrorCode() == 0 ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
    // The table's bytes must be unchanged either way, and the index file exists only when the
    // build was allowed.
    EXPECT_EQ(Read("zav.dbf"), before);
    EXPECT_EQ(tz::FileFound(Path("zav.MDX")), allow);
  }
}

// Keys are 100 characters wide, so 150-character search keys are compared on their first 100 only.
// The trailing C and Z characters therefore still match records 2 and 1.
TEST_F(OpenTest, KeysOverOneHundredCharactersAreCut) {
  const std::vector<FieldSpec> fields = {{"K", 'C', 100}};
  const std::string path =
      MakeTable("long.dbf", fields, {{{std::string(100, 'A')}}, {{std::string(99, 'A') + "B"}}});
  auto db = Component(path, "Long");
  db->SetIndexList({"K,F,F,k", ""});
  db->Open();
  EXPECT_TRUE(db->Find(std::string(99, 'A') + "B" + std::string(50, 'C')));
  EXPECT_EQ(db->RecNo(), 2);
  EXPECT_TRUE(db->FindExact(std::string(100, 'A') + std::string(50, 'Z')));
  EXPECT_EQ(db->RecNo(), 1);
}

TEST_F(OpenTest, IndexListPairsAndExtraLines) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  auto db = Racer(path, tz::dataset::ciNotFound);
  // IndexList is read in pairs of a tag line and a FOR line. The unpaired third line forms no tag,
  // so two stored lines remain.
  db->SetIndexList({"C,F,F,c", "", "NAME,F,F,prijm"});  // the third line is no tag
  db->Open();
  std::vector<std::string> stored;
  tz::index::TagList(Path("zav.MDX"), &stored);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(tz::UpperText(stored[0]), "C,F,F,C");
}

TEST_F(OpenTest, FindFindExactAndLocate) {
  const std::string path = MakeTable("zav.dbf", kRacer, Racers());
  auto db = Racer(path, tz::dataset::ciNotFound);
  db->Open();
  struct Case {
    const char* key;
    bool exact;
    bool found;
    const char* name;  // the record shown afterwards
  };
  // Find matches a leading part and lands on the first such key in text order; FindExact needs the
  // whole key. A miss leaves the record that is last in key order, 7 (Novak).
  const std::vector<Case> cases = {
      {"12", false, true, "Svoboda"},  // first of two 12s, before 120
      {"120", false, true, "Kucera"},
      {"1", false, true, "Svoboda"},  // leading part of a key
      {"1", true, false, "Novak"},    // whole keys only: not found, last in key order
      {"12", true, true, "Svoboda"},
      {"99", false, false, "Novak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : ""));
    EXPECT_EQ(c.exact ? db->FindExact(c.key) : db->Find(c.key), c.found);
    EXPECT_EQ(db->FieldByName("prijm")->AsString(), c.name);
    EXPECT_FALSE(tz::index::Exact());
  }
  // Locate with an order uses the index (the field names are not consulted).
  EXPECT_TRUE(db->Locate("whatever", {"3"}, {}));
  EXPECT_EQ(db->FieldByName("prijm")->AsString(), "Dvorak");
  // 13 has no key in the index, so Locate fails; with an order active, the field name given does
  // not matter.
  EXPECT_FALSE(db->Locate("c", {"13"}, {}));
  EXPECT_TRUE(db->Locate("c", {"12"}, {false, true}));
  // Without an order: a search by field values.
  db->Close();
  auto plain = Component(MakeTable("plain.dbf", kRacer, Racers()), "Plain");
  plain->Open();
  ASSERT_EQ(tz::index::CurrentOrder(), 0);
  // Without an order the field is searched. The first flag lets cerny match Cerny and the second
  // lets Cer match as a leading part, so cer with only the first flag set fails.
  EXPECT_TRUE(plain->Locate("prijm", {"cerny"}, {true, false}));
  EXPECT_EQ(plain->RecNo(), 4);
  EXPECT_FALSE(plain->Locate("prijm", {"cer"}, {true, false}));
  EXPECT_TRUE(plain->Locate("prijm", {"Cer"}, {false, true}));
  // Lookup returns the result field's value from the matching record, or an empty vector when none
  // matches. It leaves the current record where Locate put it.
  EXPECT_EQ(plain->Lookup("c", {"3"}, "prijm"), std::vector<tz::dataset::Value>{"Dvorak"});
  EXPECT_EQ(plain->RecNo(), 4);  // Lookup does not move
  EXPECT_TRUE(plain->Lookup("c", {"77"}, "prijm").empty());
}

}  // namespace
}  // namespace tzt
