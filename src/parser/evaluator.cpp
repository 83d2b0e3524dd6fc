// The stack machine. Values live on the expression's work stack; texts in
// its working pool, used in stack order, so that popping a text gives its
// space back and a text result lies at the pool's start. Both are sized at
// compilation: evaluating allocates nothing.
#include "parser/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "common/error_state.h"
#include "parser/expr.h"
#include "parser/functions.h"

namespace tz::parser {
namespace {

// One evaluation: sp_ and fill_ start at zero, and stack_ and pool_ point straight into the
// expression's buffers. The stack size fixed at compilation must therefore cover every push made
// here.
class Machine {
 public:
  explicit Machine(CompiledExpr* e)
      : e_(e),
        stack_(e->stack.data()),
        pool_(e->pool.data()),
        size_(static_cast<uint32_t>(e->pool.size())) {}

  // False when a working pool overflow stopped the evaluation.
  bool Run();

 private:
  // ---- Work stack ----
  // Values are read field by field: a node is written that way, and
  // reading it back as a whole stalls the processor.
  struct TextRef {
    uint32_t off;
    uint32_t len;
  };
  Value& Top() { return stack_[sp_ - 1]; }
  double PopNumber() { return stack_[--sp_].number; }
  bool PopLogical() { return stack_[--sp_].logical != 0; }
  // Pops a text and gives its pool space back.
  TextRef PopText() {
    // Moving fill_ back to the popped text's offset frees that text and everything after it, since
    // texts lie in stack order. Popping b and then a leaves fill_ at a's offset, so the next
    // allocation starts where a and b still lie.
    const Value& v = stack_[--sp_];
    fill_ = v.off;
    return {v.off, v.len};
  }
  void PushNumber(double n, char type = 'N') {
    Value& v = stack_[sp_++];
    v.type = type;
    v.number = n;
  }
  void PushLogical(bool b) {
    Value& v = stack_[sp_++];
    v.type = 'L';
    v.logical = b ? 1 : 0;
  }

  // ---- Working pool ----
  // Room for a text of len characters and its zero at the fill pointer;
  // nullptr after reporting 354.
  char* Allocate(uint32_t len) {
    // The sum is taken in 64 bits so it cannot wrap. In a pool of 100 with fill_ at 90, nine
    // characters fit (90 + 9 + 1 = 100) but ten report 354. Allocate leaves fill_ alone; Commit
    // moves it.
    if (static_cast<uint64_t>(fill_) + len + 1 > size_) {
      ReportError(err::kWorkingPoolOverflow, "Working pool overflow [PARSER/Allocate]");
      return nullptr;
    }
    return pool_ + fill_;
  }
  // The text of len characters written at the fill pointer becomes the top
  // value.
  void Commit(uint32_t len, char type = 'C') {
    // Writes the zero, pushes a text of this length at fill_, and moves fill_ past the zero.
    // Functions that work in place, such as LEFT and TRIM, call it right after PopText and so
    // reuse the popped text's bytes.
    pool_[fill_ + len] = '\0';
    Value& v = stack_[sp_++];
    v.type = type;
    v.off = fill_;
    v.len = len;
    fill_ += len + 1;
  }
  // Copies a text (possibly from inside the pool) to the fill pointer.
  bool PushText(const char* src, uint32_t len) {
    // memmove is needed because the source can overlap the destination, as when IIF copies its
    // second text down onto the first.
    len = std::min(len, kMaxText);
    char* dest = Allocate(len);
    if (dest == nullptr) return false;
    std::memmove(dest, src, len);
    Commit(len);
    return true;
  }
  char* Text(TextRef t) { return pool_ + t.off; }
  std::string_view View(TextRef t) { return std::string_view(pool_ + t.off, t.len); }

  // ---- Fields ----
  bool FetchText(const Instr& in, int area, int field);
  void FetchNumber(int area, int field);
  void FetchDate(int area, int field);
  void FetchLogical(int area, int field);
  bool FetchMemo(int area, int field);
  int AreaOperand(bool aliased) {
    // Must run before FieldOperand, because the area lies above the field number. Without an alias
    // the current work area is used.
    return aliased ? static_cast<int>(TruncateTo(PopNumber(), 0, 255)) : engine::WorkAreaNo();
  }
  int FieldOperand() { return static_cast<int>(TruncateTo(PopNumber(), 0, 255)); }

  // Inlined into Run: one frame per evaluation instead of one per instruction.
  [[gnu::always_inline]] inline bool Step(const Instr& in);

