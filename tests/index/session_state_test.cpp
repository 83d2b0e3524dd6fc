// Two engine sessions one after the other start equal: a session that
// changes every setting it can and leaves tables, an index, a search and
// compiled expressions behind gives the process back as a fresh session
// found it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "index/index_fixture.h"
#include "index/index_state.h"
#include "memo/memo.h"
#include "parser/parser.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "platform/faultenv.h"
#include "platform/locale.h"
#include "platform/ui.h"
#include "support/date_style.h"

namespace {

// Every process-wide setting a program can observe.
struct Settings {
  // error state
  int error_code, pending_code;
  std::string error_message;
  bool handling_on, raising;
  // date settings
  int date_style;
  bool four_digit_year;
  char decimal, thousands;
  int century_pivot;
  // platform pieces
  std::string short_date_format;
  char date_separator;
  int oem_page, ansi_page;
  const void* env;
  const void* ui;
  // work areas
  int default_open_mode, exclusive_open_mode, file_open_mode;
  bool ansi_tables, header_correction;
  int work_area, open_areas;
  bool locate_active;
  // index engine
  bool exact, found, insert_mode, progress;
  int working_slot, key_slot, progress_ticks, semaphore_pause, path_users;
  size_t path_nodes;
  // parser and memo
  int memo_width;
  size_t live_exprs;
  bool order_key;
  bool narrow_memo;
  size_t memo_lines;

