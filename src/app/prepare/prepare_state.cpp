// The state file: a first line naming the format, then one line a picture,
// tab-separated fields with tab, line break, backslash and the keyword
// separator escaped. Any line that does not parse is dropped (its picture
// is redone).
#include "app/prepare/prepare_state.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "app/prepare/picture_job.h"

namespace app::prepare {
namespace {

constexpr const char* kHeader = "fotocd-prepare-state 1";

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\x1f': out += "\\u"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape. A backslash at the end of the text, or a backslash followed by any other
// letter, fails the whole field, and ReadState then drops the line.
bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 'u': *out += '\x1f'; break;
      default: return false;
    }
  }
  return true;
}

// Empty parts are kept, so that fields keep their positions: "a\t\tb" gives {"a", "", "b"}, and ""
// gives {""}, never an empty list.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Succeeds only when the whole text is a number: "12x", "" and values that overflow T all fail.
template <typename T>
bool Number(const std::string& s, T* v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

State ReadState(const std::string& disc) {
  State state;
  std::ifstream in(disc + "/" + kStateFile, std::ios::binary);
  std::string line;
  // A missing file or a different first line yields an empty state.
  if (!std::getline(in, line) || line != kHeader) return state;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line, '\t');
    // The fields are key, size, mtime_ns, max_size, event, picname, place and keywords, in that
    // order.
    if (f.size() != 8) continue;
    StateEntry e;
    std::string key;
    if (!Unescape(f[0], &key) || !Number(f[1], &e.size) || !Number(f[2], &e.mtime_ns) ||
        !Number(f[3], &e.max_size) || !Unescape(f[4], &e.event) || !Unescape(f[5], &e.picname) ||
        !Unescape(f[6], &e.place))
      continue;
    bool keywords_ok = true;
    // An empty field means no keywords; splitting it would give one empty keyword.
    if (!f[7].empty()) {
      for (const std::string& k : Split(f[7], '\x1f')) {
        e.keywords.emplace_back();
        keywords_ok = keywords_ok && Unescape(k, &e.keywords.back());
      }
    }
    if (!keywords_ok) continue;
    if (e.event.empty() || e.picname.empty() || e.event.find('/') != std::string::npos ||
        e.picname.find('/') != std::string::npos || e.event[0] == '.' || e.picname[0] == '.')
      continue;  // never a path that leads out of its event's folder
    // A later line with the same key replaces the earlier one.
    state[key] = std::move(e);
  }
  return state;
}

bool WriteState(const std::string& disc, const State& state, std::string* error) {
  std::ostringstream out;
  out << kHeader << '\n';
  for (const auto& [key, e] : state) {
    std::string keywords;  // each escaped, joined by the bare separator
    for (size_t i = 0; i < e.keywords.size(); ++i)
      keywords += (i ? "\x1f" : "") + Escape(e.keywords[i]);
    out << Escape(key) << '\t' << e.size << '\t' << e.mtime_ns << '\t' << e.max_size << '\t'
        << Escape(e.event) << '\t' << Escape(e.picname) << '\t' << Escape(e.place) << '\t'
        << keywords << '\n';
  }
  // The whole text is built in memory first and handed over in a single write.
  return WriteFileReplacing(disc + "/" + kStateFile, out.str(), 0, error);
}

}  // namespace app::prepare
