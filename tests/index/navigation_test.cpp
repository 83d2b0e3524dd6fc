// Navigation in key order against a std::multimap model, for a table of
// tag configurations; Find and FindExact; next and prior at both ends; two
// work areas walking alternately; controlling order, natural order and the
// tag list.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "index/index_fixture.h"
#include "support/date_style.h"

namespace tzt {
namespace {

struct RacerRow {
  std::string c, name;
  double num;
  bool deleted;
};

std::vector<RacerRow> RacerRows(int n) {
  std::vector<RacerRow> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back({std::to_string((i * 71) % 97 + (i % 4) * 100), "n" + std::to_string(i % 23),
                    ((i * 31) % 61 - 30) / 4.0, i % 9 == 2});
  }
  return rows;
}

class NavigationTest : public IndexTest {
 protected:
  std::string MakeRacers(const std::vector<RacerRow>& rows, const std::string& name = "zav.dbf",
                         const std::string& options = " EXCLUSIVE") {
    std::vector<Row> table;
    for (const RacerRow& r : rows) {
      char num[32];
      std::snprintf(num, sizeof num, "%.2f", r.num);
      Row row = {r.c, r.name, num};
      if (r.deleted) row.insert(row.begin(), "*");
      table.push_back(row);
    }
    return MakeTable(name, {{"C", 'C', 5, 0}, {"NAME", 'C', 8, 0}, {"NUM", 'N', 7, 2}}, table,
                     options);
  }
};

// One configuration of the model table: a tag and the record visibility.
struct Config {
  const char* what;
  tz::index::TagDef def;
  bool hide_deleted;
  bool filter;  // hides every fifth record
};

// Record numbers in the order of the configuration's tag.
std::vector<int32_t> ModelOrder(const std::vector<RacerRow>& rows, const Config& cfg) {
  std::vector<int32_t> order;
  auto visible = [&](size_t i) {
    if (cfg.hide_deleted && rows[i].deleted) return false;
    return !(cfg.filter && (i + 1) % 5 == 0);
  };
  auto padded = [](std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  };
  const std::string key = cfg.def.key;
  if (key == "NUM") {
    std::multimap<double, int32_t> m;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!cfg.def.for_expr.empty() && !(rows[i].num > 0)) continue;
      m.emplace(rows[i].num, static_cast<int32_t>(i + 1));
    }
    for (const auto& [k, r] : m) order.push_back(r);
  } else {
    std::multimap<std::string, int32_t> m;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string k =
          key == "C" ? padded(rows[i].c, 5) : padded(rows[i].name, 8) + padded(rows[i].c, 5);
      if (cfg.def.unique && m.count(k) > 0) continue;
      m.emplace(k, static_cast<int32_t>(i + 1));
    }
    if (!cfg.def.descending) {
      for (const auto& [k, r] : m) order.push_back(r);
    } else {
      for (auto it = m.begin(); it != m.end();) {
        auto range = m.equal_range(it->first);
        std::vector<int32_t> same;
        for (auto j = range.first; j != range.second; ++j) same.push_back(j->second);
        order.insert(order.begin(), same.begin(), same.end());
        it = range.second;
      }
    }
  }
  std::vector<int32_t> shown;
  for (int32_t r : order) {
    if (visible(static_cast<size_t>(r - 1))) shown.push_back(r);
  }
  return shown;
}

TEST_F(NavigationTest, WalksFollowTheModel) {
  const std::vector<RacerRow> rows = RacerRows(700);
  const Config configs[] = {
      {"character", Def("C", "C"), false, false},
      {"character, deleted hidden", Def("C", "C"), true, false},
      {"character, filtered", Def("C", "C"), true, true},
      {"compound descending", Def("ND", "NAME+C", "", true), true, false},
      {"unique", Def("U", "C", "", false, true), false, true},
      {"numeric with FOR", Def("NUM", "NUM", "NUM > 0"), true, false},
  };
  MakeRacers(rows);
  std::vector<tz::index::TagDef> defs;
  for (const Config& c : configs) {
    bool known = false;
    for (const tz::index::TagDef& d : defs) known |= d.name == c.def.name;
    if (!known) defs.push_back(c.def);
  }
  ASSERT_TRUE(tz::index::MakeIndex(defs));
  ASSERT_TRUE(tz::index::SetIndexTo());
  for (const Config& cfg : configs) {
    SCOPED_TRACE(cfg.what);
    ASSERT_TRUE(tz::index::SetOrderToTag(cfg.def.name));
    tz::engine::SetIgnoreDel(cfg.hide_deleted);
    if (cfg.filter) {
      tz::engine::Set_Filter_ToCB([](int) { return tz::engine::RecNo() % 5 != 0; });
    } else {
      tz::engine::Set_Filter_ToCB(nullptr);
    }
    const std::vector<int32_t> expected = ModelOrder(rows, cfg);
    EXPECT_EQ(Walk(), expected);
    std::vector<int32_t> reverse(expected.rbegin(), expected.rend());
    EXPECT_EQ(Walk(true), reverse);
    // Skips of several records at once land where the model says.
    tz::engine::GoTop();
    for (size_t i = 7; i < expected.size(); i += 7) {
      tz::engine::SKIP(7);
      ASSERT_EQ(tz::engine::RecNo(), expected[i]);
    }
    tz::engine::SKIP(-3);
    EXPECT_EQ(tz::engine::RecNo(), expected[(expected.size() - 1) / 7 * 7 - 3]);
  }
}

