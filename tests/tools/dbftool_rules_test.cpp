// dbftool's rules for a table whose index file is lost, for adding tags to
// an index, for texts too long for their field, and for its help, which is
// made from the same table of commands and options as its parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command_table.h"
#include "commands.h"
#include "platform/env.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::RunCommand;
using tzt::RunResult;

RunResult Dbftool(const std::string& args) {
  return RunCommand("LC_ALL=cs_CZ.UTF-8 " + std::string(TZ_TOOLS_DIR) + "/dbftool " + args);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

enum class Start { kIndexed, kIndexLost };

struct Case {
  Start start;
  std::string command;  // {T} the table, {CSV} a good CSV file, {LONG} one with a long text
  int status;
  std::vector<std::string> shown;  // each in standard output or standard error
  // Commands run afterwards, each with a part of its standard output.
  std::vector<std::pair<std::string, std::string>> then;
};

class DbftoolRulesTest : public ::testing::Test {
 protected:
  // t.dbf with two records and a production index with tag ID.
  void Prepare(Start start) {
    for (const char* name : {"t.dbf", "t.MDX", "t.DBT"}) std::remove((dir_ / name).c_str());
    ASSERT_EQ(Dbftool("create " + table_ + " id,N,5 txt,C,10 note,M").status, 0);
    tzt::WriteFileBytes(dir_ / "in.csv", "id,txt,note\n1,alpha,x\n2,beta,y\n");
    ASSERT_EQ(Dbftool("append " + table_ + " --csv " + (dir_ / "in.csv")).status, 0);
    ASSERT_EQ(Dbftool("index " + table_ + " --tag ID --key id").status, 0);
    if (start == Start::kIndexLost) std::remove((dir_ / "t.MDX").c_str());
  }
  std::string Fill(std::string text) {
    const std::pair<std::string, std::string> names[] = {{"{T}", table_},
                                                         {"{CSV}", dir_ / "more.csv"},
                                                         {"{LONG}", dir_ / "long.csv"},
                                                         {"{TEXT}", dir_ / "memo.txt"},
                                                         {"{MDX}", dir_ / "t.MDX"}};
    for (const auto& [from, to] : names) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
        text.replace(at, from.size(), to);
    }
    return text;
  }
  void SetUp() override {
    tzt::WriteFileBytes(dir_ / "more.csv", "id,txt,note\n3,gamma,z\n");
    tzt::WriteFileBytes(dir_ / "long.csv", "id,txt\n3,gamma\n4,yyyyyyyyyyyyy\n");
    tzt::WriteFileBytes(dir_ / "memo.txt", "new memo");
  }
  tzt::TempDir dir_;
  std::string table_ = dir_ / "t.dbf";
};

