// New empty memo files: the three layouts' first bytes, written when a
// table with memo fields is created or emptied. The full layouts are in
// memo_dbt3.cpp, memo_dbt4.cpp and memo_fpt.cpp.
#include <memory>
#include <string>
#include <vector>

#include "common/error_state.h"
#include "memo/memo_internal.h"
#include "platform/env.h"

namespace tz::memo {

// Creates the memo file for a new or emptied table, opened for exclusive read and write, and
// writes only the first bytes of the layout chosen by the version byte: 0x83 gives dBASE III, 0xF5
// FoxPro, any other version dBASE IV. A block size of 0 is taken as 512. Create and write failures
// are reported with caller in brackets, and the file is closed before the write's result is
// reported.
void CreateEmptyMemoFile(const std::string& file_name, uint8_t version, uint16_t block_size,
                         const std::string& caller) {
  if (block_size == 0) block_size = 512;
  std::unique_ptr<plat::File> file;
  uint16_t rc = plat::CurrentEnv().Create(file_name, plat::kModeReadWriteDenyAll, &file);
  if (rc != 0) {
    ReportError(rc, "Cannot create memo file " + file_name + " [" + caller + "]");
    return;
  }
  std::vector<uint8_t> bytes;
  if (version == 0x83) {
    // dBASE III: next free block 1 at byte 0, and the end byte at 512 that Dbt3IsNewFile
    // recognizes by the 513-byte size.
    bytes.assign(513, 0);
    bytes[0] = 1;
    bytes[512] = 0x1A;
  } else if (version == 0xF5) {
    bytes.assign(512, 0);
    // The first block after the 512-byte header, stored big-endian: with 64-byte blocks 511 / 64 +
    // 1 = 8 (offset 512); with 512-byte blocks 0 + 1 = 1.
    const uint32_t next = 511u / block_size + 1u;
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(next >> (8 * (3 - i)));
    bytes[6] = static_cast<uint8_t>(block_size >> 8);
    bytes[7] = static_cast<uint8_t>(block_size);
  } else {
    bytes.assign(24, 0);
    bytes[0] = 1;
    std::string folder, base;
    plat::SplitPath(file_name, &folder, &base);
    // Without a dot rfind gives npos and the whole base name stays; at most 8 characters reach
    // bytes 8 to 15.
    base = base.substr(0, base.rfind('.'));
    for (size_t i = 0; i < 8 && i < base.size(); ++i) bytes[8 + i] = static_cast<uint8_t>(base[i]);
    bytes[18] = 2;
    bytes[19] = 1;
    bytes[20] = static_cast<uint8_t>(block_size & 0xFF);
    bytes[21] = static_cast<uint8_t>(block_size >> 8);
  }
  rc = file->WriteAt(0, bytes.data(), bytes.size());
  file.reset();
  if (rc != 0) ReportError(rc, file_name + " [" + caller + "]");
}

}  // namespace tz::memo
