// Classes: JpegInfo, RgbImage, ThumbLayout.
// RgbImage, JpegInfo and the picture operations of the disc preparation:
// reading a JPEG's header, decoding it with libjpeg-turbo's DCT scaling,
// turning it by its Exif orientation, resampling with an area filter
// (a triangle filter when enlarging), the 120x90 thumbnail's crop or fit,
// and encoding. Pure functions on memory: safe on any worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app::prepare {

// 8-bit RGB, rows top to bottom without padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

struct JpegInfo {
  int width = 0;
  int height = 0;
};

inline constexpr int kThumbWidth = 120;
inline constexpr int kThumbHeight = 90;

// The header of a JPEG stream; false (with *error) when it is none.
bool ReadJpegInfo(const std::string& jpeg, JpegInfo* info, std::string* error);

// Whether the stream starts like a JPEG file (SOI and a marker).
bool HasJpegSignature(const std::string& bytes);

// Whether the entropy-coded data of the first scan is followed by the end
// marker, i.e. the file was not cut short. Decoders only warn about a cut
// file and fill the rest grey; the preparation must refuse it instead.
bool HasJpegEnd(const std::string& jpeg);

// Decodes jpeg at the smallest DCT scale of 1/8 ... 1/1 whose decoded size
// (width, height, before any turning) satisfies covers; at full size when
// none smaller does.
bool DecodeJpegScaled(const std::string& jpeg, const std::function<bool(int, int)>& covers,
                      RgbImage* out, std::string* error);
// Decodes at full size.
bool DecodeJpeg(const std::string& jpeg, RgbImage* out, std::string* error);

// The image as it is meant to be seen for an Exif orientation 1..8 (others
// count as 1).
RgbImage Orient(const RgbImage& in, int orientation);
// Whether an orientation swaps width and height.
inline bool SwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Resamples the region (x, y, w, h) of in (fractional, in source pixels)
// to width x height: each output pixel averages the source area it covers;
// enlarging interpolates linearly. Never picks single pixels.
RgbImage Resample(const RgbImage& in, double x, double y, double w, double h, int width,
                  int height);

// The region of a turned picture of size w x h that the thumbnail shows, and
// where it goes: a landscape picture (w >= h) cropped to 4:3 around its
// centre and filling 120x90; a portrait fitted to the height on black.
struct ThumbLayout {
  double src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  int dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
};
ThumbLayout LayoutThumbnail(int w, int h, int thumb_width, int thumb_height);

// Whether a picture of w x h (before turning by orientation) has enough
// pixels for the thumbnail's region without enlarging.
bool CoversThumbnail(int w, int h, int orientation);

// The thumbnail of an already turned image.
RgbImage MakeThumbnail(const RgbImage& turned, int thumb_width = kThumbWidth,
                       int thumb_height = kThumbHeight);

// JPEG of img at quality (4:2:0).
bool EncodeJpeg(const RgbImage& img, int quality, std::string* out, std::string* error);

}  // namespace app::prepare
