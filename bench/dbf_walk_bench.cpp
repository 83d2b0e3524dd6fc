// Walking a 1,000,000-record photo table in record order with GoTop and
// SKIP(1), taking the four field values from the decoded record, with the
// whole engine started as the application starts it (index engine, parser
// and memo unit attached):
//   - opened EXCLUSIVE (read-ahead allowed), against the floor of that
//     work: the file read in 64 KiB blocks of whole records, each record
//     translated from the OEM to the ANSI code page (bytes above 127
//     through the code-page table, plain ASCII eight bytes at a time) and
//     its four field values copied out;
//   - opened shared (one read per step), against the same work with one
//     read per record;
//   - for comparison, Debian's python3-dbfread iterating a 100,000-record
//     table of the same layout.
// Each figure and its floor are measured in this run, warm, in turns; the
// median of five passes is reported (see measure.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "index/session.h"
#include "measure.h"
#include "photogen.h"
#include "platform/codepage.h"

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kPythonRecords = 100000;
constexpr size_t kHeaderLen = 32 + 32 * 4 + 1;
constexpr size_t kRecLen = 76;
constexpr size_t kFieldOffset[4] = {1, 11, 23, 41};
constexpr size_t kFieldLen[4] = {10, 12, 18, 35};

std::string TempPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

const std::string& TablePath() {
  static std::string path = [] {
    std::string p = TempPath("tzbench_fotky.dbf");
    if (!bench::WritePhotoTable(p, kRecords)) std::abort();
    return p;
  }();
  return path;
}

using Copy = std::array<std::array<char, 40>, 4>;

// What a caller does with a field's value once it has it, the same on both
// sides: its first and last bytes go into a sum.
inline void Use(const char* value, size_t len, uint64_t& sum) {
  sum += static_cast<uint8_t>(value[0]) + static_cast<uint8_t>(value[len - 1]);
}

// The engine's walk: every record visited; after each step the four field
// values stand in the decoded record (the engine's copy of them for the
// caller), where the caller takes them.
int64_t EngineWalk(uint64_t& sum) {
  int64_t records = 0;
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    for (int n = 1; n <= 4; ++n) {
      const uint8_t* addr = tz::engine::FieldAddress(n);
      Use(reinterpret_cast<const char*>(addr + 1), addr[0], sum);
    }
    ++records;
  }
  benchmark::DoNotOptimize(sum);
  return records;
}

// The OEM -> ANSI table of the code pages in force.
std::array<uint8_t, 256> OemToAnsiTable() {
  std::array<char, 256> t;
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<char>(i);
  plat::OemToAnsiBuf(t.data(), t.size());
  std::array<uint8_t, 256> out;
  std::memcpy(out.data(), t.data(), out.size());
  return out;
}

// The least a reader must do to a record: the bytes above 127 through the
// table, plain ASCII passed over eight bytes at a time.
inline void Translate(const std::array<uint8_t, 256>& table, char* data, size_t len) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    if ((word & kHigh) == 0) continue;
    for (size_t k = i; k < i + 8; ++k) {
      data[k] = static_cast<char>(table[static_cast<uint8_t>(data[k])]);
    }
  }
  for (; i < len; ++i) data[i] = static_cast<char>(table[static_cast<uint8_t>(data[i])]);
}

// The four field values copied out of the record, where the caller takes
// them.
inline void CopyFields(const char* record, Copy& copy, uint64_t& sum) {
  for (int n = 0; n < 4; ++n) std::memcpy(copy[n].data(), record + kFieldOffset[n], kFieldLen[n]);
  benchmark::DoNotOptimize(copy);
  for (int n = 0; n < 4; ++n) Use(copy[n].data(), kFieldLen[n], sum);
}

// The floor: `per_read` whole records per read, each translated and its
// fields copied out.
int64_t FloorWalk(const std::array<uint8_t, 256>& table, size_t per_read, Copy& copy,
                  uint64_t& sum) {
  std::vector<char> block(per_read * kRecLen);
  const int fd = ::open(TablePath().c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  int64_t records = 0;
  for (uint32_t first = 0; first < kRecords;) {
    const size_t want = std::min<size_t>(per_read, kRecords - first) * kRecLen;
    const off_t at = static_cast<off_t>(kHeaderLen + static_cast<size_t>(first) * kRecLen);
    const ssize_t got = ::pread(fd, block.data(), want, at);
    if (got < static_cast<ssize_t>(kRecLen)) break;
    const size_t n = static_cast<size_t>(got) / kRecLen;
    for (size_t r = 0; r < n; ++r) {
      char* rec = block.data() + r * kRecLen;
      Translate(table, rec + 1, kRecLen - 1);
      CopyFields(rec, copy, sum);
      ++records;
    }
    first += static_cast<uint32_t>(n);
  }
  ::close(fd);
  return records;
}

void Walk(benchmark::State& state, bool exclusive) {
  tz::EngineSession session;
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + (exclusive ? " EXCLUSIVE" : ""));
  const std::array<uint8_t, 256> table = OemToAnsiTable();
  const size_t per_read = exclusive ? 64 * 1024 / kRecLen : 1;
  Copy copy{};
  uint64_t engine_sum = 0, floor_sum = 0;
  int64_t walked = 0, floored = 0;
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [&] { return bench::Time([&] { walked = EngineWalk(engine_sum); }); },
        [&] { return bench::Time([&] { floored = FloorWalk(table, per_read, copy, floor_sum); }); });
    bench::Report(state, f, kRecords, "ns_per_record");
  }
  if (walked != kRecords || floored != kRecords) state.SkipWithError("short walk");
  if (engine_sum != floor_sum) state.SkipWithError("the walks read different values");
  tz::engine::CloseAllAreas();
}

void BM_WalkExclusive(benchmark::State& state) { Walk(state, true); }
void BM_WalkShared(benchmark::State& state) { Walk(state, false); }

void BM_PythonDbfread(benchmark::State& state) {
  const std::string path = TempPath("tzbench_fotky_small.dbf");
  if (!bench::WritePhotoTable(path, kPythonRecords)) std::abort();
  const std::string cmd =
      "/usr/bin/python3 -c \"import dbfread,sys\n"
      "n=0\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp852'):\n"
      "    n+=1\n"
      "assert n==" + std::to_string(kPythonRecords) + "\" " + path;
  bool failed = false;
  for (auto _ : state) {
    const double seconds = bench::MeasureAlone(
        [&] { return bench::Time([&] { failed |= std::system(cmd.c_str()) != 0; }); });
    state.SetIterationTime(seconds);
    state.counters["ns_per_record"] = seconds / kPythonRecords * 1e9;
  }
  if (failed) state.SkipWithError("python3-dbfread failed");
}

}  // namespace

BENCHMARK(BM_WalkExclusive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WalkShared)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PythonDbfread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
