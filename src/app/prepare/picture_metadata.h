// PictureMetadata and ReadPictureMetadata: what a photographer's tags say
// about one picture, read with Exiv2 from the file's bytes: the keywords
// (IPTC Keywords, then XMP dc:subject), the place (IPTC Sub-location, else
// XMP Iptc4xmpCore:Location), the Exif orientation, and the embedded
// previews (Exif thumbnail and larger camera previews). Texts come out as
// UTF-8: IPTC texts are UTF-8 when the character-set record says so (or
// when they are valid UTF-8 beyond ASCII), Latin-1 otherwise.
#pragma once

#include <string>
#include <vector>

namespace app::prepare {

struct PictureMetadata {
  std::vector<std::string> keywords;  // in the order met, UTF-8
  std::string place;                  // UTF-8, may be empty
  int orientation = 1;                // Exif 1..8
};

// Calls Exiv2's one-time set-up; must run on one thread before any worker
// reads metadata.
void InitMetadataReader();

// Reads the metadata of a JPEG file's bytes. A picture without metadata, or
// whose metadata Exiv2 cannot parse, gives empty metadata and true; false
// only when Exiv2 cannot read the stream at all (*error says why). When
// previews is given it receives the embedded JPEG previews of at least
// 90 pixels on each side (or of unknown size), smallest first.
bool ReadPictureMetadata(const std::string& jpeg, PictureMetadata* meta,
                         std::vector<std::string>* previews, std::string* error);

// Latin-1 to UTF-8.
std::string Latin1ToUtf8(const std::string& text);

}  // namespace app::prepare
