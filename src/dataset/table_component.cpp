// TTzFileDataSet: the open sequence with table creation and the production
// index, key lookup, the locked writes and the memo streams.
#include "dataset/table_component.h"

#include <cstring>

#include "dataset/message_window.h"
#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_engine.h"
#include "memo/memo.h"
#include "platform/env.h"
#include "support/helpers.h"

namespace tz::dataset {
namespace {

// name with its extension (the part of the file name from its last ".")
// replaced by ext.
std::string ChangeExtension(const std::string& name, const std::string& ext) {
  const size_t slash = name.find_last_of("/\\:");
  const size_t dot = name.rfind('.');
  // Only a dot after the last "/", "\" or ":" starts an extension, so "data.v1/cust" becomes
  // "data.v1/cust.MDX" while "cust.dbf" becomes "cust.MDX".
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? name.substr(0, dot) : name) + "." + ext;
}

bool SameLinesNoCase(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Lines compare in order, by upper-cased text, so the same tags in another order differ.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperText(a[i]) != UpperText(b[i])) return false;
  }
  return true;
}

// The engine's file open mode set for a scope (-1 leaves it alone).
class FileOpenModeScope {
 public:
  // The current mode is saved even for -1, so the destructor always writes back the mode found on
  // entry.
  explicit FileOpenModeScope(int mode) : previous_(engine::FileOpenMode()) {
    if (mode != -1) engine::SetFileOpenMode(static_cast<int16_t>(mode));
  }
  ~FileOpenModeScope() { engine::SetFileOpenMode(previous_); }
  FileOpenModeScope(const FileOpenModeScope&) = delete;
  FileOpenModeScope& operator=(const FileOpenModeScope&) = delete;

 private:
  int16_t previous_;
};

}  // namespace

TTzFileDataSet::TTzFileDataSet(bool structure_only) : TTzCDataSet(structure_only) {}

TTzFileDataSet::~TTzFileDataSet() { CloseQuietly(); }

void TTzFileDataSet::SetExclusive(bool on) {
  // Setting the current value does nothing. Otherwise the dataset is closed, and reopened only if
  // it was active before.
  if (on == exclusive_) return;
  const bool was_open = Active();
  Close();
  exclusive_ = on;
  if (was_open) Open();
}

std::string TTzFileDataSet::IndexFileName() const {
  return index_file_name_.empty() ? ChangeExtension(DbfFileName(), "MDX") : index_file_name_;
}

// Run mode everywhere except a structure-only dataset opened exclusively.
bool TTzFileDataSet::IsRunMode() { return !(StructureOnly() && exclusive_); }

bool TTzFileDataSet::IsSequenced() {
  SelectWorkArea("IsSequenced");
  // Sequenced only without a filter and with index order 0 in this dataset's work area.
  return !Filtered() && index::CurrentOrder() == 0;
}

// ---- Opening -----------------------------------------------------------------------------

bool TTzFileDataSet::OpenTableFile(const std::string& name) {
  // A missing table is created from the field definitions. If creation fails, a message is shown
  // and the open is still attempted.
  if (create_if_not_found_ && !FileFound(name)) {
    if (!CreateTableFromDbfFields()) {
      ShowMessage("Could not create \"" + DbfFileName() + "\"");
    }
  }
  engine::OpenOptions options;
  options.path = name;
  options.exclusive = exclusive_;
  options.alias = TrimText(Name());
  options.read_only = ReadOnly();
  options.header_correction = auto_fix_rec_count_ ? 1 : 0;
  // The open mode holds for the index file as well; it is restored also
  // when the open ends with an exception.
  FileOpenModeScope mode(ReadOnly() ? (exclusive_ ? plat::kModeReadCompat : plat::kModeReadDenyNone)
                                    : -1);
  // The error code is cleared first, so a code left by earlier work does not count against this
  // open.
  SetErrorCode(err::kNoError);
  engine::OpenTable(options);
  // The index is opened only for a table that opened without error.
  if (ErrorCode() != 0 || engine::CurrentTable() == nullptr) return false;
  OpenIndex();
  return ErrorCode() == 0 && engine::CurrentTable() != nullptr;
}

