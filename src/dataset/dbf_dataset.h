// Classes: TDTField, TDbfFieldProps, TTzDataSet, TTzDateField, TTzFloatField, TTzIntegerField.
// TTzDataSet: one DBF table, opened in a work area of its own, presented as
// a dataset. Implements the Tzi cursor hooks with engine operations, copies
// records between the work area's decoded record and the record buffers,
// and keeps the before-first and after-last states. Also the field values
// and dates of the dataset layer: ReadFieldValue/WriteFieldValue, the
// field classes TTzDateField, TTzFloatField, TTzIntegerField, the date-text
// conversion and the dataset start-up settings.
//
// Data part of a record buffer: byte 0 the deletion byte; from byte 1 each
// named field in table order:
//   C      length + 1  length byte, then the characters
//   D      8           date number (double; 0 = no date)
//   F, N   8 / 4       double with decimals / int32 without
//   L      2           first byte exchanged with the logical byte
//   M      4           memo block number
//   other  0
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dataset/record_buffers.h"
#include "engine/dbf_file.h"

namespace tz::dataset {

// The characters of a text field's value in a decoded record (a length
// byte, then the characters) without what follows its last character above
// code 32, cut to capacity: the value as the fields' GetText gives it. Also
// for callers that walk the decoded record themselves.
inline size_t TrimmedTextLength(const uint8_t* p, size_t capacity) {
  size_t n = std::min<size_t>(p[0], capacity);
#if defined(__SSE2__)
  // Text fields mostly end in blanks: the last sixteen bytes at a time, the
  // processor marking those above 32.
  while (n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 15));
    const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(33)), v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(above));
    if (mask != 0) return n - 15 + static_cast<size_t>(31 - __builtin_clz(mask));
    n -= 16;
  }
#endif
  // Then eight at a time, the blanks only.
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p + n - 7, 8);
    if (word != 0x2020202020202020ull) break;
    n -= 8;
  }
  while (n > 0 && p[n] <= 32) --n;
  return n;
}

enum TTzTableLanguage : uint8_t { tlOem, tlAnsi };

// One field of the table as the engine describes it.
struct TDTField {
  std::string name;
  uint8_t type = 0;
  uint16_t length = 0;
  uint16_t decimals = 0;
  uint16_t offset = 0;  // inside the decoded record
};

// The table's field list and the record image the fields are read from:
// the work area's own decoded record (run mode), or a private copy of it.
class TDbfFieldProps {
 public:
  // Built from the current work area.
  explicit TDbfFieldProps(bool private_copy);
  int Count() const { return static_cast<int>(fields_.size()); }
  const std::string& Name(int i) const { return fields_[i - 1].name; }
  char Type(int i) const { return static_cast<char>(fields_[i - 1].type); }
  int Length(int i) const { return fields_[i - 1].length; }
  int Decimals(int i) const { return fields_[i - 1].decimals; }
  int Offset(int i) const { return fields_[i - 1].offset; }
  // Address of field i in the record image; 0 gives the image itself.
  uint8_t* Address(int i) const { return i == 0 ? record_ : record_ + Offset(i); }
  uint16_t CopySize() const { return copy_size_; }

 private:
  uint8_t* record_ = nullptr;
  uint16_t copy_size_ = 0;
  std::vector<uint8_t> copy_;
  std::vector<TDTField> fields_;
};

class TTzDataSet : public TTzPrimDataset {
 public:
  ~TTzDataSet() override;

  // ---- Properties (setters with side effects live in TTzCDataSet) ----------------
  const std::vector<std::string>& DbfFields() const { return dbf_fields_; }
  void SetDbfFields(const std::vector<std::string>& lines) { dbf_fields_ = lines; }
  const std::string& DbfFileName() const { return dbf_file_name_; }
  TTzTableLanguage TableLanguage() const { return table_language_; }
  void SetTableLanguage(TTzTableLanguage language) { table_language_ = language; }
  bool HideDeletedRecs() const { return hide_deleted_; }
  bool ShowProgress() const { return show_progress_; }
  void SetShowProgress(bool on) { show_progress_ = on; }
  NotifyEvent BeforeRestore, AfterRestore;

  int WorkArea() const { return work_area_; }  // 0 while closed
  bool StructureOnly() const { return structure_only_; }
  const TDbfFieldProps* FieldProps() const { return field_props_.get(); }
  // Entry i - 1: offset of field i inside a buffer's data part.
  const std::vector<uint16_t>& FieldOffsets() const { return field_offsets_; }

