/*
 * Splits a whole CSV text into records, one per CsvReader::Next call, keeping the read position,
 * the line count and any error between calls, so records come strictly in order and a malformed
 * record ends the reading for good. CsvField goes the other way and quotes a value for writing.
 */
#include "csv.h"

namespace dbftool {

bool CsvReader::Next(std::vector<std::string>* fields) {
  fields->clear();
  if (!error_.empty() || pos_ >= text_.size()) return false;
  record_line_ = line_;
  std::string field;
  bool quoted = false;       // inside a quoted field
  bool was_quoted = false;   // the current field began with a quote
  bool after_quote = false;  // a quoted field was closed; only , or a break may follow
  while (pos_ < text_.size()) {
    char c = text_[pos_++];
    if (quoted) {
      if (c == '"') {
        // Inside quotes a doubled quote stands for one: "a""b" gives a"b.
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
        } else {
          quoted = false;
          after_quote = true;
        }
      } else {
        if (c == '\n') ++line_;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      fields->push_back(std::move(field));
      field.clear();
      was_quoted = after_quote = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ++line_;
      fields->push_back(std::move(field));
      return true;
    } else if (after_quote) {
      error_ = "text after a closing quote on line " + std::to_string(line_);
      return false;
    } else if (c == '"' && field.empty() && !was_quoted) {
      // A quote in the middle of an unquoted field, as in ab"c, is kept as text.
      quoted = was_quoted = true;
    } else {
      field += c;
    }
  }
  if (quoted) {
    error_ = "unterminated quote in the record that begins on line " + std::to_string(record_line_);
    return false;
  }
  // The last record may end without a line break; a text that ends in a break gives no extra empty
  // record, since pos_ is then at the end.
  fields->push_back(std::move(field));
  return true;
}

std::string CsvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace dbftool
