// Evaluation: every operator and function as a table of (expression,
// record, expected value) against the people table, field values of the
// current, an aliased and a closed work area, dates and the blank date,
// memo values, and the evaluation failures 358 and 354.
#include <cfloat>
#include <memory>

#include "engine/hooks.h"
#include "parser_fixture.h"

namespace tzt {
namespace {

struct Case {
  const char* expr;
  int record;
  Val expected;
};

class EvaluateTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    MakePeople();
  }

  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      tz::engine::GO(c.record);
      EXPECT_EQ(Eval(c.expr), c.expected) << c.expr << " on record " << c.record;
      EXPECT_EQ(tz::ErrorCode(), 0) << c.expr << ": " << tz::ErrorMessage();
    }
  }
};

TEST_F(EvaluateTest, PrecedenceAndGrouping) {
  RunCases({
      {"1+2*3", 1, N(7)},
      {"(1+2)*3", 1, N(9)},
      {"-2^2", 1, N(4)},
      {"2^3^2", 1, N(64)},
      {"2**3", 1, N(8)},
      {"2^-1", 1, N(0.5)},
      {"10-2-3", 1, N(5)},
      {"12/4/3", 1, N(1)},
      {"- -3", 1, N(3)},
      {"-NUM*2", 1, N(-84)},
      {"+NUM", 1, N(42)},
      {"1 < 2 = .T.", 1, L(true)},
      {".NOT. .F. = .T.", 1, L(true)},
      {".T. .OR. .F. .AND. .F.", 1, L(true)},
      {"(.T. .OR. .F.) .AND. .F.", 1, L(false)},
      {"1+1 = 2 .AND. 'a'+'b' = 'ab'", 1, L(true)},
  });
}

TEST_F(EvaluateTest, Operators) {
  RunCases({
      // Numbers and comparisons
      {"7/2", 1, N(3.5)},
      {"NUM - AMOUNT", 1, N(29.5)},
      {"AMOUNT * 2", 1, N(25)},
      {"NUM = 42", 1, L(true)},
      {"NUM <> 42", 1, L(false)},
      {"NUM # 41", 1, L(true)},
      {"NUM < 43 .AND. NUM <= 42 .AND. NUM > 41 .AND. NUM >= 42", 1, L(true)},
      {"NUM < 42 .OR. NUM > 42", 1, L(false)},
      // Logical values
      {".T. = .T.", 1, L(true)},
      {".T. <> .F.", 1, L(true)},
      {"OK = .T.", 1, L(true)},
      {".NOT. OK", 2, L(true)},
      // Texts: = is "begins with", == exact, <> the negation of ==
      {"'ABCDEF' = 'ABC'", 1, L(true)},
      {"'ABC' = 'ABCDEF'", 1, L(false)},
      {"'ABC' = ''", 1, L(false)},
      {"'ABC' == 'ABC '", 1, L(false)},
      {"'ABC' == 'ABC'", 1, L(true)},
      {"'ABC' <> 'ABCD'", 1, L(true)},
      {"'ABC' <> 'ABC'", 1, L(false)},
      {"'ABC' # 'AB'", 1, L(true)},
      {"'B' $ 'ABC'", 1, L(true)},
      {"'' $ 'ABC'", 1, L(false)},
      {"'D' $ 'ABC'", 1, L(false)},
      {"'ABC' < 'ABD'", 1, L(true)},
      {"'AB' < 'ABC'", 1, L(true)},
      {"'ABC' > 'AB'", 1, L(true)},
      {"'a' > 'B'", 1, L(true)},
      {"CHR(200) > 'z'", 1, L(true)},
      {"'ABC' <= 'ABC' .AND. 'ABC' >= 'ABC'", 1, L(true)},
      {"'ABC' >= 'ABD'", 1, L(false)},
      {"\"AB\" + 'CD'", 1, C("ABCD")},
      {"'AB  ' - 'CD'", 1, C("ABCD  ")},
      {"NAME - '|'", 1, C("Adam|      ")},
      {"NAME + '|'", 1, C("Adam      |")},
      {"TRID = 'A1' .AND. .NOT. DELETED()", 1, L(true)},
      {"TRID = 'A1' .AND. .NOT. DELETED()", 2, L(false)},
      // Dates
      {"BORN + 1", 1, D(2026, 3, 16)},
      {"1 + BORN", 1, D(2026, 3, 16)},
      {"BORN - 15", 1, D(2026, 2, 28)},
      {"BORN - CTOD('01/01/26')", 1, N(73)},
      {"BORN = CTOD('03/15/26')", 1, L(true)},
      {"BORN <> DATE()", 1, L(false)},
      {"BORN < CTOD('03/16/26')", 1, L(true)},
  });
}

