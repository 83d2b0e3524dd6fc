// Memo streams of the table component (TTzBlobStream: write a memo while
// editing, read it back, the refusals outside edit and insert state), and
// the structure-only mode of a form designer (the field list is read and
// the file closed again; nothing is browsed or indexed).
#include <memory>
#include <string>
#include <vector>

#include "common/error_state.h"
#include "dataset_fixture.h"

namespace tzt {
namespace {

class BlobTest : public DatasetTest {
 protected:
  // A component over notes.dbf (a name and a memo), created on open.
  std::unique_ptr<tz::dataset::TTzDbf> Notes() {
    auto db = Component(Path("notes"), "TzDb_Notes");
    db->SetDbfFields({"name, C, 10, 0", "memo, M, 10, 0"});
    return db;
  }
  static std::string ReadMemo(tz::dataset::TTzDbf& db) {
    std::unique_ptr<tz::dataset::BlobStream> in =
        db.CreateBlobStream(db.FieldByName("memo"), tz::dataset::BlobStream::Mode::kRead);
    std::string text;
    char buf[7];  // several reads per memo
    for (int32_t n; (n = in->Read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
  }
  static void WriteMemo(tz::dataset::TTzDbf& db, const std::string& text) {
    std::unique_ptr<tz::dataset::BlobStream> out =
        db.CreateBlobStream(db.FieldByName("memo"), tz::dataset::BlobStream::Mode::kWrite);
    for (size_t at = 0; at < text.size(); at += 5) {
      const std::string piece = text.substr(at, 5);
      EXPECT_EQ(out->Write(piece.data(), static_cast<int32_t>(piece.size())),
                static_cast<int32_t>(piece.size()));
    }
  }
};

TEST_F(BlobTest, MemoWrittenThroughTheStreamReadsBack) {
  // ANSI "č" (1250: E8) is kept in the table's OEM code page (852: 9F).
  const std::string first = "Posadka \xE8\x61st " + std::string(600, 'x') + " konec";
  const std::string second = "druhy";
  const std::string longer = std::string(1500, 'y') + "!";
  {
    auto db = Notes();
    db->Open();
    ASSERT_EQ(db->FieldByName("memo")->Kind(), tz::dataset::FieldKind::kMemo);
    struct Step {
      const char* name;
      std::string memo;  // empty: the record gets no memo
    };
    for (const Step& s : std::vector<Step>{{"a", first}, {"b", second}, {"c", ""}}) {
      db->Append();
      db->FieldByName("name")->SetAsString(s.name);
      if (!s.memo.empty()) WriteMemo(*db, s.memo);
      db->Post();
    }
    // Edit: the memo of the second record is replaced by a longer one.
    db->First();
    db->Next();
    db->Edit();
    WriteMemo(*db, longer);
    db->Post();
  }
  EXPECT_NE(Read("notes.DBT").find("Posadka \x9F" "ast"), std::string::npos);

  auto db = Notes();
  db->Open();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", first}, {"b", longer}, {"c", ""}};
  size_t i = 0;
  for (db->First(); !db->Eof(); db->Next(), ++i) {
    ASSERT_LT(i, expected.size());
    EXPECT_EQ(db->FieldByName("name")->AsString(), expected[i].first);
    EXPECT_EQ(ReadMemo(*db), expected[i].second);
    EXPECT_EQ(db->FieldByName("memo")->AsString(), expected[i].second);
  }
  EXPECT_EQ(i, expected.size());

  // Seeking within a memo being read.
  db->First();
  auto in = db->CreateBlobStream(db->FieldByName("memo"), tz::dataset::BlobStream::Mode::kRead);
  EXPECT_EQ(in->Seek(0, 2), static_cast<int32_t>(first.size()));
  EXPECT_EQ(in->Seek(-5, 1), static_cast<int32_t>(first.size()) - 5);
  char tail[8] = {};
  EXPECT_EQ(in->Read(tail, sizeof tail), 5);
  EXPECT_EQ(std::string(tail, 5), "konec");
  EXPECT_EQ(in->Seek(8, 0), 8);
  EXPECT_EQ(in->Read(tail, 1), 1);
  EXPECT_EQ(tail[0], '\xE8');
}

TEST_F(BlobTest, WritingStreamNeedsEditOrInsertAndAMemoField) {
  auto db = Notes();
  db->Open();
  db->Append();
  db->FieldByName("name")->SetAsString("a");
  WriteMemo(*db, "kept");
  db->Post();
  const std::string dbf = Read("notes.DBF"), dbt = Read("notes.DBT");

  // Refused before anything is written: a writing stream while browsing,
  // and a stream over a field that is no memo, in any state.
  struct Refusal {
    bool editing;
    const char* field;
    tz::dataset::BlobStream::Mode mode;
    const char* message;
  };
  for (const Refusal& r :
       std::vector<Refusal>{{false, "memo", tz::dataset::BlobStream::Mode::kWrite,
                             "Dataset not in edit or insert mode"},
                            {true, "name", tz::dataset::BlobStream::Mode::kRead,
                             "Field 'NAME' is no memo field of TzDb_Notes"}}) {
    SCOPED_TRACE(r.message);
    if (r.editing) db->Edit();
    try {
      db->CreateBlobStream(db->FieldByName(r.field), r.mode);
      ADD_FAILURE() << "a stream was made";
    } catch (const tz::dataset::EDatabaseError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  db->Cancel();
  EXPECT_EQ(Read("notes.DBF"), dbf);
  EXPECT_EQ(Read("notes.DBT"), dbt);
  EXPECT_EQ(ReadMemo(*db), "kept");

  // A read-only component cannot start editing, so no writing stream.
  db->Close();
  db->SetReadOnly(true);
  db->Open();
  EXPECT_THROW(db->Edit(), tz::dataset::EDatabaseError);
  EXPECT_THROW(db->CreateBlobStream(db->FieldByName("memo"), tz::dataset::BlobStream::Mode::kWrite),
               tz::dataset::EDatabaseError);
  EXPECT_EQ(ReadMemo(*db), "kept");

  // A writing stream that writes nothing leaves the record without a memo.
  db->Close();
  db->SetReadOnly(false);
  db->Open();
  db->Edit();
  db->CreateBlobStream(db->FieldByName("memo"), tz::dataset::BlobStream::Mode::kWrite).reset();
  db->Post();
  EXPECT_EQ(ReadMemo(*db), "");
  EXPECT_TRUE(db->FieldByName("memo")->AsString().empty());
}

// A form designer's component: opening reads the field list and closes the
// file again; no index is opened or built, the record count is 1 and the
// fields read the copy of the record taken when the table was open.
using StructureOnlyTest = DatasetTest;

TEST_F(StructureOnlyTest, ReadsTheFieldListAndClosesTheFile) {
  const std::vector<FieldSpec> fields = {
      {"PICNAME", 'C', 10}, {"NUMS", 'C', 35}, {"PRICE", 'N', 8, 2}, {"SHOT", 'D', 8}};
  const std::string path =
      MakeTable("fotky.dbf", fields, {{{"f1", "12,5", "3.50", "20240518"}}, {{"f2", "7"}}});
  tz::dataset::TTzDbf designer(true);
  designer.SetName("TzDb_Fotky");
  designer.SetDbfFileName(path);
  designer.SetExclusive(true);
  designer.SetIndexList({"PICNAME,F,F,picname", ""});
  designer.SetCreateIndex(tz::dataset::ciAlways);
  designer.Open();
  ASSERT_TRUE(designer.Active());
  EXPECT_TRUE(designer.StructureOnly());
  EXPECT_FALSE(designer.IsRunMode());
  EXPECT_EQ(designer.DbfFields(), (std::vector<std::string>{"picname, C, 10, 0", "nums, C, 35, 0",
                                                             "price, N, 8, 2", "shot, D, 8, 0"}));
  ASSERT_EQ(designer.FieldCount(), 4);
  EXPECT_EQ(designer.Fields(2)->Kind(), tz::dataset::FieldKind::kFloat);
  EXPECT_EQ(designer.Fields(3)->Kind(), tz::dataset::FieldKind::kDate);
  EXPECT_EQ(designer.RecordCount(), 1);
  EXPECT_FALSE(designer.IsEmpty());
  EXPECT_FALSE(tz::FileFound(Path("fotky.MDX")));
  ASSERT_NE(designer.WorkArea(), 0);
  {
    tz::engine::ScopedArea area(designer.WorkArea());
    EXPECT_EQ(tz::engine::CurrentTable(), nullptr);
  }
  // The file is free: a running component opens it exclusively meanwhile.
  auto runner = Component(path, "Runner");
  runner->SetExclusive(true);
  runner->Open();
  EXPECT_EQ(runner->RecordCount(), 2);
  runner->Close();
  // The copy of the record stays readable with the file closed.
  const std::string picname = designer.FieldByName("picname")->AsString();
  std::remove(path.c_str());
  EXPECT_EQ(designer.FieldByName("picname")->AsString(), picname);
  WriteFileBytes(path, Dbf3(fields, {RecordBytes(fields, {{"f1"}})}));

  // DirectOpenClose opens and closes the table in the designer's work area.
  designer.DirectOpenClose(true);
  {
    tz::engine::ScopedArea area(designer.WorkArea());
    ASSERT_NE(tz::engine::CurrentTable(), nullptr);
    EXPECT_EQ(tz::engine::RecCount(), 1);
  }
  designer.DirectOpenClose(false);
  {
    tz::engine::ScopedArea area(designer.WorkArea());
    EXPECT_EQ(tz::engine::CurrentTable(), nullptr);
  }
  designer.Close();
  EXPECT_FALSE(designer.Active());
  EXPECT_FALSE(tz::FileFound(Path("fotky.MDX")));
}

}  // namespace
}  // namespace tzt
