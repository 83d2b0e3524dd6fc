// Shared use of an index file by several programs: the semaphore file
// beside the table (the table's name with the extension ".@S@"), one
// 4-byte record:
//   0   users: programs that have the index open (logged in)
//   1   readers inside a read bracket (signed, 0 to 127), or 1 while a
//       writer holds the lock bracket
//   2   change counter (16 bits), raised at the end of every lock bracket
// Readers count themselves in under a short lock of the semaphore file; a
// writer waits until no reader is counted and keeps the lock for its whole
// bracket, so that no reader can come in; the change counter tells the
// others to re-read their anchors. Logging in and out happens under the
// table's database lock. Lock order: database lock, then semaphore lock.
//
// A counted reader also holds a lock on one byte of its own among the
// reader slots (beyond the record; the operating system drops it when the
// program dies). A writer that finds readers counted but no slot held by
// another program knows the count was left by programs that are gone and
// goes on; live readers it waits for at most kReaderWaitSeconds.
//
// A read run (SharedReadRun) keeps the count raised between the brackets of
// its steps. A writer that has to wait for readers signals it by holding a
// lock on kWriterWaitingByte; a run looks for that signal every
// kWriterCheckNs, lowers its count when it sees it and comes back in only
// after the writer.
//
// Nothing here runs for a table opened exclusively.
#include <time.h>

#include <algorithm>
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_internal.h"
#include "platform/doserr.h"

