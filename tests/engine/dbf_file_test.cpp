// The DBF file level: header checks of hostile files, the bytes of created
// files and of what record writes, commit and close leave behind, the record
// translation, and a failing disc.
#include "engine/dbf_file.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "platform/faultenv.h"

namespace tzt {
namespace {

using tz::engine::FieldDef;

// Counts the entries in /proc/self/fd, which include "." and ".." and the listing's own
// descriptor. Only differences between two counts mean anything. Where the directory cannot be
// opened it returns 0, so the comparisons pass without checking.
int OpenFdCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Parameterized, so each TEST_P below runs once for every environment TZ_ON_EVERY_ENV
// instantiates.
class DbfFileTest : public EngineEveryEnvTest {};
TZ_ON_EVERY_ENV(DbfFileTest);


// Records are 1 + 5 + 4 = 10 bytes, and the header is 32 + 2 * 32 + 1 = 97 bytes, which the commit
// test relies on.
const std::vector<FieldSpec> kTwo = {{"NAME", 'C', 5}, {"NUM", 'N', 4}};

// Builds a 32-byte prolog with version byte 3, the header length at offset 8 and the record length
// at offset 10, then appends the slots. The result is padded with zeros, or cut, to header_len but
// never below 32 bytes. With header_len 65 and one slot, 64 bytes get one zero byte added, which
// is not a terminator.
std::string DescriptorHeader(int header_len, uint16_t rec_len, const std::string& slots) {
  std::string s(32, '\0');
  s[0] = 3;
  Put16(s, 8, static_cast<uint32_t>(header_len));
  Put16(s, 10, rec_len);
  s += slots;
  s.resize(static_cast<size_t>(std::max(header_len, 32)), '\0');
  return s;
}

// A 32-byte field descriptor: name from offset 0, type at 11, length at 16 and decimals at 17.
// Lengths above 255 wrap when stored in one byte.
std::string Slot(const std::string& name, char type, int len, int dec = 0) {
  std::string s(32, '\0');
  std::memcpy(&s[0], name.data(), name.size());
  s[11] = type;
  s[16] = static_cast<char>(len);
  s[17] = static_cast<char>(dec);
  return s;
}

// Every hostile header is refused with its code and message, and leaves the
// work area empty and no file open.
TEST_P(DbfFileTest, HostileHeadersAreRefused) {
  const std::string p = Path("t.dbf");
  // A valid one-record file in which only the version byte changes, so the refusal can only come
  // from that byte.
  auto with_version = [](uint8_t v) {
    std::string s = Dbf3(kTwo, {" ABCDE  12"});
    s[0] = static_cast<char>(v);
    return s;
  };
  std::string oversize = Dbf3(kTwo, {});
  // The header length claims 256 descriptors, one more than the range allows.
  Put16(oversize, 8, 32 + 32 * 256 + 1);
  std::string longer_than_file = Dbf3(kTwo, {});
  // 161 bytes of header claim four descriptors, but the file is only 97 bytes long.
  Put16(longer_than_file, 8, 32 * 5 + 1);
  std::string v7 = Dbf3(kTwo, {});
  v7[0] = 4;  // dBASE 7 needs 68 + 48 per field: 97 is too short
  // Version byte 2 selects the dBASE II reading, and 200 bytes is shorter than the header that
  // reading needs.
  std::string dbase2_short(200, '\0');
  dbase2_short[0] = 2;
  // 600 bytes fill the dBASE II header, whose 32 descriptors of 16 bytes each start at offset 8.
  // Each is a one-byte C field, and none is followed by a terminator.
  std::string dbase2_noterm(600, '\0');
  dbase2_noterm[0] = 2;
  for (int i = 0; i < 32; ++i) {
    std::memcpy(&dbase2_noterm[8 + 16 * i], "F", 1);
    dbase2_noterm[8 + 16 * i + 11] = 'C';
    dbase2_noterm[8 + 16 * i + 12] = 1;
  }
  dbase2_noterm[6] = 33;

  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
    std::string message;
  } cases[] = {
      {"truncated", std::string("\x03\x7A\x01", 3), 210,
       p + " is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]"},
      {"version 0x30", with_version(0x30), 210,
       p + " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"version 0x05", with_version(0x05), 210,
       p + " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"header length 31", DescriptorHeader(31, 10, ""), 210,
       "t.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"256 fields", oversize, 210,
       "t.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"dBASE 7 too short", v7, 210,
       "t.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"header past the end", longer_than_file, 100, "Error reading " + p + " [Use/OpenDbf]"},
      {"no field", DescriptorHeader(65, 1, std::string(1, '\x0D')), 222,
       "Error reading " + p + " [Use/OpenDbf]"},
      {"type Y", DescriptorHeader(65, 6, Slot("AMOUNT", 'Y', 5)) + "\x1A", 211,
       "Error reading " + p + " [Use/OpenDbf]"},
      {"record length 0", DescriptorHeader(65, 0, Slot("A", 'C', 5)), 210,
       p + " is not a dBASE database. (Record length 0 is too short for the fields) [Use/OpenDbf]"},
      {"fields past the record", DescriptorHeader(65, 5, Slot("A", 'C', 5)), 210,
       p + " is not a dBASE database. (Record length 5 is too short for the fields) [Use/OpenDbf]"},
      {"short date field", DescriptorHeader(65, 5, Slot("D", 'D', 4)), 210,
       p + " is not a dBASE database. (Date field D is shorter than 8 bytes) [Use/OpenDbf]"},
      {"dBASE II short", dbase2_short, 210,
       p + " is not a dBASE database.(Header is less than 521 bytes) [Use/OpenDBF]"},
      {"dBASE II without terminator", dbase2_noterm, 210,
       "t.dbf is not a dBASE database.(Number of fields is out of range) [Use/OpenDbf]"},
  };
  // Baseline taken before the loop, so every case must return to it: no refused open may keep a
  // descriptor.
  const int fds = OpenFdCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("t.dbf", c.bytes);
    // USE reports failure through the error code and message that ExpectError checks, not through
    // a return value.
    tz::engine::USE(p);
    ExpectError(c.code, c.message);
    EXPECT_EQ(tz::engine::AreaFileName(), "");
    EXPECT_EQ(OpenFdCount(), fds);
    // A refused open must not have touched the file.
    EXPECT_EQ(Read("t.dbf"), c.bytes);
  }
}

// A name with no extension is opened, and reported, as ".DBF"; the code 2 passes through from the
// open.
TEST_P(DbfFileTest, MissingFileReportsTheOpenFailure) {
  tz::engine::USE(Path("nope.dbf"));
  ExpectError(2, "Failure to open " + Path("nope.dbf") + " [USE/OpenDbf]");
  tz::engine::USE(Path("nope"));
  ExpectError(2, "Failure to open " + Path("nope.DBF") + " [USE/OpenDbf]");
  EXPECT_EQ(tz::engine::AreaFileName(), "");
}

TEST_P(DbfFileTest, HeaderVariantsThatOpen) {
  // Terminator in the third of three slots: two fields.
  std::string early = Dbf3({{"A", 'C', 2}, {"B", 'C', 3}, {"C", 'C', 4}}, {" aabbb"}, 3, true);
  // Places the terminator at the first byte of the third slot, 32 + 2 * 32, so only two fields are
  // read. The record length is then set to 6, which is the flag plus 2 plus 3.
  early[32 + 64] = 0x0D;
  Put16(early, 10, 6);
  Write("early.dbf", early);
  tz::engine::USE(Path("early.dbf"));
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::FieldCount(), 2);
  // The second field's bytes sit right after the first, so the record layout follows the two
  // descriptors read.
  EXPECT_EQ(tz::engine::GetFieldText(2), "bbb");

