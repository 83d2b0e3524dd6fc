// The expression scanner: tokens, the keyword table with its abbreviations
// and string space, and the resolution of identifiers to fields, functions
// and dotted words.
#include "parser/scanner.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/work_areas.h"
#include "parser/expr.h"
#include "parser/grammar.tab.h"

namespace tz::parser {
namespace {

// One entry of the keyword table. The scanner returns token to the grammar and copies func into
// the token's value. It adds space to the working pool figure each time the word is scanned.
// logical is read only for TK_LOGICAL entries.
struct Keyword {
  const char* name;
  int token;
  Func func;
  uint16_t space;   // working pool bytes added per occurrence
  int32_t logical;  // .T. and .F.
};

// Names and accepted abbreviations. Each abbreviation is an entry of its
// own that stands for the same function.
const Keyword kKeywords[] = {
    {"ABS", TK_FUNC1, Func::kAbs, 0, 0},
    {"ASC", TK_FUNC1, Func::kAsc, 0, 0},
    {"AT", TK_FUNC2, Func::kAt, 0, 0},
    {"CDOW", TK_FUNC1, Func::kCdow, 15, 0},
    {"CHR", TK_FUNC1, Func::kChr, 2, 0},
    {"CMONTH", TK_FUNC1, Func::kCmonth, 15, 0},
    {"CMON", TK_FUNC1, Func::kCmonth, 15, 0},
    {"CMONT", TK_FUNC1, Func::kCmonth, 15, 0},
    {"CTOD", TK_FUNC1, Func::kCtod, 0, 0},
    {"DATE", TK_FUNC0, Func::kDate, 0, 0},
    {"DAY", TK_FUNC1, Func::kDay, 0, 0},
    {"DELETED", TK_FUNC0, Func::kDeleted, 0, 0},
    {"DELE", TK_FUNC0, Func::kDeleted, 0, 0},
    {"DELET", TK_FUNC0, Func::kDeleted, 0, 0},
    {"DELETE", TK_FUNC0, Func::kDeleted, 0, 0},
    {"DOW", TK_FUNC1, Func::kDow, 0, 0},
    {"DTOC", TK_FUNC1, Func::kDtoc, 11, 0},
    {"DTOS", TK_FUNC1, Func::kDtos, 9, 0},
    {"IIF", TK_FUNC3, Func::kIif, 256, 0},
    {"INT", TK_FUNC1, Func::kInt, 0, 0},
    {"LEFT", TK_FUNC2, Func::kLeft, 0, 0},
    {"LEN", TK_FUNC1, Func::kLen, 0, 0},
    {"LOWER", TK_FUNC1, Func::kLower, 0, 0},
    {"LOWE", TK_FUNC1, Func::kLower, 0, 0},
    {"LTRIM", TK_FUNC1, Func::kLtrim, 0, 0},
    {"LTRI", TK_FUNC1, Func::kLtrim, 0, 0},
    {"MAX", TK_FUNC2, Func::kMax, 0, 0},
    {"MIN", TK_FUNC2, Func::kMin, 0, 0},
    {"MOD", TK_FUNC2, Func::kMod, 0, 0},
    {"MONTH", TK_FUNC1, Func::kMonth, 0, 0},
    {"MONT", TK_FUNC1, Func::kMonth, 0, 0},
    {"RECNO", TK_FUNC0, Func::kRecno, 0, 0},
    {"RECN", TK_FUNC0, Func::kRecno, 0, 0},
    {"REPLICATE", TK_FUNC2, Func::kReplicate, 256, 0},
    {"REPL", TK_FUNC2, Func::kReplicate, 256, 0},
    {"REPLI", TK_FUNC2, Func::kReplicate, 256, 0},
    {"REPLIC", TK_FUNC2, Func::kReplicate, 256, 0},
    {"REPLICA", TK_FUNC2, Func::kReplicate, 256, 0},
    {"REPLICAT", TK_FUNC2, Func::kReplicate, 256, 0},
    {"RIGHT", TK_FUNC2, Func::kRight, 0, 0},
    {"RIGH", TK_FUNC2, Func::kRight, 0, 0},
    {"ROUND", TK_FUNC2, Func::kRound, 0, 0},
    {"ROUN", TK_FUNC2, Func::kRound, 0, 0},
    {"RTRIM", TK_FUNC1, Func::kRtrim, 0, 0},
    {"RTRI", TK_FUNC1, Func::kRtrim, 0, 0},
    {"SOUNDEX", TK_FUNC1, Func::kSoundex, 15, 0},
    {"SOUN", TK_FUNC1, Func::kSoundex, 15, 0},
    {"SOUND", TK_FUNC1, Func::kSoundex, 15, 0},
    {"SOUNDE", TK_FUNC1, Func::kSoundex, 15, 0},
    {"SPACE", TK_FUNC1, Func::kSpace, 256, 0},
    {"SPAC", TK_FUNC1, Func::kSpace, 256, 0},
    {"STR", TK_STR, Func::kStr, 256, 0},
    {"STUFF", TK_FUNC4, Func::kStuff, 0, 0},
    {"STUF", TK_FUNC4, Func::kStuff, 0, 0},
    {"SUBSTR", TK_FUNC3, Func::kSubstr, 0, 0},
    {"SUBS", TK_FUNC3, Func::kSubstr, 0, 0},
    {"SUBST", TK_FUNC3, Func::kSubstr, 0, 0},
    {"TRIM", TK_FUNC1, Func::kTrim, 0, 0},
    {"UPPER", TK_FUNC1, Func::kUpper, 0, 0},
    {"UPPE", TK_FUNC1, Func::kUpper, 0, 0},
    {"VAL", TK_FUNC1, Func::kVal, 0, 0},
    {"YEAR", TK_FUNC1, Func::kYear, 0, 0},
    {".F.", TK_LOGICAL, Func::kAbs, 0, 0},
    {".T.", TK_LOGICAL, Func::kAbs, 0, 1},
    {".NOT.", TK_NOT, Func::kAbs, 0, 0},
    {".OR.", TK_OR, Func::kAbs, 0, 0},
    {".AND.", TK_AND, Func::kAbs, 0, 0},
};

// Compares the whole name exactly, in table order. An abbreviation matches only when it has an
// entry of its own: "CMON" finds kCmonth, but "CMO" finds nothing. ScanIdentifier upper-cases
// names before the lookup, so lower-case input still matches.
const Keyword* FindKeyword(std::string_view name) {
  for (const Keyword& k : kKeywords)
    if (name == k.name) return &k;
  return nullptr;
}

// Only space and tab are blanks, and only ASCII letters start or continue a name. A byte above 127
// outside a literal falls to the default case of Next and becomes TK_UNKNOWN. Upper changes ASCII
// a-z only.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Indexes kNames by the enumerator's value, so kNames must list the names in exactly the order the
// Func enumerators are declared. f must be one of those enumerators.
const char* FuncName(Func f) {
  static const char* const kNames[] = {
      "ABS",       "ASC",     "AT",    "CDOW",  "CHR",     "CMONTH", "CTOD",  "DATE",
      "DAY",       "DELETED", "DOW",   "DTOC",  "DTOS",    "IIF",    "INT",   "LEFT",
      "LEN",       "LOWER",   "LTRIM", "MAX",   "MIN",     "MOD",    "MONTH", "RECNO",
      "REPLICATE", "RIGHT",   "ROUND", "RTRIM", "SOUNDEX", "SPACE",  "STR",   "STUFF",
      "SUBSTR",    "TRIM",    "UPPER", "VAL",   "YEAR"};
  return kNames[static_cast<int>(f)];
}

void Scanner::Reset(const std::string& text, CompiledExpr* expr) {
  // A zero character ends the text.
  text_.assign(text.c_str(), std::strlen(text.c_str()));
  unknown_.clear();
  expr_ = expr;
  pos_ = 0;
  // Only the first kScanLimit characters are tokenised. The loop below then looks for anything
  // that is not a blank past that point. For example, 256 characters followed only by blanks end
  // normally with 0. If " X" follows instead, Next returns TK_UNKNOWN on reaching the limit.
  limit_ = std::min(text_.size(), kScanLimit);
  excess_ = false;
  for (size_t i = limit_; i < text_.size(); ++i) {
    if (!IsBlank(text_[i])) {
      excess_ = true;
      break;
    }
  }
  ended_ = false;
  width_ = 0;
  decimals_ = 19;
  numeric_field_seen_ = false;
  // Width, decimals, the numeric-field flag and the string space all start over here, so Reset
  // must run before each compilation or the figures of the previous text carry over.
  space_ = 0;
}

// Called for every literal and keyword, so a field's width and decimals survive only while no such
// token follows it. For "NUM + 1", with NUM having 3 decimals, the literal 1 leaves width 0 and
// decimals 2.
void Scanner::LiteralOrKeywordSeen() {
  width_ = 0;
  decimals_ = 2;
}

// Skips blanks within the limit. A name followed by "(" is therefore never looked up as a field.
// "DATE ()" reaches the keyword table even when the table has a field named DATE.
bool Scanner::FollowedByBracket(size_t from) const {
  while (from < limit_ && IsBlank(text_[from])) ++from;
  return from < limit_ && text_[from] == '(';
}

// Clears value first, so tokens without a value carry type 0. Once ended_ is set, every further
// call returns 0. One-character operators are returned as their own character code.
int Scanner::Next(SemValue* value) {
  *value = SemValue{};
  if (ended_) return 0;
  while (pos_ < limit_ && IsBlank(text_[pos_])) ++pos_;
  if (pos_ >= limit_) {
    // Text beyond what the scanner reads is never silently dropped.
    return excess_ ? TK_UNKNOWN : 0;
  }
  const char c = text_[pos_];
  if (c == '"' || c == '\'') return ScanLiteral(value);
  if (IsDigit(c)) return ScanNumber(value);
  if (IsLetter(c) || c == '_' || c == '.') return ScanIdentifier(value);

  // Read before pos_ advances; it is '\0' at the limit, so a two-character operator cut by the
  // limit reads as its first character alone.
  const char next = pos_ + 1 < limit_ ? text_[pos_ + 1] : '\0';
  ++pos_;
  // "**" and "^" both give TK_POW, and "<>" and "#" both give TK_NE. "==" is a token of its own,
  // distinct from "=".
  switch (c) {
    case '+':
    case '-':
    case '/':
    case '$':
    case '(':
    case ')':
    case ',': return c;
    case '^': return TK_POW;
    case '#': return TK_NE;
    case '*':
      if (next == '*') {
        ++pos_;
        return TK_POW;
      }
      return '*';
    case '=':
      if (next == '=') {
        ++pos_;
        return TK_EQEQ;
      }
      return '=';
    case '<':
      if (next == '>') {
        ++pos_;
        return TK_NE;
      }
      if (next == '=') {
        ++pos_;
        return TK_LE;
      }
      return '<';
    case '>':
      if (next == '=') {
        ++pos_;
        return TK_GE;
      }
      return '>';
    default: return TK_UNKNOWN;
  }
}

// Either quote opens a literal, and only the same quote closes it, with no escape. "it's" inside
// double quotes is one literal.
int Scanner::ScanLiteral(SemValue* value) {
  const char quote = text_[pos_];
  size_t end = pos_ + 1;
  while (end < limit_ && text_[end] != quote) ++end;
  if (end >= limit_) {
    // An unterminated literal ends the input at its opening quote; one whose
    // end lies beyond what the scanner reads is an error.
    if (excess_) {
      pos_ = limit_;
      return TK_UNKNOWN;
    }
    // Later calls return 0 even though text remains after the quote.
    ended_ = true;
    return 0;
  }
  // The literal goes into the expression's literal storage followed by a zero byte. lit_off is the
  // storage size before the append. For 'ab', lit_len is 2, and 3 bytes are added both to the
  // storage and to the string space.
  const size_t len = std::min(end - pos_ - 1, kMaxLiteral);
  value->type = 'C';
  value->lit_off = static_cast<uint32_t>(expr_->literals.size());
  value->lit_len = static_cast<uint32_t>(len);
  expr_->literals.append(text_, pos_ + 1, len);
  expr_->literals.push_back('\0');
  pos_ = end + 1;
  space_ += len + 1;
  LiteralOrKeywordSeen();
  return TK_STRING;
}

// A digit, then digits, at most one "." and at most one "E" (the exponent
// needs its digits). Forms that do not read as a finite number are errors.
int Scanner::ScanNumber(SemValue* value) {
  const size_t start = pos_;
  bool dot = false, exponent = false;
  while (pos_ < limit_) {
    const char c = Upper(text_[pos_]);
    if (IsDigit(c)) {
      ++pos_;
    } else if (c == '.' && !dot && !exponent) {
      dot = true;
      ++pos_;
    } else if (c == 'E' && !exponent) {
      exponent = true;
      ++pos_;
    } else {
      break;
    }
  }
  char buf[kScanLimit + 1];
  const size_t n = pos_ - start;
  for (size_t i = 0; i < n; ++i) buf[i] = Upper(text_[start + i]);
  // n is at least 1, since the scan starts on a digit. "1E" ends on the exponent letter and is
  // rejected. "1.5E3" reads as 1500. A second dot or a dot after the exponent ends the number, so
  // "1.2.3" leaves ".3" to ScanIdentifier.
  if (exponent && !IsDigit(buf[n - 1])) return TK_UNKNOWN;
  double number = 0;
  auto [ptr, ec] = std::from_chars(buf, buf + n, number, std::chars_format::general);
  // A form that does not fit a double, such as "1E999", fails here as a range error and becomes
  // TK_UNKNOWN.
  if (ec != std::errc() || ptr != buf + n || !std::isfinite(number)) return TK_UNKNOWN;
  value->type = 'N';
  value->number = number;
  LiteralOrKeywordSeen();
  return TK_NUMBER;
}

// Gathers letters, digits, '_' and dots, upper-cased, into one name, so ".AND." or "A.B" each form
// a single name. Dots stop after "->". For "cust->name", name becomes "CUST->NAME" with arrow at
// 4.
int Scanner::ScanIdentifier(SemValue* value) {
  const size_t start = pos_;
  std::string name;
  size_t arrow = std::string::npos;  // where "->" begins in name
  while (pos_ < limit_) {
    const char c = text_[pos_];
    const bool after_arrow = arrow != std::string::npos;
    if (IsLetter(c) || IsDigit(c) || c == '_' || (c == '.' && !after_arrow)) {
      name.push_back(Upper(c));
      ++pos_;
    } else if (c == '-' && !after_arrow && pos_ + 1 < limit_ && text_[pos_ + 1] == '>' &&
               pos_ > start) {
      arrow = name.size();
      name += "->";
      pos_ += 2;
    } else {
      break;
    }
  }

  // The work area whose fields the name is looked up in.
  int area = engine::WorkAreaNo();
  std::string_view field_name = name;
  bool area_found = true;
  if (arrow != std::string::npos) {
    // Only the alias's first 10 characters are compared, against areas 1 to 32 that hold a table;
    // the first match wins. With no match, no field lookup happens. The name then reaches the
    // keyword table, which it cannot match, and TK_UNKNOWN follows.
    const std::string alias = name.substr(0, std::min<size_t>(arrow, 10));
    field_name = std::string_view(name).substr(arrow + 2);
    area_found = false;
    for (int n = 1; n <= 32; ++n) {
      if (engine::AreaTable(n) != nullptr && engine::AreaAlias(n) == alias) {
        area = n;
        area_found = true;
        break;
      }
    }
  }
  const engine::DbfHandle* table = area_found ? engine::AreaTable(area) : nullptr;
  // A field is looked up only for a name of 1 to 10 characters that is not followed by "(". The
  // comparison with the field's name is exact.
  if (table != nullptr && !field_name.empty() && field_name.size() <= 10 &&
      !FollowedByBracket(pos_)) {
    for (size_t i = 0; i < table->fields.size(); ++i) {
      const engine::FieldDesc& f = table->fields[i];
      if (field_name != f.name) continue;
      // An 'F' field counts as numeric. A matching field of any type other than C, D, L, M or N
      // ends the search, and the name is then tried as a keyword.
      char type = f.type == 'F' ? 'N' : f.type;
      if (type != 'C' && type != 'D' && type != 'L' && type != 'M' && type != 'N') break;
      value->type = type;
      value->field = static_cast<int32_t>(i + 1);
      value->area = arrow != std::string::npos ? area : 0;
      value->lit_len = f.len;  // the blank value's length when the field is gone
      width_ = f.len;
      if (type == 'N') {
        // Only the first numeric field of the text gives its own decimals; every later one sets 2.
        decimals_ = numeric_field_seen_ ? 2 : f.dec;
        numeric_field_seen_ = true;
      }
      // Only character fields reserve working pool bytes: their length plus one for the
      // terminating zero.
      if (type == 'C') space_ += static_cast<size_t>(f.len) + 1;
      return TK_FIELD;
    }
  }

  // A matched keyword adds its space each time it occurs: "IIF(A,B,C)" adds 256.
  const Keyword* k = FindKeyword(name);
  if (k == nullptr) {
    // A plain name (not one glued to dots, nor an alias without its field)
    // is named in the message.
    if (name.find('.') == std::string::npos && !field_name.empty()) unknown_ = name;
    return TK_UNKNOWN;
  }
  LiteralOrKeywordSeen();
  space_ += k->space;
  value->func = k->func;
  if (k->token == TK_LOGICAL) {
    value->type = 'L';
    value->logical = k->logical;
  }
  return k->token;
}

}  // namespace tz::parser
