// The hook tables through which the table engine reaches the subsystems above
// it without knowing them: the index engine fills IndexHooks, the memo unit
// the memo hooks, the expression parser the parser hooks. Every table is empty
// at the engine's start-up; an empty entry means the subsystem is absent.
//
// The tables themselves live in dbf4_workarea.cpp and are reached through the
// functions below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tz {

// Index engine entries, in table order. All act on the current work area.
// The table engine calls an entry only when IndexEngineAttached() and
// IsIndexOpen() both hold.
struct IndexHookTable {
  std::function<bool()> IsIndexOpen;           // also true in natural order
  std::function<void()> SyncControllingOrder;  // re-sync with the current record
  std::function<int32_t()> NextKey;            // same number at the end; 0 on failure
  std::function<int32_t()> PriorKey;           // same number at the start; 0 on failure
  std::function<int32_t()> FirstKey;           // record count + 1 when there is none
  std::function<int32_t()> LastKey;            // record count + 1 when there is none
  std::function<bool()> IndexEof;
  std::function<bool()> IndexBof;
  std::function<void()> AfterAppend;  // add the keys of the appended record
  std::function<void()> RefreshCurrentKey;
  std::function<void()> BeforeReplace;  // remember the stored keys
  std::function<void()> AfterReplace;   // update the keys after the write
  std::function<void()> SetIndexBof;
  std::function<void()> SetIndexEof;
  std::function<void()> ReindexHook;              // rebuild after Zap
  std::function<void()> CloseIndexes;             // close all orders of the work area
  std::function<void(int)> SetReadSemaphoreProc;  // 1 opens, 0 closes the read bracket
  std::function<void(int)> SetLockSemaphoreProc;  // 1 opens, 0 closes the lock bracket
};

IndexHookTable& IndexHooks();
// The index engine announces itself at its start-up and withdraws at its
// shut-down; without the announcement no index hook is called.
void SetIndexEngineAttached(bool attached);
bool IndexEngineAttached();

// A memo text opened for reading line by line (for Locate and for memo
// values in expressions).
class MemoTextSource {
 public:
  virtual ~MemoTextSource() = default;
  // The next line without its line break; false after the last line.
  virtual bool ReadLine(std::string* line) = 0;
};

// Memo unit entries. All act on the current work area.
struct MemoHookTable {
  // Opens the memo file of the table being opened; the argument is the
  // table's file name without extension. Answers 0 or the failure's code
  // (the memo unit has reported it).
  std::function<uint16_t(const std::string& name_without_ext)> MemoOpen;
  std::function<void()> MemoClose;
  // Attaches the memo with this block number as a readable text source;
  // nullptr when it cannot be read (the failure was reported).
  std::function<std::unique_ptr<MemoTextSource>(int32_t reference)> AssignMemo;
  // The open memo file's block size; the engine takes 512 when this is empty
  // (used when Zap writes a new empty memo file).
  std::function<uint16_t()> MemoBlockSize;
  // The open memo file's full name as found on disc (its extension may be
  // in any case); Zap writes the new empty memo file under this name.
  std::function<std::string()> MemoFileName;
};

MemoHookTable& MemoHooks();

// The parser's compiled expression; defined by the parser.
struct CompiledExpr;

// Parser entries; the index engine calls them, the table engine does not.
struct ParserHookTable {
  // Compiles against the current work area; nullptr after a reported error.
  std::function<CompiledExpr*(const std::string& text)> AssignExpr;
  std::function<void(CompiledExpr*)> FreeExpr;
  // Runs the expression on the current record and answers its result
  // location (C and M: zero-terminated text; N and D: double; L: int32).
  std::function<const void*(CompiledExpr*)> EvaluateExpr;
  // The same for the key expression of the index engine's current order.
  std::function<const void*()> EvaluateOrderKey;
  // Copies text into dest (capacity bytes including the terminating zero).
  std::function<void(char* dest, const std::string& text, size_t capacity)> CopyShortText;
};

ParserHookTable& ParserHooks();
void SetParserPresent(bool present);
bool ParserPresent();

// Per-work-area data blocks of the index engine and the memo unit. The work
// area owns the block and destroys it when the area is closed; only the
// owning subsystem looks inside.
class IndexAreaData {
 public:
  virtual ~IndexAreaData() = default;
};
class MemoAreaData {
 public:
  virtual ~MemoAreaData() = default;
};

}  // namespace tz
