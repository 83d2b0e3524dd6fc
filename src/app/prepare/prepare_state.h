// StateEntry, ReadState, WriteState: what the last preparation of a disc
// made of each picture, kept in the hidden file DISC/.fotocd-prepare so that
// a second run redoes only pictures whose original changed and removes what
// vanished from SOURCE. The window never reads the file and the disc image
// leaves it out. A missing or damaged file only means everything is redone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace app::prepare {

inline constexpr const char* kStateFile = ".fotocd-prepare";

struct StateEntry {
  int64_t size = 0;  // of the original when it was made
  int64_t mtime_ns = 0;
  int max_size = 0;     // the --max-size it was made with
  std::string event;    // UTF-8, its folder on the disc
  std::string picname;  // ANSI
  std::vector<std::string> keywords;  // UTF-8, as read from its tags
  std::string place;                  // UTF-8
};

// Keyed by the picture's path below SOURCE (UTF-8).
using State = std::map<std::string, StateEntry>;

State ReadState(const std::string& disc);
bool WriteState(const std::string& disc, const State& state, std::string* error);

}  // namespace app::prepare
