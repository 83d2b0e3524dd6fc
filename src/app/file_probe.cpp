// File tests through the engine's file system layer.
#include "app/file_probe.h"

#include <vector>

#include "platform/codepage.h"
#include "platform/env.h"

namespace app {

// An empty path fails at once; otherwise ResolveCase finds the path's letter case on disc, and
// only a successful Stat of something that is not a folder counts.
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  plat::Env& env = plat::CurrentEnv();
  plat::DirEntry entry;
  return env.Stat(env.ResolveCase(path), &entry) == 0 && (entry.attr & plat::kAttrDirectory) == 0;
}

bool PictureProbe::Exists(const std::string& folder, std::string_view name) {
  const std::unordered_set<std::string>& names = Names(folder);
  // A folder that cannot be listed, or holds no files, gives an empty set, so no lookup is made.
  if (names.empty()) return false;
  key_ = plat::AnsiUpperText(name);
  return names.count(key_) != 0;
}

const std::unordered_set<std::string>& PictureProbe::Names(const std::string& folder) {
  auto it = folders_.find(folder);
  // Each folder text is listed once and its set kept, even when empty, so files added later are
  // not seen; a trailing slash is dropped before ResolveCase and put back after it.
  if (it == folders_.end()) {
    std::unordered_set<std::string> names;
    plat::Env& env = plat::CurrentEnv();
    std::string where = folder;
    if (!where.empty() && where.back() == '/') where.pop_back();
    if (!where.empty()) where = env.ResolveCase(where) + "/";
    std::vector<plat::DirEntry> entries;
    // Plain files only: the attribute mask admits no folders.
    if (env.Find(where + "*.*", 0, &entries) == 0) {
      for (const plat::DirEntry& e : entries) names.insert(plat::AnsiUpperText(e.name));
    }
    it = folders_.emplace(folder, std::move(names)).first;
  }
  return it->second;
}

}  // namespace app
