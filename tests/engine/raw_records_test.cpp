// Raw record images and the end of the table file: an edit taken back
// leaves the file byte for byte as it was, OEM bytes and end marker
// included.
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine_fixture.h"

namespace tzt {
namespace {

// Checks that a record image from ReadRecordImage, or a table end from ReadTableEnd, written back
// leaves the file equal to its opening bytes. Open keeps those bytes in original_, and
// TZ_ON_EVERY_ENV runs each test once per environment.
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 5}, {"NUM", 'N', 4}};
// Header length of the two-field table: 32 header bytes, 32 per field descriptor and one
// terminator, so 32 + 64 + 1 = 97. Records start here, each 1 + 5 + 4 = 10 bytes long.
constexpr size_t kHl = 97;

class RawTest : public EngineEveryEnvTest {
 protected:
  void Open(const std::string& bytes, const std::string& opts = " EXCLUSIVE") {
    original_ = bytes;
    tz::engine::USE(Write("t.dbf", bytes) + opts);
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  std::string original_;
};
TZ_ON_EVERY_ENV(RawTest);

TEST_P(RawTest, ARecordImageGoesBackByteForByte) {
  // \x9F is an OEM (852) letter: its ANSI form differs.
  Open(Dbf3(kFields, {" AB\x9F\x9F   12", " FGHIJ  34"}));
  std::string image;
  ASSERT_TRUE(tz::engine::ReadRecordImage(1, &image));
  EXPECT_EQ(image, " AB\x9F\x9F   12");
  tz::engine::GO(1);
  tz::engine::SetFieldText(1, "xy");
  tz::engine::Replace();
  ASSERT_NE(Read("t.dbf"), original_);
  tz::engine::GO(2);
  // The restore runs with record 2 current, so it writes record 1 by number and then makes record
  // 1 current.
  ASSERT_TRUE(tz::engine::RestoreRecordImage(1, image));
  EXPECT_EQ(Read("t.dbf").substr(kHl, 10), " AB\x9F\x9F   12");
  EXPECT_EQ(tz::engine::RecNo(), 1) << "the restored record is current";
  EXPECT_EQ(tz::engine::GetFieldText(1), tz::engine::OemToAnsiText("AB\x9F\x9F "));
}

TEST_P(RawTest, BadImagesAndNumbersAreRefused) {
  Open(Dbf3(kFields, {" ABCDE  12"}));
  std::string image;
  EXPECT_FALSE(tz::engine::ReadRecordImage(2, &image));
  ExpectError(212, "Invalid record number = 2 (" + Path("t.dbf") + ") [ReadRecordImage]");
  // Record 0 gets the same code as one past the end, and a 5-byte image against the 10-byte record
  // gets 220. No refusal writes to the file.
  EXPECT_FALSE(tz::engine::RestoreRecordImage(0, "          "));
  EXPECT_EQ(tz::ErrorCode(), 212);
  EXPECT_FALSE(tz::engine::RestoreRecordImage(1, "short"));
  EXPECT_EQ(tz::ErrorCode(), 220);
  EXPECT_EQ(Read("t.dbf"), original_);
}

TEST_P(RawTest, AnAppendIsTakenBack) {
  struct Case {
    const char* what;
    bool marker;
    std::string opts;
  };
  const Case cases[] = {
      {"with end marker, exclusive", true, " EXCLUSIVE"},
      {"without end marker, exclusive", false, " EXCLUSIVE"},
      {"with end marker, shared", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(Dbf3(kFields, {" ABCDE  12", " FGHIJ  34"}, 3, c.marker), c.opts);
    tz::engine::TableEnd end;
    ASSERT_TRUE(tz::engine::ReadTableEnd(&end));
    EXPECT_EQ(end.rec_count, 2);
    if (c.opts.empty()) {
      ASSERT_TRUE(tz::engine::ALock());
    }
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, "NEW");
    tz::engine::Append();
    ASSERT_EQ(tz::engine::RecCount(), 3);
    // Restoring drops the appended record and leaves the file equal to original_, so the case
    // without an end marker must not gain one.
    ASSERT_TRUE(tz::engine::RestoreTableEnd(end));
    EXPECT_EQ(Read("t.dbf"), original_);
    EXPECT_EQ(tz::engine::RecCount(), 2);
    EXPECT_TRUE(tz::engine::dEOF());
    tz::engine::CloseArea();
    EXPECT_EQ(Read("t.dbf"), original_) << "closing writes nothing";
  }
}

}  // namespace
}  // namespace tzt
