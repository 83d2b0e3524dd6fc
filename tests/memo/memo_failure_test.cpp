// Hostile memo files and failing discs: bad references and block headers
// are refused with 1003 without reading outside the file, a missing memo
// file fails USE, a failed write leaves the old memo and the record's
// reference as they were, a full disc gives 1004, and appenders in two
// work areas and two processes exclude each other through the memo lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "memo_fixture.h"
#include "platform/faultenv.h"
#include "testsupport/fork.h"

namespace tzt {
namespace {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  Put32(s, 0, v);
  return s;
}
std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  Put32BE(s, 0, v);
  return s;
}
std::string Dbt4Header(uint16_t block_size) {
  std::string s(32, '\0');
  s[18] = 2;
  s[19] = 1;
  Put16(s, 20, block_size);
  return s;
}
std::string Padded(std::string s, size_t size) {
  s.resize(size, '\0');
  return s;
}

struct ReadCase {
  const char* what;
  Layout layout;
  std::string memo_file;
  int32_t reference;
  uint16_t code;  // 0: reads `text`
  std::string text;
};

TEST_F(MemoTest, HostileMemoFilesAreRefusedWithoutReadingOutside) {
  const std::string iv = Padded(Dbt4Header(512), 512);
  const std::string fox = Padded(Be32(8) + std::string("\0\0\x02\0", 4), 512);
  const std::vector<ReadCase> cases = {
      {"reference past the end", kDbase3, NewMemoFile(kDbase3, "t"), 1, 1003, ""},
      {"far past the end", kDbase4, iv + std::string("\xFF\xFF\x08\x00", 4) + Le32(10) + "ab",
       1000000, 1003, ""},
      {"lowest reference", kDbase4, iv, INT32_MIN, 1003, ""},
      {"length past the end", kDbase4, iv + std::string("\xFF\xFF\x08\x00", 4) + Le32(1000) + "abc",
       1, 1003, ""},
      {"length below the header's 8", kDbase4,
       iv + std::string("\xFF\xFF\x08\x00", 4) + Le32(4) + "abc", 1, 1003, ""},
      {"block header cut off", kDbase4, iv + std::string("\xFF\xFF\x08\x00\x09", 5), 1, 1003, ""},
      {"FoxPro length past the end", kFox, fox + Be32(1) + Be32(50) + "abc", 8, 1003, ""},
      {"FoxPro block header cut off", kFox, fox + Be32(1) + "ab", 8, 1003, ""},
      {"file shorter than its header", kDbase4, "\x05\0\0", 1, 1003, ""},
      {"empty file", kDbase3, "", 1, 1003, ""},
      {"FoxPro file shorter than its header", kFox, std::string("\0\0", 2), 1, 1003, ""},
      {"block size 0 means 512", kDbase4,
       Padded(Dbt4Header(0), 512) + std::string("\xFF\xFF\x08\x00", 4) + Le32(11) + "abc", 1, 0,
       "abc"},
      {"negative reference: its absolute value", kDbase3, Padded("", 512) + "old\x1A", -1, 0,
       "old"},
      {"dBASE III memo in a dBASE IV file", kDbase4, iv + "plain\x1Arest", 1, 0, "plain"},
      {"dBASE III memo without end byte", kDbase3, Padded("", 512) + "to the end", 1, 0,
       "to the end"},
      {"empty dBASE IV memo", kDbase4, iv + std::string("\xFF\xFF\x08\x00", 4) + Le32(8) + "x", 1,
       0, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = MakeTable(c.layout);
    Write(MemoName(c.layout), c.memo_file);
    Use(table);
    const std::string bad = Path(MemoName(c.layout)) + " Record # 1 [";
    EXPECT_EQ(tz::memo::GetMemo(c.reference), c.code == 0);
    if (c.code != 0) {
      ExpectError(c.code, bad + "GetMemo]");
      EXPECT_TRUE(tz::memo::MemoLines().empty());
    } else {
      EXPECT_EQ(tz::memo::JoinMemoLines(tz::memo::MemoLines()), c.text);
    }
    std::string text;
    EXPECT_EQ(tz::memo::ReadMemo(c.reference, &text), c.code == 0);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(tz::memo::CreateBlobDescriptor(c.reference, tz::memo::BlobMode::kRead, 0, false) != 0,
              c.code == 0);
    if (c.code != 0) ExpectError(c.code, bad + "CreateBlobDescriptor]");
    tz::memo::DestroyBlobDescriptor();
    // Whatever the file held, a new memo can be written and read back.
    const int32_t ref = tz::memo::WriteMemo(0, "fresh");
    EXPECT_GT(ref, 0) << tz::ErrorMessage();
    EXPECT_EQ(MemoOfRef(ref), "fresh");
    tz::engine::CloseArea();
  }
}

TEST_F(MemoTest, OpeningAndMissingMemoFiles) {
  // No memo file: USE fails with the platform's code and leaves the area
  // empty.
  const std::string table = MakeTable(kDbase3);
  std::remove(Path("t.DBT").c_str());
  tz::engine::USE(table);
  EXPECT_EQ(tz::ErrorCode(), 2);
  EXPECT_EQ(tz::ErrorMessage(), "Problem opening memo file [USE(" + table + ",<@Buffer>,0)]");
  EXPECT_EQ(tz::engine::CurrentTable(), nullptr);

  // The memo file is found whatever the letter case of its extension.
  Write("t.dBt", NewMemoFile(kDbase3, "t"));
  Use(table);
  EXPECT_EQ(tz::memo::MemoFileName(), Path("t.dBt"));
  // A second open of the same work area's memo file is refused.
  EXPECT_EQ(tz::memo::MemoOpen(Path("t")), 1007);
  EXPECT_EQ(tz::ErrorMessage(), Path("t.dBt") + " [USE]");
  EXPECT_EQ(tz::memo::MemoFileName(), Path("t.dBt"));

  // Memo operations on an empty work area and on a table without memo.
  tz::engine::Select(2);
  EXPECT_FALSE(tz::memo::GetMemo(1));
  ExpectError(215, " [GetMemo]");
  EXPECT_EQ(tz::memo::AssignMemo(2), nullptr);
  ExpectError(215, " [AssignMemo]");
  const std::string plain = Write("p.dbf", Dbf3({{"NAME", 'C', 5}}, {" abcde"}));
  Use(plain);
  EXPECT_EQ(tz::memo::AssignMemo(1), nullptr);
  ExpectError(1019, plain + " No Memo Field [AssignMemo]");
  EXPECT_EQ(tz::engine::MemoHooks().AssignMemo(1), nullptr);
  ExpectError(1019, plain + " No Memo Field [AssignMemo]");
}

// Every write of a memo replacement fails once in turn: unless the record
// was already written (only freeing the old memo failed), the record keeps
// its reference and its old memo reads as before; the free list stays
// whole. The first run that hits no write stores the new text.
TEST_F(MemoTest, FailedWriteLeavesTheOldMemo) {
  for (const Layout& l : {kDbase3, kDbase4Small, kFox}) {
    int refused = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(l.name) + ", write " + std::to_string(n));
      ASSERT_LT(n, 30);
      Use(MakeTable(l));
      const int32_t old = SetMemo(1, "old text");
      SetMemo(2, "0123456789");
      SetMemo(2, "");  // dBASE IV: a free run for the new memo
      tz::engine::CloseArea();

      plat::FaultEnv fault(plat::RealEnv());
      plat::SetEnv(&fault);
      Use(Path("t.dbf"));
      tz::engine::GO(1);
      std::unique_ptr<tz::memo::MemoTextFile> f = tz::memo::AssignMemo(2);
      ASSERT_NE(f, nullptr);
      f->Rewrite();
      f->Write("new text, longer than the old one");
      const int before = fault.Calls(plat::FaultOp::kWrite);
      fault.FailNth(plat::FaultOp::kWrite, n, 29);
      const bool stored = f->Close();
      const bool hit = fault.Calls(plat::FaultOp::kWrite) - before >= n;
      fault.Clear();
      if (!hit) {
        EXPECT_TRUE(stored);
      }
      if (!stored) ++refused;
      tz::engine::CloseArea();
      plat::SetEnv(nullptr);

      Use(Path("t.dbf"));
      std::vector<tz::memo::MemoFreeRun> runs;
      EXPECT_TRUE(tz::memo::MemoFreeRuns(&runs));
      if (!stored) {
        tz::engine::GO(1);
        EXPECT_EQ(tz::engine::GetFieldInt(2), old);
        EXPECT_EQ(MemoOf(1), "old text");
      } else {
        EXPECT_EQ(MemoOf(1), "new text, longer than the old one");
      }
      tz::engine::CloseArea();
      if (!hit) break;
    }
    // Padding, text, block header, file header and the record itself.
    EXPECT_GE(refused, 3) << l.name;
  }
}