  CompiledExpr* e_;
  Value* stack_;
  size_t sp_ = 0;
  char* pool_;
  uint32_t fill_ = 0;
  uint32_t size_;
};

// The descriptor of field n of a work area when it has the type; nullptr
// when the area is empty, the number is out of range or the type differs
// (the table in the area may have changed since the compilation).
const engine::FieldDesc* FieldOf(int area, int n, char type, const uint8_t** record) {
  // Field numbers are 1-based, and an F field counts as N. The record is read only for a
  // descriptor that passed every check.
  const engine::DbfHandle* t = engine::AreaTable(area);
  if (t == nullptr || n < 1 || static_cast<size_t>(n) > t->fields.size()) return nullptr;
  const engine::FieldDesc& f = t->fields[static_cast<size_t>(n - 1)];
  const char actual = f.type == 'F' ? 'N' : f.type;
  if (actual != type) return nullptr;
  *record = engine::AreaRecord(area);
  return &f;
}

bool Machine::FetchText(const Instr& in, int area, int field) {
  const uint8_t* rec = nullptr;
  const engine::FieldDesc* f = FieldOf(area, field, 'C', &rec);
  // Blanks of the field's length when there is no value to read.
  const uint32_t len = f != nullptr ? f->len : in.lit_len;
  char* dest = Allocate(len);
  if (dest == nullptr) return false;
  uint32_t n = 0;
  // The member starts with a byte read as the count of stored characters. The copy is clipped to
  // len and the rest padded with blanks, so a field of length 10 holding "abc" yields "abc" and
  // seven blanks.
  if (f != nullptr && rec != nullptr) {
    const uint8_t* member = rec + f->decoded_offset;
    n = std::min<uint32_t>(member[0], len);
    // (memmove: the compiler expands a memcpy of unknown length into a
    // slow string instruction here)
    std::memmove(dest, member + 1, n);
  }
  std::memset(dest + n, ' ', len - n);
  Commit(len);
  return true;
}

void Machine::FetchNumber(int area, int field) {
  const uint8_t* rec = nullptr;
  const engine::FieldDesc* f = FieldOf(area, field, 'N', &rec);
  double n = 0;
  if (f != nullptr && rec != nullptr) {
    const uint8_t* member = rec + f->decoded_offset;
    // A field with decimals is read as a double, any other as a 32-bit integer. An unreadable
    // field gives 0.
    n = f->dec > 0 ? engine::ReadDouble(member) : engine::ReadInt32(member);
  }
  PushNumber(n);
}

void Machine::FetchDate(int area, int field) {
  const uint8_t* rec = nullptr;
  const engine::FieldDesc* f = FieldOf(area, field, 'D', &rec);
  double jd = kBlankDate;
  if (f != nullptr && rec != nullptr) {
    const uint8_t* member = rec + f->decoded_offset;
    // The count byte is clipped to the field length plus two before the text becomes a date. An
    // unreadable field gives kBlankDate.
    const size_t n = std::min<size_t>(member[0], static_cast<size_t>(f->len) + 2);
    jd = DateFromText(reinterpret_cast<const char*>(member + 1), n);
  }
  PushNumber(jd, 'D');
}

void Machine::FetchLogical(int area, int field) {
  const uint8_t* rec = nullptr;
  const engine::FieldDesc* f = FieldOf(area, field, 'L', &rec);
  // True only for a readable field whose byte is nonzero.
  PushLogical(f != nullptr && rec != nullptr && rec[f->decoded_offset] != 0);
}

// Selects a work area for the memo unit (whose entries act on the current
// one) and selects the previous one again.
class AreaSelection {
 public:
  // Selects only when the area differs. The destructor selects the previous area again on every
  // exit from the scope, exceptions included.
  explicit AreaSelection(int area) : previous_(engine::WorkAreaNo()) {
    if (area != previous_) engine::Select(area);
  }
  ~AreaSelection() {
    if (engine::WorkAreaNo() != previous_) engine::Select(previous_);
  }
  AreaSelection(const AreaSelection&) = delete;
  AreaSelection& operator=(const AreaSelection&) = delete;

