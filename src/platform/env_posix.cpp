// The real Env: files on the local file system with the DOS sharing rules
// and non-waiting byte-range locks of the original platform, built on Linux
// open-file-description (OFD) locks so that they hold between processes and
// between two opens in one process alike.
//
// Sharing. Every open holds shared OFD locks on marker bytes far beyond any
// data or engine lock offset: R when it reads, W when it writes, DR when it
// denies reading, DW when it denies writing. An open first takes its own
// markers and then tests (F_OFD_GETLK) that no other open holds a marker that
// conflicts with it: reading needs DR free, writing needs DW free, denying
// reading needs R free, denying writing needs W free. Because each opener
// takes before it tests, two racing openers can at worst both be refused,
// never both admitted; a short exclusive gate byte around take-and-test keeps
// even that from happening between openers that can hold exclusive locks.
//
// Descriptors. OFD shared locks need a readable descriptor and exclusive ones
// a writable descriptor. A File opened read/write keeps all its locks on its
// one descriptor. A File opened for reading or for writing only opens a
// second, read/write descriptor of the same file that carries its markers and
// its byte-range locks and is never used for data. Where no such descriptor
// can be had (a read-only disc, a file the user may not write), the File's
// own descriptor carries them: markers are shared when it can read and
// exclusive when it cannot, and byte-range locks of a read-only File are
// shared locks. Those still exclude every read/write File and every
// exclusive lock, but not a second read-only File locking the same range of
// a file that nobody here can change anyway.
//
// Byte-range locks follow the original platform: a range overlapping one
// already held (by any File, this one included) is refused with 33, and an
// unlock must name exactly a range this File holds.
//
// Names. The engine names files in its ANSI code page; the file system
// names them in UTF-8. Every name is converted on its way to a system call
// (Native) and on its way back from a listing or the current folder
// (FromNative). Names on disc that the ANSI code page cannot spell (or that
// are not UTF-8) are left out of listings: the engine could not name them.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/codepage.h"
#include "platform/doserr.h"
#include "platform/env.h"

