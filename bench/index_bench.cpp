// The index engine on a 1,000,000-record racer table, each figure next to
// its floor, both measured in this run, warm, in turns, as the median of
// five passes (see measure.h):
//   - MakeIndex of one tag on c, and of three tags (c,
//     UPPER(PRIJM)+UPPER(JMENO), VAL(C)), against sorting the same (key,
//     record) pairs in memory with std::sort and writing a file of the
//     built size; with the heap's peak during a build;
//   - 100,000 random Find calls on the exclusive table against
//     std::lower_bound over the same keys in memory plus copying the found
//     record out of an in-memory image of the table;
//   - a walk in key order (GoTop/SKIP(1)) against the physical walk of the
//     same records (a copy of the table, so that the index stays open) with
//     the same field read, opened exclusive and shared (the shared walks
//     cover the first 100,000 steps: one read per step is slow by design);
//   - the shared key-order walk (100,000 steps) and 100,000 shared finds,
//     each inside a read run, against the same on an exclusive copy of the
//     table, which holds its records in memory or reads one per step.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "measure.h"
#include "racergen.h"

// ---- Heap accounting: live bytes and their peak --------------------------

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
constexpr int64_t kSharedSteps = 100000;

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
    static tz::EngineSession* session = new tz::EngineSession();  // lives as long as the process
    (void)session;
    return true;
  }();
  (void)started;
}

void OpenTable(bool exclusive) {
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + (exclusive ? " EXCLUSIVE" : ""));
  if (tz::ErrorCode() != 0) std::abort();
}

std::vector<tz::index::TagDef> OneTag() { return {{"C", "c", "", false, false}}; }
std::vector<tz::index::TagDef> ThreeTags() {
  return {{"C", "c", "", false, false},
          {"NAME", "UPPER(PRIJM)+UPPER(JMENO)", "", false, false},
          {"NUM", "VAL(C)", "", false, false}};
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// An index with the one tag on c beside the table (built once).
void EnsureIndex() {
  static bool built = [] {
    Start();
    OpenTable(true);
    const bool ok = tz::index::MakeIndex(OneTag(), IndexPath());
    tz::engine::CloseAllAreas();
    return ok;
  }();
  if (!built) std::abort();
}

// ---- Build -----------------------------------------------------------------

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

// The floor of a build: the pairs of every tag sorted with std::sort, then
// a file of the built size written.
struct BuildFloor {
  using Key5 = std::array<char, 5>;
  using Key30 = std::array<char, 30>;
  std::vector<std::pair<Key5, uint32_t>> c;
  std::vector<std::pair<Key30, uint32_t>> names;
  std::vector<std::pair<double, uint32_t>> nums;

  explicit BuildFloor(bool three) {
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
  }
  void Run(uint64_t size) const {
    SortPairs(c);
    if (!names.empty()) SortPairs(names);
    if (!nums.empty()) SortPairs(nums);
    WriteFileOfSize(size);
  }
};

void Build(benchmark::State& state, const std::vector<tz::index::TagDef>& defs) {
  Start();
  OpenTable(true);
  const BuildFloor floor(defs.size() > 1);
  const std::string path = Folder() + "/build.mdx";
  uint64_t size = 0;
  int64_t peak = 0;
  bool ok = true;
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [&] {
          const int64_t before = g_live.load();
          g_peak = before;
          const double t = bench::Time([&] { ok &= tz::index::MakeIndex(defs, path); });
          peak = std::max(peak, g_peak.load() - before);
          size = FileSize(path);
          return t;
        },
        [&] { return bench::Time([&] { floor.Run(size); }); });
    bench::Report(state, f, 1, "ms_per_build", 1e3);
  }
  if (!ok) state.SkipWithError("MakeIndex failed");
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["heap_peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["max_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  tz::engine::CloseAllAreas();
  ::unlink(path.c_str());
}

void BM_MakeIndexOneTag(benchmark::State& state) { Build(state, OneTag()); }
void BM_MakeIndexThreeTags(benchmark::State& state) { Build(state, ThreeTags()); }

// ---- Find --------------------------------------------------------------------

std::vector<std::string> FindTexts() {
  std::mt19937 rng(42);
  std::uniform_int_distribution<uint32_t> pick(0, kRecords - 1);
  std::vector<std::string> texts;
  for (int i = 0; i < kFinds; ++i) texts.push_back(bench::RacerNumber(pick(rng), kRecords));
  return texts;
}

// The floor of Find: the sorted (key, record) pairs and the table's records
// in memory; a lookup is a lower bound and a copy of the record it names.
struct FindFloor {
  using Key = std::array<char, 5>;
  std::vector<std::pair<Key, uint32_t>> keys;
  std::vector<Key> wanted;
  std::vector<char> records;
  size_t rec_len = 0;

