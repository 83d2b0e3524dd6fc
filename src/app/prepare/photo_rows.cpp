// The texts of a photo row from a picture's tags: start numbers among the
// keywords, numbers joined to fit their field, places in the code page.
#include "app/prepare/photo_rows.h"

#include "app/prepare/source_scan.h"
#include "app/text_helpers.h"
#include "platform/codepage.h"

namespace app::prepare {

// Both "#12" and " # 12 " reduce to "12". A keyword that plat::Utf8ToAnsi cannot convert is
// skipped, and seen keeps every number to one entry in first-met order.
std::vector<std::string> StartNumbersIn(const std::vector<std::string>& keywords,
                                        const std::set<std::string>& start_numbers) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const std::string& k : keywords) {
    std::string t = TrimText(k);
    if (!t.empty() && t[0] == '#') t = TrimText(t.substr(1));
    std::string ansi;
    if (t.empty() || !plat::Utf8ToAnsi(t, &ansi)) continue;
    if (start_numbers.count(ansi) && seen.insert(ansi).second) found.push_back(ansi);
  }
  return found;
}

// Example: {"12", "345", "6"} with width 6 gives "12", then "12,345" (6 bytes). "6" would need 8
// bytes, so it stops there with *cut set. Shorter numbers after the first misfit are not tried.
std::string JoinNumbers(const std::vector<std::string>& numbers, size_t width, bool* cut) {
  std::string out;
  *cut = false;
  for (const std::string& n : numbers) {
    const size_t need = out.size() + (out.empty() ? 0 : 1) + n.size();
    if (need > width) {
      *cut = true;
      break;
    }
    out += (out.empty() ? "" : ",") + n;
  }
  return out;
}

// Characters are found by the same lead-byte lengths as DiscLabel. A control byte below 0x20, or a
// character that Spellable does not turn into exactly one byte, becomes '?'. So the output has one
// byte per character.
std::string ToAnsiLossy(const std::string& utf8, bool* lost) {
  *lost = false;
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    std::string ansi;
    if (c >= 0x20 && Spellable(utf8.substr(i, len), &ansi) && ansi.size() == 1) {
      out += ansi;
    } else {
      out += '?';
      *lost = true;
    }
    i += len;
  }
  return out;
}

}  // namespace app::prepare
