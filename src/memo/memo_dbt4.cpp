// The dBASE IV memo file (DBT beside a table with version byte 0x8B or
// 0x8C, and the default for any other version) and its free list.
//
// File layout; all integers little-endian; block n starts at n * block size:
//
//   offset  size  content
//   ------  ----  -------------------------------------------------------
//   0       4     next free block at the end of the file (file size /
//                 block size, rounded up): where other programs append
//   4       4     zero
//   8       8     the table's base name, zero-padded
//   16      2     zero
//   18      1     2
//   19      1     1
//   20      2     block size in bytes; 0 means 512
//   22      2     zero
//   24      4     first run of the free list (0: the list is empty)
//   28      4     check: the first run XOR 0x4C455246; a list head whose
//                 check does not match was not written by us and is ignored
//   32      ...   zero up to the end of block 0
//
// A new file is only the first 24 bytes; the first memo pads block 0 with
// zero bytes. The free list needs block 0 to hold bytes 24 to 31, so files
// with blocks of fewer than 32 bytes keep none and always append.
//
// Memo block (the memo reference in the table is its number):
//
//   offset  size  content
//   ------  ----  -------------------------------------------------------
//   0       4     FF FF 08 00
//   4       4     length of the memo including these 8 bytes
//   8       n     the text
//   8 + n   1     0x1F, when the memo was written by us
//
// The memo takes (length / block size, rounded up) blocks, and one more
// when the length fills its last block and the end byte 0x1F stands at the
// start of the next one. The end byte is not part of the text: readers that
// take the stored length for the length of the text (8 bytes too many)
// stop at it.
//
// Free run: blocks that no memo uses any more, first block:
//
//   offset  size  content
//   ------  ----  -------------------------------------------------------
//   0       4     the next run of the list (0: the last one)
//   4       4     blocks in this run
//
// Invariants of the free list, checked on every walk (a list that breaks
// one is ignored, never followed, and replaced by the next freed run):
//   1. Runs ascend by block number and never overlap; adjacent runs are
//      merged into one when a run is freed.
//   2. Every run lies after the header block and inside the file.
//   3. Every run has at least one block.
//
// A rewritten memo takes the first run that is large enough (first fit),
// whose remaining blocks stay free as a shorter run; without one it is
// appended. The replaced memo's blocks are freed only after the new memo is
// completely written, so a failed write leaves the old text readable.
// Other programs follow block numbers and block headers only: to them the
// runs are unused blocks, and the header's next free block stays at the end
// of the file, where they append.
#include <algorithm>
#include <string>
#include <vector>

#include "memo/memo_internal.h"

