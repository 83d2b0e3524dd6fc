// dbftool check on the table itself: a sound table with memos, a free list
// and an index says "ok", so does one without an index; each damage of a
// table of damaged tables is named on a line of its own, exit status 1,
// and nothing on disc changes, not even a semaphore file appears. A table
// with a problem in every record is listed in bounded lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::RunCommand;
using tzt::RunResult;

// Each run sets the same locale for the tool; args reach the shell as written, so callers add
// their own quotes, as SetUp does.
RunResult Dbftool(const std::string& args) {
  return RunCommand("LC_ALL=cs_CZ.UTF-8 " + std::string(TZ_TOOLS_DIR) + "/dbftool " + args);
}

// The table: NAME C10, NOTE M (10 digits), N N5; three records; 129-byte
// header, 26-byte records.
constexpr size_t kHeader = 129;
// 26 = 1 deletion flag + 10 + 10 + 5, and 129 = 32 + 3 × 32 field descriptors + the 0x0D
// terminator.
constexpr size_t kRecord = 26;
// 11 = the deletion flag and NAME's 10 bytes.
constexpr size_t kNote = 11;  // the memo field in the record

// Records count from 1: At(3, kNote) = 129 + 2 × 26 + 11 = 192.
size_t At(int record, size_t field = 0) { return kHeader + (record - 1) * kRecord + field; }

// Little-endian, the byte order in which the tests write and read the table's record count and the
// memo file's words.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}

