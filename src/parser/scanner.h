// Classes: Scanner.
// The scanner of the expression language: reads at most 256 characters of
// an expression text (a zero character ends it), upper-cases everything
// outside literals, and hands the grammar one token at a time. It resolves
// identifiers to fields of the current or an aliased work area, to
// functions and to the dotted words, and keeps the figures AssignExpr takes
// the result's width, decimals and string space from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "parser/semvalue.h"

namespace tz::parser {
struct CompiledExpr;
}

namespace tz::parser {

// How much of a text the scanner reads.
constexpr size_t kScanLimit = 256;
// The literal scanning buffer; longer literals are cut.
constexpr size_t kMaxLiteral = 511;

class Scanner {
 public:
  // Starts on text; literals go into expr's literal storage.
  void Reset(const std::string& text, CompiledExpr* expr);
  // The next token (a token number of the grammar, 0 at the end).
  int Next(SemValue* value);

  // The index of the next character to read.
  size_t position() const { return pos_; }
  // The text up to its first zero character.
  const std::string& text() const { return text_; }

  // Set by a field token to its length, back to 0 by each literal and
  // keyword.
  uint16_t remembered_width() const { return width_; }
  // The first numeric field's decimals; 2 after any later numeric field,
  // literal or keyword; 19 while none was seen.
  uint8_t remembered_decimals() const { return decimals_; }
  // The working pool size the tokens ask for.
  size_t string_space() const { return space_; }
  // The name met that is neither a field nor a function (empty when none):
  // it ends the compilation, and the message names it.
  const std::string& unknown_name() const { return unknown_; }

 private:
  int ScanLiteral(SemValue* value);
  int ScanNumber(SemValue* value);
  int ScanIdentifier(SemValue* value);
  bool FollowedByBracket(size_t from) const;
  void LiteralOrKeywordSeen();

  std::string text_;
  std::string unknown_;
  CompiledExpr* expr_ = nullptr;
  size_t pos_ = 0;
  size_t limit_ = 0;     // min(text length, kScanLimit)
  bool excess_ = false;  // something other than blanks follows the limit
  bool ended_ = false;   // an unterminated literal ended the input
  uint16_t width_ = 0;
  uint8_t decimals_ = 19;
  bool numeric_field_seen_ = false;
  size_t space_ = 0;
};

}  // namespace tz::parser
