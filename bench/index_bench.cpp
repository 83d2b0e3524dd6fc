// The index engine on a 1,000,000-record racer table, each figure next to
// its floor measured in the same run:
//   - MakeIndex of one tag on c, and of three tags (c,
//     UPPER(PRIJM)+UPPER(JMENO), VAL(C)), against sorting the same (key,
//     record) pairs in memory with std::sort and writing a file of the same
//     size; with the heap's peak during the build;
//   - 100,000 random Find calls against std::lower_bound over the sorted
//     keys in memory;
//   - a full walk in key order (GoTop/SKIP(1)) against the physical walk of
//     the same table, opened exclusive and shared.
// The ratio counters (x_floor) sit on the second benchmark of each pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/dbf4.h"
#include "engine/tzcommon.h"
#include "index/tzndx.h"
#include "parser/TzParser.h"
#include "racergen.h"

// ---- Heap accounting: live bytes and their peak while counting is on ------

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t live = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void Release(void* p) {
  if (p == nullptr) return;
  g_live -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr int kFinds = 100000;

std::map<std::string, double> g_seconds;  // figure name -> seconds per iteration

const std::string& Folder() {
  static std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tzbench_index";
  }();
  return folder;
}
std::string TablePath() { return Folder() + "/zav.dbf"; }
std::string IndexPath() { return Folder() + "/zav.mdx"; }

void Start() {
  static bool started = [] {
    ::mkdir(Folder().c_str(), 0700);
    if (!bench::WriteRacerTable(TablePath(), kRecords)) std::abort();
    tz::EngineStartup();
    tz::ParserInit();
    tz::IndexInit();
    return true;
  }();
  (void)started;
}

void OpenTable(bool exclusive) {
  tz::Select(1);
  tz::USE(TablePath() + (exclusive ? " EXCLUSIVE" : ""));
  if (tz::ErrorCode() != 0) std::abort();
}

