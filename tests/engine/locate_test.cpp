// Searching by field value: prefix, EXACT, NOCASE and CONTAINED comparison
// of the stored bytes, the conversion of values to the stored form of D, N,
// F and L fields, hidden records, Continue, LocateFields over several
// fields, memo search through the memo hook, and the raw field access Peek
// and Poke with its lock rule.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "engine_fixture.h"
#include "platform/faultenv.h"

namespace tzt {
namespace {

const std::vector<FieldSpec> kFields = {
    {"PRIJM", 'C', 15}, {"DATUM", 'D', 8}, {"CENA", 'N', 7, 2}, {"POCET", 'N', 4}, {"OK", 'L', 1}};
constexpr size_t kHl = 32 * 5 + 33;
constexpr size_t kRl = 36;

std::string Pad(std::string s, size_t n, bool right = false) {
  if (s.size() < n)
    s = right ? std::string(n - s.size(), ' ') + s : s + std::string(n - s.size(), ' ');
  return s;
}

std::string Rec(bool deleted, const std::string& name, const std::string& date,
                const std::string& price, const std::string& count, char ok) {
  return std::string(deleted ? "*" : " ") + Pad(name, 15) + date + Pad(price, 7, true) +
         Pad(count, 4, true) + ok;
}

// Record 3 is deleted; record 1 holds its name in lower case and "y" as its
// logical value.
const std::vector<std::string> kRecords = {
    Rec(false, "novak", "20250101", "3.00", "12", 'y'),
    Rec(false, "NOVAKOVA", "20260315", "12.50", "7", 'T'),
    Rec(true, "DVORAK", "20240229", "100.00", "0", 'T'),
    Rec(false, "NOVAK", "20250101", "0.75", "-3", 'F'),
    Rec(false, "DVORAK", "20240229", "100.00", "5", 'F'),
};

class LocateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    tz::engine::ResetLocate();
  }
  void Open(const std::string& opts = " EXCLUSIVE",
            const std::vector<std::string>& recs = kRecords) {
    original_ = Dbf3(kFields, recs);
    path_ = Write("t.dbf", original_);
    tz::engine::USE(path_ + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  // Where a search left the table: the record number, or 0 for the end.
  static int32_t Where() { return tz::engine::dEOF() ? 0 : tz::engine::RecNo(); }
  std::string path_, original_;
};

// ---- One field: comparison and value conversion --------------------------------

struct FieldCase {
  const char* clause;
  tz::engine::LocateValue value;
  bool nocase;
  bool exact;
  int32_t expected;  // 0: not found
};

TEST_F(LocateTest, LocateFieldComparesTheStoredForm) {
  const FieldCase cases[] = {
      // Prefix comparison, case-sensitive: "novak" is not NOVAK.
      {"PRIJM", "NOVAK", false, false, 2},
      {"PRIJM", "NOVAK   ", false, false, 2},  // trailing blanks are dropped
      {"PRIJM", "Novak", false, false, 0},
      {"PRIJM", "Novak", true, false, 1},
      {"PRIJM", "NOVAKOVA TOO LONG", false, false, 0},
      // Exact: the whole field, trailing blanks included.
      {"PRIJM", "NOVAK", false, true, 0},
      {"PRIJM", "NOVAK          ", false, true, 4},
      {"PRIJM", "novak          ", true, true, 1},
      // Only the first word of the clause counts.
      {"  prijm whatever", "NOVAK", false, false, 2},
      {"PRIJM NOCASE", "Novak", false, false, 0},
      // D: the display date of the style, or a date number.
      {"DATUM", "03/15/26", false, false, 2},
      {"DATUM", "01/01/25", false, false, 1},
      {"DATUM", 46096.0, false, false, 2},  // 15 March 2026
      {"DATUM", 46096.75, false, false, 2},
      // N and F: right-aligned with the field's decimals.
      {"CENA", 12.5, false, false, 2},
      {"CENA", "12.50", false, false, 2},
      {"CENA", 0.75, false, false, 4},
      {"CENA", 100, false, false, 3},
      {"CENA", 12.499, false, false, 2},
      {"CENA", 12, false, false, 0},
      {"POCET", 7, false, false, 2},
      {"POCET", -3, false, false, 4},
      {"POCET", "12", false, false, 1},
      // L: by the truth of the stored letter, so "y" is true.
      {"OK", true, false, false, 1},
      {"OK", false, false, false, 4},
      {"OK", "Y", false, false, 1},
  };
  Open();
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.clause) + " " + std::to_string(c.expected));
    tz::engine::GO(5);
    EXPECT_EQ(tz::engine::LocateField(c.clause, c.value, c.nocase, c.exact), c.expected != 0);
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(Where(), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(tz::engine::RecNo(), 6);
    }
  }
}

