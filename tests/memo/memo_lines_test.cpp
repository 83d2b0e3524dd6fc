// The line list: break kinds, wrapping at the line width, the 1024-line
// cut, and memos read and written as text files (also through the engine's
// memo hook).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memo_fixture.h"

namespace tzt {
namespace {

using tz::memo::MemoBreak;
using tz::memo::MemoLine;
constexpr MemoBreak H = MemoBreak::kHard;
constexpr MemoBreak S = MemoBreak::kSoft;
constexpr MemoBreak N = MemoBreak::kNone;

struct CutCase {
  const char* what;
  std::string text;
  size_t width;
  std::vector<MemoLine> lines;
};

TEST(MemoLinesTest, BreakKindsAndWrapping) {
  const std::vector<CutCase> cases = {
      {"empty", "", 10, {}},
      {"no break at the end", "abc", 10, {{"abc", N}}},
      {"CR LF", "a\r\nb\r\n", 10, {{"a", H}, {"b", H}}},
      {"lone CR is hard", "a\rb", 10, {{"a", H}, {"b", N}}},
      {"empty lines", "a\r\n\r\nb", 10, {{"a", H}, {"", H}, {"b", N}}},
      {"LF alone is a character", "a\nb", 10, {{"a\nb", N}}},
      {"soft break", "a\x8D\nb", 10, {{"a", S}, {"b", N}}},
      {"lone 0x8D is a letter",
       "a\x8D"
       "b\x8D",
       10,
       {{"a\x8D"
         "b\x8D",
         N}}},
      {"wrap after the last blank", "aaaa bbbb cccc", 10, {{"aaaa bbbb ", S}, {"cccc", N}}},
      {"blanks stay on the line", "abc  defgh", 5, {{"abc  ", S}, {"defgh", N}}},
      {"a blank after a full line joins it", "abcde fg", 5, {{"abcde ", S}, {"fg", N}}},
      {"a second one starts the next", "abcde  fg", 5, {{"abcde ", S}, {" fg", N}}},
      {"cut without blank", "abcdefghijkl", 5, {{"abcde", S}, {"fghij", S}, {"kl", N}}},
      {"full line then break", "abcde\r\nf", 5, {{"abcde", H}, {"f", N}}},
      {"carry joins the next char", "ab cdef", 5, {{"ab ", S}, {"cdef", N}}},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(tz::memo::CutMemoLines(c.text, c.width), c.lines) << c.what;
  }
}

TEST(MemoLinesTest, JoinWritesTheBreakBytes) {
  const std::vector<MemoLine> lines = {{"a", H}, {"b", S}, {"c", N}};
  EXPECT_EQ(tz::memo::JoinMemoLines(lines), "a\r\nb\x8D\nc");
  EXPECT_EQ(tz::memo::MemoLinesAsText(lines), "a\r\nb\rc");
  for (const std::string text : {"a\r\nb\x8D\nc", "x\r\n\r\n", "", "\x8D\n"}) {
    EXPECT_EQ(tz::memo::JoinMemoLines(tz::memo::CutMemoLines(text, 254)), text);
  }
}

TEST(MemoLinesTest, MoreThan1024LinesAreCut) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::vector<MemoLine> lines = tz::memo::CutMemoLines(text, 254);
  ASSERT_EQ(lines.size(), tz::memo::kMaxMemoLines);
  EXPECT_EQ(lines.back().text, "line 1023");
  // Wrapped lines count as lines too.
  EXPECT_EQ(tz::memo::CutMemoLines(std::string(300000, 'x'), 254).size(), tz::memo::kMaxMemoLines);
}

TEST_F(MemoTest, GetMemoFillsTheLineListAtTheLineWidth) {
  Use(MakeTable(kDbase4));
  const std::string word = "word ";
  std::string text;
  for (int i = 0; i < 80; ++i) text += word;  // 400 characters on one line
  text += "\r\nend";
  SetMemo(1, text);

  ASSERT_TRUE(tz::memo::GetMemo(tz::engine::GetFieldInt(2)));
  std::vector<MemoLine>& lines = tz::memo::MemoLines();
  ASSERT_EQ(lines.size(), 3u);
  // 51 words: the 51st ends at the width and its blank joins the line.
  EXPECT_EQ(lines[0].text, text.substr(0, 255));
  EXPECT_EQ(lines[0].brk, S);
  EXPECT_EQ(lines[1].brk, H);
  EXPECT_EQ(lines[2], (MemoLine{"end", N}));

  tz::memo::SetNarrowMemo(true);
  ASSERT_TRUE(tz::memo::GetMemo(tz::engine::GetFieldInt(2)));
  EXPECT_EQ(tz::memo::MemoLines()[0].text.size(), 75u);  // 15 words; a 16th would pass 78
  tz::memo::SetNarrowMemo(false);

  // A memo of 3000 lines reads as its first 1024.
  std::string many;
  for (int i = 0; i < 3000; ++i) many += std::to_string(i) + "\r\n";
  SetMemo(2, many);
  ASSERT_TRUE(tz::memo::GetMemo(tz::engine::GetFieldInt(2)));
  ASSERT_EQ(tz::memo::MemoLines().size(), 1024u);
  EXPECT_EQ(tz::memo::MemoLines().back().text, "1023");
  EXPECT_TRUE(tz::memo::GetMemo(0));
  EXPECT_TRUE(tz::memo::MemoLines().empty());
}

TEST_F(MemoTest, EditMemoAndCloseMemoReplaceTheMemo) {
  for (const Layout& l : {kDbase3, kDbase4, kFox}) {
    SCOPED_TRACE(l.name);
    Use(MakeTable(l));
    const int32_t first = SetMemo(1, "one\r\ntwo");
    ASSERT_TRUE(tz::memo::EditMemo(first));
    tz::memo::MemoLines().push_back({"three", H});
    const int32_t second = tz::memo::CloseMemo();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_NE(second, first);
    std::string text;
    ASSERT_TRUE(tz::memo::ReadMemo(second, &text));
    // The last line of the old text had no break; the one added has one.
    EXPECT_EQ(text, "one\r\ntwothree\r\n");
    // An empty line list is the empty memo.
    ASSERT_TRUE(tz::memo::EditMemo(second));
    tz::memo::MemoLines().clear();
    EXPECT_EQ(tz::memo::CloseMemo(), 0);
    tz::engine::CloseArea();
  }
}

TEST_F(MemoTest, MemoFieldAsTextFile) {
  Use(MakeTable(kDbase4));
  tz::engine::GO(2);
  std::unique_ptr<tz::memo::MemoTextFile> f = tz::memo::AssignMemo(2);
  ASSERT_NE(f, nullptr);
  f->Rewrite();
  f->WriteLine("first line");
  f->Write("second ");
  f->Write("line");
  ASSERT_TRUE(f->Close()) << tz::ErrorMessage();
  const int32_t ref = tz::engine::GetFieldInt(2);
  EXPECT_GT(ref, 0);
  // The record on disc holds the reference.
  tz::engine::GO(1);
  tz::engine::GO(2);
  EXPECT_EQ(tz::engine::GetFieldInt(2), ref);

  ASSERT_TRUE(f->Reset());
  std::string line;
  MemoBreak brk;
  ASSERT_TRUE(f->ReadLine(&line, &brk));
  EXPECT_EQ(line, "first line");
  EXPECT_EQ(brk, H);
  ASSERT_TRUE(f->ReadLine(&line, &brk));
  EXPECT_EQ(line, "second line");
  EXPECT_EQ(brk, N);
  EXPECT_FALSE(f->ReadLine(&line));
  EXPECT_EQ(f->Text(), "first line\r\nsecond line");

  // Rewriting frees the old memo (dBASE IV): the next memo takes its block.
  f->Rewrite();
  f->WriteLine("short");
  ASSERT_TRUE(f->Close());
  std::vector<tz::memo::MemoFreeRun> runs;
  ASSERT_TRUE(tz::memo::MemoFreeRuns(&runs));
  EXPECT_EQ(runs, (std::vector<tz::memo::MemoFreeRun>{{static_cast<uint32_t>(ref), 1}}));

  // The engine's hook gives the same lines to Locate.
  std::unique_ptr<tz::engine::MemoTextSource> src =
      tz::engine::MemoHooks().AssignMemo(tz::engine::GetFieldInt(2));
  ASSERT_NE(src, nullptr);
  ASSERT_TRUE(src->ReadLine(&line));
  EXPECT_EQ(line, "short");
  EXPECT_FALSE(src->ReadLine(&line));

  // Only memo fields can be bound.
  EXPECT_EQ(tz::memo::AssignMemo(1), nullptr);
  ExpectError(1019, Path("t.dbf") + " No Memo Field [AssignMemo]");
}

// Writing through a text file on a shared table needs the record lock, as
// every Replace does; without it the record keeps its old memo.
TEST_F(MemoTest, TextFileOnSharedTableNeedsTheRecordLock) {
  Use(MakeTable(kDbase4), /*exclusive=*/false);
  const int32_t before = tz::engine::GetFieldInt(2);
  std::unique_ptr<tz::memo::MemoTextFile> f = tz::memo::AssignMemo(2);
  f->Rewrite();
  f->WriteLine("text");
  EXPECT_FALSE(f->Close());
  EXPECT_EQ(tz::ErrorCode(), 1200);
  EXPECT_EQ(tz::engine::GetFieldInt(2), before);
  ASSERT_TRUE(tz::engine::RLock());
  f->Rewrite();
  f->WriteLine("text");
  EXPECT_TRUE(f->Close()) << tz::ErrorMessage();
  EXPECT_EQ(MemoOf(1), "text\r\n");
}

}  // namespace
}  // namespace tzt
