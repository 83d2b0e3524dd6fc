// The table of dbftool's commands and options, the parser made from it and
// the usage text made from it.
#include "command_table.h"

#include <stdexcept>

#include "commands.h"

namespace dbftool {

// Holds the one table that FindCommand, UsageText and Parse all read. It is a function-local
// static built on the first call, so references and pointers into it stay valid for the rest of
// the program. The order of the entries is the order of the usage text.
const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"info", "TABLE", {}, {}, "the table's header and fields", CmdInfo},
      {"dump",
       "TABLE",
       {{"--format", "csv|json"}, {"--deleted"}, {"--raw"}, {"--memo"}},
       {},
       "every record in record order (--deleted: deleted ones too, with a _deleted column);\n"
       "--raw shows character values as stored; memo fields show their text (--memo,\n"
       "the default)",
       CmdDump},
      {"create",
       "TABLE FIELD...",
       {{"--force"}},
       {},
       "a new empty table, each FIELD as name,C,10,0; --force replaces an existing\n"
       "table and removes its index and memo files",
       CmdCreate},
      {"append",
       "TABLE",
       {{"--csv", "FILE", true}, {"--truncate"}},
       {},
       "appends the records of a CSV file whose header line names the fields; a value\n"
       "that does not fit its field is refused (nothing of its line is written);\n"
       "--truncate cuts texts that are too long instead, with a warning for each",
       CmdAppend},
      {"locate",
       "TABLE FIELD VALUE",
       {{"--nocase"}, {"--exact"}, {"--contained"}, {"--deleted"}},
       {},
       "the numbers of the records whose FIELD matches VALUE",
       CmdLocate},
      {"memo-set",
       "TABLE RECNO FIELD",
       {{"--text-file", "F", true}},
       {},
       "writes the text of file F as the memo of a record",
       CmdMemoSet},
      {"eval",
       "TABLE EXPR",
       {{"--for", "COND"}},
       {},
       "the expression's value for every record (that passes COND)",
       CmdEval},
      {"check-expr",
       "EXPR TABLE",
       {{"--key"}, {"--for"}},
       {},
       "the check code of an expression as a key (--key, the default) or as a FOR\n"
       "condition (--for); 0 when it is sound",
       CmdCheckExpr},
      {"index",
       "TABLE",
       {{"--mdx", "FILE"}},
       {{"--tag", "NAME", true},
        {"--key", "EXPR", true},
        {"--for", "COND"},
        {"--unique"},
        {"--descending"}},
       "builds the named tags into the table's production index (or into FILE): a tag\n"
       "of the same name is replaced, every other tag of the index is kept and rebuilt\n"
       "from its stored definition; when a build fails, the old index stays as it was",
       CmdIndex},
      {"drop-index",
       "TABLE",
       {},
       {},
       "clears the table's production-index flag (for a table whose index file is\n"
       "lost); an index file that is there is left alone and no longer kept up to date",
       CmdDropIndex},
      {"tags", "TABLE", {{"--mdx", "FILE"}}, {}, "the tags of the index", CmdTags},
      {"find",
       "TABLE TAG KEY",
       {{"--exact"}, {"--raw"}, {"--mdx", "FILE"}},
       {},
       "the first record whose key in TAG begins with KEY (exit 1: not found)",
       CmdFind},
      {"walk",
       "TABLE TAG",
       {{"--reverse"}, {"--mdx", "FILE"}},
       {},
       "the record numbers in the order of TAG",
       CmdWalk},
      {"check",
       "TABLE",
       {{"--mdx", "FILE"}},
       {},
       "integrity of the table, its memo file and its index: \"ok\" or one line per\n"
       "problem (exit 1)",
       CmdCheck},
      {"reindex",
       "TABLE",
       {},
       {},
       "rebuilds the production index from its own tag definitions (a table whose\n"
       "index file is lost needs index or drop-index)",
       CmdReindex},
      {"replace",
       "TABLE RECNO FIELD=VALUE...",
       {{"--truncate"}},
       {},
       "changes fields of a record; a value that does not fit its field is refused\n"
       "(nothing is written); --truncate cuts texts that are too long instead, with a\n"
       "warning for each",
       CmdReplace},
  };
  return commands;
}

// Searches by exact, case-sensitive name and returns a pointer into the static table, or null for
// an unknown name, which the caller must check.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Options that every command accepts. Parse files them into the caller's `common` list instead of
// the Invocation, so Invocation::Flag and Value cannot see them. UsageText lists them under "every
// command".
const std::vector<OptionSpec>& CommonOptions() {
  static const std::vector<OptionSpec> options = {
      {"--wait", "SECONDS", false,
       "how long to wait for locks another program holds (5 unless given)"}};
  return options;
}