TEST_F(NavigationTest, NextAndPriorAtBothEnds) {
  MakeRacers({{"5", "a", 1, false}, {"3", "b", 1, false}, {"9", "c", 1, false}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  // The last key: next answers the same record and sets EOF.
  tz::engine::GoBottom();
  EXPECT_EQ(tz::engine::RecNo(), 3);
  tz::engine::IndexHookTable& hooks = tz::engine::IndexHooks();
  EXPECT_EQ(hooks.NextKey(), 3);
  EXPECT_TRUE(hooks.IndexEof());
  // The order still stands on the last key: prior goes one back.
  EXPECT_EQ(hooks.PriorKey(), 1);
  EXPECT_FALSE(hooks.IndexEof());
  // The first key: prior answers the same record and sets BOF.
  tz::engine::GoTop();
  EXPECT_EQ(tz::engine::RecNo(), 2);
  EXPECT_EQ(hooks.PriorKey(), 2);
  EXPECT_TRUE(hooks.IndexBof());
  // Through the engine.
  tz::engine::GoTop();
  tz::engine::SKIP(-1);
  EXPECT_TRUE(tz::engine::dBOF());
  EXPECT_EQ(tz::engine::RecNo(), 2);
  tz::engine::GoBottom();
  tz::engine::SKIP(1);
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_EQ(tz::engine::RecNo(), 4);
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::ErrorCode(), 212);
  // Past the end, prior starts from the last key.
  tz::engine::SKIP(-1);
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_FALSE(tz::engine::dEOF());
}

TEST_F(NavigationTest, TwoWorkAreasWalkAlternately) {
  const std::vector<RacerRow> a_rows = RacerRows(400), b_rows = RacerRows(260);
  tz::engine::Select(1);
  MakeRacers(a_rows, "a.dbf");
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  tz::engine::Select(2);
  MakeRacers(b_rows, "b.dbf");
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("ND", "NAME+C", "", true)}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  ASSERT_TRUE(tz::index::SetOrderToTag("ND"));
  const std::vector<int32_t> want_a = ModelOrder(a_rows, {"", Def("C", "C"), false, false});
  const std::vector<int32_t> want_b =
      ModelOrder(b_rows, {"", Def("ND", "NAME+C", "", true), false, false});
  std::vector<int32_t> got_a, got_b;
  tz::engine::Select(1);
  tz::engine::GoTop();
  tz::engine::Select(2);
  tz::engine::GoTop();
  for (int step = 0; step < 500; ++step) {
    tz::engine::Select(1);
    if (!tz::engine::dEOF()) {
      got_a.push_back(tz::engine::RecNo());
      tz::engine::SKIP(1);
    }
    tz::engine::Select(2);
    if (!tz::engine::dEOF()) {
      got_b.push_back(tz::engine::RecNo());
      tz::engine::SKIP(1);
    }
  }
  EXPECT_EQ(got_a, want_a);
  EXPECT_EQ(got_b, want_b);
}

// Start numbers (C5): the racer table's lookup by Find and FindExact.
class FindTest : public NavigationTest {
 protected:
  void SetUp() override {
    NavigationTest::SetUp();
    // Key order: "12"(2, deleted) "12"(4) "12"(7) "120"(1) "125"(5) "3"(6) "7"(3)
    MakeRacers({{"120", "a", 1.5, false},
                {"12", "b", -2, true},
                {"7", "c", 12.5, false},
                {"12", "d", 0, false},
                {"125", "e", 3.25, false},
                {"3", "f", 12.5, false},
                {"12", "g", 7, false}});
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("DESC", "C", "", true), Def("NUM", "NUM"),
                                      Def("NONE", "C", "C = \"x\"")}));
    ASSERT_TRUE(tz::index::SetIndexTo());
  }
};

struct FindCase {
  const char* text;
  bool exact;
  bool hide_deleted;
  const char* tag;
  bool found;
  int32_t rec;  // where the table stands afterwards
};

