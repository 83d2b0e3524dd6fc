// Classes: MemoReference, ProblemList.
// The table checker: reads a table file as it lies on disc, without opening
// it in a work area, and lists what is wrong with it, one line per problem:
// the header against the file size and the record count, the end-of-file
// marker, the field descriptors, the deletion flags, and the memo
// references (handed to the memo unit's checker, which knows the memo file
// layouts). It changes nothing and works on read-only files. Hostile files
// cost at most one pass over their bytes and a bounded list of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tz::engine {

// The lines of a checker, at most `limit` of them: further problems are
// counted, and Take() ends the list with a line saying how many were left
// out. The index checker keeps its lines alike.
class ProblemList {
 public:
  explicit ProblemList(size_t limit) : limit_(limit < 1 ? 1 : limit) {}
  void Add(const std::string& line);
  std::vector<std::string> Take();

 private:
  size_t limit_;
  size_t left_out_ = 0;
  std::vector<std::string> lines_;
};

// A memo reference found in a record: the memo's first block (the absolute
// value of a negative reference); references of 0 (no memo) are not listed.
struct MemoReference {
  int32_t record = 0;
  std::string field;
  uint64_t block = 0;
};

// Checks the memo file of a table (path as found on disc, the table's
// version byte) against the references of its records and calls problem
// once per problem found.
using MemoFileChecker =
    std::function<void(const std::string& memo_file, uint8_t version,
                       const std::vector<MemoReference>& references,
                       const std::function<void(const std::string&)>& problem)>;

// The problems of the table file at path (".DBF" added when the name has no
// extension; letter case resolved). Empty for a sound table. A file that
// cannot be read at all gives one line saying why. Without a memo checker
// only the presence of the memo file is checked. At most `limit` lines,
// then one line saying how many more were left out.
std::vector<std::string> CheckTable(const std::string& path,
                                    const MemoFileChecker& memo_checker = nullptr,
                                    size_t limit = 100);

// The cheap part of CheckTable, without a pass over the records: the
// header against the file size (record count and record length), the field
// descriptors and their terminator, the widths against the record length.
std::vector<std::string> CheckTableHeader(const std::string& path, size_t limit = 100);

}  // namespace tz::engine
