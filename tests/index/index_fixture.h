// A fresh engine, parser and index engine for every index test, tables made
// through the engine, and the model of an index file: the pages a tag over a
// list of (key, record) items must consist of, written independently of the
// engine's builder from the file layout, so that tests can compare files
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "engine/engine_fixture.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "index/keys.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "parser/parser.h"

namespace tzt {

// ---- Little-endian access to file bytes ------------------------------------------

inline uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t Le32(const std::string& s, size_t at) { return Get32(s, at); }

// ---- The model ---------------------------------------------------------------------

// One key item: the key bytes and the record number.
struct ModelItem {
  std::string key;
  uint32_t rec = 0;
};

// A tag as the model describes it.
struct ModelTag {
  std::string name;  // upper case
  std::string key_expr;
  std::string for_expr;
  char type = 'C';
  int key_len = 0;
  bool descending = false;
  bool unique = false;
  bool for_satisfied = false;
  std::vector<ModelItem> items;  // in index order, after FOR and unique
};

inline int ModelItemLength(int key_len) { return 4 + (key_len + 3) / 4 * 4; }
inline int ModelMaxKeys(int key_len) { return 1012 / ModelItemLength(key_len); }

// The pages of one tag's tree, written bottom-up as the file layout
// prescribes: full leaves from the left, each full node handed to the
// level above together with the highest key beneath it. Appends the pages
// to `file` and answers the root's block.
inline uint32_t ModelTree(const ModelTag& t, std::string* file) {
  const int item_len = ModelItemLength(t.key_len);
  const int max = ModelMaxKeys(t.key_len);
  struct Node {
    std::string page = std::string(1024, '\0');
    int n = 0;
  };
  std::vector<Node> level(1);
  auto write = [&](Node& node) {
    node.page[0] = static_cast<char>(node.n & 0xFF);
    node.page[1] = static_cast<char>((node.n >> 8) & 0xFF);
    const uint32_t block = static_cast<uint32_t>(file->size() / 512);
    *file += node.page;
    node = Node();
    return block;
  };
  auto slot = [&](const Node&, int i) { return static_cast<size_t>(8 + i * item_len); };
  for (const ModelItem& it : t.items) {
    if (level[0].n == max) {
      const std::string last = level[0].page.substr(slot(level[0], max - 1) + 4, t.key_len);
      uint32_t block = write(level[0]);
      size_t l = 1;
      for (;;) {
        if (level.size() <= l) level.emplace_back();
        Put32(level[l].page, slot(level[l], level[l].n), block);
        if (level[l].n < max) break;
        block = write(level[l]);
        ++l;
      }
      level[l].page.replace(slot(level[l], level[l].n) + 4, t.key_len, last);
      ++level[l].n;
    }
    Node& leaf = level[0];
    Put32(leaf.page, slot(leaf, leaf.n), it.rec);
    leaf.page.replace(slot(leaf, leaf.n) + 4, t.key_len, it.key);
    ++leaf.n;
  }
  uint32_t block = write(level[0]);
  for (size_t l = 1; l < level.size(); ++l) {
    if (level[l].n == 0) continue;
    Put32(level[l].page, slot(level[l], level[l].n), block);
    block = write(level[l]);
  }
  return block;
}

// The tag header page of a tag whose root is at `root`.
inline std::string ModelTagHeader(const ModelTag& t, uint32_t root) {
  std::string p(1024, '\0');
  Put32(p, 0, root);
  p[8] = static_cast<char>(0x10 | (t.descending ? 0x08 : 0) | (t.unique ? 0x40 : 0));
  p[9] = t.type;
  Put16(p, 12, static_cast<uint32_t>(t.key_len));
  Put16(p, 14, static_cast<uint32_t>(ModelMaxKeys(t.key_len)));
  Put16(p, 16, t.type == 'D' ? 1 : 0);
  Put16(p, 18, static_cast<uint32_t>(ModelItemLength(t.key_len)));
  p[23] = t.unique ? 1 : 0;
  p.replace(24, t.key_expr.size(), t.key_expr);
  if (!t.for_expr.empty()) {
    p[245] = 1;
    p[246] = t.for_satisfied ? 1 : 0;
    p.replace(762, t.for_expr.size(), t.for_expr);
  }
  return p;
}

// The whole file: header, then per tag its tree and its header page, and
// the tag table with its name tree. Header date 15 March 2026.
inline std::string ModelFile(const std::string& table_base, const std::vector<ModelTag>& tags) {
  std::string file(2048, '\0');
  file[0] = 2;
  file[1] = 126, file[2] = 3, file[3] = 15;
  file.replace(4, std::min<size_t>(table_base.size(), 16), table_base.substr(0, 16));
  Put16(file, 20, 2);
  Put16(file, 22, 1024);
  file[24] = 1;
  file[25] = 48;
  Put16(file, 26, 32);
  file[44] = 126, file[45] = 3, file[46] = 15;
  uint32_t page_count = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    const uint32_t root = ModelTree(tags[i], &file);
    const uint32_t header_block = static_cast<uint32_t>(file.size() / 512);
    file += ModelTagHeader(tags[i], root);
    page_count = static_cast<uint32_t>(file.size() / 512);  // the file's blocks
    const size_t e = 512 + 32 * (i + 1);
    Put32(file, e, header_block);
    file.replace(e + 4, tags[i].name.size(), tags[i].name);
    file[e + 19] = 2;
    file[e + 20] = tags[i].type;
  }
  file[28] = static_cast<char>(tags.size());
  Put32(file, 32, page_count);
  // Name tree: tag 1 the root, the others inserted by unsigned name order.
  if (!tags.empty()) file[512 + 17] = 1;
  for (size_t t = 2; t <= tags.size(); ++t) {
    const std::string name = file.substr(512 + 32 * t + 4, 11);
    size_t cur = 1;
    for (;;) {
      const std::string other = file.substr(512 + 32 * cur + 4, 11);
      const size_t child = 512 + 32 * cur + (name < other ? 16 : 17);
      if (file[child] == 0) {
        file[child] = static_cast<char>(t);
        file[512 + 32 * t + 18] = static_cast<char>(cur);
        break;
      }
      cur = static_cast<uint8_t>(file[child]);
    }
  }
  return file;
}