// The files of a folder and their bytes.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<plat::DirEntry> entries;
  plat::RealEnv().Find(folder + "/*", 63, &entries);
  std::vector<std::pair<std::string, std::string>> files;
  // The pairs keep the order Find gave, so equal snapshots mean the same files, in the same order,
  // with the same bytes.
  for (const plat::DirEntry& e : entries)
    files.emplace_back(e.name, tzt::ReadFileBytes(folder + "/" + e.name));
  return files;
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Dbftool("create " + table_ + " 'name,C,10,0' 'note,M' 'n,N,5,0'").status, 0);
    tzt::WriteFileBytes(dir_ / "in.csv", "name,n\nfirst,1\nsecond,2\nthird,3\n");
    ASSERT_EQ(Dbftool("append " + table_ + " --csv " + (dir_ / "in.csv")).status, 0);
    // Record 1 first gets a memo of two blocks, then a short one: its two
    // blocks go to the free list. Record 2 has a memo of one block.
    SetMemo(1, std::string(700, 'x'));
    SetMemo(2, "second note");
    SetMemo(1, "first note");
    dbf_ = tzt::ReadFileBytes(table_);
    dbt_ = tzt::ReadFileBytes(memo_);
    // Three records plus the one-byte end-of-file marker: 129 + 78 + 1 = 208 bytes.
    ASSERT_EQ(dbf_.size(), kHeader + 3 * kRecord + 1);
  }
  void SetMemo(int record, const std::string& text) {
    tzt::WriteFileBytes(dir_ / "memo.txt", text);
    RunResult r = Dbftool("memo-set " + table_ + " " + std::to_string(record) +
                          " note --text-file " + (dir_ / "memo.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The memo block record r refers to.
  uint32_t Block(int record) const {
    // Read from the copy taken in SetUp, not from the file on disc; stoul passes over the
    // reference's leading blanks.
    return static_cast<uint32_t>(std::stoul(dbf_.substr(At(record, kNote), 10)));
  }
  RunResult Check() { return Dbftool("check " + table_); }

  tzt::TempDir dir_;
  std::string table_ = dir_ / "t.dbf";
  std::string memo_ = dir_ / "t.DBT";
  std::string dbf_, dbt_;
};

TEST_F(CheckTest, SoundTablesSayOkWithAndWithoutIndex) {
  // Offset 24 of the memo file is taken as the head of the free list, and offset 28 must hold it
  // XORed with the constant below.
  const uint32_t head = Get32(dbt_, 24);
  ASSERT_NE(head, 0u) << "the rewritten memo left a free run";
  EXPECT_EQ(Get32(dbt_, 28), head ^ 0x4C455246u);
  RunResult r = Check();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
  // Bytes after the end-of-file marker are no part of the table.
  tzt::WriteFileBytes(table_, dbf_ + "\x1A\x1A\x1A");
  EXPECT_EQ(Check().out, "ok\n");
  tzt::WriteFileBytes(table_, dbf_);
  ASSERT_EQ(Dbftool("index " + table_ + " --tag N --key N").status, 0);
  // The snapshot includes the index made above, so check must leave it and every other file as
  // they were.
  const auto before = Snapshot(dir_.path());
  r = Check();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

struct Damage {
  const char* what;
  std::function<void(std::string& dbf, std::string& dbt, uint32_t b1, uint32_t b2)> apply;
  const char* line;  // a line of the report, or a piece of it
};

TEST_F(CheckTest, EachDamageIsNamedAndNothingChanges) {
  const uint32_t b1 = Block(1), b2 = Block(2);
  ASSERT_LT(b2, b1);  // record 1's memo was rewritten after record 2's
  const uint32_t free_run = Get32(dbt_, 24);
  // Worked offsets: the file is 208 bytes, so cutting 11 leaves 68 record bytes = 2 × 26 + 16; 'x'
  // plus "yz" leaves 3 stray bytes; descriptors start at 32, 64 and 96, with the type at +11, the
  // length at +16 and the decimals at +17; bytes 8 and 9 make header length 0x7F00 = 32512; memo
  // blocks are taken as 512 bytes, with a length word 4 bytes into a block.
  const Damage cases[] = {
      {"count above the records", [](auto& d, auto&, auto, auto) { Put32(d, 4, 5); },
       "header: record count 5, but the file holds 3 records"},
      {"count below the records", [](auto& d, auto&, auto, auto) { Put32(d, 4, 2); },
       "header: record count 2, but the file holds 3 records"},
      {"no end-of-file marker", [](auto& d, auto&, auto, auto) { d.pop_back(); },
       "file: no end-of-file marker 0x1A after the last record"},
      {"last record cut off", [](auto& d, auto&, auto, auto) { d.resize(d.size() - 11); },
       "file: 16 bytes after record 2 make no whole record"},
      {"bytes instead of the marker", [](auto& d, auto&, auto, auto) { d.back() = 'x'; d += "yz"; },
       "file: 3 bytes after record 3 make no whole record"},
      {"another byte in the marker's place", [](auto& d, auto&, auto, auto) { d.back() = 0; },
       "file: byte 0x00 after record 3 where the end-of-file marker 0x1A belongs"},
      {"field type", [](auto& d, auto&, auto, auto) { d[32 + 11] = 'X'; },
       "field 1 (NAME): type 'X' is not a field type"},
      {"memo field length", [](auto& d, auto&, auto, auto) { d[64 + 16] = 9; },
       "field 2 (NOTE): length 9 does not fit type M"},
      {"decimals", [](auto& d, auto&, auto, auto) { d[96 + 17] = 5; },
       "field 3 (N): 5 decimals do not fit length 5"},
      {"field name twice", [](auto& d, auto&, auto, auto) { d.replace(96, 4, "NAME"); },
       "header: field name NAME appears twice"},
      {"empty field name", [](auto& d, auto&, auto, auto) { d[96] = 0; }, "field 3: empty name"},
      {"no terminator", [](auto& d, auto&, auto, auto) { d[128] = 'A'; },
       "header: the field descriptors are not ended by 0x0D"},
      {"record length", [](auto& d, auto&, auto, auto) { d[10] = 30; },
       "header: record length 30 differs from the 26 bytes of the deletion flag and the fields"},
      {"header length past the end", [](auto& d, auto&, auto, auto) { d[8] = 0; d[9] = 0x7F; },
       "header: header length 32512 exceeds the file size 208"},
      {"version byte", [](auto& d, auto&, auto, auto) { d[0] = 7; },
       "header: version byte 0x07 is not a table version"},
      {"memo fields without memo version", [](auto& d, auto&, auto, auto) { d[0] = 3; },
       "header: memo fields in a table whose version byte 0x03 names no memo file"},
      {"short file", [](auto& d, auto&, auto, auto) { d.resize(20); },
       "header: the file has 20 bytes, fewer than the 32 of a table header"},
      {"deletion flag", [](auto& d, auto&, auto, auto) { d[At(2)] = 'X'; },
       "record 2: deletion flag 0x58 is neither blank nor '*'"},
      {"memo reference text", [](auto& d, auto&, auto, auto) { d.replace(At(3, kNote), 10, "      12ab"); },
       "record 3, field NOTE: memo reference \"      12ab\" is not a number"},
      {"memo past the end", [](auto& d, auto&, auto, auto) { d.replace(At(3, kNote), 10, "     99999"); },
       "record 3, field NOTE: memo block 99999 lies past the end of the memo file"},
      {"two records, one memo",
       [](auto& d, auto&, auto, uint32_t b2) {
         // Right-aligns record 2's block number in record 3's 10-character reference, so both
         // records name the same memo.
         std::string ref = std::to_string(b2);
         d.replace(At(3, kNote), 10, std::string(10 - ref.size(), ' ') + ref);
       },
       "shares blocks with the memo of record"},
      {"memo length past the end", [](auto&, auto& m, auto, uint32_t b2) { Put32(m, b2 * 512 + 4, 100000); },
       "has a damaged block header or runs past the end of the file"},
      {"memo file missing", [](auto&, auto& m, auto, auto) { m = "<remove>"; }, "is missing"},
      {"next free block inside the file", [](auto&, auto& m, auto, auto) { Put32(m, 0, 1); },
       "memo file: next free block 1 lies inside the file's"},
      {"free run without blocks", [free_run](auto&, auto& m, auto, auto) { Put32(m, free_run * 512 + 4, 0); },
       "has no blocks"},
      {"free run over the memos", [free_run](auto&, auto& m, auto, auto) { Put32(m, free_run * 512 + 4, 4); },
       "holds the memo of record 2, field NOTE"},
      {"free run past the end",
       [](auto&, auto& m, auto, auto) {
         // Moves the free-list head to block 500 and keeps offset 28 in step, so only the run's
         // place is wrong.
         Put32(m, 24, 500);
         Put32(m, 28, 500u ^ 0x4C455246u);
       },
       "memo file: free run at block 500 lies past the end of the file"},
      {"free list in a loop",
       [free_run](auto&, auto& m, auto, auto) { Put32(m, free_run * 512, free_run); },
       "does not come after the run before it"},
  };
  // Each case starts from SetUp's bytes, so damages never add up; the memo file removed by one
  // case is written again by the next.
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dbf = dbf_, dbt = dbt_;
    c.apply(dbf, dbt, b1, b2);
    tzt::WriteFileBytes(table_, dbf);
    if (dbt == "<remove>") {
      ASSERT_EQ(plat::RealEnv().Erase(memo_), 0);
    } else {
      tzt::WriteFileBytes(memo_, dbt);
    }
    // Taken after the damage is written, so the check itself must change nothing, not even create
    // a file.
    const auto before = Snapshot(dir_.path());
    RunResult r = Check();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out << r.err;
    // The report must hold no "ok" line beside the problems.
    EXPECT_EQ(r.out.find("ok\n"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
}

TEST(CheckBoundsTest, AProblemInEveryRecordGivesBoundedLines) {
  tzt::TempDir dir;
  // One field C1; 5000 records whose deletion flags are all wrong.
  std::string t(65, '\0');
  // Version 3, 5000 records, header length 65 = 32 + one 32-byte descriptor + 0x0D, record length
  // 2 = flag + C1.
  t[0] = 3;
  Put32(t, 4, 5000);
  t[8] = 65;
  t[10] = 2;
  t.replace(32, 1, "A");
  t[32 + 11] = 'C';
  t[32 + 16] = 1;
  t[64] = 0x0D;
  // Every record starts with 'X' (0x58), which is neither blank nor '*'.
  for (int i = 0; i < 5000; ++i) t += "Xa";
  t += '\x1A';
  tzt::WriteFileBytes(dir / "h.dbf", t);
  RunResult r = Dbftool("check " + (dir / "h.dbf"));
  EXPECT_EQ(r.status, 1);
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  // 100 problem lines and one summary line: 5000 - 100 = 4900 problems left out.
  EXPECT_EQ(lines, 101u);
  EXPECT_NE(r.out.find("record 1: deletion flag 0x58"), std::string::npos);
  EXPECT_NE(r.out.find("\n4900 more problems left out\n"), std::string::npos) << r.out.substr(r.out.size() - 200);
}

}  // namespace
