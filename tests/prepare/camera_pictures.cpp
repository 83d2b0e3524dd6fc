// Drawing, encoding and tagging the test pictures.
#include "prepare/camera_pictures.h"

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <filesystem>

#include "testsupport/tempdir.h"

namespace tzt {

using app::prepare::RgbImage;

// Fills a packed row-major RGB buffer, three bytes per pixel, calling pixel once for each (x, y);
// with width 4, pixel (1, 2) starts at byte (2*4+1)*3 = 27. Sizes are multiplied in size_t so
// large pictures do not overflow int.
RgbImage Draw(int width, int height, const std::function<Rgb(int, int)>& pixel) {
  RgbImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  return img;
}

std::string Jpeg(const RgbImage& img, int quality) {
  std::string out, error;
  // A failed encode aborts the whole test program rather than returning an empty picture, and the
  // error text is dropped.
  if (!app::prepare::EncodeJpeg(img, quality, &out, &error)) std::abort();
  return out;
}

std::string Tagged(const std::string& jpeg, const Tags& tags) {
  // Exiv2 works on an in-memory copy of the bytes, and readMetadata must run before the metadata
  // is replaced.
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                         static_cast<long>(jpeg.size()));
  image->readMetadata();
  Exiv2::IptcData iptc;
  if (tags.iptc_utf8) iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";
  // Each keyword becomes its own repeated Keywords entry, in the given order.
  for (const std::string& k : tags.iptc_keywords) {
    Exiv2::StringValue v(k);
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &v);
  }
  if (!tags.iptc_sublocation.empty())
    iptc["Iptc.Application2.SubLocation"] = tags.iptc_sublocation;
  Exiv2::XmpData xmp;
  if (!tags.xmp_subjects.empty()) {
    auto v = Exiv2::Value::create(Exiv2::xmpBag);
    // Each read on the bag value appends one more subject.
    for (const std::string& s : tags.xmp_subjects) v->read(s);
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), v.get());
  }
  if (!tags.xmp_location.empty()) xmp["Xmp.iptc.Location"] = tags.xmp_location;
  Exiv2::ExifData exif;
  // Make is always written, so every tagged picture carries Exif even with no other tags; an
  // orientation of 0 is left out.
  exif["Exif.Image.Make"] = "Testcam";
  if (tags.orientation) exif["Exif.Image.Orientation"] = static_cast<uint16_t>(tags.orientation);
  if (!tags.exif_thumbnail.empty()) {
    Exiv2::ExifThumb thumb(exif);
    thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(tags.exif_thumbnail.data()),
                           static_cast<long>(tags.exif_thumbnail.size()));
  }
  // The three blocks replace whatever the input held, writeMetadata rewrites the in-memory file,
  // and the result is read back whole.
  image->setExifData(exif);
  image->setIptcData(iptc);
  image->setXmpData(xmp);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.open();
  Exiv2::DataBuf buf = io.read(io.size());
  io.close();
  return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
}

void WritePicture(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
  WriteFileBytes(path, bytes);
}

RgbImage DecodeFile(const std::string& path) {
  RgbImage img;
  std::string error;
  // A file that fails to decode comes back as a default RgbImage, and the error is dropped.
  if (!app::prepare::DecodeJpeg(ReadFileBytes(path), &img, &error)) return RgbImage();
  return img;
}

Rgb PixelAt(const RgbImage& img, int x, int y) {
  // There is no bounds check: x and y must lie inside the picture, laid out as Draw makes it.
  const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 3];
  return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int t) {
  // True when every channel differs by at most t; (10,20,30) and (12,18,30) are near for t = 2.
  return std::abs(a.r - b.r) <= t && std::abs(a.g - b.g) <= t && std::abs(a.b - b.b) <= t;
}

}  // namespace tzt
