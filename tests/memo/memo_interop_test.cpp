// Memo files shared with other programs: memos we write read back with
// Debian's python3-dbfread, memos written by Debian's python3-dbf read with
// us, and the memo files of other programs in the shared fixtures read with
// the texts python3-dbfread gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "memo_fixture.h"
#include "testsupport/fixtures.h"
#include "testsupport/run.h"

namespace tzt {
namespace {

// One memo value as another program gives it.
struct Foreign {
  bool none = false;  // no memo
  std::string bytes;
};
using ForeignTable = std::vector<std::vector<Foreign>>;  // records, memo fields

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The memo fields of every record that is not deleted, as dbfread reads
// them (texts taken byte for byte).
ForeignTable Dbfread(const std::string& table) {
  static const char* kScript =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
      "memo = [f.name for f in t.fields if f.type in 'MBGP']\n"
      "for r in t:\n"
      "    out = []\n"
      "    for k in memo:\n"
      "        v = r[k]\n"
      "        if v is None: out.append('-')\n"
      "        elif isinstance(v, bytes): out.append('s' + v.hex())\n"
      "        else: out.append('s' + v.encode('latin-1').hex())\n"
      "    print(' '.join(out))\n";
  const RunResult r =
      RunCommand(std::string(kPython) + " -c " + ShellQuote(kScript) + " " + ShellQuote(table));
  EXPECT_EQ(r.status, 0) << r.err;
  ForeignTable rows;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t nl = r.out.find('\n', at);
    if (nl == std::string::npos) nl = r.out.size();
    std::vector<Foreign> row;
    const std::string line = r.out.substr(at, nl - at);
    size_t p = 0;
    while (p <= line.size() && !line.empty()) {
      size_t sp = line.find(' ', p);
      if (sp == std::string::npos) sp = line.size();
      const std::string item = line.substr(p, sp - p);
      row.push_back(item == "-" ? Foreign{true, ""} : Foreign{false, FromHex(item.substr(1))});
      p = sp + 1;
    }
    rows.push_back(row);
    at = nl + 1;
  }
  return rows;
}

// The memo fields of every record that is not deleted, read with us.
ForeignTable Ours() {
  ForeignTable rows;
  for (int32_t n = 1; n <= tz::engine::RecCount(); ++n) {
    tz::engine::GO(n);
    if (tz::engine::RecordDeleted()) continue;
    std::vector<Foreign> row;
    for (int f = 1; f <= tz::engine::FieldCount(); ++f) {
      if (tz::engine::FieldType(f) != 'M') continue;
      std::string text;
      const bool ok = tz::memo::ReadMemo(tz::engine::GetFieldInt(f), &text);
      EXPECT_TRUE(ok) << "record " << n << ": " << tz::ErrorMessage();
      row.push_back(Foreign{false, text});
    }
    rows.push_back(row);
  }
  return rows;
}

// Whether dbfread's value agrees with ours. dbfread takes the stored length
// of a dBASE IV memo (which counts its 8 header bytes) for the length of
// the text and cuts it at the first 0x1F: it may show up to 8 bytes more.
bool Agrees(const std::string& ours, const Foreign& theirs, bool dbase4) {
  if (theirs.none) return ours.empty();
  if (theirs.bytes == ours) return true;
  if (!dbase4) return false;
  if (theirs.bytes.size() > ours.size()) {
    return theirs.bytes.compare(0, ours.size(), ours) == 0 &&
           theirs.bytes.size() <= ours.size() + 8;
  }
  return ours.compare(0, theirs.bytes.size(), theirs.bytes) == 0 &&
         ours[theirs.bytes.size()] == '\x1F';
}

// dbfread also reads records that stand after the header's record count
// (two fixtures have one); we read the header's count.
void ExpectAgree(const ForeignTable& ours, const ForeignTable& theirs, bool dbase4,
                 size_t extra_records = 0) {
  ASSERT_EQ(ours.size() + extra_records, theirs.size());
  for (size_t r = 0; r < ours.size(); ++r) {
    ASSERT_EQ(ours[r].size(), theirs[r].size()) << "record " << r + 1;
    for (size_t f = 0; f < ours[r].size(); ++f) {
      EXPECT_TRUE(Agrees(ours[r][f].bytes, theirs[r][f], dbase4))
          << "record " << r + 1 << " memo field " << f + 1 << ": ours " << ours[r][f].bytes.size()
          << " bytes, theirs " << theirs[r][f].bytes.size() << " bytes";
    }
  }
}

class MemoInteropTest : public MemoTest {
 protected:
  void SetUp() override {
    MemoTest::SetUp();
    if (!HavePythonModule("dbfread") || !HavePythonModule("dbf")) {
      GTEST_SKIP() << "Debian's python3-dbfread and python3-dbf are needed";
    }
  }
  void TearDown() override {
    tz::engine::SetFileOpenMode(-1);
    MemoTest::TearDown();
  }
  std::string Fixture(const std::string& name) { return fixtures_.Path(name); }
  FixtureFiles fixtures_;  // this test's copies
  // Opens another program's table without any right to change it;
  // exclusive, so that the record count is the header's, as dbfread's.
  void UseFixture(const std::string& name) {
    tz::engine::SetFileOpenMode(plat::kModeReadCompat);
    tz::engine::USE(Fixture(name) + " EXCLUSIVE");
    tz::engine::SetFileOpenMode(-1);
    ASSERT_EQ(tz::ErrorCode(), 0) << name << ": " << tz::ErrorMessage();
  }
};

// Texts that probe the layouts: empty, breaks, several blocks, exactly
// filled blocks (the dBASE IV end byte then stands in the next block),
// letters of the upper half.
std::vector<std::string> ProbeTexts() {
  std::string high;
  for (int c = 0x80; c < 0x100; ++c) high += static_cast<char>(c);
  return {"",
          "one line",
          "first\r\nsecond\r\n",
          std::string(504, 'e'),   // 504 + 8 = one 512-byte block
          std::string(1016, 'f'),  // two blocks exactly
          std::string(3000, 'g') + "\r\nend",
          high};
}

TEST_F(MemoInteropTest, OurMemosReadWithDbfread) {
  for (const Layout& l : {kDbase3, kDbase4, kFox}) {
    SCOPED_TRACE(l.name);
    const std::vector<std::string> probes = ProbeTexts();
    const int n = static_cast<int>(probes.size());
    const std::string table = MakeTable(l, n, "ours" + std::to_string(l.version));
    Use(table);
    std::vector<std::string> texts(static_cast<size_t>(n));
    // Every record is rewritten several times with texts of other lengths,
    // so that dBASE IV memos land in reused runs.
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < n; ++i) {
        const std::string& t = probes[static_cast<size_t>((i + round * 3) % n)];
        texts[static_cast<size_t>(i)] = t;
        SetMemo(i + 1, t);
        ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      }
    }
    tz::engine::CloseArea();
    ForeignTable expected;
    for (const std::string& t : texts) expected.push_back({Foreign{false, t}});
    const ForeignTable theirs = Dbfread(table);
    ASSERT_EQ(theirs.size(), expected.size());
    for (size_t r = 0; r < theirs.size(); ++r) {
      // Exactly: our dBASE IV memos end with the byte where dbfread stops.
      EXPECT_TRUE(Agrees(texts[r], theirs[r][0], false)) << "record " << r + 1;
    }
  }
}

