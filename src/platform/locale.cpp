// The user's locale: language and territory from the environment, the short
// date format and the separators from the installed locale (or a fixed
// table for the languages the product knows), the platform's current short
// date format that the engine's date styles overwrite, today's date and a
// monotonic millisecond tick. Tests replace the clock and the tick.
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace plat {
namespace {

// Process-wide settings, all guarded by g_mutex. user is read from the environment on first use;
// while short_date_format is empty, date_separator is ignored and both come from user; empty today
// and tick functions mean the real clock and tick.
struct State {
  std::optional<UserLocale> user;
  std::optional<std::string> short_date_format;
  char date_separator = '.';
  std::function<Ymd()> today;
  std::function<uint64_t()> tick;
};

std::mutex g_mutex;

State& S() {
  static State s;
  return s;
}

// One row of the fixed table: the short date format and the date, decimal and thousands separators
// for a language, optionally limited to one territory.
struct Fallback {
  const char* language;
  const char* territory;  // nullptr: any
  const char* format;
  char date_sep, decimal, thousands;
};

// The languages the product knows, for machines where the user's locale is
// not installed. The first entry is the product's home and also stands for
// the C locale and every unknown language.
constexpr Fallback kFallbacks[] = {
    {"cs", nullptr, "d.M.yyyy", '.', ',', ' '},   {"sk", nullptr, "d.M.yyyy", '.', ',', ' '},
    {"pl", nullptr, "dd.MM.yyyy", '.', ',', ' '}, {"hu", nullptr, "yyyy.MM.dd", '.', ',', ' '},
    {"sl", nullptr, "d.M.yyyy", '.', ',', '.'},   {"hr", nullptr, "d.M.yyyy", '.', ',', '.'},
    {"de", nullptr, "dd.MM.yyyy", '.', ',', '.'}, {"en", "US", "M/d/yyyy", '/', '.', ','},
    {"en", nullptr, "dd/MM/yyyy", '/', '.', ','}, {"fr", "CA", "yyyy-MM-dd", '-', ',', ' '},
    {"fr", nullptr, "dd/MM/yyyy", '/', ',', ' '}, {"it", nullptr, "dd/MM/yyyy", '/', ',', '.'},
    {"es", nullptr, "dd/MM/yyyy", '/', ',', '.'}, {"pt", nullptr, "dd/MM/yyyy", '/', ',', '.'},
    {"nl", nullptr, "d-M-yyyy", '-', ',', '.'},   {"da", nullptr, "dd-MM-yyyy", '-', ',', '.'},
    {"sv", nullptr, "yyyy-MM-dd", '-', ',', ' '}, {"no", nullptr, "dd.MM.yyyy", '.', ',', ' '},
    {"nb", nullptr, "dd.MM.yyyy", '.', ',', ' '}, {"nn", nullptr, "dd.MM.yyyy", '.', ',', ' '},
    {"fi", nullptr, "d.M.yyyy", '.', ',', ' '},   {"ru", nullptr, "dd.MM.yyyy", '.', ',', ' '},
};

// The first matching row wins, so a territory row must stand before its language's general row:
// en_GB skips the en/US row and takes dd/MM/yyyy. No match, including an empty language, gives the
// first row.
const Fallback& FallbackFor(const std::string& language, const std::string& territory) {
  for (const Fallback& f : kFallbacks)
    if (language == f.language && (f.territory == nullptr || territory == f.territory)) return f;
  return kFallbacks[0];
}

// A one-byte separator from a locale string; multi-byte ones (such as the
// narrow no-break space of UTF-8 locales) become a blank.
std::optional<char> SeparatorChar(const char* s) {
  // nullopt when the locale gives nothing, so the caller keeps the table's separator.
  if (s == nullptr || s[0] == '\0') return std::nullopt;
  if (s[1] == '\0' && static_cast<unsigned char>(s[0]) < 128) return s[0];
  return ' ';
}

// The first character that is not d, M or y: "yyyy.MM.dd" gives '.'; a format of letters only
// gives fallback.
char FirstSeparator(const std::string& format, char fallback) {
  for (char c : format)
    if (c != 'd' && c != 'M' && c != 'y') return c;
  return fallback;
}

uint64_t RealTick() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// struct tm counts years from 1900 and months from 0, hence the corrections.
Ymd RealToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Ymd{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace

// Both outputs are cleared first, so an invalid name leaves them empty. The name is cut at the
// first '.' or '@', then split at '_'; a territory with other than letters and digits is dropped
// while the language is kept.
void ParseLocaleName(const std::string& name, std::string* language, std::string* territory) {
  language->clear();
  territory->clear();
  size_t end = name.find_first_of(".@");
  std::string base = name.substr(0, end);
  size_t us = base.find('_');
  std::string lang = base.substr(0, us);
  std::string terr = us == std::string::npos ? std::string() : base.substr(us + 1);
  if (lang.size() < 2 || lang.size() > 3) return;  // also "C" and "POSIX"
  for (char c : lang)
    if (!std::isalpha(static_cast<unsigned char>(c))) return;
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  *language = lang;
  for (char c : terr)
    if (!std::isalnum(static_cast<unsigned char>(c))) return;
  for (char& c : terr) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  *territory = terr;
}

// Any other conversion, a dangling '%', a literal letter or a non-ASCII byte makes the result
// empty. "%-d.%-m.%Y" gives "d.M.yyyy"; "%Y. %m. %d." gives "yyyy.MM.dd." and then "yyyy.MM.dd"
// once trailing separators are cut.
std::string DateFormatFromStrftime(const std::string& fmt) {
  std::string out;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 128)
        return "";
      // Blanks after a separator ("%Y. %m. %d.") are left out.
      if (c != ' ') out.push_back(c);
      continue;
    }
    if (++i >= fmt.size()) return "";
    bool no_pad = false;
    // '-' asks for no padding and gives the one-letter form; '_' pads with blanks and keeps the
    // two-letter form.
    if (fmt[i] == '-' || fmt[i] == '_') {
      no_pad = fmt[i] == '-';
      if (++i >= fmt.size()) return "";
    }
    switch (fmt[i]) {
      case 'd': out += no_pad ? "d" : "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += no_pad ? "M" : "MM"; break;
      case 'Y': out += "yyyy"; break;
      case 'y': out += "yy"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      default: return "";
    }
  }
  // Trailing separators ("31.1.2024.") are not part of the short format.
  while (!out.empty() && out.back() != 'd' && out.back() != 'M' && out.back() != 'y')
    out.pop_back();
  // A format lacking a day, month or year cannot serve as a full short date, so it is rejected.
  if (out.find('d') == std::string::npos || out.find('M') == std::string::npos ||
      out.find('y') == std::string::npos)
    return "";
  return out;
}

