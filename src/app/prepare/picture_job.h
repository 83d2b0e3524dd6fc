// PictureJob, PictureResult and ProcessPicture: the work on one picture that
// the preparation's worker threads do, without the engine: read the
// original (read-only, its times untouched), check that it is a whole JPEG,
// read its tags, make its 120x90 thumbnail (from an embedded preview where
// one fits, else from a DCT-scaled decode), and write the disc's copy and
// thumbnail under temporary names renamed into place.
#pragma once

#include <cstdint>
#include <string>

#include "app/prepare/picture_metadata.h"

namespace app::prepare {

struct PictureJob {
  std::string source;         // the original, UTF-8 path
  std::string picture_out;    // <DISC>/<event>/<picname>.jpg
  std::string thumbnail_out;  // <DISC>/<event>/male/<picname>.jpg
  int max_size = 0;           // re-encode pictures with a longer side; 0 copies
};

struct PictureResult {
  bool ok = false;
  std::string error;  // why the picture was left out
  PictureMetadata meta;
  bool from_preview = false;  // the thumbnail came from an embedded preview
  int64_t size = 0;           // the original's size and modification time
  int64_t mtime_ns = 0;       // as read
};

PictureResult ProcessPicture(const PictureJob& job);

// Reads a whole file read-only without changing its access time where the
// system allows; false with *error (strerror text) on failure.
bool ReadOriginal(const std::string& path, std::string* bytes, int64_t* size, int64_t* mtime_ns,
                  std::string* error);

// Writes bytes to path through a hidden temporary file in the same folder
// renamed into place, so a reader sees the old file or the new one whole.
// mtime_ns > 0 sets the new file's modification time.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, int64_t mtime_ns,
                        std::string* error);

// A full-size picture with its long side cut to max_size: decoded at the
// smallest DCT scale that still covers it, area-resampled, encoded at
// quality 90, its Exif, IPTC and XMP carried over.
bool ShrinkPicture(const std::string& jpeg, int max_size, std::string* out, std::string* error);

// The thumbnail's JPEG (quality 85) of a picture; *from_preview says
// whether an embedded preview served.
bool ThumbnailOf(const std::string& jpeg, int orientation,
                 const std::vector<std::string>& previews, std::string* out, bool* from_preview,
                 std::string* error);

}  // namespace app::prepare
