// Writes a racer table of the demo's layout (c C5, prijm C15, jmeno C15,
// prezd C15, mesto C20, trid C8, typvozu C34) with the given number of
// records straight in the file format. Start numbers repeat (two or three
// crews share one) and are scattered over the file, so a walk in key order
// jumps around the table as it does with imported data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tablegen.h"

namespace bench {

struct RacerField {
  const char* name;
  uint8_t len;
};

inline const RacerField* RacerFields(int* count) {
  static const RacerField fields[] = {{"C", 5},      {"PRIJM", 15}, {"JMENO", 15},  {"PREZD", 15},
                                      {"MESTO", 20}, {"TRID", 8},   {"TYPVOZU", 34}};
  *count = 7;
  return fields;
}

// The start number of record i (from 0), as stored (left-aligned).
inline std::string RacerNumber(uint32_t i, uint32_t records) {
  const uint32_t distinct = records / 5 * 2 + 1;
  return std::to_string(1 + (static_cast<uint64_t>(i) * 7919) % distinct);
}

inline std::string RacerName(uint32_t i, int salt) {
  static const char* syllables[] = {"no",  "va", "ko",  "dvo", "rak", "ce", "ma",  "lik",
                                    "pro", "ha", "zka", "tur", "bek", "si", "mon", "el"};
  std::string s;
  uint32_t x = i * 2654435761u + static_cast<uint32_t>(salt) * 40503u;
  for (int k = 0; k < 3 + static_cast<int>(x % 3); ++k) {
    s += syllables[(x >> (4 * k)) & 15];
  }
  s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s.substr(0, 15);
}

inline bool WriteRacerTable(const std::string& path, uint32_t records) {
  int count = 0;
  const RacerField* fields = RacerFields(&count);
  std::vector<CharField> layout;
  for (int k = 0; k < count; ++k) layout.push_back({fields[k].name, fields[k].len});
  static const char* towns[] = {"Praha", "Brno", "Ostrava", "Plzen", "Liberec", "Olomouc"};
  static const char* classes[] = {"A1", "A2", "N3", "H4", "S1600"};
  static const char* cars[] = {"Skoda Fabia R5", "Ford Fiesta Rally2", "Citroen C3", "Lada 2107"};
  return WriteCharTable(path, layout, records, [&](uint32_t i, char* rec) {
    const std::string values[7] = {
        RacerNumber(i, records), RacerName(i, 1), RacerName(i, 2), RacerName(i, 3), towns[i % 6],
        classes[i % 5],          cars[i % 4]};
    size_t at = 1;
    for (int k = 0; k < count; ++k) {
      PutText(rec + at, values[k], fields[k].len);
      at += fields[k].len;
    }
  });
}

}  // namespace bench
