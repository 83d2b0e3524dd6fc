// The dataset base: opening and closing, the one-buffer cursor, editing
// states, bookmarks, field lookup by name and the events.
#include "dataset/dataset_base.h"

#include <cstring>

#include "platform/ui.h"
#include "support/helpers.h"

namespace tz::dataset {

// Replaces only the first "%s"; a format without one comes back unchanged. Example: "a%sb%s" with
// "X" gives "aXb%s".
std::string FormatMessage(const char* format, const std::string& arg) {
  std::string out(format);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

// ---- The dataset --------------------------------------------------------------

DataSet::DataSet() = default;

DataSet::~DataSet() {
  // Descendants close in their own destructors; what is left here is only
  // memory the base holds itself.
  fields_.clear();
}

void DataSet::CheckActive() const {
  if (state_ == DataSetState::kInactive) throw EDatabaseError(dserr::kClosed);
}

void DataSet::SetState(DataSetState state) { state_ = state; }

// Does nothing when already in the asked state, so the open and close events fire only on a real
// change; a throw from OpenDataSet skips AfterOpen.
void DataSet::SetActive(bool on) {
  if (on == Active()) return;
  if (on) {
    Fire(BeforeOpen);
    OpenDataSet();
    Fire(AfterOpen);
  } else {
    Fire(BeforeClose);
    CloseDataSet();
    Fire(AfterClose);
  }
}

// On any failure everything done so far is undone: the dataset goes inactive, the cursor is closed
// with a second failure ignored, both buffers are freed, the fields are destroyed, and the first
// exception is rethrown.
void DataSet::OpenDataSet() {
  try {
    OpenCursor();
    active_ = AllocRecordBuffer();
    SetState(DataSetState::kBrowse);
    modified_ = false;
    FetchFirst(false);
  } catch (...) {
    state_ = DataSetState::kInactive;
    try {
      if (IsCursorOpen()) CloseCursor();
    } catch (...) {
    }
    if (active_) FreeRecordBuffer(active_);
    if (temp_) FreeRecordBuffer(temp_);
    active_ = temp_ = nullptr;
    DestroyFields();
    ClearBuffers();
    throw;
  }
}

// The state turns inactive before CloseCursor, so even a failing close leaves the dataset closed;
// the buffers are freed on both paths before the failure, if any, is rethrown.
void DataSet::CloseDataSet() {
  state_ = DataSetState::kInactive;
  modified_ = false;
  try {
    CloseCursor();
  } catch (...) {
    if (active_) FreeRecordBuffer(active_);
    if (temp_) FreeRecordBuffer(temp_);
    active_ = temp_ = nullptr;
    ClearBuffers();
    throw;
  }
  if (active_) FreeRecordBuffer(active_);
  if (temp_) FreeRecordBuffer(temp_);
  active_ = temp_ = nullptr;
  calc_buffer_ = nullptr;
  ClearBuffers();
}

// Allocated on first use and kept until the dataset closes.
uint8_t* DataSet::TempBuffer() {
  if (!temp_) temp_ = AllocRecordBuffer();
  return temp_;
}

// No record, and both ends reached, so MoveBy returns 0 in either direction until a fetch
// succeeds.
void DataSet::ClearBuffers() {
  has_record_ = false;
  cursor_synced_ = false;
  eof_ = bof_ = true;
}

// from_end reads backward with kPrior from where the cursor stands, which after InternalLast gives
// the last record. An empty table leaves what ClearBuffers set: no record, bof and eof both true.
void DataSet::FetchFirst(bool from_end) {
  ClearBuffers();
  if (GetRecord(active_, from_end ? GetMode::kPrior : GetMode::kNext, true) == GetResult::kOk) {
    has_record_ = true;
    cursor_synced_ = true;
    bof_ = !from_end;
    eof_ = from_end;
  }
}

// Moves the underlying cursor back to the active record only when they have drifted apart, as
// after MoveBy reads past an end.
void DataSet::UpdateCursorPos() {
  if (!cursor_synced_ && has_record_) {
    InternalSetToRecord(active_);
    cursor_synced_ = true;
  }
}


// CheckBrowseMode comes first, so a pending edit is posted or cancelled before the cursor moves.
void DataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  FetchFirst(false);
  DoAfterScroll();
}

void DataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  FetchFirst(true);
  DoAfterScroll();
}

