// dbftool against the faults a new user meets first: memo texts that travel
// through CSV and JSON, tables replaced by accident, folders given as input
// files, values that do not fit their field, and keys of the wrong type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/env.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::RunCommand;
using tzt::RunResult;

// TZ_TOOLS_DIR is a macro that must name the folder holding the built dbftool.
std::string Tool() { return std::string(TZ_TOOLS_DIR) + "/dbftool"; }

RunResult Dbftool(const std::string& args) {
  // Every run gets the same Czech UTF-8 locale, so the Czech texts of the tests go in and come out
  // as UTF-8.
  return RunCommand("LC_ALL=cs_CZ.UTF-8 " + Tool() + " " + args);
}

class HardeningTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& args) { return Dbftool(args); }
  // Ok fails the test without stopping it when the status is not 0, and still returns the result
  // so later checks can run.
  RunResult Ok(const std::string& args) {
    RunResult r = Dbftool(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    return r;
  }
  // Writes the text into the temporary folder and returns its full path, so a name reused by a
  // later call overwrites the earlier file.
  std::string File(const std::string& name, const std::string& text) {
    tzt::WriteFileBytes(dir_ / name, text);
    return dir_ / name;
  }
  tzt::TempDir dir_;
  // Members start in the order they are declared, so dir_ must stay above table_, which is built
  // from its path.
  std::string table_ = dir_ / "t.dbf";
};

TEST_F(HardeningTest, MemoFieldsAreTheirTextInCsvAndJsonBothWays) {
  Ok("create " + table_ + " 'name,C,4' 'note,M'");
  Ok("append " + table_ + " --csv " +
     File("in.csv", "name,note\nabcd,\"first line\nsecond, with comma\"\ncdef,\nefgh,Žluťoučký\n"));
  const RunResult csv = Ok("dump " + table_);
  EXPECT_EQ(csv.out,
            "NAME,NOTE\n"
            "abcd,\"first line\nsecond, with comma\"\n"
            "cdef,\n"
            "efgh,Žluťoučký\n");
  const RunResult json = Ok("dump " + table_ + " --format json");
  // In JSON the memo's break is the escape \n, not a raw break.
  EXPECT_NE(json.out.find("\"NOTE\": \"first line\\nsecond, with comma\""), std::string::npos)
      << json.out;

  // The dump appended to the same table gives every record a memo of its
  // own: rewriting the first record's memo leaves its copy alone.
  Ok("append " + table_ + " --csv " + File("dump.csv", csv.out));
  // The table now holds six records, and records 1 and 4 carry the same text. Only record 1 gets
  // the new text; the dump checks that record 4 keeps the old one, so the two records do not share
  // one memo.
  Ok("memo-set " + table_ + " 1 note --text-file " + File("new.txt", "replaced"));
  EXPECT_EQ(Ok("dump " + table_).out,
            "NAME,NOTE\n"
            "abcd,replaced\n"
            "cdef,\n"
            "efgh,Žluťoučký\n"
            "abcd,\"first line\nsecond, with comma\"\n"
            "cdef,\n"
            "efgh,Žluťoučký\n");

  // replace takes a memo text as well and frees the memo it replaces.
  Ok("replace " + table_ + " 4 note=other");
  // Record 4 is the copy of the first record, so only its memo becomes other.
  EXPECT_NE(Ok("dump " + table_).out.find("abcd,other\n"), std::string::npos);
}

TEST_F(HardeningTest, CreateRefusesAnExistingTableUnlessForced) {
  Ok("create " + table_ + " 'name,C,4' 'note,M'");
  Ok("append " + table_ + " --csv " + File("in.csv", "name,note\nab,x\ncd,y\n"));
  Ok("index " + table_ + " --tag NAME --key NAME");
  const std::string before = tzt::ReadFileBytes(table_);
  // The same path, the path without its extension and the extension in upper case all count as the
  // existing table. Each is refused with status 1, and the file stays byte for byte as it was.
  for (const std::string& name : {table_, dir_ / "t", dir_ / "T.DBF"}) {
    RunResult r = Run("create " + name + " 'other,C,3'");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("exists; --force replaces it"), std::string::npos) << r.err;
    EXPECT_EQ(tzt::ReadFileBytes(table_), before) << name;
  }
  // A refused definition leaves everything as it was, also with --force.
  EXPECT_NE(Run("create " + table_ + " 'a,Y,3' --force").status, 0);
  EXPECT_EQ(tzt::ReadFileBytes(table_), before);
  EXPECT_TRUE(plat::RealEnv().Exists(dir_ / "t.MDX"));

  // With --force the old table is replaced: no records, no index or memo file left, and the dump
  // prints only the new header.
  Ok("create " + table_ + " 'other,C,3' --force");
  EXPECT_NE(Ok("info " + table_).out.find("records: 0\n"), std::string::npos);
  EXPECT_FALSE(plat::RealEnv().Exists(dir_ / "t.MDX"));
  EXPECT_FALSE(plat::RealEnv().Exists(dir_ / "t.DBT"));
  EXPECT_EQ(Ok("dump " + table_).out, "OTHER\n");
}