struct ClauseCase {
  const char* clause;
  const char* value;
  int32_t expected;
};

TEST_F(LocateTest, LocateTakesTheOptionsOfTheClause) {
  const ClauseCase cases[] = {
      {"PRIJM", "OVA", 0},
      {"PRIJM CONTAINED", "OVA", 2},
      {"prijm nocase contained", "kova", 2},
      {"PRIJM CONTAINED", "VORAK", 3},
      {"PRIJM CONTAINED", "VAK  ", 2},        // trimmed: NOVAKOVA contains VAK
      {"PRIJM EXACT CONTAINED", "VAK  ", 4},  // the blanks must be there too
      {"PRIJM NOCASE EXACT", "NOVAK", 0},
      {"PRIJM NOCASE EXACT", "NOVAK          ", 1},
  };
  Open();
  for (const ClauseCase& c : cases) {
    SCOPED_TRACE(c.clause);
    EXPECT_EQ(tz::engine::Locate(c.clause, c.value), c.expected != 0);
    EXPECT_EQ(Where(), c.expected);
  }
}

TEST_F(LocateTest, StoredNumbersKeepTheirPointWhateverTheSeparator) {
  Open();
  tz::SetNumberSeparators(',', '.');
  EXPECT_TRUE(tz::engine::LocateField("CENA", 12.5, false, false));
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_TRUE(tz::engine::LocateField("CENA", "0,75", false, false));
  EXPECT_EQ(tz::engine::RecNo(), 4);
}

struct ErrorCase {
  const char* clause;
  const char* message;
};

TEST_F(LocateTest, ClauseErrors) {
  const ErrorCase cases[] = {
      {"", "No field name specified [Locate/Count/Sum]"},
      {"   nocase", "No field name specified [Locate/Count/Sum]"},
      // Each option word is taken out and the rest trimmed before the next.
      {"   nocase exact", "Unrecognized field name [Locate/Count/Sum(EXACT)]"},
      {"name", "Unrecognized field name [Locate/Count/Sum(NAME)]"},
      {"prijm nocasex", "Unrecognized field name [Locate/Count/Sum(PRIJM NOCASEX)]"},
  };
  Open();
  EXPECT_EQ(tz::engine::LocateSpec("cena  nocase Exact contained"), 3);
  EXPECT_EQ(tz::ErrorCode(), 0);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.clause);
    EXPECT_EQ(tz::engine::LocateSpec(c.clause), 0);
    ExpectError(220, c.message);
    // The same through a search, which then leaves the table alone and no
    // search behind.
    EXPECT_TRUE(tz::engine::LocateField("PRIJM", "NOVAK", false, false));
    tz::engine::GO(4);
    EXPECT_FALSE(tz::engine::Locate(c.clause, "NOVAK"));
    ExpectError(220, c.message);
    EXPECT_EQ(tz::engine::RecNo(), 4);
    tz::engine::Continue();
    ExpectError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
  }
  tz::engine::CloseArea();
  EXPECT_EQ(tz::engine::LocateSpec("PRIJM"), 0);
  ExpectError(215, "No database in use [Locate/Count/Sum]  WorkArea = 1");
}

