// The integrity checker: a sound index gives no problem; every kind of
// damage to anchors, nodes, pointers and keys, and every record changed
// behind the index's back, gives its problem line; random damage never
// crashes it or makes it loop.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "index/index_fixture.h"

namespace tzt {
namespace {

// Builds a 300-row table with four tags (C, N, unique U, and P with FOR N > 0) and keeps the sound
// file in good_. Each test then writes a damaged copy. Because 7 and 300 share no factor, (i * 7)
// % 300 takes every value from 0 to 299 once, so the C keys 10000 to 10897 in steps of 3 are all
// distinct. For example, i = 1 gives 10021, and U holds all 300 records.
class CheckTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
      rows.push_back({std::to_string(10000 + (i * 7) % 300 * 3), std::to_string(i % 5 - 1)});
    }
    MakeTable("t.dbf", {{"C", 'C', 5, 0}, {"N", 'N', 6, 0}}, rows);
    ASSERT_TRUE(tz::index::MakeIndex(
        {Def("C", "C"), Def("N", "N"), Def("U", "C", "", false, true), Def("P", "C", "N > 0")}));
    good_ = Read("t.MDX");
  }

 public:
  // These offsets are read from good_, not from the damaged copy, so a damage can rewrite a root
  // or a count and still find the place it meant to hit.
  uint32_t HeaderBlock(int tag) const { return Le32(good_, 512 + 32 * tag); }
  size_t Anchor(int tag) const { return HeaderBlock(tag) * 512; }
  uint32_t Root(int tag) const { return Le32(good_, Anchor(tag)); }
  size_t At(uint32_t block) const { return block * 512ULL; }
  // The first leaf of tag 1 (C5 keys, items of 12 bytes) and its items.
  uint32_t FirstLeaf() const { return Le32(good_, At(Root(1)) + 8); }
  // Items start 8 bytes into a page and are 12 bytes each: a 4-byte record or child pointer, then
  // the 5-byte key at +4. For example, item 3 lies at At(block) + 44.
  size_t Item(uint32_t block, int i) const { return At(block) + 8 + 12 * static_cast<size_t>(i); }

 protected:
  std::string good_;
};

// One kind of damage, and the text that at least one line from CheckIndex must contain.
struct Damage {
  const char* what;
  std::function<void(std::string&, const CheckTest&)> damage;
  const char* problem;  // a part of one of the problem lines
};

TEST_F(CheckTest, ASoundIndexHasNoProblem) {
  // Checked with no index open, so the checker reads the file from disc on its own.
  EXPECT_EQ(tz::index::CheckIndex(), std::vector<std::string>{});
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_EQ(tz::index::CheckIndex(), std::vector<std::string>{}) << "also through the open file";
}

TEST_F(CheckTest, EveryDamageHasItsProblemLine) {
  const Damage damages[] = {
      {"a leaf names a record beyond the table",
       [](std::string& b, auto& t) { Put32(b, t.Item(t.FirstLeaf(), 3), 9999); },
       "names record 9999 (the table has 300)"},
      {"keys out of order in a node",
       [](std::string& b, auto& t) {
         // Swaps keys 0 and 9 of the first leaf. Slot 0 now holds a key greater than slot 1's key,
         // so pair 0/1 is the first out of order.
         const std::string k0 = b.substr(t.Item(t.FirstLeaf(), 0) + 4, 5);
         b.replace(t.Item(t.FirstLeaf(), 0) + 4, 5, b.substr(t.Item(t.FirstLeaf(), 9) + 4, 5));
         b.replace(t.Item(t.FirstLeaf(), 9) + 4, 5, k0);
       },
       "key 1 sorts before key 0"},
      {"an inner key below its subtree",
       [](std::string& b, auto& t) { b.replace(t.Item(t.Root(1), 0) + 4, 5, "00000"); },
       "not an upper bound"},
      {"a child leads back to the root",
       [](std::string& b, auto& t) { Put32(b, t.Item(t.Root(1), 1), t.Root(1)); },
       "is reached twice"},
      {"a node shared by two tags",
       [](std::string& b, auto& t) { Put32(b, t.Anchor(3), t.Root(1)); }, "also belongs to tag 1"},
      {"key count above the maximum",
       [](std::string& b, auto& t) { Put16(b, t.At(t.FirstLeaf()), 85); },
       "holds 85 keys (0 to 84 allowed)"},
      {"negative key count", [](std::string& b, auto& t) { Put16(b, t.At(t.FirstLeaf()), 0xFFFF); },
       "holds -1 keys"},
      {"root outside the file", [](std::string& b, auto& t) { Put32(b, t.Anchor(1), 99999); },
       "root block 99999 lies outside the file"},
      {"child pointer 0", [](std::string& b, auto& t) { Put32(b, t.Item(t.Root(1), 1), 0); },
       "child 1 is block 0"},
      {"an item lost",
       [](std::string& b, auto& t) {
         // One item fewer; its pointer slot becomes the leaf's zero
         // trailing pointer.
         const int n = Le16(b, t.At(t.FirstLeaf()));
         // Lowers the key count by one and zeroes the pointer of the dropped slot. The leaf then
         // looks whole, but one record has no item.
         Put16(b, t.At(t.FirstLeaf()), static_cast<uint32_t>(n - 1));
         Put32(b, t.Item(t.FirstLeaf(), n - 1), 0);
       },
       "is missing"},
      {"an item twice",
       [](std::string& b, auto& t) {
         // Item 1 now names item 0's record: that record is listed twice, and item 1's old record
         // is gone.
         Put32(b, t.Item(t.FirstLeaf(), 1), Le32(b, t.Item(t.FirstLeaf(), 0)));
       },
       "appears more than once"},
      {"an inner node without keys", [](std::string& b, auto& t) { Put16(b, t.At(t.Root(1)), 0); },
       "is an inner node without keys"},
      {"the FOR flag cleared", [](std::string& b, auto& t) { b[t.Anchor(4) + 246] = 0; },
       "FOR-satisfied flag (byte 246) is 0"},
      {"item length that does not fit",
       [](std::string& b, auto& t) { Put16(b, t.Anchor(1) + 18, 16); },
       "item length 16 does not fit key length 5"},
      {"key type differing from the tag table",
       [](std::string& b, auto& t) { b[t.Anchor(1) + 9] = 'D'; }, "key type differs"},
      {"unique flag and format disagree", [](std::string& b, auto& t) { b[t.Anchor(3) + 23] = 0; },
       "unique flag and key format disagree"},
      {"tag header outside the file", [](std::string& b, auto&) { Put32(b, 512 + 32 * 2, 77777); },
       "tag header block 77777 lies outside the file"},
      {"a file cut inside a page", [](std::string& b, auto&) { b.resize(b.size() - 100); },
       "is not a whole number of pages"},
      {"a key expression that does not compile",
       [](std::string& b, auto& t) { b.replace(t.Anchor(2) + 24, 3, "((\0", 3); },
       "does not compile"},
  };
  // Each case starts again from good_, so one damage never masks or adds to another.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good_;
    d.damage(bytes, *this);
    Write("t.MDX", bytes);
    const std::vector<std::string> problems = tz::index::CheckIndex();
    bool seen = false;
    // The damage counts as found if any line contains the expected text; other lines it causes are
    // allowed.
    for (const std::string& p : problems) seen |= p.find(d.problem) != std::string::npos;
    EXPECT_TRUE(seen) << (problems.empty() ? "no problem" : problems.front());
  }
}

