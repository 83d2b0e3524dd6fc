// Work areas: selection, the USE command and its options, the decoded
// record buffer, the alias check, closing, the memo hooks, and the engine's
// start-up and shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "engine_fixture.h"

namespace tzt {
namespace {

// Exercises work areas through the engine's global calls on tables written by Table or Dbf3,
// checking outcomes through ErrorCode and ExpectError. It covers selection, USE text and its
// options, a caller's decoded record buffer, alias clashes, memo hooks, open modes and shut-down.
// Calls act on the current area, so each test selects it before USE.
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 5}, {"NUM", 'N', 4}};

class WorkAreaTest : public EngineTest {
 protected:
  // Rows look like " REC1    1": a blank deletion flag, NAME "REC1 " and NUM "   1". This fits the
  // 10-byte record only while the row number has one digit.
  std::string Table(const std::string& name = "zav.dbf", int records = 2) {
    std::vector<std::string> recs;
    for (int i = 1; i <= records; ++i)
      recs.push_back(" REC" + std::to_string(i) + "    " + std::to_string(i));
    return Write(name, Dbf3(kFields, recs));
  }
};

TEST_F(WorkAreaTest, Select) {
  const std::string p = Table();
  tz::engine::Select(1);
  tz::engine::USE(p + " ALIAS A");
  tz::engine::Select(2);
  tz::engine::USE(p + " ALIAS B");
  // Select(0) takes the lowest free area. Areas 1 and 2 hold tables, so it lands on 3.
  tz::engine::Select(0);
  EXPECT_EQ(tz::engine::WorkAreaNo(), 3);
  EXPECT_EQ(tz::ErrorCode(), 0);

  for (int n : {34, 35, 255, -1}) {
    tz::engine::Select(5);
    tz::engine::Select(n);
    ExpectError(220, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
    EXPECT_EQ(tz::engine::WorkAreaNo(), 5);
  }
  tz::engine::Select(33);  // empty or not, 1 to 33 is taken as it is
  EXPECT_EQ(tz::engine::WorkAreaNo(), 33);

  for (int i = 3; i <= 33; ++i) {
    tz::engine::Select(i);
    tz::engine::USE(p + " ALIAS A" + std::to_string(i));
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  tz::engine::Select(7);
  // With all 33 areas in use, Select(0) has nothing to pick. It reports this and keeps area 7
  // current.
  tz::engine::Select(0);
  ExpectError(220, "No free workarea available [Select(0)]");
  EXPECT_EQ(tz::engine::WorkAreaNo(), 7);
  tz::engine::CloseAllAreas();
  EXPECT_EQ(tz::engine::WorkAreaNo(), 1);
  for (int i = 1; i <= 33; ++i) EXPECT_EQ(tz::engine::AreaTable(i), nullptr);
}

TEST_F(WorkAreaTest, CommandForms) {
  const std::string p = Table();
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Inside the fixture folder a bare name with blanks resolves: the blanks are trimmed, ".dbf" is
  // added and the alias is the stem in capitals.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  tz::engine::USE("  zav  ");
  EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::AreaFileName(), p);
  EXPECT_EQ(tz::engine::AreaAlias(1), "ZAV");
  EXPECT_FALSE(tz::engine::IsExclusive());
  ASSERT_EQ(chdir(old), 0);

  std::string backslashed = p;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  // Backslashes count as separators and the option word matches in any case. AreaFileName still
  // gives the forward-slash path.
  tz::engine::USE(backslashed + " alias r");
  EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::AreaAlias(1), "R");
  EXPECT_EQ(tz::engine::AreaFileName(), p);

  tz::engine::USE(p + " Alias racers exclusive");
  EXPECT_EQ(tz::engine::AreaAlias(1), "RACERS");
  EXPECT_TRUE(tz::engine::IsExclusive());

  tz::engine::USE(p + " EXCLUSIVELY");  // not the option: part of the name
  // The whole text is taken as a file name that does not exist, so the open fails with 2 and the
  // area is left empty.
  EXPECT_EQ(tz::ErrorCode(), 2);
  EXPECT_EQ(tz::engine::AreaFileName(), "");

  tz::engine::USE(p);
  tz::engine::USE("   ");  // only closes
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(tz::engine::AreaFileName(), "");

  tz::engine::USE("mem linked list");
  ExpectError(1101, "[USE(mem linked list,<@Buffer>,<size>)]");
}

