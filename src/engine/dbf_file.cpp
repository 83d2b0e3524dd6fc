// The DBF file level: opening and checking a table file, creating one,
// reading and writing single records, the header and the end-of-file
// marker, and the record translation between the code page on disc and the
// one in memory. Everything above reaches the file only through here.
#include "engine/dbf_file.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/error_state.h"
#include "engine/work_areas.h"
#include "platform/codepage.h"
#include "platform/doserr.h"
#include "platform/locale.h"
#include "platform/memory.h"
#include "support/helpers.h"

namespace tz::engine {

namespace {

constexpr size_t kReadAheadBytes = 64 * 1024;
// An exclusive table up to this size is held whole once it is read out of
// record order.
constexpr uint64_t kWholeTableBytes = 256ull << 20;
// A block at least this large is held in large pages where the system has them.
constexpr size_t kLargeBufferBytes = 4u << 20;
constexpr int kJumpsBeforeWhole = 8;

std::string NameAndExtension(const std::string& path) {
  std::string folder, name;
  plat::SplitPath(path, &folder, &name);
  return name;
}

bool HasExtension(const std::string& path) {
  return NameAndExtension(path).find('.') != std::string::npos;
}

std::string WithoutExtension(const std::string& path) {
  std::string folder, name;
  plat::SplitPath(path, &folder, &name);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return path;
  return folder + name.substr(0, dot);
}

bool AcceptedVersion(uint8_t v) {
  switch (v) {
    case 2:
    case 3:
    case 4:
    case 0x83:
    case 0x8B:
    case 0x8C:
    case 0xF5: return true;
    default: return false;
  }
}

bool AcceptedType(char t) {
  return t == 'C' || t == 'D' || t == 'F' || t == 'L' || t == 'M' || t == 'N';
}

uint32_t MemberSize(const FieldDesc& f) {
  switch (f.type) {
    case 'C': return 1u + f.len;
    case 'D': return 1u + f.len + 2u;
    case 'N':
    case 'F': return f.dec > 0 ? 8u : 4u;
    case 'L': return 1u;
    case 'M': return 4u;
    default: return 0u;
  }
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t RecordOffset(const DbfHandle& h, int32_t n) {
  return static_cast<uint64_t>(h.header_len) +
         static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(h.rec_len);
}

// Where the parts of one descriptor slot lie in each layout.
struct SlotLayout {
  size_t size;
  size_t name_len;
  size_t type;
  size_t len;
  size_t dec;
};
constexpr SlotLayout kSlots3 = {32, 11, 11, 16, 17};
constexpr SlotLayout kSlots7 = {48, 32, 32, 33, 34};
constexpr SlotLayout kSlots2 = {16, 11, 11, 12, 15};

// The conversion tables of the code-page pair in force, taken from the
// platform's conversion when the pair changes, and whether both directions
// keep bytes 0 to 127 as they are (true of every pair the platform offers).
// Every record read and written goes through them, so a record converts
// with table look-ups in place instead of calls into the platform.
struct CodePageTables {
  plat::CodePagePair pair{-1, -1};
  bool ascii_unchanged = false;
  uint8_t to_ansi[256] = {};
  uint8_t to_oem[256] = {};
};

const CodePageTables& Tables() {
  static CodePageTables t;
  const plat::CodePagePair pair = plat::CurrentCodePages();
  if (pair.oem != t.pair.oem || pair.ansi != t.pair.ansi) {
    char ansi[256], oem[256];
    for (int i = 0; i < 256; ++i) ansi[i] = oem[i] = static_cast<char>(i);
    plat::OemToAnsiBuf(ansi, sizeof ansi);
    plat::AnsiToOemBuf(oem, sizeof oem);
    t.ascii_unchanged = true;
    for (int i = 0; i < 256; ++i) {
      t.to_ansi[i] = static_cast<uint8_t>(ansi[i]);
      t.to_oem[i] = static_cast<uint8_t>(oem[i]);
      if (i < 128 && (t.to_ansi[i] != i || t.to_oem[i] != i)) t.ascii_unchanged = false;
    }
    t.pair = pair;
  }
  return t;
}

bool AsciiUnchanged() { return Tables().ascii_unchanged; }

// Converts the bytes of a record between the code pages. When the pair
// keeps plain ASCII as it is, only the bytes above 127 go through the table,
// found sixteen (or eight) at a time: most bytes of most records are plain
// ASCII, and this runs for every record read. len bytes from src to dst:
// the same place, or places that do not overlap.
void ConvertCodePageTo(char* dst, const char* src, size_t len, TranslateDir dir) {
  const CodePageTables& t = Tables();
  const uint8_t* map = dir == TranslateDir::kRead ? t.to_ansi : t.to_oem;
  auto* d = reinterpret_cast<uint8_t*>(dst);
  const auto* p = reinterpret_cast<const uint8_t*>(src);
  if (!t.ascii_unchanged || std::endian::native != std::endian::little || len < 8) {
    for (size_t i = 0; i < len; ++i) d[i] = map[p[i]];
    return;
  }
#if defined(__SSE2__)
  if (len >= 16) {
    // Sixteen bytes at a time: the processor names the bytes above 127 as
    // the bits of a mask, and only those go through the table.
    auto convert_mask = [&](size_t at, unsigned mask) {
      while (mask != 0) {
        const size_t k = at + static_cast<size_t>(std::countr_zero(mask));
        d[k] = map[p[k]];
        mask &= mask - 1;
      }
    };
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (d != p) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
      convert_mask(i, static_cast<unsigned>(_mm_movemask_epi8(v)));
    }
    if (i < len) {
      // The last sixteen overlap the ones before; the bytes before i are
      // done (and, converted in place, must not be converted again).
      const size_t at = len - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      if (d != p) std::memcpy(d + i, p + i, len - i);
      convert_mask(at, static_cast<unsigned>(_mm_movemask_epi8(v)) & (~0u << (i - at)));
    }
    return;
  }
#endif
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  // Byte k of a word is the k-th byte in memory (little-endian). The word
  // is stored as it is, then its bytes above 127 are put right.
  auto convert_high = [&](size_t at, uint64_t high) {
    while (high != 0) {
      const size_t k = at + static_cast<size_t>(std::countr_zero(high) >> 3);
      d[k] = map[p[k]];
      high &= high - 1;
    }
  };
  size_t i = 0;
  for (; i + 32 <= len; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    if (d != p) std::memcpy(d + i, w, 32);
    if (((w[0] | w[1] | w[2] | w[3]) & kHigh) == 0) continue;
    for (size_t k = 0; k < 4; ++k) convert_high(i + 8 * k, w[k] & kHigh);
  }
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (d != p) std::memcpy(d + i, &word, 8);
    convert_high(i, word & kHigh);
  }
  if (i < len) {
    // The last word overlaps the one before; its bytes before i are done
    // (and, converted, must not be read again from a place converted in place).
    uint64_t word;
    std::memcpy(&word, p + len - 8, 8);
    const unsigned done = static_cast<unsigned>(8 - (len - i));
    const uint64_t mask = ~uint64_t{0} << (8 * done);
    if (d != p) std::memcpy(d + i, p + i, len - i);
    convert_high(len - 8, word & kHigh & mask);
  }
}

void ConvertCodePage(char* data, size_t len, TranslateDir dir) {
  ConvertCodePageTo(data, data, len, dir);
}

void ReadTranslate(const DbfHandle& h, char* data, size_t len) {
  if (h.read_translate) h.read_translate(data, len);
  if (h.oem) ConvertCodePage(data, len, TranslateDir::kRead);
}

void WriteTranslate(const DbfHandle& h, char* data, size_t len) {
  if (h.oem) ConvertCodePage(data, len, TranslateDir::kWrite);
  if (h.write_translate) h.write_translate(data, len);
}

bool AllAscii(const char* data, size_t len) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  // A block that has a byte above 127 usually has one early: the answer is
  // known as soon as one is seen.
  for (; i + 64 <= len; i += 64) {
    uint64_t w[8];
    std::memcpy(w, data + i, 64);
    if (((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & kHigh) != 0) return false;
  }
  uint64_t any = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    any |= word;
  }
  for (; i < len; ++i) any |= static_cast<unsigned char>(data[i]);
  return (any & kHigh) == 0;
}

