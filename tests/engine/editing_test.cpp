// Editing: the bytes that Replace, Append, DeleteRec, RecallRec and Zap leave
// in the file, the checks that refuse an edit without writing, and Zap's
// reopening of a shared table.
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "engine_fixture.h"

namespace tzt {
namespace {

// Two fields give a record of 1 deletion byte + 5 + 4 = 10 bytes, so record n starts at kHl + 10 *
// (n - 1).
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 5}, {"NUM", 'N', 4}};
// Header length as Dbf3 builds it: 32 * 2 fields + 33 = 97. This is also the offset of record 1.
constexpr size_t kHl = 97;

// Turns Dbf3's placeholder date bytes 100, 1, 2 into 126, 3, 15. Those are the bytes the engine
// stamps from the fixture's fixed today whenever it rewrites a header, so expected files after any
// write go through here.
std::string Dated(std::string bytes) {
  bytes[1] = 126, bytes[2] = 3, bytes[3] = 15;
  return bytes;
}

class EditingTest : public EngineEveryEnvTest {
 protected:
  // Writes a dBASE III file of kFields with the given raw records, each starting with its deletion
  // flag, and opens it in the current work area. opts is appended to the USE path (e.g. "
  // EXCLUSIVE"); without it the table is opened shared. The written bytes are kept in original_ so
  // a test can prove nothing was written.
  void Open(const std::vector<std::string>& recs, const std::string& opts = "") {
    original_ = Dbf3(kFields, recs);
    path_ = Write("t.dbf", original_);
    tz::engine::USE(path_ + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  std::string path_, original_;
};
TZ_ON_EVERY_ENV(EditingTest);

TEST_P(EditingTest, ReplaceAppendDeleteRecallBytes) {
  Open({" ABCDE  12", " FGHIJ  34"});
  // On a shared open, Replace, DeleteRec and RecallRec need a lock on the current record.
  tz::engine::GO(2);
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::SetFieldText(1, "xy");
  tz::engine::SetFieldInt(2, -7);
  tz::engine::Replace();
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  // Record 2 holds flag ' ', then "xy" padded to 5, then -7 right-aligned in 4.
  EXPECT_EQ(Read("t.dbf").substr(kHl + 10, 10), " xy     -7");
  tz::engine::DeleteRec();
  EXPECT_TRUE(tz::engine::RecordDeleted());
  // DeleteRec writes the flag at once, as '*' in byte 0 of the record.
  EXPECT_EQ(Read("t.dbf").substr(kHl + 10, 10), "*xy     -7");
  tz::engine::RecallRec();
  EXPECT_EQ(Read("t.dbf").substr(kHl + 10, 10), " xy     -7");
  tz::engine::Unlock();
  // Append needs the append lock, not a record lock, so the record lock is released first.
  ASSERT_TRUE(tz::engine::ALock());
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "NEW");
  tz::engine::Append();
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  // The appended record becomes current and is not at EOF.
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_FALSE(tz::engine::dEOF());
  tz::engine::CloseArea();
  // After close the header carries count 3 and the engine's date. The cleared NUM field of the
  // appended record reads "   0".
  EXPECT_EQ(Read("t.dbf"), Dated(Dbf3(kFields, {" ABCDE  12", " xy     -7", " NEW     0"})));
}

TEST_P(EditingTest, EditsWithoutTheirLockWriteNothing) {
  Open({" ABCDE  12", " FGHIJ  34"});
  // No lock is taken, so each edit must fail with its own code and message and leave the file
  // alone.
  tz::engine::SetFieldText(1, "ZZZ");
  tz::engine::Replace();
  ExpectError(1200, "Record #1 in " + path_ + " [REPLACE]");
  tz::engine::Append();
  ExpectError(5, "File must be locked to append: " + path_ + " [APPEND]");
  tz::engine::DeleteRec();
  ExpectError(1200, path_ + " Record not locked [DeleteRec]");
  tz::engine::RecallRec();
  ExpectError(1200, "Record not locked [RecallRec]");
  // An append lock is no record lock, a lock of another record does not count.
  ASSERT_TRUE(tz::engine::ALock());
  tz::engine::DeleteRec();
  EXPECT_EQ(tz::ErrorCode(), 1200);
  tz::engine::Unlock();
  tz::engine::GO(2);
  ASSERT_TRUE(tz::engine::RLock());
  // The lock is on record 2 while record 1 is current.
  tz::engine::GO(1);
  tz::engine::Replace();
  EXPECT_EQ(tz::ErrorCode(), 1200);
  tz::engine::CloseArea();
  // Compared with the undated original, so not even the header date was rewritten.
  EXPECT_EQ(Read("t.dbf"), original_);
}

TEST_P(EditingTest, ReplaceNeedsACurrentRecord) {
  // An exclusive open needs no locks, so only the record position decides the outcome here.
  Open({}, " EXCLUSIVE");
  tz::engine::Replace();
  ExpectError(212, Db(path_) + " is empty. [REPLACE]");
  tz::engine::Append();
  // With one record, one SKIP leaves it and lands at EOF.
  tz::engine::SKIP(1);
  tz::engine::Replace();
  ExpectError(212, Db(path_) + " is at EOF. [REPLACE]");
  tz::engine::RecallRec();
  ExpectError(1103, path_ + " at EOF [RecallRec]");
  tz::engine::DeleteRec();  // outside the records: nothing
  EXPECT_EQ(tz::ErrorCode(), 0);
}

TEST_P(EditingTest, ZapLeavesHeaderAndMarker) {
  Open({" ABCDE  12", " FGHIJ  34"}, " EXCLUSIVE");
  EXPECT_TRUE(tz::engine::Zap());
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::engine::RecCount(), 0);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_TRUE(tz::engine::dBOF());
  const std::string bytes = Read("t.dbf");
  EXPECT_EQ(bytes, Dated(Dbf3(kFields, {})));
  // The file is the header plus the 0x1A marker, with no record bytes.
  EXPECT_EQ(bytes.size(), kHl + 1);
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "ONE");
  // The table is exclusive, so Append works without ALock after Zap.
  tz::engine::Append();
  tz::engine::CloseArea();
  EXPECT_EQ(Read("t.dbf"), Dated(Dbf3(kFields, {" ONE     0"})));
}

