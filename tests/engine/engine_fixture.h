// A fresh engine for every table test: started up, immediate error handling
// off (failures are read from ErrorCode and the message), a fixed date for
// byte-exact headers, the 852/1250 code pages, date style 0, and a temporary
// folder. Also a builder for table files written byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "platform/locale.h"
#include "platform/memenv.h"
#include "platform/ui.h"
#include "support/date_style.h"
#include "testsupport/env_kind.h"
#include "testsupport/tempdir.h"

namespace tzt {

// 15 March 2026: header date bytes 126, 3, 15.
constexpr plat::Ymd kToday{2026, 3, 15};

struct FieldSpec {
  std::string name;
  char type;
  int len;
  int dec = 0;
};

inline void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}

// A dBASE III header (version, date bytes 1..3 zero unless given, count,
// header length 32 * fields + 33, record length from the fields) followed
// by the records (each with its deletion flag) and, when marker is set, one
// 0x1A.
inline std::string Dbf3(const std::vector<FieldSpec>& fields,
                        const std::vector<std::string>& records, uint8_t version = 3,
                        bool marker = true, int32_t count = -1) {
  const size_t hl = 32 * fields.size() + 33;
  std::string s(hl, '\0');
  s[0] = static_cast<char>(version);
  s[1] = 100;
  s[2] = 1;
  s[3] = 2;
  Put32(s, 4, count < 0 ? static_cast<uint32_t>(records.size()) : static_cast<uint32_t>(count));
  Put16(s, 8, static_cast<uint32_t>(hl));
  uint32_t rl = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    std::memcpy(&s[32 + 32 * i], f.name.data(), std::min<size_t>(f.name.size(), 10));
    s[32 + 32 * i + 11] = f.type;
    s[32 + 32 * i + 16] = static_cast<char>(f.len);
    s[32 + 32 * i + 17] = static_cast<char>(f.dec);
    rl += static_cast<uint32_t>(f.len);
  }
  Put16(s, 10, rl);
  s[hl - 1] = 0x0D;
  for (const std::string& r : records) s += r;
  if (marker) s += '\x1A';
  return s;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnMemoryDisc()) {
      // The same folder name in memory: messages and paths read alike.
      mem_.MakeFolder(dir_.path());
      plat::SetEnv(&mem_);
    }
    plat::SetUi(&ui_);
    plat::SetTodayProvider([] { return kToday; });
    StartEngine();
    tz::SetErrorHandling(false);
    // A report that slips through with handling on raises instead of ending
    // the test program.
    tz::SetRaiseErrors(true);
    plat::InitCodePages({852, 1250});
    tz::FixCenturyWindow();
    tz::SetFourDigitYear(false);
    tz::SetDateStyle(0);
  }
  void TearDown() override {
    tz::SetErrorHandling(false);
    StopEngine();
    plat::SetEnv(nullptr);
    plat::SetTodayProvider(nullptr);
    plat::ResetShortDateFormat();
    plat::SetUi(nullptr);
    tz::SetShutdownProc(nullptr);
    tz::InitErrorState();
  }

  // The units a test program starts: the engine alone here; fixtures of the
  // layers above start a whole engine session.
  virtual void StartEngine() { tz::engine::EngineStartup(); }
  virtual void StopEngine() { tz::engine::EngineShutdown(); }

  // Whether the test runs on the in-memory Env (see EngineEveryEnvTest).
  virtual bool OnMemoryDisc() const { return false; }

  std::string Path(const std::string& name) const { return dir_ / name; }
  // Whole files of the test's folder, on whichever disc the test runs.
  std::string Write(const std::string& name, const std::string& bytes) {
    if (OnMemoryDisc()) {
      mem_.PutFile(Path(name), bytes);
    } else {
      WriteFileBytes(Path(name), bytes);
    }
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    std::string bytes;
    if (OnMemoryDisc()) {
      mem_.GetFile(Path(name), &bytes);
    } else {
      bytes = ReadFileBytes(Path(name));
    }
    return bytes;
  }

  // Expects the last report to be code with exactly this message.
  static void ExpectError(uint16_t code, const std::string& message) {
    EXPECT_EQ(tz::ErrorCode(), code);
    EXPECT_EQ(tz::ErrorMessage(), message);
  }

  // The quoted database text of navigation messages.
  static std::string Db(const std::string& path) { return "Database \"" + path + "\""; }

  plat::RecordingUi ui_;
  TempDir dir_;
  plat::MemEnv mem_;
};

// Engine tests that run once on the disc and once on the in-memory Env:
// TEST_P and TZ_ON_EVERY_ENV(suite).
class EngineEveryEnvTest : public EngineTest, public ::testing::WithParamInterface<EnvKind> {
 protected:
  bool OnMemoryDisc() const override { return GetParam() == EnvKind::kMemory; }
};

}  // namespace tzt