// Raw record read, through the read-ahead block when the handle has one.
// Answers the code; 213 when the record is only partly in the file. *ascii
// tells that the record is known to hold no byte above 127. Kept out of
// line: GetDbfRecord serves the steps of a walk from the block itself.
[[gnu::noinline]] uint16_t ReadRecordRaw(DbfHandle& h, int32_t n, bool* ascii) {
  *ascii = false;
  if (!h.file) return plat::kErrInvalidHandle;
  const size_t rl = h.rec_len;
  if (h.read_ahead) {
    // A walk in record order fills a block. Reads that keep jumping (key
    // order, Find) read the whole table once when it fits kWholeTableBytes
    // and are then served from memory; a single jump (GoTop after a walk,
    // GO) or a larger table reads just the record.
    const bool forward = n == h.last_read + 1, backward = n == h.last_read - 1;
    h.last_read = n;
    if (forward || backward) {
      h.run = std::min(h.run + 1, 2);
    } else {
      h.run = 0;
      h.jumps = std::min(h.jumps + 1, kJumpsBeforeWhole);
    }
    // Two steps in a row make a walk; a step next to a jump (the record
    // after a key found) does not.
    const bool walking = h.run >= 2;
    if (walking) h.jumps = 0;
    const bool held = n >= h.cache_first && n < h.cache_first + h.cache_count;
    const bool whole = h.cache_whole && h.cache_count > 0;
    int32_t first = 0, count = 0;
    // A walk that leaves the whole table (records appended since it was
    // read) goes back to blocks.
    if (!held && (!whole || walking)) {
      const int32_t per_block = static_cast<int32_t>(std::max<size_t>(1, kReadAheadBytes / rl));
      if (walking) {
        // Walking backwards: fill the block that ends at n.
        first = backward ? std::max(1, n - per_block + 1) : n;
        count = std::max(1, std::min(per_block, h.rec_count - first + 1));
      } else if (h.jumps >= kJumpsBeforeWhole && n >= 1 && n <= h.rec_count &&
                 static_cast<uint64_t>(h.rec_count) * rl <= kWholeTableBytes) {
        first = 1;
        count = h.rec_count;
      }
    }
    if (count > 0) {
      const size_t bytes = static_cast<size_t>(count) * rl;
      if (h.cache.capacity() < bytes && bytes >= kLargeBufferBytes) {
        h.cache.reserve(bytes);
        plat::AdviseLargeBuffer(h.cache.data(), h.cache.capacity());
      }
      if (h.cache.size() < bytes) h.cache.resize(bytes);
      size_t got = 0;
      h.cache_count = 0;
      h.cache_whole = first == 1 && count == h.rec_count && count > 1;
      uint16_t rc = h.file->ReadAt(RecordOffset(h, first), h.cache.data(), bytes, &got);
      if (rc != 0) return rc;
      h.cache_first = first;
      h.cache_count = static_cast<int32_t>(got / rl);
      h.cache_ascii = AllAscii(h.cache.data(), static_cast<size_t>(h.cache_count) * rl);
    }
    if (n >= h.cache_first && n < h.cache_first + h.cache_count) {
      std::memcpy(h.record.data(), h.cache.data() + static_cast<size_t>(n - h.cache_first) * rl,
                  rl);
      *ascii = h.cache_ascii;
      return 0;
    }
    // The record is not (fully) in the file: read it directly for the
    // ordinary outcome.
  }
  size_t got = 0;
  uint16_t rc = h.file->ReadAt(RecordOffset(h, n), h.record.data(), rl, &got);
  if (rc != 0) return rc;
  if (got < rl) return 213;
  return 0;
}

