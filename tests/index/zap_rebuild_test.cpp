// Emptying a table rebuilds its index; when that rebuild fails, the work
// area is left without index (the old one, whose keys point at the records
// that are gone, is never opened again), Zap answers false and the report
// says how to rebuild the index, which then agrees with the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_fixture.h"
#include "platform/doserr.h"
#include "platform/env.h"
#include "platform/faultenv.h"

namespace tzt {
namespace {

class ZapRebuildTest : public IndexTest {
 protected:
  // A fresh table of 300 records with two tags, the second controlling.
  void Fill() {
    tz::engine::CloseArea();
    std::vector<Row> rows;
    for (int i = 1; i <= 300; ++i)
      rows.push_back({"N" + std::to_string(1000 - i), std::to_string(i)});
    MakeTable("t.dbf", {{"NAME", 'C', 10, 0}, {"N", 'N', 5, 0}}, rows);
    ASSERT_TRUE(tz::index::MakeIndex({Def("NAME", "NAME"), Def("NUM", "N")}, ""));
    ASSERT_TRUE(tz::index::SetIndexTo());
    ASSERT_TRUE(tz::index::SetOrderToTag("NUM"));
  }

  // After a rebuild that failed: no index open, an empty table in natural
  // order, and the report that names the way back.
  void ExpectLeftWithoutIndex(const std::string& report) {
    EXPECT_TRUE(tz::index::Mdx().empty()) << "the old index was opened again";
    EXPECT_EQ(tz::index::CurrentOrder(), 0);
    EXPECT_EQ(tz::engine::RecCount(), 0);
    EXPECT_NE(report.find("closed after ZAP"), std::string::npos) << report;
    EXPECT_NE(report.find("SetIndexTo, then Reindex"), std::string::npos) << report;
  }

  // The way the report names: the index opens again, is rebuilt and agrees
  // with the table, and new records go into it.
  void ExpectRebuildWorks() {
    ASSERT_TRUE(tz::index::SetIndexTo()) << tz::ErrorMessage();
    ASSERT_TRUE(tz::index::Reindex()) << tz::ErrorMessage();
    EXPECT_TRUE(tz::index::CheckIndex().empty());
    AppendRows({{"N5", "5"}});
    EXPECT_TRUE(tz::index::CheckIndex().empty());
    ASSERT_TRUE(tz::index::SetOrderToTag("NAME"));
    EXPECT_TRUE(tz::index::Find("N5"));
    EXPECT_EQ(tz::engine::RecNo(), 1);
  }
};

// Zap's own steps fail first and are reported as before;
// every failure in the rebuild after them leaves the area without index.
TEST_F(ZapRebuildTest, AFailedRebuildLeavesTheAreaWithoutIndex) {
  struct Case {
    const char* what;
    plat::FaultOp op;
  };
  const Case cases[] = {
      {"a file cannot be created", plat::FaultOp::kCreate},
      {"the disc fails on a write", plat::FaultOp::kWrite},
  };
  for (const Case& c : cases) {
    int rebuilds_failed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(n));
      ASSERT_LT(n, 50);
      Fill();
      bool zapped;
      {
        plat::FaultEnv env(plat::CurrentEnv());
        plat::ScopedEnv scoped(env);
        env.FailNth(c.op, n, plat::kErrDiskWrite);
        zapped = tz::engine::Zap();
      }
      if (zapped) break;  // past the last call of the kind
      EXPECT_NE(tz::ErrorCode(), 0);
      const std::string report = tz::ErrorMessage();
      tz::SetErrorCode(0);
      if (report.find("Error zapping") != std::string::npos) continue;
      ++rebuilds_failed;
      ExpectLeftWithoutIndex(report);
      ExpectRebuildWorks();
    }
    EXPECT_GE(rebuilds_failed, 1) << c.what;
  }
}

TEST_F(ZapRebuildTest, WithErrorsRaisedTheFailureIsRaisedOnce) {
  Fill();
  std::string report;
  {
    plat::FaultEnv env(plat::CurrentEnv());
    plat::ScopedEnv scoped(env);
    env.FailNth(plat::FaultOp::kCreate, 1, plat::kErrDiskWrite);
    tz::SetErrorHandling(true);
    try {
      tz::engine::Zap();
      ADD_FAILURE() << "nothing was raised";
    } catch (const tz::EDerodError& e) {
      report = e.what();
    }
    tz::SetErrorHandling(false);
  }
  ExpectLeftWithoutIndex(report);
  EXPECT_EQ(report.find("closed after ZAP"), report.rfind("closed after ZAP")) << report;
  ExpectRebuildWorks();
}

}  // namespace
}  // namespace tzt
