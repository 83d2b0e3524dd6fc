// Writes a dBASE III table of character fields straight in the file format,
// fast enough for the million-record tables of the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct CharField {
  const char* name;
  uint8_t len;
};

// fill(i, record) fills record i (from 0): record holds the record's bytes,
// blanks on entry, the deletion flag at [0] and the fields from [1] on.
template <typename Fill>
bool WriteCharTable(const std::string& path, const std::vector<CharField>& fields,
                    uint32_t records, Fill fill) {
  const uint16_t header_len = static_cast<uint16_t>(32 + 32 * fields.size() + 1);
  uint16_t rec_len = 1;
  for (const CharField& f : fields) rec_len = static_cast<uint16_t>(rec_len + f.len);
  std::vector<uint8_t> header(header_len, 0);
  header[0] = 3;
  header[1] = 126, header[2] = 3, header[3] = 15;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(records >> (8 * i));
  header[8] = static_cast<uint8_t>(header_len), header[9] = static_cast<uint8_t>(header_len >> 8);
  header[10] = static_cast<uint8_t>(rec_len), header[11] = static_cast<uint8_t>(rec_len >> 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &header[32 + 32 * i];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = 'C';
    d[16] = fields[i].len;
  }
  header[header_len - 1] = 0x0D;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(header.data(), 1, header.size(), f);
  std::vector<char> rec(rec_len);
  for (uint32_t i = 0; i < records; ++i) {
    std::memset(rec.data(), ' ', rec_len);
    fill(i, rec.data());
    std::fwrite(rec.data(), 1, rec_len, f);
  }
  std::fputc(0x1A, f);
  return std::fclose(f) == 0;
}

// Copies text into a field of length len at p, cut to the field.
inline void PutText(char* p, const std::string& text, size_t len) {
  std::memcpy(p, text.data(), std::min(text.size(), len));
}

}  // namespace bench