// Keeps the read-ahead block in step with a write of len bytes at offset.
void UpdateCache(DbfHandle& h, uint64_t offset, const char* data, size_t len) {
  if (h.cache_count <= 0) return;
  const uint64_t start = RecordOffset(h, h.cache_first);
  const uint64_t end = start + static_cast<uint64_t>(h.cache_count) * h.rec_len;
  if (offset + len <= start || offset >= end) return;
  uint64_t from = std::max(offset, start);
  uint64_t to = std::min<uint64_t>(offset + len, end);
  std::memcpy(h.cache.data() + (from - start), data + (from - offset), to - from);
  if (h.cache_ascii) h.cache_ascii = AllAscii(data + (from - offset), to - from);
}

// Raw record write with the translation around it; the buffer holds the
// in-memory form again afterwards.
uint16_t WriteRecordRaw(DbfHandle& h, int32_t n) {
  if (!h.file) return plat::kErrInvalidHandle;
  char* data = h.record.data();
  const size_t rl = h.rec_len;
  WriteTranslate(h, data + 1, rl - 1);
  const uint64_t offset = RecordOffset(h, n);
  uint16_t rc = h.file->WriteAt(offset, data, rl);
  if (rc == 0) UpdateCache(h, offset, data, rl);
  ReadTranslate(h, data + 1, rl - 1);
  return rc;
}

uint16_t WriteMarker(DbfHandle& h) {
  if (!h.file) return plat::kErrInvalidHandle;
  const char eof = 0x1A;
  const uint64_t offset = static_cast<uint64_t>(h.header_len) +
                          static_cast<uint64_t>(std::max(h.rec_count, 0)) * h.rec_len;
  return h.file->WriteAt(offset, &eof, 1);
}

// "<name> is not a dBASE database. (<reason>) [Use/OpenDbf]" for the header
// faults this engine refuses beyond the documented ones.
std::string BadHeaderText(const std::string& name, const std::string& reason) {
  return name + " is not a dBASE database. (" + reason + ") [Use/OpenDbf]";
}

