// dbftool against the faults a new user meets first: memo texts that travel
// through CSV and JSON, tables replaced by accident, folders given as input
// files, values that do not fit their field, and keys of the wrong type.
#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::RunCommand;
using tzt::RunResult;

std::string Tool() { return std::string(TZ_TOOLS_DIR) + "/dbftool"; }

RunResult Dbftool(const std::string& args) {
  return RunCommand("LC_ALL=cs_CZ.UTF-8 " + Tool() + " " + args);
}

class HardeningTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& args) { return Dbftool(args); }
  RunResult Ok(const std::string& args) {
    RunResult r = Dbftool(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    return r;
  }
  std::string File(const std::string& name, const std::string& text) {
    tzt::WriteFileBytes(dir_ / name, text);
    return dir_ / name;
  }
  tzt::TempDir dir_;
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
  EXPECT_NE(json.out.find("\"NOTE\": \"first line\\nsecond, with comma\""), std::string::npos)
      << json.out;

  // The dump appended to the same table gives every record a memo of its
  // own: rewriting the first record's memo leaves its copy alone.
  Ok("append " + table_ + " --csv " + File("dump.csv", csv.out));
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
  EXPECT_NE(Ok("dump " + table_).out.find("abcd,other\n"), std::string::npos);
}

TEST_F(HardeningTest, CreateRefusesAnExistingTableUnlessForced) {
  Ok("create " + table_ + " 'name,C,4' 'note,M'");
  Ok("append " + table_ + " --csv " + File("in.csv", "name,note\nab,x\ncd,y\n"));
  Ok("index " + table_ + " --tag NAME --key NAME");
  const std::string before = tzt::ReadFileBytes(table_);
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
    EXPECT_EQ(r.err, "dbftool: " + folder + " is a folder; a file is needed here\n") << args;
  }
  EXPECT_EQ(Ok("dump " + table_).out, "NAME,NOTE\nab  ,\n");
}

TEST_F(HardeningTest, NumbersTooWideForTheirFieldAreRefused) {
  Ok("create " + table_ + " 'name,C,2' 'n,N,5' 'amt,N,8,2'");
  Ok("append " + table_ + " --csv " + File("ok.csv", "name,n,amt\na,99999,99999.99\nb,-9999,-9999.99\n"));
  struct Case {
    const char* csv;
    const char* message;
    int kept;  // lines before the refused one
  } cases[] = {
      {"name,n\nc,1\nd,123456\n", "line 3, field N: 123456 does not fit N(5,0)", 1},
      {"name,amt\nc,123456.789\n", "line 2, field AMT: 123456.789 does not fit N(8,2)", 0},
      {"name,amt\nc,99999.999\n", "line 2, field AMT: 99999.999 does not fit N(8,2)", 0},
      {"name,n\nc,-12345\n", "line 2, field N: -12345 does not fit N(5,0)", 0},
  };
  int records = 2;
  for (const Case& c : cases) {
    RunResult r = Run("append " + table_ + " --csv " + File("in.csv", c.csv));
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    records += c.kept;
    EXPECT_NE(Ok("info " + table_).out.find("records: " + std::to_string(records) + "\n"),
              std::string::npos);
    EXPECT_EQ(tzt::ReadFileBytes(table_).find('*'), std::string::npos) << "no field of asterisks";
  }
  RunResult r = Run("replace " + table_ + " 1 n=100000");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("field N: 100000 does not fit N(5,0)"), std::string::npos) << r.err;
  EXPECT_NE(Ok("dump " + table_).out.find("a ,99999,99999.99\n"), std::string::npos);
}

TEST_F(HardeningTest, ATableWithAProductionIndexIsNotWrittenWithoutIt) {
  Ok("create " + table_ + " 'name,C,4'");
  Ok("append " + table_ + " --csv " + File("in.csv", "name\nab\ncd\n"));
  Ok("index " + table_ + " --tag NAME --key NAME");
  const std::string before = tzt::ReadFileBytes(table_);
  // The index cannot be opened for shared use: a folder stands where its
  // semaphore file must go.
  ASSERT_TRUE(plat::RealEnv().Exists(dir_ / "t.MDX"));
  ASSERT_EQ(RunCommand("mkdir " + tzt::ShellQuote(dir_ / "t.@S@")).status, 0);
  RunResult r = Run("append " + table_ + " --csv " + File("more.csv", "name\nef\n"));
  EXPECT_EQ(r.status, 221) << r.err;
  EXPECT_NE(r.err.find("is not open, so the table is not written [APPEND]"), std::string::npos) << r.err;
  r = Run("replace " + table_ + " 1 name=zz");
  EXPECT_EQ(r.status, 221) << r.err;
  EXPECT_EQ(tzt::ReadFileBytes(table_), before);
  ASSERT_EQ(RunCommand("rmdir " + tzt::ShellQuote(dir_ / "t.@S@")).status, 0);
  Ok("append " + table_ + " --csv " + File("more.csv", "name\nef\n"));
  EXPECT_EQ(Ok("find " + table_ + " NAME ef").out.substr(0, 8), "found 3\n");
}

}  // namespace