namespace plat {
namespace {

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(INT64_MAX);
// The share markers and the gate. Engine locks start at 0x40000000 and stay
// within a few terabytes of it; byte-range locks may not reach this area.
constexpr int64_t kShareBase = 0x7FFFFFFF00000000LL;
constexpr int64_t kMarkRead = kShareBase + 0;
constexpr int64_t kMarkWrite = kShareBase + 1;
constexpr int64_t kMarkDenyRead = kShareBase + 2;
constexpr int64_t kMarkDenyWrite = kShareBase + 3;
constexpr int64_t kGate = kShareBase + 4;
constexpr int kMarkerBytes = 4;
constexpr int kGateAttempts = 200;  // about 0.2 s; the gate is held for microseconds

// One OFD lock call; 0 or the errno.
int OfdSet(int fd, short type, int64_t start, int64_t len) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  while (::fcntl(fd, F_OFD_SETLK, &fl) == -1) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Whether an open file description other than fd's holds a lock on byte.
// Answers 0 (free), 1 (held) or -errno.
int OfdHeldByOther(int fd, int64_t start, int64_t len) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  while (::fcntl(fd, F_OFD_GETLK, &fl) == -1) {
    if (errno != EINTR) return -errno;
  }
  return fl.l_type == F_UNLCK ? 0 : 1;
}

void PauseBriefly() {
  struct timespec ts = {0, 1000000};
  ::nanosleep(&ts, nullptr);
}

// The file system's spelling of an engine name.
std::string Native(const std::string& name) { return AnsiToUtf8(name); }

// The engine's spelling of a name from the file system; false when the
// ANSI code page has no spelling for it.
bool FromNative(const std::string& native, std::string* name) { return Utf8ToAnsi(native, name); }

bool BadPath(const std::string& path) {
  return path.empty() || path.find('\0') != std::string::npos;
}

// Folder (with its "/") and name of a path; only "/" separates here.
void SplitAtSlash(const std::string& path, std::string* folder, std::string* name) {
  const size_t cut = path.rfind('/');
  *folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT says "file not found" when the folder exists and "path not found"
// when it does not, as the original platform told the two apart.
uint16_t NotFound(const std::string& path) {
  std::string folder, name;
  SplitAtSlash(path, &folder, &name);
  if (!folder.empty() && !IsDir(folder)) return kErrPathNotFound;
  return kErrFileNotFound;
}

uint16_t OpenError(int err, const std::string& path) {
  return err == ENOENT ? NotFound(path) : DosError(err, Op::kOpen);
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Whether any open (here or in another process) holds the regular file at
// path, seen through its share markers. Files we cannot open are taken as
// not held: the erase or rename that asks will meet the real obstacle.
bool HeldOpen(const std::string& path) {
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const std::string native = Native(path);
  int fd = ::open(native.c_str(), O_RDONLY | flags);
  if (fd < 0) fd = ::open(native.c_str(), O_WRONLY | flags);
  if (fd < 0) return false;
  struct stat st;
  bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              OfdHeldByOther(fd, kShareBase, kMarkerBytes) == 1;
  ::close(fd);
  return held;
}

class PosixFile : public File {
 public:
  PosixFile(std::string path, int fd, int lock_fd, int access)
      : path_(std::move(path)),
        fd_(fd),
        lock_fd_(lock_fd),
        can_read_(access != kAccessWrite),
        can_write_(access != kAccessRead) {
    // A separate lock descriptor is always read/write.
    lock_readable_ = lock_fd_ != fd_ || can_read_;
    lock_writable_ = lock_fd_ != fd_ || can_write_;
  }
  ~PosixFile() override {
    if (lock_fd_ != fd_) CloseFd(lock_fd_);
    CloseFd(fd_);
  }

  const std::string& Path() const override { return path_; }

  uint16_t Seek(uint64_t offset) override {
    if (offset > kMaxOffset) return kErrSeek;
    pos_ = offset;
    return kOk;
  }

  uint64_t Tell() const override { return pos_; }

  uint16_t Read(void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    uint16_t rc = DoRead(buf, n, &done);
    if (got) *got = done;
    return rc;
  }

  uint16_t Write(const void* buf, size_t n) override {
    if (!can_write_) return kErrAccessDenied;
    if (n == 0) return kOk;
    if (!buf) return kErrGeneralFailure;
    if (n > kMaxOffset - pos_) return kErrDiskWrite;  // the file cannot grow that far
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      size_t chunk = std::min<size_t>(n - done, 1u << 30);
      ssize_t r = ::pwrite(fd_, p + done, chunk, static_cast<off_t>(pos_ + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        pos_ += done;
        return r < 0 ? DosError(errno, Op::kWrite) : uint16_t{kErrDiskWrite};
      }
      done += static_cast<size_t>(r);
    }
    pos_ += done;
    return kOk;
  }

  uint16_t Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return DosError(errno, Op::kOther);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return kOk;
  }

  uint16_t Truncate(uint64_t size) override {
    if (!can_write_) return kErrAccessDenied;
    if (size > kMaxOffset) return kErrDiskWrite;
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return DosError(errno, Op::kWrite);
    }
    return kOk;
  }

  uint16_t Flush() override {
    if (::fsync(fd_) != 0 && errno != EINVAL) return DosError(errno, Op::kWrite);
    return kOk;
  }

  uint16_t Lock(uint64_t offset, uint64_t length) override {
    if (length == 0) return kOk;  // an empty range holds no byte
    if (offset >= static_cast<uint64_t>(kShareBase) ||
        length > static_cast<uint64_t>(kShareBase) - offset)
      return kErrGeneralFailure;
    if (OverlapsHeld(offset, length)) return kErrLockViolation;
    int err = OfdSet(lock_fd_, lock_writable_ ? F_WRLCK : F_RDLCK, static_cast<int64_t>(offset),
                     static_cast<int64_t>(length));
    if (err) return DosError(err, Op::kLock);
    held_[offset] = length;
    return kOk;
  }

  uint16_t Unlock(uint64_t offset, uint64_t length) override {
    if (length == 0) return kOk;
    auto it = held_.find(offset);
    if (it == held_.end() || it->second != length) return kErrLockViolation;
    int err = OfdSet(lock_fd_, F_UNLCK, static_cast<int64_t>(offset), static_cast<int64_t>(length));
    if (err) return DosError(err, Op::kLock);
    held_.erase(it);
    return kOk;
  }

  // Takes the share markers of an open with the given access and sharing;
  // 0, 32 for a conflict, or another code when the lock calls fail.
  uint16_t AcquireShare(int share) {
    const bool deny_read =
        share == kShareCompat || share == kShareDenyAll || share == kShareDenyRead;
    const bool deny_write =
        share == kShareCompat || share == kShareDenyAll || share == kShareDenyWrite;

    bool gated = false;
    if (lock_writable_) {
      for (int i = 0; i < kGateAttempts; ++i) {
        int err = OfdSet(lock_fd_, F_WRLCK, kGate, 1);
        if (err == 0) {
          gated = true;
          break;
        }
        if (err != EAGAIN && err != EACCES) break;  // go on without the gate: still sound
        PauseBriefly();
      }
    }

    uint16_t rc = TakeAndTest(deny_read, deny_write);
    if (gated) OfdSet(lock_fd_, F_UNLCK, kGate, 1);
    if (rc != kOk) OfdSet(lock_fd_, F_UNLCK, kShareBase, kMarkerBytes);
    return rc;
  }

 private:
  uint16_t DoRead(void* buf, size_t n, size_t* done) {
    if (!can_read_) return kErrAccessDenied;
    if (n == 0) return kOk;
    if (!buf) return kErrGeneralFailure;
    n = static_cast<size_t>(std::min<uint64_t>(n, kMaxOffset - pos_));
    char* p = static_cast<char*>(buf);
    while (*done < n) {
      size_t chunk = std::min<size_t>(n - *done, 1u << 30);
      ssize_t r = ::pread(fd_, p + *done, chunk, static_cast<off_t>(pos_ + *done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        pos_ += *done;
        return DosError(errno, Op::kRead);
      }
      if (r == 0) break;  // end of file
      *done += static_cast<size_t>(r);
    }
    pos_ += *done;
    return kOk;
  }

  uint16_t TakeAndTest(bool deny_read, bool deny_write) {
    struct Need {
      bool on;
      int64_t mine;      // the marker this open holds
      int64_t conflict;  // the marker no other open may hold
    };
    const Need needs[] = {
        {can_read_, kMarkRead, kMarkDenyRead},
        {can_write_, kMarkWrite, kMarkDenyWrite},
        {deny_read, kMarkDenyRead, kMarkRead},
        {deny_write, kMarkDenyWrite, kMarkWrite},
    };
    const short type = lock_readable_ ? F_RDLCK : F_WRLCK;
    for (const Need& n : needs) {
      if (!n.on) continue;
      int err = OfdSet(lock_fd_, type, n.mine, 1);
      if (err == EAGAIN || err == EACCES) return kErrSharingViolation;
      if (err) return DosError(err, Op::kOther);
    }
    for (const Need& n : needs) {
      if (!n.on) continue;
      int held = OfdHeldByOther(lock_fd_, n.conflict, 1);
      if (held == 1) return kErrSharingViolation;
      if (held < 0) return DosError(-held, Op::kOther);
    }
    return kOk;
  }

  bool OverlapsHeld(uint64_t offset, uint64_t length) const {
    const uint64_t end = offset + length;  // no overflow: checked against kShareBase
    auto it = held_.lower_bound(offset);
    if (it != held_.end() && it->first < end) return true;
    if (it != held_.begin()) {
      --it;
      if (it->first + it->second > offset) return true;
    }
    return false;
  }

  std::string path_;
  int fd_;
  int lock_fd_;
  bool can_read_;
  bool can_write_;
  bool lock_readable_ = false;
  bool lock_writable_ = false;
  uint64_t pos_ = 0;
  std::map<uint64_t, uint64_t> held_;  // this File's locked ranges: offset -> length
};

// Opens path (already resolved) with the access and sharing given; create
// makes the file when it is missing and empties it once the sharing check
// has let this open in (a refused create leaves the file untouched).
uint16_t OpenFile(const std::string& path, int access, int share, bool create,
                  std::unique_ptr<File>* out) {
  const int base = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no hang on a FIFO by that name
  const int acc = access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
  const std::string native_path = Native(path);
  const char* native = native_path.c_str();
  int fd = -1;
  bool created = false;
  if (create) {
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      fd = ::open(native, acc | base | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST) return OpenError(errno, path);
      fd = ::open(native, acc | base);
      if (fd < 0 && errno != ENOENT) return OpenError(errno, path);
    }
    if (fd < 0) return kErrAccessDenied;
  } else {
    fd = ::open(native, acc | base);
    if (fd < 0) return OpenError(errno, path);
  }

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    CloseFd(fd);
    return DosError(err, Op::kOpen);
  }
  if (!S_ISREG(st.st_mode)) {
    CloseFd(fd);
    return kErrAccessDenied;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  int lock_fd = fd;
  if (access != kAccessReadWrite) {
    int second = ::open(native, O_RDWR | base);
    struct stat st2;
    if (second >= 0 && ::fstat(second, &st2) == 0 && st2.st_dev == st.st_dev &&
        st2.st_ino == st.st_ino) {
      lock_fd = second;
    } else {
      CloseFd(second);
    }
  }

  auto file = std::make_unique<PosixFile>(path, fd, lock_fd, access);
  if (uint16_t rc = file->AcquireShare(share)) return rc;
  if (create && !created) {
    if (uint16_t rc = file->Truncate(0)) return rc;
  }
  *out = std::move(file);
  return kOk;
}

bool ValidShare(int share) { return share <= kShareDenyNone; }

class PosixEnv : public Env {
 public:
  uint16_t Open(const std::string& path, int mode, std::unique_ptr<File>* out) override {
    if (!out) return kErrGeneralFailure;
    const int access = mode & 3;
    const int share = mode & 0x70;
    if (access == 3 || !ValidShare(share)) return kErrInvalidAccessCode;
    if (BadPath(path)) return kErrFileNotFound;
    return OpenFile(ResolveCase(path), access, share, false, out);
  }

