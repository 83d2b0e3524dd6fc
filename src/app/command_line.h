// The fotocd command line: the window's forms without a display.
//   fotocd lists  [--data DIR]
//   fotocd search [--data DIR] [--number N] [--class C] [--place P] [--web-base URL]
//   fotocd import [--data DIR]
#pragma once

namespace app {

// Runs the subcommand of argv; answers its exit status, or -1 when argv
// names no subcommand (no argument, or options only).
int RunCommandLine(int argc, char** argv);

// The usage text.
const char* CommandLineUsage();

}  // namespace app
