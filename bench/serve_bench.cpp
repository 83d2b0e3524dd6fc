// The web server's figures, each next to its floor measured in the same
// run, the load generator (wrk -t2 -c200, loopback only) sharing the
// machine's cores with the server:
//   - result pages of one start number on an event of 20,000 photos and
//     300 crews, pages a second and p99 latency: the same page asked again
//     (kept made), and the pages of 300 start numbers in turn made for
//     every request (no pages kept), against the same server answering a
//     fixed 2 KB page (what HTTP alone costs here);
//   - the work of one result page without HTTP, against making a 2 KB
//     answer;
//   - thumbnails a second, spread over 1,000 different files;
//   - the HTTP library side by side: the server as built (Boost.Beast)
//     and the same answers through libmicrohttpd with as many threads,
//     on the fixed 2 KB page and on result pages made for every request;
//   - loading an event of 1,000,000 photos (lists, photos, per-number
//     lists, crew lines) against the engine's plain walk of the photo
//     table (open, every record, four fields, close).
// wrk runs 10 s each (TZ_WRK_SECONDS to change it), after 3 s of warm-up;
// TZ_SERVE_THREADS sets the server's threads (default: one per core).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "app/serve/event_index.h"
#include "app/serve/http_server.h"
#include "app/serve/site.h"
#include "app/serve/web_pages.h"
#include "common/error_state.h"
#include "dataset/dbf_dataset.h"
#include "dataset/table_component.h"
#include "engine/work_areas.h"
#include "index/session.h"
#include "measure.h"
#include "photogen.h"
#include "racergen.h"

#if defined(TZ_HAVE_MICROHTTPD)
#include <microhttpd.h>
#endif

namespace {

using namespace app::serve;

std::string Folder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/tzbench_serve_" + name;
}

class NoVolumes : public app::VolumeList {
 public:
  std::vector<app::Volume> Volumes() override { return {}; }
};

// An event folder: the photo table, 300 crews with their index, and for
// `thumbnails` photos a thumbnail in <action>/male/.
void MakeEvent(const std::string& folder, uint32_t photos, uint32_t thumbnails) {
  std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
  if (!bench::WritePhotoTable(folder + "/fotky.dbf", photos) ||
      !bench::WriteRacerTable(folder + "/zav.dbf", 300)) {
    std::abort();
  }
  {
    // The index zav.MDX: built by the component's first open.
    tz::dataset::TTzDbf zav;
    zav.SetDbfFileName(folder + "/zav.dbf");
    zav.SetIndexList({"C,F,F,c", ""});
    zav.SetExclusive(true);
    zav.Open();
  }
  static const char* actions[] = {"RZ1", "RZ2", "RZ3", "servis", "start", "cil"};
  for (const char* action : actions) {
    std::system(("mkdir -p '" + folder + "/" + action + "/male'").c_str());
  }
  // A small JPEG's head and a few KB, as a thumbnail is.
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(4000, 'j');
  for (uint32_t i = 0; i < thumbnails; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%07u", i + 1);
    std::ofstream(folder + "/" + actions[i % 6] + "/male/" + name + ".jpg", std::ios::binary)
        << jpeg;
  }
}

std::shared_ptr<const Event> Load(const std::string& folder) {
  NoVolumes volumes;
  LoadOutcome outcome = LoadEvent(folder, volumes, FormPage);
  if (!outcome.event) {
    std::fprintf(stderr, "%s\n", outcome.message.c_str());
    std::abort();
  }
  return outcome.event;
}

struct WrkFigures {
  double per_second = 0;
  double p99_ms = 0;
  long errors = 0;  // socket errors and answers other than 2xx/3xx
};

double Number(const std::string& text, const std::regex& re) {
  std::smatch m;
  return std::regex_search(text, m, re) ? std::stod(m[1]) : -1;
}

WrkFigures RunWrk(const std::string& url, const std::string& script = "", bool warm_up = false) {
  const char* seconds = warm_up ? "3" : std::getenv("TZ_WRK_SECONDS");
  const std::string command = "wrk -t2 -c200 -d" + std::string(seconds ? seconds : "10") +
                              "s --latency " + (script.empty() ? "" : "-s '" + script + "' ") +
                              "'" + url + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  WrkFigures f;
  f.per_second = Number(out, std::regex("Requests/sec:\\s+([0-9.]+)"));
  std::smatch m;
  if (std::regex_search(out, m, std::regex("99%\\s+([0-9.]+)(us|ms|s)"))) {
    const double scale = m[2] == "us" ? 1e-3 : m[2] == "ms" ? 1 : 1e3;
    f.p99_ms = std::stod(m[1]) * scale;
  }
  if (std::regex_search(out, m,
                        std::regex("Socket errors: connect ([0-9]+), read ([0-9]+), "
                                   "write ([0-9]+), timeout ([0-9]+)"))) {
    for (int k = 1; k <= 4; ++k) f.errors += std::stol(m[k]);
  }
  const double non2xx = Number(out, std::regex("Non-2xx or 3xx responses:\\s+([0-9]+)"));
  if (non2xx > 0) f.errors += static_cast<long>(non2xx);
  if (f.per_second < 0) std::fprintf(stderr, "wrk said:\n%s\n", out.c_str());
  return f;
}

