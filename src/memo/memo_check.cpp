// The memo file checker (see memo_check.h). Every number read from the file
// is tested against the file's size before it is followed; end bytes are
// searched once over the file at most (references are taken in block
// order, and a search that found an end serves every memo starting before
// it); the free-list walk ends after as many steps as the file has blocks.
#include "memo/memo_check.h"

#include <algorithm>
#include <memory>

#include "memo/memo_internal.h"
#include "platform/env.h"

namespace tz::memo {

namespace {

using memo::Get32BE;
using memo::Get32LE;
using memo::RoundUp;

constexpr uint32_t kFreeHeadCheck = 0x4C455246;
constexpr size_t kScanPiece = 1 << 16;

std::string N(uint64_t v) { return std::to_string(v); }

uint8_t KindOf(uint8_t version) {
  switch (version) {
    case 0x83: return memo::kKindDbase3;
    case 0xF5: return memo::kKindFox;
    default: return memo::kKindDbase4;
  }
}

struct Extent {
  uint64_t first = 0;  // block
  uint64_t end = 0;    // one past the last block
  const engine::MemoReference* ref = nullptr;
};

std::string Who(const engine::MemoReference& r) {
  return "record " + N(static_cast<uint64_t>(r.record)) + ", field " + r.field + ": memo block " +
         N(r.block);
}

class MemoChecker {
 public:
  MemoChecker(plat::File& file, uint64_t size, uint8_t kind,
              const std::function<void(const std::string&)>& problem)
      : file_(file), size_(size), kind_(kind), problem_(problem) {}

  bool Header();
  void References(const std::vector<engine::MemoReference>& refs);
  void FreeList();

 private:
  size_t Read(uint64_t at, void* buf, size_t n) {
    size_t got = 0;
    if (file_.ReadAt(at, buf, n, &got) != 0) return 0;
    return got;
  }
  // Offset of the first 0x1A at or after `from`, or size_ when none.
  uint64_t EndByte(uint64_t from);

  plat::File& file_;
  uint64_t size_;
  uint8_t kind_;
  const std::function<void(const std::string&)>& problem_;
  uint8_t head_[32] = {};
  size_t head_got_ = 0;
  uint32_t bs_ = 512;
  uint64_t first_data_ = 1;
  uint64_t file_blocks_ = 0;
  std::vector<Extent> extents_;
  bool scanned_ = false;
  uint64_t scan_from_ = 0, scan_end_ = 0;
};

bool MemoChecker::Header() {
  head_got_ = Read(0, head_, sizeof head_);
  if (head_got_ < 4) {
    problem_("memo file: " + N(size_) + " bytes, too short for its header");
    return false;
  }
  if (kind_ == memo::kKindDbase3) bs_ = 512;
  else if (kind_ == memo::kKindFox) bs_ = memo::FptBlockSize(head_, head_got_);
  else bs_ = memo::Dbt4BlockSize(head_, head_got_);
  if (bs_ < 8) {
    problem_("memo file: block size " + N(bs_) + " is too small for a memo");
    return false;
  }
  first_data_ = RoundUp(memo::HeaderBytes(kind_), bs_) / bs_;
  file_blocks_ = RoundUp(size_, bs_) / bs_;
  const uint64_t next = kind_ == memo::kKindFox ? Get32BE(head_) : Get32LE(head_);
  // Where new memos go must lie past everything the file holds, or the
  // next memo written overwrites one that is there.
  if (next < file_blocks_ && !(kind_ == memo::kKindDbase3 && memo::Dbt3IsNewFile(size_))) {
    problem_("memo file: next free block " + N(next) + " lies inside the file's " +
             N(file_blocks_) + " blocks");
  }
  return true;
}

uint64_t MemoChecker::EndByte(uint64_t from) {
  // The last search found no 0x1A in [scan_from_, scan_end_) and one (or the
  // file's end) at scan_end_: it answers for every start in between.
  if (scanned_ && from >= scan_from_ && from <= scan_end_) return scan_end_;
  scanned_ = true;
  scan_from_ = from;
  std::vector<uint8_t> piece(kScanPiece);
  uint64_t at = from;
  while (at < size_) {
    const size_t got = Read(at, piece.data(), piece.size());
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (piece[i] == static_cast<uint8_t>(memo::kDbt3End)) {
        scan_end_ = at + i;
        return scan_end_;
      }
    }
    at += got;
  }
  scan_end_ = size_;
  return size_;
}

void MemoChecker::References(const std::vector<engine::MemoReference>& refs) {
  std::vector<const engine::MemoReference*> sorted;
  for (const engine::MemoReference& r : refs) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const engine::MemoReference* a, const engine::MemoReference* b) {
                     return a->block < b->block;
                   });
  for (const engine::MemoReference* r : sorted) {
    const uint64_t block = r->block;
    if (block < first_data_) {
      problem_(Who(*r) + " lies in the memo file's header");
      continue;
    }
    if (block >= file_blocks_ || block > UINT64_MAX / bs_) {
      problem_(Who(*r) + " lies past the end of the memo file (" + N(file_blocks_) + " blocks)");
      continue;
    }
    const uint64_t offset = block * bs_;
    uint8_t first[8];
    const size_t got = Read(offset, first, sizeof first);
    uint64_t bytes = 0;  // the memo's bytes from the start of its block
    memo::MemoExtent ext;
    if (kind_ == memo::kKindFox) {
      if (!memo::FptMemoExtent(first, got, offset, size_, &ext)) {
        problem_(Who(*r) + " has a damaged block header or runs past the end of the file");
        continue;
      }
      bytes = 8 + static_cast<uint64_t>(ext.length);
    } else if (memo::IsDbt4Memo(first, got)) {
      if (!memo::Dbt4MemoExtent(first, got, offset, size_, &ext)) {
        problem_(Who(*r) + " has a damaged block header or runs past the end of the file");
        continue;
      }
      bytes = 8 + static_cast<uint64_t>(ext.length);
    } else {
      const uint64_t end = EndByte(offset);
      if (end >= size_) {
        problem_(Who(*r) + " has no end byte 0x1A before the end of the file");
        continue;
      }
      bytes = end - offset + 1;
    }
    extents_.push_back({block, block + std::max<uint64_t>(1, RoundUp(bytes, bs_) / bs_), r});
  }
  // Two memos may not share a block: changing one would change the other.
  size_t widest = 0;  // of the memos before, the one reaching farthest
  for (size_t i = 1; i < extents_.size(); ++i) {
    const Extent& prev = extents_[widest];
    const Extent& e = extents_[i];
    if (e.first < prev.end) {
      problem_(Who(*e.ref) + " shares blocks with the memo of record " +
               N(static_cast<uint64_t>(prev.ref->record)) + ", field " + prev.ref->field);
    }
    if (e.end > prev.end) widest = i;
  }
}

