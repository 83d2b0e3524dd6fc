// locate and memo-set: searching a table by field value, and writing a memo.
#include <fstream>
#include <iterator>
#include <ostream>

#include "commands.h"
#include "engine/work_areas.h"
#include "memo/memo.h"

namespace dbftool {

// The option words follow the field name in one string, so NAME with --nocase and --exact becomes
// "NAME NOCASE EXACT". Deleted records are skipped unless --deleted is given, and the record
// number of each match is printed.
int CmdLocate(const Invocation& call, std::ostream& out) {
  std::string options;
  if (call.Flag("--nocase")) options += " NOCASE";
  if (call.Flag("--exact")) options += " EXACT";
  if (call.Flag("--contained")) options += " CONTAINED";
  const bool deleted = call.Flag("--deleted");
  const std::vector<std::string>& args = call.operands();
  OpenTable(args[0], false, true, Access::kRead);
  tz::engine::SetIgnoreDel(!deleted);
  std::string value = Ansi(args[2], "the value");
  // The search compares the file's bytes as stored: an OEM table holds its
  // texts in the OEM code page.
  if (tz::engine::CurrentTable()->oem) value = tz::engine::AnsiToOemText(value);
  std::string field = Ansi(args[1], "the field name");
  // A blank in the field name would let extra option words into that string, so such a name is
  // refused with status 2.
  if (field.find_first_of(" \t") != std::string::npos)
    throw ToolError{"not a field name: " + args[1], 2};
  if (tz::engine::Locate(field + options, value)) {
    // Locate stands on the first match, and each Continue moves to the next; the loop ends once it
    // reaches the end of the file.
    do {
      out << tz::engine::RecNo() << "\n";
      tz::engine::Continue();
    } while (!tz::engine::dEOF());
  }
  return 0;
}

int CmdMemoSet(const Invocation& call, std::ostream& out) {
  std::string text_file;
  call.Value("--text-file", &text_file);
  const std::vector<std::string>& args = call.operands();
  int32_t recno = RecordNumber(args[1]);
  // Reading and converting the text come before OpenTable, so a failure there leaves the table
  // unopened.
  std::string text = ReadInputFile(text_file);
  text = Ansi(text, text_file);

  OpenTable(args[0], false);
  int field = tz::engine::FieldNo(Ansi(args[2], "the field name"));
  if (field == 0 || tz::engine::FieldType(field) != 'M')
    throw ToolError{"the table has no memo field \"" + args[2] + "\"", 1};
  if (recno < 1 || recno > tz::engine::RecCount())
    throw ToolError{"the table has no record " + args[1], 1};
  tz::engine::GO(recno);
  WaitForLock([] { return tz::engine::RLock(); },
              "record " + args[1] + " is locked by another program");
  if (tz::engine::CurrentTable()->oem) text = tz::engine::AnsiToOemText(text);
  std::unique_ptr<tz::memo::MemoTextFile> memo = tz::memo::AssignMemo(field);
  memo->Rewrite();
  memo->Write(text);
  bool stored = memo->Close();
  // The record is unlocked before the result is checked, so a failed Close still releases the
  // lock.
  tz::engine::Unlock();
  if (!stored) return 1;  // the failure was reported; the old memo stays
  // text.size() counts the bytes after any OEM conversion.
  out << "record " << recno << ": memo of " << text.size() << " bytes at block "
      << tz::engine::GetFieldInt(field) << "\n";
  return 0;
}

}  // namespace dbftool
