// Changes of one tag's B-tree: inserting an item (with node splits and new
// roots) and removing one (with emptied leaves leaving their parents,
// bypassed inner nodes and collapsing levels). Both work along the path
// stack that the seek before them built, from the leaf towards the root;
// every changed node is written at once through SeekAndWrite, new nodes
// are appended at the end of the file, and nothing is ever freed.
//
// Keys of inner items stay upper bounds of their subtrees throughout: a
// split hands the parent the highest key of each half, a removal lowers a
// parent's key only to a key that is still at least every key below it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/error_state.h"
#include "index/index_state.h"

namespace tz::index::mdx {

namespace {

// A node taken apart: its items and its trailing pointer.
struct Item {
  uint32_t ptr = 0;
  std::array<uint8_t, kMaxKeyLength> key{};
};

struct Node {
  std::vector<Item> items;
  uint32_t trailing = 0;
};

Node Unpack(const uint8_t* page, const KeyShape& shape) {
  NodeView v(page, shape);
  Node n;
  n.items.resize(static_cast<size_t>(v.count()));
  for (int i = 0; i < v.count(); ++i) {
    n.items[static_cast<size_t>(i)].ptr = v.Ptr(i);
    std::memcpy(n.items[static_cast<size_t>(i)].key.data(), v.Key(i),
                static_cast<size_t>(shape.key_len));
  }
  n.trailing = v.Trailing();
  return n;
}

// The node as a page; it holds at most shape.max_keys items.
void Pack(const Node& n, const KeyShape& shape, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  const size_t il = static_cast<size_t>(shape.item_len);
  const size_t count = std::min(n.items.size(), static_cast<size_t>(shape.max_keys));
  Put16(page + node::kCount, static_cast<uint32_t>(count));
  uint8_t* at = page + node::kItems;
  for (size_t i = 0; i < count; ++i, at += il) {
    Put32(at, n.items[i].ptr);
    std::memcpy(at + 4, n.items[i].key.data(), static_cast<size_t>(shape.key_len));
  }
  Put32(at, n.trailing);
}

[[noreturn]] void Corrupt(MdxArea& a, IndexOrder& o, const std::string& what) {
  Raise(err::kCorruptedIndex, what + ": " + TagText(a, o) + " [AppendIndex]");
}

// The index of child among the node's pointers (the trailing one is
// count()); a node that does not name the child is corrupt.
size_t IndexOfChild(MdxArea& a, IndexOrder& o, const Node& n, uint32_t block, uint32_t child) {
  for (size_t i = 0; i < n.items.size(); ++i) {
    if (n.items[i].ptr == child) return i;
  }
  if (n.trailing == child) return n.items.size();
  Corrupt(a, o,
          "Node " + std::to_string(block) + " does not lead to node " + std::to_string(child));
}

std::vector<PathEntry>& Path() { return State().path; }

void ForgetPath() {
  State().path.clear();
  ClearPathOwner();
}

// The block of a page appended at the end of the file (rounded up to a
// whole page); the header's page-count field becomes the file's size in
// blocks with that page, where other programs put their next page.
uint32_t NewPageBlock(MdxArea& a, IndexOrder& o) {
  uint64_t size = a.file_size;
  if (a.file) a.file->Size(&size);
  if (size < kHeaderSize) size = kHeaderSize;
  const uint64_t pages = (size - kHeaderSize + kPageSize - 1) / kPageSize;
  const uint64_t block = (kHeaderSize + pages * kPageSize) / kBlockSize;
  if (block + kPageSize / kBlockSize > UINT32_MAX) Corrupt(a, o, "Index file full");
  Put32(&a.header[hdr::kPageCount], static_cast<uint32_t>(block + kPageSize / kBlockSize));
  a.header_modified = true;
  return static_cast<uint32_t>(block);
}

// The highest key of the subtree at block: the last key of its rightmost
// leaf. False when that leaf is empty or the descent finds no leaf.
bool HighestKey(MdxArea& a, IndexOrder& o, uint32_t block, uint8_t* out) {
  std::array<uint8_t, kPageSize> page{};
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (block == 0) return false;
    SeekAndRead(a, o, block, page.data());
    const int n = StoredKeyCount(page.data());
    if (n < 0 || n > o.shape.max_keys) return false;
    NodeView v(page.data(), o.shape);
    if (v.IsLeaf()) {
      if (n == 0) return false;
      std::memcpy(out, v.Key(n - 1), static_cast<size_t>(o.shape.key_len));
      return true;
    }
    block = v.Trailing();
  }
  return false;
}

void WriteNode(MdxArea& a, IndexOrder& o, uint32_t block, const Node& n) {
  std::array<uint8_t, kPageSize> page{};
  Pack(n, o.shape, page.data());
  SeekAndWrite(a, o, block, page.data());
}

// Writes the node at path depth d, which now holds n (one item more than
// before, the new one at index q). A node with more items than fit splits:
// the first half keeps its block, the second is appended at the end of the
// file, and the parent learns of both halves, splitting in turn.
void StoreGrown(MdxArea& a, IndexOrder& o, size_t d, Node& n, size_t q, bool leaf) {
  const size_t max = static_cast<size_t>(o.shape.max_keys);
  const uint32_t block = Path()[d].block;
  if (n.items.size() <= max) {
    WriteNode(a, o, block, n);
    return;
  }
  // Of the n old items the first n - n/2 stay; the new one joins the half
  // it belongs in.
  const size_t old_count = n.items.size() - 1;
  const size_t keep = old_count - old_count / 2;
  size_t cut = keep + (q < keep ? 1 : 0);
  cut = std::clamp<size_t>(cut, 1, old_count);
  Node left, right;
  std::array<uint8_t, kMaxKeyLength> left_high{}, right_high{};
  const size_t kl = static_cast<size_t>(o.shape.key_len);
  if (leaf) {
    cut = std::min(cut, max);
    left.items.assign(n.items.begin(), n.items.begin() + static_cast<long>(cut));
    right.items.assign(n.items.begin() + static_cast<long>(cut), n.items.end());
    std::memcpy(left_high.data(), left.items.back().key.data(), kl);
    std::memcpy(right_high.data(), right.items.back().key.data(), kl);
  } else {
    // The last item of the first half becomes its trailing pointer.
    left.items.assign(n.items.begin(), n.items.begin() + static_cast<long>(cut - 1));
    left.trailing = n.items[cut - 1].ptr;
    right.items.assign(n.items.begin() + static_cast<long>(cut), n.items.end());
    right.trailing = n.trailing;
    if (!HighestKey(a, o, left.trailing, left_high.data())) left_high = n.items[cut - 1].key;
    if (!HighestKey(a, o, right.trailing, right_high.data())) {
      // The parent's key for this node is an upper bound of both halves.
      right_high = n.items.back().key;
      if (d > 0) {
        const Node parent = Unpack(Path()[d - 1].node.data(), o.shape);
        const size_t j = IndexOfChild(a, o, parent, Path()[d - 1].block, block);
        if (j < parent.items.size()) right_high = parent.items[j].key;
      }
    }
  }
  const uint32_t new_block = NewPageBlock(a, o);
  WriteNode(a, o, new_block, right);
  WriteNode(a, o, block, left);

  if (d == 0) {
    // The root split: a new root above both halves.
    const uint32_t root = NewPageBlock(a, o);
    Node r;
    Item& it = r.items.emplace_back();
    it.ptr = block;
    it.key = left_high;
    r.trailing = new_block;
    WriteNode(a, o, root, r);
    Put32(&o.anchor[anc::kRoot], root);
    o.anchor_modified = true;
    return;
  }
  Node parent = Unpack(Path()[d - 1].node.data(), o.shape);
  const size_t j = IndexOfChild(a, o, parent, Path()[d - 1].block, block);
  size_t at;
  if (j < parent.items.size()) {
    parent.items[j].key = left_high;
    Item it;
    it.ptr = new_block;
    it.key = right_high;
    at = j + 1;
    parent.items.insert(parent.items.begin() + static_cast<long>(at), it);
  } else {
    // The old node was the trailing child: it becomes an item, the new
    // node the trailing child.
    Item it;
    it.ptr = block;
    it.key = left_high;
    at = parent.items.size();
    parent.items.push_back(it);
    parent.trailing = new_block;
  }
  StoreGrown(a, o, d - 1, parent, at, false);
}

// The node at path depth d has a new highest key: the parents that hold a
// key for it (or for an ancestor whose rightmost descendant it is) get it.
void CarryHighestKey(MdxArea& a, IndexOrder& o, size_t d, const uint8_t* key) {
  const size_t kl = static_cast<size_t>(o.shape.key_len);
  while (d > 0) {
    const uint32_t child = Path()[d].block;
    Node parent = Unpack(Path()[d - 1].node.data(), o.shape);
    const size_t j = IndexOfChild(a, o, parent, Path()[d - 1].block, child);
    if (j < parent.items.size()) {
      std::memcpy(parent.items[j].key.data(), key, kl);
      WriteNode(a, o, Path()[d - 1].block, parent);
      return;
    }
    --d;
  }
}

// Removes the pointer to child from the node at path depth d. removed_key
// was the highest key under the child.
void RemoveChild(MdxArea& a, IndexOrder& o, size_t d, uint32_t child, const uint8_t* removed_key) {
  const uint32_t block = Path()[d].block;
  Node n = Unpack(Path()[d].node.data(), o.shape);
  const size_t j = IndexOfChild(a, o, n, block, child);
  const bool was_trailing = j == n.items.size();
  if (!was_trailing) {
    n.items.erase(n.items.begin() + static_cast<long>(j));
  } else if (!n.items.empty()) {
    // The last item's pointer becomes the trailing pointer; its key goes.
    n.trailing = n.items.back().ptr;
    n.items.pop_back();
  } else {
    // The node led to this child only: it is emptied like a leaf (a zero
    // page is an empty leaf).
    std::array<uint8_t, kPageSize> zero{};
    SeekAndWrite(a, o, block, zero.data());
    if (d == 0) {
      o.anchor[anc::kForSatisfied] = 0;
      o.anchor_modified = true;
    } else {
      RemoveChild(a, o, d - 1, block, removed_key);
    }
    return;
  }
  WriteNode(a, o, block, n);
  if (!n.items.empty()) {
    // A trailing child gone: the node's highest key is now lower; the
    // removed key still bounds it from above.
    if (was_trailing) CarryHighestKey(a, o, d, removed_key);
    return;
  }
  // No item left, one pointer: the node is bypassed.
  const uint32_t remaining = n.trailing;
  if (d == 0) {
    Put32(&o.anchor[anc::kRoot], remaining);
    o.anchor_modified = true;
    return;
  }
  Node parent = Unpack(Path()[d - 1].node.data(), o.shape);
  const size_t pj = IndexOfChild(a, o, parent, Path()[d - 1].block, block);
  std::array<uint8_t, kMaxKeyLength> high{};
  if (!HighestKey(a, o, remaining, high.data())) {
    if (pj < parent.items.size()) {
      high = parent.items[pj].key;
    } else {
      std::memcpy(high.data(), removed_key, static_cast<size_t>(o.shape.key_len));
    }
  }
  if (pj < parent.items.size()) {
    parent.items[pj].ptr = remaining;
    parent.items[pj].key = high;
    WriteNode(a, o, Path()[d - 1].block, parent);
  } else {
    parent.trailing = remaining;
    WriteNode(a, o, Path()[d - 1].block, parent);
    CarryHighestKey(a, o, d - 1, high.data());
  }
}

// The current leaf must be the top of the path.
size_t LeafDepth(MdxArea& a, IndexOrder& o) {
  if (Path().empty() || Path().back().block != o.cur_block || o.cur_block == 0 ||
      !NodeView(o.node.data(), o.shape).IsLeaf()) {
    Corrupt(a, o, "Index path lost");
  }
  return Path().size() - 1;
}

class InsertMode {
 public:
  InsertMode() { State().insert_mode = true; }
  ~InsertMode() { State().insert_mode = false; }
  InsertMode(const InsertMode&) = delete;
  InsertMode& operator=(const InsertMode&) = delete;
};

}  // namespace

