// The thumbnail's pixel work: turning by the Exif orientation, the 4:3
// crop of landscape pictures and the fit of portrait ones, area filtering,
// the DCT scale chosen for decoding, and the check for cut files.
#include "app/prepare/picture_image.h"

#include <gtest/gtest.h>

#include "prepare/camera_pictures.h"

namespace app::prepare {
namespace {

using tzt::Rgb;

// A 3x2 picture with a different colour in every pixel: (x, y) -> (x*80, y*80, 7).
RgbImage Numbered() {
  return tzt::Draw(3, 2, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 80), static_cast<uint8_t>(y * 80), 7};
  });
}

TEST(PictureImage, OrientationTurnsAsExifSays) {
  struct Case {
    int orientation;
    int width, height;  // after turning
    int x, y;           // where the stored top-left pixel ends up
  } cases[] = {{1, 3, 2, 0, 0}, {2, 3, 2, 2, 0}, {3, 3, 2, 2, 1}, {4, 3, 2, 0, 1},
               {5, 2, 3, 0, 0}, {6, 2, 3, 1, 0}, {7, 2, 3, 1, 2}, {8, 2, 3, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const RgbImage turned = Orient(Numbered(), c.orientation);
    ASSERT_EQ(turned.width, c.width);
    ASSERT_EQ(turned.height, c.height);
    EXPECT_TRUE(tzt::Near(tzt::PixelAt(turned, c.x, c.y), Rgb{0, 0, 7}, 0));
  }
  // Orientation 6 (turn clockwise): the stored left column becomes the top row.
  const RgbImage six = Orient(Numbered(), 6);
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(six, 0, 0), Rgb{0, 80, 7}, 0));
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(six, 0, 2), Rgb{160, 80, 7}, 0));
}

TEST(PictureImage, LandscapeIsCroppedToFourThirdsAroundItsCentre) {
  // 16:9 with red bands where a 4:3 crop cuts, green in the middle.
  const RgbImage wide = tzt::Draw(320, 180, [](int x, int) {
    return x < 40 || x >= 280 ? Rgb{255, 0, 0} : Rgb{0, 200, 0};
  });
  const RgbImage t = MakeThumbnail(wide);
  ASSERT_EQ(t.width, 120);
  ASSERT_EQ(t.height, 90);
  for (int x : {0, 60, 119})
    for (int y : {0, 45, 89}) EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, x, y), Rgb{0, 200, 0}, 2));
  // 5:4 loses rows at top and bottom.
  const ThumbLayout l = LayoutThumbnail(500, 400, 120, 90);
  EXPECT_DOUBLE_EQ(l.src_w, 500);
  EXPECT_DOUBLE_EQ(l.src_h, 375);
  EXPECT_DOUBLE_EQ(l.src_y, 12.5);
}

TEST(PictureImage, PortraitIsFittedOnBlack) {
  const RgbImage t = MakeThumbnail(tzt::Plain(300, 400, Rgb{250, 250, 250}));
  ASSERT_EQ(t.width, 120);
  ASSERT_EQ(t.height, 90);
  const ThumbLayout l = LayoutThumbnail(300, 400, 120, 90);
  EXPECT_EQ(l.dst_w, 68);  // 90 * 3/4, rounded
  EXPECT_EQ(l.dst_x, 26);
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 0, 45), Rgb{0, 0, 0}, 0));
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 119, 45), Rgb{0, 0, 0}, 0));
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 60, 0), Rgb{250, 250, 250}, 0));
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 60, 89), Rgb{250, 250, 250}, 0));
}

TEST(PictureImage, DownscalingAveragesAreasNeverPicksPixels) {
  // One-pixel stripes: any pick of single pixels gives black or white.
  const RgbImage stripes = tzt::Draw(480, 360, [](int x, int y) {
    return (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  });
  const RgbImage t = MakeThumbnail(stripes);
  for (int y = 0; y < 90; y += 7)
    for (int x = 0; x < 120; x += 7) EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, x, y), {128, 128, 128}, 2));
  // A factor that is no whole number (400 -> 120) still averages.
  const RgbImage r = Resample(stripes, 0, 0, 400, 300, 120, 90);
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(r, 5, 5), {128, 128, 128}, 20));
}

TEST(PictureImage, DecodesAtTheSmallestScaleThatCoversTheThumbnail) {
  struct Case {
    int width, height, orientation;
    int decoded_width, decoded_height;
  } cases[] = {
      {1600, 1200, 1, 200, 150},  // 1/8
      {800, 600, 1, 200, 150},    // 1/4
      {480, 360, 6, 120, 90},     // 1/4: turned 90x120 fits on its height
      {160, 120, 1, 120, 90},     // 3/4
      {100, 75, 1, 100, 75},      // smaller than the thumbnail: full size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string jpeg = tzt::Jpeg(tzt::Plain(c.width, c.height, Rgb{90, 90, 90}));
    RgbImage out;
    std::string error;
    ASSERT_TRUE(DecodeJpegScaled(
        jpeg, [&](int w, int h) { return CoversThumbnail(w, h, c.orientation); }, &out, &error))
        << error;
    EXPECT_EQ(out.width, c.decoded_width);
    EXPECT_EQ(out.height, c.decoded_height);
  }
}

TEST(PictureImage, CutFilesAndOtherBytesAreRecognised) {
  const std::string jpeg = tzt::Jpeg(tzt::Plain(64, 48, Rgb{1, 2, 3}));
  EXPECT_TRUE(HasJpegSignature(jpeg));
  EXPECT_TRUE(HasJpegEnd(jpeg));
  EXPECT_TRUE(HasJpegEnd(jpeg + std::string(100, '\0')));  // padding after the end
  EXPECT_FALSE(HasJpegEnd(jpeg.substr(0, jpeg.size() - 2)));
  EXPECT_FALSE(HasJpegEnd(jpeg.substr(0, jpeg.size() / 2)));
  EXPECT_FALSE(HasJpegEnd(jpeg.substr(0, 20)));
  EXPECT_FALSE(HasJpegSignature("GIF89a......"));
  EXPECT_FALSE(HasJpegEnd(std::string("\xFF\xD8\xFF\xD9", 4)));
}

}  // namespace
}  // namespace app::prepare
