// Classes: LocateValue, OpenOptions, ScopedArea, TableEnd.
// The work-area engine: numbered work areas holding open tables, the USE
// command, navigation with deleted records and filters, field access through
// the decoded record, editing, and byte-range locks.
//
// Every operation acts on the current work area. Failures are reported
// through the error state of error_state.h.
//
// Decoded record layout (little-endian, no padding), at FieldAddress(n):
//   deleted flag           1 byte (1 deleted, 0 live)       FieldAddress(0)
//   C of length L          1 length byte + L characters
//   D of length L          1 length byte + L + 2 bytes (the display date)
//   N/F with decimals      8-byte IEEE double
//   N/F without decimals   4-byte signed integer
//   L                      1 byte (1 true, 0 false)
//   M                      4-byte signed integer (memo block number)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/hooks.h"
#include "engine/dbf_file.h"

namespace tz::engine {

constexpr int kMaxWorkAreas = 35;   // 34 and 35 are reserved
constexpr int kUserWorkAreas = 33;  // Select accepts 1 to 33

// ---- Start-up and shut-down --------------------------------------------

// Error state, date settings, code pages, then an empty work-area table and
// empty hook tables, default open mode 66; registers EngineShutdown as the
// halt's shut-down procedure.
void EngineStartup();
// Closes work areas 34 and 35, then 1 to 33. An EDerodError while closing
// stops it and is not passed on.
void EngineShutdown();
bool EngineInitialized();
// The settings part of the start-up, for the session's shut-down: work
// area 1 current, the open modes, ANSI tables and header correction off, no
// pending translation, no search. Leaves the work areas and hooks alone.
void ResetEngineSettings();

// ---- Engine settings (process-wide) ------------------------------------

int DefaultOpenMode();
void SetDefaultOpenMode(int mode);  // 66 at start-up
int ExclusiveOpenMode();
void SetExclusiveOpenMode(int mode);  // 18 at start-up
// When not -1, USE opens with this mode instead of the one its options give.
int16_t FileOpenMode();
void SetFileOpenMode(int16_t mode);
// Off: tables opened from now on are translated OEM <-> ANSI.
bool AnsiTables();
void SetAnsiTables(bool on);
// On: OpenDbf takes the record count from the file size.
bool HeaderCorrection();
void SetHeaderCorrection(bool on);

// ---- Work areas ----------------------------------------------------------

void Select(int n);  // 0 picks the lowest empty area among 1 to 33
int WorkAreaNo();
// "name [EXCLUSIVE] [ALIAS alias]". buffer/size: the caller's decoded record
// (both or neither).
void USE(const std::string& command, void* buffer = nullptr, int size = 0);

// A table to open, given as parts rather than as command text, so that a
// path holding blanks or the words ALIAS or EXCLUSIVE names the right file.
struct OpenOptions {
  std::string path;            // ".DBF" is added when the name has no extension;
                               // letter case is resolved on disc
  bool exclusive = false;
  std::string alias;           // empty: the file's base name (upper-cased, 64 at most)
  bool read_only = false;      // ask for read access only (read-only files and discs)
  int open_mode = -1;          // explicit open mode; -1: from exclusive, read_only, settings
  int header_correction = -1;  // -1: the process setting; 0 off; 1 on, for this open
  void* buffer = nullptr;      // the caller's decoded record (both or neither)
  int size = 0;
};
// Opens a table in the current work area (closing what it held); failures
// are reported as USE reports them. USE reads its text and calls this.
void OpenTable(const OpenOptions& options);

// Makes a work area current for a scope and restores the previous one,
// for code that works on two tables at once.
class ScopedArea {
 public:
  explicit ScopedArea(int area);
  ~ScopedArea();
  ScopedArea(const ScopedArea&) = delete;
  ScopedArea& operator=(const ScopedArea&) = delete;