// Example: distance 3 with two records ahead: two reads succeed, the third fails, eof is set, the
// cursor is marked off the active record, and 2 is returned. A distance of 0, forward at eof or
// backward at bof returns 0 with no scroll events.
int DataSet::MoveBy(int distance) {
  CheckBrowseMode();
  const bool forward = distance > 0;
  if (distance == 0 || (forward && eof_) || (!forward && bof_)) return 0;
  DoBeforeScroll();
  int moved = 0;
  bof_ = eof_ = false;
  while (moved != distance) {
    UpdateCursorPos();
    const GetResult r = GetRecord(active_, forward ? GetMode::kNext : GetMode::kPrior, true);
    if (r != GetResult::kOk) {
      // The cursor stands beyond the end now, not on the active record.
      cursor_synced_ = false;
      (forward ? eof_ : bof_) = true;
      break;
    }
    has_record_ = true;
    cursor_synced_ = true;
    moved += forward ? 1 : -1;
  }
  DoAfterScroll();
  return moved;
}

void DataSet::Next() { MoveBy(1); }
void DataSet::Prior() { MoveBy(-1); }

// Leaves an edit or insert by posting when a field changed and by cancelling otherwise; setkey is
// always posted. A failing post throws and leaves the editing state as it was.
void DataSet::CheckBrowseMode() {
  CheckActive();
  switch (state_) {
    case DataSetState::kEdit:
    case DataSetState::kInsert:
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case DataSetState::kSetKey:
      Post();
      break;
    default:
      break;
  }
}

void DataSet::CheckCanModify() {
  if (!CanModify()) throw EDatabaseError(dserr::kReadOnly);
}

// Retries as long as the event asks: with no event, or with the action left at kFail, the
// exception is rethrown; kAbort turns it into EAbort; any other action runs the operation again.
// EAbort and exceptions that are not Exception pass through without the event.
void DataSet::CheckOperation(const std::function<void()>& operation, const ErrorEvent& event) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      DataAction action = DataAction::kFail;
      if (event) event(*this, e, action);
      if (action == DataAction::kFail) throw;
      if (action == DataAction::kAbort) throw EAbort();
    }
  }
}

// The new record is built in the active buffer. had_record_before_insert_ lets Cancel give back
// the record shown before. modified_ starts false, so leaving at once cancels the insert instead
// of posting it.
void DataSet::BeginInsert(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
  had_record_before_insert_ = has_record_;
  inserting_append_ = append;
  InternalInitRecord(active_);
  ClearCalcFields(active_);
  SetBookmarkFlag(active_, append ? BookmarkFlag::kEof : BookmarkFlag::kInserted);
  SetState(DataSetState::kInsert);
  modified_ = false;
  DoOnNewRecord();
  Fire(AfterInsert);
  DoAfterScroll();
}

void DataSet::Insert() { BeginInsert(false); }
void DataSet::Append() { BeginInsert(true); }

// Returns at once when already editing; an empty dataset turns the edit into an insert. The cursor
// is set on the active record before InternalEdit, so the record changed is the one shown.
void DataSet::Edit() {
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) return;
  CheckActive();
  if (!has_record_) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  CalculateFields(active_);
  SetState(DataSetState::kEdit);
  modified_ = false;
  Fire(AfterEdit);
}

// Outside edit, insert and setkey it does nothing. After the write, Resync reads the current
// record again, falling back to its neighbours.
void DataSet::Post() {
  CheckActive();
  if (state_ != DataSetState::kEdit && state_ != DataSetState::kInsert &&
      state_ != DataSetState::kSetKey) {
    return;
  }
  Fire(BeforePost);
  // Only an edit works on a stored record, so only it needs the cursor on the active record first.
  if (state_ == DataSetState::kEdit) UpdateCursorPos();
  // A failed write leaves the dataset in its editing state, so the caller
  // can correct, retry or cancel.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(DataSetState::kBrowse);
  modified_ = false;
  Resync(false, false);
  Fire(AfterPost);
}

void DataSet::Cancel() {
  CheckActive();
  if (state_ != DataSetState::kEdit && state_ != DataSetState::kInsert &&
      state_ != DataSetState::kSetKey) {
    return;
  }
  Fire(BeforeCancel);
  InternalCancel();
  SetState(DataSetState::kBrowse);
  modified_ = false;
  has_record_ = had_record_before_insert_ || has_record_;
  Resync(false, false);
  Fire(AfterCancel);
}

// In insert state the unsaved record is just cancelled. After a delete, Resync shows the current,
// next or prior record, or an empty dataset when none is left.
void DataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::kInsert) {
    Cancel();
    return;
  }
  if (!has_record_) throw EDatabaseError(dserr::kEmpty);
  CheckCanModify();
  Fire(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(DataSetState::kBrowse);
  modified_ = false;
  Resync(false, false);
  Fire(AfterDelete);
  DoAfterScroll();
}

void DataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync(false, false);
}

