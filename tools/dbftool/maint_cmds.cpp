// check, reindex and replace: keeping a table's production index sound.
#include <ostream>

#include "commands.h"
#include "engine/dbf4.h"
#include "index/tzndx.h"
#include "output.h"

namespace dbftool {

int CmdCheck(const Args& in, std::ostream& out) {
  Args args = in;
  std::string mdx;
  bool have_mdx = TakeOption(args, "--mdx", &mdx);
  NoMoreOptions(args);
  if (args.size() != 1) throw ToolError{"usage: dbftool check TABLE [--mdx FILE]", 2};
  // The index is not opened as the table's: a damaged one must still be
  // checked, not refused.
  // A writer killed before it could rewrite the header leaves records
  // after the header's count: they count as the file size shows them.
  tz::SetHeaderCorrection(true);
  OpenTable(args[0], false, false);
  tz::SetHeaderCorrection(false);
  if (!have_mdx && !tz::HasProductionIndex()) throw ToolError{"the table has no production index", 1};
  std::vector<std::string> problems = tz::CheckIndex(have_mdx ? Ansi(mdx, "the index file name") : "");
  if (problems.empty()) {
    out << "ok\n";
    return 0;
  }
  for (const std::string& line : problems) out << Utf8(line) << "\n";
  return 1;
}

int CmdReindex(const Args& in, std::ostream& out) {
  Args args = in;
  NoMoreOptions(args);
  if (args.size() != 1) throw ToolError{"usage: dbftool reindex TABLE", 2};
  tz::SetHeaderCorrection(true);  // as check: records after a stale header count
  OpenTable(args[0], true, false);
  tz::SetHeaderCorrection(false);
  if (!tz::HasProductionIndex()) throw ToolError{"the table has no production index", 1};
  if (!tz::SetIndexTo() || !tz::Reindex()) return 1;  // the failure was reported
  out << "reindexed " << tz::Mdx() << "\n";
  return 0;
}

int CmdReplace(const Args& in, std::ostream& out) {
  Args args = in;
  NoMoreOptions(args);
  if (args.size() < 3) throw ToolError{"usage: dbftool replace TABLE RECNO FIELD=VALUE...", 2};
  int32_t recno = RecordNumber(args[1]);
  OpenTable(args[0], false);
  if (recno < 1 || recno > tz::RecCount()) throw ToolError{"the table has no record " + args[1], 1};
  tz::Set_Order_To(0);
  tz::GO(recno);
  // Every value is checked before anything is written.
  for (size_t i = 2; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) throw ToolError{"not FIELD=VALUE: " + args[i], 2};
    int n = tz::FieldNo(Ansi(args[i].substr(0, eq), "the field name"));
    if (n == 0) throw ToolError{"the table has no field \"" + args[i].substr(0, eq) + "\"", 1};
    SetFieldValue(n, args[i].substr(eq + 1), "");
  }
  if (!tz::RLock()) throw ToolError{"record " + args[1] + " is locked by another program", 1};
  tz::Replace();
  tz::Unlock();
  out << RecordJson(false) << "\n";
  return 0;
}

}  // namespace dbftool
