// The preparation's memory between runs and its progress line: the state
// file keeps any text, drops what it cannot trust (a damaged line, a path
// that would leave its event's folder), and the progress line counts,
// rates and estimates.
#include "app/prepare/prepare_state.h"

#include <gtest/gtest.h>

#include "app/prepare/progress_line.h"
#include "testsupport/tempdir.h"

namespace app::prepare {
namespace {

TEST(PrepareState, KeepsAnyTextAndDropsWhatItCannotTrust) {
  tzt::TempDir dir;
  State state;
  state["RZ1/Horní\tLhota/a.jpg"] = {123, 1700000000123456789, 0, "RZ1", "a",
                                     {"#12", "tab\there", "nl\nx", "sep\x1fx", "back\\slash"},
                                     "Kamenný most"};
  state["Šumava/b.jpg"] = {7, 8, 1600, "Šumava", "b", {}, ""};
  std::string error;
  ASSERT_TRUE(WriteState(dir.path(), state, &error)) << error;
  const State back = ReadState(dir.path());
  ASSERT_EQ(back.size(), 2u);
  const StateEntry& a = back.at("RZ1/Horní\tLhota/a.jpg");
  EXPECT_EQ(a.size, 123);
  EXPECT_EQ(a.mtime_ns, 1700000000123456789);
  EXPECT_EQ(a.keywords, state["RZ1/Horní\tLhota/a.jpg"].keywords);
  EXPECT_EQ(a.place, "Kamenný most");
  EXPECT_EQ(back.at("Šumava/b.jpg").max_size, 1600);

  const std::string good = tzt::ReadFileBytes(dir / kStateFile);
  const std::string header = good.substr(0, good.find('\n') + 1);
  tzt::WriteFileBytes(dir / kStateFile,
                      header + "x.jpg\t1\t2\t0\t..\tf\t\t\n"       // leaves DISC
                               "y.jpg\t1\t2\t0\tE\t../f\t\t\n"     // leaves its event
                               "z.jpg\tone\t2\t0\tE\tf\t\t\n"      // damaged number
                               "w.jpg\t1\t2\t0\tE\tf\t\t\tmore\n"  // a field too many
                               "v.jpg\t1\t2\t0\tE\tf\t\\q\t\n"     // unknown escape
                               "ok.jpg\t1\t2\t0\tE\tf\t\t\n");
  const State damaged = ReadState(dir.path());
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged.begin()->first, "ok.jpg");
  tzt::WriteFileBytes(dir / kStateFile, "something else\n" + good);
  EXPECT_TRUE(ReadState(dir.path()).empty());
  EXPECT_TRUE(ReadState(dir / "missing").empty());
}

TEST(ProgressLine, CountsRateAndTimeLeft) {
  // The bar takes what the counts leave of the line: a quarter done fills
  // a quarter of it.
  EXPECT_EQ(ProgressLine::Text(10, 40, 2.0, 60),
            "[######------------------] 10/40  5.0 pictures/s  0:06 left");
  EXPECT_EQ(ProgressLine::Text(0, 40, 0.0, 40), "[----------------] 0/40  0.0 pictures/s");
  EXPECT_EQ(ProgressLine::Text(40, 40, 4.0, 40), "[##############] 40/40  10.0 pictures/s");
  for (int width : {20, 80, 200}) EXPECT_LE(ProgressLine::Text(3, 7, 1.0, width).size(), 100u);
}

}  // namespace
}  // namespace app::prepare
