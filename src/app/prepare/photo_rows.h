// StartNumbersIn, JoinNumbers, ToAnsiLossy: the rules that turn one
// picture's tags into the texts of its photo row (nums and place).
#pragma once

#include <set>
#include <string>
#include <vector>

namespace app::prepare {

// The start numbers (ANSI) among keywords (UTF-8), in the order met, each
// once: a keyword counts when it equals a start number once trimmed and
// stripped of a leading "#".
std::vector<std::string> StartNumbersIn(const std::vector<std::string>& keywords,
                                        const std::set<std::string>& start_numbers);

// numbers joined by "," as far as they fit width whole; *cut tells whether
// any were dropped.
std::string JoinNumbers(const std::vector<std::string>& numbers, size_t width, bool* cut);

// A UTF-8 text in the ANSI code page, characters the tables' code pages
// cannot hold written as "?" (*lost tells).
std::string ToAnsiLossy(const std::string& utf8, bool* lost);

}  // namespace app::prepare