  uint16_t Create(const std::string& path, int mode, std::unique_ptr<File>* out) override {
    if (!out) return kErrGeneralFailure;
    const int share = mode & 0x70;
    if (!ValidShare(share)) return kErrInvalidAccessCode;
    if (BadPath(path)) return kErrPathNotFound;
    return OpenFile(ResolveForCreate(path), kAccessReadWrite, share, true, out);
  }

  uint16_t Erase(const std::string& path) override {
    if (BadPath(path)) return kErrFileNotFound;
    const std::string p = ResolveCase(path);
    struct stat st;
    if (::lstat(Native(p).c_str(), &st) != 0) return OpenError(errno, p);
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (S_ISREG(st.st_mode) && HeldOpen(p)) return kErrSharingViolation;
    if (::unlink(Native(p).c_str()) != 0) return OpenError(errno, p);
    return kOk;
  }

  uint16_t Rename(const std::string& from, const std::string& to) override {
    if (BadPath(from)) return kErrFileNotFound;
    if (BadPath(to)) return kErrPathNotFound;
    const std::string src = ResolveCase(from);
    struct stat st;
    if (::lstat(Native(src).c_str(), &st) != 0) return OpenError(errno, src);
    if (S_ISREG(st.st_mode) && HeldOpen(src)) return kErrSharingViolation;
    std::string folder, name;
    SplitAtSlash(to, &folder, &name);
    const std::string rfolder = folder.empty() ? folder : ResolveCase(folder);
    const std::string dst = rfolder + name;
    // Like the original platform, never replace an existing name; a change
    // of letter case alone renames the file onto its own name.
    const std::string existing = ResolveCase(dst);
    struct stat st2;
    if (::lstat(Native(existing).c_str(), &st2) == 0) {
      if (st2.st_dev != st.st_dev || st2.st_ino != st.st_ino) return kErrAccessDenied;
      if (existing == dst && dst == src) return kOk;
    }
    const std::string nsrc = Native(src), ndst = Native(dst);
    if (::renameat2(AT_FDCWD, nsrc.c_str(), AT_FDCWD, ndst.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse to replace; the test above did.
        if (::rename(nsrc.c_str(), ndst.c_str()) == 0) return kOk;
        err = errno;
      }
      if (err == EEXIST) return kErrAccessDenied;
      return OpenError(err, dst);
    }
    return kOk;
  }

