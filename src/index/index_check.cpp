// The integrity checker: an index file compared with its table, tag by tag.
// It trusts nothing it reads: every block number is checked against the
// file, every key count against the tag's capacity, the descent is bounded
// by kMaxTreeDepth and a node is entered at most once, so a damaged or
// hostile file gives problem lines, never a crash or a loop.
//
// For each tag: the anchor's fields against each other, the tag table and
// the compiled expressions; every node reachable from the root (key count,
// leaf or inner, keys in order, keys within the bounds its parents give,
// child pointers inside the file, no node reached twice); then the leaf
// items in key order against the records: every pointer a record number,
// every key the one the record's expression gives now, every record that
// satisfies the FOR condition present exactly once (in a unique tag the
// lowest record of each key, and no other).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/work_areas.h"
#include "engine/table_check.h"
#include "common/error_state.h"
#include "index/index_internal.h"
#include "parser/parser.h"
#include "support/helpers.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::MdxArea;

namespace mdx {

namespace {

using Problems = engine::ProblemList;

// Pages of the file, bounds-checked.
class PageSource {
 public:
  // The size is fixed when the source is made, so every later bounds test judges blocks against
  // the file as it stood when the check began.
  PageSource(plat::File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const { return size_; }
  // A block counts only if it lies at or above kFirstPageBlock and a whole page starting at block
  // * kBlockSize ends inside the file. The product is formed in 64 bits, so a huge block number
  // cannot wrap round to a small offset. With size equal to block * kBlockSize + kPageSize the
  // block is valid; the next block number is not.
  bool Valid(uint32_t block) const {
    return block >= kFirstPageBlock &&
           static_cast<uint64_t>(block) * kBlockSize + kPageSize <= size_;
  }
  bool Read(uint32_t block, uint8_t* page) {
    // Invalid blocks are refused before any I/O. A read succeeds only when ReadAt answers 0 and
    // delivers the full page, so a short read at the end of the file counts as failure.
    if (!Valid(block)) return false;
    size_t got = 0;
    return file_.ReadAt(static_cast<uint64_t>(block) * kBlockSize, page, kPageSize, &got) == 0 &&
           got == kPageSize;
  }

 private:
  plat::File& file_;
  uint64_t size_;
};

// Renders a key for a problem line. Character keys are quoted, and bytes below 32, the quote, the
// backslash and 127 become \xHH so that the line stays on one line; byte 9, for example, gives
// hex[0] and hex[9], that is \x09. Date keys show their Julian number, or blank at or above
// kBlankDateKey. Any other kind shows its raw bytes in hex.
std::string KeyText(const KeyShape& shape, const uint8_t* key) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  if (shape.kind == KeyKind::kChar) {
    out = "\"";
    for (int i = 0; i < shape.key_len; ++i) {
      const uint8_t c = key[i];
      if (c >= 32 && c != '"' && c != '\\' && c != 127) {
        out += static_cast<char>(c);
      } else {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out + "\"";
  }
  if (shape.kind == KeyKind::kDate) {
    const double j = JulianFromDateKey(key);
    if (j >= kBlankDateKey) return "date(blank)";
    char buf[48];
    std::snprintf(buf, sizeof buf, "date(%.0f)", j);
    return buf;
  }
  out = "num(";
  for (int i = 0; i < shape.key_len; ++i) {
    out += hex[key[i] >> 4];
    out += hex[key[i] & 15];
  }
  return out + ")";
}

// A stored expression compiled with immediate handling off.
parser::CompiledExpr* CompileQuietly(const std::string& text) {
  parser::CompiledExpr* e = nullptr;
  {
    // Handling is switched off only for the compile. A stored text that does not compile then
    // yields nullptr instead of ending the check, and the error code is cleared afterwards so that
    // it cannot disturb later reads.
    ErrorHandlingOff off;
    e = parser::AssignExpr(NormaliseExprText(text));
  }
  SetErrorCode(err::kNoError);
  return e;
}

// Shared by every TagCheck of one file. The owner map is what lets Claim notice a block used by
// two tags, and records is set once before the first tag is checked.
struct Context {
  Context(PageSource& p, Problems& pr) : pages(p), problems(pr) {}
  PageSource& pages;
  Problems& problems;
  std::array<uint8_t, kHeaderSize> header{};
  // Which tag's tree (or tag header) each block belongs to.
  std::unordered_map<uint32_t, int> owner;
  int32_t records = 0;
};

// A node waiting on the walk stack, together with the key bounds its ancestors impose. The root
// has neither flag set, so its keys are unbounded; low and high mean something only while their
// flag is true.
struct Frame {
  uint32_t block;
  int depth;
  bool has_low, has_high;
  std::array<uint8_t, kMaxKeyLength> low, high;
};

// Checks one tag in stages, each needing the one before: the anchor gives the key layout, the
// compiled expressions give the kind, the walk gives the leaf list, and the record keys are what
// the leaf items are compared with. o_ is a local order, filled only from the anchor.
class TagCheck {
 public:
  TagCheck(Context& c, int tag) : c_(c), tag_(tag) {}

  void Run() {
    const uint8_t* entry = &c_.header[tag::Entry(tag_)];
    name_ = std::string(FieldText(entry + tag::kName, tag::kNameField));
    prefix_ = "tag " + std::to_string(tag_) + " " + name_ + ": ";
    const uint32_t header_block = Get32(entry + tag::kHeaderBlock);
    if (!c_.pages.Valid(header_block)) {
      Problem("tag header block " + std::to_string(header_block) + " lies outside the file");
      return;
    }
    // The header block is claimed before it is read, so another tag that points at the same header
    // is reported as sharing it.
    Claim(header_block, "tag header");
    std::array<uint8_t, kPageSize> page{};
    if (!c_.pages.Read(header_block, page.data())) {
      Problem("tag header block " + std::to_string(header_block) + " cannot be read");
      return;
    }
    std::memcpy(o_.anchor.data(), page.data(), kAnchorSize);
    if (!CheckAnchor(entry[tag::kKeyType])) return;
    if (!CompileExpressions()) return;
    WalkTree();
    if (!leaves_ok_) return;
    if (!CollectRecordKeys()) return;
    CompareItems();
  }

 private:
  // Every line is prefixed with the tag number and name, so lines from different tags stay apart
  // in one list.
  void Problem(const std::string& text) { c_.problems.Add(prefix_ + text); }

  // A block may belong to one tag's tree (or be one tag's header) only.
  bool Claim(uint32_t block, const char* what) {
    // emplace inserts only when the block is new. A second visit from the same tag means a cycle
    // or a shared subtree; a visit from another tag means two trees are cross-linked. The false
    // answer keeps the walk from descending a second time.
    auto [it, fresh] = c_.owner.emplace(block, tag_);
    if (fresh) return true;
    if (it->second == tag_) {
      Problem(std::string(what) + " " + std::to_string(block) + " is reached twice");
    } else {
      Problem(std::string(what) + " " + std::to_string(block) + " also belongs to tag " +
              std::to_string(it->second));
    }
    return false;
  }

  // Returns false only where later stages would read with a wrong layout: a key length out of
  // range (which stops at once), item length or maximum keys beyond what a node can hold, or a
  // root outside the file. Other disagreements are reported and checking goes on.
  bool CheckAnchor(uint8_t entry_type) {
    const uint8_t* an = o_.anchor.data();
    KeyShape& s = o_.shape;
    s.key_len = Get16(an + anc::kKeyLength);
    s.item_len = Get16(an + anc::kItemLength);
    s.max_keys = Get16(an + anc::kMaxKeys);
    s.descending = (an[anc::kKeyFormat] & anc::kFormatDescending) != 0;
    bool usable = true;
    if (s.key_len < 1 || s.key_len > kMaxKeyLength) {
      Problem("key length " + std::to_string(s.key_len) + " outside 1 to 100");
      return false;
    }
    if (s.item_len != ItemLength(s.key_len)) {
      Problem("item length " + std::to_string(s.item_len) + " does not fit key length " +
              std::to_string(s.key_len));
      // An item length that differs from ItemLength(key_len) is still walked while it stays
      // between key_len + 4 and the largest item length.
      if (s.item_len < s.key_len + 4 || s.item_len > ItemLength(kMaxKeyLength)) usable = false;
    }
    if (usable && s.max_keys != MaxKeys(s.item_len)) {
      Problem("maximum keys " + std::to_string(s.max_keys) + " does not fit item length " +
              std::to_string(s.item_len));
      // A node filled to max_keys must fit in kNodeItemSpace, or keys near the end of a node would
      // be read past its item area.
      if (s.max_keys < 1 || static_cast<size_t>(s.max_keys * s.item_len) > kNodeItemSpace) {
        usable = false;
      }
    }
    if ((an[anc::kKeyFormat] & anc::kFormatAlways) == 0) Problem("key format bit 0x10 not set");
    const bool unique_bit = (an[anc::kKeyFormat] & anc::kFormatUnique) != 0;
    if (unique_bit != (an[anc::kUnique] != 0)) Problem("unique flag and key format disagree");
    // Either marker makes the tag unique, so a tag whose markers disagree is still checked by the
    // unique rules.
    o_.unique = unique_bit || an[anc::kUnique] != 0;
    type_ = static_cast<char>(an[anc::kKeyType]);
    if (type_ != 'C' && type_ != 'N' && type_ != 'F' && type_ != 'D') {
      Problem("key type byte " + std::to_string(an[anc::kKeyType]) + " is not C, N, F or D");
    }
    if (entry_type != an[anc::kKeyType]) Problem("key type differs from the tag table entry");
    if (Get16(an + anc::kDateFlag) != (type_ == 'D' ? 1 : 0))
      Problem("date flag does not fit key type");
    if (an[anc::kHasFor] > 1) Problem("FOR flag byte 245 is neither 0 nor 1");
    if (an[anc::kForSatisfied] > 1) Problem("FOR-satisfied byte 246 is neither 0 nor 1");
    if (!c_.pages.Valid(o_.Root())) {
      Problem("root block " + std::to_string(o_.Root()) + " lies outside the file");
      usable = false;
    }
    return usable;
  }

  // The key kind comes from the compiled expression's type, not from the anchor's type byte. A
  // mismatch is reported and also ends the tag through the type_fits answer. The FOR condition is
  // compiled only when its flag byte is 1 and its text is not blank; otherwise has_for stays false
  // and every record belongs.
  bool CompileExpressions() {
    const uint8_t* an = o_.anchor.data();
    const std::string key_text(FieldText(an + anc::kKeyExpr, anc::kKeyExprField));
    if (TrimText(key_text).empty()) {
      Problem("empty key expression");
      return false;
    }
    o_.key_expr = CompileQuietly(key_text);
    if (o_.key_expr == nullptr) {
      Problem("key expression \"" + key_text + "\" does not compile");
      return false;
    }
    if (an[anc::kHasFor] == 1) {
      const std::string for_text(FieldText(an + anc::kForExpr, anc::kForExprField));
      if (!TrimText(for_text).empty()) {
        o_.for_expr = CompileQuietly(for_text);
        if (o_.for_expr == nullptr || parser::ExprType(o_.for_expr) != 'L') {
          Problem("FOR condition \"" + for_text + "\" does not compile to a logical value");
          return false;
        }
        o_.has_for = true;
      }
    }
    const char type = parser::ExprType(o_.key_expr);
    KeyShape& s = o_.shape;
    switch (type) {
      case 'C': s.kind = KeyKind::kChar; break;
      case 'N':
      case 'F': s.kind = KeyKind::kNumeric; break;
      case 'D': s.kind = KeyKind::kDate; break;
      default: Problem("key expression gives type " + std::string(1, type)); return false;
    }
    o_.char_key = s.kind == KeyKind::kChar;
    o_.key_decimals = parser::ExprDecimals(o_.key_expr);
    const bool type_fits = (s.kind == KeyKind::kChar && type_ == 'C') ||
                           (s.kind == KeyKind::kDate && type_ == 'D') ||
                           (s.kind == KeyKind::kNumeric && (type_ == 'N' || type_ == 'F'));
    if (!type_fits)
      Problem("key type differs from the key expression's type " + std::string(1, type));
    // Numeric and date keys have fixed lengths. Any other length would make the key bytes that
    // MakeKey writes differ in size from the stored ones.
    if (s.kind == KeyKind::kNumeric && s.key_len != static_cast<int>(kNumericKeyLength)) {
      Problem("numeric key of " + std::to_string(s.key_len) + " bytes");
      return false;
    }
    if (s.kind == KeyKind::kDate && s.key_len != static_cast<int>(kDateKeyLength)) {
      Problem("date key of " + std::to_string(s.key_len) + " bytes");
      return false;
    }
    return type_fits;
  }

  // Compares with the tag's own key shape, so every order test below uses the tag's own ordering.
  int Compare(const uint8_t* a, const uint8_t* b) const { return KeyCompare(o_.shape, a, b); }

  // Every node reachable from the root, depth first; the leaves in key
  // order go to leaves_.
  void WalkTree() {
    const KeyShape& s = o_.shape;
    const size_t kl = static_cast<size_t>(s.key_len);
    std::vector<Frame> stack;
    Frame root{};
    root.block = o_.Root();
    stack.push_back(root);
    std::array<uint8_t, kPageSize> page{};
    uint64_t nodes = 0;
    // Each page can hold at most one node, so more visits than pages plus one proves that
    // something repeats; a file ten pages long allows eleven visits.
    const uint64_t most = c_.pages.size() / kPageSize + 1;
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      const std::string node = "node " + std::to_string(f.block);
      if (++nodes > most) {
        Problem("more nodes reached than the file has pages");
        leaves_ok_ = false;
        return;
      }
      if (!c_.pages.Valid(f.block)) {
        Problem(node + " lies outside the file");
        leaves_ok_ = false;
        continue;
      }
      if (!Claim(f.block, "node")) {
        leaves_ok_ = false;
        continue;
      }
      if (!c_.pages.Read(f.block, page.data())) {
        Problem(node + " cannot be read");
        leaves_ok_ = false;
        continue;
      }
      // The count is checked before NodeView reads any key, so key offsets stay within the page.
      const int n = StoredKeyCount(page.data());
      if (n < 0 || n > s.max_keys) {
        Problem(node + " holds " + std::to_string(n) + " keys (0 to " + std::to_string(s.max_keys) +
                " allowed)");
        leaves_ok_ = false;
        continue;
      }
      NodeView v(page.data(), s);
      // Only the first inversion in a node is reported, so one scrambled node does not flood the
      // limited problem list.
      for (int i = 1; i < n; ++i) {
        if (Compare(v.Key(i - 1), v.Key(i)) > 0) {
          Problem(node + ": key " + std::to_string(i) + " sorts before key " +
                  std::to_string(i - 1));
          break;
        }
      }
      for (int i = 0; i < n; ++i) {
        // Both bounds are inclusive: a key equal to its separator passes. A key is reported only
        // when it sorts below the key left of its pointer or above the key at its pointer.
        if (f.has_low && Compare(v.Key(i), f.low.data()) < 0) {
          Problem(node + ": key " + KeyText(s, v.Key(i)) + " lies below its parent's bound " +
                  KeyText(s, f.low.data()));
          break;
        }
        if (f.has_high && Compare(v.Key(i), f.high.data()) > 0) {
          Problem(node + ": key " + KeyText(s, v.Key(i)) +
                  " lies above its parent's key (not an upper bound) " + KeyText(s, f.high.data()));
          break;
        }
      }
      if (v.IsLeaf()) {
        // An empty leaf is normal only as the root of an empty tag. Leaves are still listed when
        // their keys were out of order, because the item checks report more.
        if (n == 0 && f.depth > 0) Problem(node + " is an empty leaf below the root");
        leaves_.push_back(f.block);
        continue;
      }
      if (n == 0) Problem(node + " is an inner node without keys");
      // The root is depth 0. A child that would reach kMaxTreeDepth is not pushed, which bounds
      // the depth of the stack.
      if (f.depth + 1 >= kMaxTreeDepth) {
        Problem(node + " lies deeper than " + std::to_string(kMaxTreeDepth) + " levels");
        leaves_ok_ = false;
        continue;
      }
      // Children pushed right to left, so that the leftmost comes first.
      for (int i = n; i >= 0; --i) {
        Frame child{};
        child.block = v.Ptr(i);
        child.depth = f.depth + 1;
        // A block 0 child is skipped and marks the leaf list incomplete, so the record comparison
        // is not run on a partial list.
        if (child.block == 0) {
          Problem(node + ": child " + std::to_string(i) + " is block 0");
          leaves_ok_ = false;
          continue;
        }
        // For an inner node with keys K0 and K1 (n = 2) and pointers 0 to 2: child 0 gets the
        // parent's low and high bound K0; child 1 gets low K0 and high K1; child 2 gets low K1 and
        // the parent's high.
        child.has_low = i > 0 ? true : f.has_low;
        if (i > 0) {
          std::memcpy(child.low.data(), v.Key(i - 1), kl);
        } else {
          child.low = f.low;
        }
        child.has_high = i < n ? true : f.has_high;
        if (i < n) {
          std::memcpy(child.high.data(), v.Key(i), kl);
        } else {
          child.high = f.high;
        }
        stack.push_back(child);
      }
    }
  }

  // The key and FOR verdict of every record, read in record order.
  bool CollectRecordKeys() {
    const size_t kl = static_cast<size_t>(o_.shape.key_len);
    // A negative record count is treated as an empty table.
    const size_t n = static_cast<size_t>(std::max(c_.records, 0));
    try {
      keys_.assign(n * kl, 0);
      in_.assign(n, false);
    } catch (const std::bad_alloc&) {
      Problem("the table is too large to compare with the tag in memory");
      return false;
    }
    if (o_.shape.kind == KeyKind::kChar && n > 0) {
      // The key length is the length of the expression's text.
      RecordKeeper keep;
      // Only record 1 is evaluated here, to compare the length of the expression's text with the
      // stored key length.
      engine::Dbf4RawGo(1);
      if (ErrorCode() == 0 && parser::EvaluateExpr(o_.key_expr) != nullptr &&
          parser::ExprTextResult(o_.key_expr).size() != kl) {
        Problem("key length " + std::to_string(kl) + " differs from the key expression's " +
                std::to_string(parser::ExprTextResult(o_.key_expr).size()));
      }
    }
    RecordKeeper keep;
    std::array<uint8_t, kMaxKeyLength + 1> key{};
    for (size_t r = 1; r <= n; ++r) {
      engine::Dbf4RawGo(static_cast<int32_t>(r));
      // A record that cannot be read stops this tag. The error code is cleared so that the
      // following tags start without it.
      if (ErrorCode() != 0) {
        Problem("record " + std::to_string(r) + " cannot be read");
        SetErrorCode(err::kNoError);
        return false;
      }
      // Records the FOR condition leaves out keep in_ false and an all-zero slot in keys_, which
      // is never compared.
      if (!ForAccepts(o_)) continue;
      in_[r - 1] = true;
      MakeKey(o_, key.data());
      std::memcpy(&keys_[(r - 1) * kl], key.data(), kl);
    }
    return true;
  }

  // r counts from 1; callers check 1 to n first.
  const uint8_t* RecordKey(size_t r) const {
    return &keys_[(r - 1) * static_cast<size_t>(o_.shape.key_len)];
  }

  // The leaf items in key order against the records.
  void CompareItems() {
    const KeyShape& s = o_.shape;
    const size_t kl = static_cast<size_t>(s.key_len);
    const size_t n = in_.size();
    std::vector<uint8_t> seen(n, 0);
    std::array<uint8_t, kPageSize> page{};
    std::array<uint8_t, kMaxKeyLength> previous{};
    bool have_previous = false;
    uint32_t previous_block = 0;
    uint32_t previous_record = 0;
    size_t items = 0;
    for (uint32_t block : leaves_) {
      // An unreadable leaf was already reported by the walk and is skipped.
      if (!c_.pages.Read(block, page.data())) continue;  // reported by the walk
      NodeView v(page.data(), s);
      for (int i = 0; i < v.count(); ++i) {
        ++items;
        const uint8_t* key = v.Key(i);
        // Order inside a node was checked by the walk, so only the step from one leaf's last key
        // to the next leaf's first key is checked here.
        if (have_previous && i == 0 && Compare(previous.data(), key) > 0) {
          Problem("node " + std::to_string(block) +
                  " begins with a key lower than the last of node " +
                  std::to_string(previous_block));
        }
        const uint32_t r = v.Ptr(i);
        // Equal keys stand in ascending record order (in both directions).
        if (have_previous && !o_.unique && Compare(previous.data(), key) == 0 &&
            previous_record >= r) {
          Problem("record " + std::to_string(r) + " follows record " +
                  std::to_string(previous_record) + " with the same key " + KeyText(s, key) +
                  ": equal keys out of record order");
        }
        // The previous key and record move on before the range test, so order checks continue past
        // an item whose record number is wrong.
        std::memcpy(previous.data(), key, kl);
        have_previous = true;
        previous_record = r;
        if (r < 1 || r > n) {
          Problem("node " + std::to_string(block) + " names record " + std::to_string(r) +
                  " (the table has " + std::to_string(n) + ")");
          continue;
        }
        if (seen[r - 1] < 255) ++seen[r - 1];
        if (seen[r - 1] == 2) Problem("record " + std::to_string(r) + " appears more than once");
        if (!in_[r - 1]) {
          Problem("record " + std::to_string(r) + " is in the tag, but its FOR condition is false");
        } else if (Compare(key, RecordKey(r)) != 0) {
          Problem("record " + std::to_string(r) + " is in the tag with key " + KeyText(s, key) +
                  ", its expression gives " + KeyText(s, RecordKey(r)));
        }
      }
      previous_block = block;
    }
    // A FOR tag that holds items must have its FOR-satisfied byte set.
    if (o_.has_for && items > 0 && o_.anchor[anc::kForSatisfied] == 0) {
      Problem("the tag holds keys, but its FOR-satisfied flag (byte 246) is 0");
    }
    // Which records belong in the tag: all that satisfy the FOR condition,
    // in a unique tag the lowest of each key only.
    std::vector<uint8_t> expected(n, 0);
    // In a unique tag, stable_sort keeps record order among equal keys, so the first of each run
    // of equal keys is the lowest record. Records 3, 5 and 8 with keys B, A and A sort as 5, 8, 3;
    // records 5 and 3 are expected, and 8, if present, is reported.
    if (!o_.unique) {
      for (size_t r = 1; r <= n; ++r) expected[r - 1] = in_[r - 1] ? 1 : 0;
    } else {
      std::vector<uint32_t> order;
      for (size_t r = 1; r <= n; ++r) {
        if (in_[r - 1]) order.push_back(static_cast<uint32_t>(r));
      }
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return Compare(RecordKey(a), RecordKey(b)) < 0;
      });
      for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || Compare(RecordKey(order[i - 1]), RecordKey(order[i])) != 0) {
          expected[order[i] - 1] = 1;
        }
      }
    }
    for (size_t r = 1; r <= n; ++r) {
      if (expected[r - 1] != 0 && seen[r - 1] == 0) {
        Problem("record " + std::to_string(r) + " with key " + KeyText(s, RecordKey(r)) +
                " is missing");
      } else if (expected[r - 1] == 0 && seen[r - 1] != 0 && in_[r - 1] && o_.unique) {
        Problem("record " + std::to_string(r) + " holds key " + KeyText(s, RecordKey(r)) +
                " in a unique tag, but a lower record has it too");
      }
    }
  }

  Context& c_;
  int tag_;
  std::string name_, prefix_;
  char type_ = 'C';
  IndexOrder o_;
  std::vector<uint32_t> leaves_;
  bool leaves_ok_ = true;
  std::vector<uint8_t> keys_;
  std::vector<bool> in_;
};

}  // namespace

}  // namespace mdx

