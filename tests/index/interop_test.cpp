// Index files written by other programs: a table with its index written by
// the desktop database program of the file format itself opens, walks and
// finds, read-only, without a byte of it changing; a damaged stub is
// refused.
#include <string>
#include <vector>

#include "index/index_fixture.h"
#include "testsupport/fixtures.h"

namespace tzt {
namespace {


class InteropTest : public IndexTest {
 protected:
  FixtureFiles fixtures_;  // this test's copies
  // Opens a fixture table read-only (and its index with it).
  bool OpenFixture(const std::string& table, const std::string& index) {
    if (!plat::RealEnv().Exists(fixtures_.Path(table))) return false;
    tz::engine::SetFileOpenMode(0);
    tz::engine::USE(fixtures_.Path(table) + " EXCLUSIVE");
    const bool ok = tz::ErrorCode() == 0 && tz::index::SetIndexTo(fixtures_.Path(index));
    tz::engine::SetFileOpenMode(-1);
    return ok;
  }
};

TEST_F(InteropTest, RealIndexOpensWalksAndFinds) {
  const std::string dbf = fixtures_.Path("dbase4-real/TEST.DBF");
  const std::string mdx = fixtures_.Path("dbase4-real/TEST.MDX");
  if (!plat::RealEnv().Exists(dbf)) GTEST_SKIP() << "fixtures not found at " << FixturesDir();
  const std::string dbf_before = ReadFileBytes(dbf), mdx_before = ReadFileBytes(mdx);
  std::vector<std::string> list;
  tz::index::TagList(mdx, &list);
  EXPECT_EQ(list, (std::vector<std::string>{"TEST1,F,F,TEST1", "", "TEST2,F,F,test2", ""}));
  ASSERT_TRUE(OpenFixture("dbase4-real/TEST.DBF", "dbase4-real/TEST.MDX")) << tz::ErrorMessage();
  EXPECT_EQ(tz::index::CurrentOrder(), 1);
  // Tag TEST1 (character key of length 50): 0test3, test1, test2.
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(Walk(true), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_TRUE(tz::index::Find("test2"));
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_TRUE(tz::index::Find("test"));
  EXPECT_EQ(tz::engine::RecNo(), 1);
  EXPECT_FALSE(tz::index::FindExact("test"));
  // Tag TEST2: numeric key over test2, stored in lower case: 10, 15, 20.
  ASSERT_TRUE(tz::index::SetOrderToTag("test2"));
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(Walk(true), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_TRUE(tz::index::Find("15"));
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_TRUE(tz::index::Find("20.0"));
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_FALSE(tz::index::Find("16"));
  tz::engine::CloseArea();
  EXPECT_EQ(ReadFileBytes(dbf), dbf_before);
  EXPECT_EQ(ReadFileBytes(mdx), mdx_before);
}

TEST_F(InteropTest, DamagedStubIsRefused) {
  if (!plat::RealEnv().Exists(fixtures_.Path("xbasej/test.mdx"))) {
    GTEST_SKIP() << "fixtures not found at " << FixturesDir();
  }
  EXPECT_FALSE(OpenFixture("xbasej/test.dbf", "xbasej/test.mdx"));
  EXPECT_EQ(tz::ErrorCode(), 222);
  EXPECT_EQ(tz::index::Mdx(), "");
  std::vector<std::string> list;
  tz::index::TagList(fixtures_.Path("xbasej/test.mdx"), &list);
  EXPECT_TRUE(list.empty());
}

// Our own files read by the same rules as foreign ones: the index of a
// table copied from the real file's layout is rebuilt byte for byte where
// the layout leaves nothing open.
TEST_F(InteropTest, RebuiltRealIndexHasTheSameTrees) {
  const std::string dbf = fixtures_.Path("dbase4-real/TEST.DBF");
  if (!plat::RealEnv().Exists(dbf)) GTEST_SKIP() << "fixtures not found at " << FixturesDir();
  Write("TEST.DBF", ReadFileBytes(dbf));
  tz::engine::USE(Path("TEST.DBF") + " EXCLUSIVE");
  ASSERT_TRUE(tz::index::MakeIndex({Def("TEST1", "TEST1"), Def("TEST2", "test2")}));
  const std::string ours = Read("TEST.MDX");
  const std::string theirs = ReadFileBytes(fixtures_.Path("dbase4-real/TEST.MDX"));
  // The leaves: the same items in the same order (key bytes and records).
  auto leaf_items = [](const std::string& file, int tag, size_t item_len) {
    const uint32_t header = Le32(file, 512 + 32 * static_cast<size_t>(tag));
    const uint32_t root = Le32(file, header * 512);
    const size_t at = root * 512;
    return file.substr(at, 8 + Le16(file, at) * item_len);
  };
  EXPECT_EQ(leaf_items(ours, 1, 56), leaf_items(theirs, 1, 56));
  EXPECT_EQ(leaf_items(ours, 2, 16), leaf_items(theirs, 2, 16));
}

}  // namespace
}  // namespace tzt
