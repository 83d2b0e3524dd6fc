// info, dump, create and append.
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <thread>

#include "common/error_state.h"
#include "csv.h"
#include "engine/work_areas.h"
#include "index/index_engine.h"
#include "memo/memo.h"
#include "output.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "support/date_style.h"
#include "support/helpers.h"

namespace dbftool {

std::string Ansi(const std::string& utf8, const std::string& what) {
  std::string out;
  if (!plat::Utf8ToAnsi(utf8, &out))
    throw ToolError{what + " has a character that the table's code page cannot hold", 1};
  return out;
}

// A function-local static, so one value serves the whole run: whatever --wait sets before a
// command's first lock is what every later WaitForLock reads; it starts at 5 seconds.
double& LockWaitSeconds() {
  static double seconds = 5;
  return seconds;
}

// The attempt comes before the time check, so even a wait of 0 tries the lock once. The pause
// grows by 1 ms a round from 2 ms to 20 ms, plus 0 to 2 ms from the process id: round 0 sleeps 2
// to 4 ms, round 18 and later 20 to 22 ms.
void WaitForLock(const std::function<bool()>& attempt, const std::string& refusal) {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::duration<double>(LockWaitSeconds());
  for (int round = 0;; ++round) {
    if (attempt()) return;
    if (std::chrono::steady_clock::now() - start >= limit) {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g", LockWaitSeconds());
      throw ToolError{refusal + " (waited " + waited + " s; see --wait)", 1};
    }
    // Short pauses first, then longer ones, a little apart for each
    // program so that two waiting ones do not keep meeting.
    const int ms = std::min(2 + round, 20) + static_cast<int>(::getpid() % 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

LockRelease::~LockRelease() {
  // Code and message are read before Unlock and set again afterwards, so whatever Unlock does to
  // the error state, a failure on its way out keeps its code; when no failure was pending, the
  // state Unlock leaves stays.
  const uint16_t code = tz::ErrorCode();
  const std::string message = tz::ErrorMessage();
  tz::engine::Unlock();
  if (code != 0) tz::SetErrorWithoutHandling(code, message);
}

std::string ReadInputFile(const std::string& path) {
  std::error_code ec;
  // The error code keeps is_directory from throwing; a path that does not exist falls through to
  // the open below and is reported as unreadable.
  if (std::filesystem::is_directory(path, ec))
    throw ToolError{path + " is a folder; a file is needed here", 2};
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ToolError{"cannot read " + path, 2};
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    throw ToolError{"cannot read " + path, 2};
  }
  // A read failure partway through sets badbit, checked after the copy; an exception from the copy
  // itself gives the same message.
  if (file.bad()) throw ToolError{"cannot read " + path, 2};
  return text;
}

int32_t RecordNumber(const std::string& text) {
  // At most nine digits, so the value stays below 1,000,000,000 and fits an int32_t; signs, blanks
  // and the empty text are refused, while 0 passes.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw ToolError{"not a record number: " + text, 2};
  return static_cast<int32_t>(std::stol(text));
}

namespace {

std::string Layout(const tz::engine::DbfHandle& h) {
  // Any layout other than dBASE II and dBASE 7 is reported as dBASE III.
  switch (h.layout) {
    case tz::engine::DbfLayout::kDbase2: return "dBASE II";
    case tz::engine::DbfLayout::kDbase7: return "dBASE 7";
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
  // The year is not limited: 0000 passes and counts as a leap year, being divisible by 400. A year
  // divisible by 100 but not by 400 gets 28 days in February.
  if (s.size() != 8 || !IsDigits(s)) return false;
  int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(4, 2).c_str()),
      d = std::atoi(s.substr(6, 2).c_str());
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

bool SortDate(const std::string& text) { return ValidSortDate(text); }

void SetFieldValue(int n, const std::string& value, const std::string& place, bool truncate) {
  // n is 1-based and must name a field of the table in the current work area; the value goes into
  // the decoded record, not to disc.
  const tz::engine::FieldDesc& f = tz::engine::CurrentTable()->fields[n - 1];
  std::string where = place + (place.empty() ? "" : ", ") + "field " + f.name;
  switch (f.type) {
    case 'N':
    case 'F': {
      std::string number;
      // An empty value stores zero, not a blank number.
      if (value.empty())
        number = "0";
      else if (!NumberText(value, &number))
        throw ToolError{where + ": \"" + value + "\" is not a number", 1};
      // The number as the field stores it must fit the field's width; the
      // engine would fill the field with asterisks.
      const auto fits = [&](const std::string& stored) {
        // Example: N(5,2) given 123.456 formats as 123.46, six characters for five places, and is
        // refused.
        if (stored.size() <= f.len) return;
        throw ToolError{where + ": " + value + " does not fit " + std::string(1, f.type) + "(" +
                            std::to_string(f.len) + "," + std::to_string(f.dec) + ") (stored as " +
                            stored + ")",
                        1};
      };
      if (f.dec > 0) {
        const double v = std::strtod(number.c_str(), nullptr);
        // %f of a large double can run past 300 digits, hence the size of the buffer.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(f.dec), v);
        fits(buf);
        tz::engine::SetFieldDouble(n, v);
      } else {
        // Without decimals a point is refused rather than rounded away.
        if (number.find('.') != std::string::npos)
          throw ToolError{where + ": \"" + value + "\" is not a whole number", 1};
        long long v = std::strtoll(number.c_str(), nullptr, 10);
        // strtoll saturates on very long text, so the length is checked too; eleven characters
        // hold -2147483648. Then the width check: N(3,0) given 1000 is refused.
        if (number.size() > 11 || v < INT32_MIN || v > INT32_MAX)
          throw ToolError{where + ": " + value + " is out of range", 1};
        fits(std::to_string(v));
        tz::engine::SetFieldInt(n, static_cast<int32_t>(v));
      }
      break;
    }
    case 'D':
      if (value.empty()) {
        tz::engine::SetFieldText(n, "");
      } else {
        if (!ValidSortDate(value))
          throw ToolError{where + ": \"" + value + "\" is not a date (YYYYMMDD)", 1};
        // The tool runs in date style 1 with four-digit years: YYYY.MM.DD.
        tz::engine::SetFieldText(
            n, value.substr(0, 4) + "." + value.substr(4, 2) + "." + value.substr(6, 2));
      }
      break;
    case 'L':
      // Only T, t, F, f and the empty text are logical values; the empty one stores F.
      if (value == "T" || value == "t")
        tz::engine::SetFieldBool(n, true);
      else if (value == "F" || value == "f" || value.empty())
        tz::engine::SetFieldBool(n, false);
      else
        throw ToolError{where + ": \"" + value + "\" is not a logical (T or F)", 1};
      break;
    case 'M': {
      // The text goes to the memo file just before the record is written.
      std::string text = Ansi(value, where);
      // When the table's oem flag is set, the ANSI text is converted to OEM before it is kept.
      if (tz::engine::CurrentTable()->oem) text = tz::engine::AnsiToOemText(text);
      std::vector<MemoValue>& pending = PendingMemos();
      // A second value for the same field replaces the first, so each field has at most one
      // pending memo.
      std::erase_if(pending, [n](const MemoValue& m) { return m.field == n; });
      pending.push_back({n, std::move(text)});
      break;
    }
    case 'C': {
      // The field's width counts the stored bytes, one per character of
      // the table's code page.
      std::string text = Ansi(value, where);
      if (text.size() > f.len) {
        // Only blanks past the width are cut without --truncate and without a warning: C(3) given
        // "ab   " becomes "ab " silently, while "abcd" is refused, or with --truncate stored as
        // "abc" after a warning.
        const bool blanks = text.find_first_not_of(' ', f.len) == std::string::npos;
        if (!truncate && !blanks)
          throw ToolError{where + ": \"" + value + "\" is " + std::to_string(text.size()) +
                              " characters long and does not fit C(" + std::to_string(f.len) +
                              ") (--truncate cuts it)",
                          1};
        text.resize(f.len);
        if (!blanks)
          std::cerr << "dbftool: warning: " << where << ": cut to " << static_cast<int>(f.len)
                    << " characters: \"" << Utf8(text) << "\"\n";
      }
      tz::engine::SetFieldText(n, text);
      break;
    }
    // Other field types get the converted text as it is, with no width check here.
    default: tz::engine::SetFieldText(n, Ansi(value, where));
  }
}

std::vector<MemoValue>& PendingMemos() {
  // Shared by SetFieldValue, StorePendingMemos and CmdAppend, which empties it before each record.
  static std::vector<MemoValue> pending;
  return pending;
}

std::vector<int32_t> StorePendingMemos() {
  std::vector<int32_t> written;
  // The list is moved out and the static emptied first, so a failure below leaves nothing pending;
  // clear() is needed since a moved-from vector's content is unspecified.
  std::vector<MemoValue> pending = std::move(PendingMemos());
  PendingMemos().clear();
  try {
    for (const MemoValue& m : pending) {
      int32_t reference = 0;
      // An empty text writes no memo and sets the reference to 0; only nonzero references are
      // collected.
      if (!m.text.empty()) {
        reference = tz::memo::WriteMemo(0, m.text);
        if (reference == 0)
          throw ToolError{"the memo text of field " + std::string(tz::engine::Field(m.field)) +
                              " was not stored",
                          1};
        written.push_back(reference);
      }
      tz::engine::SetFieldInt(m.field, reference);
    }
  } catch (...) {
    FreeMemos(written);
    throw;
  }
  return written;
}

void FreeMemos(const std::vector<int32_t>& references) {
  // Each nonzero reference gets an empty text written to it; an EDerodError on one does not stop
  // the rest, while other exceptions still leave.
  for (int32_t r : references) {
    try {
      if (r != 0) tz::memo::WriteMemo(r, "");
    } catch (const tz::EDerodError&) {
      // Blocks that stay unused are only space.
    }
  }
}

void OpenTable(const std::string& table, bool exclusive, bool with_index, Access access) {
  tz::engine::Select(0);
  tz::engine::OpenOptions options;
  options.path = Ansi(table, "the table name");
  options.exclusive = exclusive;
  options.read_only = access == Access::kRead;
  tz::engine::OpenTable(options);
  // Nothing more when the caller wants no index or the header has no production index flag.
  if (!with_index || !tz::engine::HasProductionIndex()) return;
  const std::string missing = MissingProductionIndex();
  // The index is attached only when its file exists; without it a reading command warns and goes
  // on, and a writing one throws before anything changes.
  if (missing.empty()) {
    // A table with a production index keeps it up to date when it changes.
    tz::index::SetIndexTo();
  } else if (access == Access::kRead) {
    std::cerr << "dbftool: warning: the production index " << Utf8(missing)
              << " is missing; the records are read in record order\n";
  } else {
    throw ToolError{"the production index " + Utf8(missing) +
                        " is missing; nothing was written, since a change would leave the "
                        "index behind the table. " +
                        MissingIndexHint(table),
                    1};
  }
}

std::string ProductionIndexName() {
  // Empty when no table is open in the current work area.
  const tz::engine::DbfHandle* h = tz::engine::CurrentTable();
  if (h == nullptr) return std::string();
  std::string folder, base;
  plat::SplitPath(h->file_name, &folder, &base);
  // Only the last extension of the base name is replaced: A.B.DBF gives A.B.MDX, a base without a
  // dot gets .MDX added, and a dot in the folder is never looked at.
  const size_t dot = base.rfind('.');
  return folder + (dot == std::string::npos ? base : base.substr(0, dot)) + ".MDX";
}

std::string MissingProductionIndex() {
  if (tz::engine::CurrentTable() == nullptr || !tz::engine::HasProductionIndex())
    return std::string();
  const std::string name = ProductionIndexName();
  // Empty both when the header has no index flag and when the file is there, so callers test only
  // for non-empty.
  return plat::CurrentEnv().Exists(name) ? std::string() : name;
}

std::string MissingIndexHint(const std::string& table) {
  return "Build a new production index with: dbftool index " + table +
         " --tag NAME --key EXPR; or clear the table's index flag with: dbftool drop-index " +
         table;
}

bool ParseFieldDef(const std::string& text, std::string* name, char* type, int* len, int* dec) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    // Every comma splits and each part is trimmed; for the last part find answers npos, and substr
    // then takes the rest of the text.
    size_t comma = text.find(',', start);
    parts.push_back(tz::TrimText(text.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Example: "amount, n, 8, 2" gives name amount, type N, length 8, decimals 2. Two to four parts
  // are needed and the type must be one character, which is upper-cased.
  if (parts.size() < 2 || parts.size() > 4 || parts[0].empty() || parts[1].size() != 1)
    return false;
  *name = parts[0];
  *type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  *len = 0;
  *dec = 0;
  if (parts.size() >= 3) {
    // Length and decimals have at most three digits, so neither exceeds 999; a part left empty, as
    // after a trailing comma, fails IsDigits. Parts left out stay 0.
    if (!IsDigits(parts[2]) || parts[2].size() > 3) return false;
    *len = std::atoi(parts[2].c_str());
  }
  if (parts.size() == 4) {
    if (!IsDigits(parts[3]) || parts[3].size() > 3) return false;
    *dec = std::atoi(parts[3].c_str());
  }
  return true;
}

int CmdInfo(const Invocation& call, std::ostream& out) {
  OpenTable(call.operand(0), false, true, Access::kRead);
  const tz::engine::DbfHandle& h = *tz::engine::CurrentTable();
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", h.version());
  int year, month, day;
  // The last-update date comes from header bytes 3, 4 and 5 as month, day and year for dBASE II,
  // and from bytes 1, 2 and 3 as year, month and day otherwise; the year byte counts from 1900.
  if (h.layout == tz::engine::DbfLayout::kDbase2) {
    month = h.header[3], day = h.header[4], year = 1900 + h.header[5];
  } else {
    year = 1900 + h.header[1], month = h.header[2], day = h.header[3];
  }
  // The production index answer is header byte 28 being nonzero; a dBASE II table always shows no.
  out << "version: " << version << "\n"
      << "layout: " << Layout(h) << "\n"
      << "records: " << tz::engine::RecCount() << "\n"
      << "header length: " << h.header_len << "\n"
      << "record length: " << h.rec_len << "\n"
      << "last update: " << year << "-" << TwoDigits(month) << "-" << TwoDigits(day) << "\n"
      << "production index: "
      << (h.layout != tz::engine::DbfLayout::kDbase2 && h.header[28] ? "yes" : "no") << "\n"
      << "fields: " << static_cast<int>(h.field_count) << "\n";
  for (const tz::engine::FieldDesc& f : h.fields)
    out << Utf8(f.name) << " " << f.type << " " << static_cast<int>(f.len) << " "
        << static_cast<int>(f.dec) << "\n";
  return 0;
}

int CmdDump(const Invocation& call, std::ostream& out) {
  std::string format = "csv";
  // The format stays csv when --format is not given; any value but json also gives CSV.
  call.Value("--format", &format);
  const bool deleted = call.Flag("--deleted");
  const bool raw = call.Flag("--raw");
  // Memo fields always show their text; --memo only says so.
  call.Flag("--memo");
  OpenTable(call.operand(0), false, true, Access::kRead);
  // Records go in physical order even though OpenTable attached the production index.
  tz::index::Set_Order_To(0);  // physical order
  // Without --deleted, records marked deleted are skipped; with it every record comes, and CSV
  // gains a leading _deleted column of T or F.
  tz::engine::SetIgnoreDel(!deleted);
  int fields = tz::engine::FieldCount();
  bool json = format == "json";
  if (json) {
    out << "[";
  } else {
    if (deleted) out << "_deleted,";
    for (int n = 1; n <= fields; ++n)
      out << (n > 1 ? "," : "") << CsvField(Utf8(tz::engine::Field(n)));
    out << "\n";
  }
  bool first = true;
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    if (json) {
      out << (first ? "\n" : ",\n") << RecordJson(raw);
    } else {
      if (deleted) out << (tz::engine::RecordDeleted() ? "T," : "F,");
      for (int n = 1; n <= fields; ++n)
        out << (n > 1 ? "," : "") << CsvField(ShowField(n, raw).text);
      out << "\n";
    }
    first = false;
  }
  // An empty table prints [] on one line; otherwise each record sits on its own line between [ and
  // ].
  if (json) out << (first ? "]\n" : "\n]\n");
  return 0;
}

namespace {

// A field name as dBASE takes it: a letter, then letters, digits and
// underscores (the name is cut to 10 characters).
bool DbaseName(const std::string& name) {
  // Every character must be ASCII: a byte above 127 is refused before isalpha or isalnum could
  // take it as a letter of the current locale. Length is not checked here.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])) ||
      static_cast<unsigned char>(name[0]) > 127)
    return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u > 127 || !(std::isalnum(u) || c == '_')) return false;
  }
  return true;
}

// The table's file name as CreateDBF makes it: ".DBF" added when the last
// part has no extension.
std::string TableFileName(const std::string& given) {
  // The extension is looked for in the last part only: sales becomes sales.DBF and sales.dat stays
  // as it is.
  std::string name = tz::TrimText(given);
  std::string folder, base;
  plat::SplitPath(name, &folder, &base);
  if (base.find('.') == std::string::npos) name += ".DBF";
  return name;
}

// Erases the file that name denotes on disc (letter case ignored), if any.
void EraseIfThere(const std::string& name) {
  plat::Env& env = plat::CurrentEnv();
  // The name is resolved to its spelling on disc first, so SALES.MDX also removes sales.mdx; a
  // nonzero code from Erase is a ToolError with status 1.
  const std::string found = env.ResolveCase(name);
  if (!env.Exists(found)) return;
  const uint16_t rc = env.Erase(found);
  if (rc != 0)
    throw ToolError{"cannot remove " + Utf8(found) + " (error " + std::to_string(rc) + ")", 1};
}

}  // namespace

int CmdCreate(const Invocation& call, std::ostream&) {
  const bool force = call.Flag("--force");
  // Operand 0 is the table and each later operand one field definition; all are checked before
  // anything on disc changes.
  const std::vector<std::string>& args = call.operands();
  std::vector<tz::engine::FieldDef> defs;
  std::vector<std::string> names;
  for (size_t i = 1; i < args.size(); ++i) {
    tz::engine::FieldDef d;
    if (!ParseFieldDef(args[i], &d.name, &d.type, &d.len, &d.dec))
      throw ToolError{"not a field definition (name,type,length,decimals): " + args[i], 2};
    d.name = Ansi(d.name, "field name " + d.name);
    if (!DbaseName(d.name))
      throw ToolError{"not a dBASE field name (a letter, then letters, digits or _): " + args[i],
                      2};
    // The cut, upper-cased name serves only the duplicate check; the definition keeps the name as
    // given. CUSTOMER_NAME1 and customer_name2 both cut to CUSTOMER_N and are refused.
    std::string cut = d.name.substr(0, 10);
    for (char& c : cut) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& other : names) {
      if (other == cut)
        throw ToolError{
            "field name " + cut + " is given twice (names are cut to 10 characters): " + args[i],
            2};
    }
    names.push_back(cut);
    // Decimals must leave two places: N(8,2) passes, N(3,2) is refused. The dec > 0 test keeps
    // N(1,0) allowed, where len - 2 is -1.
    if ((d.type == 'N' || d.type == 'F') && d.dec > 0 && d.dec > d.len - 2)
      throw ToolError{"field " + cut + ": " + std::to_string(d.dec) +
                          " decimals do not fit a width of " + std::to_string(d.len) +
                          " (at most width - 2): " + args[i],
                      2};
    defs.push_back(d);
  }
  plat::Env& env = plat::CurrentEnv();
  // An existing table is replaced under the name it has on disc.
  const std::string table = env.ResolveCase(TableFileName(Ansi(args[0], "the table name")));
  if (env.Exists(table) && !force)
    throw ToolError{
        args[0] + " exists; --force replaces it (and its index and memo files) with an empty table",
        1};
  // The engine checks the definitions before it touches the file: a refused
  // table leaves the old one and its companions as they were.
  tz::engine::CreateDBF(table, defs);
  if (force) {
    // TableFileName ensures the base has a dot, so stem drops just the extension: SALES.DBF gives
    // SALES.MDX, SALES.FPT and SALES.DBT, erased only after CreateDBF succeeded.
    const std::string stem = table.substr(0, table.rfind('.'));
    bool memo = false;
    for (const tz::engine::FieldDef& d : defs)
      memo = memo || std::strchr("MBGP", std::toupper(d.type)) != nullptr;
    EraseIfThere(stem + ".MDX");
    EraseIfThere(stem + ".FPT");
    if (!memo) EraseIfThere(stem + ".DBT");  // a memo table has a new, empty one
  }
  return 0;
}

int CmdAppend(const Invocation& call, std::ostream& out) {
  std::string csv_file;
  call.Value("--csv", &csv_file);
  const bool truncate = call.Flag("--truncate");
  std::string text = ReadInputFile(csv_file);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark

  // Opened shared for writing with the production index, so appended records are indexed; a
  // missing index file stops the command here.
  OpenTable(call.operand(0), false);
  CsvReader reader(text);
  std::vector<std::string> header;
  if (!reader.Next(&header)) {
    if (!reader.error().empty()) throw ToolError{csv_file + ": " + reader.error(), 1};
    return 0;  // an empty file appends nothing
  }
  std::vector<int> columns;
  for (const std::string& name : header) {
    // Header names are trimmed and matched by FieldNo, which answers 0 for no such field. columns
    // maps each CSV position to a field number; fields the header leaves out keep what ClearRecord
    // put there.
    int n = tz::engine::FieldNo(Ansi(tz::TrimText(name), "line 1"));
    if (n == 0) throw ToolError{csv_file + ": line 1: the table has no field \"" + name + "\"", 1};
    if (std::find(columns.begin(), columns.end(), n) != columns.end())
      throw ToolError{
          csv_file + ": line 1: the header names field " + Utf8(tz::engine::Field(n)) + " twice",
          1};
    columns.push_back(n);
  }
  // The append lock is taken for each record, so that other writers get
  // their turn between two records; a record is checked whole before the
  // lock is asked for.
  size_t appended = 0;
  std::vector<std::string> fields;
  while (reader.Next(&fields)) {
    // A record of one empty field is taken as a blank line and skipped.
    if (fields.size() == 1 && fields[0].empty()) continue;  // an empty line
    if (fields.size() != columns.size()) {
      throw ToolError{csv_file + ": line " + std::to_string(reader.line()) + ": " +
                          std::to_string(fields.size()) + " fields, the header names " +
                          std::to_string(columns.size()),
                      1};
    }
    // The record and the pending memos are emptied for each row, so nothing from the previous
    // record carries over.
    tz::engine::ClearRecord();
    PendingMemos().clear();
    try {
      for (size_t i = 0; i < fields.size(); ++i)
        SetFieldValue(columns[i], fields[i], "line " + std::to_string(reader.line()), truncate);
    } catch (const ToolError& e) {
      // The inner error's status is kept; only the file name and the count are added.
      throw ToolError{csv_file + ": " + e.message + " (" + std::to_string(appended) +
                          " records appended before it)",
                      e.status};
    }
    // Memos are written before the lock is asked for, so the lock is held only for Append; any
    // failure from here frees them again.
    const std::vector<int32_t> memos = StorePendingMemos();
    try {
      WaitForLock([] { return tz::engine::ALock(); },
                  "the table is locked by another program (append lock); " +
                      std::to_string(appended) + " records appended before it");
      // Made after the lock is held and before Append, so the lock is released whether Append
      // succeeds or throws.
      LockRelease release;
      tz::engine::Append();
    } catch (...) {
      FreeMemos(memos);  // the record that would refer to them is not in the table
      throw;
    }
    ++appended;
  }
  // A malformed row ends the loop with error() set; the records before it stay appended and the
  // message says how many.
  if (!reader.error().empty())
    throw ToolError{csv_file + ": " + reader.error() + " (" + std::to_string(appended) +
                        " records appended before it)",
                    1};
  out << appended << " records appended\n";
  return 0;
}

}  // namespace dbftool
