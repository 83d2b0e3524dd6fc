// Index files built by MakeIndex compared byte for byte with the model of
// the file layout: empty tables, one leaf, several levels, several tags of
// all three key types, FOR conditions, unique and descending tags, the
// merge of sorted runs, the progress ticks and the build's failures.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/index_fixture.h"
#include "platform/faultenv.h"
#include "support/date_style.h"

namespace tzt {
namespace {

// Racer rows: start number (C5, with repeats), name (C10), a date (D) and
// a number with one decimal (N6.1).
struct Racer {
  std::string c, name;
  int y = 0, m = 0, d = 0;  // y 0: blank date
  double num = 0;
  bool deleted = false;
};

std::vector<Racer> Racers(int n) {
  std::vector<Racer> r;
  for (int i = 0; i < n; ++i) {
    Racer x;
    x.c = std::to_string((i * 37) % 211 + (i % 3 == 0 ? 0 : 1000));
    x.name = "N" + std::to_string((i * 7919) % 1009);
    if (i % 11 != 5) {
      x.y = 1990 + i % 30;
      x.m = 1 + i % 12;
      x.d = 1 + i % 28;
    }
    x.num = ((i * 53) % 401 - 200) / 10.0;
    x.deleted = i % 13 == 4;
    r.push_back(x);
  }
  return r;
}

class BuildTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    tz::SetFourDigitYear(true);
  }

