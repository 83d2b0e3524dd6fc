// Key maintenance on appends: 100,000 appends to a racer table with an
// index of one tag (c) and of three tags (c, UPPER(PRIJM)+UPPER(JMENO),
// VAL(C)), opened exclusively and shared (the append lock taken around
// each append, the semaphore file's lock bracket around its keys). Each
// figure is the time per append next to the same appends without an index
// in the same mode (x_no_index), and the index file's size after the
// appends next to a fresh MakeIndex of the same table (x_fresh_size).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "parser/parser.h"
#include "racergen.h"

namespace {

constexpr uint32_t kAppends = 100000;

std::map<std::string, double> g_no_index;  // mode -> seconds per append

const std::string& Folder() {
  static std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tzbench_maint";
  }();
  return folder;
}
std::string TablePath() { return Folder() + "/zav.dbf"; }
std::string IndexPath() { return Folder() + "/zav.mdx"; }

void Start() {
  static bool started = [] {
    ::mkdir(Folder().c_str(), 0700);
    static tz::EngineSession* session = new tz::EngineSession();  // lives as long as the process
    (void)session;
    tz::SetErrorHandling(false);
    return true;
  }();
  (void)started;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<tz::index::TagDef> Tags(int n) {
  std::vector<tz::index::TagDef> all = {{"C", "c", "", false, false},
                                        {"NAME", "UPPER(PRIJM)+UPPER(JMENO)", "", false, false},
                                        {"NUM", "VAL(C)", "", false, false}};
  all.resize(static_cast<size_t>(n));
  return all;
}

// An empty racer table, its index (when tags > 0) built over it and open.
bool Prepare(int tags, bool exclusive) {
  tz::engine::CloseAllAreas();
  ::unlink(IndexPath().c_str());
  if (!bench::WriteRacerTable(TablePath(), 0)) return false;
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + (exclusive ? " EXCLUSIVE" : ""));
  if (tz::ErrorCode() != 0) return false;
  if (tags == 0) return true;
  return tz::index::MakeIndex(Tags(tags), IndexPath()) && tz::index::SetIndexTo(IndexPath());
}

void AppendAll(bool exclusive) {
  int count = 0;
  const bench::RacerField* fields = bench::RacerFields(&count);
  (void)fields;
  static const char* towns[] = {"Praha", "Brno", "Ostrava", "Plzen", "Liberec", "Olomouc"};
  for (uint32_t i = 0; i < kAppends; ++i) {
    if (!exclusive && !tz::engine::ALock()) std::abort();
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, bench::RacerNumber(i, kAppends));
    tz::engine::SetFieldText(2, bench::RacerName(i, 1));
    tz::engine::SetFieldText(3, bench::RacerName(i, 2));
    tz::engine::SetFieldText(5, towns[i % 6]);
    tz::engine::Append();
    if (!exclusive) tz::engine::Unlock();
    if (tz::ErrorCode() != 0) std::abort();
  }
}

void Appends(benchmark::State& state, int tags, bool exclusive) {
  Start();
  const std::string mode = exclusive ? "exclusive" : "shared";
  double total = 0;
  uint64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!Prepare(tags, exclusive)) {
      state.SkipWithError("cannot prepare the table");
      return;
    }
    state.ResumeTiming();
    const double t0 = Now();
    AppendAll(exclusive);
    total += Now() - t0;
    state.PauseTiming();
    tz::engine::CloseAllAreas();
    size = FileSize(IndexPath());
    state.ResumeTiming();
  }
  const double per = total / static_cast<double>(state.iterations()) / kAppends;
  state.counters["us_per_append"] = per * 1e6;
  if (tags == 0) {
    g_no_index[mode] = per;
    return;
  }
  state.counters["x_no_index"] = per / g_no_index[mode];
  // The same table indexed afresh.
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + " EXCLUSIVE");
  ::unlink(IndexPath().c_str());
  const std::string fresh = Folder() + "/fresh.mdx";
  if (!tz::index::MakeIndex(Tags(tags), fresh)) {
    state.SkipWithError("MakeIndex failed");
    return;
  }
  tz::engine::CloseAllAreas();
  state.counters["index_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  state.counters["x_fresh_size"] = static_cast<double>(size) / static_cast<double>(FileSize(fresh));
  ::unlink(fresh.c_str());
}

void BM_AppendNoIndexExclusive(benchmark::State& s) { Appends(s, 0, true); }
void BM_AppendOneTagExclusive(benchmark::State& s) { Appends(s, 1, true); }
void BM_AppendThreeTagsExclusive(benchmark::State& s) { Appends(s, 3, true); }
void BM_AppendNoIndexShared(benchmark::State& s) { Appends(s, 0, false); }
void BM_AppendOneTagShared(benchmark::State& s) { Appends(s, 1, false); }
void BM_AppendThreeTagsShared(benchmark::State& s) { Appends(s, 3, false); }

}  // namespace

BENCHMARK(BM_AppendNoIndexExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendOneTagExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendThreeTagsExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendNoIndexShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendOneTagShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendThreeTagsShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
