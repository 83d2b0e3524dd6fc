// Date functions: leap years, the date check and its normalised form,
// weekdays against the standard library's calendar, the sortable form, the
// date parts and the names in every language, byte for byte.
#include "support/date_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/locale.h"
#include "support/date_fixture.h"

namespace tz {
namespace {

using TimeDateTest = tzt::DateTest;

// A year is a leap year when it divides by 4, except centuries that do not divide by 400. So 1900
// and 2100 are not, while 2000 is.
TEST_F(TimeDateTest, LeapYearsAndFloorMod) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2003));
  // FloorMod returns a result with the divisor's sign. For example, -7 = 3 x (-3) + 2 gives 2, and
  // 7 by -3 gives -2. A zero divisor returns a unchanged (5, 0 gives 5). LLONG_MIN by -1 gives 0
  // without overflow. LLONG_MIN by 7 gives 6, since 2^63 leaves 1 when divided by 7.
  struct Case {
    long long a, b, r;
  } cases[] = {{7, 3, 1},  {-7, 3, 2}, {7, -3, -2}, {-7, -3, -1},       {6, 3, 0},
               {-6, 3, 0}, {5, 0, 5},  {0, 7, 0},   {LLONG_MIN, -1, 0}, {LLONG_MIN, 7, 6}};
  for (const Case& c : cases) EXPECT_EQ(FloorMod(c.a, c.b), c.r) << c.a << " " << c.b;
}

TEST_F(TimeDateTest, SecondsSinceStartFollowsTheTick) {
  // A tick of 12345999 must yield 12345 seconds, so the tick is divided by 1000 and truncated.
  plat::SetTickProvider([] { return uint64_t{12345999}; });
  EXPECT_EQ(SecondsSinceStart(), 12345u);
  // The default tick provider is put back so later tests see the real clock.
  plat::SetTickProvider(nullptr);
}

TEST_F(TimeDateTest, CheckDateText) {
  // The current year fixes the century window that decides which century a two-digit year falls
  // in. That in turn decides whether 29 February passes.
  struct Case {
    int style;
    bool four;
    int current;
    std::string in;
    bool ok;
    std::string out;  // the normalised text, or the unchanged input
  } cases[] = {
      {0, false, 2003, "02/29/2004", true, "02/29/04"},
      {0, false, 2003, "02/29/2003", false, "02/29/2003"},
      {0, false, 2003, "04/31/2003", false, "04/31/2003"},
      {0, false, 2003, "  /  /  ", true, "  /  /  "},
      {0, false, 2003, " / / ", true, "  /  /  "},
      {0, true, 2003, "02/29/04", true, "02/29/2004"},
      {0, false, 2003, " 12/31/03 ", true, "12/31/03"},
      {0, false, 2003, "1/2/3", true, "01/02/03"},
      {0, false, 2003, "13/01/03", false, "13/01/03"},
      {0, false, 2003, "00/10/03", false, "00/10/03"},
      {0, false, 2003, "01/00/03", false, "01/00/03"},
      {0, false, 2003, "01/32/03", false, "01/32/03"},
      {0, false, 2003, "02/30/04", false, "02/30/04"},
      {0, false, 2003, "06/31/04", false, "06/31/04"},
      {0, false, 2003, "07/31/04", true, "07/31/04"},
      {0, false, 2003, "+1/05/03", false, "+1/05/03"},
      {0, false, 2003, "1a/05/03", false, "1a/05/03"},
      {0, false, 2003, "1/2/123", false, "1/2/123"},
      {0, false, 2003, "1/2/3/4", false, "1/2/3/4"},
      {0, false, 2003, "abc", false, "abc"},
      {0, false, 2003, "", false, ""},
      // 29 February of "00": 2000 in the window of 2003, 2100 in that of 2071.
      {0, false, 2003, "02/29/00", true, "02/29/00"},
      {0, false, 2071, "02/29/00", false, "02/29/00"},
      {5, false, 2003, "31.12.2003", true, "31.12.03"},
      {5, true, 2003, "1.2.3", true, "01.02.2003"},
      {5, false, 2003, " . . ", true, "  .  .  "},
      {5, true, 2003, "", false, ""},
      {5, false, 2003, "29.2.2003", false, "29.2.2003"},
      {1, false, 2003, "03.12.31", true, "03.12.31"},
      {1, true, 2003, "3.2.1", true, "2003.02.01"},
      {2, false, 2003, "31/12/03", true, "31/12/03"},
      {3, true, 2003, "31-12-50", true, "31-12-1950"},
      {8, false, 2003, "1.1.00", true, "01.01.00"},
      {5, false, 2003, "31.12.2003 and more", true, "31.12.03"},
  };
  // A valid date is rewritten in the style's year width: "02/29/2004" becomes "02/29/04" with two
  // digits, and "02/29/04" becomes "02/29/2004" with four. Parts are padded to two digits and
  // surrounding spaces are dropped. Text after a valid date is cut off. A rejected text is left
  // exactly as given. Blank pictures pass even when shortened, as " / / " does.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.four << " '" << c.in << "'");
    // SetYear comes before Use so the window is fixed before the text is checked. With 2003 the
    // pivot is 1933, so "00" is 2000, a leap year. With 2071 it is 2100, which is not.
    SetYear(c.current);
    Use(c.style, c.four);
    std::string text = c.in;
    EXPECT_EQ(CheckDateText(text), c.ok);
    EXPECT_EQ(text, c.out);
  }
}

