// dbftool as a user runs it: files it creates byte for byte, CSV in and out,
// JSON, the messages and exit statuses of bad input, and other programs
// reading what it writes.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "testsupport/fixtures.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::RunCommand;
using tzt::RunResult;
using tzt::ShellQuote;

// TZ_TOOLS_DIR is a macro that must name the folder holding the built dbftool.
std::string Tool() { return std::string(TZ_TOOLS_DIR) + "/dbftool"; }

// The tables of this product are Czech: OEM 852, ANSI 1250.
RunResult Dbftool(const std::string& args) {
  // Every run uses the cs_CZ.UTF-8 locale, so texts cross the command line and CSV files as UTF-8.
  return RunCommand("LC_ALL=cs_CZ.UTF-8 " + Tool() + " " + args);
}

// The three date bytes the header of a new table must carry: year as tm_year (years since 1900)
// modulo 256, then month 1 to 12, then day. The local time is read when the test runs, so a run
// across midnight can see a different day than the tool wrote.
std::string TodayBytes() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::string{static_cast<char>(tm.tm_year % 256), static_cast<char>(tm.tm_mon + 1),
                     static_cast<char>(tm.tm_mday)};
}

// Writes v as four bytes, least significant first. For example, 3 gives 03 00 00 00.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Builds one 32-byte field descriptor: the name is zero-padded from byte 0, the type is at byte
// 11, the width at byte 16 and the decimals at byte 17, and every other byte is zero.
std::string Descriptor(const std::string& name, char type, int len, int dec) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(len);
  d[17] = static_cast<char>(dec);
  return d;
}

class DbftoolTest : public ::testing::Test {
 protected:
  void Create() {
    // A field definition may contain blanks, as in 'amount, N, 8, 2'. The width of 5 given for
    // born is not kept: the expected header stores D fields with width 8.
    RunResult r = Dbftool("create " + table_ +
                          " 'name,C,10,0' 'amount, N, 8, 2' 'born,D,5,0' 'ok,L' 'cnt,N,5,0'");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Each call overwrites in.csv and appends to the same table, so records build up across calls.
  RunResult Append(const std::string& csv) {
    tzt::WriteFileBytes(dir_ / "in.csv", csv);
    return Dbftool("append " + table_ + " --csv " + (dir_ / "in.csv"));
  }
  tzt::TempDir dir_;
  std::string table_ = dir_ / "t.dbf";
};

TEST_F(DbftoolTest, CreateWritesTheHeaderByteForByte) {
  Create();
  std::string expected;
  // The first byte is the version 0x03, which info reports as dBASE III. The record count follows
  // the date and is 0 for a new table.
  expected += '\x03';
  expected += TodayBytes();
  expected += Le32(0);
  expected += std::string("\xC1\x00", 2);  // 32 + 5 * 32 + 1 = 193
  expected += std::string("\x21\x00", 2);  // 1 + 10 + 8 + 8 + 1 + 5 = 33
  expected += std::string(20, '\0');
  expected += Descriptor("NAME", 'C', 10, 0) + Descriptor("AMOUNT", 'N', 8, 2) +
              Descriptor("BORN", 'D', 8, 0) + Descriptor("OK", 'L', 1, 0) +
              Descriptor("CNT", 'N', 5, 0);
  // The header ends with 0x0D, and the empty table with the end byte 0x1A.
  expected += "\x0D\x1A";
  EXPECT_EQ(tzt::ReadFileBytes(table_), expected);

  RunResult info = Dbftool("info " + table_);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("version: 0x03\nlayout: dBASE III\nrecords: 0\nheader length: 193\n"
                          "record length: 33\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("production index: no\nfields: 5\nNAME C 10 0\nAMOUNT N 8 2\n"
                          "BORN D 8 0\nOK L 1 0\nCNT N 5 0\n"),
            std::string::npos)
      << info.out;
}

