// Classes: Compiler.
// The code generator: the state of one compilation (scanner, the compiled
// expression being filled, the depth of the work stack), the type rules of
// the operators and functions, and the emission of the postfix code list
// as the grammar reduces. Every check that fails reports code 351 and ends
// the compilation.
#pragma once

#include <cstddef>
#include <string>

#include "parser/expr.h"
#include "parser/scanner.h"
#include "parser/semvalue.h"

namespace tz::parser {

class Compiler {
 public:
  explicit Compiler(CompiledExpr* expr) : expr_(expr) {}

  Scanner& scanner() { return scanner_; }
  CompiledExpr* expr() { return expr_; }

  // Reports 351: "Error in expression : ", the detail, CR LF, the window of
  // the text around the scanner's position, CR LF, " [AssignExpr]".
  void Fail(const std::string& detail);
  bool failed() const { return failed_; }

  // Each answers false after a reported error. out receives the type of the
  // sub-expression.
  bool Literal(const SemValue& token, SemValue* out);
  bool Field(const SemValue& token, SemValue* out);
  bool Binary(int token, const SemValue& a, const SemValue& b, SemValue* out);
  bool Prefix(int token, const SemValue& a, SemValue* out);
  bool Call(const SemValue& function, const SemValue* args, int count, SemValue* out);
  // The end instruction; the whole expression's type becomes the result
  // type.
  bool Finish(const SemValue& whole);

 private:
  bool Emit(const Instr& instr);
  bool Operation(Op op, int args);

  Scanner scanner_;
  CompiledExpr* expr_;
  size_t depth_ = 0;
  bool failed_ = false;
};

// Appends a constant to the code list; a type other than C, N or L reports
// 356 "... [PARSER/PushSD]".
bool PushSD(CompiledExpr* expr, char type, const Instr& constant);

// The window of text around position p: "[" or "[...", at most 51
// characters, then "...]" or "]".
std::string ErrorWindow(const std::string& text, size_t p);

// Runs the grammar over the compiler's scanner; true when the expression
// compiled.
bool RunGrammar(Compiler* compiler);

}  // namespace tz::parser