TEST_F(MemoInteropTest, PythonDbfMemosReadWithUs) {
  static const char* kScript =
      "import sys, dbf\n"
      "texts = ['', 'one line', 'first\\r\\nsecond\\r\\n', 'x' * 700, 'y' * 5000 + '\\r\\nend']\n"
      "t = dbf.Table(sys.argv[1], 'name C(10); notes M', dbf_type=sys.argv[2])\n"
      "t.open(mode=dbf.READ_WRITE)\n"
      "for i, s in enumerate(texts): t.append(('r%d' % i, s))\n"
      "t.close()\n";
  const std::vector<std::string> texts = {"", "one line", "first\r\nsecond\r\n",
                                          std::string(700, 'x'),
                                          std::string(5000, 'y') + "\r\nend"};
  for (const char* type : {"db3", "fp"}) {
    SCOPED_TRACE(type);
    const std::string table = Path(std::string("py") + type);
    const RunResult r = RunCommand(std::string(kPython) + " -c " + ShellQuote(kScript) + " " +
                                   ShellQuote(table) + " " + type);
    ASSERT_EQ(r.status, 0) << r.err;
    Use(table + ".dbf");
    EXPECT_EQ(tz::memo::GetMemoType(), std::string(type) == "fp" ? 0xF5 : 0x83);
    ASSERT_EQ(tz::engine::RecCount(), static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(MemoOf(static_cast<int32_t>(i + 1)), texts[i]) << "record " << i + 1;
    }
    // We can add to their file, and they still read it.
    EXPECT_GT(SetMemo(2, "rewritten by us"), 0);
    tz::engine::CloseArea();
    const ForeignTable theirs = Dbfread(table + ".dbf");
    ASSERT_EQ(theirs.size(), texts.size());
    EXPECT_EQ(theirs[1][0].bytes, "rewritten by us");
    EXPECT_EQ(theirs[4][0].bytes, texts[4]);
  }
}

