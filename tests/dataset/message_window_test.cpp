// The progress window's logic: the bar, the grow-only layout and the
// centring, seen through a recording view.
#include <string>

#include "dataset/message_window.h"
#include "dataset_fixture.h"

namespace tzt {
namespace {

class MsgTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetUi(&ui_); }
  void TearDown() override { plat::SetUi(nullptr); }
  RecordingUiWithViews ui_;
};

TEST_F(MsgTest, BarLosesOneCharacterPerStepAndRefills) {
  tz::dataset::TTzProgress100 p("Indexing x...");
  EXPECT_EQ(p.Bar(), std::string(100, '|'));
  struct Case {
    int steps;
    size_t left;
  };
  int done = 0;
  for (const Case& c : {Case{37, 63}, Case{100, 0}, Case{101, 100}}) {
    for (; done < c.steps; ++done) p.Step();
    EXPECT_EQ(p.Bar().size(), c.left) << c.steps;
    EXPECT_EQ(ui_.views[0].texts.back(), p.Bar());
  }
  // Every show lets the platform repaint.
  EXPECT_EQ(ui_.processed, 102);
  EXPECT_EQ(ui_.views[0].caption, "Indexing x...");
}

TEST_F(MsgTest, GrowsOnlyAndCentres) {
  tz::dataset::TTzMsg m;         // no caption: borderless, centred on the screen (1000 x 800)
  m.Show(std::string(10, 'a'));  // 70 x 13 text
  const plat::Rect first{(1000 - 100) / 2, (800 - 43) / 2, 100, 43};
  EXPECT_EQ(m.Bounds(), first);
  EXPECT_TRUE(m.Visible());
  m.Show(std::string(20, 'a'));  // longer: larger and centred again
  EXPECT_EQ(m.Bounds(), (plat::Rect{(1000 - 170) / 2, (800 - 43) / 2, 170, 43}));
  const size_t layouts = ui_.views[0].bounds.size();
  m.Show(std::string("ab"));  // shorter: the size stays
  EXPECT_EQ(m.Bounds().width, 170);
  EXPECT_EQ(ui_.views[0].bounds.size(), layouts);
  EXPECT_EQ(ui_.views[0].texts.back(), "ab");
}

TEST_F(MsgTest, CentredOverTheActiveFormWithCaptionWidth) {
  ui_.owner = true;
  ui_.owner_bounds = {100, 50, 600, 400};
  tz::dataset::TTzProgress100 p("A long caption for a short bar");
  // The bar (100 characters of 7 pixels, plus the margin) is the wider part.
  const int w = 700 + 30;
  const int h = 13 + 30 + 18;
  EXPECT_EQ(p.Bounds(), (plat::Rect{100 + (600 - w) / 2, 50 + (400 - h) / 2, w, h}));
  EXPECT_TRUE(p.DialogStyle());
  // A caption wider than the bar (100 characters of 9 pixels) sets the width.
  tz::dataset::TTzProgress100 q(std::string(100, 'C'));
  EXPECT_EQ(q.Bounds().width, 900);
}

}  // namespace
}  // namespace tzt