TEST_F(DbftoolTest, AppendStoresOemTextsAndDumpShowsThemInUtf8) {
  Create();
  RunResult r = Append(
      "name,amount,born,ok,cnt\n"
      "Novák,12.5,20200102,T,42\r\n"
      "\"Šťáva, ml.\",-3.25,,F,-7\n"
      "\n"
      "x,0,19991231,t,0\n");
  // The blank line adds no record, and the CRLF line ending is accepted like a plain break.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 records appended\n");

  std::string bytes = tzt::ReadFileBytes(table_);
  // 193 header bytes, three 33-byte records and the final 0x1A.
  ASSERT_EQ(bytes.size(), 193u + 3 * 33 + 1);
  EXPECT_EQ(bytes.substr(4, 4), Le32(3));
  // The text is stored in the OEM code page (852: á = 0xA0, Š = 0xE6, ť = 0x9C).
  EXPECT_EQ(bytes.substr(193, 33), std::string(" Nov\xA0k        12.5020200102T   42"));
  // The deletion byte and the 10 bytes of "Šťáva, ml.", one byte per character. The comma is
  // stored as it is, with no CSV quotes.
  EXPECT_EQ(bytes.substr(193 + 33, 11), std::string(" \xE6\x9C\xA0va, ml."));
  EXPECT_EQ(bytes.back(), '\x1A');

  RunResult csv = Dbftool("dump " + table_);
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The dump writes amounts with both decimals (12.5 becomes 12.50), writes a lower-case t as T,
  // and quotes the name that contains a comma again.
  EXPECT_EQ(csv.out,
            "NAME,AMOUNT,BORN,OK,CNT\n"
            "Novák,12.50,20200102,T,42\n"
            "\"Šťáva, ml.\",-3.25,,F,-7\n"
            "x,0.00,19991231,T,0\n");

  RunResult json = Dbftool("dump " + table_ + " --format json");
  ASSERT_EQ(json.status, 0) << json.err;
  // An empty date is null in JSON, and logicals are true or false.
  EXPECT_EQ(json.out,
            "[\n"
            "{\"_recno\": 1, \"_deleted\": false, \"NAME\": \"Novák\", \"AMOUNT\": 12.50, "
            "\"BORN\": \"20200102\", \"OK\": true, \"CNT\": 42},\n"
            "{\"_recno\": 2, \"_deleted\": false, \"NAME\": \"Šťáva, ml.\", \"AMOUNT\": -3.25, "
            "\"BORN\": null, \"OK\": false, \"CNT\": -7},\n"
            "{\"_recno\": 3, \"_deleted\": false, \"NAME\": \"x\", \"AMOUNT\": 0.00, "
            "\"BORN\": \"19991231\", \"OK\": true, \"CNT\": 0}\n"
            "]\n");
}

TEST_F(DbftoolTest, DumpHidesDeletedRecordsUnlessAsked) {
  Create();
  ASSERT_EQ(Append("name\na\nb\nc\n").status, 0);
  std::string bytes = tzt::ReadFileBytes(table_);
  // Record 2 starts at 193 + 33, and its first byte is the deletion flag.
  bytes[193 + 33] = '*';  // delete record 2
  tzt::WriteFileBytes(table_, bytes);
  RunResult shown = Dbftool("dump " + table_ + " --format json");
  EXPECT_EQ(shown.out.find("\"_recno\": 2"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"_recno\": 3"), std::string::npos);
  RunResult all = Dbftool("dump " + table_ + " --deleted");
  // With --deleted the first column is _deleted, and record 2 shows T there.
  EXPECT_EQ(all.out.substr(0, 9), "_deleted,");
  EXPECT_NE(all.out.find("\nT,b,"), std::string::npos) << all.out;
}

TEST_F(DbftoolTest, ABadLineStopsTheAppendAndKeepsTheLinesBefore) {
  Create();
  struct Case {
    const char* csv;
    const char* message;
    // The count of good records before the bad line; they stay in the table.
    int kept;
  } cases[] = {
      {"name,amount\na,1\nb,abc\nc,2\n", "line 3, field AMOUNT: \"abc\" is not a number", 1},
      {"name,born\na,20200230\n", "line 2, field BORN: \"20200230\" is not a date", 0},
      {"name,ok\na,T\nb,maybe\n", "line 3, field OK: \"maybe\" is not a logical", 1},
      {"name,cnt\na,1.5\n", "\"1.5\" is not a whole number", 0},
      {"name,cnt\na,99999999999\n", "out of range", 0},
      {"name,colour\na,red\n", "line 1: the table has no field \"colour\"", 0},
      {"name\n日本\n", "line 2, field NAME has a character that the table's code page cannot hold", 0},
      {"name,cnt\na,1\nb\n", "line 3: 1 fields, the header names 2", 1},
      {"name\na\n\"open\n", "unterminated quote", 1},
  };
  // The total grows across cases, because every case appends to the same table.
  int total = 0;
  for (const Case& c : cases) {
    RunResult r = Append(c.csv);
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.csv << "\n" << r.err;
    total += c.kept;
    RunResult info = Dbftool("info " + table_);
    EXPECT_NE(info.out.find("records: " + std::to_string(total) + "\n"), std::string::npos)
        << c.csv << "\n" << info.out;
  }
}