void WriteAnchorOf(MdxArea& a, IndexOrder& o) {
  uint16_t rc = plat::kErrInvalidHandle;
  if (a.file) {
    rc = a.file->WriteAt(static_cast<uint64_t>(o.header_block) * kBlockSize, o.anchor.data(),
                         kAnchorSize);
  }
  if (rc != 0) Raise(rc, "Error writing index file:  " + TagText(a, o) + " [WriteAnchor]");
  o.anchor_modified = false;
}

InsertResult InsertItem(MdxArea& a, IndexOrder& o, const uint8_t* key, uint32_t record) {
  const size_t kl = static_cast<size_t>(o.shape.key_len);
  if (o.has_for && o.anchor[anc::kForSatisfied] == 0) {
    o.anchor[anc::kForSatisfied] = 1;
    o.anchor_modified = true;
  }
  std::array<uint8_t, kMaxKeyLength + 1> k{};
  std::memcpy(k.data(), key, kl);
  bool found;
  {
    InsertMode mode;
    found = Seek(a, o, k.data());
  }
  if (found && !o.unique) {
    // Equal keys stand in record order, as a build puts them: the new item
    // goes after those of lower records, also when they reach into the
    // leaves that follow.
    while (o.position < NodeCount(o) && KeyCompare(o.shape, ItemKey(o), k.data()) == 0 &&
           static_cast<uint32_t>(ItemRecord(o)) < record) {
      if (o.position + 1 < NodeCount(o)) {
        ++o.position;
      } else if (!StepForward(a, o)) {
        o.position = NodeCount(o);  // after the tag's last item
      }
    }
  }
  const size_t d = LeafDepth(a, o);
  InsertResult result = InsertResult::kInserted;
  std::array<uint8_t, kPageSize> page = o.node;
  const int n = NodeCount(o);
  if (found && o.unique) {
    const uint32_t holder = static_cast<uint32_t>(ItemRecord(o));
    if (record >= holder) {
      ForgetPath();
      if (o.anchor_modified) WriteAnchorOf(a, o);
      return InsertResult::kPresent;
    }
    // The lowest record number holds the key of a unique tag.
    Put32(page.data() + node::kItems +
              static_cast<size_t>(o.position) * static_cast<size_t>(o.shape.item_len),
          record);
    SeekAndWrite(a, o, o.cur_block, page.data());
    result = InsertResult::kTookOver;
  } else if (n < o.shape.max_keys) {
    const size_t il = static_cast<size_t>(o.shape.item_len);
    const size_t p = static_cast<size_t>(std::clamp(o.position, 0, n));
    uint8_t* base = page.data() + node::kItems;
    // The items from p on and the trailing slot move up by one item.
    std::memmove(base + (p + 1) * il, base + p * il, (static_cast<size_t>(n) - p) * il + 4);
    std::memset(base + p * il, 0, il);
    Put32(base + p * il, record);
    std::memcpy(base + p * il + 4, k.data(), kl);
    Put16(page.data() + node::kCount, static_cast<uint32_t>(n + 1));
    SeekAndWrite(a, o, o.cur_block, page.data());
  } else {
    Node leaf = Unpack(page.data(), o.shape);
    const size_t p = static_cast<size_t>(std::clamp(o.position, 0, n));
    Item it;
    it.ptr = record;
    std::memcpy(it.key.data(), k.data(), kl);
    leaf.items.insert(leaf.items.begin() + static_cast<long>(p), it);
    leaf.trailing = 0;
    StoreGrown(a, o, d, leaf, p, true);
  }
  ForgetPath();
  o.anchor_modified = true;
  WriteAnchorOf(a, o);
  return result;
}

