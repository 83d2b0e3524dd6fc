// A fresh engine with the memo unit attached for every memo test, and
// builders for tables with a memo field: a table file written byte by byte
// and its memo file, in the three layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/engine_fixture.h"
#include "common/error_state.h"
#include "memo/memo.h"

namespace tzt {

// One memo file layout under test.
struct Layout {
  const char* name;
  uint8_t version;  // the table's version byte
  uint16_t block;   // block size written into a new memo file
};

constexpr Layout kDbase3{"dBASE III", 0x83, 512};
constexpr Layout kDbase4{"dBASE IV", 0x8B, 512};
constexpr Layout kDbase4Small{"dBASE IV, 64-byte blocks", 0x8B, 64};
constexpr Layout kFox{"FoxPro, 64-byte blocks", 0xF5, 64};

inline void Put32BE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

// The bytes of a new, empty memo file as every program expects them.
inline std::string NewMemoFile(const Layout& l, const std::string& base_name) {
  if (l.version == 0x83) {
    std::string s(513, '\0');
    s[0] = 1;
    s[512] = 0x1A;
    return s;
  }
  if (l.version == 0xF5) {
    std::string s(512, '\0');
    Put32BE(s, 0, 511 / l.block + 1);
    s[6] = static_cast<char>(l.block >> 8);
    s[7] = static_cast<char>(l.block & 0xFF);
    return s;
  }
  std::string s(24, '\0');
  s[0] = 1;
  for (size_t i = 0; i < 8 && i < base_name.size(); ++i) s[8 + i] = base_name[i];
  s[18] = 2;
  s[19] = 1;
  Put16(s, 20, l.block);
  return s;
}

class MemoTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    tz::memo::MemoInit();
  }
  void TearDown() override {
    EngineTest::TearDown();
    tz::memo::MemoShutdown();
  }

  // Writes table `name`.dbf (NAME C5, NOTES M10, `records` records with
  // blank memo fields) and its new memo file.
  std::string MakeTable(const Layout& l, int records = 3, const std::string& name = "t") {
    std::vector<std::string> rows;
    for (int i = 1; i <= records; ++i)
      rows.push_back(" R" + std::to_string(i % 10) + "   " + std::string(10, ' '));
    const std::string table =
        Write(name + ".dbf", Dbf3({{"NAME", 'C', 5}, {"NOTES", 'M', 10}}, rows, l.version));
    Write(MemoName(l, name), NewMemoFile(l, name));
    return table;
  }
  static std::string MemoName(const Layout& l, const std::string& name = "t") {
    return name + (l.version == 0xF5 ? ".FPT" : ".DBT");
  }
  // Opens the table in the current work area.
  void Use(const std::string& table, bool exclusive = true) {
    tz::engine::USE(table + (exclusive ? " EXCLUSIVE" : ""));
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  // Writes text as the memo of record n (field 2) and answers its reference.
  static int32_t SetMemo(int32_t n, const std::string& text) {
    tz::engine::GO(n);
    const int32_t ref = tz::memo::WriteMemo(tz::engine::GetFieldInt(2), text);
    tz::engine::SetFieldInt(2, ref);
    tz::engine::Replace();
    return ref;
  }
  static std::string MemoOf(int32_t n) {
    tz::engine::GO(n);
    return MemoOfRef(tz::engine::GetFieldInt(2));
  }
  static std::string MemoOfRef(int32_t ref) {
    std::string text;
    EXPECT_TRUE(tz::memo::ReadMemo(ref, &text)) << tz::ErrorMessage();
    return text;
  }
};

}  // namespace tzt