// Every day from 1 January 1901 to 31 December 2099, in the American form
// with four digits and in style 5 with two, against the standard calendar.
TEST_F(TimeDateTest, DayOfWeekMatchesTheCalendar) {
  using namespace std::chrono;
  SetYear(2050);  // the window 1980 to 2079 for the two-digit texts
  // Walks every calendar day of the two centuries, one day at a time, through the standard
  // library's sys_days.
  for (sys_days d = sys_days{year{1901} / 1 / 1}; d <= sys_days{year{2099} / 12 / 31};
       d += days{1}) {
    year_month_day ymd{d};
    int y = int(ymd.year()), m = unsigned(ymd.month()), dd = unsigned(ymd.day());
    // c_encoding counts Sunday as 0, so adding 1 gives the numbering DayOfWeek uses, 1 for Sunday
    // through 7 for Saturday.
    int expected = int(weekday{d}.c_encoding()) + 1;
    char buf[32];
    // The four-digit American form is checked for every year. The two-digit style 5 form is
    // checked only inside the window, because outside it the two digits widen to the other
    // century.
    Use(0, true);
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, dd, y);
    ASSERT_EQ(DayOfWeek(buf), expected) << buf;
    if (y >= 1980 && y <= 2079) {
      Use(5, false);
      // Day and month are written without padding, so unpadded parts are read as well.
      std::snprintf(buf, sizeof buf, "%d.%d.%02d", dd, m, y % 100);
      ASSERT_EQ(DayOfWeek(buf), expected) << buf;
    }
  }
  Use(0, false);
  // 1 January 2000 was a Saturday, 7. A four-digit year is read even with two-digit years set.
  EXPECT_EQ(DayOfWeek("01/01/2000"), 7);
  // Not a date at all still answers a weekday.
  for (const char* junk : {"", "xyz", "  /  /  ", "99/99/99999999999999"}) {
    // Any input, however malformed, gets an answer from 1 to 7 rather than a failure.
    int d = DayOfWeek(junk);
    EXPECT_GE(d, 1) << junk;
    EXPECT_LE(d, 7) << junk;
  }
}

