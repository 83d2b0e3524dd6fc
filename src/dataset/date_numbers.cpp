// Date numbers: calendar arithmetic, splitting into day count and
// milliseconds, and the short-date formatter and parser of the platform
// layer the dataset fields rely on.
#include "dataset/date_numbers.h"

#include <cmath>
#include <cstdio>

#include "platform/locale.h"
#include "support/date_style.h"

namespace tz::dataset {
namespace {

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // a counted year; the year is then split into 400-year eras, floored for negative years.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // doy is the day within the March-based year: for 5 March (m is 3) it is (153*0+2)/5 + 5 - 1 =
  // 4; for 1 January (m is 1) it is (153*10+2)/5 + 0 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The subtractions take out the leap days so that dividing by 365 gives the year within the era;
  // the last term keeps the final day of an era in its own year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0 for March, 11 for February); the year goes up by one for
  // January and February to undo the March-based count.
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// 30 December 1899 in days since 1970.
constexpr int64_t kEpochShift = 25569;

// month must be 1 to 12, which EncodeDateNumber checks before calling; 1900 is no leap year, 2000
// is one.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Worked values: 30 December 1899 gives -25569 days since 1970, plus kEpochShift, which is date
// number 0; 1 January 1900 gives 2.
bool EncodeDateNumber(int year, int month, int day, double* out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  *out = static_cast<double>(DaysFromCivil(year, month, day) + kEpochShift);
  return true;
}

bool DecodeDateNumber(double value, int* year, int* month, int* day) {
  // The bound keeps the floor within int64_t before the cast; years outside 1 to 9999 are still
  // computed and then refused by the return.
  if (!std::isfinite(value) || std::fabs(value) > 4.0e6) return false;
  CivilFromDays(static_cast<int64_t>(std::floor(value)) - kEpochShift, year, month, day);
  return *year >= 1 && *year <= 9999;
}

bool SplitDateNumber(double value, int32_t* day, int32_t* ms) {
  if (!std::isfinite(value) || std::fabs(value) > 4.0e6) return false;
  // The fraction is measured from the floor, so 1.5 gives day 693595 and 43200000 ms, and -0.25
  // gives day 693593 and 64800000 ms.
  const double whole = std::floor(value);
  int64_t d = static_cast<int64_t>(whole) + kDateDelta;
  int64_t m = std::llround((value - whole) * kMsPerDay);
  // Rounding can reach a whole day: a fraction within half a millisecond of 1 gives 86400000,
  // which carries into the next day with 0 ms.
  if (m >= kMsPerDay) ++d, m -= kMsPerDay;
  if (d < 0 || d > INT32_MAX) return false;
  *day = static_cast<int32_t>(d);
  *ms = static_cast<int32_t>(m);
  return true;
}

double JoinDateNumber(int32_t day, int32_t ms) {
  return static_cast<double>(day - kDateDelta) + static_cast<double>(ms) / kMsPerDay;
}

// Each run of one letter is one token, in either case; 5 March 2024 with dd/MM/yyyy gives
// 05/03/2024 and with d.M.yy gives 5.3.24. One or two y letters print two digits; other characters
// are copied with their run length.
std::string FormatDateNumber(double value, const std::string& format) {
  int y = 0, m = 0, d = 0;
  if (!DecodeDateNumber(value, &y, &m, &d)) return std::string();
  std::string out;
  char buf[8];
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == 'd' || c == 'D') {
      std::snprintf(buf, sizeof buf, run >= 2 ? "%02d" : "%d", d);
      out += buf;
    } else if (c == 'M' || c == 'm') {
      std::snprintf(buf, sizeof buf, run >= 2 ? "%02d" : "%d", m);
      out += buf;
    } else if (c == 'y' || c == 'Y') {
      if (run >= 3) {
        std::snprintf(buf, sizeof buf, "%04d", y);
      } else {
        std::snprintf(buf, sizeof buf, "%02d", y % 100);
      }
      out += buf;
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

bool ParseDateText(const std::string& text, const std::string& format, char sep, double* out) {
  // The order of day, month and year in the format.
  char order[3] = {0, 0, 0};
  int n = 0;
  // Case is folded and a repeated letter counts once, so dd.MM.yyyy gives d, M, y; any letters
  // after the third are ignored.
  for (char c : format) {
    const char k = c == 'D' ? 'd' : c == 'm' ? 'M' : c == 'Y' ? 'y' : c;
    if ((k == 'd' || k == 'M' || k == 'y') && (n == 0 || order[n - 1] != k) && n < 3) {
      order[n++] = k;
    }
  }
  if (n != 3) return false;
  int values[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int parts = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Reads up to three numbers of at most five digits each, with spaces around separators; a sixth
  // digit ends the number and then fails the end-of-text check.
  while (parts < 3) {
    int v = 0, k = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && k < 5) {
      v = v * 10 + (text[i] - '0');
      ++i, ++k;
    }
    if (k == 0) return false;
    values[parts] = v;
    digits[parts] = k;
    ++parts;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == sep) {
      ++i;
      while (i < text.size() && text[i] == ' ') ++i;
      continue;
    }
    break;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // With only two numbers, format d.M.y and text 5.3 give day 5, month 3 and the current year.
  if (i != text.size() || parts < 2) return false;
  int y = 0, m = 0, d = 0;
  bool year_given = parts == 3;
  int part = 0;
  int year_digits = 4;
  // part counts numbers read, not format slots, so the year slot is skipped without using a number
  // when only two were given.
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'y' && !year_given) continue;
    const int v = values[part];
    if (order[k] == 'd') d = v;
    if (order[k] == 'M') m = v;
    if (order[k] == 'y') y = v, year_digits = digits[part];
    ++part;
  }
  if (!year_given) {
    y = plat::Today().year;
  } else if (year_digits <= 2) {
    y = WidenTwoDigitYear(y);
  }
  return EncodeDateNumber(y, m, d, out);
}

}  // namespace tz::dataset
