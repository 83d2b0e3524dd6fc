// Classes: IndexAreaData, IndexHookTable, MemoAreaData, MemoHookTable, MemoTextSource.
// The hook tables through which the table engine reaches the subsystems above
// it without knowing them: the index engine fills IndexHooks, the memo unit
// the memo hooks. Every table is empty at the engine's start-up; an empty
// entry means the subsystem is absent. (The index engine sits above the
// parser and calls it directly.)
//
// The tables themselves live in work_areas.cpp and are reached through the
// functions below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tz::engine {

// Index engine entries, in table order. All act on the current work area.
// The table engine calls an entry only when IndexEngineAttached() and
// IsIndexOpen() both hold; it asks IsIndexOpen() only for an area that holds
// an index block (IndexArea in work_areas.h), where the index engine keeps all it has
// of the area, and through the block (IndexAreaData::IsOpen).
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
  // Writes a new empty memo file in the layout the table's version byte
  // names (0x83 dBASE III, 0xF5 FoxPro, else dBASE IV with this block
  // size); failures are reported with the caller's name.
  std::function<void(const std::string& file_name, uint8_t version, uint16_t block_size,
                     const std::string& caller)>
      CreateMemoFile;
};

MemoHookTable& MemoHooks();


// Per-work-area data blocks of the index engine and the memo unit. The work
// area owns the block and destroys it when the area is closed; only the
// owning subsystem looks inside.
class IndexAreaData {
 public:
  virtual ~IndexAreaData() = default;
  // The entries every step of a walk makes, asked of the current area's
  // block: IsIndexOpen, IndexEof, IndexBof, NextKey and PriorKey for this
  // area. The defaults call the hooks; a block that knows answers itself,
  // without a hook call and without looking its area up again.
  virtual bool IsOpen() const;
  virtual bool Eof() const;
  virtual bool Bof() const;
  virtual int32_t NextKey();
  virtual int32_t PriorKey();
};
class MemoAreaData {
 public:
  virtual ~MemoAreaData() = default;
};

}  // namespace tz::engine