TEST_F(MemoTest, FailedReadReportsItsCode) {
  Use(MakeTable(kDbase4));
  const int32_t ref = SetMemo(1, "text");
  tz::engine::CloseArea();
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  Use(Path("t.dbf"));
  fault.FailNth(plat::FaultOp::kRead, 1, 30);
  EXPECT_FALSE(tz::memo::GetMemo(ref));
  ExpectError(30, Path("t.DBT") + " [GetMemo]");
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

// An Env whose disc has only a few bytes free.
class FullDiscEnv : public plat::FaultEnv {
 public:
  FullDiscEnv() : plat::FaultEnv(plat::RealEnv()) {}
  uint16_t DiskFree(const std::string&, uint64_t* bytes) override {
    *bytes = 600;
    return 0;
  }
};

TEST_F(MemoTest, TextThatDoesNotFitTheDiscGives1004) {
  FullDiscEnv env;
  plat::SetEnv(&env);
  Use(MakeTable(kDbase4));
  const int32_t old = tz::memo::WriteMemo(0, "small");
  ASSERT_GT(old, 0) << tz::ErrorMessage();
  const std::string before = Read("t.DBT");
  EXPECT_EQ(tz::memo::WriteMemo(old, std::string(2000, 'x')), old);
  ExpectError(1004, Path("t.DBT") + " [WriteMemo]");
  EXPECT_EQ(tz::memo::CreateBlobDescriptor(old, tz::memo::BlobMode::kWrite, 2000, false), 0);
  ExpectError(1004, Path("t.DBT") + " [CreateBlobDescriptor]");
  EXPECT_EQ(Read("t.DBT"), before);
  EXPECT_EQ(MemoOfRef(old), "small");
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

// Two work areas on one shared table are two appenders: while one holds
// the memo lock the other gets 1017 after its attempts.
TEST_F(MemoTest, AppendLockExcludesAnotherWorkArea) {
  const std::string table = MakeTable(kDbase4);
  tz::engine::Select(1);
  Use(table, false);
  tz::engine::Select(2);
  tz::engine::USE(table + " ALIAS OTHER");
  ASSERT_EQ(tz::ErrorCode(), 0);
  const int64_t end = tz::memo::LockMemoPadAndSeekEOF("Test");
  EXPECT_EQ(end, 512);
  tz::engine::Select(1);
  EXPECT_EQ(tz::memo::WriteMemo(0, "blocked"), 0);
  ExpectError(1017, Path("t.DBT") + " [WriteMemo]");
  tz::engine::Select(2);
  tz::memo::UpdateMemoHeader();
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::engine::Select(1);
  EXPECT_EQ(tz::memo::WriteMemo(0, "free"), 1);
  // The header now names the block after the padded end.
  EXPECT_EQ(Get32(Read("t.DBT"), 0), 2u);
}

// Two processes rewrite memos of one shared dBASE IV table at the same
// time; afterwards every memo of both reads back and no two share blocks.
TEST_F(MemoTest, TwoProcessesAppendAndReuseWithoutClobbering) {
  const std::string table = MakeTable(kDbase4Small);
  auto text_of = [](char who, int i, int round) {
    return std::string(1, who) + std::to_string(i) + "/" + std::to_string(round) +
           std::string(static_cast<size_t>((i * 37 + round * 11) % 150), who);
  };
  auto work = [&](char who, std::vector<int32_t>* refs) {
    tz::engine::Select(1);
    tz::engine::USE(table);
    if (tz::ErrorCode() != 0) return false;
    refs->assign(40, 0);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 40; ++i) {
        const int32_t r = tz::memo::WriteMemo((*refs)[i], text_of(who, i, round));
        if (tz::ErrorCode() != 0 || r == 0) return false;
        (*refs)[i] = r;
      }
    }
    tz::engine::CloseArea();
    return true;
  };
  const pid_t child = StartChild([&] {
    std::vector<int32_t> refs;
    if (!work('c', &refs)) return 1;
    std::ofstream out(Path("child.refs"));
    for (int32_t r : refs) out << r << "\n";
    return out ? 0 : 2;
  });
  std::vector<int32_t> mine;
  EXPECT_TRUE(work('p', &mine)) << tz::ErrorMessage();
  ASSERT_EQ(WaitChild(child), 0);
  std::vector<int32_t> theirs;
  std::istringstream in(Read("child.refs"));
  for (int32_t r; in >> r;) theirs.push_back(r);
  ASSERT_EQ(theirs.size(), 40u);

  Use(table);
  std::vector<std::pair<uint32_t, uint32_t>> used;  // [first, end) blocks
  for (char who : {'p', 'c'}) {
    const std::vector<int32_t>& refs = who == 'p' ? mine : theirs;
    for (int i = 0; i < 40; ++i) {
      const std::string text = text_of(who, i, 2);
      EXPECT_EQ(MemoOfRef(refs[static_cast<size_t>(i)]), text) << who << i;
      const uint32_t first = static_cast<uint32_t>(refs[static_cast<size_t>(i)]);
      used.push_back({first, first + static_cast<uint32_t>((text.size() + 9 + 63) / 64)});
    }
  }
  std::vector<tz::memo::MemoFreeRun> runs;
  ASSERT_TRUE(tz::memo::MemoFreeRuns(&runs));
  for (const tz::memo::MemoFreeRun& r : runs) used.push_back({r.block, r.block + r.count});
  std::sort(used.begin(), used.end());
  for (size_t i = 1; i < used.size(); ++i) {
    EXPECT_LE(used[i - 1].second, used[i].first) << "blocks " << used[i].first << " used twice";
  }
}

}  // namespace
}  // namespace tzt
