// Reading the import files: line and field splitting, cleaning, encodings
// and the refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "app/import_files.h"
#include "app/ansi_texts.h"
#include "platform/codepage.h"
#include "testsupport/tempdir.h"

namespace app {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Keeps only the fields, so line numbers are compared separately.
Lines FieldsOf(const std::vector<CsvLine>& lines) {
  Lines out;
  for (const CsvLine& l : lines) out.push_back(l.fields);
  return out;
}

TEST(CsvSplit, LinesAndFields) {
  const struct {
    std::string content;
    Lines lines;
    std::vector<int> numbers;
  } cases[] = {
      {"h\r\na,b\r\n\r\nc,d\r\n", {{"h"}, {"a", "b"}, {"c", "d"}}, {1, 2, 4}},
      {"h\na,b", {{"h"}, {"a", "b"}}, {1, 2}},  // a last line without a break counts
      {"h\n ' Nov\xE1k, Jan' ,x\n", {{"h"}, {" ' Nov\xE1k, Jan' ", "x"}}, {1, 2}},
      {"h\na,'b\nc,d\ne',f\n", {{"h"}, {"a", "'b"}, {"c,d"}, {"e'", "f"}}, {1, 2, 3, 4}},
      {"\nh\na\n", {{""}, {"h"}, {"a"}}, {1, 2, 3}},  // a break first ends an empty header
      {"h\n,,\n'',\na\n", {{"h"}, {"a"}}, {1, 4}},    // commas and apostrophes only: skipped
      {"h\n\"a,b\"\n", {{"h"}, {"\"a", "b\""}}, {1, 2}},  // double quotes do not quote
      {"", {}, {}},
      {"h\r\ra\n\rb", {{"h"}, {"a"}, {"b"}}, {1, 3, 5}},
  };
  for (const auto& c : cases) {
    std::vector<CsvLine> got = SplitCsv(c.content);
    EXPECT_EQ(FieldsOf(got), c.lines) << c.content;
    std::vector<int> numbers;
    for (const CsvLine& l : got) numbers.push_back(l.line);
    EXPECT_EQ(numbers, c.numbers) << c.content;
  }
}

// Trims the outer spaces and strips one pair of apostrophes or double quotes, keeping the spaces
// inside the quotes. " ' Nov\xE1k, Jan' " therefore keeps its leading space, and an all-space
// field becomes empty.
TEST(CsvSplit, CleanField) {
  EXPECT_EQ(CleanCsvField(" ' Nov\xE1k, Jan' "), " Nov\xE1k, Jan");
  EXPECT_EQ(CleanCsvField(" 'Nov\xE1k, Jan' "), "Nov\xE1k, Jan");
  EXPECT_EQ(CleanCsvField("\"x\""), "x");
  EXPECT_EQ(CleanCsvField("  "), "");
}

// Overlong forms, surrogates and sequences cut short all count as invalid.
TEST(CsvSplit, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("abc"));
  EXPECT_TRUE(IsValidUtf8("Nov\xC3\xA1k \xE2\x80\xA2"));
  EXPECT_FALSE(IsValidUtf8("Nov\xE1k"));        // Windows-1250
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));        // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));    // surrogate
  EXPECT_FALSE(IsValidUtf8("\xC3"));            // cut short
}

class CsvRead : public ::testing::Test {
 protected:
  // The reader converts into the tables' code pages, so both must be loaded first.
  void SetUp() override { plat::InitCodePages({852, 1250}); }
  // Writes the bytes unchanged and returns the full path that the reader needs.
  std::string Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << bytes;
    return dir_.path() + "/" + name;
  }
  tzt::TempDir dir_;
};

TEST_F(CsvRead, EncodingsGiveTheSameAnsiText) {
  const std::string ansi_row = "12,Nov\xE1k,\x8Amid";
  for (const std::string& content :
       {std::string("c,p,j\r\n12,Nov\xE1k,\x8Amid\r\n"),          // Windows-1250
        std::string("c,p,j\n12,Nov\xC3\xA1k,\xC5\xA0mid\n"),       // UTF-8
        std::string("\xEF\xBB\xBF" "c,p,j\n12,Nov\xC3\xA1k,\xC5\xA0mid")}) {  // with BOM
    std::vector<CsvLine> rows;
    std::string message;
    ASSERT_TRUE(ReadCsvFile(Put("a.csv", content), 3, &rows, &message)) << message;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"12", "Nov\xE1k", "\x8Amid"}));
    EXPECT_EQ(rows[0].line, 2);
  }
  (void)ansi_row;
}

TEST_F(CsvRead, ExtraColumnsAreIgnored) {
  std::vector<CsvLine> rows;
  std::string message;
  // With 7 fields required, a row of 9 keeps only its first 7.
  ASSERT_TRUE(ReadCsvFile(Put("z.csv", "h\n1,2,3,4,5,6,7,8,9\n"), 7, &rows, &message));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fields.size(), 7u);
  EXPECT_EQ(rows[0].fields[6], "7");
}

// NAME stands for the full path in each expected message. An empty content means the file is never
// created, which tests the unreadable case.
TEST_F(CsvRead, Refusals) {
  const struct {
    std::string content;  // empty name: no file
    std::string message;
  } cases[] = {
      {"", "Soubor NAME nelze přečíst, import neproveden."},
      {"h\na,b,c\na,b\n", "Soubor NAME, řádek 3: 2 polí, tabulka potřebuje 3, import neproveden."},
      {"h\na,\xE2\x88\x9E,c\n", "Soubor NAME, řádek 2: znak, který tabulka neumí uložit, import neproveden."},
      {"h\na,\x81,c\n", "Soubor NAME, řádek 2: znak, který tabulka neumí uložit, import neproveden."},
      // In Windows-1250 but not in the tables' OEM page 852.
      {"h\na,\xA9,c\n", "Soubor NAME, řádek 2: znak, který tabulka neumí uložit, import neproveden."},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same b.csv, so no earlier content lingers.
    const std::string name = c.content.empty() ? dir_.path() + "/none.csv" : Put("b.csv", c.content);
    std::vector<CsvLine> rows;
    std::string message;
    EXPECT_FALSE(ReadCsvFile(name, 3, &rows, &message));
    std::string want = c.message;
    want.replace(want.find("NAME"), 4, name);
    // The message comes back converted, so it is turned into UTF-8 before comparing.
    EXPECT_EQ(plat::AnsiToUtf8(message), want);
  }
}

}  // namespace
}  // namespace app
