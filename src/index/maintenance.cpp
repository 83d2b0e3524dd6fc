// Key maintenance: every open tag of a work area follows the table's
// appends and replaces. After an append the new record's keys go into all
// tags (AppendNewKey); before a replace the stored record's keys are
// remembered, after it every changed key is moved (CompareKeys). A tag's
// FOR condition decides whether a record is in it; a unique tag holds the
// lowest record number of each key.
//
// An edit whose keys cannot be brought up to date (a damaged index, a
// failing disc) is taken back whole: the index file gets back the pages,
// anchors and header it held before (the undo log of index_state.cpp),
// the table file the bytes it held before, and only then is the failure
// reported. The table and its index never disagree because of a reported
// failure.
//
// A unique tag whose holder of a key moves away hands the key to the next
// record that has it; finding that record reads the table (the tag cannot
// tell), so such a replace costs a pass over the records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_internal.h"
#include "support/helpers.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::MdxArea;

namespace mdx {

namespace {

using Key = std::array<uint8_t, kMaxKeyLength + 1>;

// A failure to report once the edit is taken back.
struct Failure {
  uint16_t code = 0;
  std::string message;
};

Failure Pending() {
  Failure f{ErrorCode(), ErrorMessage()};
  if (f.code == 0) f.code = err::kInternalError;
  return f;
}

// The natural-order flag off for the duration.
class KeyOrder {
 public:
  explicit KeyOrder(MdxArea& a) : a_(a), natural_(a.natural) { a.natural = false; }
  ~KeyOrder() { a_.natural = natural_; }
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

