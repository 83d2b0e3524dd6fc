/*
 * Converts the engine's ANSI text to UTF-8 and shows the current record's fields as JSON values
 * and CSV text. ShowField reads each field's bytes straight from the current table's record buffer
 * at the field's offset and formats them by field type, using NumberText for numbers and
 * JsonString for strings. RecordJson calls it for every field, after the record number and the
 * deleted flag.
 */
#include "output.h"

#include <cstdio>

#include "engine/work_areas.h"
#include "memo/memo.h"
#include "platform/codepage.h"

namespace dbftool {

std::string Utf8(std::string_view ansi) { return plat::AnsiToUtf8(ansi); }

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Any byte up to the space counts as blank. "  -007.50 " gives "-7.50", "+.5" gives "0.5" and "5."
// gives "5", while "." and "1e5" are refused.
bool NumberText(std::string_view stored, std::string* out) {
  size_t b = 0, e = stored.size();
  while (b < e && static_cast<unsigned char>(stored[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(stored[e - 1]) <= ' ') --e;
  std::string_view s = stored.substr(b, e - b);
  if (s.empty()) return false;
  // sign, digits, optional point and digits; at least one digit
  size_t i = 0;
  std::string r;
  if (s[i] == '-' || s[i] == '+') {
    if (s[i] == '-') r += '-';
    ++i;
  }
  std::string int_part, frac_part;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') int_part += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') frac_part += s[i++];
  }
  if (i != s.size() || (int_part.empty() && frac_part.empty())) return false;
  size_t z = 0;
  while (z + 1 < int_part.size() && int_part[z] == '0') ++z;
  int_part = int_part.empty() ? "0" : int_part.substr(z);
  r += int_part;
  if (!frac_part.empty()) r += "." + frac_part;
  *out = r;
  return true;
}

ShownValue ShowField(int n, bool raw) {
  const tz::engine::DbfHandle* h = tz::engine::CurrentTable();
  const tz::engine::FieldDesc& f = h->fields[n - 1];
  std::string_view stored(h->record.data() + f.offset, f.len);
  ShownValue v;
  switch (f.type) {
    case 'N':
    case 'F': {
      std::string number;
      if (NumberText(stored, &number)) {
        v.json = v.text = number;
      } else {
        v.json = "null";
      }
      break;
    }
    case 'D':
      // An all-blank date is JSON null, with empty text.
      if (stored.find_first_not_of(' ') == std::string_view::npos) {
        v.json = "null";
      } else {
        v.text = Utf8(stored);
        v.json = JsonString(v.text);
      }
      break;
    case 'L': {
      bool on = tz::engine::GetFieldBool(n);
      v.json = on ? "true" : "false";
      v.text = on ? "T" : "F";
      break;
    }
    case 'M': {
      int32_t block = tz::engine::GetFieldInt(n);
      std::string text;
      // Block 0 reads nothing and shows as an empty string.
      if (block != 0) tz::memo::ReadMemo(block, &text);
      if (h->oem) text = tz::engine::OemToAnsiText(text);
      v.text = Utf8(text);
      v.json = JsonString(v.text);
      break;
    }
    default: {
      std::string_view text = stored;
      // raw keeps the trailing blanks of character fields and of any other type not handled above.
      if (!raw) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      }
      v.text = Utf8(text);
      v.json = JsonString(v.text);
    }
  }
  return v;
}

std::string RecordJson(bool raw) {
  std::string out = "{\"_recno\": " + std::to_string(tz::engine::RecNo()) +
                    ", \"_deleted\": " + (tz::engine::RecordDeleted() ? "true" : "false");
  for (int n = 1; n <= tz::engine::FieldCount(); ++n)
    out += ", " + JsonString(Utf8(tz::engine::Field(n))) + ": " + ShowField(n, raw).json;
  return out + "}";
}

}  // namespace dbftool
