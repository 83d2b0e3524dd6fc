// What every Env shares: the positional helpers of File, the current-Env
// switch, and the path rules of the platform layer (full paths, names
// resolved without regard to letter case, directory search, DOS wildcard
// patterns), built on each Env's own Stat and ListNames.
#include "platform/env.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/doserr.h"

namespace plat {

uint16_t File::ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) {
  if (got) *got = 0;
  if (uint16_t rc = Seek(offset)) return rc;
  return Read(buf, n, got);
}

uint16_t File::WriteAt(uint64_t offset, const void* buf, size_t n) {
  if (uint16_t rc = Seek(offset)) return rc;
  return Write(buf, n);
}

namespace {
Env* g_env = nullptr;

// Names are compared the way the original file system compared them:
// letters without regard to case by the ANSI code page's rules, every
// other byte as it is.
inline unsigned char Fold(unsigned char c) { return static_cast<unsigned char>(AnsiUpper(static_cast<char>(c))); }

bool IsDirectory(Env& env, const std::string& path) {
  DirEntry e;
  return env.Stat(path, &e) == kOk && (e.attr & kAttrDirectory) != 0;
}

// The entry of folder whose name equals want without regard to case; when
// several do, the one that sorts first (byte order). Folders only when
// need_dir.
bool FindCaseVariant(Env& env, const std::string& folder, const std::string& want, bool need_dir,
                     std::string* found) {
  std::vector<std::string> names;
  if (env.ListNames(folder, &names) != kOk) return false;
  bool any = false;
  for (const std::string& name : names) {
    if (!SameNameIgnoringCase(name, want)) continue;
    if (any && !(name < *found)) continue;
    if (need_dir && !IsDirectory(env, folder + name)) continue;
    *found = name;
    any = true;
  }
  return any;
}
}  // namespace

Env& CurrentEnv() { return g_env ? *g_env : RealEnv(); }

Env* SetEnv(Env* env) {
  Env* previous = g_env;
  g_env = env;
  return previous;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string FullPath(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (!s.empty() && s[0] == '/') return FullPathFrom("/", s);
  return FullPathFrom(CurrentEnv().CurrentFolder(), s);
}

std::string FullPathFrom(const std::string& folder, const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.empty() || s[0] != '/') s = folder + "/" + s;
  const bool trailing = !name.empty() && (s.back() == '/');
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

std::string ResolveCase(const std::string& name) { return CurrentEnv().ResolveCase(name); }

std::string Env::ResolveCase(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return name;
  DirEntry st;
  if (Stat(name, &st) == kOk) return name;

  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    if (j > i) parts.push_back(name.substr(i, j - i));
    i = j + 1;
  }
  std::string out = name[0] == '/' ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    const bool last = k + 1 == parts.size();
    std::string use = part;
    if (part != "." && part != ".." && Stat(out + part, &st) != kOk) {
      if (!FindCaseVariant(*this, out, part, !last, &use)) {
        // Keep what was found, so that a missing file in a folder written in
        // other case still reads as "file not found", not "path not found".
        for (size_t r = k; r < parts.size(); ++r) out += parts[r] + (r + 1 < parts.size() ? "/" : "");
        if (name.back() == '/') out += "/";
        return out;
      }
    }
    out += use;
    if (!last) out += "/";
  }
  if (name.back() == '/' && (out.empty() || out.back() != '/')) out += "/";
  return out;
}

bool Env::Exists(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  DirEntry e;
  return Stat(ResolveCase(path), &e) == kOk;
}

uint16_t Env::Find(const std::string& pattern, uint8_t attr_mask, std::vector<DirEntry>* out) {
  if (!out) return kErrGeneralFailure;
  out->clear();
  if (pattern.find('\0') != std::string::npos) return kErrPathNotFound;
  std::string folder, mask;
  const size_t cut = pattern.rfind('/');
  folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  const std::string rfolder = folder.empty() ? folder : ResolveCase(folder);
  std::vector<std::string> names;
  if (uint16_t rc = ListNames(rfolder, &names)) return rc;
  const uint8_t filtered = kAttrDirectory | kAttrHidden | kAttrSystem;
  for (const std::string& name : names) {
    if (!MatchPattern(mask, name)) continue;
    DirEntry entry;
    if (Stat(rfolder + name, &entry) != kOk) continue;
    if ((entry.attr & filtered & ~attr_mask) != 0) continue;
    out->push_back(std::move(entry));
  }
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out->empty() ? kErrFileNotFound : kOk;
}

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  size_t cut = path.find_last_of("/\\");
  std::string f = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string n = cut == std::string::npos ? path : path.substr(cut + 1);
  if (folder) *folder = std::move(f);
  if (name) *name = std::move(n);
}

// DOS wildcards: `*` any run, `?` one character. As on the original
// platform, `?` at the end of a name or before its dot may also stand for
// nothing ("ZAV?????.DBF" finds ZAV.DBF), and a pattern dot followed only by
// stars may stand for the end of a name without a dot ("*.*" finds README).
// Dynamic programming keeps hostile patterns linear in the text per pattern
// byte instead of exponential.
bool MatchPattern(const std::string& pattern, const std::string& text) {
  const size_t m = pattern.size();
  const size_t n = text.size();
  // next[j]: pattern[i+1..] matches text[j..]; cur[j]: pattern[i..] matches.
  std::vector<char> next(n + 1, 0), cur(n + 1, 0);
  next[n] = 1;  // the empty pattern matches the empty rest
  // only_stars[i]: pattern[i..] holds nothing but stars.
  std::vector<char> only_stars(m + 1, 1);
  for (size_t i = m; i-- > 0;) only_stars[i] = only_stars[i + 1] && pattern[i] == '*';
  for (size_t i = m; i-- > 0;) {
    const unsigned char pc = static_cast<unsigned char>(pattern[i]);
    bool q_may_vanish = false;
    if (pc == '?') {
      size_t k = i;
      while (k < m && pattern[k] == '?') ++k;
      q_may_vanish = k == m || pattern[k] == '.';
    }
    for (size_t j = n + 1; j-- > 0;) {
      bool ok = false;
      if (pc == '*') {
        ok = next[j] || (j < n && cur[j + 1]);
      } else if (pc == '?') {
        ok = (j < n && next[j + 1]) || (q_may_vanish && (j == n || text[j] == '.') && next[j]);
      } else {
        ok =
            j < n && Fold(pc) == Fold(static_cast<unsigned char>(text[j])) && next[j + 1];
        if (!ok && pc == '.' && j == n && only_stars[i + 1]) ok = true;
      }
      cur[j] = ok;
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

}  // namespace plat