TEST_F(HardeningTest, AFolderGivenAsInputFileIsAClearError) {
  Ok("create " + table_ + " 'name,C,4' 'note,M'");
  Ok("append " + table_ + " --csv " + File("in.csv", "name\nab\n"));
  const std::string folder = dir_.path();
  for (const std::string& args : {"append " + table_ + " --csv " + folder,
                                  "memo-set " + table_ + " 1 note --text-file " + folder}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
    // A folder in place of an input file gives status 2 and this exact one-line message, for the
    // CSV of append and for the text file of memo-set alike.
    EXPECT_EQ(r.err, "dbftool: " + folder + " is a folder; a file is needed here\n") << args;
  }
  // Neither refused command changed the table; it still holds the one record appended above, with
  // an empty memo.
  EXPECT_EQ(Ok("dump " + table_).out, "NAME,NOTE\nab,\n");
}

TEST_F(HardeningTest, NumbersTooWideForTheirFieldAreRefused) {
  Ok("create " + table_ + " 'name,C,2' 'n,N,5' 'amt,N,8,2'");
  // The widest values that fit: 99999 and -9999 fill N(5,0), and 99999.99 and -9999.99 fill
  // N(8,2).
  Ok("append " + table_ + " --csv " + File("ok.csv", "name,n,amt\na,99999,99999.99\nb,-9999,-9999.99\n"));
  struct Case {
    const char* csv;
    const char* message;
    // The count of good records appended before the refused line; they stay in the table.
    int kept;  // lines before the refused one
  } cases[] = {
      {"name,n\nc,1\nd,123456\n", "line 3, field N: 123456 does not fit N(5,0)", 1},
      {"name,amt\nc,123456.789\n", "line 2, field AMT: 123456.789 does not fit N(8,2)", 0},
      {"name,amt\nc,99999.999\n", "line 2, field AMT: 99999.999 does not fit N(8,2)", 0},
      {"name,n\nc,-12345\n", "line 2, field N: -12345 does not fit N(5,0)", 0},
  };
  // The two records from ok.csv; each case adds its kept records, because every case appends to
  // the same table.
  int records = 2;
  for (const Case& c : cases) {
    RunResult r = Run("append " + table_ + " --csv " + File("in.csv", c.csv));
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    records += c.kept;
    EXPECT_NE(Ok("info " + table_).out.find("records: " + std::to_string(records) + "\n"),
              std::string::npos);
    // The file holds no '*' byte at all, so no value was written into a field as a run of
    // asterisks.
    EXPECT_EQ(tzt::ReadFileBytes(table_).find('*'), std::string::npos) << "no field of asterisks";
  }
  RunResult r = Run("replace " + table_ + " 1 n=100000");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("field N: 100000 does not fit N(5,0)"), std::string::npos) << r.err;
  EXPECT_NE(Ok("dump " + table_).out.find("a,99999,99999.99\n"), std::string::npos);
}

TEST_F(HardeningTest, ATableWithAProductionIndexIsNotWrittenWithoutIt) {
  Ok("create " + table_ + " 'name,C,4'");
  Ok("append " + table_ + " --csv " + File("in.csv", "name\nab\ncd\n"));
  Ok("index " + table_ + " --tag NAME --key NAME");
  const std::string before = tzt::ReadFileBytes(table_);
  // The index cannot be opened for shared use: a folder stands where its
  // semaphore file must go.
  ASSERT_TRUE(plat::RealEnv().Exists(dir_ / "t.MDX"));
  // The folder named t.@S@ sits where the index's shared file must go, so the index cannot be
  // opened.
  ASSERT_EQ(RunCommand("mkdir " + tzt::ShellQuote(dir_ / "t.@S@")).status, 0);
  RunResult r = Run("append " + table_ + " --csv " + File("more.csv", "name\nef\n"));
  // Append and replace both end with status 221 while the index is unusable, and the table's bytes
  // stay as they were.
  EXPECT_EQ(r.status, 221) << r.err;
  EXPECT_NE(r.err.find("is not open, so the table is not written [APPEND]"), std::string::npos) << r.err;
  r = Run("replace " + table_ + " 1 name=zz");
  EXPECT_EQ(r.status, 221) << r.err;
  EXPECT_EQ(tzt::ReadFileBytes(table_), before);
  // Once the folder is gone, the same append works and the index finds the new record as record 3.
  ASSERT_EQ(RunCommand("rmdir " + tzt::ShellQuote(dir_ / "t.@S@")).status, 0);
  Ok("append " + table_ + " --csv " + File("more.csv", "name\nef\n"));
  // Compares only the first line of the output, "found 3" and its break, which are 8 characters.
  EXPECT_EQ(Ok("find " + table_ + " NAME ef").out.substr(0, 8), "found 3\n");
}