void TTzFileDataSet::OpenIndex() {
  if (StructureOnly()) return;
  // kAlways builds; kVerify compares the stored tag list; kOpenOnly opens the file, building if it
  // is missing; kBuild builds; kDone just opens what is there.
  enum class Step { kAlways, kVerify, kOpenOnly, kBuild, kDone };
  Step step;
  switch (create_index_) {
    case ciAlways: step = Step::kAlways; break;
    case ciVerifyHeader: step = Step::kVerify; break;
    case ciNever: step = Step::kDone; break;
    default: step = Step::kOpenOnly; break;
  }
  // The index list holds two lines per tag, so two or more lines define a tag. Without tags, an
  // index is opened only when the header already names one.
  if (index_list_.size() >= 2) {
    MarkProductionIndex(true);
  } else {
    if (!engine::HasProductionIndex()) return;
    step = Step::kDone;
  }
  const std::string mdx = IndexFileName();
  if (step == Step::kDone) {  // ciNever: open what is there
    OpenIndexFile(mdx);
    return;
  }
  {
    // The file probes and tag-list read run with ErrorHandlingOff in scope, and their error codes
    // are cleared afterwards.
    ErrorHandlingOff off;
    if (FileFound(mdx)) {
      // A semaphore file nobody holds is left over from a program that
      // ended without logging out; one that cannot be erased is in use.
      const std::string semaphore = ChangeExtension(DbfFileName(), "@S@");
      if (FileFound(semaphore)) plat::CurrentEnv().Erase(semaphore);
      // A semaphore that survives the erase turns always and verify into opening the existing
      // file, so an index in use is not rebuilt.
      if ((step == Step::kAlways || step == Step::kVerify) && FileFound(semaphore)) {
        step = Step::kOpenOnly;
      }
      SetErrorCode(err::kNoError);
    } else {
      // With no index file, every step becomes a build.
      step = Step::kBuild;
    }
    if (step == Step::kVerify) {
      std::vector<std::string> stored;
      index::TagList(mdx, &stored);
      SetErrorCode(err::kNoError);
      // An empty list adopts the stored tags. Otherwise any difference, order included, leads to a
      // rebuild.
      if (index_list_.empty()) {
        index_list_ = stored;
        step = Step::kOpenOnly;
      } else {
        step = SameLinesNoCase(index_list_, stored) ? Step::kOpenOnly : Step::kBuild;
      }
    }
    if (step == Step::kOpenOnly) {
      OpenIndexFile(mdx);
      // Only a missing file falls back to building. Any other error stays in ErrorCode, which
      // OpenTableFile checks.
      if (ErrorCode() == err::kFileNotFound) {
        SetErrorCode(err::kNoError);
        step = Step::kBuild;
      } else {
        step = Step::kDone;
      }
    }
  }
  if (step == Step::kAlways || step == Step::kBuild) BuildIndex(mdx);
}

void TTzFileDataSet::MarkProductionIndex(bool on) {
  // A table opened read-only is never written: its header keeps what it
  // says (the index is opened by name all the same), rather than leaving a
  // header write that must fail when the table is closed.
  if (!ReadOnly()) engine::SetProductionIndex(on);
}

void TTzFileDataSet::OpenIndexFile(const std::string& mdx) {
  index::SetIndexTo(mdx);
  const uint16_t code = ErrorCode();
  // Any other code is left in ErrorCode for the caller.
  if (code == err::kCorruptedIndex || code == err::kInvalidSize) {
    // A damaged index or one with a wrong key length is not rebuilt: the
    // open ends with the engine's exception.
    throw EDerodError(ErrorText(code) + "\r\n" + ErrorMessage(), code);
  }
}

void TTzFileDataSet::BuildIndex(const std::string& mdx) {
  std::vector<index::TagDef> tags;
  // Tags come in line pairs: "NAME,D,U,KEY" then the FOR expression. "CUSTNO,F,T,UPPER(CUST)"
  // gives tag CUSTNO, ascending, unique, key UPPER(CUST). Names are cut to 10 characters, and the
  // key and FOR expression to 220. A lone last line is ignored.
  for (size_t i = 0; i + 1 < index_list_.size(); i += 2) {
    const std::string& line = index_list_[i];
    index::TagDef t;
    const size_t comma = line.find(',');
    t.name = line.substr(0, std::min(comma, line.size())).substr(0, 10);
    if (comma != std::string::npos) {
      t.descending = comma + 1 < line.size() && line[comma + 1] == 'T';
      t.unique = comma + 3 < line.size() && line[comma + 3] == 'T';
      if (comma + 5 <= line.size()) t.key = line.substr(comma + 5, 220);
    }
    t.for_expr = index_list_[i + 1].substr(0, 220);
    tags.push_back(std::move(t));
  }
  bool can_make = true;
  if (OnBeforeMakeIndex) OnBeforeMakeIndex(mdx, can_make);
  // A veto from the handler clears the production mark, so the header does not name an index that
  // was not made.
  if (!can_make) {
    MarkProductionIndex(false);
    return;
  }
  std::unique_ptr<TTzProgress100> progress;
  if (ShowProgress()) {
    progress = std::make_unique<TTzProgress100>("Indexing " + mdx + "...");
    TTzProgress100* bar = progress.get();
    // The engine calls Step through this callback, with kSteps as the number of steps the bar
    // holds.
    index::SetIndexProgress([bar] { bar->Step(); }, TTzProgress100::kSteps);
  }
  try {
    index::MakeIndex(tags, mdx);
  } catch (...) {
    // The callback is cleared before the exception unwinds the bar, so the engine keeps no pointer
    // to a destroyed window.
    index::SetIndexProgress(nullptr, 0);
    throw;
  }
  progress.reset();
  index::SetIndexProgress(nullptr, 0);
  if (OnAfterMakeIndex) OnAfterMakeIndex(mdx);
  // The new index is set only when making it left no error.
  if (ErrorCode() == 0) index::SetIndexTo(mdx);
}

