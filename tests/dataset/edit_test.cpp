// Editing through the component against a model: a seeded run of Insert,
// Append, Edit, Post, Cancel and Delete on a table with a production index;
// after every step the table reads back as the model and the index checks
// sound; at the end python3-dbfread and dbftool agree.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "common/error_state.h"
#include "support/helpers.h"
#include "testsupport/run.h"

namespace tzt {
namespace {

// NAME is ten characters wide and NUM six digits; RandomName gives at most nine letters and the
// run draws numbers below 100000, so every value fits its field without being cut.
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 10}, {"NUM", 'N', 6}};

// The expected state of one record; a row's position in the model is its record number minus one.
struct ModelRow {
  std::string name;
  int num = 0;
  bool deleted = false;
};

class EditTest : public DatasetTest {
 protected:
  // Compares the record count, then each record field by field inside the component's work area:
  // field 0 is the deletion flag ('*' or ' '), and NAME is right-trimmed because character fields
  // are padded with spaces. Then the index check must report no messages.
  void ExpectTableIs(tz::dataset::TTzDbf& db, const std::vector<ModelRow>& model) {
    ASSERT_EQ(db.RecordCount(), static_cast<int>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
      const int r = static_cast<int>(i + 1);
      tz::engine::ScopedArea area(db.WorkArea());
      EXPECT_EQ(tz::TrimRightText(tz::engine::Peek(1, r)), model[i].name) << "record " << r;
      EXPECT_EQ(tz::TextToLong(tz::engine::Peek(2, r)), model[i].num) << "record " << r;
      EXPECT_EQ(tz::engine::Peek(0, r), model[i].deleted ? "*" : " ") << "record " << r;
    }
    tz::engine::ScopedArea area(db.WorkArea());
    EXPECT_EQ(tz::index::CheckIndex(), std::vector<std::string>{});
  }
};

// One to nine capital letters, so a name is never empty.
std::string RandomName(std::mt19937& rng) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s;
  const int n = 1 + static_cast<int>(rng() % 9);
  for (int i = 0; i < n; ++i) s += letters[rng() % 26];
  return s;
}

// The fixed seed makes the run repeatable. Each step draws op, name, num and target in the same
// order whatever the op, so the random sequence does not depend on the branches taken. The model
// never shrinks and starts with one row, so `rng() % model.size()` never divides by zero and
// target stays in 1..size.
TEST_F(EditTest, SeededRunAgainstAModel) {
  const std::string path = MakeTable("t.dbf", kFields, {{{"START", "1"}}});
  auto db = Component(path, "Model");
  db->SetIndexList({"NAME,F,F,name", ""});
  db->Open();
  std::vector<ModelRow> model = {{"START", 1, false}};
  std::mt19937 rng(20260315);
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(rng() % 6);
    const std::string name = RandomName(rng);
    const int num = static_cast<int>(rng() % 100000);
    const int target = 1 + static_cast<int>(rng() % model.size());
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    switch (op) {
      case 0:
      case 1:  // a new record, posted
        // Insert and Append are both expected to put the new record last: the model appends, and
        // RecNo must equal the new count.
        op == 0 ? db->Insert() : db->Append();
        EXPECT_EQ(db->State(), tz::dataset::DataSetState::kInsert);
        db->FieldByName("name")->SetAsString(name);
        db->FieldByName("num")->SetAsInteger(num);
        db->Post();
        model.push_back({name, num, false});
        EXPECT_EQ(db->RecNo(), static_cast<int>(model.size()));
        // The field is set as "name" but read as "NAME", so lookup by name must ignore letter
        // case.
        EXPECT_EQ(db->FieldByName("NAME")->AsString(), name);
        break;
      case 2:  // an edit, posted
        db->SetRecNo(target);
        db->Edit();
        db->FieldByName("name")->SetAsString(name);
        // NUM is written as text here and as an integer in the posted-insert case, so both setters
        // reach the table.
        db->FieldByName("num")->SetAsString(std::to_string(num));
        db->Post();
        model[static_cast<size_t>(target - 1)].name = name;
        model[static_cast<size_t>(target - 1)].num = num;
        EXPECT_EQ(db->RecNo(), target);
        break;
      case 3:  // an edit, cancelled
        db->SetRecNo(target);
        db->Edit();
        db->FieldByName("name")->SetAsString(name);
        db->Cancel();
        // After Cancel the field shows the model's unchanged name again.
        EXPECT_EQ(db->FieldByName("name")->AsString(), model[static_cast<size_t>(target - 1)].name);
        break;
      case 4:  // an insert, cancelled
        db->Insert();
        db->FieldByName("name")->SetAsString(name);
        // The model is left as it is, so ExpectTableIs also checks that a cancelled insert leaves
        // the record count unchanged.
        db->Cancel();
        EXPECT_EQ(db->State(), tz::dataset::DataSetState::kBrowse);
        break;
      case 5:  // a delete
        db->SetRecNo(target);
        // Delete only marks the record: the count stays the same and the flag reads '*'.
        db->Delete();
        model[static_cast<size_t>(target - 1)].deleted = true;
        break;
    }
    ExpectTableIs(*db, model);
    // Stops at the first failing step so that one divergence does not cause a flood of later
    // failures.
    if (HasFailure()) return;
  }
  db->Close();

  // Other programs read the same table.
  if (HavePythonModule("dbfread")) {
    const RunResult r = RunCommand(std::string(kPython) +
                                   " -c \"import sys, dbfread\n"
                                   "for rec in dbfread.DBF(sys.argv[1], load=True, "
                                   "ignore_missing_memofile=True).records:\n"
                                   "  print(rec['NAME'] + '|' + str(rec['NUM']))\" " +
                                   ShellQuote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // dbfread leaves out deleted records by default, so the expected text lists only the rows the
    // model keeps.
    std::string expected;
    for (const ModelRow& m : model) {
      if (!m.deleted) expected += m.name + "|" + std::to_string(m.num) + "\n";
    }
    EXPECT_EQ(r.out, expected);
  }
  const std::string tool = std::string(TZ_TOOLS_DIR) + "/dbftool";
  if (tz::FileFound(tool)) {
    // The tool must exit with 0 and print exactly "ok".
    const RunResult r = RunCommand(ShellQuote(tool) + " check " + ShellQuote(path));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n");
  }
}