 private:
  MdxArea& a_;
  bool natural_;
};

class WorkingSlot {
 public:
  WorkingSlot() = default;
  ~WorkingSlot() {
    State().working = 1;
    State().key_eval = 1;
  }
  WorkingSlot(const WorkingSlot&) = delete;
  WorkingSlot& operator=(const WorkingSlot&) = delete;
};

IndexOrder* Slot(MdxArea& a, int s) { return a.slots[static_cast<size_t>(s)].get(); }

int32_t CurrentRecord() {
  const engine::DbfHandle* h = engine::CurrentTable();
  return h == nullptr ? 0 : h->current;
}

// The order's key and FOR verdict for the current record.
bool KeyOf(IndexOrder& o, int slot, uint8_t* key) {
  State().key_eval = slot;
  MakeKey(o, key);
  return ForAccepts(o);
}

[[noreturn]] void NotInIndex(MdxArea& a, IndexOrder& o, int32_t record,
                             const std::string& operation) {
  Raise(err::kInternalError, "Record number " + std::to_string(record) + " not found in index. " + TagText(a, o) +
                 " [" + operation + "]");
}

// The lowest record other than `except` whose key in the order is `key`
// and that satisfies its FOR condition; 0 when there is none. Reads the
// table from the start; the current record stays current.
int32_t LowestHolder(IndexOrder& o, int slot, const uint8_t* key, int32_t except) {
  RecordKeeper keep;
  const int32_t count = RefreshedTableCount();
  Key k{};
  for (int32_t r = 1; r <= count; ++r) {
    if (r == except) continue;
    engine::Dbf4RawGo(r);
    if (ErrorCode() != 0) Raise(ErrorCode(), ErrorMessage());
    if (!KeyOf(o, slot, k.data())) continue;
    if (KeyCompare(o.shape, k.data(), key) == 0) return r;
  }
  return 0;
}

// Puts the controlling order on the item of (key, record) again after a
// change of its tree.
void Reposition(MdxArea& a, IndexOrder& o, const uint8_t* key, int32_t record) {
  Key k{};
  std::memcpy(k.data(), key, static_cast<size_t>(o.shape.key_len));
  Seek(a, o, k.data());
  while (ItemRecord(o) != record) {
    if (!StepForward(a, o) || KeyCompare(o.shape, ItemKey(o), k.data()) != 0) break;
  }
  if (!o.at_marker) CopyItemKey(o);
}

}  // namespace

// Inserts the current record's key into the order in slot when its FOR
// condition holds (AppendIndex). Answers what happened.
InsertResult AppendIndex(MdxArea& a, int slot, const uint8_t* key) {
  IndexOrder& o = *Slot(a, slot);
  State().key_eval = slot;
  if (!ForAccepts(o)) return InsertResult::kPresent;
  State().working = slot;
  const int32_t record = CurrentRecord();
  const InsertResult r = InsertItem(a, o, key, static_cast<uint32_t>(record));
  if (slot == 1) Reposition(a, o, key, record);
  return r;
}

// Removes the key of record from the order in slot. In a unique tag the
// next holder of the key (the lowest other record that has it) takes the
// record's place.
RemoveResult RemoveKey(MdxArea& a, int slot, const uint8_t* key, int32_t record) {
  IndexOrder& o = *Slot(a, slot);
  State().working = slot;
  const RemoveResult r = RemoveItem(a, o, key, static_cast<uint32_t>(record));
  if (r == RemoveResult::kRemoved && o.unique) {
    const int32_t next = LowestHolder(o, slot, key, record);
    if (next != 0) InsertItem(a, o, key, static_cast<uint32_t>(next));
  }
  return r;
}

namespace {

// After a failure: the controlling order back on the current record (or
// past the end), whatever the index still allows.
void Resettle(MdxArea& a) {
  try {
    IndexOrder* o = a.Controlling();
    if (o == nullptr) return;
    const engine::DbfHandle* h = engine::CurrentTable();
    State().key_eval = 1;
    if (h->current >= 1 && h->current <= h->rec_count && ForAccepts(*o)) {
      SyncIndex(false);
    } else {
      GoPastEnd(a, *o);
    }
    RefreshKey(a, *o);
  } catch (const EDerodError&) {
    // The failure already reported says what is wrong with the index.
  }
}

void AppendNewKeys(MdxArea& a) {
  Key key{};
  for (int s = 1; s <= kMaxTags; ++s) {
    IndexOrder* o = Slot(a, s);
    if (o == nullptr) continue;
    a.undo.slot = s;
    if (KeyOf(*o, s, key.data())) AppendIndex(a, s, key.data());
  }
}

// CompareKeys: every key of the record that changed moves; a record that
// entered or left a tag's FOR condition enters or leaves the tag.
void CompareKeys(MdxArea& a, int32_t record) {
  Key key{};
  for (int s = 1; s <= kMaxTags; ++s) {
    IndexOrder* o = Slot(a, s);
    if (o == nullptr) continue;
    a.undo.slot = s;
    const size_t kl = static_cast<size_t>(o->shape.key_len);
    const bool in = KeyOf(*o, s, key.data());
    if (o->old_rec != record && !o->unique) NotInIndex(a, *o, record, "CompareKeys");
    if (in == o->old_in && (!in || std::memcmp(key.data(), o->old_key.data(), kl) == 0)) continue;
    if (o->old_in) {
      const RemoveResult r = RemoveKey(a, s, o->old_key.data(), record);
      if (r != RemoveResult::kRemoved && !(o->unique && r == RemoveResult::kOtherRecords)) {
        NotInIndex(a, *o, record, "CompareKeys");
      }
    }
    if (in) AppendIndex(a, s, key.data());
    std::memcpy(o->cur_key.data(), key.data(), kl + 1);
  }
}

// Puts the index file back as it was before the edit; on failure the
// report says the index is corrupted.
void PutIndexBack(MdxArea& a, Failure* failure, const std::string& operation) {
  if (RollBack(a)) return;
  IndexOrder* o = Slot(a, std::clamp(a.undo.slot, 1, kMaxTags));
  failure->code = err::kInternalError;
  failure->message = "Index file corrupted. " + (o != nullptr ? TagText(a, *o) : a.file_name) +
                     " [" + operation + "]";
}

}  // namespace

void AfterAppend() {
  MdxArea* a = OpenMdx();
  if (a == nullptr) return;
  const int32_t record = CurrentRecord();
  bool failed = false;
  Failure failure;
  {
    ErrorHandlingOff off;  // reported once the edit is whole again
    WorkingSlot working;
    try {
      ReReadChangedAnchors(*a);
      BeginUndo(*a);
      {
        KeyOrder order(*a);
        AppendNewKeys(*a);
      }
      FlushHeader(*a);
      if (ErrorCode() != 0) throw EDerodError(ErrorMessage());
      SyncIndex(false);
      RefreshCurrentKey();
      EndUndo(*a);
      if (ErrorCode() != 0) {
        // The keys are in; what failed afterwards is only reported.
        failed = true;
        failure = Pending();
      }
    } catch (const EDerodError&) {
      failed = true;
      failure = Pending();
      PutIndexBack(*a, &failure, "AppendNewKey");
      // The record goes again, so that the table is what it was. The end
      // read when the lock bracket began is exact; inside a bracket that
      // holds several appends the file simply ends before the record.
      engine::TableEnd end = a->edit.end;
      if (!end.valid || end.rec_count != record - 1) {
        const engine::DbfHandle* h = engine::CurrentTable();
        end = engine::TableEnd{};
        end.rec_count = record - 1;
        end.size = static_cast<uint64_t>(std::max(h->header_len, 0)) +
                   static_cast<uint64_t>(record - 1) * h->rec_len;
        end.state = engine::kDbfAppended;
        end.valid = record >= 1;
      }
      if (end.valid && !engine::RestoreTableEnd(end)) failure = Pending();
      Resettle(*a);
    }
  }
  if (failed) ReportError(failure.code, failure.message);
}

void RememberKeys() {
  MdxArea* a = OpenMdx();
  if (a == nullptr) return;
  EditState& e = a->edit;
  e.replacing = true;
  e.record = CurrentRecord();
  e.failed = false;
  e.image.clear();
  e.state = engine::CurrentTable()->state;
  {
    ErrorHandlingOff off;  // reported once the edit is whole again
    WorkingSlot working;
    try {
      SetErrorCode(err::kNoError);
      if (!engine::ReadRecordImage(e.record, &e.image)) throw EDerodError(ErrorMessage());
      ReReadChangedAnchors(*a);
      IndexOrder* c = a->Controlling();
      State().key_eval = 1;
      // A record outside the controlling tag's FOR condition has no item to
      // stand on; the table must not move away from the record it rewrites.
      if (ForAccepts(*c)) {
        SyncIndex(false);
        if (ErrorCode() != 0) throw EDerodError(ErrorMessage());
      }
      if (CurrentRecord() != e.record) engine::Dbf4RawGo(e.record);
      for (int s = 1; s <= kMaxTags; ++s) {
        IndexOrder* o = Slot(*a, s);
        if (o == nullptr) continue;
        o->old_in = KeyOf(*o, s, o->old_key.data());
        o->old_rec = e.record;
        std::memcpy(o->cur_key.data(), o->old_key.data(), kMaxKeyLength + 1);
      }
    } catch (const EDerodError&) {
      const Failure f = Pending();
      e.failed = true;
      e.code = f.code;
      e.message = f.message;
    }
  }
  // Reported before the write: with immediate handling on the replace ends
  // here and the table stays as it is. Without it, the error waits in the
  // error state and the update after the write takes the replace back.
  if (e.failed && ErrorHandlingOn()) ReportError(e.code, e.message);
}

void UpdateKeys() {
  MdxArea* a = OpenMdx();
  if (a == nullptr) return;
  EditState& e = a->edit;
  if (!e.replacing) return;
  e.replacing = false;
  const int32_t record = e.record;
  bool failed = e.failed;
  Failure failure{e.code, e.message};
  if (!failed && ErrorCode() != 0) {
    // The record was not written: no key may move.
    failed = true;
    failure = Pending();
  }
  {
    ErrorHandlingOff off;  // reported once the edit is whole again
    WorkingSlot working;
    if (!failed) {
      try {
        BeginUndo(*a);
        {
          KeyOrder order(*a);
          CompareKeys(*a, record);
        }
        FlushHeader(*a);
        if (ErrorCode() != 0) throw EDerodError(ErrorMessage());
        IndexOrder* c = a->Controlling();
        if (c->has_for) SyncIndex(false);
        RefreshCurrentKey();
        EndUndo(*a);
      } catch (const EDerodError&) {
        failed = true;
        failure = Pending();
        PutIndexBack(*a, &failure, "CompareKeys");
      }
    }
    if (failed) {
      // The stored record comes back.
      if (!e.image.empty()) {
        if (engine::RestoreRecordImage(record, e.image)) {
          engine::CurrentTable()->state = e.state;
        } else {
          failure = Pending();
        }
      }
      Resettle(*a);
    }
  }
  e.image.clear();
  if (failed) ReportError(failure.code, failure.message);
}

void SoftSync() {
  MdxArea* a = OpenMdx();
  if (a == nullptr) return;
  IndexOrder& o = *a->Controlling();
  const size_t kl = static_cast<size_t>(o.shape.key_len);
  Key key{};
  State().working = 1;
  State().key_eval = 1;
  MakeKey(o, key.data());
  const int32_t record = CurrentRecord();
  Key k = key;
  if (Seek(*a, o, k.data())) {
    if (o.unique) return;
    for (;;) {
      if (ItemRecord(o) == record) {
        CopyItemKey(o);
        return;
      }
      if (!StepForward(*a, o) || KeyCompare(o.shape, ItemKey(o), k.data()) != 0) break;
    }
    // Not reached: the order goes back to the first item of the key.
    k = key;
    Seek(*a, o, k.data());
  }
  if (!ForAccepts(o)) return;
  const void* end = std::memchr(key.data(), 0, kl);
  const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - key.data()) : kl;
  ReportError(err::kBeyondRange, "Record with key: \"" +
                       TrimText(std::string(reinterpret_cast<const char*>(key.data()), n)) +
                       "\" not in index: " + TagText(*a, o) + ". [SoftSyncIndex]");
}

}  // namespace mdx

void SoftSyncIndex() {
  if (engine::CheckInUse("SoftSyncIndex")) return;
  mdx::SoftSync();
}

}  // namespace tz::index
