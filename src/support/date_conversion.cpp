// The engine's date functions on date texts of the current date style: the
// date check and its normalised form, weekday, the sortable YYYYMMDD form,
// day, month and year, and the weekday and month names of the style's
// language. Every function works on the American form MM/DD/YY(YY) that
// the date style converts to and from.
#include "support/date_conversion.h"

#include <climits>

#include "platform/locale.h"
#include "support/date_style.h"

namespace tz {
namespace {

struct NameTable {
  int day_width;
  int month_width;
  const char* days[7];  // Sunday to Saturday
  const char* months[12];
};

const NameTable kEnglish = {
    9,
    9,
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"}};

const NameTable kItalian = {
    9,
    9,
    {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre",
     "Ottobre", "Novembre", "Dicembre"}};

// French and German names are bytes of the OEM code page 850.
const NameTable kFrench = {
    8,
    9,
    {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
    {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Ao\x96t", "Septembre",
     "Octobre", "Novembre",
     "D\x82"
     "cembre"}};

const NameTable kGerman = {
    10,
    9,
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"}};

const NameTable kSpanish = {
    9,
    10,
    {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
     "Octubre", "Noviembre", "Diciembre"}};

// Russian names are bytes of the OEM code page 866.
const NameTable kRussian = {
    11,
    8,
    {"\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5", "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA",
     "\x82\xE2\xAE\xE0\xAD\xA8\xAA", "\x91\xE0\xA5\xA4\xA0", "\x97\xA5\xE2\xA2\xA5\xE0\xA3",
     "\x8F\xEF\xE2\xAD\xA8\xE6\xA0", "\x91\xE3\xA1\xA1\xAE\xE2\xA0"},
    {"\x9F\xAD\xA2\xA0\xE0\xEC", "\x94\xA5\xA2\xE0\xA0\xAB\xEC", "\x8C\xA0\xE0\xE2",
     "\x80\xAF\xE0\xA5\xAB\xEC", "\x8C\xA0\xA9", "\x88\xEE\xAD\xEC", "\x88\xEE\xAB\xEC",
     "\x80\xA2\xA3\xE3\xE1\xE2", "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC", "\x8E\xAA\xE2\xEF\xA1\xE0\xEC",
     "\x8D\xAE\xEF\xA1\xE0\xEC", "\x84\xA5\xAA\xA0\xA1\xE0\xEC"}};

const NameTable& NamesOfStyle(int style) {
  switch (style) {
    case 3: return kItalian;
    case 4:
    case 7: return kFrench;
    case 5: return kGerman;
    case 6: return kSpanish;
    case 8: return kRussian;
    default: return kEnglish;
  }
}

std::string Padded(const char* name, int width) {
  std::string s(name);
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

bool Blankish(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && Blankish(s[b])) ++b;
  while (e > b && Blankish(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Part(const std::string& s, size_t pos, size_t len = std::string::npos) {
  return pos < s.size() ? s.substr(pos, len) : std::string();
}

// A whole decimal number of digits only; false for anything else, also for
// an empty text and for more digits than a date part can have.
bool ReadNumber(const std::string& s, int* value) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

int NumberOrZero(const std::string& s) {
  int v = 0;
  return ReadNumber(s, &v) ? v : 0;
}

// The four-digit year of an American form: a two-digit year goes through
// the century window.
int FullYear(const std::string& american) {
  std::string year = Part(american, 6);
  int y = NumberOrZero(year);
  return year.size() <= 2 ? WidenTwoDigitYear(y) : y;
}

// The blank date: nothing but blanks and separators (also the empty text).
bool IsBlankAmerican(const std::string& american) {
  for (char c : american)
    if (!Blankish(c) && c != '/') return false;
  return true;
}

}  // namespace

uint32_t SecondsSinceStart() { return static_cast<uint32_t>(plat::TickMs() / 1000); }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long long FloorMod(long long a, long long b) {
  if (b == 0) return a;   // no remainder to take; the number stays
  if (b == -1) return 0;  // also keeps LLONG_MIN % -1 from trapping
  long long r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

bool CheckDateText(std::string& text) {
  std::string american = ToAmericanDate(Trim(text).substr(0, 10));
  if (american == BlankDatePicture(0)) {
    text = DateStyle() == 0 ? american : FromAmericanDate(american);
    return true;
  }
  size_t len = american.size();
  if ((len != 8 && len != 10) || american[2] != '/' || american[5] != '/') return false;
  int month, day, year;
  if (!ReadNumber(american.substr(0, 2), &month) || !ReadNumber(american.substr(3, 2), &day) ||
      !ReadNumber(american.substr(6), &year))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (month == 2 && day >= 30) return false;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
  if (len == 8) year = WidenTwoDigitYear(year);
  if (month == 2 && day == 29 && !IsLeapYear(year)) return false;
  if (len == 10 && !FourDigitYear()) american.erase(6, 2);
  std::string result = DateStyle() == 0 ? american : FromAmericanDate(american);
  text = result.substr(0, 10);
  return true;
}

int DayOfWeek(const std::string& text) {
  std::string american = ToAmericanDate(text);
  long long m = NumberOrZero(Part(american, 0, 2));
  long long d = NumberOrZero(Part(american, 3, 2));
  long long year = FullYear(american);
  long long c = year / 100, k = year % 100;
  if (m < 3) {
    m += 12;
    if (k == 0) {
      k = 99;
      --c;
    } else {
      --k;
    }
  }
  long long h = FloorMod(d + (26 * (m + 1)) / 10 + k + k / 4 + c / 4 - 2 * c, 7);
  return h == 0 ? 7 : static_cast<int>(h);
}

std::string DateToSortText(const std::string& text) {
  std::string american = ToAmericanDate(text);
  if (IsBlankAmerican(american)) return std::string(8, ' ');
  std::string year = Part(american, 6, 4);
  int yy;
  if (year.size() == 2 && ReadNumber(year, &yy)) year = CenturyDigits(yy) + year;
  auto fit = [](std::string s, size_t n) {
    return s.size() < n ? std::string(n - s.size(), '0') + s : s.substr(0, n);
  };
  return fit(year, 4) + fit(Part(american, 0, 2), 2) + fit(Part(american, 3, 2), 2);
}

std::string DayName(const std::string& text) {
  std::string american = ToAmericanDate(text);
  if (IsBlankAmerican(american)) return std::string(10, ' ');
  const NameTable& names = NamesOfStyle(DateStyle());
  return Padded(names.days[DayOfWeek(text) - 1], names.day_width);
}

std::string MonthName(const std::string& text) {
  std::string american = ToAmericanDate(text);
  const NameTable& names = NamesOfStyle(DateStyle());
  int month = MonthOf(text);
  if (IsBlankAmerican(american) || month < 1 || month > 12) return std::string(9, ' ');
  return Padded(names.months[month - 1], names.month_width);
}

int MonthOf(const std::string& text) { return NumberOrZero(Part(ToAmericanDate(text), 0, 2)); }
int DayOf(const std::string& text) { return NumberOrZero(Part(ToAmericanDate(text), 3, 2)); }
int YearOf(const std::string& text) { return NumberOrZero(Part(ToAmericanDate(text), 6)); }

}  // namespace tz