RemoveResult RemoveItem(MdxArea& a, IndexOrder& o, const uint8_t* key, uint32_t record) {
  const size_t kl = static_cast<size_t>(o.shape.key_len);
  std::array<uint8_t, kMaxKeyLength + 1> k{};
  std::memcpy(k.data(), key, kl);
  if (!Seek(a, o, k.data())) {
    ForgetPath();
    return RemoveResult::kKeyAbsent;
  }
  // Among the items with this key, the one that names the record.
  while (static_cast<uint32_t>(ItemRecord(o)) != record) {
    if (!StepForward(a, o) || KeyCompare(o.shape, ItemKey(o), k.data()) != 0) {
      ForgetPath();
      return RemoveResult::kOtherRecords;
    }
  }
  const size_t d = LeafDepth(a, o);
  std::array<uint8_t, kPageSize> page = o.node;
  const int n = NodeCount(o);
  const size_t p = static_cast<size_t>(std::clamp(o.position, 0, n - 1));
  const size_t il = static_cast<size_t>(o.shape.item_len);
  uint8_t* base = page.data() + node::kItems;
  std::array<uint8_t, kMaxKeyLength> removed{};
  std::memcpy(removed.data(), base + p * il + 4, kl);
  const uint32_t leaf_block = o.cur_block;
  if (n > 1) {
    // The following items and the trailing slot move down by one item.
    std::memmove(base + p * il, base + (p + 1) * il, (static_cast<size_t>(n) - 1 - p) * il + 4);
    std::memset(base + (static_cast<size_t>(n) - 1) * il + 4, 0, il);
    Put16(page.data() + node::kCount, static_cast<uint32_t>(n - 1));
    SeekAndWrite(a, o, leaf_block, page.data());
    if (p == static_cast<size_t>(n) - 1 && d > 0) {
      CarryHighestKey(a, o, d, base + (static_cast<size_t>(n) - 2) * il + 4);
    }
  } else {
    // The leaf's only item: the leaf is emptied and stays in the file.
    page.fill(0);
    SeekAndWrite(a, o, leaf_block, page.data());
    if (d == 0) {
      o.anchor[anc::kForSatisfied] = 0;
      o.anchor_modified = true;
    } else {
      RemoveChild(a, o, d - 1, leaf_block, removed.data());
    }
  }
  ForgetPath();
  if (o.anchor_modified) WriteAnchorOf(a, o);
  return RemoveResult::kRemoved;
}

}  // namespace tz::index::mdx
