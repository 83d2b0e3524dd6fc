// eval and check-expr: the expression language from the command line.
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

#include "commands.h"
#include "engine/work_areas.h"
#include "index/index_engine.h"
#include "output.h"
#include "parser/parser.h"

namespace dbftool {
namespace {

// YYYYMMDD of a Julian day number (the Gregorian calendar); eight blanks for
// the blank date (1E+100) and for numbers outside the years 1 to 9999.
std::string SortDate(double julian) {
  // 1E+100 is finite, so it is the upper bound, not isfinite, that turns the blank date into
  // blanks.
  if (!std::isfinite(julian) || julian < 1721426 || julian > 5373484) return std::string(8, ' ');
  long long j = static_cast<long long>(julian);
  // m counts months from March, and m / 10 is 1 only for January and February, which fall in the
  // next year. For 2451545: b = 67, d = 99, e = 306, m = 10, giving 2000-01-01.
  long long a = j + 32044;
  long long b = (4 * a + 3) / 146097;
  long long c = a - 146097 * b / 4;
  long long d = (4 * c + 3) / 1461;
  long long e = c - 1461 * d / 4;
  long long m = (5 * e + 2) / 153;
  int day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  int month = static_cast<int>(m + 3 - 12 * (m / 10));
  int year = static_cast<int>(100 * b + d - 4800 + m / 10);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

// One compiled expression, released with the object.
class Expr {
 public:
  // The object owns the compiled pointer from construction to destruction; copying is deleted so
  // that FreeExpr runs once for each compiled expression.
  explicit Expr(const std::string& text) : expr_(tz::parser::AssignExpr(text)) {}
  ~Expr() { tz::parser::FreeExpr(expr_); }
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  tz::parser::CompiledExpr* get() const { return expr_; }

 private:
  tz::parser::CompiledExpr* expr_;
};

// The result pointer is read according to ExprType: as a 32-bit integer for L, and as a double for
// D and the other non-text types. C and M read ExprTextResult instead.
std::string ValueText(tz::parser::CompiledExpr* expr) {
  const void* result = tz::parser::EvaluateExpr(expr);
  switch (tz::parser::ExprType(expr)) {
    case 'C':
    case 'M': return Utf8(tz::parser::ExprTextResult(expr));
    case 'L': return *static_cast<const int32_t*>(result) ? ".T." : ".F.";
    case 'D': return SortDate(*static_cast<const double*>(result));
    default: {
      double v = *static_cast<const double*>(result);
      if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf");
      char buf[400];
      // %f writes every integer digit, so a huge value can be longer than the buffer, and snprintf
      // then cuts it.
      std::snprintf(buf, sizeof buf, "%.*f", tz::parser::ExprDecimals(expr), v);
      return buf;
    }
  }
}

}  // namespace

// Prints RECNO, a tab and the value for each record, in physical order, that the --for condition
// passes. A condition that is not logical fails with status 1 before any record is read.
int CmdEval(const Invocation& call, std::ostream& out) {
  std::string condition;
  const bool have_condition = call.Value("--for", &condition);
  const std::vector<std::string>& args = call.operands();
  OpenTable(args[0], false, true, Access::kRead);
  tz::index::Set_Order_To(0);  // physical order
  Expr expr(Ansi(args[1], "the expression"));
  std::unique_ptr<Expr> cond;
  if (have_condition) {
    cond = std::make_unique<Expr>(Ansi(condition, "the condition"));
    if (tz::parser::ExprType(cond->get()) != 'L')
      throw ToolError{"the condition is not logical: " + condition, 1};
  }
  // Nothing is shown before the whole table was evaluated: an error on a
  // later record leaves standard output empty.
  std::string shown;
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    if (cond && !*static_cast<const int32_t*>(tz::parser::EvaluateExpr(cond->get()))) continue;
    shown += std::to_string(tz::engine::RecNo()) + "\t" + ValueText(expr.get()) + "\n";
  }
  out << shown;
  return 0;
}

// The operands are the expression, then the table, the reverse of eval. --key only serves to
// exclude --for, and any nonzero check code exits with status 1.
int CmdCheckExpr(const Invocation& call, std::ostream& out) {
  const bool for_mode = call.Flag("--for");
  const bool key_mode = call.Flag("--key");
  const std::vector<std::string>& args = call.operands();
  if (for_mode && key_mode) throw ToolError{"--key and --for exclude each other", 2};
  OpenTable(args[1], false, true, Access::kRead);
  const uint16_t code = tz::parser::CheckExpr(Ansi(args[0], "the expression"), !for_mode);
  out << code << "\n";
  return code == 0 ? 0 : 1;
}

}  // namespace dbftool