  std::string MakeRacers(const std::vector<Racer>& racers) {
    std::vector<Row> rows;
    for (const Racer& x : racers) {
      char date[16] = "";
      if (x.y != 0) std::snprintf(date, sizeof date, "%02d/%02d/%04d", x.m, x.d, x.y);
      char num[32];
      std::snprintf(num, sizeof num, "%.1f", x.num);
      Row row = {x.c, x.name, date, num};
      if (x.deleted) row.insert(row.begin(), "*");
      rows.push_back(row);
    }
    return MakeTable(
        "racers.dbf",
        {{"C", 'C', 5, 0}, {"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"NUM", 'N', 6, 1}}, rows);
  }

  // The model tag of a definition over the racers: key by kind.
  static ModelTag Model(const std::vector<Racer>& racers, const tz::index::TagDef& def, char kind,
                        const std::function<bool(const Racer&)>& accepts = nullptr) {
    ModelTag t;
    t.name = def.name;
    t.key_expr = def.key;
    t.for_expr = def.for_expr;
    t.descending = def.descending;
    t.unique = def.unique;
    t.type = kind == 'B' ? 'D' : (kind == 'U' ? 'N' : 'C');
    t.key_len = kind == 'C' ? 5 : (kind == 'K' ? 15 : (kind == 'B' ? 8 : 12));
    for (size_t i = 0; i < racers.size(); ++i) {
      const Racer& x = racers[i];
      if (accepts && !accepts(x)) continue;
      if (accepts) t.for_satisfied = true;
      std::string key;
      switch (kind) {
        case 'C': key = CharKey(x.c, 5); break;
        case 'K': key = CharKey(x.name, 10) + CharKey(x.c, 5); break;  // NAME+C
        case 'B': key = DateKey(x.y, x.m, x.d); break;
        case 'U': key = NumKey(x.num, 1); break;
      }
      t.items.push_back({key, static_cast<uint32_t>(i + 1)});
    }
    ModelOrder(&t);
    return t;
  }
};

// One tag over the start number for tables of every size that changes the
// shape of the tree: no records, one, a full leaf, one key more than a leaf
// holds, several levels.
TEST_F(BuildTest, OneCharacterTagMatchesTheLayout) {
  for (int n : {0, 1, 84, 85, 84 * 85 + 1}) {
    SCOPED_TRACE(n);
    const std::vector<Racer> racers = Racers(n);
    MakeRacers(racers);
    const tz::index::TagDef def = Def("C", "c");
    ASSERT_TRUE(tz::index::MakeIndex({def}, "")) << tz::ErrorMessage();
    const std::string file = Read("racers.MDX");
    EXPECT_SAME_BYTES(file, ModelFile("racers", {Model(racers, def, 'C')}));
    // The first tree page follows the header; a tag of at most 84 keys is
    // one leaf there.
    if (n <= 84) {
      EXPECT_EQ(Le32(file, 2048 + 1024), 4u);
    }
    tz::engine::CloseArea();
  }
}

// Key length 100 gives 9 keys per node: a thousand keys make four levels.
TEST_F(BuildTest, LongKeysBuildSeveralLevels) {
  std::vector<Row> rows;
  ModelTag t;
  t.name = "LONG";
  t.key_expr = "T";
  t.key_len = 100;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = "k" + std::to_string((i * 389) % 1000);
    rows.push_back({text});
    t.items.push_back({CharKey(text, 100), static_cast<uint32_t>(i + 1)});
  }
  ModelOrder(&t);
  MakeTable("long.dbf", {{"T", 'C', 100, 0}}, rows);
  ASSERT_TRUE(tz::index::MakeIndex({Def("long", "T")}));
  const std::string file = Read("long.MDX");
  EXPECT_SAME_BYTES(file, ModelFile("long", {t}));
  // Root, three inner levels below it: the root is an inner node whose
  // first child is inner too.
  const uint32_t root = Le32(file, Le32(file, 512 + 32) * 512);
  const std::string root_page = file.substr(root * 512, 1024);
  EXPECT_NE(Le32(root_page, 8 + Le16(root_page, 0) * 104), 0u);
}

// Several tags in one file: character, compound character, date, numeric,
// a FOR condition, unique and descending.
TEST_F(BuildTest, SeveralTagsOfEveryKeyType) {
  const std::vector<Racer> racers = Racers(300);
  MakeRacers(racers);
  const std::vector<tz::index::TagDef> defs = {
      Def("C", "c"),
      Def("NAMEC", "NAME+C"),
      Def("BORN", "born", "", true),
      Def("NUM", "NUM", "NUM > 0"),
      Def("UC", "c", "", false, true),
      Def("DESC", "c", "", true),
  };
  ASSERT_TRUE(tz::index::MakeIndex(defs)) << tz::ErrorMessage();
  const std::vector<ModelTag> model = {
      Model(racers, defs[0], 'C'),
      Model(racers, defs[1], 'K'),
      Model(racers, defs[2], 'B'),
      Model(racers, defs[3], 'U', [](const Racer& x) { return x.num > 0; }),
      Model(racers, defs[4], 'C'),
      Model(racers, defs[5], 'C'),
  };
  EXPECT_SAME_BYTES(Read("racers.MDX"), ModelFile("racers", model));
}

TEST_F(BuildTest, UniqueKeepsLowestRecordAndDescendingKeepsRecordOrder) {
  MakeTable("dup.dbf", {{"C", 'C', 3, 0}}, {{"b"}, {"a"}, {"b"}, {"c"}, {"a"}, {"b"}});
  ASSERT_TRUE(tz::index::MakeIndex({Def("U", "C", "", false, true), Def("D", "C", "", true)}));
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_EQ(Walk(), (std::vector<int32_t>{2, 1, 4}));
  tz::index::Set_Order_To(2);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 1, 3, 6, 2, 5}));
  EXPECT_EQ(Walk(true), (std::vector<int32_t>{5, 2, 6, 3, 1, 4}));
}

TEST_F(BuildTest, ForConditionNoRecordSatisfiesGivesAnEmptyRoot) {
  const std::vector<Racer> racers = Racers(50);
  MakeRacers(racers);
  const tz::index::TagDef def = Def("NONE", "c", "c = \"ZZZ\"");
  ASSERT_TRUE(tz::index::MakeIndex({def}));
  ModelTag t = Model(racers, def, 'C', [](const Racer&) { return false; });
  const std::string file = Read("racers.MDX");
  EXPECT_SAME_BYTES(file, ModelFile("racers", {t}));
  EXPECT_EQ(file[3072 + 245], 1);
  EXPECT_EQ(file[3072 + 246], 0);
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_TRUE(Walk().empty());
  EXPECT_FALSE(tz::index::Find("1"));
}