  // G opens as memo; extra bytes after the terminator are ignored.
  std::string g = Dbf3({{"PIC", 'G', 10}}, {"          1"});
  Write("g.dbf", g);
  tz::engine::USE(Path("g.dbf"));
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::FieldType(1), 'M');
  // The ten-byte memo field holds blanks then "1", which reads as the number 1.
  EXPECT_EQ(tz::engine::GetFieldInt(1), 1);
}

TEST_P(DbfFileTest, CreateWritesTheDocumentedBytes) {
  // CreateDBF normalizes each definition. Names are trimmed, upper-cased and cut to 10 characters,
  // and 'c' becomes 'C' with its decimals dropped. D is forced to length 8 and L to length 1 with
  // no decimals, while N and F keep theirs.
  tz::engine::CreateDBF(Path("new.dbf"), {{"  name ", 'c', 12, 3},
                                          {"amount", 'N', 9, 2},
                                          {"when", 'D', 5, 1},
                                          {"ok", 'L', 7, 0},
                                          {"averyverylongname", 'F', 6, 1}});
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  std::string expect = Dbf3({{"NAME", 'C', 12},
                             {"AMOUNT", 'N', 9, 2},
                             {"WHEN", 'D', 8},
                             {"OK", 'L', 1},
                             {"AVERYVERYL", 'F', 6, 1}},
                            {});
  // Besides the fields, the created header must hold 126, 3 and 15 in bytes 1 to 3.
  expect[1] = 126, expect[2] = 3, expect[3] = 15;
  EXPECT_EQ(Read("new.dbf"), expect);
  // No memo field means no memo file is made.
  EXPECT_FALSE(plat::CurrentEnv().Exists(Path("new.DBT")));
}

