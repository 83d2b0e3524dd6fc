// Blob descriptors: one memo of a work area opened as a byte stream for the
// table component's blob streams. A reading descriptor serves the memo's
// bytes up to its length (a dBASE III memo up to its first 0x1A); a writing
// descriptor makes a new memo, holds the append lock until it is destroyed
// and then writes the final block header.
//
// Two conversions apply, in the order the record translation uses: when the
// work area has a translation callback the bytes pass through it a block at
// a time (blocks counted from the start of the memo, the same on reading
// and writing); and when the table's text is OEM, the first piece moved
// decides whether the stream is text (every byte printable: 32 and above,
// or 9, 10, 13, 15, 20, 21), which is then converted between the OEM and
// the ANSI code page, or binary, which is never converted.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "memo/memo.h"
#include "memo/memo_internal.h"
#include "platform/codepage.h"

namespace tz::memo {

using memo::BlobDescriptor;
using memo::MemoFileData;

namespace {

using Conversion = BlobDescriptor::Conversion;

bool Printable(unsigned char c) {
  return c >= 32 || c == 9 || c == 10 || c == 13 || c == 15 || c == 20 || c == 21;
}

// The first non-empty piece decides.
bool ConvertPiece(BlobDescriptor& d, const char* p, size_t n) {
  if (!d.oem_text || n == 0) return false;
  if (d.conversion == Conversion::kUndetermined) {
    const bool text =
        std::all_of(p, p + n, [](char c) { return Printable(static_cast<unsigned char>(c)); });
    d.conversion = text ? Conversion::kConvert : Conversion::kBinary;
  }
  return d.conversion == Conversion::kConvert;
}

// The descriptor's memo file, or nullptr (215 reported for an empty area).
MemoFileData* StreamMemo(const std::string& operation) {
  if (engine::CurrentTable() == nullptr) {
    ReportError(err::kNoDatabaseInUse, " [" + operation + "]");
    return nullptr;
  }
  return memo::CurrentMemo();
}

// Reading a memo of unknown length: scans until `upto` bytes are known to
// hold no 0x1A or the length is found (the first 0x1A or the file's end).
bool ScanUnknown(MemoFileData& m, int64_t upto, const std::string& operation) {
  BlobDescriptor& d = m.blob;
  std::vector<char> piece;
  while (d.length < 0 && d.scanned < upto) {
    piece.resize(memo::kReadPiece);
    size_t got = 0;
    if (!memo::MemoReadAt(m, d.start + static_cast<uint64_t>(d.scanned), piece.data(), piece.size(),
                          &got, operation)) {
      return false;
    }
    const auto end =
        std::find(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(got), memo::kDbt3End);
    const auto clean = static_cast<int64_t>(end - piece.begin());
    if (clean < static_cast<int64_t>(got) || got < piece.size()) {
      d.length = d.scanned + clean;
    } else {
      d.scanned += clean;
    }
  }
  return true;
}

// The memo's raw bytes [pos, pos + n) as far as the memo has them.
bool RawRead(MemoFileData& m, int64_t pos, char* out, size_t n, size_t* got,
             const std::string& operation) {
  BlobDescriptor& d = m.blob;
  *got = 0;
  if (d.length < 0 && !ScanUnknown(m, pos + static_cast<int64_t>(n), operation)) return false;
  if (d.length >= 0) {
    if (pos >= d.length) return true;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), d.length - pos));
  }
  while (*got < n) {
    const size_t want = std::min(n - *got, memo::kReadPiece);
    size_t piece = 0;
    if (!memo::MemoReadAt(m, d.start + static_cast<uint64_t>(pos) + *got, out + *got, want, &piece,
                          operation)) {
      return false;
    }
    *got += piece;
    if (piece < want) break;  // the file ends early
  }
  return true;
}

// Writes the translation buffer (translated) and empties it.
bool FlushBuffer(MemoFileData& m) {
  BlobDescriptor& d = m.blob;
  if (d.buffer_pos < 0 || d.buffer.empty()) {
    d.buffer.clear();
    d.buffer_pos = -1;
    return true;
  }
  std::vector<char> out = d.buffer;
  if (const engine::DbfHandle* h = engine::CurrentTable(); h != nullptr && h->write_translate) {
    h->write_translate(out.data(), out.size());
  }
  const bool ok = memo::MemoWriteAt(m, d.start + static_cast<uint64_t>(d.buffer_pos), out.data(),
                                    out.size(), "WriteBlobStream");
  if (!ok) d.failed = true;
  d.buffer.clear();
  d.buffer_pos = -1;
  return ok;
}

}  // namespace

