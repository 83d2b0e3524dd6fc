// Percent decoding and encoding, query fields and HTML escaping.
#include "app/serve/request_text.h"

#include "app/import_files.h"

namespace app::serve {
namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which makes
// PercentDecode refuse the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only the first "?" splits, so for "/a?x=1?y" the query is "x=1?y"; both halves view the caller's
// text.
Target SplitTarget(std::string_view target) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside text, so "%4" or a trailing "%" answers nothing instead of
      // reading past the end.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // Two digits make one byte: "%2F" gives 2*16+15 = 47, a "/". The decoded bytes are not
      // checked here, so a decoded "/" or NUL stays inside its component; OpenPicture refuses such
      // a name.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  // The <= allows one more round after the last "&", so the final field is read; "a=1&" ends with
  // an empty field, which is skipped like one from "&&".
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view field = query.substr(at, end - at);
    at = end + 1;
    if (field.empty()) continue;
    const size_t eq = field.find('=');
    auto name = PercentDecode(field.substr(0, eq), true);
    // A field with no "=", such as "flag", keeps its whole text as the name and gets an empty
    // value.
    auto value = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                              : PercentDecode(field.substr(eq + 1), true);
    if (!name || !value || !IsValidUtf8(*name) || !IsValidUtf8(*value)) return std::nullopt;
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

std::optional<std::vector<std::string>> PathComponents(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::vector<std::string> parts;
  size_t at = 1;
  while (true) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    // Path components keep "+" as it is; a path of just "/" gives one empty component.
    auto part = PercentDecode(path.substr(at, end - at), false);
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    if (end == path.size()) break;
    at = end + 1;
  }
  return parts;
}

void AppendPercentEncoded(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A dot inside a name stays as it is; "." and ".." alone do not.
  const bool dots_plain = text != "." && text != "..";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '~' || (c == '.' && dots_plain);
    if (plain) {
      out->push_back(ch);
    } else {
      out->push_back('%');
      // The high nibble comes first, then the low one: a blank (0x20) becomes "%20", and each byte
      // of a multibyte letter is escaped on its own.
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
}

void AppendHtmlEscaped(std::string* out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* escaped = nullptr;
    switch (text[i]) {
      case '&': escaped = "&amp;"; break;
      case '<': escaped = "&lt;"; break;
      case '>': escaped = "&gt;"; break;
      case '"': escaped = "&quot;"; break;
      case '\'': escaped = "&#39;"; break;
      default: continue;
    }
    // Copies the plain run since the last special character, then its entity: "a<b" gives "a" and
    // "&lt;" here, and the tail "b" after the loop.
    out->append(text.data() + run, i - run);
    out->append(escaped);
    run = i + 1;
  }
  out->append(text.data() + run, text.size() - run);
}

}  // namespace app::serve