namespace tz::index {

using mdx::MdxArea;
using mdx::Semaphore;

namespace mdx {

namespace {

constexpr int kLockAttempts = 1001;      // attempts at the semaphore lock
constexpr int kDatabaseFailures = 1000;  // failures of the database lock before giving up
constexpr uint64_t kSemaphoreLockOffset = 1;
constexpr uint64_t kSemaphoreLockLength = 4;
constexpr uint16_t kShortRead = 100;
constexpr uint64_t kReaderSlotBase = 64;  // one byte per counted reader from here
constexpr int kReaderSlots = 127;
constexpr int kReaderWaitSeconds = 30;
constexpr uint64_t kWriterWaitingByte = 63;  // locked by a writer waiting for readers
constexpr int64_t kWriterCheckNs = 2000000;
constexpr int64_t kReadRunHoldNs = int64_t{kReadRunHoldMs} * 1000000;

int64_t NowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int g_pause_us = kSemaphorePauseMicroseconds;

void Pause() {
  if (g_pause_us <= 0) return;
  struct timespec ts = {g_pause_us / 1000000, static_cast<long>(g_pause_us % 1000000) * 1000};
  ::nanosleep(&ts, nullptr);
}

int Users(const Semaphore& s) { return s.record[0]; }
int Readers(const Semaphore& s) { return static_cast<int8_t>(s.record[1]); }
uint16_t Counter(const Semaphore& s) { return Get16(&s.record[2]); }
void SetReaders(Semaphore& s, int n) { s.record[1] = static_cast<uint8_t>(static_cast<int8_t>(n)); }

// Reads the record; the last record read stays as it was on failure.
uint16_t ReadRecord(Semaphore& s) {
  std::array<uint8_t, 4> fresh{};
  size_t got = 0;
  uint16_t rc = s.file ? s.file->ReadAt(0, fresh.data(), fresh.size(), &got)
                       : uint16_t{plat::kErrInvalidHandle};
  if (rc == 0 && got < fresh.size()) rc = kShortRead;
  if (rc == 0) s.record = fresh;
  return rc;
}

uint16_t WriteRecord(Semaphore& s) {
  return s.file ? s.file->WriteAt(0, s.record.data(), s.record.size())
                : uint16_t{plat::kErrInvalidHandle};
}

void LockFile(Semaphore& s, const char* op) {
  uint16_t rc = plat::kErrInvalidHandle;
  for (int i = 0; i < kLockAttempts && s.file; ++i) {
    if (i > 0) Pause();
    rc = engine::LockRange(false, *s.file, kSemaphoreLockOffset, kSemaphoreLockLength);
    if (rc == 0) {
      s.locked = true;
      return;
    }
  }
  Raise(err::kSemaphoreError, "10 second timeout: Cannot lock index semaphore file: " + s.file_name + " " + op +
                  "\r\nPossible cause: Network lock limit exceeded\r\n" +
                  " Lock result code: " + std::to_string(rc));
}

void UnlockFile(Semaphore& s, const char* op) {
  if (!s.locked) return;
  s.locked = false;
  const uint16_t rc =
      s.file ? engine::LockRange(true, *s.file, kSemaphoreLockOffset, kSemaphoreLockLength)
             : uint16_t{plat::kErrInvalidHandle};
  if (rc != 0) Raise(rc, "Cannot unlock index semaphore file: " + s.file_name + " " + op);
}

// Releases the semaphore lock on a path that is already failing: the first
// failure is the one to report.
void UnlockQuietly(Semaphore& s) {
  if (!s.locked) return;
  s.locked = false;
  if (s.file) engine::LockRange(true, *s.file, kSemaphoreLockOffset, kSemaphoreLockLength);
}

// Locks a free reader slot for the time this program is counted.
void TakeSlot(Semaphore& s) {
  for (int i = 0; i < kReaderSlots && s.file && s.slot < 0; ++i) {
    if (engine::LockRange(false, *s.file, kReaderSlotBase + static_cast<uint64_t>(i), 1) == 0)
      s.slot = i;
  }
}

void ReleaseSlot(Semaphore& s) {
  if (s.slot < 0) return;
  if (s.file) engine::LockRange(true, *s.file, kReaderSlotBase + static_cast<uint64_t>(s.slot), 1);
  s.slot = -1;
}

// Whether another program holds a reader slot: a live reader. The slots are
// tried as ranges around this program's own one; a range that locks holds
// no reader and is let go at once.
bool OtherReadersAlive(Semaphore& s) {
  if (!s.file) return true;
  const int own = s.slot;
  const std::pair<int, int> ranges[] = {{0, own < 0 ? kReaderSlots : own},
                                        {own < 0 ? kReaderSlots : own + 1, kReaderSlots}};
  for (const auto& [from, to] : ranges) {
    if (to <= from) continue;
    const uint64_t offset = kReaderSlotBase + static_cast<uint64_t>(from);
    const uint64_t length = static_cast<uint64_t>(to - from);
    if (engine::LockRange(false, *s.file, offset, length) != 0) return true;
    engine::LockRange(true, *s.file, offset, length);
  }
  return false;
}

// Whether another program's writer signals that it waits for the readers.
bool WriterWaiting(Semaphore& s) {
  if (!s.file) return false;
  if (engine::LockRange(false, *s.file, kWriterWaitingByte, 1) != 0) return true;
  engine::LockRange(true, *s.file, kWriterWaitingByte, 1);
  return false;
}

// A writer's signal to the read runs of other programs, held while it
// waits for their readers and dropped when it has its bracket or gives up.
// While another writer holds the byte, each attempt tries again.
class WriterSignal {
 public:
  explicit WriterSignal(Semaphore& s) : s_(s) {}
  ~WriterSignal() {
    if (held_ && s_.file) engine::LockRange(true, *s_.file, kWriterWaitingByte, 1);
  }
  WriterSignal(const WriterSignal&) = delete;
  WriterSignal& operator=(const WriterSignal&) = delete;
  void Raise() {
    if (!held_ && s_.file) held_ = engine::LockRange(false, *s_.file, kWriterWaitingByte, 1) == 0;
  }

 private:
  Semaphore& s_;
  bool held_ = false;
};

// The table's database lock for logging in and out, taken with repeated
// attempts and released when the object goes.
class DatabaseLock {
 public:
  DatabaseLock(const std::string& file, const char* op) {
    for (int failures = 0; !engine::LockDatabase();) {
      if (++failures > kDatabaseFailures) {
        Raise(err::kSemaphoreError,
              "Cannot lock database for: " + file + " Action=" + op + " [Database Semaphore]");
      }
      Pause();
    }
    held_ = true;
  }
  ~DatabaseLock() { Release(); }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  void Release() {
    if (!held_) return;
    held_ = false;
    // Runs also while a failure leaves: it must not raise on top of it.
    ErrorHandlingOff off;
    engine::UnlockDatabase();
  }

