// PictureFile, OpenPicture: the picture files a page may address, found
// below the data folder with POSIX calls only. Every component is one name
// (no "", ".", "..", "/", "\" or NUL), matched without regard to letter
// case (Czech letters included: discs written elsewhere carry RZ1/MALE/
// F001.JPG), the file must carry an image name and image content, and no
// symbolic link may lead out of the data folder. Safe to call from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app::serve {

enum class PictureLookup { kFound, kNotFound, kRefused };
class PictureFile;
PictureLookup OpenPicture(const std::string& root, const std::vector<std::string>& parts,
                          PictureFile* out);

// An open picture file; owns its descriptor.
class PictureFile {
 public:
  PictureFile() = default;
  ~PictureFile();
  PictureFile(PictureFile&& other) noexcept;
  PictureFile& operator=(PictureFile&& other) noexcept;
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  int fd() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int Release();

  uint64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  uint64_t inode = 0;
  std::string mime;  // "image/jpeg", ...

 private:
  friend PictureLookup OpenPicture(const std::string&, const std::vector<std::string>&,
                                   PictureFile*);
  int fd_ = -1;
};

// Opens the picture that parts (decoded path components) name below root
// (an absolute path without symbolic links, UTF-8, no trailing "/").
PictureLookup OpenPicture(const std::string& root, const std::vector<std::string>& parts,
                          PictureFile* out);

// The content type of an image file by its first bytes; empty for
// anything else.
std::string SniffImage(std::string_view head);

// Whether two file names are equal when letter case is ignored (ASCII,
// Latin-1 and Latin Extended-A letters; names that are not UTF-8 compare
// their ASCII letters only).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace app::serve
