// The memo file of a work area: opening and closing it with the table
// (through the engine's memo hooks, installed by MemoInit), locating a memo
// by its reference, the append lock, padding to a block boundary, the file
// header's next free block, block headers, and writing a whole new memo.
// The byte layouts are in memo_dbt3.cpp, memo_dbt4.cpp and memo_fpt.cpp.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "memo/memo.h"
#include "memo/memo_internal.h"
#include "platform/doserr.h"
#include "platform/env.h"

namespace tz::memo {

namespace {

// The append lock: one byte far beyond any memo data, so that it excludes
// other appenders without blocking readers.
constexpr uint64_t kMemoLockOffset = 0x40000000;
// Eleven attempts with a pause between each pair (ten pauses), so a held lock is given up after
// about half a second plus the attempts themselves.
constexpr int kLockAttempts = 11;
constexpr auto kLockPause = std::chrono::milliseconds(50);

// Anything other than 0x83 or 0xF5 reads as dBASE IV.
uint8_t KindOfVersion(uint8_t version) {
  switch (version) {
    case 0x83: return kKindDbase3;
    case 0xF5: return kKindFox;
    default: return kKindDbase4;
  }
}

}  // namespace

// FirstDataBlock and PadToBlockEnd round this up to whole blocks: a dBASE IV header takes block 0
// alone with 64-byte blocks (32 rounds up to 64), but blocks 0 and 1 with 16-byte blocks.
uint32_t HeaderBytes(uint8_t kind) {
  // dBASE III and FoxPro headers take 512 bytes; the dBASE IV header needs
  // 32 (with the free list head).
  return kind == kKindDbase4 ? 32 : 512;
}

// WriteNewMemo sizes the disk check and the block count from this: 100 bytes of dBASE IV text take
// 109 bytes, one 512-byte block.
uint64_t MemoBytes(uint8_t kind, uint64_t text_len) {
  switch (kind) {
    case kKindDbase3: return text_len + 1;  // the text and 0x1A
    case kKindFox: return 8 + text_len;     // block header and text
    default: return 8 + text_len + 1;       // block header, text and 0x1F
  }
}

// Answers null, without reporting, unless the area's memo data is this module's MemoFileData with
// an open file.
MemoFileData* CurrentMemo() {
  std::unique_ptr<engine::MemoAreaData>* slot = engine::MemoArea();
  if (slot == nullptr || !*slot) return nullptr;
  auto* m = dynamic_cast<MemoFileData*>(slot->get());
  return m != nullptr && m->file ? m : nullptr;
}

// Like CurrentMemo, but reports why there is none: no table in the area, or a table without an
// open memo file.
MemoFileData* MemoInUse(const std::string& operation) {
  if (engine::CurrentTable() == nullptr) {
    ReportError(err::kNoDatabaseInUse, " [" + operation + "]");
    return nullptr;
  }
  MemoFileData* m = CurrentMemo();
  if (m == nullptr)
    ReportError(err::kNoMemoField, engine::AreaFileName() + " No Memo Field [" + operation + "]");
  return m;
}

// The error text names the file and the current record number.
std::string BadAddressText(const MemoFileData& m, const std::string& operation) {
  return m.name + " Record # " + std::to_string(engine::RecNo()) + " [" + operation + "]";
}

// Turns a nonzero platform code into a reported error naming the file and operation; *size stays 0
// on failure.
bool MemoFileSize(MemoFileData& m, uint64_t* size, const std::string& operation) {
  *size = 0;
  if (uint16_t rc = m.file->Size(size)) {
    ReportError(rc, m.name + " [" + operation + "]");
    return false;
  }
  return true;
}

// A read past the end of the file succeeds with *got short of n, so callers check got themselves.
bool MemoReadAt(MemoFileData& m, uint64_t offset, void* buf, size_t n, size_t* got,
                const std::string& operation) {
  *got = 0;
  if (uint16_t rc = m.file->ReadAt(offset, buf, n, got)) {
    ReportError(rc, m.name + " [" + operation + "]");
    return false;
  }
  return true;
}

// A zero-length write succeeds without touching the file.
bool MemoWriteAt(MemoFileData& m, uint64_t offset, const void* buf, size_t n,
                 const std::string& operation) {
  if (n == 0) return true;
  if (uint16_t rc = m.file->WriteAt(offset, buf, n)) {
    ReportError(rc, m.name + " [" + operation + "]");
    return false;
  }
  return true;
}

// Turns a field reference into an extent. The offset must lie before the last byte of the file:
// with 512-byte blocks and 1024 bytes, block 1 (offset 512) passes and block 2 (offset 1024) is an
// invalid address. FoxPro files use their own block header; elsewhere a block beginning FF FF 08
// 00 is read as dBASE IV even in a dBASE III file, and anything else as text up to 0x1A.
bool LocateMemo(MemoFileData& m, int32_t reference, MemoExtent* ext, const std::string& operation) {
  *ext = MemoExtent();
  // A negative reference is a memo written the dBASE III way.
  const uint64_t block = reference < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(reference))
                                       : static_cast<uint64_t>(reference);
  if (block == 0) {
    ext->length = 0;  // the empty memo
    return true;
  }
  uint64_t size = 0;
  if (!MemoFileSize(m, &size, operation)) return false;
  const uint64_t offset = block * m.block_size;
  // The size < 1 test keeps size - 1 from wrapping around on an empty file.
  if (size < 1 || offset >= size - 1) {
    ReportError(err::kInvalidMemoAddress, BadAddressText(m, operation));
    return false;
  }
  uint8_t first[8];
  size_t got = 0;
  if (!MemoReadAt(m, offset, first, sizeof first, &got, operation)) return false;
  bool ok = true;
  if (m.kind == kKindFox) {
    ok = FptMemoExtent(first, got, offset, size, ext);
  } else if (IsDbt4Memo(first, got)) {
    ok = Dbt4MemoExtent(first, got, offset, size, ext);
  } else {
    Dbt3MemoExtent(offset, ext);
  }
  if (!ok) {
    ReportError(err::kInvalidMemoAddress, BadAddressText(m, operation));
    return false;
  }
  ext->block = block;
  return true;
}

