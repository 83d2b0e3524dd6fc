// Every text and date function on arbitrary bytes: short texts built from
// the characters that matter to the parsers plus random bytes, in every
// date style. The answers keep their documented shapes; the sanitizer build
// checks that nothing reads or writes out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/date_fixture.h"
#include "support/date_style.h"
#include "support/date_conversion.h"
#include "support/helpers.h"

namespace tz {
namespace {

using AnyBytesTest = tzt::DateTest;

std::string RandomText(std::mt19937& rng) {
  static const char kUseful[] =
      "0123456789/-.,+$ \t\xFF\x9A"
      "aZ";
  std::uniform_int_distribution<int> len(0, 24), pick(0, 3), any(0, 255),
      useful(0, sizeof kUseful - 2);
  std::string s(len(rng), '\0');
  for (char& c : s) c = pick(rng) == 0 ? char(any(rng)) : kUseful[useful(rng)];
  return s;
}

TEST_F(AnyBytesTest, AnswersKeepTheirShape) {
  std::mt19937 rng(20031224);
  for (int i = 0; i < 20000; ++i) {
    std::string text = RandomText(rng), other = RandomText(rng);
    SCOPED_TRACE(testing::Message() << i);
    Use(i % 10, (i / 10) % 2 == 1);
    SetNumberSeparators(i % 3 == 0 ? ',' : '.', i % 3 == 0 ? '.' : ',');

    std::string checked = text;
    if (CheckDateText(checked)) {
      EXPECT_LE(checked.size(), 10u);
      std::string again = checked;
      EXPECT_TRUE(CheckDateText(again)) << checked;
      EXPECT_EQ(again, checked);
    } else {
      EXPECT_EQ(checked, text);
    }
    int dow = DayOfWeek(text);
    EXPECT_GE(dow, 1);
    EXPECT_LE(dow, 7);
    EXPECT_EQ(DateToSortText(text).size(), 8u);
    EXPECT_LE(DayName(text).size(), 11u);
    EXPECT_LE(MonthName(text).size(), 10u);
    EXPECT_GE(MonthOf(text) + DayOf(text) + YearOf(text), 0);
    // Three parts of at most four characters and two separators.
    EXPECT_LE(ToAmericanDate(text).size(), std::max<size_t>(text.size(), 14));
    EXPECT_LE(FromAmericanDate(text).size(), 14u);

    int n = int(rng() % 9) - 4;
    int pos = NthPos(n, other.substr(0, 3), text);
    EXPECT_GE(pos, 0);
    EXPECT_LE(pos, int(text.size()));
    EXPECT_LE(CountOccurrences(other.substr(0, 2), text), int(text.size()));
    std::string command = text;
    ExtractOption(" " + other.substr(0, 3), command);
    EXPECT_LE(command.size(), text.size());
    int16_t small = TextToSmallInt(text);
    EXPECT_EQ(TextToSmallInt(text), small);
    int32_t value = TextToLong(text);
    EXPECT_EQ(TextToLong(text), value);
    std::string clean = text;
    CleanNumberText(clean);
    EXPECT_LE(clean.size(), text.size() + 2);
  }
}

}  // namespace
}  // namespace tz
