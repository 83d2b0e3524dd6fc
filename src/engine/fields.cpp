// Field access and the decoded record: the field queries, the conversions
// between the raw record buffer and the decoded record (dates in the
// engine's date style, numbers as binary values), ClearRecord, and typed
// access to decoded members for callers that do not want to touch bytes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"
#include "support/byte_copy.h"
#include "support/date_style.h"
#include "support/date_conversion.h"
#include "support/helpers.h"

namespace tz::engine {

using internal::WorkArea;

namespace {

// Every byte at or below the space character counts as blank, so control characters and NUL
// padding are trimmed along with spaces.
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Moves both pointers inward in place; an all-blank range ends with b == e, which the parsers read
// as no number (0).
void TrimRange(const char*& b, const char*& e) {
  while (b < e && Blank(*b)) ++b;
  while (e > b && Blank(e[-1])) --e;
}

// The leading integer of [b, e), saturated to 32 bits; 0 when there is none.
int32_t ParseInt(const char* b, const char* e) {
  // No blanks are skipped here: callers trim the range first, and a single leading sign is the
  // only thing accepted before the digits.
  bool neg = false;
  if (b < e && (*b == '-' || *b == '+')) {
    neg = *b == '-';
    ++b;
  }
  int64_t v = 0;
  for (; b < e && *b >= '0' && *b <= '9'; ++b) {
    v = v * 10 + (*b - '0');
    // Saturating at 2^31 stops overflow on long digit runs and lets "-2147483648" negate to
    // INT32_MIN exactly; a positive 2^31 is cut to INT32_MAX below. "99999999999" gives INT32_MAX,
    // and "12.7" gives 12 because parsing stops at the point.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The leading decimal number of [b, e); 0 when there is none.
double ParseDouble(const char* b, const char* e) {
  // The '+' is dropped because std::from_chars accepts no leading plus.
  if (b < e && *b == '+') ++b;
  // Plain "-ddd.ddd" with at most 15 digits: the digits as an exact integer
  // divided by an exact power of ten is the correctly rounded value, and
  // much cheaper than the general conversion below.
  {
    static const double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = b;
    const bool neg = p < e && *p == '-';
    if (neg) ++p;
    uint64_t digits = 0;
    // frac stays -1 until a point is seen and then counts the digits after it. For "12.50" that
    // gives digits 1250, count 4 and frac 2, so the result is 1250 / 1e2 = 12.5. A second point or
    // any other character stops the loop early.
    int count = 0, frac = -1;
    for (; p < e; ++p) {
      if (*p >= '0' && *p <= '9') {
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        ++count;
        if (frac >= 0) ++frac;
      } else if (*p == '.' && frac < 0) {
        frac = 0;
      } else {
        break;
      }
    }
    // The fast path is taken only when the whole range was consumed. With 15 digits or fewer the
    // integer is exact in a double, and frac <= count keeps kTens in range; anything else, such as
    // exponents or a lone ".", falls through.
    if (p == e && count > 0 && count <= 15) {
      double v = static_cast<double>(digits);
      if (frac > 0) v /= kTens[frac];
      return neg ? -v : v;
    }
  }
  double v = 0;
  // A failed conversion, an out-of-range value or a non-finite result all answer 0. Text after the
  // longest valid prefix is ignored.
  auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(v)) return 0;
  (void)ptr;
  return v;
}

// Writes text right-aligned into dest[0, len); "*" all over when it does
// not fit.
void PutRightAligned(char* dest, size_t len, const char* text, int text_len) {
  // A negative length means snprintf failed. That case, or text longer than the field, fills the
  // whole field with asterisks.
  if (text_len < 0 || static_cast<size_t>(text_len) > len) {
    std::memset(dest, '*', len);
    return;
  }
  const size_t pad = len - static_cast<size_t>(text_len);
  std::memset(dest, ' ', pad);
  std::memcpy(dest + pad, text, static_cast<size_t>(text_len));
}

void FormatDecimal(char* dest, size_t len, int dec, double v) {
  if (!std::isfinite(v)) {
    std::memset(dest, '*', len);
    return;
  }
  // -0.0 compares equal to 0, so this assignment replaces it with +0.0 before printing.
  if (v == 0) v = 0;  // no "-0.00" in the file
  char buf[1024];
  // The width pads the result to at least len characters; a wider result is overflow. For len 8,
  // dec 2, 123456.78 prints 9 characters and the field becomes "********". Output that would not
  // fit buf also counts as a failure.
  int n = std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(len), dec, v);
  if (n >= static_cast<int>(sizeof buf)) n = -1;
  PutRightAligned(dest, len, buf, n);
}

void FormatInteger(char* dest, size_t len, int32_t v) {
  char buf[16];
  // 16 bytes hold the longest int32 text, "-2147483648" (11 characters plus NUL).
  int n = std::snprintf(buf, sizeof buf, "%d", v);
  PutRightAligned(dest, len, buf, n);
}

char StyleSeparator(int style) {
  switch (style) {
    case 0:
    case 2: return '/';
    case 3: return '-';
    default: return '.';
  }
}

// YYYYMMDD -> the display date of the current style; answers its length.
size_t DisplayDate(const char* s, char* out) {
  // s holds the 8 stored characters YYYYMMDD. A two-digit year takes characters 2 and 3, so the
  // output is at most 10 characters, which is why callers pass a 10-byte buffer.
  const bool four = FourDigitYear();
  const int style = DateStyle();
  const char sep = StyleSeparator(style);
  const char* year = four ? s : s + 2;
  const size_t ylen = four ? 4 : 2;
  const char* month = s + 4;
  const char* day = s + 6;
  size_t k = 0;
  auto put = [&](const char* p, size_t n) {
    std::memcpy(out + k, p, n);
    k += n;
  };
  auto put_sep = [&] { out[k++] = sep; };
  switch (style) {
    case 0: put(month, 2), put_sep(), put(day, 2), put_sep(), put(year, ylen); break;
    case 1: put(year, ylen), put_sep(), put(month, 2), put_sep(), put(day, 2); break;
    default: put(day, 2), put_sep(), put(month, 2), put_sep(), put(year, ylen); break;
  }
  return k;
}

// Answers empty instead of letting substr throw when from lies past the end of short date text.
std::string Part(const std::string& s, size_t from, size_t n = std::string::npos) {
  if (from >= s.size()) return std::string();
  return s.substr(from, n);
}

bool AllDigits(const std::string& s) {
  // Empty text answers false, so std::stoi below never sees an empty year.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The display date text -> the 8 stored characters.
void StoreDate(std::string text, char* dest, size_t len) {
  // Text of exactly the display length is not checked here. Other non-empty text must pass
  // CheckDateText or it is cleared, which stores a blank date.
  const size_t display = FourDigitYear() ? 10 : 8;
  if (!text.empty() && text.size() != display) {
    if (!CheckDateText(text)) text.clear();
  }
  // These separator-only masks are what DisplayDate produces from a blank stored date, so they
  // round-trip to blanks.
  static const char* const kBlankPatterns[] = {"  /  /  ",   "  /  /    ", "  -  -  ",
                                               "  -  -    ", "  .  .  ",   "  .  .    "};
  bool blank = TrimText(text).empty();
  for (const char* p : kBlankPatterns) {
    if (text == p) blank = true;
  }
  std::string stored;
  if (!blank) {
    const int style = DateStyle();
    std::string year, month, day;
    // Styles 0 and 2 and up have fixed positions, with the year from position 6 to the end; style
    // 1 puts a year of varying length first, so it is split at the separators.
    if (style == 0) {
      year = Part(text, 6), month = Part(text, 0, 2), day = Part(text, 3, 2);
    } else if (style == 1) {
      const char sep = StyleSeparator(1);
      const size_t p1 = text.find(sep);
      const size_t p2 = p1 == std::string::npos ? p1 : text.find(sep, p1 + 1);
      year = text.substr(0, p1 == std::string::npos ? text.size() : p1);
      month = p1 == std::string::npos ? "" : Part(text, p1 + 1, 2);
      day = p2 == std::string::npos ? "" : Part(text, p2 + 1, 2);
    } else {
      year = Part(text, 6), month = Part(text, 3, 2), day = Part(text, 0, 2);
    }
    // Two-digit years are widened and then zero-padded to four digits, so a widened 999 becomes
    // "0999".
    if (year.size() == 2 && AllDigits(year)) {
      year = std::to_string(WidenTwoDigitYear(std::stoi(year)));
      if (year.size() < 4) year = std::string(4 - year.size(), '0') + year;
    }
    stored = year + month + day;
  }
  // Blank-pads a short result and cuts a long one, so exactly 8 stored characters result. A blank
  // date is 8 spaces.
  stored.resize(8, ' ');
  // At most 8 characters are copied; any further bytes of a longer field are blanked.
  const size_t n = len < 8 ? len : 8;
  std::memcpy(dest, stored.data(), n);
  if (len > n) std::memset(dest + n, ' ', len - n);
}

// Field n of a, or nullptr after reporting 220 (n outside 1..count).
const FieldDesc* FieldOf(WorkArea& a, int n, const char* op) {
  // For example FieldOf(a, 0, "Field") reports "Invalid field number. [Field(0)]" and answers
  // nullptr.
  if (n < 1 || n > static_cast<int>(a.dbf.fields.size())) {
    ReportError(err::kInvalidParameter, std::string("Invalid field number. [") + op + "(" + std::to_string(n) + ")]");
    return nullptr;
  }
  return &a.dbf.fields[static_cast<size_t>(n - 1)];
}

// A field other than C from the raw record into its decoded member.
[[gnu::noinline]] void UnpackField(const FieldDesc& f, const char* src, uint8_t* dst) {
  switch (f.type) {
    case 'D': {
      char out[10];
      const size_t n = DisplayDate(src, out);
      dst[0] = static_cast<uint8_t>(n);
      std::memcpy(dst + 1, out, n);
      // The date member is a length byte followed by f.len + 2 characters, the same capacity
      // SetFieldText writes. Bytes after the display text are zeroed so no earlier value shows
      // through.
      const size_t room = static_cast<size_t>(f.len) + 2;
      if (room > n) std::memset(dst + 1 + n, 0, room - n);
      break;
    }
    case 'N':
    case 'F': {
      const char* b = src;
      const char* e = src + f.len;
      TrimRange(b, e);
      // Fields with decimals decode to a double and others to an int32. PackRecord and the typed
      // accessors branch on f.dec in the same way, so the member's layout depends on it.
      if (f.dec > 0) {
        WriteDouble(dst, ParseDouble(b, e));
      } else {
        WriteInt32(dst, ParseInt(b, e));
      }
      break;
    }
    case 'L':
      // Only the first byte decides: T, t, Y or y is true, and anything else, blank included, is
      // false. A zero-length field is false and is not read.
      dst[0] = f.len > 0 && (src[0] == 'T' || src[0] == 't' || src[0] == 'Y' || src[0] == 'y');
      break;
    // The memo field holds its block number as text. Trailing text needs no trimming, since
    // ParseInt stops at the first non-digit.
    case 'M': {
      const char* b = src;
      const char* e = src + f.len;
      while (b < e && Blank(*b)) ++b;
      WriteInt32(dst, ParseInt(b, e));
      break;
    }
    default: break;
  }
}

}  // namespace

namespace internal {

void UnpackRecord(WorkArea& a) {
  const char* rec = a.dbf.record.data();
  uint8_t* dec = a.decoded;
  // Nothing happens until a decoded buffer exists and the record has been sized.
  if (dec == nullptr || a.dbf.record.empty()) return;
  // Decoded byte 0 is the deletion flag: 1 when the raw record starts with '*'.
  dec[0] = rec[0] == '*' ? 1 : 0;
  // Character fields, the most common by far, are copied here; the others
  // are converted out of line.
  for (const FieldDesc& f : a.dbf.fields) {
    const char* src = rec + f.offset;
    uint8_t* dst = dec + f.decoded_offset;
    if (f.type == 'C') {
      // The length byte is the full field length, so trailing blanks stay part of the decoded
      // text.
      dst[0] = f.len;
      tz::CopyShort(dst + 1, src, f.len);
    } else {
      UnpackField(f, src, dst);
    }
  }
}

void PackRecord(WorkArea& a) {
  char* rec = a.dbf.record.data();
  const uint8_t* dec = a.decoded;
  if (dec == nullptr || a.dbf.record.empty()) return;
  rec[0] = dec[0] != 0 ? '*' : ' ';
  for (const FieldDesc& f : a.dbf.fields) {
    char* dst = rec + f.offset;
    const uint8_t* src = dec + f.decoded_offset;
    switch (f.type) {
      case 'C': {
        // The length byte is capped at f.len, and shorter text (for example from SetFieldText) is
        // padded with blanks.
        const size_t n = src[0] < f.len ? src[0] : f.len;
        std::memcpy(dst, src + 1, n);
        std::memset(dst + n, ' ', f.len - n);
        break;
      }
      case 'D': {
        const size_t room = static_cast<size_t>(f.len) + 2;
        // The display text is capped at the member's capacity before StoreDate turns it back into
        // YYYYMMDD.
        const size_t n = src[0] < room ? src[0] : room;
        StoreDate(std::string(reinterpret_cast<const char*>(src + 1), n), dst, f.len);
        break;
      }
      case 'N':
      case 'F':
        if (f.dec > 0) {
          FormatDecimal(dst, f.len, f.dec, ReadDouble(src));
        } else {
          FormatInteger(dst, f.len, ReadInt32(src));
        }
        break;
      case 'L':
        // Writes 'T' or 'F' in the first byte and blanks the rest of the field.
        if (f.len > 0) dst[0] = src[0] != 0 ? 'T' : 'F';
        if (f.len > 1) std::memset(dst + 1, ' ', f.len - 1u);
        break;
      case 'M': FormatInteger(dst, f.len, ReadInt32(src)); break;
      default: break;
    }
  }
}

// Blanking the raw record and unpacking it keeps both forms consistent: the flag is clear, numbers
// are 0, logicals are false and dates show as a blank mask.
void ClearRecordOf(WorkArea& a) {
  std::fill(a.dbf.record.begin(), a.dbf.record.end(), ' ');
  UnpackRecord(a);
}

bool ReadAndUnpack(WorkArea& a, int32_t n) {
  // When the read fails, the decoded record keeps its previous contents.
  if (!GetDbfRecord(a.dbf, n)) return false;
  UnpackRecord(a);
  return true;
}

}  // namespace internal

// ---- Raw member access -------------------------------------------------------

std::string ReadShortString(const uint8_t* addr) {
  if (addr == nullptr) return std::string();
  // The decoded form is a length byte followed by that many characters; a null address gives empty
  // text.
  return std::string(reinterpret_cast<const char*>(addr + 1), addr[0]);
}

void WriteShortString(uint8_t* addr, const std::string& text, size_t capacity) {
  if (addr == nullptr) return;
  // At most capacity and 255 bytes are written, with no terminator. Bytes past n keep their old
  // values; PackRecord reads only n.
  size_t n = text.size() < capacity ? text.size() : capacity;
  if (n > 255) n = 255;
  addr[0] = static_cast<uint8_t>(n);
  std::memcpy(addr + 1, text.data(), n);
}

double ReadDouble(const uint8_t* addr) {
  double v;
  // memcpy is used because decoded offsets need not be aligned for double or int32.
  std::memcpy(&v, addr, sizeof v);
  return v;
}
void WriteDouble(uint8_t* addr, double value) { std::memcpy(addr, &value, sizeof value); }
int32_t ReadInt32(const uint8_t* addr) {
  int32_t v;
  std::memcpy(&v, addr, sizeof v);
  return v;
}
void WriteInt32(uint8_t* addr, int32_t value) { std::memcpy(addr, &value, sizeof value); }
bool ReadBool(const uint8_t* addr) { return addr[0] != 0; }
void WriteBool(uint8_t* addr, bool value) { addr[0] = value ? 1 : 0; }

// ---- Field queries -------------------------------------------------------------

int FieldCount() {
  WorkArea* a = internal::InUse("FieldCount()");
  // Answers 0 when InUse yields no area.
  return a == nullptr ? 0 : static_cast<int>(a->dbf.fields.size());
}

std::string Field(int n) {
  WorkArea* a = internal::InUse("Field()");
  if (a == nullptr) return std::string();
  const FieldDesc* f = FieldOf(*a, n, "Field");
  return f == nullptr ? std::string() : std::string(f->name);
}

char FieldType(int n) {
  WorkArea* a = internal::InUse("FieldType()");
  if (a == nullptr) return ' ';
  const FieldDesc* f = FieldOf(*a, n, "FieldType");
  return f == nullptr ? ' ' : f->type;
}

int FieldLen(int n) {
  WorkArea* a = internal::InUse("FieldLen()");
  if (a == nullptr) return 0;
  const FieldDesc* f = FieldOf(*a, n, "FieldLen");
  if (f == nullptr) return 0;
  // Date fields answer the display width, 10 or 8, not the stored 8.
  if (f->type == 'D') return FourDigitYear() ? 10 : 8;
  return f->len;
}

int FieldDec(int n) {
  WorkArea* a = internal::InUse("FieldDec()");
  if (a == nullptr) return 0;
  const FieldDesc* f = FieldOf(*a, n, "FieldDec");
  return f == nullptr ? 0 : f->dec;
}

int FieldNo(const std::string& name) {
  WorkArea* a = internal::InUse("FieldNo()");
  if (a == nullptr) return 0;
  // Names compare on at most 10 characters, with trailing blanks cut and ASCII letters
  // upper-cased, so "customer_name" looks for "CUSTOMER_N". No match answers 0 without a report.
  std::string key = name.substr(0, std::min<size_t>(10, name.size()));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (size_t i = 0; i < a->dbf.fields.size(); ++i) {
    if (key == a->dbf.fields[i].name) return static_cast<int>(i + 1);
  }
  return 0;
}

namespace internal {

void MakeFieldAddresses(WorkArea& a) {
  const std::vector<FieldDesc>& fields = a.dbf.fields;
  // Slot 0 is the start of the decoded record (the deletion flag) and slot i is field i. The raw
  // pointers must be rebuilt whenever decoded or the field list changes.
  a.field_addresses.resize(fields.size() + 1);
  a.field_addresses[0] = a.decoded;
  for (size_t i = 0; i < fields.size(); ++i) {
    a.field_addresses[i + 1] = a.decoded + fields[i].decoded_offset;
  }
}

}  // namespace internal

uint8_t* FieldAddress(int n) {
  WorkArea* a = internal::InUse("FieldAddress()");
  if (a == nullptr) return nullptr;
  // Callers ask for every field of every record: the valid number is
  // answered from the table of addresses before any report is prepared.
  const std::vector<uint8_t*>& addresses = a->field_addresses;
  // Number 0 is answered here with the record start, although FieldOf rejects 0; only other
  // numbers reach the report below.
  if (n >= 0 && static_cast<size_t>(n) < addresses.size()) return addresses[static_cast<size_t>(n)];
  FieldOf(*a, n, "FieldAddress");
  return nullptr;
}

uint32_t DecodedRecordSize() {
  // Uses Current, not InUse, so no report is made; with no area the answer is 0.
  WorkArea* a = internal::Current();
  return a == nullptr ? 0 : a->decoded_size;
}

void ClearRecord() {
  WorkArea* a = internal::InUse("ClearRecord");
  if (a != nullptr) internal::ClearRecordOf(*a);
}

bool RecordDeleted() {
  WorkArea* a = internal::Current();
  // Reads the decoded flag, so it reflects the last unpacked record, not the file.
  return a != nullptr && a->decoded[0] != 0;
}

// ---- Typed field access ------------------------------------------------------------

namespace {

// Field n of the current area with its decoded member, for the typed
// accessors.
struct Member {
  const FieldDesc* field = nullptr;
  uint8_t* addr = nullptr;
};

Member MemberOf(int n, const char* op) {
  Member m;
  WorkArea* a = internal::InUse(op);
  // addr stays null when there is no area or the number is invalid; whenever addr is set, field is
  // set too.
  if (a == nullptr) return m;
  m.field = FieldOf(*a, n, op);
  if (m.field != nullptr) m.addr = a->decoded + m.field->decoded_offset;
  return m;
}

bool Numeric(const FieldDesc* f) { return f->type == 'N' || f->type == 'F'; }

}  // namespace

std::string GetFieldText(int n) {
  Member m = MemberOf(n, "GetFieldText");
  if (m.addr == nullptr) return std::string();
  const FieldDesc& f = *m.field;
  switch (f.type) {
    case 'C':
    case 'D': return ReadShortString(m.addr);
    case 'N':
    case 'F': {
      // Formats the way PackRecord stores the value and then trims, so len 8, dec 2, 3.5 answers
      // "3.50".
      std::string text(f.len, ' ');
      if (f.dec > 0) {
        FormatDecimal(text.data(), f.len, f.dec, ReadDouble(m.addr));
      } else {
        FormatInteger(text.data(), f.len, ReadInt32(m.addr));
      }
      return TrimText(text);
    }
    case 'L': return ReadBool(m.addr) ? "T" : "F";
    case 'M': return std::to_string(ReadInt32(m.addr));
    default: return std::string();
  }
}

void SetFieldText(int n, const std::string& text) {
  Member m = MemberOf(n, "SetFieldText");
  if (m.addr == nullptr) return;
  const FieldDesc& f = *m.field;
  const char* b = text.data();
  const char* e = b + text.size();
  // The trimmed range serves numbers and logicals; C and D members take the untrimmed text.
  TrimRange(b, e);
  switch (f.type) {
    case 'C': WriteShortString(m.addr, text, f.len); break;
    // Date text goes into the display member with capacity f.len + 2. PackRecord converts it
    // through StoreDate later.
    case 'D': WriteShortString(m.addr, text, static_cast<size_t>(f.len) + 2); break;
    case 'N':
    case 'F':
      if (f.dec > 0) {
        WriteDouble(m.addr, ParseDouble(b, e));
      } else {
        WriteInt32(m.addr, ParseInt(b, e));
      }
      break;
    case 'L': WriteBool(m.addr, b < e && (*b == 'T' || *b == 't' || *b == 'Y' || *b == 'y')); break;
    case 'M': WriteInt32(m.addr, ParseInt(b, e)); break;
    default: break;
  }
}

double GetFieldDouble(int n) {
  Member m = MemberOf(n, "GetFieldDouble");
  if (m.addr == nullptr || !Numeric(m.field)) return 0;
  // Integer fields widen to double exactly; other field types answer 0.
  return m.field->dec > 0 ? ReadDouble(m.addr) : ReadInt32(m.addr);
}

void SetFieldDouble(int n, double value) {
  Member m = MemberOf(n, "SetFieldDouble");
  if (m.addr == nullptr || !Numeric(m.field)) return;
  if (m.field->dec > 0) {
    WriteDouble(m.addr, value);
  } else {
    // Non-finite values become 0, fractions truncate toward zero, and results are clamped to
    // int32. For example -3.9 gives -3 and 1e12 gives INT32_MAX.
    double r = std::isfinite(value) ? std::trunc(value) : 0;
    if (r > INT32_MAX) r = INT32_MAX;
    if (r < INT32_MIN) r = INT32_MIN;
    WriteInt32(m.addr, static_cast<int32_t>(r));
  }
}

int32_t GetFieldInt(int n) {
  Member m = MemberOf(n, "GetFieldInt");
  if (m.addr == nullptr) return 0;
  // Decimal fields answer 0 rather than a rounded value.
  if ((Numeric(m.field) && m.field->dec == 0) || m.field->type == 'M') return ReadInt32(m.addr);
  return 0;
}

void SetFieldInt(int n, int32_t value) {
  Member m = MemberOf(n, "SetFieldInt");
  if (m.addr == nullptr) return;
  if (Numeric(m.field) && m.field->dec > 0) {
    // Every int32 converts to a double exactly.
    WriteDouble(m.addr, value);
  } else if (Numeric(m.field) || m.field->type == 'M') {
    WriteInt32(m.addr, value);
  }
}

bool GetFieldBool(int n) {
  Member m = MemberOf(n, "GetFieldBool");
  // Fields other than L, and invalid numbers, answer false.
  return m.addr != nullptr && m.field->type == 'L' && ReadBool(m.addr);
}

void SetFieldBool(int n, bool value) {
  Member m = MemberOf(n, "SetFieldBool");
  if (m.addr != nullptr && m.field->type == 'L') WriteBool(m.addr, value);
}

}  // namespace tz::engine