TEST_P(EditingTest, ZapOfASharedTable) {
  Open({" ABCDE  12"});
  tz::engine::Select(2);
  tz::engine::USE(path_ + " ALIAS OTHER");
  tz::engine::Select(1);
  EXPECT_FALSE(tz::engine::Zap());  // the other open stands in the way
  // Zap fails with code 32. The table stays open shared and the file is untouched.
  EXPECT_EQ(tz::ErrorCode(), 32);
  EXPECT_FALSE(tz::engine::IsExclusive());
  EXPECT_EQ(Read("t.dbf"), original_);
  tz::engine::Select(2);
  tz::engine::CloseArea();

  tz::engine::Select(1);
  // Once no other open exists, Zap accepts a shared table; the held record lock does not stop it.
  ASSERT_TRUE(tz::engine::RLock());
  EXPECT_TRUE(tz::engine::Zap());
  EXPECT_FALSE(tz::engine::IsExclusive());  // shared again
  tz::engine::Select(2);
  // Because Zap reopened the table shared, a second area can open it again and sees zero records.
  tz::engine::USE(path_ + " ALIAS OTHER");
  EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::RecCount(), 0);
}

TEST_P(EditingTest, ZapOfAMemoTableNeedsTheMemoUnit) {
  // Version byte 0x8B (139) goes with the memo field. One memo field of length 10 gives records of
  // 11 bytes.
  const std::string bytes = Dbf3({{"M", 'M', 10}}, {"          1"}, 0x8B);
  path_ = Write("m.dbf", bytes);
  tz::engine::USE(path_ + " EXCLUSIVE");
  // No memo hooks are installed yet, so Zap refuses with code 220.
  EXPECT_FALSE(tz::engine::Zap());
  ExpectError(220, "Memo unit MEMO.TPU not linked into program. [ZAP " + path_ + "]");

  int closes = 0;
  std::vector<std::string> opens;
  tz::engine::MemoHooks().MemoClose = [&] { ++closes; };
  tz::engine::MemoHooks().MemoOpen = [&](const std::string& stem) {
    opens.push_back(stem);
    return uint16_t{0};
  };
  tz::engine::MemoHooks().MemoBlockSize = [] { return uint16_t{64}; };
  // The memo unit writes the new empty memo file (its layouts are its own).
  std::vector<std::string> created;
  tz::engine::MemoHooks().CreateMemoFile = [&](const std::string& name, uint8_t version,
                                               uint16_t block, const std::string& caller) {
    created.push_back(name + " " + std::to_string(version) + " " + std::to_string(block) + " " +
                      caller);
  };
  // Reopened after the hooks are set, so the memo calls of both this USE and Zap are recorded.
  tz::engine::USE(path_ + " EXCLUSIVE");
  EXPECT_TRUE(tz::engine::Zap());
  EXPECT_EQ(closes, 1);
  // Two opens happen with hooks installed; the second names the table's stem without an extension.
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1], Path("m"));
  // The new memo file is named stem plus ".DBT" and gets the table's version byte, the block size
  // from MemoBlockSize and the caller name.
  EXPECT_EQ(created, std::vector<std::string>{Path("m.DBT") + " 139 64 Zap()"});
}

}  // namespace
}  // namespace tzt
