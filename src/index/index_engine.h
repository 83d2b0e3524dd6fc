// Classes: SharedReadRun, TagDef.
// The index engine: multiple-index (MDX) files beside tables, with up to 47
// tags each. Builds index files from tag definitions, opens them for a work
// area, selects the controlling order, looks keys up and attaches itself to
// the table engine, whose navigation then runs in key order.
//
// Every operation acts on the current work area. Failures are reported
// through the engine's error state (error_state.h); the ones that must end the
// operation are also raised as EDerodError when immediate handling is off.
//
// Start-up order: EngineStartup, ParserInit, IndexInit. Shut-down in
// reverse: IndexShutdown (closes the indexes of every work area),
// ParserShutdown, EngineShutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tz::index {

// ---- Start-up and shut-down ------------------------------------------------

// Fills the table engine's index hooks and announces the index engine. A
// second start-up without a shut-down reports 254.
void IndexInit();
// Closes the indexes of work areas 1 to 33 and withdraws from the engine.
void IndexShutdown();
// The engine-wide switches back to their start values, for the session's
// shut-down: the search switches as IndexInit sets them (EXACT off, not
// found, slot 1), no progress callback, the start pause between lock
// attempts. What follows the open index blocks (the path stack, read runs)
// empties as the blocks go and is not touched.
void ResetIndexSettings();

// ---- Building ----------------------------------------------------------------

// One tag definition. A list handed to MakeIndex ends at the first
// definition whose name is empty.
struct TagDef {
  std::string name;      // at most 10 characters (stored in upper case)
  std::string key;       // key expression, at most 220 characters
  std::string for_expr;  // FOR condition; empty: every record
  bool descending = false;
  bool unique = false;  // keep only the lowest record number of each key
};

// Writes a new index file for the current work area's table with the given
// tags. file_name may be empty (the table's name with ".MDX"), lack an
// extension (".MDX" added) or a folder (the table's folder). Closes the
// work area's indexes first and leaves the new file closed. True when
// every tag was built.
bool MakeIndex(const std::vector<TagDef>& tags, const std::string& file_name = "");
// Rebuilds the work area's open index file from its own tag headers and
// opens it again with the same controlling tag.
bool Reindex();

// The progress callback of the next builds: called exactly `ticks` times
// for every tag built successfully. ticks 0 (or an empty callback) clears
// it.
void SetIndexProgress(std::function<void()> callback, int ticks);

// ---- Opening, orders and tags ---------------------------------------------------

// Opens an index file for the current work area, replacing any open one;
// tag 1 controls and the table moves to the first visible record in key
// order. False after a reported failure (the area is then without index).
bool SetIndexTo(const std::string& file_name = "");
// Closes every order of the work area and the index file.
void CloseIndexes();

// Selects tag n as the controlling order; 0 selects natural order (the
// index stays open). Reports 220 for a number above the tag count.
void Set_Order_To(int n);
// Selects the tag with this name (case does not matter); an empty name
// selects natural order. False (220 reported) for an unknown name.
bool SetOrderToTag(const std::string& name);
// Tag number of the controlling order; 0 in natural order or without index.
int CurrentOrder();
// File name of the open index file; empty when none is open.
std::string Mdx();
// Name of the controlling tag; empty in natural order or without index.
std::string CurrentTagName();

// The tag list of an index file, also one that no work area has open: two
// lines per tag, "NAME,D,U,KEY" (D and U are T or F for descending and
// unique) and the FOR condition (or an empty line). The name is completed
// like MakeIndex's.
void TagList(const std::string& file_name, std::vector<std::string>* list);

// ---- Lookup ------------------------------------------------------------------------

// Looks text up in the controlling order and moves the table to the first
// visible record whose key begins with it (the whole key, padded, while
// EXACT is on). Not found: the table stands past its last record. Answers
// Found.
bool Find(const std::string& text);
// Find with EXACT switched on for the call.
bool FindExact(const std::string& text);
// Result of the last search.
bool Found();
// The EXACT switch; answers the previous value.
bool SetExact(bool on);
bool Exact();

