// Classes: ServeOptions.
// RunServe: the "fotocd serve" command. Loads the event on the engine
// thread, serves it over HTTP until SIGINT or SIGTERM, and loads it anew
// on SIGHUP or when a table file changes, swapping the new copy in while
// requests go on.
//   fotocd serve [--data DIR] [--listen HOST:PORT] [--web-base URL]
//                [--page-size N] [--quiet]
#pragma once

#include <cstdint>
#include <string>

namespace app {

// argv[1] is "serve". Answers the exit status.
int RunServe(int argc, char** argv);

namespace serve {

struct ServeOptions {
  std::string data;  // UTF-8; empty: found as the window finds it
  std::string host = "127.0.0.1";
  uint16_t port = 8080;
  std::string web_base;  // empty: the window's default
  int page_size = 30;
  bool quiet = false;
};

// Parses argv after "serve"; answers an error text or "".
std::string ParseServeOptions(int argc, char** argv, ServeOptions* options);

// HOST:PORT ("[::1]:8080" for IPv6); false when it is not one.
bool ParseListen(const std::string& text, std::string* host, uint16_t* port);

}  // namespace serve
}  // namespace app