// The fixture's year 2003 puts the pivot at 1933, so "50" sorts as 1950 and "03" as 2003. MonthOf,
// DayOf and YearOf return the numbers as written: "03" gives 3, not 2003. Blank texts sort as
// eight spaces with zero parts. "ab/cd/ef" keeps its letters, with "00" standing for the century,
// and its parts read as 0.
TEST_F(TimeDateTest, SortTextAndParts) {
  struct Case {
    int style;
    bool four;
    const char* text;
    const char* sort;
    int month, day, year;
  } cases[] = {
      {0, false, "12/24/03", "20031224", 12, 24, 3},
      {0, false, "12/24/50", "19501224", 12, 24, 50},
      {0, true, "12/24/2003", "20031224", 12, 24, 2003},
      {5, true, "24.12.1950", "19501224", 12, 24, 1950},
      {5, false, "24.12.03", "20031224", 12, 24, 3},
      {1, false, "03.12.24", "20031224", 12, 24, 3},
      {3, false, "1-2-3", "20030201", 2, 1, 3},
      {0, false, "  /  /  ", "        ", 0, 0, 0},
      {5, true, "  .  .    ", "        ", 0, 0, 0},
      {0, false, "ab/cd/ef", "00efabcd", 0, 0, 0},
      {0, false, "", "        ", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Use(c.style, c.four);
    EXPECT_EQ(DateToSortText(c.text), c.sort);
    EXPECT_EQ(MonthOf(c.text), c.month);
    EXPECT_EQ(DayOf(c.text), c.day);
    EXPECT_EQ(YearOf(c.text), c.year);
  }
}

// The names of each language from their UTF-8 spelling, converted to the
// OEM page the engine stores them in and padded to the language's widths.
TEST_F(TimeDateTest, NamesInEveryLanguage) {
  struct Language {
    int style;
    int codepage;  // 0: plain ASCII
    // Each stored name is padded with spaces to these widths, one for day names and one for month
    // names.
    int day_width, month_width;
    std::vector<std::string> days, months;
  };
  // The day lists start with Sunday to match the dates used below, which begin on a Sunday.
  const std::vector<std::string> english_days = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
  const std::vector<std::string> english_months = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
  const std::vector<std::string> french_days = {"Dimanche", "Lundi",    "Mardi", "Mercredi",
                                                "Jeudi",    "Vendredi", "Samedi"};
  // The UTF-8 literal is split before "cembre" because a hex escape would otherwise take the
  // following 'c' as one more hex digit.
  const std::vector<std::string> french_months = {"Janvier",
                                                  "F\xC3\xA9vrier",
                                                  "Mars",
                                                  "Avril",
                                                  "Mai",
                                                  "Juin",
                                                  "Juillet",
                                                  "Ao\xC3\xBBt",
                                                  "Septembre",
                                                  "Octobre",
                                                  "Novembre",
                                                  "D\xC3\xA9"
                                                  "cembre"};
  // Styles 4 and 7 share the French names. Languages with code page 0 are compared as written.
  const Language languages[] = {
      {0, 0, 9, 9, english_days, english_months},
      {1, 0, 9, 9, english_days, english_months},
      {2, 0, 9, 9, english_days, english_months},
      {3,
       0,
       9,
       9,
       {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
       {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
        "Settembre", "Ottobre", "Novembre", "Dicembre"}},
      {4, 850, 8, 9, french_days, french_months},
      {7, 850, 8, 9, french_days, french_months},
      {5,
       850,
       10,
       9,
       {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
       {"Januar", "Februar", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli", "August", "September",
        "Oktober", "November", "Dezember"}},
      {6,
       0,
       9,
       10,
       {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
       {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
        "Octubre", "Noviembre", "Diciembre"}},
      {8,
       866,
       11,
       8,
       {"\xD0\x92\xD0\xBE\xD1\x81\xD0\xBA\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD0\xBD\xD1\x8C\xD0\xB5",
        "\xD0\x9F\xD0\xBE\xD0\xBD\xD0\xB5\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB8\xD0\xBA",
        "\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBD\xD0\xB8\xD0\xBA",
        "\xD0\xA1\xD1\x80\xD0\xB5\xD0\xB4\xD0\xB0",
        "\xD0\xA7\xD0\xB5\xD1\x82\xD0\xB2\xD0\xB5\xD1\x80\xD0\xB3",
        "\xD0\x9F\xD1\x8F\xD1\x82\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0",
        "\xD0\xA1\xD1\x83\xD0\xB1\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0"},
       {"\xD0\xAF\xD0\xBD\xD0\xB2\xD0\xB0\xD1\x80\xD1\x8C",
        "\xD0\xA4\xD0\xB5\xD0\xB2\xD1\x80\xD0\xB0\xD0\xBB\xD1\x8C",
        "\xD0\x9C\xD0\xB0\xD1\x80\xD1\x82", "\xD0\x90\xD0\xBF\xD1\x80\xD0\xB5\xD0\xBB\xD1\x8C",
        "\xD0\x9C\xD0\xB0\xD0\xB9", "\xD0\x98\xD1\x8E\xD0\xBD\xD1\x8C",
        "\xD0\x98\xD1\x8E\xD0\xBB\xD1\x8C", "\xD0\x90\xD0\xB2\xD0\xB3\xD1\x83\xD1\x81\xD1\x82",
        "\xD0\xA1\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8F\xD0\xB1\xD1\x80\xD1\x8C",
        "\xD0\x9E\xD0\xBA\xD1\x82\xD1\x8F\xD0\xB1\xD1\x80\xD1\x8C",
        "\xD0\x9D\xD0\xBE\xD1\x8F\xD0\xB1\xD1\x80\xD1\x8C",
        "\xD0\x94\xD0\xB5\xD0\xBA\xD0\xB0\xD0\xB1\xD1\x80\xD1\x8C"}},
  };
  // Each name is converted to the language's code page and must fit the width before it is padded
  // with spaces to it.
  auto stored = [](int codepage, const std::string& utf8, int width) {
    std::string s = utf8;
    if (codepage != 0) {
      EXPECT_TRUE(plat::FromUtf8(codepage, utf8, &s)) << utf8;
    }
    EXPECT_LE(s.size(), size_t(width)) << utf8;
    s.resize(width, ' ');
    return s;
  };
  for (const Language& l : languages) {
    SCOPED_TRACE(l.style);
    Use(l.style, true);
    // 28 December 2003 was a Sunday.
    for (int i = 0; i < 7; ++i) {
      // For i below 4 the dates are 28 to 31 December 2003. After that, i = 4 gives "01/01/2004",
      // up to 3 January. Each date is first put into the style's own form.
      std::string date = FromAmericanDate(i < 4 ? "12/" + std::to_string(28 + i) + "/2003"
                                                : "01/0" + std::to_string(i - 3) + "/2004");
      EXPECT_EQ(DayName(date), stored(l.codepage, l.days[i], l.day_width)) << date;
    }
    for (int m = 1; m <= 12; ++m) {
      // The 15th of each month in 2003 names that month.
      std::string date = FromAmericanDate(std::to_string(m) + "/15/2003");
      EXPECT_EQ(MonthName(date), stored(l.codepage, l.months[m - 1], l.month_width)) << date;
    }
    // A blank date gives 10 spaces for the day and 9 for the month in every language, whatever
    // that language's widths are.
    EXPECT_EQ(DayName(BlankDatePicture(l.style)), std::string(10, ' '));
    EXPECT_EQ(MonthName(BlankDatePicture(l.style)), std::string(9, ' '));
  }
  Use(5, false);
  // "Sonntag" has 7 letters and is padded to style 5's day width of 10, with a two-digit year this
  // time.
  EXPECT_EQ(DayName("28.12.03"), "Sonntag   ");
  Use(4, false);
  // The expected text is the stored bytes for style 4, padded to the month width 9.
  EXPECT_EQ(MonthName("01.02.03"), "F\x82vrier  ");
  EXPECT_EQ(MonthName("01.12.03"),
            "D\x82"
            "cembre ");
  Use(8, false);
  EXPECT_EQ(MonthName("01.05.03"), "\x8C\xA0\xA9     ");
  Use(0, false);
  // Month 13 is no month, so the name is 9 spaces.
  EXPECT_EQ(MonthName("13/01/03"), std::string(9, ' '));
}

}  // namespace
}  // namespace tz
