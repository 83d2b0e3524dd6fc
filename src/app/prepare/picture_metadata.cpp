// Reading a picture's tags with Exiv2 from memory. Exiv2 keeps no state
// between images once its XMP toolkit is set up, so workers read their own
// pictures in parallel.
#include "app/prepare/picture_metadata.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

#include "app/import_files.h"

namespace app::prepare {
namespace {

const Exiv2::byte* Data(const std::string& s) {
  return reinterpret_cast<const Exiv2::byte*>(s.data());
}

bool HasNonAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// An IPTC text in UTF-8: the character-set record ESC % G declares UTF-8;
// without it, a text that is valid UTF-8 with non-ASCII characters is taken
// as such (many programs omit the record), anything else as Latin-1.
std::string IptcText(const std::string& raw, bool declared_utf8) {
  if (declared_utf8 || !HasNonAscii(raw) || IsValidUtf8(raw)) return raw;
  return Latin1ToUtf8(raw);
}

void ReadPreviews(const Exiv2::Image& image, std::vector<std::string>* previews) {
  try {
    Exiv2::PreviewManager manager(image);
    for (const auto& p : manager.getPreviewProperties()) {
      if (p.mimeType_ != "image/jpeg") continue;
      if (p.width_ != 0 && p.height_ != 0 && (p.width_ < 90 || p.height_ < 90)) continue;
      Exiv2::PreviewImage preview = manager.getPreviewImage(p);
      previews->emplace_back(reinterpret_cast<const char*>(preview.pData()), preview.size());
    }
  } catch (const std::exception&) {
    // No usable preview: the picture itself is decoded.
  }
}

}  // namespace

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void InitMetadataReader() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

bool ReadPictureMetadata(const std::string& jpeg, PictureMetadata* meta,
                         std::vector<std::string>* previews, std::string* error) {
  *meta = PictureMetadata();
  if (previews) previews->clear();
  try {
    auto image = Exiv2::ImageFactory::open(Data(jpeg), static_cast<long>(jpeg.size()));
    if (!image.get()) {
      *error = "Exiv2 cannot read the picture";
      return false;
    }
    try {
      image->readMetadata();
    } catch (const Exiv2::AnyError&) {
      return true;  // damaged tags: the picture stays, its tags are not used
    }
    const Exiv2::IptcData& iptc = image->iptcData();
    bool utf8 = false;
    auto cs = iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"));
    if (cs != iptc.end()) utf8 = cs->toString() == "\x1b%G";
    for (const auto& d : iptc) {
      if (d.key() == "Iptc.Application2.Keywords") {
        meta->keywords.push_back(IptcText(d.toString(), utf8));
      } else if (d.key() == "Iptc.Application2.SubLocation" && meta->place.empty()) {
        meta->place = IptcText(d.toString(), utf8);
      }
    }
    const Exiv2::XmpData& xmp = image->xmpData();
    auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    if (subject != xmp.end()) {
      for (long i = 0; i < subject->count(); ++i) meta->keywords.push_back(subject->toString(i));
    }
    if (meta->place.empty()) {
      auto location = xmp.findKey(Exiv2::XmpKey("Xmp.iptc.Location"));
      if (location != xmp.end()) meta->place = location->toString();
    }
    const Exiv2::ExifData& exif = image->exifData();
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->count() > 0) {
      const long o = orientation->toLong();
      if (o >= 1 && o <= 8) meta->orientation = static_cast<int>(o);
    }
    if (previews) ReadPreviews(*image, previews);
    return true;
  } catch (const Exiv2::AnyError& e) {
    *error = std::string("Exiv2 cannot read the picture: ") + e.what();
    return false;
  } catch (const std::exception& e) {
    *error = std::string("Exiv2 cannot read the picture: ") + e.what();
    return false;
  }
}

}  // namespace app::prepare