  bool operator==(const Settings&) const = default;
};

// Reads every setting into a Settings. Value-initialising s first matters because open_areas is
// built with += and must start at zero.
Settings Take() {
  Settings s{};
  s.error_code = tz::ErrorCode();
  s.pending_code = tz::PendingErrorCode();
  s.error_message = tz::ErrorMessage();
  s.handling_on = tz::ErrorHandlingOn();
  s.raising = tz::RaiseErrors();
  s.date_style = tz::DateStyle();
  s.four_digit_year = tz::FourDigitYear();
  s.decimal = tz::DecimalSeparator();
  s.thousands = tz::ThousandsSeparator();
  s.century_pivot = tz::CenturyPivot();
  s.short_date_format = plat::ShortDateFormat();
  s.date_separator = plat::DateSeparator();
  s.oem_page = plat::CurrentCodePages().oem;
  s.ansi_page = plat::CurrentCodePages().ansi;
  s.env = &plat::CurrentEnv();
  s.ui = &plat::Ui();
  s.default_open_mode = tz::engine::DefaultOpenMode();
  s.exclusive_open_mode = tz::engine::ExclusiveOpenMode();
  s.file_open_mode = tz::engine::FileOpenMode();
  s.ansi_tables = tz::engine::AnsiTables();
  s.header_correction = tz::engine::HeaderCorrection();
  s.work_area = tz::engine::WorkAreaNo();
  // Work areas are numbered from 1 to kMaxWorkAreas. Each one that holds a table adds one, so two
  // open tables give open_areas == 2.
  for (int n = 1; n <= tz::engine::kMaxWorkAreas; ++n)
    s.open_areas += tz::engine::AreaTable(n) != nullptr;
  s.locate_active = tz::engine::LocateActive();
  const tz::index::mdx::IndexState& ix = tz::index::mdx::State();
  s.exact = ix.exact;
  s.found = ix.found;
  s.insert_mode = ix.insert_mode;
  // Only whether a progress callback is set is recorded. The callback itself is not kept.
  s.progress = static_cast<bool>(ix.progress);
  s.working_slot = ix.working;
  s.key_slot = ix.key_eval;
  s.progress_ticks = ix.progress_ticks;
  s.semaphore_pause = tz::index::mdx::SemaphorePause();
  s.path_users = ix.path_users;
  // Only the number of nodes on the index path stack is kept, not the nodes.
  s.path_nodes = ix.path.size();
  s.memo_width = tz::parser::MemoWidth();
  s.live_exprs = tz::parser::LiveExprCount();
  // Records only whether a current order key is set. This is why a compiled key left behind shows
  // up as true here.
  s.order_key = tz::parser::EvaluateOrderKey() != nullptr;
  s.narrow_memo = tz::memo::NarrowMemo();
  s.memo_lines = tz::memo::MemoLines().size();
  return s;
}

// Picks which lines Compare writes: settings that differ, or settings that match.
enum class Show { kDifferent, kSame };

// One line per setting that differs (or that is the same) in a and b.
std::string Compare(const Settings& a, const Settings& b, Show show) {
  std::ostringstream out;
  auto line = [&](const char* name, const auto& x, const auto& y) {
    // A line is skipped when its equality disagrees with the mode. For example, with kSame and x
    // == 3, y == 4, (false) != (true) holds, so nothing is written. With kDifferent the same pair
    // is written.
    if ((x == y) != (show == Show::kSame)) return;
    // Streamed as is. Bools print as 0 or 1, chars as characters and the Env and UI pointers as
    // addresses, which is why Address exists.
    out << name << ": " << x << " / " << y << "\n";
  };
  line("error code", a.error_code, b.error_code);
  line("pending code", a.pending_code, b.pending_code);
  line("error message", a.error_message, b.error_message);
  line("handling on", a.handling_on, b.handling_on);
  line("raising", a.raising, b.raising);
  line("date style", a.date_style, b.date_style);
  line("four-digit year", a.four_digit_year, b.four_digit_year);
  line("decimal separator", a.decimal, b.decimal);
  line("thousands separator", a.thousands, b.thousands);
  line("century pivot", a.century_pivot, b.century_pivot);
  line("short date format", a.short_date_format, b.short_date_format);
  line("date separator", a.date_separator, b.date_separator);
  line("OEM page", a.oem_page, b.oem_page);
  line("ANSI page", a.ansi_page, b.ansi_page);
  line("current Env", a.env, b.env);
  line("UI hooks", a.ui, b.ui);
  line("default open mode", a.default_open_mode, b.default_open_mode);
  line("exclusive open mode", a.exclusive_open_mode, b.exclusive_open_mode);
  line("file open mode", a.file_open_mode, b.file_open_mode);
  line("ANSI tables", a.ansi_tables, b.ansi_tables);
  line("header correction", a.header_correction, b.header_correction);
  line("work area", a.work_area, b.work_area);
  line("open work areas", a.open_areas, b.open_areas);
  line("search active", a.locate_active, b.locate_active);
  line("EXACT", a.exact, b.exact);
  line("found", a.found, b.found);
  line("insert mode", a.insert_mode, b.insert_mode);
  line("progress callback", a.progress, b.progress);
  line("working slot", a.working_slot, b.working_slot);
  line("key slot", a.key_slot, b.key_slot);
  line("progress ticks", a.progress_ticks, b.progress_ticks);
  line("semaphore pause", a.semaphore_pause, b.semaphore_pause);
  line("path stack users", a.path_users, b.path_users);
  line("path stack nodes", a.path_nodes, b.path_nodes);
  line("memo width", a.memo_width, b.memo_width);
  line("live expressions", a.live_exprs, b.live_exprs);
  line("order key", a.order_key, b.order_key);
  line("narrow memo", a.narrow_memo, b.narrow_memo);
  line("memo lines", a.memo_lines, b.memo_lines);
  return out.str();
}

// Formats a pointer the same way Compare's ostream does, so the expected text built in the test
// matches Compare's output exactly.
std::string Address(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

class SessionStateTest : public tzt::IndexTest {
 protected:
  // A session that changes every setting a program can reach and leaves
  // an open table with its index, a search, compiled expressions and a
  // filled line list behind.
  void ChangeEverything() {
    // The two error flags are set opposite to what the test expects a fresh session to hold. Any
    // setting left equal would appear in the kSame comparison below.
    tz::SetErrorHandling(false);
    tz::SetRaiseErrors(true);
    MakeTable("a.dbf", {{"NAME", 'C', 8, 0}}, {{"ADAM"}, {"EVA"}, {"OTTO"}});
    ASSERT_TRUE(tz::index::MakeIndex({Def("NAME", "NAME")}));
    ASSERT_TRUE(tz::index::SetIndexTo());
    tz::index::SetExact(true);
    EXPECT_TRUE(tz::index::Find("EVA"));
    tz::engine::SetIgnoreDel(true);
    ASSERT_TRUE(tz::engine::Locate("NAME", "OTTO"));
    // Switches to area 7 and opens a second table there. Afterwards the current area is no longer
    // the fresh one and two areas hold tables.
    tz::engine::Select(7);
    MakeTable("b.dbf", {{"X", 'C', 1, 0}}, {{"x"}}, "");
    tz::index::SetIndexProgress([] {}, 3);
    tz::index::mdx::SetSemaphorePause(0);
    // Index state is written directly so insert mode and both slots leave their start values.
    tz::index::mdx::State().insert_mode = true;
    tz::index::mdx::State().working = 2;
    tz::index::mdx::State().key_eval = 2;
    // The compiled expression stays alive and becomes the order key. Both live_exprs and order_key
    // must therefore return to their start values on shut-down.
    tz::parser::CompiledExpr* key = tz::parser::AssignExpr("X");
    ASSERT_NE(key, nullptr);
    tz::parser::SetCurrentOrderKey(key);
    tz::parser::SetMemoWidth(40);
    tz::memo::SetNarrowMemo(true);
    tz::memo::MemoLines().push_back({"a line", tz::memo::MemoBreak::kHard});

    // The century pivot is fixed while today reads as 1990-01-01, so it differs from a pivot fixed
    // under the test's own date. The provider is put back at once so later code sees tzt::kToday
    // again.
    plat::SetTodayProvider([] { return plat::Ymd{1990, 1, 1}; });
    tz::FixCenturyWindow();
    plat::SetTodayProvider([] { return tzt::kToday; });
    tz::SetDateStyle(2);
    tz::SetFourDigitYear(true);
    tz::SetNumberSeparators(',', '.');
    // Changes the OEM and ANSI code pages away from the ones a fresh session starts with.
    plat::InitCodePages({866, 1251});

    tz::engine::SetDefaultOpenMode(18);
    tz::engine::SetExclusiveOpenMode(16);
    tz::engine::SetFileOpenMode(64);
    tz::engine::SetAnsiTables(true);
    tz::engine::SetHeaderCorrection(true);
    // Leaves an error reported, so the error code and message stay set when the session is shut
    // down.
    tz::ReportError(tz::err::kInvalidParameter, "left behind");
  }
};

TEST_F(SessionStateTest, ShutDownLeavesWhatAStartUpGives) {
  // The snapshot below must come from an untouched session. Reset and emplace replace the
  // fixture's session before anything is read.
  session_.reset();  // the fixture's session changed settings of its own
  session_.emplace();
  const Settings start = Take();

  ChangeEverything();
  const Settings changed = Take();
  // Every setting a session owns is changed, or the comparisons below could
  // not fail; the Env and the UI hooks are the program's and stay.
  EXPECT_EQ(Compare(start, changed, Show::kSame),
            "current Env: " + Address(start.env) + " / " + Address(start.env) + "\n" +
                "UI hooks: " + Address(start.ui) + " / " + Address(start.ui) + "\n");

  // Shutdown returns a report as a string. An empty one is expected even though an error and open
  // tables are left behind.
  EXPECT_EQ(session_->Shutdown(), "");
  const Settings between = Take();
  // On failure only the settings that differ are listed, in the order after / start.
  EXPECT_EQ(between, start) << "after the shut-down / at the start:\n"
                            << Compare(between, start, Show::kDifferent);

  // A second session started after the first is gone must find the same state as the first one
  // did.
  session_.reset();
  session_.emplace();
  const Settings second = Take();
  EXPECT_EQ(second, start) << "second session / first session:\n"
                           << Compare(second, start, Show::kDifferent);
}

TEST_F(SessionStateTest, SessionKeepsTheProgramsEnvAndUi) {
  // The fixture's session is dropped before the FaultEnv is installed. The next session is then
  // created with that Env already current.
  session_.reset();
  plat::FaultEnv env(plat::RealEnv());
  plat::ScopedEnv scoped(env);
  const void* ui = &plat::Ui();
  session_.emplace();
  // Creating the session must not replace the Env that the program installed.
  EXPECT_EQ(&plat::CurrentEnv(), &env);
  session_->Shutdown();
  EXPECT_EQ(&plat::CurrentEnv(), &env);
  EXPECT_EQ(&plat::Ui(), ui);
  // The session is destroyed here, while the ScopedEnv still holds the FaultEnv. Otherwise the
  // locals, destroyed in reverse order, would remove the Env before the session's own destruction
  // ran.
  session_.reset();
}

}  // namespace
