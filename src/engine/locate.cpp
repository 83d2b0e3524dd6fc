// Search by field value: Locate, LocateField, LocateFields and Continue, and
// the raw field access Peek and Poke they (and the memo unit) use. This file
// owns the process-wide search state: the search text, the field being
// searched and the NOCASE, EXACT and CONTAINED switches.
//
// A search reads one field of one record per step straight from the file
// (for a table opened exclusive through the handle's read-ahead block) and
// compares the bytes as stored, so it needs no index and unpacks nothing
// until it finds a match; only then does it move the table with GO.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"
#include "platform/doserr.h"
#include "support/date_style.h"
#include "support/date_conversion.h"
#include "support/helpers.h"

namespace tz::engine {

using internal::WorkArea;

namespace {

// ---- Search state ----------------------------------------------------------

struct SearchState {
  std::string text;  // the value to find, in the field's stored form
  int field = 0;     // 0: no search active
  bool case_sensitive = true;
  bool exact = false;
  bool contained = false;
};

SearchState& Search() {
  static SearchState* state = new SearchState();  // lives until the process ends
  return *state;
}

// A further field that must hold its own text for a record to match
// (LocateFields with several fields). The switches are those of the search.
struct Criterion {
  int field = 0;
  std::string text;
};

enum class Outcome { kFound, kNotFound, kFailed };

// ---- Raw field access ----------------------------------------------------------

constexpr size_t kReadAheadBytes = 64 * 1024;

// Where field n lies inside a record; false for n outside 0..field count.
bool FieldRange(const DbfHandle& h, int n, size_t* offset, size_t* len) {
  if (n == 0) {
    *offset = 0;
    *len = 1;
    return h.rec_len >= 1;
  }
  if (n < 0 || n > static_cast<int>(h.fields.size())) return false;
  const FieldDesc& f = h.fields[static_cast<size_t>(n - 1)];
  *offset = f.offset;
  *len = f.len;
  return true;
}

uint64_t RecordOffset(const DbfHandle& h, int32_t r) {
  return static_cast<uint64_t>(h.header_len) +
         static_cast<uint64_t>(r - 1) * static_cast<uint64_t>(h.rec_len);
}

bool InBlock(const DbfHandle& h, int32_t r) {
  return h.cache_count > 0 && r >= h.cache_first && r - h.cache_first < h.cache_count;
}

bool NoHighBytes(const char* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

// Fills the handle's read-ahead block with the records from r on, the way
// the record reads of the table handle do, so that a search walks an
// exclusive table in large reads and the navigation after it still finds
// the block in step.
uint16_t FillBlock(DbfHandle& h, int32_t r) {
  const size_t rl = h.rec_len;
  const int32_t per_block = static_cast<int32_t>(std::max<size_t>(1, kReadAheadBytes / rl));
  const int32_t count = std::max(1, std::min(per_block, h.rec_count - r + 1));
  const size_t bytes = static_cast<size_t>(count) * rl;
  if (h.cache.size() < bytes) h.cache.resize(bytes);
  h.cache_count = 0;  // the block is invalid until the read succeeded
  size_t got = 0;
  const uint16_t rc = h.file->ReadAt(RecordOffset(h, r), h.cache.data(), bytes, &got);
  if (rc != 0) return rc;
  h.cache_first = r;
  h.cache_count = static_cast<int32_t>(got / rl);
  h.cache_ascii = NoHighBytes(h.cache.data(), static_cast<size_t>(h.cache_count) * rl);
  return 0;
}

// Reads len bytes at offset of record r (1..record count) into *out, as
// stored. Answers 0 or the failure's code; 213 when the file ends inside
// the field.
uint16_t ReadField(DbfHandle& h, size_t offset, size_t len, int32_t r, std::string* out) {
  if (!h.file) return plat::kErrInvalidHandle;
  out->resize(len);
  if (h.read_ahead) {
    if (!InBlock(h, r)) {
      const uint16_t rc = FillBlock(h, r);
      if (rc != 0) return rc;
    }
    if (InBlock(h, r)) {
      const size_t at = static_cast<size_t>(r - h.cache_first) * h.rec_len + offset;
      std::memcpy(out->data(), h.cache.data() + at, len);
      return 0;
    }
    // The record is not (fully) in the file: the direct read below says so.
  }
  size_t got = 0;
  const uint16_t rc = h.file->ReadAt(RecordOffset(h, r) + offset, out->data(), len, &got);
  if (rc != 0) return rc;
  return got < len ? 213 : 0;
}

std::string PeekContext(int n, int32_t r) {
  return "[Peek(" + std::to_string(n) + "," + std::to_string(r) + ")]";
}

void ReportReadFailure(const DbfHandle& h, uint16_t rc, int n, int32_t r) {
  ReportError(rc, "File:  " + h.file_name + "  " + PeekContext(n, r));
}

// ---- Values in stored form ---------------------------------------------------

// The date of a date number (days since 30 December 1899; the fraction is
// the time of day) as YYYYMMDD; blanks for 0 and for what is no date.
std::string DateNumberText(double value) {
  const std::string blank(8, ' ');
  if (!std::isfinite(value) || value == 0) return blank;
  const double day = std::trunc(value);
  if (day < -700000 || day > 3000000) return blank;
  // Days since 1 March of year 0, counted in 400-year eras.
  const int64_t z = static_cast<int64_t>(day) - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < 1 || y > 9999) return blank;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return buf;
}

std::string NumberAsText(double value) {
  if (!std::isfinite(value)) return std::string();
  char buf[64];
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", value);
  }
  std::string text = buf;
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = DecimalSeparator();
  return text;
}

std::string ValueText(const LocateValue& v) {
  switch (v.kind()) {
    case LocateValue::Kind::kText: return v.text();
    case LocateValue::Kind::kNumber: return NumberAsText(v.number());
    case LocateValue::Kind::kFlag: return v.flag() ? "T" : "F";
  }
  return std::string();
}

double ValueNumber(const LocateValue& v) {
  switch (v.kind()) {
    case LocateValue::Kind::kNumber: return v.number();
    case LocateValue::Kind::kFlag: return v.flag() ? 1 : 0;
    case LocateValue::Kind::kText: {
      std::string text = v.text();
      CleanNumberText(text);  // leaves the fraction after "."
      double number = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      (void)end;
      return ec == std::errc() && std::isfinite(number) ? number : 0;
    }
  }
  return 0;
}

bool ValueFlag(const LocateValue& v) {
  switch (v.kind()) {
    case LocateValue::Kind::kFlag: return v.flag();
    case LocateValue::Kind::kNumber: return v.number() != 0;
    case LocateValue::Kind::kText: {
      const std::string text = TrimLeftText(v.text());
      return !text.empty() &&
             (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
    }
  }
  return false;
}

// A number as the table stores it in field f: right-aligned to the field's
// length with its decimals. The file always holds a ".", whatever the
// engine's decimal separator is.
std::string StoredNumber(const FieldDesc& f, double value) {
  std::string text = FloatToText(f.len, f.dec, value);
  const char separator = DecimalSeparator();
  if (f.dec > 0 && separator != '.') {
    const size_t at = text.find(separator);
    if (at != std::string::npos) text[at] = '.';
  }
  return text;
}

// The search text of a value for field f.
std::string SearchText(const FieldDesc& f, const LocateValue& v) {
  switch (f.type) {
    case 'D':
      if (v.kind() == LocateValue::Kind::kNumber) return DateNumberText(v.number());
      return DateToSortText(ValueText(v));
    case 'N':
    case 'F': return StoredNumber(f, ValueNumber(v));
    case 'L': return ValueFlag(v) ? "T" : "F";
    default: return ValueText(v);  // C and M
  }
}

// Step one of a new search: trailing blanks go unless EXACT, NOCASE
// compares upper case.
std::string Prepared(std::string text, const SearchState& s) {
  if (!s.exact) text = TrimRightText(text);
  if (!s.case_sensitive) text = UpperText(text);
  return text;
}

// ---- Comparison ----------------------------------------------------------------

void UpperInPlace(std::string& text) {
  for (char& c : text) c = UpperChar(c);
}

// Whether the stored bytes of a non-memo field match. raw is used as
// working space.
bool TextMatches(std::string& raw, char type, const std::string& text, const SearchState& s) {
  if (type == 'L') {
    // A logical field matches by the truth the engine reads from it
    // (T, t, Y, y), so that a stored "Y" is found as true.
    const char c = raw.empty() ? ' ' : raw[0];
    raw.assign(1, c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F');
  }
  if (!s.exact && !s.contained && raw.size() > text.size()) raw.resize(text.size());
  if (!s.case_sensitive) UpperInPlace(raw);
  if (s.contained) return raw.find(text) != std::string::npos;
  return raw == text;
}

// The memo block number in the stored text of a memo field: "$" dropped,
// cut at the decimal separator; 0 when there is no number.
int32_t MemoReference(const std::string& raw) {
  std::string text;
  for (char c : raw) {
    if (c == DecimalSeparator()) break;
    if (c != '$') text += c;
  }
  text = TrimText(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// Whether the memo named by the stored text of a memo field contains text
// in one of its lines.
Outcome MemoMatches(const std::string& raw, const std::string& text, const SearchState& s) {
  const auto& assign = MemoHooks().AssignMemo;
  if (!assign) {
    ReportError(err::kInvalidParameter, "MEMO unit not linked in [Count/Sum/Continue]");
    return Outcome::kFailed;
  }
  const int32_t reference = MemoReference(raw);
  if (reference <= 0) return Outcome::kNotFound;
  std::unique_ptr<MemoTextSource> memo = assign(reference);
  if (!memo) return Outcome::kFailed;  // the memo unit has reported why
  std::string line;
  while (memo->ReadLine(&line)) {
    if (!s.case_sensitive) UpperInPlace(line);
    if (line.find(text) != std::string::npos) return Outcome::kFound;
  }
  return Outcome::kNotFound;
}

// Whether field n of record r holds text.
Outcome FieldMatches(WorkArea& a, int n, const std::string& text, int32_t r, std::string& raw) {
  DbfHandle& h = a.dbf;
  size_t offset = 0, len = 0;
  if (!FieldRange(h, n, &offset, &len)) return Outcome::kNotFound;
  const uint16_t rc = ReadField(h, offset, len, r, &raw);
  if (rc != 0) {
    ReportReadFailure(h, rc, n, r);
    return Outcome::kFailed;
  }
  const SearchState& s = Search();
  const char type = n == 0 ? 'C' : h.fields[static_cast<size_t>(n - 1)].type;
  if (type == 'M') return MemoMatches(raw, text, s);
  return TextMatches(raw, type, text, s) ? Outcome::kFound : Outcome::kNotFound;
}

// ---- The scan --------------------------------------------------------------------

// To the position after the last record, where dEOF holds. When every
// record is hidden GoBottom already ends there, and a SKIP from there would
// report a move past the end.
void GoEnd() {
  GoBottom();
  if (ErrorCode() == 0 && RecCount() > 0 && !dEOF()) SKIP(1);
}

// Scans from record start for the first record whose searched field, and
// every further criterion, matches. A match is made current with GO; without
// one the table goes to the end. The search stays active only when a match
// was reached: a failure on the way (reported, or raised) ends it too.
Outcome Scan(WorkArea& a, int field, int64_t start, const std::vector<Criterion>& more) {
  SearchState& s = Search();
  if (start == 1) s.text = Prepared(s.text, s);
  s.field = 0;
  const int32_t count = RecCount();
  std::string raw;
  for (int64_t r64 = std::max<int64_t>(start, 1); r64 <= count; ++r64) {
    const int32_t r = static_cast<int32_t>(r64);
    Outcome o = FieldMatches(a, field, s.text, r, raw);
    for (size_t i = 0; o == Outcome::kFound && i < more.size(); ++i) {
      o = FieldMatches(a, more[i].field, more[i].text, r, raw);
    }
    if (o == Outcome::kFailed) return o;
    if (o == Outcome::kFound) {
      GO(r);
      if (ErrorCode() != 0) return Outcome::kFailed;
      s.field = field;
      return Outcome::kFound;
    }
  }
  GoEnd();
  return Outcome::kNotFound;
}

// Goes on past matches that navigation would not show (deleted records
// while they are hidden, records the filter rejects).
Outcome SkipHidden(WorkArea& a, Outcome o, const std::vector<Criterion>& more) {
  while (o == Outcome::kFound && !IsVisible()) {
    o = Scan(a, Search().field, static_cast<int64_t>(RecNo()) + 1, more);
  }
  return o;
}

// A search from record 1 with the options of clause.
bool LocateWith(const std::string& clause, const LocateValue& value,
                const std::vector<Criterion>& more) {
  SearchState& s = Search();
  s.text.clear();
  const int field = LocateSpec(clause);
  WorkArea* a = internal::Current();
  if (field == 0 || a == nullptr) {
    s.field = 0;
    return false;
  }
  s.text = SearchText(a->dbf.fields[static_cast<size_t>(field - 1)], value);
  const Outcome o = SkipHidden(*a, Scan(*a, field, 1, more), more);
  return o == Outcome::kFound && !dEOF();
}

// The field name of a search clause and the options of the flags.
std::string FieldClause(const std::string& clause, bool case_insensitive, bool exact) {
  std::string name = TrimText(clause);
  const size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  if (case_insensitive) name += " NOCASE";
  if (exact) name += " EXACT";
  return name;
}

std::vector<std::string> SplitFields(const std::string& fields) {
  std::vector<std::string> names;
  size_t from = 0;
  while (true) {
    const size_t semi = fields.find(';', from);
    names.push_back(
        fields.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return names;
}

bool IsLockedIn(const WorkArea& a, int32_t r) {
  for (const internal::LockEntry& e : a.locks) {
    if (e.rec == r) return true;
  }
  return false;
}

}  // namespace

// ---- Public operations -----------------------------------------------------------

std::string Peek(int n, int32_t r) {
  WorkArea* a = internal::InUse("Peek");
  if (a == nullptr) return std::string();
  SetErrorCode(err::kNoError);
  DbfHandle& h = a->dbf;
  if (r > h.rec_count) internal::RefreshCount(*a);
  size_t offset = 0, len = 0;
  if (r < 1 || r > h.rec_count || !FieldRange(h, n, &offset, &len)) return std::string();
  std::string raw;
  const uint16_t rc = ReadField(h, offset, len, r, &raw);
  if (rc != 0) {
    ReportReadFailure(h, rc, n, r);
    return std::string();
  }
  return raw;
}

void Poke(const std::string& text, int n, int32_t r) {
  WorkArea* a = internal::InUse("Poke");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  std::string context = "[Poke(" + text + "," + std::to_string(n) + "," + std::to_string(r) + ")]";
  if (context.size() > 100) context.resize(100);
  if (!a->exclusive && !IsLockedIn(*a, r)) {
    ReportError(err::kRecordNotLocked, "Record not locked " + context);
    return;
  }
  DbfHandle& h = a->dbf;
  if (r > h.rec_count) internal::RefreshCount(*a);
  size_t offset = 0, len = 0;
  if (r < 1 || r > h.rec_count || !FieldRange(h, n, &offset, &len)) return;
  const size_t count = std::min(text.size(), len);
  if (count == 0) return;
  if (!h.file) {
    ReportError(plat::kErrInvalidHandle, context);
    return;
  }
  const uint16_t rc = h.file->WriteAt(RecordOffset(h, r) + offset, text.data(), count);
  if (rc != 0) {
    ReportError(rc, context);
    return;
  }
  // Keep the read-ahead block in step with the file.
  if (InBlock(h, r)) {
    const size_t at = static_cast<size_t>(r - h.cache_first) * h.rec_len + offset;
    std::memcpy(h.cache.data() + at, text.data(), count);
    if (!NoHighBytes(text.data(), count)) h.cache_ascii = false;
  }
  if (h.state != kDbfAppended) h.state = kDbfRewritten;
}

int LocateSpec(const std::string& clause) {
  if (internal::InUse("Locate/Count/Sum") == nullptr) return 0;
  SearchState& s = Search();
  std::string command = clause;
  s.case_sensitive = !ExtractOption(" NOCASE", command);
  s.exact = ExtractOption(" EXACT", command);
  s.contained = ExtractOption(" CONTAINED", command);
  if (command.empty()) {
    ReportError(err::kInvalidParameter, "No field name specified [Locate/Count/Sum]");
    return 0;
  }
  const int field = FieldNo(command);
  if (field == 0) ReportError(err::kInvalidParameter, "Unrecognized field name [Locate/Count/Sum(" + command + ")]");
  return field;
}

bool Locate(const std::string& clause, const LocateValue& value) {
  if (internal::InUse("Locate") == nullptr) return false;
  SetErrorCode(err::kNoError);
  return LocateWith(clause, value, {});
}

bool LocateField(const std::string& clause, const LocateValue& value, bool case_insensitive,
                 bool exact) {
  if (internal::InUse("LocateField") == nullptr) return false;
  SetErrorCode(err::kNoError);
  return LocateWith(FieldClause(clause, case_insensitive, exact), value, {});
}

void Continue() {
  WorkArea* a = internal::InUse("Continue");
  if (a == nullptr) return;
  SetErrorCode(err::kNoError);
  if (Search().field == 0) {
    ReportError(err::kInvalidParameter, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
    return;
  }
  const int64_t start = static_cast<int64_t>(RecNo()) + 1;
  SkipHidden(*a, Scan(*a, Search().field, start, {}), {});
}

bool LocateFields(const std::string& fields, const std::vector<LocateValue>& values,
                  bool case_insensitive, bool move, bool exact) {
  WorkArea* a = internal::InUse("LocateFields");
  if (a == nullptr) return false;
  SetErrorCode(err::kNoError);
  const int32_t former = a->dbf.current;
  const std::vector<std::string> names = SplitFields(fields);
  if (names.size() != values.size()) {
    Search().field = 0;
    ReportError(err::kInvalidParameter, "Field and value counts differ [LocateFields(" + fields + ")]");
    return false;
  }
  // The fields after the first are checked on each record where the first
  // matches; they are looked up before anything moves.
  std::vector<Criterion> more;
  for (size_t i = 1; i < names.size(); ++i) {
    const int field = LocateSpec(FieldClause(names[i], case_insensitive, exact));
    if (field == 0) {
      Search().field = 0;
      return false;
    }
    const FieldDesc& f = a->dbf.fields[static_cast<size_t>(field - 1)];
    more.push_back({field, Prepared(SearchText(f, values[i]), Search())});
  }
  const bool found = LocateWith(FieldClause(names[0], case_insensitive, exact), values[0], more);
  if (!move || !found) {
    // Back where the table was; also back to the end when it was there.
    if (!GoIfValid(former) && former > 0 && !dEOF()) GoEnd();
  }
  return found;
}

void ResetLocate() { Search() = SearchState(); }
bool LocateActive() { return Search().field != 0; }

}  // namespace tz::engine