TEST_F(FindTest, FindAndFindExact) {
  const FindCase cases[] = {
      {"12", false, false, "C", true, 2},  // the first key that begins with 12
      {"12", false, true, "C", true, 4},   // its record is deleted and hidden: the next key
      {"120", false, false, "C", true, 1},
      {"1", false, true, "C", true, 4},      // a prefix of several keys
      {"12", true, true, "C", true, 4},      // padded with blanks: only start number 12
      {"1", true, false, "C", false, 8},     // "1    " is no key
      {"13", false, false, "C", false, 8},   // absent: past the end
      {"8", false, false, "C", false, 8},    // beyond the last key
      {"12   9", true, true, "C", true, 4},  // longer than the key: compared over 5 bytes
      {"125", true, false, "C", true, 5},
      {"12", false, false, "DESC", true, 5},  // descending: the first key beginning with 12
      {"7", false, false, "DESC", true, 3},
      {"12.5", false, false, "NUM", true, 3},  // equal numbers with another digit count
      {"12.50", false, false, "NUM", true, 3},
      {"3.25", false, false, "NUM", true, 5},
      {"-2", false, true, "NUM", false, 8},  // its only record is hidden
      {"-2", false, false, "NUM", true, 2},
      {"4", false, false, "NUM", false, 8},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.text + (c.exact ? " exact" : ""));
    ASSERT_TRUE(tz::index::SetOrderToTag(c.tag));
    tz::engine::SetIgnoreDel(c.hide_deleted);
    tz::engine::GO(6);
    const bool found = c.exact ? tz::index::FindExact(c.text) : tz::index::Find(c.text);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(tz::index::Found(), c.found);
    EXPECT_EQ(tz::engine::RecNo(), c.rec);
    EXPECT_EQ(tz::engine::dEOF(), !c.found);
    EXPECT_FALSE(tz::index::Exact());
    if (c.found) {
      // The walk goes on from the record found.
      const int32_t here = tz::engine::RecNo();
      tz::engine::SKIP(1);
      tz::engine::SKIP(-1);
      EXPECT_EQ(tz::engine::RecNo(), here);
    }
  }
}

TEST_F(FindTest, FindThatDoesNothing) {
  tz::engine::GO(3);
  // An empty text.
  EXPECT_FALSE(tz::index::Find(""));
  EXPECT_EQ(tz::engine::RecNo(), 3);
  // A tag without keys leaves the record where it is. (Selecting it, and
  // every GO, puts the table past the end, since no record satisfies its
  // FOR condition.)
  ASSERT_TRUE(tz::index::SetOrderToTag("NONE"));
  EXPECT_EQ(tz::engine::RecNo(), 8);
  tz::engine::Dbf4RawGo(3);
  EXPECT_FALSE(tz::index::Find("12"));
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_EQ(tz::ErrorCode(), 0);
  // Natural order.
  tz::index::Set_Order_To(0);
  EXPECT_FALSE(tz::index::Find("12"));
  EXPECT_EQ(tz::ErrorCode(), 254);
  EXPECT_EQ(tz::ErrorMessage(), "Cannot use Find() with index order 0 (natural order) [Find]");
  // A filter that hides the first match.
  tz::index::Set_Order_To(1);
  tz::engine::Set_Filter_ToCB(
      [](int) { return tz::engine::RecNo() != 2 && tz::engine::RecNo() != 4; });
  EXPECT_TRUE(tz::index::Find("12"));
  EXPECT_EQ(tz::engine::RecNo(), 7);
}

