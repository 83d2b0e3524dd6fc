// Classes: ShownValue.
// Text output of the tool: UTF-8 from the engine's ANSI texts, JSON strings
// and the values of a record's fields as the tool shows them.
#pragma once

#include <string>
#include <string_view>

namespace dbftool {

// ANSI bytes to UTF-8.
std::string Utf8(std::string_view ansi);
// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view utf8);

// How a field of the current record is shown: `json` is the JSON value
// (number, string, true/false or null); `text` the CSV form (numbers in
// decimal, dates YYYYMMDD or empty, logicals T or F).
struct ShownValue {
  std::string json;
  std::string text;
};
// Field n (from 1) of the current work area's current record. A memo field
// shows its text (the block number is the memo file's business).
// Character values lose their trailing blanks unless `raw`.
ShownValue ShowField(int n, bool raw = false);

// The current record as one JSON object: _recno, _deleted, then one member
// per field.
std::string RecordJson(bool raw = false);

// The number in a stored N or F field (blanks around it allowed), written
// as a plain decimal; false when the text is blank or not a number.
bool NumberText(std::string_view stored, std::string* out);

}  // namespace dbftool