void ResetHandle(DbfHandle& h) {
  h.file.reset();
  h.state = kDbfClosed;
  h.fields.clear();
  h.fields.shrink_to_fit();
  h.record.clear();
  h.record.shrink_to_fit();
  h.cache.clear();
  h.cache.shrink_to_fit();
  h.cache_first = 0;
  h.cache_count = 0;
  h.cache_whole = false;
  h.last_read = 0;
  h.jumps = 0;
  h.run = 0;
  h.read_ahead = false;
  h.field_count = 0;
  h.header_len = 0;
  h.rec_len = 0;
  h.rec_count = 0;
  h.current = 0;
  h.eof = true;
  h.bof = true;
  h.has_memo = false;
  h.ignore_deleted = false;
  std::memset(h.header, 0, sizeof h.header);
}

// The opening of a table file, in steps. Each step either fills in more of
// an OpeningTable or answers the refusal that ends the open; OpenDbf has
// the one failure path: close the file, then report.
struct OpeningTable {
  std::string name;        // with its extension
  std::string short_name;  // name and extension without the folder
  std::unique_ptr<plat::File> file;
  uint8_t prolog[32] = {};
  DbfLayout layout = DbfLayout::kDbase3;
  int32_t header_len = 0;
  uint16_t rec_len = 0;
  int32_t rec_count = 0;
  bool has_memo = false;
  int slots = 0;
  SlotLayout slot_layout = kSlots3;
  std::vector<uint8_t> desc;  // the descriptor slots as read
  std::vector<FieldDesc> fields;
  uint32_t fields_end = 1;  // the record offset after the last field
};

struct OpenRefusal {
  uint16_t code = 0;
  std::string message;
  // An invalid field type of a dBASE III or later header is reported
  // twice: its own text first, then "Error reading" (what a caller with
  // immediate handling off finds in the error state).
  std::string then_message;
};

using Step = std::optional<OpenRefusal>;

Step Refuse(uint16_t code, std::string message) {
  return OpenRefusal{code, std::move(message), {}};
}

Step ReadError(uint16_t rc, const std::string& name) {
  return Refuse(rc != 0 ? rc : err::kDiskReadError, "Error reading " + name + " [Use/OpenDbf]");
}

Step OpenFile(OpeningTable& t, int open_mode) {
  const uint16_t rc = plat::CurrentEnv().Open(t.name, open_mode, &t.file);
  if (rc != 0) return Refuse(rc, "Failure to open " + t.name + " [USE/OpenDbf]");
  return std::nullopt;
}

// The prolog, the layout it names, the counts and lengths, and the bytes of
// the descriptor slots.
Step ReadHeader(OpeningTable& t) {
  size_t got = 0;
  uint16_t rc = t.file->ReadAt(0, t.prolog, sizeof t.prolog, &got);
  if (rc != 0) return ReadError(rc, t.name);
  if (got < sizeof t.prolog) {
    return Refuse(
        err::kNotDbaseFile,
        t.name + " is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]");
  }
  const uint8_t version = t.prolog[0];
  if (!AcceptedVersion(version)) {
    return Refuse(err::kNotDbaseFile,
                  t.name + " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]");
  }
  if (version == 2) t.layout = DbfLayout::kDbase2;
  if (version == 4 || version == 0x8C) t.layout = DbfLayout::kDbase7;

  if (t.layout == DbfLayout::kDbase2) {
    uint64_t size = 0;
    rc = t.file->Size(&size);
    if (rc == 0 && size < 521) {
      return Refuse(
          err::kNotDbaseFile,
          t.name + " is not a dBASE database.(Header is less than 521 bytes) [Use/OpenDBF]");
    }
    t.rec_count = Get16(t.prolog + 1);
    t.rec_len = Get16(t.prolog + 6);
    t.header_len = 521;
    t.slots = 32;
    t.slot_layout = kSlots2;
    t.desc.resize(512);
    got = 0;
    if (rc == 0) rc = t.file->ReadAt(8, t.desc.data(), t.desc.size(), &got);
    if (rc != 0 || got < t.desc.size()) return ReadError(rc, t.name);
    return std::nullopt;
  }
  const bool v7 = t.layout == DbfLayout::kDbase7;
  // The header length is a signed 16-bit value; huge ones count as
  // negative and fall out of range below.
  t.header_len = static_cast<int16_t>(Get16(t.prolog + 8));
  t.slots = v7 ? (t.header_len - 68) / 48 : (t.header_len - 32) / 32;
  if (t.slots < 1 || t.slots > 255) {
    return Refuse(err::kNotDbaseFile,
                  t.short_name +
                      " is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]");
  }
  t.has_memo = (version & 0x80) != 0;
  t.rec_count = static_cast<int32_t>(Get32(t.prolog + 4));
  t.rec_len = Get16(t.prolog + 10);
  t.slot_layout = v7 ? kSlots7 : kSlots3;
  const uint64_t from = v7 ? 68 : 32;
  t.desc.resize(static_cast<size_t>(t.header_len) - from);
  got = 0;
  rc = t.file->ReadAt(from, t.desc.data(), t.desc.size(), &got);
  if (rc != 0 || got < t.desc.size()) return ReadError(rc, t.name);
  return std::nullopt;
}

