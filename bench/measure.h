// How every figure of the benchmarks is taken: the figure and its floor run
// in the same program, one warm-up pass each first, then in turns, so that
// a disturbance of the machine falls on both; each is reported as the
// median of its passes.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

constexpr int kPasses = 5;

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename Work>
double Time(Work&& work) {
  const double t0 = Now();
  work();
  return Now() - t0;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Figure {
  double seconds = 0;  // median of the subject's passes
  double floor = 0;    // median of the floor's passes
};

// A warm-up pass of each, then `passes` passes of each in turns. Each
// callable answers the seconds of the part it times (preparation such as
// opening an index stays outside).
template <typename Subject, typename Floor>
Figure MeasureAgainstFloor(Subject&& subject, Floor&& floor, int passes = kPasses) {
  subject();
  floor();
  std::vector<double> s, f;
  for (int i = 0; i < passes; ++i) {
    s.push_back(subject());
    f.push_back(floor());
  }
  return {Median(s), Median(f)};
}

// A warm-up pass, then the median of `passes` passes.
template <typename Subject>
double MeasureAlone(Subject&& subject, int passes = kPasses) {
  subject();
  std::vector<double> s;
  for (int i = 0; i < passes; ++i) s.push_back(subject());
  return Median(s);
}

// The figure as the benchmark's time (manual time) and as counters: per
// item in nanoseconds (`unit`, e.g. "ns_per_record"; `scale` 1e3 for a
// unit in milliseconds), the floor per item and the ratio.
inline void Report(benchmark::State& state, const Figure& f, double items, const std::string& unit,
                   double scale = 1e9) {
  state.SetIterationTime(f.seconds);
  state.counters[unit] = f.seconds / items * scale;
  state.counters["floor_" + unit] = f.floor / items * scale;
  state.counters["x_floor"] = f.floor > 0 ? f.seconds / f.floor : 0;
}

}  // namespace bench
