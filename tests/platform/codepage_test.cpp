// The OEM/ANSI code-page pairs: every table is a permutation, known letters
// land on their counterparts, ANSI case and letters follow the ANSI page,
// and texts go to and from UTF-8.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/locale.h"

namespace plat {
namespace {

// The OEM and ANSI page pairs that the loop tests walk through; each entry is read back through
// its oem and ansi members.
const CodePagePair kPairs[] = {{852, 1250}, {850, 1252}, {437, 1252}, {866, 1251}};

class CodePageTest : public ::testing::Test {
 protected:
  // InitCodePages sets pages that CurrentCodePages and every later conversion read, so each test
  // ends by restoring the 852/1250 pair.
  void TearDown() override { InitCodePages({852, 1250}); }
};

// Byte i sits at index i for all 256 values, including the zero byte, so the string is sized first
// and then filled.
std::string AllBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[i] = static_cast<char>(i);
  return s;
}

// Converting both ways must give back the input, and the first 128 bytes must pass unchanged. The
// in-place Buf variants must match the string variants byte for byte.
TEST_F(CodePageTest, EveryPairIsAPermutationThatKeepsAscii) {
  const std::string all = AllBytes();
  for (CodePagePair pair : kPairs) {
    SCOPED_TRACE(pair.oem);
    InitCodePages(pair);
    EXPECT_EQ(CurrentCodePages().oem, pair.oem);
    EXPECT_EQ(CurrentCodePages().ansi, pair.ansi);
    std::string ansi = OemToAnsi(all);
    ASSERT_EQ(ansi.size(), 256u);
    EXPECT_EQ(AnsiToOem(ansi), all);
    EXPECT_EQ(OemToAnsi(AnsiToOem(all)), all);
    // ASCII is the same in both pages of a pair.
    EXPECT_EQ(ansi.substr(0, 128), all.substr(0, 128));
    std::string buf = all;
    OemToAnsiBuf(buf.data(), buf.size());
    EXPECT_EQ(buf, ansi);
    AnsiToOemBuf(buf.data(), buf.size());
    EXPECT_EQ(buf, all);
  }
}

TEST_F(CodePageTest, LettersMeetTheirCounterparts) {
  struct Case {
    CodePagePair pair;
    unsigned char oem, ansi;
  } cases[] = {
      {{852, 1250}, 0xA0, 0xE1},  // a acute
      {{852, 1250}, 0x9F, 0xE8},  // c caron
      {{852, 1250}, 0xAC, 0xC8},  // C caron
      {{852, 1250}, 0xE7, 0x9A},  // s caron
      {{852, 1250}, 0x85, 0xF9},  // u ring
      {{852, 1250}, 0xFD, 0xF8},  // r caron
      {{850, 1252}, 0x81, 0xFC},  // u diaeresis
      {{850, 1252}, 0x82, 0xE9},  // e acute
      {{850, 1252}, 0xE1, 0xDF},  // sharp s
      {{437, 1252}, 0x9B, 0xA2},  // cent sign
      {{437, 1252}, 0x84, 0xE4},  // a diaeresis
      {{866, 1251}, 0x80, 0xC0},  // Cyrillic A
      {{866, 1251}, 0xA0, 0xE0},  // Cyrillic a
      {{866, 1251}, 0xF0, 0xA8},  // Cyrillic IO
      {{866, 1251}, 0xEF, 0xFF},  // Cyrillic ya
  };
  // Each case switches to its own pair before checking one byte in both directions.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pair.oem << " " << int(c.oem));
    InitCodePages(c.pair);
    EXPECT_EQ(OemToAnsi(std::string(1, char(c.oem))), std::string(1, char(c.ansi)));
    EXPECT_EQ(AnsiToOem(std::string(1, char(c.ansi))), std::string(1, char(c.oem)));
  }
}

