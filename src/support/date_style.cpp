// The engine's process-wide date settings: the date style (0 to 8), the
// four-digit-year setting, the century window and the number separators,
// and the conversions between a date text of the current style and the
// American form MM/DD/YY(YY). The state lives here and nowhere else.
#include "support/date_style.h"

#include <algorithm>

#include "platform/locale.h"

namespace tz {
namespace {

// Every accessor in this file reads or writes one instance of these settings. `pivot` is the first
// year of the hundred-year window that two-digit years fall into. `window_fixed` records whether
// that pivot has been computed yet.
struct DateSettings {
  int style = 0;
  bool four_digit_year = false;
  char decimal = '.';
  char thousands = ',';
  bool window_fixed = false;
  int pivot = 1900;
};

DateSettings g_settings;

// Any style outside 0 to 8, negative ones included, becomes 0.
int NormalStyle(int style) { return style < 0 || style > 8 ? 0 : style; }

// Rounds toward negative infinity, where plain division truncates. For example, FloorDiv(-7, 100)
// is 0 - 1 = -1, while -7 / 100 is 0.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool Blankish(char c) { return static_cast<unsigned char>(c) <= 32; }

// One part of a date text: blank-like characters gone at both ends, at most
// four characters.
std::string TrimPart(const std::string& part) {
  size_t b = 0, e = part.size();
  while (b < e && Blankish(part[b])) ++b;
  while (e > b && Blankish(part[e - 1])) --e;
  // Trimming happens before the cut, so " 2024x " becomes "2024".
  return part.substr(b, std::min<size_t>(e - b, 4));
}

std::string PadTwo(const std::string& part) {
  // "5" becomes "05" and an empty part becomes "00". Parts of two or more characters stay as they
  // are.
  return part.size() < 2 ? std::string(2 - part.size(), '0') + part : part;
}

// Cuts the text at its first zero character and splits it at sep into
// three trimmed parts; the third is the rest of the text.
void SplitDate(const std::string& text, char sep, std::string parts[3]) {
  std::string t = text.substr(0, text.find('\0'));
  size_t p1 = t.find(sep);
  // The second separator is searched for only after the first one.
  size_t p2 = p1 == std::string::npos ? std::string::npos : t.find(sep, p1 + 1);
  std::string raw[3];
  // With no separator the whole text is the first part and the other two stay empty.
  if (p1 == std::string::npos) {
    raw[0] = t;
  } else {
    raw[0] = t.substr(0, p1);
    if (p2 == std::string::npos) {
      raw[1] = t.substr(p1 + 1);
    } else {
      raw[1] = t.substr(p1 + 1, p2 - p1 - 1);
      raw[2] = t.substr(p2 + 1);
    }
  }
  for (int i = 0; i < 3; ++i) parts[i] = TrimPart(raw[i]);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A query made before InitDateSettings still gets a window, because the pivot is computed on first
// use.
void EnsureWindow() {
  if (!g_settings.window_fixed) FixCenturyWindow();
}

}  // namespace

void InitDateSettings() {
  const plat::UserLocale& loc = plat::GetUserLocale();
  int style = 0;
  if (loc.language == "de") {
    style = 5;
  } else if (loc.language == "en") {
    style = loc.territory == "US" ? 0 : 2;
  } else if (loc.language == "es") {
    style = 6;
  } else if (loc.language == "fr") {
    style = loc.territory == "CA" ? 7 : 4;
  } else if (loc.language == "it") {
    style = 3;
  } else if (loc.language == "ru") {
    style = 8;
  }
  g_settings.style = style;
  g_settings.four_digit_year = false;
  // Styles 3 to 6 use the comma as decimal separator. Style 8 separates thousands with a space.
  if (style >= 3 && style <= 6) {
    g_settings.decimal = ',';
    g_settings.thousands = '.';
  } else {
    g_settings.decimal = '.';
    g_settings.thousands = style == 8 ? ' ' : ',';
  }
  FixCenturyWindow();
}

void SetDateStyle(int style) {
  style = NormalStyle(style);
  g_settings.style = style;
  // The year width is read now. A later SetFourDigitYear does not reach the platform format until
  // SetDateStyle runs again.
  const char* year = g_settings.four_digit_year ? "yyyy" : "yy";
  std::string format;
  char sep;
  switch (style) {
    case 0: format = std::string("MM/dd/") + year, sep = '/'; break;
    case 1: format = std::string(year) + ".MM.dd", sep = '.'; break;
    case 2: format = std::string("dd/MM/") + year, sep = '/'; break;
    case 3: format = std::string("dd-MM-") + year, sep = '-'; break;
    // Styles 4 to 8 all share the dotted day-first format.
    default: format = std::string("dd.MM.") + year, sep = '.'; break;
  }
  plat::SetShortDateFormat(format, sep);
}

int DateStyle() { return g_settings.style; }
void SetFourDigitYear(bool on) { g_settings.four_digit_year = on; }
bool FourDigitYear() { return g_settings.four_digit_year; }
char DecimalSeparator() { return g_settings.decimal; }
char ThousandsSeparator() { return g_settings.thousands; }

void SetNumberSeparators(char decimal, char thousands) {
  g_settings.decimal = decimal;
  g_settings.thousands = thousands;
}

void FixCenturyWindow() {
  // In 2024 the pivot is 1954.
  g_settings.pivot = plat::Today().year - 70;
  g_settings.window_fixed = true;
}

int CenturyPivot() {
  EnsureWindow();
  return g_settings.pivot;
}

int WidenTwoDigitYear(int yy) {
  EnsureWindow();
  // The year is brought into 0 to 99: -1 becomes 99 and 123 becomes 23.
  yy = ((yy % 100) + 100) % 100;
  int p = g_settings.pivot;
  // With pivot 1954, FloorDiv gives 19 and the pivot's last two digits are 54. yy 30 is below 54,
  // so the century is 20 and the result is 2030. yy 60 gives 1960.
  int century = FloorDiv(p, 100) + (yy < p - FloorDiv(p, 100) * 100 ? 1 : 0);
  return century * 100 + yy;
}

std::string CenturyDigits(int yy) {
  int century = FloorDiv(WidenTwoDigitYear(yy), 100);
  // The century is taken modulo 100 so it always fits in two digits.
  century = ((century % 100) + 100) % 100;
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + century / 10);
  s[1] = static_cast<char>('0' + century % 10);
  return s;
}

std::string BlankDatePicture(int style) {
  std::string year(g_settings.four_digit_year ? 4 : 2, ' ');
  switch (NormalStyle(style)) {
    case 0:
    case 2: return "  /  /" + year;
    case 1: return year + ".  .  ";
    case 3: return "  -  -" + year;
    default: return "  .  ." + year;
  }
}

std::string WidenYear(const std::string& year) {
  // When four-digit years are off, the year is returned exactly as given.
  if (!g_settings.four_digit_year) return year;
  std::string y = year;
  // Only exactly two digits get window century digits. Any other text shorter than four characters
  // is zero-padded, so "123" becomes "0123".
  if (y.size() == 2 && IsDigit(y[0]) && IsDigit(y[1]))
    y = CenturyDigits((y[0] - '0') * 10 + (y[1] - '0')) + y;
  if (y.size() < 4) y = std::string(4 - y.size(), '0') + y;
  return y;
}

std::string ToAmericanDate(const std::string& text) {
  char sep;
  // The separator is the first one found in the order '/', '-', '.', whatever the current style
  // is.
  if (text.find('/') != std::string::npos) {
    sep = '/';
  } else if (text.find('-') != std::string::npos) {
    sep = '-';
  } else if (text.find('.') != std::string::npos) {
    sep = '.';
  } else {
    return text;
  }
  std::string p[3];
  SplitDate(text, sep, p);
  // An all-blank date gives the American blank picture, whatever the current style.
  if (p[0].empty() && p[1].empty() && p[2].empty()) return BlankDatePicture(0);
  for (std::string& part : p) part = PadTwo(part);
  std::string month, day, year;
  switch (g_settings.style) {
    case 0: month = p[0], day = p[1], year = p[2]; break;
    case 1: year = p[0], month = p[1], day = p[2]; break;
    default: day = p[0], month = p[1], year = p[2]; break;
  }
  // With style 4, four-digit years on and pivot 1954, "31.12.99" becomes "12/31/1999".
  return month + "/" + day + "/" + WidenYear(year);
}

std::string FromAmericanDate(const std::string& text) {
  std::string p[3];
  SplitDate(text, '/', p);
  // The input is always split at '/', since it is expected in American form.
  if (p[0].empty() && p[1].empty() && p[2].empty()) return BlankDatePicture(g_settings.style);
  std::string month = PadTwo(p[0]), day = PadTwo(p[1]), year = WidenYear(PadTwo(p[2]));
  switch (g_settings.style) {
    case 0: return month + "/" + day + "/" + year;
    case 1: return year + "." + month + "." + day;
    case 2: return day + "/" + month + "/" + year;
    case 3: return day + "-" + month + "-" + year;
    default: return day + "." + month + "." + year;
  }
}

}  // namespace tz
