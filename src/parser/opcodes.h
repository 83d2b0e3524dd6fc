// The instruction set of compiled expressions: one line per instruction
// with the number of values it takes from the work stack and its meaning.
// Every instruction except END leaves exactly one value on the work stack.
// Texts are C (and M) values in the working pool; N and D are doubles, D a
// Julian day number with 1E+100 for the blank date; L is 1 or 0.
#pragma once

#include <cstdint>

namespace tz::parser {

// X(name, arguments, meaning)
#define TZ_OPCODES(X)                                                                     \
  X(PUSH, 0, "constant: text, number or logical")                                         \
  X(FLD_C, 1, "C field (number on the stack) of the current work area")                   \
  X(FLD_N, 1, "N or F field of the current work area")                                    \
  X(FLD_D, 1, "D field of the current work area")                                         \
  X(FLD_L, 1, "L field of the current work area")                                         \
  X(FLD_M, 1, "memo text of an M field of the current work area")                         \
  X(FLD_CA, 2, "C field (field number, work area number) of another work area")           \
  X(FLD_NA, 2, "N or F field of another work area")                                       \
  X(FLD_DA, 2, "D field of another work area")                                            \
  X(FLD_LA, 2, "L field of another work area")                                            \
  X(FLD_MA, 2, "memo text of an M field of another work area")                            \
  X(ADD_NN, 2, "N + N: sum")                                                              \
  X(ADD_DN, 2, "D + N: the date so many days later")                                      \
  X(ADD_ND, 2, "N + D: the date so many days later")                                      \
  X(ADD_CC, 2, "C + C: concatenation")                                                    \
  X(SUB_NN, 2, "N - N: difference")                                                       \
  X(SUB_DN, 2, "D - N: the date so many days earlier")                                    \
  X(SUB_DD, 2, "D - D: days between the dates")                                           \
  X(SUB_CC, 2, "C - C: concatenation, trailing blanks of the left text moved to the end") \
  X(MUL, 2, "N * N: product")                                                             \
  X(DIV, 2, "N / N: quotient; divisor 0 reports 358 and gives 1E+250")                    \
  X(POW, 2, "N ^ N: power")                                                               \
  X(NEG, 1, "unary -: negation")                                                          \
  X(EQ_N, 2, "N = N, D = D: equal")                                                       \
  X(EQ_C, 2, "C = C: the left text begins with the (non-empty) right text")               \
  X(EQ_L, 2, "L = L: both the same")                                                      \
  X(EXEQ_C, 2, "C == C: exactly equal")                                                   \
  X(IN_C, 2, "C $ C: the (non-empty) left text occurs in the right text")                 \
  X(NE_N, 2, "<> on N or D: not equal")                                                   \
  X(NE_C, 2, "<> on C: not exactly equal")                                                \
  X(NE_L, 2, "<> on L: not the same")                                                     \
  X(LT_N, 2, "< on N or D")                                                               \
  X(GT_N, 2, "> on N or D")                                                               \
  X(LE_N, 2, "<= on N or D")                                                              \
  X(GE_N, 2, ">= on N or D")                                                              \
  X(LT_C, 2, "< on C: by character codes, a beginning sorts first")                       \
  X(GT_C, 2, "> on C")                                                                    \
  X(LE_C, 2, "<= on C")                                                                   \
  X(GE_C, 2, ">= on C")                                                                   \
  X(AND, 2, ".AND.: both operands evaluated")                                             \
  X(OR, 2, ".OR.: both operands evaluated")                                               \
  X(NOT, 1, ".NOT.")                                                                      \
  X(ABS, 1, "ABS(n)")                                                                     \
  X(INT, 1, "INT(n): truncated toward zero")                                              \
  X(ROUND, 2, "ROUND(n, d): n cut to d decimals")                                         \
  X(MOD, 2, "MOD(a, b): remainder of the truncated operands, sign of a")                  \
  X(MIN, 2, "MIN(a, b) of numbers or dates; b when equal")                                \
  X(MAX, 2, "MAX(a, b) of numbers or dates; b when equal")                                \
  X(AT, 2, "AT(s1, s2): position of s1 in s2 from 1, 0 when absent")                      \
  X(ASC, 1, "ASC(s): code of the first character")                                        \
  X(LEN, 1, "LEN(s): number of characters")                                               \
  X(VAL, 1, "VAL(s): the number the text begins with")                                    \
  X(RECNO, 0, "RECNO(): record number of the current work area")                          \
  X(DELETED, 0, "DELETED(): the current record carries the deletion mark")                \
  X(DATE, 0, "DATE(): today")                                                             \
  X(CTOD, 1, "CTOD(s): date text of the current style to date")                           \
  X(DTOC, 1, "DTOC(d): date to text of the current style")                                \
  X(DTOS, 1, "DTOS(d): date to YYYYMMDD")                                                 \
  X(DAY, 1, "DAY(d)")                                                                     \
  X(MONTH, 1, "MONTH(d)")                                                                 \
  X(YEAR, 1, "YEAR(d): as written by DTOC")                                               \
  X(DOW, 1, "DOW(d): 1 Sunday to 7 Saturday")                                             \
  X(CDOW, 1, "CDOW(d): weekday name of the style's language")                             \
  X(CMONTH, 1, "CMONTH(d): month name of the style's language")                           \
  X(UPPER, 1, "UPPER(s)")                                                                 \
  X(LOWER, 1, "LOWER(s)")                                                                 \
  X(TRIM, 1, "TRIM(s), RTRIM(s): trailing blanks removed")                                \
  X(LTRIM, 1, "LTRIM(s): leading blanks removed")                                         \
  X(SPACE, 1, "SPACE(n)")                                                                 \
  X(CHR, 1, "CHR(n)")                                                                     \
  X(REPLICATE, 2, "REPLICATE(s, n)")                                                      \
  X(LEFT, 2, "LEFT(s, n)")                                                                \
  X(RIGHT, 2, "RIGHT(s, n)")                                                              \
  X(SUBSTR, 3, "SUBSTR(s, start, count)")                                                 \
  X(STUFF, 4, "STUFF(s, start, count, r)")                                                \
  X(STR, 1, "STR(n [, len [, dec]]): takes 1 to 3 values, the count is in the node")      \
  X(IIF, 3, "IIF(l, a, b) of texts")                                                      \
  X(SOUNDEX, 1, "SOUNDEX(s)")                                                             \
  X(END, 0, "end of the code; the one value left is the result")

// Op numbers the instructions in the order of the TZ_OPCODES list, so PUSH is 0 and END comes
// last; uint8_t keeps each Instr node small. OpName builds its name table from the same list and
// indexes it with static_cast<int>(op). The enumerators and the names therefore stay in step as
// long as instructions are added, removed or moved only in the list. The args column is the count
// for a fixed-arity instruction. For STR, the actual count of 1 to 3 values is stored in
// Instr::args, and the listing prints that stored count after the slash.
enum class Op : uint8_t {
// Each X entry expands to just its name followed by a comma, while the argument count and meaning
// are dropped here. The trailing comma after the last enumerator, END, is allowed in an enum, so
// no entry needs special treatment.
#define TZ_OP_ENUM(name, args, meaning) name,
  // Expanding the list here defines every enumerator. The helper macro is undefined right after so
  // that its name cannot clash with OpName's own expansion or with any includer.
  TZ_OPCODES(TZ_OP_ENUM)
#undef TZ_OP_ENUM
};

// The instruction's name as the code listing prints it.
const char* OpName(Op op);

}  // namespace tz::parser
