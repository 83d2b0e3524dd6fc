// Compilation: tokens, abbreviations and case folding, field-versus-
// function resolution, the grammar's syntax errors and stack limit, the
// type rules with their mismatch messages, the error window, the result's
// width, decimals and string space, CheckExpr and the emitted code.
#include <string>

#include "parser/codegen.h"
#include "parser_fixture.h"

namespace tzt {
namespace {

// Fixture for the compiler tests. The expected listings below fix the people table's field
// numbers: NAME is field 1, TRID 4, NUM 5, AMOUNT 6, BORN 7, OK 8 and a field named UPPER 9.
class CompileTest : public ParserTest {
 protected:
  // The base setup runs before MakePeople. Without MakePeople, the unaliased names in every test
  // (NAME, NUM, BORN and the rest) would fail with "Unknown field or function".
  void SetUp() override {
    ParserTest::SetUp();
    MakePeople();
  }
};

// Every text in this list must fail with the same plain message, whatever it lacks. Some have a
// wrong argument count (SUBSTR with 2 or 4 arguments, RECNO(1)), some are unbalanced, some are
// malformed numbers (".5", "1E+5", "1E999") and some are dotted words written without blanks.
TEST_F(CompileTest, SyntaxErrors) {
  for (const char* text : {
           "",
           "   ",
           "a.AND.b",
           "NAME .AND.OK",
           "SUBSTR(NAME, 2)",
           "SUBSTR(NAME, 2, 3, 4)",
           "STR()",
           "STR(1, 2, 3, 4)",
           "RECNO(1)",
           "UPPER NAME",
           "UPPER(NAME",
           "NAME)",
           "(NAME",
           "NAME NAME",
           "NAME +",
           "'abc",
           "NAME + 'abc",
           "1E",
           "1E+5",
           "1E999",
           "1.2.3",
           ".5",
           "NAME @ 1",
           "NAME = =1",
           "NAME =< 'a'",
           "PEOPLE->",
           "PEOPLE->NAME->X",
           "\x8A",
       }) {
    // The text is shown in brackets so that the empty and all-blank inputs can be told apart in a
    // failure.
    EXPECT_EQ(CompileError(text), "Syntax error") << "[" << text << "]";
  }
  // A name that is no field and no function is named.
  for (const char* text : {"NOSUCHFIELD", "PEOPLE->NOSUCH", "CLOSED->NAME"}) {
    // These names pass the syntax check but resolve to nothing. That holds for an unknown alias as
    // well as an unknown field, and the message ends with the name as written.
    EXPECT_EQ(CompileError(text), std::string("Unknown field or function ") + text);
  }
}

// CompileError returns an empty string when compilation succeeds. These forms include every
// abbreviation of four or more letters that the tests rely on.
TEST_F(CompileTest, AcceptedForms) {
  for (const char* text : {
           "OK .AND. OK",
           "(OK).AND.(OK)",
           "STR(NUM)",
           "STR(NUM, 5)",
           "STR(NUM, 5, 2)",
           "DELETED ( )",
           "\tNAME\t",
           "1.",
           "1.5E3",
           "123456789012345678901234567890",
           "1e308",
           "people->NAME",
           "PEOPLE->name + NAME",
           "NAME \"unterminated",  // the literal ends the input; NAME is complete
           "NAME # 'a' .OR. NAME <> 'b' .OR. NAME == 'c' .OR. NAME $ 'd'",
           "CMON(BORN) + CMONT(BORN) + CMONTH(BORN) + DTOC(BORN) + DTOS(BORN) + CDOW(BORN)",
           "DELE() .OR. DELET() .OR. DELETE() .OR. DELETED()",
           "LOWE(NAME) + LTRI(NAME) + RTRI(NAME) + RIGH(NAME, 1) + SPAC(1) + STUF(NAME,1,1,'')",
           "REPL('a',1) + REPLI('a',1) + REPLIC('a',1) + REPLICA('a',1) + REPLICAT('a',1)",
           "SOUN(NAME) + SOUND(NAME) + SOUNDE(NAME) + SUBS(NAME,1,1) + SUBST(NAME,1,1)",
           "MONT(BORN) + RECN() + ROUN(1, 1) + ABS(1) + INT(1) + MOD(1,1) + YEAR(BORN)",
       }) {
    // An empty result means the text compiled.
    EXPECT_EQ(CompileError(text), "") << text;
  }
  // Blanks around the dotted word are all it takes; a is no field here.
  EXPECT_EQ(CompileError("a .AND. OK"), "Unknown field or function A");
}

// Letters outside literals are upper-cased; abbreviations are the same
// function; literals keep their case.
TEST_F(CompileTest, CaseFoldingAndAbbreviations) {
  // Four letters are enough to name UPPER, and case is folded before lookup, so both texts emit
  // identical code.
  EXPECT_EQ(Code("upper(name)"), Code("UPPE(NAME)"));
  // The listing has one instruction per line as NAME/operand-count. The field number is pushed
  // first, and FLD_C/1 consumes it.
  EXPECT_EQ(Code("upper(name)"), "PUSH N 1\nFLD_C/1\nUPPER/1\nEND/0");
  // TRIM and RTRIM compile to the same TRIM instruction. ADD_CC joins the two character results.
  EXPECT_EQ(Code("Trim(Name) + RTRIM(NAME)"),
            "PUSH N 1\nFLD_C/1\nTRIM/1\nPUSH N 1\nFLD_C/1\nTRIM/1\nADD_CC/2\nEND/0");
  // Only text outside quotes is upper-cased, so both literals are pushed as written.
  EXPECT_EQ(Code("'name' + \"NaMe\""), "PUSH C \"name\"\nPUSH C \"NaMe\"\nADD_CC/2\nEND/0");
  EXPECT_EQ(Eval("'name'"), C("name"));
  EXPECT_EQ(Eval(".t. .and. .F."), L(false));
  EXPECT_EQ(Eval("1e2"), N(100));
}

// A field named like a function is the field, unless "(" follows.
TEST_F(CompileTest, FieldOrFunction) {
  // With no "(" after it, UPPER is the character field number 9.
  EXPECT_EQ(Code("UPPER"), "PUSH N 9\nFLD_C/1\nEND/0");
  // A blank before "(" still makes a call: the outer UPPER is the function, and the inner one is
  // the field.
  EXPECT_EQ(Code("UPPER (UPPER)"), "PUSH N 9\nFLD_C/1\nUPPER/1\nEND/0");
  // The "(" selects the function, so a numeric argument is a type mismatch rather than a field
  // reference.
  EXPECT_EQ(CompileError("UPPER(NUM)"), "PARSER:Type mismatch in function \"UPPER\"");
  // The alias form pushes the field number and then the area number, here 9 and 1, for the
  // two-operand FLD_CA.
  EXPECT_EQ(Code("PEOPLE->UPPER"), "PUSH N 9\nPUSH N 1\nFLD_CA/2\nEND/0");
}

// The message names the operator as reported, not as written. "#" is reported as "<>", "**" and
// "^" share one name, and SUBS and CMON appear as SUBSTR and CMONTH.
TEST_F(CompileTest, TypeMismatches) {
  struct Mismatch {
    const char* text;
    const char* what;
  };
  const Mismatch cases[] = {
      {"NAME + 1", "expression \"+\""},
      {"BORN + BORN", "expression \"+\""},
      {"OK + OK", "expression \"+\""},
      {"NAME - 1", "expression \"-\""},
      {"NUM - BORN", "expression \"-\""},
      {"BORN * 2", "expression \"*\""},
      {"NUM / NAME", "expression \"/\""},
      {"NAME ^ 2", "expression \"** or ^\""},
      {"2 ** NAME", "expression \"** or ^\""},
      {"NAME = 1", "expression \"=\""},
      {"BORN = NUM", "expression \"=\""},
      {"NUM $ NAME", "expression \"$\""},
      {"NUM == 1", "expression \"==\""},
      {"NAME > 1", "expression \">\""},
      {"OK < .T.", "expression \"<\""},
      {"NAME <> 1", "expression \"<>\""},
      {"NAME # 1", "expression \"<>\""},
      {"OK <= OK", "expression \"<=\""},
      {"OK >= OK", "expression \">=\""},
      {"NUM .OR. OK", "expression \".OR.\""},
      {"OK .AND. 1", "expression \".AND.\""},
      {"-NAME", "expression \"Unary -\""},
      {"-BORN", "expression \"Unary -\""},
      {"+NAME", "expression \"Unary +\""},
      {".NOT. NUM = 0", "expression \".NOT.\""},
      {"1 < 2 < 3", "expression \"<\""},
      {"IIF(NUM > 0, 1, 2)", "function \"IIF\""},
      {"IIF(NUM, 'a', 'b')", "function \"IIF\""},
      {"SUBS(NAME, 'a', 2)", "function \"SUBSTR\""},
      {"STR(NAME)", "function \"STR\""},
      {"STR(NUM, 'a')", "function \"STR\""},
      {"MIN(NUM, BORN)", "function \"MIN\""},
      {"MAX(NAME, NAME)", "function \"MAX\""},
      {"DTOC(NAME)", "function \"DTOC\""},
      {"CMON(NUM)", "function \"CMONTH\""},
      {"STUFF(NAME, 1, 1, 2)", "function \"STUFF\""},
      {"CTOD(BORN)", "function \"CTOD\""},
      {"VAL(NUM)", "function \"VAL\""},
  };
  for (const Mismatch& m : cases) {
    // Every mismatch message carries the "PARSER:" prefix.
    EXPECT_EQ(CompileError(m.text), std::string("PARSER:Type mismatch in ") + m.what) << m.text;
  }
}

// A memo is accepted only as the whole expression.
TEST_F(CompileTest, MemoOnlyAsTheWholeExpression) {
  // The new table is treated as the current area: NOTE compiles unaliased as field 1.
  MakeTable(2, "memo.dbf", {{"NOTE", 'M', 10}}, {});
  EXPECT_EQ(CompileError("NOTE"), "");
  EXPECT_EQ(CompileError("(NOTE)"), "");
  // A memo used as an operand, or as a function argument, is a mismatch. Only the bare field
  // (parenthesised or not) is accepted.
  EXPECT_EQ(CompileError("NOTE + 'a'"), "PARSER:Type mismatch in expression \"+\"");
  EXPECT_EQ(CompileError("NOTE = NOTE"), "PARSER:Type mismatch in expression \"=\"");
  EXPECT_EQ(CompileError("LEN(NOTE)"), "PARSER:Type mismatch in function \"LEN\"");
  EXPECT_EQ(Code("NOTE"), "PUSH N 1\nFLD_M/1\nEND/0");
}

// The whole message, and the window of at most 51 characters before the
// scanner's position.
TEST_F(CompileTest, ErrorMessageAndWindow) {
  // A syntax error sets code 351. The message joins the reason, the bracketed window and the
  // caller's name with CR LF.
  EXPECT_EQ(tz::parser::AssignExpr("a.AND.b"), nullptr);
  EXPECT_EQ(tz::ErrorCode(), 351);
  EXPECT_EQ(tz::ErrorMessage(), "Error in expression : Syntax error\r\n[a.AND.b]\r\n [AssignExpr]");

  // The error is found with the "+" after the 1 read: 7 characters in, and
  // more text follows the 51 shown.
  std::string text = "NAME+1+";
  for (int i = 0; i < 10; ++i) text += "NAME+";
  text += "NAME";
  // The text is 7 + 10*5 + 4 = 61 characters. The window starts at 0 and shows 51 of them, then
  // "..." because 10 more follow.
  EXPECT_EQ(tz::parser::AssignExpr(text), nullptr);
  EXPECT_EQ(tz::ErrorMessage(),
            "Error in expression : PARSER:Type mismatch in expression \"+\"\r\n[" +
                text.substr(0, 51) + "...]\r\n [AssignExpr]");

  // Found at the end of a 61-character text: the last 51 characters.
  text = "";
  for (int i = 0; i < 12; ++i) text += "NAME+";
  text += "1";
  EXPECT_EQ(tz::parser::AssignExpr(text), nullptr);
  EXPECT_EQ(tz::ErrorMessage(),
            "Error in expression : PARSER:Type mismatch in expression \"+\"\r\n[..." +
                text.substr(10) + "]\r\n [AssignExpr]");

  // Found with ".AND." read, 64 characters in, with text following: the
  // window starts 13 characters in and more follows.
  text = std::string(50, ' ') + "NAME + 1 .AND. OK .AND. OK .AND. OK";
  // The 50 blanks plus "NAME + 1 .AND." come to position 64. The window spans 13..63, and the
  // remaining text adds the trailing "...".
  EXPECT_EQ(tz::parser::AssignExpr(text), nullptr);
  EXPECT_EQ(tz::ErrorMessage(),
            "Error in expression : PARSER:Type mismatch in expression \"+\"\r\n[..." +
                text.substr(13, 51) + "...]\r\n [AssignExpr]");

  // The window is at most 51 characters, starting at max(0, position - 51). "..." marks text cut
  // at either end, and text under 51 characters is shown whole.
  EXPECT_EQ(tz::parser::ErrorWindow("", 0), "[]");
  EXPECT_EQ(tz::parser::ErrorWindow("abc", 3), "[abc]");
  EXPECT_EQ(tz::parser::ErrorWindow(std::string(60, 'x'), 50), "[" + std::string(51, 'x') + "...]");
  EXPECT_EQ(tz::parser::ErrorWindow(std::string(60, 'x'), 60), "[..." + std::string(51, 'x') + "]");
}

// The state stack holds at most 150 states.
TEST_F(CompileTest, ParserStackOverflow) {
  // 200 open parentheses overflow the stack. With 100, the stack holds and the text simply ends
  // unclosed, which is a syntax error.
  EXPECT_EQ(CompileError(std::string(200, '(')), "Parser_stack_overflow");
  EXPECT_EQ(CompileError(std::string(200, '-') + "1"), "Parser_stack_overflow");
  EXPECT_EQ(CompileError(std::string(100, '(')), "Syntax error");
  // n prefix operators and the number take n + 2 states: 150 fit.
  EXPECT_EQ(CompileError(std::string(148, '-') + "1"), "");
  EXPECT_EQ(CompileError(std::string(149, '-') + "1"), "Parser_stack_overflow");
  // Nesting 120 parentheses deep stays within the stack, and the value comes through unchanged.
  EXPECT_EQ(Eval(std::string(120, '(') + "2" + std::string(120, ')')), N(2));
}

// At most 256 characters are read; what follows may only be blanks, and a
// zero character ends the text.
TEST_F(CompileTest, LongTextsAndZeroCharacters) {
  // 255 blanks plus C make exactly 256 characters, so the field is still read.
  EXPECT_EQ(Eval(std::string(255, ' ') + "C"), C("12   "));
  // Anything past 256 characters is ignored if it is all blanks.
  EXPECT_EQ(Eval("C" + std::string(400, ' ')), C("12   "));
  // Here the 257th character X is not blank, so the text is rejected.
  EXPECT_EQ(CompileError(std::string(255, ' ') + "CX"), "Syntax error");
  // At 256 characters the text has reached "NAME+'", and the characters beyond are not blanks.
  EXPECT_EQ(CompileError(std::string(250, ' ') + "NAME+'abcdefgh'"), "Syntax error");
  EXPECT_EQ(CompileError(std::string(250, ' ') + "NUM + 12345"), "Syntax error");
  // The zero byte ends the text, so only NUM is compiled and evaluated. ExprText also keeps only
  // "NUM".
  EXPECT_EQ(Eval(std::string("NUM\0+1", 6)), N(42));
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr(std::string("NUM\0+1", 6));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tz::parser::ExprText(e), "NUM");
  tz::parser::FreeExpr(e);
  // Every literal length the scanner can hold.
  const std::string lit(254, 'q');
  // A 254-character literal plus its two quotes fills the 256 characters that are read.
  EXPECT_EQ(Eval("'" + lit + "'"), C(lit));
}

// String space is width + 1 for a character field (NAME 10 gives 11), and a concatenation adds its
// operands' spaces (11 + 16 = 27). Note that swapping NUM and AMOUNT changes the width reported
// for their sum from 8 to 5.
TEST_F(CompileTest, WidthDecimalsAndStringSpace) {
  struct Format {
    const char* text;
    char type;
    int width;
    int decimals;
    size_t space;
  };
  const Format cases[] = {
      {"NAME", 'C', 10, 0, 11},
      {"UPPER(NAME)", 'C', 10, 0, 11},
      {"TRIM(NAME)", 'C', 10, 0, 11},
      {"NAME + PRIJM", 'C', 0, 0, 27},
      {"NAME + 'x'", 'C', 0, 0, 13},
      {"'abc'", 'C', 0, 0, 4},
      {"STR(NUM)", 'C', 0, 0, 256},
      {"UPPER(PRIJM)+STR(VAL(C),5)", 'C', 0, 0, 16 + 256 + 6},
      {"CDOW(BORN) + CMONTH(BORN)", 'C', 0, 0, 30},
      {"DTOC(BORN) + DTOS(BORN) + CHR(65)", 'C', 0, 0, 22},
      {"IIF(OK, 'a', 'b')", 'C', 0, 0, 260},
      {"SPACE(2) + REPLICATE('a', 2) + SOUNDEX(NAME)", 'C', 0, 0, 256 + 256 + 2 + 15 + 11},
      {"NUM", 'N', 5, 0, 0},
      {"AMOUNT", 'N', 8, 2, 0},
      {"NUM + AMOUNT", 'N', 8, 2, 0},
      {"AMOUNT + NUM", 'N', 5, 2, 0},
      {"AMOUNT * 2", 'N', 13, 2, 0},
      {"SMALL", 'N', 13, 2, 0},
      {"1", 'N', 13, 2, 0},
      {"VAL(C)", 'N', 5, 2, 6},
      {"LEN(NAME)", 'N', 10, 2, 11},
      {"BORN", 'D', 8, 0, 0},
      {"BORN + 1", 'D', 8, 0, 0},
      {"OK", 'L', 1, 0, 0},
      {"DELETED()", 'L', 1, 0, 0},
  };
  for (const Format& f : cases) {
    tz::parser::CompiledExpr* e = tz::parser::AssignExpr(f.text);
    ASSERT_NE(e, nullptr) << f.text << ": " << tz::ErrorMessage();
    EXPECT_EQ(tz::parser::ExprType(e), f.type) << f.text;
    EXPECT_EQ(tz::parser::ExprWidth(e), f.width) << f.text;
    EXPECT_EQ(tz::parser::ExprDecimals(e), f.decimals) << f.text;
    EXPECT_EQ(tz::parser::ExprStringSpace(e), f.space) << f.text;
    EXPECT_EQ(tz::parser::ExprText(e), f.text);
    tz::parser::FreeExpr(e);
  }
  // A memo result takes the memo width (256 unless set otherwise).
  MakeTable(2, "memo.dbf", {{"NOTE", 'M', 10}}, {});
  // A lone memo field is a valid expression here, and it reports type M.
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("NOTE");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tz::parser::ExprType(e), 'M');
  EXPECT_EQ(tz::parser::ExprWidth(e), 256);
  EXPECT_EQ(tz::parser::ExprStringSpace(e), 256u);
  tz::parser::FreeExpr(e);
}

