// TTzPrimDataset: record buffer layout and the mapping of the base's hooks
// onto the Tzi cursor hooks.
#include "dataset/record_buffers.h"

#include <cstring>

#include "support/helpers.h"

namespace tz::dataset {

TTzPrimDataset::~TTzPrimDataset() = default;

// Always throws. Codes 1401 to 1403 (open failed, at beginning, at end) bring no engine text, so
// only the number is shown. 1404 has its own message. Every other code goes through TziErrorText,
// which a derived dataset may override with readable text.
void TTzPrimDataset::RaiseTziResult(int code) {
  if (code >= kTziOpenFailed && code <= kTziAtEnd) {
    throw Exception("Dataset error: " + std::to_string(code));
  }
  if (code == kTziNoFileName) throw Exception("Missing DbfFilename property");
  throw Exception("Dataset error: " + TziErrorText(code));
}

// The default text is the decimal code alone, so code 27 raises "Dataset error: 27".
std::string TTzPrimDataset::TziErrorText(int code) { return std::to_string(code); }

// By default the base's own emptiness answers; a derived dataset may ask its cursor instead.
bool TTzPrimDataset::TziIsEmpty() { return IsEmpty(); }

// ---- Buffers ---------------------------------------------------------------------

uint8_t* TTzPrimDataset::AllocRecordBuffer() {
  // A zero buffer size, as before any open has computed the layout, still gets a one-byte block,
  // so the base always receives a distinct non-null pointer. The bytes start zeroed, so the record
  // number and bookmark flag read as 0.
  uint8_t* b = new uint8_t[buffer_size_ == 0 ? 1 : buffer_size_];
  std::memset(b, 0, buffer_size_ == 0 ? 1 : buffer_size_);
  return b;
}

// Takes the pointer by reference and nulls it, so the caller's slot keeps no address of freed
// memory.
void TTzPrimDataset::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Copies the whole active buffer, data part through bookmark, into a private vector that grows on
// demand and never shrinks. With no active buffer nothing is saved.
void TTzPrimDataset::SaveActiveBuffer() {
  if (!ActiveBuffer()) return;
  if (saved_buffer_.size() < buffer_size_) saved_buffer_.resize(buffer_size_);
  std::memcpy(saved_buffer_.data(), ActiveBuffer(), buffer_size_);
}

void TTzPrimDataset::RestoreActiveBuffer() {
  // Restores only from a copy at least as large as the current layout, so a copy taken under a
  // smaller layout is never read past its end.
  if (!ActiveBuffer() || saved_buffer_.size() < buffer_size_) return;
  std::memcpy(ActiveBuffer(), saved_buffer_.data(), buffer_size_);
}

void TTzPrimDataset::ClearActiveBuffer() {
  if (ActiveBuffer()) std::memset(ActiveBuffer(), 0, buffer_size_);
}

// Browse on an empty table yields nullptr, so field reads report blank rather than reading
// leftover bytes. Edit, insert and block read work on the active record, and calc-fields state
// works on the calculation buffer. Any other state, such as set-key or filter, yields nullptr.
uint8_t* TTzPrimDataset::BufferForState() {
  switch (State()) {
    case DataSetState::kBrowse: return TziIsEmpty() ? nullptr : ActiveBuffer();
    case DataSetState::kEdit:
    case DataSetState::kInsert:
    case DataSetState::kBlockRead: return ActiveBuffer();
    case DataSetState::kCalcFields: return CalcBuffer();
    default: return nullptr;
  }
}

// The number is the int32 at offset 0 of the record-info block, stamped by GetRecord. A null
// buffer gives 0.
int32_t TTzPrimDataset::BufferRecNo(const uint8_t* buffer) const {
  return buffer ? GetInt32(buffer + record_info_offset_) : 0;
}

// The calculated part starts right after the data part. Zeroing it clears every flag byte, so each
// calculated field reads as blank.
void TTzPrimDataset::ClearCalcFields(uint8_t* buffer) {
  if (CalcFieldsSize() > 0) std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

// Copies exactly BookmarkSize bytes from the bookmark block at the end of the buffer.
void TTzPrimDataset::GetBookmarkData(const uint8_t* buffer, uint8_t* data) {
  std::memcpy(data, buffer + bookmark_offset_, static_cast<size_t>(BookmarkSize()));
}

void TTzPrimDataset::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmark_offset_, data, static_cast<size_t>(BookmarkSize()));
}

// Byte 5 of the 6-byte record-info block, past the 4-byte record number.
BookmarkFlag TTzPrimDataset::GetBookmarkFlag(const uint8_t* buffer) {
  return static_cast<BookmarkFlag>(buffer[record_info_offset_ + 5]);
}

