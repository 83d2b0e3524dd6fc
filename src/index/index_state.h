// Classes: IndexState, MdxArea, IndexOrder, Semaphore, PageCache, UndoLog, EditState, PathEntry.
// The index engine's low level, shared by its units and by nobody else: the
// state of an open tag (IndexOrder), the index block of a work area
// (MdxArea) with its semaphore state, the engine-wide index state with the
// path stack that all open orders share, page access, the cursor (seek,
// first, last, next, prior) over one tag's B-tree, and the changes of a
// tree (insertion with splits, removal with collapsing levels).
//
// Layers, strictly downwards: tree changes -> cursor -> path stack / page
// access -> file.
// Every page that enters memory is checked against the invariants of
// mdx_layout.h before anything reads it through a NodeView.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/hooks.h"
#include "engine/work_areas.h"
#include "index/keys.h"
#include "index/mdx_layout.h"
#include "index/node_page.h"
#include "parser/parser.h"
#include "platform/doserr.h"
#include "platform/env.h"

namespace tz::index::mdx {

// The state of one open tag of one work area.
struct IndexOrder {
  IndexOrder() = default;
  ~IndexOrder();
  IndexOrder(const IndexOrder&) = delete;
  IndexOrder& operator=(const IndexOrder&) = delete;

  int tag = 0;       // 1 to 47: the tag's entry in the tag table
  std::string name;  // as stored in the tag table
  uint32_t header_block = 0;
  std::array<uint8_t, kAnchorSize> anchor{};  // first 983 bytes of the tag header
  bool anchor_modified = false;
  KeyShape shape;        // comparison and node geometry
  char key_type = 'C';   // result type of the key expression: C, N or D
  int key_decimals = 0;  // N: decimals the key maker formats with
  bool char_key = false;
  bool unique = false;
  bool has_for = false;
  bool bof = false;
  bool eof = false;
  parser::CompiledExpr* key_expr = nullptr;
  parser::CompiledExpr* for_expr = nullptr;

  std::array<uint8_t, kMaxKeyLength + 1> cur_key{};  // key of the current position
  std::array<uint8_t, kPageSize> node{};             // the tag's copy of its current node
  uint32_t cur_block = 0;                            // 0 while no node has been read
  int position = 0;                                  // index of the current item in the node
  bool at_marker = false;                            // the current item is the no-position marker

  // Leaf changes since the last seek, first or last in one direction; a
  // walk that changes leaves more often than the file has pages is going
  // round in circles.
  uint32_t leaf_moves = 0;
  int walk_direction = 0;

  // Remembered before a replace: the stored record's key, its number and
  // whether the record satisfied the FOR condition (was in the tag).
  std::array<uint8_t, kMaxKeyLength + 1> old_key{};
  int32_t old_rec = 0;
  bool old_in = false;

  uint32_t Root() const { return Get32(&anchor[anc::kRoot]); }
  bool ForNeverSatisfied() const {
    return anchor[anc::kHasFor] == 1 && anchor[anc::kForSatisfied] == 0;
  }
};

// Pages of an index file that no other program can change (the table is
// open exclusively), kept in memory so that a seek reads no page it has
// read before. Inner nodes always stay; when the cache is full a leaf makes
// room (clock order), so a bounded amount of memory serves any tree.
class PageCache {
 public:
  void Enable(bool on) {
    enabled_ = on;
    Clear();
  }
  const uint8_t* Find(uint32_t block);
  void Offer(uint32_t block, const uint8_t* page, bool inner);
  // Asks the processor to fetch the held page of block into its cache
  // (a walk about to reach it); nothing when the page is not held.
  void Prefetch(uint32_t block) const;
  void Update(uint32_t block, const uint8_t* page);
  void Clear();

