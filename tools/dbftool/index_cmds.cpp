// index, tags, find and walk: MDX indexes from the command line.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ostream>

#include "commands.h"
#include "engine/dbf4.h"
#include "common/tzcommon.h"
#include "index/tzndx.h"
#include "output.h"
#include "parser/TzParser.h"
#include "support/tzutils.h"

namespace dbftool {
namespace {

// The tag definitions of `index`: each --tag starts one, the options after
// it (--key, --for, --unique, --descending) belong to it.
std::vector<tz::TagDef> TagDefs(Args& args) {
  std::vector<tz::TagDef> tags;
  Args rest;
  const size_t end = OptionsEnd(args);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i >= end) {
      rest.push_back(a);
      continue;
    }
    auto value = [&](const std::string& option) {
      if (i + 1 >= args.size()) throw ToolError{option + " needs a value", 2};
      return args[++i];
    };
    if (a == "--tag") {
      tags.push_back({});
      tags.back().name = Ansi(value(a), "the tag name");
    } else if (a == "--key" || a == "--for" || a == "--unique" || a == "--descending") {
      if (tags.empty()) throw ToolError{a + " before the first --tag", 2};
      if (a == "--key") tags.back().key = Ansi(value(a), "the key expression");
      if (a == "--for") tags.back().for_expr = Ansi(value(a), "the FOR condition");
      if (a == "--unique") tags.back().unique = true;
      if (a == "--descending") tags.back().descending = true;
    } else {
      rest.push_back(a);
    }
  }
  for (const tz::TagDef& t : tags)
    if (t.name.empty() || t.key.empty()) throw ToolError{"every --tag needs a name and a --key", 2};
  args = rest;
  return tags;
}

// A progress bar on standard error while a tag is built, when that is a
// terminal.
class ProgressBar {
 public:
  static constexpr int kTicks = 50;
  explicit ProgressBar(size_t tags) : on_(::isatty(2) == 1), tags_(tags) {
    if (on_) tz::SetIndexProgress([this] { Tick(); }, kTicks);
  }
  ~ProgressBar() {
    if (!on_) return;
    tz::SetIndexProgress(nullptr, 0);
    std::fputs("\n", stderr);
  }

 private:
  void Tick() {
    if (ticks_ % kTicks == 0) std::fprintf(stderr, "%stag %zu/%zu [", ticks_ ? "]\n" : "", ticks_ / kTicks + 1, tags_);
    std::fputc('#', stderr);
    ++ticks_;
    if (ticks_ == static_cast<size_t>(kTicks) * tags_) std::fputs("]", stderr);
    std::fflush(stderr);
  }
  bool on_;
  size_t tags_;
  size_t ticks_ = 0;
};

void SelectTag(const std::string& tag) {
  if (tz::Mdx().empty()) throw ToolError{"the table has no open index (see --mdx, or build one with index)", 1};
  // An unknown tag is named, with the tags there are.
  std::vector<std::string> list;
  tz::TagList(tz::Mdx(), &list);
  std::string names;
  bool known = false;
  std::string wanted = tz::TrimText(Ansi(tag, "the tag name"));
  for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < list.size(); i += 2) {
    const std::string name = list[i].substr(0, list[i].find(','));
    known = known || name == wanted;
    names += (names.empty() ? "" : ", ") + Utf8(name);
  }
  if (!known) throw ToolError{"the index has no tag " + tag + "; its tags: " + (names.empty() ? "none" : names),
                    220};  // the engine's code for an unknown order
  tz::SetOrderToTag(Ansi(tag, "the tag name"));
}

// Opens TABLE and, when --mdx names one, that index file instead of the
// production index.
void OpenWithIndex(Args& args, const std::string& usage, size_t positional) {
  std::string mdx;
  bool have_mdx = TakeOption(args, "--mdx", &mdx);
  NoMoreOptions(args);
  if (args.size() != positional) throw ToolError{usage, 2};
  OpenTable(args[0], false, false, Access::kRead);
  // An index that cannot be opened (a damaged one) is an error with the
  // index engine's own message.
  if (have_mdx || tz::HasProductionIndex()) {
    if (!tz::SetIndexTo(have_mdx ? Ansi(mdx, "the index file name") : "")) {
      const uint16_t code = tz::ErrorCode();
      throw ToolError{code != 0 ? Utf8(tz::ErrorMessage()) : "the index cannot be opened",
                      (code & 0xFF) != 0 ? (code & 0xFF) : 1};
    }
  }
}

// The type of the controlling tag's keys: its key expression's type.
char ControllingKeyType() {
  std::vector<std::string> list;
  tz::TagList(tz::Mdx(), &list);
  const std::string name = tz::CurrentTagName();
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    const size_t comma = list[i].find(',');
    if (list[i].substr(0, comma) != name) continue;
    // NAME,D,U,KEY: the key expression follows the third comma.
    size_t at = comma;
    for (int k = 0; k < 2 && at != std::string::npos; ++k) at = list[i].find(',', at + 1);
    if (at == std::string::npos) break;
    tz::CompiledExpr* expr = tz::AssignExpr(list[i].substr(at + 1));
    if (expr == nullptr) break;
    const char type = tz::ExprType(expr);
    tz::FreeExpr(expr);
    return type;
  }
  return 'C';
}

