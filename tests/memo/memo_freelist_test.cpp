// The dBASE IV free list: blocks of replaced memos are reused first-fit,
// adjacent free runs merge, a damaged list is ignored, and a memo rewritten
// over and over does not make the file grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memo_fixture.h"

namespace tzt {
namespace {

using Runs = std::vector<tz::memo::MemoFreeRun>;

Runs FreeRuns() {
  Runs runs;
  EXPECT_TRUE(tz::memo::MemoFreeRuns(&runs));
  return runs;
}

// Every live memo reads back and no free run overlaps its blocks (our own
// memos take (text + 8 header bytes + 1 end byte) / block size blocks).
void CheckIntegrity(const std::vector<std::string>& texts, uint32_t bs) {
  const Runs runs = FreeRuns();
  for (size_t i = 0; i < texts.size(); ++i) {
    tz::engine::GO(static_cast<int32_t>(i + 1));
    const int32_t ref = tz::engine::GetFieldInt(2);
    std::string text;
    ASSERT_TRUE(tz::memo::ReadMemo(ref, &text)) << tz::ErrorMessage();
    ASSERT_EQ(text, texts[i]) << "record " << i + 1;
    if (ref == 0) continue;
    const uint32_t first = static_cast<uint32_t>(ref);
    const uint32_t end = first + static_cast<uint32_t>((texts[i].size() + 9 + bs - 1) / bs);
    for (const tz::memo::MemoFreeRun& r : runs) {
      ASSERT_TRUE(r.block + r.count <= first || end <= r.block)
          << "run " << r.block << "+" << r.count << " overlaps record " << i + 1;
    }
  }
}

TEST_F(MemoTest, RewritingTheSameMemoReusesItsBlocks) {
  Use(MakeTable(kDbase4Small, 2));
  SetMemo(2, "neighbour");
  const std::string text(100, 'm');  // two 64-byte blocks
  for (int i = 0; i < 3; ++i) SetMemo(1, text);
  const size_t size = Read(MemoName(kDbase4Small)).size();
  for (int i = 0; i < 1000; ++i) SetMemo(1, text);
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(Read(MemoName(kDbase4Small)).size(), size);
  EXPECT_EQ(FreeRuns().size(), 1u);
  CheckIntegrity({text, "neighbour"}, 64);
}

TEST_F(MemoTest, ManyRewritesOfVaryingLengthStayBounded) {
  Use(MakeTable(kDbase4Small, 4));
  std::vector<std::string> texts(4);
  uint32_t seed = 12345;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t rec = (seed >> 16) % 4;
    const size_t len = (seed >> 4) % 400;  // empty memos too
    texts[rec] = std::string(len, static_cast<char>('a' + i % 26));
    SetMemo(static_cast<int32_t>(rec + 1), texts[rec]);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  CheckIntegrity(texts, 64);
  // Appending every version would take about 200 KB.
  EXPECT_LT(Read(MemoName(kDbase4Small)).size(), 12000u);
}

TEST_F(MemoTest, FreedRunsMergeAndAreTakenFirstFit) {
  Use(MakeTable(kDbase4Small, 5));
  for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(SetMemo(n, "memo " + std::to_string(n)), n);
  struct Step {
    int32_t record;  // its memo is emptied, freeing its block
    Runs runs;
  } steps[] = {
      {2, {{2, 1}}}, {4, {{2, 1}, {4, 1}}}, {3, {{2, 3}}},  // joins both neighbours
      {1, {{1, 4}}},                                        // joins the run after it
      {5, {{1, 5}}},                                        // joins the run before it
  };
  for (const Step& s : steps) {
    SetMemo(s.record, "");
    EXPECT_EQ(FreeRuns(), s.runs) << "after record " << s.record;
  }
  // The run on disc: next run 0, 5 blocks; the header points at it.
  const std::string f = Read(MemoName(kDbase4Small));
  EXPECT_EQ(Get32(f, 64), 0u);
  EXPECT_EQ(Get32(f, 68), 5u);
  EXPECT_EQ(Get32(f, 24), 1u);
  const size_t size = f.size();

  EXPECT_EQ(SetMemo(1, std::string(100, 'x')), 1);  // two blocks from the front
  EXPECT_EQ(FreeRuns(), (Runs{{3, 3}}));
  EXPECT_EQ(SetMemo(2, "y"), 3);
  EXPECT_EQ(FreeRuns(), (Runs{{4, 2}}));
  EXPECT_EQ(SetMemo(3, std::string(200, 'z')), 6);  // four blocks: none fits, appended
  EXPECT_EQ(FreeRuns(), (Runs{{4, 2}}));
  EXPECT_GT(Read(MemoName(kDbase4Small)).size(), size);
  CheckIntegrity({std::string(100, 'x'), "y", std::string(200, 'z'), "", ""}, 64);
}

// A list head that we did not write, or runs that break the list's rules,
// are never followed: memos are appended and the next freed run starts a
// new list.
TEST_F(MemoTest, DamagedFreeListIsIgnored) {
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    Put32(s, 0, v);
    return s;
  };
  struct Case {
    const char* what;
    std::string head;  // bytes 24..31
    std::string run;   // the first 8 bytes of block 1
  } cases[] = {
      {"foreign bytes", "ABCDEFGH", ""},
      {"run points to itself", le32(1) + le32(1 ^ 0x4C455246u), le32(1) + le32(1)},
      {"run past the file", le32(1) + le32(1 ^ 0x4C455246u), le32(0) + le32(1000)},
      {"run of no blocks", le32(1) + le32(1 ^ 0x4C455246u), le32(0) + le32(0)},
      {"head in the header block", le32(0x7FFFFFFF) + le32(0x7FFFFFFF ^ 0x4C455246u), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(MakeTable(kDbase4Small, 2));
    SetMemo(1, "first");
    tz::engine::CloseArea();
    std::string f = Read(MemoName(kDbase4Small));
    f.replace(24, 8, c.head);
    if (!c.run.empty()) f.replace(64, 8, c.run);
    Write(MemoName(kDbase4Small), f);
    Use(Path("t.dbf"));
    Runs runs;
    EXPECT_FALSE(tz::memo::MemoFreeRuns(&runs));
    EXPECT_EQ(SetMemo(2, "second"), 2);  // appended, not placed in a "run"
    EXPECT_EQ(SetMemo(2, "third"), 3);   // frees block 2: a new list
    EXPECT_EQ(FreeRuns(), (Runs{{2, 1}}));
    tz::engine::CloseArea();
  }
}

// Freeing trusts nothing but a valid memo: a reference to a free run, past
// the file or into the header frees nothing, and a memo already freed is
// not freed twice.
TEST_F(MemoTest, OnlyValidMemosAreFreed) {
  Use(MakeTable(kDbase4Small, 2));
  SetMemo(1, "one");
  SetMemo(2, "two");
  SetMemo(1, "");  // frees block 1
  EXPECT_EQ(FreeRuns(), (Runs{{1, 1}}));
  for (int32_t bad : {1, -1, 0, 99, 100000, INT32_MIN}) {
    SCOPED_TRACE(bad);
    // The new memo takes the free run at block 1; the replaced reference
    // (block 1 is no memo when it is measured) frees nothing, not even the
    // new memo that now stands there.
    const int32_t r = tz::memo::WriteMemo(bad, "x");
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(FreeRuns().empty());
    EXPECT_EQ(MemoOfRef(1), "x");
    EXPECT_EQ(tz::memo::WriteMemo(r, ""), 0);
    EXPECT_EQ(FreeRuns(), (Runs{{1, 1}}));
    // Freeing it again changes nothing.
    EXPECT_EQ(tz::memo::WriteMemo(r, ""), 0);
    EXPECT_EQ(FreeRuns(), (Runs{{1, 1}}));
  }
  CheckIntegrity({"", "two"}, 64);
}

}  // namespace
}  // namespace tzt
