// The window's own texts are written in UTF-8 in the sources and shown as
// ANSI bytes, like every text of the tables.
#pragma once

#include <string>
#include <string_view>

namespace app {

// utf8 in the ANSI code page; a character the page lacks becomes "?".
std::string Ansi(std::string_view utf8);

}  // namespace app
