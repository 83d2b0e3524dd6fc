// The bytes of the three memo file layouts: a new file, a memo written, read
// back, rewritten (appended, or for dBASE IV placed in a freed run), and
// the file left by Zap.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "memo_fixture.h"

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
// A dBASE IV memo block as we write it: header, text, end byte 0x1F.
std::string Dbt4Memo(const std::string& text) {
  return std::string("\xFF\xFF\x08\x00", 4) + Le32(static_cast<uint32_t>(text.size() + 8)) + text +
         '\x1F';
}
std::string FptMemo(const std::string& text) {
  return Be32(1) + Be32(static_cast<uint32_t>(text.size())) + text;
}
std::string FreeHead(uint32_t first) {
  return Le32(first) + Le32(first == 0 ? 0 : first ^ 0x4C455246u);
}
void PadTo(std::string& s, size_t size) { s.resize(size, '\0'); }

struct LayoutCase {
  Layout layout;
  // The memo file after: writing "hello" to record 1, rewriting it with
  // "world", rewriting it with "again".
  std::vector<std::string> (*expected)();
};

std::vector<std::string> Dbase3Steps() {
  std::string f = NewMemoFile(kDbase3, "t");
  f.replace(0, 4, Le32(2));
  f.resize(512);
  f += std::string("hello\x1A");  // over the end byte of the new file
  std::string s1 = f;
  PadTo(f, 1024);
  f += std::string("world\x1A");
  f.replace(0, 4, Le32(3));
  std::string s2 = f;
  PadTo(f, 1536);
  f += std::string("again\x1A");
  f.replace(0, 4, Le32(4));
  return {s1, s2, f};
}

std::vector<std::string> Dbase4Steps() {
  std::string f = NewMemoFile(kDbase4, "t");
  PadTo(f, 512);
  f += Dbt4Memo("hello");
  f.replace(0, 4, Le32(2));
  std::string s1 = f;
  // "world" is appended; then block 1 is freed as a run of one block.
  PadTo(f, 1024);
  f += Dbt4Memo("world");
  f.replace(0, 4, Le32(3));
  f.replace(512, 8, Le32(0) + Le32(1));
  f.replace(24, 8, FreeHead(1));
  std::string s2 = f;
  // "again" reuses block 1; block 2 becomes the free run.
  f.replace(512, 14, Dbt4Memo("again"));
  f.replace(1024, 8, Le32(0) + Le32(1));
  f.replace(24, 8, FreeHead(2));
  return {s1, s2, f};
}

std::vector<std::string> Dbase4SmallSteps() {
  std::string f = NewMemoFile(kDbase4Small, "t");
  PadTo(f, 64);
  f += Dbt4Memo("hello");
  f.replace(0, 4, Le32(2));
  std::string s1 = f;
  PadTo(f, 128);
  f += Dbt4Memo("world");
  f.replace(0, 4, Le32(3));
  f.replace(64, 8, Le32(0) + Le32(1));
  f.replace(24, 8, FreeHead(1));
  std::string s2 = f;
  f.replace(64, 14, Dbt4Memo("again"));
  f.replace(128, 8, Le32(0) + Le32(1));
  f.replace(24, 8, FreeHead(2));
  return {s1, s2, f};
}

std::vector<std::string> FoxSteps() {
  std::string f = NewMemoFile(kFox, "t");  // next free block 8: the header is 512 bytes
  f += FptMemo("hello");
  f.replace(0, 4, Be32(9));
  std::string s1 = f;
  PadTo(f, 576);
  f += FptMemo("world");
  f.replace(0, 4, Be32(10));
  std::string s2 = f;
  PadTo(f, 640);
  f += FptMemo("again");
  f.replace(0, 4, Be32(11));
  return {s1, s2, f};
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layout.name; }

