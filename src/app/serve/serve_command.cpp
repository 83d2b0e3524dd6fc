// The serve command: options, the first load, the server, and the engine
// thread's loop of signals and reloads.
#include "app/serve/serve_command.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "app/result_page.h"
#include "app/serve/event_index.h"
#include "app/serve/http_server.h"
#include "app/serve/picture_files.h"
#include "app/serve/site.h"
#include "app/serve/web_pages.h"
#include "app/volumes.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"

namespace app {
namespace serve {
namespace {

constexpr const char* kUsage =
    "usage: fotocd serve [--data DIR] [--listen HOST:PORT] [--web-base URL] [--page-size N] "
    "[--quiet]\n";

// Prints the problem with the usage text and answers exit status 2, which RunServe returns.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "fotocd serve: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// What the table files of a data folder are now: each name's status, so
// that a replaced or rewritten table is noticed.
using Stamp =
    std::vector<std::tuple<std::string, long long, long long, unsigned long long, long long>>;

// Table names match without regard to letter case, so "FOTKY.DBF" counts. A folder that cannot be
// opened gives an empty stamp, and a file that vanishes before stat is left out.
Stamp TableStamp(const std::string& folder) {
  Stamp stamp;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return stamp;
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    bool table = false;
    for (const char* known : {"fotky.dbf", "zav.dbf", "zav.mdx"}) {
      table = table || SameNameIgnoringCase(name, known);
    }
    struct stat st;
    if (!table || stat((folder + "/" + name).c_str(), &st) != 0) continue;
    stamp.emplace_back(
        name, static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
        static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size));
  }
  // Sorting keeps readdir's listing order from making two equal folders compare unequal.
  std::sort(stamp.begin(), stamp.end());
  return stamp;
}

}  // namespace

bool ParseListen(const std::string& text, std::string* host, uint16_t* port) {
  // The last ":" splits, so "[::1]:8080" gives host "::1" with its brackets stripped and port
  // 8080. ":8080" with no host is refused, and port 0 passes through.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  const std::string p = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  // from_chars must consume the whole port text, so "80x" or "-1" fail, and 65536 is out of range.
  if (h.empty() || p.empty() || ec != std::errc() || end != p.data() + p.size() || value > 65535) {
    return false;
  }
  *host = h;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string ParseServeOptions(int argc, char** argv, ServeOptions* o) {
  // Starts at 2, past the program name and the command word; a later option overrides an earlier
  // one.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (arg == "--quiet") {
      o->quiet = true;
      continue;
    }
    const size_t eq = arg.find('=');
    // Only an argument beginning "--" may carry "=value", so "--quiet=1" is reported as unknown
    // argument "--quiet". Without "=", the value is the next argument.
    const bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inline_value) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg != "--data" && arg != "--listen" && arg != "--web-base" && arg != "--page-size") {
      return "unknown argument " + arg;
    }
    if (!inline_value) {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    if (arg == "--data") o->data = value;
    if (arg == "--web-base") o->web_base = value;
    if (arg == "--listen" && !ParseListen(value, &o->host, &o->port)) {
      return "--listen takes HOST:PORT, not " + value;
    }
    if (arg == "--page-size") {
      int n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 1000) {
        return "--page-size takes a number from 1 to 1000, not " + value;
      }
      o->page_size = n;
    }
  }
  return {};
}

}  // namespace serve

int RunServe(int argc, char** argv) {
  using namespace serve;
  ServeOptions options;
  const std::string problem = ParseServeOptions(argc, argv, &options);
  if (!problem.empty()) return Usage(problem);

  // The signals are taken by this thread alone, the engine's: the
  // server's threads start with them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // The mask must be set before the server's threads exist, because new threads inherit it.
  // SIGINT, SIGTERM and SIGHUP then stay pending until sigtimedwait below takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tz::EngineSession session(tz::dataset::DatasetStartup);
  MountedVolumes volumes;
  auto load = [&] { return LoadEvent(options.data, volumes, FormPage); };
  LoadOutcome first = load();
  if (!first.event) {
    std::fprintf(stderr, "fotocd serve: %s\n", first.message.c_str());
    // When the first load fails, the command ends with that outcome's status before any socket is
    // opened.
    return first.status;
  }
  EventHolder holder;
  holder.Set(first.event);
  // The stamped folder stays the first load's picture root for the whole run, even after reloads.
  const std::string folder = first.event->PictureRoot();

  SiteSettings site_settings;
  site_settings.page_size = options.page_size;
  if (!options.web_base.empty()) site_settings.web_base = options.web_base;
  const Site site(site_settings, holder);
  ServerLimits limits;
  limits.access_log = !options.quiet;
  HttpServer server(limits, [&site](const HttpRequest& request, HttpReply* reply) {
    site.Handle(request, reply);
  });
  std::string error;
  if (!server.Listen(options.host, options.port, &error)) {
    std::fprintf(stderr, "fotocd serve: %s\n", error.c_str());
    return 1;
  }
  server.Start();
  const bool v6 = options.host.find(':') != std::string::npos;
  std::fprintf(stderr, "fotocd serve: %zu photos of %s on http://%s%s%s:%u/\n",
               first.event->PhotoCount(), folder.c_str(), v6 ? "[" : "", options.host.c_str(),
               v6 ? "]" : "", static_cast<unsigned>(server.Port()));
  first = LoadOutcome();

  // Reloads: on SIGHUP, or when the table files have changed and then
  // stayed the same for one more check (a table being written is not
  // read half done).
  Stamp loaded = TableStamp(folder), seen = loaded;
  while (true) {
    const timespec wait = {1, 0};
    // Waits at most a second; after a timeout sig is no signal, so the stamp check below runs
    // about once a second.
    const int sig = sigtimedwait(&signals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) break;
    bool reload = sig == SIGHUP;
    if (!reload) {
      const Stamp now = TableStamp(folder);
      // A change reloads only on the second check that sees it. With loaded = A, a check seeing B
      // sets seen = B, and the next check seeing B again reloads; a change to C in between starts
      // the wait over.
      reload = now != loaded && now == seen;
      seen = now;
    }
    if (!reload) continue;
    // The stamp is taken before loading, so a table rewritten during the load differs from loaded
    // and triggers another reload once it settles.
    const Stamp before = TableStamp(folder);
    LoadOutcome next = load();
    if (next.event) {
      std::fprintf(stderr, "fotocd serve: loaded again, %zu photos\n", next.event->PhotoCount());
      holder.Set(std::move(next.event));
    } else {
      std::fprintf(stderr, "fotocd serve: cannot load again, still serving the earlier data: %s\n",
                   next.message.c_str());
    }
    // This also runs after a failed load, so unchanged tables are not retried each second; a
    // further change or SIGHUP tries again.
    loaded = seen = before;
  }
  // Reached only on SIGINT or SIGTERM; Stop lets the requests in flight finish before the command
  // exits with 0.
  server.Stop();
  return 0;
}

}  // namespace app
