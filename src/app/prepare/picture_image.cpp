// The pixel work of the disc preparation: libjpeg-turbo for decoding (with
// its DCT scaling) and encoding, and our own turning, area resampling and
// thumbnail layout on plain RGB buffers.
#include "app/prepare/picture_image.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace app::prepare {
namespace {

// Owns one TurboJPEG handle and destroys it when it leaves scope. Copying is deleted so that no
// handle is destroyed twice; a null handle is skipped.
struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
};

// Size and Bytes adapt a std::string to TurboJPEG's length and pointer parameters.
unsigned long Size(const std::string& s) { return static_cast<unsigned long>(s.size()); }
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Decodes at one scaling factor; warnings of the decoder (damaged data it
// could still draw) are accepted, a cut file is caught by HasJpegEnd.
bool DecodeAt(const std::string& jpeg, tjscalingfactor sf, RgbImage* out, std::string* error) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) {
    *error = "cannot start the JPEG decoder";
    return false;
  }
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, Bytes(jpeg), Size(jpeg), &w, &h, &subsamp, &colorspace) != 0) {
    *error = std::string("not a readable JPEG picture: ") + tjGetErrorStr2(tj.h);
    return false;
  }
  // TJSCALED rounds the scaled size up, e.g. a width of 4001 at 1/8 gives 501. The buffer is
  // tightly packed RGB with a pitch of sw * 3.
  const int sw = TJSCALED(w, sf), sh = TJSCALED(h, sf);
  out->width = sw;
  out->height = sh;
  out->pixels.assign(static_cast<size_t>(sw) * sh * 3, 0);
  // A nonzero return is a failure only when its error code is not a warning.
  if (tjDecompress2(tj.h, Bytes(jpeg), Size(jpeg), out->pixels.data(), sw, sw * 3, sh, TJPF_RGB,
                    0) != 0 &&
      tjGetErrorCode(tj.h) != TJERR_WARNING) {
    *error = std::string("the picture cannot be decoded: ") + tjGetErrorStr2(tj.h);
    return false;
  }
  return true;
}

// The factors of 1/8 ... 1/1, smallest first.
std::vector<tjscalingfactor> DownscaleFactors() {
  int n = 0;
  tjscalingfactor* all = tjGetScalingFactors(&n);
  std::vector<tjscalingfactor> f;
  for (int i = 0; all && i < n; ++i)
    if (all[i].num <= all[i].denom && all[i].denom <= 8) f.push_back(all[i]);
  std::sort(f.begin(), f.end(), [](tjscalingfactor a, tjscalingfactor b) {
    // Fractions are compared by cross-multiplying, with no floating point: 1/8 before 1/4 because
    // 1*4 < 1*8.
    return a.num * b.denom < b.num * a.denom;
  });
  return f;
}

// The source pixels and weights of each output pixel along one axis.
struct AxisWeights {
  // Output pixel d reads count[d] source pixels starting at first[d], with their weights stored in
  // weights from offset[d] on.
  std::vector<int> first, count;
  std::vector<float> weights;  // count[d] weights from offset[d]
  std::vector<size_t> offset;
};

AxisWeights Weights(double start, double len, int src_n, int dst_n) {
  AxisWeights a;
  // start and len give the source span along the axis and may be fractional; s is the number of
  // source pixels per output pixel.
  const double s = len / dst_n;
  for (int d = 0; d < dst_n; ++d) {
    a.offset.push_back(a.weights.size());
    if (s >= 1.0) {
      // Area: the share of each source pixel in [lo, hi).
      const double lo = std::clamp(start + d * s, 0.0, static_cast<double>(src_n));
      const double hi = std::clamp(start + (d + 1) * s, lo, static_cast<double>(src_n));
      const int i0 = static_cast<int>(std::floor(lo));
      const int i1 = std::max(i0 + 1, static_cast<int>(std::ceil(hi)));
      double total = 0;
      std::vector<double> w;
      for (int i = i0; i < i1 && i < src_n; ++i) {
        const double c = std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i));
        w.push_back(std::max(c, 0.0));
        total += w.back();
      }
      // An empty span, such as one clamped past the source edge, falls back to one weight of 1.
      if (total <= 0) {
        w.assign(1, 1.0);
        total = 1;
      }
      // min keeps first inside the source when lo was clamped to src_n.
      a.first.push_back(std::min(i0, src_n - 1));
      a.count.push_back(static_cast<int>(w.size()));
      for (double x : w) a.weights.push_back(static_cast<float>(x / total));
    } else {
      // Enlarging: linear interpolation between the two nearest centres.
      const double centre = start + (d + 0.5) * s - 0.5;
      const int i0 = std::clamp(static_cast<int>(std::floor(centre)), 0, src_n - 1);
      const int i1 = std::min(i0 + 1, src_n - 1);
      const double f = std::clamp(centre - i0, 0.0, 1.0);
      a.first.push_back(i0);
      // At the last source pixel i1 equals i0, so one weight of 1 is used.
      if (i1 == i0) {
        a.count.push_back(1);
        a.weights.push_back(1.0f);
      } else {
        a.count.push_back(2);
        a.weights.push_back(static_cast<float>(1 - f));
        a.weights.push_back(static_cast<float>(f));
      }
    }
  }
  return a;
}

}  // namespace