class MemoLayoutTest : public MemoTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MemoLayoutTest, WriteRewriteAndZapByteForByte) {
  const Layout& l = GetParam().layout;
  const std::vector<std::string> steps = GetParam().expected();
  Use(MakeTable(l));
  EXPECT_EQ(tz::memo::GetMemoType(), l.version);
  EXPECT_EQ(tz::memo::MemoBlockSize(), l.version == 0x83 ? 512u : l.block);

  const char* texts[] = {"hello", "world", "again"};
  std::vector<int32_t> refs;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(texts[i]);
    refs.push_back(SetMemo(1, texts[i]));
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(Read(MemoName(l)), steps[i]);
    EXPECT_EQ(MemoOf(1), texts[i]);
    // The reference is the first block, stored right-aligned in the field.
    const std::string field =
        std::string(10 - std::to_string(refs.back()).size(), ' ') + std::to_string(refs.back());
    EXPECT_EQ(Read("t.dbf").substr(32 * 2 + 33 + 6, 10), field);
  }
  // A second record keeps its memo while the first is rewritten.
  SetMemo(2, "second");
  EXPECT_EQ(MemoOf(1), "again");
  EXPECT_EQ(MemoOf(2), "second");

  ASSERT_TRUE(tz::engine::Zap()) << tz::ErrorMessage();
  EXPECT_EQ(Read(MemoName(l)), NewMemoFile(l, "t"));
  // The memo file is open again: a memo goes where a new file puts it.
  tz::engine::Append();
  const int32_t ref = SetMemo(1, "hello");
  EXPECT_EQ(Read(MemoName(l)), steps[0]);
  EXPECT_EQ(MemoOf(1), "hello");
  EXPECT_GT(ref, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MemoLayoutTest,
                         ::testing::Values(LayoutCase{kDbase3, Dbase3Steps},
                                           LayoutCase{kDbase4, Dbase4Steps},
                                           LayoutCase{kDbase4Small, Dbase4SmallSteps},
                                           LayoutCase{kFox, FoxSteps}),
                         [](const auto& info) {
                           std::string n;
                           for (char c : std::string(info.param.layout.name)) {
                             if (isalnum(static_cast<unsigned char>(c))) n += c;
                           }
                           return n;
                         });

// Memos of several blocks, memos that fill their blocks exactly and texts
// with break and end bytes read back as written.
TEST_F(MemoTest, LongAndBorderlineMemosReadBack) {
  for (const Layout& l : {kDbase3, kDbase4Small, kFox}) {
    SCOPED_TRACE(l.name);
    Use(MakeTable(l, 6));
    const std::vector<std::string> texts = {
        std::string(5000, 'x'),
        std::string(64 - 8, 'f'),   // fills a 64-byte block with its header
        std::string(128 - 8, 'g'),  // two blocks exactly
        std::string("a\r\nb\x8D\nc\x1F"
                    "d"),
        std::string(1, '\xE9'),
    };
    for (size_t i = 0; i < texts.size(); ++i) SetMemo(static_cast<int32_t>(i + 1), texts[i]);
    // (A dBASE III memo ends at its first 0x1A; none of these holds one.)
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(MemoOf(static_cast<int32_t>(i + 1)), texts[i]) << i;
    tz::engine::CloseArea();
  }
}

}  // namespace
}  // namespace tzt

namespace tzt {
namespace {

// A memo file whose name differs in letter case from what the table implies
// (discs written elsewhere) is emptied in place by Zap, not joined by a
// second memo file.
TEST_F(MemoTest, ZapKeepsTheMemoFileAsNamedOnDisc) {
  const std::string table = MakeTable(kDbase4, 2, "z");
  ASSERT_EQ(std::rename((dir_ / "z.DBT").c_str(), (dir_ / "z.dbt").c_str()), 0);
  Use(table);
  SetMemo(1, "some text");
  ASSERT_TRUE(tz::engine::Zap()) << tz::ErrorMessage();
  tz::engine::CloseArea();
  EXPECT_EQ(Read("z.dbt"), NewMemoFile(kDbase4, "z"));
  EXPECT_FALSE(std::ifstream(dir_ / "z.DBT").good());
}

}  // namespace
}  // namespace tzt