TEST_F(CodePageTest, AnsiCaseFollowsThePage) {
  struct Case {
    int ansi_page;
    unsigned char lower, upper;
  } pairs[] = {
      {1250, 0x9A, 0x8A}, {1250, 0xE8, 0xC8}, {1250, 0xF8, 0xD8}, {1250, 0x9E, 0x8E},
      {1250, 0xE1, 0xC1}, {1250, 0xF9, 0xD9}, {1250, 'a', 'A'},   {1252, 0xFF, 0x9F},
      {1252, 0xE9, 0xC9}, {1252, 0x9C, 0x8C}, {1251, 0xE0, 0xC0}, {1251, 0xB8, 0xA8},
      {1251, 0xFF, 0xDF},
  };
  for (const Case& c : pairs) {
    SCOPED_TRACE(testing::Message() << c.ansi_page << " " << int(c.lower));
    // Chooses an OEM page to pair with the tested ANSI page: 1250 gets 852, 1251 gets 866, and
    // anything else (here 1252) gets 850.
    InitCodePages({c.ansi_page == 1250 ? 852 : c.ansi_page == 1251 ? 866 : 850, c.ansi_page});
    EXPECT_EQ(AnsiUpper(char(c.lower)), char(c.upper));
    EXPECT_EQ(AnsiLower(char(c.upper)), char(c.lower));
    // A byte that is already in the target case must come back unchanged.
    EXPECT_EQ(AnsiUpper(char(c.upper)), char(c.upper));
    EXPECT_EQ(AnsiLower(char(c.lower)), char(c.lower));
    EXPECT_TRUE(AnsiIsAlpha(char(c.lower)));
    EXPECT_TRUE(AnsiIsAlpha(char(c.upper)));
  }
  InitCodePages({852, 1250});
  // Sharp s and micro sign have no partner in the page; digits, the
  // no-break space, the multiplication sign and the dot above are no letters.
  for (unsigned char b : {0xDF, 0xB5}) {
    EXPECT_EQ(AnsiUpper(char(b)), char(b));
    EXPECT_EQ(AnsiLower(char(b)), char(b));
  }
  EXPECT_TRUE(AnsiIsAlpha(char(0xDF)));
  // Digits, spaces and symbols must not count as letters.
  for (int b : {0x31, 0x20, 0xA0, 0xD7, 0xFF, 0x80}) EXPECT_FALSE(AnsiIsAlpha(char(b)));
  EXPECT_EQ(AnsiUpperText("p\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 1"),
            "P\xD8\xCDLI\x8A \x8ELU\x8DOU\xC8K\xDD K\xD9\xD2 1");
  EXPECT_EQ(AnsiLowerText("P\xD8\xCDLI\x8A"), "p\xF8\xEDli\x9A");
}

// For every byte of every pair, case mappings must come in pairs, and a byte that is not a letter
// must map to itself.
TEST_F(CodePageTest, CaseTablesMapWithinTheirOwnClass) {
  for (CodePagePair pair : kPairs) {
    InitCodePages(pair);
    for (int b = 0; b < 256; ++b) {
      char c = char(b);
      SCOPED_TRACE(testing::Message() << pair.ansi << " " << b);
      // When upper-casing changes a byte, lower-casing the result must give that byte back. For
      // example, 0xE8 and 0xC8 in 1250 map onto each other.
      if (AnsiUpper(c) != c) {
        EXPECT_EQ(AnsiLower(AnsiUpper(c)), c);
      }
      if (AnsiLower(c) != c) {
        EXPECT_EQ(AnsiUpper(AnsiLower(c)), c);
      }
      if (!AnsiIsAlpha(c)) {
        EXPECT_EQ(AnsiUpper(c), c);
        EXPECT_EQ(AnsiLower(c), c);
      }
    }
  }
}

