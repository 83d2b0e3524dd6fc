// Damaged index files: every kind of bad header, anchor and node is
// refused with its error code when the file is opened or when a walk or a
// search meets it, and nothing loops, crashes or reads outside a page.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "index/index_fixture.h"

namespace tzt {
namespace {

class BadInputTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i)
      rows.push_back({std::to_string((i * 7) % 300), std::to_string(i)});
    MakeTable("t.dbf", {{"C", 'C', 5, 0}, {"N", 'N', 6, 0}}, rows);
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("N", "N"), Def("C2", "C")}));
    good_ = Read("t.MDX");
  }

 public:
  // Offsets in the good file.
  uint32_t HeaderBlock(int tag) const { return Le32(good_, 512 + 32 * tag); }
  size_t Anchor(int tag) const { return HeaderBlock(tag) * 512; }
  uint32_t Root(int tag) const { return Le32(good_, Anchor(tag)); }
  size_t RootAt(int tag) const { return Root(tag) * 512; }

  // Writes the damaged file and opens it.
  bool Open(const std::function<void(std::string&)>& damage) {
    std::string bytes = good_;
    damage(bytes);
    Write("t.MDX", bytes);
    return tz::index::SetIndexTo();
  }

 protected:
  std::string good_;
};

struct OpenCase {
  const char* what;
  std::function<void(std::string&, const BadInputTest&)> damage;
  uint16_t code;
};

TEST_F(BadInputTest, DamagedFilesAreRefusedAtOpen) {
  const std::string unable = "Unable to open index: " + Path("t.MDX") + " [OpenIndex/Set_Index_To]";
  const std::string corrupt = "Invalid dBASE key expression or corrupted index file " +
                              Path("t.MDX") + " [OpenIndex/Set_Index_To]";
  const std::string length =
      "Incorrect key length: Must be 1 to 100. " + Path("t.MDX") + " [OpenIndex/Set_Index_To]";
  const OpenCase cases[] = {
      {"too short", [](std::string& b, auto&) { b.resize(3071); }, 222},
      {"tag count above 47", [](std::string& b, auto&) { b[28] = 48; }, 222},
      {"tag header outside the file",
       [](std::string& b, auto&) { Put32(b, 512 + 32, static_cast<uint32_t>(b.size() / 512)); },
       222},
      {"tag header in the file header", [](std::string& b, auto&) { Put32(b, 512 + 32, 1); }, 222},
      {"key length 0", [](std::string& b, auto& t) { Put16(b, t.Anchor(1) + 12, 0); }, 266},
      {"key length 101", [](std::string& b, auto& t) { Put16(b, t.Anchor(1) + 12, 101); }, 266},
      {"item length too short", [](std::string& b, auto& t) { Put16(b, t.Anchor(1) + 18, 8); },
       222},
      {"more keys than a page holds",
       [](std::string& b, auto& t) { Put16(b, t.Anchor(1) + 14, 85); }, 222},
      {"numeric key of 8 bytes",
       [](std::string& b, auto& t) {
         Put16(b, t.Anchor(2) + 12, 8);
         Put16(b, t.Anchor(2) + 18, 12);
       },
       222},
      {"key length differs from the expression",
       [](std::string& b, auto& t) { Put16(b, t.Anchor(1) + 12, 6); }, 266},
      {"key expression does not compile",
       [](std::string& b, auto& t) { b.replace(t.Anchor(1) + 24, 3, "((\0", 3); }, 222},
      {"key expression names no field",
       [](std::string& b, auto& t) { b.replace(t.Anchor(1) + 24, 2, "Q\0", 2); }, 222},
      {"empty key expression", [](std::string& b, auto& t) { b[t.Anchor(1) + 24] = 0; }, 222},
      {"FOR condition does not compile",
       [](std::string& b, auto& t) {
         b[t.Anchor(3) + 245] = 1;
         b.replace(t.Anchor(3) + 762, 3, "C =", 3);
       },
       222},
      {"unterminated key expression",
       [](std::string& b, auto& t) { b.replace(t.Anchor(1) + 24, 221, std::string(221, 'C')); },
       222},
      {"root outside the file",
       [](std::string& b, auto& t) {
         Put32(b, t.Anchor(1), static_cast<uint32_t>(b.size() / 512));
       },
       222},
      {"root in the header", [](std::string& b, auto& t) { Put32(b, t.Anchor(1), 2); }, 222},
      {"root block 0", [](std::string& b, auto& t) { Put32(b, t.Anchor(1), 0); }, 254},
      {"root key count above the maximum",
       [](std::string& b, auto& t) { Put16(b, t.RootAt(1), 85); }, 222},
      {"negative key count", [](std::string& b, auto& t) { Put16(b, t.RootAt(1), 0xFFFF); }, 222},
      {"leaf key count above the maximum",
       [](std::string& b, auto& t) { Put16(b, Le32(b, t.RootAt(1) + 8) * 512, 200); }, 222},
      {"child pointer back to the root",
       [](std::string& b, auto& t) { Put32(b, t.RootAt(1) + 8, t.Root(1)); }, 222},
      {"child pointer 0", [](std::string& b, auto& t) { Put32(b, t.RootAt(1) + 8, 0); }, 254},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Open([&](std::string& b) { c.damage(b, *this); }));
    EXPECT_EQ(tz::ErrorCode(), c.code) << tz::ErrorMessage();
    EXPECT_EQ(tz::index::Mdx(), "");
    EXPECT_EQ(tz::index::CurrentOrder(), 0);
    // The table is still usable without its index.
    tz::engine::GoTop();
    EXPECT_EQ(tz::engine::RecNo(), 1);
  }
  // The messages of the three kinds of refusal.
  Open([](std::string& b) { b.resize(3071); });
  EXPECT_EQ(tz::ErrorMessage(), unable);
  Open([&](std::string& b) { b[28] = 48; });
  EXPECT_EQ(tz::ErrorMessage(), corrupt);
  Open([&](std::string& b) { Put16(b, Anchor(1) + 12, 0); });
  EXPECT_EQ(tz::ErrorMessage(), length);
}

