// The memo side of the table checker: a memo file against the references
// of its table's records. It knows the three memo file layouts, which the
// table checker in the engine must not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/table_check.h"

namespace tz::memo {

// Checks the memo file at path (read only) for a table with this version
// byte: the header, every reference (in range, past the header, an intact
// block header or end byte, no two memos sharing blocks) and, in dBASE IV
// files, the free list (runs ascending, inside the file, not empty, holding
// no memo). Calls problem once per problem. Fits MemoFileChecker.
void CheckMemoFile(const std::string& path, uint8_t version,
                   const std::vector<engine::MemoReference>& references,
                   const std::function<void(const std::string&)>& problem);

}  // namespace tz::memo
