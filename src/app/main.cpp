// fotocd: the photo search. With a subcommand it runs the window's forms on
// the command line; without one it opens the window.
#include <cstdio>
#include <string_view>

#include "app/command_line.h"
#include "app/prepare/prepare.h"
#include "app/serve/serve_command.h"
#ifdef TZ_WINDOW
#include "app/qt/window_start.h"
#endif

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "prepare") return app::RunPrepare(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "serve") return app::RunServe(argc, argv);
  const int status = app::RunCommandLine(argc, argv);
  if (status >= 0) return status;
#ifdef TZ_WINDOW
  return appqt::RunWindow(argc, argv);
#else
  // A build without the window (the sanitizer build).
  std::fputs(app::CommandLineUsage(), stderr);
  return 2;
#endif
}