 private:
  bool held_ = false;
};

std::string SemaphoreFileFor(const std::string& table) {
  const size_t slash = table.find_last_of("/\\");
  const size_t dot = table.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? table.substr(0, dot) : table) + ".@S@";
}

// Whether nobody with our rights can create files in the folder of path:
// a data disc, where nobody changes the index either.
bool InReadOnlyFolder(const std::string& path) {
  plat::Env& env = plat::CurrentEnv();
  std::string folder, name;
  plat::SplitPath(path, &folder, &name);
  plat::DirEntry entry;
  const std::string f = folder.empty() ? env.CurrentFolder() : env.ResolveCase(folder);
  return env.Stat(f, &entry) == 0 && (entry.attr & plat::kAttrReadOnly) != 0;
}

bool InUseResult(uint16_t rc) {
  // 163 has no text of its own in the table of codes; it counts as in use too.
  return rc == err::kPathNotFound || rc == err::kAccessDenied || rc == err::kSharingViolation ||
         rc == err::kCriticalWriteProtected || rc == err::kCriticalSharingViolation || rc == 163;
}

void Login(MdxArea& a) {
  if (a.sem) return;  // already logged in
  const char* op = "LOGIN";
  auto sem = std::make_unique<Semaphore>();
  Semaphore& s = *sem;
  s.file_name = SemaphoreFileFor(engine::AreaFileName());
  const std::string& name = s.file_name;
  plat::Env& env = plat::CurrentEnv();
  DatabaseLock database(name, op);
  std::unique_ptr<plat::File> created;
  uint16_t rc = env.Create(name, plat::kModeReadWriteDenyAll, &created);
  if (rc == 0) {
    // No program holds the file: a new one with a zero record (also over a
    // file left behind by a program that ended without logging out).
    s.record = {};
    rc = created->WriteAt(0, s.record.data(), s.record.size());
    created.reset();
    if (rc != 0) {
      database.Release();
      ReportError(rc, "Cannot write to: " + name + " Action=" + op + " [Database Semaphore]");
      return;
    }
    rc = env.Open(name, plat::kModeReadWriteDenyNone, &s.file);
    if (rc != 0) {
      ReportError(rc, "Cannot open: " + name + " Action=" + op + " [Database Semaphore]");
      return;
    }
    LockFile(s, op);
  } else if (InUseResult(rc)) {
    rc = env.Open(name, plat::kModeReadWriteDenyNone, &s.file);
    if (rc != 0 && InReadOnlyFolder(name)) {
      // No semaphore file can be made or written beside a table on a
      // read-only disc: the index is read without one.
      return;
    }
    if (rc != 0) {
      ReportError(rc, "Cannot open: " + name + " " + op);
      return;
    }
    LockFile(s, op);
    rc = ReadRecord(s);
    if (rc != 0) {
      UnlockQuietly(s);
      ReportError(rc, "Cannot read: " + name + " " + op);
      return;
    }
  } else {
    ReportError(rc, "Cannot open/create: " + name + " " + op);
    return;
  }
  s.record[0] = static_cast<uint8_t>(std::min(Users(s) + 1, 255));
  s.users_at_login = Users(s);
  rc = WriteRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    ReportError(rc, "Cannot write to: " + name + " " + op);
    return;
  }
  UnlockFile(s, op);
  s.seen = Counter(s);
  a.sem = std::move(sem);
}

// Ends the login; with_database false for an index block that goes with its
// work area (the table may be closed already) and reports nothing then.
void Logout(MdxArea& a, bool with_database) {
  if (!a.sem) return;
  const char* op = "LOGOUT";
  std::unique_ptr<Semaphore> sem = std::move(a.sem);  // freed whatever happens
  Semaphore& s = *sem;
  std::unique_ptr<DatabaseLock> database;
  const bool writer = s.locked;  // a lock bracket still open ends here
  if (with_database) {
    try {
      database = std::make_unique<DatabaseLock>(s.file_name, op);
      if (!s.locked) LockFile(s, op);
    } catch (...) {
      // The state stays for a logout without the database lock.
      a.sem = std::move(sem);
      throw;
    }
  } else if (!s.locked) {
    if (s.file &&
        engine::LockRange(false, *s.file, kSemaphoreLockOffset, kSemaphoreLockLength) == 0) {
      s.locked = true;
    } else {
      return;
    }
  }
  uint16_t rc = ReadRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    if (with_database) ReportError(rc, "Cannot read: " + s.file_name + " " + op);
    return;
  }
  if (writer) {
    SetReaders(s, 0);
    Put16(&s.record[2], static_cast<uint16_t>(Counter(s) + 1));
  } else if (s.counted && Readers(s) > 0) {
    SetReaders(s, Readers(s) - 1);
  }
  s.counted = false;
  ReleaseSlot(s);
  if (Users(s) > 0) s.record[0] = static_cast<uint8_t>(Users(s) - 1);
  rc = WriteRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    if (with_database) ReportError(rc, "Cannot write to: " + s.file_name + " " + op);
    return;
  }
  if (with_database) {
    UnlockFile(s, op);
  } else {
    UnlockQuietly(s);
  }
  const bool last = Users(s) == 0;
  s.file.reset();
  // The last program out takes the file with it (one that another program
  // holds open stays).
  if (last) plat::CurrentEnv().Erase(s.file_name);
}

