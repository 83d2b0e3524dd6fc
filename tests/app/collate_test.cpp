// Order and equality of the condition lists' texts.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/list_collation.h"
#include "app/ansi_texts.h"
#include "platform/codepage.h"

namespace app {
namespace {

// Lets the cases be written in UTF-8 while the collator sees the converted texts it works on.
std::vector<std::string> Ansi(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  for (const std::string& s : utf8) out.push_back(app::Ansi(s));
  return out;
}

class Collation : public ::testing::Test {
 protected:
  // The Ansi conversions need code pages 852 and 1250 loaded before each test.
  void SetUp() override { plat::InitCodePages({852, 1250}); }
  ListCollator czech_{QLocale(QLocale::Czech)};
};

// In Czech order "ch" sorts after "h" and "Č" right after "c". Texts equal up to case keep the
// first one met. Space-padded numbers sort by their padding, a trailing space keeps "START "
// distinct, and an empty input gives an empty result.
TEST_F(Collation, SortedDistinctKeepsTheFirstMet) {
  const struct {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"hrad", "chata", "cesta", "Čáp", "dům"}, {"cesta", "Čáp", "dům", "hrad", "chata"}},
      {{"A1", "a1", "B", "A1"}, {"A1", "B"}},
      {{"a1", "A1"}, {"a1"}},
      {{"  12 - X Y", "   7 - A B", " 123 - C D"}, {"   7 - A B", "  12 - X Y", " 123 - C D"}},
      {{"Start", "start", "START "}, {"Start", "START "}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(czech_.SortedDistinct(Ansi(c.in)), Ansi(c.out));
  }
}

// Only case is ignored; a different accent or a trailing space still makes the texts differ.
TEST_F(Collation, EqualityIgnoresCaseOnly) {
  EXPECT_TRUE(czech_.Equal(app::Ansi("Start"), app::Ansi("start")));
  EXPECT_TRUE(czech_.Equal(app::Ansi("ŘEKA"), app::Ansi("řeka")));
  EXPECT_FALSE(czech_.Equal(app::Ansi("Cil"), app::Ansi("Čil")));
  EXPECT_FALSE(czech_.Equal(app::Ansi("start"), app::Ansi("start ")));

  // Bound to one text, the match is called with plain strings; the repeated "start" checks that a
  // second, identical call still answers true.
  CollatedMatch match(czech_, app::Ansi("Start"));
  EXPECT_TRUE(match("start"));
  EXPECT_TRUE(match("START"));
  EXPECT_FALSE(match("Star"));
  EXPECT_TRUE(match("start"));  // answered from what it knows
}

TEST_F(Collation, CollectorKeepsWalkOrderOfDistinctTexts) {
  ListCollector places;
  // "B" is dropped as a case-equal duplicate of "b", and the repeated "a" and "b" are dropped too.
  for (const char* p : {"b", "a", "b", "B", "a"}) places.Add(p);
  EXPECT_EQ(places.Sorted(czech_), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace app