 private:
  static constexpr size_t kMaxPages = 65536;  // 64 MB
  struct Slot {
    uint32_t block = 0;
    bool inner = false;
    bool used = false;  // touched since the clock hand last passed
    std::array<uint8_t, kPageSize> page{};
  };
  bool enabled_ = false;
  std::unordered_map<uint32_t, size_t> where_;
  std::vector<Slot> slots_;
  size_t hand_ = 0;
};

// The semaphore state of a work area whose table is shared: the open
// semaphore file and what this program knows and holds of it. Record
// layout: 0 users logged in, 1 readers inside a read bracket (signed; 1
// while a writer holds the lock bracket), 2..3 change counter.
struct Semaphore {
  std::string file_name;
  std::unique_ptr<plat::File> file;
  std::array<uint8_t, 4> record{};  // the record as last read
  int users_at_login = 0;
  uint16_t seen = 0;     // change counter last seen
  bool locked = false;   // this program holds the lock on the semaphore file
  bool counted = false;  // this program has raised the reader count
  int read_depth = 0;    // nesting of INCREAD / DECREAD
  int lock_depth = 0;    // nesting of LOCKSEMAPHORE / UNLOCKSEMAPHORE
  int slot = -1;         // the reader slot this program holds locked while counted
  // Inside a read run (SharedReadRun): the count stays raised between the
  // run's brackets (lingering) from held_since (monotonic ns) on; a writer's
  // signal is looked for no more often than every kWriterCheckNs.
  bool lingering = false;
  int64_t held_since = 0;
  int64_t writer_checked = 0;
  // The table was counted since this program last raised its count: no
  // key can name a record past that count while the count stays raised.
  bool table_counted = false;
};

// What an append or replace in progress needs to be taken back: the end of
// the table before the lock bracket, the stored image of the replaced
// record, and a failure found before the write.
struct EditState {
  engine::TableEnd end;
  bool replacing = false;
  int32_t record = 0;
  std::string image;
  uint8_t state = 0;  // the table handle's state before the write
  bool failed = false;
  uint16_t code = 0;
  std::string message;
};

// Before-images of what an edit changes in the index file, so that an edit
// that fails half-way puts the file back byte for byte: the pages as they
// were before their first write, the file's size (pages appended since are
// cut off again), the anchors and the header.
struct UndoLog {
  bool active = false;
  uint64_t size = 0;
  std::vector<std::pair<uint32_t, std::array<uint8_t, kPageSize>>> pages;
  std::vector<std::pair<IndexOrder*, std::array<uint8_t, kAnchorSize>>> anchors;
  std::array<uint8_t, kHeaderSize> header{};
  bool header_modified = false;
  bool header_written = false;
  int slot = 1;  // the tag being changed, for the report when putting back fails
};

// The index engine's block of a work area.
struct MdxArea final : public engine::IndexAreaData {
  MdxArea();
  ~MdxArea() override;
  MdxArea(const MdxArea&) = delete;
  MdxArea& operator=(const MdxArea&) = delete;

  int area_no = 0;
  std::string file_name;  // the index file's full name; empty when none
  std::unique_ptr<plat::File> file;
  uint64_t serial = 0;     // tells this open file from every other
  uint64_t file_size = 0;  // refreshed at open and by every append
  std::array<uint8_t, kHeaderSize> header{};
  bool header_modified = false;
  bool path_user = false;  // counted as a user of the shared path stack
  // Slots 1 to 47; slot 1 holds the controlling order.
  std::array<std::unique_ptr<IndexOrder>, kMaxTags + 1> slots;
  bool natural = false;  // order 0 selected: navigation by record number
  int read_depth = 0;    // nesting of the read bracket
  int lock_depth = 0;    // nesting of the lock bracket
  int run_depth = 0;     // nesting of SharedReadRun on this block
  PageCache cache;
  std::unique_ptr<Semaphore> sem;  // logged in: the table is shared
  EditState edit;
  UndoLog undo;