TEST_F(BadInputTest, SizeLimitIsExactlyOnePage) {
  // Header with no tags and one page: large enough to open.
  std::string bytes = good_.substr(0, 3072);
  bytes[28] = 0;
  Write("t.MDX", bytes);
  EXPECT_TRUE(tz::index::SetIndexTo());
  EXPECT_EQ(tz::index::CurrentOrder(), 0);
}

// Damage in a tag that is not walked at open shows when that tag is used.
TEST_F(BadInputTest, DamagedTreesEndWalksAndSearches) {
  const OpenCase cases[] = {
      {"root outside the file",
       [](std::string& b, auto& t) {
         Put32(b, t.Anchor(2), static_cast<uint32_t>(b.size() / 512 + 2));
       },
       222},
      {"root block 0", [](std::string& b, auto& t) { Put32(b, t.Anchor(2), 0); }, 254},
      {"key count above the maximum", [](std::string& b, auto& t) { Put16(b, t.RootAt(2), 64); },
       222},
      {"child pointer cycle",
       [](std::string& b, auto& t) { Put32(b, t.RootAt(2) + 8 + 16, t.Root(2)); }, 222},
      {"child outside the file",
       [](std::string& b, auto& t) { Put32(b, t.RootAt(2) + 8, 0x7FFFFFF0u); }, 222},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Open([&](std::string& b) { c.damage(b, *this); })) << tz::ErrorMessage();
    std::vector<uint16_t> codes;
    // Every way of reaching the damage fails with the index error: a walk
    // or search over a damaged tree never answers short, nor hangs.
    auto attempt = [&](const std::function<void()>& way) {
      try {
        way();
      } catch (const tz::EDerodError&) {
      }
      codes.push_back(tz::ErrorCode());
    };
    attempt([] { tz::index::Set_Order_To(2); });
    tz::engine::IndexHookTable& hooks = tz::engine::IndexHooks();
    attempt([&] {
      if (hooks.FirstKey() != 0) {
        for (int i = 0; i < 100000 && !hooks.IndexEof(); ++i) hooks.NextKey();
      }
    });
    attempt([&] {
      if (hooks.LastKey() != 0) {
        for (int i = 0; i < 100000 && !hooks.IndexBof(); ++i) hooks.PriorKey();
      }
    });
    attempt([] { tz::index::Find("17"); });
    attempt([&] { EXPECT_LT(Walk().size(), 5000u); });
    attempt([&] { EXPECT_LT(Walk(true).size(), 5000u); });
    attempt([] {
      for (int i = 0; i < 5; ++i) tz::engine::SKIP(1);
    });
    EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end());
    tz::index::CloseIndexes();
  }
}

// Every pointer of the root leads to the same leaf: each walk step finds a
// next leaf, so only the bound on leaf changes ends a walk over hidden
// records.
TEST_F(BadInputTest, WalksThatRevisitLeavesEnd) {
  std::string bytes = good_;
  const size_t root = RootAt(1);
  const uint32_t first = Le32(bytes, root + 8);
  const int n = Le16(bytes, root);
  for (int i = 0; i <= n; ++i) Put32(bytes, root + 8 + 12 * static_cast<size_t>(i), first);
  Write("t.MDX", bytes);
  ASSERT_TRUE(tz::index::SetIndexTo());
  // The walk fails with the index error (its keys come round again).
  EXPECT_THROW(Walk(), tz::EDerodError);
  EXPECT_EQ(tz::ErrorCode(), 222);
  tz::engine::Set_Filter_ToCB([](int) { return false; });
  EXPECT_THROW(tz::engine::GoTop(), tz::EDerodError);
  EXPECT_EQ(tz::ErrorCode(), 222);
}

}  // namespace
}  // namespace tzt
