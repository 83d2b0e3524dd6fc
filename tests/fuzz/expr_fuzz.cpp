// Compiles arbitrary bytes as an expression against a small table (and an
// aliased second one) and evaluates what compiles on every record, past
// the end and with another work area current; also runs CheckExpr in both
// modes. Compilation and evaluation errors are expected; any crash, hang
// or out-of-bounds access is a finding.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "index/session.h"
#include "parser/parser.h"

namespace {

class LinesMemo : public tz::engine::MemoTextSource {
 public:
  explicit LinesMemo(int32_t reference) : left_(reference % 4) {}
  bool ReadLine(std::string* line) override {
    if (left_-- <= 0) return false;
    *line = std::string(100, static_cast<char>('a' + left_));
    return true;
  }

 private:
  int left_;
};

void OpenTable(int area, const std::string& name, const std::vector<tz::engine::FieldDef>& defs,
               const std::vector<std::vector<std::string>>& rows, const std::string& alias) {
  const std::string path = "/tmp/tzexprfuzz_" + std::to_string(::getpid()) + "_" + name;
  tz::engine::CreateDBF(path + ".dbf", defs);
  tz::engine::Select(area);
  tz::engine::USE(path + ".dbf EXCLUSIVE ALIAS " + alias);
  for (const auto& row : rows) {
    tz::engine::ClearRecord();
    for (size_t i = 0; i < row.size(); ++i)
      tz::engine::SetFieldText(static_cast<int>(i + 1), row[i]);
    tz::engine::Append();
  }
  // The open tables stay usable; nothing is left behind in /tmp.
  ::unlink((path + ".dbf").c_str());
  ::unlink((path + ".dbt").c_str());
  ::unlink((path + ".DBT").c_str());
}

bool Start() {
  static tz::EngineSession* session = new tz::EngineSession();  // lives as long as the process
  (void)session;
  tz::SetErrorHandling(false);
  tz::engine::MemoHooks().AssignMemo = [](int32_t reference) {
    return std::unique_ptr<tz::engine::MemoTextSource>(new LinesMemo(reference));
  };
  OpenTable(1, "people",
            {{"NAME", 'C', 10},
             {"NUM", 'N', 5},
             {"AMT", 'N', 8, 2},
             {"BORN", 'D', 8},
             {"OK", 'L', 1},
             {"NOTE", 'M', 10},
             {"UPPER", 'C', 3}},
            {{"Adam", "42", "12.5", "03/15/26", "T", "3", "x"},
             {"", "-7", "-0.25", "", "F", "0", ""},
             {"Eva", "0", "0", "02/29/24", "Y", "2", "yz"}},
            "P");
  OpenTable(2, "racers", {{"C", 'C', 5}, {"NUM", 'C', 250}}, {{"12", "long"}}, "RACERS");
  tz::engine::Select(1);
  return true;
}

void EvaluateEverywhere(tz::parser::CompiledExpr* e) {
  for (int rec = 1; rec <= 3; ++rec) {
    tz::engine::GO(rec);
    tz::parser::EvaluateExpr(e);
  }
  tz::engine::GO(3);
  tz::engine::SKIP(1);  // past the end: a blank record
  tz::parser::EvaluateExpr(e);
  tz::engine::Select(2);  // another table current: other fields under the numbers
  tz::parser::EvaluateExpr(e);
  tz::engine::Select(9);  // an empty work area current
  tz::parser::EvaluateExpr(e);
  tz::engine::Select(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = Start();
  (void)started;
  const std::string text(reinterpret_cast<const char*>(data), size);
  tz::engine::Select(1);
  tz::SetErrorCode(0);
  if (tz::parser::CompiledExpr* e = tz::parser::AssignExpr(text)) {
    tz::parser::EvaluateExpr(e);
    EvaluateEverywhere(e);
    tz::parser::FreeExpr(e);
  }
  tz::parser::CheckExpr(text, true);
  tz::parser::CheckExpr(text, false);
  return 0;
}
