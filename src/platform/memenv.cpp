// The in-memory Env: a map from full path to file or folder. Each file
// keeps the opens that hold it (for the sharing rules and for refusing to
// erase or rename a file in use) and the byte-range locks taken on it.
#include "platform/memenv.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

#include "platform/doserr.h"

namespace plat {

namespace {

// The largest position, file size or lock end that is accepted. It keeps every offset within a
// signed 64-bit range.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(INT64_MAX);
// 2^30 bytes of file data until SetCapacity changes it.
constexpr uint64_t kDefaultCapacity = uint64_t{1} << 30;

class MemFile;

// One byte range held by one open. The owner is compared by address, and the owner's destructor
// removes its locks.
struct RangeLock {
  const MemFile* owner;
  uint64_t offset;
  uint64_t length;
};

// One map entry, either a folder or a file; data holds file bytes only. Each MemFile adds itself
// to opens when constructed and removes itself when destroyed.
struct Node {
  bool dir = false;
  bool read_only = false;
  std::string data;
  std::vector<const MemFile*> opens;
  std::vector<RangeLock> locks;
};

// The key of a path: full, "/" separated, without a trailing "/" (except
// the root).
std::string KeyOf(const std::string& cwd, const std::string& path) {
  std::string full = FullPathFrom(cwd, path);
  // For example, "/a/b/" becomes "/a/b", while "/" is kept because its size is 1.
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

std::string ParentOf(const std::string& key) {
  // For example, "/a/b" gives "/a" and "/a" gives "/". Because the cut for "/" is also 0, the root
  // is its own parent.
  const size_t cut = key.rfind('/');
  return cut == 0 ? "/" : key.substr(0, cut);
}

bool DeniesRead(int share) {
  // Compatibility mode refuses both reading and writing, the same as deny-all.
  return share == kShareCompat || share == kShareDenyAll || share == kShareDenyRead;
}
bool DeniesWrite(int share) {
  return share == kShareCompat || share == kShareDenyAll || share == kShareDenyWrite;
}

bool BadPath(const std::string& path) {
  // An empty path or one with an embedded NUL. Callers turn this into different error codes.
  return path.empty() || path.find('\0') != std::string::npos;
}

}  // namespace

// Held by the Env and by every MemFile through shared_ptr. used is the total size of all file data
// and changes only through Resize and PutFile.
struct MemEnv::State {
  std::map<std::string, std::shared_ptr<Node>> nodes;
  std::string cwd = "/";
  uint64_t capacity = kDefaultCapacity;
  uint64_t used = 0;
  bool write_protected = false;
  // The counter behind TempFile's names, taken modulo 1000000 there.
  unsigned next_temp = 0;

  // Returns a shared pointer, so a holder keeps the node alive after the map entry is erased.
  std::shared_ptr<Node> Get(const std::string& key) const {
    auto it = nodes.find(key);
    return it == nodes.end() ? nullptr : it->second;
  }
  // 2 when the folder exists, else 3.
  uint16_t Missing(const std::string& key) const {
    // The parent must be a folder. For "/a/x" where "/a" is a file, the result is path-not-found.
    auto parent = Get(ParentOf(key));
    return parent && parent->dir ? kErrFileNotFound : kErrPathNotFound;
  }
  // Whether the file may grow from old_size to new_size.
  bool Room(uint64_t old_size, uint64_t new_size) const {
    // Shrinking always fits. The min keeps the free space at 0 instead of wrapping when capacity
    // was set below used. For example, capacity 100, used 90 and growth from 10 to 25 needs 15,
    // but only 10 is free, so the answer is false.
    return new_size <= old_size || new_size - old_size <= capacity - std::min(capacity, used);
  }
  void Resize(Node& node, uint64_t size) {
    // This is unsigned arithmetic. The middle step may wrap, but the result is the right total
    // modulo 2^64.
    used = used - node.data.size() + size;
    // New bytes are zeros, so a gap left by a seek past the end or a growing Truncate reads back
    // as '\0'.
    node.data.resize(static_cast<size_t>(size), '\0');
  }
};

namespace {

// One open of a file node. It has its own position and holds the node through shared_ptr, so
// erasing the map entry does not free the node under it.
class MemFile : public File {
 public:
  // kAccessRead gives read only, kAccessWrite gives write only, and any other access gives both.
  MemFile(std::shared_ptr<MemEnv::State> state, std::shared_ptr<Node> node, std::string path,
          int access, int share)
      : state_(std::move(state)),
        node_(std::move(node)),
        path_(std::move(path)),
        can_read_(access != kAccessWrite),
        can_write_(access != kAccessRead),
        share_(share) {
    node_->opens.push_back(this);
  }
  ~MemFile() override {
    auto& opens = node_->opens;
    // Closing an open drops it from the sharing checks and releases every lock it took.
    opens.erase(std::remove(opens.begin(), opens.end(), this), opens.end());
    auto& locks = node_->locks;
    locks.erase(std::remove_if(locks.begin(), locks.end(),
                               [this](const RangeLock& l) { return l.owner == this; }),
                locks.end());
  }

  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }
  int share() const { return share_; }

