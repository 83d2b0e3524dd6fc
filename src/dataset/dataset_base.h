// Classes: DataSet, DataField and its field kinds, Value, BlobStream, the exceptions.
// Our dataset base: a cursor over records with one active record buffer,
// dataset states, field definitions and typed field objects, bookmarks,
// notify and error events, and the hooks a descendant implements to bind
// the cursor to its storage. The table components derive from it.
//
// A descendant owns the layout of the record buffers (AllocRecordBuffer
// and GetRecordSize) and moves its own cursor; the base keeps one active
// buffer, remembers whether the descendant's cursor still stands on the
// active buffer's record, and puts it back there before it steps.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tz::dataset {

// ---- Errors ------------------------------------------------------------------

// The general exception of the dataset layer.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The base's own errors ("Dataset not in edit or insert mode", ...).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};
// A text that cannot be read as the field's value.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
// Raised by an error event that answers abort: ends the operation quietly.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// The base's error texts.
namespace dserr {
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kNotBrowsing = "Dataset not in browse mode";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kRecordNotFound = "Record not found or changed by another user";
inline constexpr const char* kInvalidFieldSize = "Invalid field size";
inline constexpr const char* kNotValidDate = "'%s' is not a valid date";
inline constexpr const char* kNotValidInteger = "'%s' is not a valid integer value";
inline constexpr const char* kNotValidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* kNotValidBoolean = "'%s' is not a valid boolean value";
}  // namespace dserr

// format with one %s replaced by arg.
std::string FormatMessage(const char* format, const std::string& arg);

// ---- Values ----------------------------------------------------------------------

// A field value of any kind, or null (the base's stand-in for a variant).
class Value {
 public:
  enum class Type : uint8_t { kNull, kText, kInteger, kFloat, kBoolean, kDateTime };

  Value() = default;  // null
  Value(const char* text) : type_(Type::kText), text_(text ? text : "") {}
  Value(std::string text) : type_(Type::kText), text_(std::move(text)) {}
  Value(bool flag) : type_(Type::kBoolean), number_(flag ? 1 : 0) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T n)
      : type_(Type::kInteger), number_(static_cast<double>(n)) {}
  template <typename T>
  requires(std::is_floating_point_v<T>) Value(T x)
      : type_(Type::kFloat), number_(static_cast<double>(x)) {}
  // A date number (days since 30 December 1899).
  static Value DateTime(double date_number);

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  std::string AsString() const;  // numbers written out; null: empty
  double AsFloat() const;        // a text is read as a number (0 when it is none)
  int64_t AsInteger() const;
  bool AsBoolean() const;
  bool operator==(const Value& other) const;

 private:
  Type type_ = Type::kNull;
  std::string text_;
  double number_ = 0;
};

// ---- States, kinds, options ------------------------------------------------

enum class DataSetState : uint8_t {
  kInactive, kBrowse, kEdit, kInsert, kSetKey, kCalcFields, kFilter, kNewValue,
  kInternalCalc, kBlockRead
};

enum class FieldKind : uint8_t {
  kUnknown, kString, kInteger, kFloat, kBoolean, kDate, kTime, kDateTime, kMemo
};

enum class GetMode : uint8_t { kCurrent, kNext, kPrior };
enum class GetResult : uint8_t { kOk, kBof, kEof, kError };
// The bookmark flag kept with a buffer; 0 is the current record.
enum class BookmarkFlag : uint8_t { kCurrent = 0, kBof = 1, kEof = 2, kInserted = 3 };
// What an error event asks for.
enum class DataAction : uint8_t { kFail, kAbort, kRetry };

struct LocateOptions {
  bool case_insensitive = false;
  bool partial_key = false;
};

// A bookmark's bytes; empty for none.
using Bookmark = std::vector<uint8_t>;

// ---- Field definitions and fields -----------------------------------------

struct FieldDefinition {
  std::string name;
  FieldKind kind = FieldKind::kUnknown;
  int size = 0;
  bool required = false;
  int field_no = 0;         // 1 based for data fields; 0 or less for calculated ones
  bool calculated = false;  // lives in the calculated part of the buffer
};