// A server on a free loopback port with handler.
struct Running {
  explicit Running(HttpHandler handler) {
    ServerLimits limits;
    limits.access_log = false;
    if (const char* threads = std::getenv("TZ_SERVE_THREADS")) limits.threads = std::atoi(threads);
    server = std::make_unique<HttpServer>(limits, std::move(handler));
    std::string error;
    if (!server->Listen("127.0.0.1", 0, &error)) std::abort();
    server->Start();
  }
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server->Port()) + target;
  }
  std::unique_ptr<HttpServer> server;
};

const std::shared_ptr<const Event>& Event20k() {
  static const std::shared_ptr<const Event> event = [] {
    MakeEvent(Folder("20k"), 20000, 20000);
    return Load(Folder("20k"));
  }();
  return event;
}

void ReportWrk(benchmark::State& state, const WrkFigures& f, const std::string& unit) {
  state.SetIterationTime(f.per_second > 0 ? 1 / f.per_second : 0);
  state.counters[unit] = f.per_second;
  state.counters["p99_ms"] = f.p99_ms;
  state.counters["errors"] = static_cast<double>(f.errors);
}

// A wrk script asking for the result pages of the start numbers 1 to 300
// in turn.
std::string RotatingNumbers() {
  const std::string script = Folder("numbers.lua");
  std::ofstream(script) << "counter = 0\nrequest = function()\n  counter = counter + 1\n"
                           "  return wrk.format(nil, \"/search?typed=\" .. (counter % 300 + 1))\n"
                           "end\n";
  return script;
}

// The site of the 20,000-photo event, keeping pages made up to cache_bytes
// (0: making every page anew).
struct Site20k {
  explicit Site20k(size_t cache_bytes) {
    holder.Set(Event20k());
    SiteSettings settings;
    settings.page_cache_bytes = cache_bytes;
    site = std::make_unique<Site>(settings, holder);
  }
  HttpHandler Handler() const {
    return [this](const HttpRequest& q, HttpReply* r) { site->Handle(q, r); };
  }
  EventHolder holder;
  std::unique_ptr<const Site> site;
};

void BM_ResultPages(benchmark::State& state) {
  const Site20k kept(SiteSettings{}.page_cache_bytes), anew(0);
  Running pages(kept.Handler());
  Running uncached(anew.Handler());
  Running fixed([](const HttpRequest&, HttpReply* r) { r->body.assign(2048, 'x'); });
  const std::string numbers = RotatingNumbers();
  for (auto _ : state) {
    // Warm-up, then the page (kept made), the pages of 300 numbers made
    // for every request, and the floor in turns.
    RunWrk(pages.Url("/search?typed=17"), "", true);
    const WrkFigures f = RunWrk(pages.Url("/search?typed=17"));
    RunWrk(uncached.Url("/"), numbers, true);
    const WrkFigures made = RunWrk(uncached.Url("/"), numbers);
    const WrkFigures floor = RunWrk(fixed.Url("/"));
    ReportWrk(state, f, "pages_per_s");
    state.counters["uncached_per_s"] = made.per_second;
    state.counters["uncached_p99_ms"] = made.p99_ms;
    state.counters["uncached_errors"] = static_cast<double>(made.errors);
    state.counters["floor_per_s"] = floor.per_second;
    state.counters["floor_p99_ms"] = floor.p99_ms;
    state.counters["x_floor"] = f.per_second > 0 ? floor.per_second / f.per_second : 0;
  }
}

// The work of one result page without HTTP: the site's handler on the
// request, against the handler that answers the fixed 2 KB page.
void BM_ResultPageWork(benchmark::State& state) {
  const Site20k anew(0);
  const Site& site = *anew.site;
  HttpRequest request;
  request.target = "/search?typed=17";
  size_t bytes = 0;
  constexpr int kRequests = 2000;
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [&] {
          return bench::Time([&] {
            for (int i = 0; i < kRequests; ++i) {
              HttpReply reply;
              site.Handle(request, &reply);
              bytes = reply.body.size();
            }
          });
        },
        [&] {
          return bench::Time([&] {
            for (int i = 0; i < kRequests; ++i) {
              HttpReply reply;
              reply.body.assign(2048, 'x');
              benchmark::DoNotOptimize(reply.body.data());
            }
          });
        });
    bench::Report(state, f, kRequests, "ns_per_page");
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

#if defined(TZ_HAVE_MICROHTTPD)
// The same handler behind libmicrohttpd: a pool of threads each polling
// with epoll, the answer copied into the library's response. The library
// hands over the query decoded; the handler is given it again as the
// target (the benchmark's queries are plain).
class MicroHttpd {
 public:
  explicit MicroHttpd(HttpHandler handler) : handler_(std::move(handler)) {
    const char* threads = std::getenv("TZ_SERVE_THREADS");
    const unsigned pool = threads ? static_cast<unsigned>(std::atoi(threads))
                                  : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO, 0,
                               nullptr, nullptr, &MicroHttpd::Answer, this,
                               MHD_OPTION_THREAD_POOL_SIZE, pool, MHD_OPTION_CONNECTION_LIMIT,
                               1024u, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (daemon_ == nullptr) std::abort();
  }
  ~MicroHttpd() { MHD_stop_daemon(daemon_); }
  std::string Url(const std::string& target) const {
    const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return "http://127.0.0.1:" + std::to_string(info->port) + target;
  }

