// Classes: UserLocale, Ymd.
// The user's locale as the engine needs it: language, the short date format
// and its separator, number separators, today's date and a millisecond
// tick. Everything here can be replaced by tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat {

struct UserLocale {
  std::string language;           // ISO 639, lower case: "cs", "de", "en"; "" for C/POSIX
  std::string territory;          // ISO 3166, upper case: "CZ", "US"; may be empty
  std::string short_date_format;  // e.g. "dd.MM.yyyy"
  char date_separator = '.';
  char decimal_separator = '.';
  char thousands_separator = ',';
};

// Read once from LANG/LC_* and nl_langinfo.
const UserLocale& GetUserLocale();
void SetUserLocale(const UserLocale& locale);  // tests, and the app's refinement

// The parts of a locale name such as "cs_CZ.UTF-8@euro": language "cs",
// territory "CZ". "C", "POSIX" and anything that is not a language code give
// an empty language.
void ParseLocaleName(const std::string& name, std::string* language, std::string* territory);
// A strftime date format ("%d.%m.%Y", "%-d.%-m.%Y") in the short date format
// notation (d, dd, M, MM, yy, yyyy); "" when it holds anything else.
std::string DateFormatFromStrftime(const std::string& fmt);
// The locale named by the first non-empty of LC_ALL, LC_MESSAGES and LANG
// (null for unset): from the installed locale when there is one, else from
// a fixed table of the languages the product knows (the C locale and
// unknown languages are treated as Czech).
UserLocale LocaleFromEnvironment(const char* lc_all, const char* lc_messages, const char* lang);

// The platform's short date format and date separator, which the engine's
// date styles overwrite (they start from the user's locale).
std::string ShortDateFormat();
char DateSeparator();
void SetShortDateFormat(const std::string& format, char separator);
// Back to the user's locale's format (tests).
void ResetShortDateFormat();
// What SetShortDateFormat put in force (format and separator), or nothing
// while the user's locale's format holds: taken before something changes it
// and given back to RestoreShortDateFormat afterwards.
struct ShortDateSetting {
  std::optional<std::string> format;
  char separator = '.';
  bool operator==(const ShortDateSetting&) const = default;
};
ShortDateSetting CurrentShortDateSetting();
void RestoreShortDateSetting(const ShortDateSetting& setting);

struct Ymd {
  int year = 0, month = 0, day = 0;
};
Ymd Today();
// Milliseconds since an arbitrary fixed point (monotonic).
uint64_t TickMs();
// Tests replace the clock and the tick; an empty function restores them.
void SetTodayProvider(std::function<Ymd()> provider);
void SetTickProvider(std::function<uint64_t()> provider);

}  // namespace plat
