// What the tzndx files share among themselves: the steps of opening and
// building that the public operations of tzndx.h are made of.
#pragma once

#include <cstdint>
#include <string>

#include "index/TzNdxLow.h"
#include "index/tzndx.h"

namespace tz::mdx {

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

// Expression text as stored in a tag header, normalised for compiling:
// outside quotes ASCII letters in upper case, blanks and tabs dropped,
// every string delimiter a double quote.
std::string NormaliseExprText(const std::string& text);

// Recomputes the controlling order's current key.
void RefreshCurrentKey();

// The read bracket of the index engine (nesting only until the semaphore
// file is in use).
void SetReadSemaphore(int on);
void SetLockSemaphore(int on);

class ReadBracketScope {
 public:
  ReadBracketScope() { SetReadSemaphore(1); }
  ~ReadBracketScope() { SetReadSemaphore(0); }
  ReadBracketScope(const ReadBracketScope&) = delete;
  ReadBracketScope& operator=(const ReadBracketScope&) = delete;
};

}  // namespace tz::mdx