// Streams the extent to sink in pieces of at most kReadPiece bytes. A sink answering false stops
// the read, and the answer is still true; only a failed read answers false. With a known length it
// stops after that many bytes; with -1 it passes each piece's bytes up to the first 0x1A.
bool ReadMemoPieces(MemoFileData& m, const MemoExtent& ext,
                    const std::function<bool(const char*, size_t)>& sink,
                    const std::string& operation) {
  if (ext.length == 0) return true;
  std::vector<char> piece(kReadPiece);
  uint64_t at = ext.start;
  int64_t left = ext.length;  // -1: up to the first 0x1A
  while (left != 0) {
    const size_t want =
        left < 0 ? kReadPiece : static_cast<size_t>(std::min<int64_t>(left, kReadPiece));
    size_t got = 0;
    if (!MemoReadAt(m, at, piece.data(), want, &got, operation)) return false;
    // A file shorter than the stored length ends the memo early without an error.
    if (got == 0) return true;  // the end of the file
    if (left < 0) {
      const auto end =
          std::find(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(got), kDbt3End);
      const size_t n = static_cast<size_t>(end - piece.begin());
      if (n > 0 && !sink(piece.data(), n)) return true;
      // The end byte was in this piece; bytes after it are not read.
      if (n < got) return true;
    } else {
      if (!sink(piece.data(), got)) return true;
      left -= static_cast<int64_t>(got);
    }
    at += got;
  }
  return true;
}

// Only a shared table needs the lock; exclusive use or no table makes LockMemo succeed without
// locking.
bool LockingInUse() { return engine::CurrentTable() != nullptr && !engine::IsExclusive(); }

// m.locked makes a second call a no-op, so WriteNewMemo and the PlaceNewMemo it calls share one
// lock, which one UnlockMemo releases.
bool LockMemo(MemoFileData& m, const std::string& operation) {
  if (m.locked || !LockingInUse()) return true;
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    if (m.file->Lock(kMemoLockOffset, 1) == 0) {
      m.locked = true;
      return true;
    }
    if (attempt < kLockAttempts) std::this_thread::sleep_for(kLockPause);
  }
  ReportError(err::kCannotLockMemo, m.name + " [" + operation + "]");
  return false;
}

