// Classes: LockRelease, MemoValue, ToolError.
// The subcommands of dbftool. Each takes the words after its name and
// answers the exit status; engine failures arrive as tz::EDerodError and
// are turned into the exit status by main().
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "command_table.h"

namespace dbftool {

// A usage or data problem found by the tool itself (not by the engine).
struct ToolError {
  std::string message;
  int status;
};

int CmdInfo(const Invocation& call, std::ostream& out);
int CmdDump(const Invocation& call, std::ostream& out);
int CmdCreate(const Invocation& call, std::ostream& out);
int CmdAppend(const Invocation& call, std::ostream& out);
int CmdLocate(const Invocation& call, std::ostream& out);
int CmdMemoSet(const Invocation& call, std::ostream& out);
int CmdEval(const Invocation& call, std::ostream& out);
int CmdCheckExpr(const Invocation& call, std::ostream& out);
int CmdIndex(const Invocation& call, std::ostream& out);
int CmdTags(const Invocation& call, std::ostream& out);
int CmdFind(const Invocation& call, std::ostream& out);
int CmdWalk(const Invocation& call, std::ostream& out);
int CmdCheck(const Invocation& call, std::ostream& out);
int CmdReindex(const Invocation& call, std::ostream& out);
int CmdReplace(const Invocation& call, std::ostream& out);
int CmdDropIndex(const Invocation& call, std::ostream& out);

// Shared by the subcommands.
// UTF-8 to the ANSI code page, or a ToolError naming `what`.
std::string Ansi(const std::string& utf8, const std::string& what);
// How long a command waits for a lock another program holds (--wait);
// a few seconds unless given.
double& LockWaitSeconds();
// Repeats attempt until it succeeds; after LockWaitSeconds a ToolError
// with the refusal text.
void WaitForLock(const std::function<bool()>& attempt, const std::string& refusal);
// Releases the current work area's locks when it goes, keeping the error
// state of a failure that is leaving the command (its code is the exit
// status).
class LockRelease {
 public:
  LockRelease() = default;
  ~LockRelease();
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;
};
// The whole content of an input file; a folder, a missing or an unreadable
// file is a ToolError.
std::string ReadInputFile(const std::string& path);
// True for YYYYMMDD of a real calendar day (the form dates take in CSV).
bool SortDate(const std::string& text);
// A record number given on the command line.
int32_t RecordNumber(const std::string& text);

// Parses a field definition "name,C,10,0" (blanks around the parts allowed;
// length and decimals may be left out for D, L and M).
bool ParseFieldDef(const std::string& text, std::string* name, char* type, int* len, int* dec);

// Opens TABLE in a fresh work area (shared unless `exclusive`) with its
// production index when the header says it has one. A command that only
// reads opens for reading, so that tables on read-only discs open. When
// the production index file is missing, a reading command goes on in
// record order after one warning line on standard error; a writing one is
// refused (a change would leave the index behind the table), with the
// ways to go on.
enum class Access { kRead, kWrite };
void OpenTable(const std::string& table, bool exclusive, bool with_index = true,
               Access access = Access::kWrite);
// The name of the current table's production index file: the table's
// name with ".MDX".
std::string ProductionIndexName();
// The name of the current table's production index file when the header
// says it has one and the file is not there; empty otherwise.
std::string MissingProductionIndex();
// What a user can do about a missing production index, for messages.
std::string MissingIndexHint(const std::string& table);
// A memo text given for the record being put together: SetFieldValue
// keeps it here (in the table's code page) and StorePendingMemos writes it
// to the memo file just before the record is written.
struct MemoValue {
  int field;
  std::string text;
};
std::vector<MemoValue>& PendingMemos();
// Writes the pending memo texts as new memos and puts their references
// into the decoded record (0 for an empty text); answers the references
// written, for FreeMemos when the record is not written after all.
std::vector<int32_t> StorePendingMemos();
void FreeMemos(const std::vector<int32_t>& references);
// Puts a value, written as dump shows it, into field n of the decoded
// record, or throws a ToolError naming `place` and the field. A text
// longer than its field is refused like a number too wide, unless
// `truncate`: then it is cut, with a warning line on standard error (only
// blanks beyond the width are dropped silently).
void SetFieldValue(int n, const std::string& value, const std::string& place,
                   bool truncate = false);

}  // namespace dbftool