// Sorts model items in index order: key (by the tag's comparison), then
// record number; keeps the first of each key for a unique tag.
inline void ModelOrder(ModelTag* t) {
  tz::index::mdx::KeyShape shape;
  shape.kind = t->type == 'C' ? tz::index::mdx::KeyKind::kChar
                              : (t->type == 'D' ? tz::index::mdx::KeyKind::kDate
                                                : tz::index::mdx::KeyKind::kNumeric);
  shape.key_len = t->key_len;
  shape.descending = t->descending;
  std::stable_sort(t->items.begin(), t->items.end(), [&](const ModelItem& a, const ModelItem& b) {
    const int c = tz::index::mdx::KeyCompare(shape, reinterpret_cast<const uint8_t*>(a.key.data()),
                                             reinterpret_cast<const uint8_t*>(b.key.data()));
    return c != 0 ? c < 0 : a.rec < b.rec;
  });
  if (t->unique) {
    std::vector<ModelItem> kept;
    for (const ModelItem& it : t->items) {
      if (!kept.empty() && tz::index::mdx::KeyCompare(
                               shape, reinterpret_cast<const uint8_t*>(kept.back().key.data()),
                               reinterpret_cast<const uint8_t*>(it.key.data())) == 0) {
        continue;
      }
      kept.push_back(it);
    }
    t->items = kept;
  }
}

// Byte offset of the first difference, or npos.
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return a.size() == b.size() ? std::string::npos : n;
}