TEST_F(CheckTest, RecordsChangedBehindTheIndexAreFound) {
  // Record 2 gets record 3's start number: the tags hold its old key, and
  // the unique tag holds record 3 although record 2 is now the lowest.
  tz::engine::GO(3);
  // Record 3's start number is read first, so the expected messages can quote the exact key.
  const std::string third = tz::engine::GetFieldText(1);
  tz::engine::Poke(third, 1, 2);
  const std::vector<std::string> problems = tz::index::CheckIndex();
  auto has = [&](const std::string& text) {
    for (const std::string& p : problems) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  };
  // Both the stale key in the plain tag and the broken lowest-record rule of the unique tag must
  // be reported.
  EXPECT_TRUE(has("tag 1 C: record 2 is in the tag with key")) << problems.front();
  EXPECT_TRUE(has("its expression gives \"" + third + "\""));
  EXPECT_TRUE(has("tag 3 U: record 3 holds key \"" + third +
                  "\" in a unique tag, but a lower record has it too"));
  EXPECT_TRUE(has("tag 3 U: record 2 is in the tag with key"));
}

TEST_F(CheckTest, TheListStopsAtItsLimit) {
  std::string bytes = good_;
  // A zero key count together with a zero first pointer makes the first leaf an empty leaf, so
  // each of its 84 records is reported missing. That is far more than the limit of 10.
  Put16(bytes, At(FirstLeaf()), 0);  // 84 records missing from tag C
  Put32(bytes, Item(FirstLeaf(), 0), 0);
  Write("t.MDX", bytes);
  const std::vector<std::string> problems = tz::index::CheckIndex("", 10);
  // The limit gives 10 problem lines plus one closing line saying that more were left out.
  ASSERT_EQ(problems.size(), 11u);
  EXPECT_NE(problems.back().find("more problems left out"), std::string::npos);
  // An empty file is refused before any page is read, with a single line.
  Write("t.MDX", "");
  const std::vector<std::string> tiny = tz::index::CheckIndex();
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0], "the file has 0 bytes, less than header and one page");
  // With the file gone, the only line is the open failure.
  plat::RealEnv().Erase(Path("t.MDX"));
  EXPECT_EQ(tz::index::CheckIndex()[0].substr(0, 12), "cannot open ");
}

TEST_F(CheckTest, RandomDamageNeverCrashesTheCheck) {
  // The fixed seed makes the 300 rounds repeat the same damage on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good_;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly inside the pages in use; now and then the header.
      const size_t at = rng() % 4 == 0 ? rng() % 2048 : 2048 + rng() % (bytes.size() - 2048);
      bytes[at] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
    }
    // About one round in 16 also cuts the file at a random length, sometimes inside a page.
    if (rng() % 16 == 0) bytes.resize(rng() % bytes.size());
    Write("t.MDX", bytes);
    const std::vector<std::string> problems = tz::index::CheckIndex();
    // With the default limit the list never grows past its problems plus the closing line, which
    // shows the walk ended rather than looping.
    EXPECT_LE(problems.size(), 101u);
  }
}

}  // namespace
}  // namespace tzt