void FinishBlob(MemoFileData& m) {
  BlobDescriptor& d = m.blob;
  MemoLockGuard guard(m);
  FlushBuffer(m);
  const std::string op = "DestroyBlobDescriptor";
  if (!d.failed) {
    const uint64_t length = static_cast<uint64_t>(std::max<int64_t>(d.length, 0));
    bool ok = true;
    if (m.kind == kKindDbase3) {
      ok = MemoWriteAt(m, d.start + length, &kDbt3End, 1, op);
    } else {
      if (m.kind == kKindDbase4) ok = MemoWriteAt(m, d.start + length, &kDbt4End, 1, op);
      ok = ok && WriteGroupHeaderOf(m, d.block,
                                    static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)));
    }
    if (ok && d.run_blocks > 0) {
      // Blocks of the announced size that the memo did not need go back.
      const uint64_t used = RoundUp(MemoBytes(m.kind, length), m.block_size) / m.block_size;
      const uint64_t used_blocks = std::max<uint64_t>(used, 1);
      if (d.run_blocks > used_blocks) {
        FreeBlocks(m, static_cast<uint32_t>(d.block + used_blocks),
                   static_cast<uint32_t>(d.run_blocks - used_blocks));
      }
    }
    ok = ok && WriteNextFreeBlock(m);
    if (ok) FreeReplaced(m, d.replaced);
  }
  if (UnlockMemo(m) != 0) ReportError(err::kCannotUnlockMemo, m.name + " [UpdateMemoHeader()]");
  if (uint16_t rc = m.file->Flush()) ReportError(rc, m.name + " [" + op + "]");
}

int32_t CreateBlobDescriptor(int32_t reference, BlobMode mode, int32_t size, bool oem_text) {
  const std::string op = "CreateBlobDescriptor";
  MemoFileData* m = memo::MemoInUse(op);
  if (m == nullptr) return 0;
  BlobDescriptor& d = m->blob;
  if (d.mode == BlobMode::kWrite) memo::FinishBlob(*m);  // one descriptor per work area
  d = BlobDescriptor();
  d.oem_text = oem_text;
  if (mode == BlobMode::kRead) {
    memo::MemoExtent ext;
    if (!memo::LocateMemo(*m, reference, &ext, op)) return 0;
    d.mode = BlobMode::kRead;
    d.reference = reference;
    d.start = ext.start;
    d.header_len = ext.header_len;
    d.length = ext.length;
    return reference;
  }
  if (mode != BlobMode::kWrite) return 0;
  d.header_len = m->kind == memo::kKindDbase3 ? 0 : 8;
  d.size = size > 0 ? size : -1;
  const uint64_t total = size > 0 ? memo::MemoBytes(m->kind, static_cast<uint64_t>(size)) : 0;
  if (size > 0 && !memo::CheckDiskSpace(*m, total + m->block_size, op)) return 0;
  memo::MemoLockGuard guard(*m);
  if (!memo::LockMemo(*m, op)) return 0;
  memo::Replaced replaced = memo::MeasureReplaced(*m, reference);
  uint64_t block = 0, run_blocks = 0;
  if (!memo::PlaceNewMemo(*m, total, &block, &run_blocks, op)) return 0;
  // A stream of unknown size may grow over any block after its start.
  memo::KeepApart(&replaced, block, run_blocks > 0 ? run_blocks : UINT32_MAX);
  d.mode = BlobMode::kWrite;
  d.reference = static_cast<int32_t>(block);
  d.replaced = replaced;
  d.block = block;
  d.run_blocks = run_blocks;
  d.start = block * m->block_size + d.header_len;
  d.length = 0;
  guard.Keep();  // the lock stays until the descriptor is destroyed
  return d.reference;
}

