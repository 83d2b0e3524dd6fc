// Writes a photo table of the demo's layout (picname C10, action C12,
// place C18, nums C35) with the given number of records straight in the
// file format, fast enough for a million records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

inline void PutLe16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

inline bool WritePhotoTable(const std::string& path, uint32_t records) {
  struct F { const char* name; uint8_t len; } fields[] = {
      {"PICNAME", 10}, {"ACTION", 12}, {"PLACE", 18}, {"NUMS", 35}};
  const uint16_t header_len = 32 + 32 * 4 + 1;
  const uint16_t rec_len = 1 + 10 + 12 + 18 + 35;
  std::vector<uint8_t> header(header_len, 0);
  header[0] = 3;
  header[1] = 126, header[2] = 12, header[3] = 16;
  PutLe32(&header[4], records);
  PutLe16(&header[8], header_len);
  PutLe16(&header[10], rec_len);
  for (int i = 0; i < 4; ++i) {
    uint8_t* d = &header[32 + 32 * i];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = 'C';
    d[16] = fields[i].len;
  }
  header[header_len - 1] = 0x0D;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(header.data(), 1, header.size(), f);
  static const char* actions[] = {"RZ1", "RZ2", "RZ3", "servis", "start", "cil"};
  static const char* places[] = {"Horn\xA1 Lhota", "Skalka", "B\xFD" "ezov\xA0", "L\xA0zn\xD8"};
  std::vector<char> rec(rec_len);
  for (uint32_t i = 0; i < records; ++i) {
    std::memset(rec.data(), ' ', rec_len);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "f%07u", i + 1);
    std::memcpy(&rec[1], buf, n);
    const char* a = actions[i % 6];
    std::memcpy(&rec[11], a, std::strlen(a));
    const char* p = places[(i / 7) % 4];
    std::memcpy(&rec[23], p, std::strlen(p));
    n = std::snprintf(buf, sizeof buf, "%u,%u", i % 97 + 1, (i * 7) % 89 + 1);
    std::memcpy(&rec[41], buf, n);
    std::fwrite(rec.data(), 1, rec_len, f);
  }
  std::fputc(0x1A, f);
  return std::fclose(f) == 0;
}

}  // namespace bench
