// The CSV reader of the command-line tool.
#include "csv.h"

#include <gtest/gtest.h>

namespace dbftool {
namespace {

// Collects every record Next yields until it returns false, then copies the reader's error text,
// so a failing input shows both the rows read before the fault and the message.
std::vector<std::vector<std::string>> ReadAll(std::string_view text, std::string* error = nullptr) {
  CsvReader reader(text);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> fields;
  while (reader.Next(&fields)) rows.push_back(fields);
  if (error) *error = reader.error();
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReaderTest, Records) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"", {}},
      {"a,b\n", {{"a", "b"}}},
      {"a,b", {{"a", "b"}}},
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\"x, y\",\"he said \"\"hi\"\"\"\n", {{"x, y", "he said \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {"\n", {{""}}},
      {"a\"b,c\n", {{"a\"b", "c"}}},
      {"\"\"\n", {{""}}},
  };
  // Each text is read on its own and printed when its case fails: an empty input gives no row, a
  // missing final break still ends a record, a lone break gives one empty field, and a quote
  // inside an unquoted field stays as it is.
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.text), c.rows) << c.text;
}

TEST(CsvReaderTest, LineNumbersCountBreaksInsideQuotes) {
  CsvReader reader("h\n\"a\nb\"\nc\n");
  std::vector<std::string> f;
  ASSERT_TRUE(reader.Next(&f));
  EXPECT_EQ(reader.line(), 1u);
  ASSERT_TRUE(reader.Next(&f));
  EXPECT_EQ(reader.line(), 2u);
  ASSERT_TRUE(reader.Next(&f));
  EXPECT_EQ(reader.line(), 4u);
}

TEST(CsvReaderTest, MalformedInputStopsWithAMessage) {
  std::string error;
  Rows rows = ReadAll("a\n\"open,b\n", &error);
  EXPECT_EQ(rows, (Rows{{"a"}}));
  EXPECT_NE(error.find("unterminated quote"), std::string::npos);
  ReadAll("\"a\"b\n", &error);
  EXPECT_NE(error.find("after a closing quote"), std::string::npos);
}

TEST(CsvFieldTest, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"x\""), "\"say \"\"x\"\"\"");
  // A field quoted by CsvField reads back unchanged, with its break, comma and quotes.
  EXPECT_EQ(ReadAll(CsvField("l1\nl2,\"q\"") + "\n"), (Rows{{"l1\nl2,\"q\""}}));
}

}  // namespace
}  // namespace dbftool