// The memo file layouts belong to the memo unit: without it a table with
// memo fields is refused before anything is written.
TEST_P(DbfFileTest, CreateWithMemoNeedsTheMemoUnit) {
  tz::engine::CreateDBF(Path("memo.dbf"), {{"TEXT", 'M', 4}});
  // The table file is not created either, so a half-made pair of files is never left behind.
  ExpectError(220, "Memo unit MEMO.TPU not linked into program. [CreateDBF " + Path("memo.dbf") + "]");
  EXPECT_FALSE(plat::CurrentEnv().Exists(Path("memo.dbf")));
  EXPECT_FALSE(plat::CurrentEnv().Exists(Path("memo.DBT")));
}

TEST_P(DbfFileTest, CreateRefusesBadDefinitions) {
  // An empty list, an empty name, C and N of length 0, an unknown type and a length of 256. Each
  // gets the same code 211 and no file.
  const std::vector<std::vector<FieldDef>> bad = {
      {}, {{"", 'C', 5}}, {{"A", 'C', 0}}, {{"A", 'N', 0}}, {{"A", 'X', 5}}, {{"A", 'C', 256}},
  };
  for (const auto& defs : bad) {
    tz::engine::CreateDBF(Path("bad.dbf"), defs);
    ExpectError(211, "Invalid dBASE field definition [CreateDBF]");
    EXPECT_FALSE(plat::CurrentEnv().Exists(Path("bad.dbf")));
  }
}

TEST_P(DbfFileTest, RecordReadsOutsideTheTable) {
  const std::string p = Write("t.dbf", Dbf3(kTwo, {" ABCDE  12", " FGHIJ  34"}));
  // Drives the file layer directly through a handle, without a work area.
  tz::engine::DbfHandle h;
  h.file_name = p;
  // The open loads record 1 at once, which is why current is 1 before any read.
  tz::engine::OpenDbf(h, plat::kModeReadDenyNone);
  ASSERT_EQ(h.state, tz::engine::kDbfUnchanged);
  EXPECT_EQ(h.current, 1);
  ASSERT_TRUE(tz::engine::GetDbfRecord(h, 2));
  // 0, one past the last record, and a negative number are each refused with 212. The handle keeps
  // record 2 as current and its bytes in the buffer.
  for (int32_t n : {0, 3, -1}) {
    EXPECT_FALSE(tz::engine::GetDbfRecord(h, n));
    ExpectError(212,
                "Invalid record number = " + std::to_string(n) + " (" + p + ")  [GetDbfRecord]");
    EXPECT_EQ(h.current, 2);
    // The buffer includes the leading deletion flag.
    EXPECT_EQ(std::string(h.record.data(), h.record.size()), " FGHIJ  34");
  }
  tz::engine::CloseDbf(h);
  EXPECT_EQ(h.state, tz::engine::kDbfClosed);
}

