// Record navigation: moving the record pointer of the current work area in
// physical order or, when the index engine has an order open, in key order
// through the index hooks; hiding deleted records and records the filter
// rejects; the phantom position after the last record.
#include <string>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"

namespace tz::engine {

using internal::WorkArea;

namespace internal {

bool Visible(WorkArea& a) {
  if (a.dbf.ignore_deleted && !a.dbf.record.empty() && a.dbf.record[0] == '*') return false;
  if (!a.filter) return true;
  const int area = CurrentAreaNo();
  const bool shown = a.filter(area);
  SetCurrentAreaNo(area);
  return shown;
}

}  // namespace internal

namespace {

IndexHookTable& Hooks() { return IndexHooks(); }

int32_t CallKey(const std::function<int32_t()>& hook) { return hook ? hook() : 0; }
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

void GoPhantom(WorkArea& a) {
  internal::ClearRecordOf(a);
  a.dbf.current = a.dbf.rec_count + 1;
  a.dbf.bof = true;
  a.dbf.eof = true;
}

}  // namespace

void GoTop() {
  WorkArea* a = internal::InUse("GoTop");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (h.rec_count == 0) return;
  const bool ordered = internal::Ordered();
  internal::ReadBracket bracket(ordered);
  int32_t p = 1;
  if (ordered) {
    p = CallKey(Hooks().FirstKey);
    if (p == h.rec_count + 1) {
      GoPhantom(*a);
      return;
    }
  }
  if (!internal::ReadAndUnpack(*a, p)) return;
  while (!internal::Visible(*a) && !h.eof && ErrorCode() == 0) {
    if (ordered) {
      p = a->index->NextKey();
      if (a->index->Eof()) p = h.rec_count + 1;
    } else {
      ++p;
    }
    if (p > h.rec_count) {
      GoPhantom(*a);
      if (ordered) Call(Hooks().SyncControllingOrder);
    } else if (!internal::ReadAndUnpack(*a, p)) {
      return;
    }
  }
  if (ordered) Call(Hooks().RefreshCurrentKey);
}

void GoBottom() {
  WorkArea* a = internal::InUse("GoBottom");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  internal::RefreshCount(*a);
  if (h.rec_count == 0) return;
  const bool ordered = internal::Ordered();
  internal::ReadBracket bracket(ordered);
  int32_t p = h.rec_count;
  if (ordered) {
    p = CallKey(Hooks().LastKey);
    if (p == h.rec_count + 1) {
      GoPhantom(*a);
      return;
    }
  }
  if (!internal::ReadAndUnpack(*a, p)) return;
  bool stopped = false;
  while (!stopped && !internal::Visible(*a)) {
    bool s;
    if (ordered) {
      p = a->index->PriorKey();
      s = a->index->Bof();
    } else {
      s = h.bof;
      --p;
    }
    if (p < 1 || s) {
      GoPhantom(*a);
      if (ordered) {
        Call(Hooks().SyncControllingOrder);
        Call(Hooks().SetIndexBof);
        Call(Hooks().SetIndexEof);
      }
      stopped = true;
    } else {
      if (!internal::ReadAndUnpack(*a, p)) return;
      stopped = ordered ? a->index->Bof() : h.bof;
    }
  }
  if (ordered) Call(Hooks().RefreshCurrentKey);
}

void SKIP(int32_t n) {
  WorkArea* a = internal::InUse("SKIP()");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (n == 0) {
    if (h.rec_count > 0 && !h.eof) {
      internal::ReadAndUnpack(*a, h.current);
    } else {
      internal::ClearRecordOf(*a);
    }
    return;
  }
  if (n == 1 && a->index == nullptr && !h.eof && h.current >= 0 && h.current < h.rec_count) {
    // The step of a walk in record order onto a record within the count:
    // done when the record read is visible; from one that is hidden the
    // walk below goes on.
    if (!internal::ReadAndUnpack(*a, h.current + 1)) return;
    if (internal::Visible(*a)) return;
  }
  if (h.eof && n > 0) {
    ReportError(err::kBeyondRange, internal::DatabaseText(*a) + " is past EOF. [SKIP]");
    return;
  }
  if (h.rec_count == 0) {
    h.eof = h.bof = true;
    ReportError(err::kBeyondRange, internal::DatabaseText(*a) + " is empty. [SKIP]");
    return;
  }
  if (n < 0 && dBOF()) return;
  h.eof = h.bof = false;
  const bool ordered = internal::Ordered();
  int32_t c = 0;
  bool ended = false;
  {
    internal::ReadBracket bracket(ordered);
    while (true) {
      int32_t p;
      if (n > 0) {
        if (ordered) {
          p = a->index->NextKey();
          ended = p == h.current;
        } else {
          // A shared table only grows while we hold it open (emptying it
          // needs exclusive use), so the file size is asked only when the
          // next record lies beyond the count we know.
          p = h.current + 1;
          if (p > h.rec_count) internal::RefreshCount(*a);
        }
        if (p > h.rec_count) {
          ended = true;
          p = h.rec_count;
        }
        if (!internal::ReadAndUnpack(*a, p)) return;
        if (internal::Visible(*a)) ++c;
      } else {
        if (ordered) {
          p = a->index->PriorKey();
          ended = p == h.current;
        } else {
          p = h.current - 1;
          if (p <= 0) {
            ended = true;
            p = 1;
          }
        }
        if (!internal::ReadAndUnpack(*a, p)) return;
        if (internal::Visible(*a)) --c;
      }
      if (c == n || ended) break;
    }
    if (ended) {
      if (n > 0) {
        h.current = h.rec_count + 1;
        h.eof = true;
        internal::ClearRecordOf(*a);
        if (ordered) Call(Hooks().SyncControllingOrder);
      } else {
        GoTop();
        h.bof = true;
        if (ordered) Call(Hooks().SetIndexBof);
        if (h.eof) internal::ClearRecordOf(*a);
      }
    }
  }
  // Steps that did not run off the order end on the item of the record
  // read, whose key on an exclusive table is the key stored for it: only
  // a shared table's record (another program may have changed it) or an
  // end of the order needs the key made anew.
  if (ordered && (ended || !a->exclusive)) Call(Hooks().RefreshCurrentKey);
}

void GO(int32_t n) {
  WorkArea* a = internal::InUse("GO()");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (n > h.rec_count) internal::RefreshCount(*a);
  auto invalid = [&] {
    return "Invalid record number = " + std::to_string(n) + " " + internal::DatabaseText(*a) +
           " [GO]";
  };
  if (h.rec_count == 0) {
    h.eof = h.bof = true;
    internal::ClearRecordOf(*a);
    ReportError(err::kBeyondRange, invalid());
    return;
  }
  h.eof = h.bof = false;
  if (n >= 1 && n <= h.rec_count) {
    const bool ordered = internal::Ordered();
    {
      internal::ReadBracket bracket(ordered);
      if (internal::ReadAndUnpack(*a, n) && ordered) {
        Call(Hooks().SyncControllingOrder);
        Call(Hooks().RefreshCurrentKey);
      }
    }
    if (ErrorCode() != 0 && ErrorHandlingOn()) HandleError();
    return;
  }
  h.current = h.rec_count + 1;
  h.eof = true;
  ReportError(err::kBeyondRange, invalid());
}

void Dbf4RawGo(int32_t n) {
  SetErrorCode(err::kNoError);
  WorkArea* a = internal::Current();
  if (a == nullptr) return;
  DbfHandle& h = a->dbf;
  if (n > h.rec_count) {
    h.current = h.rec_count + 1;
    h.eof = true;
    internal::ClearRecordOf(*a);
  } else if (n <= 0) {
    ReportError(err::kBeyondRange, "Invalid record number = " + std::to_string(n) + " (" + h.file_name +
                         ")  [Dbf4RawGo]");
  } else {
    internal::ReadAndUnpack(*a, n);
  }
}

bool GoIfValid(int32_t n) {
  if (n < 1 || n > RecCount()) return false;
  GO(n);
  return true;
}

bool dEOF() {
  WorkArea* a = internal::InUse("dEOF");
  if (a == nullptr) return true;
  // The count only grows, so a record within it stays within it.
  if (a->dbf.current > a->dbf.rec_count) internal::RefreshCount(*a);
  if (a->dbf.current > a->dbf.rec_count) a->dbf.eof = true;
  if (internal::Ordered()) return a->index->Eof();
  return a->dbf.eof;
}

bool dBOF() {
  WorkArea* a = internal::InUse("dBOF");
  if (a == nullptr) return true;
  if (internal::Ordered()) return a->index->Bof();
  return a->dbf.bof;
}

int32_t RecNo() {
  WorkArea* a = internal::InUse("RecNo");
  return a == nullptr ? 0 : a->dbf.current;
}

int32_t RecCount() {
  WorkArea* a = internal::InUse("RecCount");
  if (a == nullptr) return 0;
  internal::RefreshCount(*a);
  return a->dbf.rec_count;
}

int RecSize() {
  WorkArea* a = internal::InUse("RecSize");
  return a == nullptr ? 0 : a->dbf.rec_len;
}

bool SetIgnoreDel(bool flag) {
  WorkArea* a = internal::InUse("SetIgnoreDel");
  if (a == nullptr) return false;
  const bool old = a->dbf.ignore_deleted;
  a->dbf.ignore_deleted = flag;
  SKIP(0);
  return old;
}

void Set_Filter_ToCB(FilterProc filter) {
  WorkArea* a = internal::InUse("Set_Filter_ToCB");
  if (a != nullptr) a->filter = std::move(filter);
}

bool FilterAccepts() {
  WorkArea* a = internal::Current();
  if (a == nullptr || !a->filter) return true;
  const int area = internal::CurrentAreaNo();
  const bool shown = a->filter(area);
  internal::SetCurrentAreaNo(area);
  return shown;
}

bool IsVisible() {
  WorkArea* a = internal::Current();
  return a != nullptr && internal::Visible(*a);
}

void GoFirstVisible() {
  if (RecCount() != 0) GoTop();
}

void GoLastVisible() {
  if (RecCount() != 0) GoBottom();
}

bool LeaveInvisible() {
  WorkArea* a = internal::InUse("LeaveInvisible");
  if (a == nullptr) return false;
  if (internal::Visible(*a)) return false;
  const int32_t former = a->dbf.current;
  Unlock();
  SKIP(1);
  if (a->dbf.eof) {
    GoIfValid(former);
    SKIP(-1);
  }
  return true;
}

}  // namespace tz::engine
