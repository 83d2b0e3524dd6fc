// Text and number helpers: trimming and case by the ANSI page, counting
// and finding occurrences, option words of commands, and lenient number
// reading and fixed-width writing with both engine separators.
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "support/date_fixture.h"

namespace tz {
namespace {

using TextTest = tzt::DateTest;

TEST_F(TextTest, TrimCaseAndSmallHelpers) {
  // Trailing NUL, tab, CR and LF are trimmed like blanks, and TrimLeftText also drops byte 0x01;
  // 0x1F counts as blank too, while 0xA0 is kept.
  EXPECT_EQ(TrimRightText(std::string(" a b\t\r\n\0 ", 9)), " a b");
  EXPECT_EQ(TrimLeftText(std::string("\0\x01 a b ", 7)), "a b ");
  EXPECT_EQ(TrimText("  \x1F"), "");
  EXPECT_EQ(TrimText("\xA0x\xA0"), "\xA0x\xA0");  // the no-break space is a character
  // Upper case goes beyond ASCII: 0x9A becomes 0x8A, 0xF8 becomes 0xD8 and back, and 0xDF is left
  // as it is.
  EXPECT_EQ(UpperText("zav.dbf \x9A\xE8\xFD"), "ZAV.DBF \x8A\xC8\xDD");
  EXPECT_EQ(UpperChar('\xF8'), '\xD8');
  EXPECT_EQ(LowerChar('\xD8'), '\xF8');
  EXPECT_EQ(UpperChar('\xDF'), '\xDF');
  // The literal is split because "\x9A1" would read as one hex escape; the test needs byte 0x9A
  // followed by '1', and 0x9A counts as a letter.
  EXPECT_TRUE(
      StartsWithLetter("\x9A"
                       "1"));
  EXPECT_TRUE(StartsWithLetter("Z"));
  EXPECT_FALSE(StartsWithLetter(""));
  EXPECT_FALSE(StartsWithLetter(" a"));
  EXPECT_FALSE(StartsWithLetter("1a"));
  EXPECT_EQ(Replicate('*', 3), "***");
  EXPECT_EQ(Replicate('*', 0), "");
  EXPECT_EQ(Replicate('*', -5), "");
  EXPECT_EQ(IfText(true, "a", "b"), "a");
  EXPECT_EQ(IfText(false, "a", "b"), "b");
}

TEST_F(TextTest, CountOccurrences) {
  struct Case {
    const char *pattern, *text;
    int count;
  } cases[] = {
      {"aa", "aaaa", 2}, {"aa", "aaa", 1},   {"a", "banana", 3}, {"ana", "banana", 1},
      {"", "abc", 0},    {"a", "", 0},       {"abcd", "abc", 0}, {"x", "abc", 0},
      {"ab", "abab", 2}, {" ", "a b  c", 3},
  };
  // Occurrences do not overlap: counting resumes after each match, so "aa" is found twice in
  // "aaaa" and once in "aaa"; an empty pattern counts 0.
  for (const Case& c : cases)
    EXPECT_EQ(CountOccurrences(c.pattern, c.text), c.count) << c.pattern << "|" << c.text;
}

TEST_F(TextTest, NthPos) {
  struct Case {
    int n;
    std::string pattern, text;
    int pos;
  } cases[] = {
      {1, "aa", "aaaa", 1},
      {2, "aa", "aaaa", 2},
      {3, "aa", "aaaa", 3},
      {4, "aa", "aaaa", 0},
      {1, "a", "banana", 2},
      {3, "a", "banana", 6},
      {4, "a", "banana", 0},
      {2, "ana", "banana", 4},
      {-1, "a", "banana", 6},
      {-3, "a", "banana", 2},
      {-4, "a", "banana", 0},
      {-1, "aa", "aaaa", 3},
      {-2, "aa", "aaaa", 2},
      {-3, "aa", "aaaa", 1},
      {-4, "aa", "aaaa", 0},
      {-1, "ab", "abXab", 4},
      {-2, "ab", "abXab", 1},
      {-1, "ana", "banana", 4},
      {-2, "ana", "banana", 2},
      {0, "a", "a", 0},
      {1, "", "a", 0},
      {1, "a", "", 0},
      {1, "abc", "ab", 0},
      {-1, "abc", "ab", 0},
      {INT_MIN, "a", "aaa", 0},
      {INT_MAX, "a", "aaa", 0},
      // A pattern starting with the byte 255 still counts its overlaps.
      {2, "\xFF\xFF", "\xFF\xFF\xFF", 2},
  };
  // Unlike CountOccurrences, NthPos counts overlapping matches and answers a 1-based position or
  // 0: "aa" in "aaaa" is at 1, 2 and 3. A negative n counts from the end, -1 being the last match,
  // and 0, INT_MIN and INT_MAX find nothing.
  for (const Case& c : cases)
    EXPECT_EQ(NthPos(c.n, c.pattern, c.text), c.pos) << c.n << " " << c.pattern << "|" << c.text;
}

TEST_F(TextTest, ExtractOption) {
  struct Case {
    const char* option;
    std::string command;
    bool found;
    std::string rest;
  } cases[] = {
      {" EXCLUSIVE", "zav.dbf exclusive alias z", true, "ZAV.DBF ALIAS Z"},
      {" EXCLUSIVE", "ZAV.DBF EXCLUSIVELY", false, "ZAV.DBF EXCLUSIVELY"},
      {" EXCLUSIVE", "zav exclusively exclusive", true, "ZAV EXCLUSIVELY"},
      {" EXCLUSIVE", "zav exclusive exclusive", true, "ZAV"},
      {" EXCLUSIVE", "zav exclusive", true, "ZAV"},
      {" EXCLUSIVE", "exclusive zav", false, "EXCLUSIVE ZAV"},
      {" EXCLUSIVE", "a exclusive2 b", false, "A EXCLUSIVE2 B"},
      {" EXCLUSIVE", "a exclusive_b", false, "A EXCLUSIVE_B"},
      {" EXCLUSIVE", "a exclusive\\b", false, "A EXCLUSIVE\\B"},
      {" EXCLUSIVE", "a exclusive/b", false, "A EXCLUSIVE/B"},
      {" EXCLUSIVE", "a exclusive\x9A", false, "A EXCLUSIVE\x8A"},
      {" EXCLUSIVE", "a exclusive.dbf", true, "A.DBF"},
      {" NOCASE", "\tx nocase\r\n", true, "X"},
      {" EXACT", "name exactly exact", true, "NAME EXACTLY"},
      {"", "  zav  exclusive  ", false, "ZAV  EXCLUSIVE"},
      {" EXCLUSIVE", "", false, ""},
      {" A", " a a a", true, ""},
  };
  // The command comes back upper-cased and trimmed whether or not the option is found, with every
  // occurrence removed; a match needs the blank before the word and no digit, '_', backslash, '/'
  // or letter such as 0x9A after it, while a following '.' still ends the word, so "a
  // exclusive.dbf" leaves "A.DBF".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string command = c.command;
    EXPECT_EQ(ExtractOption(c.option, command), c.found);
    EXPECT_EQ(command, c.rest);
  }
}

TEST_F(TextTest, TextToSmallInt) {
  const std::string nines(1000, '9');
  struct Case {
    char decimal;
    std::string text;
    int value;
  } cases[] = {
      {'.', " +12 ", 12},    {'.', "1,234", 1234},    {',', "1.234", 1234},
      {',', "1,5", 1},       {'.', "40000", 32767},   {'.', "-40000", -32768},
      {'.', "32767", 32767}, {'.', "-32768", -32768}, {'.', "7x", 7},
      {'.', "-5", -5},       {'.', "--5", 0},         {'.', "", 0},
      {'.', "   ", 0},       {'.', "$12", 12},        {'.', "12 34", 12},
      {'.', "+ 12", 12},     {'.', "++12", 0},        {'.', "abc", 0},
      {'.', "-", 0},         {'.', nines, 32767},     {'.', "-" + nines, -32768},
      {'.', "-5-3", 5},      {'.', "\t-7", -7},
  };
  for (const Case& c : cases) {
    // Each case sets its decimal separator and takes the other one as thousands separator.
    SetNumberSeparators(c.decimal, c.decimal == '.' ? ',' : '.');
    // Thousands separators are skipped and reading stops at the decimal separator or a later
    // blank; a leading $ and a blank after the sign are passed over, two signs give 0, and results
    // stay within -32768..32767 even for 1000 digits.
    EXPECT_EQ(TextToSmallInt(c.text), c.value) << c.text.substr(0, 20) << " " << c.decimal;
  }
}

TEST_F(TextTest, CleanNumberTextAndTextToLong) {
  const std::string nines(1000, '9');
  struct Case {
    char decimal;
    std::string text, clean;
    int32_t value;
  } cases[] = {
      {'.', "$1,234.50", "1234.50", 1234},
      {'.', " +-12", "-12", -12},
      {'.', "- .5", "-0.5", 0},
      {'.', "-.5", "-0.5", 0},
      {'.', "-", "", 0},
      {'.', "  - + ", "", 0},
      {'.', ".5", "0.5", 0},
      {'.', "12. ", "12", 12},
      {'.', "1.2.3", "1.2.3", 1},
      {'.', "12abc", "12", 12},
      {'.', "1-2", "1", 1},
      {'.', "12 34", "12", 12},
      {'.', "", "", 0},
      {'.', "-12.7", "-12.7", -12},
      {',', "1.234,5", "1234.5", 1234},
      {',', "-,5", "-0.5", 0},
      {',', "1,2,3", "1.2", 1},
      {',', "-12,7", "-12.7", -12},
      {',', ",", "0", 0},
      {'.', nines, nines, INT32_MAX},
      {'.', "-" + nines, "-" + nines, INT32_MIN},
      {'.', "2147483648", "2147483648", INT32_MAX},
      {'.', "-2147483648", "-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " " + c.decimal);
    SetNumberSeparators(c.decimal, c.decimal == '.' ? ',' : '.');
    // CleanNumberText works in place on this copy, while TextToLong gets the untouched text.
    std::string text = c.text;
    CleanNumberText(text);
    // The cleaned text drops currency and thousands separators, writes '.' as the decimal point,
    // puts 0 before a bare point and drops a trailing one: "," with ',' as decimal gives "0", "12.
    // " gives "12".
    EXPECT_EQ(text, c.clean);
    // TextToLong truncates toward zero (-12.7 gives -12) and clamps to the int32_t range,
    // 2147483648 giving INT32_MAX.
    EXPECT_EQ(TextToLong(c.text), c.value);
  }
}

TEST_F(TextTest, FloatAndIntToText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    char decimal;
    int width, decimals;
    double number;
    const char* text;
  } cases[] = {
      {'.', 0, 2, 3.14159, "3.14"},
      {',', 0, 2, 3.14159, "3,14"},
      {'.', 8, 2, 3.14159, "    3.14"},
      {',', 8, 0, 42.0, "      42"},
      {'.', 0, 0, 2.5, "3"},
      {'.', 0, 0, -2.5, "-3"},
      {'.', 0, 1, 0.25, "0.3"},
      {'.', 0, 2, 2.675, "2.68"},
      {'.', 0, 2, 9.995, "10.00"},
      {'.', 0, 2, -9.995, "-10.00"},
      {'.', 0, 2, 1.004, "1.00"},
      {'.', 0, 2, -0.001, "0.00"},
      {'.', 6, 2, -1.5, " -1.50"},
      {'.', 0, -3, 7.7, "8"},
      {'.', 0, 2, 1e300, "1.00E+300"},
      {',', 0, 2, -1e300, "-1,00E+300"},
      {'.', 0, 3, nan, "NAN"},
      {'.', 5, 3, inf, "  INF"},
      {'.', 0, 3, -inf, "-INF"},
  };
  // Negative decimals count as 0, huge magnitudes switch to E notation with the current decimal
  // separator, and NaN and infinities are spelled out in capitals and padded to the width.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetNumberSeparators(c.decimal, c.decimal == '.' ? ',' : '.');
    // Rounding is half away from zero on the decimal value: 2.5 gives 3, -2.5 gives -3, and 2.675,
    // stored as a double slightly below 2.675, still gives 2.68; -0.001 shows no minus sign.
    EXPECT_EQ(FloatToText(c.width, c.decimals, c.number), c.text);
  }
  SetNumberSeparators('.', ',');
  // Nothing is ever longer than 30 characters.
  for (int width : {0, 30, 31, 1000, INT_MAX})
    for (int decimals : {0, 5, 28, 29, 1000, INT_MAX})
      for (double n : {0.0, -1.0, 1e15, -1e25, 1e300, -1.7e308, 5e-324, nan, inf}) {
        std::string s = FloatToText(width, decimals, n);
        EXPECT_LE(s.size(), 30u) << width << " " << decimals << " " << n;
        // Each answer is at least as wide as asked, up to 30.
        EXPECT_GE(s.size(), std::min<size_t>(width, 30)) << width << " " << decimals;
      }
  // Width 40 is cut to 30, so 29 blanks pad the digit.
  EXPECT_EQ(FloatToText(40, 0, 1.0), std::string(29, ' ') + "1");
  EXPECT_EQ(IntToText(5, 0), "5");
  EXPECT_EQ(IntToText(42, 5), "   42");
  EXPECT_EQ(IntToText(-7, 3), " -7");
  EXPECT_EQ(IntToText(12345, 2), "12345");
  // A width below the digits never truncates, and LLONG_MIN, whose negation does not fit in long
  // long, prints in full.
  EXPECT_EQ(IntToText(LLONG_MIN, -4), "-9223372036854775808");
  EXPECT_EQ(IntToText(1, 1000).size(), 30u);
}

}  // namespace
}  // namespace tz
