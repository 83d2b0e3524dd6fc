// The user's locale: locale names, the choice among LC_ALL, LC_MESSAGES and
// LANG, date formats from strftime formats or from the fixed table, the
// platform's short date format, and the replaceable clock and tick.
#include "platform/locale.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

// The language and territory are split at '_' and cut before '.' or '@', with the case normalised
// (DE_de gives de, DE). C, POSIX, C.UTF-8 and empty names give nothing, as do names with
// non-letters in the language. A bad territory alone is dropped. Both outputs start as "junk" to
// prove they are always overwritten.
TEST(LocaleTest, ParsesLocaleNames) {
  struct Case {
    const char* name;
    const char* language;
    const char* territory;
  } cases[] = {
      {"cs_CZ.UTF-8", "cs", "CZ"},
      {"de_DE@euro", "de", "DE"},
      {"en_US", "en", "US"},
      {"fr", "fr", ""},
      {"ru_RU.KOI8-R", "ru", "RU"},
      {"sr_RS@latin", "sr", "RS"},
      {"DE_de.utf8", "de", "DE"},
      {"C", "", ""},
      {"POSIX", "", ""},
      {"C.UTF-8", "", ""},
      {"", "", ""},
      {"../../x", "", ""},
      {"c1_ZZ", "", ""},
      {"cs_C/Z", "cs", ""},
  };
  for (const Case& c : cases) {
    std::string language = "junk", territory = "junk";
    ParseLocaleName(c.name, &language, &territory);
    EXPECT_EQ(language, c.language) << c.name;
    EXPECT_EQ(territory, c.territory) << c.name;
  }
}

// %d gives dd, while %-d and %e give d; %Y gives yyyy, and %D and %F expand. Spaces after
// separators and a trailing separator are dropped. Formats lacking day, month or year, or
// containing names, times, a bare or unfinished % or a non-ASCII byte, give "".
TEST(LocaleTest, DateFormatsFromStrftime) {
  struct Case {
    const char* strftime;
    const char* format;
  } cases[] = {
      {"%d.%m.%Y", "dd.MM.yyyy"},
      {"%-d.%-m.%Y", "d.M.yyyy"},
      {"%e.%m.%Y", "d.MM.yyyy"},
      {"%m/%d/%y", "MM/dd/yy"},
      {"%D", "MM/dd/yy"},
      {"%F", "yyyy-MM-dd"},
      {"%Y. %m. %d.", "yyyy.MM.dd"},
      {"%d.%m.%Y.", "dd.MM.yyyy"},
      {"%A %d %B %Y", ""},
      {"%H:%M", ""},
      {"%d.%m", ""},
      {"%", ""},
      {"%-", ""},
      {"", ""},
      {"%d.%m.%Y\xC3\xA9", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DateFormatFromStrftime(c.strftime), c.format) << c.strftime;
}

// Codeset names that no machine has, so that the fixed table answers.
TEST(LocaleTest, EnvironmentOrderAndFixedTable) {
  struct Case {
    const char *lc_all, *lc_messages, *lang;
    const char *language, *territory, *format;
    char date_sep, decimal, thousands;
  } cases[] = {
      {"de_DE.NOSUCHSET", "fr_FR.NOSUCHSET", "cs_CZ.NOSUCHSET", "de", "DE", "dd.MM.yyyy", '.', ',',
       '.'},
      {nullptr, "fr_FR.NOSUCHSET", "cs_CZ.NOSUCHSET", "fr", "FR", "dd/MM/yyyy", '/', ',', ' '},
      {"", "", "en_US.NOSUCHSET", "en", "US", "M/d/yyyy", '/', '.', ','},
      {nullptr, nullptr, "cs_CZ.NOSUCHSET", "cs", "CZ", "d.M.yyyy", '.', ',', ' '},
      {nullptr, nullptr, "ru_RU.NOSUCHSET", "ru", "RU", "dd.MM.yyyy", '.', ',', ' '},
      {nullptr, nullptr, "ja_JP.NOSUCHSET", "ja", "JP", "d.M.yyyy", '.', ',', ' '},
      {nullptr, nullptr, nullptr, "", "", "d.M.yyyy", '.', ',', ' '},
      {nullptr, nullptr, "C", "", "", "d.M.yyyy", '.', ',', ' '},
      {"C.UTF-8", nullptr, "de_DE.NOSUCHSET", "", "", "d.M.yyyy", '.', ',', ' '},
  };
  // LC_ALL wins, then LC_MESSAGES, then LANG, with empty strings treated as unset. A C locale
  // found first stops the search, so C.UTF-8 hides de_DE. Unknown languages such as ja keep their
  // names but get the default d.M.yyyy with '.', ',' and ' '.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "(unset)");
    UserLocale l = LocaleFromEnvironment(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(l.language, c.language);
    EXPECT_EQ(l.territory, c.territory);
    EXPECT_EQ(l.short_date_format, c.format);
    EXPECT_EQ(l.date_separator, c.date_sep);
    EXPECT_EQ(l.decimal_separator, c.decimal);
    EXPECT_EQ(l.thousands_separator, c.thousands);
  }
}

// SetShortDateFormat overrides the format and separator, and ResetShortDateFormat returns to the
// user locale's values. The locale is process-wide, so it is saved and restored.
TEST(LocaleTest, ShortDateFormatIsOverwrittenAndRestored) {
  UserLocale saved = GetUserLocale();
  UserLocale l = saved;
  l.short_date_format = "d.M.yyyy";
  l.date_separator = '.';
  SetUserLocale(l);
  ResetShortDateFormat();
  EXPECT_EQ(ShortDateFormat(), "d.M.yyyy");
  SetShortDateFormat("MM/dd/yy", '/');
  EXPECT_EQ(ShortDateFormat(), "MM/dd/yy");
  EXPECT_EQ(DateSeparator(), '/');
  ResetShortDateFormat();
  EXPECT_EQ(DateSeparator(), '.');
  SetUserLocale(saved);
}

// The providers replace Today and TickMs, and passing nullptr restores the system clock. Two real
// ticks may be equal but never go backwards.
TEST(LocaleTest, ClockAndTickAreReplaceable) {
  SetTodayProvider([] { return Ymd{2003, 12, 24}; });
  SetTickProvider([] { return uint64_t{123456789}; });
  EXPECT_EQ(Today().year, 2003);
  EXPECT_EQ(Today().month, 12);
  EXPECT_EQ(Today().day, 24);
  EXPECT_EQ(TickMs(), 123456789u);
  SetTodayProvider(nullptr);
  SetTickProvider(nullptr);
  Ymd real = Today();
  EXPECT_GE(real.year, 2024);
  EXPECT_GE(real.month, 1);
  EXPECT_LE(real.month, 12);
  EXPECT_GE(real.day, 1);
  EXPECT_LE(real.day, 31);
  uint64_t a = TickMs(), b = TickMs();
  EXPECT_LE(a, b);
  EXPECT_NE(a, 123456789u);
}

}  // namespace
}  // namespace plat
