// Key maintenance against an in-memory model: random sequences of appends,
// key-changing replaces, deletes and recalls on a table with character,
// numeric and date tags (unique, descending, with FOR conditions). After
// every step the integrity checker compares the whole index with the table,
// every tag's sequence of keys and records as the file holds it is compared
// with the one a rebuild gives (equal keys in record order), and a walk in
// key order is compared with the model; at checkpoints every tag is walked
// and every key of every tag is found. At the end a real rebuild gives the
// very sequences the maintained tags hold. A wide character key
// (ten keys per node) makes the trees split to several levels, and phases
// in which records leave the FOR condition empty a tag again, collapsing
// its levels.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/mdx_layout.h"
#include "index/index_fixture.h"
#include "support/date_style.h"

namespace tzt {
namespace {

constexpr int kNameLen = 100;  // item length 104: nine keys per node

struct Rec {
  std::string name, code;
  double num = 0;
  int y = 0, m = 0, d = 0;  // y 0: blank date
  bool deleted = false;
};

// One tag of the model: its definition and how a record's key and FOR
// verdict follow from the record.
struct ModelTagDef {
  tz::index::TagDef def;
  char type;
  int key_len;
  std::function<std::string(const Rec&)> key;
  std::function<bool(const Rec&)> in;
};

std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string NumKey(double v) {
  uint8_t k[12];
  tz::index::mdx::NumericKeyFromValue(v, 2, k);
  return std::string(reinterpret_cast<const char*>(k), 12);
}

std::string DateKeyOf(const Rec& r) {
  uint8_t k[8];
  tz::index::mdx::DateKeyFromJulian(r.y == 0 ? 1E+100 : tz::index::mdx::JulianDay(r.y, r.m, r.d),
                                    k);
  return std::string(reinterpret_cast<const char*>(k), 8);
}

std::vector<ModelTagDef> ModelTags() {
  auto def = [](const char* name, const char* key, const char* for_expr, bool desc, bool uniq) {
    tz::index::TagDef d;
    d.name = name;
    d.key = key;
    d.for_expr = for_expr;
    d.descending = desc;
    d.unique = uniq;
    return d;
  };
  auto all = [](const Rec&) { return true; };
  return {
      {def("NAME", "NAME", "", false, false), 'C', kNameLen,
       [](const Rec& r) { return Pad(r.name, kNameLen); }, all},
      {def("NAMEF", "NAME", "NUM > 0", false, false), 'C', kNameLen,
       [](const Rec& r) { return Pad(r.name, kNameLen); }, [](const Rec& r) { return r.num > 0; }},
      {def("CODEU", "CODE", "", false, true), 'C', 3, [](const Rec& r) { return Pad(r.code, 3); },
       all},
      {def("NUMD", "NUM", "", true, false), 'N', 12, [](const Rec& r) { return NumKey(r.num); },
       all},
      {def("DATF", "DAT", "NUM < 50", false, false), 'D', 8, DateKeyOf,
       [](const Rec& r) { return r.num < 50; }},
      {def("CNDU", "CODE+LEFT(NAME,9)", "", true, true), 'C', 12,
       [](const Rec& r) { return Pad(r.code, 3) + Pad(r.name, kNameLen).substr(0, 9); }, all},
  };
}

tz::index::mdx::KeyShape ShapeOf(const ModelTagDef& t) {
  tz::index::mdx::KeyShape s;
  s.kind = t.type == 'C' ? tz::index::mdx::KeyKind::kChar
                         : (t.type == 'D' ? tz::index::mdx::KeyKind::kDate
                                          : tz::index::mdx::KeyKind::kNumeric);
  s.key_len = t.key_len;
  s.descending = t.def.descending;
  return s;
}

class MaintModelTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    tz::SetFourDigitYear(true);
  }

  static void Store(const Rec& r) {
    tz::engine::SetFieldText(1, r.name);
    tz::engine::SetFieldText(2, r.code);
    tz::engine::SetFieldDouble(3, r.num);
    char date[16] = "";
    if (r.y != 0) std::snprintf(date, sizeof date, "%02d/%02d/%04d", r.m, r.d, r.y);
    tz::engine::SetFieldText(4, date);
  }

