// Editing: the bytes that Replace, Append, DeleteRec, RecallRec and Zap leave
// in the file, the checks that refuse an edit without writing, and Zap's
// reopening of a shared table.
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "engine_fixture.h"

namespace tzt {
namespace {

const std::vector<FieldSpec> kFields = {{"NAME", 'C', 5}, {"NUM", 'N', 4}};
constexpr size_t kHl = 97;

std::string Dated(std::string bytes) {
  bytes[1] = 126, bytes[2] = 3, bytes[3] = 15;
  return bytes;
}

class EditingTest : public EngineEveryEnvTest {
 protected:
  void Open(const std::vector<std::string>& recs, const std::string& opts = "") {
    original_ = Dbf3(kFields, recs);
    path_ = Write("t.dbf", original_);
    tz::USE(path_ + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  std::string path_, original_;
};
TZ_ON_EVERY_ENV(EditingTest);

TEST_P(EditingTest, ReplaceAppendDeleteRecallBytes) {
  Open({" ABCDE  12", " FGHIJ  34"});
  tz::GO(2);
  ASSERT_TRUE(tz::RLock());
  tz::SetFieldText(1, "xy");
  tz::SetFieldInt(2, -7);
  tz::Replace();
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(Read("t.dbf").substr(kHl + 10, 10), " xy     -7");
  tz::DeleteRec();
  EXPECT_TRUE(tz::RecordDeleted());
  EXPECT_EQ(Read("t.dbf").substr(kHl + 10, 10), "*xy     -7");
  tz::RecallRec();
  EXPECT_EQ(Read("t.dbf").substr(kHl + 10, 10), " xy     -7");
  tz::Unlock();
  ASSERT_TRUE(tz::ALock());
  tz::ClearRecord();
  tz::SetFieldText(1, "NEW");
  tz::Append();
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::RecNo(), 3);
  EXPECT_FALSE(tz::dEOF());
  tz::CloseArea();
  EXPECT_EQ(Read("t.dbf"), Dated(Dbf3(kFields, {" ABCDE  12", " xy     -7", " NEW     0"})));
}

TEST_P(EditingTest, EditsWithoutTheirLockWriteNothing) {
  Open({" ABCDE  12", " FGHIJ  34"});
  tz::SetFieldText(1, "ZZZ");
  tz::Replace();
  ExpectError(1200, "Record #1 in " + path_ + " [REPLACE]");
  tz::Append();
  ExpectError(5, "File must be locked to append: " + path_ + " [APPEND]");
  tz::DeleteRec();
  ExpectError(1200, path_ + " Record not locked [DeleteRec]");
  tz::RecallRec();
  ExpectError(1200, "Record not locked [RecallRec]");
  // An append lock is no record lock, a lock of another record does not count.
  ASSERT_TRUE(tz::ALock());
  tz::DeleteRec();
  EXPECT_EQ(tz::ErrorCode(), 1200);
  tz::Unlock();
  tz::GO(2);
  ASSERT_TRUE(tz::RLock());
  tz::GO(1);
  tz::Replace();
  EXPECT_EQ(tz::ErrorCode(), 1200);
  tz::CloseArea();
  EXPECT_EQ(Read("t.dbf"), original_);
}

TEST_P(EditingTest, ReplaceNeedsACurrentRecord) {
  Open({}, " EXCLUSIVE");
  tz::Replace();
  ExpectError(212, Db(path_) + " is empty. [REPLACE]");
  tz::Append();
  tz::SKIP(1);
  tz::Replace();
  ExpectError(212, Db(path_) + " is at EOF. [REPLACE]");
  tz::RecallRec();
  ExpectError(1103, path_ + " at EOF [RecallRec]");
  tz::DeleteRec();  // outside the records: nothing
  EXPECT_EQ(tz::ErrorCode(), 0);
}

TEST_P(EditingTest, ZapLeavesHeaderAndMarker) {
  Open({" ABCDE  12", " FGHIJ  34"}, " EXCLUSIVE");
  EXPECT_TRUE(tz::Zap());
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::RecCount(), 0);
  EXPECT_TRUE(tz::dEOF());
  EXPECT_TRUE(tz::dBOF());
  const std::string bytes = Read("t.dbf");
  EXPECT_EQ(bytes, Dated(Dbf3(kFields, {})));
  EXPECT_EQ(bytes.size(), kHl + 1);
  tz::ClearRecord();
  tz::SetFieldText(1, "ONE");
  tz::Append();
  tz::CloseArea();
  EXPECT_EQ(Read("t.dbf"), Dated(Dbf3(kFields, {" ONE     0"})));
}

TEST_P(EditingTest, ZapOfASharedTable) {
  Open({" ABCDE  12"});
  tz::Select(2);
  tz::USE(path_ + " ALIAS OTHER");
  tz::Select(1);
  EXPECT_FALSE(tz::Zap());  // the other open stands in the way
  EXPECT_EQ(tz::ErrorCode(), 32);
  EXPECT_FALSE(tz::IsExclusive());
  EXPECT_EQ(Read("t.dbf"), original_);
  tz::Select(2);
  tz::CloseArea();

  tz::Select(1);
  ASSERT_TRUE(tz::RLock());
  EXPECT_TRUE(tz::Zap());
  EXPECT_FALSE(tz::IsExclusive());  // shared again
  tz::Select(2);
  tz::USE(path_ + " ALIAS OTHER");
  EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::RecCount(), 0);
}

TEST_P(EditingTest, ZapOfAMemoTableNeedsTheMemoUnit) {
  const std::string bytes = Dbf3({{"M", 'M', 10}}, {"          1"}, 0x8B);
  path_ = Write("m.dbf", bytes);
  tz::USE(path_ + " EXCLUSIVE");
  EXPECT_FALSE(tz::Zap());
  ExpectError(220, "Memo unit MEMO.TPU not linked into program. [ZAP " + path_ + "]");

  int closes = 0;
  std::vector<std::string> opens;
  tz::MemoHooks().MemoClose = [&] { ++closes; };
  tz::MemoHooks().MemoOpen = [&](const std::string& stem) {
    opens.push_back(stem);
    return uint16_t{0};
  };
  tz::MemoHooks().MemoBlockSize = [] { return uint16_t{64}; };
  // The memo unit writes the new empty memo file (its layouts are its own).
  std::vector<std::string> created;
  tz::MemoHooks().CreateMemoFile = [&](const std::string& name, uint8_t version, uint16_t block,
                                       const std::string& caller) {
    created.push_back(name + " " + std::to_string(version) + " " + std::to_string(block) + " " +
                      caller);
  };
  tz::USE(path_ + " EXCLUSIVE");
  EXPECT_TRUE(tz::Zap());
  EXPECT_EQ(closes, 1);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1], Path("m"));
  EXPECT_EQ(created, std::vector<std::string>{Path("m.DBT") + " 139 64 Zap()"});
}

}  // namespace
}  // namespace tzt