TEST_F(WorkAreaTest, SameFileTwiceWithoutAliasIsRefused) {
  const std::string p = Table();
  tz::engine::Select(1);
  tz::engine::USE(p);
  tz::engine::Select(2);
  // The second open derives the same alias ZAV and is refused before anything is opened. An
  // explicit alias lets the same file open again.
  tz::engine::USE(p);
  ExpectError(220, "Alias name \"ZAV\" already in use. [USE]");
  EXPECT_EQ(tz::engine::AreaTable(2), nullptr);
  EXPECT_NE(tz::engine::AreaTable(1), nullptr);
  tz::engine::USE(p + " ALIAS ZAV2");
  EXPECT_EQ(tz::ErrorCode(), 0);
}

TEST_F(WorkAreaTest, CallersDecodedRecord) {
  const std::string p = Table();
  // 1 + (1 + 5) + 4
  std::vector<uint8_t> buf(11, 0xEE);
  // The buffer receives each record decoded. Byte 0 is the deletion flag, byte 1 the text length
  // 5, bytes 2 to 6 the text, and bytes 7 to 10 NUM as a 32-bit integer, refreshed on every move.
  tz::engine::USE(p, buf.data(), static_cast<int>(buf.size()));
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::FieldAddress(0), buf.data());
  EXPECT_EQ(buf[1], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[2]), 5), "REC1 ");
  EXPECT_EQ(tz::engine::ReadInt32(&buf[7]), 1);
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::engine::ReadInt32(&buf[7]), 2);

  std::vector<uint8_t> small(10);
  tz::engine::USE(p, small.data(), 10);
  ExpectError(266, "Database record/buffer size mismatch: " + p +
                       " [USE()]\n\rRecord Size=11, Buffer Size=10");
  EXPECT_EQ(tz::engine::AreaFileName(), "");
  tz::engine::USE(p, nullptr, 11);
  ExpectError(220, "Buffer is NIL or size is zero, attempting to open " + p + " [USE]");
  tz::engine::USE(p, buf.data(), 0);
  EXPECT_EQ(tz::ErrorCode(), 220);
  EXPECT_EQ(tz::engine::AreaFileName(), "");
}

TEST_F(WorkAreaTest, EmptyTableOpensOnRecordZero) {
  const std::string p = Write("e.dbf", Dbf3(kFields, {}));
  tz::engine::USE(p);
  EXPECT_EQ(tz::engine::RecNo(), 0);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_TRUE(tz::engine::dBOF());
  EXPECT_EQ(tz::engine::GetFieldText(1), "     ");
}

TEST_F(WorkAreaTest, ExclusiveNeverReReadsTheCount) {
  const std::string p = Table("zav.dbf", 2);
  tz::engine::Select(1);
  tz::engine::USE(p + " EXCLUSIVE");
  tz::engine::Select(2);
  const std::string q = Table("other.dbf", 2);
  tz::engine::USE(q);
  // Someone else's records arrive in both files.
  for (const char* name : {"zav.dbf", "other.dbf"}) {
    // Acts as another writer: the end marker is dropped, one record is appended and the marker is
    // put back, while the header count stays 2.
    std::string bytes = Read(name);
    bytes.pop_back();
    bytes += " REC3    3\x1A";
    WriteFileBytes(Path(name), bytes);
  }
  tz::engine::Select(1);
  // The exclusive area keeps the count it read when it opened. The shared area sees the third
  // record although the header still says 2.
  EXPECT_EQ(tz::engine::RecCount(), 2);
  tz::engine::Select(2);
  EXPECT_EQ(tz::engine::RecCount(), 3);
}

TEST_F(WorkAreaTest, CheckInUseNamesTheOperationAndArea) {
  tz::engine::Select(5);
  // On an empty area CheckInUse returns true and sets 215, naming the operation and the area.
  // Later calls act as on an empty table: EOF and BOF are set, counts are zero and addresses are
  // null.
  EXPECT_TRUE(tz::engine::CheckInUse("GoTop"));
  ExpectError(215, "No database in use [GoTop]  WorkArea = 5");
  tz::engine::GoTop();
  ExpectError(215, "No database in use [GoTop]  WorkArea = 5");
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_TRUE(tz::engine::dBOF());
  EXPECT_EQ(tz::engine::RecNo(), 0);
  EXPECT_EQ(tz::engine::RecCount(), 0);
  EXPECT_EQ(tz::engine::FieldCount(), 0);
  EXPECT_EQ(tz::engine::FieldAddress(1), nullptr);
  EXPECT_FALSE(tz::engine::RLock());
  ExpectError(215, "No database in use [RLock]  WorkArea = 5");
  EXPECT_EQ(tz::engine::IndexArea(), nullptr);
}