void TTzPrimDataset::SetBookmarkFlag(uint8_t* buffer, BookmarkFlag flag) {
  buffer[record_info_offset_ + 5] = static_cast<uint8_t>(flag);
}

// ---- Opening and closing -----------------------------------------------------------

void TTzPrimDataset::OpenCursor() {
  // A failing TziOpen throws before cursor_open_ is set, so IsCursorOpen stays false and the
  // base's open is not reached.
  CheckTziResult(TziOpen());
  cursor_open_ = true;
  DataSet::OpenCursor();
}

void TTzPrimDataset::InternalOpen() {
  record_size_ = TziGetRecordSize();
  SetBookmarkSize(TziGetBookmarkSize());
  // The offsets below read CalcFieldsSize and BlobFieldCount, so the fields are created and bound
  // first.
  InternalInitFieldDefs();
  CreateFields();
  BindFields();
  // Worked example: record size 100, 12 bytes of calculated fields and 2 blob fields put the blob
  // slots at 112, the record info at 120 and the bookmark at 126. A 4-byte bookmark then gives a
  // buffer size of 130.
  const int blob_offset = record_size_ + CalcFieldsSize();
  blob_slot_offset_ = static_cast<int16_t>(blob_offset);
  record_info_offset_ = static_cast<uint16_t>(blob_offset + 4 * BlobFieldCount());
  bookmark_offset_ = static_cast<uint16_t>(record_info_offset_ + 6);
  buffer_size_ = static_cast<uint16_t>(bookmark_offset_ + BookmarkSize());
  TziSetToBegin();
}

void TTzPrimDataset::InternalClose() { DestroyFields(); }

// Whether the base's close returns or throws, the Tzi cursor is closed and cursor_open_ cleared.
// An exception is rethrown afterwards.
void TTzPrimDataset::CloseCursor() {
  try {
    DataSet::CloseCursor();
  } catch (...) {
    TziClose();
    cursor_open_ = false;
    throw;
  }
  TziClose();
  cursor_open_ = false;
}

// ---- Records ---------------------------------------------------------------------------

GetResult TTzPrimDataset::GetRecord(uint8_t* buffer, GetMode mode, bool check) {
  int32_t recno = 0;
  int code;
  switch (mode) {
    // Next and prior move the cursor. Every other mode rereads the record at the current position.
    case GetMode::kNext: code = TziGetNextRecord(buffer, &recno); break;
    case GetMode::kPrior: code = TziGetPriorRecord(buffer, &recno); break;
    default: code = TziGetRecord(buffer, &recno); break;
  }
  // On success the buffer is stamped as current with its record number, and its calculated fields
  // are filled. The cursor then writes its bookmark into the buffer's bookmark block, and a
  // failure there raises.
  if (code == kTziOk) {
    SetBookmarkFlag(buffer, BookmarkFlag::kCurrent);
    PutInt32(buffer + record_info_offset_, recno);
    CalculateFields(buffer);
    CheckTziResult(TziSetToBookmark(buffer + bookmark_offset_));
    return GetResult::kOk;
  }
  // Beginning and end become kBof and kEof without an exception. Any other code raises only when
  // check is set; otherwise kError is returned.
  if (code == kTziAtBegin) return GetResult::kBof;
  if (code == kTziAtEnd) return GetResult::kEof;
  if (check) CheckTziResult(code);
  return GetResult::kError;
}

bool TTzPrimDataset::GetCurrentRecord(uint8_t* buffer) {
  // Refuses when the dataset is empty or the active buffer was not fetched as the current record,
  // for example a bof or eof marker. Otherwise the cursor is brought back to the active record
  // before reading into buffer.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != BookmarkFlag::kCurrent) return false;
  UpdateCursorPos();
  int32_t recno = 0;
  return TziGetRecord(buffer, &recno) == kTziOk;
}

bool TTzPrimDataset::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  UpdateCursorPos();
  CursorPosChanged();
  int32_t recno = 0;
  int code;
  // restart first moves to the first or last record, then one step is taken in the chosen
  // direction. The null buffer means nothing is loaded here: on success Resync reloads the buffers
  // around the new position. Any failing code, including at beginning or end, returns false with
  // no after-scroll event.
  if (forward) {
    if (restart) CheckTziResult(TziSetToBegin());
    code = TziGetNextRecord(nullptr, &recno);
  } else {
    if (restart) CheckTziResult(TziSetToEnd());
    code = TziGetPriorRecord(nullptr, &recno);
  }
  if (code == kTziOk) {
    Resync(true, true);
    found = true;
    DoAfterScroll();
  }
  return found;
}

int TTzPrimDataset::GetRecordCount() {
  CheckActive();
  return TziGetRecordCount();
}

