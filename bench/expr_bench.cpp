// Evaluating a key expression and a condition for every record of a
// 1,000,000-record racer table in the engine's navigation loop (GoTop,
// SKIP(1), opened EXCLUSIVE), against the same loop that only navigates.
// Reported per record: the navigation step (nav_ns), the evaluation's
// overhead (eval_ns = loop with evaluation - loop without), their ratio
// (eval_per_nav, goal below 1), and the heap allocations per evaluation
// counted by a replaced global allocator (goal 0). A third figure
// evaluates on one record without navigating.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "tablegen.h"
#include "common/error_state.h"
#include "index/session.h"
#include "parser/parser.h"

#include "alloc_counter.h"  // the counting allocator of this program

namespace {

constexpr uint32_t kRecords = 1000000;

// The racer table's layout: c C5, prijm C15, jmeno C15, prezd C15,
// mesto C20, trid C8, typvozu C34; every 50th record deleted.
bool WriteRacerTable(const std::string& path) {
  static const char* names[] = {"Novak", "Svoboda", "Dvorak", "Cerny", "Prochazka", "Kucera"};
  static const char* classes[] = {"A1", "A2", "N", "H"};
  return bench::WriteCharTable(
      path,
      {{"C", 5}, {"PRIJM", 15}, {"JMENO", 15}, {"PREZD", 15}, {"MESTO", 20}, {"TRID", 8},
       {"TYPVOZU", 34}},
      kRecords, [](uint32_t i, char* rec) {
        if (i % 50 == 0) rec[0] = '*';
        bench::PutText(rec + 1, std::to_string(i % 99999 + 1), 5);
        bench::PutText(rec + 6, names[i % 6], 15);
        bench::PutText(rec + 1 + 5 + 15 + 15 + 15 + 20, classes[(i / 3) % 4], 8);
      });
}

const std::string& TablePath() {
  static std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/tzbench_zav.dbf";
    if (!WriteRacerTable(p)) std::abort();
    return p;
  }();
  return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void InNavigationLoop(benchmark::State& state, const char* text) {
  tz::EngineSession session;
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + " EXCLUSIVE");
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr(text);
  if (e == nullptr) {
    state.SkipWithError("the expression does not compile");
    return;
  }
  double nav = 0, with_eval = 0;
  uint64_t allocations = 0, evaluations = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1))
      benchmark::DoNotOptimize(tz::engine::RecNo());
    nav += Seconds(start);

    start = std::chrono::steady_clock::now();
    const uint64_t before = g_allocations.load();
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
      benchmark::DoNotOptimize(tz::parser::EvaluateExpr(e));
      ++evaluations;
    }
    allocations += g_allocations.load() - before;
    with_eval += Seconds(start);
    state.SetIterationTime(Seconds(start));
  }
  const double n = static_cast<double>(evaluations);
  state.counters["nav_ns"] = nav / n * 1e9;
  state.counters["eval_ns"] = (with_eval - nav) / n * 1e9;
  state.counters["eval_per_nav"] = (with_eval - nav) / nav;
  state.counters["allocs_per_eval"] = static_cast<double>(allocations) / n;
  tz::parser::FreeExpr(e);
}

void BM_KeyInNavigationLoop(benchmark::State& state) {
  InNavigationLoop(state, "UPPER(PRIJM)+STR(VAL(C),5)");
}
void BM_ConditionInNavigationLoop(benchmark::State& state) {
  InNavigationLoop(state, "TRID = \"A1\" .AND. .NOT. DELETED()");
}

// The evaluation alone, on the first record.
void BM_KeyOnOneRecord(benchmark::State& state) {
  tz::EngineSession session;
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + " EXCLUSIVE");
  tz::parser::CompiledExpr* e = tz::parser::AssignExpr("UPPER(PRIJM)+STR(VAL(C),5)");
  const uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(tz::parser::EvaluateExpr(e));
  state.counters["allocs_per_eval"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  tz::parser::FreeExpr(e);
}

}  // namespace

BENCHMARK(BM_KeyInNavigationLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_ConditionInNavigationLoop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(BM_KeyOnOneRecord);
BENCHMARK_MAIN();
