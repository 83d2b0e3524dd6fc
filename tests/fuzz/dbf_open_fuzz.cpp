// Opens arbitrary bytes as a table and walks it both ways, reading every
// field, shared and exclusive. Any crash, hang or out-of-bounds access is a
// finding; engine errors are expected and raised as EDerodError.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/session.h"

namespace {

std::string Path() {
  static std::string path = "/tmp/tzfuzz_" + std::to_string(::getpid()) + ".dbf";
  return path;
}

void Walk() {
  int fields = tz::engine::FieldCount();
  int steps = 0;
  for (tz::engine::GoTop(); !tz::engine::dEOF() && steps < 2000; tz::engine::SKIP(1), ++steps) {
    for (int n = 1; n <= fields; ++n) (void)tz::engine::GetFieldText(n);
  }
  tz::engine::GoBottom();
  for (steps = 0; !tz::engine::dBOF() && steps < 50; ++steps) tz::engine::SKIP(-1);
  tz::engine::GO(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    static tz::EngineSession* session = new tz::EngineSession();  // lives as long as the process
    (void)session;
    tz::SetRaiseErrors(true);
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  bool exclusive = data[0] & 1;
  FILE* f = std::fopen(Path().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  try {
    tz::engine::Select(1);
    tz::engine::USE(Path() + (exclusive ? " EXCLUSIVE" : ""));
    Walk();
  } catch (const tz::EDerodError&) {
  }
  try {
    tz::engine::CloseAllAreas();
  } catch (const tz::EDerodError&) {
  }
  ::unlink(Path().c_str());
  return 0;
}