// ---- Key lookup ----------------------------------------------------------------------------

bool TTzFileDataSet::Seek(const std::string& key, bool exact, const char* operation) {
  constexpr size_t kKeyLimit = 100;
  SelectWorkArea(operation);
  // SetExact returns the previous setting. Exactness is switched back off only if it was off
  // before, on both exits; a non-exact search leaves the setting untouched.
  const bool previous = exact ? index::SetExact(true) : true;
  bool found = false;
  try {
    found =
        key.size() <= kKeyLimit ? tz::index::Find(key) : tz::index::Find(key.substr(0, kKeyLimit));
  } catch (...) {
    if (!previous) index::SetExact(false);
    throw;
  }
  if (!previous) index::SetExact(false);
  // A key found leaves the engine on the record it has just read.
  SetEngineRecordFresh(found && ErrorCode() == 0);
  // The fresh-record flag holds only during ResyncAfterSeek and is cleared whether it returns or
  // throws.
  try {
    ResyncAfterSeek();
  } catch (...) {
    SetEngineRecordFresh(false);
    throw;
  }
  SetEngineRecordFresh(false);
  return found;
}

bool TTzFileDataSet::Find(const std::string& key) { return Seek(key, false, "Find"); }

bool TTzFileDataSet::FindExact(const std::string& key) { return Seek(key, true, "FindExact"); }

bool TTzFileDataSet::Locate(const std::string& fields, const std::vector<Value>& values,
                            LocateOptions options) {
  SelectWorkArea("Locate");
  // Without an index order the base's scan runs. Otherwise the values' strings are joined into one
  // key, cut to 255 characters: "AB" and "12" search "AB12". fields is not used on this path.
  if (index::CurrentOrder() == 0) return TTzCDataSet::Locate(fields, values, options);
  std::string key;
  for (const Value& v : values) key += v.AsString();
  key = key.substr(0, 255);
  return options.partial_key ? Find(key) : FindExact(key);
}

// ---- Locked writes --------------------------------------------------------------------------

bool TTzFileDataSet::LockedWrite(const char* operation, const char* word, LockKind lock,
                                 void (*engine_operation)(), bool leave_invisible,
                                 const TTzLockFailedEvent& event) {
  // Returns false without locking when the dataset cannot be modified.
  if (!CanModify()) return false;
  SelectWorkArea(operation);
  for (;;) {
    bool retry = false;
    if (lock == LockKind::kAppend ? engine::ALock() : engine::RLock()) {
      SetErrorCode(err::kNoError);
      engine_operation();
      const uint16_t code = ErrorCode();
      // The lock is released unless leave_invisible is set and LeaveInvisible returns true. It is
      // released before a nonzero code raises.
      if (!leave_invisible || !engine::LeaveInvisible()) engine::Unlock();
      // A write the engine refused must not pass for a written record.
      if (code != 0) CheckTziResult(code);
      return true;
    }
    const std::string message = std::string("Lock failed [") + word + "]";
    // Without a handler a message is shown and ELockFailed is thrown. A handler that sets retry
    // makes the loop reselect the work area and try the lock again.
    if (event) {
      event(*this, retry);
    } else {
      ShowMessage(message);
    }
    if (!retry) throw ELockFailed(message);
    SelectWorkArea(operation);
  }
}

bool TTzFileDataSet::s_AppendWithLock() {
  // Insert takes the append lock; delete, restore and post take the record lock.
  return LockedWrite("s_AppendWithLock", "Insert", LockKind::kAppend, &tz::engine::Append, true,
                     OnALockFailedOnInsert);
}

bool TTzFileDataSet::s_DeleteWithLock() {
  return LockedWrite("s_DeleteWithLock", "Delete", LockKind::kRecord, &tz::engine::DeleteRec, true,
                     OnRLockFailedOnDelete);
}

bool TTzFileDataSet::s_RestoreWithLock() {
  // Restore passes false for leave_invisible, so its lock is always released afterwards.
  return LockedWrite("s_RestoreWithLock", "Restore", LockKind::kRecord, &tz::engine::RecallRec,
                     false, OnRLockFailedOnRestore);
}

bool TTzFileDataSet::s_ReplaceWithLock() {
  return LockedWrite("s_ReplaceWithLock", "Post", LockKind::kRecord, &tz::engine::Replace, true,
                     OnRLockFailedOnPost);
}

