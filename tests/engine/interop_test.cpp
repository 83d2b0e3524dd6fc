// Tables this engine writes open in another program's reader with the same
// values.
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "testsupport/run.h"

namespace tzt {
namespace {

class InteropTest : public EngineTest {};

TEST_F(InteropTest, AnotherReaderSeesWhatWeWrote) {
  if (!HavePythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is missing";
  const std::string p = Path("crews.dbf");
  // A table with one field of each kind: C, N, N with decimals, D and L.
  tz::engine::CreateDBF(p, {{"NAME", 'C', 12},
                            {"START", 'N', 4},
                            {"TIME", 'N', 8, 2},
                            {"BORN", 'D', 8},
                            {"PAID", 'L', 1}});
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  tz::engine::USE(p + " EXCLUSIVE");
  struct Row {
    const char* name;
    int start;
    double time;
    const char* born;  // style 0, two-digit year
    bool paid;
  } rows[] = {
      {"Novak", 17, 123.45, "03/15/86", true},
      {"Svoboda Jan", -3, -0.5, "12/31/25", false},
      {"", 0, 0, "", false},
  };
  for (const Row& r : rows) {
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, r.name);
    tz::engine::SetFieldInt(2, r.start);
    tz::engine::SetFieldDouble(3, r.time);
    tz::engine::SetFieldText(4, r.born);
    tz::engine::SetFieldBool(5, r.paid);
    tz::engine::Append();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  tz::engine::GO(2);
  // Deleting record 2 makes dbfread report 2 live records and 1 deleted, and the script lists the
  // deleted one after the live ones.
  tz::engine::DeleteRec();
  tz::engine::CloseArea();

  // Prints the version text and the live and deleted counts, then each record's values.
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1])\n"
      "print(t.dbversion, len(t), len(t.deleted))\n"
      "for r in list(t) + list(t.deleted):\n"
      "    print(repr(r['NAME']), r['START'], r['TIME'], r['BORN'], r['PAID'])\n";
  RunResult r =
      RunCommand(std::string(kPython) + " -c " + ShellQuote(script) + " " + ShellQuote(p));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "FoxBASE+/Dbase III plus, no memory 2 1\n"
            "'Novak' 17 123.45 1986-03-15 True\n"
            "'' 0 0.0 None False\n"
            "'Svoboda Jan' -3 -0.5 2025-12-31 False\n");
}

}  // namespace
}  // namespace tzt
