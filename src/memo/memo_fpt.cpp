// The FoxPro memo file (FPT beside a table with version byte 0xF5).
//
// File layout; all integers big-endian; block n starts at n * block size:
//
//   offset  size  content
//   ------  ----  -------------------------------------------------------
//   0       4     next free block (file size / block size, rounded up)
//   4       2     zero
//   6       2     block size in bytes; 0 means 512
//   8       504   zero
//
// The header takes the first 512 bytes whatever the block size, so with
// 64-byte blocks the first memo is block 8.
//
// Memo block:
//
//   offset  size  content
//   ------  ----  -------------------------------------------------------
//   0       4     type: 1 for text (0 picture, 2 object; read alike)
//   4       4     length of the data in bytes (the 8 header bytes not
//                 counted)
//   8       n     the data; the last block is padded up to the block
//                 boundary by the next memo
//
// Every memo of the file has this block header. A rewritten memo is
// appended; its old blocks are left behind.
#include "memo/memo_internal.h"

namespace tz::memo {

uint32_t FptBlockSize(const uint8_t* head, size_t got) {
  if (got < 8) return 512;
  const uint32_t size = static_cast<uint32_t>(head[6]) << 8 | head[7];
  return size == 0 ? 512 : size;
}

bool FptMemoExtent(const uint8_t* first, size_t got, uint64_t offset, uint64_t file_size,
                   MemoExtent* ext) {
  if (got < 8) return false;
  const uint64_t length = Get32BE(first + 4);
  if (offset + 8 > file_size || length > file_size - offset - 8) return false;
  ext->start = offset + 8;
  ext->header_len = 8;
  ext->length = static_cast<int64_t>(length);
  return true;
}

void FptGroupHeader(uint8_t out[8], uint32_t length) {
  Put32BE(out, 1);
  Put32BE(out + 4, length);
}

}  // namespace tz::memo