  uint16_t Replace(const std::string& from, const std::string& to) override {
    if (BadPath(from)) return kErrFileNotFound;
    if (BadPath(to)) return kErrPathNotFound;
    const std::string src = ResolveCase(from), dst = ResolveCase(to);
    struct stat st;
    if (::lstat(Native(src).c_str(), &st) != 0) return OpenError(errno, src);
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (HeldOpen(src) || HeldOpen(dst)) return kErrSharingViolation;
    if (::rename(Native(src).c_str(), Native(dst).c_str()) != 0) return OpenError(errno, dst);
    // The rename is durable once the folder that holds the new name is.
    std::string folder, name;
    SplitAtSlash(dst, &folder, &name);
    const int fd = ::open(Native(folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosError(errno, Op::kWrite);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) return DosError(err, Op::kWrite);
    return kOk;
  }

  uint16_t CreateFolder(const std::string& path) override {
    if (BadPath(path)) return kErrPathNotFound;
    if (::mkdir(Native(path).c_str(), 0755) != 0) {
      if (errno == EEXIST) return kErrAccessDenied;
      return OpenError(errno, path);
    }
    return kOk;
  }

  uint16_t RemoveFolder(const std::string& path) override {
    if (BadPath(path)) return kErrPathNotFound;
    if (::rmdir(Native(ResolveCase(path)).c_str()) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return kErrPathNotFound;
      return kErrAccessDenied;
    }
    return kOk;
  }

  uint16_t Stat(const std::string& path, DirEntry* out) override {
    if (!out) return kErrGeneralFailure;
    if (BadPath(path)) return kErrFileNotFound;
    const std::string native = Native(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 && ::lstat(native.c_str(), &st) != 0)
      return OpenError(errno, path);
    std::string folder;
    SplitAtSlash(path, &folder, &out->name);
    out->size = 0;
    if (S_ISDIR(st.st_mode)) {
      out->attr = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      out->attr = kAttrArchive;
      out->size = static_cast<uint64_t>(st.st_size);
    } else {
      out->attr = kAttrSystem;  // devices, pipes, sockets, dangling links
    }
    if (!out->name.empty() && out->name[0] == '.') out->attr |= kAttrHidden;
    if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0)
      out->attr |= kAttrReadOnly;
    return kOk;
  }