TEST_P(DbfFileTest, PartlyPresentLastRecordReports213) {
  // The header's count of 3, shown by RecCount under EXCLUSIVE, is more than the file holds. Only
  // two whole records follow, plus four of the third record's ten bytes.
  std::string bytes = Dbf3(kTwo, {" ABCDE  12", " FGHIJ  34"}, 3, false, 3);
  bytes += " KLM";
  const std::string p = Write("t.dbf", bytes);
  tz::engine::USE(p + " EXCLUSIVE");
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  EXPECT_EQ(tz::engine::RecCount(), 3);
  tz::engine::GO(3);
  // Reading the short third record fails with 213 instead of returning its partial bytes.
  ExpectError(213, "File:  " + p + "  [GetDbfRecord]");
  tz::engine::CloseArea();
  // Shared, the count comes from the size: the partial record is not there.
  tz::engine::USE(p);
  EXPECT_EQ(tz::engine::RecCount(), 2);
  tz::engine::CloseArea();
  EXPECT_EQ(Read("t.dbf"), bytes);
}

// Walking, jumping, switching the deleted-record setting and closing must leave the file byte for
// byte the same, whether it was opened shared or exclusive.
TEST_P(DbfFileTest, ReadingNeverWrites) {
  const std::string bytes = Dbf3(kTwo, {" ABCDE  12", "*FGHIJ  34", " KLMNO  56"}, 3, false);
  const std::string p = Write("t.dbf", bytes);
  for (const char* opt : {"", " EXCLUSIVE"}) {
    tz::engine::USE(p + opt);
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    }
    tz::engine::GoBottom();
    tz::engine::GO(2);
    // Changing the setting just before close checks that it is not saved into the file.
    tz::engine::SetIgnoreDel(true);
    tz::engine::CloseArea();
    EXPECT_EQ(tz::ErrorCode(), 0);
    EXPECT_EQ(Read("t.dbf"), bytes);
  }
}

// Appends through the work area to a freshly created table. The resulting file must equal one
// built by Dbf3 with the same records and the same header bytes.
TEST_P(DbfFileTest, AppendingThreeRecordsToAnEmptyTable) {
  tz::engine::CreateDBF(Path("t.dbf"), {{"NAME", 'C', 5}, {"NUM", 'N', 4}});
  tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
  for (const char* name : {"ABC", "DEFGH", "I"}) {
    // Clears the record buffer before each append, so "I" does not keep the tail of "DEFGH".
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, name);
    // Numbers are right-aligned in the 4-byte field, so the length 3 stores as three blanks then
    // "3".
    tz::engine::SetFieldInt(2, static_cast<int32_t>(std::string(name).size()));
    tz::engine::Append();
    ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  }
  tz::engine::CloseArea();
  std::string expect = Dbf3(kTwo, {" ABC     3", " DEFGH   5", " I       1"});
  expect[1] = 126, expect[2] = 3, expect[3] = 15;
  EXPECT_EQ(Read("t.dbf"), expect);
  // Since the file equals `expect`, this pins the header's record count at offset 4 to the three
  // appends.
  EXPECT_EQ(Get32(expect, 4), 3u);
}