  FindFloor() {
    for (uint32_t i = 0; i < kRecords; ++i) {
      Key k;
      std::memcpy(k.data(), Pad(bench::RacerNumber(i, kRecords), 5).data(), 5);
      keys.emplace_back(k, i + 1);
    }
    std::sort(keys.begin(), keys.end());
    for (const std::string& t : FindTexts()) {
      Key k;
      std::memcpy(k.data(), Pad(t, 5).data(), 5);
      wanted.push_back(k);
    }
    const int fd = ::open(TablePath().c_str(), O_RDONLY);
    uint8_t header[12];
    if (fd < 0 || ::pread(fd, header, sizeof header, 0) != sizeof header) std::abort();
    const size_t header_len = header[8] | (header[9] << 8);
    rec_len = header[10] | (header[11] << 8);
    records.resize(rec_len * kRecords);
    if (::pread(fd, records.data(), records.size(), static_cast<off_t>(header_len)) !=
        static_cast<ssize_t>(records.size())) {
      std::abort();
    }
    ::close(fd);
  }
  int Run() const {
    std::vector<char> record(rec_len);
    int found = 0;
    for (const Key& k : wanted) {
      auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(k, uint32_t{0}));
      if (it == keys.end() || it->first != k) continue;
      std::memcpy(record.data(), records.data() + (it->second - 1) * rec_len, rec_len);
      benchmark::DoNotOptimize(record.data());
      ++found;
    }
    return found;
  }
};

// read_ahead false: the table's read-ahead block is switched off, so that
// every record is read from the file on its own.
void FindBench(benchmark::State& state, bool read_ahead) {
  EnsureIndex();
  const FindFloor floor;
  OpenTable(true);
  tz::engine::CurrentTable()->read_ahead = read_ahead;
  if (!tz::index::SetIndexTo(IndexPath())) {
    state.SkipWithError("no index");
    return;
  }
  const std::vector<std::string> texts = FindTexts();
  int found = 0, floor_found = 0;
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [&] {
          return bench::Time([&] {
            found = 0;
            for (const std::string& t : texts) found += tz::index::Find(t) ? 1 : 0;
          });
        },
        [&] { return bench::Time([&] { floor_found = floor.Run(); }); });
    bench::Report(state, f, kFinds, "ns_per_find");
  }
  if (found != kFinds || floor_found != kFinds) state.SkipWithError("not all found");
  tz::engine::CloseAllAreas();
}

void BM_Find(benchmark::State& state) { FindBench(state, true); }
void BM_FindRecordReads(benchmark::State& state) { FindBench(state, false); }

// ---- Walks -------------------------------------------------------------------

// Up to `steps` steps from GoTop, the first field copied out of each record.
int64_t WalkSteps(int64_t steps) {
  char copy[8];
  int64_t records = 0;
  for (tz::engine::GoTop(); !tz::engine::dEOF() && records < steps; tz::engine::SKIP(1)) {
    const uint8_t* addr = tz::engine::FieldAddress(1);
    std::memcpy(copy, addr + 1, 5);
    benchmark::DoNotOptimize(copy);
    ++records;
  }
  return records;
}

// The walk of work area 1 (inside a read run, as a walking program holds
// one on a shared table) against the same walk of work area 2.
void WalkAreas(benchmark::State& state, int64_t steps) {
  int64_t first = 0, second = 0;
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [&] {
          tz::engine::Select(1);
          return bench::Time([&] {
            const tz::index::SharedReadRun run;
            first = WalkSteps(steps);
          });
        },
        [&] {
          tz::engine::Select(2);
          return bench::Time([&] { second = WalkSteps(steps); });
        });
    bench::Report(state, f, static_cast<double>(steps), "ns_per_record");
  }
  if (first != steps || second != steps) state.SkipWithError("short walk");
}

// A byte-for-byte copy of the table, walked physically in a second work
// area while the first keeps its index open and warm.
std::string CopyPath() {
  static std::string path = [] {
    const std::string to = Folder() + "/zav_copy.dbf";
    std::vector<char> bytes(FileSize(TablePath()));
    const int in = ::open(TablePath().c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (in < 0 || out < 0 ||
        ::read(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    ::close(in);
    ::close(out);
    return to;
  }();
  return path;
}

// A walk in key order (work area 1, the table with its index) against the
// physical walk of the same records (work area 2, a copy of the table
// without index). read_ahead false: the exclusive tables' read-ahead blocks
// are switched off for both (one read per record, as a shared table does).
void KeyOrderWalk(benchmark::State& state, bool exclusive, int64_t steps, bool read_ahead = true) {
  EnsureIndex();
  const std::string copy = CopyPath();
  for (int area : {1, 2}) {
    tz::engine::Select(area);
    tz::engine::USE((area == 1 ? TablePath() : copy) + (exclusive ? " EXCLUSIVE" : ""));
    if (tz::ErrorCode() != 0) std::abort();
    tz::engine::CurrentTable()->read_ahead = exclusive && read_ahead;
  }
  tz::engine::Select(1);
  if (!tz::index::SetIndexTo(IndexPath())) {
    state.SkipWithError("no index");
    return;
  }
  WalkAreas(state, steps);
  {
    // The large pages the process holds (the table image a key-order walk
    // jumps through): a figure taken without them is told apart.
    FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "AnonHugePages:", 14) == 0) state.counters["huge_kB"] = std::atof(line + 14);
    }
    if (f) std::fclose(f);
  }
  tz::engine::CloseAllAreas();
}