// The fixtures' memo files read as dbfread reads them.
TEST_F(MemoInteropTest, FixtureMemosReadAsDbfreadReadsThem) {
  if (!HaveFixtures()) GTEST_SKIP() << "no fixtures at " << FixturesDir();
  struct Case {
    const char* table;
    bool dbase4;
    size_t extra_records;
  } cases[] = {
      {"dbf-gem/dbase_83.dbf", false, 0},  {"dbf-gem/dbase_8b.dbf", true, 0},
      {"dbf-gem/dbase_f5.dbf", false, 0},  {"bde/BDE_TEST_3_512.dbf", false, 0},
      {"bde/BDE_TEST_4_512.dbf", true, 0}, {"bde/TEST4D.DBF", false, 0},
      {"xbasej/b_daten.DBF", false, 1},    {"xbasej/testdbtxmled.dbf", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    UseFixture(c.table);
    const ForeignTable ours = Ours();
    tz::engine::CloseArea();
    ExpectAgree(ours, Dbfread(Fixture(c.table)), c.dbase4, c.extra_records);
  }
}

// dbfread reads every dBASE IV memo file with 512-byte blocks, so it cannot
// read the 64-byte one; the same program wrote the same memos in its
// dBASE III file, which dbfread reads.
TEST_F(MemoInteropTest, SixtyFourByteBlocksHoldTheSameMemos) {
  if (!HaveFixtures()) GTEST_SKIP() << "no fixtures at " << FixturesDir();
  UseFixture("bde/BDE_TEST_4_64.dbf");
  EXPECT_EQ(tz::memo::MemoBlockSize(), 64u);
  const ForeignTable ours = Ours();
  tz::engine::CloseArea();
  const ForeignTable theirs = Dbfread(Fixture("bde/BDE_TEST_3_512.dbf"));
  ExpectAgree(ours, theirs, false);
  ASSERT_GE(ours.size(), 2u);
  EXPECT_GT(ours[1][0].bytes.size(), 1000u);  // a memo of many 64-byte blocks
}

TEST_F(MemoInteropTest, MissingMemoFileFailsTheOpen) {
  if (!HaveFixtures()) GTEST_SKIP() << "no fixtures at " << FixturesDir();
  tz::engine::SetFileOpenMode(plat::kModeReadDenyNone);
  tz::engine::USE(Fixture("dbf-gem/dbase_83_missing_memo.dbf"));
  EXPECT_EQ(tz::ErrorCode(), 2);
  EXPECT_EQ(tz::engine::CurrentTable(), nullptr);
}

}  // namespace
}  // namespace tzt
