// Arbitrary bytes as the memo file of a small fixed table: every memo of
// the table is read as lines, as a whole text and as a stream, then memos
// are rewritten (through the free list where the file has one) and must
// read back exactly. Any crash, hang, out-of-bounds access or memo that
// does not read back is a finding; engine errors are expected.
//
// Input: byte 0 chooses the layout (bits 0-1: dBASE III, dBASE IV, FoxPro),
// shared or exclusive use (bit 2) and text conversion (bit 3); bytes 1-4
// are the last record's memo reference; the rest is the memo file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/session.h"
#include "memo/memo.h"

namespace {

std::string Stem() {
  static std::string stem = "/tmp/tzmemofuzz_" + std::to_string(::getpid());
  return stem;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// NAME C5, NOTES M10; records referring to blocks 1, 2, 8 and `last`.
std::string Table(uint8_t version, int32_t last) {
  const int32_t refs[] = {1, 2, 8, last};
  std::string s(32 + 64 + 1, '\0');
  s[0] = static_cast<char>(version);
  s[4] = 4;
  s[8] = static_cast<char>(s.size());
  s[10] = 16;
  s.replace(32, 4, "NAME");
  s[32 + 11] = 'C';
  s[32 + 16] = 5;
  s.replace(64, 5, "NOTES");
  s[64 + 11] = 'M';
  s[64 + 16] = 10;
  s[96] = 0x0D;
  for (int32_t ref : refs) {
    std::string field = std::string(10, ' ') + std::to_string(ref);
    s += " memo " + field.substr(field.size() - 10);  // a field holds 10 characters
  }
  return s + '\x1A';
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ReadEverything(bool oem) {
  for (int32_t n = 1; n <= tz::engine::RecCount(); ++n) {
    tz::engine::GO(n);
    const int32_t ref = tz::engine::GetFieldInt(2);
    tz::memo::GetMemo(ref);
    Check(tz::memo::MemoLines().size() <= tz::memo::kMaxMemoLines);
    std::string text;
    tz::memo::ReadMemo(ref, &text);
    if (tz::memo::CreateBlobDescriptor(ref, tz::memo::BlobMode::kRead, 0, oem) != 0) {
      char buf[700];
      for (int i = 0; i < 100 && tz::memo::ReadBlobStream(buf, sizeof buf) > 0; ++i) {
      }
      tz::memo::SeekBlobStream(-10, tz::memo::BlobOrigin::kEnd);
      tz::memo::ReadBlobStream(buf, sizeof buf);
    }
    tz::memo::DestroyBlobDescriptor();
  }
  std::vector<tz::memo::MemoFreeRun> runs;
  tz::memo::MemoFreeRuns(&runs);
}

void RewriteEverything(bool oem) {
  const size_t lengths[] = {10, 100, 600, 0};
  for (int32_t n = 1; n <= tz::engine::RecCount(); ++n) {
    tz::engine::GO(n);
    const std::string text(lengths[(n - 1) % 4], static_cast<char>('a' + n));
    const int32_t old = tz::engine::GetFieldInt(2);
    const int32_t ref = tz::memo::WriteMemo(old, text);
    if (tz::ErrorCode() != 0) continue;
    tz::engine::SetFieldInt(2, ref);
    tz::engine::Replace();
    std::string back;
    Check(tz::memo::ReadMemo(ref, &back) && back == text);
  }
  tz::engine::GO(1);
  const int32_t ref = tz::memo::CreateBlobDescriptor(tz::engine::GetFieldInt(2),
                                                     tz::memo::BlobMode::kWrite, 300, oem);
  if (ref != 0) {
    const std::string text(250, 'w');
    tz::memo::WriteBlobStream(text.data(), static_cast<int32_t>(text.size()));
    tz::memo::DestroyBlobDescriptor();
    std::string back;
    if (tz::ErrorCode() == 0) Check(tz::memo::ReadMemo(ref, &back) && back == text);
  }
  // The rewritten table reads again from the start.
  ReadEverything(oem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    static tz::EngineSession* session = new tz::EngineSession();  // lives as long as the process
    (void)session;
    tz::SetErrorHandling(false);
    return true;
  }();
  (void)started;
  if (size < 5) return 0;
  const uint8_t versions[] = {0x83, 0x8B, 0xF5, 0x8B};
  const uint8_t version = versions[data[0] & 3];
  const bool exclusive = data[0] & 4;
  const bool oem = data[0] & 8;
  const int32_t last = static_cast<int32_t>(
      static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
      static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24);
  const std::string table = Stem() + ".dbf";
  const std::string memo = Stem() + (version == 0xF5 ? ".FPT" : ".DBT");
  if (!WriteFile(table, Table(version, last)) ||
      !WriteFile(memo, std::string(reinterpret_cast<const char*>(data + 5), size - 5))) {
    return 0;
  }
  tz::engine::Select(1);
  tz::engine::USE(table + (exclusive ? " EXCLUSIVE" : ""));
  if (tz::ErrorCode() == 0) {
    ReadEverything(oem);
    RewriteEverything(oem);
  }
  tz::engine::CloseAllAreas();
  ::unlink(table.c_str());
  ::unlink(memo.c_str());
  return 0;
}