TEST_F(EvaluateTest, NumericFunctions) {
  RunCases({
      {"ABS(-3.5)", 1, N(3.5)},
      {"INT(-2.7)", 1, N(-2)},
      {"INT(2.7)", 1, N(2)},
      {"ROUND(2.567, 2)", 1, N(2.56)},
      {"ROUND(-2.567, 1)", 1, N(-2.5)},
      {"ROUND(4.35, 2)", 1, N(4.35)},
      {"ROUND(2.567, 0)", 1, N(2)},
      {"ROUND(-2.567, -1)", 1, N(-2)},
      {"ROUND(1.5, 9)", 1, N(1.5)},
      {"MOD(-7, 3)", 1, N(-1)},
      {"MOD(7, -3)", 1, N(1)},
      {"MOD(7.9, 3.2)", 1, N(1)},
      {"MOD(5, 0)", 1, N(5)},
      {"MOD(5, 0.5)", 1, N(5)},
      {"MIN(1, 2)", 1, N(1)},
      {"MAX(1, 2)", 1, N(2)},
      {"MIN(BORN, CTOD('01/01/26'))", 1, D(2026, 1, 1)},
      {"MAX(BORN, CTOD('01/01/26'))", 1, D(2026, 3, 15)},
      {"AT('B', 'ABC')", 1, N(2)},
      {"AT('BC', 'ABCBC')", 1, N(2)},
      {"AT('', 'ABC')", 1, N(0)},
      {"AT('X', 'ABC')", 1, N(0)},
      {"ASC('A')", 1, N(65)},
      {"ASC(CHR(200))", 1, N(200)},
      {"ASC('')", 1, N(0)},
      {"LEN(NAME)", 1, N(10)},
      {"LEN(TRIM(NAME))", 1, N(4)},
      {"LEN('')", 1, N(0)},
      {"VAL('12')", 1, N(12)},
      {"VAL(' 12.5  ')", 1, N(12.5)},
      {"VAL('-3e2')", 1, N(-300)},
      {"VAL('+.5')", 1, N(0.5)},
      {"VAL('12abc')", 1, N(12)},
      {"VAL(' -12 ')", 1, N(-12)},
      {"VAL('12345678901234567890')", 1, N(12345678901234567890.0)},
      {"VAL('1e')", 1, N(1)},
      {"VAL('abc')", 1, N(0)},
      {"VAL('')", 1, N(0)},
      {"VAL('1E999')", 1, N(DBL_MAX)},
      {"VAL('1E-999')", 1, N(0)},
      {"VAL(C)", 1, N(12)},
      {"VAL(C)", 2, N(7)},
      {"RECNO()", 1, N(1)},
      {"RECNO()", 3, N(3)},
      {"DELETED()", 1, L(false)},
      {"DELETED()", 2, L(true)},
  });
}