// The flag is cleared before the unlock, so a failed unlock is reported by the caller but is not
// retried by a later call.
uint16_t UnlockMemo(MemoFileData& m) {
  if (!m.locked) return 0;
  m.locked = false;
  return m.file->Unlock(kMemoLockOffset, 1);
}

// Pads with zeros to a block boundary at or past the header and answers that offset, where an
// appended memo starts, or -1 after a reported failure. New dBASE IV file, 64-byte blocks, 24
// bytes: max(64, 64) = 64, so 40 zeros are written. FoxPro, 512-byte blocks, 1000 bytes: 1024, so
// 24 zeros are written.
int64_t PadToBlockEnd(MemoFileData& m, const std::string& operation) {
  uint64_t size = 0;
  if (!MemoFileSize(m, &size, operation)) return -1;
  // A new dBASE III file: its first memo goes over the end byte.
  if (m.kind == kKindDbase3 && Dbt3IsNewFile(size)) return 512;
  const uint64_t bs = m.block_size;
  const uint64_t end = std::max(RoundUp(size, bs), RoundUp(HeaderBytes(m.kind), bs));
  if (end > size) {
    const std::vector<char> zeros(end - size, '\0');
    if (!MemoWriteAt(m, size, zeros.data(), zeros.size(), operation)) return -1;
  }
  return static_cast<int64_t>(end);
}

// The next free block into the header; answers the platform's code.
uint16_t StoreNextFreeBlock(MemoFileData& m) {
  uint64_t size = 0;
  if (uint16_t rc = m.file->Size(&size)) return rc;
  // File size in blocks, rounded up: 1300 bytes of 512-byte blocks gives 3. FoxPro stores it
  // big-endian, the others little-endian, both at offset 0.
  const uint64_t next = std::min<uint64_t>(RoundUp(size, m.block_size) / m.block_size, UINT32_MAX);
  uint8_t b[4];
  if (m.kind == kKindFox) {
    Put32BE(b, static_cast<uint32_t>(next));
  } else {
    Put32LE(b, static_cast<uint32_t>(next));
  }
  return m.file->WriteAt(0, b, sizeof b);
}

bool WriteNextFreeBlock(MemoFileData& m) {
  if (StoreNextFreeBlock(m) != 0) {
    ReportError(plat::kErrWriteFault, " [UpdateMemoHeader()]");
    return false;
  }
  return true;
}

// dBASE III memos have no block header, so nothing is written.
bool WriteGroupHeaderOf(MemoFileData& m, uint64_t block, uint32_t length) {
  if (m.kind == kKindDbase3) return true;
  uint8_t gh[8];
  if (m.kind == kKindFox) {
    FptGroupHeader(gh, length);
  } else {
    Dbt4GroupHeader(gh, length);
  }
  if (m.file->WriteAt(block * m.block_size, gh, sizeof gh) != 0) {
    ReportError(plat::kErrWriteFault, " [WriteGroupHeader()]");
    return false;
  }
  return true;
}

// Records the dBASE IV memo a rewrite replaces, so that its blocks can be freed afterwards. Other
// layouts, the empty memo and a block that does not read as a dBASE IV memo give count 0, which
// frees nothing.
Replaced MeasureReplaced(MemoFileData& m, int32_t reference) {
  Replaced r;
  if (m.kind != kKindDbase4 || reference == 0) return r;
  const uint64_t block = reference < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(reference))
                                       : static_cast<uint64_t>(reference);
  uint32_t count = 0;
  if (Dbt4MemoBlocks(m, block, &count)) r = Replaced{block, count};
  return r;
}

// FreeBlocks' answer is not passed on: when it fails the blocks just stay out of the list.
void FreeReplaced(MemoFileData& m, const Replaced& replaced) {
  if (replaced.count == 0) return;
  // Still the memo that was measured (nobody freed or reused it since)?
  uint32_t count = 0;
  if (!Dbt4MemoBlocks(m, replaced.block, &count) || count != replaced.count) return;
  FreeBlocks(m, static_cast<uint32_t>(replaced.block), replaced.count);
}