void IncRead(Semaphore& s) {
  const char* op = "INCREAD";
  if (++s.read_depth != 1) return;
  if ((s.lock_depth > 0 && s.locked) || s.counted) return;
  try {
    LockFile(s, op);
  } catch (...) {
    --s.read_depth;
    throw;
  }
  // The slot first: a counted reader always holds one.
  TakeSlot(s);
  s.counted = true;
  uint16_t rc = ReadRecord(s);
  if (rc != 0) {
    s.counted = false;
    ReleaseSlot(s);
    UnlockQuietly(s);
    ReportError(rc, "Cannot read: " + s.file_name + " " + op);
    return;
  }
  SetReaders(s, std::min(Readers(s) + 1, 127));
  s.table_counted = false;
  rc = WriteRecord(s);
  if (rc != 0) {
    s.counted = false;
    ReleaseSlot(s);
    UnlockQuietly(s);
    ReportError(rc, "Cannot write to: " + s.file_name + " " + op);
    return;
  }
  UnlockFile(s, op);
}

void DecRead(Semaphore& s) {
  const char* op = "DECREAD";
  if (--s.read_depth < 0) {
    s.read_depth = 0;
    Raise(err::kInternalError, "Unbalanced IncRead/DecRead for semaphore file: " + s.file_name + " " + op);
  }
  if (s.read_depth != 0) return;
  if ((s.lock_depth > 0 && s.locked) || !s.counted) return;
  LockFile(s, op);
  s.counted = false;
  uint16_t rc = ReadRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    ReportError(rc, "Cannot read: " + s.file_name + " " + op);
    return;
  }
  SetReaders(s, std::max(Readers(s) - 1, 0));
  rc = WriteRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    ReportError(rc, "Cannot write to: " + s.file_name + " " + op);
    return;
  }
  ReleaseSlot(s);
  UnlockFile(s, op);
}

void LockSemaphore(Semaphore& s) {
  const char* op = "LOCKSEMAPHORE";
  if (++s.lock_depth != 1 || s.locked) return;
  WriterSignal signal(s);
  try {
    // A reader count of this program's own (a lock bracket opened inside a
    // read bracket) does not keep it waiting for itself.
    const int own = s.counted ? 1 : 0;
    const time_t deadline = ::time(nullptr) + kReaderWaitSeconds;
    for (;;) {
      uint16_t rc = 0;
      for (int tries = 0; (rc = ReadRecord(s)) != 0; ++tries) {
        if (tries >= kLockAttempts) Raise(rc, "Cannot read: " + s.file_name + " " + op);
        Pause();
      }
      LockFile(s, op);
      rc = ReadRecord(s);
      if (rc != 0) {
        UnlockQuietly(s);
        Raise(rc, "Cannot read: " + s.file_name + " " + op);
      }
      if (Readers(s) <= own) break;
      // Counts of programs that are gone (killed inside a bracket) hold
      // nobody up: no slot of theirs is locked any more.
      if (!OtherReadersAlive(s)) break;
      UnlockFile(s, op);
      signal.Raise();
      if (::time(nullptr) > deadline) {
        Raise(err::kSemaphoreError, std::to_string(kReaderWaitSeconds) +
                        " second timeout: readers stay inside the index: " + s.file_name + " " +
                        op);
      }
      Pause();
    }
    SetReaders(s, 1);
    const uint16_t rc = WriteRecord(s);
    if (rc != 0) {
      UnlockQuietly(s);
      Raise(rc, "Cannot write to: " + s.file_name + " " + op);
    }
  } catch (...) {
    --s.lock_depth;
    throw;
  }
}

