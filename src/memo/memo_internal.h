// Classes: BlobDescriptor, MemoExtent, MemoFileData, MemoLockGuard, Replaced, RunChoice.
// What the files of the memo unit share among themselves and nobody else:
// the per-work-area memo data, the blob descriptor, byte-order helpers and
// the entry points of the three file layouts (memo_dbt3.cpp, memo_dbt4.cpp,
// memo_fpt.cpp), which memo_file.cpp ties together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "memo/memo.h"
#include "platform/env.h"

namespace tz::memo {

// The three memo file kinds (the table's version byte that chooses them).
constexpr uint8_t kKindDbase3 = 0x83;
constexpr uint8_t kKindDbase4 = 0x8B;
constexpr uint8_t kKindFox = 0xF5;

// Pieces in which memo text is read from the file.
constexpr size_t kReadPiece = 32767;

// Where the text of one memo lies in its file.
struct MemoExtent {
  uint64_t block = 0;      // the memo's first block
  uint64_t start = 0;      // file offset of the text
  uint8_t header_len = 0;  // 0 (dBASE III way) or 8 (block header)
  int64_t length = -1;     // text length; -1: ends at the first 0x1A or the file's end
};

// The blocks of a memo that a new one replaces: measured before the new
// memo is placed (so that a reference that was no valid memo never frees
// anything) and freed after it is written. dBASE IV only; count 0 frees
// nothing.
struct Replaced {
  uint64_t block = 0;
  uint32_t count = 0;
};
// The one blob descriptor of a work area.
struct BlobDescriptor {
  BlobMode mode = BlobMode::kNone;
  int32_t reference = 0;   // the memo read, or the new memo written
  Replaced replaced;       // writing: the memo the new one replaces
  uint64_t start = 0;      // file offset of the text
  uint8_t header_len = 0;  // 0 or 8
  int64_t length = -1;     // reading: -1 until a 0x1A is met; writing: bytes written
  int64_t scanned = 0;     // reading a memo of unknown length: bytes known to hold no 0x1A
  int64_t size = -1;       // writing: the announced size, -1 when unknown
  int64_t position = 0;
  uint64_t block = 0;       // writing: the new memo's first block
  uint64_t run_blocks = 0;  // writing into a reused dBASE IV run: its blocks
  bool failed = false;      // a write failed: DestroyBlobDescriptor frees nothing
  bool oem_text = false;    // the table's text is OEM: convert text streams
  enum class Conversion : uint8_t {
    kUndetermined,
    kConvert,
    kBinary
  } conversion = Conversion::kUndetermined;
  // The block-sized buffer for work areas with a translation callback:
  // memo-relative bytes [buffer_pos, buffer_pos + buffer.size()).
  std::vector<char> buffer;
  int64_t buffer_pos = -1;
};

// The memo unit's data of one work area.
class MemoFileData : public engine::MemoAreaData {
 public:
  std::unique_ptr<plat::File> file;
  std::string name;  // the memo file's path as opened
  uint8_t kind = kKindDbase4;
  uint32_t block_size = 512;
  bool locked = false;  // holds the append lock
  BlobDescriptor blob;
};

// The current work area's memo data; nullptr when the area is empty or has
// no open memo file.
MemoFileData* CurrentMemo();
// CheckInUse-style entry test of the memo operations: reports 215 (" [op]")
// for an empty work area and 1019 for a table without memo file.
MemoFileData* MemoInUse(const std::string& operation);
// "<memo file> Record # <n> [op]" for 1003.
std::string BadAddressText(const MemoFileData& m, const std::string& operation);

// ---- Byte order ------------------------------------------------------------

inline uint32_t Get32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t Get32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
}
inline void Put32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put32BE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

