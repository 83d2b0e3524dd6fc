// The window's start-up: fotocd without a subcommand.
//   fotocd [--data DIR] [--web-base URL]
//   fotocd --screenshot FILE [--number N] [--class C] [--place P] [--data DIR] [--web-base URL]
// With --screenshot the window is drawn off-screen (unless QT_QPA_PLATFORM
// names a platform), the search of the given conditions runs through the
// "Hledej !" button (each text entered into its list as a user would type
// it), and once the page and its pictures have loaded the window is saved
// as PNG, the status text goes to standard error as the last line, and the
// program ends: 0, or after a failure at start the engine's code (low 8
// bits), 1 when the data were not found.
#pragma once

namespace appqt {

// Answers the exit status.
int RunWindow(int argc, char** argv);

// What a process that shows web views needs before its QApplication
// exists: Chromium's sandbox off for root only (it refuses to run there
// otherwise), no shader cache on the disc, off-screen drawing when asked
// (and QT_QPA_PLATFORM names no platform), the page scheme registered.
// Tests and benchmarks call it too.
void PrepareQtProcess(bool offscreen);

}  // namespace appqt
