// Classes: PictureProbe.
// File tests of the window code: whether a file (not a folder) exists under
// a path, letter case ignored in every component as the engine does, so a
// disc written elsewhere (FOTKY.DBF, RALLYE/MALE/F001.JPG) is read as well.
// Paths are ANSI, relative ones taken against the working folder; all goes
// through the engine's file system layer.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace app {

bool FileExists(const std::string& path);

// The thumbnail test of one search: each picture folder is listed once, so
// a search of many photos costs one hash lookup per photo.
class PictureProbe {
 public:
  // Whether folder (ending with "/", or empty) holds the file name.
  bool Exists(const std::string& folder, std::string_view name);
  // The names of the files in folder, upper-cased by plat::AnsiUpperText:
  // name is there when the set holds its upper-cased form.
  const std::unordered_set<std::string>& Names(const std::string& folder);

 private:
  std::unordered_map<std::string, std::unordered_set<std::string>> folders_;
  std::string key_;
};

}  // namespace app
