// Tables written by other programs: the ones in the engine's layouts open and
// walk with the values their README gives (and the same bytes another
// reader sees), the others are refused with the documented codes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "support/helpers.h"
#include "testsupport/fixtures.h"
#include "testsupport/run.h"

namespace tzt {
namespace {


// Every test is skipped when the fixture folder is missing. Each test works on its own copies,
// held in fixtures_.
class FixturesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!HaveFixtures()) GTEST_SKIP() << "no fixture folder " << FixturesDir();
  }
  // Opens read-only and exclusive, as a read-only table component does.
  static void OpenFixture(const std::string& path, const std::string& opts = " EXCLUSIVE") {
    // An empty option string means a shared open, which gets mode 64; an exclusive open gets 0.
    // The mode is set only around the USE and reset to -1 straight after it.
    tz::engine::SetFileOpenMode(opts.empty() ? 64 : 0);
    tz::engine::USE(path + opts);
    tz::engine::SetFileOpenMode(-1);
  }
  FixtureFiles fixtures_;  // this test's copies
};

// One fixture's expectations: how many records and fields it must report, and a check run while
// the first record is current.
struct Opens {
  const char* file;
  int records;
  int fields;
  std::function<void()> check;  // on the first record
};

TEST_F(FixturesTest, TablesInOurLayoutsOpenAndWalk) {
  const Opens cases[] = {
      {"dbase4-real/TEST.DBF", 3, 2,
       [] {
         EXPECT_EQ(tz::engine::Field(1), "TEST1");
         EXPECT_EQ(tz::engine::FieldLen(1), 50);
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "test1");
         EXPECT_EQ(tz::engine::GetFieldInt(2), 10);
         tz::engine::GO(2);
         EXPECT_EQ(tz::engine::GetFieldInt(2), 20);
         tz::engine::GO(3);
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "0test3");
         EXPECT_EQ(tz::engine::GetFieldInt(2), 15);
         EXPECT_TRUE(tz::engine::HasProductionIndex());
       }},
      {"dbf-gem/dbase_02.dbf", 9, 14,
       [] {
         // Field names are taken as stored, a colon included.
         EXPECT_EQ(tz::engine::Field(1), "EMP:NMBR");
         EXPECT_EQ(tz::engine::GetFieldInt(1), 2);
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(2)), "Stegman");
         EXPECT_EQ(tz::engine::FieldDec(13), 3);
         EXPECT_EQ(tz::engine::GetFieldDouble(13), 6.0);
         EXPECT_FALSE(tz::engine::HasProductionIndex());
       }},
      {"dbf-gem/dbase_03.dbf", 14, 31,
       [] {
         EXPECT_EQ(tz::engine::Field(1), "POINT_ID");
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "0507121");
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(2)), "CMP");
       }},
      {"dbf-gem/dbase_83.dbf", 67, 15, [] { EXPECT_EQ(tz::engine::GetFieldInt(1), 87); }},
      {"dbf-gem/dbase_83_missing_memo.dbf", 67, 15,
       [] { EXPECT_EQ(tz::engine::GetFieldInt(1), 87); }},
      {"dbf-gem/dbase_8b.dbf", 10, 6,
       [] {
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "One");
         EXPECT_EQ(tz::engine::GetFieldDouble(2), 1.0);
         EXPECT_EQ(tz::engine::GetFieldText(3), "01/01/70");
         EXPECT_TRUE(tz::engine::GetFieldBool(4));
         EXPECT_NEAR(tz::engine::GetFieldDouble(5), 1.23456789012346, 1e-12);
         EXPECT_EQ(tz::engine::FieldType(6), 'M');
         tz::engine::GO(2);
         EXPECT_EQ(tz::engine::GetFieldText(3), "12/31/70");
       }},
      {"dbf-gem/dbase_f5.dbf", 975, 59,
       [] {
         EXPECT_EQ(tz::engine::GetFieldInt(1), 1);
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(3)), "joan-ramon");
       }},
      {"bde/BDE_TEST_3_512.dbf", 4, 7, [] { EXPECT_EQ(tz::engine::GetFieldText(2), "01/01/15"); }},
      {"bde/BDE_TEST_4_512.dbf", 4, 7, [] { EXPECT_EQ(tz::engine::GetFieldInt(4), 111); }},
      {"bde/BDE_TEST_4_64.dbf", 4, 7,
       [] {
         EXPECT_EQ(tz::TrimRightText(tz::engine::GetFieldText(1)), "AAA");
         EXPECT_TRUE(tz::engine::GetFieldBool(3));
         EXPECT_EQ(tz::engine::GetFieldInt(5), 1111);
         EXPECT_EQ(tz::engine::GetFieldDouble(6), 11111.11);
         tz::engine::GO(2);
         EXPECT_EQ(tz::engine::GetFieldText(2), "02/08/15");
         EXPECT_FALSE(tz::engine::GetFieldBool(3));
       }},
      {"bde/TEST4D.DBF", 3, 5,
       [] {
         EXPECT_EQ(tz::engine::GetFieldDouble(2), 123.45);
         EXPECT_EQ(tz::engine::GetFieldText(3), "04/27/14");
       }},
      {"bde/TEST1.DBF", 0, 4, [] { EXPECT_TRUE(tz::engine::dEOF()); }},
      {"bde/TEST1C.DBF", 0, 4, [] { EXPECT_EQ(tz::engine::Field(4), "DDD"); }},
      {"xbasej/test.dbf", 6, 6,
       [] {
         EXPECT_EQ(tz::engine::GetFieldText(1), "12345");
         EXPECT_TRUE(tz::engine::HasProductionIndex());
       }},
      {"xbasej/b_daten.DBF", 400, 3, [] { EXPECT_EQ(tz::engine::GetFieldInt(1), 1185); }},
      {"xbasej/testdbtxmled.dbf", 2, 2, [] {}},
      {"xbasej/concurr.dbf", 147, 2,
       [] {
         // The text comes back with its NUL padding, not turned into blanks.
         EXPECT_EQ(tz::engine::GetFieldText(1), std::string("main thread\0\0\0\0", 15));
         EXPECT_EQ(tz::engine::GetFieldInt(2), -1);
       }},
  };
  // Each fixture is opened and its counts compared, then its check runs. Records are counted
  // walking forward from the top and backward from the bottom. Finally the file is closed and its
  // bytes compared with the copy taken before opening.
  for (const Opens& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = fixtures_.Path(c.file);
    // Read before opening, so the comparison after closing shows that opening, reading and walking
    // wrote nothing.
    const std::string before = ReadFileBytes(path);
    OpenFixture(path);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(tz::engine::RecCount(), c.records);
    EXPECT_EQ(tz::engine::FieldCount(), c.fields);
    c.check();
    int forward = 0, backward = 0;
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) ++forward;
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(forward, c.records);
    // An empty table has no bottom to walk back from.
    if (c.records > 0) {
      for (tz::engine::GoBottom(); !tz::engine::dBOF(); tz::engine::SKIP(-1)) ++backward;
      EXPECT_EQ(backward, c.records);  // the last SKIP(-1) stays on record 1
    }
    tz::engine::CloseArea();
    EXPECT_EQ(ReadFileBytes(path), before);
  }
}