// Forgets the replaced memo when the new memo's blocks overlap it. Replaced {10, 3} and a new memo
// at block 12 for 2 blocks: 10 < 14 and 12 < 13, so nothing will be freed.
void KeepApart(Replaced* replaced, uint64_t block, uint64_t blocks) {
  if (replaced->count > 0 && replaced->block < block + blocks &&
      block < replaced->block + replaced->count) {
    *replaced = Replaced();
  }
}

// For callers that had WriteNewMemo hand the replaced memo back (free_now false): frees it under
// the append lock, reporting a failed unlock.
void ReleaseReplaced(MemoFileData& m, const Replaced& replaced, const std::string& operation) {
  if (replaced.count == 0) return;
  MemoLockGuard guard(m);
  if (!LockMemo(m, operation)) return;
  FreeReplaced(m, replaced);
  if (UnlockMemo(m) != 0) ReportError(err::kCannotUnlockMemo, m.name + " [" + operation + "]");
}

// Chooses the block for a new memo while holding the append lock. A usable free list is tried
// first, first fit, and the run leaves the list before anything is written; *run_blocks > 0 tells
// the caller the block came from a run. Otherwise the memo goes at the padded end of the file.
bool PlaceNewMemo(MemoFileData& m, uint64_t total_bytes, uint64_t* block, uint64_t* run_blocks,
                  const std::string& operation) {
  *block = 0;
  *run_blocks = 0;
  if (!LockMemo(m, operation)) return false;
  if (total_bytes > 0 && FreeListUsable(m)) {
    // 109 bytes with 512-byte blocks: one block.
    const uint64_t blocks = RoundUp(total_bytes, m.block_size) / m.block_size;
    RunChoice choice;
    bool failed = false;
    if (blocks <= UINT32_MAX && FindFreeRun(m, static_cast<uint32_t>(blocks), &choice, &failed)) {
      if (!TakeFreeRun(m, choice, static_cast<uint32_t>(blocks))) return false;
      *block = choice.block;
      *run_blocks = blocks;
      return true;
    }
    // Only a failed read stops here; a damaged list or one without a large enough run falls
    // through to appending.
    if (failed) return false;
  }
  const int64_t end = PadToBlockEnd(m, operation);
  if (end < 0) return false;
  *block = static_cast<uint64_t>(end) / m.block_size;
  // References are stored as 32-bit signed numbers, so a larger block is treated as a full disk.
  if (*block > static_cast<uint64_t>(INT32_MAX)) {
    // A reference must fit the table's memo field.
    ReportError(err::kDiskFull, m.name + " [" + operation + "]");
    return false;
  }
  return true;
}

bool CheckDiskSpace(MemoFileData& m, uint64_t bytes, const std::string& operation) {
  uint64_t free_bytes = 0;
  // When the free space cannot be read the write goes ahead.
  if (plat::CurrentEnv().DiskFree(m.name, &free_bytes) != 0) return true;  // unknown: try
  if (bytes > free_bytes) {
    ReportError(err::kDiskFull, m.name + " [" + operation + "]");
    return false;
  }
  return true;
}