  const std::string& Path() const override { return path_; }

  uint16_t Seek(uint64_t offset) override {
    // A position past the end is allowed. Reads there return nothing, and a write fills the gap
    // with zeros.
    if (offset > kMaxOffset) return kErrSeek;
    pos_ = offset;
    return kOk;
  }
  uint64_t Tell() const override { return pos_; }

  uint16_t Read(void* buf, size_t n, size_t* got) override {
    // got is cleared first, so every error and the end of file report 0 bytes.
    if (got) *got = 0;
    if (!can_read_) return kErrAccessDenied;
    if (n == 0) return kOk;
    if (!buf) return kErrGeneralFailure;
    const std::string& data = node_->data;
    if (pos_ >= data.size()) return kOk;
    // The minimum is taken in 64 bits before narrowing. For example, size 10, pos 7 and n 5 take 3
    // bytes and leave pos at 10.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, data.size() - pos_));
    std::copy_n(data.data() + pos_, take, static_cast<char*>(buf));
    pos_ += take;
    if (got) *got = take;
    return kOk;
  }

  uint16_t Write(const void* buf, size_t n) override {
    if (!can_write_) return kErrAccessDenied;
    if (state_->write_protected) return kErrWriteProtected;
    if (n == 0) return kOk;
    if (!buf) return kErrGeneralFailure;
    // pos_ is at most kMaxOffset because of Seek, so the subtraction cannot wrap. This refuses an
    // end beyond kMaxOffset.
    if (n > kMaxOffset - pos_) return kErrDiskWrite;
    const uint64_t end = pos_ + n;
    const uint64_t size = node_->data.size();
    if (end > size) {
      // When there is no room, nothing is written at all.
      if (!state_->Room(size, end)) return kErrDiskWrite;
      state_->Resize(*node_, end);
    }
    std::copy_n(static_cast<const char*>(buf), n, node_->data.data() + pos_);
    pos_ = end;
    return kOk;
  }

  uint16_t Size(uint64_t* size) override {
    if (size) *size = node_->data.size();
    return kOk;
  }

  uint16_t Truncate(uint64_t size) override {
    if (!can_write_) return kErrAccessDenied;
    if (state_->write_protected) return kErrWriteProtected;
    // Truncate can also grow the file; growth must fit in the free space.
    if (size > kMaxOffset || !state_->Room(node_->data.size(), size)) return kErrDiskWrite;
    state_->Resize(*node_, size);
    return kOk;
  }

  // Data lives only in the node, so there is nothing to flush.
  uint16_t Flush() override { return kOk; }

  uint16_t Lock(uint64_t offset, uint64_t length) override {
    if (length == 0) return kOk;
    // min clamps offset so the subtraction cannot wrap. For example, offset kMaxOffset with length
    // 1 fails, because the end would pass kMaxOffset.
    if (length > kMaxOffset - std::min(offset, kMaxOffset)) return kErrGeneralFailure;
    for (const RangeLock& l : node_->locks) {
      // This is a half-open overlap test against every lock, including this open's own. [10,20)
      // and [15,25) conflict, but [10,20) and [20,30) do not.
      if (offset < l.offset + l.length && l.offset < offset + length) return kErrLockViolation;
    }
    node_->locks.push_back({this, offset, length});
    return kOk;
  }

