// Classes: DirEntry, Env, EnvWrapper, File, ScopedEnv.
// The file system as the engine sees it: files opened with DOS-style open
// modes and share modes, non-waiting byte-range locks, directory search,
// letter-case resolution, temporary files and free space. Every result is a
// DOS-style code (0 for success, see doserr.h), never an errno.
//
// Every file-system call of the engine goes through the current Env: the
// real one (env_posix.cpp), an in-memory one for tests of logic above the
// engine (memenv.h), or a wrapper in front of either (EnvWrapper below;
// FaultEnv in faultenv.h fails chosen calls).
//
// Names. Paths handed to an Env and answered by it are in the engine's ANSI
// code page, as every engine text is. The real Env converts them to and from
// the file system's encoding (UTF-8) where they cross into the system: the
// engine's name of the folder "Rallye Šumava" holds the code-page byte of
// "Š", the disc holds its UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Open modes: access in the low two bits, sharing in bits 4 to 6.
enum : int {
  kAccessRead = 0,
  kAccessWrite = 1,
  kAccessReadWrite = 2,
  kShareCompat = 0x00,  // treated as deny all, as the original platform does
  kShareDenyAll = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNone = 0x40,
};
constexpr int kModeReadWriteDenyNone = 66;
constexpr int kModeReadWriteDenyAll = 18;
constexpr int kModeReadCompat = 0;
constexpr int kModeReadDenyNone = 64;

// Directory entry attributes, DOS style.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

struct DirEntry {
  std::string name;  // name only, as stored on disc
  uint64_t size = 0;
  uint8_t attr = 0;
};

// One open file. The position is per File; locks belong to this File alone,
// so two Files on the same path exclude each other as two programs would.
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  virtual const std::string& Path() const = 0;
  virtual uint16_t Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
  // Reads up to n bytes at the position; *got says how many arrived
  // (fewer at the end of the file, which is not an error).
  virtual uint16_t Read(void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at the position or answers a code.
  virtual uint16_t Write(const void* buf, size_t n) = 0;
  virtual uint16_t Size(uint64_t* size) = 0;
  virtual uint16_t Truncate(uint64_t size) = 0;
  virtual uint16_t Flush() = 0;
  // Non-waiting exclusive lock of [offset, offset+length); the range may lie
  // beyond the end of the file. A range overlapping one held by any File,
  // this one included, answers 33; Unlock must name exactly a range this
  // File holds (else 33). An empty range holds nothing and answers 0.
  virtual uint16_t Lock(uint64_t offset, uint64_t length) = 0;
  virtual uint16_t Unlock(uint64_t offset, uint64_t length) = 0;

  // Positional helpers built on Seek and Read/Write.
  uint16_t ReadAt(uint64_t offset, void* buf, size_t n, size_t* got);
  uint16_t WriteAt(uint64_t offset, const void* buf, size_t n);
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens an existing file. A name that does not exist exactly is resolved
  // component by component without regard to letter case. A share-mode
  // conflict with another open (in this or another process) answers 32.
  // *out is set only on success; a failed open leaves nothing open.
  // Opening for reading works on read-only files and folders in every share
  // mode: a reader needs no write access for the sharing rules.
  virtual uint16_t Open(const std::string& path, int mode,
                        std::unique_ptr<File>* out) = 0;
  // Creates a file or truncates an existing one, opened read/write in the
  // given share mode (only the sharing bits of mode are used).
  virtual uint16_t Create(const std::string& path, int mode,
                          std::unique_ptr<File>* out) = 0;
  // A file that some open (here or in another process) holds answers 32,
  // as on the original platform; so does renaming it. Rename never
  // replaces an existing name (5).
  virtual uint16_t Erase(const std::string& path) = 0;
  virtual uint16_t Rename(const std::string& from, const std::string& to) = 0;
  // Renames from to to in one step, replacing a file of that name: a reader
  // finds the old file or the new one, never neither; the change is made
  // durable before the call answers. A file that some open holds (either
  // name) answers 32. For the swap of finished files into place.
  virtual uint16_t Replace(const std::string& from, const std::string& to) = 0;
  // Creates a folder (its parent must exist; an existing name answers 5),
  // and removes an empty one.
  virtual uint16_t CreateFolder(const std::string& path) = 0;
  virtual uint16_t RemoveFolder(const std::string& path) = 0;
  // What the exact name denotes (no letter-case resolution): name, size
  // and attributes as Find reports them; 2 or 3 when there is nothing.
  virtual uint16_t Stat(const std::string& path, DirEntry* out) = 0;
  // The names in a folder (given with or without its trailing "/"; empty
  // for the current folder), without "." and "..", in no set order.
  // Answers 3 when the folder is missing.
  virtual uint16_t ListNames(const std::string& folder, std::vector<std::string>* out) = 0;
  // Creates a new empty file named prefix + a unique part + ".TMP" in the
  // temporary folder and answers its full path.
  virtual uint16_t TempFile(const std::string& prefix, std::string* path) = 0;
  virtual std::string TempFolder() = 0;
  // Bytes available to the caller on the volume that holds path.
  virtual uint16_t DiskFree(const std::string& path, uint64_t* bytes) = 0;
  virtual std::string CurrentFolder() = 0;

  // Built on the calls above, alike for every Env; a wrapper forwards them
  // so that the Env underneath answers with its own calls.
  //
  // The existing path that name denotes when letter case is ignored in each
  // component (by the ANSI code page's rules); name itself when it exists
  // exactly. Components from the first one that matches nothing on are kept
  // as written. When several entries match, the one that sorts first in
  // byte order, so the answer does not depend on the order of the folder.
  virtual std::string ResolveCase(const std::string& name);
  virtual bool Exists(const std::string& path);
  // Entries of the pattern's folder whose names match the pattern's last
  // component (`*` and `?`, letter case ignored) and whose attributes fit
  // the DOS attribute mask: plain files always match, directories need
  // kAttrDirectory, hidden and system entries need their bits. Sorted by
  // name. Answers 2 when nothing matches and 3 when the folder is missing.
  virtual uint16_t Find(const std::string& pattern, uint8_t attr_mask,
                        std::vector<DirEntry>* out);
};

