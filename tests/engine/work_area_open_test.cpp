// The structured open: names that command text would misread open the
// right file, with the options given as parts; and the scoped selection of
// a work area.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "platform/codepage.h"

namespace tzt {
namespace {

const std::vector<FieldSpec> kFields = {{"NAME", 'C', 5}};

class OpenTableTest : public EngineTest {
 protected:
  // Writes a one-record table at `relative` (folders made as needed) whose
  // record holds `mark`, through the engine so the name takes the engine's
  // path rules.
  std::string Table(const std::string& relative, const std::string& mark) {
    const std::string path = Path(relative);
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos)
      ::mkdir(plat::AnsiToUtf8(Path(relative.substr(0, slash))).c_str(), 0700);
    tz::Select(1);
    tz::CreateDBF(path, {{"NAME", 'C', 5, 0}});
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::OpenOptions o;
    o.path = path;
    o.exclusive = true;
    tz::OpenTable(o);
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::ClearRecord();
    tz::SetFieldText(1, mark);
    tz::Append();
    tz::CloseArea();
    return path;
  }
};

TEST_F(OpenTableTest, NamesThatCommandTextMisreads) {
  // Windows-1250 bytes for "čž", as the engine keeps texts; on disc the
  // names are UTF-8.
  std::string czech;
  ASSERT_TRUE(plat::Utf8ToAnsi("\xC4\x8D\xC5\xBE", &czech));
  struct Case {
    std::string relative;
    std::string alias;
    bool exclusive;
    std::string expected_alias;
  } cases[] = {
      {"d2 alias x/t.dbf", "", false, "T"},
      {"with blanks/a b.dbf", "", true, "A B"},
      {"Exclusive Alias/EXCLUSIVE.dbf", "", false, "EXCLUSIVE"},
      {"dir exclusive/alias ALIAS z.dbf", "racers", true, "RACERS"},
      {"dir " + czech + "/" + czech + ".dbf", "", false, plat::AnsiUpperText(czech)},
  };
  int mark = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string m = "REC0" + std::to_string(++mark);
    const std::string path = Table(c.relative, m);
    tz::Select(1);
    tz::OpenOptions o;
    o.path = path;
    o.alias = c.alias;
    o.exclusive = c.exclusive;
    tz::OpenTable(o);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(tz::AreaFileName(), path);
    EXPECT_EQ(tz::AreaAlias(1), c.expected_alias);
    EXPECT_EQ(tz::IsExclusive(), c.exclusive);
    EXPECT_EQ(tz::GetFieldText(1), m);
    // The same name without its extension, in other letter case.
    o.path = path.substr(0, path.size() - 4);
    o.path.replace(o.path.size() - 1, 1, plat::AnsiUpperText(o.path.substr(o.path.size() - 1)));
    tz::OpenTable(o);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(tz::AreaFileName(), path);
    tz::CloseArea();
  }
}

TEST_F(OpenTableTest, ReadOnlyAndErrors) {
  const std::string path = Table("r.dbf", "FIRST");
  tz::Select(1);
  tz::OpenOptions o;
  o.path = path;
  o.read_only = true;
  o.exclusive = true;
  tz::OpenTable(o);
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::GetFieldText(1), "FIRST");
  tz::SetFieldText(1, "SECND");
  tz::Replace();  // the file was opened for reading only
  EXPECT_NE(tz::ErrorCode(), 0);
  tz::CloseArea();
  EXPECT_EQ(ReadFileBytes(path).find("SECND"), std::string::npos);

  o = {};
  tz::OpenTable(o);
  ExpectError(220, "No table name given [OpenTable]");
  o.path = Path("missing.dbf");
  tz::OpenTable(o);
  EXPECT_EQ(tz::ErrorCode(), 2);
  EXPECT_EQ(tz::AreaFileName(), "");
}

TEST_F(OpenTableTest, ScopedAreaRestoresTheCurrentArea) {
  const std::string path = Table("s.dbf", "S");
  tz::Select(4);
  {
    tz::ScopedArea scope(9);
    EXPECT_EQ(tz::WorkAreaNo(), 9);
    tz::OpenOptions o;
    o.path = path;
    tz::OpenTable(o);
    {
      tz::ScopedArea inner(2);
      EXPECT_EQ(tz::WorkAreaNo(), 2);
    }
    EXPECT_EQ(tz::WorkAreaNo(), 9);
  }
  EXPECT_EQ(tz::WorkAreaNo(), 4);
  EXPECT_EQ(tz::AreaFileName(), "");
  EXPECT_EQ(tz::AreaAlias(9), "S");
}

}  // namespace
}  // namespace tzt