  // The records of the tag in index order as the model has them: (key,
  // record) for the records in the tag, the lowest record of each key in a
  // unique tag.
  static std::vector<std::pair<std::string, int32_t>> Expected(const ModelTagDef& t,
                                                               const std::vector<Rec>& recs) {
    const tz::index::mdx::KeyShape shape = ShapeOf(t);
    std::vector<std::pair<std::string, int32_t>> items;
    for (size_t i = 0; i < recs.size(); ++i) {
      if (t.in(recs[i])) items.emplace_back(t.key(recs[i]), static_cast<int32_t>(i + 1));
    }
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
      return tz::index::mdx::KeyCompare(shape, reinterpret_cast<const uint8_t*>(a.first.data()),
                                        reinterpret_cast<const uint8_t*>(b.first.data())) < 0;
    });
    if (t.def.unique) {
      std::vector<std::pair<std::string, int32_t>> kept;
      for (const auto& it : items) {
        if (!kept.empty() && kept.back().first == it.first) continue;
        kept.push_back(it);
      }
      items = kept;
    }
    return items;
  }

  // The walk in the tag's order visits exactly the model's records, with
  // keys in order.
  static void CheckWalk(const ModelTagDef& t, const std::vector<Rec>& recs, bool reverse = false) {
    ASSERT_TRUE(tz::index::SetOrderToTag(t.def.name));
    const auto expected = Expected(t, recs);
    std::vector<int32_t> walk = Walk(reverse);
    if (reverse) std::reverse(walk.begin(), walk.end());
    ASSERT_EQ(walk.size(), expected.size()) << t.def.name;
    std::multiset<int32_t> want, got(walk.begin(), walk.end());
    for (const auto& it : expected) want.insert(it.second);
    ASSERT_EQ(got, want) << t.def.name;
    for (size_t i = 0; i < walk.size(); ++i) {
      ASSERT_EQ(t.key(recs[static_cast<size_t>(walk[i] - 1)]), expected[i].first)
          << t.def.name << " position " << i;
      // Equal keys in record order, as a rebuild puts them.
      ASSERT_EQ(walk[i], expected[i].second) << t.def.name << " position " << i;
    }
  }

  static std::string FindText(const ModelTagDef& t, const Rec& r) {
    char buf[32];
    switch (t.type) {
      case 'N': std::snprintf(buf, sizeof buf, "%.2f", r.num); return buf;
      case 'D':
        if (r.y == 0) return "";
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", r.m, r.d, r.y);
        return buf;
      default: return t.key(r);
    }
  }

  // Find of every key the tag holds lands on a record with that key.
  static void CheckFinds(const ModelTagDef& t, const std::vector<Rec>& recs) {
    ASSERT_TRUE(tz::index::SetOrderToTag(t.def.name));
    std::set<std::string> done;
    for (const auto& [key, rec] : Expected(t, recs)) {
      if (!done.insert(key).second) continue;
      const std::string text = FindText(t, recs[static_cast<size_t>(rec - 1)]);
      if (text.empty()) continue;  // the blank date has no search text
      ASSERT_TRUE(tz::index::FindExact(text)) << t.def.name << " key of record " << rec;
      ASSERT_EQ(t.key(recs[static_cast<size_t>(tz::engine::RecNo() - 1)]), key) << t.def.name;
    }
  }

  static void CheckIndexSound(const char* when) {
    const std::vector<std::string> problems = tz::index::CheckIndex();
    ASSERT_TRUE(problems.empty()) << when << ": " << problems.size() << " problems, first "
                                  << problems.front();
  }

  // Levels of a tag's tree, read from the file.
  int Depth(const std::string& file, int tag) const {
    std::ifstream in(file, std::ios::binary);
    auto u32 = [&](uint64_t at) {
      uint8_t b[4] = {};
      in.seekg(static_cast<std::streamoff>(at));
      in.read(reinterpret_cast<char*>(b), 4);
      return static_cast<uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
    };
    const uint32_t header = u32(512 + 32 * static_cast<uint64_t>(tag));
    uint32_t block = u32(header * 512ULL);
    for (int depth = 1; depth < 40; ++depth) {
      uint8_t c[2] = {};
      in.seekg(static_cast<std::streamoff>(block * 512ULL));
      in.read(reinterpret_cast<char*>(c), 2);
      const int n = c[0] | (c[1] << 8);
      // The trailing pointer of the node after n items.
      const uint32_t item_len = ItemLen(tag);
      const uint32_t trailing = u32(block * 512ULL + 8 + n * item_len);
      if (trailing == 0) return depth;
      block = trailing;
    }
    return 40;
  }
  // The (key, record) items of a tag in key order, as the file holds them:
  // the tree read from the file, children left to right.
  std::vector<std::pair<std::string, int32_t>> FileItems(const std::string& file, int tag,
                                                         int key_len) const {
    const std::string bytes = ReadFileBytes(file);
    const size_t item_len = ItemLen(tag);
    std::vector<std::pair<std::string, int32_t>> items;
    const uint32_t header = Le32(bytes, 512 + 32 * static_cast<size_t>(tag));
    std::function<void(uint32_t, int)> visit = [&](uint32_t block, int depth) {
      const size_t at = block * 512ULL;
      if (depth > 40 || at + 1024 > bytes.size()) {
        ADD_FAILURE() << "tag " << tag << ": node " << block << " outside the file";
        return;
      }
      const int n = Le16(bytes, at);
      const uint32_t trailing = Le32(bytes, at + 8 + n * item_len);
      for (int i = 0; i < n; ++i) {
        const size_t item = at + 8 + i * item_len;
        if (trailing == 0) {
          items.emplace_back(bytes.substr(item + 4, static_cast<size_t>(key_len)),
                             static_cast<int32_t>(Le32(bytes, item)));
        } else {
          visit(Le32(bytes, item), depth + 1);
        }
      }
      if (trailing != 0) visit(trailing, depth + 1);
    };
    visit(Le32(bytes, header * 512ULL), 0);
    return items;
  }
  uint32_t ItemLen(int tag) const {
    return static_cast<uint32_t>(item_lens_[static_cast<size_t>(tag)]);
  }

  std::vector<int> item_lens_;
};

