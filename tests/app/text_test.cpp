// The window's text helpers, one table of cases per helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text_helpers.h"
#include "app/start_numbers.h"

namespace app {
namespace {

// Only the ends are trimmed: blanks, line ends and control bytes such as 0x01 and 0x1f go, the
// inner blank stays, and bytes above 127 count as text.
TEST(TextHelpers, TrimText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"  a b  ", "a b"},
      {std::string("\x01x\x1f", 3), "x"},
      {"\xE8\xED" " ", "\xE8\xED"},  // bytes above 127 are text
  };
  for (const auto& c : cases) EXPECT_EQ(TrimText(c.in), c.out) << c.in;
}

// The answer is a pointer into the text: the first comma outside quotes, or the ending zero when
// there is none, so "abcd" gives 4 and "" gives 0.
TEST(TextHelpers, ScanToDelimiter) {
  const struct {
    const char* text;
    char quote;
    size_t offset;  // of the answer
  } cases[] = {
      {"ab,cd", '"', 3},
      {"abcd", '"', 4},
      {"\"a,b\",c", '"', 6},  // the quoted comma is hidden
      {"'a,b", '\'', 4},      // unclosed quote runs to the end
      {"", '"', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanToDelimiter(c.text, ',', c.quote) - c.text, static_cast<ptrdiff_t>(c.offset))
        << c.text;
  }
}

// n comes back as asked when the field exists, even empty, and as -1 when it does not: field 3 of
// "a,b,", field 0, a field after a zero byte, or one lying beyond 255 characters.
TEST(TextHelpers, DelimitedField) {
  const struct {
    std::string text;
    int n;
    std::string field;
    int n_after;
  } cases[] = {
      {"a,b", 1, "a", 1},
      {"a,b", 2, "b", 2},
      {"a,b", 3, "", -1},
      {"", 1, "", 1},
      {"", 2, "", -1},
      {"a,b,", 2, "b", 2},
      {"a,b,", 3, "", -1},  // no empty field after a final delimiter
      {"a,,b", 2, "", 2},
      {"a,,b", 3, "b", 3},
      {"x,\"p,q\",z", 2, "\"p,q\"", 2},
      {"x,\"p,q\"r,z", 3, "z", 3},
      {"x,\"p,", 2, "\"p", 2},  // unclosed quote: the final delimiter is dropped
      {std::string("a\0,b", 4), 2, "", -1},  // a zero ends the text
      {"a,b", 0, "", -1},
      {std::string(300, 'x') + ",y", 2, "", -1},  // cut to 255 characters
  };
  for (const auto& c : cases) {
    int n = c.n;
    EXPECT_EQ(DelimitedField(c.text, n, ',', '"'), c.field) << c.text << " #" << c.n;
    EXPECT_EQ(n, c.n_after) << c.text << " #" << c.n;
  }
}

// Only the text after the first "=" outside quotes is split, and fields lose their blanks, so
// "a=b=c" field 1 is "b=c" and " 5 ,  7" field 2 is "7".
TEST(TextHelpers, ValueField) {
  const struct {
    std::string text;
    int n;
    std::string field;
  } cases[] = {
      {"nums=12, 15", 2, "15"},
      {"nums=12, 15", 1, "12"},
      {"12,15", 3, ""},
      {" 5 ,  7", 2, "7"},
      {"\"a=b\",c", 1, "\"a=b\""},  // "=" inside quotes is text
      {"k=\"1,2\",3", 2, "3"},
      {"a=b=c", 1, "b=c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueField(c.text, c.n), c.field) << c.text;
}

// A leading quote of either kind drops the first and the last character, whatever the last one is,
// so "'abc" gives "ab"; without a leading quote nothing changes.
TEST(TextHelpers, StripQuotes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"'abc'", "abc"}, {"'abc", "ab"},  {"a'b'", "a'b'"}, {"\"x\"", "x"},
      {"'", ""},        {"", ""},        {"abc", "abc"},   {"'a\"", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripQuotes(c.in), c.out) << c.in;
}

// The number is the trimmed text before the first " - ", so "12-3" keeps its hyphen and " 7 - A -
// B" gives 7; a text without the separator comes back whole.
TEST(TextHelpers, StartNumberOf) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  12 - Nov\xE1k Jan", "12"},
      {"v\x9A" "echny", "v\x9A" "echny"},
      {"12-3 - Kos", "12-3"},
      {" 7 - A - B", "7"},
      {"", ""},
      {"  X - ", "X"},
  };
  for (const auto& c : cases) EXPECT_EQ(StartNumberOf(c.in), c.out) << c.in;
}

// Padding is to four characters on the left, for "7", "A1" and "05" alike, while "0", "00", "X"
// and " X" stay as they are and longer texts are never cut.
TEST(TextHelpers, PadStartNumber) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"7", "   7"}, {"123", " 123"}, {"1234", "1234"}, {"12345", "12345"},
      {"0", "0"},    {"00", "00"},    {"", ""},         {"X", "X"},
      {" X", " X"},  {"A1", "  A1"},  {"05", "  05"},
  };
  for (const auto& c : cases) EXPECT_EQ(PadStartNumber(c.in), c.out) << c.in;
}

TEST(TextHelpers, PhotoStartNumbersReadOneWay) {
  const struct {
    std::string nums;
    std::vector<std::string> numbers;
  } cases[] = {
      {"5,12,31", {"5", "12", "31"}},
      {"5, 12", {"5", "12"}},
      {"5,,12", {"5", "12"}},
      {" ,3, ", {"3"}},
      {"", {}},
      {"112,5", {"112", "5"}},
  };
  // got is reused across cases, so each call must leave only the current case's numbers in it; its
  // views point into c.nums.
  std::vector<std::string_view> got;
  for (const auto& c : cases) {
    PhotoStartNumbers(c.nums, &got);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.numbers) << c.nums;
  }
}

}  // namespace
}  // namespace app