TEST_F(CodePageTest, AnsiAndUtf8) {
  InitCodePages({852, 1250});
  // A known 1250 string must turn into the expected UTF-8, including the three-byte sequence for
  // 0x80.
  EXPECT_EQ(AnsiToUtf8("\x9A\xE8\x80 x"), "\xC5\xA1\xC4\x8D\xE2\x82\xAC x");
  struct Case {
    const char* utf8;
    bool ok;
    const char* ansi;
  } cases[] = {
      {"\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD", true, "\x9Elu\x9Dou\xE8k\xFD"},
      {"\xE2\x82\xAC", true, "\x80"},
      {"", true, ""},
      {"\xE4\xB8\xAD", false, ""},      // a CJK character
      {"\xC3\xA6", false, ""},          // ae ligature, not in 1250
      {"\xC3", false, ""},              // cut sequence
      {"\xC0\xAF", false, ""},          // overlong slash
      {"\xED\xA0\x80", false, ""},      // surrogate
      {"\xF4\x90\x80\x80", false, ""},  // above U+10FFFF
      {"\xFF", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    // Utf8ToAnsi returns false for malformed UTF-8 and for characters the page lacks. The output
    // is only compared when it succeeds.
    EXPECT_EQ(Utf8ToAnsi(c.utf8, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.ansi);
    }
  }
  // Every byte, also those the page leaves undefined, survives UTF-8.
  for (CodePagePair pair : kPairs) {
    InitCodePages(pair);
    std::string all = AllBytes(), back;
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(all), &back)) << pair.ansi;
    EXPECT_EQ(back, all);
  }
}

TEST_F(CodePageTest, AnyPageAndUtf8) {
  std::string out;
  // ToUtf8 and FromUtf8 take any page number, not just the current pair. Here 850 turns 0x82 into
  // the two-byte UTF-8 form.
  ASSERT_TRUE(ToUtf8(850, "F\x82vrier", &out));
  EXPECT_EQ(out, "F\xC3\xA9vrier");
  ASSERT_TRUE(FromUtf8(866, "\xD0\xAF\xD0\xBD", &out));
  EXPECT_EQ(out, "\x9F\xAD");
  EXPECT_FALSE(FromUtf8(850, "\xC5\xA1", &out));  // s caron is not in 850
  EXPECT_FALSE(FromUtf8(1250, "\xC3", &out));
  // An unknown page number makes the conversion fail.
  EXPECT_FALSE(ToUtf8(99999, "x", &out));
  // A 5000-byte input checks that long texts are converted in full, right up to the last byte.
  std::string big(5000, 'a');
  ASSERT_TRUE(ToUtf8(1252, big + "\xE9", &out));
  EXPECT_EQ(out, big + "\xC3\xA9");
}

TEST_F(CodePageTest, PairsByLanguage) {
  struct Case {
    const char* language;
    const char* territory;
    int oem, ansi;
  } cases[] = {
      {"cs", "CZ", 852, 1250}, {"sk", "", 852, 1250},   {"pl", "PL", 852, 1250},
      {"hu", "", 852, 1250},   {"sl", "", 852, 1250},   {"hr", "HR", 852, 1250},
      {"de", "DE", 850, 1252}, {"fr", "CA", 850, 1252}, {"en", "GB", 850, 1252},
      {"en", "", 850, 1252},   {"en", "US", 437, 1252}, {"ru", "RU", 866, 1251},
      {"", "", 852, 1250},     {"ja", "JP", 852, 1250},
  };
  // CodePagesFor takes a language and a territory. Of the English cases, only en_US gets 437;
  // en_GB and en with no territory get 850. An empty or unlisted language falls back to 852/1250.
  for (const Case& c : cases) {
    CodePagePair p = CodePagesFor(c.language, c.territory);
    EXPECT_EQ(p.oem, c.oem) << c.language << "_" << c.territory;
    EXPECT_EQ(p.ansi, c.ansi) << c.language << "_" << c.territory;
  }
}

TEST_F(CodePageTest, FromLocaleFollowsTheUserLocale) {
  // The user locale is saved and restored at the end; the code pages themselves are reset by
  // TearDown.
  UserLocale saved = GetUserLocale();
  UserLocale ru = saved;
  ru.language = "ru";
  ru.territory = "RU";
  SetUserLocale(ru);
  InitCodePagesFromLocale();
  // A second call must leave the same pages in place as the first.
  InitCodePagesFromLocale();
  EXPECT_EQ(CurrentCodePages().oem, 866);
  // After the switch, case mapping follows 1251, so 0xE0 upper-cases to 0xC0.
  EXPECT_EQ(AnsiUpper('\xE0'), '\xC0');
  SetUserLocale(saved);
}

}  // namespace
}  // namespace plat