void UnlockSemaphore(Semaphore& s) {
  const char* op = "UNLOCKSEMAPHORE";
  if (--s.lock_depth < 0) {
    s.lock_depth = 0;
    Raise(err::kInternalError, "Unbalanced Lock/Unlock for semaphore file: " + s.file_name + " " + op);
  }
  if (s.lock_depth != 0 || !s.locked) return;
  uint16_t rc = ReadRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    ReportError(rc, "Cannot read: " + s.file_name + " " + op);
    return;
  }
  Put16(&s.record[2], static_cast<uint16_t>(Counter(s) + 1));
  SetReaders(s, s.counted ? 1 : 0);
  rc = WriteRecord(s);
  if (rc != 0) {
    UnlockQuietly(s);
    ReportError(rc, "Cannot write to: " + s.file_name + " " + op);
    return;
  }
  UnlockFile(s, op);
  // This program's own change is no news to it.
  s.seen = Counter(s);
}

// ---- Read runs ---------------------------------------------------------------

// The areas with an open read run.
std::vector<MdxArea*>& RunAreas() {
  static std::vector<MdxArea*> areas;
  return areas;
}

// Lowers the count a run left raised between its brackets.
void EndLinger(Semaphore& s) {
  if (!s.lingering) return;
  s.lingering = false;
  DecRead(s);
}

// For the way out of a run or of a block: a failure is neither reported
// nor raised (the count of a program that cannot reach the file any more
// counts as gone: its slot lock ends with the file).
void EndLingerQuietly(Semaphore& s) {
  ErrorHandlingOff off;
  try {
    EndLinger(s);
  } catch (...) {
  }
}

// Waits while a writer signals, so that it gets in before this program
// raises its count again (at most as long as a writer waits for readers).
void LetWriterIn(Semaphore& s) {
  const int64_t limit = NowNs() + int64_t{kReaderWaitSeconds} * 1000000000;
  while (WriterWaiting(s) && NowNs() < limit) Pause();
}

// Whether the raised count of a run may serve the next bracket: held for
// less than kReadRunHoldNs and no writer waiting. If not, the count is
// lowered (a waiting writer is let in) and the caller raises it anew.
bool KeepLingering(Semaphore& s) {
  const int64_t now = NowNs();
  bool writer = false;
  if (now - s.held_since < kReadRunHoldNs) {
    if (now - s.writer_checked < kWriterCheckNs) return true;
    s.writer_checked = now;
    writer = WriterWaiting(s);
    if (!writer) return true;
  }
  EndLinger(s);
  if (writer || WriterWaiting(s)) LetWriterIn(s);
  return false;
}

// Before this program writes through area a: its runs on other areas
// lower their counts, or the writer would wait for this program itself.
void EndOtherLingers(const MdxArea& a) {
  for (MdxArea* other : RunAreas()) {
    if (other != &a && other->sem && other->sem->lingering) EndLinger(*other->sem);
  }
}

}  // namespace

void ForgetReadRun(MdxArea& a) {
  auto& areas = RunAreas();
  areas.erase(std::remove(areas.begin(), areas.end(), &a), areas.end());
  a.run_depth = 0;
  if (a.sem) EndLingerQuietly(*a.sem);
}

void SetSemaphorePause(int microseconds) { g_pause_us = std::max(microseconds, 0); }
int SemaphorePause() { return g_pause_us; }

bool ReReadChangedAnchors(MdxArea& a) {
  if (!a.sem) return false;
  const uint16_t counter = Counter(*a.sem);
  if (counter == a.sem->seen) return false;
  ReadAnchorNodes();
  a.sem->seen = counter;
  return true;
}

void DropMdx() {
  std::unique_ptr<engine::IndexAreaData>* slot = engine::IndexArea();
  if (slot == nullptr || !*slot) return;
  auto* a = static_cast<MdxArea*>(slot->get());
  if (a->sem) {
    {
      ErrorHandlingOff off;
      try {
        HandleSemafore(LOGOUT);
      } catch (const EDerodError&) {
        // Reported; the block goes all the same.
      }
    }
    if (a->sem) AbandonLogin(*a);
  }
  slot->reset();
}

void AbandonLogin(MdxArea& a) {
  try {
    Logout(a, false);
  } catch (...) {
    a.sem.reset();
  }
}

// Whether a bracket of the area has anything to do in the semaphore file:
// only an area logged in to it (its table shared) has. The work-area range
// check of HandleSemafore still reports for the reserved area 35.
namespace {
bool BracketReachesFile(const MdxArea& a) { return a.sem != nullptr || a.area_no > 34; }
}  // namespace

