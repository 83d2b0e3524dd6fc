// index, tags, find and walk: MDX indexes from the command line.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>

#include "commands.h"
#include "common/error_state.h"
#include "engine/work_areas.h"
#include "index/index_engine.h"
#include "output.h"
#include "parser/parser.h"
#include "support/helpers.h"

namespace dbftool {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A tag's name as the index stores it: trimmed, in upper case, at most 10
// characters.
std::string StoredTagName(const std::string& name) {
  return Upper(tz::TrimText(name)).substr(0, 10);
}

// The tag definitions of `index`: each --tag starts one, the options after
// it (--key, --for, --unique, --descending) belong to it.
std::vector<tz::index::TagDef> TagDefs(const Invocation& call) {
  std::vector<tz::index::TagDef> tags;
  for (const auto& [option, value] : call.given()) {
    if (option == "--tag") {
      tags.push_back({});
      tags.back().name = Ansi(value, "the tag name");
      if (StoredTagName(tags.back().name).empty()) throw ToolError{"a tag needs a name", 2};
      for (size_t i = 0; i + 1 < tags.size(); ++i) {
        if (StoredTagName(tags[i].name) == StoredTagName(tags.back().name))
          throw ToolError{"tag " + value + " is given twice (names are cut to 10 characters)", 2};
      }
    }
    if (option == "--key") tags.back().key = Ansi(value, "the key expression");
    if (option == "--for") tags.back().for_expr = Ansi(value, "the FOR condition");
    if (option == "--unique") tags.back().unique = true;
    if (option == "--descending") tags.back().descending = true;
  }
  return tags;
}

// The tags of the index file that `index` builds into, when it is there:
// its definitions as stored, to be built again beside the new ones. A file
// that is there but cannot be opened is refused rather than replaced: its
// tags would be lost without a word.
std::vector<tz::index::TagDef> StoredTags(const std::string& file) {
  bool opened = false;
  {
    tz::ErrorHandlingOff off;
    opened = tz::index::SetIndexTo(file);
  }
  if (!opened) {
    const uint16_t code = tz::ErrorCode();
    const std::string message = tz::TakeErrorMessage();
    tz::SetErrorCode(tz::err::kNoError);
    if (code == 2) return {};  // a new file
    throw ToolError{"the index cannot be opened (" + Utf8(message) +
                        "); its tags would be lost: remove the file to build an index with only "
                        "the tags given",
                    1};
  }
  std::vector<std::string> list;
  tz::index::TagList(tz::index::Mdx(), &list);
  tz::index::CloseIndexes();
  std::vector<tz::index::TagDef> tags;
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    // NAME,D,U,KEY (the key may hold commas), then the FOR condition.
    const std::string& line = list[i];
    const size_t c1 = line.find(',');
    const size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
    const size_t c3 = c2 == std::string::npos ? c2 : line.find(',', c2 + 1);
    if (c3 == std::string::npos)
      throw ToolError{"the index lists a tag it cannot describe: " + Utf8(line), 1};
    tz::index::TagDef d;
    d.name = line.substr(0, c1);
    d.descending = line.substr(c1 + 1, c2 - c1 - 1) == "T";
    d.unique = line.substr(c2 + 1, c3 - c2 - 1) == "T";
    d.key = line.substr(c3 + 1);
    d.for_expr = list[i + 1];
    tags.push_back(d);
  }
  return tags;
}

// A progress bar on standard error while a tag is built, when that is a
// terminal.
class ProgressBar {
 public:
  static constexpr int kTicks = 50;
  explicit ProgressBar(size_t tags) : on_(::isatty(2) == 1), tags_(tags) {
    if (on_) tz::index::SetIndexProgress([this] { Tick(); }, kTicks);
  }
  ~ProgressBar() {
    if (!on_) return;
    tz::index::SetIndexProgress(nullptr, 0);
    std::fputs("\n", stderr);
  }

