// TTzDataSet: the work area behind the dataset, the Tzi cursor hooks over
// the engine's navigation, record copies between the decoded record and
// the buffers, table creation from DbfFields.
#include "dataset/dbf_dataset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "platform/ui.h"
#include "support/helpers.h"

namespace tz::dataset {

// ---- Field properties --------------------------------------------------------------

TDbfFieldProps::TDbfFieldProps(bool private_copy) {
  // Field 0's address is the start of the decoded record; each field's offset below is its
  // distance from it.
  uint8_t* decoded = engine::FieldAddress(0);
  // With a private copy, record_ points into bytes this object owns, so the properties stay
  // readable after the area is closed, as the design-time open does right after building them.
  if (private_copy) {
    copy_size_ = static_cast<uint16_t>(engine::DecodedRecordSize());
    copy_.assign(decoded, decoded + copy_size_);
    record_ = copy_.data();
  } else {
    record_ = decoded;
  }
  const int n = engine::FieldCount();
  fields_.reserve(static_cast<size_t>(n));
  // Engine fields are numbered from 1; fields_ holds them in that order, so entry 0 is field 1.
  for (int i = 1; i <= n; ++i) {
    TDTField f;
    f.name = engine::Field(i);
    f.type = static_cast<uint8_t>(engine::FieldType(i));
    f.length = static_cast<uint16_t>(engine::FieldLen(i));
    f.decimals = static_cast<uint16_t>(engine::FieldDec(i));
    f.offset = static_cast<uint16_t>(engine::FieldAddress(i) - decoded);
    fields_.push_back(std::move(f));
  }
}

// ---- Life cycle -----------------------------------------------------------------------

TTzDataSet::TTzDataSet(bool structure_only) : structure_only_(structure_only) {
  // A designer must see engine failures as exceptions, not as the end of
  // the process.
  if (structure_only_) SetRaiseErrors(true);
}

TTzDataSet::~TTzDataSet() { CloseQuietly(); }

// The close handlers are dropped first so that closing from the destructor runs no user code, and
// any exception is swallowed because a destructor must not throw.
void TTzDataSet::CloseQuietly() {
  BeforeClose = nullptr;
  AfterClose = nullptr;
  try {
    Close();
  } catch (...) {
  }
}

void TTzDataSet::ShowMessage(const std::string& text) {
  plat::Ui().MessageBox(engine::OemToAnsiText(text), "", plat::MsgIcon::kWarning);
}

// ---- Slots -------------------------------------------------------------------------------

void TTzDataSet::SelectWorkArea(std::string_view operation) {
  // work_area_ 0 means no table is open for this dataset.
  if (work_area_ == 0) {
    const std::string text = engine::OemToAnsiText("Database is not open") + " [" + Name() + "." +
                             std::string(operation) + "]";
    ReportError(err::kInvalidOperation, text);
    // Control came back (immediate handling off): the operation must not
    // go on in whatever work area is current.
    plat::Ui().Terminate();
    throw Exception(text);
  }
  // Selects only when another area is current; the ANSI setting is applied on each call so the
  // engine follows this dataset's table language whatever ran before.
  if (work_area_ != engine::WorkAreaNo()) engine::Select(work_area_);
  engine::SetAnsiTables(table_language_ == tlAnsi);
}

// In insert state the engine record is filled from the active buffer; otherwise only the cursor
// position is brought in line.
void TTzDataSet::SyncCursor() {
  if (State() == DataSetState::kInsert) {
    StoreRecordBuffer(ActiveBuffer(), 0);
  } else {
    UpdateCursorPos();
  }
}

// The engine stands at both BOF and EOF only when no record is visible.
bool TTzDataSet::s_IsEmptyDbf() {
  SelectWorkArea("s_IsEmptyDbf");
  return engine::dBOF() && engine::dEOF();
}

// An invalid record number leaves the cursor at the last visible record with at_end_ set; either
// way kTziOk is returned.
int TTzDataSet::SafeGo(int32_t n) {
  SelectWorkArea("SafeGo");
  // The move makes any record read earlier stale.
  engine_record_fresh_ = false;
  if (engine::GoIfValid(n)) {
    at_begin_ = at_end_ = false;
  } else {
    TziSetToEnd();
  }
  return kTziOk;
}

void TTzDataSet::Post() {
  const DataSetState s = State();
  if (s != DataSetState::kEdit && s != DataSetState::kInsert && s != DataSetState::kSetKey) return;
  TTzPrimDataset::Post();
  // Posting into a table that shows no record (all hidden or filtered) needs a resync to clear the
  // displayed record.
  if (s_IsEmptyDbf()) ResyncAny();
}

void TTzDataSet::ResyncFromEngine() {
  // Nothing is done while an engine error is pending.
  if (ErrorCode() != 0) return;
  // An engine past its last record presents no record of its own: show the
  // last visible one rather than the blank record beyond the end.
  bool empty = s_IsEmptyDbf();
  // Example: after the last record is deleted the engine stands at EOF; moving to the last visible
  // record shows that record, and only if none remains is the dataset emptied.
  if (!empty && engine::dEOF()) {
    engine::GoLastVisible();
    empty = s_IsEmptyDbf();
  }
  if (!empty) {
    ShowEngineRecord();
    return;
  }
  // The empty path leaves edit states, blanks the buffer and sets both at_begin_ and at_end_, so
  // the record hooks report no record.
  DropPendingChanges();
  ClearActiveBuffer();
  at_begin_ = at_end_ = true;
  ResyncAny();
  DoAfterScroll();
}

void TTzDataSet::ShowEngineRecord() {
  DropPendingChanges();
  at_begin_ = at_end_ = false;
  Resync(true, false);
  DoAfterScroll();
}

void TTzDataSet::DropPendingChanges() {
  const DataSetState s = State();
  if (s == DataSetState::kEdit || s == DataSetState::kInsert || s == DataSetState::kSetKey) {
    SetState(DataSetState::kBrowse);
  }
}

void TTzDataSet::PresentEngineRecord() {
  // The active buffer is saved before it is refilled from the engine's current record; with no
  // active buffer nothing is loaded.
  SaveActiveBuffer();
  if (ActiveBuffer()) LoadRecordBuffer(ActiveBuffer());
}

void TTzDataSet::EditAndStore() {
  const DataSetState s = State();
  // Edit is entered only outside the editing states, so an insert in progress stays an insert.
  if (s != DataSetState::kEdit && s != DataSetState::kInsert && s != DataSetState::kSetKey) Edit();
  StoreRecordBuffer(ActiveBuffer(), 0);
}

void TTzDataSet::DirectOpenClose(bool open) {
  if (!Active()) {
    const std::string text = "DataSet must be active. " + Name();
    ReportError(err::kInvalidOperation, text);
    throw Exception(text);
  }
  // Only structure-only datasets open or close the table here; in other datasets the call just
  // checks Active.
  if (structure_only_) {
    SelectWorkArea("DirectOpenClose");
    if (open) {
      engine::OpenOptions options;
      options.path = dbf_file_name_;
      engine::OpenTable(options);
    } else {
      engine::CloseArea();
    }
  }
}

// ---- Opening and closing ---------------------------------------------------------------

bool TTzDataSet::OpenWorkArea(const std::string& name) {
  // Properties and size are reset first so a failed open leaves nothing stale; TziGetRecordSize
  // recomputes from zero.
  field_props_.reset();
  record_size_ = 0;
  const int previous = engine::WorkAreaNo();
  engine::Select(work_area_);
  // If selecting fails, the previous area is restored and the first error code is kept unless
  // restoring raised one of its own.
  if (ErrorCode() != 0) {
    const uint16_t code = ErrorCode();
    engine::Select(previous);
    if (ErrorCode() == 0) SetErrorCode(code);
    return false;
  }
  engine::SetAnsiTables(table_language_ == tlAnsi);
  if (IsRunMode()) {
    // A failed open leaves nothing open in the area it was given.
    const int area = engine::WorkAreaNo();
    bool opened = false;
    try {
      opened = OpenTableFile(name);
    } catch (...) {
      engine::Select(area);
      engine::CloseArea();
      throw;
    }
    if (!opened) {
      const uint16_t code = ErrorCode();
      engine::Select(area);
      engine::CloseArea();
      // The open error wins unless closing set a different one.
      if (ErrorCode() == 0) SetErrorCode(code);
      return false;
    }
    engine::SetIgnoreDel(hide_deleted_);
    // work_area_ is taken from the engine after the open, which may have moved to another area.
    work_area_ = static_cast<uint8_t>(engine::WorkAreaNo());
    // At run time the properties point at the engine's live decoded record.
    field_props_ = std::make_unique<TDbfFieldProps>(false);
    BuildLoadPlan();
    return true;
  }
  engine::OpenOptions options;
  options.path = name;
  engine::OpenTable(options);
  // Design-time path: the table is opened only to read its structure, copied into DbfFields and a
  // private record, then closed again.
  if (ErrorCode() != 0 || engine::CurrentTable() == nullptr) return false;
  FillDbfFields();
  work_area_ = static_cast<uint8_t>(engine::WorkAreaNo());
  field_props_ = std::make_unique<TDbfFieldProps>(true);
  BuildLoadPlan();
  engine::CloseArea();
  return true;
}

void TTzDataSet::CloseWorkArea() {
  if (work_area_ == 0) return;
  engine::Select(work_area_);
  if (IsRunMode()) BeforeTableClose();
  engine::CloseArea();
  work_area_ = 0;
}

// Builds lines such as "name, C, 30, 0" from a field NAME of 30 characters: lowercase name cut to
// 10 characters, normalised, in the layout ParseDbfFieldLine reads back.
void TTzDataSet::FillDbfFields() {
  dbf_fields_.clear();
  // The engine's field count: the dataset's own fields are not made yet.
  for (int i = 1; i <= tz::engine::FieldCount(); ++i) {
    engine::FieldDef def;
    std::string name = engine::Field(i);
    for (char& c : name) c = LowerChar(c);
    def.name = name.substr(0, 10);
    def.type = engine::FieldType(i);
    def.len = engine::FieldLen(i);
    def.dec = engine::FieldDec(i);
    NormalizeFieldDef(&def);
    dbf_fields_.push_back(def.name + ", " + std::string(1, def.type) + ", " +
                          std::to_string(def.len) + ", " + std::to_string(def.dec));
  }
}

int TTzDataSet::TziOpen() {
  if (dbf_file_name_.empty()) return kTziNoFileName;
  bool opened = false;
  try {
    opened = OpenWorkArea(dbf_file_name_);
  } catch (...) {
    // A failed open leaves nothing open.
    CloseWorkArea();
    // Closing and resetting before rethrowing leaves the dataset with no work area and no
    // properties.
    field_props_.reset();
    throw;
  }
  if (opened) return kTziOk;
  // The engine's error code is returned when set; otherwise kTziOpenFailed.
  return ErrorCode() != 0 ? static_cast<int>(ErrorCode()) : static_cast<int>(kTziOpenFailed);
}

void TTzDataSet::TziClose() { CloseWorkArea(); }

// ---- Field definitions -------------------------------------------------------------------

int TTzDataSet::BufferWidth(int i) const {
  // A field without a name takes no space. C needs its length plus one byte, N or F with decimals
  // 8, without 4; e.g. C 10, N 5.2 and D give 11 + 8 + 8 = 27.
  if (field_props_->Name(i).empty()) return 0;
  const int len = field_props_->Length(i);
  switch (field_props_->Type(i)) {
    case 'C': return len + 1;
    case 'D': return 8;
    case 'F':
    case 'N': return field_props_->Decimals(i) > 0 ? 8 : 4;
    case 'L': return 2;
    case 'M': return 4;
    default: return 0;
  }
}

uint16_t TTzDataSet::TziGetRecordSize() {
  // Computed once and cached; the leading 1 is the flag byte at buffer[0] that TziAppendRecord
  // clears. For the fields above the size is 28.
  if (record_size_ == 0 && field_props_) {
    int size = 1;
    for (int i = 1; i <= field_props_->Count(); ++i) size += BufferWidth(i);
    record_size_ = static_cast<uint16_t>(size);
  }
  return record_size_;
}

void TTzDataSet::InternalInitFieldDefs() {
  std::vector<FieldDefinition>& defs = MutableFieldDefs();
  defs.clear();
  field_offsets_.clear();
  if (!field_props_) throw EDatabaseError(Name() + ".DbfFields undefined. Set Active to TRUE");
  int offset = 1;
  // Entry i - 1 belongs to field i; a field without a name keeps a slot
  // but no width, so field numbers and offsets stay in step.
  field_offsets_.assign(static_cast<size_t>(field_props_->Count()), 0);
  for (int i = 1; i <= field_props_->Count(); ++i) {
    if (field_props_->Name(i).empty()) continue;
    field_offsets_[static_cast<size_t>(i - 1)] = static_cast<uint16_t>(offset);
    offset += BufferWidth(i);
    FieldDefinition def;
    def.name = field_props_->Name(i);
    def.field_no = i;
    def.required = false;
    const int len = field_props_->Length(i);
    switch (field_props_->Type(i)) {
      case 'C': def.kind = FieldKind::kString, def.size = len; break;
      case 'D': def.kind = FieldKind::kDate; break;
      case 'F':
      case 'N':
        def.kind = field_props_->Decimals(i) > 0 ? FieldKind::kFloat : FieldKind::kInteger;
        def.size = len;
        break;
      case 'L': def.kind = FieldKind::kBoolean; break;
      // With MemoAsNumeric a memo is shown as an integer, the same choice ParseDbfFieldLine makes
      // when turning M into N 10,0.
      case 'M': def.kind = MemoAsNumeric() ? FieldKind::kInteger : FieldKind::kMemo; break;
      default: def.kind = FieldKind::kUnknown; break;
    }
    defs.push_back(def);
  }
  record_size_ = static_cast<uint16_t>(offset);
}

namespace {
template <typename F>
std::unique_ptr<DataField> MakeField(DataSet* ds, const FieldDefinition& def) {
  return std::make_unique<F>(ds, def);
}
}  // namespace

FieldFactory TTzDataSet::GetFieldClass(FieldKind kind) {
  switch (kind) {
    case FieldKind::kInteger: return &MakeField<TTzIntegerField>;
    case FieldKind::kFloat: return &MakeField<TTzFloatField>;
    case FieldKind::kDate: return &MakeField<TTzDateField>;
    default: return TTzPrimDataset::GetFieldClass(kind);
  }
}

// ---- Cursor hooks ------------------------------------------------------------------------

std::string TTzDataSet::TziErrorText(int) { return LastErrorText(); }

// The base's record flag follows the engine's emptiness: every change of the
// engine's table underneath (Zap, filters, deleted records, deletes) ends in
// a resynchronisation that clears it when nothing is visible. Asking the
// engine on every field read would double the cost of a walk.
bool TTzDataSet::TziIsEmpty() { return structure_only_ ? false : !HasRecord(); }

int TTzDataSet::TziSetToBegin() {
  if (IsRunMode()) {
    SelectWorkArea("TziSetToBegin");
    engine::GoFirstVisible();
    // A move that read a record marks it fresh so the next record hook uses it without another
    // SKIP(0).
    engine_record_fresh_ = ErrorCode() == 0 && !engine::dEOF();
    at_begin_ = true;
    at_end_ = false;
  }
  return kTziOk;
}

int TTzDataSet::TziSetToEnd() {
  if (IsRunMode()) {
    SelectWorkArea("TziSetToEnd");
    engine::GoLastVisible();
    engine_record_fresh_ = ErrorCode() == 0 && !engine::dEOF();
    at_end_ = true;
    at_begin_ = false;
  }
  return kTziOk;
}

int TTzDataSet::TziGetRecordCount() {
  // A structure-only dataset reports a single record.
  if (structure_only_) return 1;
  SelectWorkArea("TziGetRecordCount");
  return engine::RecCount();
}

int TTzDataSet::TziForceReread() {
  SelectWorkArea("TziForceReread");
  // SKIP(0) rereads the current record from the table.
  engine::SKIP(0);
  return kTziOk;
}

void TTzDataSet::ThrowIfRefused(bool written) {
  if (!written) throw EDatabaseError(dserr::kReadOnly);
}

int TTzDataSet::TziAppendRecord(uint8_t* buffer) {
  // The flag byte is cleared; an insert also appends at the end, since TziInsertRecord forwards
  // here.
  buffer[0] = 0;
  StoreRecordBuffer(buffer, 0);
  ThrowIfRefused(s_AppendWithLock());
  at_begin_ = at_end_ = false;
  return kTziOk;
}

int TTzDataSet::TziInsertRecord(uint8_t* buffer) { return TziAppendRecord(buffer); }

int TTzDataSet::TziDeleteRecord() {
  ThrowIfRefused(s_DeleteWithLock());
  // Deleting the last visible record needs a resync to clear the displayed record.
  if (s_IsEmptyDbf()) ResyncAny();
  return kTziOk;
}

int TTzDataSet::TziInitRecord(uint8_t*) {
  SelectWorkArea("TziInitRecord");
  engine_record_fresh_ = false;
  // The engine record is blanked, so it no longer matches any record read before.
  engine::ClearRecord();
  return kTziOk;
}

int TTzDataSet::TziPostRecord(uint8_t* buffer, bool) {
  // With the cursor before the first or after the last record there is nothing to replace.
  if (at_begin_) return kTziAtBegin;
  if (at_end_) return kTziAtEnd;
  StoreRecordBuffer(buffer, 0);
  ThrowIfRefused(s_ReplaceWithLock());
  return kTziOk;
}

bool TTzDataSet::TakeFreshRecord() {
  // Reading the flag clears it, so a fresh record serves exactly one hook.
  const bool fresh = engine_record_fresh_;
  engine_record_fresh_ = false;
  return fresh;
}

int TTzDataSet::TziGetRecord(uint8_t* buffer, int32_t* recno) {
  hook_recno_valid_ = false;
  if (at_begin_ || at_end_) {
    engine_record_fresh_ = false;
    return at_begin_ ? kTziAtBegin : kTziAtEnd;
  }
  SelectWorkArea("TziGetRecord");
  if (buffer) {
    // A record the engine has just read is not read again.
    if (!TakeFreshRecord()) engine::SKIP(0);
    LoadRecordBuffer(buffer);
  }
  *recno = tz::engine::RecNo();
  // The number is kept for TziSetToBookmark, which can then skip asking the engine.
  hook_recno_ = *recno;
  hook_recno_valid_ = true;
  return kTziOk;
}

int TTzDataSet::TziGetNextRecord(uint8_t* buffer, int32_t* recno) {
  hook_recno_valid_ = false;
  if (at_end_) {
    engine_record_fresh_ = false;
    return kTziAtEnd;
  }
  SelectWorkArea("TziGetNextRecord");
  // Trace: after TziSetToBegin the engine is on the first visible record with the fresh flag set;
  // this call returns it without rereading and clears at_begin_; later calls SKIP(1).
  if (at_begin_) {
    // The engine already stands on the first record (read again unless
    // the move there has just read it).
    if (!TakeFreshRecord()) engine::SKIP(0);
    at_begin_ = false;
  } else {
    engine_record_fresh_ = false;
    if (!engine::dEOF()) engine::SKIP(1);
  }
  if (!engine::dEOF()) {
    if (buffer) LoadRecordBuffer(buffer);
    *recno = tz::engine::RecNo();
    hook_recno_ = *recno;
    hook_recno_valid_ = true;
    return kTziOk;
  }
  // Stepping back keeps the engine on the last record, which TziGetPriorRecord expects when
  // at_end_ is set.
  if (!engine::dBOF()) engine::SKIP(-1);  // stay on the last record
  at_end_ = true;
  return kTziAtEnd;
}

int TTzDataSet::TziGetPriorRecord(uint8_t* buffer, int32_t* recno) {
  hook_recno_valid_ = false;
  if (at_begin_) {
    engine_record_fresh_ = false;
    return kTziAtBegin;
  }
  SelectWorkArea("TziGetPriorRecord");
  if (at_end_) {
    // The engine stands on the last record (read again unless the move
    // there has just read it).
    if (!TakeFreshRecord()) engine::SKIP(0);
    at_end_ = false;
  } else {
    engine_record_fresh_ = false;
    if (!engine::dBOF()) engine::SKIP(-1);
  }
  // Reaching BOF means there is no earlier record; the cursor is marked before the first.
  if (engine::dBOF()) {
    at_begin_ = true;
    return kTziAtBegin;
  }
  if (buffer) LoadRecordBuffer(buffer);
  *recno = tz::engine::RecNo();
  hook_recno_ = *recno;
  hook_recno_valid_ = true;
  return kTziOk;
}

int TTzDataSet::TziGetFieldData(DataField* field, uint8_t* buffer, void* dest, bool* blank) {
  *blank = dest ? !ReadFieldValue(field, buffer, dest) : false;
  return kTziOk;
}

int TTzDataSet::TziSetFieldData(DataField* field, uint8_t* buffer, const void* value) {
  WriteFieldValue(field, buffer, value);
  return kTziOk;
}

int TTzDataSet::TziSetRecNo(int32_t recno) { return SafeGo(recno); }

bool TTzDataSet::TziLocateRecord(const std::string& fields, const std::vector<Value>& values,
                                 bool move, LocateOptions options, uint8_t* found_buffer) {
  SelectWorkArea("TziLocateRecord");
  engine_record_fresh_ = false;
  const bool exact = !options.partial_key;
  // The names, to find each value's field.
  std::vector<std::string> names;
  // Names are split at ';' and trimmed; the value at index i is matched to name i, and an empty
  // list yields one empty name.
  for (size_t start = 0; start <= fields.size();) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    names.push_back(TrimText(fields.substr(start, end - start)));
    start = end + 1;
  }
  std::vector<engine::LocateValue> keys;
  keys.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    switch (v.type()) {
      case Value::Type::kInteger:
      case Value::Type::kFloat:
      case Value::Type::kDateTime: keys.emplace_back(v.AsFloat()); break;
      case Value::Type::kBoolean: keys.emplace_back(v.AsBoolean()); break;
      default: {
        // A whole-value match ignores the blanks that fill a text field:
        // the engine compares the stored bytes, so the value is padded.
        std::string text = v.AsString();
        const DataField* f = i < names.size() ? FindField(names[i]) : nullptr;
        if (exact && f && f->Kind() == FieldKind::kString &&
            text.size() < static_cast<size_t>(f->Size())) {
          // Example: with a text field of size 10, an exact match pads "abc" to "abc" plus seven
          // spaces; a partial-key match keeps the value as given.
          text.resize(static_cast<size_t>(f->Size()), ' ');
        }
        keys.emplace_back(std::move(text));
      }
    }
  }
  // Moving, or not wanting the record, needs just one engine search.
  if (move || !found_buffer) {
    const bool found = engine::LocateFields(fields, keys, options.case_insensitive, move, exact);
    if (found && move) at_begin_ = at_end_ = false;
    return found;
  }
  // Not moving, but the caller wants the record found: visit it, copy it,
  // and return to where the table stood.
  const int32_t here = tz::engine::RecNo();
  const bool was_eof = engine::dEOF();
  const bool found = engine::LocateFields(fields, keys, options.case_insensitive, true, exact);
  if (found) LoadRecordBuffer(found_buffer);
  // If the table was at EOF or the old record cannot be reached, GoBottom plus SKIP(1) puts the
  // engine at EOF again.
  if (was_eof || !engine::GoIfValid(here)) {
    engine::GoBottom();
    engine::SKIP(1);
  }
  return found;
}

