/*
 * Runs a shell command through std::system with input, output and error redirected to files in a
 * fresh temporary folder, then reads them back; HavePythonModule builds its command with
 * ShellQuote.
 */
#include "testsupport/run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "testsupport/tempdir.h"

namespace tzt {

RunResult RunCommand(const std::string& command, const std::string& stdin_text) {
  TempDir dir;
  std::string in = dir / "in", out = dir / "out", err = dir / "err";
  WriteFileBytes(in, stdin_text);
  std::string full = "(" + command + ") <" + in + " >" + out + " 2>" + err;
  int raw = std::system(full.c_str());
  RunResult r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadFileBytes(out);
  r.err = ReadFileBytes(err);
  return r;
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // A quote ends the quoted span, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

bool HavePythonModule(const std::string& module) {
  return RunCommand(std::string(kPython) + " -c " + ShellQuote("import " + module)).status == 0;
}

}  // namespace tzt