 private:
  void Tick() {
    if (ticks_ % kTicks == 0)
      std::fprintf(stderr, "%stag %zu/%zu [", ticks_ ? "]\n" : "", ticks_ / kTicks + 1, tags_);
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
  if (tz::index::Mdx().empty())
    throw ToolError{"the table has no open index (see --mdx, or build one with index)", 1};
  // An unknown tag is named, with the tags there are.
  std::vector<std::string> list;
  tz::index::TagList(tz::index::Mdx(), &list);
  std::string names;
  bool known = false;
  const std::string wanted = Upper(tz::TrimText(Ansi(tag, "the tag name")));
  for (size_t i = 0; i < list.size(); i += 2) {
    const std::string name = list[i].substr(0, list[i].find(','));
    known = known || name == wanted;
    names += (names.empty() ? "" : ", ") + Utf8(name);
  }
  if (!known)
    throw ToolError{
        "the index has no tag " + tag + "; its tags: " + (names.empty() ? "none" : names),
        tz::err::kInvalidParameter};  // the engine's code for an unknown order
  tz::index::SetOrderToTag(Ansi(tag, "the tag name"));
}

// Opens TABLE and, when --mdx names one, that index file instead of the
// production index.
void OpenWithIndex(const Invocation& call) {
  std::string mdx;
  const bool have_mdx = call.Value("--mdx", &mdx);
  OpenTable(call.operand(0), false, false, Access::kRead);
  const std::string missing = have_mdx ? std::string() : MissingProductionIndex();
  if (!missing.empty())
    throw ToolError{"the production index " + Utf8(missing) + " is missing. " +
                        MissingIndexHint(call.operand(0)),
                    1};
  // An index that cannot be opened (a damaged one) is an error with the
  // index engine's own message.
  if (have_mdx || tz::engine::HasProductionIndex()) {
    if (!tz::index::SetIndexTo(have_mdx ? Ansi(mdx, "the index file name") : "")) {
      const uint16_t code = tz::ErrorCode();
      throw ToolError{code != 0 ? Utf8(tz::ErrorMessage()) : "the index cannot be opened",
                      (code & 0xFF) != 0 ? (code & 0xFF) : 1};
    }
  }
}

// The type of the controlling tag's keys: its key expression's type.
char ControllingKeyType() {
  std::vector<std::string> list;
  tz::index::TagList(tz::index::Mdx(), &list);
  const std::string name = tz::index::CurrentTagName();
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    const size_t comma = list[i].find(',');
    if (list[i].substr(0, comma) != name) continue;
    // NAME,D,U,KEY: the key expression follows the third comma.
    size_t at = comma;
    for (int k = 0; k < 2 && at != std::string::npos; ++k) at = list[i].find(',', at + 1);
    if (at == std::string::npos) break;
    tz::parser::CompiledExpr* expr = tz::parser::AssignExpr(list[i].substr(at + 1));
    if (expr == nullptr) break;
    const char type = tz::parser::ExprType(expr);
    tz::parser::FreeExpr(expr);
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
  const std::string tag = Utf8(tz::index::CurrentTagName());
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

int CmdIndex(const Invocation& call, std::ostream& out) {
  const std::vector<tz::index::TagDef> tags = TagDefs(call);
  std::string mdx;
  const bool have_mdx = call.Value("--mdx", &mdx);
  const std::string file = have_mdx ? Ansi(mdx, "the index file name") : "";
  OpenTable(call.operand(0), true, false);
  // The given tags go into the index as it is: one of the same name is
  // replaced in its place, the others are built again from their stored
  // definitions (so that they agree with the table), new ones come last.
  // The whole file is made beside the old one, which stays as it was when
  // the build fails.
  std::vector<tz::index::TagDef> all = StoredTags(file);
  const size_t stored = all.size();
  size_t replaced = 0;
  for (const tz::index::TagDef& t : tags) {
    auto same = std::find_if(all.begin(), all.end(), [&](const tz::index::TagDef& d) {
      return StoredTagName(d.name) == StoredTagName(t.name);
    });
    if (same != all.end()) {
      *same = t;
      ++replaced;
    } else {
      all.push_back(t);
    }
  }
  bool built;
  {
    ProgressBar bar(all.size());
    built = tz::index::MakeIndex(all, file);
  }
  if (!built)
    throw ToolError{tz::ErrorCode() != 0 ? Utf8(tz::ErrorMessage()) : "the index was not built", 1};
  // The table's own index file is its production index.
  if (!have_mdx) tz::engine::SetProductionIndex(true);
  out << tags.size() << (tags.size() == 1 ? " tag" : " tags") << " built";
  if (stored > replaced) out << ", " << stored - replaced << " kept";
  out << "\n";
  return 0;
}

int CmdTags(const Invocation& call, std::ostream& out) {
  OpenWithIndex(call);
  if (tz::index::Mdx().empty()) throw ToolError{"the table has no index file", 1};
  std::vector<std::string> list;
  tz::index::TagList(tz::index::Mdx(), &list);
  for (const std::string& line : list) out << Utf8(line) << "\n";
  return 0;
}

int CmdFind(const Invocation& call, std::ostream& out) {
  const bool exact = call.Flag("--exact");
  const bool raw = call.Flag("--raw");
  const std::vector<std::string>& args = call.operands();
  OpenWithIndex(call);
  SelectTag(args[1]);
  const std::string key = SearchKey(args[2]);
  bool found = exact ? tz::index::FindExact(key) : tz::index::Find(key);
  if (!found) {
    out << "not found\n";
    return 1;
  }
  out << "found " << tz::engine::RecNo() << "\n" << RecordJson(raw) << "\n";
  return 0;
}

int CmdWalk(const Invocation& call, std::ostream& out) {
  const bool reverse = call.Flag("--reverse");
  const std::vector<std::string>& args = call.operands();
  OpenWithIndex(call);
  SelectTag(args[1]);
  // The steps run in read runs of kWalkChunk steps on a shared table; the
  // output is written between runs, so that a reader of it that stops
  // reading never keeps writers out of the index.
  constexpr int kWalkChunk = 4096;
  const auto at_end = [reverse] {
    return reverse ? tz::engine::dBOF() || tz::engine::dEOF() : tz::engine::dEOF();
  };
  if (reverse) {
    tz::engine::GoBottom();
  } else {
    tz::engine::GoTop();
  }
  std::string chunk;
  while (!at_end()) {
    try {
      const tz::index::SharedReadRun run;
      for (int n = 0; n < kWalkChunk && !at_end(); ++n) {
        chunk += std::to_string(tz::engine::RecNo());
        chunk += '\n';
        tz::engine::SKIP(reverse ? -1 : 1);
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
