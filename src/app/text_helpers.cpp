// The window code's text helpers. All of them are pure functions.
#include "app/text_helpers.h"

#include "support/helpers.h"

namespace app {

std::string Cut255(std::string_view text) {
  return std::string(text.substr(0, kShortText));
}

std::string TrimText(const std::string& text) { return tz::TrimText(text); }

const char* ScanToDelimiter(const char* p, char delimiter, char quote) {
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    if (*p == quote) quoted = !quoted;
    if (!quoted && *p == delimiter) return p + 1;
  }
  return p;
}

std::string DelimitedField(const std::string& text, int& n, char delimiter, char quote) {
  // The scan works on a zero-terminated copy: a zero inside the text ends it.
  const std::string copy = Cut255(text).c_str();
  const char* cursor = copy.c_str();
  // The field counter is an 8-bit count: only 1 to 255 can be found.
  for (int counter = 1; counter <= 255; ++counter) {
    const char* start = cursor;
    cursor = ScanToDelimiter(cursor, delimiter, quote);
    if (counter == n) {
      const char* end = cursor;
      if (end > start && end[-1] == delimiter) --end;
      return std::string(start, end);
    }
    if (*cursor == '\0') break;
  }
  n = -1;
  return {};
}

std::string ValueField(const std::string& text, int n) {
  std::string rest = text;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && text[i] == '=') {
      rest = text.substr(i + 1);
      break;
    }
  }
  int field = n;
  return TrimText(DelimitedField(Cut255(rest), field, ',', '"'));
}

std::string StripQuotes(const std::string& text) {
  if (text.empty() || (text[0] != '\'' && text[0] != '"')) return text;
  if (text.size() < 2) return {};
  return text.substr(1, text.size() - 2);
}

}  // namespace app
