// Blob descriptors: streams over a memo for reading and writing, seeking,
// the OEM/ANSI rule for text streams and the translation callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memo_fixture.h"
#include "platform/codepage.h"

namespace tzt {
namespace {

using tz::memo::BlobMode;
using tz::memo::BlobOrigin;

std::string ReadAll(int32_t piece) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(piece));
  for (;;) {
    const int32_t n = tz::memo::ReadBlobStream(buf.data(), piece);
    if (n <= 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

int32_t WriteStream(int32_t replaced, const std::string& text, int32_t size, bool oem = false) {
  const int32_t ref = tz::memo::CreateBlobDescriptor(replaced, BlobMode::kWrite, size, oem);
  for (size_t at = 0; at < text.size(); at += 1000) {
    const std::string piece = text.substr(at, 1000);
    tz::memo::WriteBlobStream(piece.data(), static_cast<int32_t>(piece.size()));
  }
  tz::memo::DestroyBlobDescriptor();
  return ref;
}

TEST_F(MemoTest, StreamsWriteReadAndSeekInEveryLayout) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + "\r\n";
  for (const Layout& l : {kDbase3, kDbase4, kDbase4Small, kFox}) {
    SCOPED_TRACE(l.name);
    Use(MakeTable(l));
    for (int32_t size : {0, static_cast<int32_t>(text.size())}) {
      SCOPED_TRACE(size);
      const int32_t ref = WriteStream(0, text, size);
      ASSERT_GT(ref, 0) << tz::ErrorMessage();
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      EXPECT_EQ(MemoOfRef(ref), text);

      ASSERT_EQ(tz::memo::CreateBlobDescriptor(ref, BlobMode::kRead, 0, false), ref);
      EXPECT_EQ(ReadAll(7), text);
      EXPECT_EQ(tz::memo::SeekBlobStream(0, BlobOrigin::kEnd), static_cast<int32_t>(text.size()));
      EXPECT_EQ(tz::memo::SeekBlobStream(-4, BlobOrigin::kCurrent),
                static_cast<int32_t>(text.size() - 4));
      char tail[8] = {};
      EXPECT_EQ(tz::memo::ReadBlobStream(tail, 8), 4);
      EXPECT_EQ(std::string(tail, 4), "99\r\n");
      EXPECT_EQ(tz::memo::SeekBlobStream(-5, BlobOrigin::kStart), 0);
      EXPECT_EQ(tz::memo::SeekBlobStream(4, BlobOrigin::kCurrent), 4);
      EXPECT_EQ(tz::memo::ReadBlobStream(tail, 1), 1);
      EXPECT_EQ(tail[0], '0');
      tz::memo::DestroyBlobDescriptor();
    }
    // A known size is never exceeded.
    const int32_t ref = tz::memo::CreateBlobDescriptor(0, BlobMode::kWrite, 5, false);
    EXPECT_EQ(tz::memo::WriteBlobStream("abcdefgh", 8), 5);
    EXPECT_EQ(tz::memo::WriteBlobStream("x", 1), 0);
    tz::memo::DestroyBlobDescriptor();
    EXPECT_EQ(MemoOfRef(ref), "abcde");
    tz::engine::CloseArea();
  }
}

// A dBASE III memo has no length: the stream stops at its 0x1A, also when
// seeking from the end, and never reads past the end of the file.
TEST_F(MemoTest, Dbase3StreamEndsAtItsEndByte) {
  MakeTable(kDbase3);
  std::string memo = NewMemoFile(kDbase3, "t");
  memo.resize(512);
  memo += std::string(
      "abc\x1A"
      "garbage\x1A",
      12);
  memo += std::string(1024 - memo.size(), 'z');
  memo += "tail without end byte";
  Write("t.DBT", memo);
  Use(Path("t.dbf"));
  ASSERT_EQ(tz::memo::CreateBlobDescriptor(1, BlobMode::kRead, 0, false), 1);
  EXPECT_EQ(tz::memo::SeekBlobStream(0, BlobOrigin::kEnd), 3);
  EXPECT_EQ(tz::memo::SeekBlobStream(0, BlobOrigin::kStart), 0);
  EXPECT_EQ(ReadAll(2), "abc");
  tz::memo::DestroyBlobDescriptor();
  ASSERT_EQ(tz::memo::CreateBlobDescriptor(2, BlobMode::kRead, 0, false), 2);
  EXPECT_EQ(ReadAll(5), "tail without end byte");
  tz::memo::DestroyBlobDescriptor();
}

// The first piece decides: printable text is converted between the OEM
// code page (on disc) and ANSI, anything else is left as it is.
TEST_F(MemoTest, TextStreamsAreConvertedBinaryStreamsAreNot) {
  Use(MakeTable(kDbase4));
  const std::string ansi = "P\xF8\xEDli\x9A \x9Elu\x9Du\xE8k\xFD\r\n\tk\xF9\xF2";  // Windows-1250
  const std::string oem = plat::AnsiToOem(ansi);
  ASSERT_NE(oem, ansi);
  const std::string binary = std::string("\x01\x02", 2) + ansi;

  struct Case {
    const char* what;
    std::string written;
    bool oem_text;
    std::string stored;
  } cases[] = {
      {"text, OEM table", ansi, true, oem},
      {"text, ANSI table", ansi, false, ansi},
      {"binary, OEM table", binary, true, binary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t ref = WriteStream(0, c.written, 0, c.oem_text);
    EXPECT_EQ(MemoOfRef(ref), c.stored);
    ASSERT_EQ(tz::memo::CreateBlobDescriptor(ref, BlobMode::kRead, 0, c.oem_text), ref);
    EXPECT_EQ(ReadAll(1000), c.written);
    tz::memo::DestroyBlobDescriptor();
  }
  // A later piece does not change the decision of the first.
  const int32_t ref = tz::memo::CreateBlobDescriptor(0, BlobMode::kWrite, 0, true);
  tz::memo::WriteBlobStream("\x01", 1);
  tz::memo::WriteBlobStream(ansi.data(), static_cast<int32_t>(ansi.size()));
  tz::memo::DestroyBlobDescriptor();
  EXPECT_EQ(MemoOfRef(ref), "\x01" + ansi);
}

// With a translation callback the memo passes through it a block at a
// time, counted from the start of the memo, on both ways.
TEST_F(MemoTest, TranslationCallbackWorksBlockByBlock) {
  MakeTable(kDbase4Small);
  std::vector<size_t> pieces;
  bool recording = false;
  auto xor_proc = [&](char* data, size_t len) {
    if (recording) pieces.push_back(len);
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<char>(data[i] ^ 0x55);
  };
  tz::engine::UseWithTranslation(Path("t.dbf") + " EXCLUSIVE", nullptr, 0, xor_proc, xor_proc);
  ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
  std::string text(150, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);

  recording = true;
  const int32_t ref = tz::memo::CreateBlobDescriptor(0, BlobMode::kWrite, 0, false);
  for (size_t at = 0; at < text.size(); at += 40) {
    const std::string piece = text.substr(at, 40);
    tz::memo::WriteBlobStream(piece.data(), static_cast<int32_t>(piece.size()));
  }
  tz::memo::DestroyBlobDescriptor();
  EXPECT_EQ(pieces, (std::vector<size_t>{64, 64, 22}));
  std::string stored = text;
  for (char& c : stored) c = static_cast<char>(c ^ 0x55);
  EXPECT_EQ(MemoOfRef(ref), stored);

  pieces.clear();
  ASSERT_EQ(tz::memo::CreateBlobDescriptor(ref, BlobMode::kRead, 0, false), ref);
  EXPECT_EQ(ReadAll(10), text);
  EXPECT_EQ(pieces, (std::vector<size_t>{64, 64, 22}));
  tz::memo::DestroyBlobDescriptor();
  recording = false;
}

// A written stream replaces its old memo only when it is finished: until
// then the old text stays readable; afterwards its blocks are free.
TEST_F(MemoTest, ReplacedMemoIsFreedWhenTheStreamIsDestroyed) {
  Use(MakeTable(kDbase4Small));
  const int32_t old = SetMemo(1, std::string(100, 'o'));
  const int32_t ref = tz::memo::CreateBlobDescriptor(old, BlobMode::kWrite, 0, false);
  tz::memo::WriteBlobStream("new", 3);
  EXPECT_EQ(MemoOfRef(old), std::string(100, 'o'));
  tz::memo::DestroyBlobDescriptor();
  EXPECT_EQ(MemoOfRef(ref), "new");
  std::vector<tz::memo::MemoFreeRun> runs;
  ASSERT_TRUE(tz::memo::MemoFreeRuns(&runs));
  EXPECT_EQ(runs, (std::vector<tz::memo::MemoFreeRun>{{static_cast<uint32_t>(old), 2}}));
  // A stream of a known size takes that run; blocks it does not need stay
  // free.
  const int32_t reused = WriteStream(0, "tiny", 100);
  EXPECT_EQ(reused, old);
  ASSERT_TRUE(tz::memo::MemoFreeRuns(&runs));
  EXPECT_EQ(runs, (std::vector<tz::memo::MemoFreeRun>{{static_cast<uint32_t>(old) + 1, 1}}));
  EXPECT_EQ(MemoOfRef(reused), "tiny");
}

TEST_F(MemoTest, StreamOperationsWithoutTableOrMemoFile) {
  EXPECT_EQ(tz::memo::CreateBlobDescriptor(1, BlobMode::kRead, 0, false), 0);
  ExpectError(215, " [CreateBlobDescriptor]");
  tz::memo::DestroyBlobDescriptor();
  ExpectError(215, " [DestroyBlobDescriptor]");
  const std::string plain = Write("p.dbf", Dbf3({{"NAME", 'C', 5}}, {" abcde"}));
  Use(plain);
  EXPECT_EQ(tz::memo::CreateBlobDescriptor(1, BlobMode::kRead, 0, false), 0);
  ExpectError(1019, plain + " No Memo Field [CreateBlobDescriptor]");
  tz::memo::DestroyBlobDescriptor();
  ExpectError(1019, plain + " No Memo Field [DestroyBlobDescriptor]");
  char c;
  EXPECT_EQ(tz::memo::ReadBlobStream(&c, 1), 0);
  EXPECT_EQ(tz::memo::WriteBlobStream(&c, 1), 0);
}

}  // namespace
}  // namespace tzt