TEST_F(DbftoolTest, EngineFailuresGiveTheFullTextAndTheCode) {
  // A 41-byte file whose first byte is 0x30, which the tool does not take as a table.
  tzt::WriteFileBytes(dir_ / "bad.dbf", std::string("\x30") + std::string(40, '\0'));
  RunResult r = Dbftool("dump " + (dir_ / "bad.dbf"));
  EXPECT_EQ(r.status, 210);
  // rfind with start 0 succeeds only at position 0, so this checks that the message begins
  // standard error. The exit status is the error number, 210.
  EXPECT_EQ(r.err.rfind("Error # 210 (Not a dBASE data file)\r\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Invalid version byte"), std::string::npos) << r.err;

  r = Dbftool("info " + (dir_ / "missing.dbf"));
  // A missing file also exits with status 2, the value used for usage errors, so only the message
  // tells the two apart.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("Error # 2 (File not found)\r\nFailure to open ", 0), 0u) << r.err;

  r = Dbftool("create " + (dir_ / "x.dbf") + " 'a,Y,3,0'");
  // The undefined field type Y ends with error 211, named after the call that failed.
  EXPECT_EQ(r.status, 211);
  EXPECT_NE(r.err.find("Invalid dBASE field definition [CreateDBF]"), std::string::npos) << r.err;
}

TEST_F(DbftoolTest, UsageErrors) {
  // No command, an unknown command, a missing operand, an unknown format and fields separated by
  // semicolons all exit with status 2.
  EXPECT_EQ(Dbftool("").status, 2);
  EXPECT_EQ(Dbftool("frobnicate x").status, 2);
  EXPECT_EQ(Dbftool("dump").status, 2);
  EXPECT_EQ(Dbftool("dump x --format xml").status, 2);
  EXPECT_EQ(Dbftool("create x 'a;C;1'").status, 2);
}