int TTzPrimDataset::GetRecNo() {
  CheckActive();
  // In calc-fields state the number comes from the record being calculated, otherwise from the
  // active record.
  return BufferRecNo(State() == DataSetState::kCalcFields ? CalcBuffer() : ActiveBuffer());
}

void TTzPrimDataset::SetRecNo(int n) {
  CheckBrowseMode();
  // Asking for the current number does nothing and fires no scroll events. If the cursor refuses
  // the number, the method returns after the before-scroll event without resyncing.
  if (n == GetRecNo()) return;
  DoBeforeScroll();
  CursorPosChanged();
  if (TziSetRecNo(n) != kTziOk) return;
  Resync(false, true);
  DoAfterScroll();
}

void TTzPrimDataset::InternalEdit() {
  int32_t recno = 0;
  // Rereads the active record from the cursor, so the edit starts from the stored values.
  CheckTziResult(TziGetRecord(ActiveBuffer(), &recno));
}

void TTzPrimDataset::InternalRefresh() { CheckTziResult(TziForceReread()); }

void TTzPrimDataset::DoOnNewRecord() {
  // With no records counted, the buffers are cleared before the base's new-record handling runs.
  if (TziGetRecordCount() <= 0) ClearBuffers();
  DataSet::DoOnNewRecord();
}

void TTzPrimDataset::InternalAddRecord(uint8_t* buffer, bool append) {
  CheckTziResult(append ? TziAppendRecord(buffer) : TziInsertRecord(buffer));
}

void TTzPrimDataset::InternalDelete() { CheckTziResult(TziDeleteRecord()); }
void TTzPrimDataset::InternalFirst() { CheckTziResult(TziSetToBegin()); }
void TTzPrimDataset::InternalLast() { CheckTziResult(TziSetToEnd()); }

void TTzPrimDataset::InternalGotoBookmark(const uint8_t* bookmark) {
  CheckTziResult(TziGotoBookmark(bookmark));
}

void TTzPrimDataset::InternalSetToRecord(uint8_t* buffer) {
  // Moves to the record whose bookmark is stored in the buffer's bookmark block.
  InternalGotoBookmark(buffer + bookmark_offset_);
}

void TTzPrimDataset::InternalInitRecord(uint8_t* buffer) {
  // The whole buffer, including calculated part, record info and bookmark, is zeroed before the
  // cursor fills in the record's initial data.
  std::memset(buffer, 0, buffer_size_);
  TziInitRecord(buffer);
}

void TTzPrimDataset::InternalPost() {
  // Edit posts over the existing record. Every other state, insert among them, goes through the
  // insert hook.
  if (State() == DataSetState::kEdit) {
    CheckTziResult(TziPostRecord(ActiveBuffer(), true));
  } else {
    CheckTziResult(TziInsertRecord(ActiveBuffer()));
  }
}

// ---- Bookmarks ---------------------------------------------------------------------------

int TTzPrimDataset::CompareBookmarks(const Bookmark& a, const Bookmark& b) {
  // Empty bookmarks sort after non-empty ones: two empties are equal, an empty a gives 1 and an
  // empty b gives -1. While the cursor is closed, two non-empty bookmarks compare as equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (!cursor_open_) return 0;
  int result = 0;
  CheckTziResult(TziCompareBookmarks(a.data(), b.data(), &result));
  return result;
}

bool TTzPrimDataset::BookmarkValid(const Bookmark& bookmark) {
  // Valid means the cursor is open, the size matches BookmarkSize, and both the move to the
  // bookmark and a reread there succeed. Both calls run even when the move fails, and the cursor
  // is left wherever they put it.
  if (!cursor_open_ || bookmark.size() != static_cast<size_t>(BookmarkSize())) return false;
  CursorPosChanged();
  const int moved = TziGotoBookmark(bookmark.data());
  int32_t recno = 0;
  const int read = TziGetRecord(nullptr, &recno);
  return moved == kTziOk && read == kTziOk;
}

// ---- Field data ------------------------------------------------------------------------------

bool TTzPrimDataset::GetFieldData(DataField* field, void* dest) {
  // Data fields are decoded by the cursor from the buffer BufferForState picks. The result is true
  // only when the cursor reports a non-blank value.
  if (!field->Calculated()) {
    uint8_t* buffer = BufferForState();
    if (!buffer) return false;
    bool blank = false;
    CheckTziResult(TziGetFieldData(field, buffer, dest, &blank));
    return !blank;
  }
  uint8_t* buffer = nullptr;
  // Unlike data fields, calculated fields are read from the active buffer in browse even on an
  // empty table.
  switch (State()) {
    case DataSetState::kBrowse:
    case DataSetState::kEdit:
    case DataSetState::kInsert:
    case DataSetState::kBlockRead: buffer = ActiveBuffer(); break;
    case DataSetState::kCalcFields: buffer = CalcBuffer(); break;
    default: return false;
  }
  if (!buffer) return false;
  // Each calculated field is a flag byte, nonzero when a value is set, followed by DataSize bytes.
  // With record size 100 and CalcOffset 8 the flag is at 108 and the data starts at 109. A null
  // dest just tests for a value.
  const uint8_t* p = buffer + record_size_ + field->CalcOffset();
  const bool has_value = p[0] != 0;
  if (has_value && dest) std::memcpy(dest, p + 1, static_cast<size_t>(field->DataSize()));
  return has_value;
}

