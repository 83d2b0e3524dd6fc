// What other programs rely on in our index files: the header's page-count
// field is the file's size in blocks (they put their next page there), and
// equal keys stand in record order after any edits, as a build puts them.
// The checker reports a file that breaks either rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index/index_fixture.h"

namespace tzt {
namespace {

class FileFormatTest : public IndexTest {
 protected:
  std::string Mdx() const { return Read("t.MDX"); }
  static bool HasProblem(const std::vector<std::string>& problems, const std::string& part) {
    for (const std::string& p : problems) {
      if (p.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(FileFormatTest, ThePageCountFieldIsTheFileSizeInBlocks) {
  std::vector<Row> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(10000 + i * 3), std::to_string(i)});
  MakeTable("t.dbf", {{"C", 'C', 5, 0}, {"N", 'N', 6, 0}}, rows);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("N", "N", "", true)}));
  std::string mdx = Mdx();
  EXPECT_EQ(Le32(mdx, 32), mdx.size() / 512) << "after a build";
  const size_t built = mdx.size();

  ASSERT_TRUE(tz::index::SetIndexTo());
  // Enough appends to split leaves and grow new pages in both tags.
  for (int i = 0; i < 150; ++i) AppendRows({{std::to_string(10001 + i * 3), std::to_string(-i)}});
  tz::index::CloseIndexes();
  mdx = Mdx();
  ASSERT_GT(mdx.size(), built) << "pages were added";
  EXPECT_EQ(Le32(mdx, 32), mdx.size() / 512) << "after maintenance";
  EXPECT_EQ(tz::index::CheckIndex(), std::vector<std::string>{});

  // A field that disagrees with the file is reported.
  std::string damaged = mdx;
  Put32(damaged, 32, static_cast<uint32_t>(mdx.size() / 512 - 1));
  WriteFileBytes(Path("t.MDX"), damaged);
  EXPECT_TRUE(HasProblem(tz::index::CheckIndex(),
                         "page-count field says " + std::to_string(mdx.size() / 512 - 1) +
                             " blocks, the file has " + std::to_string(mdx.size() / 512)));
}

TEST_F(FileFormatTest, EqualKeysStayInRecordOrderAfterEdits) {
  // Four values, many records each: runs of equal keys span leaves.
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) rows.push_back({std::string(1, static_cast<char>('A' + i % 4))});
  MakeTable("t.dbf", {{"C", 'C', 1, 0}}, rows);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("CD", "C", "", true)}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  // Appends, and replaces that move records into the middle of runs.
  for (int i = 0; i < 300; ++i) AppendRows({{std::string(1, static_cast<char>('A' + i % 3))}});
  for (int32_t r : {5, 17, 250, 399, 650}) {
    tz::index::Set_Order_To(0);
    tz::engine::GO(r);
    tz::engine::SetFieldText(1, "B");
    tz::engine::Replace();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  // The walks are what a rebuild gives: by key, equal keys by record.
  std::vector<int32_t> by_key[4];
  for (int32_t r = 1; r <= tz::engine::RecCount(); ++r) {
    tz::index::Set_Order_To(0);
    tz::engine::GO(r);
    by_key[tz::engine::GetFieldText(1)[0] - 'A'].push_back(r);
  }
  std::vector<int32_t> ascending, descending;
  for (int k = 0; k < 4; ++k) ascending.insert(ascending.end(), by_key[k].begin(), by_key[k].end());
  for (int k = 3; k >= 0; --k) descending.insert(descending.end(), by_key[k].begin(), by_key[k].end());
  ASSERT_TRUE(tz::index::SetOrderToTag("C"));
  EXPECT_EQ(Walk(), ascending);
  ASSERT_TRUE(tz::index::SetOrderToTag("CD"));
  EXPECT_EQ(Walk(), descending);
  EXPECT_EQ(tz::index::CheckIndex(), std::vector<std::string>{});
  // Find answers the lowest record of a key, before and after a rebuild.
  ASSERT_TRUE(tz::index::SetOrderToTag("C"));
  ASSERT_TRUE(tz::index::Find("B"));
  EXPECT_EQ(tz::engine::RecNo(), by_key[1].front());
  ASSERT_TRUE(tz::index::Reindex());
  ASSERT_TRUE(tz::index::Find("B"));
  EXPECT_EQ(tz::engine::RecNo(), by_key[1].front());
  EXPECT_EQ(Walk(), ascending);
}

TEST_F(FileFormatTest, TheCheckerReportsEqualKeysOutOfRecordOrder) {
  MakeTable("t.dbf", {{"C", 'C', 1, 0}}, {{"A"}, {"B"}, {"A"}, {"A"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C")}));
  std::string mdx = Mdx();
  // The root leaf (block 4) holds A1 A3 A4 B2 in items of 8 bytes: swap the
  // record numbers of the first two.
  ASSERT_EQ(Le32(mdx, 4 * 512 + 8), 1u);
  ASSERT_EQ(Le32(mdx, 4 * 512 + 16), 3u);
  Put32(mdx, 4 * 512 + 8, 3);
  Put32(mdx, 4 * 512 + 16, 1);
  WriteFileBytes(Path("t.MDX"), mdx);
  EXPECT_TRUE(HasProblem(tz::index::CheckIndex(),
                         "record 1 follows record 3 with the same key \"A\": equal keys out of "
                         "record order"));
}

TEST_F(FileFormatTest, AWalkOrFindThatMeetsDamageFailsWithTheIndexError) {
  // 1,000 keys of C6: twelve leaves under one root.
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({std::to_string(100000 + i)});
  MakeTable("t.dbf", {{"C", 'C', 6, 0}}, rows);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C")}));
  const std::string good = Mdx();
  const uint32_t root = Le32(good, Le32(good, 512 + 32) * 512);
  const size_t items = root * 512ULL + 8;  // items of 12 bytes
  auto child = [&](const std::string& b, int i) { return Le32(b, items + 12 * static_cast<size_t>(i)); };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"two leaves swapped",
       [&](std::string& b) {
         const uint32_t c1 = child(b, 1), c5 = child(b, 5);
         Put32(b, items + 12, c5);
         Put32(b, items + 60, c1);
       }},
      {"keys out of order inside a leaf",
       [&](std::string& b) {
         const size_t leaf = child(b, 2) * 512ULL + 8;
         const std::string k0 = b.substr(leaf + 4, 6);
         b.replace(leaf + 4, 6, b.substr(leaf + 12 * 40 + 4, 6));
         b.replace(leaf + 12 * 40 + 4, 6, k0);
       }},
      {"a leaf without keys", [&](std::string& b) { Put16(b, child(b, 3) * 512ULL, 0); }},
      {"a child at an odd block", [&](std::string& b) { Put32(b, items + 24, child(b, 2) + 1); }},
      {"a child at block 0", [&](std::string& b) { Put32(b, items + 24, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.damage(bad);
    WriteFileBytes(Path("t.MDX"), bad);
    ASSERT_TRUE(tz::index::SetIndexTo()) << tz::ErrorMessage();
    for (bool reverse : {false, true}) {
      EXPECT_THROW(Walk(reverse), tz::EDerodError) << (reverse ? "backwards" : "forwards");
      EXPECT_TRUE(tz::ErrorCode() == 222 || tz::ErrorCode() == 254) << tz::ErrorCode();
    }
    tz::index::CloseIndexes();
  }
  // The sound file walks whole.
  WriteFileBytes(Path("t.MDX"), good);
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_EQ(Walk().size(), 1000u);
}

}  // namespace
}  // namespace tzt