// Every failure ends up as a line in the answer. The list itself keeps at most limit lines.
std::vector<std::string> CheckIndex(const std::string& file_name, size_t limit) {
  mdx::Problems problems(limit);
  if (engine::CheckInUse("CheckIndex")) {
    problems.Add("no table in use");
    return problems.Take();
  }
  const std::string name = mdx::CompleteIndexName(file_name);
  plat::Env& env = plat::CurrentEnv();
  // The work area's own index is read through its open file (a second open
  // would collide with exclusive use), inside a read bracket.
  std::unique_ptr<plat::File> opened;
  plat::File* file = nullptr;
  MdxArea* a = mdx::CurrentMdx();
  // The index the area has open is checked through its own handle (a
  // second open would be refused by its share mode), whatever letter case
  // its name was given in.
  const bool own = a != nullptr && a->file &&
                   (a->file_name == name || plat::ResolveCase(a->file_name) == plat::ResolveCase(name));
  // The area's own file is read through its handle. Any other file is opened read-only with no
  // sharing denied.
  if (own) {
    file = a->file.get();
  } else {
    const uint16_t rc = env.Open(name, plat::kModeReadDenyNone, &opened);
    if (rc != 0) {
      problems.Add("cannot open " + name + ": " + ErrorText(rc));
      return problems.Take();
    }
    file = opened.get();
  }
  // The read bracket is raised only for the area's own file. Its destructor lowers the bracket on
  // every way out, including after a caught EDerodError.
  struct Bracket {
    bool on;
    explicit Bracket(bool b) : on(b) {
      if (on) mdx::SetReadSemaphore(1);
    }
    ~Bracket() {
      if (on) mdx::SetReadSemaphore(0);
    }
  } bracket(own);
  // With immediate handling off, a failure that must end an operation is raised as EDerodError.
  // The catch below turns it into a last problem line.
  ErrorHandlingOff off;
  try {
    uint64_t size = 0;
    // A size that cannot be read counts as 0, which the next test reports as too small.
    if (file->Size(&size) != 0) size = 0;
    mdx::PageSource pages(*file, size);
    mdx::Context c(pages, problems);
    size_t got = 0;
    if (size < mdx::kMinFileSize) {
      problems.Add("the file has " + std::to_string(size) +
                   " bytes, less than header and one page");
    } else if (file->ReadAt(0, c.header.data(), mdx::kHeaderSize, &got) != 0 ||
               got < mdx::kHeaderSize) {
      problems.Add("the file header cannot be read");
    } else {
      // Past the header the file must consist of whole pages; a remainder is reported, but the
      // check still goes on.
      if ((size - mdx::kHeaderSize) % mdx::kPageSize != 0) {
        problems.Add("the file size " + std::to_string(size) + " is not a whole number of pages");
      }
      // Other programs append their next page where this field points.
      const uint32_t page_count = mdx::Get32(&c.header[mdx::hdr::kPageCount]);
      if (page_count != size / mdx::kBlockSize) {
        problems.Add("header: the page-count field says " + std::to_string(page_count) +
                     " blocks, the file has " + std::to_string(size / mdx::kBlockSize));
      }
      // A tag count above kMaxTags is reported, and the first kMaxTags tags are still checked.
      int tags = c.header[mdx::hdr::kTagCount];
      if (tags > mdx::kMaxTags) {
        problems.Add("tag count " + std::to_string(tags) + " above 47");
        tags = mdx::kMaxTags;
      }
      // The record count is taken once, so every tag is compared with the same table size.
      c.records = mdx::RefreshedTableCount();
      for (int t = 1; t <= tags; ++t) mdx::TagCheck(c, t).Run();
    }
  } catch (const EDerodError&) {
    problems.Add("the check ended early: " + ErrorMessage());
  }
  // The check leaves no error code behind, whatever the tags reported.
  SetErrorCode(err::kNoError);
  return problems.Take();
}

}  // namespace tz::index
