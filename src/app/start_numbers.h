// The main window's own text helpers: the start-number part of a list
// entry, the padding that makes start numbers sort as numbers, and the one
// way a photo's start numbers are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The start number of a start-number list entry ("  12 - Novák Jan" gives
// "12"): everything before the first " - ", trimmed.
std::string StartNumberOf(const std::string& entry);

// The start number with blanks in front up to 4 characters; the empty
// text, texts made only of "0" and "X" (trimmed) stay as they are.
std::string PadStartNumber(const std::string& number);

// The start numbers a photo shows: the comma fields of nums, each trimmed,
// empty fields skipped ("5,,12" and "5, 12" both give 5 and 12). The views
// point into nums.
void PhotoStartNumbers(std::string_view nums, std::vector<std::string_view>* out);

// text without leading and trailing characters of code 0 to 32, as a view.
std::string_view TrimView(std::string_view text);

}  // namespace app
