// One picture's work on a worker thread: plain POSIX files, libjpeg-turbo
// and Exiv2; nothing here touches the engine or process-wide state.
#include "app/prepare/picture_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>

#include "app/prepare/picture_image.h"

namespace app::prepare {
namespace {

// Quality for the 120x90 thumbnail; kPictureQuality below applies only when ShrinkPicture
// re-encodes. A picture within max_size is copied byte for byte and never re-encoded.
constexpr int kThumbQuality = 85;
constexpr int kPictureQuality = 90;

// Owns one descriptor and closes it on every return path. release hands the descriptor back, so
// WriteFileReplacing can check close's result itself before renaming. A negative value means there
// is nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// The path before its last slash, or "." for a bare name, so the temporary file lands beside its
// target. For "/a/b.jpg" it gives "/a". For "/x" it gives an empty string, and "/" is then
// prepended.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Whether a preview of pw x ph shows the same picture as w x h: the same
// aspect within rounding to whole pixels (and a hair more).
bool SameAspect(int pw, int ph, int w, int h) {
  const double a = static_cast<double>(pw) / ph, b = static_cast<double>(w) / h;
  // E.g. a 160x120 preview of a 4000x3000 original gives 1.3333 against 1.3333 and is accepted. A
  // 160x107 preview of 6000x4000 differs by 0.0047, under 0.0225 + 0.0093, and is accepted too. A
  // 160x120 preview of 6000x4000 differs by 0.1667 and is refused.
  return std::fabs(a - b) <= b * 0.015 + 1.0 / ph;
}

}  // namespace

bool ReadOriginal(const std::string& path, std::string* bytes, int64_t* size, int64_t* mtime_ns,
                  std::string* error) {
  // O_NOATIME keeps the original's access time. Linux refuses it with EPERM for a file the caller
  // does not own, so the second open drops the flag rather than failing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  Fd f(fd);
  struct stat st;
  // Only a regular file's st_size is a usable length for the buffer below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "cannot be read: not a regular file";
    return false;
  }
  *size = st.st_size;
  *mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // The buffer is sized from fstat and filled by this loop, which retries on EINTR. If the file
  // shrank meanwhile, the read returns 0, the loop stops, and the resize trims to the bytes
  // actually read. A file that grew after fstat is read only up to its earlier size.
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, int64_t mtime_ns,
                        std::string* error) {
  const size_t slash = path.rfind('/');
  // For /d/e/p.jpg the temporary is /d/e/.p.jpg.part, a hidden name in the same folder, so rename
  // replaces the target in one step. O_TRUNC clears a .part left behind by an earlier failed run.
  const std::string temp = Folder(path) + "/." +
                           (slash == std::string::npos ? path : path.substr(slash + 1)) + ".part";
  Fd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (f.get() < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 also counts as a failure, so the loop cannot spin forever; the
    // partial temporary is then removed.
    if (n <= 0) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // UTIME_OMIT leaves the access time as it is; only the modification time is set. This happens
  // before rename, so the file appears under its final name with its final time. E.g. 5123456789
  // ns splits into 5 s and 123456789 ns.
  if (mtime_ns > 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime_ns / 1000000000);
    times[1].tv_nsec = static_cast<long>(mtime_ns % 1000000000);
    ::futimens(f.get(), times);
  }
  // close is checked before renaming, since a delayed write error can surface there. On either
  // failure the temporary goes, and whatever was at path stays as it was.
  if (::close(f.release()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ShrinkPicture(const std::string& jpeg, int max_size, std::string* out, std::string* error) {
  RgbImage decoded;
  // The predicate asks for the smallest DCT scale whose longer side still reaches max_size, so
  // Resample below only ever shrinks. E.g. for 6000x4000 with max_size 1600, 1/4 gives only
  // 1500x1000, so a larger scale is used.
  if (!DecodeJpegScaled(
          jpeg, [&](int w, int h) { return std::max(w, h) >= max_size; }, &decoded, error))
    return false;
  // f brings the longer side to exactly max_size. E.g. a 3000x2000 decode with max_size 1600 gives
  // f = 0.5333, which makes 1600x1067. The max with 1 keeps a very thin picture from rounding to
  // zero pixels.
  const double f = static_cast<double>(max_size) / std::max(decoded.width, decoded.height);
  const int w = std::max(1, static_cast<int>(std::lround(decoded.width * f)));
  const int h = std::max(1, static_cast<int>(std::lround(decoded.height * f)));
  const RgbImage small = Resample(decoded, 0, 0, decoded.width, decoded.height, w, h);
  // Frees the decoded pixels before encoding, lowering each worker's peak memory.
  decoded = RgbImage();
  std::string encoded;
  if (!EncodeJpeg(small, kPictureQuality, &encoded, error)) return false;
  // The tags of the original go with the smaller picture; the pixels keep
  // their orientation, so the orientation tag stays true.
  try {
    // Both streams are opened from memory. writeMetadata rewrites dst's in-memory copy, which is
    // then read back whole through its io into out.
    auto src = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                         static_cast<long>(jpeg.size()));
    src->readMetadata();
    auto dst = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.data()),
                                         static_cast<long>(encoded.size()));
    dst->readMetadata();
    Exiv2::ExifData exif = src->exifData();
    // The dimension tags are rewritten only when the original has PixelXDimension, so no tag the
    // original lacked is added.
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end()) {
      exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(w);
      exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(h);
    }
    dst->setExifData(exif);
    dst->setIptcData(src->iptcData());
    dst->setXmpData(src->xmpData());
    dst->writeMetadata();
    Exiv2::BasicIo& io = dst->io();
    io.open();
    const long size = io.size();
    Exiv2::DataBuf buf = io.read(size);
    io.close();
    out->assign(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
  } catch (const std::exception&) {
    *out = std::move(encoded);  // tags Exiv2 cannot carry: the pixels still serve
  }
  return true;
}