// ---- Memo streams -----------------------------------------------------------------------------

std::unique_ptr<BlobStream> TTzFileDataSet::CreateBlobStream(DataField* field,
                                                             BlobStream::Mode mode) {
  return std::make_unique<TTzBlobStream>(field, this, mode);
}

TTzBlobStream::TTzBlobStream(DataField* field, TTzFileDataSet* dataset, Mode mode)
    : field_(field), dataset_(dataset), writing_(mode == Mode::kWrite) {
  // Only memo fields owned by this dataset get a stream.
  if (field->Kind() != FieldKind::kMemo || &field->Owner() != dataset) {
    throw EDatabaseError("Field '" + field->FieldName() + "' is no memo field of " +
                         dataset->Name());
  }
  const DataSetState s = dataset->State();
  // The new memo's reference goes into the edited record: writing needs a
  // record being edited, or the reference would be lost.
  if (writing_ && s != DataSetState::kEdit && s != DataSetState::kInsert) {
    throw EDatabaseError(dserr::kNotEditing);
  }
  dataset->DirectOpenClose(true);
  dataset->SelectWorkArea("CreateBlobStream");
  const int no = field->FieldNo();
  // With an out-of-range field number or no active buffer, the stream stays closed and every read,
  // write and seek returns 0.
  if (no < 1 || static_cast<size_t>(no) > dataset->FieldOffsets().size()) return;
  uint8_t* buffer = dataset->ActiveBuffer();
  if (!buffer) return;
  uint8_t* slot = buffer + dataset->FieldOffsets()[static_cast<size_t>(no - 1)];
  std::memcpy(&reference_, slot, 4);
  // Reading a zero reference or an empty dataset opens nothing. Writing always creates a
  // descriptor from the old reference.
  if (!writing_ && (reference_ == 0 || dataset->IsEmpty())) return;
  const int32_t ref = memo::CreateBlobDescriptor(
      reference_, writing_ ? tz::memo::BlobMode::kWrite : tz::memo::BlobMode::kRead, 0,
      dataset->TableLanguage() == tlOem);
  // A zero descriptor counts as failure only when ErrorCode is set.
  if (ref == 0 && ErrorCode() != 0) dataset->CheckTziResult(ErrorCode());
  open_ = true;
  if (writing_) {
    // The new reference replaces the old one in the buffer slot, and the buffer is stored for this
    // field.
    std::memcpy(slot, &ref, 4);
    dataset->StoreRecordBuffer(buffer, no);
  }
}

TTzBlobStream::~TTzBlobStream() {
  // Every exception during teardown is swallowed.
  try {
    dataset_->SelectWorkArea("DestroyBlobStream");
    const int no = field_->FieldNo();
    uint8_t* buffer = dataset_->ActiveBuffer();
    if (writing_ && buffer && no >= 1) {
      uint8_t* slot = buffer + dataset_->FieldOffsets()[static_cast<size_t>(no - 1)];
      int32_t ref = 0;
      std::memcpy(&ref, slot, 4);
      // A write stream closed without any write clears a nonzero reference, blanking the memo, and
      // counts as a change.
      if (!modified_ && ref != 0) {
        ref = 0;
        std::memcpy(slot, &ref, 4);
        modified_ = true;
      }
      dataset_->EditAndStore();
    }
    if (open_) memo::DestroyBlobDescriptor();
    if (modified_) {
      // A failure while reporting the change is shown in a message box rather than passed on.
      try {
        dataset_->FieldChanged(field_);
      } catch (const std::exception& e) {
        plat::Ui().MessageBox(e.what(), "Error", plat::MsgIcon::kError);
      }
    }
    // Balances the DirectOpenClose(true) in the constructor.
    dataset_->DirectOpenClose(false);
  } catch (...) {
  }
}

int32_t TTzBlobStream::Read(void* buffer, int32_t count) {
  if (!open_) return 0;
  // Each operation reselects this dataset's work area before the engine call.
  dataset_->SelectWorkArea("ReadBlobStream");
  return memo::ReadBlobStream(buffer, count);
}

int32_t TTzBlobStream::Write(const void* buffer, int32_t count) {
  if (!open_) return 0;
  dataset_->SelectWorkArea("WriteBlobStream");
  const int32_t n = memo::WriteBlobStream(buffer, count);
  // Only a positive count written marks the memo changed.
  if (n > 0) modified_ = true;
  return n;
}

int32_t TTzBlobStream::Seek(int32_t offset, int origin) {
  if (!open_) return 0;
  dataset_->SelectWorkArea("SeekBlobStream");
  return memo::SeekBlobStream(offset, static_cast<tz::memo::BlobOrigin>(origin));
}

}  // namespace tz::dataset