  uint16_t ListNames(const std::string& folder, std::vector<std::string>* out) override {
    if (!out) return kErrGeneralFailure;
    out->clear();
    if (folder.find('\0') != std::string::npos) return kErrPathNotFound;
    DIR* dir = ::opendir(folder.empty() ? "." : Native(folder).c_str());
    if (!dir) {
      int err = errno;
      return err == ENOENT || err == ENOTDIR ? uint16_t{kErrPathNotFound} : DosError(err, Op::kOther);
    }
    while (struct dirent* e = ::readdir(dir)) {
      const std::string native = e->d_name;
      if (native == "." || native == "..") continue;
      std::string name;
      if (FromNative(native, &name)) out->push_back(std::move(name));
    }
    ::closedir(dir);
    return kOk;
  }

  uint16_t TempFile(const std::string& prefix, std::string* path) override {
    if (!path) return kErrGeneralFailure;
    path->clear();
    // The prefix names the file, never a folder.
    if (prefix.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return kErrPathNotFound;
    const std::string folder = TempFolder();
    std::string native = Native(folder + prefix) + "XXXXXX.TMP";
    int fd = ::mkostemps(native.data(), 4, O_CLOEXEC);
    if (fd < 0) return OpenError(errno, folder + prefix);
    ::close(fd);
    // The unique part is ASCII, so the name reads back whole.
    if (!FromNative(native, path)) {
      ::unlink(native.c_str());
      path->clear();
      return kErrPathNotFound;
    }
    return kOk;
  }

  std::string TempFolder() override {
    const char* env = std::getenv("TMPDIR");
    std::string dir;
    if (!env || !*env || !FromNative(env, &dir)) dir = "/tmp";
    dir = FullPathFrom(CurrentFolder(), dir);
    if (dir.back() != '/') dir += '/';
    return dir;
  }

  uint16_t DiskFree(const std::string& path, uint64_t* bytes) override {
    if (!bytes) return kErrGeneralFailure;
    *bytes = 0;
    if (path.find('\0') != std::string::npos) return kErrPathNotFound;
    const std::string p = path.empty() ? CurrentFolder() : ResolveCase(path);
    struct statvfs vfs;
    if (::statvfs(Native(p).c_str(), &vfs) != 0) {
      int err = errno;
      return err == ENOENT ? uint16_t{kErrPathNotFound} : DosError(err, Op::kOther);
    }
    const uint64_t avail = vfs.f_bavail;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    *bytes = (unit != 0 && avail > UINT64_MAX / unit) ? UINT64_MAX : avail * unit;
    return kOk;
  }

  std::string CurrentFolder() override {
    std::string buf(256, '\0');
    for (;;) {
      if (::getcwd(buf.data(), buf.size())) {
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        // A folder the ANSI code page cannot spell is answered byte for
        // byte: relative names still lead somewhere rather than nowhere.
        std::string name;
        return FromNative(buf, &name) ? name : buf;
      }
      if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
      buf.resize(buf.size() * 2);
    }
  }

 private:
  // The folder is resolved without regard to case, and an existing file
  // whose name differs only in case is reused rather than joined by a twin.
  std::string ResolveForCreate(const std::string& path) {
    std::string folder, name;
    SplitAtSlash(path, &folder, &name);
    const std::string rfolder = folder.empty() ? folder : ResolveCase(folder);
    return ResolveCase(rfolder + name);
  }
};

}  // namespace

Env& RealEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace plat
