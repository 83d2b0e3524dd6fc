// Small camera-like JPEG pictures for the preparation's tests: pixels drawn
// by a function, encoded with libjpeg-turbo, tags (IPTC, XMP, Exif
// orientation, an embedded Exif thumbnail) written with Exiv2 as a camera
// or a photographer's cataloguing program leaves them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/prepare/picture_image.h"

namespace tzt {

struct Rgb {
  uint8_t r, g, b;
};

struct Tags {
  std::vector<std::string> iptc_keywords;  // bytes as stored
  bool iptc_utf8 = false;                  // writes the character-set record ESC % G
  std::string iptc_sublocation;
  std::vector<std::string> xmp_subjects;
  std::string xmp_location;
  int orientation = 0;  // 0: no tag
  std::string exif_thumbnail;  // JPEG bytes, embedded when not empty
};

app::prepare::RgbImage Draw(int width, int height, const std::function<Rgb(int, int)>& pixel);
inline app::prepare::RgbImage Plain(int width, int height, Rgb c) {
  return Draw(width, height, [c](int, int) { return c; });
}

std::string Jpeg(const app::prepare::RgbImage& img, int quality = 90);
// The JPEG with tags written into it.
std::string Tagged(const std::string& jpeg, const Tags& tags);

// Writes bytes to path, making its folders.
void WritePicture(const std::string& path, const std::string& bytes);

// Decodes a JPEG file at full size (an empty image when it cannot).
app::prepare::RgbImage DecodeFile(const std::string& path);
Rgb PixelAt(const app::prepare::RgbImage& img, int x, int y);
// Whether two colours differ by at most tolerance in every channel.
bool Near(Rgb a, Rgb b, int tolerance = 24);

}  // namespace tzt