TEST_F(DbftoolRulesTest, Commands) {
  const std::string kept = "1,alpha,x\n2,beta,y\n";  // the table untouched
  const std::string hint = "dbftool index {T} --tag NAME --key EXPR";
  const std::string drop = "dbftool drop-index {T}";
  const std::string warning = "warning: the production index {MDX} is missing";
  const Case cases[] = {
      // A lost index: reading in record order after one warning ...
      {Start::kIndexLost, "info {T}", 0, {"production index: yes\n", warning}, {}},
      {Start::kIndexLost, "dump {T}", 0, {kept, warning}, {}},
      {Start::kIndexLost, "eval {T} id", 0, {"1\t1\n2\t2\n", warning}, {}},
      {Start::kIndexLost, "locate {T} txt beta", 0, {"2\n", warning}, {}},
      {Start::kIndexLost, "check {T}", 1, {"{MDX} is missing", hint}, {}},
      // ... writing refused with the ways to go on ...
      {Start::kIndexLost,
       "append {T} --csv {CSV}",
       1,
       {"{MDX} is missing; nothing was written", hint, drop},
       {{"dump {T}", kept}}},
      {Start::kIndexLost,
       "replace {T} 1 txt=new",
       1,
       {"nothing was written", hint, drop},
       {{"dump {T}", kept}}},
      {Start::kIndexLost,
       "memo-set {T} 1 note --text-file {TEXT}",
       1,
       {"nothing was written", hint},
       {{"dump {T}", kept}}},
      {Start::kIndexLost, "reindex {T}", 1, {"{MDX} is missing", hint, drop}, {}},
      {Start::kIndexLost, "walk {T} ID", 1, {"{MDX} is missing", hint}, {}},
      // ... and both ways work.
      {Start::kIndexLost,
       "drop-index {T}",
       0,
       {"the table has no production index now\n"},
       {{"info {T}", "production index: no\n"}, {"replace {T} 1 txt=new", "\"TXT\": \"new\""}}},
      {Start::kIndexLost,
       "index {T} --tag TXT --key txt",
       0,
       {"1 tag built\n"},
       {{"append {T} --csv {CSV}", "1 records appended"},
        {"walk {T} TXT", "1\n2\n3\n"},
        {"check {T}", "ok\n"}}},

      // index adds tags and keeps the others, which stay up to date.
      {Start::kIndexed,
       "index {T} --tag TXT --key txt --descending",
       0,
       {"1 tag built, 1 kept\n"},
       {{"tags {T}", "ID,F,F,id\n\nTXT,T,F,txt\n\n"},
        {"append {T} --csv {CSV}", "1 records appended"},
        {"walk {T} ID", "1\n2\n3\n"},
        {"walk {T} TXT", "3\n2\n1\n"},
        {"check {T}", "ok\n"}}},
      {Start::kIndexed,
       "index {T} --tag id --key txt --for 'id>1'",
       0,
       {"1 tag built\n"},
       {{"tags {T}", "ID,F,F,txt\nid>1\n"}, {"walk {T} ID", "2\n"}}},
      // A failing build leaves the old index.
      {Start::kIndexed,
       "index {T} --tag TXT --key nosuch",
       351 & 0xFF,
       {"NOSUCH"},
       {{"tags {T}", "ID,F,F,id\n\n"}, {"check {T}", "ok\n"}}},
      {Start::kIndexed,
       "index {T} --tag A --key id --tag a --key txt",
       2,
       {"tag a is given twice"},
       {{"tags {T}", "ID,F,F,id\n\n"}}},

      // The help lists what the parser takes.
      {Start::kIndexed,
       "--help",
       0,
       {"dump TABLE [--format csv|json] [--deleted] [--raw] [--memo]\n",
        "every other tag of the index is kept", "drop-index TABLE\n", "[--truncate]\n"},
       {}},
      {Start::kIndexed, "dump {T} --memo", 0, {"ID,TXT,NOTE\n" + kept}, {}},
      {Start::kIndexed, "dump {T} --bogus", 2, {"unknown option --bogus"}, {}},

      // Texts too long for their field: refused unless cut on purpose.
      {Start::kIndexed,
       "replace {T} 1 txt=xxxxxxxxxxxxxxxx",
       1,
       {"record 1, field TXT: \"xxxxxxxxxxxxxxxx\" is 16 characters long and does not fit C(10)"},
       {{"dump {T}", kept}}},
      {Start::kIndexed,
       "replace {T} 1 txt=xxxxxxxxxxxxxxxx --truncate",
       0,
       {"warning: record 1, field TXT: cut to 10 characters: \"xxxxxxxxxx\"\n"},
       {{"dump {T}", "1,xxxxxxxxxx,x\n"}, {"check {T}", "ok\n"}}},
      {Start::kIndexed,
       "append {T} --csv {LONG}",
       1,
       {"line 3, field TXT: \"yyyyyyyyyyyyy\" is 13 characters long and does not fit C(10)"},
       {{"dump {T}", kept + "3,gamma,\n"}}},
      {Start::kIndexed,
       "append {T} --csv {LONG} --truncate",
       0,
       {"2 records appended\n", "warning: line 3, field TXT: cut to 10 characters"},
       {{"dump {T}", kept + "3,gamma,\n4,yyyyyyyyyy,\n"}}},
      // Ten characters of the code page fit, however many bytes in UTF-8;
      // blanks beyond the width are no loss.
      {Start::kIndexed,
       "replace {T} 1 txt=Žluťoučký! 'note=ab          '",
       0,
       {"\"TXT\": \"Žluťoučký!\""},
       {}},
      {Start::kIndexed, "replace {T} 1 'txt=ab             '", 0, {"\"TXT\": \"ab\""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Prepare(c.start);
    const RunResult r = Dbftool(Fill(c.command));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& part : c.shown)
      EXPECT_NE((r.out + r.err).find(Fill(part)), std::string::npos) << Fill(part) << "\n"
                                                                     << r.out << r.err;
    // A warning is one line, and only for a cut value or a lost index.
    EXPECT_LE(Count(r.err, "is missing; the records"), 1u) << r.err;
    if (Count(c.command, "--truncate") == 0 && c.start == Start::kIndexed) {
      EXPECT_EQ(Count(r.err, "warning"), 0u) << r.err;
    }
    for (const auto& [command, part] : c.then) {
      const RunResult after = Dbftool(Fill(command));
      EXPECT_NE(after.out.find(Fill(part)), std::string::npos) << command << "\n"
                                                               << after.out << after.err;
    }
  }
}

// Every option of the table is taken by the parser, one not in the table is
// refused, and the help shows each command's line.
TEST(DbftoolCommandTableTest, ParserAndHelpFollowTheTable) {
  const std::string help = dbftool::UsageText();
  for (const dbftool::CommandSpec& spec : dbftool::Commands()) {
    SCOPED_TRACE(spec.name);
    EXPECT_NE(help.find("  " + dbftool::UsageLine(spec).substr(15) + "\n"), std::string::npos);
    const auto add = [](std::vector<std::string> words, const dbftool::OptionSpec& o) {
      words.push_back(o.name);
      if (o.value != nullptr) {
        const std::string value = o.value;
        words.push_back(value.substr(0, value.find('|')));
      }
      return words;
    };
    // The operands, and the options each call needs.
    std::vector<std::string> base;
    for (std::string operands = spec.operands; !operands.empty();) {
      const size_t blank = operands.find(' ');
      base.push_back("x");
      operands = blank == std::string::npos ? "" : operands.substr(blank + 1);
    }
    for (const dbftool::OptionSpec& o : spec.options)
      if (o.required) base = add(base, o);
    for (const dbftool::OptionSpec& o : spec.group)
      if (o.required) base = add(base, o);
    std::vector<std::pair<std::string, std::string>> common;
    for (const auto* list : {&spec.options, &spec.group}) {
      for (const dbftool::OptionSpec& o : *list) {
        const dbftool::Invocation call =
            dbftool::Parse(spec, o.required ? base : add(base, o), &common);
        std::string value;
        EXPECT_TRUE(o.value != nullptr ? call.Value(o.name, &value) : call.Flag(o.name)) << o.name;
      }
    }
    std::vector<std::string> words = base;
    words.push_back("--no-such-option");
    EXPECT_THROW(dbftool::Parse(spec, words, &common), dbftool::ToolError);
  }
}

}  // namespace
