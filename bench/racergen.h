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
  const uint16_t header_len = static_cast<uint16_t>(32 + 32 * count + 1);
  uint16_t rec_len = 1;
  for (int i = 0; i < count; ++i) rec_len = static_cast<uint16_t>(rec_len + fields[i].len);
  std::vector<uint8_t> header(header_len, 0);
  header[0] = 3;
  header[1] = 126, header[2] = 3, header[3] = 15;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(records >> (8 * i));
  header[8] = static_cast<uint8_t>(header_len), header[9] = static_cast<uint8_t>(header_len >> 8);
  header[10] = static_cast<uint8_t>(rec_len), header[11] = static_cast<uint8_t>(rec_len >> 8);
  for (int i = 0; i < count; ++i) {
    uint8_t* d = &header[32 + 32 * i];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = 'C';
    d[16] = fields[i].len;
  }
  header[header_len - 1] = 0x0D;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(header.data(), 1, header.size(), f);
  static const char* towns[] = {"Praha", "Brno", "Ostrava", "Plzen", "Liberec", "Olomouc"};
  static const char* classes[] = {"A1", "A2", "N3", "H4", "S1600"};
  static const char* cars[] = {"Skoda Fabia R5", "Ford Fiesta Rally2", "Citroen C3", "Lada 2107"};
  std::vector<char> rec(rec_len);
  for (uint32_t i = 0; i < records; ++i) {
    std::memset(rec.data(), ' ', rec_len);
    const std::string values[7] = {
        RacerNumber(i, records), RacerName(i, 1), RacerName(i, 2), RacerName(i, 3), towns[i % 6],
        classes[i % 5],          cars[i % 4]};
    size_t at = 1;
    for (int k = 0; k < count; ++k) {
      std::memcpy(&rec[at], values[k].data(), std::min<size_t>(values[k].size(), fields[k].len));
      at += fields[k].len;
    }
    std::fwrite(rec.data(), 1, rec_len, f);
  }
  std::fputc(0x1A, f);
  return std::fclose(f) == 0;
}

}  // namespace bench