// Answers: 359 for empty or blank text, 351 for a compilation error, 361 for a logical or memo
// key, and 362 for a non-logical filter. 360 applies to a key of 221 characters, while 220
// characters, or trailing blanks, still pass.
TEST_F(CompileTest, CheckExprAnswers) {
  MakeTable(2, "memo.dbf", {{"NOTE", 'M', 10}, {"NAME", 'C', 4}, {"OK", 'L', 1}, {"NUM", 'N', 3}},
            {});
  struct Check {
    std::string text;
    bool key;
    uint16_t answer;
  };
  const Check cases[] = {
      {"", true, 359},
      {" \t\r\n", false, 359},
      {std::string(217, ' ') + "NAME", true, 360},
      {std::string(216, ' ') + "NAME", true, 0},
      {std::string(217, ' ') + "NAME", false, 362},
      {std::string(217, ' ') + "OK", false, 0},
      {"NAME" + std::string(300, ' '), true, 0},
      {"OK", true, 361},
      {"NOTE", true, 361},
      {"NUM", true, 0},
      {"NUM", false, 362},
      {"NAME", false, 362},
      {"OK .AND. NUM > 1", false, 0},
      {"NAME +", true, 351},
      {"NAME + 1", false, 351},
  };
  // The call returns the previous setting, which is off here. Immediate handling is then on for
  // every check.
  EXPECT_FALSE(tz::SetErrorHandling(true));  // immediate handling on around the calls
  for (const Check& c : cases) {
    // Each check must leave the error code, the handling setting and the memo width as they were.
    EXPECT_EQ(tz::parser::CheckExpr(c.text, c.key), c.answer) << "[" << c.text << "] key " << c.key;
    EXPECT_EQ(tz::ErrorCode(), 0);
    EXPECT_TRUE(tz::ErrorHandlingOn());
    EXPECT_EQ(tz::parser::MemoWidth(), 256);
  }
  tz::SetErrorHandling(false);
  // No message box was shown, although handling was on while the errors occurred.
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(CompileTest, EmittedCode) {
  // The second table opens in area 2, and Select(1) returns to people so that unaliased names
  // resolve there.
  MakeTable(2, "racers.dbf", {{"PRIJM", 'C', 15}}, {}, "RACERS");
  tz::engine::Select(1);
  struct Listing {
    const char* text;
    const char* code;
  };
  // The cases show that unary minus binds tighter than "^", so -2^2 squares -2. MUL is emitted
  // before ADD_NN, the DN/ND/DD suffixes follow operand types, and STR with one argument pushes no
  // default width.
  const Listing cases[] = {
      {"-2^2", "PUSH N 2\nNEG/1\nPUSH N 2\nPOW/2\nEND/0"},
      {"1+2*3", "PUSH N 1\nPUSH N 2\nPUSH N 3\nMUL/2\nADD_NN/2\nEND/0"},
      {"+NUM", "PUSH N 5\nFLD_N/1\nEND/0"},
      {"BORN + 1", "PUSH N 7\nFLD_D/1\nPUSH N 1\nADD_DN/2\nEND/0"},
      {"1 + BORN", "PUSH N 1\nPUSH N 7\nFLD_D/1\nADD_ND/2\nEND/0"},
      {"BORN - BORN", "PUSH N 7\nFLD_D/1\nPUSH N 7\nFLD_D/1\nSUB_DD/2\nEND/0"},
      {".NOT. OK .OR. .T.", "PUSH N 8\nFLD_L/1\nNOT/1\nPUSH L 1\nOR/2\nEND/0"},
      {"NAME # 'x'", "PUSH N 1\nFLD_C/1\nPUSH C \"x\"\nNE_C/2\nEND/0"},
      {"NUM # 1.5", "PUSH N 5\nFLD_N/1\nPUSH N 1.5\nNE_N/2\nEND/0"},
      {"racers->prijm", "PUSH N 1\nPUSH N 2\nFLD_CA/2\nEND/0"},
      {"STR(NUM, 5)", "PUSH N 5\nFLD_N/1\nPUSH N 5\nSTR/2\nEND/0"},
      {"STR(AMOUNT)", "PUSH N 6\nFLD_N/1\nSTR/1\nEND/0"},
      {"IIF(.F., 'a', 'b')", "PUSH L 0\nPUSH C \"a\"\nPUSH C \"b\"\nIIF/3\nEND/0"},
      {"TRID = 'A1' .AND. .NOT. DELETED()",
       "PUSH N 4\nFLD_C/1\nPUSH C \"A1\"\nEQ_C/2\nDELETED/0\nNOT/1\nAND/2\nEND/0"},
  };
  for (const Listing& l : cases) EXPECT_EQ(Code(l.text), l.code) << l.text;
}

// A compilation error left by an earlier compilation does not stay; other
// codes are left alone.
TEST_F(CompileTest, EarlierParserErrorCodeIsCleared) {
  // A code left by an earlier compilation is cleared by the next successful one.
  tz::SetErrorCode(358);
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("NAME");
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::parser::FreeExpr(e);
  // Code 215 is not a compilation code, so it survives the successful compile.
  tz::SetErrorCode(215);
  e = tz::parser::AssignExpr("NAME");
  EXPECT_EQ(tz::ErrorCode(), 215);
  tz::parser::FreeExpr(e);
}

// With immediate handling on and raising on, a compilation error raises
// with the full error text and nothing is left allocated.
TEST_F(CompileTest, ErrorRaisedWithHandlingOn) {
  // With handling on, AssignExpr throws instead of returning null. ADD_FAILURE reports the case
  // where nothing is thrown.
  tz::SetErrorHandling(true);
  try {
    tz::parser::AssignExpr("NAME + 1");
    ADD_FAILURE() << "no exception";
  } catch (const tz::EDerodError& e) {
    // The exception text prefixes "Error # 351 (Invalid expression)" to the same message that
    // ErrorMessage would give.
    EXPECT_EQ(std::string(e.what()),
              "Error # 351 (Invalid expression)\r\nError in expression : PARSER:Type mismatch in "
              "expression \"+\"\r\n[NAME + 1]\r\n [AssignExpr]");
  }
  // Handling is switched back off so that later tests see the default.
  tz::SetErrorHandling(false);
}

TEST_F(CompileTest, ConstantOfUnknownTypeReports356) {
  tz::parser::CompiledExpr expr;
  // An unknown type code fails with 356, and no instruction is appended to the expression.
  EXPECT_FALSE(tz::parser::PushSD(&expr, 'X', tz::parser::Instr{}));
  EXPECT_EQ(tz::ErrorCode(), 356);
  EXPECT_EQ(tz::ErrorMessage(),
            "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PushSD]");
  EXPECT_TRUE(expr.code.empty());
}

}  // namespace
}  // namespace tzt