// CommitDbf writes the record count, bytes 1 to 3 and the end marker. It leaves bytes 16 to 27 as
// they are on disc, even when another writer changed them while the table was open.
TEST_P(DbfFileTest, CommitWritesHeaderAndMarkerAndBytes16To27AreKept) {
  const std::string p = Write("t.dbf", Dbf3(kTwo, {" ABCDE  12"}, 3, false));
  tz::engine::USE(p + " EXCLUSIVE");
  tz::engine::ClearRecord();
  tz::engine::SetFieldText(1, "NEW");
  tz::engine::Append();
  // Another writer's bytes 16 to 27 while the table is open.
  std::string now = Read("t.dbf");
  // Writes each offset's own value into bytes 16 to 27, so any byte the commit rewrites would show
  // up.
  for (int i = 16; i < 28; ++i) now[i] = static_cast<char>(i);
  Write("t.dbf", now);
  tz::engine::CommitDbf(*tz::engine::CurrentTable());
  EXPECT_EQ(tz::ErrorCode(), 0);
  const std::string after = Read("t.dbf");
  // 97 header bytes, two 10-byte records and the one-byte end marker.
  ASSERT_EQ(after.size(), 97u + 2 * 10 + 1);
  EXPECT_EQ(after.back(), '\x1A');
  EXPECT_EQ(Get32(after, 4), 2u);
  EXPECT_EQ(after.substr(1, 3), std::string("\x7E\x03\x0F", 3));
  for (int i = 16; i < 28; ++i) EXPECT_EQ(after[i], static_cast<char>(i));
  // After the commit the handle is clean again, so the close writes nothing further.
  EXPECT_EQ(tz::engine::CurrentTable()->state, tz::engine::kDbfUnchanged);
  tz::engine::CloseArea();
  EXPECT_EQ(Read("t.dbf"), after);  // nothing changed since the commit
}

// HasProductionIndex reflects byte 28. Setting it to the value it already has changes nothing. A
// real change is written at close together with bytes 1 to 3.
TEST_P(DbfFileTest, ProductionIndexFlag) {
  const std::string bytes = Dbf3(kTwo, {" ABCDE  12"});
  const std::string p = Write("t.dbf", bytes);
  tz::engine::USE(p);
  EXPECT_FALSE(tz::engine::HasProductionIndex());
  tz::engine::SetProductionIndex(false);  // no change: no write at close
  tz::engine::CloseArea();
  EXPECT_EQ(Read("t.dbf"), bytes);
  tz::engine::USE(p);
  tz::engine::SetProductionIndex(true);
  EXPECT_TRUE(tz::engine::HasProductionIndex());
  tz::engine::CloseArea();
  std::string expect = bytes;
  expect[28] = 1;
  expect[1] = 126, expect[2] = 3, expect[3] = 15;
  EXPECT_EQ(Read("t.dbf"), expect);
}