#define EXPECT_SAME_BYTES(actual, expected)                                                    \
  do {                                                                                         \
    const std::string a_ = (actual), e_ = (expected);                                          \
    const size_t d_ = ::tzt::FirstDifference(a_, e_);                                          \
    EXPECT_EQ(d_, std::string::npos)                                                           \
        << "sizes " << a_.size() << " / " << e_.size() << ", first difference at byte " << d_; \
  } while (0)

// ---- The fixture -------------------------------------------------------------------

class IndexTest : public EngineTest {
 protected:
  void StartEngine() override { session_.emplace(); }
  void StopEngine() override { session_.reset(); }
  std::optional<tz::EngineSession> session_;
  void TearDown() override {
    tz::index::SetIndexProgress(nullptr, 0);
    tz::index::SetExact(false);
    EngineTest::TearDown();
  }

  // A row: the field texts in field order; a leading "*" element marks the
  // record deleted.
  using Row = std::vector<std::string>;

  // Creates the table, opens it in the current work area and appends the
  // rows through the engine. Answers its path.
  std::string MakeTable(const std::string& name, const std::vector<tz::engine::FieldDef>& fields,
                        const std::vector<Row>& rows, const std::string& options = " EXCLUSIVE") {
    const std::string path = Path(name);
    tz::engine::CreateDBF(path, fields);
    tz::engine::USE(path + options);
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    AppendRows(rows);
    return path;
  }

  static void AppendRows(const std::vector<Row>& rows) {
    const bool was_exclusive = tz::engine::IsExclusive();
    for (const Row& row : rows) {
      const bool deleted = !row.empty() && row[0] == "*";
      tz::engine::ClearRecord();
      for (size_t i = deleted ? 1 : 0, f = 1; i < row.size(); ++i, ++f) {
        tz::engine::SetFieldText(static_cast<int>(f), row[i]);
      }
      if (!was_exclusive) tz::engine::ALock();
      tz::engine::Append();
      if (deleted) {
        if (!was_exclusive) tz::engine::RLock();
        tz::engine::DeleteRec();
      }
      if (!was_exclusive) tz::engine::Unlock();
    }
  }

  // Record numbers of a walk in the current order: GoTop and SKIP(1), or
  // GoBottom and SKIP(-1).
  static std::vector<int32_t> Walk(bool reverse = false) {
    std::vector<int32_t> seen;
    if (!reverse) {
      for (tz::engine::GoTop(); !tz::engine::dEOF() && seen.size() < 100000; tz::engine::SKIP(1))
        seen.push_back(tz::engine::RecNo());
    } else {
      tz::engine::GoBottom();
      while (!tz::engine::dEOF() && seen.size() < 100000) {
        seen.push_back(tz::engine::RecNo());
        tz::engine::SKIP(-1);
        if (tz::engine::dBOF()) break;
      }
    }
    return seen;
  }

  static std::vector<int32_t> Records(const ModelTag& t) {
    std::vector<int32_t> r;
    for (const ModelItem& it : t.items) r.push_back(static_cast<int32_t>(it.rec));
    return r;
  }

  static tz::index::TagDef Def(const std::string& name, const std::string& key,
                               const std::string& for_expr = "", bool descending = false,
                               bool unique = false) {
    tz::index::TagDef d;
    d.name = name;
    d.key = key;
    d.for_expr = for_expr;
    d.descending = descending;
    d.unique = unique;
    return d;
  }

  // The character key of a text: padded with blanks to len.
  static std::string CharKey(std::string text, size_t len) {
    text.resize(len, ' ');
    return text;
  }
  static std::string NumKey(double v, int decimals) {
    uint8_t k[12];
    tz::index::mdx::NumericKeyFromValue(v, decimals, k);
    return std::string(reinterpret_cast<const char*>(k), 12);
  }
  static std::string DateKey(int y, int m, int d) {
    uint8_t k[8];
    tz::index::mdx::DateKeyFromJulian(y == 0 ? 1E+100 : tz::index::mdx::JulianDay(y, m, d), k);
    return std::string(reinterpret_cast<const char*>(k), 8);
  }
};

}  // namespace tzt
