// Tables where a data disc puts them: in a read-only folder, read by a user
// who may write nothing there (every reading command works, the shared
// index is read without a semaphore file, nothing appears on the disc), and
// under Czech names, which are UTF-8 on disc whatever the engine's code page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::RunCommand;
using tzt::RunResult;
using tzt::ShellQuote;

std::string Tool() { return std::string(TZ_TOOLS_DIR) + "/dbftool"; }

RunResult Dbftool(const std::string& args, const std::string& as = "") {
  return RunCommand(as + "env LC_ALL=cs_CZ.UTF-8 " + Tool() + " " + args);
}

bool OnDisc(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class DiscTest : public ::testing::Test {
 protected:
  // A table of crews with its production index in `folder`.
  void MakeTable(const std::string& table) {
    ASSERT_EQ(Dbftool("create " + ShellQuote(table) + " 'c,N,3,0' 'name,C,12,0'").status, 0);
    tzt::WriteFileBytes(dir_ / "in.csv", "c,name\n7,Dvořák\n3,Šustr\n");
    ASSERT_EQ(Dbftool("append " + ShellQuote(table) + " --csv " + (dir_ / "in.csv")).status, 0);
    ASSERT_EQ(Dbftool("index " + ShellQuote(table) + " --tag C --key C").status, 0);
  }
  tzt::TempDir dir_;
};

TEST_F(DiscTest, ReadOnlyFolderReadsForAnUnprivilegedUser) {
  if (RunCommand("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv is missing";
  const std::string disc = dir_ / "disc";
  ASSERT_EQ(::mkdir(disc.c_str(), 0755), 0);
  MakeTable(disc + "/ZAV.DBF");
  ASSERT_EQ(RunCommand("chmod 444 " + disc + "/* && chmod 555 " + disc + " && chmod 755 " +
                       dir_.path()).status, 0);
  const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (RunCommand(as + "true").status != 0) GTEST_SKIP() << "cannot drop root rights here";
  const std::string table = disc + "/zav.dbf";
  struct Case {
    std::string args;
    std::string out;
  } cases[] = {
      {"dump " + table, "C,NAME\n7,Dvořák\n3,Šustr\n"},
      {"walk " + table + " C", "2\n1\n"},
      {"find " + table + " C 7", "found 1\n"},
      {"tags " + table, "C,F,F,C\n\n"},
      {"check " + table, "ok\n"},
      {"eval " + table + " NAME --for 'C > 5'", "1\tDvořák      \n"},
  };
  for (const Case& c : cases) {
    RunResult r = Dbftool(c.args, as);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args;
  }
  RunResult info = Dbftool("info " + table, as);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("records: 2"), std::string::npos) << info.out;
  EXPECT_FALSE(OnDisc(disc + "/ZAV.@S@"));
  // Writing is refused as the disc refuses it.
  tzt::WriteFileBytes(dir_ / "more.csv", "c,name\n9,Nový\n");
  RunResult append = Dbftool("append " + table + " --csv " + (dir_ / "more.csv"), as);
  EXPECT_EQ(append.status, 5) << append.err;
  EXPECT_NE(append.err.find("Error # 5"), std::string::npos) << append.err;
  ::chmod(disc.c_str(), 0755);
}

TEST_F(DiscTest, CzechNamesAreUtf8OnDisc) {
  const std::string folder = dir_ / "Rallye Šumava";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string table = folder + "/čž.dbf";
  MakeTable(table);
  EXPECT_TRUE(OnDisc(table));
  EXPECT_TRUE(OnDisc(folder + "/čž.MDX"));
  // Found again in other letter case, also in the folder's name.
  RunResult r = Dbftool("walk " + ShellQuote(dir_ / "RALLYE ŠUMAVA/ČŽ") + " C");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n1\n");
  r = Dbftool("check " + ShellQuote(table));
  EXPECT_EQ(r.out, "ok\n") << r.err;
  // A name the code page cannot spell is refused by the tool, not mangled.
  r = Dbftool("info " + ShellQuote(folder + "/日本.dbf"));
  EXPECT_EQ(r.status, 1);
}

}  // namespace
