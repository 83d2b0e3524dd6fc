// Number helpers of the engine: lenient reading of typed numbers and
// fixed-width writing, both with the engine's number separators. Every
// reader saturates instead of overflowing, whatever the text holds.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/date_style.h"
#include "support/helpers.h"

namespace tz {
namespace {

constexpr int kMaxText = 30;
// Far beyond any 64-bit result the callers take, far below overflow.
constexpr long long kSaturate = 100000000000000000LL;

bool Blankish(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void EraseAll(std::string& s, char c) { s.erase(std::remove(s.begin(), s.end(), c), s.end()); }

// Reads an optional "-" and the digits after it. When a character that
// cannot continue the number follows, the digits read so far count without
// the sign, as the engine has always read such texts.
long long ReadInteger(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  long long v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (v < kSaturate) v = v * 10 + (s[i] - '0');
  }
  if (i < s.size()) return v;
  return negative ? -v : v;
}

std::string RightAlign(std::string s, int width) {
  if (width > kMaxText) width = kMaxText;
  if (width > 0 && s.size() < static_cast<size_t>(width))
    s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

// The fixed form with the given decimals. A number that is written
// exactly halfway between two results (2.5, 0.125, and 2.675 as typed)
// rounds away from zero, as a user who typed it expects, not to the even
// neighbour.
std::string FixedText(double number, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals + 1, number);
  std::string longer = buf;
  if (longer.back() == '5' && std::strtod(buf, nullptr) == number) {
    longer.pop_back();
    if (decimals == 0) longer.pop_back();  // the point
    // Add one unit of the last kept place to the digits.
    size_t i = longer.size();
    bool carry = true;
    while (carry && i > 0) {
      char& c = longer[--i];
      if (c == '.') continue;
      if (c == '-') {
        ++i;
        break;
      }
      if (c == '9') {
        c = '0';
      } else {
        ++c;
        carry = false;
      }
    }
    if (carry) longer.insert(i, "1");
    return longer;
  }
  std::snprintf(buf, sizeof buf, "%.*f", decimals, number);
  return buf;
}

}  // namespace

int16_t TextToSmallInt(const std::string& text) {
  if (text.empty()) return 0;
  std::string s = text;
  size_t b = 0;
  while (b < s.size() && Blankish(s[b])) ++b;
  if (b < s.size() && s[b] == '+') ++b;
  while (b < s.size() && Blankish(s[b])) ++b;
  s.erase(0, b);
  EraseAll(s, DecimalSeparator() == '.' ? ',' : '.');
  size_t dollar = s.find('$');
  if (dollar != std::string::npos) s.erase(dollar, 1);
  s = s.substr(0, s.find(' '));
  size_t run = 0;
  while (run < s.size() && (IsDigit(s[run]) || s[run] == '-')) ++run;
  s.resize(run);
  long long v = ReadInteger(s);
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

void CleanNumberText(std::string& text) {
  if (text.empty()) return;
  const char dec = DecimalSeparator();
  std::string s = text;
  EraseAll(s, '$');
  size_t b = 0;
  while (b < s.size() && (Blankish(s[b]) || s[b] == '+')) ++b;
  s.erase(0, b);
  if (!s.empty() && s[0] == '-') {
    b = 0;
    while (b < s.size() && (Blankish(s[b]) || s[b] == '+' || s[b] == '-')) ++b;
    s.erase(0, b);
    if (s.empty()) {
      text.clear();
      return;
    }
    if (s[0] == dec) s.insert(0, "0");
    s.insert(0, "-");
  }
  if (dec == '.') {
    EraseAll(s, ',');
  } else {
    EraseAll(s, '.');
    size_t p = s.find(dec);
    if (p != std::string::npos) s[p] = '.';
  }
  if (!s.empty() && s[0] == '.') s.insert(0, "0");
  s = s.substr(0, s.find(' '));
  size_t run = 0;
  while (run < s.size() && (IsDigit(s[run]) || s[run] == '.' || (run == 0 && s[run] == '-'))) ++run;
  s.resize(run);
  if (!s.empty() && s.back() == '.') s.pop_back();
  text = s;
}

int32_t TextToLong(const std::string& text) {
  std::string s = text;
  CleanNumberText(s);
  if (s.empty()) return 0;
  // The cleaned text always carries its fraction after ".", whatever the
  // engine's decimal separator is.
  s = s.substr(0, s.find('.'));
  long long v = ReadInteger(s);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string FloatToText(int width, int decimals, double number) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxText - 2) decimals = kMaxText - 2;
  std::string s;
  if (std::isnan(number)) {
    s = "NAN";
  } else if (std::isinf(number)) {
    s = number < 0 ? "-INF" : "INF";
  } else {
    s = FixedText(number, decimals);
    // A value that rounds to zero is written without a sign.
    if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
    if (s.size() > static_cast<size_t>(kMaxText)) {
      char buf[64];
      // Too large for the fixed form: the exponent form with as many
      // digits as fit.
      for (int p = decimals; p >= 0; --p) {
        std::snprintf(buf, sizeof buf, "%.*E", p, number);
        s = buf;
        if (s.size() <= static_cast<size_t>(kMaxText)) break;
      }
    }
    if (decimals > 0 && DecimalSeparator() != '.') {
      size_t p = s.find('.');
      if (p != std::string::npos) s[p] = DecimalSeparator();
    }
  }
  return RightAlign(s, width);
}

std::string IntToText(long long number, int width) {
  return RightAlign(std::to_string(number), width);
}

}  // namespace tz