bool ThumbnailOf(const std::string& jpeg, int orientation,
                 const std::vector<std::string>& previews, std::string* out, bool* from_preview,
                 std::string* error) {
  JpegInfo info;
  // The original's header size is needed to judge each preview's aspect. A stream without a
  // readable header fails here, before any decode.
  if (!ReadJpegInfo(jpeg, &info, error)) return false;
  auto covers = [orientation](int w, int h) { return CoversThumbnail(w, h, orientation); };
  RgbImage decoded;
  *from_preview = false;
  // Previews are tried in the order ReadPictureMetadata gives them, and the first that covers the
  // thumbnail, has the same aspect and decodes is used. A failing preview only moves on to the
  // next, and its error is dropped.
  for (const std::string& preview : previews) {
    JpegInfo p;
    std::string ignored;
    if (!ReadJpegInfo(preview, &p, &ignored) || !covers(p.width, p.height) ||
        !SameAspect(p.width, p.height, info.width, info.height))
      continue;
    if (DecodeJpegScaled(preview, covers, &decoded, &ignored)) {
      *from_preview = true;
      break;
    }
  }
  // Without a usable preview, the original is decoded at the smallest scale that covers the
  // thumbnail; only this failure is reported.
  if (!*from_preview && !DecodeJpegScaled(jpeg, covers, &decoded, error)) return false;
  // Turning comes before layout, so a picture that is portrait by its Exif tag gets the portrait
  // layout.
  const RgbImage thumb = MakeThumbnail(Orient(decoded, orientation));
  return EncodeJpeg(thumb, kThumbQuality, out, error);
}

// The checks run in a fixed order: read, signature, intact end, tags, thumbnail. Nothing is
// written for a picture refused at any of them. On the first failure r returns with ok false and
// error set; size and mtime_ns are already filled once the read has succeeded.
PictureResult ProcessPicture(const PictureJob& job) {
  PictureResult r;
  std::string jpeg;
  if (!ReadOriginal(job.source, &jpeg, &r.size, &r.mtime_ns, &r.error)) return r;
  if (!HasJpegSignature(jpeg)) {
    r.error = "not a JPEG picture inside";
    return r;
  }
  if (!HasJpegEnd(jpeg)) {
    r.error = "the picture is truncated (its data end early)";
    return r;
  }
  std::vector<std::string> previews;
  if (!ReadPictureMetadata(jpeg, &r.meta, &previews, &r.error)) return r;
  std::string thumbnail;
  if (!ThumbnailOf(jpeg, r.meta.orientation, previews, &thumbnail, &r.from_preview, &r.error))
    return r;
  // Frees the previews before the possibly large decode in ShrinkPicture.
  previews.clear();
  JpegInfo info;
  if (!ReadJpegInfo(jpeg, &info, &r.error)) return r;
  // Only a longer side above max_size is re-encoded. The shrunk copy gets the time of writing (0),
  // while an unchanged copy keeps the original's modification time.
  if (job.max_size > 0 && std::max(info.width, info.height) > job.max_size) {
    std::string smaller;
    if (!ShrinkPicture(jpeg, job.max_size, &smaller, &r.error)) return r;
    jpeg = std::move(smaller);
    if (!WriteFileReplacing(job.picture_out, jpeg, 0, &r.error)) return r;
  } else if (!WriteFileReplacing(job.picture_out, jpeg, r.mtime_ns, &r.error)) {
    return r;
  }
  // The thumbnail is written last. If it fails, r stays not ok even though the picture file was
  // already written.
  if (!WriteFileReplacing(job.thumbnail_out, thumbnail, 0, &r.error)) return r;
  r.ok = true;
  return r;
}

}  // namespace app::prepare