TEST_F(WorkAreaTest, MemoHooksOpenAndClose) {
  std::string bytes = Dbf3({{"T", 'C', 2}, {"M", 'M', 10}}, {" ab         1"}, 0x83);
  const std::string p = Write("memo.dbf", bytes);
  tz::engine::USE(p);  // no memo unit: opens without a memo file
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  // The M field's padded text reads as the integer 1 even though no memo file is open.
  EXPECT_EQ(tz::engine::GetFieldInt(2), 1);
  tz::engine::CloseArea();

  std::vector<std::string> opened;
  int closed = 0;
  tz::engine::MemoHooks().MemoOpen = [&](const std::string& stem) {
    opened.push_back(stem);
    return uint16_t{0};
  };
  tz::engine::MemoHooks().MemoClose = [&] { ++closed; };
  // The open hook gets the table path without its extension, once per open, and CloseArea calls
  // the close hook once.
  tz::engine::USE(p + " EXCLUSIVE");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], Path("memo"));
  tz::engine::CloseArea();
  EXPECT_EQ(closed, 1);

  // A nonzero return from the hook fails the open with that code and leaves the area empty. No
  // memo file was opened, so the close hook is skipped, and the table bytes stay untouched.
  tz::engine::MemoHooks().MemoOpen = [](const std::string&) { return uint16_t{2}; };
  tz::engine::USE(p);
  ExpectError(2, "Problem opening memo file [USE(" + p + ",<@Buffer>,0)]");
  EXPECT_EQ(tz::engine::AreaFileName(), "");
  EXPECT_EQ(closed, 1);  // no memo file was open to close
  EXPECT_EQ(Read("memo.dbf"), bytes);
}

TEST_F(WorkAreaTest, ShutdownWritesChangedTablesAndStartupBeginsAfresh) {
  const std::string p = Table("zav.dbf", 1);
  tz::engine::Select(3);
  tz::engine::USE(p + " EXCLUSIVE");
  tz::engine::Append();
  tz::engine::SetProductionIndex(true);
  // Shutdown flushes the changed exclusive table: the header count becomes 2, the end marker
  // follows the appended record, and byte 28 holds the production-index flag set above.
  tz::engine::EngineShutdown();
  EXPECT_FALSE(tz::engine::EngineInitialized());
  const std::string bytes = Read("zav.dbf");
  EXPECT_EQ(Get32(bytes, 4), 2u);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes[28], 1);

  // Startup restores the default open modes checked below, clears the hooks and leaves every area
  // empty.
  tz::engine::EngineStartup();
  tz::SetErrorHandling(false);
  EXPECT_TRUE(tz::engine::EngineInitialized());
  EXPECT_EQ(tz::engine::WorkAreaNo(), 1);
  EXPECT_EQ(tz::engine::DefaultOpenMode(), 66);
  EXPECT_EQ(tz::engine::ExclusiveOpenMode(), 18);
  EXPECT_EQ(tz::engine::FileOpenMode(), -1);
  EXPECT_FALSE(tz::engine::IndexHooks().IsIndexOpen);
  EXPECT_FALSE(tz::engine::MemoHooks().MemoOpen);
  tz::engine::Select(3);
  EXPECT_EQ(tz::engine::AreaFileName(), "");
  tz::engine::USE(p);
  EXPECT_EQ(tz::engine::RecCount(), 2);
}

TEST_F(WorkAreaTest, OpenModes) {
  const std::string p = Table();
  // Default equal to exclusive: every open is exclusive.
  tz::engine::SetDefaultOpenMode(tz::engine::ExclusiveOpenMode());
  tz::engine::USE(p);
  EXPECT_TRUE(tz::engine::IsExclusive());
  tz::engine::Select(2);
  tz::engine::USE(p + " ALIAS OTHER");
  EXPECT_EQ(tz::ErrorCode(), 32);  // sharing violation
  tz::engine::Select(1);
  tz::engine::CloseArea();
  tz::engine::SetDefaultOpenMode(66);

  // A forced read-only open: writes are refused by the file.
  tz::engine::SetFileOpenMode(64);
  tz::engine::USE(p + " ALIAS RO");
  // The forced mode is reset at once, so it applies only to this open. The lock succeeds, but the
  // file refuses the write.
  tz::engine::SetFileOpenMode(-1);
  ASSERT_EQ(tz::ErrorCode(), 0);
  ASSERT_TRUE(tz::engine::RLock());
  tz::engine::Replace();
  EXPECT_NE(tz::ErrorCode(), 0);
  // ReopenArea moves a table opened in the default mode between exclusive and shared use,
  // returning 0 each time.
  EXPECT_EQ(tz::engine::ReopenArea(true), 0);
  EXPECT_TRUE(tz::engine::IsExclusive());
  EXPECT_EQ(tz::engine::ReopenArea(false), 0);
  EXPECT_FALSE(tz::engine::IsExclusive());

  tz::engine::USE(p + " EXCLUSIVE");
  EXPECT_EQ(tz::engine::ReopenArea(false), 5);  // opened exclusive: stays
}

}  // namespace
}  // namespace tzt