// Checks for FF D8 (start of image) followed by FF, the start of the next marker, in at least 4
// bytes.
bool HasJpegSignature(const std::string& b) {
  return b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8 &&
         static_cast<uint8_t>(b[2]) == 0xFF;
}

bool HasJpegEnd(const std::string& jpeg) {
  if (!HasJpegSignature(jpeg)) return false;
  const auto* p = Bytes(jpeg);
  const size_t n = jpeg.size();
  // Walks the marker segments that follow the start marker; any byte that does not begin a marker
  // where one is due ends the walk with false.
  size_t pos = 2;
  while (pos + 1 < n) {
    if (p[pos] != 0xFF) return false;
    while (pos < n && p[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= n) return false;
    const uint8_t m = p[pos++];
    if (m == 0xD9) return false;  // an end before any picture data
    // These markers carry no length field.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (pos + 2 > n) return false;
    const size_t len = (static_cast<size_t>(p[pos]) << 8) | p[pos + 1];
    // The length counts its own two bytes, so a value below 2, or a segment that runs past the
    // end, means a broken stream.
    if (len < 2 || pos + len > n) return false;
    pos += len;
    if (m == 0xDA) {
      // Entropy-coded data never holds FF D9 (an FF there is followed by
      // 00 or a restart marker), so the end marker after the first scan
      // header is the stream's end.
      for (size_t i = n - 1; i > pos; --i)
        if (p[i] == 0xD9 && p[i - 1] == 0xFF) return true;
      // A scan header with no FF D9 after it is a cut file.
      return false;
    }
  }
  // The data ran out before any scan header.
  return false;
}

bool ReadJpegInfo(const std::string& jpeg, JpegInfo* info, std::string* error) {
  TjHandle tj(tjInitDecompress());
  int subsamp = 0, colorspace = 0;
  if (!tj.h || tjDecompressHeader3(tj.h, Bytes(jpeg), Size(jpeg), &info->width, &info->height,
                                   &subsamp, &colorspace) != 0) {
    *error = std::string("not a readable JPEG picture") +
             (tj.h ? std::string(": ") + tjGetErrorStr2(tj.h) : std::string());
    return false;
  }
  // The header can report a zero size, which the later decoding steps cannot use.
  if (info->width <= 0 || info->height <= 0) {
    *error = "the picture has no pixels";
    return false;
  }
  return true;
}

// Tries the factors smallest first and decodes at the first one whose scaled size satisfies
// covers. The 1/1 factor is always taken when reached. Example: a 4000x3000 picture and a covers
// that needs 160x120 decode at 1/8, as 500x375.
bool DecodeJpegScaled(const std::string& jpeg, const std::function<bool(int, int)>& covers,
                      RgbImage* out, std::string* error) {
  JpegInfo info;
  if (!ReadJpegInfo(jpeg, &info, error)) return false;
  const auto factors = DownscaleFactors();
  for (const tjscalingfactor& sf : factors) {
    if (sf.num == sf.denom || covers(TJSCALED(info.width, sf), TJSCALED(info.height, sf)))
      return DecodeAt(jpeg, sf, out, error);
  }
  // Reached only when the library offers no factor list.
  return DecodeAt(jpeg, tjscalingfactor{1, 1}, out, error);
}

bool DecodeJpeg(const std::string& jpeg, RgbImage* out, std::string* error) {
  return DecodeAt(jpeg, tjscalingfactor{1, 1}, out, error);
}

RgbImage Orient(const RgbImage& in, int o) {
  // Values of o outside 2..8 return a copy of in unchanged.
  if (o < 2 || o > 8) return in;
  const int w = in.width, h = in.height;
  RgbImage out;
  out.width = SwapsAxes(o) ? h : w;
  out.height = SwapsAxes(o) ? w : h;
  out.pixels.resize(in.pixels.size());
  // Each output pixel is traced back to its source pixel. Example, case 6: output (0, 0) takes
  // source (0, h - 1), so the source's bottom-left corner becomes the top-left, a clockwise
  // quarter turn.
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      const uint8_t* s = &in.pixels[(static_cast<size_t>(sy) * w + sx) * 3];
      uint8_t* d = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 3];
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
  return out;
}