TEST_P(DbfFileTest, TranslationBetweenDiscAndMemory) {
  // On disc (OEM 852): 0x9C; in memory (ANSI 1250) the same letter.
  const char oem = '\x9C';
  // The platform's conversion gives the letter's form in memory; the test stops if the two forms
  // are equal, since it would then prove nothing.
  const char ansi = plat::OemToAnsi(std::string(1, oem))[0];
  ASSERT_NE(oem, ansi);
  const std::string p = Write("t.dbf", Dbf3({{"T", 'C', 2}}, {std::string("*") + oem + "a"}));
  tz::engine::USE(p + " EXCLUSIVE");
  EXPECT_EQ(tz::engine::GetFieldText(1), std::string(1, ansi) + "a");
  EXPECT_TRUE(tz::engine::RecordDeleted());  // the flag is never translated
  tz::engine::SetFieldText(1, std::string(1, ansi) + "b");
  tz::engine::Replace();
  // Replace converts the text back before writing, so the disc byte at offset 65 is unchanged and
  // the letter 'b' is new. 65 is 32 + 32 + 1 header bytes for one field.
  EXPECT_EQ(Read("t.dbf").substr(65, 3), std::string("*") + oem + "b");
  tz::engine::CloseArea();

  // ANSI tables: no conversion.
  tz::engine::SetAnsiTables(true);
  tz::engine::USE(p);
  EXPECT_EQ(tz::engine::GetFieldText(1), std::string(1, oem) + "b");
  tz::engine::CloseArea();
  // Turned back off so the callback part below converts again.
  tz::engine::SetAnsiTables(false);

  // Callbacks: read runs before OEM->ANSI, write after ANSI->OEM.
  std::string seen_read, seen_write;
  // The first function given runs on writes and the second on reads, as the assertions below show.
  // The read hook adds 1 to each disc byte before conversion. The write hook takes 1 away after
  // conversion, so a read followed by a write leaves the disc bytes as they were.
  tz::engine::UseWithTranslation(
      p + " EXCLUSIVE", nullptr, 0,
      [&](char* d, size_t n) {
        seen_write.assign(d, n);
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<char>(d[i] - 1);
      },
      [&](char* d, size_t n) {
        seen_read.assign(d, n);
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<char>(d[i] + 1);
      });
  // The read hook saw the raw disc bytes, before any conversion.
  EXPECT_EQ(seen_read, std::string(1, oem) + "b");
  const char shifted_ansi = plat::OemToAnsi(std::string(1, static_cast<char>(oem + 1)))[0];
  EXPECT_EQ(tz::engine::GetFieldText(1), std::string(1, shifted_ansi) + "c");
  tz::engine::Replace();
  // The write hook saw the converted bytes, still shifted by the read hook.
  EXPECT_EQ(seen_write, std::string(1, static_cast<char>(oem + 1)) + "c");
  // After Replace, the record in memory is still in its readable form, not in the form written to
  // disc.
  EXPECT_EQ(tz::engine::GetFieldText(1), std::string(1, shifted_ansi) + "c");
  tz::engine::CloseArea();
  EXPECT_EQ(Read("t.dbf").substr(65, 3), std::string("*") + oem + "b");

  std::string block = std::string(" ") + oem + std::string(" ") + oem;
  // Converts a block of two 2-byte records in place. Each first byte is a blank flag, and both
  // letters change, so the call covers the whole block.
  tz::engine::TranslateRecords(tz::engine::TranslateDir::kRead, true, nullptr, block.size(), 2,
                               block.data());
  EXPECT_EQ(block, std::string(" ") + ansi + " " + ansi);
  tz::engine::TranslateRecords(tz::engine::TranslateDir::kWrite, true, nullptr, block.size(), 2,
                               block.data());
  EXPECT_EQ(block, std::string(" ") + oem + " " + oem);
  // The text helpers must agree with the record conversion for the same letter.
  EXPECT_EQ(tz::engine::OemToAnsiText(std::string(1, oem)), std::string(1, ansi));
  EXPECT_EQ(tz::engine::AnsiToOemText(std::string(1, ansi)), std::string(1, oem));
}

// Records of every length around the widths the conversion works in, with
// bytes above 127 at every place: walked (from the read-ahead block after
// the first steps) and read again by number, backwards, each comes out as
// the platform converts it.
TEST_P(DbfFileTest, ConversionAtEveryLengthAndPlace) {
  // Lengths just below, at and above 8, 16 and 32, plus two longer ones.
  for (int len : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 75}) {
    SCOPED_TRACE(len);
    std::vector<std::string> data, recs;
    // Record `at` holds 0x9C at place `at` and 0xA0 at (at * 7 + 3) % len, so every place carries
    // a high byte in some record. Where the two places coincide, as with len 1, the 0xA0
    // overwrites the 0x9C.
    for (int at = 0; at < len; ++at) {
      std::string d(static_cast<size_t>(len), static_cast<char>('a' + at % 26));
      d[static_cast<size_t>(at)] = '\x9C';
      d[static_cast<size_t>((at * 7 + 3) % len)] = '\xA0';
      data.push_back(d);
      recs.push_back(" " + d);
    }
    const std::string p = Write("t.dbf", Dbf3({{"T", 'C', len}}, recs));
    tz::engine::USE(p + " EXCLUSIVE");
    // FieldAddress gives a length byte followed by the converted text, the same layout
    // TrimmedTextLength reads.
    auto value = [] {
      const uint8_t* addr = tz::engine::FieldAddress(1);
      return std::string(reinterpret_cast<const char*>(addr + 1), addr[0]);
    };
    int n = 0;
    // Forward walk by SKIP; the backward GO loop below reads each record again by number.
    for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1), ++n) {
      ASSERT_EQ(value(), plat::OemToAnsi(data[static_cast<size_t>(n)])) << n;
    }
    EXPECT_EQ(n, len);
    for (int r = len; r >= 1; --r) {
      tz::engine::GO(r);
      ASSERT_EQ(value(), plat::OemToAnsi(data[static_cast<size_t>(r - 1)])) << r;
    }
    tz::engine::CloseArea();
  }
}

