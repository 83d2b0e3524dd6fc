// Classes: CommandSpec, Invocation, OptionSpec.
// The table of dbftool's commands and options (CommandSpec, OptionSpec) and
// what is made from it: the parser of a command line (Invocation) and the
// usage text. Both come from the one table, so that the help lists exactly
// what the commands take.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace dbftool {

class Invocation;
using CommandFn = int (*)(const Invocation& call, std::ostream& out);

struct OptionSpec {
  const char* name;  // "--format"
  // The value's placeholder; nullptr for a flag. Alternatives written as
  // "csv|json" are the only values taken.
  const char* value = nullptr;
  bool required = false;
  // For the common options: what the option does.
  const char* about = nullptr;
};

struct CommandSpec {
  const char* name;
  // Operand words: each is one operand; a last one ending in "..." takes
  // one or more.
  const char* operands;
  std::vector<OptionSpec> options;
  // A group of options given once or more, each time beginning with its
  // first member (index: --tag NAME --key EXPR ...).
  std::vector<OptionSpec> group;
  // What the command does, in one or a few lines of the usage text.
  const char* about;
  CommandFn run;
};

// One command line parsed against its command's entry: the operands, and
// every option given, in order. Only options of the entry can be asked for.
class Invocation {
 public:
  Invocation(const CommandSpec& spec, std::vector<std::string> operands,
             std::vector<std::pair<std::string, std::string>> given);
  const CommandSpec& spec() const { return *spec_; }
  const std::vector<std::string>& operands() const { return operands_; }
  const std::string& operand(size_t i) const { return operands_.at(i); }
  // Options in the order given (a flag with an empty value).
  const std::vector<std::pair<std::string, std::string>>& given() const { return given_; }
  bool Flag(const std::string& name) const;
  // The option's value; false when it was not given.
  bool Value(const std::string& name, std::string* value) const;

 private:
  const OptionSpec& Declared(const std::string& name) const;
  const CommandSpec* spec_;
  std::vector<std::string> operands_;
  std::vector<std::pair<std::string, std::string>> given_;
};

// Every command, in the order the usage text lists them.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);
// The options every command takes (--wait), and its meaning.
const std::vector<OptionSpec>& CommonOptions();

// Parses the words after the command's name. The common options are taken
// out into `common`. Usage problems are ToolErrors with status 2.
Invocation Parse(const CommandSpec& spec, const std::vector<std::string>& words,
                 std::vector<std::pair<std::string, std::string>>* common);

// "usage: dbftool NAME OPERANDS [OPTIONS]" of one command.
std::string UsageLine(const CommandSpec& spec);
// The whole help: every command with its options and what it does.
std::string UsageText();

}  // namespace dbftool
