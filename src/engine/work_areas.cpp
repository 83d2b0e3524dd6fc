// The work-area unit: the process-wide work-area table and current work
// area, the engine settings, the hook tables, start-up and shut-down, and
// opening (USE), reopening and closing tables in work areas. This file is
// the only owner of that state; everything else reaches it through the
// functions here.
#include <array>
#include <string>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"
#include "platform/codepage.h"
#include "platform/doserr.h"
#include "platform/env.h"
#include "support/date_style.h"
#include "support/helpers.h"

namespace tz::engine {

namespace {

// All process-wide engine state. areas is indexed by work-area number 1..kMaxWorkAreas, and
// current is the selected number.
struct EngineState {
  std::array<std::unique_ptr<internal::WorkArea>, kMaxWorkAreas + 1> areas;  // [0] unused
  int current = 1;
  bool initialized = false;

  int default_open_mode = plat::kModeReadWriteDenyNone;
  int exclusive_open_mode = plat::kModeReadWriteDenyAll;
  // -1 means no override: Open then takes the exclusive or default mode.
  int16_t file_open_mode = -1;
  bool ansi_tables = false;
  bool header_correction = false;
  bool exclusive_reopen = false;
  // Translators for the next open only, set and then cleared by UseWithTranslation.
  TranslateProc pending_write;
  TranslateProc pending_read;

