// Text helpers of the engine: trimming and case by the ANSI code page,
// counting and finding occurrences, and the option words of engine
// commands (" EXCLUSIVE", " NOCASE", ...).
#include "support/helpers.h"

#include <algorithm>
#include <climits>

#include "platform/codepage.h"

namespace tz {
namespace {

bool Blankish(char c) { return static_cast<unsigned char>(c) <= 32; }

// 1-based position of the n-th (n > 0) occurrence from the left; each
// search starts one character after the previous find, so occurrences may
// overlap.
int NthFromLeft(long long n, const std::string& pattern, const std::string& text) {
  size_t from = 0;
  size_t pos = std::string::npos;
  for (long long i = 0; i < n; ++i) {
    pos = text.find(pattern, from);
    if (pos == std::string::npos) return 0;
    from = pos + 1;
  }
  return static_cast<int>(pos + 1);
}

}  // namespace

std::string UpperText(const std::string& text) { return plat::AnsiUpperText(text); }

bool StartsWithLetter(const std::string& text) {
  return !text.empty() && plat::AnsiIsAlpha(text[0]);
}

char UpperChar(char c) { return plat::AnsiUpper(c); }
char LowerChar(char c) { return plat::AnsiLower(c); }

std::string TrimRightText(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && Blankish(text[e - 1])) --e;
  return text.substr(0, e);
}

std::string TrimLeftText(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && Blankish(text[b])) ++b;
  return text.substr(b);
}

std::string TrimText(const std::string& text) { return TrimLeftText(TrimRightText(text)); }

std::string Replicate(char c, int n) { return n <= 0 ? std::string() : std::string(n, c); }

std::string IfText(bool condition, const std::string& a, const std::string& b) {
  return condition ? a : b;
}

int CountOccurrences(const std::string& pattern, const std::string& text) {
  if (pattern.empty() || text.empty()) return 0;
  if (pattern.size() == 1)
    return static_cast<int>(std::count(text.begin(), text.end(), pattern[0]));
  int count = 0;
  for (size_t pos = text.find(pattern); pos != std::string::npos;
       pos = text.find(pattern, pos + pattern.size()))
    ++count;
  return count;
}

int NthPos(int n, const std::string& pattern, const std::string& text) {
  if (pattern.empty() || text.empty() || n == 0) return 0;
  if (n > 0) return NthFromLeft(n, pattern, text);
  // From the right: the same search on the reversed texts, turned back into
  // the start of that occurrence in the text as given.
  std::string rp(pattern.rbegin(), pattern.rend());
  std::string rt(text.rbegin(), text.rend());
  int p = NthFromLeft(-static_cast<long long>(n), rp, rt);
  if (p == 0) return 0;
  return static_cast<int>(text.size() - pattern.size()) - p + 2;
}

bool ExtractOption(const std::string& option, std::string& command) {
  command = UpperText(command);
  if (option.empty()) {
    command = TrimText(command);
    return false;
  }
  bool found = false;
  int k = 1;
  for (;;) {
    int pos = NthPos(k, option, command);
    if (pos == 0) break;
    size_t start = static_cast<size_t>(pos - 1);
    size_t after = start + option.size();
    bool longer_word = false;
    if (after < command.size()) {
      char c = command[after];
      // A path may go on with either folder separator.
      longer_word = (c >= '0' && c <= '9') || c == '\\' || c == '/' || c == '_' ||
                    StartsWithLetter(std::string(1, c));
    }
    if (longer_word) {
      ++k;
    } else {
      command.erase(start, option.size());
      found = true;
    }
  }
  command = TrimText(command);
  return found;
}

}  // namespace tz
