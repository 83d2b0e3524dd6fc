// The load's table of distinct texts: ids in the order first met, each text
// kept whole, the same id for the same text before and after the table
// grows, texts that share their first eight bytes or differ only in length
// kept apart.
#include "app/serve/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextTable, IdsByFirstMeetingThroughGrowth) {
  app::serve::TextTable table;
  std::vector<std::string> texts = {
      "",         std::string(1, '\0'), std::string(2, '\0'), "a",           "ab",
      "abcdefgh", "abcdefghi",          "abcdefghj",          "abcdefgh\xE1"};
  for (int k = 0; k < 5000; ++k) {
    texts.push_back(std::to_string(k % 97 + 1) + "," + std::to_string(k));
    texts.push_back("same head " + std::to_string(k));  // one first eight bytes
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(table.Id(texts[i]), i) << i;
    ASSERT_EQ(table.Id(texts[i / 2]), i / 2) << i;  // met before: its id again
  }
  ASSERT_EQ(table.Size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(table.Text(static_cast<uint32_t>(i)), texts[i]);
}

}  // namespace