// Damaged copies of a valid table: whatever the bytes say, opening and
// walking stays inside the buffers (the sanitizer build watches) and either
// works or is refused with a code.
TEST_P(DbfFileTest, DamagedHeadersNeverReachOutside) {
  // Four field types and two records, the second deleted with a blank date, give every descriptor
  // a value worth damaging.
  const std::string good =
      Dbf3({{"NAME", 'C', 5}, {"WHEN", 'D', 8}, {"NUM", 'N', 6, 2}, {"OK", 'L', 1}},
           {" ABCDE20260315  1.50T", "*FGHIJ        -2.25F"});
  // A fixed seed makes the 400 damaged files the same on every run; each value is 15 bits.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const std::string p = Path("t.dbf");
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < changes; ++i) {
      // Offsets 0 to 159 cover the 32-byte prolog and all four descriptors, up to the terminator
      // at 160.
      const size_t at = next() % 160;  // header and descriptors
      bytes[at] = static_cast<char>(next() & 0xFF);
    }
    // Every seventh round also cuts the file to a random shorter length.
    if (round % 7 == 0) bytes.resize(next() % bytes.size());
    // Every eleventh round sets byte 0 to one of the seven listed values, so each version's header
    // reading also gets damaged input.
    if (round % 11 == 0) bytes[0] = static_cast<char>("\x02\x03\x04\x83\x8B\x8C\xF5"[round % 7]);
    Write("t.dbf", bytes);
    for (const char* opts : {"", " EXCLUSIVE"}) {
      tz::engine::USE(p + opts);
      // A refused open leaves no file name in the area and must leave an error code.
      if (tz::engine::AreaFileName().empty()) {
        EXPECT_NE(tz::ErrorCode(), 0);
        continue;
      }
      // Open, perhaps with an unreadable first record: walk what there is.
      for (int steps = 0; steps < 10 && !tz::engine::dEOF(); ++steps) {
        for (int f = 1; f <= tz::engine::FieldCount(); ++f) tz::engine::GetFieldText(f);
        tz::engine::SKIP(1);
        if (tz::ErrorCode() != 0) break;
      }
      // Also exercises the move to the bottom and a backward step on what was opened.
      tz::engine::GoBottom();
      tz::engine::SKIP(-1);
      tz::engine::CloseArea();
    }
    EXPECT_EQ(Read("t.dbf"), bytes);  // reading never wrote
  }
}

// Not parameterized: every platform file call goes through fault_, which wraps the real
// environment. FailNth(op, n, code) makes the n-th such call fail with that code.
class FailingDiscTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::SetEnv(&fault_);
  }
  // Built with the fixture object, so it exists before SetUp installs it.
  plat::FaultEnv fault_{plat::RealEnv()};
};

