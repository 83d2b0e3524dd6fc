// Classes: CompiledExpr, Instr, Value.
// The compiled expression: the text, its result type, width and decimals,
// the literal storage, the postfix code list, and the work stack and
// working pool that evaluation reuses. Shared by the code generator, which
// fills it, and the evaluator, which runs it; callers only hold pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "parser/opcodes.h"

namespace tz::parser {

// One node of the code list: a constant (PUSH with its type and value) or
// an operation with the number of values it takes.
struct Instr {
  Op op = Op::END;
  uint8_t args = 0;
  char type = 0;         // PUSH: C, N or L
  int32_t logical = 0;   // PUSH L
  double number = 0;     // PUSH N
  uint32_t lit_off = 0;  // PUSH C: the literal in the literal storage
  uint32_t lit_len = 0;  // field fetches: the field length at compilation
};

// One node of the work stack. C and M values are texts in the working
// pool (off, len; a zero byte follows each); N and D a double; L 0 or 1.
struct Value {
  double number;
  uint32_t off;
  uint32_t len;
  int32_t logical;
  char type;
};

// Julian day number of the blank date.
constexpr double kBlankDate = 1E+100;
// Texts are cut to this many characters wherever a value is made.
constexpr uint32_t kMaxText = 255;

struct CompiledExpr {
  std::string text;  // a copy of the expression text
  char type = 'N';   // result type: C, N, D, L or M
  uint16_t width = 0;
  uint8_t decimals = 0;
  std::string literals;  // the character literals, each zero-terminated, in scanning order
  std::vector<parser::Instr> code;
  size_t stack_depth = 0;  // the deepest the work stack gets
  std::vector<parser::Value> stack;
  size_t string_space = 0;
  std::vector<char> pool;  // the working pool: at least one byte for the empty text

  // The result of the last evaluation.
  double number_result = 0;
  int32_t logical_result = 0;
  uint32_t text_length = 0;
};

}  // namespace tz::parser