// ---- Continue and hidden records -------------------------------------------------

TEST_F(LocateTest, ContinueUntilNothingIsLeft) {
  Open();
  tz::engine::Continue();
  ExpectError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
  ASSERT_TRUE(tz::engine::LocateField("PRIJM", "NOVAK", false, false));
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_EQ(tz::engine::GetFieldText(1), "NOVAKOVA       ");  // the match is unpacked
  tz::engine::Continue();
  EXPECT_EQ(Where(), 4);
  tz::engine::Continue();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::RecNo(), 6);
  tz::engine::Continue();
  ExpectError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
  // A search that finds nothing leaves nothing to continue either.
  EXPECT_FALSE(tz::engine::LocateField("PRIJM", "X", false, false));
  tz::engine::Continue();
  EXPECT_EQ(tz::ErrorCode(), 220);
}

TEST_F(LocateTest, HiddenRecordsAreSkipped) {
  Open();
  EXPECT_TRUE(tz::engine::LocateField("CENA", 100, false, false));
  EXPECT_EQ(tz::engine::RecNo(), 3);  // deleted, but shown
  tz::engine::SetIgnoreDel(true);
  EXPECT_TRUE(tz::engine::LocateField("CENA", 100, false, false));
  EXPECT_EQ(tz::engine::RecNo(), 5);
  // Continue skips them as well.
  EXPECT_TRUE(tz::engine::Locate("PRIJM CONTAINED", "V"));
  EXPECT_EQ(tz::engine::RecNo(), 2);
  tz::engine::Continue();
  EXPECT_EQ(Where(), 4);
  tz::engine::Continue();
  EXPECT_EQ(Where(), 5);
  tz::engine::Continue();
  EXPECT_EQ(Where(), 0);

  tz::engine::Set_Filter_ToCB([](int) { return tz::engine::RecNo() != 2; });
  EXPECT_TRUE(tz::engine::LocateField("PRIJM", "NOVAK", false, false));
  EXPECT_EQ(tz::engine::RecNo(), 4);
  // Nothing visible: the search ends at the end without a report.
  tz::engine::Set_Filter_ToCB([](int) { return false; });
  tz::engine::GO(2);
  EXPECT_FALSE(tz::engine::LocateField("PRIJM", "NOVAK", false, false));
  EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_TRUE(tz::engine::dEOF());
}

TEST_F(LocateTest, EmptyTable) {
  Open(" EXCLUSIVE", {});
  EXPECT_FALSE(tz::engine::LocateField("PRIJM", "", false, false));
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::Peek(1, 1), "");
}

// ---- LocateFields ------------------------------------------------------------------

struct FieldsCase {
  const char* fields;
  std::vector<tz::engine::LocateValue> values;
  bool nocase;
  bool exact;
  int32_t expected;
};

TEST_F(LocateTest, LocateFieldsNeedsEveryFieldToMatch) {
  const FieldsCase cases[] = {
      {"PRIJM", {"novak"}, true, false, 1},
      {"PRIJM;DATUM", {"NOVAK", "01/01/25"}, false, false, 4},
      {"PRIJM;POCET;OK", {"NOVAK", -3, false}, false, false, 4},
      {"PRIJM;OK", {"NOVAK", true}, false, false, 2},
      {"prijm; cena", {"novak          ", 3}, true, true, 1},
      {"PRIJM;DATUM", {"NOVAK", "03/15/24"}, false, false, 0},
  };
  Open();
  for (const FieldsCase& c : cases) {
    SCOPED_TRACE(c.fields);
    tz::engine::GO(3);
    const bool found = c.expected != 0;
    EXPECT_EQ(tz::engine::LocateFields(c.fields, c.values, c.nocase, true, c.exact), found);
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(tz::engine::RecNo(), found ? c.expected : 3);  // back where it was when not found
    // Without moving, only the answer.
    tz::engine::GO(5);
    EXPECT_EQ(tz::engine::LocateFields(c.fields, c.values, c.nocase, false, c.exact), found);
    EXPECT_EQ(tz::engine::RecNo(), 5);
    EXPECT_EQ(tz::engine::GetFieldText(4), "5");
  }
}