TEST_F(EvaluateTest, TextFunctions) {
  RunCases({
      {"UPPER(NAME)", 1, C("ADAM      ")},
      {"UPPER('\xE8\x65')", 1,
       C("\xC8"
         "E")},  // c with caron in code page 1250
      {"LOWER('ABC')", 1, C("abc")},
      {"TRIM('ab  ')", 1, C("ab")},
      {"RTRIM(NAME) + '|'", 1, C("Adam|")},
      {"LTRIM('  ab ')", 1, C("ab ")},
      {"SPACE(3)", 1, C("   ")},
      {"SPACE(-1)", 1, C("")},
      {"LEN(SPACE(300))", 1, N(255)},
      {"CHR(65)", 1, C("A")},
      {"CHR(321)", 1, C("A")},
      {"REPLICATE('ab', 3)", 1, C("ababab")},
      {"REPLICATE('ab', 0)", 1, C("")},
      {"REPLICATE('', 5)", 1, C("")},
      {"LEN(REPLICATE('ab', 200))", 1, N(255)},
      {"LEFT('ABC', 2)", 1, C("AB")},
      {"LEFT('ABC', 5)", 1, C("ABC")},
      {"LEFT('ABC', -1)", 1, C("")},
      {"RIGHT('ABC', 2)", 1, C("BC")},
      {"RIGHT('ABC', 9)", 1, C("ABC")},
      {"RIGHT('ABC', -2)", 1, C("")},
      {"SUBSTR('ABCDEF', 2, 3)", 1, C("BCD")},
      {"SUBSTR('ABCDEF', 0, 2)", 1, C("AB")},
      {"SUBSTR('ABCDEF', 5, 10)", 1, C("EF")},
      {"SUBSTR('ABC', 9, 1)", 1, C("")},
      {"SUBSTR('ABC', 2, -1)", 1, C("")},
      {"SUBSTR(NAME, 2.9, 2.9)", 1, C("da")},
      {"STUFF('ABCDEF', 2, 3, 'xy')", 1, C("AxyEF")},
      {"STUFF('ABC', 9, 0, 'Z')", 1, C("ABCZ")},
      {"STUFF('ABC', 1, 9, '')", 1, C("")},
      {"STUFF('ABC', 0, -4, '-')", 1, C("-ABC")},
      {"STR(123.456, 6, 2)", 1, C("123.46")},
      {"STR(123456, 4)", 1, C("****")},
      {"STR(5)", 1, C("         5")},
      {"STR(2.5, 3)", 1, C("  3")},
      {"STR(-2.5, 3)", 1, C(" -3")},
      {"STR(-3, 3)", 1, C(" -3")},
      {"STR(-123, 3)", 1, C("***")},
      {"STR(1E15, 16)", 1, C("1000000000000000")},
      {"STR(0.125, 5, 2)", 1, C(" 0.13")},
      {"STR(2.675, 5, 2)", 1, C(" 2.68")},
      {"STR(-0.001, 5, 2)", 1, C(" 0.00")},
      {"STR(9.99, 4, 1)", 1, C("10.0")},
      {"STR(1.5, 3, 0)", 1, C("  2")},
      {"STR(1, 0)", 1, C("")},
      {"STR(1E300, 10)", 1, C("**********")},
      {"STR(2, 4, 9)", 1, C("****")},
      {"STR(NUM, 5)", 1, C("   42")},
      {"UPPER(PRIJM) + STR(VAL(C), 5)", 1, C("NOVAK             12")},
      {"IIF(NUM > 0, 'pos', 'neg')", 1, C("pos")},
      {"IIF(NUM > 0, 'pos', 'negative')", 2, C("negative")},
      {"SOUNDEX('Robert')", 1, C("R163")},
      {"SOUNDEX('Rupert')", 1, C("R163")},
      {"SOUNDEX('pfister')", 1, C("P236")},
      {"SOUNDEX('Tymczak')", 1, C("T522")},
      {"SOUNDEX('Lee')", 1, C("L000")},
      {"SOUNDEX('')", 1, C("0000")},
  });
}

TEST_F(EvaluateTest, DateFunctionsAndTheBlankDate) {
  RunCases({
      {"DATE()", 1, D(2026, 3, 15)},
      {"CTOD('03/15/26')", 1, D(2026, 3, 15)},
      {"CTOD('3/5/1950')", 1, D(1950, 3, 5)},
      {"CTOD('02/29/24')", 1, D(2024, 2, 29)},
      {"CTOD('02/29/26')", 1, DBlank()},
      {"CTOD('13/01/26')", 1, DBlank()},
      {"CTOD('')", 1, DBlank()},
      {"CTOD('garbage')", 1, DBlank()},
      {"DTOC(BORN)", 1, C("03/15/26")},
      {"DTOS(BORN)", 1, C("20260315")},
      {"DAY(BORN)", 1, N(15)},
      {"MONTH(BORN)", 1, N(3)},
      {"YEAR(BORN)", 1, N(26)},
      {"DOW(BORN)", 1, N(1)},
      {"CDOW(BORN)", 1, C("Sunday   ")},
      {"CMONTH(BORN)", 1, C("March    ")},
      {"DTOS(BORN)", 2, C("19991231")},
      // The weekday and the sortable form are right outside the century
      // window too.
      {"DOW(CTOD('01/01/1900'))", 1, N(2)},
      {"CDOW(CTOD('01/01/1900'))", 1, C("Monday   ")},
      {"DTOS(CTOD('01/01/1900'))", 1, C("19000101")},
      // The blank date
      {"BORN", 3, DBlank()},
      {"DTOS(BORN)", 3, C("        ")},
      {"DTOC(BORN)", 3, C("  /  /  ")},
      {"BORN > CTOD('12/31/99')", 3, L(true)},
      {"YEAR(BORN) + MONTH(BORN) + DAY(BORN) + DOW(BORN)", 3, N(0)},
      {"CDOW(BORN)", 3, C("          ")},
      {"CMONTH(BORN)", 3, C("         ")},
      {"DTOS(BORN + 1)", 3, C("        ")},
  });
}