  IndexHookTable index_hooks;
  MemoHookTable memo_hooks;
};

[[gnu::noinline]] EngineState* NewState() { return new EngineState(); }

EngineState& State() {
  // Made on first use and never deleted, so no destructor runs at process exit.
  static EngineState* state = NewState();  // lives until the process ends
  return *state;
}

// Allows numbers above kUserWorkAreas, which Select refuses but internal callers reach.
bool ValidArea(int n) { return n >= 1 && n <= kMaxWorkAreas; }

}  // namespace

namespace internal {
WorkArea* g_current = nullptr;
int g_current_no = 1;
bool g_index_attached = false;
}  // namespace internal

namespace {

// The current area's slot changed (another area selected, or a table put
// into or taken out of a slot): the pointer every operation starts from
// follows.
void SyncCurrent(EngineState& s) {
  // g_current must follow every change of current or of the current slot; Current() reads only
  // this pointer.
  internal::g_current = s.areas[s.current].get();
  internal::g_current_no = s.current;
}
void SetCurrent(EngineState& s, int n) {
  s.current = n;
  SyncCurrent(s);
}

}  // namespace

// ---- Internal access ---------------------------------------------------------

namespace internal {

int CurrentAreaNo() { return State().current; }
// An invalid number is ignored silently, with no error reported.
void SetCurrentAreaNo(int n) {
  if (ValidArea(n)) SetCurrent(State(), n);
}
WorkArea* AreaAt(int n) { return ValidArea(n) ? State().areas[n].get() : nullptr; }
// The taken slot may be the current one, so the pointer is resynced.
std::unique_ptr<WorkArea> TakeArea(int n) {
  if (!ValidArea(n)) return nullptr;
  EngineState& s = State();
  std::unique_ptr<WorkArea> taken = std::move(s.areas[n]);
  SyncCurrent(s);
  return taken;
}
void PutArea(int n, std::unique_ptr<WorkArea> area) {
  if (!ValidArea(n)) return;
  EngineState& s = State();
  s.areas[n] = std::move(area);
  SyncCurrent(s);
}

// The report of an empty work area, kept out of InUse, which every engine
// operation runs.
[[gnu::noinline]] WorkArea* NotInUse(const char* operation) {
  // Reports the error through CheckInUse, then returns nullptr to the caller.
  CheckInUse(operation);
  return nullptr;
}

// Shared tables only. The count is (size - header_len) / rec_len, capped at kMaxRecords. Example:
// size 1066, header 65, rec_len 100 gives 10, and the division drops a trailing marker byte. If
// the size cannot be read, the old count stays.
void RefreshCount(WorkArea& a) {
  if (a.exclusive || !a.dbf.file || a.dbf.rec_len == 0) return;
  uint64_t size = 0;
  if (a.dbf.file->Size(&size) != 0) return;
  const uint64_t hl = static_cast<uint64_t>(std::max(a.dbf.header_len, 0));
  const uint64_t n = size > hl ? (size - hl) / a.dbf.rec_len : 0;
  a.dbf.rec_count = static_cast<int32_t>(std::min<uint64_t>(n, kMaxRecords));
}

void ReadBracket::Open() {
  // The hook is called only when installed; 1 opens the bracket, 0 closes it.
  if (IndexHooks().SetReadSemaphoreProc) IndexHooks().SetReadSemaphoreProc(1);
}
void ReadBracket::Close() {
  if (IndexHooks().SetReadSemaphoreProc) IndexHooks().SetReadSemaphoreProc(0);
}
LockBracket::LockBracket(bool ordered) : ordered_(ordered) {
  // Only an ordered bracket with an installed hook calls it, and the destructor mirrors the same
  // test.
  if (ordered_ && IndexHooks().SetLockSemaphoreProc) IndexHooks().SetLockSemaphoreProc(1);
}
LockBracket::~LockBracket() {
  if (ordered_ && IndexHooks().SetLockSemaphoreProc) IndexHooks().SetLockSemaphoreProc(0);
}

std::string DatabaseText(const WorkArea& a) { return "Database \"" + a.dbf.file_name + "\""; }

}  // namespace internal

using internal::WorkArea;

// ---- Hooks -------------------------------------------------------------------

IndexHookTable& IndexHooks() { return State().index_hooks; }
void SetIndexEngineAttached(bool attached) { internal::g_index_attached = attached; }
bool IndexEngineAttached() { return internal::g_index_attached; }
MemoHookTable& MemoHooks() { return State().memo_hooks; }

// ---- Settings ----------------------------------------------------------------

int DefaultOpenMode() { return State().default_open_mode; }
void SetDefaultOpenMode(int mode) { State().default_open_mode = mode; }
int ExclusiveOpenMode() { return State().exclusive_open_mode; }
void SetExclusiveOpenMode(int mode) { State().exclusive_open_mode = mode; }
int16_t FileOpenMode() { return State().file_open_mode; }
void SetFileOpenMode(int16_t mode) { State().file_open_mode = mode; }
bool AnsiTables() { return State().ansi_tables; }
void SetAnsiTables(bool on) { State().ansi_tables = on; }
bool HeaderCorrection() { return State().header_correction; }
void SetHeaderCorrection(bool on) { State().header_correction = on; }

// ---- Start-up and shut-down --------------------------------------------------

void EngineStartup() {
  // Error state, date settings and code pages are set up before the engine state is reset.
  InitErrorState();
  InitDateSettings();
  plat::InitCodePagesFromLocale();

  EngineState& s = State();
  // Areas left from a previous run are dropped.
  for (auto& area : s.areas) area.reset();  // a previous run left them open
  ResetEngineSettings();
  s.index_hooks = IndexHookTable();
  internal::g_index_attached = false;
  s.memo_hooks = MemoHookTable();
  s.initialized = true;
  // Registers EngineShutdown as the shutdown procedure.
  SetShutdownProc(&EngineShutdown);
}

// Does nothing before start-up. Slots 34 and 35 are selected and closed first, because
// CloseAllAreas walks only 1..kUserWorkAreas. An EDerodError from any close ends the closing, but
// initialized is cleared either way.
void EngineShutdown() {
  EngineState& s = State();
  if (!s.initialized) return;
  try {
    for (int n : {34, 35}) {
      SetCurrent(s, n);
      CloseArea();
    }
    CloseAllAreas();
  } catch (const EDerodError&) {
    // Shut-down ends here; what is still open stays as it is.
  }
  s.initialized = false;
}

bool EngineInitialized() { return State().initialized; }

// Selects area 1 and restores the default settings; open areas are left as they are.
void ResetEngineSettings() {
  EngineState& s = State();
  SetCurrent(s, 1);
  s.default_open_mode = plat::kModeReadWriteDenyNone;
  s.exclusive_open_mode = plat::kModeReadWriteDenyAll;
  s.file_open_mode = -1;
  s.ansi_tables = false;
  s.header_correction = false;
  s.exclusive_reopen = false;
  s.pending_write = nullptr;
  s.pending_read = nullptr;
  ResetLocate();
}

// ---- Work areas --------------------------------------------------------------

void Select(int n) {
  SetErrorCode(err::kNoError);
  EngineState& s = State();
  if (n >= 1 && n <= kUserWorkAreas) {
    SetCurrent(s, n);
    return;
  }
  if (n == 0) {
    for (int i = 1; i <= kUserWorkAreas; ++i) {
      if (!s.areas[i]) {
        SetCurrent(s, i);
        return;
      }
    }
    ReportError(err::kInvalidParameter, "No free workarea available [Select(0)]");
    return;
  }
  ReportError(err::kInvalidParameter, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
}

int WorkAreaNo() { return State().current; }

namespace {

// Closes the current work area again after a failed step of USE.
void AbandonUse() { CloseArea(); }

// Opens options.path in the current (already emptied) work area. `given` is
// the text the messages quote: the USE command or the path.
void Open(const OpenOptions& options, const std::string& given) {
  void* buffer = options.buffer;
  const int size = options.size;
  // The buffer and the size must be given together or left out together.
  if ((buffer == nullptr) != (size == 0)) {
    ReportError(err::kInvalidParameter, "Buffer is NIL or size is zero, attempting to open " + given + " [USE]");
    return;
  }
  bool exclusive = options.exclusive;
  std::string alias = options.alias;
  // The alias is cut to 64 characters before and after upper-casing. By default it is the base
  // name up to its first dot: "orders.dbf" gives "ORDERS".
  if (alias.size() > 64) alias.resize(64);
  std::string path = plat::FullPath(options.path);
  std::string folder, base;
  plat::SplitPath(path, &folder, &base);
  if (alias.empty()) alias = base.substr(0, base.find('.'));
  alias = plat::AnsiUpperText(alias);
  if (alias.size() > 64) alias.resize(64);
  if (base.find('.') == std::string::npos) path += ".DBF";
  // The disc may spell the name in another letter case; keep the real one.
  path = plat::ResolveCase(path);

  EngineState& s = State();
  // When both modes are equal, every open counts as exclusive.
  if (s.default_open_mode == s.exclusive_open_mode) exclusive = true;
  int mode = exclusive ? s.exclusive_open_mode : s.default_open_mode;
  // The sharing bits (0x70) stay, and the access part becomes read.
  if (options.read_only) {
    // Reading only: ask for read access with the same sharing, so that a
    // read-only file or folder (a data disc) opens.
    mode = (mode & 0x70) | plat::kAccessRead;
  }
  // Precedence: file_open_mode replaces the mode worked out above, read_only's included, and
  // options.open_mode replaces both.
  if (s.file_open_mode != -1) mode = s.file_open_mode;
  if (options.open_mode != -1) mode = options.open_mode;

  auto area = std::make_unique<WorkArea>();
  area->dbf.file_name = path;
  area->dbf.oem = !s.ansi_tables;
  {
    // The header_correction option holds only during OpenDbf; the global value is restored
    // afterwards.
    const bool saved_correction = s.header_correction;
    if (options.header_correction != -1) s.header_correction = options.header_correction == 1;
    OpenDbf(area->dbf, mode);
    s.header_correction = saved_correction;
  }
  // OpenDbf has already reported the failure, and the area is freed with its unique_ptr.
  if (area->dbf.state == kDbfClosed) return;  // reported
  area->alias = alias;
  area->exclusive = exclusive;
  const uint32_t decoded_size = DecodedSize(area->dbf);
  area->decoded_size = static_cast<uint16_t>(decoded_size);
  const int n = s.current;
  WorkArea& a = *area;
  // The area goes into its slot before the buffer checks, so AbandonUse, which closes the current
  // slot, can close it. `a` stays valid because the slot owns it.
  internal::PutArea(n, std::move(area));

  if (buffer == nullptr) {
    a.own_decoded.assign(decoded_size, 0);
    a.decoded = a.own_decoded.data();
    a.owns_decoded = true;
  } else if (static_cast<uint32_t>(size) != decoded_size) {
    AbandonUse();
    ReportError(err::kInvalidSize, "Database record/buffer size mismatch: " + given + " [USE()]\n\rRecord Size=" +
                         std::to_string(decoded_size) + ", Buffer Size=" + std::to_string(size));
    return;
  } else {
    a.decoded = static_cast<uint8_t*>(buffer);
  }
  internal::MakeFieldAddresses(a);

  // The alias must be unique among the other user areas; a clash closes the new table.
  for (int i = 1; i <= kUserWorkAreas; ++i) {
    if (i != n && s.areas[i] && s.areas[i]->alias == alias) {
      AbandonUse();
      ReportError(err::kInvalidParameter, "Alias name \"" + alias + "\" already in use. [USE]");
      return;
    }
  }

  a.dbf.write_translate = s.pending_write;
  a.dbf.read_translate = s.pending_read;
  a.swap.assign(decoded_size, 0);
  // An empty table gets a blank record with eof and bof set; any other table goes to its top.
  if (a.dbf.rec_count < 1) {
    std::fill(a.decoded, a.decoded + decoded_size, 0);
    internal::ClearRecordOf(a);
    a.dbf.eof = a.dbf.bof = true;
  } else {
    GoTop();
  }

  // The memo unit gets the path without its last extension. On failure memo_open stays false, so
  // AbandonUse's CloseArea does not call MemoClose.
  if (a.dbf.has_memo && s.memo_hooks.MemoOpen) {
    std::string stem = a.dbf.file_name;
    std::string f, b;
    plat::SplitPath(stem, &f, &b);
    const size_t dot = b.rfind('.');
    if (dot != std::string::npos) stem = f + b.substr(0, dot);
    const uint16_t rc = s.memo_hooks.MemoOpen(stem);
    a.memo_open = rc == 0;
    if (rc != 0) {
      AbandonUse();
      ReportError(rc, "Problem opening memo file [USE(" + given + ",<@Buffer>," +
                          std::to_string(size) + ")]");
      return;
    }
  }
}

}  // namespace

// The current area is closed first, so an empty command only closes it.
void USE(const std::string& command, void* buffer, int size) {
  SetErrorCode(err::kNoError);
  CloseArea();
  const std::string given = TrimText(command);
  if (given.empty()) return;
  std::string cmd = plat::AnsiUpperText(given);
  if (cmd.find("LINKED LIST") != std::string::npos ||
      cmd.find("VIRTUAL FILE") != std::string::npos) {
    ReportError(err::kNoVirtualFileUnit, "[USE(" + given + ",<@Buffer>,<size>)]");
    return;
  }
  OpenOptions options;
  options.exclusive = ExtractOption(" EXCLUSIVE", cmd);
  const size_t alias_at = cmd.find(" ALIAS ");
  // The word after " ALIAS " is the alias, and the command is cut there. Example: "Data/Orders
  // ALIAS ord" gives alias "ORD" and name "DATA/ORDERS". The next step takes that name back as
  // "Data/Orders" from the given text.
  if (alias_at != std::string::npos) {
    std::string rest = TrimLeftText(cmd.substr(alias_at + 7));
    options.alias = rest.substr(0, rest.find(' '));
    cmd.resize(alias_at);
  }
  std::string name = TrimText(cmd);
  if (name.empty()) return;
  // The name stands first in the command; keep its letter case as given,
  // which the file system needs where the names are not upper case.
  if (plat::AnsiUpperText(given.substr(0, name.size())) == name)
    name = given.substr(0, name.size());
  options.path = name;
  options.buffer = buffer;
  options.size = size;
  Open(options, given);
}

void OpenTable(const OpenOptions& options) {
  SetErrorCode(err::kNoError);
  CloseArea();
  if (TrimText(options.path).empty()) {
    ReportError(err::kInvalidParameter, "No table name given [OpenTable]");
    return;
  }
  Open(options, options.path);
}

// The previous area is restored through SetCurrentAreaNo, which ignores invalid numbers.
ScopedArea::ScopedArea(int area) : previous_(State().current) { Select(area); }
ScopedArea::~ScopedArea() { internal::SetCurrentAreaNo(previous_); }

void UseWithTranslation(const std::string& command, void* buffer, int size,
                        TranslateProc write_proc, TranslateProc read_proc) {
  EngineState& s = State();
  s.pending_write = std::move(write_proc);
  s.pending_read = std::move(read_proc);
  // The destructor clears the pending translators when USE returns or throws, so they reach no
  // later open.
  struct Clear {
    ~Clear() {
      State().pending_write = nullptr;
      State().pending_read = nullptr;
    }
  } clear;
  USE(command, buffer, size);
}

// The order is indexes, locks and memo, all while the area is still current. Then the area leaves
// its slot before CloseTable, so the slot is empty even if CloseTable throws.
void CloseArea() {
  EngineState& s = State();
  const int n = s.current;
  WorkArea* a = s.areas[n].get();
  if (a == nullptr) return;
  if (internal::Ordered() && s.index_hooks.CloseIndexes) s.index_hooks.CloseIndexes();
  internal::UnlockAll(*a);
  a->swap = {};
  if (a->memo_open && s.memo_hooks.MemoClose) s.memo_hooks.MemoClose();
  // From here the slot is empty whatever the close reports; the area's
  // buffers and file go with `owned`.
  std::unique_ptr<WorkArea> owned = internal::TakeArea(n);
  internal::CloseTable(*owned);
}

void CloseAllAreas() {
  SetErrorCode(err::kNoError);
  for (int i = 1; i <= kUserWorkAreas; ++i) {
    SetCurrent(State(), i);
    CloseArea();
  }
  // Area 1 is selected afterwards, whatever was selected before.
  SetCurrent(State(), 1);
}

uint16_t ReopenArea(bool exclusive) {
  EngineState& s = State();
  WorkArea* a = internal::Current();
  if (a == nullptr) return err::kNoDatabaseInUse;
  // An exclusive area can be reopened only while exclusive_reopen is set, which the last reopen
  // sets when it was exclusive.
  if (a->exclusive && !s.exclusive_reopen) return plat::kErrAccessDenied;
  const int old_mode = a->exclusive ? s.exclusive_open_mode : s.default_open_mode;
  const int mode = exclusive ? s.exclusive_open_mode : s.default_open_mode;
  DbfHandle& h = a->dbf;
  // The new open must not meet our own old one in the sharing check, so the
  // old one goes first; our locks went with it and are taken again.
  h.file.reset();
  h.cache_count = 0;
  std::unique_ptr<plat::File> file;
  uint16_t rc = plat::CurrentEnv().Open(h.file_name, mode, &file);
  if (rc != 0) {
    std::unique_ptr<plat::File> back;
    // After a failed open, the old mode is tried again; rc reports the first failure.
    if (plat::CurrentEnv().Open(h.file_name, old_mode, &back) == 0) h.file = std::move(back);
    return rc;
  }
  h.file = std::move(file);
  // Read-ahead is on only for these sharing modes: compat, deny all and deny write.
  const int share = mode & 0x70;
  h.read_ahead =
      share == plat::kShareCompat || share == plat::kShareDenyAll || share == plat::kShareDenyWrite;
  s.exclusive_reopen = exclusive;
  a->exclusive = exclusive;
  if (!exclusive) {
    // When shared, the append lock and each record lock are taken again at kLockBase + header_len
    // + (rec-1)*rec_len. Locks that fail are dropped, and lock_state falls to 0 when none remain.
    if (a->lock_state == 2 && LockRange(false, *h.file, kLockBase + 1, 1) != 0) {
      a->lock_state = 0;
    }
    for (auto it = a->locks.begin(); it != a->locks.end();) {
      const uint64_t off = kLockBase + static_cast<uint64_t>(h.header_len) +
                           static_cast<uint64_t>(static_cast<int64_t>(it->rec) - 1) * h.rec_len;
      if (LockRange(false, *h.file, off, h.rec_len) != 0) {
        it = a->locks.erase(it);
        --a->lock_count;
      } else {
        ++it;
      }
    }
    if (a->lock_state == 3 && a->locks.empty()) a->lock_state = 0;
  }
  return 0;
}

void RefreshRecCount() {
  WorkArea* a = internal::Current();
  if (a != nullptr) internal::RefreshCount(*a);
}

// A missing hook makes these answer false or 0.
bool IndexAreaData::IsOpen() const {
  const IndexHookTable& h = State().index_hooks;
  return h.IsIndexOpen && h.IsIndexOpen();
}
bool IndexAreaData::Eof() const {
  const IndexHookTable& h = State().index_hooks;
  return h.IndexEof && h.IndexEof();
}
bool IndexAreaData::Bof() const {
  const IndexHookTable& h = State().index_hooks;
  return h.IndexBof && h.IndexBof();
}
int32_t IndexAreaData::NextKey() {
  const IndexHookTable& h = State().index_hooks;
  return h.NextKey ? h.NextKey() : 0;
}
int32_t IndexAreaData::PriorKey() {
  const IndexHookTable& h = State().index_hooks;
  return h.PriorKey ? h.PriorKey() : 0;
}

std::unique_ptr<IndexAreaData>* IndexArea(int* area_no) {
  if (area_no != nullptr) *area_no = State().current;
  WorkArea* a = internal::Current();
  return a == nullptr ? nullptr : &a->index;
}

std::unique_ptr<MemoAreaData>* MemoArea() {
  WorkArea* a = internal::Current();
  return a == nullptr ? nullptr : &a->memo;
}

std::string AreaFileName() {
  WorkArea* a = internal::Current();
  return a == nullptr ? std::string() : a->dbf.file_name;
}

// The sense is inverted: true, with an error reported, when no table is in use.
bool CheckInUse(const std::string& operation) {
  if (internal::Current() != nullptr) return false;
  ReportError(err::kNoDatabaseInUse, "No database in use [" + operation + "]  WorkArea = " + std::to_string(State().current));
  return true;
}

DbfHandle* AreaTable(int area) {
  WorkArea* a = internal::AreaAt(area);
  return a == nullptr ? nullptr : &a->dbf;
}

uint8_t* AreaRecord(int area) {
  WorkArea* a = internal::AreaAt(area);
  return a == nullptr ? nullptr : a->decoded;
}

std::string AreaAlias(int area) {
  WorkArea* a = internal::AreaAt(area);
  return a == nullptr ? std::string() : a->alias;
}

bool AreaExclusive(int area) {
  WorkArea* a = internal::AreaAt(area);
  return a != nullptr && a->exclusive;
}

DbfHandle* CurrentTable() {
  WorkArea* a = internal::Current();
  return a == nullptr ? nullptr : &a->dbf;
}

bool IsExclusive() {
  const WorkArea* a = internal::Current();
  return a != nullptr && a->exclusive;
}

bool HasProductionIndex() {
  WorkArea* a = internal::Current();
  // True for a non-dBase II table whose header byte 28 is nonzero.
  return a != nullptr && a->dbf.layout != DbfLayout::kDbase2 && a->dbf.header[28] != 0;
}

void SetProductionIndex(bool flag) {
  WorkArea* a = internal::Current();
  if (a == nullptr || a->dbf.layout == DbfLayout::kDbase2) return;
  // Nothing changes when the flag already matches a header byte of 1 (true) or of anything else
  // (false). Otherwise the byte is set, and an unchanged table becomes rewritten.
  if (flag == (a->dbf.header[28] == 1)) return;
  a->dbf.header[28] = flag ? 1 : 0;
  if (a->dbf.state == kDbfUnchanged) a->dbf.state = kDbfRewritten;
}

}  // namespace tz::engine