TEST_F(LocateTest, LocateFieldsFromTheEndStaysThere) {
  Open();
  tz::engine::GoBottom();
  tz::engine::SKIP(1);
  ASSERT_TRUE(tz::engine::dEOF());
  EXPECT_TRUE(tz::engine::LocateFields("PRIJM", {"NOVAK"}, false, false, false));
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::RecNo(), 6);
}

TEST_F(LocateTest, LocateFieldsErrors) {
  Open();
  tz::engine::GO(2);
  EXPECT_FALSE(tz::engine::LocateFields("PRIJM;DATUM", {"NOVAK"}, false, true, false));
  ExpectError(220, "Field and value counts differ [LocateFields(PRIJM;DATUM)]");
  EXPECT_FALSE(tz::engine::LocateFields("PRIJM;NIC", {"NOVAK", "X"}, false, true, false));
  ExpectError(220, "Unrecognized field name [Locate/Count/Sum(NIC)]");
  EXPECT_FALSE(tz::engine::LocateFields("PRIJM;", {"NOVAK", "X"}, false, true, false));
  ExpectError(220, "No field name specified [Locate/Count/Sum]");
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_EQ(tz::engine::GetFieldText(1), "NOVAKOVA       ");
}

// ---- Code pages --------------------------------------------------------------------

TEST_F(LocateTest, OemTablesAreSearchedByTheirStoredBytes) {
  // "SKODA" with a caron on the S: 0xE6 in code page 852 (the file), 0x8A in
  // 1250 (what navigation shows).
  Open(" EXCLUSIVE", {Rec(false, "DVORAK", "20240229", "1", "1", 'T'),
                      Rec(false, "\xE6KODA", "20240229", "1", "1", 'T')});
  tz::engine::GO(2);
  EXPECT_EQ(tz::engine::GetFieldText(1), Pad("\x8AKODA", 15));
  EXPECT_EQ(tz::engine::Peek(1, 2), Pad("\xE6KODA", 15));
  tz::engine::GO(1);
  EXPECT_FALSE(tz::engine::LocateField("PRIJM", "\x8AKODA", false, false));
  EXPECT_TRUE(tz::engine::LocateField("PRIJM", "\xE6KODA", false, false));
  EXPECT_EQ(tz::engine::RecNo(), 2);
}

// ---- Memo search ---------------------------------------------------------------------

