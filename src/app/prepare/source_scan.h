// SourcePicture, ScanSource and PlanPictures: the photographer's folders as
// the disc will hold them. SOURCE holds one folder per event; below it the
// pictures lie directly or in one level of place folders. Hidden entries
// are skipped and only files named .jpg or .jpeg (any letter case) count.
// Planning orders the pictures (events, place folders, file names, in
// Czech order), checks that every name can be written in the tables' code
// pages, and gives each picture its picname.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app::prepare {

struct SourcePicture {
  std::string rel;           // path below SOURCE, UTF-8: event/[place/]file
  std::string event;         // folder names and file name, UTF-8
  std::string place_folder;  // empty for a picture directly in its event
  std::string file;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  // Filled in by PlanPictures: ANSI texts for the tables.
  std::string action;        // the event's name
  std::string folder_place;  // the place folder's name
  std::string picname;
  std::string rename_reason;  // why the picname is not the file's name
};

// Lists SOURCE; false with *error when SOURCE cannot be listed. Folders or
// files below it that cannot be listed are reported in *problems (UTF-8).
bool ScanSource(const std::string& source, std::vector<SourcePicture>* pictures,
                std::vector<std::string>* problems, std::string* error);

// Whether a file name is a picture's by its extension.
bool IsPictureName(const std::string& name);

// Whether text can be written in the ANSI and the OEM code page of the
// tables; *ansi receives the ANSI form.
bool Spellable(const std::string& utf8, std::string* ansi);

// Orders pictures and names them. Answers the names (UTF-8, one a line's
// worth each) that refuse the whole run: names that cannot be written in
// the code pages, event names too long for the table's action field or
// differing only in letter case. Empty when the plan holds.
std::vector<std::string> PlanPictures(std::vector<SourcePicture>* pictures);

inline constexpr size_t kPicnameWidth = 10;
inline constexpr size_t kActionWidth = 12;
inline constexpr size_t kPlaceWidth = 18;
inline constexpr size_t kNumsWidth = 35;

}  // namespace app::prepare
