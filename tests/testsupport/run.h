// Runs a shell command and collects its exit status and output, for tests of
// the command-line tools and of other programs that must read our files.
#pragma once

#include <string>

namespace tzt {

struct RunResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out, err;
};

RunResult RunCommand(const std::string& command, const std::string& stdin_text = "");
// Single-quotes text for the shell.
std::string ShellQuote(const std::string& text);
// Debian's python3, which has the distribution's modules (python3-dbfread,
// python3-dbf), whatever python3 comes first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
// True when `python3 -c "import module"` works.
bool HavePythonModule(const std::string& module);

}  // namespace tzt
