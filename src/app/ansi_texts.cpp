// Conversion of the window's texts to the ANSI code page.
#include "app/ansi_texts.h"

#include "platform/codepage.h"

namespace app {

std::string Ansi(std::string_view utf8) {
  std::string out;
  if (plat::Utf8ToAnsi(utf8, &out)) return out;
  // Character by character: a UTF-8 sequence runs from a lead byte to the
  // next one.
  out.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    size_t j = i + 1;
    while (j < utf8.size() && (static_cast<unsigned char>(utf8[j]) & 0xC0) == 0x80) ++j;
    std::string one;
    out += plat::Utf8ToAnsi(utf8.substr(i, j - i), &one) ? one : std::string("?");
    i = j;
  }
  return out;
}

}  // namespace app
