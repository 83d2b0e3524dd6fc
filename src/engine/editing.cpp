// Record editing: Replace and Append write the decoded record, DeleteRec and
// RecallRec set and clear the deletion mark, Zap empties the table. Shared
// tables need the locks of locking.cpp first; the index engine hears of
// every change through its hooks.
#include <algorithm>
#include <exception>
#include <string>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"
#include "platform/doserr.h"
#include "platform/env.h"

namespace tz::engine {

using internal::WorkArea;

namespace {
bool IndexKept(const WorkArea& a, const char* operation);
}  // namespace

void Replace() {
  WorkArea* a = internal::InUse("Replace");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (h.current < 1) {
    ReportError(err::kBeyondRange, internal::DatabaseText(*a) + " is empty. [REPLACE]");
    return;
  }
  if (h.current > h.rec_count) {
    ReportError(err::kBeyondRange, internal::DatabaseText(*a) + " is at EOF. [REPLACE]");
    return;
  }
  if (!a->exclusive && !IsLocked(h.current)) {
    ReportError(err::kRecordNotLocked, "Record #" + std::to_string(h.current) + " in " + h.file_name + " [REPLACE]");
    return;
  }
  if (!IndexKept(*a, "REPLACE")) return;
  const bool ordered = internal::Ordered();
  {
    internal::LockBracket bracket(ordered);
    if (ordered) {
      // The index engine must see the keys as stored before the write.
      std::copy(a->decoded, a->decoded + a->decoded_size, a->swap.begin());
      if (!internal::ReadAndUnpack(*a, h.current)) {
        std::copy(a->swap.begin(), a->swap.end(), a->decoded);
        return;
      }
      if (IndexHooks().BeforeReplace) IndexHooks().BeforeReplace();
      std::copy(a->swap.begin(), a->swap.end(), a->decoded);
    }
    internal::PackRecord(*a);
    PutDbfRecord(h, h.current);
    internal::UnpackRecord(*a);
    if (ordered && IndexHooks().AfterReplace) IndexHooks().AfterReplace();
  }
  if (ErrorCode() != 0 && ErrorHandlingOn()) HandleError();
}

namespace {

// A table whose header names a production index is written only while an
// index is open to keep up to date: keys missed now would be missed by
// every later search until a rebuild.
bool IndexKept(const WorkArea& a, const char* operation) {
  const DbfHandle& h = a.dbf;
  if (h.layout == DbfLayout::kDbase2 || h.header[28] == 0 || internal::Ordered()) return true;
  ReportError(err::kIndexNotOpen, "The production index of " + h.file_name +
                       " is not open, so the table is not written [" + operation + "]");
  return false;
}

// After a failed append: the file gets back its former size and the bytes
// after its last record (the end-of-file marker). The failure of the append
// is the one reported; the error state keeps it.
void PutEndBack(DbfHandle& h, const TableEnd& end) {
  if (!h.file || !end.valid) return;
  h.cache_count = 0;
  const uint64_t off = static_cast<uint64_t>(std::max(h.header_len, 0)) +
                       static_cast<uint64_t>(std::max(end.rec_count, 0)) * h.rec_len;
  if (!end.tail.empty()) h.file->WriteAt(off, end.tail.data(), end.tail.size());
  h.file->Truncate(end.size);
}

}  // namespace

void Append() {
  WorkArea* a = internal::InUse("Append");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (!a->exclusive && a->lock_state != 2) {
    ReportError(err::kAccessDenied, "File must be locked to append: " + h.file_name + " [APPEND]");
    return;
  }
  if (!IndexKept(*a, "APPEND")) return;
  internal::PackRecord(*a);
  const bool ordered = internal::Ordered();
  bool written = false;
  {
    internal::LockBracket bracket(ordered);
    // What the file holds after its last record: a write that fails part
    // way (a full disc) must not leave a partial record behind.
    TableEnd end;
    if (!ReadTableEnd(&end)) return;
    {
      ErrorHandlingOff off;
      written = PutDbfRecord(h, h.rec_count + 1);
    }
    if (!written) PutEndBack(h, end);
    internal::UnpackRecord(*a);
    // Keys only for a record that reached the file.
    if (written && ordered && IndexHooks().AfterAppend) IndexHooks().AfterAppend();
  }
  // A shared table's header and end-of-file marker follow each append while
  // the append lock is still held: at close another program may have
  // appended past the count this one knows.
  if (written && !a->exclusive && ErrorCode() == 0) PublishDbf(h);
  h.eof = h.bof = false;
  if (ErrorCode() != 0 && ErrorHandlingOn()) HandleError();
}

namespace {

// Sets or clears the deletion mark of the current record in memory and on
// disc; a failed write puts the old mark back.
void MarkCurrent(WorkArea& a, bool deleted) {
  DbfHandle& h = a.dbf;
  const uint8_t old_flag = a.decoded[0];
  const char old_byte = h.record[0];
  a.decoded[0] = deleted ? 1 : 0;
  h.record[0] = deleted ? '*' : ' ';
  // PutDeleteFlag reports a failure; restore first in case it raises.
  struct Restore {
    WorkArea& a;
    uint8_t flag;
    char byte;
    bool done = false;
    ~Restore() {
      if (!done) {
        a.decoded[0] = flag;
        a.dbf.record[0] = byte;
      }
    }
  } restore{a, old_flag, old_byte};
  if (PutDeleteFlag(h, h.current)) restore.done = true;
}

}  // namespace

void DeleteRec() {
  WorkArea* a = internal::InUse("DeleteRec");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (!a->exclusive && !(a->lock_state == 3 && IsLocked(h.current))) {
    ReportError(err::kRecordNotLocked, h.file_name + " Record not locked [DeleteRec]");
    return;
  }
  if (h.current >= 1 && h.current <= h.rec_count) MarkCurrent(*a, true);
}

void RecallRec() {
  WorkArea* a = internal::InUse("RecallRec");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (!a->exclusive && !(a->lock_state == 3 && IsLocked(h.current))) {
    ReportError(err::kRecordNotLocked, "Record not locked [RecallRec]");
    return;
  }
  internal::RefreshCount(*a);
  if (h.current >= 1 && h.current <= h.rec_count) {
    MarkCurrent(*a, false);
  } else {
    ReportError(err::kInvalidOperation, h.file_name + " at EOF [RecallRec]");
  }
}

bool Zap() {
  WorkArea* a = internal::InUse("Zap");
  if (a == nullptr) return false;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (!IndexKept(*a, "ZAP")) return false;
  // A shared table is reopened exclusive for the truncation and shared
  // again afterwards, also when a later step fails.
  struct Reshare {
    bool active = false;
    std::string name;
    ~Reshare() noexcept(false) {
      if (!active) return;
      const uint16_t rc = ReopenArea(false);
      if (rc == 0) return;
      const std::string text = "Cannot re-open database sharable. " + name + " [Zap]";
      // While another report is already leaving Zap, only record this one.
      if (std::uncaught_exceptions() > 0) {
        SetErrorWithoutHandling(rc, text);
      } else {
        ReportError(rc, text);
      }
    }
  } reshare;
  if (!a->exclusive) {
    const uint16_t rc = ReopenArea(true);
    if (rc != 0) {
      SetErrorCode(rc);
      return false;
    }
    reshare.active = true;
    reshare.name = h.file_name;
  }
  uint16_t rc = plat::kErrInvalidHandle;
  if (h.file) {
    h.cache_count = 0;
    rc = h.file->Truncate(static_cast<uint64_t>(h.header_len));
    const char eof = 0x1A;
    if (rc == 0) rc = h.file->WriteAt(static_cast<uint64_t>(h.header_len), &eof, 1);
  }
  if (rc != 0) {
    ReportError(rc, "Error zapping " + h.file_name);
    return false;
  }
  h.state = kDbfAppended;
  h.rec_count = 0;
  CommitDbf(h);
  internal::ClearRecordOf(*a);
  h.current = 0;
  h.eof = h.bof = true;
  if (h.has_memo) {
    MemoHookTable& memo = MemoHooks();
    if (!memo.MemoClose) {
      ReportError(err::kInvalidParameter, "Memo unit MEMO.TPU not linked into program. [ZAP " + h.file_name + "]");
      return false;
    }
    uint16_t block = memo.MemoBlockSize && a->memo_open ? memo.MemoBlockSize() : 0;
    if (block == 0) block = 512;
    std::string folder, base;
    plat::SplitPath(h.file_name, &folder, &base);
    const size_t dot = base.rfind('.');
    const std::string stem = folder + (dot == std::string::npos ? base : base.substr(0, dot));
    // The memo file as found on disc keeps its name (its extension may be
    // written in any case); otherwise the name the table implies.
    std::string memo_name = memo.MemoFileName && a->memo_open ? memo.MemoFileName() : std::string();
    if (memo_name.empty()) memo_name = stem + "." + MemoExtension(h.version());
    if (a->memo_open) memo.MemoClose();
    a->memo_open = false;
    CreateMemoFile(memo_name, h.version(), block, "Zap()");
    if (memo.MemoOpen) a->memo_open = memo.MemoOpen(stem) == 0;
  }
  if (internal::Ordered() && IndexHooks().ReindexHook) {
    IndexHooks().ReindexHook();
    // A rebuild that failed leaves the area without index (its old keys
    // point at records that are gone); its report stays in the error state.
    if (!internal::Ordered()) return false;
  }
  return true;
}

}  // namespace tz::engine
