// The multiple-index file as it lies on disc: every byte offset the index
// engine reads or writes, and the little-endian helpers that read them. No
// other file of the index engine spells out an offset.
//
// The file is addressed in blocks of 512 bytes; every pointer inside it is a
// block number (file offset = block * 512). Blocks 0 to 3 are the file header
// and the tag table; everything after them is pages of 1024 bytes (two
// blocks): tag header pages and node pages. Pages are only ever appended, so
// the file size is 2048 + k * 1024. All integers are little-endian and
// unsigned unless marked signed. Bytes the engine neither reads nor writes
// are written as zero.
//
// File header, bytes 0 to 511:
//   0    1   version: 2
//   1    3   creation date: year - 1900, month, day
//   4   16   base name of the table (no folder, no extension), zero-padded;
//            16 characters fill it without terminator
//   20   2   page size in blocks: 2
//   22   2   page size in bytes: 1024
//   24   1   production-index flag: 1
//   25   1   entries in the tag table: 48
//   26   2   length of a tag table entry: 32
//   28   1   tags in use (0 to 47)
//   29   3   zero
//   32   4   page-count field: written, never read (block of the last tag
//            header added, or of the last node appended plus 1)
//   36   4   first free page: 0 (pages are never freed)
//   40   4   blocks available: 0
//   44   3   date of last update: the creation date
//   47 465   zero
//
// Tag table, bytes 512 to 2047: 48 entries of 32 bytes at 512 + 32 * n.
// Entry 0 is not a tag: only its bytes 16 to 18 are used (root of the name
// tree). Entries 1 to 47 are the tags in the order they were added; the
// entry's index is the tag number.
//   0    4   block of the tag's header page
//   4   11   tag name, upper case, zero-terminated (at most 10 characters)
//   15   1   zero
//   16   1   name tree: left child (names that compare lower), 0 = none
//   17   1   name tree: right child (equal or higher), 0 = none
//   18   1   name tree: parent, 0 = none
//   19   1   2
//   20   1   key type: C, N, F or D
//   21  11   zero
//
// Tag header page (1024 bytes; the first 983 are the anchor):
//   0    4   block of the root node
//   4    4   zero
//   8    1   key format: 0x10 always, 0x08 descending, 0x40 unique
//   9    1   key type: C, N, F or D
//   10   2   zero
//   12   2   key length (1 to 100)
//   14   2   maximum keys per node: 1012 div item length
//   16   2   1 for key type D, else 0
//   18   2   item length: 4 + key length rounded up to a multiple of 4
//   20   3   zero
//   23   1   unique flag
//   24 221   key expression text, zero-terminated (at most 220 characters)
//   245  1   1 = the tag has a FOR condition
//   246  1   1 = some record has satisfied the FOR condition
//   247 515  zero
//   762 221  FOR condition text, zero-terminated; empty without FOR
//   983  41  zero (outside the anchor)
//
// Node page (1024 bytes):
//   0    2   key count n (signed; 0 to the tag's maximum)
//   2    2   zero on disc
//   4    4   zero
//   8    n * item length   key items: a 4-byte pointer, the key bytes, zero
//            bytes up to the item length. In a leaf the pointer is a record
//            number (from 1), in an inner node the block of a child.
//   8 + n * item length    4   trailing pointer: 0 in a leaf, in an inner
//            node the block of the rightmost child
//   rest     zero
//
// Invariants of a well-formed file (the reader checks every one it relies
// on and reports a corrupt file instead of trusting it):
//   I1. The file is at least 3072 bytes (header and one page).
//   I2. 0 <= tags in use <= 47; every tag's header block B has B >= 4 and
//       B * 512 + 983 <= file size.
//   I3. 1 <= key length <= 100; key length + 4 <= item length <= 104;
//       1 <= maximum keys and maximum keys * item length <= 1012, so that
//       the items and the trailing pointer of a full node fit in a page.
//       N and F keys are 12 bytes long, D keys 8.
//   I4. Every node pointer P (root, child) has P >= 4 and
//       P * 512 + 1024 <= file size; 0 is never a child.
//   I5. 0 <= key count <= maximum keys in every node.
//   I6. A node is a leaf exactly when its trailing pointer is 0; an inner
//       node with n keys has n + 1 children, and the key of an inner item
//       is an upper bound of the subtree its pointer leads to (after a
//       build exactly its highest key); the keys under a later child are
//       not lower than it. Keys stand in tag order from leaf to leaf.
//   I7. No path from the root is longer than kMaxTreeDepth nodes.
//   I8. Every record whose FOR condition holds has exactly one item, with
//       the key its expression gives (a unique tag: only the lowest record
//       of each key); every leaf pointer is a record of the table.
//       Emptied and bypassed nodes stay in the file, unreachable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tz::index::mdx {