// The field descriptors up to the terminator: names in upper case, binary
// and picture fields as memo fields, the record offsets.
Step ReadDescriptors(OpeningTable& t) {
  uint16_t walk_code = 0;
  bool terminated = false;
  for (int i = 0; i < t.slots; ++i) {
    const uint8_t* p = t.desc.data() + static_cast<size_t>(i) * t.slot_layout.size;
    if (p[0] == 0x0D) {
      terminated = true;
      if (i == 0) walk_code = err::kCorruptedIndex;
      break;
    }
    FieldDesc f;
    size_t n = 0;
    while (n < t.slot_layout.name_len && n < 10 && p[n] != 0) {
      char c = static_cast<char>(p[n]);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      f.name[n] = c;
      ++n;
    }
    f.name[n] = 0;
    char type = static_cast<char>(p[t.slot_layout.type]);
    if (type == 'B' || type == 'G' || type == 'P' || type == 'b' || type == 'g' || type == 'p') {
      type = 'M';
    }
    f.type = type;
    f.len = p[t.slot_layout.len];
    f.dec = p[t.slot_layout.dec];
    f.offset = static_cast<uint16_t>(std::min<uint32_t>(t.fields_end, 0xFFFF));
    t.fields_end += f.len;
    if (!AcceptedType(type)) {
      OpenRefusal refusal{err::kInvalidFieldType,
                          std::string("Field: ") + f.name + " [" + std::string(1, type) + "] in " +
                              t.name + " is not a valid field type",
                          {}};
      if (t.layout != DbfLayout::kDbase2)
        refusal.then_message = "Error reading " + t.name + " [Use/OpenDbf]";
      return refusal;
    }
    t.fields.push_back(f);
  }
  if (t.layout == DbfLayout::kDbase2) {
    // A table of all 32 fields has its terminator after the last slot.
    if (!terminated && t.desc.size() == 512) {
      uint8_t last = 0;
      size_t got = 0;
      if (t.file->ReadAt(520, &last, 1, &got) == 0 && got == 1 && last == 0x0D) terminated = true;
    }
    if (!terminated || t.fields.empty()) {
      return Refuse(
          err::kNotDbaseFile,
          t.short_name +
              " is not a dBASE database.(Number of fields is out of range) [Use/OpenDbf]");
    }
  } else if (walk_code != 0) {
    return ReadError(walk_code, t.name);
  }
  return std::nullopt;
}

// Beyond the documented checks: a header whose fields do not fit its own
// record, a date field too short for a date, or a decoded record too large
// for its 16-bit size would let a record read or the decoded record run
// past their buffers. Sets the fields' offsets in the decoded record.
Step CheckFields(OpeningTable& t) {
  for (const FieldDesc& f : t.fields) {
    if (f.type == 'D' && f.len < 8) {
      return Refuse(err::kNotDbaseFile, BadHeaderText(t.name, std::string("Date field ") + f.name +
                                                                  " is shorter than 8 bytes"));
    }
  }
  if (t.fields_end > t.rec_len) {
    return Refuse(err::kNotDbaseFile,
                  BadHeaderText(t.name, "Record length " + std::to_string(t.rec_len) +
                                            " is too short for the fields"));
  }
  uint32_t decoded = 1;
  for (FieldDesc& f : t.fields) {
    f.decoded_offset = static_cast<uint16_t>(std::min<uint32_t>(decoded, 0xFFFF));
    decoded += MemberSize(f);
  }
  if (decoded > 0xFFFF)
    return Refuse(err::kNotDbaseFile, BadHeaderText(t.name, "Record is too large"));
  return std::nullopt;
}

