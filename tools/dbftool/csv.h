// Classes: CsvReader.
// A reader of comma-separated text as RFC 4180 writes it: fields separated
// by commas, records by CR LF or LF, fields optionally enclosed in double
// quotes, a doubled quote inside such a field standing for one quote, and
// line breaks allowed inside quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dbftool {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Reads the next record into *fields. Answers false at the end of the
  // text, or on malformed input, in which case error() is not empty.
  bool Next(std::vector<std::string>* fields);
  // The line on which the last record began (1-based).
  size_t line() const { return record_line_; }
  const std::string& error() const { return error_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t record_line_ = 0;
  std::string error_;
};

// One field as a CSV writer must put it: quoted when it holds a comma, a
// quote or a line break.
std::string CsvField(std::string_view value);

}  // namespace dbftool
