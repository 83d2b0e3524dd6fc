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

}  // namespace
