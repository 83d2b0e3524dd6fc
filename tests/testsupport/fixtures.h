// Files made by other programs (the fixtures folder beside the clone,
// `../shared/fixtures`), as one test uses them: each test works on its own
// copies in its own temporary folder, so that it may open them exclusively
// (or even change them) while other tests run at the same time.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "testsupport/tempdir.h"

#ifndef TZ_FIXTURES_DIR
#error "test programs are built with TZ_FIXTURES_DIR"
#endif

namespace tzt {

// The shared fixtures folder (read only: never open a file there).
inline std::string FixturesDir() { return TZ_FIXTURES_DIR; }

// Whether the fixtures folder is there; tests that need it skip without.
inline bool HaveFixtures() {
  struct stat st;
  return ::stat(TZ_FIXTURES_DIR, &st) == 0 && S_ISDIR(st.st_mode);
}

// Private copies of fixtures for one test, removed with the object.
class FixtureFiles {
 public:
  // The path of this test's copy of fixture `name` ("dbf-gem/dbase_83.dbf"),
  // made on first use together with the files beside it that share its
  // stem in any letter case (its memo and index files), under the same
  // folder names. The copy's path even when the fixture is missing (it
  // then does not exist).
  std::string Path(const std::string& name) {
    auto it = copied_.find(name);
    if (it != copied_.end()) return it->second;
    std::string folder, file;
    plat::SplitPath(name, &folder, &file);
    const std::string target = dir_ / folder;
    ::mkdir(target.c_str(), 0755);
    const std::string stem = file.substr(0, file.rfind('.'));
    std::vector<plat::DirEntry> companions;
    plat::RealEnv().Find(FixturesDir() + "/" + folder + stem + ".*", 0, &companions);
    for (const plat::DirEntry& e : companions) {
      const std::string to = target + e.name;
      struct stat st;
      if (::stat(to.c_str(), &st) != 0)
        WriteFileBytes(to, ReadFileBytes(FixturesDir() + "/" + folder + e.name));
    }
    return copied_[name] = target + file;
  }
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::map<std::string, std::string> copied_;
};

}  // namespace tzt
