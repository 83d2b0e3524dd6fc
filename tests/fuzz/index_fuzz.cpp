// Opens arbitrary bytes as the index file of a small fixed table and walks
// and searches every tag both ways. Any crash, hang or out-of-bounds access
// is a finding; engine errors are expected and raised as EDerodError.
//
// The table (made once per process): C C5, NAME C10, NUM N7.2, BORN D8,
// 250 records with repeated start numbers, some deleted. Seeds are index
// files the engine built over it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "parser/parser.h"

namespace {

std::string Folder() {
  static std::string folder = "/tmp/tzfuzz_index_" + std::to_string(::getpid());
  return folder;
}
std::string TablePath() { return Folder() + "/fuzz.dbf"; }
std::string IndexPath() { return Folder() + "/fuzz.mdx"; }

// Creates the table and leaves it open in work area 1.
void MakeFuzzTable() {
  tz::engine::CreateDBF(
      TablePath(),
      {{"C", 'C', 5, 0}, {"NAME", 'C', 10, 0}, {"NUM", 'N', 7, 2}, {"BORN", 'D', 8, 0}});
  tz::engine::Select(1);
  tz::engine::USE(TablePath() + " EXCLUSIVE");
  for (int i = 0; i < 250; ++i) {
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, std::to_string((i * 37) % 97));
    tz::engine::SetFieldText(2, "n" + std::to_string(i % 17));
    tz::engine::SetFieldDouble(3, ((i * 13) % 41 - 20) / 4.0);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 1 + i % 12, 1 + i % 28, i % 100);
    if (i % 9 != 3) tz::engine::SetFieldText(4, date);
    tz::engine::Append();
    if (i % 11 == 5) tz::engine::DeleteRec();
  }
}

void Start() {
  static tz::EngineSession* session = new tz::EngineSession();  // lives as long as the process
  (void)session;
  tz::SetRaiseErrors(true);
  ::mkdir(Folder().c_str(), 0700);
  MakeFuzzTable();
  tz::engine::CloseAllAreas();
  std::atexit([] {
    ::unlink(TablePath().c_str());
    ::rmdir(Folder().c_str());
  });
}

template <typename F>
void Try(F f) {
  try {
    f();
  } catch (const tz::EDerodError&) {
  }
}

void WalkEveryTag() {
  for (int tag = 1; tag <= 47; ++tag) {
    tz::SetErrorCode(0);
    Try([&] { tz::index::Set_Order_To(tag); });
    if (tz::ErrorCode() == 220) break;
    Try([] {
      int steps = 0;
      for (tz::engine::GoTop(); !tz::engine::dEOF() && steps < 400; tz::engine::SKIP(1)) ++steps;
    });
    Try([] {
      int steps = 0;
      for (tz::engine::GoBottom(); !tz::engine::dBOF() && steps < 400; tz::engine::SKIP(-1))
        ++steps;
    });
    for (const char* text : {"1", "36", "n3", "-2.5", "3.25", "01/02/2003", "zz"}) {
      Try([&] { tz::index::Find(text); });
      Try([&] { tz::index::FindExact(text); });
      Try([] { tz::engine::SKIP(1); });
      Try([] { tz::engine::SKIP(-1); });
    }
  }
  Try([] { tz::index::Set_Order_To(0); });
  Try([] { tz::engine::GoTop(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    Start();
    return true;
  }();
  (void)started;
  FILE* f = std::fopen(IndexPath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Try([] {
    tz::engine::Select(1);
    tz::engine::USE(TablePath() + " EXCLUSIVE");
  });
  bool open = false;
  Try([&] { open = tz::index::SetIndexTo(IndexPath()); });
  if (open) WalkEveryTag();
  Try([] { tz::engine::CloseAllAreas(); });
  std::vector<std::string> list;
  Try([&] { tz::index::TagList(IndexPath(), &list); });
  ::unlink(IndexPath().c_str());
  return 0;
}