// The handle takes what the steps read: the record count (from the file's
// size when header correction is on), the first record as current, and
// read-ahead where nobody else may write.
void SetUp(DbfHandle& h, OpeningTable& t, int open_mode) {
  int32_t rec_count = t.rec_count;
  if (HeaderCorrection()) {
    uint64_t size = 0;
    if (t.file->Size(&size) == 0) {
      int64_t n = size > static_cast<uint64_t>(t.header_len)
                      ? static_cast<int64_t>((size - t.header_len) / t.rec_len)
                      : 0;
      rec_count = static_cast<int32_t>(std::min<int64_t>(n, kMaxRecords));
    }
  }
  rec_count = std::min(rec_count, kMaxRecords);
  std::memcpy(h.header, t.prolog, sizeof t.prolog);
  h.layout = t.layout;
  h.has_memo = t.has_memo;
  h.header_len = t.header_len;
  h.rec_len = t.rec_len;
  h.field_count = static_cast<uint8_t>(t.fields.size());
  h.fields = std::move(t.fields);
  h.record.assign(t.rec_len, ' ');
  h.rec_count = rec_count;
  if (rec_count <= 0) {
    h.current = 0;
    h.eof = h.bof = true;
  } else {
    h.current = 1;
    h.eof = h.bof = false;
  }
  const int share = open_mode & 0x70;
  h.read_ahead =
      share == plat::kShareCompat || share == plat::kShareDenyAll || share == plat::kShareDenyWrite;
  h.file = std::move(t.file);
  h.state = kDbfUnchanged;
}

}  // namespace

uint32_t DecodedSize(const DbfHandle& h) {
  uint32_t size = 1;
  for (const FieldDesc& f : h.fields) size += MemberSize(f);
  return size;
}

void OpenDbf(DbfHandle& h, int open_mode) {
  OpeningTable t;
  t.name = h.file_name;
  if (!HasExtension(t.name)) t.name += ".DBF";
  t.short_name = NameAndExtension(t.name);
  ResetHandle(h);
  h.file_name = t.name;

  Step refusal = OpenFile(t, open_mode);
  if (!refusal) refusal = ReadHeader(t);
  if (!refusal) refusal = ReadDescriptors(t);
  if (!refusal) refusal = CheckFields(t);
  if (refusal) {
    t.file.reset();
    ReportError(refusal->code, refusal->message);
    if (!refusal->then_message.empty()) ReportError(refusal->code, refusal->then_message);
    return;
  }
  SetUp(h, t, open_mode);
}

void CreateDBF(DbfHandle& h, const std::string& file_name, const std::vector<FieldDef>& defs) {
  bool memo = false;
  for (const FieldDef& d : defs) {
    char t = UpperChar(d.type);
    if (t == 'B' || t == 'G' || t == 'M' || t == 'P') memo = true;
  }
  const uint8_t version = memo ? 0x8B : 3;
  ResetHandle(h);
  if (memo && !MemoHooks().CreateMemoFile) {
    // Without the memo unit no memo file can be written: make nothing.
    ReportError(err::kInvalidParameter, "Memo unit MEMO.TPU not linked into program. [CreateDBF " + file_name + "]");
    return;
  }
  const size_t count = defs.size();
  const int32_t header_len = static_cast<int32_t>(32 * count + 33);

  bool bad = count < 1 || count > 255;
  std::vector<uint8_t> header(bad ? 33 : static_cast<size_t>(header_len), 0);
  uint32_t rec_len = 1;
  for (size_t i = 0; i < count && !bad; ++i) {
    const FieldDef& d = defs[i];
    std::string name = TrimText(d.name);
    if (name.size() > 10) name.resize(10);
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    char type = UpperChar(d.type);
    int len = d.len;
    int dec = d.dec;
    if (type == 'D') {
      len = 8;
    } else if (type == 'L') {
      len = 1;
    } else if (type != 'C' && type != 'N' && type != 'F') {
      len = 10;
    }
    if (type != 'N' && type != 'F') dec = 0;
    if (name.empty() || !AcceptedType(type) || len < 1 || len > 255 || dec < 0 || dec > 255) {
      bad = true;
      break;
    }
    uint8_t* p = header.data() + 32 + 32 * i;
    std::memcpy(p, name.data(), name.size());
    p[11] = static_cast<uint8_t>(type);
    p[16] = static_cast<uint8_t>(len);
    p[17] = static_cast<uint8_t>(dec);
    rec_len += static_cast<uint32_t>(len);
  }
  if (bad) {
    ReportError(err::kInvalidFieldType, "Invalid dBASE field definition [CreateDBF]");
    return;
  }
  header[header_len - 1] = 0x0D;
  Put16(header.data() + 8, static_cast<uint32_t>(header_len));
  Put16(header.data() + 10, rec_len);
  header[0] = version;

  std::string name = TrimText(file_name);
  if (!HasExtension(name)) name += ".DBF";
  std::unique_ptr<plat::File> file;
  uint16_t rc = plat::CurrentEnv().Create(name, plat::kModeReadWriteDenyAll, &file);
  if (rc == 0) rc = file->WriteAt(0, header.data(), header.size());
  if (rc != 0) {
    file.reset();
    ReportError(rc, "Error writing " + name + ". [CreateDbf]");
    return;
  }
  h.file_name = plat::FullPath(name);
  std::memcpy(h.header, header.data(), 32);
  h.layout = DbfLayout::kDbase3;
  h.has_memo = memo;
  h.header_len = header_len;
  h.rec_len = static_cast<uint16_t>(rec_len);
  h.field_count = static_cast<uint8_t>(count);
  h.file = std::move(file);
  h.state = kDbfAppended;
  h.rec_count = 0;
  CloseDbf(h);
  if (memo && ErrorCode() == 0) {
    CreateMemoFile(WithoutExtension(name) + ".DBT", 0x8B, 512, "CreateDbf()");
  }
}

