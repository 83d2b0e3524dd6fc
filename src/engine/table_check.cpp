// The table checker (see table_check.h). It reads the table through the
// current Env for reading only, sharing with everyone, and trusts no number
// of the file before testing it against the file's size: the record loop
// covers only records the file holds, in pieces of bounded size.
#include "engine/table_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>

#include "engine/dbf_file.h"
#include "platform/env.h"

namespace tz::engine {

namespace {

// Upper bound on the bytes of one record piece; a piece still holds one record when rec_len is
// larger.
constexpr size_t kReadPiece = 1 << 16;

// Little-endian readers for the header's 16- and 32-bit numbers.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string N(uint64_t v) { return std::to_string(v); }

// "0x" and two upper-case hex digits: 26 gives "0x1A".
std::string Hex(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// The three header layouts the engine reads.
struct Layout {
  bool dbase2 = false;
  size_t first_slot = 32;  // offset of the first descriptor
  size_t slot = 32;        // descriptor size
  size_t name_len = 11;
  // Byte offsets of type, length and decimals within one descriptor.
  size_t type_at = 11, len_at = 16, dec_at = 17;
};

// Version 2 has 16-byte descriptors from offset 8. Versions 4 and 0x8C have 48-byte descriptors
// from 68, with 32-byte names. Every other version keeps the defaults: 32-byte descriptors from
// 32, with 11-byte names.
Layout LayoutOf(uint8_t version) {
  Layout l;
  if (version == 2) {
    l.dbase2 = true;
    l.first_slot = 8;
    l.slot = 16;
    l.type_at = 11;
    l.len_at = 12;
    l.dec_at = 15;
  } else if (version == 4 || version == 0x8C) {
    l.first_slot = 68;
    l.slot = 48;
    l.name_len = 32;
    l.type_at = 32;
    l.len_at = 33;
    l.dec_at = 34;
  }
  return l;
}

// Only these version bytes pass Header; any other ends the check at the header.
bool KnownVersion(uint8_t v) {
  return v == 2 || v == 3 || v == 4 || v == 0x83 || v == 0x8B || v == 0x8C || v == 0xF5;
}

bool IsMemoType(char t) { return t == 'M' || t == 'B' || t == 'G' || t == 'P'; }

struct Field {
  std::string name;
  char type = ' ';
  uint8_t len = 0;
  uint8_t dec = 0;
  // A field as its descriptor gives it, with its offset worked out by Header.
  uint32_t offset = 0;  // in the record; the deletion flag is byte 0
};

// Checks one descriptor; the lines begin with the field's number and name.
void CheckField(const Field& f, size_t number, ProblemList& p) {
  const std::string who = "field " + N(number) + " (" + f.name + "): ";
  const char t = f.type;
  // An unknown type ends this field's checks, because the length rules depend on the type. A
  // non-printable type byte is shown in hex.
  if (t != 'C' && t != 'D' && t != 'F' && t != 'L' && t != 'N' && !IsMemoType(t)) {
    const bool printable = static_cast<unsigned char>(t) >= 0x20 && static_cast<unsigned char>(t) < 0x7F;
    p.Add(who + "type " + (printable ? "'" + std::string(1, t) + "'" : Hex(static_cast<uint8_t>(t))) +
          " is not a field type");
    return;
  }
  bool length_ok = true;
  switch (t) {
    case 'C': length_ok = f.len >= 1; break;
    case 'D': length_ok = f.len == 8; break;
    case 'L': length_ok = f.len == 1; break;
    case 'N':
    case 'F': length_ok = f.len >= 1 && f.len <= 20; break;
    default: length_ok = f.len == 10 || f.len == 4; break;  // memo: digits or a binary number
  }
  if (!length_ok) p.Add(who + "length " + N(f.len) + " does not fit type " + std::string(1, t));
  // Decimals, when nonzero, must be fewer than the length: N with length 5 and 5 decimals is
  // reported.
  if ((t == 'N' || t == 'F') && f.dec > 0 && f.dec >= f.len)
    p.Add(who + N(f.dec) + " decimals do not fit length " + N(f.len));
}

// A memo reference as the record holds it: digits (blanks around them) in
// a field of 10, a little-endian number in a field of 4. False when the
// bytes are neither.
bool ParseMemoReference(const uint8_t* p, uint8_t len, int64_t* value) {
  // In a 4-byte field the bytes are a signed little-endian number, which is always accepted.
  if (len == 4) {
    *value = static_cast<int32_t>(Le32(p));
    return true;
  }
  // Trims blanks and zero bytes at both ends. An all-blank field yields true with 0. Example: "
  // 12    " gives 12 and " -12" gives -12; "1 2" fails at the inner blank.
  size_t b = 0, e = len;
  while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
  bool negative = false;
  if (b < e && p[b] == '-') {
    negative = true;
    ++b;
  }
  int64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  // A lone minus sign has no digits and fails.
  if (negative && b == e) return false;
  *value = negative ? -v : v;
  return true;
}

// Each byte outside 0x20..0x7E becomes '?'.
std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// Header must run and return true before Records. Records uses rec_len_, records_ and fields_,
// which Header fills, and divides by rec_len_. Header returns true only when rec_len_ covers at
// least the one-byte flag, so rec_len_ is nonzero.
class TableChecker {
 public:
  TableChecker(plat::File& file, uint64_t size, ProblemList& problems)
      : file_(file), size_(size), p_(problems) {}

  // False when the header is too broken to go on to the records.
  bool Header();
  void Records();
  bool has_memo_fields() const { return memo_fields_ > 0; }
  uint8_t version() const { return version_; }
  const std::vector<MemoReference>& references() const { return references_; }

 private:
  // True only for a full read without an error code.
  bool ReadAt(uint64_t at, void* buf, size_t n) {
    size_t got = 0;
    return file_.ReadAt(at, buf, n, &got) == 0 && got == n;
  }

  plat::File& file_;
  uint64_t size_;
  ProblemList& p_;
  uint8_t version_ = 0;
  Layout layout_;
  uint64_t header_len_ = 0;
  uint32_t rec_len_ = 0;
  uint64_t count_ = 0;    // as the header says
  uint64_t records_ = 0;  // whole records the file holds
  std::vector<Field> fields_;
  // Memo-type descriptors of any length. Only those of length 10 or 4 are parsed in Records.
  int memo_fields_ = 0;
  std::vector<MemoReference> references_;
};

bool TableChecker::Header() {
  if (size_ < 32) {
    p_.Add("header: the file has " + N(size_) + " bytes, fewer than the 32 of a table header");
    return false;
  }
  uint8_t h[32];
  if (!ReadAt(0, h, sizeof h)) {
    p_.Add("header: cannot be read");
    return false;
  }
  version_ = h[0];
  if (!KnownVersion(version_)) {
    p_.Add("header: version byte " + Hex(version_) + " is not a table version");
    return false;
  }
  layout_ = LayoutOf(version_);
  if (layout_.dbase2) {
    header_len_ = 521;
    count_ = Le16(h + 1);
    rec_len_ = Le16(h + 6);
  } else {
    header_len_ = Le16(h + 8);
    count_ = Le32(h + 4);
    rec_len_ = Le16(h + 10);
  }
  // The header length is tested against the file size before any descriptor is read, so desc never
  // reaches past the file.
  if (header_len_ > size_) {
    p_.Add("header: header length " + N(header_len_) + " exceeds the file size " + N(size_));
    return false;
  }
  // The header must reach at least one byte past the first slot, where a terminator could stand.
  if (header_len_ < layout_.first_slot + 1) {
    p_.Add("header: header length " + N(header_len_) + " leaves no room for a field");
    return false;
  }

  // The descriptors, up to the terminator 0x0D.
  std::vector<uint8_t> desc(static_cast<size_t>(header_len_ - layout_.first_slot));
  if (!ReadAt(layout_.first_slot, desc.data(), desc.size())) {
    p_.Add("header: the field descriptors cannot be read");
    return false;
  }
  bool terminated = false;
  uint32_t offset = 1;
  // Goes slot by slot. It stops at 0x0D in a slot's first byte, or at a slot that would run past
  // the header, which leaves terminated false.
  for (size_t at = 0; at < desc.size(); at += layout_.slot) {
    if (desc[at] == 0x0D) {
      terminated = true;
      break;
    }
    if (at + layout_.slot > desc.size()) break;
    const uint8_t* d = desc.data() + at;
    Field f;
    size_t n = 0;
    while (n < layout_.name_len && d[n] != 0) ++n;
    // n counts name bytes up to the first zero or name_len. The name shown keeps at most 10 of
    // them, made printable.
    f.name = Printable(d, std::min<size_t>(n, 10));
    f.type = static_cast<char>(d[layout_.type_at]);
    f.len = d[layout_.len_at];
    f.dec = d[layout_.dec_at];
    // Offsets accumulate after the deletion flag: fields of lengths 10 and 8 get offsets 1 and 11,
    // and offset ends at 19, which rec_len must equal.
    f.offset = offset;
    offset += f.len;
    const size_t number = fields_.size() + 1;
    if (n == 0) p_.Add("field " + N(number) + ": empty name");
    else if (n > 10 && layout_.name_len == 11) p_.Add("field " + N(number) + " (" + f.name + "): name not ended by a zero byte");
    for (size_t i = 0; i < std::min(n, layout_.name_len); ++i) {
      if (d[i] < 0x20) {
        p_.Add("field " + N(number) + " (" + f.name + "): control character in the name");
        break;
      }
    }
    CheckField(f, number, p_);
    if (IsMemoType(f.type)) ++memo_fields_;
    fields_.push_back(f);
  }
  if (layout_.dbase2 && !terminated && desc.size() == 512) {
    uint8_t last = 0;
    terminated = ReadAt(520, &last, 1) && last == 0x0D;
  }
  if (!terminated) p_.Add("header: the field descriptors are not ended by 0x0D");
  if (fields_.empty()) {
    p_.Add("header: no fields");
    return false;
  }
  // Duplicates are found ignoring letter case; empty names are left out of the test.
  std::set<std::string> names;
  for (const Field& f : fields_) {
    std::string upper = f.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!f.name.empty() && !names.insert(upper).second) p_.Add("header: field name " + f.name + " appears twice");
  }
  // A length differing from the fields' sum is reported, but only a record too short to hold the
  // fields stops the check.
  if (rec_len_ == 0 || offset != rec_len_) {
    p_.Add("header: record length " + N(rec_len_) + " differs from the " + N(offset) +
           " bytes of the deletion flag and the fields");
    if (rec_len_ < offset) return false;  // records would not hold the fields
  }
  // Reported for a non-dBase II table whose version byte has its top bit clear.
  if (memo_fields_ > 0 && !layout_.dbase2 && (version_ & 0x80) == 0)
    p_.Add("header: memo fields in a table whose version byte " + Hex(version_) + " names no memo file");

  // Size against count: header, the counted records, one end-of-file
  // marker. What lies after a marker in its place is not part of the table
  // (other programs pad with more markers). Without one there, the file's
  // size says how many records it holds.
  uint8_t byte = 0;
  // Common case: the full header count fits, and a 0x1A follows the last counted record. Then
  // records_ is the header count, and bytes after the marker are ignored.
  const uint64_t counted = std::min<uint64_t>(count_, (size_ - header_len_) / rec_len_);
  const uint64_t end = header_len_ + counted * rec_len_;
  if (counted == count_ && end < size_ && ReadAt(end, &byte, 1) && byte == 0x1A) {
    records_ = count_;
    return true;
  }
  // Otherwise the size decides: the data after the header, less a final 0x1A. Example: header 65,
  // rec_len 20, size 106 gives data 41. A last byte 0x1A leaves body 40, so 2 records and rest 0.
  // Any other last byte leaves rest 1, reported as a wrong marker byte.
  const uint64_t data = size_ - header_len_;
  const bool marker = data > 0 && ReadAt(size_ - 1, &byte, 1) && byte == 0x1A;
  const uint64_t body = marker ? data - 1 : data;
  records_ = body / rec_len_;
  const uint64_t rest = body % rec_len_;
  if (rest == 1 && !marker) {
    p_.Add("file: byte " + Hex(byte) + " after record " + N(records_) +
           " where the end-of-file marker 0x1A belongs");
  } else if (rest != 0) {
    p_.Add("file: " + N(rest) + " bytes after record " + N(records_) + " make no whole record");
  } else if (!marker) {
    p_.Add("file: no end-of-file marker 0x1A after the last record");
  }
  if (count_ != records_) {
    p_.Add("header: record count " + N(count_) + ", but the file holds " + N(records_) +
           " records");
  }
  return true;
}

void TableChecker::Records() {
  // Records per read. Example: rec_len 100 gives 65536/100 = 655 records per piece.
  const uint32_t per_piece = std::max<uint32_t>(1, static_cast<uint32_t>(kReadPiece / rec_len_));
  std::vector<uint8_t> buf(static_cast<size_t>(per_piece) * rec_len_);
  for (uint64_t first = 0; first < records_; first += per_piece) {
    const uint64_t n = std::min<uint64_t>(per_piece, records_ - first);
    if (!ReadAt(header_len_ + first * rec_len_, buf.data(), static_cast<size_t>(n * rec_len_))) {
      // An unreadable piece ends the pass; the records after it are not checked.
      p_.Add("record " + N(first + 1) + ": cannot be read");
      return;
    }
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* r = buf.data() + i * rec_len_;
      // Record numbers are capped at INT32_MAX to fit MemoReference.
      const int32_t recno = static_cast<int32_t>(std::min<uint64_t>(first + i + 1, INT32_MAX));
      if (r[0] != ' ' && r[0] != '*')
        p_.Add("record " + N(recno) + ": deletion flag " + Hex(r[0]) + " is neither blank nor '*'");
      if (memo_fields_ == 0) continue;
      for (const Field& f : fields_) {
        // Memo fields of other lengths were already reported by CheckField and are not parsed.
        if (!IsMemoType(f.type) || (f.len != 10 && f.len != 4)) continue;
        int64_t value = 0;
        if (!ParseMemoReference(r + f.offset, f.len, &value)) {
          p_.Add("record " + N(recno) + ", field " + f.name + ": memo reference \"" +
                 Printable(r + f.offset, f.len) + "\" is not a number");
          continue;
        }
        // 0 means no memo. A negative reference is listed by its absolute value.
        if (value != 0)
          references_.push_back({recno, f.name, static_cast<uint64_t>(value < 0 ? -value : value)});
      }
    }
  }
}

// The memo file beside the table: its stem with the extension the version
// names, in whatever letter case the disc has it.
std::string MemoFileOf(const std::string& table, uint8_t version) {
  std::string folder, name;
  plat::SplitPath(table, &folder, &name);
  // Only the last extension is dropped: "a.b.dbf" gives the stem "a.b".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return plat::ResolveCase(folder + name + "." + MemoExtension(version));
}

}  // namespace