  uint16_t Unlock(uint64_t offset, uint64_t length) override {
    if (length == 0) return kOk;
    auto& locks = node_->locks;
    for (auto it = locks.begin(); it != locks.end(); ++it) {
      // Only an exact match of owner, offset and length unlocks. Part of a locked range cannot be
      // unlocked on its own.
      if (it->owner == this && it->offset == offset && it->length == length) {
        locks.erase(it);
        return kOk;
      }
    }
    return kErrLockViolation;
  }

 private:
  // Needed for the write-protect flag and for the space accounting in Resize.
  std::shared_ptr<MemEnv::State> state_;
  std::shared_ptr<Node> node_;
  std::string path_;
  bool can_read_;
  bool can_write_;
  int share_;
  uint64_t pos_ = 0;
};

// Whether an open with this access and sharing may join the opens of node.
bool ShareAllows(const Node& node, bool reads, bool writes, int share) {
  for (const MemFile* f : node.opens) {
    const int other = f->share();
    // Checks go both ways: the new access against each existing share, and the new share against
    // each existing access. A compatibility-mode open therefore blocks every later open, even
    // another compatibility-mode open.
    if ((reads && DeniesRead(other)) || (writes && DeniesWrite(other)) ||
        (DeniesRead(share) && f->can_read()) || (DeniesWrite(share) && f->can_write()))
      return false;
  }
  return true;
}

}  // namespace

// The root is inserted directly. /tmp is then made so that TempFile's folder exists.
MemEnv::MemEnv() : state_(std::make_shared<State>()) {
  auto root = std::make_shared<Node>();
  root->dir = true;
  state_->nodes["/"] = root;
  MakeFolder("/tmp");
}

MemEnv::~MemEnv() = default;

uint16_t MemEnv::MakeFolder(const std::string& path) {
  if (BadPath(path)) return kErrPathNotFound;
  const std::string key = KeyOf(state_->cwd, path);
  // An existing folder counts as success; an existing file gives access denied.
  if (auto node = state_->Get(key)) return node->dir ? kOk : kErrAccessDenied;
  if (key != "/") {
    // Recursion creates missing ancestors from the top down. For example, "/a/b/c" with only "/"
    // present makes "/a", then "/a/b", then "/a/b/c".
    if (uint16_t rc = MakeFolder(ParentOf(key))) return rc;
  }
  auto node = std::make_shared<Node>();
  node->dir = true;
  state_->nodes[key] = node;
  return kOk;
}

uint16_t MemEnv::PutFile(const std::string& path, const std::string& bytes) {
  if (BadPath(path)) return kErrPathNotFound;
  const std::string key = KeyOf(state_->cwd, path);
  if (uint16_t rc = MakeFolder(ParentOf(key))) return rc;
  // operator[] inserts an empty slot when the key is new, and the next line fills it.
  auto& slot = state_->nodes[key];
  if (!slot) slot = std::make_shared<Node>();
  if (slot->dir) return kErrAccessDenied;
  // Shrinking to 0 first takes the old size out of used before the new size is added. Capacity is
  // not checked here.
  state_->Resize(*slot, 0);
  state_->used += bytes.size();
  slot->data = bytes;
  return kOk;
}

bool MemEnv::GetFile(const std::string& path, std::string* bytes) const {
  // The key is not passed through ResolveCase, so the letter case must match exactly.
  auto node = state_->Get(KeyOf(state_->cwd, path));
  if (!node || node->dir) return false;
  if (bytes) *bytes = node->data;
  return true;
}

uint16_t MemEnv::SetReadOnly(const std::string& path, bool read_only) {
  auto node = state_->Get(KeyOf(state_->cwd, path));
  // Folders can be marked too. A missing entry gives file-not-found, whatever the parent is.
  if (!node) return kErrFileNotFound;
  node->read_only = read_only;
  return kOk;
}

void MemEnv::SetWriteProtected(bool on) { state_->write_protected = on; }

void MemEnv::SetCapacity(uint64_t bytes) { state_->capacity = bytes; }

void MemEnv::SetCurrentFolder(const std::string& path) {
  // The result is stored as a key; it is not checked to exist.
  state_->cwd = KeyOf(state_->cwd, ResolveCase(path));
}

uint16_t MemEnv::Open(const std::string& path, int mode, std::unique_ptr<File>* out) {
  if (!out) return kErrGeneralFailure;
  // The low two bits of mode are the access, and bits 4 to 6 are the sharing.
  const int access = mode & 3;
  const int share = mode & 0x70;
  if (access == 3 || share > kShareDenyNone) return kErrInvalidAccessCode;
  if (BadPath(path)) return kErrFileNotFound;
  const std::string key = KeyOf(state_->cwd, ResolveCase(path));
  auto node = state_->Get(key);
  if (!node) return state_->Missing(key);
  if (node->dir) return kErrAccessDenied;
  // Writing means write-only or read-write access; reading means any access except write-only.
  const bool writes = access != kAccessRead;
  if (writes && node->read_only) return kErrAccessDenied;
  if (writes && state_->write_protected) return kErrWriteProtected;
  // The sharing check comes before the MemFile constructor adds the new open to the node.
  if (!ShareAllows(*node, access != kAccessWrite, writes, share)) return kErrSharingViolation;
  *out = std::make_unique<MemFile>(state_, node, key, access, share);
  return kOk;
}

uint16_t MemEnv::Create(const std::string& path, int mode, std::unique_ptr<File>* out) {
  if (!out) return kErrGeneralFailure;
  const int share = mode & 0x70;
  if (share > kShareDenyNone) return kErrInvalidAccessCode;
  if (BadPath(path)) return kErrPathNotFound;
  std::string folder, name;
  SplitPath(path, &folder, &name);
  const std::string rfolder = folder.empty() ? folder : ResolveCase(folder);
  // Only the folder part is resolved first. Resolving the whole path then finds an existing entry
  // whose name may differ in letter case.
  const std::string key = KeyOf(state_->cwd, ResolveCase(rfolder + name));
  auto parent = state_->Get(ParentOf(key));
  // An empty name, as in a path ending in a separator, gives path-not-found.
  if (!parent || !parent->dir || name.empty()) return kErrPathNotFound;
  if (state_->write_protected) return kErrWriteProtected;
  auto node = state_->Get(key);
  if (node) {
    if (node->dir || node->read_only) return kErrAccessDenied;
    // Create always opens for read-write, so both reads and writes are checked.
    if (!ShareAllows(*node, true, true, share)) return kErrSharingViolation;
    // Truncation empties the shared node, so other opens of this file see the empty data too.
    state_->Resize(*node, 0);
  } else {
    // A read-only folder blocks only new entries; an existing file in it can still be truncated.
    if (parent->read_only) return kErrAccessDenied;
    node = std::make_shared<Node>();
    state_->nodes[key] = node;
  }
  *out = std::make_unique<MemFile>(state_, node, key, kAccessReadWrite, share);
  return kOk;
}

uint16_t MemEnv::Erase(const std::string& path) {
  if (BadPath(path)) return kErrFileNotFound;
  const std::string key = KeyOf(state_->cwd, ResolveCase(path));
  auto node = state_->Get(key);
  if (!node) return state_->Missing(key);
  // The order of checks decides which code a caller gets when several of them apply.
  if (node->dir || node->read_only || state_->Get(ParentOf(key))->read_only)
    return kErrAccessDenied;
  if (state_->write_protected) return kErrWriteProtected;
  if (!node->opens.empty()) return kErrSharingViolation;
  // Shrinking to 0 returns the file's bytes to the free space before the entry goes.
  state_->Resize(*node, 0);
  state_->nodes.erase(key);
  return kOk;
}

uint16_t MemEnv::Rename(const std::string& from, const std::string& to) {
  if (BadPath(from)) return kErrFileNotFound;
  if (BadPath(to)) return kErrPathNotFound;
  const std::string src = KeyOf(state_->cwd, ResolveCase(from));
  auto node = state_->Get(src);
  if (!node) return state_->Missing(src);
  if (!node->opens.empty()) return kErrSharingViolation;
  std::string folder, name;
  SplitPath(to, &folder, &name);
  const std::string rfolder = folder.empty() ? folder : ResolveCase(folder);
  // dst keeps the letter case of the new name as given. The lookup below uses the resolved form.
  const std::string dst = KeyOf(state_->cwd, rfolder + name);
  auto parent = state_->Get(ParentOf(dst));
  if (!parent || !parent->dir || name.empty()) return kErrPathNotFound;
  // Never replace an existing name; a change of letter case alone renames
  // the entry onto its own name.
  const std::string existing = KeyOf(state_->cwd, ResolveCase(rfolder + name));
  if (auto other = state_->Get(existing); other && other != node) return kErrAccessDenied;
  // This returns before the read-only and write-protect checks, so renaming onto itself succeeds
  // there too.
  if (dst == src) return kOk;
  if (node->read_only || parent->read_only || state_->Get(ParentOf(src))->read_only)
    return kErrAccessDenied;
  if (state_->write_protected) return kErrWriteProtected;
  // A folder cannot move below itself, for example "/a" to "/a/b". Comparing with src plus "/"
  // keeps "/ab" from matching "/a".
  if (node->dir && dst.compare(0, src.size() + 1, src + "/") == 0) return kErrAccessDenied;
  // A folder moves with everything below it.
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
  for (auto it = state_->nodes.begin(); it != state_->nodes.end();) {
    // The prefix src is replaced by dst, so "/a/x" moves to "/b/x" when "/a" is renamed to "/b".
    if (it->first == src || it->first.compare(0, src.size() + 1, src + "/") == 0) {
      moved.emplace_back(dst + it->first.substr(src.size()), it->second);
      it = state_->nodes.erase(it);
    } else {
      ++it;
    }
  }
  // Entries are reinserted only after the scan, so the loop never meets the new keys.
  for (auto& m : moved) state_->nodes[m.first] = m.second;
  return kOk;
}

uint16_t MemEnv::Replace(const std::string& from, const std::string& to) {
  if (BadPath(from)) return kErrFileNotFound;
  if (BadPath(to)) return kErrPathNotFound;
  const std::string src = KeyOf(state_->cwd, ResolveCase(from));
  auto node = state_->Get(src);
  if (!node) return state_->Missing(src);
  if (node->dir) return kErrAccessDenied;
  if (!node->opens.empty()) return kErrSharingViolation;
  const std::string dst = KeyOf(state_->cwd, ResolveCase(to));
  // When the destination resolves to the source itself, nothing is removed and Rename handles the
  // case change.
  if (auto old = state_->Get(dst); old && old != node) {
    if (old->dir) return kErrAccessDenied;
    if (!old->opens.empty()) return kErrSharingViolation;
    if (old->read_only || state_->Get(ParentOf(dst))->read_only) return kErrAccessDenied;
    if (state_->write_protected) return kErrWriteProtected;
    // One step for a reader of this Env: nothing runs between the two.
    state_->Resize(*old, 0);
    state_->nodes.erase(dst);
  }
  // Rename repeats every check on the source.
  return Rename(from, to);
}

uint16_t MemEnv::CreateFolder(const std::string& path) {
  if (BadPath(path)) return kErrPathNotFound;
  const std::string key = KeyOf(state_->cwd, path);
  // Unlike MakeFolder, any existing entry gives access denied, the parent must already exist, and
  // read-only and write-protect apply.
  if (state_->Get(key)) return kErrAccessDenied;
  auto parent = state_->Get(ParentOf(key));
  if (!parent || !parent->dir) return kErrPathNotFound;
  if (parent->read_only) return kErrAccessDenied;
  if (state_->write_protected) return kErrWriteProtected;
  return MakeFolder(path);
}

uint16_t MemEnv::RemoveFolder(const std::string& path) {
  if (BadPath(path)) return kErrPathNotFound;
  const std::string key = KeyOf(state_->cwd, ResolveCase(path));
  auto node = state_->Get(key);
  if (!node || !node->dir) return kErrPathNotFound;
  for (const auto& entry : state_->nodes) {
    // Any key below the folder means it is not empty. This scans the whole map.
    if (entry.first.compare(0, key.size() + 1, key + "/") == 0) return kErrAccessDenied;
  }
  if (state_->Get(ParentOf(key))->read_only) return kErrAccessDenied;
  if (state_->write_protected) return kErrWriteProtected;
  state_->nodes.erase(key);
  return kOk;
}

uint16_t MemEnv::Stat(const std::string& path, DirEntry* out) {
  if (!out) return kErrGeneralFailure;
  if (BadPath(path)) return kErrFileNotFound;
  const std::string key = KeyOf(state_->cwd, path);
  auto node = state_->Get(key);
  if (!node) return state_->Missing(key);
  std::string folder;
  // The name comes from the path as given, not resolved.
  SplitPath(path, &folder, &out->name);
  out->size = node->dir ? 0 : node->data.size();
  out->attr = node->dir ? kAttrDirectory : kAttrArchive;
  // A write-protected disc shows every entry as read-only.
  if (node->read_only || state_->write_protected) out->attr |= kAttrReadOnly;
  if (!out->name.empty() && out->name[0] == '.') out->attr |= kAttrHidden;
  return kOk;
}

uint16_t MemEnv::ListNames(const std::string& folder, std::vector<std::string>* out) {
  if (!out) return kErrGeneralFailure;
  out->clear();
  if (folder.find('\0') != std::string::npos) return kErrPathNotFound;
  // An empty folder name means the current folder.
  const std::string key = KeyOf(state_->cwd, folder.empty() ? "." : folder);
  auto node = state_->Get(key);
  if (!node || !node->dir) return kErrPathNotFound;
  const std::string prefix = key == "/" ? "/" : key + "/";
  // The map is sorted, so all keys starting with prefix are contiguous from lower_bound on. The
  // loop stops at the first key that does not start with it.
  for (auto it = state_->nodes.lower_bound(prefix); it != state_->nodes.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    // Only direct children are listed. For "/a", the keys "/a/x", "/a/x/y" and "/a/z" give "x" and
    // "z".
    if (it->first.size() > prefix.size() && it->first.find('/', prefix.size()) == std::string::npos)
      out->push_back(it->first.substr(prefix.size()));
  }
  return kOk;
}

uint16_t MemEnv::TempFile(const std::string& prefix, std::string* path) {
  if (!path) return kErrGeneralFailure;
  path->clear();
  // The length 3 keeps the NUL in the set, since a plain literal would end at it.
  if (prefix.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return kErrPathNotFound;
  if (state_->write_protected) return kErrWriteProtected;
  const std::string folder = TempFolder();
  // Each try uses the next counter value, for example prefix "IX" and counter 42 give
  // "/tmp/IX000042.TMP". After a million names in use, the answer is access denied.
  for (unsigned tries = 0; tries < 1000000u; ++tries) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%06u", state_->next_temp++ % 1000000u);
    const std::string name = folder + prefix + unique + ".TMP";
    DirEntry e;
    if (Stat(name, &e) == kOk) continue;
    std::unique_ptr<File> file;
    // The File is destroyed on return, which leaves an empty file that reserves the name.
    if (uint16_t rc = Create(name, kShareDenyNone, &file)) return rc;
    *path = name;
    return kOk;
  }
  return kErrAccessDenied;
}

std::string MemEnv::TempFolder() { return "/tmp/"; }

uint16_t MemEnv::DiskFree(const std::string& path, uint64_t* bytes) {
  if (!bytes) return kErrGeneralFailure;
  *bytes = 0;
  if (path.find('\0') != std::string::npos) return kErrPathNotFound;
  // The path is only checked for existence, because every path shares one free-space figure.
  if (!path.empty()) {
    auto node = state_->Get(KeyOf(state_->cwd, ResolveCase(path)));
    if (!node) return kErrPathNotFound;
  }
  *bytes = state_->write_protected ? 0 : state_->capacity - std::min(state_->capacity, state_->used);
  return kOk;
}

// The cwd key has no trailing "/" except for the root.
std::string MemEnv::CurrentFolder() { return state_->cwd; }

}  // namespace plat
