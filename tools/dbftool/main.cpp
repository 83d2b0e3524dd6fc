// dbftool: tables from the command line, through the engine as any program
// would use it. Texts are shown and taken in UTF-8.
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "command_table.h"
#include "commands.h"
#include "common/error_state.h"
#include "engine/work_areas.h"
#include "index/session.h"
#include "output.h"
#include "support/date_style.h"

namespace {

bool AskedForHelp(const std::string& word) { return word == "--help" || word == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  // The usage text is made from the same table as the parser.
  if (argc < 2) {
    std::cerr << dbftool::UsageText();
    return 2;
  }
  if (AskedForHelp(argv[1])) {
    std::cout << dbftool::UsageText();
    return 0;
  }
  const dbftool::CommandSpec* command = dbftool::FindCommand(argv[1]);
  if (command == nullptr) {
    std::cerr << "dbftool: unknown command " << argv[1] << "\n" << dbftool::UsageText();
    return 2;
  }
  if (argc == 3 && AskedForHelp(argv[2])) {
    std::cout << dbftool::UsageLine(*command) << "\n";
    return 0;
  }
  tz::EngineSession session;
  tz::SetRaiseErrors(true);
  // Dates pass through the decoded record as YYYY.MM.DD.
  tz::SetFourDigitYear(true);
  tz::SetDateStyle(1);
  int status;
  try {
    std::vector<std::pair<std::string, std::string>> common;
    const dbftool::Invocation call =
        dbftool::Parse(*command, std::vector<std::string>(argv + 2, argv + argc), &common);
    for (const auto& [option, wait] : common) {
      // --wait is the only common option.
      char* end = nullptr;
      const double seconds = std::strtod(wait.c_str(), &end);
      if (wait.empty() || *end != 0 || !(seconds >= 0) || seconds > 86400)
        throw dbftool::ToolError{option + " needs a number of seconds: " + wait, 2};
      dbftool::LockWaitSeconds() = seconds;
    }
    status = command->run(call, std::cout);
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