int TTzDataSet::TziGotoBookmark(const uint8_t* bookmark) { return SafeGo(GetInt32(bookmark)); }

int TTzDataSet::TziSetToBookmark(uint8_t* dest) {
  // Outside run mode every bookmark is 1.
  int32_t value = 1;
  if (IsRunMode()) {
    // Right after a record hook (and no calculated fields in between that
    // could have moved the engine) its record number is the engine's.
    if (hook_recno_valid_ && CalcFieldsSize() <= 0) {
      value = hook_recno_;
    } else {
      SelectWorkArea("TziSetToBookmark");
      value = tz::engine::RecNo();
    }
  }
  // The remembered number serves one bookmark only.
  hook_recno_valid_ = false;
  PutInt32(dest, value);
  return kTziOk;
}

int TTzDataSet::TziCompareBookmarks(const uint8_t* a, const uint8_t* b, int* result) {
  const int32_t x = GetInt32(a), y = GetInt32(b);
  *result = x < y ? -1 : x > y ? 1 : 0;
  return kTziOk;
}

GetResult TTzDataSet::GetRecord(uint8_t* buffer, GetMode mode, bool check) {
  // A structure-only dataset fills the buffer from the private record without moving any cursor.
  if (structure_only_) {
    LoadRecordBuffer(buffer);
    return GetResult::kOk;
  }
  return TTzPrimDataset::GetRecord(buffer, mode, check);
}

