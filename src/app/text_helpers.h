// Small text helpers of the window code: trimming, splitting delimited
// texts with a quote character, value fields of "name=a,b" texts and
// enclosing quotes. Texts are 8-bit ANSI strings; helpers that work on a
// bounded copy cut their input to 255 characters first.
#pragma once

#include <string>
#include <string_view>

namespace app {

constexpr size_t kShortText = 255;

// The first 255 characters of text.
std::string Cut255(std::string_view text);

// text without leading and trailing characters of code 0 to 32.
std::string TrimText(const std::string& text);

// Walks the zero-terminated text from p with an in-quotes flag that starts
// off; each quote character flips the flag. Answers the position just after
// the first delimiter met outside quotes, or the position of the zero.
const char* ScanToDelimiter(const char* p, char delimiter, char quote);

// Field n (counted from 1) of text, split at delimiters outside quotes;
// quote characters stay in the field. When there is no field n the result
// is empty and n becomes -1. An empty text has one empty field; a text that
// ends with a delimiter has no empty field after it.
std::string DelimitedField(const std::string& text, int& n, char delimiter, char quote);

// Field n of the comma list after the first "=" outside double quotes (the
// whole text when there is none), trimmed; empty when there is no field n.
std::string ValueField(const std::string& text, int n);

// text without its enclosing quotes when it begins with "'" or '"': the
// first and the last character go, whatever the last one is.
std::string StripQuotes(const std::string& text);

}  // namespace app