 private:
  int previous_;
};

bool Machine::FetchMemo(int area, int field) {
  const uint8_t* rec = nullptr;
  const engine::FieldDesc* f = FieldOf(area, field, 'M', &rec);
  // The memo text fills what is left of the pool, keeping room for the zero.
  char* dest = Allocate(0);
  if (dest == nullptr) return false;
  // Allocate(0) only checked room for the zero; everything else in the pool is the memo's room.
  const uint32_t room = size_ - fill_ - 1;
  uint32_t n = 0;
  const auto& assign = engine::MemoHooks().AssignMemo;
  if (f != nullptr && rec != nullptr && assign && room > 0) {
    const int32_t reference = engine::ReadInt32(rec + f->decoded_offset);
    // The selection lasts only through this block, so the previous area is current again before
    // Commit.
    AreaSelection selection(area);
    std::unique_ptr<engine::MemoTextSource> source = assign(reference);
    std::string line;
    // Lines are joined with no separator, and the last one is clipped to the room left. With no
    // hook, no readable field or no room, the result is an empty text typed M.
    while (source && n < room && source->ReadLine(&line)) {
      const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(line.size()), room - n);
      std::memcpy(dest + n, line.data(), k);
      n += k;
    }
  }
  Commit(n, 'M');
  return true;
}

bool Machine::Run() {
  // Stops at END. The result counts as good only when exactly one value is left on the stack.
  for (const Instr& in : e_->code) {
    if (in.op == Op::END) break;
    if (!Step(in)) return false;
  }
  return sp_ == 1;
}

inline bool Machine::Step(const Instr& in) {
  switch (in.op) {
    case Op::PUSH:
      if (in.type == 'C') return PushText(e_->literals.data() + in.lit_off, in.lit_len);
      if (in.type == 'L') {
        PushLogical(in.logical != 0);
      } else {
        PushNumber(in.number);
      }
      return true;

    // ---- Fields: the area (when given) is on top, the field number below ----
    case Op::FLD_C:
    case Op::FLD_CA: {
      const int area = AreaOperand(in.op == Op::FLD_CA);
      return FetchText(in, area, FieldOperand());
    }
    case Op::FLD_N:
    case Op::FLD_NA: {
      const int area = AreaOperand(in.op == Op::FLD_NA);
      FetchNumber(area, FieldOperand());
      return true;
    }
    case Op::FLD_D:
    case Op::FLD_DA: {
      const int area = AreaOperand(in.op == Op::FLD_DA);
      FetchDate(area, FieldOperand());
      return true;
    }
    case Op::FLD_L:
    case Op::FLD_LA: {
      const int area = AreaOperand(in.op == Op::FLD_LA);
      FetchLogical(area, FieldOperand());
      return true;
    }
    case Op::FLD_M:
    case Op::FLD_MA: {
      const int area = AreaOperand(in.op == Op::FLD_MA);
      return FetchMemo(area, FieldOperand());
    }

    // ---- Arithmetic ----
    case Op::ADD_NN:
    case Op::ADD_DN:
    case Op::ADD_ND: {
      const double b = PopNumber();
      const double a = PopNumber();
      PushNumber(a + b, in.op == Op::ADD_NN ? 'N' : 'D');
      return true;
    }
    case Op::SUB_NN:
    case Op::SUB_DN:
    case Op::SUB_DD: {
      const double b = PopNumber();
      const double a = PopNumber();
      PushNumber(a - b, in.op == Op::SUB_DN ? 'D' : 'N');
      return true;
    }
    case Op::MUL: {
      const double b = PopNumber();
      Top().number *= b;
      return true;
    }
    case Op::DIV: {
      const double b = PopNumber();
      if (b == 0) {
        // Division by zero reports the error but still yields 1E+250 and lets the evaluation go
        // on.
        Top().number = 1E+250;
        ReportError(err::kEvaluationDivideByZero, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
      } else {
        Top().number /= b;
      }
      return true;
    }
    case Op::POW: {
      const double b = PopNumber();
      const double r = std::pow(Top().number, b);
      // A negative base with a fractional exponent has no real power.
      Top().number = std::isnan(r) ? 0 : r;
      return true;
    }
    case Op::NEG: Top().number = -Top().number; return true;

    case Op::ADD_CC:
    case Op::SUB_CC: {
      const TextRef b = PopText();
      const TextRef a = PopText();
      const uint32_t total = std::min(a.len + b.len, kMaxText);
      char* dest = Allocate(total);  // a's place: a and b already lie there
      if (dest == nullptr) return false;
      // The pops left a at dest, its zero next, then b. SUB_CC drops a's trailing blanks and pads
      // the end instead, so the length stays a.len + b.len: "ab  " - "cd" gives "abcd  ". For
      // ADD_CC, b moves one place left over a's zero.
      uint32_t keep = a.len;
      if (in.op == Op::SUB_CC) {
        while (keep > 0 && dest[keep - 1] == ' ') --keep;
      }
      keep = std::min(keep, total);
      const uint32_t from_b = std::min(b.len, total - keep);
      // memmove is needed because b's source and its destination overlap in the pool.
      std::memmove(dest + keep, Text(b), from_b);
      std::memset(dest + keep + from_b, ' ', total - keep - from_b);
      Commit(total);
      return true;
    }

    // ---- Comparisons ----
    case Op::EQ_N:
    case Op::NE_N:
    case Op::LT_N:
    case Op::GT_N:
    case Op::LE_N:
    case Op::GE_N: {
      const double b = PopNumber();
      const double a = PopNumber();
      bool r;
      switch (in.op) {
        case Op::EQ_N: r = a == b; break;
        case Op::NE_N: r = a != b; break;
        case Op::LT_N: r = a < b; break;
        case Op::GT_N: r = a > b; break;
        case Op::LE_N: r = a <= b; break;
        default: r = a >= b; break;
      }
      PushLogical(r);
      return true;
    }
    case Op::EQ_L:
    case Op::NE_L:
    case Op::AND:
    case Op::OR: {
      const bool b = PopLogical();
      const bool a = PopLogical();
      bool r;
      switch (in.op) {
        case Op::EQ_L: r = a == b; break;
        case Op::NE_L: r = a != b; break;
        case Op::AND: r = a && b; break;
        default: r = a || b; break;
      }
      PushLogical(r);
      return true;
    }
    case Op::NOT: Top().logical = Top().logical != 0 ? 0 : 1; return true;
    case Op::EQ_C:
    case Op::EXEQ_C:
    case Op::NE_C:
    case Op::IN_C:
    case Op::LT_C:
    case Op::GT_C:
    case Op::LE_C:
    case Op::GE_C: {
      // The views point into the pool after the pops. Nothing is allocated before they are read,
      // so their bytes are still intact.
      const std::string_view b = View(PopText());
      const std::string_view a = View(PopText());
      bool r;
      switch (in.op) {
        // = on texts tests whether a begins with b: "abc" = "ab" is true and "ab" = "abc" false,
        // and an empty right side is always false. $ looks for a inside b, and an empty a is never
        // found.
        case Op::EQ_C: r = !b.empty() && a.substr(0, b.size()) == b; break;
        case Op::EXEQ_C: r = a == b; break;
        case Op::NE_C: r = a != b; break;
        case Op::IN_C: r = !a.empty() && b.find(a) != std::string_view::npos; break;
        case Op::LT_C: r = a < b; break;
        case Op::GT_C: r = a > b; break;
        case Op::LE_C: r = a <= b; break;
        default: r = a >= b; break;
      }
      PushLogical(r);
      return true;
    }

    // ---- Numeric functions ----
    case Op::ABS: Top().number = std::fabs(Top().number); return true;
    case Op::INT: Top().number = std::trunc(Top().number); return true;
    case Op::ROUND: {
      const double d = PopNumber();
      Top().number = CutToDecimals(Top().number, d);
      return true;
    }
    case Op::MOD: {
      const double b = PopNumber();
      Top().number = ModOf(Top().number, b);
      return true;
    }
    case Op::MIN:
    case Op::MAX: {
      const double b = PopNumber();
      double& a = Top().number;
      // Only the number is replaced, so MIN or MAX of two dates keeps the type D.
      const bool keep_a = in.op == Op::MIN ? a < b : a > b;
      if (!keep_a) a = b;
      return true;
    }
    case Op::AT: {
      const std::string_view s2 = View(PopText());
      const std::string_view s1 = View(PopText());
      // 1-based position of s1 in s2, or 0 when it is absent or s1 is empty: "b" in "abc" gives 2.
      const size_t at = s1.empty() ? std::string_view::npos : s2.find(s1);
      PushNumber(at == std::string_view::npos ? 0 : static_cast<double>(at + 1));
      return true;
    }
    case Op::ASC: {
      const TextRef s = PopText();
      // The first byte, read as unsigned; an empty text gives 0.
      PushNumber(s.len == 0 ? 0 : static_cast<unsigned char>(Text(s)[0]));
      return true;
    }
    case Op::LEN: PushNumber(PopText().len); return true;
    case Op::VAL: {
      const TextRef s = PopText();
      PushNumber(ValOf(Text(s), s.len));
      return true;
    }
    case Op::RECNO: {
      const engine::DbfHandle* t = engine::CurrentTable();
      PushNumber(t == nullptr ? 0 : t->current);
      return true;
    }
    case Op::DELETED: {
      const engine::DbfHandle* t = engine::CurrentTable();
      // True when the current record's first byte is '*'.
      PushLogical(t != nullptr && !t->record.empty() && t->record[0] == '*');
      return true;
    }

    // ---- Dates ----
    case Op::DATE: PushNumber(Today(), 'D'); return true;
    case Op::CTOD: {
      const TextRef s = PopText();
      PushNumber(DateFromText(Text(s), s.len), 'D');
      return true;
    }
    case Op::DAY:
      // Each date part also retypes the top value from D to N.
      Top().number = DayOfDate(Top().number);
      Top().type = 'N';
      return true;
    case Op::MONTH:
      Top().number = MonthOfDate(Top().number);
      Top().type = 'N';
      return true;
    case Op::YEAR:
      Top().number = YearOfDate(Top().number);
      Top().type = 'N';
      return true;
    case Op::DOW:
      Top().number = WeekdayOfDate(Top().number);
      Top().type = 'N';
      return true;
    case Op::DTOC:
    case Op::DTOS:
    case Op::CDOW:
    case Op::CMONTH: {
      // The text is formatted into a local buffer first, then copied onto the pool.
      const double jd = PopNumber();
      char buf[kTextBuffer];
      size_t n;
      switch (in.op) {
        case Op::DTOC: n = FormatDtoc(jd, buf); break;
        case Op::DTOS: n = FormatDtos(jd, buf); break;
        case Op::CDOW: n = FormatCdow(jd, buf); break;
        default: n = FormatCmonth(jd, buf); break;
      }
      return PushText(buf, static_cast<uint32_t>(n));
    }

    // ---- Text functions, mostly in place ----
    case Op::UPPER:
    case Op::LOWER: {
      const TextRef s = PopText();
      // Converted in place. The pop left fill_ at this text, so a Commit of the same length keeps
      // it where it was.
      if (in.op == Op::UPPER) {
        UpperBuf(Text(s), s.len);
      } else {
        LowerBuf(Text(s), s.len);
      }
      Commit(s.len);
      return true;
    }
    case Op::TRIM: {
      const TextRef s = PopText();
      // Only trailing blanks are dropped (RTRIM maps here too), and Commit writes the new zero.
      uint32_t n = s.len;
      while (n > 0 && Text(s)[n - 1] == ' ') --n;
      Commit(n);
      return true;
    }
    case Op::LTRIM: {
      const TextRef s = PopText();
      uint32_t k = 0;
      while (k < s.len && Text(s)[k] == ' ') ++k;
      // Shifts the text left over its leading blanks.
      std::memmove(Text(s), Text(s) + k, s.len - k);
      Commit(s.len - k);
      return true;
    }
    case Op::SPACE: {
      const uint32_t n = static_cast<uint32_t>(TruncateTo(PopNumber(), 0, kMaxText));
      char* dest = Allocate(n);
      if (dest == nullptr) return false;
      std::memset(dest, ' ', n);
      Commit(n);
      return true;
    }
    case Op::CHR: {
      const int64_t code = TruncateTo(PopNumber(), INT64_MIN, INT64_MAX);
      char* dest = Allocate(1);
      if (dest == nullptr) return false;
      // Only the low byte of the truncated code is kept: 321 gives 65.
      dest[0] = static_cast<char>(static_cast<uint8_t>(code & 0xFF));
      Commit(1);
      return true;
    }
    case Op::REPLICATE: {
      // The count is popped first because the last argument is on top.
      const int64_t count = TruncateTo(PopNumber(), 0, kMaxText);
      const TextRef s = PopText();
      const uint32_t n =
          s.len == 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(s.len * count, kMaxText));
      char* dest = Allocate(n);
      if (dest == nullptr) return false;
      // The text already lies at dest. Each byte past it copies the byte at its index modulo
      // s.len, so "ab" three times becomes "ababab"; the first copy overwrites the old zero.
      for (uint32_t i = s.len; i < n; ++i) dest[i] = dest[i % s.len];
      Commit(n);
      return true;
    }
    case Op::LEFT: {
      const int64_t count = TruncateTo(PopNumber(), 0, kMaxText);
      const TextRef s = PopText();
      // Keeps the first count characters in place.
      Commit(static_cast<uint32_t>(std::min<int64_t>(count, s.len)));
      return true;
    }
    case Op::RIGHT: {
      const int64_t count = TruncateTo(PopNumber(), 0, kMaxText);
      const TextRef s = PopText();
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, s.len));
      // Moves the last n characters to the front.
      std::memmove(Text(s), Text(s) + (s.len - n), n);
      Commit(n);
      return true;
    }
    case Op::SUBSTR: {
      const int64_t count = TruncateTo(PopNumber(), 0, kMaxText);
      // start is clamped to 1..kMaxText+1, and a start past the end gives an empty text. "hello",
      // 2, 3 gives "ell".
      const int64_t start = TruncateTo(PopNumber(), 1, kMaxText + 1);
      const TextRef s = PopText();
      uint32_t n = 0;
      if (start <= s.len) {
        n = static_cast<uint32_t>(std::min<int64_t>(count, s.len - start + 1));
        std::memmove(Text(s), Text(s) + (start - 1), n);
      }
      Commit(n);
      return true;
    }
    case Op::STUFF: {
      const TextRef r = PopText();
      const int64_t count = TruncateTo(PopNumber(), 0, kMaxText);
      const int64_t start_arg = TruncateTo(PopNumber(), 1, kMaxText + 1);
      const TextRef s = PopText();
      // A start past the end is clamped to just after the last character, so the replacement is
      // appended.
      const uint32_t start = static_cast<uint32_t>(std::min<int64_t>(start_arg, s.len + 1)) - 1;
      const uint32_t deleted = static_cast<uint32_t>(std::min<int64_t>(count, s.len - start));
      // Built in a local buffer because the result would overlap both s and r, which lies after s
      // in the pool. "abcdef", 2, 3, "XY" gives "a" + "XY" + "ef".
      char buf[3 * (kMaxText + 1)];
      uint32_t n = 0;
      std::memcpy(buf, Text(s), start);
      n += start;
      std::memcpy(buf + n, Text(r), r.len);
      n += r.len;
      std::memcpy(buf + n, Text(s) + start + deleted, s.len - start - deleted);
      n += s.len - start - deleted;
      return PushText(buf, n);
    }
    case Op::STR: {
      double dec = 0, len = 10;
      // args tells how many arguments were given; the length defaults to 10 and the decimals to 0.
      if (in.args == 3) dec = PopNumber();
      if (in.args >= 2) len = PopNumber();
      const double n = PopNumber();
      char buf[kTextBuffer];
      return PushText(buf, static_cast<uint32_t>(FormatStr(n, len, dec, buf)));
    }
    case Op::IIF: {
      const TextRef b = PopText();
      const TextRef a = PopText();
      const bool condition = PopLogical();
      // The pool's fill pointer is at a's place again.
      if (condition) {
        // Both branches were evaluated. When the condition is true, a still lies at the fill
        // pointer and only needs committing; otherwise b is moved down onto a's place.
        Commit(a.len);
        return true;
      }
      return PushText(Text(b), b.len);
    }
    case Op::SOUNDEX: {
      const TextRef s = PopText();
      char buf[4];
      const size_t n = Soundex(Text(s), s.len, buf);
      return PushText(buf, static_cast<uint32_t>(n));
    }
    // Not reached from Run, which stops before END.
    case Op::END: return true;
  }
  return true;
}

}  // namespace

const void* Evaluate(CompiledExpr* expr) {
  if (expr == nullptr) return nullptr;
  Machine machine(expr);
  const bool done = machine.Run();
  // After a good run the one value left is at index 0. A text result starts the pool, since every
  // earlier text was popped.
  const parser::Value* top = expr->stack.empty() ? nullptr : &expr->stack[0];
  // The result is read by the compiled type. After a failed run each type gets its empty value: an
  // empty text, false, kBlankDate or 0.
  switch (expr->type) {
    case 'C':
    case 'M':
      expr->text_length = done && top != nullptr ? top->len : 0;
      if (!done) expr->pool[0] = '\0';
      return expr->pool.data();
    case 'L':
      expr->logical_result = done && top != nullptr ? top->logical : 0;
      return &expr->logical_result;
    case 'D':
      expr->number_result = done && top != nullptr ? top->number : kBlankDate;
      return &expr->number_result;
    default:
      expr->number_result = done && top != nullptr ? top->number : 0;
      return &expr->number_result;
  }
}

}  // namespace tz::parser