TEST_F(HardeningTest, KeysAreCheckedAgainstTheTagsType) {
  Ok("create " + table_ + " 'name,C,4' 'amt,N,8,2' 'born,D'");
  Ok("append " + table_ + " --csv " +
     File("in.csv", "name,amt,born\nabcd,1,20240102\ncdef,1000,\nefgh,0,19990101\n"));
  Ok("index " + table_ + " --tag AMT --key AMT --tag BORN --key BORN --tag NAME --key NAME");
  struct Case {
    const char* args;
    int status;
    const char* out;  // the first line on standard output, or the message
  } cases[] = {
      {"BORN xyz", 2, "dbftool: \"xyz\" is not a date (YYYYMMDD); tag BORN holds dates\n"},
      {"BORN 2024.01.02", 2, "dbftool: \"2024.01.02\" is not a date (YYYYMMDD); tag BORN holds dates\n"},
      {"BORN 20240230", 2, "dbftool: \"20240230\" is not a date (YYYYMMDD); tag BORN holds dates\n"},
      {"AMT abc", 2, "dbftool: \"abc\" is not a number; tag AMT holds numbers\n"},
      {"AMT 1e3", 2, "dbftool: \"1e3\" is not a number; tag AMT holds numbers\n"},
      {"BORN 20240102", 0, "found 1"},
      {"AMT 1000", 0, "found 2"},
      {"AMT 1000.00", 0, "found 2"},
      {"AMT 0", 0, "found 3"},
      {"NAME cdef", 0, "found 2"},
      {"AMT 7", 1, "not found"},
  };
  for (const Case& c : cases) {
    RunResult r = Run("find " + table_ + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.err, c.out) << c.args;
      EXPECT_EQ(r.out, "") << c.args;
    } else {
      // Only the first line of standard output is compared.
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out) << c.args;
    }
  }
}

TEST_F(HardeningTest, AWalkOverADamagedTagFails) {
  Ok("create " + table_ + " 'c,C,6'");
  std::string csv = "c\n";
  // 1000 keys from 100000 to 100999, all 6 characters wide, so they fill field C exactly.
  for (int i = 0; i < 1000; ++i) csv += std::to_string(100000 + i) + "\n";
  Ok("append " + table_ + " --csv " + File("in.csv", csv));
  Ok("index " + table_ + " --tag C --key C");
  std::string mdx = tzt::ReadFileBytes(dir_ / "t.MDX");
  // Reads the four bytes at the offset as a little-endian unsigned 32-bit number.
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(mdx[at]) | static_cast<uint8_t>(mdx[at + 1]) << 8 |
                                 static_cast<uint8_t>(mdx[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(mdx[at + 3])) << 24);
  };
  // Two leaves of the root swapped: the keys come out of order.
  const size_t items = le32(le32(512 + 32) * 512) * 512 + 8;
  // The 4-byte values at items + 12 and items + 60, 48 bytes apart, trade places.
  const std::string first = mdx.substr(items + 12, 4), second = mdx.substr(items + 60, 4);
  mdx.replace(items + 12, 4, second);
  mdx.replace(items + 60, 4, first);
  tzt::WriteFileBytes(dir_ / "t.MDX", mdx);
  for (const char* way : {"", " --reverse"}) {
    RunResult r = Run("walk " + table_ + " C" + way);
    // Walks in both directions stop with status 222 and report the keys out of order.
    EXPECT_EQ(r.status, 222) << way;
    EXPECT_NE(r.err.find("Keys out of order"), std::string::npos) << r.err;
  }
}