void CreateDBF(const std::string& file_name, const std::vector<FieldDef>& defs) {
  DbfHandle h;
  CreateDBF(h, file_name, defs);
}

bool GetDbfRecord(DbfHandle& h, int32_t n) {
  if (n < 1 || n > h.rec_count) {
    ReportError(err::kBeyondRange, "Invalid record number = " + std::to_string(n) + " (" + h.file_name +
                         ")  [GetDbfRecord]");
    return false;
  }
  h.eof = false;
  h.bof = false;
  bool ascii = false;
  uint16_t rc = 0;
  const bool held = n >= h.cache_first && n < h.cache_first + h.cache_count;
  if (h.read_ahead && h.file && held &&
      ((n == h.last_read + 1 && h.run >= 2) || (h.cache_whole && n != h.last_read + 1 &&
                                                 n != h.last_read - 1))) {
    // The next step of a walk inside the block, or a jump inside the whole
    // table held (key order, Find): what ReadRecordRaw would do, without
    // its bookkeeping.
    if (n == h.last_read + 1) {
      h.jumps = 0;
    } else {
      h.run = 0;
      h.jumps = std::min(h.jumps + 1, kJumpsBeforeWhole);
    }
    h.last_read = n;
    const char* src = h.cache.data() + static_cast<size_t>(n - h.cache_first) * h.rec_len;
    if (h.oem && !h.cache_ascii && !h.read_translate) {
      // Copied and converted in one pass.
      h.record[0] = src[0];
      ConvertCodePageTo(h.record.data() + 1, src + 1, h.rec_len - 1u, TranslateDir::kRead);
      h.current = n;
      return true;
    }
    std::memcpy(h.record.data(), src, h.rec_len);
    ascii = h.cache_ascii;
  } else {
    rc = ReadRecordRaw(h, n, &ascii);
  }
  if (rc != 0) {
    if (rc == plat::kErrSeek) h.eof = true;
    ReportError(rc, "File:  " + h.file_name + "  [GetDbfRecord]");
    return false;
  }
  h.current = n;
  char* data = h.record.data() + 1;
  const size_t len = h.rec_len - 1u;
  if (h.read_translate) {
    h.read_translate(data, len);
    ascii = false;  // the callback may have brought bytes above 127
  }
  if (h.oem && (!ascii || !AsciiUnchanged())) ConvertCodePage(data, len, TranslateDir::kRead);
  return true;
}

bool PutDbfRecord(DbfHandle& h, int32_t n) {
  const bool append = n > h.rec_count;
  if (append) n = std::max(h.rec_count, 0) + 1;
  if (n < 1 || n > kMaxRecords) {
    // Record 0 or below would land in the header.
    ReportError(err::kBeyondRange, "Invalid record number = " + std::to_string(n) + " (" + h.file_name +
                         ") [Replace/Append/PutDbfRecord]");
    return false;
  }
  uint16_t rc = WriteRecordRaw(h, n);
  if (rc != 0) {
    ReportError(rc, "File:  " + h.file_name + " [Replace/Append/PutDbfRecord]");
    return false;
  }
  if (append) {
    h.rec_count = n;
    h.current = n;
    h.state = kDbfAppended;
  } else if (h.state != kDbfAppended) {
    h.state = kDbfRewritten;
  }
  return true;
}

bool PutDeleteFlag(DbfHandle& h, int32_t n) {
  uint16_t rc = plat::kErrInvalidHandle;
  if (h.file && n >= 1 && !h.record.empty()) {
    const uint64_t offset = RecordOffset(h, n);
    rc = h.file->WriteAt(offset, h.record.data(), 1);
    if (rc == 0) UpdateCache(h, offset, h.record.data(), 1);
  }
  if (rc != 0) {
    ReportError(rc, "File:  " + h.file_name + " [DeleteRec/RecallRec]");
    return false;
  }
  if (h.state != kDbfAppended) h.state = kDbfRewritten;
  return true;
}

