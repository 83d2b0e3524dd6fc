// Tests that every Env must pass run on the disc (the real Env) and in
// memory (MemEnv) alike: a parameterised fixture whose set-up helpers write
// the starting files the way each kind allows. The paths are the same in
// both: below a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/memenv.h"
#include "testsupport/env_kind.h"
#include "testsupport/tempdir.h"

namespace plat {

using tzt::EnvKind;

class EnvKindTest : public ::testing::TestWithParam<EnvKind> {
 protected:
  EnvKindTest() {
    if (memory()) mem_.MakeFolder(dir_.path());
  }
  bool memory() const { return GetParam() == EnvKind::kMemory; }
  Env& env() { return memory() ? static_cast<Env&>(mem_) : RealEnv(); }

  // Starting state, written around the Env under test.
  void Put(const std::string& path, const std::string& bytes) {
    if (memory()) {
      ASSERT_EQ(mem_.PutFile(path, bytes), 0) << path;
    } else {
      tzt::WriteFileBytes(path, bytes);
    }
  }
  std::string Get(const std::string& path) {
    std::string bytes;
    if (memory()) {
      mem_.GetFile(path, &bytes);
    } else {
      bytes = tzt::ReadFileBytes(path);
    }
    return bytes;
  }
  void Folder(const std::string& path) {
    if (memory()) {
      ASSERT_EQ(mem_.MakeFolder(path), 0) << path;
    } else {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    }
  }
  void ReadOnly(const std::string& path) {
    if (memory()) {
      ASSERT_EQ(mem_.SetReadOnly(path, true), 0) << path;
    } else {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0) << path;
    }
  }

  tzt::TempDir dir_;
  MemEnv mem_;
};

}  // namespace plat
