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
    tz::engine::Select(1);
    tz::engine::CreateDBF(path, {{"NAME", 'C', 5, 0}});
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::engine::OpenOptions o;
    o.path = path;
    o.exclusive = true;
    tz::engine::OpenTable(o);
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, mark);
    tz::engine::Append();
    tz::engine::CloseArea();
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
    tz::engine::Select(1);
    tz::engine::OpenOptions o;
    o.path = path;
    o.alias = c.alias;
    o.exclusive = c.exclusive;
    tz::engine::OpenTable(o);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(tz::engine::AreaFileName(), path);
    EXPECT_EQ(tz::engine::AreaAlias(1), c.expected_alias);
    EXPECT_EQ(tz::engine::IsExclusive(), c.exclusive);
    EXPECT_EQ(tz::engine::GetFieldText(1), m);
    // The same name without its extension, in other letter case.
    o.path = path.substr(0, path.size() - 4);
    o.path.replace(o.path.size() - 1, 1, plat::AnsiUpperText(o.path.substr(o.path.size() - 1)));
    tz::engine::OpenTable(o);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    EXPECT_EQ(tz::engine::AreaFileName(), path);
    tz::engine::CloseArea();
  }
}

TEST_F(OpenTableTest, ReadOnlyAndErrors) {
  const std::string path = Table("r.dbf", "FIRST");
  tz::engine::Select(1);
  tz::engine::OpenOptions o;
  o.path = path;
  o.read_only = true;
  o.exclusive = true;
  tz::engine::OpenTable(o);
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::GetFieldText(1), "FIRST");
  tz::engine::SetFieldText(1, "SECND");
  tz::engine::Replace();  // the file was opened for reading only
  EXPECT_NE(tz::ErrorCode(), 0);
  tz::engine::CloseArea();
  EXPECT_EQ(ReadFileBytes(path).find("SECND"), std::string::npos);

  o = {};
  tz::engine::OpenTable(o);
  ExpectError(220, "No table name given [OpenTable]");
  o.path = Path("missing.dbf");
  tz::engine::OpenTable(o);
  EXPECT_EQ(tz::ErrorCode(), 2);
  EXPECT_EQ(tz::engine::AreaFileName(), "");
}

TEST_F(OpenTableTest, ScopedAreaRestoresTheCurrentArea) {
  const std::string path = Table("s.dbf", "S");
  tz::engine::Select(4);
  {
    tz::engine::ScopedArea scope(9);
    EXPECT_EQ(tz::engine::WorkAreaNo(), 9);
    tz::engine::OpenOptions o;
    o.path = path;
    tz::engine::OpenTable(o);
    {
      tz::engine::ScopedArea inner(2);
      EXPECT_EQ(tz::engine::WorkAreaNo(), 2);
    }
    EXPECT_EQ(tz::engine::WorkAreaNo(), 9);
  }
  EXPECT_EQ(tz::engine::WorkAreaNo(), 4);
  EXPECT_EQ(tz::engine::AreaFileName(), "");
  EXPECT_EQ(tz::engine::AreaAlias(9), "S");
}

}  // namespace
}  // namespace tzt