void MemoChecker::FreeList() {
  if (kind_ != memo::kKindDbase4 || bs_ < 32 || head_got_ < 32) return;
  const uint32_t head = Get32LE(head_ + 24);
  // A head without our check word was not written by us and is not used.
  if (head == 0 || Get32LE(head_ + 28) != (head ^ kFreeHeadCheck)) return;
  uint64_t prev_end = first_data_;
  size_t memo_at = 0;  // extents are in block order
  for (uint64_t at = head, steps = 0; at != 0; ++steps) {
    const std::string run = "memo file: free run at block " + N(at);
    if (steps >= file_blocks_) {
      problem_("memo file: the free list does not end");
      return;
    }
    if (at < prev_end) {
      problem_(run + " does not come after the run before it" +
               (at < first_data_ ? std::string(" (it lies in the header)") : std::string()));
      return;
    }
    if (at >= file_blocks_) {
      problem_(run + " lies past the end of the file");
      return;
    }
    uint8_t rh[8];
    if (Read(at * bs_, rh, sizeof rh) < sizeof rh) {
      problem_(run + " cannot be read");
      return;
    }
    const uint64_t count = Get32LE(rh + 4);
    const uint64_t end = at + count;
    if (count == 0) problem_(run + " has no blocks");
    if (end > file_blocks_) problem_(run + " runs past the end of the file");
    while (memo_at < extents_.size() && extents_[memo_at].end <= at) ++memo_at;
    for (size_t i = memo_at; i < extents_.size() && extents_[i].first < end; ++i) {
      if (extents_[i].end <= at) continue;
      problem_(run + " holds the memo of record " +
               N(static_cast<uint64_t>(extents_[i].ref->record)) + ", field " +
               extents_[i].ref->field);
    }
    prev_end = std::max(end, at + 1);
    at = Get32LE(rh);
  }
}

}  // namespace

void CheckMemoFile(const std::string& path, uint8_t version,
                   const std::vector<engine::MemoReference>& references,
                   const std::function<void(const std::string&)>& problem) {
  std::unique_ptr<plat::File> file;
  if (uint16_t rc = plat::CurrentEnv().Open(path, plat::kModeReadDenyNone, &file)) {
    problem("memo file: cannot be opened (error " + N(rc) + ")");
    return;
  }
  uint64_t size = 0;
  if (uint16_t rc = file->Size(&size)) {
    problem("memo file: size cannot be read (error " + N(rc) + ")");
    return;
  }
  MemoChecker checker(*file, size, KindOf(version), problem);
  if (!checker.Header()) return;
  checker.References(references);
  checker.FreeList();
}

}  // namespace tz::memo
