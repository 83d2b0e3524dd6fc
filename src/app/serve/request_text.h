// Classes: Target.
// The texts of a request and of the pages the server writes: percent
// decoding of paths and queries, the query's fields, percent encoding of
// address parts and HTML escaping. Plain functions over bytes, shared by the
// server's threads; outside input goes through here before anything else
// looks at it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::serve {

// The target of a request split at its first "?" (no "?": empty query).
struct Target {
  std::string_view path;
  std::string_view query;
};
Target SplitTarget(std::string_view target);

// Percent-decodes text; with plus_is_space a "+" becomes a blank (query
// fields). Answers nothing for a "%" not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// The fields of a query ("a=1&b=x+y"), decoded, in their order; a field
// without "=" has an empty value, empty fields are skipped. Nothing when a
// field is not validly percent-encoded or not UTF-8.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query);

// The decoded components of a path that begins with "/" ("/a/b%20c" gives
// "a", "b c"); a trailing "/" gives a last empty component. Nothing when
// the path does not begin with "/" or is not validly percent-encoded.
std::optional<std::vector<std::string>> PathComponents(std::string_view path);

// Appends text percent-encoded as one address component or query value:
// everything but ASCII letters, digits, "-_~" and dots is escaped, and
// a text "." or ".." becomes "%2E" / "%2E%2E", so no "/", "?", "#", "%"
// or dot component can change what the address names.
void AppendPercentEncoded(std::string* out, std::string_view text);
// Appends text with &, <, >, " and ' escaped, for element text and
// attribute values alike.
void AppendHtmlEscaped(std::string* out, std::string_view text);

}  // namespace app::serve
