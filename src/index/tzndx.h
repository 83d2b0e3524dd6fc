// The index engine: multiple-index (MDX) files beside tables, with up to 47
// tags each. Builds index files from tag definitions, opens them for a work
// area, selects the controlling order, looks keys up and attaches itself to
// the table engine, whose navigation then runs in key order.
//
// Every operation acts on the current work area. Failures are reported
// through the engine's error state (tzcommon.h); the ones that must end the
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

namespace tz {

// ---- Start-up and shut-down ------------------------------------------------

// Fills the table engine's index hooks and announces the index engine. A
// second start-up without a shut-down reports 254.
void IndexInit();
// Closes the indexes of work areas 1 to 33 and withdraws from the engine.
void IndexShutdown();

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

// ---- Anchors ---------------------------------------------------------------------

// Writes the order's 983-byte anchor to its tag header page.
void WriteAnchor(int slot);
// Re-reads the anchors of all open orders from the file.
void ReadAnchorNodes();

}  // namespace tz
