// Building or rebuilding an index that fails, for whatever reason, leaves
// the index it was to replace byte for byte as it was and in use; the disc
// space asked for is the space the new file really takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_fixture.h"
#include "platform/doserr.h"
#include "platform/env.h"
#include "platform/faultenv.h"

namespace tzt {
namespace {

// Answers a fixed amount of free space for every volume.
class SmallDiscEnv : public plat::EnvWrapper {
 public:
  explicit SmallDiscEnv(plat::Env& base) : EnvWrapper(base) {}
  uint64_t free_bytes = UINT64_MAX;
  uint16_t DiskFree(const std::string&, uint64_t* bytes) override {
    *bytes = free_bytes;
    return 0;
  }
};

class SafeRebuildTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::vector<Row> rows;
    for (int i = 1; i <= 300; ++i) rows.push_back({"N" + std::to_string(1000 - i), std::to_string(i)});
    table_ = MakeTable("t.dbf", {{"NAME", 'C', 10, 0}, {"N", 'N', 5, 0}}, rows);
    ASSERT_TRUE(tz::index::MakeIndex({Def("NAME", "NAME"), Def("NUM", "N")}, ""));
    mdx_ = Path("t.MDX");
    original_ = ReadFileBytes(mdx_);
    ASSERT_GT(original_.size(), 2048u);
  }
  // The old index is still the file it was, nothing is left beside it, and
  // it opens and finds.
  void ExpectOldIndexWorks() {
    EXPECT_SAME_BYTES(ReadFileBytes(mdx_), original_);
    EXPECT_FALSE(plat::RealEnv().Exists(mdx_ + ".new"));
    EXPECT_FALSE(plat::RealEnv().Exists(mdx_ + ".old"));
    if (tz::index::Mdx().empty()) {
      ASSERT_TRUE(tz::index::SetIndexTo()) << tz::ErrorMessage();
    }
    ASSERT_TRUE(tz::index::SetOrderToTag("NAME")) << tz::ErrorMessage();
    EXPECT_TRUE(tz::index::Find("N990"));
    EXPECT_EQ(tz::engine::RecNo(), 10);
  }
  std::string table_, mdx_, original_;
};

TEST_F(SafeRebuildTest, AFailedIndexCommandLeavesTheOldIndex) {
  std::string too_long = "NAME";
  for (int i = 0; i < 10; ++i) too_long += "+NAME";  // 110 characters
  struct Case {
    const char* what;
    tz::index::TagDef bad;
  };
  const Case cases[] = {
      {"syntax error", Def("BAD", "NAME+")},
      {"key too long", Def("LONG", too_long)},
      {"division by zero", Def("DIV", "N/0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first tag is complete in the new file when the second fails.
    EXPECT_FALSE(tz::index::MakeIndex({Def("OTHER", "N"), c.bad}, ""));
    EXPECT_NE(tz::ErrorCode(), 0);
    ExpectOldIndexWorks();
    tz::index::CloseIndexes();
  }
}

TEST_F(SafeRebuildTest, TooLittleSpaceLeavesTheOldIndex) {
  SmallDiscEnv env(plat::CurrentEnv());
  plat::ScopedEnv scoped(env);
  env.free_bytes = 1024;
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_FALSE(tz::index::Reindex());
  EXPECT_EQ(tz::ErrorCode(), 227) << tz::ErrorMessage();
  EXPECT_TRUE(!tz::index::Mdx().empty()) << "the old index is open again";
  ExpectOldIndexWorks();
  tz::index::CloseIndexes();
  EXPECT_FALSE(tz::index::MakeIndex({Def("NAME", "NAME")}, ""));
  EXPECT_EQ(tz::ErrorCode(), 227) << tz::ErrorMessage();
  ExpectOldIndexWorks();
}

TEST_F(SafeRebuildTest, TheSpaceAskedForIsTheSpaceTheFileTakes) {
  SmallDiscEnv env(plat::CurrentEnv());
  plat::ScopedEnv scoped(env);
  // Room for the new file beside the old one, and not much more.
  env.free_bytes = original_.size();
  ASSERT_TRUE(tz::index::SetIndexTo());
  ASSERT_TRUE(tz::index::Reindex()) << tz::ErrorMessage();
  EXPECT_SAME_BYTES(ReadFileBytes(mdx_), original_);
  EXPECT_TRUE(tz::index::Find("N990"));
  EXPECT_EQ(tz::engine::RecNo(), 10);
}

TEST_F(SafeRebuildTest, AFailedWriteLeavesTheOldIndex) {
  // The disc fails on each write of the build in turn.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    ASSERT_LT(n, 50);
    bool done;
    {
      plat::FaultEnv env(plat::CurrentEnv());
      plat::ScopedEnv scoped(env);
      env.FailNth(plat::FaultOp::kWrite, n, plat::kErrDiskWrite);
      ASSERT_TRUE(tz::index::SetIndexTo());
      done = tz::index::Reindex();
    }
    if (done) break;
    EXPECT_TRUE(!tz::index::Mdx().empty());
    ExpectOldIndexWorks();
    tz::index::CloseIndexes();
  }
  EXPECT_SAME_BYTES(ReadFileBytes(mdx_), original_);
}

}  // namespace
}  // namespace tzt
