// The expression parser: compiles dBASE-style key expressions and FOR
// conditions against the fields of the current work area into postfix code
// and evaluates that code on the current record.
//
// Compilation errors are reported with code 351 through the engine's error
// state; evaluation reports 358 (division by zero) and 354 (working pool
// overflow). Compilation and evaluation are not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/hooks.h"

namespace tz::parser {

// A compiled expression; its layout is the parser's own (expr.h).
struct CompiledExpr;

// Start-up: resets the parser's state. Call after EngineStartup.
void ParserInit();
// Shut-down: releases every compiled
// expression that is still alive (call after the index engine's shut-down).
void ParserShutdown();
// The settings back to their start values (memo width 256, no current
// order key), as ParserInit sets them; for the session's shut-down.
void ResetParserSettings();
// How many compiled expressions are alive (not yet released).
size_t LiveExprCount();

// Compiles text against the current work area. nullptr after a reported
// error.
CompiledExpr* AssignExpr(const std::string& text);
// Releases a compiled expression; nothing for nullptr or for a pointer that
// is not a live compiled expression.
void FreeExpr(CompiledExpr* expr);

// Runs the expression on the current record. The result location: C and M
// a zero-terminated text, N and D a double, L an int32_t; valid until the
// next evaluation of the same expression. nullptr for no expression.
const void* EvaluateExpr(CompiledExpr* expr);

// Tests an expression for the index engine: 0 when acceptable; 359 empty,
// 360 key longer than 220 characters, 361 logical or memo key, 362 FOR
// condition that is not logical, else the compilation's error code.
// ErrorCode is 0 afterwards.
uint16_t CheckExpr(const std::string& text, bool key_mode);

// The index engine tells which compiled key belongs to its current order;
// EvaluateOrderKey evaluates it (nullptr: no order).
void SetCurrentOrderKey(CompiledExpr* key);
const void* EvaluateOrderKey();

// The width given to a memo result (256 at start-up; CheckExpr uses 0).
void SetMemoWidth(int width);
int MemoWidth();

// Result description of a compiled expression.
char ExprType(const CompiledExpr* expr);
int ExprWidth(const CompiledExpr* expr);
int ExprDecimals(const CompiledExpr* expr);
const std::string& ExprText(const CompiledExpr* expr);
// The size of the working pool fixed at compilation.
size_t ExprStringSpace(const CompiledExpr* expr);
// The text result of the last evaluation of a C or M expression, with its
// length (the text may hold zero bytes).
std::string_view ExprTextResult(const CompiledExpr* expr);
// The code list, one instruction per line: "PUSH N 5", "PUSH C \"ab\"",
// "FLD_C/1", "STR/2", "END/0".
std::string CodeListText(const CompiledExpr* expr);

// Copies text into dest of capacity bytes (terminating zero included).
void CopyShortText(char* dest, const std::string& text, size_t capacity);

}  // namespace tz::parser
