// The cursor over one tag's B-tree: the current item, the descent of a
// seek, first and last, and the walk from key to key along the path stack.
// Every descent pushes its nodes on the path stack, which refuses to grow
// past kMaxTreeDepth, so a cyclic or endless tree ends in a reported error
// instead of a loop.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_state.h"
#include "parser/parser.h"
#include "platform/codepage.h"
#include "support/byte_copy.h"

namespace tz::index::mdx {

// ---- The current item ------------------------------------------------------

int NodeCount(const IndexOrder& o) { return NodeView(o.node.data(), o.shape).count(); }

int32_t ItemRecord(const IndexOrder& o) {
  if (o.at_marker) return -1;
  NodeView v(o.node.data(), o.shape);
  const int i = std::max(o.position, 0);
  return static_cast<int32_t>(v.Ptr(std::min(i, v.count())));
}

int32_t NeighbourRecord(const IndexOrder& o, int direction) {
  if (o.at_marker || o.eof || o.bof) return 0;
  const NodeView v(o.node.data(), o.shape);
  if (!v.IsLeaf()) return 0;
  const int i = o.position + direction;
  return i >= 0 && i < v.count() ? static_cast<int32_t>(v.Ptr(i)) : 0;
}

const uint8_t* ItemKey(const IndexOrder& o) {
  if (o.at_marker) return NodeView::ZeroKey();
  return NodeView(o.node.data(), o.shape).Key(o.position);
}

void CopyItemKey(IndexOrder& o) {
  const size_t len = static_cast<size_t>(o.shape.key_len);
  std::memcpy(o.cur_key.data(), ItemKey(o), len);
  o.cur_key[len] = 0;
}

namespace {

// Reads the node at block and pushes it on the path. An inner node always
// holds keys: one without is damage, which no walk may step over.
void Enter(MdxArea& a, IndexOrder& o, uint32_t block) {
  GetNode(a, o, block);
  AddPath(a, o, block);
  const NodeView v(o.node.data(), o.shape);
  if (v.count() == 0 && !v.IsLeaf()) {
    Raise(err::kCorruptedIndex, "Inner node " + std::to_string(block) + " without keys: " + TagText(a, o) +
                   " [GetNode]");
  }
}

// From block down along the first pointers to the leftmost leaf.
void DescendFirst(MdxArea& a, IndexOrder& o, uint32_t block) {
  for (;;) {
    Enter(a, o, block);
    NodeView v(o.node.data(), o.shape);
    if (v.IsLeaf()) break;
    block = v.Ptr(0);
  }
  o.position = 0;
}

// From block down along the trailing pointers to the rightmost leaf.
void DescendLast(MdxArea& a, IndexOrder& o, uint32_t block) {
  for (;;) {
    Enter(a, o, block);
    NodeView v(o.node.data(), o.shape);
    if (v.IsLeaf()) {
      o.position = std::max(v.count() - 1, 0);
      break;
    }
    block = v.Trailing();
  }
}

void CountLeafMove(MdxArea& a, IndexOrder& o, int direction, const char* operation) {
  if (direction != o.walk_direction) {
    o.walk_direction = direction;
    o.leaf_moves = 0;
  }
  if (++o.leaf_moves > a.file_size / kPageSize + 1) {
    Raise(err::kCorruptedIndex, "Index walk revisits its nodes: " + TagText(a, o) + " " + operation);
  }
}

// The index of child among the parent's pointers (the trailing one
// included); a parent that does not name the child is corrupt.
int ChildIndex(MdxArea& a, IndexOrder& o, const PathEntry& parent, uint32_t child,
               const char* operation) {
  NodeView pv(parent.node.data(), o.shape);
  for (int i = 0; i <= pv.count(); ++i) {
    if (pv.Ptr(i) == child) return i;
  }
  Raise(err::kCorruptedIndex, "Node " + std::to_string(parent.block) + " does not lead to node " +
                 std::to_string(child) + ": " + TagText(a, o) + " " + operation);
}

// Only the root may be a node without keys (an empty tag); an empty node
// below it is damage, which a walk must not step over.
[[noreturn]] void EmptyLeaf(MdxArea& a, IndexOrder& o, const char* operation) {
  Raise(err::kCorruptedIndex, "Node " + std::to_string(o.cur_block) + " below the root holds no keys: " +
                 TagText(a, o) + " " + operation);
}

// A walk meets keys in order; a key that sorts against the direction of
// the step (from `before`, the key it stood on) is damage.
void CheckStep(MdxArea& a, IndexOrder& o, const uint8_t* before, int direction,
               const char* operation) {
  const int c = KeyCompare(o.shape, ItemKey(o), before);
  if (c * direction < 0) {
    Raise(err::kCorruptedIndex, "Keys out of order at node " + std::to_string(o.cur_block) + ": " +
                   TagText(a, o) + " " + operation);
  }
}

}  // namespace

// Climbs from the current leaf to the next leaf that holds keys and makes
// its first item current. False when there is none; the path is then spent.
bool NextLeaf(MdxArea& a, IndexOrder& o) {
  IndexState& s = State();
  for (;;) {
    bool descended = false;
    while (s.path.size() > 1) {
      const uint32_t child = s.path.back().block;
      s.path.pop_back();
      const PathEntry& parent = s.path.back();
      const int j = ChildIndex(a, o, parent, child, "[_FindNextRec]");
      NodeView pv(parent.node.data(), o.shape);
      if (j < pv.count()) {
        const uint32_t next = pv.Ptr(j + 1);
        // The node after it, which a walk reaches next, on its way.
        if (j + 1 < pv.count()) a.cache.Prefetch(pv.Ptr(j + 2));
        CountLeafMove(a, o, 1, "[_FindNextRec]");
        DescendFirst(a, o, next);
        descended = true;
        break;
      }
    }
    if (!descended) return false;
    if (NodeCount(o) > 0) return true;
    EmptyLeaf(a, o, "[_FindNextRec]");
  }
}

// The mirror image: the previous leaf with keys, its last item current.
bool PriorLeaf(MdxArea& a, IndexOrder& o) {
  IndexState& s = State();
  for (;;) {
    bool descended = false;
    while (s.path.size() > 1) {
      const uint32_t child = s.path.back().block;
      s.path.pop_back();
      const PathEntry& parent = s.path.back();
      const int j = ChildIndex(a, o, parent, child, "[_FindPriorRec]");
      if (j > 0) {
        const uint32_t prior = NodeView(parent.node.data(), o.shape).Ptr(j - 1);
        CountLeafMove(a, o, -1, "[_FindPriorRec]");
        DescendLast(a, o, prior);
        descended = true;
        break;
      }
    }
    if (!descended) return false;
    if (NodeCount(o) > 0) return true;
    EmptyLeaf(a, o, "[_FindPriorRec]");
  }
}

bool StepForward(MdxArea& a, IndexOrder& o) {
  if (o.at_marker) return false;
  if (o.position + 1 < NodeCount(o)) {
    ++o.position;
    return true;
  }
  // The path is spent when no leaf follows: the order stays on its item.
  const std::vector<PathEntry> path = State().path;
  const std::array<uint8_t, kPageSize> node = o.node;
  const uint32_t block = o.cur_block;
  const int position = o.position;
  if (NextLeaf(a, o)) return true;
  State().path = path;
  o.node = node;
  o.cur_block = block;
  o.position = position;
  return false;
}

namespace {

bool NoKeysToWalk(const IndexOrder& o, int32_t count) {
  return count == 0 || o.ForNeverSatisfied();
}

// The path belongs to another order since this one last moved: seek the
// current key again and step to the item of the record it stood on.
void RebuildPath(MdxArea& a, IndexOrder& o, const char* operation) {
  const int32_t before = ItemRecord(o);
  std::array<uint8_t, kMaxKeyLength + 1> key = o.cur_key;
  Seek(a, o, key.data());
  if (o.eof) {
    Last(a, o);
    return;
  }
  for (;;) {
    if (ItemRecord(o) == before) return;
    NodeView v(o.node.data(), o.shape);
    if (o.position + 1 < v.count()) {
      ++o.position;
    } else if (!NextLeaf(a, o)) {
      ReportError(err::kInternalError, std::string(" ") + operation);
      key = o.cur_key;
      Seek(a, o, key.data());
      return;
    }
  }
}

}  // namespace

// ---- Seek, first, last -------------------------------------------------------

bool Seek(MdxArea& a, IndexOrder& o, uint8_t* key) {
  IndexState& s = State();
  SetErrorCode(err::kNoError);
  if (NoKeysToWalk(o, TableCount())) {
    First(a, o);
    s.found = false;
    return false;
  }
  o.bof = false;
  o.eof = false;
  ResetPath(a, o);
  uint32_t block = o.Root();
  int pos;
  // The parent's key above the child entered (an upper bound of its keys).
  std::array<uint8_t, kMaxKeyLength> high{};
  bool has_high = false;
  for (;;) {
    Enter(a, o, block);
    NodeView v(o.node.data(), o.shape);
    if (has_high && v.count() > 0 && KeyCompare(o.shape, v.Key(v.count() - 1), high.data()) > 0) {
      Raise(err::kCorruptedIndex, "Node " + std::to_string(block) + " holds keys above its parent's: " +
                     TagText(a, o) + " [SeekKey]");
    }
    int index = 0;
    pos = v.LowerBound(key, &index);
    o.position = index;
    if (v.IsLeaf()) break;
    has_high = index < v.count();
    if (has_high) std::memcpy(high.data(), v.Key(index), static_cast<size_t>(o.shape.key_len));
    block = v.Ptr(index);
  }
  if (pos == -1) {
    o.position = 0;
    s.found = false;
    return false;
  }
  if (pos == -2) {
    if (!s.insert_mode) {
      o.position = NodeCount(o) - 1;
      Next(a, o);
    }
    if (s.insert_mode || o.eof) {
      o.position = NodeCount(o);
      s.found = false;
      return false;
    }
  }
  const uint8_t* stored = ItemKey(o);
  bool equal;
  if (o.shape.kind == KeyKind::kNumeric) {
    // A search key may count its digits differently from the stored one;
    // once they compare equal, the stored bytes take over.
    equal = CompareNumericKeys(key, stored) == 0;
    if (equal) std::memcpy(key, stored, kNumericKeyLength);
  } else {
    equal = std::memcmp(key, stored, static_cast<size_t>(o.shape.key_len)) == 0;
  }
  s.found = equal;
  return equal;
}

namespace {

// The end of First and Last: on the item the path stands on, or past the
// end when the tag has no keys.
int32_t Settle(IndexOrder& o, bool keys) {
  IndexState& s = State();
  if (!keys) {
    o.bof = o.eof = true;
    o.position = 0;
    s.found = false;
    return TableCount() + 1;
  }
  o.bof = o.eof = false;
  s.found = true;
  CopyItemKey(o);
  return ItemRecord(o);
}

}  // namespace

int32_t First(MdxArea& a, IndexOrder& o) {
  ResetPath(a, o);
  Enter(a, o, o.Root());
  NodeView root(o.node.data(), o.shape);
  bool keys = root.count() > 0;
  if (keys) {
    if (!root.IsLeaf()) DescendFirst(a, o, root.Ptr(0));
    o.position = 0;
    if (NodeCount(o) == 0) EmptyLeaf(a, o, "[_FindFirstRec]");
  }
  return Settle(o, keys);
}

int32_t Last(MdxArea& a, IndexOrder& o) {
  ResetPath(a, o);
  Enter(a, o, o.Root());
  NodeView root(o.node.data(), o.shape);
  bool keys = root.count() > 0;
  if (keys) {
    if (root.IsLeaf()) {
      o.position = root.count() - 1;
    } else {
      DescendLast(a, o, root.Trailing());
    }
    if (NodeCount(o) == 0) EmptyLeaf(a, o, "[_FindLastRec]");
  }
  return Settle(o, keys);
}

// ---- Next and prior -----------------------------------------------------------

// How far ahead a walk fetches the records of the keys it will reach.
constexpr int kPrefetchSteps = 4;

int32_t Next(MdxArea& a, IndexOrder& o) {
  IndexState& s = State();
  s.found = false;
  const engine::DbfHandle* h = engine::CurrentTable();
  const int32_t count = h == nullptr ? 0 : h->rec_count;
  if (NoKeysToWalk(o, count)) {
    o.bof = o.eof = true;
    return count + 1;
  }
  o.bof = false;
  if (o.eof || o.at_marker) {
    const int32_t r = Last(a, o);
    SetMarker(o);
    o.eof = true;
    s.found = false;
    return r;
  }
  if (!PathOwnedBy(a, o)) {
    RebuildPath(a, o, "[_FindNextRec]");
    if (o.eof) return count + 1;
  }
  NodeView v(o.node.data(), o.shape);
  if (o.position >= 0 && o.position + 1 < v.count()) {
    // The common step of a walk, inside the leaf, in one piece: the key
    // checked against the one before, taken as current, its record.
    ++o.position;
    const uint8_t* key = v.Key(o.position);
    if (KeyBefore(o.shape, key, v.Key(o.position - 1))) {
      CheckStep(a, o, v.Key(o.position - 1), 1, "[_FindNextRec]");
    }
    s.found = true;
    const size_t len = static_cast<size_t>(o.shape.key_len);
    CopyShort(o.cur_key.data(), key, len);
    o.cur_key[len] = 0;
    // The record kPrefetchSteps steps on is fetched into the processor's
    // cache now: a step takes less time than a read from memory.
    if (o.position + kPrefetchSteps < v.count()) {
      engine::PrefetchRecord(*h, static_cast<int32_t>(v.Ptr(o.position + kPrefetchSteps)));
    }
    return static_cast<int32_t>(v.Ptr(o.position));
  }
  if (o.position + 1 < v.count()) {
    ++o.position;
    CheckStep(a, o, v.Key(o.position - 1), 1, "[_FindNextRec]");
  } else {
    std::array<uint8_t, kMaxKeyLength> before{};
    std::memcpy(before.data(), ItemKey(o), static_cast<size_t>(o.shape.key_len));
    const int32_t here = ItemRecord(o);
    if (!NextLeaf(a, o)) {
      const int32_t last = Last(a, o);
      if (o.eof) return count + 1;  // no keys at all
      if (here == 0 || here == last) o.eof = true;
    } else {
      CheckStep(a, o, before.data(), 1, "[_FindNextRec]");
      // The records of the next steps, which the steps inside the leaf
      // before could not name.
      const NodeView leaf(o.node.data(), o.shape);
      for (int k = 1; k <= kPrefetchSteps && k < leaf.count(); ++k) {
        engine::PrefetchRecord(*h, static_cast<int32_t>(leaf.Ptr(k)));
      }
    }
  }
  s.found = !o.eof;
  CopyItemKey(o);
  return ItemRecord(o);
}

int32_t Prior(MdxArea& a, IndexOrder& o) {
  IndexState& s = State();
  s.found = false;
  const int32_t count = TableCount();
  if (NoKeysToWalk(o, count)) {
    o.bof = o.eof = true;
    return count + 1;
  }
  o.eof = false;
  if (o.at_marker) return Last(a, o);
  if (o.bof) return ItemRecord(o);
  if (!PathOwnedBy(a, o)) {
    RebuildPath(a, o, "[_FindPriorRec]");
    if (o.eof) {
      // The key is no longer in the tag past the end: prior of the end is
      // the last key.
      return Last(a, o);
    }
  }
  const int n = NodeCount(o);
  if (o.position > 0 && n > 0) {
    o.position = std::min(o.position, n) - 1;
    if (o.position + 1 < n) {
      CheckStep(a, o, NodeView(o.node.data(), o.shape).Key(o.position + 1), -1, "[_FindPriorRec]");
    }
  } else {
    std::array<uint8_t, kMaxKeyLength> before{};
    std::memcpy(before.data(), ItemKey(o), static_cast<size_t>(o.shape.key_len));
    const int32_t here = ItemRecord(o);
    if (!PriorLeaf(a, o)) {
      const int32_t first = First(a, o);
      if (o.eof) return count + 1;
      if (here == first) o.bof = true;
    } else {
      CheckStep(a, o, before.data(), -1, "[_FindPriorRec]");
    }
  }
  s.found = !o.bof;
  CopyItemKey(o);
  return ItemRecord(o);
}

void GoPastEnd(MdxArea& a, IndexOrder& o) {
  Last(a, o);
  engine::Dbf4RawGo(TableCount() + 1);
  o.eof = true;
  SetMarker(o);
}

// ---- Keys of the current record --------------------------------------------------

void MakeKey(IndexOrder& o, uint8_t* out) {
  const size_t len = static_cast<size_t>(o.shape.key_len);
  const void* r = parser::EvaluateExpr(o.key_expr);
  switch (o.shape.kind) {
    case KeyKind::kChar: {
      std::string_view text =
          r != nullptr ? parser::ExprTextResult(o.key_expr) : std::string_view();
      const size_t n = std::min(text.size(), len);
      std::memcpy(out, text.data(), n);
      const engine::DbfHandle* h = engine::CurrentTable();
      if (h != nullptr && h->oem) plat::AnsiToOemBuf(reinterpret_cast<char*>(out), n);
      // A shorter result is padded with blanks, so that the key never
      // holds bytes the expression did not give.
      std::memset(out + n, ' ', len - n);
      break;
    }
    case KeyKind::kNumeric: {
      double v = 0;
      if (r != nullptr) std::memcpy(&v, r, sizeof v);
      NumericKeyFromValue(v, o.key_decimals, out);
      break;
    }
    case KeyKind::kDate: {
      double v = kBlankDateKey;
      if (r != nullptr) std::memcpy(&v, r, sizeof v);
      DateKeyFromJulian(v, out);
      break;
    }
  }
  out[len] = 0;
}

bool ForAccepts(IndexOrder& o) {
  if (o.for_expr == nullptr) return true;
  const void* r = parser::EvaluateExpr(o.for_expr);
  if (r == nullptr) return false;
  int32_t v = 0;
  std::memcpy(&v, r, sizeof v);
  return v != 0;
}

void BlankKey(const IndexOrder& o, uint8_t* out) {
  const size_t len = static_cast<size_t>(o.shape.key_len);
  std::memset(out, o.char_key ? ' ' : 0, len);
  out[len] = 0;
}

void RefreshKey(MdxArea& a, IndexOrder& o) { RefreshKeys(a, false, false, &o); }

void RefreshKeys(MdxArea& a, bool all, bool with_items, IndexOrder* only) {
  const int32_t count = TableCount();
  const engine::DbfHandle* h = engine::CurrentTable();
  const bool on_record = h != nullptr && count > 0 && h->current >= 1 && h->current <= count;
  IndexState& st = State();
  const int saved_eval = st.key_eval;
  for (int s = 1; s <= (all ? kMaxTags : 1); ++s) {
    IndexOrder* o = only != nullptr ? only : a.slots[static_cast<size_t>(s)].get();
    if (o == nullptr) continue;
    st.key_eval = s;
    if (on_record) {
      MakeKey(*o, o->cur_key.data());
    } else {
      BlankKey(*o, o->cur_key.data());
    }
    if (with_items && !o->at_marker) {
      // The item becomes the position of the current record: its pointer
      // and key, as far as the item's place lies inside the page.
      const size_t at = node::kItems + static_cast<size_t>(std::max(o->position, 0)) *
                                           static_cast<size_t>(o->shape.item_len);
      if (at + static_cast<size_t>(o->shape.item_len) <= kPageSize) {
        Put32(o->node.data() + at, on_record ? static_cast<uint32_t>(h->current) : 0);
        std::memcpy(o->node.data() + at + 4, o->cur_key.data(),
                    static_cast<size_t>(o->shape.key_len));
      }
    }
    if (only != nullptr) break;
  }
  st.key_eval = saved_eval;
}

}  // namespace tz::index::mdx