class DataSet;
class BlobStream;

// One field of an open dataset. Values pass through the dataset in the
// base's field format (string: zero-terminated in size + 1 bytes; integer
// 32-bit; float 64-bit; boolean 16-bit; date 32-bit day count; time 32-bit
// milliseconds; date-time 64-bit milliseconds).
class DataField {
 public:
  DataField(DataSet* dataset, const FieldDefinition& def);
  virtual ~DataField() = default;
  DataField(const DataField&) = delete;
  DataField& operator=(const DataField&) = delete;

  const std::string& FieldName() const { return name_; }      // as defined
  const std::string& DisplayName() const { return name_; }    // for messages
  FieldKind Kind() const { return kind_; }
  int Size() const { return size_; }                          // text length; number width
  int FieldNo() const { return field_no_; }                   // 1 based; <= 0 calculated
  bool Calculated() const { return calculated_; }
  DataSet& Owner() const { return *dataset_; }
  // Bytes of one value in the base's field format (0 for memo).
  int DataSize() const;
  // Offset of the flag byte inside the calculated part (calculated fields).
  int CalcOffset() const { return calc_offset_; }
  void SetCalcOffset(int offset) { calc_offset_ = offset; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }
  bool Required() const { return required_; }
  // Only field kinds that carry a size take one; see the overrides.
  virtual void SetSize(int size);

  // Called before a value is stored, and after it changed.
  std::function<void(DataField&)> OnValidate;
  std::function<void(DataField&)> OnChange;

  // ---- Reading -----------------------------------------------------------
  bool IsNull() const;
  std::string AsString() const;       // a text field: without trailing blanks
  void GetText(std::string* out) const;  // AsString into out, reusing its storage
  int32_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;  // a date number; 0 for none
  Value AsValue() const;
  // The text shown to a user.
  virtual std::string DisplayText() const;

  // ---- Writing (edit or insert state) --------------------------------------
  void SetAsString(const std::string& text);
  void SetAsInteger(int32_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double date_number);
  void SetValue(const Value& value);
  void Clear();  // no value
  // Text typed by a user.
  virtual void SetText(const std::string& text);

  // ---- Raw exchange in the base's field format ----------------------------
  // dest holds DataSize() bytes; false when the field has no value.
  bool GetData(void* dest) const;
  // src holds DataSize() bytes; nullptr stores no value.
  void SetData(const void* src);
  // Runs OnValidate.
  void Validate();

 protected:
  // Reads the value into the scratch block; false for no value.
  bool Load() const;
  const uint8_t* Scratch() const { return scratch_.data(); }
  void SetSizeValue(int size) { size_ = size; }
  void SetDateTimeValue(double date_number);

 private:
  DataSet* dataset_;
  std::string name_;
  FieldKind kind_;
  int size_;
  int field_no_;
  bool calculated_;
  bool required_;
  bool read_only_ = false;
  int calc_offset_ = 0;
  mutable std::vector<uint8_t> scratch_;
};

// The field classes of the base, one per kind.
class StringField : public DataField {
 public:
  using DataField::DataField;
};
class IntegerField : public DataField {
 public:
  using DataField::DataField;
};
class FloatField : public DataField {
 public:
  using DataField::DataField;
};
class BooleanField : public DataField {
 public:
  using DataField::DataField;
};
class DateField : public DataField {
 public:
  using DataField::DataField;
};
class TimeField : public DataField {
 public:
  using DataField::DataField;
};
class DateTimeField : public DataField {
 public:
  using DataField::DataField;
};
class MemoField : public DataField {
 public:
  using DataField::DataField;
};
class UnknownField : public DataField {
 public:
  using DataField::DataField;
};

// A byte stream over one blob (memo) field of the active record.
class BlobStream {
 public:
  enum class Mode : uint8_t { kRead, kWrite };
  virtual ~BlobStream() = default;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int32_t Seek(int32_t offset, int origin) = 0;  // 0 start, 1 current, 2 end
};

using FieldFactory = std::unique_ptr<DataField> (*)(DataSet*, const FieldDefinition&);