// 8,190 keys are one more than a sorted run holds: the build goes through
// the run file and the merge, and the file is the same as the model's.
TEST_F(BuildTest, MergedRunsEqualTheModel) {
  for (int n : {8189, 8190, 3 * 8189 + 17}) {
    SCOPED_TRACE(n);
    const std::vector<Racer> racers = Racers(n);
    MakeRacers(racers);
    const std::vector<tz::index::TagDef> defs = {Def("C", "c"), Def("DESC", "NAME+C", "", true),
                                                 Def("NUM", "NUM", "", false, true)};
    ASSERT_TRUE(tz::index::MakeIndex(defs));
    EXPECT_SAME_BYTES(Read("racers.MDX"),
                      ModelFile("racers", {Model(racers, defs[0], 'C'), Model(racers, defs[1], 'K'),
                                           Model(racers, defs[2], 'U')}));
    tz::engine::CloseArea();
  }
}

TEST_F(BuildTest, ProgressTicksExactlyTheTickCountPerTag) {
  for (int n : {0, 1, 99, 100, 201, 1999}) {
    SCOPED_TRACE(n);
    MakeRacers(Racers(n));
    for (int ticks : {1, 7, 100}) {
      int calls = 0;
      tz::index::SetIndexProgress([&] { ++calls; }, ticks);
      ASSERT_TRUE(tz::index::MakeIndex({Def("C", "c"), Def("U", "c", "", false, true)}));
      EXPECT_EQ(calls, 2 * ticks);
    }
    int calls = 0;
    tz::index::SetIndexProgress([&] { ++calls; }, 0);
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "c")}));
    EXPECT_EQ(calls, 0);
    tz::engine::CloseArea();
  }
}

// The table's position and record survive a build.
TEST_F(BuildTest, BuildKeepsTheCurrentRecord) {
  MakeRacers(Racers(40));
  tz::engine::GO(17);
  const std::string before = tz::engine::GetFieldText(2);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "c")}));
  EXPECT_EQ(tz::engine::RecNo(), 17);
  EXPECT_EQ(tz::engine::GetFieldText(2), before);
  EXPECT_FALSE(tz::engine::dEOF());
}

// A name given twice replaces the earlier tag.
TEST_F(BuildTest, SameNameReplacesTheTag) {
  const std::vector<Racer> racers = Racers(20);
  MakeRacers(racers);
  ASSERT_TRUE(tz::index::MakeIndex({Def("C", "c"), Def("X", "NAME"), Def("c", "c", "", true)}));
  std::vector<std::string> list;
  tz::index::TagList("racers", &list);
  EXPECT_EQ(list, (std::vector<std::string>{"X,F,F,NAME", "", "C,T,F,c", ""}));
}

struct FailCase {
  const char* what;
  tz::index::TagDef def;
  uint16_t code;
  const char* message;  // empty: not checked
};

TEST_F(BuildTest, BadDefinitionsAreReported) {
  const std::string long_key = "c+" + std::string(219, 'x');
  const FailCase cases[] = {
      {"logical key", Def("L", "DELETED()"), 254, "Wrong parser return type [AddIndexTag()]"},
      {"empty key result", Def("E", "TRIM(NAME)"), 266,
       "Incorrect key length: Must be 1 to 100. [AddIndexTag()]"},
      {"key over 100 bytes", Def("W", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+c"), 266,
       "Incorrect key length: Must be 1 to 100. [AddIndexTag()]"},
      {"numeric FOR", Def("F", "c", "NUM"), 362, "Invalid FOR expression for F [AddIndexTag()]"},
      {"broken FOR", Def("G", "c", "c = "), 351, ""},
      {"key over 220 characters", Def("K", long_key), 300,
       "Expression length exceeds 100 bytes [AddIndexTag()]"},
      {"key does not compile", Def("S", "c +"), 351, ""},
  };
  MakeRacers({});
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(tz::index::MakeIndex({Def("OK", "c"), c.def}));
    EXPECT_EQ(tz::ErrorCode(), c.code);
    if (*c.message != 0) {
      EXPECT_EQ(tz::ErrorMessage(), c.message);
    }
    // Nothing of the failed build is left: there was no index file before.
    EXPECT_FALSE(plat::RealEnv().Exists(Path("racers.MDX")));
    EXPECT_FALSE(plat::RealEnv().Exists(Path("racers.MDX.new")));
  }
}

