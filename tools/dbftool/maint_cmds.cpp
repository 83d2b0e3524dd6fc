// check, reindex, drop-index and replace: keeping a table and its production
// index sound.
#include <ostream>

#include "commands.h"
#include "common/error_state.h"
#include "engine/work_areas.h"
#include "engine/table_check.h"
#include "index/index_engine.h"
#include "memo/memo_check.h"
#include "output.h"

namespace dbftool {

int CmdCheck(const Invocation& call, std::ostream& out) {
  std::string mdx;
  const bool have_mdx = call.Value("--mdx", &mdx);
  const std::vector<std::string>& args = call.operands();
  // The table file first, byte by byte: a damaged one is listed, not opened.
  std::vector<std::string> problems =
      tz::engine::CheckTable(Ansi(args[0], "the table name"), tz::memo::CheckMemoFile);
  if (problems.empty()) {
    // The index is not opened as the table's: a damaged one must still be
    // checked, not refused.
    // A writer killed before it could rewrite the header leaves records
    // after the header's count: they count as the file size shows them.
    tz::engine::SetHeaderCorrection(true);
    OpenTable(args[0], false, false, Access::kRead);
    tz::engine::SetHeaderCorrection(false);
    const std::string missing = have_mdx ? std::string() : MissingProductionIndex();
    if (!missing.empty()) {
      problems.push_back("the production index " + missing + " is missing. " +
                         Ansi(MissingIndexHint(args[0]), "the table name"));
    } else if (have_mdx || tz::engine::HasProductionIndex()) {
      problems = tz::index::CheckIndex(have_mdx ? Ansi(mdx, "the index file name") : "");
    }
  }
  if (problems.empty()) {
    out << "ok\n";
    return 0;
  }
  for (const std::string& line : problems) out << Utf8(line) << "\n";
  return 1;
}

int CmdReindex(const Invocation& call, std::ostream& out) {
  const std::string& table = call.operand(0);
  tz::engine::SetHeaderCorrection(true);  // as check: records after a stale header count
  OpenTable(table, true, false);
  tz::engine::SetHeaderCorrection(false);
  if (!tz::engine::HasProductionIndex()) throw ToolError{"the table has no production index", 1};
  // The tag definitions a rebuild starts from went with the file.
  const std::string missing = MissingProductionIndex();
  if (!missing.empty())
    throw ToolError{"the production index " + Utf8(missing) +
                        " is missing, and with it the tag definitions to rebuild it from. " +
                        MissingIndexHint(table),
                    1};
  // A failure not raised is still said: the old index stays in place.
  if (!tz::index::SetIndexTo() || !tz::index::Reindex())
    throw ToolError{tz::ErrorCode() != 0 ? Utf8(tz::ErrorMessage()) : "the index was not rebuilt",
                    1};
  out << "reindexed " << tz::index::Mdx() << "\n";
  return 0;
}

int CmdDropIndex(const Invocation& call, std::ostream& out) {
  OpenTable(call.operand(0), true, false);
  if (!tz::engine::HasProductionIndex()) {
    out << "the table has no production index\n";
    return 0;
  }
  const std::string missing = MissingProductionIndex();
  // The header is written when the table is closed.
  tz::engine::SetProductionIndex(false);
  out << "the table has no production index now";
  if (missing.empty())
    out << "; " << Utf8(ProductionIndexName())
        << " is left as it was and no longer kept up to date";
  out << "\n";
  return 0;
}

int CmdReplace(const Invocation& call, std::ostream& out) {
  const bool truncate = call.Flag("--truncate");
  const std::vector<std::string>& args = call.operands();
  int32_t recno = RecordNumber(args[1]);
  OpenTable(args[0], false);
  if (recno < 1 || recno > tz::engine::RecCount())
    throw ToolError{"the table has no record " + args[1], 1};
  tz::index::Set_Order_To(0);
  tz::engine::GO(recno);
  WaitForLock([] { return tz::engine::RLock(); },
              "record " + args[1] + " is locked by another program");
  LockRelease release;
  tz::engine::GO(recno);  // the record as it is under the lock
  // Every value is checked before anything is written.
  PendingMemos().clear();
  for (size_t i = 2; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) throw ToolError{"not FIELD=VALUE: " + args[i], 2};
    int n = tz::engine::FieldNo(Ansi(args[i].substr(0, eq), "the field name"));
    if (n == 0) throw ToolError{"the table has no field \"" + args[i].substr(0, eq) + "\"", 1};
    SetFieldValue(n, args[i].substr(eq + 1), "record " + args[1], truncate);
  }
  // Memo texts replace the record's memos: the old ones are freed once the
  // record refers to the new ones.
  std::vector<int32_t> old_memos;
  for (const MemoValue& m : PendingMemos()) old_memos.push_back(tz::engine::GetFieldInt(m.field));
  const std::vector<int32_t> new_memos = StorePendingMemos();
  try {
    tz::engine::Replace();
  } catch (...) {
    FreeMemos(new_memos);
    throw;
  }
  FreeMemos(old_memos);
  out << RecordJson() << "\n";
  return 0;
}

}  // namespace dbftool