// Writes text as a new memo and answers its block in *reference. The old memo is measured before
// placing, the text and end byte go after the header space, then the block header, then the file
// header's next free block. Only after that is the old memo freed, either now (free_now) or by the
// caller through *replaced.
bool WriteNewMemo(MemoFileData& m, const std::string& text, int32_t replaced_ref, bool free_now,
                  const std::string& operation, int32_t* reference, Replaced* replaced) {
  *reference = 0;
  if (replaced != nullptr) *replaced = Replaced();
  const uint64_t header_len = m.kind == kKindDbase3 ? 0 : 8;
  // Leaves room for the block header and end byte, so the stored length, text size + 8, fits 32
  // bits.
  if (text.size() > UINT32_MAX - 16) {
    ReportError(err::kDiskFull, m.name + " [" + operation + "]");
    return false;
  }
  std::string data = text;
  if (m.kind == kKindDbase3) data += kDbt3End;
  if (m.kind == kKindDbase4) data += kDbt4End;
  const uint64_t total = MemoBytes(m.kind, text.size());
  // One spare block covers the padding to a block boundary.
  if (!CheckDiskSpace(m, total + m.block_size, operation)) return false;

  MemoLockGuard guard(m);
  if (!LockMemo(m, operation)) return false;
  Replaced old = MeasureReplaced(m, replaced_ref);
  uint64_t block = 0, run_blocks = 0;
  if (!PlaceNewMemo(m, total, &block, &run_blocks, operation)) return false;
  KeepApart(&old, block, RoundUp(total, m.block_size) / m.block_size);
  // Text first, then the block header; the && skips the header when the text write fails.
  const bool written =
      MemoWriteAt(m, block * m.block_size + header_len, data.data(), data.size(), operation) &&
      WriteGroupHeaderOf(m, block, static_cast<uint32_t>(text.size()));
  if (!written) {
    // The run goes back to the list; blocks at the end stay unused.
    if (run_blocks > 0)
      FreeBlocks(m, static_cast<uint32_t>(block), static_cast<uint32_t>(run_blocks));
    return false;
  }
  if (!WriteNextFreeBlock(m)) return false;
  // Freed while the append lock is still held, so no other appender sees the blocks half freed.
  if (free_now) {
    FreeReplaced(m, old);
  } else if (replaced != nullptr) {
    *replaced = old;
  }
  // The memo is written; a failed unlock is reported but the reference is still answered.
  if (UnlockMemo(m) != 0) ReportError(err::kCannotUnlockMemo, m.name + " [UpdateMemoHeader()]");
  *reference = static_cast<int32_t>(block);
  return true;
}

using memo::MemoFileData;

// ---- Opening and closing -------------------------------------------------------

uint8_t GetMemoType() {
  const engine::DbfHandle* h = engine::CurrentTable();
  const uint8_t v = h == nullptr ? 0 : h->version();
  // No table, or any other version, answers 0x8B, which maps to dBASE IV.
  return (v == 0x83 || v == 0x8B || v == 0x8C || v == 0xF5) ? v : 0x8B;
}

// An empty name when no memo file is open.
std::string MemoFileName() {
  const MemoFileData* m = memo::CurrentMemo();
  return m == nullptr ? std::string() : m->name;
}

// 0 when no memo file is open.
uint32_t MemoBlockSize() {
  const MemoFileData* m = memo::CurrentMemo();
  return m == nullptr ? 0 : m->block_size;
}

// Opens the memo file beside the current table, reads up to 32 header bytes for the block size,
// and installs the data in the area's slot only after every step succeeded, so a failure leaves
// the slot empty. The open mode is FileOpenMode unless that is -1.
uint16_t MemoOpen(const std::string& name_without_ext) {
  std::unique_ptr<engine::MemoAreaData>* slot = engine::MemoArea();
  const engine::DbfHandle* h = engine::CurrentTable();
  // Failures are only recorded: USE closes the work area and reports.
  if (slot == nullptr || h == nullptr) {
    SetErrorWithoutHandling(err::kNoDatabaseInUse, " [USE]");
    return err::kNoDatabaseInUse;
  }
  if (const MemoFileData* open = memo::CurrentMemo()) {
    SetErrorWithoutHandling(err::kMemoAlreadyOpen, open->name + " [USE]");
    return err::kMemoAlreadyOpen;
  }
  const uint8_t version = h->version();
  const std::string name = name_without_ext + "." + engine::MemoExtension(version);
  const int mode =
      engine::FileOpenMode() != -1 ? engine::FileOpenMode() : engine::DefaultOpenMode();
  auto m = std::make_unique<MemoFileData>();
  if (uint16_t rc = plat::CurrentEnv().Open(name, mode, &m->file)) {
    SetErrorWithoutHandling(rc, "Memo file not found: " + name + " [USE]");
    return rc;
  }
  m->name = m->file->Path();
  // The layout follows the table's version byte, not the file's contents.
  m->kind = memo::KindOfVersion(GetMemoType());
  // Zeroed, so bytes a short file lacks read as zero.
  uint8_t head[32] = {};
  size_t got = 0;
  if (uint16_t rc = m->file->ReadAt(0, head, sizeof head, &got)) {
    SetErrorWithoutHandling(rc, m->name + " [USE]");
    return rc;
  }
  switch (m->kind) {
    case memo::kKindDbase3: m->block_size = 512; break;
    case memo::kKindFox: m->block_size = memo::FptBlockSize(head, got); break;
    default: m->block_size = memo::Dbt4BlockSize(head, got); break;
  }
  *slot = std::move(m);
  return 0;
}

