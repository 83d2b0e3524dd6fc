// Key encodings and comparisons: the numeric key's packed decimal form for
// the texts of the file layout's examples, numeric order of encoded values,
// Julian day numbers of date keys and the blank date.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "index/keys.h"

namespace {

using tz::index::mdx::CompareNumericKeys;
using tz::index::mdx::NumericKeyFromText;
using tz::index::mdx::NumericKeyFromValue;

struct NumericCase {
  const char* text;
  int decimals;
  std::vector<uint8_t> key;  // all 12 bytes
};

TEST(NumericKey, EncodesTheLayoutsExamples) {
  const NumericCase cases[] = {
      {"0", 0, {52, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-0", 0, {52, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"0.00", 2, {52, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"12.5", 1, {54, 13, 0x12, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"12.5", 0, {54, 41, 0x12, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}},
      // As written by the desktop program: 10, 15 and 20 of an N10 field.
      {"10", 0, {0x36, 0x29, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"15", 0, {0x36, 0x29, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-12.5", 1, {54, 13 | 0x80, 0x12, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"  +7", 0, {53, 41, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"0.05", 2, {51, 5, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"1234567890.12", 2, {62, 1 | 12 << 2, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0, 0, 0, 0}},
      // Twenty digits are kept; the 21st only ends the number.
      {"123456789012345678901",
       0,
       {72, 1 | 20 << 2, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90}},
      // One followed by twenty zeros is not zero.
      {"100000000000000000000", 0, {72, 1 | 10 << 2, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"abc", 0, {52, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + std::to_string(c.decimals));
    uint8_t k[12];
    NumericKeyFromText(c.text, c.decimals, k);
    EXPECT_EQ(std::vector<uint8_t>(k, k + 12), c.key);
  }
}

TEST(NumericKey, SearchKeyWithOtherDigitCountComparesEqual) {
  uint8_t stored[12], search[12];
  NumericKeyFromText("12.5", 1, stored);
  NumericKeyFromText("12.5", 0, search);
  EXPECT_EQ(CompareNumericKeys(stored, search), 0);
  NumericKeyFromText("12.50", 0, search);
  EXPECT_EQ(CompareNumericKeys(stored, search), 0);
}

// Encoded numbers sort as the numbers do, for every sign, size and count of
// decimals.
TEST(NumericKey, OrderFollowsTheNumbers) {
  std::mt19937 rng(7);
  std::vector<double> values = {0, -0.0, 0.01, -0.01, 1, -1, 10, 100, 99.99, 1e9, -1e9, 1e15};
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  for (int i = 0; i < 2000; ++i) values.push_back(std::round(wide(rng) * 100) / 100);
  for (int i = 0; i < 200; ++i) values.push_back(std::round(wide(rng)) / 1000);
  for (int decimals : {0, 2, 3}) {
    SCOPED_TRACE(decimals);
    std::vector<std::pair<double, std::string>> keys;
    for (double v : values) {
      uint8_t k[12];
      NumericKeyFromValue(v, decimals, k);
      keys.emplace_back(v, std::string(reinterpret_cast<char*>(k), 12));
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return CompareNumericKeys(reinterpret_cast<const uint8_t*>(a.second.data()),
                                reinterpret_cast<const uint8_t*>(b.second.data())) < 0;
    });
    // The number as the key holds it: formatted with the decimals.
    auto held = [&](double v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", decimals, v);
      return std::strtod(text, nullptr);
    };
    for (size_t i = 1; i < keys.size(); ++i) {
      const double a = held(keys[i - 1].first), b = held(keys[i].first);
      ASSERT_LE(a, b) << keys[i - 1].first << " sorted before " << keys[i].first;
      const int c = CompareNumericKeys(reinterpret_cast<const uint8_t*>(keys[i - 1].second.data()),
                                       reinterpret_cast<const uint8_t*>(keys[i].second.data()));
      ASSERT_EQ(c == 0, a == b) << keys[i - 1].first << " and " << keys[i].first;
    }
  }
}

TEST(DateKey, JulianDayNumbers) {
  EXPECT_EQ(tz::index::mdx::JulianDay(1, 1, 1), 1721426);
  EXPECT_EQ(tz::index::mdx::JulianDay(2000, 1, 1), 2451545);
  EXPECT_EQ(tz::index::mdx::JulianDay(2000, 2, 29), 2451604);
  EXPECT_EQ(tz::index::mdx::JulianDay(2026, 3, 15), 2461115);
  EXPECT_EQ(tz::index::mdx::JulianDay(1900, 2, 29), tz::index::mdx::kBlankDateKey);
  EXPECT_EQ(tz::index::mdx::JulianDay(2023, 13, 1), tz::index::mdx::kBlankDateKey);
  EXPECT_EQ(tz::index::mdx::JulianDay(2023, 4, 31), tz::index::mdx::kBlankDateKey);
  // The blank date sorts after every real date.
  uint8_t blank[8], real[8];
  tz::index::mdx::DateKeyFromJulian(tz::index::mdx::kBlankDateKey, blank);
  tz::index::mdx::DateKeyFromJulian(tz::index::mdx::JulianDay(9999, 12, 31), real);
  EXPECT_GT(tz::index::mdx::CompareDateKeys(blank, real), 0);
  tz::index::mdx::KeyShape descending;
  descending.kind = tz::index::mdx::KeyKind::kDate;
  descending.key_len = 8;
  descending.descending = true;
  EXPECT_LT(tz::index::mdx::KeyCompare(descending, blank, real), 0);
}

TEST(CharKey, ComparesUnsignedBytesOverTheKeyLength) {
  tz::index::mdx::KeyShape s;
  s.key_len = 5;
  const uint8_t twelve[] = "12   ", one_twenty[] = "120  ", high[] = "12\xE1  x",
                low[] = "12\xE1  a";
  EXPECT_LT(tz::index::mdx::KeyCompare(s, twelve, one_twenty), 0);  // a blank sorts before a digit
  EXPECT_LT(tz::index::mdx::KeyCompare(s, one_twenty, high), 0);    // bytes above 127 sort last
  EXPECT_EQ(tz::index::mdx::KeyCompare(s, high, low), 0);           // only five bytes count
  s.descending = true;
  EXPECT_GT(tz::index::mdx::KeyCompare(s, twelve, one_twenty), 0);
}

}  // namespace
