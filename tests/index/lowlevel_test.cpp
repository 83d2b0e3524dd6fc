// The page access under the cursor: writes that keep the path stack's
// copies in step, the current items of refreshed keys, the node-0 error,
// and the rebuild of an emptied table's index.
#include <array>
#include <string>
#include <vector>

#include "index/index_state.h"
#include "index/index_fixture.h"

namespace tzt {
namespace {

class LowLevelTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(i % 50)});
    MakeTable("low.dbf", {{"C", 'C', 5, 0}}, rows);
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("D", "C", "", true)}));
    ASSERT_TRUE(tz::index::SetIndexTo());
    a_ = tz::index::mdx::CurrentMdx();
    ASSERT_NE(a_, nullptr);
  }
  tz::index::mdx::MdxArea* a_ = nullptr;
};

TEST_F(LowLevelTest, WrittenPagesReachTheFileAndThePath) {
  tz::index::mdx::IndexOrder& o = *a_->Controlling();
  tz::index::mdx::First(*a_, o);
  const uint32_t leaf = o.cur_block;
  std::array<uint8_t, 1024> page = o.node;
  page[2] = 1;  // the in-memory modified word
  std::memcpy(&page[8 + 4], "zz   ", 5);
  tz::index::mdx::SeekAndWrite(*a_, o, leaf, page.data());
  EXPECT_EQ(page[2], 0);
  const std::string file = Read("low.MDX");
  EXPECT_EQ(file.substr(leaf * 512, 1024), std::string(page.begin(), page.end()));
  const tz::index::mdx::IndexState& st = tz::index::mdx::State();
  ASSERT_FALSE(st.path.empty());
  EXPECT_EQ(st.path.back().block, leaf);
  EXPECT_EQ(st.path.back().node, page);
  // A read of the block is served from the path.
  std::array<uint8_t, 1024> again{};
  tz::index::mdx::SeekAndRead(*a_, o, leaf, again.data());
  EXPECT_EQ(again, page);
}

TEST_F(LowLevelTest, RefreshedKeysWithItems) {
  tz::engine::GO(7);           // start number 6
  tz::index::SyncIndex(true);  // every order on the record
  tz::index::mdx::RefreshKeys(*a_, true, true);
  for (int slot : {1, 2}) {
    const tz::index::mdx::IndexOrder& o = *a_->slots[static_cast<size_t>(slot)];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.cur_key.data())), "6    ");
    EXPECT_EQ(tz::index::mdx::ItemRecord(o), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tz::index::mdx::ItemKey(o)), 5), "6    ");
  }
  tz::engine::GoBottom();
  tz::engine::SKIP(1);
  tz::index::mdx::RefreshKeys(*a_, false, true);
  const tz::index::mdx::IndexOrder& o = *a_->Controlling();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.cur_key.data())), "     ");
}

TEST_F(LowLevelTest, NodeZeroIsAnError) {
  tz::index::mdx::IndexOrder& o = *a_->Controlling();
  EXPECT_THROW(tz::index::mdx::GetNode(*a_, o, 0), tz::EDerodError);
  EXPECT_EQ(tz::ErrorCode(), 254);
  EXPECT_EQ(tz::ErrorMessage(), "Invalid Node Number (0) in DBF Area 1, Order 1 " +
                                    Path("low.MDX") + " [tag: C] [GetNode]");
}

// Emptying the table rebuilds its index: every tag an empty leaf, the same
// controlling tag.
TEST_F(LowLevelTest, ZapRebuildsTheIndex) {
  ASSERT_TRUE(tz::index::SetOrderToTag("D"));
  ASSERT_TRUE(tz::engine::Zap());
  EXPECT_EQ(tz::index::CurrentOrder(), 2);
  EXPECT_TRUE(Walk().empty());
  ModelTag c, d;
  c.name = "C", c.key_expr = "C", c.key_len = 5;
  d.name = "D", d.key_expr = "C", d.key_len = 5, d.descending = true;
  tz::index::CloseIndexes();
  EXPECT_SAME_BYTES(Read("low.MDX"), ModelFile("low", {c, d}));
}

}  // namespace
}  // namespace tzt