inline uint64_t RoundUp(uint64_t value, uint64_t unit) {
  return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

// ---- The file layouts ----------------------------------------------------

// Bytes at the start of the file that belong to its header (block 0 and
// what follows it up to a block boundary is never given to a memo).
uint32_t HeaderBytes(uint8_t kind);
// The block size a header announces; 0 in the file means 512, and so does
// a header too short to hold the value.
uint32_t Dbt4BlockSize(const uint8_t* head, size_t got);
uint32_t FptBlockSize(const uint8_t* head, size_t got);

// Decodes the first bytes of the memo at file offset `offset` (got of them read,
// file_size the file's size). False when the block header is damaged or its
// length runs past the end of the file.
bool FptMemoExtent(const uint8_t* first, size_t got, uint64_t offset, uint64_t file_size,
                   MemoExtent* ext);
bool IsDbt4Memo(const uint8_t* first, size_t got);
bool Dbt4MemoExtent(const uint8_t* first, size_t got, uint64_t offset, uint64_t file_size,
                    MemoExtent* ext);
void Dbt3MemoExtent(uint64_t offset, MemoExtent* ext);

// The 8-byte block headers.
void Dbt4GroupHeader(uint8_t out[8], uint32_t length);
void FptGroupHeader(uint8_t out[8], uint32_t length);
// The end byte of a dBASE III memo.
constexpr char kDbt3End = 0x1A;
// The byte after the text of a dBASE IV memo that we write.
constexpr char kDbt4End = 0x1F;
// Bytes a new memo of `text_len` bytes takes in the file: block header,
// text and end byte.
uint64_t MemoBytes(uint8_t kind, uint64_t text_len);
// A new dBASE III memo file is 513 bytes: its end byte is overwritten.
bool Dbt3IsNewFile(uint64_t size);

// ---- The dBASE IV free list (memo_dbt4.cpp) --------------------------------

// Whether the file can keep a free list (its header block must hold it).
bool FreeListUsable(const MemoFileData& m);
// A run chosen for a new memo: its place in the list.
struct RunChoice {
  uint32_t block = 0;  // first block of the run
  uint32_t count = 0;  // blocks of the run
  uint32_t next = 0;   // the run after it
  uint32_t prev = 0;   // the run before it; 0: the list head in the header
};
// First fit: the first run of at least `blocks` blocks. False when none
// (or the list is unusable); a failed read has been reported then.
bool FindFreeRun(MemoFileData& m, uint32_t blocks, RunChoice* choice, bool* failed);
// Takes the first `blocks` blocks of the chosen run out of the list (the
// rest stays free). Reports and answers false on a write failure.
bool TakeFreeRun(MemoFileData& m, const RunChoice& choice, uint32_t blocks);
// The blocks of the valid dBASE IV memo at `block`; false when there is no
// such memo (it is then never freed).
bool Dbt4MemoBlocks(MemoFileData& m, uint64_t block, uint32_t* count);
// Returns blocks to the free list, merging with adjacent runs. Blocks that
// overlap a run already free are left alone.
bool FreeBlocks(MemoFileData& m, uint32_t block, uint32_t count);
// The runs in list order, checked; false when the list is damaged.
bool ReadFreeRuns(MemoFileData& m, std::vector<MemoFreeRun>* runs);

// ---- Shared file steps (memo_file.cpp) -------------------------------------

// Size of the memo file; reports the code with "<name> [op]" on failure.
bool MemoFileSize(MemoFileData& m, uint64_t* size, const std::string& operation);
// Positional reads and writes; a failure of the platform is reported with
// its code and "<name> [op]". A read near the end may bring fewer bytes
// (*got says how many), which is no failure.
bool MemoReadAt(MemoFileData& m, uint64_t offset, void* buf, size_t n, size_t* got,
                const std::string& operation);
bool MemoWriteAt(MemoFileData& m, uint64_t offset, const void* buf, size_t n,
                 const std::string& operation);
// Finds where the memo with this reference lies (1003 for a bad reference).
bool LocateMemo(MemoFileData& m, int32_t reference, MemoExtent* ext, const std::string& operation);
// Hands the memo's text to sink piece by piece (pieces of at most
// kReadPiece bytes) up to its length, its first 0x1A (unknown length) or
// the end of the file; stops early when sink answers false.
bool ReadMemoPieces(MemoFileData& m, const MemoExtent& ext,
                    const std::function<bool(const char*, size_t)>& sink,
                    const std::string& operation);

// Whether this process must lock the memo file before appending (shared
// use of the table).
bool LockingInUse();
// Takes the append lock when locking is in use (1017 after 11 attempts).
bool LockMemo(MemoFileData& m, const std::string& operation);
// Releases it; answers the platform's code.
uint16_t UnlockMemo(MemoFileData& m);
// Releases the append lock when the scope ends, unless it was released.
class MemoLockGuard {
 public:
  explicit MemoLockGuard(MemoFileData& m) : m_(m) {}
  ~MemoLockGuard() {
    if (!keep_ && m_.locked) UnlockMemo(m_);
  }
  // The lock outlives the scope (a writing blob descriptor holds it).
  void Keep() { keep_ = true; }
  MemoLockGuard(const MemoLockGuard&) = delete;
  MemoLockGuard& operator=(const MemoLockGuard&) = delete;

 private:
  MemoFileData& m_;
  bool keep_ = false;
};
// The end of the file padded to a block boundary (LockMemoPadAndSeekEOF
// without the lock); -1 after a reported failure.
int64_t PadToBlockEnd(MemoFileData& m, const std::string& operation);
// The next free block into the header: the platform's code, or reported
// as 29; the lock stays.
uint16_t StoreNextFreeBlock(MemoFileData& m);
bool WriteNextFreeBlock(MemoFileData& m);
bool WriteGroupHeaderOf(MemoFileData& m, uint64_t block, uint32_t length);

// Both under the append lock.
Replaced MeasureReplaced(MemoFileData& m, int32_t reference);
void FreeReplaced(MemoFileData& m, const Replaced& replaced);
// Forgets the replaced memo when the new one was placed over its blocks
// (a damaged file whose free list covered a live memo): freeing it would
// free the new memo.
void KeepApart(Replaced* replaced, uint64_t block, uint64_t blocks);
// Takes the lock, frees, releases it.
void ReleaseReplaced(MemoFileData& m, const Replaced& replaced, const std::string& operation);

// A new memo's place, under the append lock: for dBASE IV and a known size
// the first free run that is large enough (taken out of the list at once),
// else the end of the file. *run_blocks: the blocks taken from a run, 0 at
// the end of the file.
bool PlaceNewMemo(MemoFileData& m, uint64_t total_bytes, uint64_t* block, uint64_t* run_blocks,
                  const std::string& operation);
// Checks the drive's free space for `bytes` more (1004).
bool CheckDiskSpace(MemoFileData& m, uint64_t bytes, const std::string& operation);
// Writes a whole non-empty text as a new memo (place, text, block header,
// file header) and answers its block number in *reference. The memo it
// replaces is measured first; with free_now its blocks are freed at once,
// else they are handed back in *replaced for ReleaseReplaced. False after a
// reported failure: nothing that a record references has changed.
bool WriteNewMemo(MemoFileData& m, const std::string& text, int32_t replaced_ref, bool free_now,
                  const std::string& operation, int32_t* reference, Replaced* replaced);
// Finishes a writing blob descriptor (the final block header, the header,
// the lock); used by DestroyBlobDescriptor and by closing the memo file.
void FinishBlob(MemoFileData& m);

// A new empty memo file (the engine's CreateMemoFile hook).
void CreateEmptyMemoFile(const std::string& file_name, uint8_t version, uint16_t block_size,
                         const std::string& caller);

}  // namespace tz::memo
