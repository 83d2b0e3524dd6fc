// Classes: KeyShape.
// Key encodings and comparisons of the index file: character keys compared
// as unsigned bytes, date keys as IEEE doubles (Julian day numbers, 1e100 for
// the blank date), numeric keys as a 12-byte packed decimal form. A
// descending tag stores the same keys and only exchanges the operands.
//
// Numeric key (12 bytes):
//   0    exponent: 52 + digits before the point (52 - zeros after the point
//        for a number below 1); taken as 0 when the digit count is 0
//   1    bit 0 always set; bits 2..6 the significant-digit count (0 to 20);
//        bit 7 the sign (set = negative; never set for zero)
//   2   10   the digits, packed decimal, high half first, zero-filled
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tz::index::mdx {

constexpr size_t kNumericKeyLength = 12;
constexpr size_t kDateKeyLength = 8;
constexpr double kBlankDateKey = 1E+100;

enum class KeyKind : uint8_t { kChar, kNumeric, kDate };

// How a tag's keys are laid out and compared.
struct KeyShape {
  KeyKind kind = KeyKind::kChar;
  int key_len = 1;
  int item_len = 8;
  int max_keys = 126;
  bool descending = false;
};

// The tag's comparison: < 0, 0, > 0 as a sorts before, with or after b in
// the tag's order. Reads exactly key_len bytes of each operand (12 for
// numeric, 8 for date keys).
int KeyCompare(const KeyShape& shape, const uint8_t* a, const uint8_t* b);
// Whether a sorts before b in the tag's order (KeyCompare(...) < 0): the
// check of every step of a walk, made here for ascending character keys,
// eight and four bytes at a time.
inline bool KeyBefore(const KeyShape& shape, const uint8_t* a, const uint8_t* b) {
  if (shape.kind != KeyKind::kChar || shape.descending) return KeyCompare(shape, a, b) < 0;
  const int n = shape.key_len;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
  if (i + 4 <= n) {
    uint32_t x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (x != y) return __builtin_bswap32(x) < __builtin_bswap32(y);
    i += 4;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}
// The ascending comparisons by kind.
int CompareNumericKeys(const uint8_t* a, const uint8_t* b);
int CompareDateKeys(const uint8_t* a, const uint8_t* b);

// The numeric key of a number's text; decimals is the count of decimals the
// text was formatted with (0 for a search text).
void NumericKeyFromText(std::string_view text, int decimals, uint8_t out[kNumericKeyLength]);
// Formats value in fixed point with decimals and no padding, then encodes.
void NumericKeyFromValue(double value, int decimals, uint8_t out[kNumericKeyLength]);

void DateKeyFromJulian(double julian, uint8_t out[kDateKeyLength]);
double JulianFromDateKey(const uint8_t* key);
// Julian day number of a calendar date; the blank date for one that does
// not exist.
double JulianDay(int year, int month, int day);
// A date text in the current date style (as typed for a search) to its
// Julian day number; the blank date when it is not a date.
double JulianFromDateText(const std::string& text);

}  // namespace tz::index::mdx
