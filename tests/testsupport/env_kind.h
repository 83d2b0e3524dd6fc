// The two file systems that tests of the engine and of the platform layer
// run on alike: the disc (the real Env) and memory (MemEnv). A suite takes
// the kind as its parameter; the name shows in the test's name.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tzt {

enum class EnvKind { kDisc, kMemory };

inline std::string EnvKindName(const testing::TestParamInfo<EnvKind>& info) {
  return info.param == EnvKind::kDisc ? "Disc" : "Memory";
}

}  // namespace tzt

// Runs every TEST_P of suite on both kinds.
#define TZ_ON_EVERY_ENV(suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(Envs, suite,                                                  \
                           ::testing::Values(::tzt::EnvKind::kDisc, ::tzt::EnvKind::kMemory), \
                           ::tzt::EnvKindName)
