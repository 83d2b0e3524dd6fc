// Field values and dates: what a stored field reads as and what a written
// value stores, per field type and date style; the date-text conversion and
// the century window; the start-up settings from the locale; DbfFields
// lines and their correction; the DbfFileName setter.
#include <functional>
#include <string>
#include <vector>

#include "dataset/date_numbers.h"
#include "dataset/dbf_dataset.h"
#include "dataset_fixture.h"
#include "platform/locale.h"
#include "support/date_style.h"

namespace tzt {
namespace {

// Adds nothing to DatasetTest; Write, Component, Path and the views_ui_ record of message boxes
// used below all come from that fixture.
class ValuesTest : public DatasetTest {};

// One row of the table below: one field, its stored bytes, the date settings to read them under,
// the expected reading, and a write with its expected stored result.
struct ValueCase {
  const char* name;
  FieldSpec field;
  // Exactly the field's width; the loop puts the blank deletion flag in front when building the
  // record.
  std::string stored;   // the field's bytes in the file
  // Passed to tz::SetDateStyle; it only changes how D fields read and parse text.
  int style;            // date style
  bool four_digits;     // four-digit years
  // Expected IsNull before the write; a blank or impossible stored date reads as null, but an
  // all-blank C field does not.
  bool null;            // reads as no value
  // Compared with DisplayText; an N value drops trailing zeros, so "    2.50" reads "2.5".
  std::string read;     // AsString / DisplayText
  // Runs between Edit and Post, so nothing reaches the file until Post.
  std::function<void(tz::dataset::DataField&)> write;
  // What Peek returns for the field after Post, trailing blanks included.
  std::string stored_after;
};

// Each case builds a one-field table from `stored`, opens it under the case's date style and year
// width, and checks IsNull and DisplayText. It then applies `write` inside Edit/Post and compares
// the raw field bytes Peek returns. Character values are padded or cut to the width, so "hello
// world!" stores as its first 10 bytes. Numbers round to the decimals and are right-aligned, so
// 1234.567 in N(10,2) becomes "   1234.57". Dates are stored as eight digits whatever the style,
// and SetAsDateTime(0) or an empty mask stores eight blanks.
TEST_F(ValuesTest, StoredBytesReadAndWrittenThroughTheFields) {
  const std::vector<ValueCase> cases = {
      {"C trailing blanks",
       {"F", 'C', 10},
       "abc       ",
       0,
       false,
       false,
       "abc",
       [](tz::dataset::DataField& f) { f.SetAsString("xyz"); },
       "xyz       "},
      {"C all blank is a value",
       {"F", 'C', 10},
       std::string(10, ' '),
       0,
       false,
       false,
       "",
       [](tz::dataset::DataField& f) { f.SetAsString("hello world!"); },
       "hello worl"},
      {"C trailing control characters",
       {"F", 'C', 6},
       std::string("ab\x01\x02  ", 6),
       0,
       false,
       false,
       "ab",
       [](tz::dataset::DataField& f) { f.Clear(); },
       std::string(6, ' ')},
      {"N with decimals rounds to them",
       {"F", 'N', 10, 2},
       "   3.14159",
       0,
       false,
       false,
       "3.14",
       [](tz::dataset::DataField& f) { f.SetAsFloat(1234.567); },
       "   1234.57"},
      {"N with decimals, text input",
       {"F", 'N', 8, 2},
       "    2.50",
       0,
       false,
       false,
       "2.5",
       [](tz::dataset::DataField& f) { f.SetAsString("-0.25"); },
       "   -0.25"},
      {"N integer",
       {"F", 'N', 5},
       "   42",
       0,
       false,
       false,
       "42",
       [](tz::dataset::DataField& f) { f.SetAsInteger(-7); },
       "   -7"},
      {"F integer from text",
       {"F", 'F', 6},
       "   100",
       0,
       false,
       false,
       "100",
       [](tz::dataset::DataField& f) { f.SetAsString("99999"); },
       " 99999"},
      {"L true",
       {"F", 'L', 1},
       "T",
       0,
       false,
       false,
       "True",
       [](tz::dataset::DataField& f) { f.SetAsBoolean(false); },
       "F"},
      {"L from text",
       {"F", 'L', 1},
       "F",
       0,
       false,
       false,
       "False",
       [](tz::dataset::DataField& f) { f.SetAsString("Y"); },
       "T"},
      {"D style 5, four digits",
       {"F", 'D', 8},
       "20031231",
       5,
       true,
       false,
       "31.12.2003",
       [](tz::dataset::DataField& f) { f.SetText("01.02.2004"); },
       "20040201"},
      {"D style 0",
       {"F", 'D', 8},
       "20260315",
       0,
       false,
       false,
       "03/15/26",
       [](tz::dataset::DataField& f) { f.SetText("12/24/03"); },
       "20031224"},
      {"D style 1",
       {"F", 'D', 8},
       "19991231",
       1,
       false,
       false,
       "99.12.31",
       [](tz::dataset::DataField& f) { f.SetText("00.01.02"); },
       "20000102"},
      {"D style 2",
       {"F", 'D', 8},
       "20040229",
       2,
       false,
       false,
       "29/02/04",
       [](tz::dataset::DataField& f) { f.SetAsDateTime(0); },
       "        "},
      {"D style 3, four digits",
       {"F", 'D', 8},
       "19500101",
       3,
       true,
       false,
       "01-01-1950",
       [](tz::dataset::DataField& f) { f.SetText("  -  -    "); },
       "        "},
      {"D window: 60 is 1960",
       {"F", 'D', 8},
       "        ",
       5,
       false,
       true,
       "",
       [](tz::dataset::DataField& f) { f.SetText("31.12.60"); },
       "19601231"},
      {"D window: 50 is 2050",
       {"F", 'D', 8},
       "        ",
       5,
       false,
       true,
       "",
       [](tz::dataset::DataField& f) { f.SetText("31.12.50"); },
       "20501231"},
      {"D blank, clears",
       {"F", 'D', 8},
       "        ",
       4,
       false,
       true,
       "",
       [](tz::dataset::DataField& f) { f.Clear(); },
       "        "},
      {"D bad date reads as none",
       {"F", 'D', 8},
       "20031345",
       0,
       false,
       true,
       "",
       [](tz::dataset::DataField& f) { f.SetText("  /  /  "); },
       "        "},
      {"D date number written",
       {"F", 'D', 8},
       "        ",
       7,
       true,
       true,
       "",
       [](tz::dataset::DataField& f) { f.SetAsDateTime(37986); },
       "20031231"},
  };
  // The separators stay fixed for every case, so the numeric texts such as "3.14" and "-0.25" use
  // a point whatever locale an earlier test left behind.
  tz::SetNumberSeparators('.', ',');
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both date settings are applied before the table is opened. They stay in force until the next
    // case overwrites them.
    tz::SetFourDigitYear(c.four_digits);
    tz::SetDateStyle(c.style);
    // Dbf3 builds the file from the field spec and one record; the leading blank is the record's
    // deletion flag, which marks it as not deleted.
    const std::string path = Write("v.dbf", Dbf3({c.field}, {" " + c.stored}));
    auto db = Component(path, "Values");
    db->Open();
    tz::dataset::DataField* f = db->Fields(0);
    // Checked before any edit, so the reading comes straight from the stored bytes.
    EXPECT_EQ(f->IsNull(), c.null);
    EXPECT_EQ(f->DisplayText(), c.read);
    db->Edit();
    c.write(*f);
    db->Post();
    // Selects the dataset's engine work area while `area` lives, so Peek reads the raw stored text
    // below the dataset layer.
    tz::engine::ScopedArea area(db->WorkArea());
    // Peek(1, 1) is the only field of the only record; comparing the full width catches padding
    // and right alignment.
    EXPECT_EQ(tz::engine::Peek(1, 1), c.stored_after);
  }
}

// A decoded text value's length without its trailing bytes up to 32, for
// every width and every place of the last character, against a byte-by-byte
// reading: blanks, control bytes and bytes above 127 at the edges of the
// sixteen- and eight-byte steps.
TEST(TrimmedTextLengthTest, AgreesWithAByteByByteReading) {
  // The reference reading: p[0] is the length, capped at the capacity, and the text starts at
  // p[1]. It steps back over every byte up to 32. For a width of 5 holding "ab" and three blanks,
  // it returns 2. Bytes above 127 count as text because they compare as unsigned.
  auto naive = [](const uint8_t* p, size_t capacity) {
    size_t n = std::min<size_t>(p[0], capacity);
    while (n > 0 && p[n] <= 32) --n;
    return n;
  };
  // Widths 1 to 70 cover several whole sixteen-byte steps plus every remainder of both step sizes.
  for (size_t width = 1; width <= 70; ++width) {
    // last == 0 leaves the value made only of fill bytes, so the expected length is 0.
    for (size_t last = 0; last <= width; ++last) {
      // 33 is the smallest byte that is kept, and 0xE1 tests that high bytes are not treated as
      // signed and trimmed.
      for (uint8_t ch : {uint8_t{'a'}, uint8_t{0xE1}, uint8_t{33}}) {
        // Blank, zero and tab are all at or below 32, so each counts as a trailing byte.
        for (uint8_t fill : {uint8_t{' '}, uint8_t{0}, uint8_t{9}}) {
          std::vector<uint8_t> value(width + 1, fill);
          value[0] = static_cast<uint8_t>(width);
          // Blanks inside the text at every third place must not end the scan early. For last == 4
          // the bytes are ch, ch, blank, ch.
          for (size_t k = 1; k <= last; ++k) value[k] = k % 3 == 0 ? ' ' : ch;
          // Forces the last counted place to hold a kept byte, so the expected length is exactly
          // `last`.
          if (last > 0) value[last] = ch;
          SCOPED_TRACE("width " + std::to_string(width) + " last " + std::to_string(last));
          EXPECT_EQ(tz::dataset::TrimmedTextLength(value.data(), width),
                    naive(value.data(), width));
          // A length byte beyond the capacity is cut to it.
          value[0] = 255;
          // With the length byte at 255, both readings must start from the capacity `width`.
          EXPECT_EQ(tz::dataset::TrimmedTextLength(value.data(), width),
                    naive(value.data(), width));
        }
      }
    }
  }
}

TEST_F(ValuesTest, InvalidDateIsStoredBlankAfterAMessage) {
  // Style 5 is the style whose text is then made to disagree with the platform format below.
  tz::SetDateStyle(5);
  const std::string path = Write("v.dbf", Dbf3({{"F", 'D', 8}}, {" 20030101"}));
  auto db = Component(path, "Dates");
  db->Open();
  db->Edit();
  // The application changed the platform's date format behind the engine's
  // back: the text formatted for the field does not pass the date check.
  plat::SetShortDateFormat("yyyy-MM-dd", '-');
  // 37986 is the same date number the conversion test checks EncodeDateNumber against.
  db->Fields(0)->SetAsDateTime(37986);
  // Post shows the message and stores blanks instead of failing the post.
  db->Post();
  tz::SetDateStyle(5);
  // Guards back() below against an empty list of boxes.
  ASSERT_FALSE(views_ui_.boxes.empty());
  EXPECT_EQ(views_ui_.boxes.back().text, "        Invalid date       ");
  tz::engine::ScopedArea area(db->WorkArea());
  // The eight blanks are a date field with no value.
  EXPECT_EQ(tz::engine::Peek(1, 1), "        ");
  // Text input that is no date raises the conversion error.
  db->Edit();
  // SetText must throw; FAIL() is reached only if it returns.
  try {
    db->Fields(0)->SetText("31.02.x");
    FAIL();
  } catch (const tz::dataset::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31.02.x' is not a valid date");
  }
  // Cancel drops the edit left open by the failed SetText.
  db->Cancel();
}

// DateTextToNumber turns date text into a date number under the current style and year width. It
// returns 0 for an empty mask or an impossible date. For text that is no date at all, it throws
// even with `fallback` set.
TEST_F(ValuesTest, DateTextConversionAndDateNumbers) {
  struct Case {
    int style;
    bool four;
    const char* text;
    // Passed as DateTextToNumber's second argument.
    bool fallback;
    double number;
  };
  double d20031231 = 0, d19501231 = 0;
  // EncodeDateNumber reports success and writes the number through its pointer; the ASSERT stops
  // the test if encoding fails.
  ASSERT_TRUE(tz::dataset::EncodeDateNumber(2003, 12, 31, &d20031231));
  // The variable named d19501231 holds the number for the last day of 1960, which is what the
  // window must turn the two-digit year 60 into.
  ASSERT_TRUE(tz::dataset::EncodeDateNumber(1960, 12, 31, &d19501231));
  EXPECT_EQ(d20031231, 37986);
  // A two-digit year is still accepted with four-digit years set, and leading blanks are skipped.
  // Month 13 and the empty mask both give 0, and empty text with fallback set gives 0 rather than
  // an error.
  const std::vector<Case> cases = {
      {5, true, "31.12.03", false, d20031231},  {5, true, "  31.12.2003", false, d20031231},
      {5, true, "31.12.60", false, d19501231},  {5, true, "  .  .    ", false, 0},
      {5, false, "31.13.03", false, 0},         {0, false, "12/31/03", false, d20031231},
      {1, false, "03.12.31", false, d20031231}, {3, false, "", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tz::SetFourDigitYear(c.four);
    tz::SetDateStyle(c.style);
    EXPECT_EQ(tz::dataset::DateTextToNumber(c.text, c.fallback), c.number);
  }
  tz::SetDateStyle(5);
  // Fallback does not cover text that is not a date at all.
  EXPECT_THROW(tz::dataset::DateTextToNumber("nonsense", true), tz::dataset::EConvertError);
  // Time values are stored on day 0: 12:00 is date number 0.5.
  EXPECT_EQ(tz::dataset::JoinDateNumber(tz::dataset::kDateDelta, 12 * 3600 * 1000), 0.5);
  int32_t day = 0, ms = 0;
  // The inverse split: the whole part 37986 is shifted by kDateDelta, and 0.75 of a day is
  // 64,800,000 ms, that is 18 hours.
  ASSERT_TRUE(tz::dataset::SplitDateNumber(37986.75, &day, &ms));
  EXPECT_EQ(day, 37986 + tz::dataset::kDateDelta);
  EXPECT_EQ(ms, 18 * 3600 * 1000);
}

// DatasetStartup derives the date style, the four-digit flag and the applied short format from the
// user locale's short date format. It also copies the number separators.
TEST_F(ValuesTest, StartupSettingsFromTheLocale) {
  struct Case {
    const char* format;
    char separator;
    int style;
    bool four;
    const char* applied;
  };
  const std::vector<Case> cases = {
      {"d.M.yyyy", '.', 5, true, "dd.MM.yyyy"}, {"dd-MM-yy", '-', 3, false, "dd-MM-yy"},
      {"dd/MM/yyyy", '/', 2, true, "dd/MM/yyyy"}, {"yyyy-MM-dd", '-', 1, true, "yyyy.MM.dd"},
      {"M/d/yy", '/', 0, false, "MM/dd/yy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Starts from the current locale, so only the four fields set below differ between cases.
    plat::UserLocale locale = plat::GetUserLocale();
    locale.short_date_format = c.format;
    locale.date_separator = c.separator;
    locale.decimal_separator = ',';
    locale.thousands_separator = ' ';
    plat::SetUserLocale(locale);
    // Makes the platform format follow the locale again before the startup reads it.
    plat::ResetShortDateFormat();
    tz::dataset::DatasetStartup();
    // A day-first format with '.' gives style 5, '-' gives 3 and '/' gives 2. Month-first gives 0,
    // and year-first gives 1.
    EXPECT_EQ(tz::DateStyle(), c.style);
    EXPECT_EQ(tz::FourDigitYear(), c.four);
    // Single-letter day and month are widened to two. A year-first format is applied with '.' even
    // when the locale uses '-'.
    EXPECT_EQ(plat::ShortDateFormat(), c.applied);
    EXPECT_EQ(tz::DecimalSeparator(), ',');
    EXPECT_EQ(tz::ThousandsSeparator(), ' ');
  }
}

// ParseDbfFieldLine reads one "name, type, length, decimals" line. It corrects values out of range
// and reports each correction in one message box naming the component. Corrections cut N to 20 and
// C to 254, turn an unknown type such as Q into C, and lower decimals to at most length minus 2. B
// becomes M with no message. X is refused, yet its values are still written to `def`.
TEST_F(ValuesTest, FieldLinesAndTheirCorrection) {
  struct Case {
    const char* line;
    bool defines;
    char type;
    int len, dec;
    // Compared by its first byte: an empty string means no box is expected.
    const char* message;  // empty: none
  };
  const std::vector<Case> cases = {
      {"picname, C, 10, 0", true, 'C', 10, 0, ""},
      {"n, N, 25, 2", true, 'N', 20, 2,
       "Invalid field definition for Comp: n,N,25,2. Will use corrected definition: n,N,20,2"},
      {"c, C, 255, 0", true, 'C', 254, 0,
       "Invalid field definition for Comp: c,C,255,0. Will use corrected definition: c,C,254,0"},
      {"q, Q, 5, 0", true, 'C', 5, 0,
       "Invalid field definition for Comp: q,Q,5,0. Will use corrected definition: q,C,5,0"},
      {"d, N, 5, 4", true, 'N', 5, 3,
       "Invalid field definition for Comp: d,N,5,4. Will use corrected definition: d,N,5,3"},
      {"n, N, 10, 30", true, 'N', 10, 8,
       "Invalid field definition for Comp: n,N,10,30. Will use corrected definition: n,N,10,8"},
      {"b, B, 10, 0", true, 'M', 10, 0, ""},
      {"x, X, 1, 0", false, 'X', 1, 0, ""},
      {" \tlongername12 , D , 8 , 0 ", true, 'D', 8, 0, ""},
  };
  // The file need not exist: parsing lines only uses the component's name, "Comp", in messages.
  auto db = Component(Path("none.dbf"), "Comp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared per case, so each case counts only the boxes its own line caused.
    views_ui_.boxes.clear();
    // A fresh definition each time, so no values from the previous case can satisfy the checks.
    tz::engine::FieldDef def;
    EXPECT_EQ(db->ParseDbfFieldLine(c.line, &def), c.defines);
    EXPECT_EQ(def.type, c.type);
    EXPECT_EQ(def.len, c.len);
    EXPECT_EQ(def.dec, c.dec);
    if (*c.message) {
      ASSERT_EQ(views_ui_.boxes.size(), 1u);
      EXPECT_EQ(views_ui_.boxes[0].text, c.message);
    } else {
      EXPECT_TRUE(views_ui_.boxes.empty());
    }
  }
  tz::engine::FieldDef def;
  db->ParseDbfFieldLine(" \tlongername12 , D , 8 , 0 ", &def);
  // Blanks and the tab around the name are dropped, the name is cut to 10 characters, and its case
  // is kept.
  EXPECT_EQ(def.name, "longername");
  // An empty list creates nothing.
  db->SetDbfFields({});
  // Cleared after SetDbfFields so only the box from the create attempt is counted.
  views_ui_.boxes.clear();
  EXPECT_FALSE(db->CreateTableFromDbfFields());
  ASSERT_EQ(views_ui_.boxes.size(), 1u);
  EXPECT_EQ(views_ui_.boxes[0].text, "FieldList.Count is <= 0 trying to create a database");
}

// SetDbfFileName trims blanks and adds ".DBF" only when the last path part has no dot. A dot in a
// directory name, as in "ir.x", does not count. A trailing dot keeps the name as given, and an
// empty name stays empty.
TEST_F(ValuesTest, DbfFileNameSetter) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"  data\\fotky ", "data\\fotky.DBF"}, {"fotky.dbf", "fotky.dbf"},
      {"fotky.", "fotky."},                   {"", ""},
      {"/d/ir.x/zav", "/d/ir.x/zav.DBF"},     {"zav .", "zav ."},
  };
  // Built directly rather than through Component, so the setter is exercised on a bare object with
  // no file open.
  tz::dataset::TTzDbf db;
  for (const Case& c : cases) {
    db.SetDbfFileName(c.given);
    EXPECT_EQ(db.DbfFileName(), c.stored);
  }
  const std::vector<FieldSpec> fields = {{"N", 'C', 4}};
  // Both tables share one layout but differ in record count, so RecordCount tells which file is
  // open.
  const std::string a = MakeTable("a.dbf", fields, {{{"a1"}}});
  const std::string b = MakeTable("b.dbf", fields, {{{"b1"}}, {{"b2"}}});
  db.SetDbfFileName(a);
  db.Open();
  db.SetDbfFileName(b);  // closes and reopens under the new name
  EXPECT_TRUE(db.Active());
  EXPECT_EQ(db.RecordCount(), 2);
  // The lowercase "n" finds the field defined as "N".
  EXPECT_EQ(db.FieldByName("n")->AsString(), "b1");
  // An empty name leaves the dataset closed.
  db.SetDbfFileName("");
  EXPECT_FALSE(db.Active());
}

}  // namespace
}  // namespace tzt
