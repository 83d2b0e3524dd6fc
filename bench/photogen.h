// Writes a photo table of the demo's layout (picname C10, action C12,
// place C18, nums C35) with the given number of records.
#pragma once

#include <string>

#include "tablegen.h"

namespace bench {

inline bool WritePhotoTable(const std::string& path, uint32_t records) {
  static const char* actions[] = {"RZ1", "RZ2", "RZ3", "servis", "start", "cil"};
  // Places with letters of the OEM code page 852.
  static const char* places[] = {"Horn\xA1 Lhota", "Skalka", "B\xFD" "ezov\xA0", "L\xA0zn\xD8"};
  return WriteCharTable(path, {{"PICNAME", 10}, {"ACTION", 12}, {"PLACE", 18}, {"NUMS", 35}},
                        records, [](uint32_t i, char* rec) {
                          char name[16];
                          std::snprintf(name, sizeof name, "f%07u", i + 1);
                          PutText(rec + 1, name, 10);
                          PutText(rec + 11, actions[i % 6], 12);
                          PutText(rec + 23, places[(i / 7) % 4], 18);
                          PutText(rec + 41,
                                  std::to_string(i % 97 + 1) + "," + std::to_string((i * 7) % 89 + 1),
                                  35);
                        });
}

}  // namespace bench