// Four-digit years and another date style change how dates are read and
// written.
TEST_F(EvaluateTest, DateStyleAndYearWidth) {
  tz::SetDateStyle(5);
  tz::SetFourDigitYear(true);
  tz::engine::GO(1);  // read again in the new style
  RunCases({
      {"BORN", 1, D(2026, 3, 15)},
      {"DTOC(BORN)", 1, C("15.03.2026")},
      {"YEAR(BORN)", 1, N(2026)},
      {"CTOD('15.03.2026') = BORN", 1, L(true)},
      {"CTOD('31.12.50')", 1, D(2050, 12, 31)},  // the window is 1956 to 2055
      {"CDOW(BORN)", 1, C("Sonntag   ")},
      {"CMONTH(BORN)", 1, C("M\x84rz     ")},
      {"DTOC(BORN)", 3, C("  .  .    ")},
  });
}

TEST_F(EvaluateTest, FieldsOfTheCurrentRecord) {
  RunCases({
      {"NAME", 1, C("Adam      ")},
      {"name", 1, C("Adam      ")},
      {"NUM", 1, N(42)},
      {"NUM", 2, N(-3)},
      {"AMOUNT", 2, N(-0.75)},
      {"AMOUNT", 1, N(12.5)},
      {"OK", 1, L(true)},
      {"OK", 2, L(false)},
      {"UPPER", 1, C("xyz   ")},
      {"UPPER(UPPER)", 1, C("XYZ   ")},
      {"NAME", 3, C("          ")},
      {"NUM + AMOUNT", 3, N(0)},
      {"OK", 3, L(false)},
  });
  // Past the last record the engine holds a blank record.
  tz::engine::GO(3);
  tz::engine::SKIP(1);
  ASSERT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(Eval("NAME"), C("          "));
  EXPECT_EQ(Eval("RECNO()"), N(4));
}

// Fields are read from the work area that is current at evaluation time,
// or from the aliased one; a work area that is empty by then gives blanks
// of the field's length.
TEST_F(EvaluateTest, AliasedAndClosedWorkAreas) {
  MakeTable(2, "racers.dbf", {{"C", 'C', 5}, {"PRIJM", 'C', 15}, {"POINTS", 'N', 6, 1}},
            {{"7", "Svoboda", "10.5"}, {"8", "Kral", "3"}}, "RACERS");
  tz::engine::Select(1);
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("TRIM(racers->PRIJM) + '/' + TRIM(NAME)");
  ASSERT_NE(e, nullptr) << tz::ErrorMessage();
  EXPECT_EQ(Result(e), C("Svoboda/Adam"));
  tz::engine::Select(2);
  tz::engine::GO(2);
  tz::engine::Select(1);
  EXPECT_EQ(Result(e), C("Kral/Adam"));
  EXPECT_EQ(Eval("RACERS->POINTS * 2"), N(6));

  // The alias's area closes: its fields read as blanks.
  tz::engine::Select(2);
  tz::engine::CloseArea();
  tz::engine::Select(1);
  EXPECT_EQ(Result(e), C("/Adam"));
  tz::parser::FreeExpr(e);
  // ... and its alias no longer compiles.
  EXPECT_EQ(CompileError("RACERS->PRIJM"), "Unknown field or function RACERS->PRIJM");

  // An expression evaluated while an empty work area is current.
  e = tz::parser::AssignExpr("NAME + STR(NUM, 3)");
  ASSERT_NE(e, nullptr);
  tz::engine::Select(7);
  EXPECT_EQ(Result(e), C("            0"));
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::parser::FreeExpr(e);
}

TEST_F(EvaluateTest, DivisionByZeroReports358AndGoesOn) {
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("1 / (NUM - 42) + 1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Result(e), N(1E+250 + 1));
  EXPECT_EQ(tz::ErrorCode(), 358);
  EXPECT_EQ(tz::ErrorMessage(), "Error during evaluation: Divide by 0 [Evaluate/Engine]");
  tz::SetErrorCode(0);
  tz::engine::GO(2);
  EXPECT_EQ(Result(e), N(1 / -45.0 + 1));
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::parser::FreeExpr(e);
}

// A text that does not fit the working pool fixed at compilation reports
// 354 and gives the blank result. Here the current work area holds a
// longer field under the compiled field's number.
TEST_F(EvaluateTest, WorkingPoolOverflowReports354) {
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("NAME");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tz::parser::ExprStringSpace(e), 11u);
  MakeTable(2, "wide.dbf", {{"WIDE", 'C', 50}}, {{"x"}});
  EXPECT_EQ(Result(e), C(""));
  EXPECT_EQ(tz::ErrorCode(), 354);
  EXPECT_EQ(tz::ErrorMessage(), "Working pool overflow [PARSER/Allocate]");

  // A field of another type under that number reads as blank.
  tz::SetErrorCode(0);
  MakeTable(3, "num.dbf", {{"N", 'N', 5}}, {{"1"}});
  EXPECT_EQ(Result(e), C("          "));
  EXPECT_EQ(tz::ErrorCode(), 0);

  // Back in the table it was compiled for, all is well again.
  tz::engine::Select(1);
  EXPECT_EQ(Result(e), C("Adam      "));
  tz::parser::FreeExpr(e);

  tz::parser::CompiledExpr* n = tz::parser::AssignExpr("LEN(NAME + 'x') + 1");
  ASSERT_NE(n, nullptr);
  tz::engine::Select(2);
  EXPECT_EQ(Result(n), N(0));
  EXPECT_EQ(tz::ErrorCode(), 354);
  tz::parser::FreeExpr(n);
}

