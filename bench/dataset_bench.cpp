// The table component against the engine underneath it, in the same run.
//
// BM_PhotoWalk: a 1,000,000-record photo table (exclusive, read-only)
// walked with First/Next/Eof through a TTzDbf, reading four fields by name
// as text, against the engine's own walk (GoTop/SKIP(1)) reading the same
// four fields from the decoded record. Reported: ns per record of both
// (engine_ns, component_ns), their ratio (goal at most 2) and the heap
// allocations per record of the component's walk (goal 0; a replaced
// global allocator counts them).
//
// BM_RacerFind: 100,000 random start numbers looked up on a 1,000,000-
// record racer table with its index: TTzDbf::Find and two fields read by
// name, against the index engine's Find and the same two fields from the
// decoded record. Goal: ratio at most 1.3.
//
// Each iteration runs the floor and the component once each, after one
// untimed warm-up pass of both; ratios are medians over the iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dataset/dbf_dataset.h"
#include "dataset/table_component.h"
#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "photogen.h"
#include "racergen.h"

#include "alloc_counter.h"  // the counting allocator of this program

namespace {

// TZ_BENCH_RECORDS makes the tables smaller (for profiling runs).
const uint32_t kRecords = [] {
  const char* v = std::getenv("TZ_BENCH_RECORDS");
  const long n = v ? std::atol(v) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 1000000u;
}();
constexpr int kFinds = 100000;

std::string TempPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs floor and component once untimed, then once each per iteration;
// both answer a count that must agree. Reports the medians per unit (ns),
// their ratio and the component's allocations per unit.
template <typename Floor, typename Component>
void Compare(benchmark::State& state, Floor floor, Component component, const char* per_unit) {
  floor();
  component();
  std::vector<double> floor_ns, component_ns, ratios;
  uint64_t allocations = 0, units = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const uint64_t n = floor();
    const double f = Seconds(start);
    const uint64_t before = g_allocations.load();
    start = std::chrono::steady_clock::now();
    const uint64_t m = component();
    const double t = Seconds(start);
    allocations += g_allocations.load() - before;
    if (m != n || n == 0) state.SkipWithError("the component and the engine disagree");
    state.SetIterationTime(t);
    units += n;
    floor_ns.push_back(f / static_cast<double>(n) * 1e9);
    component_ns.push_back(t / static_cast<double>(n) * 1e9);
    ratios.push_back(t / f);
  }
  state.counters["engine_ns"] = Median(floor_ns);
  state.counters["component_ns"] = Median(component_ns);
  state.counters["ratio"] = Median(ratios);
  state.counters[std::string("allocs_per_") + per_unit] =
      units == 0 ? 0 : static_cast<double>(allocations) / static_cast<double>(units);
}

const std::string& PhotoPath() {
  static std::string path = [] {
    std::string p = TempPath("tzbench_ds_fotky.dbf");
    if (!bench::WritePhotoTable(p, kRecords)) std::abort();
    return p;
  }();
  return path;
}

// The racer table and its index (tag C over the start number), built once.
const std::string& RacerPath() {
  static std::string path = [] {
    std::string p = TempPath("tzbench_ds_zav.dbf");
    if (!bench::WriteRacerTable(p, kRecords)) std::abort();
    std::remove(TempPath("tzbench_ds_zav.MDX").c_str());
    tz::EngineSession session;
    tz::engine::Select(1);
    tz::engine::OpenOptions o;
    o.path = p;
    o.exclusive = true;
    tz::engine::OpenTable(o);
    tz::index::TagDef tag;
    tag.name = "C";
    tag.key = "C";
    if (!tz::index::MakeIndex({tag}, "")) std::abort();
    tz::engine::SetProductionIndex(true);
    tz::engine::CloseArea();
    return p;
  }();
  return path;
}

// Copies field n of the decoded record (length byte, characters) into out.
inline void EngineText(int n, std::string* out) {
  const uint8_t* p = tz::engine::FieldAddress(n);
  out->assign(reinterpret_cast<const char*>(p + 1), p[0]);
}

void BM_PhotoWalk(benchmark::State& state) {
  const std::string& path = PhotoPath();
  tz::EngineSession session(tz::dataset::DatasetStartup);
  tz::dataset::TTzDbf db;
  db.SetName("TzDb_Fotky");
  db.SetDbfFileName(path);
  db.SetExclusive(true);
  db.SetReadOnly(true);
  db.Open();
  std::string a, b, c, d;
  const char* names[4] = {"picname", "action", "place", "nums"};
  tz::dataset::DataField* fields[4] = {};

  auto engine_walk = [&] {
    tz::engine::ScopedArea area(db.WorkArea());
    uint64_t n = 0;
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
      EngineText(1, &a), EngineText(2, &b), EngineText(3, &c), EngineText(4, &d);
      benchmark::DoNotOptimize(a.data()), benchmark::DoNotOptimize(d.data());
      ++n;
    }
    return n;
  };
  auto component_walk = [&] {
    uint64_t n = 0;
    for (db.First(); !db.Eof(); db.Next()) {
      for (int k = 0; k < 4; ++k) fields[k] = db.FieldByName(names[k]);
      fields[0]->GetText(&a), fields[1]->GetText(&b), fields[2]->GetText(&c),
          fields[3]->GetText(&d);
      benchmark::DoNotOptimize(a.data()), benchmark::DoNotOptimize(d.data());
      ++n;
    }
    return n;
  };
  Compare(state, engine_walk, component_walk, "record");
}

void BM_RacerFind(benchmark::State& state) {
  const std::string& path = RacerPath();
  std::vector<std::string> keys;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<uint32_t> pick(0, kRecords - 1);
  for (int i = 0; i < kFinds; ++i) keys.push_back(bench::RacerNumber(pick(rng), kRecords));

  tz::EngineSession session(tz::dataset::DatasetStartup);
  tz::dataset::TTzDbf db;
  db.SetName("TzDb_Zav");
  db.SetDbfFileName(path);
  db.SetIndexList({"C,F,F,c", ""});
  db.SetExclusive(true);
  db.SetReadOnly(true);
  db.Open();
  std::string a, b;

  auto engine_finds = [&] {
    tz::engine::ScopedArea area(db.WorkArea());
    uint64_t found = 0;
    for (const std::string& k : keys) {
      found += tz::index::Find(k);
      EngineText(2, &a), EngineText(3, &b);
      benchmark::DoNotOptimize(a.data()), benchmark::DoNotOptimize(b.data());
    }
    return found;
  };
  auto component_finds = [&] {
    uint64_t found = 0;
    for (const std::string& k : keys) {
      found += db.Find(k);
      db.FieldByName("prijm")->GetText(&a);
      db.FieldByName("jmeno")->GetText(&b);
      benchmark::DoNotOptimize(a.data()), benchmark::DoNotOptimize(b.data());
    }
    return found;
  };
  Compare(state, engine_finds, component_finds, "find");
}

}  // namespace

BENCHMARK(BM_PhotoWalk)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK(BM_RacerFind)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK_MAIN();
