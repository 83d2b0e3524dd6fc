// Walking a 1,000,000-record photo table with GoTop/SKIP(1), reading the four
// fields from the decoded record: opened EXCLUSIVE (read-ahead allowed),
// opened shared (one read per step), against a plain loop that reads the
// file in 64 KiB blocks and copies each record (the floor), and against
// Debian's python3-dbfread iterating the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbf4.h"
#include "photogen.h"

namespace {

constexpr uint32_t kRecords = 1000000;

const std::string& TablePath() {
  static std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/tzbench_fotky.dbf";
    if (!bench::WritePhotoTable(p, kRecords)) std::abort();
    return p;
  }();
  return path;
}

void Walk(benchmark::State& state, bool exclusive) {
  tz::EngineStartup();
  tz::Select(1);
  tz::USE(TablePath() + (exclusive ? " EXCLUSIVE" : ""));
  char copy[4][40];
  int64_t records = 0;
  for (auto _ : state) {
    for (tz::GoTop(); !tz::dEOF(); tz::SKIP(1)) {
      for (int n = 1; n <= 4; ++n) {
        const uint8_t* addr = tz::FieldAddress(n);
        std::memcpy(copy[n - 1], addr + 1, addr[0]);
      }
      benchmark::DoNotOptimize(copy);
      ++records;
    }
  }
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tz::CloseAllAreas();
  tz::EngineShutdown();
}

void BM_WalkExclusive(benchmark::State& state) { Walk(state, true); }
void BM_WalkShared(benchmark::State& state) { Walk(state, false); }

void BM_RawBlocks(benchmark::State& state) {
  const uint16_t header_len = 32 + 32 * 4 + 1, rec_len = 76;
  std::vector<char> block(64 * 1024), record(rec_len);
  int64_t records = 0;
  for (auto _ : state) {
    int fd = ::open(TablePath().c_str(), O_RDONLY);
    ::lseek(fd, header_len, SEEK_SET);
    size_t have = 0, filled = 0;
    uint32_t left = kRecords;
    ssize_t got;
    while (left > 0 && (got = ::read(fd, block.data() + have, block.size() - have)) > 0) {
      filled = have + static_cast<size_t>(got);
      size_t pos = 0;
      while (left > 0 && filled - pos >= rec_len) {
        std::memcpy(record.data(), block.data() + pos, rec_len);
        benchmark::DoNotOptimize(record.data());
        pos += rec_len;
        --left;
        ++records;
      }
      have = filled - pos;
      std::memmove(block.data(), block.data() + pos, have);
    }
    ::close(fd);
  }
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PythonDbfread(benchmark::State& state) {
  std::string cmd =
      "/usr/bin/python3 -c \"import dbfread,sys\n"
      "n=0\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp852'):\n"
      "    n+=1\n"
      "assert n==" + std::to_string(kRecords) + "\" " + TablePath();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("python3-dbfread failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_RawBlocks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WalkExclusive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WalkShared)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PythonDbfread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