  // ---- Slots ----------------------------------------------------------------------------
  // Makes the dataset's work area current and sets the code-page switch;
  // on a closed dataset reports 1103 "Database is not open [name.operation]"
  // and raises it.
  virtual void SelectWorkArea(std::string_view operation);
  virtual void DoBeforeRestore() { Fire(BeforeRestore); }
  virtual void DoAfterRestore() { Fire(AfterRestore); }
  virtual void SyncCursor();
  virtual bool MemoAsNumeric() { return false; }
  virtual void AfterTableReset() {}
  virtual void BeforeTableClose() {}
  virtual bool OpenTableFile(const std::string& name) = 0;
  // The locked writes: true when the record was written; false (nothing
  // done) on a read-only dataset; a lock that is given up raises.
  virtual bool s_AppendWithLock() = 0;
  virtual bool s_DeleteWithLock() = 0;
  virtual bool s_RestoreWithLock() = 0;
  virtual bool s_ReplaceWithLock() = 0;
  virtual bool IsRunMode() { return !structure_only_; }

  // ---- Operations -----------------------------------------------------------------------
  bool s_IsEmptyDbf();  // the engine reports both ends: no visible record
  int SafeGo(int32_t n);  // goes to record n, or past the end when n is no record
  void Post() override;   // only in edit, insert or set-key state
  // After the engine moved or changed the table underneath (Zap, filters,
  // key lookups): pending changes dropped, the buffer shows the engine's
  // record.
  void ResyncFromEngine();
  // ResyncFromEngine when the engine is known to stand on a visible record.
  void ShowEngineRecord();
  void PresentEngineRecord();  // the engine's record into the active buffer (saved first)
  void EditAndStore();          // edit state, then the buffer into the decoded record
  void DirectOpenClose(bool open);
  bool CreateTableFromDbfFields();
  void LoadRecordBuffer(uint8_t* buffer);
  // which: a field number, or 0 for every field.
  void StoreRecordBuffer(uint8_t* buffer, int which);

  // ---- Field values ----------------------------------------------------------------------
  bool ReadFieldValue(DataField* field, const uint8_t* buffer, void* dest);
  // ReadFieldValue of a text field into a string, without the copy in
  // between.
  bool GetFieldText(DataField* field, std::string* out) override;
  void WriteFieldValue(DataField* field, uint8_t* buffer, const void* value);

  // ---- Field lines --------------------------------------------------------------------
  // One "name, type, length, decimals" line into a definition; false for a
  // line that defines no field (type X). The line must hold three commas.
  bool ParseDbfFieldLine(const std::string& line, engine::FieldDef* def);
  // Corrects a field definition (with a message when it had to change).
  void NormalizeFieldDef(engine::FieldDef* def);

 protected:
  // structure_only: the form-designer mode that reads the field list only.
  explicit TTzDataSet(bool structure_only);

  bool AtBegin() const { return at_begin_; }
  bool AtEnd() const { return at_end_; }
  void SetDbfFileNameValue(const std::string& name) { dbf_file_name_ = name; }
  void SetHideDeletedValue(bool on) { hide_deleted_ = on; }
  // Closes without the close events and without raising: each destructor
  // of the family closes while its own overrides still exist.
  void CloseQuietly();
  // True: the engine has just moved onto a visible record and read it (a
  // key found), so the resynchronisation that follows takes it as it
  // stands. False withdraws that.
  void SetEngineRecordFresh(bool fresh) { engine_record_fresh_ = fresh; }
  bool EngineRecordFresh() const { return engine_record_fresh_; }
  bool OpenWorkArea(const std::string& name);
  void CloseWorkArea();
  void FillDbfFields();
  // A message box of the dataset layer (text converted from OEM to ANSI).
  static void ShowMessage(const std::string& text);

