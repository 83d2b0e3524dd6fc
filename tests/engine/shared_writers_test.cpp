// Several writers of one shared table: the header and the end-of-file marker
// one of them writes must never land on records another one appended, and a
// write that fails leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine_fixture.h"

namespace tzt {
namespace {

class SharedWritersTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    path_ = Write("t.dbf", Dbf3({{"N", 'C', 3}}, {" 001", " 002"}));
  }
  void Open(int area) {
    tz::engine::Select(area);
    tz::engine::USE(path_ + " ALIAS A" + std::to_string(area));
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  void AppendIn(int area, const std::string& value) {
    tz::engine::Select(area);
    ASSERT_TRUE(tz::engine::ALock());
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, value);
    tz::engine::Append();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::engine::Unlock();
  }
  // The file must hold exactly these records, each live, its header count
  // must say so, and one 0x1A must follow the last record.
  void ExpectFile(const std::vector<std::string>& values) {
    const std::string bytes = Read("t.dbf");
    const size_t hl = 32 + 32 + 1, rl = 4;
    ASSERT_EQ(bytes.size(), hl + values.size() * rl + 1);
    EXPECT_EQ(Get32(bytes, 4), values.size());
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(bytes.substr(hl + i * rl, rl), " " + values[i]) << "record " << i + 1;
    EXPECT_EQ(bytes.back(), '\x1A');
  }
  std::string path_;
};

TEST_F(SharedWritersTest, HeaderAndMarkerNeverOverwriteAnotherWritersRecords) {
  // Each writer appends while the other has the table open; the areas are
  // closed in either order, also while the other is still open.
  for (const std::vector<int>& close_order : {std::vector<int>{1, 2}, std::vector<int>{2, 1}}) {
    SCOPED_TRACE("closed first: area " + std::to_string(close_order[0]));
    path_ = Write("t.dbf", Dbf3({{"N", 'C', 3}}, {" 001", " 002"}));
    Open(1);
    Open(2);
    AppendIn(1, "003");
    AppendIn(2, "004");
    AppendIn(1, "005");
    tz::engine::Select(close_order[0]);
    tz::engine::CloseArea();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    ExpectFile({"001", "002", "003", "004", "005"});
    tz::engine::Select(close_order[1]);
    tz::engine::CloseArea();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    ExpectFile({"001", "002", "003", "004", "005"});
  }
}

TEST_F(SharedWritersTest, ARewriteClosedAfterAnotherWritersAppendKeepsTheCount) {
  Open(1);
  Open(2);
  tz::engine::Select(1);
  tz::engine::GO(2);
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::SetFieldText(1, "222");
  tz::engine::Replace();
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  tz::engine::Unlock();
  AppendIn(2, "003");
  tz::engine::Select(1);
  tz::engine::CloseArea();
  ExpectFile({"001", "222", "003"});
  tz::engine::Select(2);
  tz::engine::CloseArea();
  ExpectFile({"001", "222", "003"});
}

}  // namespace
}  // namespace tzt