// Takes the source rectangle (x, y, w, h), which may be fractional, to width x height in two
// passes: each needed source row is filtered across into floats, then columns are filtered down.
// An empty input or target gives an all-zero image of the requested size.
RgbImage Resample(const RgbImage& in, double x, double y, double w, double h, int width,
                  int height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
  if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return out;
  const AxisWeights ax = Weights(x, w, in.width, width);
  const AxisWeights ay = Weights(y, h, in.height, height);
  // Only the source rows the vertical weights reach are filtered across.
  int row0 = in.height, row1 = 0;
  for (int d = 0; d < height; ++d) {
    row0 = std::min(row0, ay.first[d]);
    row1 = std::max(row1, ay.first[d] + ay.count[d]);
  }
  std::vector<float> mid(static_cast<size_t>(row1 - row0) * width * 3);
  for (int r = row0; r < row1; ++r) {
    const uint8_t* src = &in.pixels[static_cast<size_t>(r) * in.width * 3];
    float* dst = &mid[static_cast<size_t>(r - row0) * width * 3];
    for (int d = 0; d < width; ++d) {
      float c0 = 0, c1 = 0, c2 = 0;
      const float* wt = &ax.weights[ax.offset[d]];
      const uint8_t* s = src + static_cast<size_t>(ax.first[d]) * 3;
      for (int k = 0; k < ax.count[d]; ++k, s += 3) {
        c0 += wt[k] * s[0];
        c1 += wt[k] * s[1];
        c2 += wt[k] * s[2];
      }
      dst[d * 3] = c0, dst[d * 3 + 1] = c1, dst[d * 3 + 2] = c2;
    }
  }
  for (int d = 0; d < height; ++d) {
    uint8_t* dst = &out.pixels[static_cast<size_t>(d) * width * 3];
    const float* wt = &ay.weights[ay.offset[d]];
    for (int i = 0; i < width * 3; ++i) {
      float v = 0;
      for (int k = 0; k < ay.count[d]; ++k)
        v += wt[k] * mid[(static_cast<size_t>(ay.first[d] + k - row0) * width * 3) + i];
      // Rounds to the nearest value and clamps it to 0..255 before narrowing to a byte.
      dst[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return out;
}

// A landscape or square source fills the whole tw x th box, cropped around the centre to the box's
// shape. A portrait source is kept whole, scaled to height th and centred across the width.
// Example, box 160x120: 3000x4000 gives dst_w = lround(120 * 3000 / 4000) = 90 and dst_x = 35.
ThumbLayout LayoutThumbnail(int w, int h, int tw, int th) {
  ThumbLayout l;
  const double aspect = static_cast<double>(tw) / th;
  if (w >= h) {
    l.dst_w = tw;
    l.dst_h = th;
    // A source wider than the box keeps its full height and the middle of its width. Example:
    // 6000x3000 into 160x120 gives src_w 4000 and src_x 1000.
    if (static_cast<double>(w) / h > aspect) {
      l.src_h = h;
      l.src_w = h * aspect;
      l.src_x = (w - l.src_w) / 2;
    } else {
      l.src_w = w;
      l.src_h = w / aspect;
      l.src_y = (h - l.src_h) / 2;
    }
  } else {
    l.src_w = w;
    l.src_h = h;
    l.dst_h = th;
    // The clamp keeps the width between 1 and tw pixels.
    l.dst_w = std::clamp(static_cast<int>(std::lround(static_cast<double>(th) * w / h)), 1, tw);
    l.dst_x = (tw - l.dst_w) / 2;
  }
  return l;
}

bool CoversThumbnail(int w, int h, int orientation) {
  // True when the layout has at least one source pixel per thumbnail pixel on each axis; w and h
  // are swapped first when SwapsAxes(orientation) is true.
  if (SwapsAxes(orientation)) std::swap(w, h);
  const ThumbLayout l = LayoutThumbnail(w, h, kThumbWidth, kThumbHeight);
  return l.src_w >= l.dst_w && l.src_h >= l.dst_h;
}

RgbImage MakeThumbnail(const RgbImage& turned, int tw, int th) {
  RgbImage out;
  out.width = tw;
  out.height = th;
  // The black stays on the side bars that a portrait layout leaves empty.
  out.pixels.assign(static_cast<size_t>(tw) * th * 3, 0);  // black
  const ThumbLayout l = LayoutThumbnail(turned.width, turned.height, tw, th);
  // part is exactly dst_w x dst_h and is copied row by row to the offset (dst_x, dst_y).
  const RgbImage part = Resample(turned, l.src_x, l.src_y, l.src_w, l.src_h, l.dst_w, l.dst_h);
  for (int y = 0; y < l.dst_h; ++y)
    std::copy_n(&part.pixels[static_cast<size_t>(y) * l.dst_w * 3], l.dst_w * 3,
                &out.pixels[(static_cast<size_t>(y + l.dst_y) * tw + l.dst_x) * 3]);
  return out;
}

// Encodes with 4:2:0 chroma subsampling at the given quality. TurboJPEG allocates buf, and tjFree
// releases it on both the failure and the success path.
bool EncodeJpeg(const RgbImage& img, int quality, std::string* out, std::string* error) {
  TjHandle tj(tjInitCompress());
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (!tj.h || tjCompress2(tj.h, img.pixels.data(), img.width, img.width * 3, img.height, TJPF_RGB,
                           &buf, &size, TJSAMP_420, quality, 0) != 0) {
    *error = std::string("cannot encode the picture") +
             (tj.h ? std::string(": ") + tjGetErrorStr2(tj.h) : std::string());
    if (buf) tjFree(buf);
    return false;
  }
  // The bytes are copied into out before buf is freed.
  out->assign(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  return true;
}

}  // namespace app::prepare
