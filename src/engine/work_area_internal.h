// Classes: LockBracket, LockEntry, ReadBracket, WorkArea.
// What the work-area units share among themselves and nobody else: the work-area
// record, access to the process-wide work-area table (owned by
// work_areas.cpp), the record conversions and the ordered-operation
// helpers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "engine/dbf_file.h"

namespace tz::engine::internal {

struct LockEntry {
  int32_t rec = 0;
  int16_t tag = -1;  // always -1
};

// One open table in a work area.
struct WorkArea {
  DbfHandle dbf;
  uint8_t* decoded = nullptr;  // the caller's or own_decoded.data()
  // decoded and the address of each field's member in it (FieldAddress),
  // made by USE once the buffer is known.
  std::vector<uint8_t*> field_addresses;
  uint16_t decoded_size = 0;
  bool owns_decoded = false;
  std::vector<uint8_t> own_decoded;
  FilterProc filter;
  std::string alias;
  std::unique_ptr<MemoAreaData> memo;
  bool memo_open = false;  // MemoOpen succeeded: MemoClose is due at close
  int lock_state = 0;      // 0 none, 2 append lock, 3 record locks
  uint16_t lock_count = 0;
  std::deque<LockEntry> locks;  // most recent first
  std::vector<uint8_t> swap;
  bool exclusive = false;
  std::unique_ptr<IndexAreaData> index;
};

// The current work-area number and the area in a slot (nullptr when empty).
int CurrentAreaNo();
void SetCurrentAreaNo(int n);
WorkArea* AreaAt(int n);
// The current area's table (nullptr when its slot is empty), kept by the
// work-area unit whenever the selection or the slot changes: every
// operation starts here.
extern WorkArea* g_current;
extern int g_current_no;
inline WorkArea* Current() { return g_current; }
// Takes the area out of its slot (the slot becomes empty).
std::unique_ptr<WorkArea> TakeArea(int n);
void PutArea(int n, std::unique_ptr<WorkArea> area);

// Current() after CheckInUse: nullptr (and 215 reported) when empty.
WorkArea* NotInUse(const char* operation);
inline WorkArea* InUse(const char* operation) {
  if (WorkArea* a = Current()) return a;
  return NotInUse(operation);
}

// Record conversions between the raw record buffer and the decoded record.
void UnpackRecord(WorkArea& a);
void PackRecord(WorkArea& a);
// Blank record buffer, unpacked.
void ClearRecordOf(WorkArea& a);
// Fills field_addresses from decoded and the field descriptors.
void MakeFieldAddresses(WorkArea& a);
// GetDbfRecord and unpack on success.
bool ReadAndUnpack(WorkArea& a, int32_t n);
void RefreshCount(WorkArea& a);
bool Visible(WorkArea& a);
void UnlockAll(WorkArea& a);
// Repeats a non-waiting range lock until it succeeds or the time is up.
bool LockWithin(plat::File& file, uint64_t offset, uint64_t length, int milliseconds);
// How long closing a changed shared table waits for the append lock.
constexpr int kCloseLockMilliseconds = 10000;
// Closes the table of an area already taken out of its slot. A shared
// table's header and end-of-file marker are written only under the append
// lock, with the record count the file shows under it.
void CloseTable(WorkArea& a);
// Both the index engine announced and IsIndexOpen holds. The index engine
// keeps all it has of an area in the area's index block: an area without
// one has no index open, and a walk in record order asks no hook at all.
extern bool g_index_attached;
inline bool Ordered() {
  const WorkArea* a = Current();
  return a != nullptr && a->index != nullptr && g_index_attached && a->index->IsOpen();
}

// Opens the index read bracket on construction and closes it on
// destruction, when the operation is ordered. An exclusive table has no
// semaphore, so its steps skip the bracket (the reserved last area still
// goes through, for the index engine's range report).
class ReadBracket {
 public:
  explicit ReadBracket(bool ordered)
      : ordered_(ordered && !(g_current != nullptr && g_current->exclusive &&
                              g_current_no < kMaxWorkAreas)) {
    if (ordered_) Open();
  }
  ~ReadBracket() {
    if (ordered_) Close();
  }
  ReadBracket(const ReadBracket&) = delete;
  ReadBracket& operator=(const ReadBracket&) = delete;

 private:
  static void Open();
  static void Close();
  bool ordered_;
};

// The same for the lock bracket.
class LockBracket {
 public:
  explicit LockBracket(bool ordered);
  ~LockBracket();
  LockBracket(const LockBracket&) = delete;
  LockBracket& operator=(const LockBracket&) = delete;

 private:
  bool ordered_;
};

// Quoted file name for navigation messages: Database "name".
std::string DatabaseText(const WorkArea& a);

}  // namespace tz::engine::internal