constexpr size_t kBlockSize = 512;
constexpr size_t kPageSize = 1024;
constexpr size_t kHeaderSize = 2048;     // file header and tag table
constexpr uint64_t kMinFileSize = 3072;  // I1
constexpr uint32_t kFirstPageBlock = 4;  // the first block after the header
constexpr int kMaxTags = 47;
constexpr int kTagEntries = 48;
constexpr size_t kTagEntrySize = 32;
constexpr size_t kAnchorSize = 983;
constexpr int kMaxKeyLength = 100;
constexpr size_t kNodeItemSpace = 1012;  // bytes for items and the trailing pointer
constexpr size_t kMaxExprText = 220;     // key and FOR texts
constexpr size_t kTagNameLength = 10;
// A search never descends further than this many nodes (I7). A tree built
// or grown by this engine with the smallest fan-out (9 keys per node) over
// 2^31 records is about 12 levels deep; anything deeper is a cycle or a
// corrupt file.
constexpr int kMaxTreeDepth = 32;

// File header.
namespace hdr {
constexpr size_t kVersion = 0;
constexpr size_t kCreated = 1;
constexpr size_t kTableName = 4;
constexpr size_t kTableNameLength = 16;
constexpr size_t kBlocksPerPage = 20;
constexpr size_t kPageBytes = 22;
constexpr size_t kProduction = 24;
constexpr size_t kEntries = 25;
constexpr size_t kEntryLength = 26;
constexpr size_t kTagCount = 28;
constexpr size_t kPageCount = 32;
constexpr size_t kFreePage = 36;
constexpr size_t kBlocksFree = 40;
constexpr size_t kUpdated = 44;
}  // namespace hdr

// Tag table entry (relative to 512 + 32 * n).
namespace tag {
constexpr size_t kTableStart = 512;
constexpr size_t kHeaderBlock = 0;
constexpr size_t kName = 4;
constexpr size_t kNameField = 11;
constexpr size_t kLeft = 16;
constexpr size_t kRight = 17;
constexpr size_t kParent = 18;
constexpr size_t kTwo = 19;
constexpr size_t kKeyType = 20;
inline constexpr size_t Entry(int n) {
  return kTableStart + kTagEntrySize * static_cast<size_t>(n);
}
}  // namespace tag

// Tag header page / anchor.
namespace anc {
constexpr size_t kRoot = 0;
constexpr size_t kKeyFormat = 8;
constexpr size_t kKeyType = 9;
constexpr size_t kKeyLength = 12;
constexpr size_t kMaxKeys = 14;
constexpr size_t kDateFlag = 16;
constexpr size_t kItemLength = 18;
constexpr size_t kUnique = 23;
constexpr size_t kKeyExpr = 24;
constexpr size_t kKeyExprField = 221;
constexpr size_t kHasFor = 245;
constexpr size_t kForSatisfied = 246;
constexpr size_t kForExpr = 762;
constexpr size_t kForExprField = 221;

constexpr uint8_t kFormatAlways = 0x10;
constexpr uint8_t kFormatDescending = 0x08;
constexpr uint8_t kFormatUnique = 0x40;
}  // namespace anc

// Node page.
namespace node {
constexpr size_t kCount = 0;
constexpr size_t kModified = 2;
constexpr size_t kItems = 8;
}  // namespace node

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Item length and capacity of a key length (I3).
inline constexpr int ItemLength(int key_length) { return 4 + (key_length + 3) / 4 * 4; }
inline constexpr int MaxKeys(int item_length) {
  return static_cast<int>(kNodeItemSpace) / item_length;
}

// A zero-terminated text of at most field bytes (no terminator needed when
// the field is full).
inline std::string_view FieldText(const uint8_t* p, size_t field) {
  const void* end = std::memchr(p, 0, field);
  size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - p) : field;
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

}  // namespace tz::index::mdx