// ---- Table creation -------------------------------------------------------------------------

bool TTzDataSet::ParseDbfFieldLine(const std::string& line, engine::FieldDef* def) {
  std::string parts[4];
  size_t start = 0;
  // The first three parts end at a comma; the fourth takes the rest, so "Name , C, 30, 0" gives
  // Name, C, 30 and 0.
  for (int k = 0; k < 4; ++k) {
    const size_t comma = k < 3 ? line.find(',', start) : std::string::npos;
    parts[k] = TrimText(line.substr(start, comma == std::string::npos ? std::string::npos
                                                                       : comma - start));
    start = comma == std::string::npos ? line.size() : comma + 1;
  }
  def->name = parts[0].substr(0, 10);
  // A line without a type letter is taken as an unknown type, which the
  // correction turns into C.
  def->type = parts[1].empty() ? ' ' : parts[1][0];
  def->len = static_cast<uint8_t>(TextToSmallInt(parts[2]));
  def->dec = static_cast<uint8_t>(TextToSmallInt(parts[3]));
  // Type X lines are skipped by the caller rather than failing the creation.
  if (def->type == 'X') return false;
  if (def->type == 'M' && MemoAsNumeric()) {
    def->type = 'N';
    def->len = 10;
    def->dec = 0;
  }
  NormalizeFieldDef(def);
  return true;
}