 private:
  static MHD_Result Answer(void* self, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char*, size_t*, void**) {
    std::string target = url;
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* out, MHD_ValueKind, const char* key, const char* value) {
          auto* t = static_cast<std::string*>(out);
          t->append(t->find('?') == std::string::npos ? "?" : "&").append(key);
          if (value != nullptr) t->append("=").append(value);
          return MHD_YES;
        },
        &target);
    HttpRequest request;
    request.head = std::string_view(method) == "HEAD";
    request.target = target;
    HttpReply reply;
    static_cast<MicroHttpd*>(self)->handler_(request, &reply);
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(),
                                                             MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  HttpHandler handler_;
  MHD_Daemon* daemon_ = nullptr;
};

void BM_HttpLibraries(benchmark::State& state) {
  const Site20k anew(0);
  const HttpHandler pages = anew.Handler();
  const HttpHandler fixed = [](const HttpRequest&, HttpReply* r) { r->body.assign(2048, 'x'); };
  const std::string numbers = RotatingNumbers();
  for (auto _ : state) {
    auto run = [&](const std::string& url, const std::string& script, const std::string& name) {
      RunWrk(url, script, true);
      const WrkFigures f = RunWrk(url, script);
      state.counters[name + "_per_s"] = f.per_second;
      state.counters[name + "_p99_ms"] = f.p99_ms;
      state.counters[name + "_errors"] = static_cast<double>(f.errors);
    };
    // One server at a time, so that each has the cores to itself.
    {
      Running beast(fixed);
      run(beast.Url("/"), "", "beast_fixed");
    }
    {
      MicroHttpd mhd(fixed);
      run(mhd.Url("/"), "", "mhd_fixed");
    }
    {
      Running beast(pages);
      run(beast.Url("/"), numbers, "beast_pages");
    }
    {
      MicroHttpd mhd(pages);
      run(mhd.Url("/"), numbers, "mhd_pages");
    }
    state.SetIterationTime(1);
  }
}
#endif

void BM_Thumbnails(benchmark::State& state) {
  const Site20k kept(SiteSettings{}.page_cache_bytes);
  Running server(kept.Handler());
  // Each request one of 1,000 thumbnails.
  const std::string script = Folder("thumbnails.lua");
  {
    static const char* actions[] = {"RZ1", "RZ2", "RZ3", "servis", "start", "cil"};
    std::ofstream lua(script);
    lua << "paths = {}\n";
    for (uint32_t i = 0; i < 1000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%07u", i * 17 + 1);
      lua << "paths[" << i + 1 << "] = \"/pictures/" << actions[(i * 17) % 6] << "/male/" << name
          << ".jpg\"\n";
    }
    lua << "counter = 0\nrequest = function()\n  counter = counter + 1\n"
           "  return wrk.format(nil, paths[counter % 1000 + 1])\nend\n";
  }
  for (auto _ : state) {
    RunWrk(server.Url("/"), script, true);
    ReportWrk(state, RunWrk(server.Url("/"), script), "thumbnails_per_s");
  }
}

// The engine's walk of the photo table: open, every record with its four
// field values taken, close.
double EngineWalk(const std::string& table, uint64_t* sum) {
  return bench::Time([&] {
    tz::engine::Select(1);
    tz::engine::USE(table + " EXCLUSIVE");
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
      for (int n = 1; n <= 4; ++n) {
        const uint8_t* addr = tz::engine::FieldAddress(n);
        *sum += addr[0] + addr[1];
      }
    }
    tz::engine::CloseAllAreas();
  });
}

void BM_Load1M(benchmark::State& state) {
  const std::string folder = Folder("1m");
  MakeEvent(folder, 1000000, 0);
  uint64_t sum = 0;
  size_t photos = 0;
  std::shared_ptr<const Event> event;
  for (auto _ : state) {
    // The load alone: the event before it is freed outside the time.
    const bench::Figure f = bench::MeasureAgainstFloor(
        [&] {
          event.reset();
          return bench::Time([&] { event = Load(folder); });
        },
        [&] { return EngineWalk(folder + "/fotky.dbf", &sum); });
    bench::Report(state, f, 1e6, "ns_per_photo");
  }
  benchmark::DoNotOptimize(sum);
  photos = event ? event->PhotoCount() : 0;
  if (photos != 1000000) state.SkipWithError("short load");
}

}  // namespace

BENCHMARK(BM_ResultPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResultPageWork)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
#if defined(TZ_HAVE_MICROHTTPD)
BENCHMARK(BM_HttpLibraries)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif
BENCHMARK(BM_Thumbnails)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load1M)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  tz::EngineSession session(tz::dataset::DatasetStartup);
  tz::SetRaiseErrors(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