void BM_WalkKeyOrderExclusive(benchmark::State& state) {
  KeyOrderWalk(state, true, kRecords);
}
void BM_WalkKeyOrderExclusiveRecordReads(benchmark::State& state) {
  KeyOrderWalk(state, true, kSharedSteps, false);
}
void BM_WalkKeyOrderShared(benchmark::State& state) { KeyOrderWalk(state, false, kSharedSteps); }

// ---- Shared against exclusive --------------------------------------------------

// Work area 1 holds the table shared with its index; work area 2 the copy
// of the table with an index of its own, exclusively. The same walk or the
// same finds run on both in turns, the shared side inside a read run as a
// walking program holds one. exclusive_read_ahead false: the exclusive side
// reads one record per step from the file, as the shared side must.
std::string CopyIndexPath() { return Folder() + "/zav_copy.mdx"; }

void OpenSharedAndExclusive(bool exclusive_read_ahead) {
  static bool built = [] {
    EnsureIndex();
    tz::engine::Select(2);
    tz::engine::USE(CopyPath() + " EXCLUSIVE");
    const bool ok = tz::ErrorCode() == 0 && tz::index::MakeIndex(OneTag(), CopyIndexPath());
    tz::engine::CloseAllAreas();
    return ok;
  }();
  if (!built) std::abort();
  const std::pair<std::string, std::string> sides[] = {{TablePath(), IndexPath()},
                                                       {CopyPath() + " EXCLUSIVE", CopyIndexPath()}};
  for (int area : {1, 2}) {
    tz::engine::Select(area);
    tz::engine::USE(sides[area - 1].first);
    if (tz::ErrorCode() != 0 || !tz::index::SetIndexTo(sides[area - 1].second)) std::abort();
    if (area == 2) tz::engine::CurrentTable()->read_ahead = exclusive_read_ahead;
  }
}

void SharedWalk(benchmark::State& state, bool exclusive_read_ahead) {
  OpenSharedAndExclusive(exclusive_read_ahead);
  WalkAreas(state, kSharedSteps);
  tz::engine::CloseAllAreas();
}

void SharedFind(benchmark::State& state, bool exclusive_read_ahead) {
  OpenSharedAndExclusive(exclusive_read_ahead);
  const std::vector<std::string> texts = FindTexts();
  int shared = 0, exclusive = 0;
  const auto finds = [&](int area, bool run, int* found) {
    tz::engine::Select(area);
    return bench::Time([&] {
      std::unique_ptr<tz::index::SharedReadRun> held;
      if (run) held = std::make_unique<tz::index::SharedReadRun>();
      *found = 0;
      for (const std::string& t : texts) *found += tz::index::Find(t) ? 1 : 0;
    });
  };
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor([&] { return finds(1, true, &shared); },
                                                       [&] { return finds(2, false, &exclusive); });
    bench::Report(state, f, kFinds, "ns_per_find");
  }
  if (shared != kFinds || exclusive != kFinds) state.SkipWithError("not all found");
  tz::engine::CloseAllAreas();
}

void BM_WalkKeyOrderSharedVsExclusive(benchmark::State& state) { SharedWalk(state, true); }
void BM_WalkKeyOrderSharedVsExclusiveRecordReads(benchmark::State& state) {
  SharedWalk(state, false);
}
void BM_FindSharedVsExclusive(benchmark::State& state) { SharedFind(state, true); }
void BM_FindSharedVsExclusiveRecordReads(benchmark::State& state) { SharedFind(state, false); }

}  // namespace

#define TZ_FIGURE(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()
TZ_FIGURE(BM_MakeIndexOneTag);
TZ_FIGURE(BM_MakeIndexThreeTags);
TZ_FIGURE(BM_Find);
TZ_FIGURE(BM_FindRecordReads);
TZ_FIGURE(BM_WalkKeyOrderExclusive);
TZ_FIGURE(BM_WalkKeyOrderExclusiveRecordReads);
TZ_FIGURE(BM_WalkKeyOrderShared);
TZ_FIGURE(BM_WalkKeyOrderSharedVsExclusive);
TZ_FIGURE(BM_WalkKeyOrderSharedVsExclusiveRecordReads);
TZ_FIGURE(BM_FindSharedVsExclusive);
TZ_FIGURE(BM_FindSharedVsExclusiveRecordReads);
BENCHMARK_MAIN();
