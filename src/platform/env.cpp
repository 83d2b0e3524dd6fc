// What every Env shares: the positional helpers of File, the current-Env
// switch, and the path rules of the platform layer (full paths, names
// resolved without regard to letter case, DOS wildcard patterns).
#include "platform/env.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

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
// ASCII letters without regard to case, every other byte as it is.
inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of folder whose name equals want without regard to case; when
// several do, the one that sorts first (byte order), so the answer does not
// depend on the order of the directory. Folders only when need_dir.
bool FindCaseVariant(const std::string& folder, const std::string& want, bool need_dir,
                     std::string* found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !SameIgnoringCase(name, want)) continue;
    if (need_dir && !IsDirectory(folder + name)) continue;
    if (!any || name < *found) *found = name;
    any = true;
  }
  ::closedir(dir);
  return any;
}
}  // namespace

Env& CurrentEnv() { return g_env ? *g_env : RealEnv(); }

void SetEnv(Env* env) { g_env = env; }

std::string FullPath(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.empty() || s[0] != '/') {
    std::string cwd = CurrentEnv().CurrentFolder();
    s = cwd + "/" + s;
  }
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

std::string ResolveCase(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return name;
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0) return name;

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
    if (part != "." && part != ".." && ::lstat((out + part).c_str(), &st) != 0) {
      if (!FindCaseVariant(out, part, !last, &use)) {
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
            j < n && FoldAscii(pc) == FoldAscii(static_cast<unsigned char>(text[j])) && next[j + 1];
        if (!ok && pc == '.' && j == n && only_stars[i + 1]) ok = true;
      }
      cur[j] = ok;
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

}  // namespace plat