// A disc that fails a write ends the build with the platform's code, and
// no run file stays behind.
TEST_F(BuildTest, FailedWritesEndTheBuild) {
  MakeRacers(Racers(9000));
  tz::engine::GO(17);
  // A temporary folder of this test's own: other tests running at the same
  // time make run files too.
  tzt::TempDir tmp;
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() { had ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR"); }
  } restore{saved, old_tmpdir != nullptr};
  auto temp_files = [] {
    std::vector<plat::DirEntry> files;
    plat::RealEnv().Find(plat::RealEnv().TempFolder() + "/TZP*.TMP", 0, &files);
    std::vector<std::string> names;
    for (const plat::DirEntry& e : files) names.push_back(e.name);
    return names;
  };
  const std::vector<std::string> before = temp_files();
  plat::FaultEnv fault(plat::RealEnv());
  plat::SetEnv(&fault);
  // Writes of this build: the new header, three chunks of the two runs,
  // two gathered writes of the tree, the tag header page, the final header.
  for (int nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    fault.Clear();
    fault.FailNth(plat::FaultOp::kWrite, nth, 101);
    EXPECT_FALSE(tz::index::MakeIndex({Def("C", "c")}));
    EXPECT_EQ(tz::ErrorCode(), 101);
    EXPECT_EQ(temp_files(), before);
    EXPECT_EQ(tz::engine::RecNo(), 17);
  }
  fault.Clear();
  EXPECT_TRUE(tz::index::MakeIndex({Def("C", "c")}));
  plat::SetEnv(nullptr);
}

// Reports less free space than the build needs.
class SmallDisc : public plat::FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  uint16_t DiskFree(const std::string&, uint64_t* bytes) override {
    *bytes = 10 * 1024;
    return 0;
  }
};

TEST_F(BuildTest, TooLittleDiskSpaceIsReported) {
  MakeRacers(Racers(1000));
  SmallDisc disc(plat::RealEnv());
  plat::SetEnv(&disc);
  EXPECT_FALSE(tz::index::MakeIndex({Def("C", "c")}));
  plat::SetEnv(nullptr);
  EXPECT_EQ(tz::ErrorCode(), 227);
  // The pages of the tag: 12 leaves of up to 84 keys, one root above them
  // and the tag header page (the keys fit one run: no run file).
  EXPECT_EQ(tz::ErrorMessage(), "Available disk space: 10 KBytes;needed: 14 KBytes [MakeIndex]");
  std::vector<std::string> list;
  tz::index::TagList("racers", &list);
  EXPECT_TRUE(list.empty());
}

TEST_F(BuildTest, ReindexRebuildsFromTheOpenFile) {
  const std::vector<Racer> racers = Racers(120);
  MakeRacers(racers);
  const std::vector<tz::index::TagDef> defs = {Def("C", "c"), Def("NUM", "NUM", "NUM > 0", true)};
  ASSERT_TRUE(tz::index::MakeIndex(defs));
  const std::string built = Read("racers.MDX");
  ASSERT_TRUE(tz::index::SetIndexTo());
  ASSERT_TRUE(tz::index::SetOrderToTag("num"));
  ASSERT_TRUE(tz::index::Reindex()) << tz::ErrorMessage();
  EXPECT_EQ(tz::index::CurrentOrder(), 2);
  EXPECT_SAME_BYTES(Read("racers.MDX"), built);
}

}  // namespace
}  // namespace tzt
