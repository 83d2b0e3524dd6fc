// Classes: NodeView.
// A view of one 1024-byte node page through its tag's key shape. Every
// access stays inside the page: the view is only built over a page whose
// key count has been checked (0 <= n <= maximum keys, invariant I5), and
// the shape itself guarantees that a full node with its trailing pointer
// fits (I3).
#pragma once

#include <cstdint>
#include <cstring>

#include "index/keys.h"
#include "index/mdx_layout.h"

namespace tz::index::mdx {

// Key count of a page as stored (signed); not yet checked.
inline int StoredKeyCount(const uint8_t* page) {
  return static_cast<int16_t>(Get16(page + node::kCount));
}

class NodeView {
 public:
  // page: kPageSize bytes whose count lies in 0..shape.max_keys.
  NodeView(const uint8_t* page, const KeyShape& shape)
      : page_(page), shape_(shape), count_(StoredKeyCount(page)) {
    if (count_ < 0) count_ = 0;
    if (count_ > shape.max_keys) count_ = shape.max_keys;
  }

  int count() const { return count_; }
  // Pointer of item i; i == count() gives the trailing pointer.
  uint32_t Ptr(int i) const { return Get32(ItemAddr(Clamp(i, count_))); }
  uint32_t Trailing() const { return Ptr(count_); }
  bool IsLeaf() const { return Trailing() == 0; }
  // Key of item i, 0 <= i < count(); any other i gives a zero key.
  const uint8_t* Key(int i) const {
    if (i < 0 || i >= count_) return ZeroKey();
    return ItemAddr(i) + 4;
  }

  // Lower bound of key in this node: the index of the first item whose key
  // is not lower than key, with the position code of the search
  //   -1  key lies before the node (or the node is empty): index 0
  //   -2  key lies after the last key: index count() (the trailing slot)
  //   else the index itself.
  int LowerBound(const uint8_t* key, int* index) const {
    if (count_ <= 0 || KeyCompare(shape_, key, Key(0)) < 0) {
      *index = 0;
      return -1;
    }
    if (KeyCompare(shape_, key, Key(0)) == 0) {
      *index = 0;
      return 0;
    }
    if (KeyCompare(shape_, key, Key(count_ - 1)) > 0) {
      *index = count_;
      return -2;
    }
    int lo = 1, hi = count_ - 1;  // the answer lies in [lo, hi]
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (KeyCompare(shape_, Key(mid), key) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    *index = lo;
    return lo;
  }

  static const uint8_t* ZeroKey() {
    static const uint8_t zero[kMaxKeyLength + 4] = {};
    return zero;
  }

 private:
  static int Clamp(int i, int hi) { return i < 0 ? 0 : (i > hi ? hi : i); }
  const uint8_t* ItemAddr(int i) const {
    return page_ + node::kItems + static_cast<size_t>(i) * static_cast<size_t>(shape_.item_len);
  }

  const uint8_t* page_;
  KeyShape shape_;
  int count_;
};

}  // namespace tz::index::mdx
