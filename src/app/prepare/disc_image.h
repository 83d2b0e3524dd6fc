// MakeDiscImage, DiscLabel: the ISO 9660 image of a prepared disc folder,
// made by Debian's xorriso with Rock Ridge (names and modes on Linux) and
// Joliet (names on Windows), both carrying the Czech names in Unicode.
#pragma once

#include <string>

namespace app::prepare {

// Joliet, which desktops read the label from, holds 16 characters.
inline constexpr size_t kLabelChars = 16;

// text cut to the label's limit, whole UTF-8 characters.
std::string DiscLabel(const std::string& text);

// Writes the image of folder to iso (UTF-8 paths) labelled label, leaving
// out the hidden file `left_out` at the image's root. The image is written
// under a temporary name and renamed into place. false with *error (the
// program's own report included) on failure.
bool MakeDiscImage(const std::string& folder, const std::string& iso, const std::string& label,
                   const std::string& left_out, std::string* error);

}  // namespace app::prepare
