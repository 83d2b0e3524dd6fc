// Start-number texts of the main window.
#include "app/start_numbers.h"

#include "app/text_helpers.h"

namespace app {

// The entry is cut to 255 characters before the search, so a " - " after that point is not seen;
// an entry without " - " gives the whole text, trimmed.
std::string StartNumberOf(const std::string& entry) {
  std::string text = Cut255(entry);
  size_t dash = text.find(" - ");
  if (dash != std::string::npos) text.resize(dash);
  return TrimText(text);
}

// find_first_not_of finds nothing in the empty text as well, so the empty text stays as it is. The
// text is not trimmed before padding: "12" gives "  12", " 7" gives "   7", and texts of four or
// more characters are left as they are.
std::string PadStartNumber(const std::string& number) {
  std::string text = Cut255(number);
  if (text.find_first_not_of('0') == std::string::npos) return text;
  if (TrimText(text) == "X") return text;
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

// The bytes are compared as unsigned, so ANSI letters of 128 and above are kept.
std::string_view TrimView(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

void PhotoStartNumbers(std::string_view nums, std::vector<std::string_view>* out) {
  out->clear();
  size_t pos = 0;
  // The test uses <= so that the field after the last comma is read; "5," gives only 5, and an
  // empty nums gives nothing.
  while (pos <= nums.size()) {
    size_t comma = nums.find(',', pos);
    if (comma == std::string_view::npos) comma = nums.size();
    std::string_view number = TrimView(nums.substr(pos, comma - pos));
    if (!number.empty()) out->push_back(number);
    pos = comma + 1;
  }
}

}  // namespace app
