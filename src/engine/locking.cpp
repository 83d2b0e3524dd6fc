// Locking of shared tables: the append lock, record locks and the database
// lock, all non-waiting byte-range locks in a region of the table file far
// beyond its data (from 0x40000000), so that they exclude other lockers but
// never block reading or writing. A table opened exclusive keeps the lock
// bookkeeping without asking the operating system.
#include <chrono>
#include <string>
#include <thread>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"
#include "platform/doserr.h"

namespace tz::engine {

using internal::WorkArea;

namespace {

uint64_t RecordLockOffset(const DbfHandle& h, int32_t n) {
  const int64_t rel = static_cast<int64_t>(h.header_len) +
                      (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(h.rec_len);
  return static_cast<uint64_t>(static_cast<int64_t>(kLockBase) + rel);
}

uint16_t OsLock(WorkArea& a, bool release, uint64_t offset, uint64_t length) {
  if (!a.dbf.file) return plat::kErrInvalidHandle;
  return LockRange(release, *a.dbf.file, offset, length);
}

// Releases one entry of the record-lock list; answers the unlock's code.
uint16_t ReleaseEntry(WorkArea& a, std::deque<internal::LockEntry>::iterator it) {
  uint16_t rc = 0;
  if (!a.exclusive) {
    rc = OsLock(a, true, RecordLockOffset(a.dbf, it->rec), a.dbf.rec_len);
    SetErrorCode(rc);
  }
  a.locks.erase(it);
  if (a.lock_count > 0) --a.lock_count;
  if (a.lock_count == 0) a.lock_state = 0;
  return rc;
}

bool UnlockRecOf(WorkArea& a, int32_t n) {
  SetErrorCode(err::kNoError);
  if (n > 0) {
    for (auto it = a.locks.begin(); it != a.locks.end(); ++it) {
      if (it->rec == n) return ReleaseEntry(a, it) == 0;
    }
    SetErrorWithoutHandling(err::kInvalidParameter, "Record not locked. [UnlockRec(" + std::to_string(n) + ")]");
    return false;
  }
  if (n == -1 || n == -2) {
    if (a.locks.empty()) return true;
    auto it = n == -1 ? std::prev(a.locks.end()) : a.locks.begin();
    return ReleaseEntry(a, it) == 0;
  }
  if (n == -3) {
    uint16_t last = 0;
    while (!a.locks.empty()) {
      const uint16_t rc = ReleaseEntry(a, a.locks.begin());
      if (rc != 0) last = rc;
    }
    a.lock_count = 0;
    a.lock_state = 0;
    SetErrorCode(last);
    return last == 0;
  }
  SetErrorWithoutHandling(err::kInvalidParameter, "[UnlockRec(" + std::to_string(n) + ")]");
  return false;
}

}  // namespace

namespace internal {

bool LockWithin(plat::File& file, uint64_t offset, uint64_t length, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (LockRange(false, file, offset, length) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CloseTable(WorkArea& a) {
  DbfHandle& h = a.dbf;
  const bool changed = h.state == kDbfRewritten || h.state == kDbfAppended;
  if (!a.exclusive && changed && h.file) {
    // Under the append lock the file's size is the record count: nobody
    // appends meanwhile. The lock goes with the file.
    if (LockWithin(*h.file, kLockBase + 1, 1, kCloseLockMilliseconds)) {
      RefreshCount(a);
    } else {
      // Another program holds the lock for longer than a close waits: it
      // writes the header itself when it appends. The records are on disc.
      h.state = kDbfUnchanged;
    }
  }
  CloseDbf(h);
}

void UnlockAll(WorkArea& a) {
  SetErrorCode(err::kNoError);
  if (a.lock_state == 3) {
    UnlockRecOf(a, -3);
  } else if (a.lock_state == 2) {
    if (!a.exclusive) SetErrorCode(OsLock(a, true, kLockBase + 1, 1));
  }
  a.lock_state = 0;
}

}  // namespace internal

uint16_t LockRange(bool release, plat::File& file, uint64_t offset, uint64_t length) {
  return release ? file.Unlock(offset, length) : file.Lock(offset, length);
}

bool ALock() {
  WorkArea* a = internal::InUse("ALock");
  if (a == nullptr) return false;
  if (a->lock_state == 2) return true;
  if (a->lock_state == 3) return false;
  if (!a->exclusive && OsLock(*a, false, kLockBase + 1, 1) != 0) return false;
  a->lock_state = 2;
  return true;
}

bool RLock() {
  WorkArea* a = internal::InUse("RLock");
  if (a == nullptr) return false;
  if (a->lock_state == 2) return false;
  const int32_t n = a->dbf.current;
  if (a->lock_state == 3) {
    for (const internal::LockEntry& e : a->locks) {
      if (e.rec == n) return true;
    }
  }
  if (!a->exclusive && OsLock(*a, false, RecordLockOffset(a->dbf, n), a->dbf.rec_len) != 0) {
    return false;
  }
  a->locks.push_front(internal::LockEntry{n, -1});
  a->lock_state = 3;
  ++a->lock_count;
  return true;
}

bool IsLocked(int32_t n) {
  WorkArea* a = internal::InUse("IsLocked");
  if (a == nullptr) return false;
  for (const internal::LockEntry& e : a->locks) {
    if (e.rec == n) return true;
  }
  return false;
}

bool UnlockRec(int32_t n) {
  WorkArea* a = internal::InUse("UnlockRec");
  return a != nullptr && UnlockRecOf(*a, n);
}

void Unlock() {
  WorkArea* a = internal::InUse("Unlock");
  if (a != nullptr) internal::UnlockAll(*a);
}

bool LockDatabase() {
  WorkArea* a = internal::InUse("LockDatabase");
  return a != nullptr && OsLock(*a, false, kLockBase, 1) == 0;
}

void UnlockDatabase() {
  WorkArea* a = internal::InUse("UnlockDatabase");
  if (a == nullptr) return;
  const uint16_t rc = OsLock(*a, true, kLockBase, 1);
  if (rc != 0) {
    ReportError(rc, "Error attempting to UNLOCK file " + a->dbf.file_name + " in Workarea " +
                        std::to_string(internal::CurrentAreaNo()));
  }
}

int LockState() {
  WorkArea* a = internal::Current();
  return a == nullptr ? 0 : a->lock_state;
}

int RecordLockCount() {
  WorkArea* a = internal::Current();
  return a == nullptr ? 0 : a->lock_count;
}

}  // namespace tz::engine