// ---- The dataset ---------------------------------------------------------------

class DataSet {
 public:
  using NotifyEvent = std::function<void(DataSet&)>;
  using ErrorEvent = std::function<void(DataSet&, const Exception&, DataAction&)>;

  DataSet();
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // The component's name (messages, the table's alias).
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  // ---- Opening and state ------------------------------------------------------
  bool Active() const { return state_ != DataSetState::kInactive; }
  virtual void SetActive(bool on);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  DataSetState State() const { return state_; }
  bool Modified() const { return modified_; }

  // ---- Navigation --------------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // answers the distance moved
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return !has_record_; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // ---- Editing ---------------------------------------------------------------------
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  void Cancel();
  void Delete();
  void Refresh();
  void CheckBrowseMode();  // posts or cancels pending changes

  // ---- Positions ---------------------------------------------------------------------
  Bookmark GetBookmark();
  void GotoBookmark(const Bookmark& bookmark);
  virtual bool BookmarkValid(const Bookmark& bookmark);
  virtual int CompareBookmarks(const Bookmark& a, const Bookmark& b);
  virtual int GetRecNo();
  virtual void SetRecNo(int n);
  int RecNo() { return GetRecNo(); }
  int RecordCount() { return GetRecordCount(); }

  // ---- Searching ---------------------------------------------------------------------
  // fields: one name or several separated by ";", one value each.
  virtual bool Locate(const std::string& fields, const std::vector<Value>& values,
                      LocateOptions options);
  // The values of result_fields (";"-separated) of the first record that
  // holds the key values; empty (null) when none does. The cursor stays.
  virtual std::vector<Value> Lookup(const std::string& fields, const std::vector<Value>& values,
                                    const std::string& result_fields);

  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool on) { filtered_ = on; }
  // Whether the dataset may be changed through the base.
  virtual bool CanModify() { return true; }

  // ---- Fields -----------------------------------------------------------------------
  // Case-insensitive, without allocating; raises "Field 'x' not found".
  DataField* FieldByName(std::string_view name) const;
  DataField* FindField(std::string_view name) const;  // nullptr when absent
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  DataField* Fields(int index) const { return fields_[index].get(); }
  const std::vector<FieldDefinition>& FieldDefs() const { return field_defs_; }
  // Declares a calculated field (before opening); OnCalcFields fills it.
  void AddCalculatedField(const std::string& name, FieldKind kind, int size = 0);
  virtual std::unique_ptr<BlobStream> CreateBlobStream(DataField* field, BlobStream::Mode mode);

  // ---- Events --------------------------------------------------------------------------
  NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, OnCalcFields, OnNewRecord;
  ErrorEvent OnDeleteError, OnEditError, OnPostError;

  // ---- Used by the fields ---------------------------------------------------------------
  virtual bool GetFieldData(DataField* field, void* dest);
  // A text field's value straight into out; false when the dataset leaves
  // it to GetFieldData.
  virtual bool GetFieldText(DataField* field, std::string* out);
  virtual void SetFieldData(DataField* field, const void* src);
  void FieldChanged(DataField* field);

 protected:
  // ---- Hooks, in slot order ---------------------------------------------------------
  virtual void ClearCalcFields(uint8_t* buffer);
  virtual void CloseCursor();
  virtual void DoOnNewRecord();
  virtual bool FindRecord(bool restart, bool forward);
  virtual FieldFactory GetFieldClass(FieldKind kind);
  virtual int GetRecordCount();
  // (GetRecNo above)
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalRefresh() {}
  virtual void OpenCursor();
  // (SetRecNo above)
  virtual uint8_t* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(uint8_t*& buffer) = 0;
  virtual void GetBookmarkData(const uint8_t* buffer, uint8_t* data) = 0;
  virtual BookmarkFlag GetBookmarkFlag(const uint8_t* buffer) = 0;
  virtual GetResult GetRecord(uint8_t* buffer, GetMode mode, bool check) = 0;
  virtual int GetRecordSize() = 0;
  virtual void InternalAddRecord(uint8_t* buffer, bool append) = 0;
  virtual void InternalClose() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  virtual void InternalHandleException(const std::exception& e);
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(uint8_t* buffer) = 0;
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalPost() = 0;
  virtual void InternalSetToRecord(uint8_t* buffer) = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void SetBookmarkFlag(uint8_t* buffer, BookmarkFlag flag) = 0;
  virtual void SetBookmarkData(uint8_t* buffer, const uint8_t* data) = 0;
  // (SetFieldData, BookmarkValid, CompareBookmarks above)
  virtual bool GetCurrentRecord(uint8_t* buffer);
  // (GetFieldData above)
  virtual bool IsSequenced() { return true; }
  // (Locate, Lookup, Post above)

  // ---- Services for descendants ---------------------------------------------------
  uint8_t* ActiveBuffer() const { return active_; }
  uint8_t* CalcBuffer() const { return calc_buffer_; }
  void SetCalcBuffer(uint8_t* buffer) { calc_buffer_ = buffer; }
  int CalcFieldsSize() const { return calc_fields_size_; }
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  int BlobFieldCount() const { return blob_count_; }
  void SetState(DataSetState state);
  void CheckActive() const;
  // Resynchronises the active buffer with the cursor: exact raises when the
  // cursor's record cannot be read; otherwise the nearest record is taken.
  void Resync(bool exact, bool center);
  void ResyncAny() { Resync(false, false); }
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  // The cursor no longer stands on the active buffer's record.
  void CursorPosChanged() { cursor_synced_ = false; }
  // Puts the cursor back on the active buffer's record.
  void UpdateCursorPos();
  // Runs OnCalcFields for buffer in calculate state (nothing without
  // calculated fields).
  void CalculateFields(uint8_t* buffer) {
    if (calc_fields_size_ > 0) RunCalcFields(buffer);
  }
  // Empties the active buffer: no record, before the first and after the last.
  void ClearBuffers();
  std::vector<FieldDefinition>& MutableFieldDefs() { return field_defs_; }
  void CreateFields();
  void BindFields();
  void DestroyFields();
  bool DefaultFields() const { return true; }
  // The first error event that may retry, for InternalPost and friends.
  void CheckOperation(const std::function<void()>& operation, const ErrorEvent& event);
  void CheckCanModify();
  void Fire(const NotifyEvent& event) {
    if (event) event(*this);
  }
  bool HasRecord() const { return has_record_; }
  // Typed buffer access for layouts that keep values unaligned.
  static int32_t GetInt32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void PutInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

 private:
  void OpenDataSet();
  void CloseDataSet();
  void FetchFirst(bool from_end);
  void BuildFieldIndex();
  void RunCalcFields(uint8_t* buffer);
  // FindField, inlined into both lookups.
  inline DataField* LookUpField(std::string_view name) const;
  void BeginInsert(bool append);

  std::string name_;
  DataSetState state_ = DataSetState::kInactive;
  bool eof_ = true, bof_ = true;
  bool has_record_ = false;
  bool cursor_synced_ = false;
  bool modified_ = false;
  bool filtered_ = false;
  bool inserting_append_ = false;
  uint8_t* active_ = nullptr;
  uint8_t* calc_buffer_ = nullptr;
  uint8_t* temp_ = nullptr;
  std::vector<uint8_t> saved_before_insert_;
  bool had_record_before_insert_ = false;
  int calc_fields_size_ = 0;
  int bookmark_size_ = 0;
  int blob_count_ = 0;
  std::vector<FieldDefinition> field_defs_;
  std::vector<FieldDefinition> calc_defs_;
  std::vector<std::unique_ptr<DataField>> fields_;
  // Open-addressing table of field indexes by case-folded name hash.
  std::vector<int32_t> field_slots_;
  // Each field's name case-folded, in field order.
  std::vector<std::string> folded_names_;
  uint8_t fold_[256] = {};  // letter case folding of field names

  friend class DataField;

 protected:
  // A spare buffer for Lookup and the calculated fields of a found record.
  uint8_t* TempBuffer();
};

}  // namespace tz::dataset
