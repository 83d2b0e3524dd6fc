// Code generation: type rules of operators and functions, the emission of
// constants, field fetches and operations into the code list, and the
// compilation error message with its window of the text.
#include "parser/codegen.h"

#include <new>

#include "common/error_state.h"
#include "parser/grammar.tab.h"

namespace tz::parser {
namespace {

// Message for PushSD's type refusal; PushSD appends its own caller tag to it.
const char kUnknownType[] = "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\")";

// Spelling of a binary operator token for Binary's type mismatch message. A token with no case
// here shows as "?".
const char* OperatorName(int token) {
  switch (token) {
    case '+': return "+";
    case '-': return "-";
    case '*': return "*";
    case '/': return "/";
    case TK_POW: return "** or ^";
    case '=': return "=";
    case '$': return "$";
    case TK_EQEQ: return "==";
    case '>': return ">";
    case '<': return "<";
    case TK_NE: return "<>";
    case TK_LE: return "<=";
    case TK_GE: return ">=";
    case TK_OR: return ".OR.";
    case TK_AND: return ".AND.";
    default: return "?";
  }
}

// A semantic value that carries only a type, with every other member value-initialized. Each
// emission hands one back through out, so the grammar can check the types of the enclosing
// operator.
SemValue Typed(char type) {
  SemValue v{};
  v.type = type;
  return v;
}

// The operation of a binary operator on operands of these types; END when
// the combination is a type mismatch.
Op BinaryOp(int token, char a, char b) {
  // Equality, inequality and ordering need operands of one type, so a number is never compared
  // with a date or a text. Arithmetic lists its mixed cases one by one: D + N gives ADD_DN, but N
  // - D falls through to END.
  const bool same = a == b;
  switch (token) {
    case '+':
      if (a == 'N' && b == 'N') return Op::ADD_NN;
      if (a == 'D' && b == 'N') return Op::ADD_DN;
      if (a == 'N' && b == 'D') return Op::ADD_ND;
      if (a == 'C' && b == 'C') return Op::ADD_CC;
      return Op::END;
    case '-':
      if (a == 'N' && b == 'N') return Op::SUB_NN;
      if (a == 'D' && b == 'N') return Op::SUB_DN;
      if (a == 'D' && b == 'D') return Op::SUB_DD;
      if (a == 'C' && b == 'C') return Op::SUB_CC;
      return Op::END;
    case '*': return a == 'N' && b == 'N' ? Op::MUL : Op::END;
    case '/': return a == 'N' && b == 'N' ? Op::DIV : Op::END;
    case TK_POW: return a == 'N' && b == 'N' ? Op::POW : Op::END;
    case '=':
      if (!same) return Op::END;
      // Dates compare with the numeric operations, since the evaluator keeps a date as a number.
      if (a == 'N' || a == 'D') return Op::EQ_N;
      if (a == 'C') return Op::EQ_C;
      if (a == 'L') return Op::EQ_L;
      return Op::END;
    case TK_NE:
      if (!same) return Op::END;
      if (a == 'N' || a == 'D') return Op::NE_N;
      if (a == 'C') return Op::NE_C;
      if (a == 'L') return Op::NE_L;
      return Op::END;
    case '<':
    case '>':
    case TK_LE:
    case TK_GE: {
      // Ordering exists for N, D and C only; two logicals, for instance, end as END here and so as
      // a type mismatch.
      if (!same || (a != 'N' && a != 'D' && a != 'C')) return Op::END;
      const bool text = a == 'C';
      if (token == '<') return text ? Op::LT_C : Op::LT_N;
      if (token == '>') return text ? Op::GT_C : Op::GT_N;
      if (token == TK_LE) return text ? Op::LE_C : Op::LE_N;
      return text ? Op::GE_C : Op::GE_N;
    }
    // == exists only for texts. '$' tests whether the left text lies inside the right one.
    case TK_EQEQ: return a == 'C' && b == 'C' ? Op::EXEQ_C : Op::END;
    case '$': return a == 'C' && b == 'C' ? Op::IN_C : Op::END;
    case TK_AND: return a == 'L' && b == 'L' ? Op::AND : Op::END;
    case TK_OR: return a == 'L' && b == 'L' ? Op::OR : Op::END;
    default: return Op::END;
  }
}

// Result type of an operation BinaryOp chose. The default 'L' covers every comparison and AND/OR,
// so END must not be passed here. A date minus a date gives N; a date plus or minus a number gives
// D.
char BinaryResult(Op op) {
  switch (op) {
    case Op::ADD_NN:
    case Op::SUB_NN:
    case Op::SUB_DD:
    case Op::MUL:
    case Op::DIV:
    case Op::POW: return 'N';
    case Op::ADD_DN:
    case Op::ADD_ND:
    case Op::SUB_DN: return 'D';
    case Op::ADD_CC:
    case Op::SUB_CC: return 'C';
    default: return 'L';
  }
}

// Argument types of a function ("CN" = a text, then a number) and its
// result; the functions of two forms (MIN, MAX on dates) are handled by the
// caller.
struct Signature {
  Op op;
  const char* args;
  char result;
};

// Only STR reads count, choosing one to three numeric arguments. For every other function, Call
// catches a wrong count as a length mismatch against args. RTRIM and TRIM share one operation.
Signature SignatureOf(Func f, int count) {
  switch (f) {
    case Func::kAbs: return {Op::ABS, "N", 'N'};
    case Func::kInt: return {Op::INT, "N", 'N'};
    case Func::kAsc: return {Op::ASC, "C", 'N'};
    case Func::kLen: return {Op::LEN, "C", 'N'};
    case Func::kVal: return {Op::VAL, "C", 'N'};
    case Func::kAt: return {Op::AT, "CC", 'N'};
    case Func::kRound: return {Op::ROUND, "NN", 'N'};
    case Func::kMod: return {Op::MOD, "NN", 'N'};
    case Func::kMin: return {Op::MIN, "NN", 'N'};
    case Func::kMax: return {Op::MAX, "NN", 'N'};
    case Func::kDay: return {Op::DAY, "D", 'N'};
    case Func::kMonth: return {Op::MONTH, "D", 'N'};
    case Func::kYear: return {Op::YEAR, "D", 'N'};
    case Func::kDow: return {Op::DOW, "D", 'N'};
    case Func::kRecno: return {Op::RECNO, "", 'N'};
    case Func::kCtod: return {Op::CTOD, "C", 'D'};
    case Func::kDate: return {Op::DATE, "", 'D'};
    case Func::kDeleted: return {Op::DELETED, "", 'L'};
    case Func::kCdow: return {Op::CDOW, "D", 'C'};
    case Func::kCmonth: return {Op::CMONTH, "D", 'C'};
    case Func::kDtoc: return {Op::DTOC, "D", 'C'};
    case Func::kDtos: return {Op::DTOS, "D", 'C'};
    case Func::kUpper: return {Op::UPPER, "C", 'C'};
    case Func::kLower: return {Op::LOWER, "C", 'C'};
    case Func::kTrim: return {Op::TRIM, "C", 'C'};
    case Func::kRtrim: return {Op::TRIM, "C", 'C'};
    case Func::kLtrim: return {Op::LTRIM, "C", 'C'};
    case Func::kSoundex: return {Op::SOUNDEX, "C", 'C'};
    case Func::kSpace: return {Op::SPACE, "N", 'C'};
    case Func::kChr: return {Op::CHR, "N", 'C'};
    case Func::kLeft: return {Op::LEFT, "CN", 'C'};
    case Func::kRight: return {Op::RIGHT, "CN", 'C'};
    case Func::kReplicate: return {Op::REPLICATE, "CN", 'C'};
    case Func::kSubstr: return {Op::SUBSTR, "CNN", 'C'};
    case Func::kStuff: return {Op::STUFF, "CNNC", 'C'};
    case Func::kIif: return {Op::IIF, "LCC", 'C'};
    case Func::kStr: return {Op::STR, count == 1 ? "N" : count == 2 ? "NN" : "NNN", 'C'};
  }
  // Reached only for a Func value that no case names: no arguments, result N.
  return {Op::END, "", 'N'};
}

}  // namespace

// The window ends at p: it starts 51 characters before p and shows at most 51. With p = 60 in a
// 100-character text it is "[..." plus characters 9 to 59 plus "...]". With p = 10 it is "[" plus
// the first 51 characters, closed by "]" alone when the text is no longer than that.
std::string ErrorWindow(const std::string& text, size_t p) {
  constexpr size_t kShown = 51;
  size_t start = 0;
  std::string window = "[";
  if (p >= 51) {
    start = p - 51;
    window = "[...";
  }
  // Clamps a start past the text's end, so append copies nothing instead of throwing out_of_range.
  if (start > text.size()) start = text.size();
  window.append(text, start, kShown);
  window += start + kShown < text.size() ? "...]" : "]";
  return window;
}

// Copies the constant's payload and turns it into a push that takes no operands. Emit sends every
// push here, field and area numbers included, so a D constant is refused as well.
bool PushSD(CompiledExpr* expr, char type, const Instr& constant) {
  if (type != 'C' && type != 'N' && type != 'L') {
    ReportError(err::kUnknownValueType, std::string(kUnknownType) + " [PARSER/PushSD]");
    return false;
  }
  Instr instr = constant;
  instr.op = Op::PUSH;
  instr.type = type;
  instr.args = 0;
  // A failed growth of the code list reports insufficient memory instead of letting bad_alloc
  // leave the parser.
  try {
    expr->code.push_back(instr);
  } catch (const std::bad_alloc&) {
    ReportError(err::kInsufficientMemory, " [PARSER/SStackCheck]");
    return false;
  }
  return true;
}

// Only the first failure of a compilation is reported. Later grammar errors stay silent, and so do
// those after an emission failure, which already reported and set failed_.
void Compiler::Fail(const std::string& detail) {
  if (failed_) return;
  failed_ = true;
  ReportError(err::kInvalidExpression, "Error in expression : " + detail + "\r\n" +
                       ErrorWindow(scanner_.text(), scanner_.position()) + "\r\n [AssignExpr]");
}

// Appends an instruction and tracks how many values the evaluator will hold at this point. For a +
// b: PUSH a gives depth 1, PUSH b depth 2, and ADD_NN with two operands gives 2 - 2 + 1 = 1. The
// high-water mark 2 ends up in stack_depth.
bool Compiler::Emit(const Instr& instr) {
  if (instr.op == Op::PUSH) {
    if (!PushSD(expr_, instr.type, instr)) {
      failed_ = true;
      return false;
    }
  } else {
    try {
      expr_->code.push_back(instr);
    } catch (const std::bad_alloc&) {
      failed_ = true;
      ReportError(err::kInsufficientMemory, " [PARSER/SStackCheck]");
      return false;
    }
  }
  // Every instruction but END leaves one value for the ones it takes.
  if (instr.op == Op::PUSH) {
    ++depth_;
  } else if (instr.op != Op::END) {
    depth_ = depth_ - instr.args + 1;
  }
  // stack_depth keeps the deepest point reached, which is the most values the work stack must hold
  // at once.
  if (depth_ > expr_->stack_depth) expr_->stack_depth = depth_;
  return true;
}

// args is stored in a byte. The evaluator reads it back for STR to learn how many arguments to
// pop.
bool Compiler::Operation(Op op, int args) {
  Instr instr;
  instr.op = op;
  instr.args = static_cast<uint8_t>(args);
  return Emit(instr);
}

// A text constant travels as an offset and a length into the expression's literals. out is set
// before emitting, so it carries the type even when Emit fails.
bool Compiler::Literal(const SemValue& token, SemValue* out) {
  Instr instr;
  instr.op = Op::PUSH;
  instr.type = token.type;
  instr.number = token.number;
  instr.logical = token.logical;
  instr.lit_off = token.lit_off;
  instr.lit_len = token.lit_len;
  *out = Typed(token.type);
  return Emit(instr);
}

// Emits the field number, then the area number when the token names one (area 0 means none), then
// the fetch. The order matters because the evaluator pops the area from the top first. An aliased
// text field gives PUSH field, PUSH area, FLD_CA with two operands: a net gain of one value.
bool Compiler::Field(const SemValue& token, SemValue* out) {
  Instr number;
  number.op = Op::PUSH;
  number.type = 'N';
  number.number = token.field;
  if (!Emit(number)) return false;
  const bool aliased = token.area != 0;
  if (aliased) {
    Instr area = number;
    area.number = token.area;
    if (!Emit(area)) return false;
  }
  Op op;
  switch (token.type) {
    case 'C': op = aliased ? Op::FLD_CA : Op::FLD_C; break;
    case 'D': op = aliased ? Op::FLD_DA : Op::FLD_D; break;
    case 'L': op = aliased ? Op::FLD_LA : Op::FLD_L; break;
    case 'M': op = aliased ? Op::FLD_MA : Op::FLD_M; break;
    // Any type other than C, D, L or M is fetched as a number.
    default: op = aliased ? Op::FLD_NA : Op::FLD_N; break;
  }
  *out = Typed(token.type);
  Instr fetch;
  fetch.op = op;
  fetch.args = aliased ? 2 : 1;
  // The field length rides along, so the evaluator can still produce blanks of that length when
  // the field cannot be read.
  fetch.lit_len = token.lit_len;
  return Emit(fetch);
}

bool Compiler::Binary(int token, const SemValue& a, const SemValue& b, SemValue* out) {
  const Op op = BinaryOp(token, a.type, b.type);
  if (op == Op::END) {
    Fail(std::string("PARSER:Type mismatch in expression \"") + OperatorName(token) + "\"");
    return false;
  }
  *out = Typed(BinaryResult(op));
  return Operation(op, 2);
}

// NOT needs a logical. Every other prefix token is handled as unary + or -, which take numbers
// only, so negating a date is a mismatch.
bool Compiler::Prefix(int token, const SemValue& a, SemValue* out) {
  if (token == TK_NOT) {
    if (a.type != 'L') {
      Fail("PARSER:Type mismatch in expression \".NOT.\"");
      return false;
    }
    *out = Typed('L');
    return Operation(Op::NOT, 1);
  }
  if (a.type != 'N') {
    Fail(token == '-' ? "PARSER:Type mismatch in expression \"Unary -\""
                      : "PARSER:Type mismatch in expression \"Unary +\"");
    return false;
  }
  *out = Typed('N');
  // Unary + leaves the value as it is.
  return token == '+' ? true : Operation(Op::NEG, 1);
}

// Arguments fit when their count equals the signature's length and each type matches its position.
// LEFT with (C, N) fits "CN", while STR with four arguments meets "NNN" and fails. MIN and MAX
// also take two dates, keeping their operation but typing the result D.
bool Compiler::Call(const SemValue& function, const SemValue* args, int count, SemValue* out) {
  const Func f = function.func;
  Signature sig = SignatureOf(f, count);
  bool fits = static_cast<int>(std::char_traits<char>::length(sig.args)) == count;
  for (int i = 0; fits && i < count; ++i) fits = args[i].type == sig.args[i];
  if (!fits && (f == Func::kMin || f == Func::kMax) && count == 2 && args[0].type == 'D' &&
      args[1].type == 'D') {
    fits = true;
    sig.result = 'D';
  }
  if (!fits) {
    Fail(std::string("PARSER:Type mismatch in function \"") + FuncName(f) + "\"");
    return false;
  }
  *out = Typed(sig.result);
  // The operation takes count operands, so Emit lowers the depth by count - 1. A call with no
  // arguments raises it by one.
  return Operation(sig.op, count);
}

// END takes no operands and leaves the depth unchanged. The evaluator stops when it reaches it.
bool Compiler::Finish(const SemValue& whole) {
  expr_->type = whole.type;
  return Operation(Op::END, 0);
}

}  // namespace tz::parser