void SetReadSemaphore(int on) {
  MdxArea* a = CurrentMdx();
  if (a == nullptr) return;
  if (!BracketReachesFile(*a)) {
    // Every step of a walk opens and closes the bracket: on an exclusive
    // table only the nesting is counted.
    if (on != 0) {
      ++a->read_depth;
      return;
    }
    if (a->read_depth > 0) {
      --a->read_depth;
      return;
    }
  }
  if (on != 0) {
    if (a->read_depth++ == 0) {
      try {
        if (a->sem && a->sem->lingering && KeepLingering(*a->sem)) return;
        HandleSemafore(INCREAD);
        if (a->run_depth > 0 && a->sem) a->sem->held_since = a->sem->writer_checked = NowNs();
      } catch (...) {
        a->read_depth = 0;
        throw;
      }
    }
    return;
  }
  if (a->read_depth <= 0) {
    a->read_depth = 0;
    ReportError(err::kInternalError, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
    return;
  }
  if (--a->read_depth == 0) {
    Semaphore* s = a->sem.get();
    if (a->run_depth > 0 && s && s->counted && s->read_depth == 1) {
      // Inside a run the count stays raised for the next step.
      s->lingering = true;
      return;
    }
    // Closing a bracket happens on the way out of an operation: a failure
    // is reported, never raised.
    try {
      HandleSemafore(DECREAD);
    } catch (const EDerodError&) {
    }
  }
}

void SetLockSemaphore(int on) {
  MdxArea* a = CurrentMdx();
  if (a == nullptr) return;
  if (on != 0) {
    if (a->lock_depth++ == 0) {
      try {
        EndOtherLingers(*a);
        HandleSemafore(LOCKSEMAPHORE);
      } catch (...) {
        a->lock_depth = 0;
        throw;
      }
      // What an append may have to give back (exclusive tables too).
      ErrorHandlingOff off;
      if (!engine::ReadTableEnd(&a->edit.end)) a->edit.end = engine::TableEnd{};
    }
    return;
  }
  if (a->lock_depth <= 0) {
    a->lock_depth = 0;
    ReportError(err::kInternalError, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
    return;
  }
  if (--a->lock_depth == 0) {
    a->edit.end = engine::TableEnd{};
    try {
      HandleSemafore(UNLOCKSEMAPHORE);
    } catch (const EDerodError&) {
    }
  }
}

}  // namespace mdx

void HandleSemafore(int operation) {
  const int area = engine::WorkAreaNo();
  if (area > 34) {
    mdx::Raise(err::kInternalError, "Work area [" + std::to_string(area) + "] out of range. [HandleSemafore]");
  }
  if (operation < LOGIN || operation > UNLOCKSEMAPHORE || engine::CurrentTable() == nullptr) return;
  MdxArea* a = operation == LOGIN ? mdx::EnsureMdx() : mdx::CurrentMdx();
  if (a == nullptr) return;
  // A login made while the table was shared ends with a logout even when
  // the table has been reopened exclusively in between.
  if (engine::IsExclusive() && !(operation == LOGOUT && a->sem)) return;
  if (operation != LOGIN && !a->sem) return;
  switch (operation) {
    case LOGIN: mdx::Login(*a); break;
    case LOGOUT: mdx::Logout(*a, true); break;
    case INCREAD: mdx::IncRead(*a->sem); break;
    case DECREAD: mdx::DecRead(*a->sem); break;
    case LOCKSEMAPHORE: mdx::LockSemaphore(*a->sem); break;
    case UNLOCKSEMAPHORE: mdx::UnlockSemaphore(*a->sem); break;
    default: break;
  }
}

void SetReadSemaphoreProc(int on) { mdx::SetReadSemaphore(on); }

SharedReadRun::SharedReadRun() {
  mdx::MdxArea* a = mdx::CurrentMdx();
  if (a == nullptr) return;
  if (a->run_depth++ == 0) mdx::RunAreas().push_back(a);
  serial_ = a->serial;
  active_ = true;
}

SharedReadRun::~SharedReadRun() {
  if (!active_) return;
  for (mdx::MdxArea* a : mdx::RunAreas()) {
    if (a->serial != serial_) continue;
    if (--a->run_depth == 0) mdx::ForgetReadRun(*a);
    return;
  }
}
void SetLockSemaphoreProc(int on) { mdx::SetLockSemaphore(on); }

std::string SemaphoreFileName() {
  if (engine::CurrentTable() == nullptr) return std::string();
  return mdx::SemaphoreFileFor(engine::AreaFileName());
}

}  // namespace tz::index