TEST_F(FixturesTest, SharedOpenCountsRecordsFromTheFileSize) {
  // Empty options make OpenFixture open the table shared.
  OpenFixture(fixtures_.Path("xbasej/b_daten.DBF"), "");
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  // Opened shared, the count comes from the file size: (8976-129)/22 truncates 8847/22 to 402.
  // That is above the 400 the exclusive open reports, so record 401 can be reached.
  EXPECT_EQ(tz::engine::RecCount(), (8976 - 129) / 22);
  tz::engine::GO(401);
  EXPECT_EQ(tz::ErrorCode(), 0);
  tz::engine::CloseArea();
  // With header correction on, even an exclusive open counts from the size: (184-97)/21 = 87/21 =
  // 4, instead of the 2 records listed earlier.
  tz::engine::SetHeaderCorrection(true);
  OpenFixture(fixtures_.Path("xbasej/testdbtxmled.dbf"));
  tz::engine::SetHeaderCorrection(false);
  EXPECT_EQ(tz::engine::RecCount(), (184 - 97) / 21);
}

TEST_F(FixturesTest, OtherLayoutsAreRefused) {
  struct Refused {
    const char* file;
    uint16_t code;
    std::string message;  // P stands for the full path
  } cases[] = {
      {"dbf-gem/dbase_8c.dbf", 211, "Error reading P [Use/OpenDbf]"},
      {"bde/BDE_TEST_7_64.dbf", 211, "Error reading P [Use/OpenDbf]"},
      {"bde/BDE_TEST_7_1024.dbf", 211, "Error reading P [Use/OpenDbf]"},
      {"bde/BDE_TEST_7_2048.dbf", 211, "Error reading P [Use/OpenDbf]"},
      {"dbf-gem/dbase_30.dbf", 210,
       "P is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"dbf-gem/cp1251.dbf", 210,
       "P is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"dbf-gem/mazovia.dbf", 210,
       "P is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"dbf-gem/polygon.dbf", 210,
       "polygon.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.file);
    // The full path is used because the error messages name the file that way.
    const std::string path = plat::FullPath(fixtures_.Path(c.file));
    OpenFixture(path);
    std::string message = c.message;
    // P at the start, or as the separate word " P ", is replaced by the path. The polygon message
    // names only the file and stays as written.
    if (message[0] == 'P') message = path + message.substr(1);
    const size_t at = message.find(" P ");
    if (at != std::string::npos)
      message = message.substr(0, at + 1) + path + message.substr(at + 2);
    ExpectError(c.code, message);
    // A refused open leaves the area without a file.
    EXPECT_EQ(tz::engine::AreaFileName(), "");
  }
}

// Every live record of every table in our layouts reads as the same bytes
// that another program's reader sees.
TEST_F(FixturesTest, SameBytesAsAnotherReader) {
  if (!HavePythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is missing";
  tz::engine::SetAnsiTables(true);  // compare the bytes as stored
  for (const char* file :
       // dbase_03 names two fields alike, which the other reader's records
       // cannot hold apart.
       {"dbase4-real/TEST.DBF", "dbf-gem/dbase_83.dbf", "dbf-gem/dbase_8b.dbf",
        "dbf-gem/dbase_f5.dbf", "bde/BDE_TEST_4_64.dbf", "bde/TEST4D.DBF", "xbasej/test.dbf",
        "xbasej/concurr.dbf"}) {
    SCOPED_TRACE(file);
    const std::string path = fixtures_.Path(file);
    // Prints each record's raw field bytes joined together in hex, one line per record. A missing
    // memo file is ignored, so tables that lack theirs still compare.
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], raw=True, ignore_missing_memofile=True)\n"
        "for r in t:\n"
        "    print(b''.join(r.values()).hex())\n";
    RunResult r =
        RunCommand(std::string(kPython) + " -c " + ShellQuote(script) + " " + ShellQuote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    OpenFixture(path);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    // Skips deleted records, since dbfread iterates only the live ones by default.
    tz::engine::SetIgnoreDel(true);
    std::ostringstream ours;
    static const char* hex = "0123456789abcdef";
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
      const tz::engine::DbfHandle& h = *tz::engine::CurrentTable();
      size_t len = 0;
      // The fields' lengths summed. Bytes 1 to len follow the deletion flag, which is left out
      // here just as dbfread's raw values leave it out.
      for (const tz::engine::FieldDesc& f : h.fields) len += f.len;
      for (size_t i = 1; i <= len; ++i) {
        const auto b = static_cast<unsigned char>(h.record[i]);
        ours << hex[b >> 4] << hex[b & 15];
      }
      ours << "\n";
    }
    // Both sides end each record with a newline, so the strings match only if every record and
    // every byte match.
    EXPECT_EQ(ours.str(), r.out);
    tz::engine::CloseArea();
  }
}

}  // namespace
}  // namespace tzt
