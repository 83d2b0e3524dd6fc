// The dBASE III memo file (DBT beside a table with version byte 0x83).
//
// File layout, blocks of 512 bytes; block n starts at n * 512:
//
//   offset  size  content
//   ------  ----  -------------------------------------------------------
//   0       4     next free block, little-endian (the block a new memo
//                 takes: file size / 512, rounded up)
//   4       508   zero
//   512     1     0x1A in a new file (513 bytes); the first memo
//                 overwrites it
//
// A memo starts at the beginning of its block: the text itself, ended by
// the byte 0x1A. It runs on through as many blocks as it needs; the bytes
// after the end byte up to the next block boundary are not part of it (a
// new memo pads them with zero bytes). The memo reference in the table is
// the first block's number. There is no block header and no free list: a
// rewritten memo is appended and its old blocks are left behind.
//
// A memo in a file of this kind that begins with FF FF 08 00 was written
// with a dBASE IV block header and is read as such (memo_dbt4.cpp).
#include "memo/memo_internal.h"

namespace tz::memo {

void Dbt3MemoExtent(uint64_t offset, MemoExtent* ext) {
  ext->start = offset;
  ext->header_len = 0;
  ext->length = -1;  // up to the first 0x1A or the end of the file
}

bool Dbt3IsNewFile(uint64_t size) { return size == 513; }

}  // namespace tz::memo