// Other programs read what we write.
TEST_F(DbftoolTest, DebianDbfreadReadsOurTables) {
  // The test is skipped, not failed, when the Python module is missing.
  if (!tzt::HavePythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  Create();
  ASSERT_EQ(Append("name,amount,born,ok,cnt\nNovák,12.5,20200102,T,42\n\"Šťáva, ml.\",-3.25,,F,-7\n")
                .status,
            0);
  std::string script =
      "import dbfread,sys\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp852'):\n"
      "    print(repr(r['NAME']), r['AMOUNT'], r['BORN'], r['OK'], r['CNT'])\n";
  // The script gets the table's path as argv[1] and reads its text as cp852, the OEM code page the
  // tool writes.
  RunResult r = RunCommand(std::string(tzt::kPython) + " -c " + ShellQuote(script) + " " + table_);
  ASSERT_EQ(r.status, 0) << r.err;
  // dbfread reads the empty date as None, the amount as 12.5 and the logical as True.
  EXPECT_EQ(r.out,
            "'Novák' 12.5 2020-01-02 True 42\n"
            "'Šťáva, ml.' -3.25 None False -7\n");
}

// We read what other programs write: a dBase III table with every field type
// Debian's python3-dbf offers.
TEST_F(DbftoolTest, WeReadTablesOfDebianDbf) {
  if (!tzt::HavePythonModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  // The fields are in a different order from Create(): cnt before born, and a memo field added.
  std::string script =
      "import dbf,datetime,sys\n"
      "t = dbf.Table(sys.argv[1], 'name C(10); amount N(8,2); cnt N(5,0); born D; ok L; note M',"
      " dbf_type='db3', codepage='cp852')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('Novák', 12.5, 42, datetime.date(2020,1,2), True, 'memo text'))\n"
      "t.append(('x', -3.25, -7, None, False, ''))\n"
      "t.close()\n";
  std::string path = dir_ / "py.dbf";
  // The second record has an empty date and an empty memo.
  RunResult made = RunCommand(std::string(tzt::kPython) + " -c " + ShellQuote(script) + " " + path);
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult r = Dbftool("dump " + path + " --format json");
  ASSERT_EQ(r.status, 0) << r.err;
  // The dump keeps the file's own field order and reads the memo text from the memo file.
  EXPECT_NE(r.out.find("\"_recno\": 1, \"_deleted\": false, \"NAME\": \"Novák\", "
                       "\"AMOUNT\": 12.50, \"CNT\": 42, \"BORN\": \"20200102\", \"OK\": true, "
                       "\"NOTE\": \"memo text\"}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"NAME\": \"x\", \"AMOUNT\": -3.25, \"CNT\": -7, \"BORN\": null, "
                       "\"OK\": false"),
            std::string::npos)
      << r.out;
}

}  // namespace

namespace {

TEST_F(DbftoolTest, LocatePrintsEveryMatch) {
  // A single C(10) field; record 4 differs from record 1 only in case.
  ASSERT_EQ(Dbftool("create " + table_ + " 'name,C,10,0'").status, 0);
  ASSERT_EQ(Append("name\nNovák\nNováková\nSvoboda\nnovák\n").status, 0);
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"name Nov", "1\n2\n"},
      {"NAME Novák", "1\n2\n"},
      {"name Nov --nocase", "1\n2\n4\n"},
      {"name 'Novák     ' --exact", "1\n"},
      {"name Novák --exact", ""},
      {"name vob --contained", "3\n"},
      {"name Dvořák", ""},
  };
  for (const Case& c : cases) {
    RunResult r = Dbftool("locate " + table_ + " " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  RunResult r = Dbftool("locate " + table_ + " colour red");
  // An unknown field fails with status 220 and the engine's message.
  EXPECT_EQ(r.status, 220);
  EXPECT_NE(r.err.find("Unrecognized field name [Locate/Count/Sum(COLOUR)]"), std::string::npos) << r.err;
}

TEST_F(DbftoolTest, MemoSetWritesAMemoThatOthersRead) {
  ASSERT_EQ(Dbftool("create " + table_ + " 'name,C,10,0' 'note,M'").status, 0);
  ASSERT_EQ(Append("name\nfirst\nsecond\n").status, 0);
  // A CRLF inside the text must come back byte for byte.
  const std::string text = "Žluťoučký kůň\r\nřádek 2";
  tzt::WriteFileBytes(dir_ / "memo.txt", text);
  RunResult set = Dbftool("memo-set " + table_ + " 2 note --text-file " + (dir_ / "memo.txt"));
  ASSERT_EQ(set.status, 0) << set.err;

  RunResult json = Dbftool("dump " + table_ + " --format json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"NAME\": \"second\", \"NOTE\": \"Žluťoučký kůň\\r\\nřádek 2\"}"),
            std::string::npos)
      << json.out;
  // A record whose memo was never set shows an empty text, not null.
  EXPECT_NE(json.out.find("\"NAME\": \"first\", \"NOTE\": \"\"}"), std::string::npos) << json.out;

  // The tool's own checks above have already run when the test is skipped for a missing module.
  if (!tzt::HavePythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  std::string script =
      "import dbfread,sys\n"
      "r = list(dbfread.DBF(sys.argv[1], encoding='cp852'))\n"
      "sys.stdout.write(r[1]['NOTE'])\n";
  RunResult py = RunCommand(std::string(tzt::kPython) + " -c " + ShellQuote(script) + " " + table_);
  ASSERT_EQ(py.status, 0) << py.err;
  // dbfread reads the memo as exactly the bytes of the text file, CRLF included.
  EXPECT_EQ(py.out, text);

  // Record 9 does not exist, and name is a character field, so both calls fail with status 1.
  RunResult bad = Dbftool("memo-set " + table_ + " 9 note --text-file " + (dir_ / "memo.txt"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("no record 9"), std::string::npos) << bad.err;
  bad = Dbftool("memo-set " + table_ + " 1 name --text-file " + (dir_ / "memo.txt"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("no memo field"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

TEST_F(DbftoolTest, EvalPrintsOneLinePerPassingRecord) {
  Create();
  ASSERT_EQ(Append("name,amount,born,ok,cnt\nNovák,12.5,20200102,T,42\nx,-3.25,,F,-7\n").status, 0);
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"'UPPER(NAME)'", "1\tNOVÁK     \n2\tX         \n"},
      {"'AMOUNT * 2'", "1\t25.00\n2\t-6.50\n"},
      {"'BORN + 30'", "1\t20200201\n2\t        \n"},
      {"'OK .AND. CNT > 0'", "1\t.T.\n2\t.F.\n"},
      {"'TRIM(NAME) + \"!\"' --for 'AMOUNT < 0'", "2\tx!\n"},
      {"'STR(CNT, 5)' --for '.NOT. OK'", "2\t   -7\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Dbftool("eval " + table_ + " " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  RunResult bad = Dbftool("eval " + table_ + " 'NAME +'");
  // Error 351 exits with status 95, the low 8 bits of 351 (351 - 256).
  EXPECT_EQ(bad.status, 351 & 0xFF);
  EXPECT_EQ(bad.err.rfind("Error # 351", 0), 0u) << bad.err;
  // A --for expression that is not logical fails with status 1.
  bad = Dbftool("eval " + table_ + " NAME --for CNT");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("not logical"), std::string::npos) << bad.err;
}

TEST_F(DbftoolTest, CheckExprAnswersTheCheckCode) {
  Create();
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"NAME", "0\n"},
      {"'UPPER(NAME)+STR(CNT,5)' --key", "0\n"},
      {"''", "359\n"},
      {"'NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+"
       "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+"
       "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME'",  // a text of 224 characters
       "360\n"},
      {"OK --key", "361\n"},
      {"NAME --for", "362\n"},
      {"'OK .OR. CNT > 1' --for", "0\n"},
      {"'NAME +'", "351\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Dbftool("check-expr " + std::string(c.args) + " " + table_);
    // A refused expression is a failure of the command.
    EXPECT_EQ(r.status, std::string(c.out) == "0\n" ? 0 : 1) << c.args << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

}  // namespace

namespace {

class DbftoolIndexTest : public DbftoolTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Dbftool("create " + table_ + " 'c,C,5,0' 'prijm,C,15,0' 'num,N,4,0'").status, 0);
    ASSERT_EQ(Append("c,prijm,num\n12,Novák,5\n120,Svoboda,3\n7,Dvořák,9\n12,Černý,1\n").status, 0);
    // C in ascending order; NAME as UPPER(PRIJM), descending; and NUM over only the records with
    // num > 2, unique. The keys are 12, 120, 7 and 12, and the nums 5, 3, 9 and 1.
    RunResult r = Dbftool("index " + table_ +
                          " --tag C --key c --tag NAME --key 'UPPER(PRIJM)' --descending"
                          " --tag NUM --key num --for 'num > 2' --unique");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 tags built\n");
  }
};

TEST_F(DbftoolIndexTest, BuildsTheProductionIndexAndListsItsTags) {
  EXPECT_NE(Dbftool("info " + table_).out.find("production index: yes\n"), std::string::npos);
  RunResult tags = Dbftool("tags " + table_);
  ASSERT_EQ(tags.status, 0) << tags.err;
  // Each tag prints "name,descending,unique,key", then a line with its condition, which is empty
  // when the tag has none.
  EXPECT_EQ(tags.out, "C,F,F,c\n\nNAME,T,F,UPPER(PRIJM)\n\nNUM,F,T,num\nnum > 2\n");
}

TEST_F(DbftoolIndexTest, WalksInKeyOrder) {
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"C", "1\n4\n2\n3\n"},
      {"C --reverse", "3\n2\n4\n1\n"},
      {"NAME", "4\n2\n1\n3\n"},  // descending: ČERNÝ (Č is above ASCII), SVOBODA, NOVÁK, DVOŘÁK
      {"num", "2\n1\n3\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Dbftool("walk " + table_ + " " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // dump keeps to physical order whatever the index.
  EXPECT_EQ(Dbftool("dump " + table_).out.substr(0, 22), "C,PRIJM,NUM\n12,Novák,");
  // --raw shows the stored texts with their blanks.
  EXPECT_EQ(Dbftool("dump " + table_ + " --raw").out.substr(0, 26), "C,PRIJM,NUM\n12   ,Novák  ");
}

TEST_F(DbftoolIndexTest, FindsByKey) {
  RunResult r = Dbftool("find " + table_ + " C 12");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "found 1\n{\"_recno\": 1, \"_deleted\": false, \"C\": \"12\", "
            "\"PRIJM\": \"Novák\", \"NUM\": 5}\n");
  // With --exact, 120 must match the whole key, so it finds record 2 and not record 1.
  r = Dbftool("find " + table_ + " C 120 --exact");
  EXPECT_EQ(r.out.substr(0, 8), "found 2\n");
  r = Dbftool("find " + table_ + " C 1");  // a prefix of 12
  // A key matches the first entry that starts with it, here record 1's 12.
  EXPECT_EQ(r.out.substr(0, 8), "found 1\n");
  r = Dbftool("find " + table_ + " C 1 --exact");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "not found\n");
  r = Dbftool("find " + table_ + " NAME 'dvořák'");
  // The NAME keys hold UPPER(PRIJM), so only the upper-case value matches.
  EXPECT_EQ(r.status, 1);  // keys are upper case
  r = Dbftool("find " + table_ + " NAME 'DVOŘÁK'");
  EXPECT_EQ(r.out.substr(0, 8), "found 3\n");
  r = Dbftool("find " + table_ + " NOSUCH 1");
  // An unknown tag fails with status 220 and names the tags that exist.
  EXPECT_EQ(r.status, 220);
  EXPECT_NE(r.err.find("the index has no tag NOSUCH; its tags: C, NAME"), std::string::npos) << r.err;
}

TEST(DbftoolFixtureTest, ReadsAnIndexWrittenByAnotherProgram) {
  if (!tzt::HaveFixtures()) GTEST_SKIP() << "fixtures folder absent: " << tzt::FixturesDir();
  tzt::FixtureFiles fixtures;
  const std::string table = fixtures.Path("dbase4-real/TEST.DBF");
  const std::string original = tzt::FixturesDir() + "/dbase4-real/";
  // The fixture's walks and find give fixed answers. The checks below show that they leave both
  // copied files byte for byte like the originals.
  EXPECT_EQ(Dbftool("walk " + table + " TEST1").out, "3\n1\n2\n");
  EXPECT_EQ(Dbftool("walk " + table + " TEST2").out, "1\n3\n2\n");
  EXPECT_EQ(Dbftool("find " + table + " TEST1 test2").out.substr(0, 8), "found 2\n");
  EXPECT_EQ(tzt::ReadFileBytes(fixtures.Path("dbase4-real/TEST.MDX")),
            tzt::ReadFileBytes(original + "TEST.MDX"));
  EXPECT_EQ(tzt::ReadFileBytes(table), tzt::ReadFileBytes(original + "TEST.DBF"));
}

}  // namespace

namespace {

TEST_F(DbftoolIndexTest, AppendAndReplaceKeepTheIndexAndCheckSaysSo) {
  RunResult r = Dbftool("check " + table_);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");

  // The new values go through the index: record 3's C becomes 11, and its num of 2 fails num > 2.
  r = Dbftool("replace " + table_ + " 3 c=11 num=2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"_recno\": 3, \"_deleted\": false, \"C\": \"11\", \"PRIJM\": \"Dvořák\", "
            "\"NUM\": 2}\n");
  ASSERT_EQ(Append("c,prijm,num\n2,Malý,7\n").status, 0);
  // Keys 11 (3), 12 (1), 12 (4), 120 (2) and 2 (5): text order puts "2" after "120".
  EXPECT_EQ(Dbftool("walk " + table_ + " C").out, "3\n1\n4\n2\n5\n");
  EXPECT_EQ(Dbftool("walk " + table_ + " num").out, "2\n1\n5\n");  // record 3 left the FOR condition
  EXPECT_EQ(Dbftool("check " + table_).out, "ok\n");

  // A refused value, a missing record and an unknown field each exit with status 1.
  r = Dbftool("replace " + table_ + " 3 num=abc");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("field NUM: \"abc\" is not a number"), std::string::npos) << r.err;
  EXPECT_EQ(Dbftool("replace " + table_ + " 9 c=1").status, 1);
  EXPECT_EQ(Dbftool("replace " + table_ + " 1 colour=red").status, 1);
}

TEST_F(DbftoolIndexTest, CheckFindsATableChangedBehindTheIndexAndReindexRepairs) {
  // Another program rewrites record 1's start number without the index.
  std::string bytes = tzt::ReadFileBytes(table_);
  // 32 header bytes, three 32-byte descriptors and the end byte give 129. Record 1 starts there,
  // and skipping its deletion byte reaches field C.
  const size_t header_len = 32 + 32 * 3 + 1;
  bytes.replace(header_len + 1, 5, "99   ");
  tzt::WriteFileBytes(table_, bytes);
  RunResult r = Dbftool("check " + table_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out, "ok\n");
  EXPECT_FALSE(r.out.empty());
  r = Dbftool("reindex " + table_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Dbftool("check " + table_).out, "ok\n");
  // After reindex the keys are 12 (4), 120 (2), 7 (3) and 99 (1), in text order.
  EXPECT_EQ(Dbftool("walk " + table_ + " C").out, "4\n2\n3\n1\n");
}

}  // namespace