TEST_F(FindTest, FindWithoutIndexIsRaised) {
  tz::index::CloseIndexes();
  try {
    tz::index::Find("12");
    ADD_FAILURE() << "no error raised";
  } catch (const tz::EDerodError& e) {
    EXPECT_EQ(tz::ErrorCode(), 221);
    const std::string expected = "Index not open. (DBF=" + Path("zav.dbf") + ") [Find]";
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
}

TEST_F(FindTest, OrdersAndNaturalOrder) {
  EXPECT_EQ(tz::index::CurrentOrder(), 1);
  EXPECT_EQ(tz::index::Mdx(), Path("zav.MDX"));
  // Natural order keeps the index open and walks by record number.
  tz::index::Set_Order_To(0);
  EXPECT_EQ(tz::index::CurrentOrder(), 0);
  EXPECT_EQ(tz::index::Mdx(), Path("zav.MDX"));
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Walk(true), (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1}));
  tz::index::Set_Order_To(1);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{2, 4, 7, 1, 5, 6, 3}));
  // Tag names in any case.
  EXPECT_TRUE(tz::index::SetOrderToTag("desc"));
  EXPECT_EQ(tz::index::CurrentOrder(), 2);
  EXPECT_EQ(tz::index::CurrentTagName(), "DESC");
  EXPECT_EQ(Walk(), (std::vector<int32_t>{3, 6, 5, 1, 2, 4, 7}));
  EXPECT_TRUE(tz::index::SetOrderToTag("c"));
  EXPECT_EQ(tz::index::CurrentOrder(), 1);
  EXPECT_TRUE(tz::index::SetOrderToTag(""));
  EXPECT_EQ(tz::index::CurrentOrder(), 0);
  // Switching orders keeps the current record; the walk goes on in the
  // new order from there.
  ASSERT_TRUE(tz::index::SetOrderToTag("NUM"));
  tz::engine::GO(4);
  ASSERT_TRUE(tz::index::SetOrderToTag("C"));
  EXPECT_EQ(tz::engine::RecNo(), 4);
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::engine::RecNo(), 7);
  ASSERT_TRUE(tz::index::SetOrderToTag("DESC"));
  EXPECT_EQ(tz::engine::RecNo(), 7);
  tz::engine::SKIP(-1);
  EXPECT_EQ(tz::engine::RecNo(), 4);
  // Numbers beyond the tags.
  tz::index::Set_Order_To(5);
  EXPECT_EQ(tz::ErrorCode(), 220);
  EXPECT_EQ(tz::ErrorMessage(),
            "Invalid Index Order Specified: SET_ORDER_TO. [Set_Order_To(5)] (DBF=" +
                Path("zav.dbf") + ")");
  EXPECT_EQ(tz::index::CurrentOrder(), 2);
  EXPECT_THROW(tz::index::SetOrderToTag("NOSUCH"), tz::EDerodError);
  EXPECT_EQ(tz::ErrorCode(), 220);
}

TEST_F(FindTest, TagList) {
  std::vector<std::string> list;
  // Open in the work area (exclusively) and closed.
  for (bool open : {true, false}) {
    if (!open) tz::index::CloseIndexes();
    tz::index::TagList("zav", &list);
    EXPECT_EQ(list, (std::vector<std::string>{"C,F,F,C", "", "DESC,T,F,C", "", "NUM,F,F,NUM", "",
                                              "NONE,F,F,C", "C = \"x\""}));
  }
  // Another work area's exclusive use keeps the file closed to the list.
  ASSERT_TRUE(tz::index::SetIndexTo());
  tz::engine::Select(2);
  MakeTable("other.dbf", {{"X", 'C', 1, 0}}, {});
  tz::index::TagList(Path("zav.MDX"), &list);
  EXPECT_TRUE(list.empty());
  tz::index::TagList("", &list);
  EXPECT_TRUE(list.empty());
  tz::index::TagList("missing", &list);
  EXPECT_TRUE(list.empty());
}

TEST_F(NavigationTest, OpeningMovesToTheFirstVisibleKey) {
  MakeRacers({{"9", "a", 1, false}, {"1", "b", 1, true}, {"5", "c", 1, false}});
  tz::engine::SetIgnoreDel(true);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "c")}, "other"));
  EXPECT_FALSE(tz::index::SetIndexTo("nothere"));
  EXPECT_EQ(tz::ErrorCode(), 2);
  EXPECT_EQ(tz::ErrorMessage(), "SetIndexTo(" + Path("nothere.MDX") + ")");
  ASSERT_TRUE(tz::index::SetIndexTo("other"));
  EXPECT_EQ(tz::engine::RecNo(), 3);
  EXPECT_EQ(tz::index::CurrentOrder(), 1);
  EXPECT_EQ(tz::index::Mdx(), Path("other.MDX"));
  tz::index::CloseIndexes();
  EXPECT_EQ(tz::index::CurrentOrder(), 0);
  EXPECT_EQ(tz::index::Mdx(), "");
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 3}));
}

// A key expression stored in lower case with blanks opens like its
// upper-case form without them.
TEST_F(NavigationTest, StoredExpressionsAreNormalised) {
  MakeRacers({{"2", "bb", 1, false}, {"1", "aa", 1, false}, {"3", "AB", 1, false}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("K", "upper( name ) + c", "c <> 'x'")}));
  ASSERT_TRUE(tz::index::SetIndexTo()) << tz::ErrorMessage();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{2, 3, 1}));
}

TEST_F(NavigationTest, EmptyTable) {
  MakeRacers({});
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "c")}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_TRUE(tz::engine::dEOF());
  EXPECT_TRUE(Walk().empty());
  EXPECT_FALSE(tz::index::Find("1"));
  tz::index::Set_Order_To(1);
  EXPECT_EQ(tz::ErrorCode(), 0);
}

TEST_F(NavigationTest, SecondStartUpIsReported) {
  tz::index::IndexInit();
  EXPECT_EQ(tz::ErrorCode(), 254);
  EXPECT_EQ(tz::ErrorMessage(), "ERROR: BOTH INDEX4 and TZNDX units linked in. [IndexInit]");
}

}  // namespace
}  // namespace tzt