namespace tz::memo {

namespace {

constexpr uint64_t kFreeHeadOffset = 24;
constexpr uint32_t kFreeHeadCheck = 0x4C455246;
constexpr uint32_t kFreeListHeaderBytes = 32;
constexpr const char* kFreeListOp = "FreeList";

struct Run {
  uint32_t block = 0;
  uint32_t count = 0;
  uint32_t next = 0;
};

uint64_t FirstDataBlock(const MemoFileData& m) {
  return RoundUp(HeaderBytes(m.kind), m.block_size) / m.block_size;
}

// Reads and checks the list. False only after a reported I/O failure; a
// list that breaks an invariant sets *damaged and answers no runs.
bool LoadRuns(MemoFileData& m, std::vector<Run>* runs, bool* damaged) {
  runs->clear();
  *damaged = false;
  uint64_t size = 0;
  if (!MemoFileSize(m, &size, kFreeListOp)) return false;
  uint8_t head[8];
  size_t got = 0;
  if (!MemoReadAt(m, kFreeHeadOffset, head, sizeof head, &got, kFreeListOp)) return false;
  if (got < sizeof head) return true;
  const uint32_t first = Get32LE(head);
  if (first == 0) return true;
  if (Get32LE(head + 4) != (first ^ kFreeHeadCheck)) {
    *damaged = true;
    return true;
  }
  const uint64_t bs = m.block_size;
  const uint64_t file_blocks = (size + bs - 1) / bs;
  uint64_t floor = FirstDataBlock(m);
  for (uint32_t at = first; at != 0;) {
    // Ascending runs inside the file: the walk ends after at most
    // file_blocks steps, whatever the bytes say.
    if (at < floor || at >= file_blocks) break;
    uint8_t rh[8];
    if (!MemoReadAt(m, at * bs, rh, sizeof rh, &got, kFreeListOp)) return false;
    if (got < sizeof rh) break;
    Run run{at, Get32LE(rh + 4), Get32LE(rh)};
    if (run.count == 0 || run.count > file_blocks - at) break;
    runs->push_back(run);
    floor = static_cast<uint64_t>(at) + run.count;
    at = run.next;
    if (at == 0) return true;
  }
  runs->clear();
  *damaged = true;
  return true;
}

bool WriteRun(MemoFileData& m, uint32_t block, uint32_t next, uint32_t count) {
  uint8_t rh[8];
  Put32LE(rh, next);
  Put32LE(rh + 4, count);
  return MemoWriteAt(m, static_cast<uint64_t>(block) * m.block_size, rh, sizeof rh, kFreeListOp);
}

// Points the list head (prev 0) or run `prev` at `target`.
bool WriteLink(MemoFileData& m, uint32_t prev, uint32_t target) {
  uint8_t b[8];
  Put32LE(b, target);
  if (prev == 0) {
    Put32LE(b + 4, target == 0 ? 0 : target ^ kFreeHeadCheck);
    return MemoWriteAt(m, kFreeHeadOffset, b, 8, kFreeListOp);
  }
  return MemoWriteAt(m, static_cast<uint64_t>(prev) * m.block_size, b, 4, kFreeListOp);
}

}  // namespace

uint32_t Dbt4BlockSize(const uint8_t* head, size_t got) {
  if (got < 22) return 512;
  const uint32_t size = static_cast<uint32_t>(head[20]) | static_cast<uint32_t>(head[21]) << 8;
  return size == 0 ? 512 : size;
}

bool IsDbt4Memo(const uint8_t* first, size_t got) {
  return got >= 4 && first[0] == 0xFF && first[1] == 0xFF && first[2] == 0x08 && first[3] == 0x00;
}

bool Dbt4MemoExtent(const uint8_t* first, size_t got, uint64_t offset, uint64_t file_size,
                    MemoExtent* ext) {
  if (got < 8) return false;
  const uint64_t length = Get32LE(first + 4);
  if (length < 8 || offset > file_size || length > file_size - offset) return false;
  ext->start = offset + 8;
  ext->header_len = 8;
  ext->length = static_cast<int64_t>(length - 8);
  return true;
}

void Dbt4GroupHeader(uint8_t out[8], uint32_t length) {
  out[0] = 0xFF;
  out[1] = 0xFF;
  out[2] = 0x08;
  out[3] = 0x00;
  Put32LE(out + 4, length + 8);
}

bool FreeListUsable(const MemoFileData& m) {
  return m.kind == kKindDbase4 && m.block_size >= kFreeListHeaderBytes;
}

bool FindFreeRun(MemoFileData& m, uint32_t blocks, RunChoice* choice, bool* failed) {
  *failed = false;
  if (!FreeListUsable(m) || blocks == 0) return false;
  std::vector<Run> runs;
  bool damaged = false;
  if (!LoadRuns(m, &runs, &damaged)) {
    *failed = true;
    return false;
  }
  uint32_t prev = 0;
  for (const Run& r : runs) {
    if (r.count >= blocks) {
      *choice = RunChoice{r.block, r.count, r.next, prev};
      return true;
    }
    prev = r.block;
  }
  return false;
}

bool TakeFreeRun(MemoFileData& m, const RunChoice& choice, uint32_t blocks) {
  if (choice.count == blocks) return WriteLink(m, choice.prev, choice.next);
  // The rest of the run stays free: its header first, then the link to it,
  // so that the list is whole after either write.
  const uint32_t rest = choice.block + blocks;
  return WriteRun(m, rest, choice.next, choice.count - blocks) && WriteLink(m, choice.prev, rest);
}

bool Dbt4MemoBlocks(MemoFileData& m, uint64_t block, uint32_t* count) {
  if (!FreeListUsable(m) || block < FirstDataBlock(m)) return false;
  uint64_t size = 0;
  if (!MemoFileSize(m, &size, kFreeListOp)) return false;
  const uint64_t offset = block * m.block_size;
  uint8_t first[8];
  size_t got = 0;
  if (offset >= size || !MemoReadAt(m, offset, first, sizeof first, &got, kFreeListOp))
    return false;
  MemoExtent ext;
  if (!IsDbt4Memo(first, got) || !Dbt4MemoExtent(first, got, offset, size, &ext)) return false;
  const uint64_t length = static_cast<uint64_t>(ext.length) + 8;
  uint64_t blocks = RoundUp(length, m.block_size) / m.block_size;
  if (length % m.block_size == 0 && offset + length < size) {
    // Our end byte at the start of the next block belongs to this memo.
    uint8_t end = 0;
    if (!MemoReadAt(m, offset + length, &end, 1, &got, kFreeListOp)) return false;
    if (got == 1 && end == static_cast<uint8_t>(kDbt4End)) ++blocks;
  }
  if (block + blocks > UINT32_MAX) return false;
  *count = static_cast<uint32_t>(blocks);
  return true;
}

bool FreeBlocks(MemoFileData& m, uint32_t block, uint32_t count) {
  if (!FreeListUsable(m) || count == 0 || block < FirstDataBlock(m)) return false;
  if (static_cast<uint64_t>(block) + count > UINT32_MAX) return false;
  std::vector<Run> runs;
  bool damaged = false;
  if (!LoadRuns(m, &runs, &damaged)) return false;
  const uint32_t end = block + count;
  const Run* pred = nullptr;
  const Run* succ = nullptr;
  for (const Run& r : runs) {
    // Freeing blocks that are already free would make runs overlap.
    if (r.block < end && block < r.block + r.count) return false;
    if (r.block < block) pred = &r;
    if (r.block > block && succ == nullptr) succ = &r;
  }
  const bool join_pred = pred != nullptr && pred->block + pred->count == block;
  const bool join_succ = succ != nullptr && end == succ->block;
  if (join_pred) {
    // One write of the run before: it grows over the freed blocks (and the
    // run after, which it then replaces in the list).
    const uint32_t grown = pred->count + count + (join_succ ? succ->count : 0);
    return WriteRun(m, pred->block, join_succ ? succ->next : pred->next, grown);
  }
  const uint32_t next = succ == nullptr ? 0 : (join_succ ? succ->next : succ->block);
  const uint32_t grown = count + (join_succ ? succ->count : 0);
  // The new run is complete before anything points at it.
  return WriteRun(m, block, next, grown) && WriteLink(m, pred == nullptr ? 0 : pred->block, block);
}

bool ReadFreeRuns(MemoFileData& m, std::vector<MemoFreeRun>* runs) {
  runs->clear();
  if (m.kind != kKindDbase4) return true;
  std::vector<Run> list;
  bool damaged = false;
  if (!LoadRuns(m, &list, &damaged) || damaged) return false;
  for (const Run& r : list) runs->push_back({r.block, r.count});
  return true;
}

}  // namespace tz::memo