// The table row is applied first, so every field is set even when the named locale is not
// installed or yields nothing usable.
UserLocale LocaleFromEnvironment(const char* lc_all, const char* lc_messages, const char* lang) {
  const char* chosen = nullptr;
  for (const char* v : {lc_all, lc_messages, lang})
    if (v != nullptr && v[0] != '\0') {
      chosen = v;
      break;
    }
  UserLocale loc;
  std::string name = chosen ? chosen : "";
  ParseLocaleName(name, &loc.language, &loc.territory);
  const Fallback& fb = FallbackFor(loc.language, loc.territory);
  loc.short_date_format = fb.format;
  loc.date_separator = fb.date_sep;
  loc.decimal_separator = fb.decimal;
  loc.thousands_separator = fb.thousands;
  if (loc.language.empty()) return loc;  // the C locale: as the product's home

  // newlocale fails when the named locale is not installed; the table's values then stand.
  locale_t l = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return loc;
  std::string fmt = DateFormatFromStrftime(nl_langinfo_l(D_FMT, l));
  if (!fmt.empty()) {
    loc.short_date_format = fmt;
    loc.date_separator = FirstSeparator(fmt, fb.date_sep);
  }
  if (auto d = SeparatorChar(nl_langinfo_l(RADIXCHAR, l))) loc.decimal_separator = *d;
  if (auto t = SeparatorChar(nl_langinfo_l(THOUSEP, l))) loc.thousands_separator = *t;
  // Equal separators would make numbers ambiguous: a locale giving ',' for both keeps ',' as
  // decimal and takes the row's thousands separator.
  if (loc.thousands_separator == loc.decimal_separator) loc.thousands_separator = fb.thousands;
  // Freed only after the last nl_langinfo_l call, whose strings belong to this locale.
  freelocale(l);
  return loc;
}

// Built once under the lock; later calls and SetUserLocale work on the same cached value.
const UserLocale& GetUserLocale() {
  std::lock_guard<std::mutex> lock(g_mutex);
  State& s = S();
  if (!s.user)
    s.user = LocaleFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                   std::getenv("LANG"));
  return *s.user;
}

void SetUserLocale(const UserLocale& locale) {
  std::lock_guard<std::mutex> lock(g_mutex);
  S().user = locale;
}

// The lock is released before GetUserLocale, which takes the same non-recursive mutex; holding it
// across that call would deadlock.
std::string ShortDateFormat() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (S().short_date_format) return *S().short_date_format;
  }
  return GetUserLocale().short_date_format;
}

// The stored separator counts only while a format is set, as in ShortDateFormat.
char DateSeparator() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (S().short_date_format) return S().date_separator;
  }
  return GetUserLocale().date_separator;
}

void SetShortDateFormat(const std::string& format, char separator) {
  std::lock_guard<std::mutex> lock(g_mutex);
  S().short_date_format = format;
  S().date_separator = separator;
}

// Only the format is cleared; the stale separator is then ignored by DateSeparator.
void ResetShortDateFormat() {
  std::lock_guard<std::mutex> lock(g_mutex);
  S().short_date_format.reset();
}

// An empty format in the snapshot means the user's locale held; restoring it clears any override.
ShortDateSetting CurrentShortDateSetting() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return ShortDateSetting{S().short_date_format, S().date_separator};
}

void RestoreShortDateSetting(const ShortDateSetting& setting) {
  std::lock_guard<std::mutex> lock(g_mutex);
  S().short_date_format = setting.format;
  S().date_separator = setting.separator;
}

// The provider is copied under the lock and called outside it, so it may itself call functions
// here, and a concurrent SetTodayProvider cannot destroy it mid-call.
Ymd Today() {
  std::function<Ymd()> f;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    f = S().today;
  }
  return f ? f() : RealToday();
}

uint64_t TickMs() {
  std::function<uint64_t()> f;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    f = S().tick;
  }
  return f ? f() : RealTick();
}

void SetTodayProvider(std::function<Ymd()> provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  S().today = std::move(provider);
}

void SetTickProvider(std::function<uint64_t()> provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  S().tick = std::move(provider);
}

}  // namespace plat