void ProblemList::Add(const std::string& line) {
  // Past the limit, lines are only counted.
  if (lines_.size() < limit_) {
    lines_.push_back(line);
  } else {
    ++left_out_;
  }
}

std::vector<std::string> ProblemList::Take() {
  // The count line can make the list one longer than the limit. The counter is reset, so a second
  // Take adds none.
  if (left_out_ > 0) lines_.push_back(N(left_out_) + " more problems left out");
  left_out_ = 0;
  return std::move(lines_);
}

namespace {

// Opens the table file at path for a checker; false with a problem line
// when it cannot be read.
bool OpenForCheck(const std::string& path, ProblemList& problems, std::unique_ptr<plat::File>* file,
                  uint64_t* size) {
  std::string name = path;
  {
    std::string folder, base;
    plat::SplitPath(name, &folder, &base);
    // ".DBF" is added only when the base name has no dot at all.
    if (base.find('.') == std::string::npos) name += ".DBF";
  }
  name = plat::ResolveCase(plat::FullPath(name));
  // Opened for reading with no sharing denied, so a table others hold open can still be checked.
  if (uint16_t rc = plat::CurrentEnv().Open(name, plat::kModeReadDenyNone, file)) {
    problems.Add("file: cannot be opened (error " + N(rc) + ")");
    return false;
  }
  if (uint16_t rc = (*file)->Size(size)) {
    problems.Add("file: size cannot be read (error " + N(rc) + ")");
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> CheckTableHeader(const std::string& path, size_t limit) {
  ProblemList problems(limit);
  std::unique_ptr<plat::File> file;
  uint64_t size = 0;
  if (!OpenForCheck(path, problems, &file, &size)) return problems.Take();
  TableChecker checker(*file, size, problems);
  // Header's result is not needed here; every problem it found is already in the list.
  checker.Header();
  return problems.Take();
}

std::vector<std::string> CheckTable(const std::string& path, const MemoFileChecker& memo_checker,
                                    size_t limit) {
  ProblemList problems(limit);
  std::unique_ptr<plat::File> file;
  uint64_t size = 0;
  if (!OpenForCheck(path, problems, &file, &size)) return problems.Take();
  TableChecker checker(*file, size, problems);
  // Records runs only after a successful Header, which it depends on.
  if (!checker.Header()) return problems.Take();
  checker.Records();
  if (checker.has_memo_fields()) {
    // The memo path is built from the path the open file reports, so it is in the case found on
    // disc.
    const std::string memo = MemoFileOf(file->Path(), checker.version());
    // A missing memo file is reported, and the memo checker is not called.
    if (!plat::CurrentEnv().Exists(memo)) {
      problems.Add("memo file " + memo + " is missing");
    } else if (memo_checker) {
      // The memo checker's lines go into the same list, so the limit covers them too.
      memo_checker(memo, checker.version(), checker.references(),
                   [&](const std::string& line) { problems.Add(line); });
    }
  }
  return problems.Take();
}

}  // namespace tz::engine
