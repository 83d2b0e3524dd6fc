// The decoded record: its layout for every field type, dates in every date
// style and back through the century window, numbers written as text and
// read back, and the field queries.
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "support/date_style.h"

namespace tzt {
namespace {

// Seven fields, one of each type the engine decodes. With the deletion flag their widths sum to
// 1+5+8+8+5+1+10+10 = 48, the record length used below.
const std::vector<FieldSpec> kAll = {{"TEXT", 'C', 5},    {"WHEN", 'D', 8}, {"PRICE", 'N', 8, 2},
                                     {"COUNT", 'N', 5},   {"OK", 'L', 1},   {"NOTE", 'M', 10},
                                     {"RATE", 'F', 10, 3}};
// One stored record for kAll: a blank deletion flag, then "AB   ", 20260315, "    3.14", "  -12",
// T, a memo number of 7, and "    -0.500".
const char kAllRecord[] = " AB   20260315    3.14  -12T         7    -0.500";

class FieldsTest : public EngineEveryEnvTest {
 protected:
  // Writes a dBASE III table with these fields and records and opens it exclusively. Any open
  // error fails the test; the path is returned.
  std::string Open(const std::vector<FieldSpec>& fields, const std::vector<std::string>& recs) {
    const std::string p = Write("t.dbf", Dbf3(fields, recs));
    tz::engine::USE(p + " EXCLUSIVE");
    EXPECT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
    return p;
  }
  // The stored bytes of record n after close.
  std::string Stored(int n, size_t hl, size_t rl) {
    // Closing first leaves the file holding whatever Replace wrote. Record n is then sliced out at
    // header length hl plus (n-1) record lengths.
    tz::engine::CloseArea();
    return Read("t.dbf").substr(hl + (n - 1) * rl, rl);
  }
};
TZ_ON_EVERY_ENV(FieldsTest);

TEST_P(FieldsTest, DecodedLayoutOfEveryType) {
  Open(kAll, {kAllRecord});
  const uint8_t* base = tz::engine::FieldAddress(0);
  // Byte 0 is the deletion flag. C5 takes a length byte plus 5 characters (1 to 7), and the date
  // slot spans 11 bytes (7 to 18). N8.2 is an 8-byte double, N5 a 4-byte int32 and L one byte. The
  // memo is a 4-byte int32 and F an 8-byte double, ending at 43.
  const size_t offsets[] = {1, 7, 18, 26, 30, 31, 35};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(tz::engine::FieldAddress(n) - base, offsets[n - 1]) << n;
  EXPECT_EQ(tz::engine::DecodedRecordSize(), 43u);
  EXPECT_EQ(base[0], 0);
  EXPECT_EQ(tz::engine::ReadShortString(base + 1), "AB   ");
  // The date is decoded to its display text, in the default style with a two-digit year, not kept
  // as the stored digits.
  EXPECT_EQ(tz::engine::ReadShortString(base + 7), "03/15/26");
  EXPECT_EQ(tz::engine::ReadDouble(base + 18), 3.14);
  EXPECT_EQ(tz::engine::ReadInt32(base + 26), -12);
  EXPECT_TRUE(tz::engine::ReadBool(base + 30));
  EXPECT_EQ(tz::engine::ReadInt32(base + 31), 7);
  EXPECT_EQ(tz::engine::ReadDouble(base + 35), -0.5);

  // Written back unchanged, the record is the same bytes.
  tz::engine::Replace();
  // The header is 32 bytes, plus 32 per field, plus a terminator: 32*7+33 = 257.
  EXPECT_EQ(Stored(1, 32 * 7 + 33, 48), kAllRecord);
}

TEST_P(FieldsTest, FieldQueries) {
  Open({{"prijm", 'C', 20}, {"DATUM", 'D', 8}, {"CENA", 'N', 9, 2}}, {});
  EXPECT_EQ(tz::engine::FieldCount(), 3);
  // Names come back in upper case, whatever case the header holds.
  EXPECT_EQ(tz::engine::Field(1), "PRIJM");
  EXPECT_EQ(tz::engine::FieldType(3), 'N');
  EXPECT_EQ(tz::engine::FieldLen(1), 20);
  EXPECT_EQ(tz::engine::FieldLen(2), 8);
  tz::SetFourDigitYear(true);
  // A date's length is its display width, so it grows from 8 to 10 once four-digit years are on.
  EXPECT_EQ(tz::engine::FieldLen(2), 10);
  EXPECT_EQ(tz::engine::FieldDec(3), 2);
  // 1 for the deletion flag plus 20+8+9.
  EXPECT_EQ(tz::engine::RecSize(), 38);

  EXPECT_EQ(tz::engine::FieldNo("prijm"), 1);
  EXPECT_EQ(tz::engine::FieldNo("prijm   "), 1);
  // Trailing blanks are trimmed but leading ones are not, so this name matches nothing.
  EXPECT_EQ(tz::engine::FieldNo(" prijm"), 0);
  EXPECT_EQ(tz::engine::FieldNo("CenaX"), 0);
  EXPECT_EQ(tz::engine::FieldNo("datum      X"), 2);  // cut to 10, then trimmed
  EXPECT_EQ(tz::ErrorCode(), 0);

  struct Bad {
    std::function<void()> call;
    std::string message;
  } bad[] = {
      {[] { EXPECT_EQ(tz::engine::Field(0), ""); }, "Invalid field number. [Field(0)]"},
      {[] { EXPECT_EQ(tz::engine::FieldType(4), ' '); }, "Invalid field number. [FieldType(4)]"},
      {[] { EXPECT_EQ(tz::engine::FieldLen(9), 0); }, "Invalid field number. [FieldLen(9)]"},
      {[] { EXPECT_EQ(tz::engine::FieldDec(-1), 0); }, "Invalid field number. [FieldDec(-1)]"},
      {[] { EXPECT_EQ(tz::engine::FieldAddress(4), nullptr); },
       "Invalid field number. [FieldAddress(4)]"},
      {[] { EXPECT_EQ(tz::engine::FieldAddress(-1), nullptr); },
       "Invalid field number. [FieldAddress(-1)]"},
  };
  for (const Bad& b : bad) {
    // Cleared before each call so ExpectError sees only that call's error.
    tz::SetErrorCode(0);
    b.call();
    ExpectError(220, b.message);
  }
}

TEST_P(FieldsTest, DatesInEveryStyle) {
  struct Case {
    int style;
    bool four;
    const char* shown;
    const char* blank;
  } cases[] = {
      {0, false, "03/15/26", "  /  /  "},    {0, true, "03/15/2026", "  /  /    "},
      {1, false, "26.03.15", "  .  .  "},    {1, true, "2026.03.15", "    .  .  "},
      {2, false, "15/03/26", "  /  /  "},    {3, false, "15-03-26", "  -  -  "},
      {3, true, "15-03-2026", "  -  -    "}, {4, false, "15.03.26", "  .  .  "},
      {5, true, "15.03.2026", "  .  .    "}, {8, false, "15.03.26", "  .  .  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    tz::SetFourDigitYear(c.four);
    tz::SetDateStyle(c.style);
    // Record 1 holds a date and record 2 a blank one. With one 8-byte field the header is 65 bytes
    // and each record 9, so record 2 starts at 65+9 = 74.
    Open({{"D", 'D', 8}}, {" 20260315", "         "});
    EXPECT_EQ(tz::engine::GetFieldText(1), c.shown);
    tz::engine::SKIP(1);
    EXPECT_EQ(tz::engine::GetFieldText(1), c.blank);
    // Both written back as they were.
    tz::engine::Replace();
    // After record 2 is written back, record 1 is written back too. Both the dated and the blank
    // record thus pass through the display form and back in every style.
    tz::engine::GO(1);
    tz::engine::Replace();
    EXPECT_EQ(Stored(1, 65, 9), " 20260315");
    EXPECT_EQ(Read("t.dbf").substr(74, 9), "         ");
  }
}

TEST_P(FieldsTest, DatesWrittenFromText) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"03/15/26", "20260315"},                          // the window of 2026 puts 26 in 2026
      {"12/31/60", "19601231"},                          // and 60 in 1960
      {"01/01/50", "20500101"}, {"3/5/26", "20260305"},  // another length goes through the date
                                                         // check
      {"2/30/26", "        "},                           // which may reject it
      {"", "        "},         {"  /  /  ", "        "}, {"  -  -    ", "        "},
  };
  Open({{"D", 'D', 8}}, {" 19991231"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tz::engine::SetFieldText(1, c.text);
    tz::engine::Replace();
    // Blank or rejected text stores eight blanks without raising an error.
    EXPECT_EQ(tz::ErrorCode(), 0);
    // Reads the raw record buffer just after the deletion flag, where Replace has put the stored
    // digits.
    EXPECT_EQ(std::string(tz::engine::CurrentTable()->record.data() + 1, 8), c.stored);
  }
  tz::SetDateStyle(1);
  // Style 1 reads year.month.day, so 99 goes through the window to 1999.
  tz::engine::SetFieldText(1, "99.12.31");
  tz::engine::Replace();
  EXPECT_EQ(std::string(tz::engine::CurrentTable()->record.data() + 1, 8), "19991231");
}

TEST_P(FieldsTest, ValuesWrittenAsText) {
  Open(kAll, {kAllRecord});
  tz::engine::SetFieldText(1, "AB");
  tz::engine::SetFieldDouble(3, 3.14159);
  tz::engine::SetFieldInt(4, 123456);  // too wide for 5
  tz::engine::SetFieldBool(5, false);
  tz::engine::SetFieldInt(6, 42);
  tz::engine::SetFieldDouble(7, 1e12);  // too wide for 10.3
  // Setting the decoded deletion byte marks the record deleted when it is written, which shows as
  // the leading "*" below.
  tz::engine::FieldAddress(0)[0] = 1;
  tz::engine::Replace();
  EXPECT_EQ(tz::engine::GetFieldText(1), "AB   ");
  EXPECT_EQ(tz::engine::FieldAddress(1)[0], 5);  // the decoded text has the field length again
  EXPECT_EQ(tz::engine::GetFieldDouble(3), 3.14);
  EXPECT_TRUE(tz::engine::RecordDeleted());
  // Numbers are right-aligned and rounded to the field's decimals. Values too wide fill their
  // whole field with asterisks, and false is stored as F.
  EXPECT_EQ(Stored(1, 32 * 7 + 33, 48), "*AB   20260315    3.14*****F        42**********");
}

TEST_P(FieldsTest, NumberFieldOfWidthThreeOverflows) {
  // The header is 32+2*32+1 = 97 bytes and the record 1+3+1 = 5.
  Open({{"N", 'N', 3}, {"L", 'L', 1}}, {"  12y"});
  EXPECT_TRUE(tz::engine::GetFieldBool(2));  // "y" reads as true
  tz::engine::SetFieldInt(1, 1234);
  tz::engine::Replace();
  // 1234 needs four places, so the three-wide field becomes "***", and the stored y is written
  // back as T.
  EXPECT_EQ(Stored(1, 97, 5), " ***T");
}

TEST_P(FieldsTest, NumbersReadFromText) {
  struct Case {
    const char* text;  // 8 characters of an N8.2 and 5 of an N5
    double dec;
    int32_t whole;
  } cases[] = {
      {"    3.14", 3.14, 0}, {"   -1.25", -1.25, 0}, {"     .5 ", 0.5, 0},
      {"        ", 0, 0},    {"abc     ", 0, 0},     {" 1x2    ", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The leading blank is the deletion flag.
    Open({{"D", 'N', 8, 2}}, {std::string(" ") + c.text});
    EXPECT_EQ(tz::engine::GetFieldDouble(1), c.dec);
  }
  // Reading stops at the first character that cannot continue a number: "1x2" gives 1, while a
  // doubled sign or an all-NUL field gives 0.
  struct WholeCase {
    std::string text;
    int32_t value;
  } whole[] = {{"  +5 ", 5}, {"1x2  ", 1},   {std::string(5, '\0'), 0},
               {"     ", 0}, {" -42 ", -42}, {"--5  ", 0}};
  for (const WholeCase& c : whole) {
    Open({{"N", 'N', 5}}, {" " + c.text});
    EXPECT_EQ(tz::engine::GetFieldInt(1), c.value);
  }
  Open({{"N", 'N', 12}}, {"  99999999999"});
  EXPECT_EQ(tz::engine::GetFieldInt(1), INT32_MAX);  // saturated, never wrapped
}

TEST_P(FieldsTest, ClearRecordGivesAnEmptyRecord) {
  // The first record, with its deletion flag replaced by '*'.
  Open(kAll, {std::string("*") + (kAllRecord + 1)});
  EXPECT_TRUE(tz::engine::RecordDeleted());
  tz::engine::ClearRecord();
  EXPECT_FALSE(tz::engine::RecordDeleted());
  EXPECT_EQ(tz::engine::GetFieldText(1), "     ");
  EXPECT_EQ(tz::engine::GetFieldText(2), "  /  /  ");
  EXPECT_EQ(tz::engine::GetFieldDouble(3), 0);
  EXPECT_EQ(tz::engine::GetFieldInt(4), 0);
  EXPECT_FALSE(tz::engine::GetFieldBool(5));
  EXPECT_EQ(tz::engine::GetFieldInt(6), 0);
  // The raw buffer is all blanks, the deletion flag included.
  EXPECT_EQ(std::string(tz::engine::CurrentTable()->record.data(), 48), std::string(48, ' '));
}

}  // namespace
}  // namespace tzt
