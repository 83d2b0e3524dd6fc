// A fresh engine and parser for every expression test: started up,
// immediate error handling off (failures are read from ErrorCode and the
// message), a fixed today, the 852/1250 code pages, date style 0 with
// two-digit years, and small tables made with the engine in a temporary
// folder. Results of evaluations are compared as typed values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/engine_fixture.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "parser/parser.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/ui.h"
#include "support/date_style.h"
#include "testsupport/tempdir.h"

namespace tzt {


// Julian day numbers of the test's dates.
inline double Jd(int y, int m, int d) {
  const long long a = (14 - m) / 12;
  const long long yy = y + 4800 - a;
  const long long mm = m + 12 * a - 3;
  return static_cast<double>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 -
                             32045);
}
constexpr double kBlank = 1E+100;

// An expected (or actual) result: its type letter and value.
struct Val {
  char type = 'N';
  std::string text;   // C and M
  double number = 0;  // N and D
  bool logical = false;

  bool operator==(const Val& o) const {
    if (type != o.type) return false;
    switch (type) {
      case 'C':
      case 'M': return text == o.text;
      case 'L': return logical == o.logical;
      default:
        return number == o.number ||
               std::fabs(number - o.number) <= 1e-9 * std::max(1.0, std::fabs(number));
    }
  }
};
inline std::ostream& operator<<(std::ostream& os, const Val& v) {
  os << v.type << ":";
  if (v.type == 'C' || v.type == 'M') return os << "\"" << v.text << "\"";
  if (v.type == 'L') return os << (v.logical ? ".T." : ".F.");
  return os << v.number;
}
inline Val C(const std::string& s) { return {'C', s, 0, false}; }
inline Val M(const std::string& s) { return {'M', s, 0, false}; }
inline Val N(double n) { return {'N', "", n, false}; }
inline Val D(int y, int m, int d) { return {'D', "", Jd(y, m, d), false}; }
inline Val DBlank() { return {'D', "", kBlank, false}; }
inline Val L(bool b) { return {'L', "", 0, b}; }

struct Field {
  std::string name;
  char type;
  int len;
  int dec = 0;
};

class ParserTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    tz::parser::ParserInit();
  }
  void TearDown() override {
    tz::parser::ParserShutdown();
    EngineTest::TearDown();
  }

  // Creates the table and opens it exclusively in the work area, with one
  // record per row (texts per field as SetFieldText takes them).
  void MakeTable(int area, const std::string& name, const std::vector<Field>& fields,
                 const std::vector<std::vector<std::string>>& rows, const std::string& alias = "") {
    std::vector<tz::engine::FieldDef> defs;
    for (const Field& f : fields) defs.push_back({f.name, f.type, f.len, f.dec});
    const std::string path = dir_ / name;
    // These tests run without the memo unit, so a memo table gets no memo
    // file: its memos read as empty texts.
    tz::engine::MemoHookTable& memo = tz::engine::MemoHooks();
    const bool no_memo_unit = !memo.CreateMemoFile;
    if (no_memo_unit)
      memo.CreateMemoFile = [](const std::string&, uint8_t, uint16_t, const std::string&) {};
    tz::engine::CreateDBF(path, defs);
    if (no_memo_unit) memo.CreateMemoFile = nullptr;
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::engine::Select(area);
    tz::engine::USE(path + " EXCLUSIVE" + (alias.empty() ? "" : " ALIAS " + alias));
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    for (const auto& row : rows) {
      tz::engine::ClearRecord();
      for (size_t i = 0; i < row.size(); ++i)
        tz::engine::SetFieldText(static_cast<int>(i + 1), row[i]);
      tz::engine::Append();
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    }
    if (!rows.empty()) tz::engine::GO(1);
  }

  // The people table in work area 1 (alias PEOPLE): record 1 filled, record
  // 2 deleted, record 3 blank.
  void MakePeople() {
    MakeTable(1, "people.dbf",
              {{"NAME", 'C', 10},
               {"PRIJM", 'C', 15},
               {"C", 'C', 5},
               {"TRID", 'C', 8},
               {"NUM", 'N', 5},
               {"AMOUNT", 'N', 8, 2},
               {"BORN", 'D', 8},
               {"OK", 'L', 1},
               {"UPPER", 'C', 6},
               {"SMALL", 'N', 3, 2}},
              {{"Adam", "Novak", "12", "A1", "42", "12.5", "03/15/26", "T", "xyz", "1.25"},
               {"Eva", "Dvorakova", "  7", "B2", "-3", "-0.75", "12/31/99", "F", "", "0"},
               {}});
    tz::engine::GO(2);
    tz::engine::DeleteRec();
    tz::engine::GO(1);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }

  // Compiles, evaluates on the current record and releases; the result as
  // a typed value (type ' ' when the compilation failed).
  static Val Eval(const std::string& text) {
    tz::parser::CompiledExpr* e = tz::parser::AssignExpr(text);
    if (e == nullptr) return {' ', tz::ErrorMessage(), 0, false};
    Val v = Result(e);
    tz::parser::FreeExpr(e);
    return v;
  }

  static Val Result(tz::parser::CompiledExpr* e) {
    const void* r = tz::parser::EvaluateExpr(e);
    Val v;
    v.type = tz::parser::ExprType(e);
    switch (v.type) {
      case 'C':
      case 'M':
        v.text = std::string(tz::parser::ExprTextResult(e));
        // The result location holds the same text, zero-terminated.
        EXPECT_EQ(std::string(static_cast<const char*>(r)), v.text.substr(0, v.text.find('\0')));
        break;
      case 'L': v.logical = *static_cast<const int32_t*>(r) != 0; break;
      default: v.number = *static_cast<const double*>(r); break;
    }
    return v;
  }

  // The detail of a failed compilation: the message between "Error in
  // expression : " and the first CR LF; empty when it compiled.
  static std::string CompileError(const std::string& text) {
    tz::parser::CompiledExpr* e = tz::parser::AssignExpr(text);
    if (e != nullptr) {
      tz::parser::FreeExpr(e);
      return "";
    }
    EXPECT_EQ(tz::ErrorCode(), 351) << text;
    const std::string& m = tz::ErrorMessage();
    const std::string prefix = "Error in expression : ";
    if (m.compare(0, prefix.size(), prefix) != 0) return "unexpected message: " + m;
    return m.substr(prefix.size(), m.find("\r\n") - prefix.size());
  }

  static std::string Code(const std::string& text) {
    tz::parser::CompiledExpr* e = tz::parser::AssignExpr(text);
    if (e == nullptr) return "error: " + tz::ErrorMessage();
    std::string code = tz::parser::CodeListText(e);
    tz::parser::FreeExpr(e);
    return code;
  }

};

}  // namespace tzt