namespace {

// Appended verbatim as the last part of UsageText. The "--" it describes is handled in Parse.
const char kNotes[] =
    "  --  ends the options: every word after it is a value\n"
    "A table whose production index file is lost: info, dump, eval, locate and\n"
    "check-expr read it in record order after a warning; append, replace and memo-set\n"
    "refuse to change it; index builds a new production index, drop-index clears the\n"
    "table's index flag.\n";

// Returns the first entry whose name matches exactly, or null. Parse and Declared rely on the
// returned pointer pointing into `list` itself.
const OptionSpec* Lookup(const std::vector<OptionSpec>& list, const std::string& name) {
  for (const OptionSpec& o : list)
    if (name == o.name) return &o;
  return nullptr;
}

// A null value marks a flag. For example, {"--csv", "FILE", true} gives "--csv FILE" and
// {"--deleted"} gives "[--deleted]".
std::string OptionText(const OptionSpec& o) {
  std::string text = o.name;
  if (o.value != nullptr) text += std::string(" ") + o.value;
  return o.required ? text : "[" + text + "]";
}

// The operand counts an entry takes: its words, the last one ending in
// "..." standing for one or more.
void OperandCounts(const CommandSpec& spec, size_t* least, bool* more) {
  *least = 0;
  *more = false;
  // "TABLE FIELD..." gives least 2 and more true, "TABLE" gives 1 and false, and "" gives 0 and
  // false. Runs of blanks are skipped by the blank > at test. `more` is overwritten for each word,
  // so only the last word decides it, and a bare "..." (not longer than 3) does not count.
  const std::string words = spec.operands;
  size_t at = 0;
  while (at < words.size()) {
    size_t blank = words.find(' ', at);
    if (blank == std::string::npos) blank = words.size();
    if (blank > at) {
      ++*least;
      *more = blank - at > 3 && words.compare(blank - 3, 3, "...") == 0;
    }
    at = blank + 1;
  }
}

// A value spec without '|' such as "FILE" or "SECONDS" takes any word. With bars the word must
// equal one alternative exactly: "csv|json" admits "csv" and "json" but not "CSV". Parse calls
// this only when o.value is non-null.
bool Allowed(const OptionSpec& o, const std::string& value) {
  const std::string choices = o.value;
  if (choices.find('|') == std::string::npos) return true;
  size_t at = 0;
  for (;;) {
    const size_t bar = choices.find('|', at);
    // For the last alternative bar is npos, so bar - at wraps around and substr runs to the end of
    // the string.
    if (choices.substr(at, bar - at) == value) return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

}  // namespace

// For index this gives "usage: dbftool index TABLE [--mdx FILE] (--tag NAME --key EXPR [--for
// COND] [--unique] [--descending])...". Parse also throws this line as the message when the words
// do not fit the entry.
std::string UsageLine(const CommandSpec& spec) {
  std::string line = std::string("usage: dbftool ") + spec.name;
  if (*spec.operands != 0) line += std::string(" ") + spec.operands;
  for (const OptionSpec& o : spec.options) line += " " + OptionText(o);
  if (!spec.group.empty()) {
    line += " (";
    for (size_t i = 0; i < spec.group.size(); ++i)
      line += (i ? " " : "") + OptionText(spec.group[i]);
    line += ")...";
  }
  return line;
}

// Cuts the "usage: dbftool " prefix off each command's usage line. It then splits the about text
// at newlines and indents each piece six spaces, so multi-line about texts keep their breaks.
std::string UsageText() {
  std::string text = "usage: dbftool COMMAND ...\n";
  for (const CommandSpec& c : Commands()) {
    text += "  " + UsageLine(c).substr(std::string("usage: dbftool ").size()) + "\n";
    const std::string about = c.about;
    size_t at = 0;
    while (at < about.size()) {
      size_t end = about.find('\n', at);
      if (end == std::string::npos) end = about.size();
      text += "      " + about.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  text += "every command:\n";
  for (const OptionSpec& o : CommonOptions()) {
    std::string option = o.name;
    if (o.value != nullptr) option += std::string(" ") + o.value;
    text += "  " + option + "  " + o.about + "\n";
  }
  text += kNotes;
  return text;
}

// Only the first "--" ends the options: it is dropped, and every word after it is an operand even
// if it starts with "--". Before that point an option is looked up in the command's options, then
// its group, then the common options. Words not starting with "--", including "-x", are operands.
// Every fault throws ToolError with code 2.
Invocation Parse(const CommandSpec& spec, const std::vector<std::string>& words,
                 std::vector<std::pair<std::string, std::string>>* common) {
  size_t end = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") {
      end = i;
      break;
    }
  }
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> given;
  size_t groups = 0;
  std::vector<bool> in_group(spec.group.size(), false);
  // Checks the group instance in progress for its required members and does nothing while no group
  // has been opened. An example message is "every --tag needs a --key; usage: ...".
  const auto close_group = [&] {
    for (size_t k = 0; groups > 0 && k < spec.group.size(); ++k) {
      if (spec.group[k].required && !in_group[k])
        throw ToolError{std::string("every ") + spec.group[0].name + " needs a " +
                            spec.group[k].name + "; " + UsageLine(spec),
                        2};
    }
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (i == end) continue;
    if (i > end || w.rfind("--", 0) != 0) {
      operands.push_back(w);
      continue;
    }
    const OptionSpec* o = Lookup(spec.options, w);
    const OptionSpec* g = o == nullptr ? Lookup(spec.group, w) : nullptr;
    const OptionSpec* c = o == nullptr && g == nullptr ? Lookup(CommonOptions(), w) : nullptr;
    const OptionSpec* found = o != nullptr ? o : g != nullptr ? g : c;
    if (found == nullptr)
      throw ToolError{
          "unknown option " + w + " (dbftool --help lists what " + spec.name + " takes)", 2};
    std::string value;
    if (found->value != nullptr) {
      // The value must come before the "--", so a trailing "--csv" or "--csv --" is refused. A
      // value may itself start with "--": "--for --x" takes "--x" as the condition.
      if (i + 1 >= end) throw ToolError{w + " needs a value", 2};
      value = words[++i];
      if (!Allowed(*found, value))
        throw ToolError{w + " takes " + found->value + ", not " + value, 2};
    }
    // Common options are checked for duplicates in the caller's list, so a `common` list that
    // already holds "--wait" refuses another "--wait".
    std::vector<std::pair<std::string, std::string>>& into = c != nullptr ? *common : given;
    if (g != nullptr) {
      // Lookup returned a pointer into spec.group, so pointer subtraction gives its position.
      // Position 0 is the group's opener, such as --tag.
      const size_t k = static_cast<size_t>(g - spec.group.data());
      if (k == 0) {
        close_group();
        ++groups;
        in_group.assign(spec.group.size(), false);
      } else if (groups == 0) {
        throw ToolError{w + " before the first " + spec.group[0].name, 2};
      } else if (in_group[k]) {
        throw ToolError{w + " is given twice for one " + spec.group[0].name, 2};
      }
      in_group[k] = true;
    } else {
      // Only options outside the group are limited to one use. Group options repeat once per
      // instance, so given_ can hold several "--tag" entries in command-line order.
      for (const auto& [name, v] : into)
        if (name == w) throw ToolError{w + " is given twice", 2};
    }
    into.emplace_back(w, value);
  }
  close_group();
  size_t least;
  bool more;
  OperandCounts(spec, &least, &more);
  // For example, create needs at least 2 operands and find exactly 3.
  bool fits = more ? operands.size() >= least : operands.size() == least;
  for (const OptionSpec& o : spec.options) {
    bool seen = false;
    for (const auto& entry : given) seen = seen || entry.first == o.name;
    fits = fits && (seen || !o.required);
  }
  // A command with a group needs at least one instance, so index without any --tag fails with its
  // usage line.
  if (!spec.group.empty()) fits = fits && groups > 0;
  if (!fits) throw ToolError{UsageLine(spec), 2};
  return Invocation(spec, std::move(operands), std::move(given));
}

Invocation::Invocation(const CommandSpec& spec, std::vector<std::string> operands,
                       std::vector<std::pair<std::string, std::string>> given)
    : spec_(&spec), operands_(std::move(operands)), given_(std::move(given)) {}

// Searches only the entry's options and group, so asking for a common option such as "--wait"
// throws logic_error too.
const OptionSpec& Invocation::Declared(const std::string& name) const {
  const OptionSpec* o = Lookup(spec_->options, name);
  if (o == nullptr) o = Lookup(spec_->group, name);
  // A command asking for an option its entry lacks is a fault of the tool.
  if (o == nullptr)
    throw std::logic_error(std::string("the entry of ") + spec_->name + " has no option " + name);
  return *o;
}

// True if the option was given at all, ignoring any value it carries. For a group option it says
// nothing about which instance held it.
bool Invocation::Flag(const std::string& name) const {
  Declared(name);
  for (const auto& entry : given_)
    if (entry.first == name) return true;
  return false;
}

// Copies the value of the first matching entry, which for a repeated group option is the first
// instance. `*value` is left untouched when the option was not given.
bool Invocation::Value(const std::string& name, std::string* value) const {
  Declared(name);
  for (const auto& entry : given_) {
    if (entry.first == name) {
      *value = entry.second;
      return true;
    }
  }
  return false;
}

}  // namespace dbftool
