// Classes: DbfHandle, FieldDef, FieldDesc.
// The DBF file: its byte layout, and the table handle through which the
// engine opens, creates, reads, writes and closes one table file.
//
// Layout (all integers little-endian, unsigned):
//   dBASE III (versions 3, 0x83, 0x8B, 0xF5): 32-byte header
//     0 version | 1..3 date of last update (year-1900, month, day)
//     4..7 record count | 8..9 header length | 10..11 record length
//     12..15 kept as read | 16..27 re-read from disc before each header write
//     28 production-index flag | 29..31 kept as read
//     then 32-byte descriptors from offset 32: 0..10 name (zero-terminated),
//     11 type, 16 length, 17 decimals; then 0x0D.
//   dBASE 7 (versions 4, 0x8C): the same header, 36 skipped bytes, then
//     48-byte descriptors from offset 68: 0..31 name, 32 type, 33 length,
//     34 decimals.
//   dBASE II (version 2): 521-byte header: 0 version | 1..2 record count |
//     3 month | 4 day | 5 year-1900 | 6..7 record length | 8..519 32 slots of
//     16 bytes (0..10 name, 11 type, 12 length, 15 decimals) | 520 0x0D.
//   Record n (from 1) at header length + (n-1) * record length: deletion flag
//   ("*" deleted, blank live), then the fields in descriptor order. One 0x1A
//   follows the last record of a table that this engine appended to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace tz::engine {

enum class DbfLayout : uint8_t { kDbase3, kDbase2, kDbase7 };

// Handle states.
enum : uint8_t {
  kDbfClosed = 0,
  kDbfUnchanged = 1,
  kDbfRewritten = 2,  // records rewritten or header flag changed
  kDbfAppended = 3,   // records appended (also after creation and Zap)
};

// One field as the engine keeps it after open.
struct FieldDesc {
  char name[11] = {};  // at most 10 characters, upper case, zero-terminated
  char type = ' ';     // C, D, F, L, M or N (B, G, P read as M)
  uint8_t len = 0;
  uint8_t dec = 0;
  uint16_t offset = 0;          // inside the raw record; the first field has 1
  uint16_t decoded_offset = 0;  // inside the decoded record; the first field has 1
};

// One field definition handed to CreateDBF.
struct FieldDef {
  std::string name;  // up to 10 characters
  char type = 'C';
  int len = 0;
  int dec = 0;
};

// Called with the record's bytes after the deletion flag.
using TranslateProc = std::function<void(char* data, size_t len)>;

// The table handle. Plain data: the operations below keep it consistent.
struct DbfHandle {
  std::string file_name;  // full path, at most 255 characters
  uint8_t header[32] = {};
  DbfLayout layout = DbfLayout::kDbase3;
  bool has_memo = false;
  bool ignore_deleted = false;
  int32_t header_len = 0;
  uint16_t rec_len = 0;
  uint8_t field_count = 0;
  std::vector<FieldDesc> fields;
  uint8_t state = kDbfClosed;
  std::vector<char> record;  // the raw current record, deletion flag included
  int32_t rec_count = 0;
  int32_t current = 0;
  bool eof = true;
  bool bof = true;
  bool oem = true;  // translate OEM on disc <-> ANSI in memory
  TranslateProc write_translate;
  TranslateProc read_translate;
  std::unique_ptr<plat::File> file;

  // Read-ahead for tables nobody else can write (opened exclusive): a block of
  // whole records starting at record cache_first. Every write of this handle
  // keeps it in step.
  bool read_ahead = false;
  std::vector<char> cache;
  int32_t cache_first = 0;
  int32_t cache_count = 0;
  int32_t last_read = 0;     // the record read last: a walk in record order reads ahead
  bool cache_whole = false;  // the block holds the whole table (read for jumps)
  int jumps = 0;             // reads not next to the one before, since the last walk
  int run = 0;               // reads in a row next to the one before (up to 2)
  bool cache_ascii = false;  // no byte above 127 in the block: nothing to convert

  uint8_t version() const { return header[0]; }
};

// The most records a table may hold here, so that the position after the
// last record is still a signed 32-bit number.
constexpr int32_t kMaxRecords = INT32_MAX - 1;

// The decoded size of a table: 1 plus the sizes of its fields' members.
uint32_t DecodedSize(const DbfHandle& h);

// Opens h.file_name (".DBF" appended when it has no extension) in the given
// DOS open mode, reads and checks the header, builds the descriptors and the
// record buffer. Result through ErrorCode; on failure nothing stays open.
void OpenDbf(DbfHandle& h, int open_mode);

// Creates a new empty table file (and its empty memo file when a field is a
// memo) and closes it again; h is left closed.
void CreateDBF(DbfHandle& h, const std::string& file_name, const std::vector<FieldDef>& defs);
void CreateDBF(const std::string& file_name, const std::vector<FieldDef>& defs);

// Reads record n into the record buffer and makes it current; false after a
// reported failure.
bool GetDbfRecord(DbfHandle& h, int32_t n);
// Asks the processor to fetch record n of the records the handle holds in
// memory into its cache ahead of the read: a walk in key order knows its
// next records steps early, and a jump through a large table would wait
// for memory at every step. Nothing when the record is not held.
inline void PrefetchRecord(const DbfHandle& h, int32_t n) {
  if (n < h.cache_first || n >= h.cache_first + h.cache_count || h.rec_len == 0) return;
  const char* p = h.cache.data() + static_cast<size_t>(n - h.cache_first) * h.rec_len;
  __builtin_prefetch(p);
  __builtin_prefetch(p + h.rec_len - 1);
}

// Writes the record buffer as record n; n above the record count appends.
bool PutDbfRecord(DbfHandle& h, int32_t n);
// Writes only the deletion flag of record n.
bool PutDeleteFlag(DbfHandle& h, int32_t n);
void WriteDbfHeader(DbfHandle& h);
// Writes the header and, after appends, the end-of-file marker when the
// table changed, without flushing; the state becomes unchanged. False after
// a reported failure (the state stays).
bool PublishDbf(DbfHandle& h);
void CommitDbf(DbfHandle& h);
void CloseDbf(DbfHandle& h);
void FlushFile(plat::File& file);

// Header byte 28 of the current work area's table.
bool HasProductionIndex();
void SetProductionIndex(bool flag);

// "FPT" for version 0xF5, "DBT" otherwise.
std::string MemoExtension(uint8_t version);
// Through the memo unit's hook; reported when the memo unit is absent.
void CreateMemoFile(const std::string& file_name, uint8_t version, uint16_t block_size,
                    const std::string& caller);

enum class TranslateDir { kRead, kWrite };
// The record translation applied to each of the byte_count / rec_len records
// of buffer (deletion flags untouched).
void TranslateRecords(TranslateDir dir, bool oem, const TranslateProc& callback, size_t byte_count,
                      size_t rec_len, char* buffer);

std::string AnsiToOemText(const std::string& text);
std::string OemToAnsiText(const std::string& text);

}  // namespace tz::engine
