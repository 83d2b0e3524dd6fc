// dbftool: tables from the command line, through the engine as any program
// would use it. Texts are shown and taken in UTF-8.
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "engine/dbf4.h"
#include "common/tzcommon.h"
#include "index/session.h"
#include "output.h"
#include "support/datestyle.h"

namespace {

const char kUsage[] =
    "usage: dbftool COMMAND ...\n"
    "  info TABLE\n"
    "  dump TABLE [--format csv|json] [--deleted] [--memo]\n"
    "  create TABLE FIELD... [--force]  (FIELD as name,C,10,0)\n"
    "  append TABLE --csv FILE\n"
    "  locate TABLE FIELD VALUE [--nocase] [--exact] [--contained] [--deleted]\n"
    "  memo-set TABLE RECNO FIELD --text-file F\n"
    "  eval TABLE EXPR [--for COND]\n"
    "  check-expr EXPR [--key|--for] TABLE\n"
    "  index TABLE [--mdx FILE] (--tag NAME --key EXPR [--for COND] [--unique] [--descending])...\n"
    "  tags TABLE [--mdx FILE]\n"
    "  find TABLE TAG KEY [--exact] [--mdx FILE]\n"
    "  walk TABLE TAG [--reverse] [--mdx FILE]\n"
    "  check TABLE [--mdx FILE]\n"
    "  reindex TABLE\n"
    "  replace TABLE RECNO FIELD=VALUE...\n"
    "  --wait SECONDS (before or after the command's words): how long to wait for\n"
    "    locks another program holds (5 unless given)\n"
    "  --  ends the options: every word after it is a value\n";

int Run(const std::string& cmd, const dbftool::Args& args) {
  if (cmd == "info") return dbftool::CmdInfo(args, std::cout);
  if (cmd == "dump") return dbftool::CmdDump(args, std::cout);
  if (cmd == "create") return dbftool::CmdCreate(args, std::cout);
  if (cmd == "append") return dbftool::CmdAppend(args, std::cout);
  if (cmd == "locate") return dbftool::CmdLocate(args, std::cout);
  if (cmd == "memo-set") return dbftool::CmdMemoSet(args, std::cout);
  if (cmd == "eval") return dbftool::CmdEval(args, std::cout);
  if (cmd == "check-expr") return dbftool::CmdCheckExpr(args, std::cout);
  if (cmd == "index") return dbftool::CmdIndex(args, std::cout);
  if (cmd == "tags") return dbftool::CmdTags(args, std::cout);
  if (cmd == "find") return dbftool::CmdFind(args, std::cout);
  if (cmd == "walk") return dbftool::CmdWalk(args, std::cout);
  if (cmd == "check") return dbftool::CmdCheck(args, std::cout);
  if (cmd == "reindex") return dbftool::CmdReindex(args, std::cout);
  if (cmd == "replace") return dbftool::CmdReplace(args, std::cout);
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  tz::EngineSession session;
  tz::SetRaiseErrors(true);
  // Dates pass through the decoded record as YYYY.MM.DD.
  tz::SetFourDigitYear(true);
  tz::SetDateStyle(1);
  int status;
  try {
    dbftool::Args args(argv + 2, argv + argc);
    std::string wait;
    if (dbftool::TakeOption(args, "--wait", &wait)) {
      char* end = nullptr;
      const double seconds = std::strtod(wait.c_str(), &end);
      if (wait.empty() || *end != 0 || !(seconds >= 0) || seconds > 86400)
        throw dbftool::ToolError{"--wait needs a number of seconds: " + wait, 2};
      dbftool::LockWaitSeconds() = seconds;
    }
    status = Run(argv[1], args);
  } catch (const dbftool::ToolError& e) {
    std::cerr << "dbftool: " << e.message << "\n";
    status = e.status;
  } catch (const tz::EDerodError& e) {
    std::cerr << dbftool::Utf8(e.what()) << "\n";
    // POSIX keeps the low 8 bits; a code that would read as success reads 1.
    status = (tz::ErrorCode() & 0xFF) ? (tz::ErrorCode() & 0xFF) : 1;
  } catch (const std::exception& e) {
    // Nothing ends the tool without a word.
    std::cerr << "dbftool: " << e.what() << "\n";
    status = 1;
  }
  std::cout.flush();
  const std::string failure = session.Shutdown();
  if (!failure.empty()) {
    std::cerr << dbftool::Utf8(failure) << "\n";
    if (status == 0) status = 1;
  }
  return status;
}
