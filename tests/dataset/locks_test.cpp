// Locked writes against a second process that holds the append lock or a
// record lock: the retry event is asked and a retry succeeds once the lock
// is gone; without the event the message is shown and the write fails with
// the dataset still editing; a read-only dataset refuses before any lock.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "common/error_state.h"

namespace tzt {
namespace {

const std::vector<FieldSpec> kFields = {{"NAME", 'C', 10}};

// A child process that opens the table shared and holds a lock until told.
class LockHolder {
 public:
  enum Kind { kAppend, kRecord1 };
  LockHolder(const std::string& path, Kind kind) {
    if (pipe(up_) != 0 || pipe(down_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      char c = 1;
      ok_ = read(up_[0], &c, 1) == 1 && c == 0;
      return;
    }
    char c = 1;
    try {
      tz::engine::Select(0);
      tz::engine::OpenOptions o;
      o.path = path;
      o.alias = "HOLDER";
      tz::engine::OpenTable(o);
      tz::engine::GO(1);
      const bool locked = kind == kAppend ? tz::engine::ALock() : tz::engine::RLock();
      c = locked ? 0 : 1;
    } catch (...) {
    }
    (void)!write(up_[1], &c, 1);
    (void)!read(down_[0], &c, 1);  // release
    tz::engine::Unlock();
    (void)!write(up_[1], &c, 1);
    _exit(0);
  }
  ~LockHolder() {
    Release();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }
  void Release() {
    if (released_ || pid_ <= 0) return;
    released_ = true;
    char c = 0;
    (void)!write(down_[1], &c, 1);
    (void)!read(up_[0], &c, 1);
  }

 private:
  int up_[2] = {-1, -1}, down_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ok_ = false;
  bool released_ = false;
};

class LocksTest : public DatasetTest {};

struct WriteCase {
  const char* name;
  LockHolder::Kind lock;
  const char* word;
  tz::dataset::DataSetState editing;  // state while the write is pending; browse for delete
  void (*start)(tz::dataset::TTzDbf&);
  void (*finish)(tz::dataset::TTzDbf&);
  tz::dataset::TTzLockFailedEvent tz::dataset::TTzFileDataSet::*event;
};

void StartAppend(tz::dataset::TTzDbf& db) {
  db.Append();
  db.FieldByName("name")->SetAsString("new");
}
void StartEdit(tz::dataset::TTzDbf& db) {
  db.First();
  db.Edit();
  db.FieldByName("name")->SetAsString("changed");
}
void StartNothing(tz::dataset::TTzDbf& db) { db.First(); }
void FinishPost(tz::dataset::TTzDbf& db) { db.Post(); }
void FinishDelete(tz::dataset::TTzDbf& db) { db.Delete(); }

const std::vector<WriteCase>& Cases() {
  static const std::vector<WriteCase> cases = {
      {"append", LockHolder::kAppend, "Insert", tz::dataset::DataSetState::kInsert, &StartAppend,
       &FinishPost, &tz::dataset::TTzFileDataSet::OnALockFailedOnInsert},
      {"post", LockHolder::kRecord1, "Post", tz::dataset::DataSetState::kEdit, &StartEdit,
       &FinishPost, &tz::dataset::TTzFileDataSet::OnRLockFailedOnPost},
      {"delete", LockHolder::kRecord1, "Delete", tz::dataset::DataSetState::kBrowse, &StartNothing,
       &FinishDelete, &tz::dataset::TTzFileDataSet::OnRLockFailedOnDelete},
  };
  return cases;
}

// What the table holds after the write: the records' names and flags.
std::string Contents(tz::dataset::TTzDbf& db) {
  tz::engine::ScopedArea area(db.WorkArea());
  std::string out;
  for (int r = 1; r <= tz::engine::RecCount(); ++r)
    out += tz::engine::Peek(0, r) + tz::engine::Peek(1, r) + "|";
  return out;
}

// Without an event the write fails after the message, the dataset keeps
// its state and a later write goes through; with one, the event is asked
// and its retry succeeds once the other program let go.
TEST_F(LocksTest, LockedWritesWithAndWithoutTheRetryEvent) {
  for (bool with_event : {false, true}) {
    for (const WriteCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.name) + (with_event ? " with event" : " without event"));
      const std::string path = MakeTable("t.dbf", kFields, {{{"one"}}, {{"two"}}});
      LockHolder holder(path, c.lock);
      ASSERT_TRUE(holder.ok());
      auto db = Component(path, "Locked");
      db->Open();
      int asked = 0;
      if (with_event) {
        (*db).*(c.event) = [&](tz::dataset::DataSet& sender, bool& retry) {
          EXPECT_EQ(&sender, db.get());
          ++asked;
          holder.Release();  // the other program lets go
          retry = true;
        };
      }
      const std::string before = Contents(*db);
      c.start(*db);
      views_ui_.boxes.clear();
      const std::string message = std::string("Lock failed [") + c.word + "]";
      if (!with_event) {
        try {
          c.finish(*db);
          FAIL() << "the write passed for done";
        } catch (const tz::dataset::ELockFailed& e) {
          EXPECT_EQ(e.what(), message);
        }
        ASSERT_EQ(views_ui_.boxes.size(), 1u);
        EXPECT_EQ(views_ui_.boxes[0].text, message);
        EXPECT_EQ(db->State(), c.editing);
        EXPECT_EQ(Contents(*db), before);
        holder.Release();
        views_ui_.boxes.clear();
      }
      c.finish(*db);
      EXPECT_EQ(asked, with_event ? 1 : 0);
      EXPECT_TRUE(views_ui_.boxes.empty());
      EXPECT_EQ(db->State(), tz::dataset::DataSetState::kBrowse);
      EXPECT_NE(Contents(*db), before);
    }
  }
}

TEST_F(LocksTest, ReadOnlyRefusesEveryChangeBeforeAnyLock) {
  const std::string path = MakeTable("t.dbf", kFields, {{{"one"}}});
  auto db = Component(path, "Reader");
  db->SetReadOnly(true);
  int asked = 0;
  db->OnALockFailedOnInsert = db->OnRLockFailedOnPost =
      db->OnRLockFailedOnDelete = [&](tz::dataset::DataSet&, bool&) { ++asked; };
  db->Open();
  const std::vector<std::function<void()>> changes = {
      [&] { db->Insert(); }, [&] { db->Append(); }, [&] { db->Edit(); },
      [&] { db->Delete(); }, [&] { db->Zap(); }};
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "a change was allowed";
    } catch (const tz::dataset::EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Cannot modify a read-only dataset");
    }
    EXPECT_EQ(db->State(), tz::dataset::DataSetState::kBrowse);
  }
  EXPECT_FALSE(db->s_AppendWithLock());
  EXPECT_FALSE(db->s_ReplaceWithLock());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(db->RecordCount(), 1);
}

}  // namespace
}  // namespace tzt
