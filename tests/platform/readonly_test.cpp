// A data disc is read-only: a user who may not write the file or its folder
// opens it for reading in every share mode, alone and beside other readers,
// and is refused (5) only where an open asks to write. Run as an
// unprivileged user in a child process, since root may write anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/doserr.h"
#include "platform/env.h"
#include "testsupport/fork.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

constexpr int kNobody = 65534;
constexpr int kNoRootDrop = 99;

// Runs fn as an unprivileged user (when started as root) in a child.
int AsUser(const std::function<int()>& fn) {
  return tzt::RunInChild([&] {
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return kNoRootDrop;
    return fn();
  });
}

TEST(ReadOnlyTest, EveryShareModeThatOnlyReadsOpens) {
  tzt::TempDir dir;
  const std::string disc = dir / "disc";
  ASSERT_EQ(::mkdir(disc.c_str(), 0755), 0);
  const std::string path = disc + "/ZAV.DBF";
  tzt::WriteFileBytes(path, "table");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(disc.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

  const int rc = AsUser([&] {
    Env& env = RealEnv();
    const int shares[] = {kShareCompat, kShareDenyAll, kShareDenyWrite, kShareDenyRead,
                          kShareDenyNone};
    for (int i = 0; i < 5; ++i) {
      std::unique_ptr<File> f;
      if (env.Open(disc + "/zav.dbf", kAccessRead | shares[i], &f) != kOk) return 10 + i;
      char buf[8];
      size_t got = 0;
      if (f->ReadAt(0, buf, sizeof buf, &got) != kOk || got != 5) return 20 + i;
      // Locks taken by a reader hold against itself as against anyone.
      if (f->Lock(0x40000000, 1) != kOk || f->Lock(0x40000000, 1) != kErrLockViolation) return 30 + i;
      if (f->Write("x", 1) != kErrAccessDenied) return 40 + i;
      std::unique_ptr<File> w;
      if (env.Open(path, kAccessReadWrite | shares[i], &w) != kErrAccessDenied) return 50 + i;
    }
    // Sharing between readers still follows the modes.
    std::unique_ptr<File> a, b, c;
    if (env.Open(path, kAccessRead | kShareDenyWrite, &a) != kOk) return 60;
    if (env.Open(path, kAccessRead | kShareDenyNone, &b) != kOk) return 61;
    if (env.Open(path, kAccessRead | kShareDenyAll, &c) != kErrSharingViolation) return 62;
    // Nothing can be made or removed in the folder.
    if (env.Create(disc + "/new.dbf", 18, &c) != kErrAccessDenied) return 70;
    a.reset();
    b.reset();
    if (env.Erase(path) != kErrAccessDenied) return 71;
    return 0;
  });
  if (rc == kNoRootDrop) GTEST_SKIP() << "cannot drop root rights here";
  EXPECT_EQ(rc, 0);
  ::chmod(disc.c_str(), 0755);
}

}  // namespace
}  // namespace plat