TEST_F(HardeningTest, MessagesSayWhatIsWrong) {
  Ok("create " + table_ + " 'name,C,6' 'n,N,3'");
  Ok("append " + table_ + " --csv " + File("in.csv", "name,n\n-abc,1\nxyz,2\n"));
  Ok("index " + table_ + " --tag NAME --key NAME");
  struct Case {
    std::string args;
    int status;
    std::string out, err;  // err: a part of standard error
  } cases[] = {
      {"eval " + table_ + " 'n/(n-1)'", 102, "", "Divide by 0"},
      {"eval " + table_ + " 'NAME+'", 95, "", "Error # 351 (Invalid expression)"},
      {"eval " + table_ + " 'COLOUR'", 95, "", "Unknown field or function COLOUR"},
      {"check-expr 'NAME+' " + table_, 1, "351\n", ""},
      {"find " + table_ + " NAME -- -abc", 0, "found 1\n{\"_recno\": 1, \"_deleted\": false, \"NAME\": \"-abc\", \"N\": 1}\n", ""},
      {"find " + table_ + " NAME -- -abc --raw", 2, "", "usage: dbftool find"},  // a value now
      {"find " + table_ + " NAME --raw -- -abc", 0, "found 1\n{\"_recno\": 1, \"_deleted\": false, \"NAME\": \"-abc  \", \"N\": 1}\n", ""},
      {"find " + table_ + " NOSUCH x", 220, "", "the index has no tag NOSUCH; its tags: NAME"},
      {"create " + (dir_ / "a.dbf") + " 'name,C,3' 'NAME,N,3'", 2, "", "field name NAME is given twice"},
      {"create " + (dir_ / "a.dbf") + " 'abcdefghijX,C,3' 'abcdefghijY,C,3'", 2, "", "field name ABCDEFGHIJ is given twice"},
      {"create " + (dir_ / "a.dbf") + " 'amt,N,4,3'", 2, "", "3 decimals do not fit a width of 4"},
      {"create " + (dir_ / "a.dbf") + " '1st,C,3'", 2, "", "not a dBASE field name"},
      {"create " + (dir_ / "a.dbf") + " 'my-name,C,3'", 2, "", "not a dBASE field name"},
      {"append " + table_ + " --csv " + File("twice.csv", "name,n,NAME\na,1,b\n"), 1, "",
       "line 1: the header names field NAME twice"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
  }
  // No refused create left a file behind.
  EXPECT_FALSE(plat::RealEnv().Exists(dir_ / "a.dbf"));
  EXPECT_NE(Ok("info " + table_).out.find("records: 2\n"), std::string::npos);
}

TEST_F(HardeningTest, TwoWritersAndAReaderOnABusyMachineLoseNothing) {
  Ok("create " + table_ + " 'c,C,6' 'w,C,1'");
  Ok("index " + table_ + " --tag C --key C");
  // Each writer appends 600 records; the keys are A or B followed by 10000 to 10599.
  constexpr int kEach = 600;
  std::string a = "c,w\n", b = "c,w\n";
  for (int i = 0; i < kEach; ++i) {
    a += "A" + std::to_string(10000 + i) + ",a\n";
    b += "B" + std::to_string(10000 + i) + ",b\n";
  }
  File("a.csv", a);
  File("b.csv", b);
  // Two processes that spin keep both processors busy while the writers
  // and the reader run.
  const std::string tool = "LC_ALL=cs_CZ.UTF-8 " + Tool();
  // The two spinners are the shell's jobs 1 and 2, so wait %3 %4 %5 waits for the two writers and
  // the reader only before the spinners are killed. Each writer's exit status goes into its .rc
  // file. The reader writes a line only when a walk fails.
  const std::string script =
      "spin() { while :; do :; done; }; spin & s1=$!; spin & s2=$!; "
      "(" + tool + " append " + table_ + " --csv " + (dir_ / "a.csv") + " --wait 60 > " +
      (dir_ / "a.out") + " 2>&1; echo $? > " + (dir_ / "a.rc") + ") & "
      "(" + tool + " append " + table_ + " --csv " + (dir_ / "b.csv") + " --wait 60 > " +
      (dir_ / "b.out") + " 2>&1; echo $? > " + (dir_ / "b.rc") + ") & "
      "(for i in 1 2 3 4 5 6 7 8; do " + tool + " walk " + table_ + " C --wait 60 > /dev/null || "
      "echo walk failed; done > " + (dir_ / "r.out") + " 2>&1) & "
      "wait %3 %4 %5; kill $s1 $s2; wait";
  // The whole script is quoted as one argument to bash -c.
  RunCommand("bash -c " + tzt::ShellQuote(script));
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "a.rc"), "0\n") << tzt::ReadFileBytes(dir_ / "a.out");
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "b.rc"), "0\n") << tzt::ReadFileBytes(dir_ / "b.out");
  // An empty r.out means none of the 8 walks wrote "walk failed".
  EXPECT_EQ(tzt::ReadFileBytes(dir_ / "r.out"), "") << "every walk of the reader ran";
  // Every record each writer reported is in the table and in the index.
  EXPECT_NE(Ok("info " + table_).out.find("records: " + std::to_string(2 * kEach) + "\n"),
            std::string::npos);
  EXPECT_EQ(Ok("check " + table_).out, "ok\n");
  const RunResult walk = Ok("walk " + table_ + " C");
  // The walk prints one line per record, so 1200 lines mean every key reached the index.
  EXPECT_EQ(std::count(walk.out.begin(), walk.out.end(), '\n'), 2 * kEach);
  // The first and last key of each writer.
  for (const char* key : {"A10000", "A10599", "B10000", "B10599"}) {
    EXPECT_EQ(Ok("find " + table_ + " C " + key).out.substr(0, 6), "found ") << key;
  }
}

}  // namespace