 private:
  int previous_;
};

void UseWithTranslation(const std::string& command, void* buffer, int size,
                        TranslateProc write_proc, TranslateProc read_proc);
void CloseArea();
void CloseAllAreas();
uint16_t ReopenArea(bool exclusive);
void RefreshRecCount();
// The index engine's block of the current work area (nullptr when the area is
// empty); *area_no receives the current work-area number.
std::unique_ptr<IndexAreaData>* IndexArea(int* area_no = nullptr);
// The memo unit's block of the current work area (nullptr when empty).
std::unique_ptr<MemoAreaData>* MemoArea();
std::string AreaFileName();
// True (after reporting 215) when the current work area is empty.
bool CheckInUse(const std::string& operation);

// Read access to any work area without selecting it (for alias-qualified
// fields and the index engine). nullptr / empty / false for an empty area or
// a number outside 1 to 35.
DbfHandle* AreaTable(int area);
uint8_t* AreaRecord(int area);  // the decoded record
std::string AreaAlias(int area);
bool AreaExclusive(int area);
// The table handle of the current work area, nullptr when empty.
DbfHandle* CurrentTable();
bool IsExclusive();  // the current table was opened for exclusive use

// ---- Navigation ------------------------------------------------------------

void GoTop();
void GoBottom();
void SKIP(int32_t n = 1);
void GO(int32_t n);
void Dbf4RawGo(int32_t n);
bool GoIfValid(int32_t n);
bool dEOF();
bool dBOF();
int32_t RecNo();
int32_t RecCount();
int RecSize();
bool SetIgnoreDel(bool flag);
// Called with the work-area number; true shows the record. An empty function
// removes the filter.
using FilterProc = std::function<bool(int work_area)>;
void Set_Filter_ToCB(FilterProc filter);
bool FilterAccepts();
// Hidden as deleted or rejected by the filter? (the index engine's walk)
bool IsVisible();
void GoFirstVisible();
void GoLastVisible();
bool LeaveInvisible();

// ---- Fields and the decoded record ---------------------------------------

int FieldCount();
std::string Field(int n);
char FieldType(int n);
int FieldLen(int n);
int FieldDec(int n);
int FieldNo(const std::string& name);
// Address of field n in the decoded record; 0 gives the deleted flag.
uint8_t* FieldAddress(int n);
uint32_t DecodedRecordSize();  // 0 when no table is open

void ClearRecord();
void Replace();
void Append();
void DeleteRec();
void RecallRec();
bool Zap();

// Typed access to members of a decoded record at an address (no alignment
// needed).
std::string ReadShortString(const uint8_t* addr);  // the length-prefixed text
// Stores text (cut to capacity characters) with its length byte.
void WriteShortString(uint8_t* addr, const std::string& text, size_t capacity);
double ReadDouble(const uint8_t* addr);
void WriteDouble(uint8_t* addr, double value);
int32_t ReadInt32(const uint8_t* addr);
void WriteInt32(uint8_t* addr, int32_t value);
bool ReadBool(const uint8_t* addr);
void WriteBool(uint8_t* addr, bool value);

// Typed access to field n of the current work area's decoded record. The
// getters answer neutral values (empty, 0, false) for a bad number or a type
// that does not fit; the setters do nothing then. A field number error is
// reported like FieldAddress does.
// C: the characters; D: the display date; N/F: the number as text as it
// would be stored (trimmed); L: "T"/"F"; M: the block number.
std::string GetFieldText(int n);
// C: cut to the field length; D: the display date (up to length + 2).
void SetFieldText(int n, const std::string& text);
double GetFieldDouble(int n);  // N, F (with or without decimals)
void SetFieldDouble(int n, double value);
int32_t GetFieldInt(int n);  // N, F without decimals, M
void SetFieldInt(int n, int32_t value);
bool GetFieldBool(int n);  // L
void SetFieldBool(int n, bool value);
bool RecordDeleted();  // the decoded deleted flag

// ---- Locking -------------------------------------------------------------

constexpr uint64_t kLockBase = 0x40000000;

bool ALock();
bool RLock();
bool IsLocked(int32_t n);
// n > 0: that record; -1 oldest; -2 most recent; -3 all.
bool UnlockRec(int32_t n);
void Unlock();
bool LockDatabase();
void UnlockDatabase();
// One non-waiting lock or unlock call; 0 or the platform's code (33 held).
uint16_t LockRange(bool release, plat::File& file, uint64_t offset, uint64_t length);
int LockState();  // 0 none, 2 append lock, 3 record locks
int RecordLockCount();

// ---- Raw record images -----------------------------------------------------
//
// For the index engine, which must be able to take back an edit whose keys it
// could not bring up to date: the table file returns byte for byte to what it
// held before the edit.

// The bytes of record n as the file holds them (no code-page translation).
// False after a reported failure (212 for a number outside 1..RecCount).
bool ReadRecordImage(int32_t n, std::string* bytes);
// Writes bytes (a whole record image, as ReadRecordImage gave it) over record
// n, then reads record n as the current record and unpacks it. False after a
// reported failure.
bool RestoreRecordImage(int32_t n, const std::string& bytes);

// The end of the table file before an append: the record count, the file
// size, the handle's state and the bytes an append of one record overwrites.
struct TableEnd {
  int32_t rec_count = 0;
  uint64_t size = 0;
  uint8_t state = 0;
  std::string tail;
  std::string header;  // the first 32 bytes of a shared table (its header follows each append)
  bool valid = false;
};
// Records the end of the current table. False after a reported failure.
bool ReadTableEnd(TableEnd* end);
// Takes back the records appended since `end` was read: the file gets its
// former size and tail bytes, the record count its former value, and the
// table stands past its last record. False after a reported failure.
bool RestoreTableEnd(const TableEnd& end);

// ---- Locate and Continue ---------------------------------------------------
//
// A search walks the records in physical order, reading only the searched
// field of each record straight from the file, and moves the table only when
// it finds a match. There is one search per process: Continue goes on with
// the field and search text of the last one.

// Field n of record r as the file holds it, without code-page translation;
// n = 0 gives the deletion flag. Empty for a record outside 1..RecCount or a
// field number outside 0..FieldCount. A failed read is reported with its
// code and " [Peek(n,r)]".
std::string Peek(int n, int32_t r);
// Writes the first bytes of text (at most the field's length; one byte for
// n = 0) into field n of record r in the file, without translation and
// without touching the record buffer. Unless the table is exclusive, record
// r must be locked (1200). Records and fields outside the table are ignored.
void Poke(const std::string& text, int n, int32_t r);

// A value to search for: a text, a number or a flag (implicit on purpose,
// so that a list of values reads {"NOVAK", 12, true}). A search converts it
// to the stored form of the searched field:
//   C, M   the text; a number written out (decimal separator of the engine);
//          a flag as "T" or "F"
//   D      a text is a display date of the current date style; a number is
//          a date number (days since 30 December 1899, 0 for none)
//   N, F   the number right-aligned to the field's length with its
//          decimals; a text is read as a number; a flag is 1 or 0
//   L      "T" or "F"; a text is true when it starts with T, t, Y or y, a
//          number when it is not 0
class LocateValue {
 public:
  enum class Kind : uint8_t { kText, kNumber, kFlag };
  LocateValue(const char* text) : kind_(Kind::kText), text_(text != nullptr ? text : "") {}
  LocateValue(std::string text) : kind_(Kind::kText), text_(std::move(text)) {}
  LocateValue(bool flag) : kind_(Kind::kFlag), flag_(flag) {}
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) LocateValue(T number)
      : kind_(Kind::kNumber), number_(static_cast<double>(number)) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  double number() const { return number_; }
  bool flag() const { return flag_; }