// An Env that forwards every call to another; a wrapper overrides only what
// it changes.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() const { return target_; }

  uint16_t Open(const std::string& path, int mode, std::unique_ptr<File>* out) override {
    return target_.Open(path, mode, out);
  }
  uint16_t Create(const std::string& path, int mode, std::unique_ptr<File>* out) override {
    return target_.Create(path, mode, out);
  }
  uint16_t Erase(const std::string& path) override { return target_.Erase(path); }
  uint16_t Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  uint16_t Replace(const std::string& from, const std::string& to) override {
    return target_.Replace(from, to);
  }
  uint16_t CreateFolder(const std::string& path) override { return target_.CreateFolder(path); }
  uint16_t RemoveFolder(const std::string& path) override { return target_.RemoveFolder(path); }
  uint16_t Stat(const std::string& path, DirEntry* out) override { return target_.Stat(path, out); }
  uint16_t ListNames(const std::string& folder, std::vector<std::string>* out) override {
    return target_.ListNames(folder, out);
  }
  uint16_t TempFile(const std::string& prefix, std::string* path) override {
    return target_.TempFile(prefix, path);
  }
  std::string TempFolder() override { return target_.TempFolder(); }
  uint16_t DiskFree(const std::string& path, uint64_t* bytes) override {
    return target_.DiskFree(path, bytes);
  }
  std::string CurrentFolder() override { return target_.CurrentFolder(); }
  std::string ResolveCase(const std::string& name) override { return target_.ResolveCase(name); }
  bool Exists(const std::string& path) override { return target_.Exists(path); }
  uint16_t Find(const std::string& pattern, uint8_t attr_mask,
                std::vector<DirEntry>* out) override {
    return target_.Find(pattern, attr_mask, out);
  }

 private:
  Env& target_;
};

// The Env the engine uses; the real one unless a test installed another.
Env& CurrentEnv();
// Installs env (not owned) as the current Env; nullptr restores the real one.
// Answers the Env installed before (nullptr for the real one).
Env* SetEnv(Env* env);
// Installs an Env for the lifetime of the object (one test, say) and puts
// back the one installed before.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env) : previous_(SetEnv(&env)) {}
  ~ScopedEnv() { SetEnv(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};
// The real, POSIX-backed Env.
Env& RealEnv();

// Path helpers (no file system changes).
// Turns "\" into "/", makes a relative name absolute against the current
// folder and removes "." and ".." components.
std::string FullPath(const std::string& name);
// FullPath against the given folder instead of the current one.
std::string FullPathFrom(const std::string& folder, const std::string& name);
// CurrentEnv().ResolveCase(name).
std::string ResolveCase(const std::string& name);
// Whether two names are the same when letter case is ignored by the ANSI
// code page's rules.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);
// Splits at the last "/" (or "\"): folder including the separator, and the
// rest.
void SplitPath(const std::string& path, std::string* folder, std::string* name);
// True when text matches the DOS pattern (`*`, `?`), letter case ignored
// (ANSI rules);
// "*.*" matches every name, also one without a dot.
bool MatchPattern(const std::string& pattern, const std::string& text);

}  // namespace plat