  IndexOrder* Controlling() const { return slots[1].get(); }
  int TagCount() const;
  // The entries of the walk for this block's area, without the hooks (see
  // IndexAreaData); IsOpen is what OpenMdx answers.
  bool IsOpen() const override { return file && Controlling() != nullptr; }
  bool Eof() const override;
  bool Bof() const override;
  int32_t NextKey() override;
  int32_t PriorKey() override;
};

// Engine-wide index state (one for all work areas: only one is selected at
// a time).
struct PathEntry {
  uint32_t block = 0;
  std::array<uint8_t, kPageSize> node{};
};

struct IndexState {
  bool found = false;  // result of the last search
  bool exact = false;  // the EXACT switch
  int working = 1;     // slot that seek, next and prior act on
  int key_eval = 1;    // slot whose key maker runs
  bool insert_mode = false;
  // The path stack: nodes from the root to the current leaf of the order
  // that last rebuilt it, shared by every open order of every work area.
  std::vector<PathEntry> path;
  uint64_t path_serial = 0;  // owner mark: file serial and tag number
  int path_tag = 0;
  int path_users = 0;
  uint64_t next_serial = 1;
  std::function<void()> progress;
  int progress_ticks = 0;
};

inline IndexState& State() {
  static IndexState state;
  return state;
}

// The index block of the current work area: nullptr when the area is empty
// or holds no index block.
MdxArea* CurrentMdx();
// The block of the current work area, created when missing; nullptr when
// the area is empty.
MdxArea* EnsureMdx();
// The block with an open index file and a controlling order, else nullptr.
MdxArea* OpenMdx();
// The order in the working slot of the current area's index.
IndexOrder* WorkingOrder(MdxArea& a);

// Reports the failure and ends the operation by raising EDerodError, with
// immediate handling on or off. The error state keeps code and message.
[[noreturn]] void Raise(uint16_t code, const std::string& message);
// The index file name followed by " [tag: " + tag name + "]".
std::string TagText(const MdxArea& a, const IndexOrder& o);
// "Index not open. (DBF=" + table + ") [" + operation + "]", 221, raised.
[[noreturn]] void RaiseNotOpen(const std::string& operation);

// ---- Page access -------------------------------------------------------

// One page at block * 512 into buffer: from the path stack when it holds
// the block, else from the cache, else from the file. A block outside the
// file (I4) is reported as a corrupt file (222), a failed read with the
// platform's code; both raised. Answers whether the page was held (path
// stack or cache) rather than read from the file.
bool SeekAndRead(MdxArea& a, IndexOrder& o, uint32_t block, uint8_t* buffer);
// Clears the buffer's modified word, refreshes the copies in the path
// stack and the cache, and writes the page; a failure is raised.
void SeekAndWrite(MdxArea& a, IndexOrder& o, uint32_t block, uint8_t* buffer);
// Makes the node at block the order's current node, position 0. Block 0 is
// an error (254); a key count outside 0..maximum is a corrupt file (222).
void GetNode(MdxArea& a, IndexOrder& o, uint32_t block);
// The no-position marker becomes the current item.
void SetMarker(IndexOrder& o);

// ---- Path stack ----------------------------------------------------------

void AttachPathUser(MdxArea& a);
void DetachPathUser(MdxArea& a);
// Empties the path and marks the order as its owner.
void ResetPath(MdxArea& a, IndexOrder& o);
// Pushes the block and a copy of the order's current node; a path longer
// than kMaxTreeDepth is a corrupt file (222).
void AddPath(MdxArea& a, IndexOrder& o, uint32_t block);
inline bool PathOwnedBy(const MdxArea& a, const IndexOrder& o) {
  const IndexState& s = State();
  return s.path_serial == a.serial && s.path_tag == o.tag && !s.path.empty();
}
void ClearPathOwner();

// ---- The current item ----------------------------------------------------

// Record number (leaf) or block (inner node) the current item names; -1 for
// the no-position marker; the trailing pointer after the last item.
int32_t ItemRecord(const IndexOrder& o);
// The record of the item `direction` items from the current one in the
// same node (negative: before it), 0 when there is none there: a record a
// walk reads soon, known steps early.
int32_t NeighbourRecord(const IndexOrder& o, int direction);
// Key of the current item; a zero key past the last item.
const uint8_t* ItemKey(const IndexOrder& o);
int NodeCount(const IndexOrder& o);
void CopyItemKey(IndexOrder& o);  // the current item's key into cur_key

// ---- Cursor on one order -------------------------------------------------

// Positions the order on the first item whose key is not lower than key
// (kMaxKeyLength + 1 bytes; a numeric key is overwritten with the stored
// form when found). Sets Found and answers it.
bool Seek(MdxArea& a, IndexOrder& o, uint8_t* key);
// First and last item; record count + 1 (BOF and EOF) without keys.
int32_t First(MdxArea& a, IndexOrder& o);
int32_t Last(MdxArea& a, IndexOrder& o);
// One item forward or back; the unchanged record number at the ends (EOF
// or BOF set).
int32_t Next(MdxArea& a, IndexOrder& o);
int32_t Prior(MdxArea& a, IndexOrder& o);
// The order on its last item, the table past its last record, EOF, the
// no-position marker current.
void GoPastEnd(MdxArea& a, IndexOrder& o);

// ---- Keys of the current record -------------------------------------------

// The order's key for the current record: key_len bytes and a zero byte.
void MakeKey(IndexOrder& o, uint8_t* out);
// The FOR condition on the current record (true without one).
bool ForAccepts(IndexOrder& o);
// Blanks (character keys) or zeros: the key of no record.
void BlankKey(const IndexOrder& o, uint8_t* out);
// Recomputes the order's current key from the current record.
void RefreshKey(MdxArea& a, IndexOrder& o);
// The same for the controlling order or all orders; with items, the key and
// the current record number are also written into each order's current
// item (0 for no current record), which then stands for the record.
void RefreshKeys(MdxArea& a, bool all, bool with_items, IndexOrder* only = nullptr);

// ---- Changes of a tree (tree_changes.cpp) --------------------------------
//
// Both leave the path stack empty and owned by nobody (the nodes on it have
// changed); the order's position is undefined until its next seek.

enum class InsertResult {
  kInserted,  // a new item
  kPresent,   // unique tag: a record with a lower number holds the key
  kTookOver,  // unique tag: the record now holds the key instead of a higher one
};
// Inserts (key, record) in front of the items with an equal key, splitting
// full nodes and growing a new root as needed; in a unique tag the lowest
// record number holds each key. Sets the FOR-satisfied flag of a FOR tag and
// writes the anchor. Failures are raised.
InsertResult InsertItem(MdxArea& a, IndexOrder& o, const uint8_t* key, uint32_t record);

enum class RemoveResult {
  kRemoved,
  kKeyAbsent,     // no item has the key
  kOtherRecords,  // items have the key, none names the record
};
// Removes the item of (key, record); an emptied leaf leaves its parent, an
// inner node left with one child is bypassed, and a root left with one
// child gives up its level. Failures are raised.
RemoveResult RemoveItem(MdxArea& a, IndexOrder& o, const uint8_t* key, uint32_t record);

// One item forward from the current item, across leaves; false after the
// last one (the order then stands where it was).
bool StepForward(MdxArea& a, IndexOrder& o);
// The next leaf with keys (its first item current) or the previous one (its
// last item current) along the path stack; false when there is none.
bool NextLeaf(MdxArea& a, IndexOrder& o);
bool PriorLeaf(MdxArea& a, IndexOrder& o);

// Writes the order's anchor; failures are raised.
void WriteAnchorOf(MdxArea& a, IndexOrder& o);

// The undo log of an edit: begun before its first write, it keeps the
// before-image of every page SeekAndWrite changes; RollBack writes them
// back (false when that fails too), EndUndo forgets them.
void BeginUndo(MdxArea& a);
void SaveBeforeImage(MdxArea& a, IndexOrder& o, uint32_t block);
bool RollBack(MdxArea& a);
void EndUndo(MdxArea& a);

// ---- Semaphore (semaphore.cpp) ---------------------------------------

// When another program has changed the index since this one last looked
// (the change counter of the semaphore record), re-reads the anchors of all
// open orders, forgets the nodes it holds of the file and answers true.
bool ReReadChangedAnchors(MdxArea& a);
// Logs the current work area out of the semaphore file when it is logged
// in (failures are reported, never raised) and frees its index block.
void DropMdx();
// Ends a login without the database lock, for an index block that goes
// with its work area; never reports.
void AbandonLogin(MdxArea& a);
// The pause between two attempts at a semaphore or database lock
// (microseconds; 10 000 at start, so that 1 001 attempts take about ten
// seconds). Tests shorten it.
constexpr int kSemaphorePauseMicroseconds = 10000;
void SetSemaphorePause(int microseconds);
int SemaphorePause();
// Ends the lingering read count of the area's open read run (if any) and
// forgets the run: for a block that goes.
void ForgetReadRun(MdxArea& a);

// ---- The table's records -----------------------------------------------------

// Saves the work area's record position, record buffer and decoded record
// and puts them back when it goes; meanwhile records may be read in any
// order (through blocks of whole records, also when the table is shared).
class RecordKeeper {
 public:
  RecordKeeper();
  ~RecordKeeper();
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;

 private:
  engine::DbfHandle* h_;
  int32_t current_;
  bool eof_, bof_, read_ahead_;
  std::vector<char> record_;
  uint8_t* decoded_;
  std::vector<uint8_t> saved_decoded_;
};

// The table's record count as the table engine last counted it. The walk
// steps use it as it stands (the engine refreshes it around them); the
// operations that start a lookup or a build take a fresh count.
int32_t TableCount();
int32_t RefreshedTableCount();

}  // namespace tz::index::mdx
