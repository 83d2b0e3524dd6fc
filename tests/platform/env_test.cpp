// What every Env does alike, on the disc and in memory: files, directory
// search, erasing and renaming. Then the real Env's temporary files and
// free space, and the errno -> DOS code table.
#include "platform/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/doserr.h"
#include "platform/env_kinds.h"
#include "testsupport/tempdir.h"

namespace plat {
namespace {

// The TEST_P cases below take an EnvKind parameter, so every expectation in them has to hold for
// the real Env and for MemEnv alike, with paths under the same fresh temporary folder.
class EnvTest : public EnvKindTest {};
TZ_ON_EVERY_ENV(EnvTest);

// Tests that only make sense on the real disc, such as TMPDIR and free space, use this plain
// fixture, which binds env_ to RealEnv() and has its own TempDir.
class DiscEnvTest : public ::testing::Test {
 protected:
  Env& env_ = RealEnv();
  tzt::TempDir dir_;
};

// Write moves the position to 5. WriteAt(10) then extends the file to 11 bytes with zeros at 5..9.
// ReadAt(8) asks for 16 bytes but gets only bytes 8..10.
TEST_P(EnvTest, ReadWriteSeekSizeTruncate) {
  std::unique_ptr<File> f;
  ASSERT_EQ(env().Create(dir_ / "t.dbf", 18, &f), kOk);
  ASSERT_EQ(f->Write("hello", 5), kOk);
  EXPECT_EQ(f->Tell(), 5u);
  ASSERT_EQ(f->WriteAt(10, "!", 1), kOk);  // a gap beyond the end reads as zeros
  uint64_t size = 0;
  ASSERT_EQ(f->Size(&size), kOk);
  EXPECT_EQ(size, 11u);
  // Get reads around the File, through the fixture, so the written bytes must already be visible
  // outside before any Flush.
  EXPECT_EQ(Get(dir_ / "t.dbf"), std::string("hello\0\0\0\0\0!", 11));

  char buf[16] = {};
  // got starts at 99, so a read that did not set it would show up.
  size_t got = 99;
  ASSERT_EQ(f->ReadAt(8, buf, sizeof buf, &got), kOk);  // short read at the end is no error
  EXPECT_EQ(got, 3u);
  // ReadAt also moves this File's position to the end of what it read (8 + 3 = 11), so the
  // following Read starts at the end and gets 0 bytes.
  EXPECT_EQ(f->Tell(), 11u);
  ASSERT_EQ(f->Read(buf, sizeof buf, &got), kOk);
  EXPECT_EQ(got, 0u);
  // Even a read far past the end is kOk with 0 bytes, not an error.
  ASSERT_EQ(f->ReadAt(100, buf, sizeof buf, &got), kOk);
  EXPECT_EQ(got, 0u);

  // Cuts "hello..." down to "hel", and Size must follow.
  ASSERT_EQ(f->Truncate(3), kOk);
  ASSERT_EQ(f->Size(&size), kOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(f->Flush(), kOk);
  // An offset of 2^63, one past the largest signed 64-bit value, is refused with kErrSeek.
  EXPECT_EQ(f->Seek(uint64_t{1} << 63), kErrSeek);
  // A zero-length write with a null buffer succeeds.
  EXPECT_EQ(f->Write(nullptr, 0), kOk);
}

// A write through one File is visible to a second File on the same path with no flush.
// "0123456789" with "AB" at 4 becomes "0123AB6789", so b reads "3AB6" from offset 3.
TEST_P(EnvTest, EveryWriteIsSeenAtOnceByOtherOpens) {
  Put(dir_ / "t.dbf", "0123456789");
  std::unique_ptr<File> a, b;
  ASSERT_EQ(env().Open(dir_ / "t.dbf", 66, &a), kOk);
  ASSERT_EQ(env().Open(dir_ / "t.dbf", 66, &b), kOk);
  ASSERT_EQ(a->WriteAt(4, "AB", 2), kOk);
  char buf[4];
  size_t got = 0;
  ASSERT_EQ(b->ReadAt(3, buf, 4, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "3AB6");
  EXPECT_EQ(b->Tell(), 7u);  // each File keeps its own position
  // a's position is 4 + 2 = 6 after its WriteAt.
  EXPECT_EQ(a->Tell(), 6u);
}

// Rights come from the mode given at Open: r may not Write or Truncate, and the write-only w may
// not Read.
TEST_P(EnvTest, AccessFollowsTheOpenMode) {
  Put(dir_ / "t.dbf", "abc");
  std::unique_ptr<File> r, w;
  ASSERT_EQ(env().Open(dir_ / "t.dbf", 64, &r), kOk);
  ASSERT_EQ(env().Open(dir_ / "t.dbf", kAccessWrite | kShareDenyNone, &w), kOk);
  char c;
  size_t got = 7;
  EXPECT_EQ(r->Write("x", 1), kErrAccessDenied);
  EXPECT_EQ(r->Truncate(0), kErrAccessDenied);
  EXPECT_EQ(w->Read(&c, 1, &got), kErrAccessDenied);
  // got started at 7, so a refused read must still report 0 bytes.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(w->Write("x", 1), kOk);
  // w wrote at position 0, replacing only the 'a'.
  EXPECT_EQ(Get(dir_ / "t.dbf"), "xbc");
}

// A missing file gives kErrFileNotFound, and a missing folder on the way gives kErrPathNotFound. A
// folder opened as a file gives kErrAccessDenied. An empty name and a name with an embedded NUL
// both count as not found.
TEST_P(EnvTest, OpenFailures) {
  Folder(dir_ / "sub");
  struct Case {
    std::string path;
    uint16_t expected;
  };
  const Case cases[] = {
      {dir_ / "missing.dbf", kErrFileNotFound},
      {dir_ / "nofolder/zav.dbf", kErrPathNotFound},
      {dir_ / "sub", kErrAccessDenied},
      {"", kErrFileNotFound},
      {dir_ / std::string("a\0b", 3), kErrFileNotFound},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    EXPECT_EQ(env().Open(c.path, 64, &f), c.expected) << c.path;
    // No failed Open may hand out a File.
    EXPECT_EQ(f, nullptr);
  }
  // Create reports the same codes as Open for a missing folder and for a name that is a folder.
  std::unique_ptr<File> f;
  EXPECT_EQ(env().Create(dir_ / "nofolder/zav.dbf", 66, &f), kErrPathNotFound);
  EXPECT_EQ(env().Create(dir_ / "sub", 66, &f), kErrAccessDenied);
}

TEST_P(EnvTest, FindWithPatternsAndMasks) {
  Put(dir_ / "zav.dbf", "12345");
  Put(dir_ / "FOTKY.DBF", "1");
  Put(dir_ / "readme", "");
  Put(dir_ / ".hidden", "");
  Put(dir_ / "ro.txt", "");
  ReadOnly(dir_ / "ro.txt");
  Folder(dir_ / "Pics");

  struct Case {
    std::string pattern;
    uint8_t mask;
    uint16_t rc;
    std::vector<std::string> names;
  };
  // Names come back sorted by byte value ('.' before capitals before lower case). Matching ignores
  // case, and "*.*" matches names with no dot, like "*". A mask of 0 still lists the read-only
  // file, while .hidden and Pics appear only in the rows whose mask admits them. A pattern that
  // matches nothing gives kErrFileNotFound.
  const Case cases[] = {
      {"*.*", 0, kOk, {"FOTKY.DBF", "readme", "ro.txt", "zav.dbf"}},
      {"*.*", 39, kOk, {".hidden", "FOTKY.DBF", "readme", "ro.txt", "zav.dbf"}},
      {"*.*", kAttrDirectory, kOk, {"FOTKY.DBF", "Pics", "readme", "ro.txt", "zav.dbf"}},
      {"*.*", kAttrHidden, kOk, {".hidden", "FOTKY.DBF", "readme", "ro.txt", "zav.dbf"}},
      {"*", 63, kOk, {".hidden", "FOTKY.DBF", "Pics", "readme", "ro.txt", "zav.dbf"}},
      {"*.dbf", 32, kOk, {"FOTKY.DBF", "zav.dbf"}},
      {"pics", 63, kOk, {"Pics"}},
      {"pics", 39, kErrFileNotFound, {}},
      {"*.mdx", 63, kErrFileNotFound, {}},
      {"", 63, kErrFileNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " mask " + std::to_string(c.mask));
    // found is seeded with a stale entry, so each row proves that Find empties the vector first,
    // also when it fails.
    std::vector<DirEntry> found = {DirEntry{"stale", 0, 0}};
    EXPECT_EQ(env().Find(dir_ / c.pattern, c.mask, &found), c.rc);
    std::vector<std::string> names;
    for (const DirEntry& e : found) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
  }

  std::vector<DirEntry> found;
  // A second pass checks each entry against the set-up: 5 bytes for zav.dbf, 1 for FOTKY.DBF, 0
  // for the rest. Each attribute bit is set on exactly the one entry made that way.
  ASSERT_EQ(env().Find(dir_ / "*", 63, &found), kOk);
  for (const DirEntry& e : found) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.size, e.name == "zav.dbf" ? 5u : e.name == "FOTKY.DBF" ? 1u : 0u);
    EXPECT_EQ((e.attr & kAttrDirectory) != 0, e.name == "Pics");
    EXPECT_EQ((e.attr & kAttrHidden) != 0, e.name == ".hidden");
    EXPECT_EQ((e.attr & kAttrReadOnly) != 0, e.name == "ro.txt");
  }
  // A missing folder in the pattern gives kErrPathNotFound rather than kErrFileNotFound, and found
  // is still emptied.
  EXPECT_EQ(env().Find(dir_ / "nofolder/*.*", 63, &found), kErrPathNotFound);
  EXPECT_TRUE(found.empty());
}

TEST_F(DiscEnvTest, TempFilesAreNewEmptyAndUnique) {
  // setenv changes the whole process, so the old TMPDIR is kept and put back at the end for later
  // tests.
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  // TempFolder follows TMPDIR and ends in a slash.
  EXPECT_EQ(env_.TempFolder(), dir_.path() + "/");
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string path;
    ASSERT_EQ(env_.TempFile("TZP", &path), kOk);
    std::string folder, name;
    SplitPath(path, &folder, &name);
    EXPECT_EQ(folder, dir_.path() + "/");
    // 13 = "TZP" (3) + six more characters + ".TMP" (4), which is why ".TMP" starts at index 9.
    EXPECT_EQ(name.size(), 13u) << name;
    EXPECT_EQ(name.substr(0, 3), "TZP");
    EXPECT_EQ(name.substr(9), ".TMP");
    // Each name is handed back as an existing, empty file.
    EXPECT_TRUE(env_.Exists(path));
    EXPECT_EQ(tzt::ReadFileBytes(path), "");
    names.insert(path);
  }
  // All 20 paths differ.
  EXPECT_EQ(names.size(), 20u);
  std::string path = "x";
  // A prefix that carries a folder part is refused, and the out path is cleared from "x" to "".
  EXPECT_EQ(env_.TempFile("../TZP", &path), kErrPathNotFound);
  EXPECT_EQ(path, "");
  ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  // TMPDIR naming a missing folder also gives kErrPathNotFound.
  EXPECT_EQ(env_.TempFile("TZP", &path), kErrPathNotFound);
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(DiscEnvTest, DiskFree) {
  uint64_t bytes = 0;
  // DiskFree takes a folder ending in a slash; an empty string is accepted as well.
  EXPECT_EQ(env_.DiskFree(dir_.path() + "/", &bytes), kOk);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(env_.DiskFree("", &bytes), kOk);
  EXPECT_EQ(env_.DiskFree(dir_ / "missing/", &bytes), kErrPathNotFound);
}

TEST_P(EnvTest, EraseAndRename) {
  Folder(dir_ / "sub");
  Put(dir_ / "a.dbf", "A");
  Put(dir_ / "b.dbf", "B");
  // Renaming never replaces a file, also one whose name differs in case.
  EXPECT_EQ(env().Rename(dir_ / "a.dbf", dir_ / "b.dbf"), kErrAccessDenied);
  EXPECT_EQ(env().Rename(dir_ / "a.dbf", dir_ / "B.DBF"), kErrAccessDenied);
  // Both refused renames left b.dbf untouched.
  EXPECT_EQ(Get(dir_ / "b.dbf"), "B");
  // A change of letter case alone is a rename.
  EXPECT_EQ(env().Rename(dir_ / "a.dbf", dir_ / "A.DBF"), kOk);
  EXPECT_EQ(Get(dir_ / "A.DBF"), "A");
  // Rename also moves a file into another folder.
  EXPECT_EQ(env().Rename(dir_ / "A.DBF", dir_ / "sub/c.dbf"), kOk);
  EXPECT_EQ(Get(dir_ / "sub/c.dbf"), "A");
  // A missing source gives kErrFileNotFound, and a missing target folder gives kErrPathNotFound.
  EXPECT_EQ(env().Rename(dir_ / "missing", dir_ / "x"), kErrFileNotFound);
  EXPECT_EQ(env().Rename(dir_ / "b.dbf", dir_ / "nofolder/x"), kErrPathNotFound);

  EXPECT_EQ(env().Erase(dir_ / "b.dbf"), kOk);
  EXPECT_FALSE(env().Exists(dir_ / "b.dbf"));
  // A second erase of the same name finds nothing.
  EXPECT_EQ(env().Erase(dir_ / "b.dbf"), kErrFileNotFound);
  EXPECT_EQ(env().Erase(dir_ / "nofolder/b.dbf"), kErrPathNotFound);
  // Erase refuses a folder with kErrAccessDenied and leaves it in place.
  EXPECT_EQ(env().Erase(dir_ / "sub"), kErrAccessDenied);
  EXPECT_TRUE(env().Exists(dir_ / "sub"));
}

// DosError picks the code from the errno and the operation together. EIO becomes a read error for
// reads, a write error for writes and kErrGeneralFailure for opens. EACCES and EAGAIN become
// kErrLockViolation only for locks, and EINVAL becomes kErrSeek only for seeks. 0 gives kOk, and
// an unknown value such as -1 gives kErrGeneralFailure.
TEST(DosErrorTest, Table) {
  struct Case {
    int err;
    Op op;
    uint16_t code;
  };
  const Case cases[] = {
      {0, Op::kOther, kOk},
      {ENOENT, Op::kOpen, kErrFileNotFound},
      {ENOTDIR, Op::kOpen, kErrPathNotFound},
      {ENAMETOOLONG, Op::kOpen, kErrPathNotFound},
      {EMFILE, Op::kOpen, kErrTooManyOpenFiles},
      {ENFILE, Op::kOpen, kErrTooManyOpenFiles},
      {EACCES, Op::kOpen, kErrAccessDenied},
      {EPERM, Op::kOther, kErrAccessDenied},
      {EISDIR, Op::kOpen, kErrAccessDenied},
      {EBADF, Op::kRead, kErrInvalidHandle},
      {ENOMEM, Op::kOther, kErrNotEnoughMemory},
      {EROFS, Op::kOpen, kErrWriteProtected},
      {ENOSPC, Op::kWrite, kErrDiskWrite},
      {EDQUOT, Op::kWrite, kErrDiskWrite},
      {EFBIG, Op::kWrite, kErrDiskWrite},
      {EIO, Op::kRead, kErrDiskRead},
      {EIO, Op::kWrite, kErrDiskWrite},
      {EIO, Op::kOpen, kErrGeneralFailure},
      {EAGAIN, Op::kLock, kErrLockViolation},
      {EACCES, Op::kLock, kErrLockViolation},
      {EAGAIN, Op::kRead, kErrGeneralFailure},
      {ENOLCK, Op::kLock, kErrShareBufferOverflow},
      {EXDEV, Op::kOther, kErrNotSameDevice},
      {ETXTBSY, Op::kOpen, kErrSharingViolation},
      {EINVAL, Op::kSeek, kErrSeek},
      {EINVAL, Op::kOther, kErrGeneralFailure},
      {EPIPE, Op::kWrite, kErrGeneralFailure},
      {-1, Op::kOther, kErrGeneralFailure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosError(c.err, c.op), c.code) << "errno " << c.err;
  }
}

}  // namespace
}  // namespace plat