TEST_F(FailingDiscTest, FailedRecordWriteLeavesTheFileUnchanged) {
  const std::string bytes = Dbf3(kTwo, {" ABCDE  12", " FGHIJ  34"});
  const std::string p = Write("t.dbf", bytes);
  tz::engine::USE(p + " EXCLUSIVE");
  tz::engine::GO(2);
  tz::engine::SetFieldText(1, "XX");
  // Each failing write below leaves its own code and message, and the record on disc unchanged.
  fault_.FailNth(plat::FaultOp::kWrite, 1, 29);
  tz::engine::Replace();
  ExpectError(29, "File:  " + p + " [Replace/Append/PutDbfRecord]");
  fault_.FailNth(plat::FaultOp::kWrite, 1, 101);
  tz::engine::Append();
  ExpectError(101, "File:  " + p + " [Replace/Append/PutDbfRecord]");
  // The failed append did not add a record.
  EXPECT_EQ(tz::engine::RecCount(), 2);
  fault_.FailNth(plat::FaultOp::kWrite, 1, 29);
  tz::engine::DeleteRec();
  ExpectError(29, "File:  " + p + " [DeleteRec/RecallRec]");
  // The deletion flag in memory stays clear when its write fails.
  EXPECT_FALSE(tz::engine::RecordDeleted());
  tz::engine::CloseArea();
  // The close itself reports no error, and the file is identical to the original.
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(Read("t.dbf"), bytes);
}

TEST_F(FailingDiscTest, FailedOpenLeavesNothingOpen) {
  const std::string p = Write("t.dbf", Dbf3(kTwo, {" ABCDE  12"}));
  const int fds = OpenFdCount();
  fault_.FailNth(plat::FaultOp::kOpen, 1, 32);
  tz::engine::USE(p);
  ExpectError(32, "Failure to open " + p + " [USE/OpenDbf]");
  // The second read is the one that fetches the descriptors, so the prolog reads and the
  // descriptor read fails.
  fault_.FailNth(plat::FaultOp::kRead, 2, 30);  // the descriptors
  tz::engine::USE(p);
  ExpectError(30, "Error reading " + p + " [Use/OpenDbf]");
  EXPECT_EQ(tz::engine::AreaFileName(), "");
  // Neither failed open leaves a descriptor or a file name behind.
  EXPECT_EQ(OpenFdCount(), fds);
}

TEST_F(FailingDiscTest, FailedCreateAndFailedZap) {
  fault_.FailNth(plat::FaultOp::kWrite, 1, 29);
  tz::engine::CreateDBF(Path("new.dbf"), {{"A", 'C', 3}});
  ExpectError(29, "Error writing " + Path("new.dbf") + ". [CreateDbf]");

  const std::string bytes = Dbf3(kTwo, {" ABCDE  12"});
  const std::string p = Write("t.dbf", bytes);
  tz::engine::USE(p);
  fault_.FailNth(plat::FaultOp::kTruncate, 1, 5);
  // Zap reports failure through its return value as well as the error code.
  EXPECT_FALSE(tz::engine::Zap());
  ExpectError(5, "Error zapping " + p);
  EXPECT_FALSE(tz::engine::IsExclusive());  // shared again all the same
  EXPECT_EQ(Read("t.dbf"), bytes);
}

TEST_F(FailingDiscTest, FailedHeaderWriteAtCloseAndFailedFlush) {
  const std::string p = Write("t.dbf", Dbf3(kTwo, {" ABCDE  12"}));
  tz::engine::USE(p + " EXCLUSIVE");
  tz::engine::Append();
  // The commit's flush fails after its writes; the code passes through with the flush message.
  fault_.FailNth(plat::FaultOp::kFlush, 1, 29);
  tz::engine::CommitDbf(*tz::engine::CurrentTable());
  ExpectError(29, "Unable to flush file [FlushFile]");
  tz::engine::Append();
  // A second append leaves the table changed, so the close must write the header and that write
  // fails.
  fault_.FailNth(plat::FaultOp::kWrite, 1, 29);
  tz::engine::CloseArea();
  ExpectError(29, "File:  " + p + " [CloseDbf(" + p + ")]");
  // The area is closed even though the header write at close failed.
  EXPECT_EQ(tz::engine::AreaFileName(), "");
}

}  // namespace
}  // namespace tzt
