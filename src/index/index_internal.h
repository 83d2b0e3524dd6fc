// Classes: ReadBracketScope.
// What the index engine's files share among themselves: the steps of opening and
// building that the public operations of index_engine.h are made of.
#pragma once

#include <cstdint>
#include <string>

#include "index/index_state.h"
#include "index/index_engine.h"

namespace tz::index::mdx {

// The index file name for the current table: trimmed; ".MDX" added when it
// has no extension; the table's folder put in front when it has none; the
// table's name with ".MDX" when empty.
std::string CompleteIndexName(const std::string& name);

// Opens the file and all its tags for the current work area (the index
// block must be empty). Failures are raised; nothing stays open then.
bool OpenIndex(const std::string& file_name);

// Writes the header and tag table when they changed.
void FlushHeader(MdxArea& a);

// The index file being made by MakeIndex: writes a new file's header (or
// reads an existing one's) and keeps it for AddIndexTag.
bool CreateMdxHeader(const std::string& file_name);
// Builds one tag into the file being made.
bool AddIndexTag(const TagDef& tag);
// The rebuild after Zap (the engine's ReindexHook). Unlike Reindex, a
// failure does not open the old index again, whose keys point at the
// records that are gone: the area is left without index and the failure is
// reported with its own code and how to rebuild the index.
bool ReindexAfterZap();

// Expression text as stored in a tag header, normalised for compiling:
// outside quotes ASCII letters in upper case, blanks and tabs dropped,
// every string delimiter a double quote.
std::string NormaliseExprText(const std::string& text);

// Recomputes the controlling order's current key.
void RefreshCurrentKey();

// The read and lock brackets of the current work area: nested calls only
// count; the outermost pair does INCREAD / DECREAD or LOCKSEMAPHORE /
// UNLOCKSEMAPHORE of the semaphore file when the table is shared. Opening a
// bracket may raise; closing one only reports.
void SetReadSemaphore(int on);
void SetLockSemaphore(int on);

// Key maintenance (maintenance.cpp), called through the engine's hooks.
// After an append: the new record's keys into every open tag.
void AfterAppend();
// Before a replace writes: the stored record's keys and FOR verdicts.
void RememberKeys();
// After a replace wrote: every key that changed moves.
void UpdateKeys();
// The controlling order on the current record's key (SoftSyncIndex).
void SoftSync();
// The current record's key into the order in slot when its FOR condition
// holds; the controlling order then stands on the new item.
InsertResult AppendIndex(MdxArea& a, int slot, const uint8_t* key);
// The key of record out of the order in slot; in a unique tag the lowest
// other record with the key takes its place.
RemoveResult RemoveKey(MdxArea& a, int slot, const uint8_t* key, int32_t record);

class ReadBracketScope {
 public:
  ReadBracketScope() { SetReadSemaphore(1); }
  ~ReadBracketScope() { SetReadSemaphore(0); }
  ReadBracketScope(const ReadBracketScope&) = delete;
  ReadBracketScope& operator=(const ReadBracketScope&) = delete;
};

}  // namespace tz::index::mdx