 private:
  Kind kind_;
  std::string text_;
  double number_ = 0;
  bool flag_ = false;
};

// "NAME [NOCASE] [EXACT] [CONTAINED]" (options as whole words after the
// name, any letter case): sets the search switches and answers the field
// number; 0 after reporting 220 for an empty or unknown name.
int LocateSpec(const std::string& clause);
// Searches from record 1 for the first visible record whose field holds the
// value, with the options of clause: a prefix of the field unless EXACT,
// anywhere in it with CONTAINED, letter case ignored with NOCASE. A memo
// field matches when a line of its memo contains the value. True when found
// (the table is on that record); otherwise the table is at the end (dEOF)
// and the search is over. A reported failure ends it without moving.
bool Locate(const std::string& clause, const LocateValue& value);
// Locate over the field named by the first word of clause (further words are
// ignored) with NOCASE and EXACT given as flags.
bool LocateField(const std::string& clause, const LocateValue& value, bool case_insensitive,
                 bool exact);
// Searches on from the record after the current one for the next visible
// match of the last search; reports 220 when no search is active.
void Continue();
// The dataset's search: fields is one name or several separated by ";",
// with one value each; a record matches when every field holds its value.
// With move false, or when nothing is found, the table returns to the record
// it was on.
bool LocateFields(const std::string& fields, const std::vector<LocateValue>& values,
                  bool case_insensitive, bool move, bool exact);
// Ends any search (for the engine's start-up).
void ResetLocate();
// A search is active (Continue has one to go on with).
bool LocateActive();

}  // namespace tz::engine
