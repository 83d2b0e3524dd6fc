// Date styles: the platform formats they set, blank pictures, the century
// window, and the conversions to and from the American form in every style
// and year width.
#include "support/date_style.h"

#include <gtest/gtest.h>

#include "platform/locale.h"
#include "support/date_fixture.h"

namespace tz {
namespace {

using DateStyleTest = tzt::DateTest;

// Style 5 is set before each case so every case changes an existing style. Styles 9, 200 and -1
// fall back to 0 and its "MM/dd/yy" format. Styles 4 and 8 share "dd.MM.yy".
TEST_F(DateStyleTest, ApplyingAStyleSetsThePlatformFormat) {
  struct Case {
    int style;
    bool four;
    int current;
    const char* format;
    char sep;
  } cases[] = {
      {0, false, 0, "MM/dd/yy", '/'},    {0, true, 0, "MM/dd/yyyy", '/'},
      {1, false, 1, "yy.MM.dd", '.'},    {1, true, 1, "yyyy.MM.dd", '.'},
      {2, false, 2, "dd/MM/yy", '/'},    {3, true, 3, "dd-MM-yyyy", '-'},
      {4, false, 4, "dd.MM.yy", '.'},    {5, true, 5, "dd.MM.yyyy", '.'},
      {8, false, 8, "dd.MM.yy", '.'},    {9, false, 0, "MM/dd/yy", '/'},
      {200, true, 0, "MM/dd/yyyy", '/'}, {-1, false, 0, "MM/dd/yy", '/'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    SetDateStyle(5);
    Use(c.style, c.four);
    EXPECT_EQ(DateStyle(), c.current);
    EXPECT_EQ(plat::ShortDateFormat(), c.format);
    EXPECT_EQ(plat::DateSeparator(), c.sep);
  }
}

// Each digit's place is a space between the style's separators. A four-digit year widens the year
// slot to four spaces, and style 1 puts the year first.
TEST_F(DateStyleTest, BlankPictures) {
  struct Case {
    int style;
    bool four;
    const char* picture;
  } cases[] = {
      {0, false, "  /  /  "},  {0, true, "  /  /    "}, {1, false, "  .  .  "},
      {1, true, "    .  .  "}, {2, false, "  /  /  "},  {3, true, "  -  -    "},
      {4, false, "  .  .  "},  {8, true, "  .  .    "}, {9, false, "  /  /  "},
  };
  for (const Case& c : cases) {
    SetFourDigitYear(c.four);
    EXPECT_EQ(BlankDatePicture(c.style), c.picture) << c.style << c.four;
  }
}

// The pivot is the current year minus 70. A two-digit year at or above the pivot's last two digits
// stays in the pivot's century; lower ones go to the next. With 2003 the pivot is 1933, so 32
// becomes 2032 and 33 becomes 1933. With 2170 the pivot is 2100, so 5 becomes 2105.
TEST_F(DateStyleTest, CenturyWindowFollowsTheCurrentYear) {
  struct Case {
    int current, yy, year;
    const char* digits;
  } cases[] = {
      {2003, 3, 2003, "20"},  {2003, 32, 2032, "20"}, {2003, 33, 1933, "19"},
      {2003, 50, 1950, "19"}, {2070, 0, 2000, "20"},  {2070, 99, 2099, "20"},
      {2069, 99, 1999, "19"}, {2069, 98, 2098, "20"}, {2170, 5, 2105, "21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.yy);
    SetYear(c.current);
    EXPECT_EQ(CenturyPivot(), c.current - 70);
    EXPECT_EQ(WidenTwoDigitYear(c.yy), c.year);
    EXPECT_EQ(CenturyDigits(c.yy), c.digits);
  }
  // The window stays where it was fixed until it is fixed again.
  SetYear(2003);
  // A later "today" of 2090 would move the pivot to 2020 and make 10 into 2110, but the window
  // fixed at 1933 still gives 2010.
  plat::SetTodayProvider([] { return plat::Ymd{2090, 1, 1}; });
  EXPECT_EQ(WidenTwoDigitYear(10), 2010);
}

// With four-digit years on, two digits are widened through the window, and other lengths are
// padded with zeros ("5" to "0005", "" to "0000"). With them off, the text is unchanged.
TEST_F(DateStyleTest, WidenYear) {
  struct Case {
    bool four;
    const char *in, *out;
  } cases[] = {
      {true, "03", "2003"},   {true, "50", "1950"}, {true, "5", "0005"},
      {true, "2003", "2003"}, {true, "", "0000"},   {true, "ab", "00ab"},
      {false, "03", "03"},    {false, "5", "5"},    {false, "2003", "2003"},
  };
  for (const Case& c : cases) {
    SetFourDigitYear(c.four);
    EXPECT_EQ(WidenYear(c.in), c.out) << c.in << c.four;
  }
}

TEST_F(DateStyleTest, ToAmericanDate) {
  struct Case {
    int style;
    bool four;
    std::string text, american;
  } cases[] = {
      {5, true, "31.12.03", "12/31/2003"},
      {5, true, "31.12.50", "12/31/1950"},
      {5, true, "31.12.32", "12/31/2032"},
      {5, true, "31.12.33", "12/31/1933"},
      {5, false, "31.12.2003", "12/31/2003"},
      {0, false, "12/31/03", "12/31/03"},
      {0, false, "1/2/3", "01/02/03"},
      {1, false, "03.12.31", "12/31/03"},
      {1, true, "3.1.2", "01/02/2003"},
      {2, false, "31/12/03", "12/31/03"},
      {3, false, "31-12-03", "12/31/03"},
      {4, false, "31.12.03", "12/31/03"},
      {8, true, "31.12.03", "12/31/2003"},
      {5, false, "31/12/03", "12/31/03"},  // "/" wins over the style's own separator
      {5, false, " 1 . 2 . 3 ", "02/01/03"},
      {5, false, "20031231", "20031231"},
      {5, false, "", ""},
      {5, false, " . . ", "  /  /  "},
      {5, true, " . . ", "  /  /    "},
      {1, false, "  .  .  ", "  /  /  "},
      {0, false, "123456/1/1", "1234/01/01"},
      {5, false, std::string("31.12.03\0junk", 13), "12/31/03"},
      {5, false, "31.12", "12/31/00"},
      {0, false, "1/2/3/4", "01/02/3/4"},
  };
  // Parts are reordered to month/day/year and padded to two digits. The year is widened when four
  // digits are on. Text with no separator comes back unchanged. Reading stops at a NUL byte. A
  // missing year reads as "00", and a first part longer than four characters is cut to four.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Use(c.style, c.four);
    EXPECT_EQ(ToAmericanDate(c.text), c.american);
  }
}

// Empty or blank input gives the style's blank picture. A four-digit year is kept even when
// four-digit years are off, and style 9 leaves the American form as it is.
TEST_F(DateStyleTest, FromAmericanDate) {
  struct Case {
    int style;
    bool four;
    const char *american, *text;
  } cases[] = {
      {3, false, "1/2/3", "02-01-03"},
      {0, false, "1/2/3", "01/02/03"},
      {1, true, "12/31/03", "2003.12.31"},
      {1, false, "12/31/03", "03.12.31"},
      {2, false, "12/31/03", "31/12/03"},
      {5, true, "12/31/03", "31.12.2003"},
      {7, false, "12/31/2003", "31.12.2003"},
      {5, true, "12/31/50", "31.12.1950"},
      {9, false, "12/31/03", "12/31/03"},
      {1, true, "  /  /  ", "    .  .  "},
      {3, false, "", "  -  -  "},
      {6, false, " / / ", "  .  .  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.american);
    Use(c.style, c.four);
    EXPECT_EQ(FromAmericanDate(c.american), c.text);
  }
}

// Every style and year width, both ways, through a date in each century
// half of the window.
TEST_F(DateStyleTest, EveryStyleRoundTrips) {
  for (int style = 0; style <= 9; ++style) {
    for (bool four : {false, true}) {
      Use(style, four);
      for (const char* american : {"12/31/2003", "01/02/1950", "02/29/2000"}) {
        SCOPED_TRACE(testing::Message() << style << " " << four << " " << american);
        // Erasing two characters at offset 6 drops the century: "12/31/2003" becomes "12/31/03".
        std::string short_form = std::string(american).erase(6, 2);
        std::string input = four ? american : short_form;
        std::string text = FromAmericanDate(input);
        // The style's form keeps the input's length, and converting back gives the input again.
        EXPECT_EQ(text.size(), input.size());
        EXPECT_EQ(ToAmericanDate(text), input);
        // A two-digit year is widened by the window when four digits are on.
        EXPECT_EQ(ToAmericanDate(FromAmericanDate(short_form)), input);
      }
      // The blank picture converts to the style's picture and back unchanged.
      std::string blank = FromAmericanDate(BlankDatePicture(0));
      EXPECT_EQ(blank, BlankDatePicture(style));
      EXPECT_EQ(ToAmericanDate(blank), BlankDatePicture(0));
    }
  }
}

// InitDateSettings picks the style and the number separators from the language and territory. Both
// cs/CZ and an empty locale fall back to style 0.
TEST_F(DateStyleTest, StartUpSettingsFromTheLanguage) {
  struct Case {
    const char *language, *territory;
    int style;
    char decimal, thousands;
  } cases[] = {
      {"de", "DE", 5, ',', '.'}, {"en", "US", 0, '.', ','}, {"en", "GB", 2, '.', ','},
      {"es", "ES", 6, ',', '.'}, {"fr", "CA", 7, '.', ','}, {"fr", "FR", 4, ',', '.'},
      {"it", "IT", 3, ',', '.'}, {"ru", "RU", 8, '.', ' '}, {"cs", "CZ", 0, '.', ','},
      {"", "", 0, '.', ','},
  };
  plat::UserLocale saved = plat::GetUserLocale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    plat::UserLocale l = saved;
    l.language = c.language;
    l.territory = c.territory;
    plat::SetUserLocale(l);
    // SetYear(2040) fixes the pivot at 1970. InitDateSettings must keep that pivot and turn
    // four-digit years off.
    SetYear(2040);
    plat::SetShortDateFormat("untouched", '#');
    SetFourDigitYear(true);
    // Calling it twice checks that a repeated call gives the same settings.
    InitDateSettings();
    InitDateSettings();
    EXPECT_EQ(DateStyle(), c.style);
    EXPECT_EQ(DecimalSeparator(), c.decimal);
    EXPECT_EQ(ThousandsSeparator(), c.thousands);
    EXPECT_FALSE(FourDigitYear());
    EXPECT_EQ(CenturyPivot(), 1970);
    // The platform's date format and separator are left as they were set just above.
    EXPECT_EQ(plat::ShortDateFormat(), "untouched");
    EXPECT_EQ(plat::DateSeparator(), '#');
  }
  // The user's locale is put back for the tests that follow.
  plat::SetUserLocale(saved);
}

}  // namespace
}  // namespace tz