void TTzPrimDataset::SetFieldData(DataField* field, const void* src) {
  const DataSetState s = State();
  // Any other state, browse included, refuses writes.
  switch (s) {
    case DataSetState::kEdit:
    case DataSetState::kInsert:
    case DataSetState::kSetKey:
    case DataSetState::kCalcFields:
    case DataSetState::kFilter:
    case DataSetState::kNewValue:
    case DataSetState::kInternalCalc: break;
    default: throw EDatabaseError(dserr::kNotEditing);
  }
  if (field->Calculated()) {
    // Only the states that have a buffer of their own can hold the value.
    uint8_t* buffer = s == DataSetState::kCalcFields ? CalcBuffer()
                      : (s == DataSetState::kEdit || s == DataSetState::kInsert) ? ActiveBuffer()
                                                                                  : nullptr;
    if (!buffer) throw EDatabaseError(dserr::kNotEditing);
    uint8_t* p = buffer + record_size_ + field->CalcOffset();
    // A null src clears the flag, so the field reads blank; the old data bytes stay in place.
    p[0] = src ? 1 : 0;
    if (src) std::memcpy(p + 1, src, static_cast<size_t>(field->DataSize()));
  } else {
    // In calc-fields state only calculated fields may be set.
    if (s == DataSetState::kCalcFields) throw EDatabaseError(dserr::kNotEditing);
    // Read-only fields refuse edits, but key and filter values may still be given for them.
    if (field->ReadOnly() && s != DataSetState::kSetKey && s != DataSetState::kFilter) {
      throw EDatabaseError(FormatMessage(dserr::kFieldReadOnly, field->DisplayName()));
    }
    field->Validate();
    uint8_t* buffer = BufferForState();
    if (!buffer) throw EDatabaseError(dserr::kNotEditing);
    CheckTziResult(TziSetFieldData(field, buffer, src));
  }
  // Calc-fields, filter and new-value writes do not report a field change.
  if (s != DataSetState::kCalcFields && s != DataSetState::kFilter && s != DataSetState::kNewValue) {
    FieldChanged(field);
  }
}

// ---- Searching ------------------------------------------------------------------------------

bool TTzPrimDataset::Locate(const std::string& fields, const std::vector<Value>& values,
                            LocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  // move is true, so the cursor itself goes to the match, which Resync then loads. With no match
  // only the before-scroll event has fired.
  const bool found = TziLocateRecord(fields, values, true, options, nullptr);
  if (found) {
    Resync(true, true);
    DoAfterScroll();
  }
  return found;
}

std::vector<Value> TTzPrimDataset::Lookup(const std::string& fields,
                                          const std::vector<Value>& values,
                                          const std::string& result_fields) {
  CheckBrowseMode();
  UpdateCursorPos();
  // The cursor is not moved: the match is loaded into the temporary buffer. Switching to
  // calc-fields state with that buffer as calculation buffer makes FieldByName values read from
  // it. The previous state and buffer are restored on every exit.
  uint8_t* temp = TempBuffer();
  if (!TziLocateRecord(fields, values, false, LocateOptions{}, temp)) return {};
  std::vector<Value> result;
  CalculateFields(temp);
  const DataSetState saved_state = State();
  uint8_t* saved_calc = CalcBuffer();
  SetState(DataSetState::kCalcFields);
  SetCalcBuffer(temp);
  try {
    size_t start = 0;
    // result_fields is split on ";", and names are trimmed with empty segments skipped: " A;;B "
    // yields values for A and B. An empty string gives an empty result, and the loop ends once
    // start passes the last character.
    while (start <= result_fields.size()) {
      size_t end = result_fields.find(';', start);
      if (end == std::string::npos) end = result_fields.size();
      const std::string name = TrimText(result_fields.substr(start, end - start));
      if (!name.empty()) result.push_back(FieldByName(name)->AsValue());
      start = end + 1;
    }
  } catch (...) {
    SetState(saved_state);
    SetCalcBuffer(saved_calc);
    throw;
  }
  SetState(saved_state);
  SetCalcBuffer(saved_calc);
  return result;
}

}  // namespace tz::dataset
