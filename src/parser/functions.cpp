// Dates as Julian day numbers and their texts, number reading and writing,
// cutting to decimals and SOUNDEX for the evaluator. Numbers are read and
// written with "." whatever the locale says: keys and conditions must not
// change with the user's settings.
#include "parser/functions.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/locale.h"
#include "support/date_style.h"
#include "support/date_conversion.h"

namespace tz::parser {
namespace {

constexpr double kBlank = 1E+100;
constexpr double kFirstFormatted = 1721425;  // 31 December of year 0
constexpr double kLastFormatted = 5373484;   // 31 December 9999

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// A whole number of 1 to 4 digits; false otherwise.
bool ReadPart(const std::string& s, size_t from, size_t to, int* value) {
  if (to <= from || to - from > 4) return false;
  int v = 0;
  for (size_t i = from; i < to; ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

// The American form MM/DD/YYYY (four-digit year) of a formatted day.
std::string AmericanOf(int year, int month, int day, bool four_digits) {
  char buf[32];
  if (four_digits) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", month, day, year);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month, day, year % 100);
  }
  return buf;
}

size_t Put(const std::string& text, char* out) {
  const size_t n = std::min(text.size(), kTextBuffer - 1);
  std::memcpy(out, text.data(), n);
  return n;
}

// The shortest decimal form of |n| that reads back as n, in fixed notation:
// integer digits into digits[0, *int_len), fraction digits after them
// (*frac_len). false when it does not fit the buffer.
bool DecimalDigits(double magnitude, char* digits, size_t cap, size_t* int_len, size_t* frac_len) {
  char buf[kTextBuffer];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  const size_t n = static_cast<size_t>(end - buf);
  if (n > cap) return false;
  const char* point = static_cast<const char*>(std::memchr(buf, '.', n));
  const size_t ints = point == nullptr ? n : static_cast<size_t>(point - buf);
  std::memcpy(digits, buf, ints);
  size_t fracs = 0;
  if (point != nullptr) {
    fracs = n - ints - 1;
    std::memcpy(digits + ints, point + 1, fracs);
  }
  *int_len = ints;
  *frac_len = fracs;
  return true;
}

}  // namespace

// ---- Dates ------------------------------------------------------------------

double JulianDay(int year, int month, int day) {
  const long long a = (14 - month) / 12;
  const long long y = static_cast<long long>(year) + 4800 - a;
  const long long m = month + 12 * a - 3;
  return static_cast<double>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

bool CivilDate(double jd, int* year, int* month, int* day) {
  if (!(jd >= kFirstFormatted && jd < kLastFormatted + 1)) return false;
  const long long j = static_cast<long long>(std::floor(jd));
  const long long a = j + 32044;
  const long long b = (4 * a + 3) / 146097;
  const long long c = a - 146097 * b / 4;
  const long long d = (4 * c + 3) / 1461;
  const long long e = c - 1461 * d / 4;
  const long long m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return true;
}

double DateFromText(const char* text, size_t len) {
  std::string s(text, std::min<size_t>(len, 10));
  const std::string american = ToAmericanDate(s);
  const size_t s1 = american.find('/');
  const size_t s2 = s1 == std::string::npos ? s1 : american.find('/', s1 + 1);
  if (s2 == std::string::npos) return kBlank;
  int month, day, year;
  if (!ReadPart(american, 0, s1, &month) || !ReadPart(american, s1 + 1, s2, &day) ||
      !ReadPart(american, s2 + 1, american.size(), &year))
    return kBlank;
  if (american.size() - s2 - 1 <= 2) year = WidenTwoDigitYear(year);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return kBlank;
  return JulianDay(year, month, day);
}

double Today() {
  const plat::Ymd t = plat::Today();
  return JulianDay(t.year, t.month, t.day);
}

size_t FormatDtoc(double jd, char* out) {
  int y, m, d;
  if (!CivilDate(jd, &y, &m, &d)) return Put(BlankDatePicture(DateStyle()), out);
  const std::string american = AmericanOf(y, m, d, FourDigitYear());
  return Put(DateStyle() == 0 ? american : FromAmericanDate(american), out);
}

size_t FormatDtos(double jd, char* out) {
  int y, m, d;
  if (!CivilDate(jd, &y, &m, &d)) {
    std::memset(out, ' ', 8);
    return 8;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  std::memcpy(out, buf, 8);
  return 8;
}

// The names are those of the style's language; the weekday is taken from a
// four-digit-year text, so that it is right for every day and not only for
// those in the century window.
size_t FormatCdow(double jd, char* out) {
  int y, m, d;
  if (!CivilDate(jd, &y, &m, &d)) return Put(DayName(BlankDatePicture(DateStyle())), out);
  const std::string american = AmericanOf(y, m, d, true);
  return Put(DayName(DateStyle() == 0 ? american : FromAmericanDate(american)), out);
}

size_t FormatCmonth(double jd, char* out) {
  int y, m, d;
  if (!CivilDate(jd, &y, &m, &d)) return Put(MonthName(BlankDatePicture(DateStyle())), out);
  const std::string american = AmericanOf(y, m, d, true);
  return Put(MonthName(DateStyle() == 0 ? american : FromAmericanDate(american)), out);
}

double DayOfDate(double jd) {
  int y, m, d;
  return CivilDate(jd, &y, &m, &d) ? d : 0;
}

double MonthOfDate(double jd) {
  int y, m, d;
  return CivilDate(jd, &y, &m, &d) ? m : 0;
}

double YearOfDate(double jd) {
  int y, m, d;
  if (!CivilDate(jd, &y, &m, &d)) return 0;
  return FourDigitYear() ? y : y % 100;
}

double WeekdayOfDate(double jd) {
  int y, m, d;
  if (!CivilDate(jd, &y, &m, &d)) return 0;
  // Julian day 0 was a Monday.
  const long long j = static_cast<long long>(std::floor(jd));
  return static_cast<double>((j + 1) % 7 + 1);
}

// ---- Numbers ----------------------------------------------------------------

double ValOf(const char* text, size_t len) {
  size_t i = 0;
  while (i < len && static_cast<unsigned char>(text[i]) <= 32) ++i;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Whole numbers of up to 15 digits, the usual case, are read directly.
  {
    size_t j = i;
    int64_t whole = 0;
    while (j < len && j - i < 16 && IsDigit(text[j])) whole = whole * 10 + (text[j++] - '0');
    const bool more =
        j < len && (IsDigit(text[j]) || text[j] == '.' || text[j] == 'E' || text[j] == 'e');
    if (j > i && !more) return static_cast<double>(negative ? -whole : whole);
  }
  char buf[kTextBuffer];
  size_t n = 0;
  auto take = [&](char c) {
    if (n < sizeof buf - 8) buf[n++] = c;
  };
  size_t mantissa_digits = 0;
  bool nonzero = false;
  while (i < len && IsDigit(text[i])) {
    nonzero |= text[i] != '0';
    take(text[i++]);
    ++mantissa_digits;
  }
  if (i < len && text[i] == '.') {
    take('.');
    ++i;
    while (i < len && IsDigit(text[i])) {
      nonzero |= text[i] != '0';
      take(text[i++]);
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return 0;
  bool exponent_negative = false;
  if (i < len && (text[i] == 'E' || text[i] == 'e')) {
    size_t j = i + 1;
    bool neg = false;
    if (j < len && (text[j] == '+' || text[j] == '-')) neg = text[j++] == '-';
    if (j < len && IsDigit(text[j])) {
      exponent_negative = neg;
      take('e');
      if (neg) take('-');
      // At most 6 exponent digits matter; more only push further out of range.
      size_t k = 0;
      while (j < len && IsDigit(text[j])) {
        if (k++ < 6) take(text[j]);
        ++j;
      }
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(buf, buf + n, value, std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    value = (!nonzero || exponent_negative) ? 0.0 : DBL_MAX;
  } else if (ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

size_t FormatStr(double n, double len_arg, double dec_arg, char* out) {
  const size_t len = static_cast<size_t>(TruncateTo(len_arg, 0, 255));
  const size_t dec = static_cast<size_t>(TruncateTo(dec_arg, 0, 255));
  auto stars = [&] {
    std::memset(out, '*', len);
    return len;
  };
  if (!std::isfinite(n)) return stars();

  // Whole numbers below 1E15 without decimals, the usual case, are written
  // directly.
  if (dec == 0 && std::fabs(n) < 1e15 && n == std::trunc(n)) {
    char text[24];
    size_t t = sizeof text;
    int64_t v = static_cast<int64_t>(std::fabs(n));
    do {
      text[--t] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    if (n < 0) text[--t] = '-';
    const size_t width = sizeof text - t;
    if (width > len) return stars();
    std::memset(out, ' ', len - width);
    std::memcpy(out + (len - width), text + t, width);
    return len;
  }

  char digits[kTextBuffer];
  size_t ints = 0, fracs = 0;
  // Room for a carry digit in front and the decimals behind.
  if (!DecimalDigits(std::fabs(n), digits + 1, sizeof digits - 300, &ints, &fracs)) return stars();
  digits[0] = '0';
  char* d = digits;  // with the carry digit: ints + 1 integer digits
  size_t int_count = ints + 1;
  // Fill missing decimals with zeros, then round half away from zero.
  while (fracs < dec) d[int_count + fracs++] = '0';
  if (fracs > dec) {
    const bool up = d[int_count + dec] >= '5';
    fracs = dec;
    if (up) {
      size_t k = int_count + dec;
      while (k > 0) {
        --k;
        if (d[k] == '9') {
          d[k] = '0';
        } else {
          ++d[k];
          break;
        }
      }
    }
  }
  // Drop leading zeros of the integer part, keeping one.
  size_t lead = 0;
  while (lead + 1 < int_count && d[lead] == '0') ++lead;
  bool all_zero = true;
  for (size_t k = lead; k < int_count + fracs; ++k) all_zero &= d[k] == '0';

  char text[kTextBuffer];
  size_t t = 0;
  if (n < 0 && !all_zero) text[t++] = '-';
  for (size_t k = lead; k < int_count; ++k) text[t++] = d[k];
  if (dec > 0) {
    text[t++] = '.';
    for (size_t k = 0; k < dec; ++k) text[t++] = d[int_count + k];
  }
  if (t > len) return stars();
  std::memset(out, ' ', len - t);
  std::memcpy(out + (len - t), text, t);
  return len;
}

double CutToDecimals(double n, double d_arg) {
  if (!std::isfinite(n)) return n;
  const int64_t d = TruncateTo(d_arg, -1, 400);
  if (d <= 0) return std::trunc(n);
  char digits[kTextBuffer];
  size_t ints = 0, fracs = 0;
  if (!DecimalDigits(std::fabs(n), digits, sizeof digits - 2, &ints, &fracs)) return n;
  if (fracs <= static_cast<size_t>(d)) return n;
  // Back to a number from the integer digits and d decimals.
  char text[kTextBuffer];
  size_t t = 0;
  std::memcpy(text, digits, ints);
  t = ints;
  text[t++] = '.';
  std::memcpy(text + t, digits + ints, static_cast<size_t>(d));
  t += static_cast<size_t>(d);
  double value = 0;
  std::from_chars(text, text + t, value, std::chars_format::fixed);
  return n < 0 ? -value : value;
}

double ModOf(double a, double b) {
  const int64_t ta = TruncateTo(a, INT64_MIN, INT64_MAX);
  const int64_t tb = TruncateTo(b, INT64_MIN, INT64_MAX);
  if (tb == 0) return static_cast<double>(ta);
  if (tb == -1) return 0;
  return static_cast<double>(ta % tb);
}

// ---- Texts ------------------------------------------------------------------

namespace {

// The platform's ANSI case conversion as two tables, taken again whenever
// the code pages change, so that converting a text costs no call per
// character.
struct CaseTables {
  plat::CodePagePair pair{-1, -1};
  char upper[256];
  char lower[256];
};

const CaseTables& Cases() {
  static CaseTables tables;
  const plat::CodePagePair pair = plat::CurrentCodePages();
  if (pair.oem != tables.pair.oem || pair.ansi != tables.pair.ansi) {
    for (int b = 0; b < 256; ++b) {
      tables.upper[b] = plat::AnsiUpper(static_cast<char>(b));
      tables.lower[b] = plat::AnsiLower(static_cast<char>(b));
    }
    tables.pair = pair;
  }
  return tables;
}

}  // namespace

void UpperBuf(char* text, size_t len) {
  const char* upper = Cases().upper;
  for (size_t i = 0; i < len; ++i) text[i] = upper[static_cast<unsigned char>(text[i])];
}

void LowerBuf(char* text, size_t len) {
  const char* lower = Cases().lower;
  for (size_t i = 0; i < len; ++i) text[i] = lower[static_cast<unsigned char>(text[i])];
}

size_t Soundex(const char* text, size_t len, char* out) {
  // A0 B1 C2 D3 E0 F1 G2 H0 I0 J2 K2 L4 M5 N5 O0 P1 Q2 R6 S2 T3 U0 V1 W0 X2 Y0 Z2
  static const char kDigits[] = "01230120022455012623010202";
  len = std::min<size_t>(len, 100);
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  size_t n = 0;
  char previous = '0';
  if (len > 0) {
    const char first = upper(text[0]);
    out[n++] = first;
    if (letter(first)) previous = kDigits[first - 'A'];
  }
  for (size_t i = 1; i < len && n < 4; ++i) {
    const char c = upper(text[i]);
    if (!letter(c)) continue;
    const char digit = kDigits[c - 'A'];
    if (digit != previous && digit != '0') out[n++] = digit;
    previous = digit;
  }
  while (n < 4) out[n++] = '0';
  return 4;
}

}  // namespace tz::parser