// Finishes a blob being written, clears the blob state and drops the append lock; Release then
// empties the slot on every return, including when CurrentMemo answers null.
void CloseMemofile() {
  std::unique_ptr<engine::MemoAreaData>* slot = engine::MemoArea();
  if (slot == nullptr || !*slot) return;
  // The file closes with the slot whatever finishing a stream reports.
  struct Release {
    std::unique_ptr<engine::MemoAreaData>* slot;
    ~Release() { slot->reset(); }
  } release{slot};
  MemoFileData* m = memo::CurrentMemo();
  if (m == nullptr) return;
  if (m->blob.mode == BlobMode::kWrite) memo::FinishBlob(*m);
  m->blob = memo::BlobDescriptor();
  memo::UnlockMemo(*m);
}

// ---- Appending -------------------------------------------------------------------

int64_t LockMemoPadAndSeekEOF(const std::string& operation) {
  // For callers that append a memo themselves: locks and pads, answering the offset or -1. On
  // success the lock stays held until UpdateMemoHeader; on a padding failure it is released only
  // when this call took it.
  MemoFileData* m = memo::MemoInUse(operation);
  if (m == nullptr) return -1;
  const bool had_lock = m->locked;
  if (!memo::LockMemo(*m, operation)) return -1;
  const int64_t end = memo::PadToBlockEnd(*m, operation);
  if (end < 0 && !had_lock) memo::UnlockMemo(*m);
  return end;
}

// Ends such an append: stores the next free block and releases the lock, even when the store
// failed.
void UpdateMemoHeader() {
  MemoFileData* m = memo::MemoInUse("UpdateMemoHeader()");
  if (m == nullptr) return;
  // The lock goes whatever the write did; both failures are reported after.
  const uint16_t rc = memo::StoreNextFreeBlock(*m);
  const uint16_t unlock_rc = memo::UnlockMemo(*m);
  if (rc != 0) ReportError(plat::kErrWriteFault, " [UpdateMemoHeader()]");
  if (unlock_rc != 0) ReportError(err::kCannotUnlockMemo, m->name + " [UpdateMemoHeader()]");
}

bool WriteGroupHeader(int32_t block, int32_t length) {
  MemoFileData* m = memo::MemoInUse("WriteGroupHeader()");
  // Non-positive blocks and negative lengths are refused.
  if (m == nullptr || block <= 0 || length < 0) return false;
  return memo::WriteGroupHeaderOf(*m, static_cast<uint64_t>(block), static_cast<uint32_t>(length));
}

// Answers false when no memo is open or a dBASE IV list is damaged or unreadable; other layouts
// answer true with no runs.
bool MemoFreeRuns(std::vector<MemoFreeRun>* runs) {
  runs->clear();
  MemoFileData* m = memo::CurrentMemo();
  return m != nullptr && memo::ReadFreeRuns(*m, runs);
}

// ---- Start-up ----------------------------------------------------------------------

void MemoInit() {
  // Installs the memo hooks the engine calls on USE, close, assignment and table creation.
  engine::MemoHookTable& hooks = engine::MemoHooks();
  hooks.MemoOpen = &MemoOpen;
  hooks.MemoClose = &CloseMemofile;
  hooks.AssignMemo = &AssignMemoReference;
  hooks.MemoFileName = [] { return MemoFileName(); };
  hooks.CreateMemoFile = &memo::CreateEmptyMemoFile;
  // The hook answers 16 bits, so larger block sizes are clamped to 65535.
  hooks.MemoBlockSize = [] {
    return static_cast<uint16_t>(std::min<uint32_t>(MemoBlockSize(), 65535));
  };
  SetNarrowMemo(false);
}

// Restores a default-constructed hook table.
void MemoShutdown() { engine::MemoHooks() = engine::MemoHookTable(); }

}  // namespace tz::memo