// An exact resync needs the current record itself and throws kRecordNotFound otherwise. An inexact
// one tries current, then next, then prior, and shows an empty dataset when none answers. center
// is not used.
void DataSet::Resync(bool exact, bool /*center*/) {
  if (exact) {
    cursor_synced_ = false;
    if (GetRecord(active_, GetMode::kCurrent, true) != GetResult::kOk) {
      throw EDatabaseError(dserr::kRecordNotFound);
    }
  } else if (GetRecord(active_, GetMode::kCurrent, false) != GetResult::kOk &&
             GetRecord(active_, GetMode::kNext, false) != GetResult::kOk &&
             GetRecord(active_, GetMode::kPrior, false) != GetResult::kOk) {
    ClearBuffers();
    return;
  }
  has_record_ = true;
  cursor_synced_ = true;
  bof_ = eof_ = false;
}

// The handlers see the calc state and calc_buffer_ pointing at buffer; both are restored
// afterwards, also when a handler throws.
void DataSet::RunCalcFields(uint8_t* buffer) {
  const DataSetState saved = state_;
  uint8_t* saved_buffer = calc_buffer_;
  state_ = DataSetState::kCalcFields;
  calc_buffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    Fire(OnCalcFields);
  } catch (...) {
    state_ = saved;
    calc_buffer_ = saved_buffer;
    throw;
  }
  state_ = saved;
  calc_buffer_ = saved_buffer;
}

// Answers an empty bookmark when there is no record, no bookmark size, or the active record is not
// a stored one, as for an insert still being built.
Bookmark DataSet::GetBookmark() {
  CheckActive();
  if (!has_record_ || bookmark_size_ <= 0 || GetBookmarkFlag(active_) != BookmarkFlag::kCurrent) {
    return {};
  }
  Bookmark b(static_cast<size_t>(bookmark_size_));
  GetBookmarkData(active_, b.data());
  return b;
}

// An empty bookmark is ignored, with no scroll events. The exact resync throws when the marked
// record cannot be read as current.
void DataSet::GotoBookmark(const Bookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(true, true);
  DoAfterScroll();
}

bool DataSet::BookmarkValid(const Bookmark&) { return false; }
int DataSet::CompareBookmarks(const Bookmark&, const Bookmark&) { return 0; }
int DataSet::GetRecNo() { return -1; }
void DataSet::SetRecNo(int) {}
int DataSet::GetRecordCount() { return -1; }
bool DataSet::Locate(const std::string&, const std::vector<Value>&, LocateOptions) {
  return false;
}
std::vector<Value> DataSet::Lookup(const std::string&, const std::vector<Value>&,
                                   const std::string&) {
  return {};
}
bool DataSet::FindRecord(bool, bool) { return false; }
bool DataSet::GetCurrentRecord(uint8_t*) { return false; }
void DataSet::ClearCalcFields(uint8_t*) {}
void DataSet::CloseCursor() { InternalClose(); }
void DataSet::OpenCursor() { InternalOpen(); }
void DataSet::DoOnNewRecord() { Fire(OnNewRecord); }

// Shows the exception's text in an error box.
void DataSet::InternalHandleException(const std::exception& e) {
  plat::Ui().MessageBox(e.what(), "Error", plat::MsgIcon::kError);
}

bool DataSet::GetFieldData(DataField*, void*) { return false; }
bool DataSet::GetFieldText(DataField*, std::string*) { return false; }
void DataSet::SetFieldData(DataField*, const void*) { throw EDatabaseError(dserr::kNotEditing); }

std::unique_ptr<BlobStream> DataSet::CreateBlobStream(DataField*, BlobStream::Mode) {
  return nullptr;
}

// Marks the record modified only while editing or inserting, so a change made in another state
// never makes CheckBrowseMode post. Then runs the field's own OnChange.
void DataSet::FieldChanged(DataField* field) {
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) modified_ = true;
  if (field && field->OnChange) field->OnChange(*field);
}


// ---- Fields ---------------------------------------------------------------------

namespace {

template <typename F>
std::unique_ptr<DataField> Make(DataSet* ds, const FieldDefinition& def) {
  return std::make_unique<F>(ds, def);
}

// Length, first and last letter: enough to spread the few fields of a
// table; equal hashes are told apart by the comparison.
uint32_t FoldHash(const uint8_t* fold, std::string_view name) {
  // Built from folded characters, so names differing only in letter case hash alike, as SameName
  // requires; "ab" and "AB" land in the same slot.
  if (name.empty()) return 0;
  return static_cast<uint32_t>(name.size()) * 2654435761u ^
         (fold[static_cast<uint8_t>(name.front())] * 40503u) ^
         (fold[static_cast<uint8_t>(name.back())] * 9973u);
}

// folded: a name already case-folded.
bool SameName(const uint8_t* fold, const std::string& folded, std::string_view name) {
  // folded is compared as stored, and only name is folded here.
  if (folded.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<uint8_t>(folded[i]) != fold[static_cast<uint8_t>(name[i])]) return false;
  }
  return true;
}

}  // namespace

