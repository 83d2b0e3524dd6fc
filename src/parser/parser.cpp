// The parser unit: compiling (AssignExpr) with the result's width,
// decimals and string space, releasing, CheckExpr for the index engine,
// the process-wide list of live compiled expressions, the memo width
// and the current order's key.
#include "parser/parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "common/error_state.h"
#include "parser/codegen.h"
#include "parser/evaluator.h"
#include "parser/expr.h"
#include "parser/opcodes.h"

namespace tz::parser {
namespace {

// Process-wide parser state. live lets FreeExpr ignore pointers that AssignExpr never returned or
// that were already freed, and it lets ParserShutdown delete whatever callers left. order_key is
// cleared whenever that expression is freed.
struct ParserState {
  std::unordered_set<CompiledExpr*> live;  // every compiled expression not yet freed
  int memo_width = 256;
  CompiledExpr* order_key = nullptr;
};

ParserState& State() {
  // Because the state is allocated with new and never deleted, the reference State() returns stays
  // usable in calls made while other static objects are being destroyed.
  static ParserState* state = new ParserState();  // lives until the process ends
  return *state;
}

// CheckExpr in key mode rejects a trimmed text longer than this with kKeyTooLong before trying to
// compile it.
constexpr size_t kMaxKeyLength = 220;

// Width and decimals of the result from the scanner's remembered figures.
void FixResultFormat(CompiledExpr* e, const parser::Scanner& s) {
  e->decimals = 0;
  const uint16_t remembered = s.remembered_width();
  switch (e->type) {
    case 'C':
      e->width = e->string_space == static_cast<size_t>(remembered) + 1 ? remembered : 0;
      break;
    case 'N': {
      const int dec = s.remembered_decimals() < 19 ? s.remembered_decimals() : 2;
      int width = remembered < dec + 2 ? 0 : remembered;
      if (width == 0) width = dec + 11;
      e->decimals = static_cast<uint8_t>(dec);
      e->width = static_cast<uint16_t>(width);
      break;
    }
    case 'D': e->width = 8; break;
    case 'L': e->width = 1; break;
    default: e->width = static_cast<uint16_t>(std::min<size_t>(e->string_space, UINT16_MAX)); break;
  }
}

}  // namespace

const char* OpName(Op op) {
  static const char* const kNames[] = {
#define TZ_OP_NAME(name, args, meaning) #name,
      TZ_OPCODES(TZ_OP_NAME)
#undef TZ_OP_NAME
  };
  return kNames[static_cast<int>(op)];
}

CompiledExpr* AssignExpr(const std::string& text) {
  // Only errors in the expression range are cleared, so an unrelated earlier error stays set.
  if (ErrorCode() >= err::kFirstExpressionError && ErrorCode() <= err::kLastExpressionError) {
    SetErrorCode(err::kNoError);
  }
  std::unique_ptr<CompiledExpr> e;
  try {
    e = std::make_unique<CompiledExpr>();
  } catch (const std::bad_alloc&) {
    ReportError(err::kInsufficientMemory, " [AssignExpr]");
    return nullptr;
  }
  parser::Compiler compiler(e.get());
  compiler.scanner().Reset(text, e.get());
  // On a grammar failure the unique_ptr deletes the half-filled expression, and it is never
  // registered.
  if (!parser::RunGrammar(&compiler)) return nullptr;

  try {
    e->text = compiler.scanner().text();
    e->string_space = compiler.scanner().string_space();
    if (e->type == 'M') e->string_space = static_cast<size_t>(State().memo_width);
    // At least one byte, so that even an empty text result has its zero.
    e->pool.assign(std::max<size_t>(e->string_space, 1), '\0');
    e->stack.resize(std::max<size_t>(e->stack_depth, 1));
    FixResultFormat(e.get(), compiler.scanner());
    // Registration comes after every allocation, so an expression that fails with bad_alloc is
    // deleted by the unique_ptr and never appears in live.
    State().live.insert(e.get());
  } catch (const std::bad_alloc&) {
    ReportError(err::kInsufficientMemory, " [AssignExpr]");
    return nullptr;
  }
  // Ownership passes to the caller; the expression is deleted by FreeExpr or by ParserShutdown.
  return e.release();
}

void FreeExpr(CompiledExpr* expr) {
  if (expr == nullptr) return;
  ParserState& s = State();
  // For an unknown or already freed pointer, erase returns 0, so a second FreeExpr of the same
  // pointer does nothing.
  if (s.live.erase(expr) == 0) return;
  if (s.order_key == expr) s.order_key = nullptr;
  delete expr;
}

const void* EvaluateExpr(CompiledExpr* expr) { return parser::Evaluate(expr); }

uint16_t CheckExpr(const std::string& text, bool key_mode) {
  // Everything from the first zero byte onward is ignored, and trailing characters up to code 32
  // are dropped.
  std::string t = text.substr(0, text.find('\0'));
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.pop_back();
  uint16_t answer = 0;
  if (t.empty()) {
    answer = err::kEmptyExpression;
  } else if (key_mode && t.size() > kMaxKeyLength) {
    answer = err::kKeyTooLong;
  } else {
    CompiledExpr* e = nullptr;
    {
      ErrorHandlingOff off;
      const int memo_width = State().memo_width;
      // A memo width of 0 during the trial compile makes an M expression ask for no pool space.
      // The old width is restored on both the normal path and the exception path.
      State().memo_width = 0;
      try {
        e = AssignExpr(t);
      } catch (...) {
        State().memo_width = memo_width;
        throw;
      }
      State().memo_width = memo_width;
    }
    if (e != nullptr) {
      const char type = e->type;
      FreeExpr(e);
      if (key_mode) {
        answer = (type == 'M' || type == 'L') ? err::kInvalidKeyType : err::kNoError;
      } else {
        answer = type == 'L' ? err::kNoError : err::kForNotLogical;
      }
    } else {
      // When compilation fails, the answer is the error code that AssignExpr left behind.
      answer = ErrorCode();
    }
  }
  // The error code is cleared on every path, so a check never leaves an error set.
  SetErrorCode(err::kNoError);
  return answer;
}

void SetCurrentOrderKey(CompiledExpr* key) { State().order_key = key; }
const void* EvaluateOrderKey() { return parser::Evaluate(State().order_key); }

// Negative widths are stored as 0.
void SetMemoWidth(int width) { State().memo_width = std::max(width, 0); }
int MemoWidth() { return State().memo_width; }

char ExprType(const CompiledExpr* expr) { return expr == nullptr ? ' ' : expr->type; }
int ExprWidth(const CompiledExpr* expr) { return expr == nullptr ? 0 : expr->width; }
int ExprDecimals(const CompiledExpr* expr) { return expr == nullptr ? 0 : expr->decimals; }
const std::string& ExprText(const CompiledExpr* expr) {
  static const std::string kEmpty;
  return expr == nullptr ? kEmpty : expr->text;
}
size_t ExprStringSpace(const CompiledExpr* expr) {
  return expr == nullptr ? 0 : expr->string_space;
}
std::string_view ExprTextResult(const CompiledExpr* expr) {
  if (expr == nullptr || (expr->type != 'C' && expr->type != 'M')) return {};
  // The view points into the working pool, so a later evaluation or FreeExpr changes or
  // invalidates what it shows.
  return std::string_view(expr->pool.data(), expr->text_length);
}

// Produces one line per instruction: the name, a slash and the value count, as in "ADD_NN/2". PUSH
// lines show the type and the value instead, with text literals in quotes taken from the literal
// storage and numbers written with %.15g.
std::string CodeListText(const CompiledExpr* expr) {
  std::string out;
  if (expr == nullptr) return out;
  for (const parser::Instr& in : expr->code) {
    if (!out.empty()) out += '\n';
    if (in.op != parser::Op::PUSH) {
      out += parser::OpName(in.op);
      out += '/';
      out += std::to_string(in.args);
      continue;
    }
    out += "PUSH ";
    out += in.type;
    out += ' ';
    if (in.type == 'C') {
      out += '"';
      out.append(expr->literals, in.lit_off, in.lit_len);
      out += '"';
    } else if (in.type == 'L') {
      out += std::to_string(in.logical);
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", in.number);
      out += buf;
    }
  }
  return out;
}

// Copies at most capacity - 1 bytes and then a zero byte; for example, capacity 4 with "abcdef"
// gives "abc". A null destination or a capacity of 0 writes nothing.
void CopyShortText(char* dest, const std::string& text, size_t capacity) {
  if (dest == nullptr || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

void ParserInit() { ResetParserSettings(); }

// Only the settings are reset; live expressions are kept, and the current order key is forgotten
// without being freed.
void ResetParserSettings() {
  State().memo_width = 256;
  State().order_key = nullptr;
}

size_t LiveExprCount() { return State().live.size(); }

// Every expression still in live is deleted, so no pointer AssignExpr returned may be used or
// passed to FreeExpr afterwards.
void ParserShutdown() {
  ParserState& s = State();
  for (CompiledExpr* e : s.live) delete e;
  s.live.clear();
  s.order_key = nullptr;
}

}  // namespace tz::parser
