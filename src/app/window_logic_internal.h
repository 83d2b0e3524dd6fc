// The working state of one search of the main window, shared by the files
// of the window unit.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/file_probe.h"
#include "app/window_logic.h"

namespace app {

// The fields and scratch texts of one search, looked up once per search.
struct Form1Logic::SearchFields {
  tz::dataset::DataField *picname = nullptr, *action = nullptr, *place = nullptr, *nums = nullptr;
  tz::dataset::DataField *c = nullptr, *jmeno = nullptr, *prijm = nullptr, *prezd = nullptr,
                         *mesto = nullptr, *typvozu = nullptr;
  std::string t_picname, t_action, t_place, t_nums;
  std::string r_c, r_jmeno, r_prijm, r_prezd, r_mesto, r_typvozu;
  std::string folder, file;
  std::string note;  // the not-found note, in the ANSI code page
  std::vector<std::string_view> numbers;
  std::vector<std::string_view> crew_numbers;  // of the photo whose block is written
  std::string key;                             // the start number looked up
  PictureProbe pictures;
  // The crew line of each racer record met, by record number.
  struct Crew {
    std::string number;  // trimmed
    std::string line;    // page text, without the "<br>" before it
  };
  std::unordered_map<int, Crew> crews;
};

}  // namespace app