  // ---- Tzi hooks ---------------------------------------------------------------------------
  std::string TziErrorText(int code) override;
  bool TziIsEmpty() override;
  int TziSetToBegin() override;
  int TziSetToEnd() override;
  int TziOpen() override;
  void TziClose() override;
  int TziGetRecordCount() override;
  int TziForceReread() override;
  int TziAppendRecord(uint8_t* buffer) override;
  int TziInsertRecord(uint8_t* buffer) override;
  int TziDeleteRecord() override;
  int TziInitRecord(uint8_t* buffer) override;
  int TziPostRecord(uint8_t* buffer, bool flag) override;
  uint16_t TziGetRecordSize() override;
  int TziGetRecord(uint8_t* buffer, int32_t* recno) override;
  int TziGetNextRecord(uint8_t* buffer, int32_t* recno) override;
  int TziGetPriorRecord(uint8_t* buffer, int32_t* recno) override;
  int TziGetFieldData(DataField* field, uint8_t* buffer, void* dest, bool* blank) override;
  int TziSetFieldData(DataField* field, uint8_t* buffer, const void* value) override;
  int TziSetRecNo(int32_t recno) override;
  bool TziLocateRecord(const std::string& fields, const std::vector<Value>& values, bool move,
                       LocateOptions options, uint8_t* found_buffer) override;
  uint16_t TziGetBookmarkSize() override { return 4; }
  int TziGotoBookmark(const uint8_t* bookmark) override;
  int TziSetToBookmark(uint8_t* dest) override;
  int TziCompareBookmarks(const uint8_t* a, const uint8_t* b, int* result) override;

  // ---- Base hooks ------------------------------------------------------------------------------
  GetResult GetRecord(uint8_t* buffer, GetMode mode, bool check) override;
  void InternalCancel() override { ClearActiveBuffer(); }
  void InternalInitFieldDefs() override;
  FieldFactory GetFieldClass(FieldKind kind) override;

 private:
  // Width of field i's value in the data part of a buffer.
  int BufferWidth(int i) const;
  void ThrowIfRefused(bool written);
  // Edit, insert or set-key state ends without posting.
  void DropPendingChanges();
  // Builds the copy plan of LoadRecordBuffer for the current field list.
  void BuildLoadPlan();
  // The engine's current record as the move that just happened read it;
  // false when the decoded record may have been changed since.
  bool TakeFreshRecord();

  uint8_t work_area_ = 0;
  uint16_t record_size_ = 0;
  bool structure_only_;
  bool at_begin_ = true, at_end_ = true;
  std::vector<std::string> dbf_fields_;
  std::string dbf_file_name_;
  bool show_progress_ = true;
  std::unique_ptr<TDbfFieldProps> field_props_;
  TTzTableLanguage table_language_ = tlOem;
  bool hide_deleted_ = false;
  std::vector<uint16_t> field_offsets_;

  // LoadRecordBuffer's plan: byte runs that are the same in the decoded
  // record and in a buffer's data part (the deletion byte, C with its
  // length byte, N without decimals, M, L), merged where both sides are
  // contiguous, and the fields that are converted (D, F and N with
  // decimals).
  struct CopyRun {
    uint16_t src, dst, len;
  };
  struct Converted {
    uint16_t field, dst;
  };
  std::vector<CopyRun> copy_runs_;
  std::vector<Converted> converted_;
  // Set by the moves that read the engine's record (to the first or last
  // visible record, a key found) and taken by the next record hook, which
  // then need not read the record again.
  bool engine_record_fresh_ = false;
  // The record number answered by the last record hook, for the bookmark
  // written right after it.
  int32_t hook_recno_ = 0;
  bool hook_recno_valid_ = false;
};

// ---- Field classes --------------------------------------------------------------------

// A date field that shows and takes dates in the engine's date style.
class TTzDateField : public DateField {
 public:
  using DateField::DateField;
  std::string DisplayText() const override;
  void SetText(const std::string& text) override;
};

// Number fields that keep the DBF field length (0 to 20) as their size.
class TTzFloatField : public FloatField {
 public:
  using FloatField::FloatField;
  void SetSize(int size) override;
};
class TTzIntegerField : public IntegerField {
 public:
  using IntegerField::IntegerField;
  void SetSize(int size) override;
};

// ---- Dates and start-up ----------------------------------------------------------------

// The date number of a date text in the engine's date style; 0 for a blank
// date. A text the date check rejects: 0 without fallback (or when empty);
// with fallback the platform's date parser reads it as given and raises
// EConvertError "'text' is not a valid date" when it cannot.
double DateTextToNumber(const std::string& text, bool fallback);

// The dataset layer's start-up: number separators, year width and date
// style from the platform's locale, in place of the engine's first
// settings. Runs after the engine's start-up (EngineSession's slot).
void DatasetStartup();

}  // namespace tz::dataset
