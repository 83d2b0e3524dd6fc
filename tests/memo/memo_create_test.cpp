// New empty memo files: the first bytes of each layout, written by the memo
// unit when a table with memo fields is created.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memo_fixture.h"

namespace tzt {
namespace {

TEST_F(MemoTest, CreateWithMemoWritesVersion8BAndAnEmptyMemoFile) {
  tz::engine::CreateDBF(Path("memo.dbf"), {{"TEXT", 'M', 4}});
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  const std::string dbf = Read("memo.dbf");
  EXPECT_EQ(static_cast<uint8_t>(dbf[0]), 0x8B);
  EXPECT_EQ(static_cast<uint8_t>(dbf[32 + 16]), 10);
  std::string memo(24, '\0');
  memo[0] = 1;
  std::memcpy(&memo[8], "memo", 4);
  memo[18] = 2, memo[19] = 1, memo[21] = 2;  // block size 512
  EXPECT_EQ(Read("memo.DBT"), memo);
}

TEST_F(MemoTest, MemoFilesOfEachKind) {
  tz::engine::CreateMemoFile(Path("a.dbt"), 0x83, 512, "X");
  std::string three(513, '\0');
  three[0] = 1;
  three[512] = 0x1A;
  EXPECT_EQ(Read("a.dbt"), three);

  tz::engine::CreateMemoFile(Path("b.fpt"), 0xF5, 64, "X");
  std::string fox(512, '\0');
  fox[3] = 8;  // 511 div 64 + 1, big-endian
  fox[7] = 64;
  EXPECT_EQ(Read("b.fpt"), fox);
  EXPECT_EQ(tz::engine::MemoExtension(0xF5), "FPT");
  EXPECT_EQ(tz::engine::MemoExtension(0x83), "DBT");

  tz::engine::CreateMemoFile(Path("missing/c.dbt"), 0x8B, 512, "Caller()");
  EXPECT_EQ(tz::ErrorCode(), 3);
  EXPECT_EQ(tz::ErrorMessage(), "Cannot create memo file " + Path("missing/c.dbt") + " [Caller()]");
}

}  // namespace
}  // namespace tzt
