// Key encodings and comparisons (see keys.h for the layouts).
#include "index/keys.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "support/date_style.h"
#include "support/helpers.h"

namespace tz::index::mdx {

namespace {

int DigitCount(const uint8_t* k) { return (k[1] >> 2) & 0x1F; }

}  // namespace

int CompareNumericKeys(const uint8_t* a, const uint8_t* b) {
  const bool neg_a = (a[1] & 0x80) != 0;
  const bool neg_b = (b[1] & 0x80) != 0;
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  const int exp_a = DigitCount(a) == 0 ? 0 : a[0];
  const int exp_b = DigitCount(b) == 0 ? 0 : b[0];
  int r;
  if (exp_a != exp_b) {
    r = exp_a < exp_b ? -1 : 1;
  } else {
    // Digits past a key's count are zero in every key this engine writes,
    // so comparing all ten digit bytes gives the same order as comparing
    // the longer key's digits, and stays a total order on damaged keys.
    r = std::memcmp(a + 2, b + 2, kNumericKeyLength - 2);
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return neg_a ? -r : r;
}

int CompareDateKeys(const uint8_t* a, const uint8_t* b) {
  const double x = JulianFromDateKey(a), y = JulianFromDateKey(b);
  // A total order also for bytes that are not a number: NaN sorts last.
  const bool nx = std::isnan(x), ny = std::isnan(y);
  if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int KeyCompare(const KeyShape& shape, const uint8_t* a, const uint8_t* b) {
  if (shape.descending) std::swap(a, b);
  switch (shape.kind) {
    case KeyKind::kNumeric: return CompareNumericKeys(a, b);
    case KeyKind::kDate: return CompareDateKeys(a, b);
    case KeyKind::kChar: break;
  }
  const int r = std::memcmp(a, b, static_cast<size_t>(shape.key_len));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void NumericKeyFromText(std::string_view t, int decimals, uint8_t k[kNumericKeyLength]) {
  std::memset(k, 0, kNumericKeyLength);
  size_t i = 0;
  const size_t n = t.size();
  while (i < n && t[i] == ' ') ++i;
  if (i < n && t[i] == '+') {
    ++i;
  } else if (i < n && t[i] == '-') {
    k[1] |= 0x80;
    ++i;
  }
  while (i < n && (t[i] == ' ' || t[i] == '0')) ++i;
  int exponent = 52;
  bool point = false;
  if (i < n && t[i] == '.') {
    ++i;
    point = true;
    size_t z = i;
    while (z < n && t[z] == '0') ++z;
    // Zeros after the point lower the exponent only in front of a digit:
    // 0.00 is zero with the plain exponent, like 0.
    if (z < n && t[z] >= '1' && t[z] <= '9') exponent -= static_cast<int>(z - i);
    i = z;
  }
  int stored = 0, trailing = 0;
  for (; i < n; ++i) {
    const char c = t[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (stored == 20) {
      trailing = c == '0' ? trailing + 1 : 0;
      break;
    }
    const int d = c - '0';
    k[2 + stored / 2] |= static_cast<uint8_t>(stored % 2 == 0 ? d << 4 : d);
    ++stored;
    if (!point) ++exponent;
    trailing = d == 0 ? trailing + 1 : 0;
  }
  // The first stored digit is never 0, so a 21st zero must not count the
  // whole number away (1 followed by 20 zeros is not zero).
  if (stored > 0 && trailing > stored - 1) trailing = stored - 1;
  k[0] = static_cast<uint8_t>(exponent);
  k[1] |= 0x01;
  int count;
  if (point && decimals > trailing) {
    count = stored;
  } else {
    count = stored - trailing;
    if (count != 0 && count < 10) count = 10;
    if (count > 20) count = 20;
  }
  if (count == 0) {
    k[1] &= 0x7F;
  } else {
    k[1] |= static_cast<uint8_t>(count << 2);
  }
}

void NumericKeyFromValue(double value, int decimals, uint8_t out[kNumericKeyLength]) {
  if (decimals < 0) decimals = 0;
  if (decimals > 19) decimals = 19;
  char small[64];
  int len = std::snprintf(small, sizeof small, "%.*f", decimals, value);
  std::string text;
  if (len < 0) {
    text = "0";
  } else if (static_cast<size_t>(len) < sizeof small) {
    text.assign(small, static_cast<size_t>(len));
  } else {
    text.resize(static_cast<size_t>(len) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<size_t>(len));
  }
  // The C library may follow a locale with a decimal comma.
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  NumericKeyFromText(text, decimals, out);
}

void DateKeyFromJulian(double julian, uint8_t out[kDateKeyLength]) {
  std::memcpy(out, &julian, kDateKeyLength);  // IEEE double, little-endian hosts
}

double JulianFromDateKey(const uint8_t* key) {
  double d;
  std::memcpy(&d, key, sizeof d);
  return d;
}

double JulianDay(int y, int m, int d) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return kBlankDateKey;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int month_days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > month_days) return kBlankDateKey;
  int day_of_year = d;
  for (int i = 0; i < m - 1; ++i) day_of_year += kDays[i] + (i == 1 && leap ? 1 : 0);
  const long y1 = y - 1;
  return static_cast<double>(day_of_year + 365 * y1 + y1 / 4 - y1 / 100 + y1 / 400 + 1721425);
}

double JulianFromDateText(const std::string& text) {
  std::string t = ToAmericanDate(TrimText(text));
  // MM/DD/YY or MM/DD/YYYY.
  auto digits = [&](size_t at, size_t len, int* value) {
    if (at + len > t.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    *value = v;
    return true;
  };
  int month, day, year;
  if (!digits(0, 2, &month) || !digits(3, 2, &day)) return kBlankDateKey;
  if (t.size() >= 10 && digits(6, 4, &year)) return JulianDay(year, month, day);
  if (t.size() == 8 && digits(6, 2, &year)) return JulianDay(WidenTwoDigitYear(year), month, day);
  return kBlankDateKey;
}

}  // namespace tz::index::mdx
