// info, dump, create and append.
#include "commands.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>

#include "csv.h"
#include "engine/dbf4.h"
#include "index/tzndx.h"
#include "output.h"
#include "platform/codepage.h"
#include "support/datestyle.h"
#include "support/tzutils.h"

namespace dbftool {

std::string Ansi(const std::string& utf8, const std::string& what) {
  std::string out;
  if (!plat::Utf8ToAnsi(utf8, &out))
    throw ToolError{what + " has a character that the table's code page cannot hold", 1};
  return out;
}

bool TakeFlag(Args& args, const std::string& flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool TakeOption(Args& args, const std::string& option, std::string* value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option) {
      if (i + 1 >= args.size()) throw ToolError{option + " needs a value", 2};
      *value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
  }
  return false;
}

void NoMoreOptions(const Args& args) {
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) throw ToolError{"unknown option " + a, 2};
}

int32_t RecordNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw ToolError{"not a record number: " + text, 2};
  return static_cast<int32_t>(std::stol(text));
}

namespace {

std::string Layout(const tz::DbfHandle& h) {
  switch (h.layout) {
    case tz::DbfLayout::kDbase2: return "dBASE II";
    case tz::DbfLayout::kDbase7: return "dBASE 7";
    default: return "dBASE III";
  }
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// YYYYMMDD of a real calendar day.
bool ValidSortDate(const std::string& s) {
  if (s.size() != 8 || !IsDigits(s)) return false;
  int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(4, 2).c_str()),
      d = std::atoi(s.substr(6, 2).c_str());
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Puts one CSV value into field n of the decoded record, or throws with a
// message for the line.
}  // namespace

void SetFieldValue(int n, const std::string& value, const std::string& place) {
  const tz::FieldDesc& f = tz::CurrentTable()->fields[n - 1];
  std::string where = place + (place.empty() ? "" : ", ") + "field " + f.name;
  switch (f.type) {
    case 'N':
    case 'F': {
      std::string number;
      if (value.empty()) number = "0";
      else if (!NumberText(value, &number))
        throw ToolError{where + ": \"" + value + "\" is not a number", 1};
      if (f.dec > 0) {
        tz::SetFieldDouble(n, std::strtod(number.c_str(), nullptr));
      } else {
        if (number.find('.') != std::string::npos)
          throw ToolError{where + ": \"" + value + "\" is not a whole number", 1};
        long long v = std::strtoll(number.c_str(), nullptr, 10);
        if (number.size() > 11 || v < INT32_MIN || v > INT32_MAX)
          throw ToolError{where + ": " + value + " is out of range", 1};
        tz::SetFieldInt(n, static_cast<int32_t>(v));
      }
      break;
    }
    case 'D':
      if (value.empty()) {
        tz::SetFieldText(n, "");
      } else {
        if (!ValidSortDate(value)) throw ToolError{where + ": \"" + value + "\" is not a date (YYYYMMDD)", 1};
        // The tool runs in date style 1 with four-digit years: YYYY.MM.DD.
        tz::SetFieldText(n, value.substr(0, 4) + "." + value.substr(4, 2) + "." + value.substr(6, 2));
      }
      break;
    case 'L':
      if (value == "T" || value == "t") tz::SetFieldBool(n, true);
      else if (value == "F" || value == "f" || value.empty()) tz::SetFieldBool(n, false);
      else throw ToolError{where + ": \"" + value + "\" is not a logical (T or F)", 1};
      break;
    case 'M': {
      if (!value.empty() && (!IsDigits(value) || value.size() > 9))
        throw ToolError{where + ": \"" + value + "\" is not a memo block number", 1};
      tz::SetFieldInt(n, value.empty() ? 0 : std::atoi(value.c_str()));
      break;
    }
    default:
      tz::SetFieldText(n, Ansi(value, where));
  }
}


void OpenTable(const std::string& table, bool exclusive, bool with_index) {
  tz::Select(0);
  tz::OpenOptions options;
  options.path = Ansi(table, "the table name");
  options.exclusive = exclusive;
  tz::OpenTable(options);
  // A table with a production index keeps it up to date when it changes.
  if (with_index && tz::HasProductionIndex()) tz::SetIndexTo();
}

bool ParseFieldDef(const std::string& text, std::string* name, char* type, int* len, int* dec) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(tz::TrimText(text.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 2 || parts.size() > 4 || parts[0].empty() || parts[1].size() != 1) return false;
  *name = parts[0];
  *type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  *len = 0;
  *dec = 0;
  if (parts.size() >= 3) {
    if (!IsDigits(parts[2]) || parts[2].size() > 3) return false;
    *len = std::atoi(parts[2].c_str());
  }
  if (parts.size() == 4) {
    if (!IsDigits(parts[3]) || parts[3].size() > 3) return false;
    *dec = std::atoi(parts[3].c_str());
  }
  return true;
}

int CmdInfo(const Args& in, std::ostream& out) {
  Args args = in;
  NoMoreOptions(args);
  if (args.size() != 1) throw ToolError{"usage: dbftool info TABLE", 2};
  OpenTable(args[0], false);
  const tz::DbfHandle& h = *tz::CurrentTable();
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", h.version());
  int year, month, day;
  if (h.layout == tz::DbfLayout::kDbase2) {
    month = h.header[3], day = h.header[4], year = 1900 + h.header[5];
  } else {
    year = 1900 + h.header[1], month = h.header[2], day = h.header[3];
  }
  out << "version: " << version << "\n"
      << "layout: " << Layout(h) << "\n"
      << "records: " << tz::RecCount() << "\n"
      << "header length: " << h.header_len << "\n"
      << "record length: " << h.rec_len << "\n"
      << "last update: " << year << "-" << TwoDigits(month) << "-" << TwoDigits(day) << "\n"
      << "production index: " << (h.layout != tz::DbfLayout::kDbase2 && h.header[28] ? "yes" : "no")
      << "\n"
      << "fields: " << static_cast<int>(h.field_count) << "\n";
  for (const tz::FieldDesc& f : h.fields)
    out << Utf8(f.name) << " " << f.type << " " << static_cast<int>(f.len) << " "
        << static_cast<int>(f.dec) << "\n";
  return 0;
}

int CmdDump(const Args& in, std::ostream& out) {
  Args args = in;
  std::string format = "csv";
  TakeOption(args, "--format", &format);
  bool deleted = TakeFlag(args, "--deleted");
  bool memo = TakeFlag(args, "--memo");
  NoMoreOptions(args);
  if (args.size() != 1 || (format != "csv" && format != "json"))
    throw ToolError{"usage: dbftool dump TABLE [--format csv|json] [--deleted] [--memo]", 2};
  OpenTable(args[0], false);
  tz::Set_Order_To(0);  // physical order
  tz::SetIgnoreDel(!deleted);
  int fields = tz::FieldCount();
  bool json = format == "json";
  if (json) {
    out << "[";
  } else {
    if (deleted) out << "_deleted,";
    for (int n = 1; n <= fields; ++n) out << (n > 1 ? "," : "") << CsvField(Utf8(tz::Field(n)));
    out << "\n";
  }
  bool first = true;
  for (tz::GoTop(); !tz::dEOF(); tz::SKIP(1)) {
    if (json) {
      out << (first ? "\n" : ",\n") << RecordJson(memo);
    } else {
      if (deleted) out << (tz::RecordDeleted() ? "T," : "F,");
      for (int n = 1; n <= fields; ++n) out << (n > 1 ? "," : "") << CsvField(ShowField(n, memo).text);
      out << "\n";
    }
    first = false;
  }
  if (json) out << (first ? "]\n" : "\n]\n");
  return 0;
}

int CmdCreate(const Args& in, std::ostream&) {
  Args args = in;
  NoMoreOptions(args);
  if (args.size() < 2) throw ToolError{"usage: dbftool create TABLE FIELD... (FIELD as name,C,10,0)", 2};
  std::vector<tz::FieldDef> defs;
  for (size_t i = 1; i < args.size(); ++i) {
    tz::FieldDef d;
    if (!ParseFieldDef(args[i], &d.name, &d.type, &d.len, &d.dec))
      throw ToolError{"not a field definition (name,type,length,decimals): " + args[i], 2};
    d.name = Ansi(d.name, "field name " + d.name);
    defs.push_back(d);
  }
  tz::CreateDBF(Ansi(args[0], "the table name"), defs);
  return 0;
}

int CmdAppend(const Args& in, std::ostream& out) {
  Args args = in;
  std::string csv_file;
  if (!TakeOption(args, "--csv", &csv_file) || args.size() != 1) {
    NoMoreOptions(args);
    throw ToolError{"usage: dbftool append TABLE --csv FILE", 2};
  }
  NoMoreOptions(args);
  std::ifstream file(csv_file, std::ios::binary);
  if (!file) throw ToolError{"cannot read " + csv_file, 2};
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark

  OpenTable(args[0], false);
  CsvReader reader(text);
  std::vector<std::string> header;
  if (!reader.Next(&header)) {
    if (!reader.error().empty()) throw ToolError{csv_file + ": " + reader.error(), 1};
    return 0;  // an empty file appends nothing
  }
  std::vector<int> columns;
  for (const std::string& name : header) {
    int n = tz::FieldNo(Ansi(tz::TrimText(name), "line 1"));
    if (n == 0) throw ToolError{csv_file + ": line 1: the table has no field \"" + name + "\"", 1};
    columns.push_back(n);
  }
  if (!tz::ALock()) throw ToolError{"the table is locked by another program (append lock)", 1};
  size_t appended = 0;
  std::vector<std::string> fields;
  while (reader.Next(&fields)) {
    if (fields.size() == 1 && fields[0].empty()) continue;  // an empty line
    if (fields.size() != columns.size()) {
      tz::Unlock();
      throw ToolError{csv_file + ": line " + std::to_string(reader.line()) + ": " +
                          std::to_string(fields.size()) + " fields, the header names " +
                          std::to_string(columns.size()),
                      1};
    }
    tz::ClearRecord();
    try {
      for (size_t i = 0; i < fields.size(); ++i) SetFieldValue(columns[i], fields[i], "line " + std::to_string(reader.line()));
    } catch (const ToolError& e) {
      tz::Unlock();
      throw ToolError{csv_file + ": " + e.message + " (" + std::to_string(appended) + " records appended before it)", e.status};
    }
    tz::Append();
    ++appended;
  }
  tz::Unlock();
  if (!reader.error().empty())
    throw ToolError{csv_file + ": " + reader.error() + " (" + std::to_string(appended) + " records appended before it)", 1};
  out << appended << " records appended\n";
  return 0;
}

}  // namespace dbftool