struct RunConfig {
  const char* what;
  bool shared;
  int steps;
  int max_records;
};

TEST_F(MaintModelTest, RandomEditsFollowTheModel) {
  const RunConfig configs[] = {
      {"exclusive", false, 1000, 300},
      {"shared, under the locks and the semaphore file", true, 200, 80},
  };
  const std::vector<ModelTagDef> tags = ModelTags();
  item_lens_ = {0};
  for (const ModelTagDef& t : tags) item_lens_.push_back(4 + (t.key_len + 3) / 4 * 4);
  for (const RunConfig& cfg : configs) {
    SCOPED_TRACE(cfg.what);
    std::mt19937 rng(20260315u + static_cast<unsigned>(cfg.steps));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string table = std::string(cfg.shared ? "shared" : "excl") + ".dbf";
    tz::engine::CreateDBF(
        Path(table),
        {{"NAME", 'C', kNameLen, 0}, {"CODE", 'C', 3, 0}, {"NUM", 'N', 8, 2}, {"DAT", 'D', 8, 0}});
    tz::engine::USE(Path(table) + (cfg.shared ? "" : " EXCLUSIVE"));
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    std::vector<tz::index::TagDef> defs;
    for (const ModelTagDef& t : tags) defs.push_back(t.def);
    ASSERT_TRUE(tz::index::MakeIndex(defs));
    ASSERT_TRUE(tz::index::SetIndexTo());
    const std::string mdx = tz::index::Mdx();

    std::vector<Rec> recs;
    // Three phases: the table grows (names mostly rising, which leaves half
    // full nodes behind every split and so deep trees); then records leave
    // NUM > 0 until the tag NAMEF is empty and has lost its levels; then
    // edits at random with records entering NAMEF again.
    const int grow_until = cfg.steps * 2 / 5, drain_until = cfg.steps * 7 / 10;
    int serial = 0;
    auto random_rec = [&](int step) {
      Rec r;
      const bool rising = step < grow_until;
      r.name = "K" + std::to_string(rising ? 10000 + serial++ : 10000 + pick(cfg.max_records));
      r.code = std::string(1, static_cast<char>('A' + pick(12)));
      const bool positive = pick(100) < (step < grow_until ? 97 : (step < drain_until ? 3 : 80));
      r.num = (positive ? 1 : -1) * (pick(20000) / 100.0);
      if (pick(10) != 0) {
        r.y = 1995 + pick(30);
        r.m = 1 + pick(12);
        r.d = 1 + pick(28);
      }
      return r;
    };
    int max_depth = 0, depth_after_peak = 99;
    int tag_turn = 0;
    for (int step = 0; step < cfg.steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int op = pick(100);
      // Edits run under any controlling tag, or in natural order.
      const int order = pick(static_cast<int>(tags.size()) + 1);
      tz::index::Set_Order_To(order);
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      // GO to a record that the controlling tag's FOR condition leaves out
      // goes past the end; such a record is edited in natural order.
      auto go = [&](int32_t n) {
        tz::engine::GO(n);
        if (tz::engine::RecNo() != n) {
          tz::index::Set_Order_To(0);
          tz::engine::GO(n);
        }
      };
      std::vector<int32_t> in_namef;
      if (step >= grow_until && step < drain_until) {
        for (size_t i = 0; i < recs.size(); ++i) {
          if (recs[i].num > 0) in_namef.push_back(static_cast<int32_t>(i + 1));
        }
      }
      const bool grow = static_cast<int>(recs.size()) < cfg.max_records;
      if (recs.empty() || (grow && op < (step < grow_until ? 80 : 30))) {
        const Rec r = random_rec(step);
        tz::engine::ClearRecord();
        Store(r);
        if (cfg.shared) {
          ASSERT_TRUE(tz::engine::ALock());
        }
        tz::engine::Append();
        if (cfg.shared) tz::engine::Unlock();
        ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
        recs.push_back(r);
        // The new record is current unless the controlling tag's FOR
        // condition leaves it out (the table then stands past its end).
        ASSERT_EQ(tz::engine::RecCount(), static_cast<int32_t>(recs.size()));
      } else if (!in_namef.empty() || op < 85) {
        const int32_t n =
            !in_namef.empty()
                ? in_namef[static_cast<size_t>(pick(static_cast<int>(in_namef.size())))]
                : 1 + pick(static_cast<int>(recs.size()));
        go(n);
        Rec& r = recs[static_cast<size_t>(n - 1)];
        const Rec fresh = random_rec(step);
        if (pick(10) < 4) r.name = fresh.name;
        if (pick(10) < 3) r.code = fresh.code;
        if (!in_namef.empty() || pick(10) < 6) r.num = fresh.num;
        if (pick(10) < 3) {
          r.y = fresh.y, r.m = fresh.m, r.d = fresh.d;
        }
        Store(r);
        if (cfg.shared) {
          ASSERT_TRUE(tz::engine::RLock());
        }
        tz::engine::Replace();
        if (cfg.shared) tz::engine::Unlock();
        ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      } else {
        const int32_t n = 1 + pick(static_cast<int>(recs.size()));
        go(n);
        Rec& r = recs[static_cast<size_t>(n - 1)];
        if (cfg.shared) {
          ASSERT_TRUE(tz::engine::RLock());
        }
        if (r.deleted) {
          tz::engine::RecallRec();
        } else {
          tz::engine::DeleteRec();
        }
        if (cfg.shared) tz::engine::Unlock();
        r.deleted = !r.deleted;
        ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      }
      ASSERT_NO_FATAL_FAILURE(CheckIndexSound("after the step"));
      for (size_t t = 0; t < tags.size(); ++t) {
        ASSERT_EQ(FileItems(mdx, static_cast<int>(t + 1), tags[t].key_len), Expected(tags[t], recs))
            << tags[t].def.name << ": the sequence a rebuild gives";
      }
      const ModelTagDef& t = tags[static_cast<size_t>(tag_turn++ % tags.size())];
      ASSERT_NO_FATAL_FAILURE(CheckWalk(t, recs, step % 2 == 1));
      if (step % 10 == 0) {
        ASSERT_NO_FATAL_FAILURE(CheckFinds(t, recs));
      }
      if (step % 100 == 99 || step == cfg.steps - 1) {
        for (const ModelTagDef& each : tags) {
          ASSERT_NO_FATAL_FAILURE(CheckWalk(each, recs));
          ASSERT_NO_FATAL_FAILURE(CheckWalk(each, recs, true));
          ASSERT_NO_FATAL_FAILURE(CheckFinds(each, recs));
        }
      }
      const int depth = Depth(mdx, 2);  // NAMEF: grows, empties, grows
      if (depth > max_depth) {
        max_depth = depth;
        depth_after_peak = depth;
      }
      depth_after_peak = std::min(depth_after_peak, depth);
    }
    if (!cfg.shared) {
      EXPECT_GE(Depth(mdx, 1), 4) << "the NAME tree splits to several levels";
      EXPECT_GE(max_depth, 4);
      EXPECT_LE(depth_after_peak, 2) << "NAMEF collapses when its records leave it";
    }
    // A rebuild gives tags with the same sequences of keys and records: the
    // checker agrees, and the walks too.
    std::vector<std::vector<std::pair<std::string, int32_t>>> maintained;
    for (size_t t = 0; t < tags.size(); ++t) {
      maintained.push_back(FileItems(mdx, static_cast<int>(t + 1), tags[t].key_len));
    }
    ASSERT_TRUE(tz::index::Reindex());
    ASSERT_NO_FATAL_FAILURE(CheckIndexSound("after Reindex"));
    for (size_t t = 0; t < tags.size(); ++t) {
      EXPECT_EQ(FileItems(mdx, static_cast<int>(t + 1), tags[t].key_len), maintained[t])
          << tags[t].def.name;
    }
    for (const ModelTagDef& each : tags) ASSERT_NO_FATAL_FAILURE(CheckWalk(each, recs));
    tz::engine::CloseArea();
  }
}

}  // namespace
}  // namespace tzt