// kUnknown gets an UnknownField, and so does any value the switch does not list.
FieldFactory DataSet::GetFieldClass(FieldKind kind) {
  switch (kind) {
    case FieldKind::kString: return &Make<StringField>;
    case FieldKind::kInteger: return &Make<IntegerField>;
    case FieldKind::kFloat: return &Make<FloatField>;
    case FieldKind::kBoolean: return &Make<BooleanField>;
    case FieldKind::kDate: return &Make<DateField>;
    case FieldKind::kTime: return &Make<TimeField>;
    case FieldKind::kDateTime: return &Make<DateTimeField>;
    case FieldKind::kMemo: return &Make<MemoField>;
    case FieldKind::kUnknown: break;
  }
  return &Make<UnknownField>;
}

// field_no counts down from 0: the first calculated definition gets 0, the second -1, the third
// -2. The definition takes effect at the next CreateFields.
void DataSet::AddCalculatedField(const std::string& name, FieldKind kind, int size) {
  FieldDefinition def;
  def.name = name;
  def.kind = kind;
  def.size = size;
  def.field_no = -static_cast<int>(calc_defs_.size());
  def.calculated = true;
  calc_defs_.push_back(def);
}

// Table fields come before calculated ones, so positions in fields_ follow that order. A
// definition's size is applied only when it is not 0.
void DataSet::CreateFields() {
  fields_.clear();
  auto add = [this](const FieldDefinition& def) {
    std::unique_ptr<DataField> f = GetFieldClass(def.kind)(this, def);
    if (def.size != 0) f->SetSize(def.size);
    fields_.push_back(std::move(f));
  };
  for (const FieldDefinition& def : field_defs_) add(def);
  for (const FieldDefinition& def : calc_defs_) add(def);
  BuildFieldIndex();
}

// Each calculated field takes one byte in front of its data. Example: data sizes 4 and 10 give
// offsets 0 and 5 and a total of 16. Memo fields are only counted.
void DataSet::BindFields() {
  calc_fields_size_ = 0;
  blob_count_ = 0;
  for (const auto& f : fields_) {
    if (f->Calculated()) {
      f->SetCalcOffset(calc_fields_size_);
      calc_fields_size_ += 1 + f->DataSize();
    } else if (f->Kind() == FieldKind::kMemo) {
      ++blob_count_;
    }
  }
}

// Clearing the slots too makes every name lookup answer null until the index is rebuilt.
void DataSet::DestroyFields() {
  fields_.clear();
  field_slots_.clear();
  folded_names_.clear();
  calc_fields_size_ = 0;
  blob_count_ = 0;
}

void DataSet::BuildFieldIndex() {
  // Names compare in the ANSI upper case of the code pages in force now.
  for (int c = 0; c < 256; ++c) {
    fold_[c] = static_cast<uint8_t>(UpperChar(static_cast<char>(c)));
  }
  folded_names_.clear();
  for (const auto& f : fields_) {
    std::string folded = f->FieldName();
    for (char& c : folded) c = static_cast<char>(fold_[static_cast<uint8_t>(c)]);
    folded_names_.push_back(std::move(folded));
  }
  // A power of two at least 8 and at least twice the field count, so at least half the slots stay
  // empty and every probe ends. Example: 5 fields give 16 slots.
  size_t n = 8;
  while (n < fields_.size() * 2) n *= 2;
  field_slots_.assign(n, -1);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& name = fields_[i]->FieldName();
    // FindField sees only the slots filled so far, so a later name equal up to letter case is left
    // out of the index.
    if (FindField(name) != nullptr) continue;  // the first of equal names wins
    size_t slot = FoldHash(fold_, name) & (n - 1);
    while (field_slots_[slot] >= 0) slot = (slot + 1) & (n - 1);
    field_slots_[slot] = static_cast<int32_t>(i);
  }
}

// Linear probing from the hash slot until an empty slot (-1). Before CreateFields there are no
// slots, and every lookup answers null.
DataField* DataSet::LookUpField(std::string_view name) const {
  if (field_slots_.empty()) return nullptr;
  const size_t mask = field_slots_.size() - 1;
  for (size_t slot = FoldHash(fold_, name) & mask; field_slots_[slot] >= 0;
       slot = (slot + 1) & mask) {
    const auto i = static_cast<size_t>(field_slots_[slot]);
    if (SameName(fold_, folded_names_[i], name)) return fields_[i].get();
  }
  return nullptr;
}

DataField* DataSet::FindField(std::string_view name) const { return LookUpField(name); }

// Unlike FindField, a missing name throws, with the name in the message.
DataField* DataSet::FieldByName(std::string_view name) const {
  DataField* f = LookUpField(name);
  if (!f) throw EDatabaseError(FormatMessage(dserr::kFieldNotFound, std::string(name)));
  return f;
}

}  // namespace tz::dataset
