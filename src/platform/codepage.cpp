// The OEM/ANSI code-page pair: the two 256-byte conversion tables, the ANSI
// case and letter tables and the ANSI <-> UTF-8 tables. All of them are
// built from iconv (and the wide-character functions of the "C.UTF-8"
// locale) when the pair is chosen, so nothing depends on the process locale.
#include "platform/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/locale.h"

namespace plat {
namespace {

// Marks a byte with no code point; it lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kNone = 0xFFFFFFFF;

// One complete set of tables. Build fills a local one and moves it into g_tables in a single
// assignment.
struct Tables {
  CodePagePair pair{852, 1250};
  std::array<unsigned char, 256> oem_to_ansi{};
  std::array<unsigned char, 256> ansi_to_oem{};
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  std::array<bool, 256> alpha{};
  // Code point of every ANSI byte; bytes the page leaves undefined stand
  // for the C1 control of the same number, so that every byte survives a
  // trip through UTF-8.
  std::array<char32_t, 256> ansi_ucs{};
  // The inverse of ansi_ucs, used by Utf8ToAnsi and by the case mapping. emplace keeps the lowest
  // byte if two bytes share a code point.
  std::unordered_map<char32_t, unsigned char> ucs_ansi;
};

Tables g_tables;
// InitCodePages rebuilds the tables under g_mutex, then sets g_ready with release order. T() reads
// the flag with acquire order and takes no lock.
std::atomic<bool> g_ready{false};
std::mutex g_mutex;

// Forms the iconv page name, for example 1250 gives "CP1250".
std::string IconvName(int codepage) { return "CP" + std::to_string(codepage); }

// Code point of each byte of a single-byte page, kNone where the page has
// none (or iconv does not know the page). Bytes 0-127 are ASCII in every
// page the engine uses.
std::array<char32_t, 256> DecodePage(int codepage) {
  std::array<char32_t, 256> ucs;
  ucs.fill(kNone);
  for (int b = 0; b < 128; ++b) ucs[b] = static_cast<char32_t>(b);
  iconv_t cd = iconv_open("UTF-32LE", IconvName(codepage).c_str());
  // A page iconv cannot open keeps only bytes 0-127 defined.
  if (cd == reinterpret_cast<iconv_t>(-1)) return ucs;
  for (int b = 128; b < 256; ++b) {
    // Resets the conversion state before each byte, so every byte is decoded alone. A byte counts
    // only if iconv consumes it and gives exactly one four-byte UTF-32LE unit, assembled
    // little-endian below.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inleft = 1, outleft = sizeof out;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    if (r == static_cast<size_t>(-1) || inleft != 0 || sizeof out - outleft != 4) continue;
    ucs[b] = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
             static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
  }
  iconv_close(cd);
  return ucs;
}

// from -> to for bytes 128-255: equal code points first, then the leftover
// bytes of both sides paired in ascending order, so the table is a
// permutation.
std::array<unsigned char, 256> BuildConversion(const std::array<char32_t, 256>& from,
                                               const std::array<char32_t, 256>& to) {
  std::array<unsigned char, 256> table{};
  std::array<bool, 256> from_done{}, to_taken{};
  for (int b = 0; b < 128; ++b) {
    table[b] = static_cast<unsigned char>(b);
    from_done[b] = to_taken[b] = true;
  }
  std::unordered_map<char32_t, int> to_index;
  for (int b = 128; b < 256; ++b)
    if (to[b] != kNone) to_index.emplace(to[b], b);
  for (int b = 128; b < 256; ++b) {
    if (from[b] == kNone) continue;
    auto it = to_index.find(from[b]);
    if (it == to_index.end() || to_taken[it->second]) continue;
    table[b] = static_cast<unsigned char>(it->second);
    from_done[b] = to_taken[it->second] = true;
  }
  // Pairs leftovers in ascending order: the lowest unmatched source byte gets the lowest free
  // target byte.
  int next = 128;
  for (int b = 128; b < 256; ++b) {
    if (from_done[b]) continue;
    while (next < 256 && to_taken[next]) ++next;
    if (next >= 256) break;  // cannot happen: both sides have 128 bytes
    table[b] = static_cast<unsigned char>(next);
    to_taken[next] = true;
  }
  return table;
}

// Built once, on first use, trying both spellings of the locale name. If neither exists the result
// is 0, and bytes 128-255 then get no letter or case information.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
      l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// defined is the raw decoding of the ANSI page, so undefined bytes stay non-letters that map to
// themselves. The ASCII rows follow fixed rules. The others take the locale's case partner and map
// it back to a byte through ucs_ansi, so Build must fill ucs_ansi first. A partner not on the page
// leaves the byte unchanged.
void BuildCaseTables(Tables& t, const std::array<char32_t, 256>& defined) {
  locale_t loc = Utf8Locale();
  for (int b = 0; b < 256; ++b) {
    t.upper[b] = t.lower[b] = static_cast<unsigned char>(b);
    t.alpha[b] = false;
  }
  for (int b = 0; b < 256; ++b) {
    char32_t u = defined[b];
    if (u == kNone) continue;
    if (b < 128) {
      t.alpha[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
      if (b >= 'a' && b <= 'z') t.upper[b] = static_cast<unsigned char>(b - 32);
      if (b >= 'A' && b <= 'Z') t.lower[b] = static_cast<unsigned char>(b + 32);
      continue;
    }
    if (loc == static_cast<locale_t>(0)) continue;
    wint_t w = static_cast<wint_t>(u);
    t.alpha[b] = iswalpha_l(w, loc) != 0;
    auto map_back = [&](wint_t v) -> int {
      if (v == w) return b;
      auto it = t.ucs_ansi.find(static_cast<char32_t>(v));
      return it == t.ucs_ansi.end() ? b : it->second;
    };
    t.upper[b] = static_cast<unsigned char>(map_back(towupper_l(w, loc)));
    t.lower[b] = static_cast<unsigned char>(map_back(towlower_l(w, loc)));
  }
}

void Build(CodePagePair pair) {
  Tables t;
  t.pair = pair;
  std::array<char32_t, 256> oem = DecodePage(pair.oem);
  std::array<char32_t, 256> ansi = DecodePage(pair.ansi);
  t.oem_to_ansi = BuildConversion(oem, ansi);
  // Inverting works because oem_to_ansi is a permutation, so each ANSI byte gets exactly one OEM
  // byte.
  for (int b = 0; b < 256; ++b) t.ansi_to_oem[t.oem_to_ansi[b]] = static_cast<unsigned char>(b);
  for (int b = 0; b < 256; ++b)
    t.ansi_ucs[b] = ansi[b] == kNone ? static_cast<char32_t>(b) : ansi[b];
  for (int b = 0; b < 256; ++b) t.ucs_ansi.emplace(t.ansi_ucs[b], static_cast<unsigned char>(b));
  BuildCaseTables(t, ansi);
  g_tables = std::move(t);
}

// Any conversion before InitCodePages builds the tables from the user's locale on first use.
const Tables& T() {
  if (!g_ready.load(std::memory_order_acquire)) InitCodePagesFromLocale();
  return g_tables;
}

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string* out, char32_t u) {
  if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (u >> 6)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (u >> 12)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (u >> 18)));
    out->push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above
// U+10FFFF. Answers false at the end or on a malformed sequence.
bool NextUtf8(std::string_view s, size_t* i, char32_t* u) {
  unsigned char c = U(s[*i]);
  int len;
  char32_t v, min;
  if (c < 0x80) {
    *u = c;
    ++*i;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is malformed. The caller must pass *i < s.size().
  if (s.size() - *i < static_cast<size_t>(len)) return false;
  for (int k = 1; k < len; ++k) {
    unsigned char d = U(s[*i + k]);
    if ((d & 0xC0) != 0x80) return false;
    v = (v << 6) | (d & 0x3F);
  }
  // Overlong forms fail the min test: C0 80 decodes to 0, which is below 0x80.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  *u = v;
  *i += len;
  return true;
}

// Copies the input because iconv takes a non-const pointer. E2BIG only means the 1024-byte buffer
// filled, so the loop converts the next chunk. Any other error stops with false, and out keeps
// what was converted so far. The final call with no input flushes any pending shift state.
bool IconvAll(const std::string& to, const std::string& from, std::string_view text,
              std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> in(text.begin(), text.end());
  char* inp = in.data();
  size_t inleft = in.size();
  bool ok = true;
  char buf[1024];
  while (inleft > 0) {
    char* outp = buf;
    size_t outleft = sizeof buf;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    out->append(buf, outp - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  if (ok) {
    char* outp = buf;
    size_t outleft = sizeof buf;
    if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1)) ok = false;
    out->append(buf, outp - buf);
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

// The first list is checked before the en_US case, and the en_US case before the second list,
// which also holds "en". So en_GB gets {850, 1252}. Unlisted languages get the same pair as the
// first list and as the Tables default.
CodePagePair CodePagesFor(const std::string& language, const std::string& territory) {
  static const char* const kCentral[] = {"cs", "sk", "pl", "hu", "sl", "hr"};
  static const char* const kWestern[] = {"de", "fr", "it", "es", "nl", "pt", "da", "sv",
                                         "no", "nb", "nn", "fi", "is", "ca", "ga", "en"};
  for (const char* l : kCentral)
    if (language == l) return {852, 1250};
  if (language == "en" && territory == "US") return {437, 1252};
  for (const char* l : kWestern)
    if (language == l) return {850, 1252};
  if (language == "ru") return {866, 1251};
  return {852, 1250};
}

void InitCodePages(CodePagePair pair) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Build(pair);
  g_ready.store(true, std::memory_order_release);
}

void InitCodePagesFromLocale() {
  const UserLocale& loc = GetUserLocale();
  InitCodePages(CodePagesFor(loc.language, loc.territory));
}

CodePagePair CurrentCodePages() { return T().pair; }

// Converts n bytes in place, zero bytes included.
void OemToAnsiBuf(char* buf, size_t n) {
  const Tables& t = T();
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(t.oem_to_ansi[U(buf[i])]);
}

void AnsiToOemBuf(char* buf, size_t n) {
  const Tables& t = T();
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(t.ansi_to_oem[U(buf[i])]);
}

std::string OemToAnsi(std::string_view text) {
  std::string s(text);
  OemToAnsiBuf(s.data(), s.size());
  return s;
}

std::string AnsiToOem(std::string_view text) {
  std::string s(text);
  AnsiToOemBuf(s.data(), s.size());
  return s;
}

char AnsiUpper(char c) { return static_cast<char>(T().upper[U(c)]); }
char AnsiLower(char c) { return static_cast<char>(T().lower[U(c)]); }
bool AnsiIsAlpha(char c) { return T().alpha[U(c)]; }

std::string AnsiUpperText(std::string_view text) {
  const Tables& t = T();
  std::string s(text);
  for (char& c : s) c = static_cast<char>(t.upper[U(c)]);
  return s;
}

std::string AnsiLowerText(std::string_view text) {
  const Tables& t = T();
  std::string s(text);
  for (char& c : s) c = static_cast<char>(t.lower[U(c)]);
  return s;
}

// Every byte has a code point in ansi_ucs, so this conversion cannot fail.
std::string AnsiToUtf8(std::string_view text) {
  const Tables& t = T();
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) AppendUtf8(&out, t.ansi_ucs[U(c)]);
  return out;
}

// Returns false at the first malformed sequence or code point with no byte on the page. out then
// holds the text converted up to that point.
bool Utf8ToAnsi(std::string_view text, std::string* out) {
  const Tables& t = T();
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    char32_t u;
    if (!NextUtf8(text, &i, &u)) return false;
    auto it = t.ucs_ansi.find(u);
    if (it == t.ucs_ansi.end()) return false;
    out->push_back(static_cast<char>(it->second));
  }
  return true;
}

// Goes through iconv for any page number and does not use the tables of the current pair.
bool ToUtf8(int codepage, std::string_view text, std::string* out) {
  return IconvAll("UTF-8", IconvName(codepage), text, out);
}

bool FromUtf8(int codepage, std::string_view text, std::string* out) {
  return IconvAll(IconvName(codepage), "UTF-8", text, out);
}

}  // namespace plat
