// The dataset layer's error texts, and a read-only table in a read-only
// folder (the data disc) opened, walked and searched by an unprivileged
// user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "common/error_state.h"

namespace tzt {
namespace {

class ErrorsTest : public DatasetTest {};

// CheckTziResult turns a nonzero result code into the dataset layer's exception and returns
// quietly for 0. The engine's code 2 carries the engine's text, then a CRLF and the context last
// reported.
TEST_F(ErrorsTest, CheckTziResultTexts) {
  tz::dataset::TTzDbf db;
  struct Case {
    int code;
    std::string text;
  };
  // The context is recorded first, and the expected text is built from ErrorText(2), so the test
  // does not depend on the engine's wording.
  tz::ReportError(2, "zav.dbf [USE/OpenDbf]");
  const std::string engine_text = tz::ErrorText(2) + "\r\nzav.dbf [USE/OpenDbf]";
  const std::vector<Case> cases = {
      {1401, "Dataset error: 1401"},
      {1402, "Dataset error: 1402"},
      {1403, "Dataset error: 1403"},
      {1404, "Missing DbfFilename property"},
      {2, "Dataset error: " + engine_text},
  };
  for (const Case& c : cases) {
    try {
      db.CheckTziResult(c.code);
      ADD_FAILURE() << c.code;
    } catch (const tz::EDerodError&) {
      ADD_FAILURE() << "the engine's exception class";
    } catch (const tz::dataset::Exception& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
  EXPECT_NO_THROW(db.CheckTziResult(0));
}

// With no DbfFileName, Open fails before any table is opened, and each later call on the closed
// dataset raises its own text.
TEST_F(ErrorsTest, ClosedDatasetTexts) {
  tz::dataset::TTzDbf db;
  db.SetName("TzDb_Zav");
  try {
    db.Open();
    FAIL();
  } catch (const tz::dataset::Exception& e) {
    EXPECT_STREQ(e.what(), "Missing DbfFilename property");
  }
  EXPECT_FALSE(db.Active());
  try {
    db.Find("12");
    FAIL();
  } catch (const tz::dataset::Exception& e) {
    EXPECT_STREQ(e.what(), "Database is not open [TzDb_Zav.Find]");
  }
  // Find also sets the error code, and the recording UI counts one termination.
  EXPECT_EQ(tz::ErrorCode(), 1103);
  EXPECT_EQ(views_ui_.terminated, 1);
  try {
    db.DirectOpenClose(true);
    FAIL();
  } catch (const tz::dataset::Exception& e) {
    EXPECT_STREQ(e.what(), "DataSet must be active. TzDb_Zav");
  }
  EXPECT_EQ(tz::ErrorCode(), 1103);
  EXPECT_THROW(db.First(), tz::dataset::EDatabaseError);
  try {
    db.RecordCount();
    FAIL();
  } catch (const tz::dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
  }
  // A missing table without CreateIfNotFound: the engine's error text.
  db.SetDbfFileName(Path("missing.dbf"));
  db.SetCreateIfNotFound(false);
  try {
    db.Open();
    FAIL();
  } catch (const tz::dataset::Exception& e) {
    // rfind from position 0 is a prefix test, so whatever context the engine appends after its
    // text does not matter.
    EXPECT_EQ(std::string(e.what()).rfind("Dataset error: " + tz::ErrorText(2), 0), 0u)
        << e.what();
  }
}

// The current user writes the table and its index. The files and folder then lose write
// permission, and a forked child, switched to another user when run as root, must open, walk and
// search them.
TEST_F(ErrorsTest, ReadOnlyTableInReadOnlyFolderForAnUnprivilegedUser) {
  const std::vector<FieldSpec> fields = {{"C", 'C', 5}, {"PRIJM", 'C', 15}};
  const std::string folder = dir_ / "disc";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/zav.dbf";
  {
    std::vector<std::string> records;
    // Record order is 7, 12, 3. The tag on C sorts the keys as text, giving 12, 3, 7 and so
    // SvobodaDvorakNovak.
    for (const Row& r : std::vector<Row>{{{"7", "Novak"}}, {{"12", "Svoboda"}}, {{"3", "Dvorak"}}}) {
      records.push_back(RecordBytes(fields, r));
    }
    WriteFileBytes(path, Dbf3(fields, records));
    auto db = Component(path, "Builder");
    db->SetIndexList({"C,F,F,c", ""});
    db->Open();
  }
  // 0444 on both files and 0555 on the folder leave no way to write or create files there. 0755 on
  // the parent lets the other user reach the folder.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod((folder + "/zav.MDX").c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // Only the child changes its user, and the parent reads the outcome from the exit status, where
  // 10 to 14 name the step that failed.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int status = 0;
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    try {
      tz::dataset::TTzDbf db;
      db.SetName("TzDb_Zav");
      db.SetDbfFileName(path);
      db.SetIndexList({"C,F,F,c", ""});
      db.SetReadOnly(true);
      db.SetExclusive(true);
      db.Open();
      int n = 0;
      std::string names;
      for (db.First(); !db.Eof(); db.Next(), ++n) names += db.FieldByName("prijm")->AsString();
      if (n != 3 || names != "SvobodaDvorakNovak") status = 11;  // key order
      if (!db.Find("3") || db.FieldByName("prijm")->AsString() != "Dvorak") status = 12;
      if (db.Find("99")) status = 13;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      status = 14;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The folder is made writable again before the assertions, which return early on failure, so the
  // fixture can still remove it.
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tzt