class LinesSource : public tz::engine::MemoTextSource {
 public:
  explicit LinesSource(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool ReadLine(std::string* line) override {
    if (next_ >= lines_.size()) return false;
    *line = lines_[next_++];
    return true;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

class MemoLocateTest : public LocateTest {
 protected:
  void SetUp() override {
    LocateTest::SetUp();
    const std::vector<std::string> recs = {
        " ALFA         1",  // "fox"
        " BETA          ",  // no memo
        " GAMA      $2.0",  // "HORSE"
        " DELT        -4",  // never read
        " EPSI         3",  // "horse", "fox"
    };
    path_ = Write("m.dbf", Dbf3({{"NAZEV", 'C', 4}, {"POZN", 'M', 10}}, recs, 0x83));
    tz::engine::USE(path_ + " EXCLUSIVE");
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::engine::MemoHooks().AssignMemo =
        [this](int32_t ref) -> std::unique_ptr<tz::engine::MemoTextSource> {
      read_.push_back(ref);
      auto it = memos_.find(ref);
      if (it == memos_.end()) {
        tz::ReportError(1003, "m.dbt Record # 0 [GetMemo]");
        return nullptr;
      }
      return std::make_unique<LinesSource>(it->second);
    };
  }
  std::map<int32_t, std::vector<std::string>> memos_ = {
      {1, {"The quick brown", "fox jumps"}},
      {2, {"a HORSE here"}},
      {3, {"horse and", "fox"}},
      {-4, {"horse fox"}},
  };
  std::vector<int32_t> read_;
};

TEST_F(MemoLocateTest, AMemoMatchesWhenALineContainsTheText) {
  const ClauseCase cases[] = {
      {"POZN", "fox", 1},         {"POZN", "horse", 5},     {"POZN NOCASE", "horse", 3},
      {"POZN", "jumps  ", 1},     {"POZN", "fox jumps", 1}, {"POZN", "brown fox", 0},
      {"POZN EXACT", "HORSE", 3}, {"POZN", "", 1},
  };
  for (const ClauseCase& c : cases) {
    SCOPED_TRACE(std::string(c.clause) + " " + c.value);
    EXPECT_EQ(tz::engine::Locate(c.clause, c.value), c.expected != 0);
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(Where(), c.expected);
  }
  for (int32_t ref : read_) EXPECT_GT(ref, 0);  // blank and negative numbers are never read
  ASSERT_TRUE(tz::engine::LocateField("POZN  ", "fox", false, false));
  tz::engine::Continue();
  EXPECT_EQ(Where(), 5);
}

TEST_F(MemoLocateTest, MemoReaderMissingOrFailing) {
  tz::engine::GO(2);
  memos_.erase(2);
  EXPECT_FALSE(tz::engine::Locate("POZN", "HORSE"));
  ExpectError(1003, "m.dbt Record # 0 [GetMemo]");
  EXPECT_EQ(tz::engine::RecNo(), 2);
  tz::engine::MemoHooks().AssignMemo = nullptr;
  EXPECT_FALSE(tz::engine::Locate("POZN", "fox"));
  ExpectError(220, "MEMO unit not linked in [Count/Sum/Continue]");
  EXPECT_EQ(tz::engine::RecNo(), 2);
  tz::engine::Continue();
  EXPECT_EQ(tz::ErrorCode(), 220);
  EXPECT_EQ(tz::ErrorMessage(), "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
  EXPECT_TRUE(tz::engine::Locate("NAZEV", "EPSI"));  // other fields need no memo reader
}

// ---- Peek and Poke ---------------------------------------------------------------------

struct PeekCase {
  int n;
  int32_t r;
  std::string expected;
};

TEST_F(LocateTest, PeekReadsTheStoredBytes) {
  const PeekCase cases[] = {
      {1, 1, "novak          "},
      {0, 3, "*"},
      {0, 1, " "},
      {2, 2, "20260315"},
      {3, 4, "   0.75"},
      {5, 1, "y"},
      {6, 1, ""},
      {-1, 1, ""},
      {1, 0, ""},
      {1, 6, ""},
      {1, -7, ""},
  };
  for (const char* opts : {" EXCLUSIVE", ""}) {
    SCOPED_TRACE(opts);
    Open(opts);
    tz::engine::GO(2);
    for (const PeekCase& c : cases) {
      EXPECT_EQ(tz::engine::Peek(c.n, c.r), c.expected) << c.n << "," << c.r;
      EXPECT_EQ(tz::ErrorCode(), 0);
    }
    // Nothing moves, nothing is unpacked.
    EXPECT_EQ(tz::engine::RecNo(), 2);
    EXPECT_EQ(tz::engine::GetFieldText(1), "NOVAKOVA       ");
    tz::engine::CloseArea();
  }
}

TEST_F(LocateTest, PokeWritesRawBytesOnly) {
  Open();
  tz::engine::GO(1);
  EXPECT_EQ(tz::engine::Peek(1, 2),
            "NOVAKOVA       ");  // the read-ahead block holds record 1 and 2
  tz::engine::Poke("X\x8A", 1, 1);
  tz::engine::Poke(std::string(20, 'Z'), 1, 2);  // cut at the field's length
  tz::engine::Poke("*", 0, 4);
  tz::engine::Poke("Q", 1, 6);  // outside: ignored
  tz::engine::Poke("Q", 6, 1);
  tz::engine::Poke("", 1, 1);
  EXPECT_EQ(tz::ErrorCode(), 0);
  // The record buffer is untouched until the record is read again, and then
  // shows what the file holds.
  EXPECT_EQ(tz::engine::GetFieldText(1), "novak          ");
  EXPECT_EQ(tz::engine::Peek(1, 1), "X\x8Avak          ");
  tz::engine::GO(2);
  EXPECT_EQ(tz::engine::GetFieldText(1), std::string(15, 'Z'));
  tz::engine::GO(4);
  EXPECT_TRUE(tz::engine::RecordDeleted());
  tz::engine::CloseArea();

  std::string expected = original_;
  expected[1] = 126, expected[2] = 3, expected[3] = 15;  // a changed table gets today's date
  expected.replace(kHl + 1, 2, "X\x8A");                 // no code-page translation
  expected.replace(kHl + kRl + 1, 15, std::string(15, 'Z'));
  expected[kHl + 3 * kRl] = '*';
  EXPECT_EQ(Read("t.dbf"), expected);
}

TEST_F(LocateTest, PokeOnASharedTableNeedsTheRecordLocked) {
  Open("");
  tz::engine::Poke("ABC", 1, 2);
  ExpectError(1200, "Record not locked [Poke(ABC,1,2)]");
  const std::string long_text(120, 'x');
  tz::engine::Poke(long_text, 1, 2);
  ExpectError(1200, "Record not locked " + ("[Poke(" + long_text).substr(0, 100));
  ASSERT_TRUE(tz::engine::ALock());  // the append lock is no record lock
  tz::engine::Poke("ABC", 1, 2);
  EXPECT_EQ(tz::ErrorCode(), 1200);
  tz::engine::Unlock();
  tz::engine::GO(1);
  ASSERT_TRUE(tz::engine::RLock());  // another record's lock does not count
  tz::engine::Poke("ABC", 1, 2);
  EXPECT_EQ(tz::ErrorCode(), 1200);
  EXPECT_EQ(Read("t.dbf"), original_);
  tz::engine::GO(2);
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::Poke("ABC", 1, 2);
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(Read("t.dbf").substr(kHl + kRl + 1, 8), "ABCAKOVA");
}

TEST_F(LocateTest, FileFailures) {
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  Open("");
  tz::engine::GO(2);
  ASSERT_TRUE(tz::engine::RLock());
  fault.FailNth(plat::FaultOp::kWrite, 1, 101);
  tz::engine::Poke("ABC", 1, 2);
  ExpectError(101, "[Poke(ABC,1,2)]");

  fault.FailNth(plat::FaultOp::kRead, 1, 30);
  EXPECT_EQ(tz::engine::Peek(1, 4), "");
  ExpectError(30, "File:  " + path_ + "  [Peek(1,4)]");

  // A search stops at the failure without moving and leaves no search.
  ASSERT_TRUE(tz::engine::LocateField("PRIJM", "NOVAKOVA", false, false));
  fault.FailNth(plat::FaultOp::kRead, 2, 30);
  EXPECT_FALSE(tz::engine::LocateField("PRIJM", "DVORAK", false, false));
  ExpectError(30, "File:  " + path_ + "  [Peek(1,2)]");
  EXPECT_EQ(tz::engine::RecNo(), 2);
  tz::engine::Continue();
  EXPECT_EQ(tz::ErrorCode(), 220);
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

}  // namespace
}  // namespace tzt
