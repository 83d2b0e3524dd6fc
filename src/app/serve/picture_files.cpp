// Picture lookup below the data folder: component checks, letter-case
// matching through directory listings, the image test and the symbolic
// link test on the real path.
#include "app/serve/picture_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace app::serve {
namespace {

// The next code point of text from *i, letter case folded; answers false
// at the end or for bytes that are not UTF-8 (then *bad is set).
bool NextFolded(std::string_view text, size_t* i, char32_t* out, bool* bad) {
  if (*i >= text.size()) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = s[*i];
  char32_t cp;
  size_t len;
  if (c < 0x80) {
    cp = c;
    len = 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    cp = c & 0x1F;
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    cp = c & 0x0F;
    len = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    cp = c & 0x07;
    len = 4;
  } else {
    *bad = true;
    return false;
  }
  if (text.size() - *i < len) {
    *bad = true;
    return false;
  }
  for (size_t k = 1; k < len; ++k) {
    if ((s[*i + k] & 0xC0) != 0x80) {
      *bad = true;
      return false;
    }
    cp = (cp << 6) | (s[*i + k] & 0x3F);
  }
  *i += len;
  // Lower case of the Latin letters file names of the product's languages
  // use: ASCII, Latin-1 and Latin Extended-A (Czech, Slovak, Polish,
  // Hungarian, ...).
  if (cp >= 'A' && cp <= 'Z') {
    cp += 32;
  } else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
    cp += 32;
  } else if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) {
    cp |= 1;
  } else if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
    if (cp % 2 == 1) ++cp;
  } else if (cp == 0x178) {
    cp = 0xFF;
  }
  *out = cp;
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool IsPlainName(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool HasImageName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext.push_back(AsciiLower(c));
  for (const char* known : {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "webp"}) {
    if (ext == known) return true;
  }
  return false;
}

// The entry of folder named like name: the exact spelling first, else the
// first in byte order that differs only in letter case; empty when none.
// *link is set when the entry may be a symbolic link.
std::string FindEntry(const std::string& folder, const std::string& name, bool* link) {
  struct stat st;
  if (lstat((folder + "/" + name).c_str(), &st) == 0) {
    *link = *link || S_ISLNK(st.st_mode);
    return name;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "/" : folder.c_str()), closedir);
  if (!dir) return {};
  std::string found;
  unsigned char type = DT_UNKNOWN;
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (SameNameIgnoringCase(entry, name) && (found.empty() || entry < found)) {
      found = entry;
      type = e->d_type;
    }
  }
  *link = *link || type == DT_LNK || type == DT_UNKNOWN;
  return found;
}

}  // namespace

PictureFile::~PictureFile() {
  if (fd_ >= 0) close(fd_);
}

PictureFile::PictureFile(PictureFile&& other) noexcept { *this = std::move(other); }

PictureFile& PictureFile::operator=(PictureFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    size = other.size;
    mtime_sec = other.mtime_sec;
    mtime_nsec = other.mtime_nsec;
    inode = other.inode;
    mime = std::move(other.mime);
  }
  return *this;
}

int PictureFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  bool bad = false;
  char32_t x, y;
  while (true) {
    const bool more_a = NextFolded(a, &i, &x, &bad);
    const bool more_b = NextFolded(b, &j, &y, &bad);
    if (bad) break;
    if (!more_a || !more_b) return more_a == more_b;
    if (x != y) return false;
  }
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (AsciiLower(a[k]) != AsciiLower(b[k])) return false;
  }
  return true;
}

std::string SniffImage(std::string_view head) {
  if (head.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return "image/png";
  if (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a") return "image/gif";
  if (head.substr(0, 2) == "BM" && head.size() >= 12) return "image/bmp";
  if (head.substr(0, 4) == "RIFF" && head.size() >= 12 && head.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return {};
}

PictureLookup OpenPicture(const std::string& root, const std::vector<std::string>& parts,
                          PictureFile* out) {
  if (root.empty() || root[0] != '/' || parts.empty()) return PictureLookup::kRefused;
  for (const std::string& part : parts) {
    if (!IsPlainName(part)) return PictureLookup::kRefused;
  }
  std::string path = root == "/" ? std::string() : root;
  bool link = false;
  for (const std::string& part : parts) {
    const std::string entry = FindEntry(path, part, &link);
    if (entry.empty()) return PictureLookup::kNotFound;
    path += "/" + entry;
  }
  if (!HasImageName(path.substr(path.rfind('/') + 1))) return PictureLookup::kRefused;

  // Symbolic links may stay inside the data folder, never lead out. The
  // root has none, so a path without links is its own real path.
  if (link) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return PictureLookup::kNotFound;
    const std::string prefix = root == "/" ? root : root + "/";
    if (std::string_view(real).substr(0, prefix.size()) != prefix) return PictureLookup::kRefused;
    path = real;
  }

  PictureFile file;
  file.fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (file.fd_ < 0) return PictureLookup::kNotFound;
  struct stat st;
  if (fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return PictureLookup::kRefused;
  char head[12];
  const ssize_t got = pread(file.fd_, head, sizeof head, 0);
  file.mime = SniffImage(std::string_view(head, got > 0 ? static_cast<size_t>(got) : 0));
  if (file.mime.empty()) return PictureLookup::kRefused;
  file.size = static_cast<uint64_t>(st.st_size);
  file.mtime_sec = st.st_mtim.tv_sec;
  file.mtime_nsec = st.st_mtim.tv_nsec;
  file.inode = st.st_ino;
  *out = std::move(file);
  return PictureLookup::kFound;
}

}  // namespace app::serve
