// What the tags of a picture give its row, one picture at a time: keywords
// and places from IPTC (in its declared character set) and XMP, the start
// numbers among the keywords, the cut of nums at a whole number, and the
// picnames and refusals of the planning.
#include <gtest/gtest.h>

#include "app/prepare/photo_rows.h"
#include "app/prepare/picture_metadata.h"
#include "app/prepare/source_scan.h"
#include "platform/codepage.h"
#include "prepare/camera_pictures.h"

namespace app::prepare {
namespace {

// Each test starts with code pages 852 and 1250 loaded and the metadata reader initialised, so the
// text conversions and the tag reading below run the same way in every test.
class PictureTags : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded before anything converts text, because Ansi, ToAnsiLossy and the name checks of
    // PlanPictures all go through plat's code-page functions.
    plat::InitCodePages({852, 1250});
    InitMetadataReader();
  }
  // Gives the expected ANSI bytes for a UTF-8 text. A failed conversion fails the current test but
  // still returns whatever was converted.
  static std::string Ansi(const std::string& utf8) {
    std::string a;
    EXPECT_TRUE(plat::Utf8ToAnsi(utf8, &a)) << utf8;
    return a;
  }
};

TEST_F(PictureTags, KeywordsPlacesAndOrientationFromIptcAndXmp) {
  // Each case gives the tags to write and what ReadPictureMetadata must return in UTF-8. IPTC
  // bytes without the character-set record come back as their UTF-8 form. A missing orientation
  // tag reads as 1. IPTC keywords come before XMP subjects, and the IPTC sublocation wins over the
  // XMP location.
  struct Case {
    const char* name;
    tzt::Tags tags;
    std::vector<std::string> keywords;
    std::string place;
    int orientation;
  } cases[] = {
      {"iptc utf8", {{"#12", "Kamenný"}, true, "Kamenný most", {}, {}, 6, {}},
       {"#12", "Kamenný"}, "Kamenný most", 6},
      {"iptc latin1", {{"Dvo\xF8\xE1k"}, false, "Z\xFCrich", {}, {}, 0, {}},
       {"Dvo\xC3\xB8\xC3\xA1k"}, "Z\xC3\xBCrich", 1},
      {"iptc utf8 without record", {{"Lázně"}, false, "", {}, {}, 0, {}}, {"Lázně"}, "", 1},
      {"xmp", {{}, false, "", {"5", "rallye"}, "Skalka", 8, {}}, {"5", "rallye"}, "Skalka", 8},
      {"iptc before xmp", {{"3"}, false, "Březová", {"4"}, "Skalka", 0, {}}, {"3", "4"},
       "Březová", 1},
      {"none", {}, {}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 32x24 plain picture only carries the tags; its pixels play no part.
    const std::string jpeg = tzt::Tagged(tzt::Jpeg(tzt::Plain(32, 24, {9, 9, 9})), c.tags);
    PictureMetadata meta;
    std::string error;
    ASSERT_TRUE(ReadPictureMetadata(jpeg, &meta, nullptr, &error)) << error;
    EXPECT_EQ(meta.keywords, c.keywords);
    EXPECT_EQ(meta.place, c.place);
    EXPECT_EQ(meta.orientation, c.orientation);
  }
}

// Only keywords naming a known racer are kept, with a leading "#" and surrounding blanks allowed.
// The result is in order of first appearance, so the second "12" is dropped. "7" is not among the
// racers and "5x" is no number.
TEST_F(PictureTags, StartNumbersAmongKeywords) {
  const std::set<std::string> racers = {"2", "12", "18", "5"};
  EXPECT_EQ(StartNumbersIn({"#12", " 2 ", "rallye", "Novák", "12", "# 18", "7", "5x"}, racers),
            (std::vector<std::string>{"12", "2", "18"}));
  EXPECT_TRUE(StartNumbersIn({"", "#", "Šumava"}, racers).empty());
}

// Numbers are joined with commas and never cut inside a number. "1,22,333" is 8 characters, so it
// fits a width of 8. A width of 7 drops "333", leaving "1,22". A lone "12345" cannot fit 4, so the
// result is empty and cut is set.
TEST_F(PictureTags, NumsKeepWholeNumbersThatFit) {
  struct Case {
    std::vector<std::string> numbers;
    size_t width;
    std::string joined;
    bool cut;
  } cases[] = {
      {{"1", "22", "333"}, 35, "1,22,333", false},
      {{"1", "22", "333"}, 8, "1,22,333", false},
      {{"1", "22", "333"}, 7, "1,22", true},
      {{"1", "22", "333"}, 4, "1,22", true},
      {{"12345"}, 4, "", true},
  };
  for (const Case& c : cases) {
    bool cut = false;
    EXPECT_EQ(JoinNumbers(c.numbers, c.width, &cut), c.joined);
    EXPECT_EQ(cut, c.cut);
  }
}

// Characters outside the code page each become "?", and lost is set. The en dash gives one "?",
// and the two characters after it give two.
TEST_F(PictureTags, PlacesOutsideTheCodePageKeepTheRest) {
  bool lost = false;
  EXPECT_EQ(ToAnsiLossy("Kamenný most", &lost), Ansi("Kamenný most"));
  EXPECT_FALSE(lost);
  EXPECT_EQ(ToAnsiLossy("Zürich – 東京", &lost), Ansi("Zürich ? ??"));
  EXPECT_TRUE(lost);
}

// Builds a picture as the scan would: rel is event, then the place folder when there is one, then
// the file.
SourcePicture Pic(const std::string& event, const std::string& place, const std::string& file) {
  SourcePicture p;
  p.event = event;
  p.place_folder = place;
  p.file = file;
  p.rel = event + "/" + (place.empty() ? "" : place + "/") + file;
  return p;
}

// PlanPictures sorts the pictures and gives each a picname; the vector it returns holds the
// refusals. Names clash only within one event, so "x" stays "x" in both Cihelna and Chrudim.
// Generated names follow the picture's place in its event: IMG is the first picture of RZ1 and
// gets p0001, and Horní/Z.jpeg is the fourth and gets p0004.
TEST_F(PictureTags, PlanningOrdersAndNamesPictures) {
  std::vector<SourcePicture> pics = {
      Pic("Šumava", "", "b.jpg"),
      Pic("RZ1", "Skalka", "a.jpg"),
      Pic("RZ1", "", "IMG_20240601_1200.jpg"),  // too long
      Pic("RZ1", "", "z.JPG"),
      Pic("Chrudim", "", "x.jpg"),
      Pic("Cihelna", "", "x.jpg"),
      Pic("RZ1", "Horní", "Z.jpeg"),  // same name as z.JPG in letter case
      Pic("RZ1", "", "p0005.jpg"),    // the name a generated one would take
  };
  ASSERT_TRUE(PlanPictures(&pics).empty());
  std::vector<std::string> order, names;
  for (const SourcePicture& p : pics) {
    order.push_back(p.rel);
    // picname is held in ANSI, so it is turned back to UTF-8 for the comparison.
    names.push_back(plat::AnsiToUtf8(p.picname));
  }
  // Czech order: "ch" after "h", so Cihelna < Chrudim; pictures directly in
  // an event before its place folders.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "Cihelna/x.jpg", "Chrudim/x.jpg", "RZ1/IMG_20240601_1200.jpg",
                       "RZ1/p0005.jpg", "RZ1/z.JPG", "RZ1/Horní/Z.jpeg", "RZ1/Skalka/a.jpg",
                       "Šumava/b.jpg"}));
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x", "p0001", "p0005", "z", "p0004", "a", "b"}));
  // The indexes point into the sorted vector: pics[2] is the IMG file and pics[5] is Horní/Z.jpeg.
  EXPECT_NE(pics[2].rename_reason.find("longer than 10"), std::string::npos);
  EXPECT_NE(pics[5].rename_reason.find("same name"), std::string::npos);
}

// Each case must give exactly one refusal, and its message names the offending folder or file by
// its rel prefix. The last case refuses two event folders that differ only in letter case.
TEST_F(PictureTags, PlanningRefusesNamesTheTablesCannotHold) {
  struct Case {
    std::vector<SourcePicture> pics;
    std::string named;
  } cases[] = {
      {{Pic("Praha", "", "ok.jpg"), Pic("東京", "", "a.jpg")}, "東京/"},
      {{Pic("RZ1", "Zürich ☀", "a.jpg")}, "RZ1/Zürich ☀/"},
      {{Pic("RZ1", "", "Ελλάδα.jpg")}, "RZ1/Ελλάδα.jpg"},
      {{Pic("Rallye Šumava 2024", "", "a.jpg")}, "Rallye Šumava 2024/"},
      {{Pic("rz1", "", "a.jpg"), Pic("RZ1", "", "b.jpg")}, "letter case"},
  };
  // Not const, because PlanPictures changes the pictures it is given.
  for (Case& c : cases) {
    SCOPED_TRACE(c.named);
    const std::vector<std::string> refused = PlanPictures(&c.pics);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(c.named), std::string::npos) << refused[0];
  }
}

}  // namespace
}  // namespace app::prepare