std::vector<tz::TagDef> OneTag() { return {{"C", "c", "", false, false}}; }
std::vector<tz::TagDef> ThreeTags() {
  return {{"C", "c", "", false, false},
          {"NAME", "UPPER(PRIJM)+UPPER(JMENO)", "", false, false},
          {"NUM", "VAL(C)", "", false, false}};
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t g_size_one = 0, g_size_three = 0;

void Build(benchmark::State& state, const std::vector<tz::TagDef>& defs, const char* name,
           uint64_t* size) {
  Start();
  OpenTable(true);
  double total = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = g_live.load();
    g_peak = before;
    const double t0 = Now();
    if (!tz::MakeIndex(defs, IndexPath())) state.SkipWithError("MakeIndex failed");
    total += Now() - t0;
    peak = std::max(peak, g_peak.load() - before);
  }
  g_seconds[name] = total / static_cast<double>(state.iterations());
  *size = FileSize(IndexPath());
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["heap_peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["max_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(*size) / (1024.0 * 1024.0);
  tz::CloseAllAreas();
}

// The floor of a build: the pairs of every tag sorted with std::sort, then
// a file of the built size written.
template <typename Key>
void SortPairs(std::vector<std::pair<Key, uint32_t>> pairs) {
  std::sort(pairs.begin(), pairs.end());
  benchmark::DoNotOptimize(pairs.data());
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

void WriteFileOfSize(uint64_t size) {
  std::vector<char> block(64 * 1024, 0);
  const std::string path = Folder() + "/floor.bin";
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  for (uint64_t done = 0; done < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
    done += n;
  }
  ::close(fd);
  ::unlink(path.c_str());
}

void BuildFloor(benchmark::State& state, bool three, const char* figure, uint64_t size) {
  using Key5 = std::array<char, 5>;
  using Key30 = std::array<char, 30>;
  std::vector<std::pair<Key5, uint32_t>> c;
  std::vector<std::pair<Key30, uint32_t>> names;
  std::vector<std::pair<double, uint32_t>> nums;
  for (uint32_t i = 0; i < kRecords; ++i) {
    const std::string n = Pad(bench::RacerNumber(i, kRecords), 5);
    Key5 k;
    std::memcpy(k.data(), n.data(), 5);
    c.emplace_back(k, i + 1);
    if (three) {
      const std::string s =
          Upper(Pad(bench::RacerName(i, 1), 15)) + Upper(Pad(bench::RacerName(i, 2), 15));
      Key30 k30;
      std::memcpy(k30.data(), s.data(), 30);
      names.emplace_back(k30, i + 1);
      nums.emplace_back(std::atof(n.c_str()), i + 1);
    }
  }
  double total = 0;
  for (auto _ : state) {
    const double t0 = Now();
    SortPairs(c);
    if (three) {
      SortPairs(names);
      SortPairs(nums);
    }
    WriteFileOfSize(size);
    total += Now() - t0;
  }
  const double floor = total / static_cast<double>(state.iterations());
  state.counters["x_floor"] = g_seconds[figure] / floor;
}

void BM_MakeIndexOneTag(benchmark::State& state) { Build(state, OneTag(), "build1", &g_size_one); }
void BM_MakeIndexOneTagFloor(benchmark::State& state) {
  BuildFloor(state, false, "build1", g_size_one);
}
void BM_MakeIndexThreeTags(benchmark::State& state) {
  Build(state, ThreeTags(), "build3", &g_size_three);
}
void BM_MakeIndexThreeTagsFloor(benchmark::State& state) {
  BuildFloor(state, true, "build3", g_size_three);
}

std::vector<std::string> FindTexts() {
  std::mt19937 rng(42);
  std::uniform_int_distribution<uint32_t> pick(0, kRecords - 1);
  std::vector<std::string> texts;
  for (int i = 0; i < kFinds; ++i) texts.push_back(bench::RacerNumber(pick(rng), kRecords));
  return texts;
}

// read_ahead false: the table's read-ahead block is switched off, so that
// every record is read on its own (random access).
void FindBench(benchmark::State& state, bool read_ahead) {
  Start();
  OpenTable(true);
  tz::CurrentTable()->read_ahead = read_ahead;
  if (!tz::MakeIndex(OneTag(), IndexPath()) || !tz::SetIndexTo(IndexPath())) {
    state.SkipWithError("no index");
    return;
  }
  const std::vector<std::string> texts = FindTexts();
  double total = 0;
  int found = 0;
  for (auto _ : state) {
    const double t0 = Now();
    for (const std::string& t : texts) found += tz::Find(t) ? 1 : 0;
    total += Now() - t0;
  }
  if (found != kFinds * static_cast<int>(state.iterations())) state.SkipWithError("not all found");
  const double seconds = total / static_cast<double>(state.iterations());
  if (read_ahead) g_seconds["find"] = seconds;
  state.counters["ns_per_find"] = seconds / kFinds * 1e9;
  tz::CloseAllAreas();
}

void BM_Find(benchmark::State& state) { FindBench(state, true); }
void BM_FindRecordReads(benchmark::State& state) { FindBench(state, false); }

void BM_FindFloor(benchmark::State& state) {
  std::vector<std::array<char, 5>> keys;
  for (uint32_t i = 0; i < kRecords; ++i) {
    std::array<char, 5> k;
    std::memcpy(k.data(), Pad(bench::RacerNumber(i, kRecords), 5).data(), 5);
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::array<char, 5>> wanted;
  for (const std::string& t : FindTexts()) {
    std::array<char, 5> k;
    std::memcpy(k.data(), Pad(t, 5).data(), 5);
    wanted.push_back(k);
  }
  double total = 0;
  for (auto _ : state) {
    const double t0 = Now();
    for (const auto& k : wanted) {
      auto it = std::lower_bound(keys.begin(), keys.end(), k);
      benchmark::DoNotOptimize(it);
    }
    total += Now() - t0;
  }
  const double floor = total / static_cast<double>(state.iterations());
  state.counters["ns_per_lookup"] = floor / kFinds * 1e9;
  state.counters["x_floor"] = g_seconds["find"] / floor;
}

// read_ahead false: the exclusive table's read-ahead block is switched off
// (one read per record, as a shared table does).
void Walk(benchmark::State& state, bool exclusive, bool keyed, bool read_ahead = true) {
  Start();
  OpenTable(exclusive);
  if (!read_ahead) tz::CurrentTable()->read_ahead = false;
  if (keyed && !tz::SetIndexTo(IndexPath())) {
    state.SkipWithError("no index");
    return;
  }
  double total = 0;
  int64_t records = 0;
  char copy[8];
  for (auto _ : state) {
    const double t0 = Now();
    for (tz::GoTop(); !tz::dEOF(); tz::SKIP(1)) {
      const uint8_t* addr = tz::FieldAddress(1);
      std::memcpy(copy, addr + 1, 5);
      benchmark::DoNotOptimize(copy);
      ++records;
    }
    total += Now() - t0;
  }
  if (records != static_cast<int64_t>(kRecords) * state.iterations())
    state.SkipWithError("short walk");
  const double seconds = total / static_cast<double>(state.iterations());
  const std::string physical = exclusive ? "walk_excl" : "walk_shared";
  if (!keyed) {
    g_seconds[physical] = seconds;
  } else {
    state.counters["x_floor"] = seconds / g_seconds[physical];
  }
  state.counters["ns_per_record"] = seconds / kRecords * 1e9;
  tz::CloseAllAreas();
}

void BM_WalkPhysicalExclusive(benchmark::State& state) { Walk(state, true, false); }
void BM_WalkKeyOrderExclusive(benchmark::State& state) { Walk(state, true, true); }
void BM_WalkKeyOrderExclusiveRecordReads(benchmark::State& state) {
  Walk(state, true, true, false);
}
void BM_WalkPhysicalShared(benchmark::State& state) { Walk(state, false, false); }
void BM_WalkKeyOrderShared(benchmark::State& state) { Walk(state, false, true); }

}  // namespace

BENCHMARK(BM_MakeIndexOneTag)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MakeIndexOneTagFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MakeIndexThreeTags)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MakeIndexThreeTagsFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindRecordReads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkPhysicalExclusive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WalkKeyOrderExclusive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WalkKeyOrderExclusiveRecordReads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WalkPhysicalShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WalkKeyOrderShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