int32_t ReadBlobStream(void* buffer, int32_t count) {
  const std::string op = "ReadBlobStream";
  MemoFileData* m = StreamMemo(op);
  if (m == nullptr || m->blob.mode != BlobMode::kRead || count <= 0 || buffer == nullptr) return 0;
  BlobDescriptor& d = m->blob;
  char* out = static_cast<char*>(buffer);
  size_t moved = 0;
  const engine::DbfHandle* h = engine::CurrentTable();
  if (h->read_translate) {
    // Through the buffer, a memo block at a time.
    const int64_t bs = m->block_size;
    while (moved < static_cast<size_t>(count)) {
      const int64_t block_pos = d.position / bs * bs;
      if (d.buffer_pos != block_pos) {
        d.buffer.assign(static_cast<size_t>(bs), '\0');
        size_t got = 0;
        if (!RawRead(*m, block_pos, d.buffer.data(), d.buffer.size(), &got, op)) {
          d.buffer.clear();
          d.buffer_pos = -1;
          break;
        }
        d.buffer.resize(got);
        h->read_translate(d.buffer.data(), d.buffer.size());
        d.buffer_pos = block_pos;
      }
      const size_t off = static_cast<size_t>(d.position - block_pos);
      if (off >= d.buffer.size()) break;
      const size_t take = std::min(static_cast<size_t>(count) - moved, d.buffer.size() - off);
      std::memcpy(out + moved, d.buffer.data() + off, take);
      moved += take;
      d.position += static_cast<int64_t>(take);
    }
  } else {
    RawRead(*m, d.position, out, static_cast<size_t>(count), &moved, op);
    d.position += static_cast<int64_t>(moved);
  }
  if (ConvertPiece(d, out, moved)) plat::OemToAnsiBuf(out, moved);
  return static_cast<int32_t>(moved);
}

int32_t WriteBlobStream(const void* buffer, int32_t count) {
  const std::string op = "WriteBlobStream";
  MemoFileData* m = StreamMemo(op);
  if (m == nullptr || m->blob.mode != BlobMode::kWrite || count <= 0 || buffer == nullptr) return 0;
  BlobDescriptor& d = m->blob;
  if (d.failed) return 0;
  int64_t n = count;
  if (d.size >= 0) n = std::clamp<int64_t>(d.size - d.position, 0, n);
  if (n == 0) return 0;
  std::vector<char> data(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + n);
  if (ConvertPiece(d, data.data(), data.size())) plat::AnsiToOemBuf(data.data(), data.size());
  const engine::DbfHandle* h = engine::CurrentTable();
  if (h->write_translate) {
    const int64_t bs = m->block_size;
    size_t done = 0;
    while (done < data.size()) {
      if (d.buffer_pos >= 0 && d.position != d.buffer_pos + static_cast<int64_t>(d.buffer.size())) {
        if (!FlushBuffer(*m)) return 0;
      }
      if (d.buffer_pos < 0) d.buffer_pos = d.position;
      const int64_t boundary = (d.buffer_pos / bs + 1) * bs;
      const size_t take = std::min(data.size() - done, static_cast<size_t>(boundary - d.position));
      d.buffer.insert(d.buffer.end(), data.begin() + static_cast<ptrdiff_t>(done),
                      data.begin() + static_cast<ptrdiff_t>(done + take));
      done += take;
      d.position += static_cast<int64_t>(take);
      if (d.position == boundary && !FlushBuffer(*m)) return 0;
    }
  } else {
    if (!memo::MemoWriteAt(*m, d.start + static_cast<uint64_t>(d.position), data.data(),
                           data.size(), op)) {
      d.failed = true;
      return 0;
    }
    d.position += n;
  }
  d.length = std::max(d.length, d.position);
  return static_cast<int32_t>(n);
}

int32_t SeekBlobStream(int32_t offset, BlobOrigin origin) {
  const std::string op = "SeekBlobStream";
  MemoFileData* m = StreamMemo(op);
  if (m == nullptr || m->blob.mode == BlobMode::kNone) return 0;
  BlobDescriptor& d = m->blob;
  int64_t base = 0;
  switch (origin) {
    case BlobOrigin::kStart: base = 0; break;
    case BlobOrigin::kCurrent: base = d.position; break;
    case BlobOrigin::kEnd:
      if (d.length < 0) ScanUnknown(*m, INT64_MAX, op);  // a dBASE III memo: read to its end
      base = std::max<int64_t>(d.length, 0);
      break;
  }
  d.position = std::clamp<int64_t>(base + offset, 0, INT32_MAX);
  return static_cast<int32_t>(d.position);
}

void DestroyBlobDescriptor() {
  MemoFileData* m = memo::MemoInUse("DestroyBlobDescriptor");
  if (m == nullptr) return;
  struct Reset {
    MemoFileData* m;
    ~Reset() { m->blob = BlobDescriptor(); }
  } reset{m};
  if (m->blob.mode == BlobMode::kWrite) memo::FinishBlob(*m);
}

}  // namespace tz::memo
