// Classes: SemValue.
// What the scanner hands the grammar with each token and what the grammar
// keeps for each recognised sub-expression: its type letter, and for
// tokens the literal, field or function they stand for.
#pragma once

#include <cstdint>

namespace tz::parser {

// The functions of the keyword table.
enum class Func : uint8_t {
  kAbs,
  kAsc,
  kAt,
  kCdow,
  kChr,
  kCmonth,
  kCtod,
  kDate,
  kDay,
  kDeleted,
  kDow,
  kDtoc,
  kDtos,
  kIif,
  kInt,
  kLeft,
  kLen,
  kLower,
  kLtrim,
  kMax,
  kMin,
  kMod,
  kMonth,
  kRecno,
  kReplicate,
  kRight,
  kRound,
  kRtrim,
  kSoundex,
  kSpace,
  kStr,
  kStuff,
  kSubstr,
  kTrim,
  kUpper,
  kVal,
  kYear,
};

// The function's full name from the keyword table ("SUBSTR").
const char* FuncName(Func f);

struct SemValue {
  char type;         // C, N, D, L or M; 0 for tokens without a value
  Func func;         // function tokens
  int32_t field;     // field tokens: the field number (from 1)
  int32_t area;      // field tokens: the work area of an alias, 0 for the current one
  double number;     // numeric literals
  int32_t logical;   // .T. and .F.
  uint32_t lit_off;  // character literals: place in the literal storage
  uint32_t lit_len;  // and for field tokens the field length
};

}  // namespace tz::parser