// A memo source that hands out fixed lines and remembers what was asked.
class FakeMemo : public tz::engine::MemoTextSource {
 public:
  explicit FakeMemo(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool ReadLine(std::string* line) override {
    if (next_ >= lines_.size()) return false;
    *line = lines_[next_++];
    return true;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

TEST_F(EvaluateTest, MemoValuesComeThroughTheMemoHook) {
  MakeTable(2, "memo.dbf", {{"ID", 'C', 2}, {"NOTE", 'M', 10}}, {{"a", "5"}}, "MEMOS");
  tz::engine::Select(2);
  // Without a memo unit a memo has no text.
  EXPECT_EQ(Eval("NOTE"), M(""));

  std::vector<std::pair<int32_t, int>> asked;  // reference, current work area
  tz::engine::MemoHooks().AssignMemo =
      [&](int32_t reference) -> std::unique_ptr<tz::engine::MemoTextSource> {
    asked.push_back({reference, tz::engine::WorkAreaNo()});
    return std::make_unique<FakeMemo>(std::vector<std::string>{"first", "second"});
  };
  EXPECT_EQ(Eval("NOTE"), M("firstsecond"));
  // Aliased from another work area: the memo unit sees the memo's area
  // current, and the caller's area is current again afterwards.
  tz::engine::Select(1);
  EXPECT_EQ(Eval("MEMOS->NOTE"), M("firstsecond"));
  EXPECT_EQ(tz::engine::WorkAreaNo(), 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(5, 2));
  EXPECT_EQ(asked[1], std::make_pair(5, 2));

  // The text is cut where the pool (the memo width) ends.
  tz::parser::SetMemoWidth(8);
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("MEMOS->NOTE");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tz::parser::ExprWidth(e), 8);
  EXPECT_EQ(Result(e), M("firstse"));
  tz::parser::FreeExpr(e);
}

// The index engine's current order key is evaluated through its own entry;
// freeing the key forgets it.
TEST_F(EvaluateTest, OrderKeyAndShortText) {
  tz::parser::CompiledExpr* key = tz::parser::AssignExpr("UPPER(PRIJM)");
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(static_cast<const char*>(tz::parser::EvaluateExpr(key)), "NOVAK          ");
  EXPECT_EQ(tz::parser::EvaluateOrderKey(), nullptr);
  tz::parser::SetCurrentOrderKey(key);
  tz::engine::GO(2);
  EXPECT_STREQ(static_cast<const char*>(tz::parser::EvaluateOrderKey()), "DVORAKOVA      ");
  tz::parser::FreeExpr(key);
  EXPECT_EQ(tz::parser::EvaluateOrderKey(), nullptr);

  char buf[6];
  tz::parser::CopyShortText(buf, "ABCDEFGH", sizeof buf);
  EXPECT_STREQ(buf, "ABCDE");
  tz::parser::CopyShortText(buf, "AB", sizeof buf);
  EXPECT_STREQ(buf, "AB");
}

TEST_F(EvaluateTest, ReleasingIsSafe) {
  tz::parser::FreeExpr(nullptr);
  EXPECT_EQ(tz::parser::EvaluateExpr(nullptr), nullptr);
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("NAME");
  ASSERT_NE(e, nullptr);
  tz::parser::FreeExpr(e);
  tz::parser::FreeExpr(e);  // no longer a live expression: ignored
  // Expressions still alive at shut-down are released by it (checked by
  // the leak sanitizer).
  ASSERT_NE(tz::parser::AssignExpr("NAME + PRIJM"), nullptr);
}

}  // namespace
}  // namespace tzt