TEST_F(EditTest, PostingOutsideEditingDoesNothingAndEditOnEmptyInserts) {
  const std::string path = MakeTable("t.dbf", kFields, {});
  auto db = Component(path);
  db->Open();
  int posts = 0;
  db->BeforePost = [&](tz::dataset::DataSet&) { ++posts; };
  // Post outside edit or insert state must not reach BeforePost.
  db->Post();
  EXPECT_EQ(posts, 0);
  db->Edit();  // nothing to edit: a new record
  EXPECT_EQ(db->State(), tz::dataset::DataSetState::kInsert);
  db->FieldByName("name")->SetAsString("first");
  db->Post();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(db->RecordCount(), 1);
  EXPECT_FALSE(db->IsEmpty());
  EXPECT_EQ(db->FieldByName("name")->AsString(), "first");
  // Writing outside editing is refused with the base's words.
  try {
    db->FieldByName("name")->SetAsString("x");
    FAIL();
  } catch (const tz::dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  db->Edit();
  // A read-only field refuses writes even in edit state; the Cancel below leaves the record
  // unchanged.
  db->FieldByName("num")->SetReadOnly(true);
  try {
    db->FieldByName("num")->SetAsInteger(3);
    FAIL();
  } catch (const tz::dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NUM' cannot be modified");
  }
  db->Cancel();
}

TEST_F(EditTest, ZapEmptiesTheTableAndItsIndex) {
  const std::string path = MakeTable("t.dbf", kFields, {{{"a", "1"}}, {{"b", "2"}}});
  auto db = Component(path, "Zapped");
  db->SetIndexList({"NAME,F,F,name", ""});
  db->SetExclusive(true);
  db->Open();
  // Zap must empty the table and its index together: the record appended next is then found
  // through the index, and the index check stays clean.
  db->Zap();
  EXPECT_EQ(db->RecordCount(), 0);
  EXPECT_TRUE(db->Eof());
  EXPECT_TRUE(db->IsEmpty());
  db->Append();
  db->FieldByName("name")->SetAsString("c");
  db->Post();
  EXPECT_TRUE(db->Find("c"));
  tz::engine::ScopedArea area(db->WorkArea());
  EXPECT_EQ(tz::index::CheckIndex(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tzt