// Positions the controlling order (all = false) or every open order on the
// current record.
void SyncIndex(bool all = false);
// Positions the controlling order on the current record's key; a record
// that the tag's FOR condition leaves out is no error (212 otherwise).
void SoftSyncIndex();

// ---- Key maintenance -----------------------------------------------------------
//
// Append and Replace keep every open tag of the work area up to date
// through the engine's hooks: after an append the new record's keys go in,
// around a replace every changed key moves, and a record that enters or
// leaves a tag's FOR condition enters or leaves the tag. A unique tag holds
// the lowest record number of each key. DeleteRec and RecallRec do not
// touch the index; Zap rebuilds it (a rebuild that fails leaves the area
// without index, never with the old one, whose keys point at the records
// that are gone; Zap then answers false and the report says how to rebuild
// the index). An edit whose keys cannot be brought up
// to date is taken back whole (the table file holds again what it held
// before) and then reported: 254 "Record number N not found in index. ..."
// for a replace whose old key the index lacks, 212 from SyncIndex when the
// controlling tag lacks it.

// ---- Shared use: the semaphore file --------------------------------------------
//
// A table opened for shared use logs into its semaphore file (the table's
// name with the extension ".@S@") when SetIndexTo opens its index, and out
// when the index is closed. Navigation and Find run inside read brackets,
// Append and Replace inside lock brackets; a writer waits until no reader
// is inside a bracket. Nothing of this runs for an exclusive table.

enum SemaphoreOperation : int {
  LOGIN = 0,
  LOGOUT = 1,
  INCREAD = 2,
  DECREAD = 3,
  LOCKSEMAPHORE = 4,
  UNLOCKSEMAPHORE = 5,
};
// One step of the protocol for the current work area; a larger number does
// nothing. A lock that cannot be had after its attempts reports 1202,
// raised.
void HandleSemafore(int operation);
// The read and lock brackets: the first on of a work area begins it, the
// matching last off ends it; nested calls only count.
void SetReadSemaphoreProc(int on);
void SetLockSemaphoreProc(int on);
// The semaphore file of the current table; empty when no table is open.
std::string SemaphoreFileName();

// A run of key steps or finds on the current work area (a walk, a batch of
// lookups): while it lasts, the area's reader count stays raised between
// the brackets of its steps instead of being raised and lowered in the
// semaphore file at each one. No writer can change the index while the
// count is raised, so nothing is re-read between steps of the run (the
// table's records still are, one read each). The count is lowered and
// raised again (re-reading the anchors only when the change counter moved)
// as soon as a waiting writer signals, after at most kReadRunHoldMs in any
// case, and when this program writes through another work area (through
// the run's own it writes with the count raised); the run's end lowers it. A run is for a loop of steps: never hold one while waiting
// for a user. Nothing changes for an exclusive table; nested runs only
// count, and a run whose table is closed meanwhile ends quietly.
constexpr int kReadRunHoldMs = 100;
class SharedReadRun {
 public:
  SharedReadRun();
  ~SharedReadRun();
  SharedReadRun(const SharedReadRun&) = delete;
  SharedReadRun& operator=(const SharedReadRun&) = delete;

 private:
  uint64_t serial_ = 0;  // the index block the run was begun on
  bool active_ = false;
};

// ---- Integrity check ---------------------------------------------------------------

// Checks an index file against the current work area's table, tag by tag:
// anchor fields, node key counts, keys in tag order within and across
// nodes, every inner key an upper bound of its subtree, no node reached
// twice (no cycles), every leaf pointer a record number of the table, and
// every record that satisfies the tag's FOR condition present exactly once
// with the key its expression gives now (a unique tag: the lowest record
// of each key, and no other). file_name as for SetIndexTo (empty: the
// production index). Answers one line per problem, at most `limit` (then a
// last line says that more were left out); empty when the file is sound.
// Safe on any file; the table stays where it was.
std::vector<std::string> CheckIndex(const std::string& file_name = "", size_t limit = 100);

// ---- Anchors ---------------------------------------------------------------------

// Writes the order's 983-byte anchor to its tag header page.
void WriteAnchor(int slot);
// Re-reads the anchors of all open orders from the file.
void ReadAnchorNodes();

}  // namespace tz::index