void TTzDataSet::NormalizeFieldDef(engine::FieldDef* def) {
  // B, G and P become memo fields before checking, without a message.
  if (def->type == 'B' || def->type == 'G' || def->type == 'P') def->type = 'M';
  engine::FieldDef c = *def;
  if (std::strchr("CDFLMN", c.type) == nullptr || c.type == '\0') c.type = 'C';
  if (c.type == 'N') {
    if (c.len > 20) c.len = 20;
    if (c.dec > 18) c.dec = 18;
    // Example: N 5,4 leaves one digit before the point, so dec becomes 3.
    if (c.dec != 0 && c.len - c.dec < 2) c.dec = c.len - 2;
  }
  if (c.type == 'C' && c.len > 254) {
    c.len = 254;
    c.dec = 0;
  }
  // The message is shown, and the definition replaced, only when something changed; the name is
  // never altered.
  if (c.type == def->type && c.len == def->len && c.dec == def->dec) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "Invalid field definition for %s: %s,%s,%d,%d. Will use corrected definition: "
                "%s,%s,%d,%d",
                Name().c_str(), def->name.c_str(), std::string(1, def->type).c_str(), def->len,
                def->dec, c.name.c_str(), std::string(1, c.type).c_str(), c.len, c.dec);
  ShowMessage(text);
  *def = c;
}

bool TTzDataSet::CreateTableFromDbfFields() {
  if (dbf_fields_.empty()) {
    ShowMessage("FieldList.Count is <= 0 trying to create a database");
    return false;
  }
  std::vector<engine::FieldDef> defs;
  defs.reserve(dbf_fields_.size());
  for (const std::string& line : dbf_fields_) {
    // A line without exactly three commas stops the whole creation silently.
    if (std::count(line.begin(), line.end(), ',') != 3) return false;
    engine::FieldDef def;
    if (ParseDbfFieldLine(line, &def)) defs.push_back(def);
  }
  {
    ErrorHandlingOff off;
    // Cleared first so only an error from CreateDBF decides the result, which is read after the
    // guard's block ends.
    SetErrorCode(err::kNoError);
    engine::CreateDBF(dbf_file_name_, defs);
  }
  return ErrorCode() == 0;
}

}  // namespace tz::dataset