// A key given on the command line as the controlling tag's type takes it:
// what append accepts for a field of that type (a number; a date as
// YYYYMMDD, or empty for the blank date), put in the form Find expects.
// Anything else is refused.
std::string SearchKey(const std::string& given) {
  const char type = ControllingKeyType();
  const std::string tag = Utf8(tz::CurrentTagName());
  if (type == 'N' || type == 'F') {
    std::string number;
    if (!NumberText(given, &number))
      throw ToolError{"\"" + given + "\" is not a number; tag " + tag + " holds numbers", 2};
    return number;
  }
  if (type == 'D') {
    if (given.empty()) return given;
    if (!SortDate(given))
      throw ToolError{"\"" + given + "\" is not a date (YYYYMMDD); tag " + tag + " holds dates", 2};
    // The tool runs in date style 1 with four-digit years.
    return given.substr(0, 4) + "." + given.substr(4, 2) + "." + given.substr(6, 2);
  }
  return Ansi(given, "the key");
}

}  // namespace

int CmdIndex(const Args& in, std::ostream& out) {
  Args args = in;
  std::vector<tz::TagDef> tags = TagDefs(args);
  std::string mdx;
  bool have_mdx = TakeOption(args, "--mdx", &mdx);
  NoMoreOptions(args);
  const char* usage =
      "usage: dbftool index TABLE [--mdx FILE] (--tag NAME --key EXPR [--for COND] [--unique] "
      "[--descending])...";
  if (args.size() != 1 || tags.empty()) throw ToolError{usage, 2};
  OpenTable(args[0], true, false);  // the index is made anew, missing or not
  tz::CloseIndexes();
  bool built;
  {
    ProgressBar bar(tags.size());
    built = tz::MakeIndex(tags, have_mdx ? Ansi(mdx, "the index file name") : "");
  }
  if (!built)
    throw ToolError{tz::ErrorCode() != 0 ? Utf8(tz::ErrorMessage()) : "the index was not built", 1};
  // The table's own index file is its production index.
  if (!have_mdx) tz::SetProductionIndex(true);
  out << tags.size() << (tags.size() == 1 ? " tag" : " tags") << " built\n";
  return 0;
}

int CmdTags(const Args& in, std::ostream& out) {
  Args args = in;
  OpenWithIndex(args, "usage: dbftool tags TABLE [--mdx FILE]", 1);
  if (tz::Mdx().empty()) throw ToolError{"the table has no index file", 1};
  std::vector<std::string> list;
  tz::TagList(tz::Mdx(), &list);
  for (const std::string& line : list) out << Utf8(line) << "\n";
  return 0;
}

int CmdFind(const Args& in, std::ostream& out) {
  Args args = in;
  bool exact = TakeFlag(args, "--exact");
  const bool raw = TakeFlag(args, "--raw");
  OpenWithIndex(args, "usage: dbftool find TABLE TAG KEY [--exact] [--raw] [--mdx FILE]", 3);
  SelectTag(args[1]);
  const std::string key = SearchKey(args[2]);
  bool found = exact ? tz::FindExact(key) : tz::Find(key);
  if (!found) {
    out << "not found\n";
    return 1;
  }
  out << "found " << tz::RecNo() << "\n" << RecordJson(raw) << "\n";
  return 0;
}

int CmdWalk(const Args& in, std::ostream& out) {
  Args args = in;
  bool reverse = TakeFlag(args, "--reverse");
  OpenWithIndex(args, "usage: dbftool walk TABLE TAG [--reverse] [--mdx FILE]", 2);
  SelectTag(args[1]);
  // The steps run in read runs of kWalkChunk steps on a shared table; the
  // output is written between runs, so that a reader of it that stops
  // reading never keeps writers out of the index.
  constexpr int kWalkChunk = 4096;
  const auto at_end = [reverse] { return reverse ? tz::dBOF() || tz::dEOF() : tz::dEOF(); };
  if (reverse) {
    tz::GoBottom();
  } else {
    tz::GoTop();
  }
  std::string chunk;
  while (!at_end()) {
    try {
      const tz::SharedReadRun run;
      for (int n = 0; n < kWalkChunk && !at_end(); ++n) {
        chunk += std::to_string(tz::RecNo());
        chunk += '\n';
        tz::SKIP(reverse ? -1 : 1);
      }
    } catch (...) {
      out << chunk;  // what was walked before the failure
      throw;
    }
    out << chunk;
    chunk.clear();
  }
  return 0;
}

}  // namespace dbftool