void WriteDbfHeader(DbfHandle& h) {
  const plat::Ymd today = plat::Today();
  uint16_t rc = 0;
  if (!h.file) {
    rc = plat::kErrInvalidHandle;
  } else if (h.layout == DbfLayout::kDbase2) {
    Put16(h.header + 1, static_cast<uint32_t>(h.rec_count));
    h.header[3] = static_cast<uint8_t>(today.month);
    h.header[4] = static_cast<uint8_t>(today.day);
    h.header[5] = static_cast<uint8_t>((today.year - 1900) & 0xFF);
    rc = h.file->WriteAt(0, h.header, 8);
  } else {
    uint8_t kept[12];
    size_t got = 0;
    rc = h.file->ReadAt(16, kept, sizeof kept, &got);
    if (rc == 0) {
      std::memcpy(h.header + 16, kept, got);
      h.header[1] = static_cast<uint8_t>((today.year - 1900) & 0xFF);
      h.header[2] = static_cast<uint8_t>(today.month);
      h.header[3] = static_cast<uint8_t>(today.day);
      Put32(h.header + 4, static_cast<uint32_t>(std::max(h.rec_count, 0)));
      rc = h.file->WriteAt(0, h.header, 32);
    }
  }
  if (rc != 0) ReportError(rc, "File:  " + h.file_name + " [WriteDbfHeader]");
}

void FlushFile(plat::File& file) {
  uint16_t rc = file.Flush();
  if (rc != 0) ReportError(rc, "Unable to flush file [FlushFile]");
}

bool PublishDbf(DbfHandle& h) {
  if (h.state != kDbfRewritten && h.state != kDbfAppended) return true;
  WriteDbfHeader(h);
  if (ErrorCode() != 0) return false;  // the state stays, so a later commit or close retries
  if (h.state == kDbfAppended) {
    uint16_t rc = WriteMarker(h);
    if (rc != 0) {
      ReportError(rc, "File:  " + h.file_name + " [CommitDbf]");
      return false;
    }
  }
  h.state = kDbfUnchanged;
  return true;
}

void CommitDbf(DbfHandle& h) {
  SetErrorCode(err::kNoError);
  if (h.state != kDbfRewritten && h.state != kDbfAppended) return;
  if (PublishDbf(h)) FlushFile(*h.file);
}

void CloseDbf(DbfHandle& h) {
  SetErrorCode(err::kNoError);
  uint16_t first = 0;
  if (h.state == kDbfRewritten || h.state == kDbfAppended) {
    // With immediate handling on, a failed header write ends here; the
    // handle's owner still closes the file when it goes.
    WriteDbfHeader(h);
    first = ErrorCode();
    if (first == 0 && h.state == kDbfAppended) first = WriteMarker(h);
  }
  const std::string name = h.file_name;
  ResetHandle(h);
  h.file_name = name;
  if (first != 0) ReportError(first, "File:  " + name + " [CloseDbf(" + name + ")]");
}

std::string MemoExtension(uint8_t version) { return version == 0xF5 ? "FPT" : "DBT"; }

void CreateMemoFile(const std::string& file_name, uint8_t version, uint16_t block_size,
                    const std::string& caller) {
  // The memo unit owns the memo file layouts.
  const MemoHookTable& memo = MemoHooks();
  if (!memo.CreateMemoFile) {
    ReportError(err::kInvalidParameter, "Memo unit MEMO.TPU not linked into program. [" + caller + " " + file_name + "]");
    return;
  }
  memo.CreateMemoFile(file_name, version, block_size, caller);
}

void TranslateRecords(TranslateDir dir, bool oem, const TranslateProc& callback, size_t byte_count,
                      size_t rec_len, char* buffer) {
  if (rec_len < 1 || buffer == nullptr) return;
  const size_t records = byte_count / rec_len;
  for (size_t i = 0; i < records; ++i) {
    char* data = buffer + i * rec_len + 1;
    const size_t len = rec_len - 1;
    if (dir == TranslateDir::kRead) {
      if (callback) callback(data, len);
      if (oem) ConvertCodePage(data, len, TranslateDir::kRead);
    } else {
      if (oem) ConvertCodePage(data, len, TranslateDir::kWrite);
      if (callback) callback(data, len);
    }
  }
}

std::string AnsiToOemText(const std::string& text) { return plat::AnsiToOem(text); }
std::string OemToAnsiText(const std::string& text) { return plat::OemToAnsi(text); }

}  // namespace tz::engine
