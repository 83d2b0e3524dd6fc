// File helpers of the engine: existence by directory search, erasing by
// name or pattern, unique temporary files, free space and the path as the
// file system spells it. All of them go through the current Env.
#include <vector>

#include "common/error_state.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "support/helpers.h"

namespace tz {
namespace {

constexpr size_t kMaxName = 255;
constexpr uint32_t kUnknownFree = 2147483647;

// Directory-search attribute masks: read-only, hidden, system and archive
// files; normal files; every entry.
constexpr uint8_t kAttrFiles = 39;
constexpr uint8_t kAttrNormal = 32;
constexpr uint8_t kAttrAll = 63;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Names are used whole: cutting a long name or pattern to the 255
// characters of the engine's texts could name other files, and erase them.
bool FileFound(const std::string& name) {
  const std::string& n = name;
  if (n.empty()) return false;
  std::vector<plat::DirEntry> entries;
  return plat::CurrentEnv().Find(n, kAttrFiles, &entries) == 0 && !entries.empty();
}

void EraseFiles(const std::string& name) {
  const std::string& n = name;
  plat::Env& env = plat::CurrentEnv();
  if (n.find_first_of("*?") == std::string::npos) {
    uint16_t code = env.Erase(n);
    if (code != 0) ReportError(code, "Error erasing " + n);
    return;
  }
  std::string folder, pattern;
  plat::SplitPath(n, &folder, &pattern);
  std::vector<plat::DirEntry> entries;
  uint16_t found = env.Find(n, kAttrNormal, &entries);
  int failed = 0;
  if (found == 0) {
    for (const plat::DirEntry& e : entries)
      if (env.Erase(folder + e.name) != 0) ++failed;
  }
  SetErrorCode(found);
  if (failed > 0) ReportError(err::kAccessDenied, "Could not erase " + IntToText(failed, 0) + " files like " + n);
}

std::string UniqueFilename() {
  plat::Env& env = plat::CurrentEnv();
  const std::string message = "Error requesting unique file name [UniqueFilename]";
  std::string folder = env.TempFolder();
  if (folder.empty() || folder.size() >= 256) {
    ReportError(err::kPathNotFound, message);
    return "";
  }
  std::string path;
  uint16_t code = env.TempFile("TZP", &path);
  if (code != 0) {
    ReportError(code, message);
    return "";
  }
  // The engine keeps file names in texts of at most 255 characters; a
  // longer one would later name another file.
  if (path.size() > kMaxName) {
    env.Erase(path);
    ReportError(err::kPathNotFound, message);
    return "";
  }
  return path;
}

uint32_t DiskFreeKB(const std::string& path) {
  plat::Env& env = plat::CurrentEnv();
  std::string p = TrimText(path);
  if (p.empty()) p = env.CurrentFolder();
  if (p.empty()) return kUnknownFree;
  if (!IsSeparator(p.back())) p += '/';
  uint64_t bytes = 0;
  if (env.DiskFree(p, &bytes) != 0) return kUnknownFree;
  // More than the 32-bit range can say answers the largest amount callers
  // compare against, not a wrapped-around small one.
  uint64_t kb = bytes / 1024;
  return kb > kUnknownFree ? kUnknownFree : static_cast<uint32_t>(kb);
}

uint32_t DriveFreeKB(int drive) {
  // There are no drive letters: drive 0 is the volume of the current
  // folder, any other number the root volume.
  return DiskFreeKB(drive == 0 ? std::string() : std::string("/"));
}

std::string ShortPathName(const std::string& path) {
  std::string p = TrimRightText(path);
  if (p.empty()) return "";
  plat::Env& env = plat::CurrentEnv();
  std::string result;
  size_t i = 0;
  if (IsSeparator(p[0])) {
    result = "/";
    while (i < p.size() && IsSeparator(p[i])) ++i;
  }
  while (i < p.size()) {
    size_t end = i;
    while (end < p.size() && !IsSeparator(p[end])) ++end;
    std::string component = p.substr(i, end - i);
    std::string name;
    if ((component.size() == 2 && component[1] == ':') || component == "." || component == "..") {
      name = component;
    } else {
      if (component.find_first_of("*?") != std::string::npos) return "";
      std::vector<plat::DirEntry> entries;
      if (env.Find(result + component, kAttrAll, &entries) != 0 || entries.empty()) return "";
      name = entries[0].name;
      for (const plat::DirEntry& e : entries)
        if (e.name == component) name = e.name;
    }
    result += name;
    i = end;
    bool separator = false;
    while (i < p.size() && IsSeparator(p[i])) {
      separator = true;
      ++i;
    }
    if (separator) result += '/';
  }
  return result;
}

}  // namespace tz
