// Shared use of an index: the semaphore file's bytes through logins, read
// brackets, writes and logouts; exclusive tables that never touch it;
// anchors reloaded after another program's write; locks that cannot be had
// ending in their errors after the stated number of attempts; and, in
// separate processes, a writer waiting for a reader, two writers, a reader
// walking while a writer works, and a writer killed between its record and
// its keys.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "index/index_state.h"
#include "index/index_fixture.h"
#include "platform/faultenv.h"
#include "testsupport/fork.h"

namespace tzt {
namespace {

std::string SemRecord(int users, int readers, int counter) {
  return std::string{static_cast<char>(users), static_cast<char>(readers),
                     static_cast<char>(counter & 0xFF), static_cast<char>(counter >> 8)};
}

void Nap(int ms) {
  struct timespec ts = {0, ms * 1000000L};
  ::nanosleep(&ts, nullptr);
}

class SemaphoreTest : public IndexTest {
 protected:
  void TearDown() override {
    tz::index::mdx::SetSemaphorePause(10000);
    IndexTest::TearDown();
  }

  // t.dbf with C (C10) and N (N6), indexed on both, closed again.
  void MakeT(int rows) {
    std::vector<Row> r;
    for (int i = 0; i < rows; ++i)
      r.push_back({"R" + std::to_string(1000 + i * 3), std::to_string(i)});
    MakeTable("t.dbf", {{"C", 'C', 10, 0}, {"N", 'N', 6, 0}}, r);
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C"), Def("N", "N")}));
    tz::engine::CloseArea();
  }

  // Opens t.dbf in work area n, shared, with its index.
  bool OpenShared(int n) {
    tz::engine::Select(n);
    tz::engine::USE(Path("t.dbf") + (n > 1 ? " ALIAS T" + std::to_string(n) : ""));
    return tz::ErrorCode() == 0 && tz::index::SetIndexTo();
  }

  std::string Sem() const { return Read("t.@S@"); }

  // Steps run in turn, each followed by the semaphore record it leaves
  // (empty: the file is gone).
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string record;
  };
  void RunSteps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      s.act();
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      if (s.record.empty()) {
        EXPECT_FALSE(SemExists());
      } else {
        EXPECT_EQ(Sem(), s.record);
      }
    }
  }
  bool SemExists() const { return plat::RealEnv().Exists(Path("t.@S@")); }

  static bool AppendShared(const std::string& c, int n) {
    for (int tries = 0; !tz::engine::ALock(); ++tries) {
      if (tries > 100000) return false;
      Nap(1);
    }
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, c);
    tz::engine::SetFieldInt(2, n);
    tz::engine::Append();
    const bool ok = tz::ErrorCode() == 0;
    tz::engine::Unlock();
    return ok;
  }

  static bool ReplaceShared(int32_t rec, const std::string& c) {
    tz::index::Set_Order_To(0);
    tz::engine::GO(rec);
    for (int tries = 0; !tz::engine::RLock(); ++tries) {
      if (tries > 100000) return false;
      Nap(1);
    }
    tz::engine::SetFieldText(1, c);
    tz::engine::Replace();
    const bool ok = tz::ErrorCode() == 0;
    tz::engine::Unlock();
    tz::index::Set_Order_To(1);
    return ok;
  }

  // After the others are done: the index checks out and every record is
  // found by its key.
  void ExpectEveryRecordFound(int32_t count) {
    tz::engine::Select(1);
    tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
    ASSERT_TRUE(tz::index::SetIndexTo());
    const std::vector<std::string> problems = tz::index::CheckIndex();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(tz::engine::RecCount(), count);
    for (int32_t r = 1; r <= tz::engine::RecCount(); ++r) {
      tz::index::Set_Order_To(0);
      tz::engine::GO(r);
      const std::string key = tz::engine::GetFieldText(1);
      tz::index::Set_Order_To(1);
      ASSERT_TRUE(tz::index::FindExact(key)) << key;
      EXPECT_EQ(tz::engine::RecNo(), r) << key;
    }
    tz::engine::CloseArea();
  }
};

TEST_F(SemaphoreTest, ExclusiveTablesNeverTouchTheSemaphoreFile) {
  MakeT(20);
  tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
  ASSERT_TRUE(tz::index::SetIndexTo());
  Walk();
  tz::index::Find("R1003");
  AppendRows({{"R0001", "5"}});
  tz::engine::GO(3);
  tz::engine::SetFieldText(1, "R9999");
  tz::engine::Replace();
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_FALSE(SemExists());
  tz::engine::CloseArea();
  EXPECT_FALSE(SemExists());
}

TEST_F(SemaphoreTest, TheRecordFollowsLoginsReadsWritesAndLogouts) {
  MakeT(20);
  const std::vector<Step> steps = {
      {"first login", [&] { ASSERT_TRUE(OpenShared(1)); }, SemRecord(1, 0, 0)},
      {"second login", [&] { ASSERT_TRUE(OpenShared(2)); }, SemRecord(2, 0, 0)},
      {"read bracket", [] { tz::index::SetReadSemaphoreProc(1); }, SemRecord(2, 1, 0)},
      {"nested read bracket", [] { tz::index::SetReadSemaphoreProc(1); }, SemRecord(2, 1, 0)},
      {"inner end", [] { tz::index::SetReadSemaphoreProc(0); }, SemRecord(2, 1, 0)},
      {"outer end", [] { tz::index::SetReadSemaphoreProc(0); }, SemRecord(2, 0, 0)},
      {"lock bracket",
       [] {
         tz::engine::Select(1);
         tz::index::SetLockSemaphoreProc(1);
       },
       SemRecord(2, 1, 0)},
      {"lock bracket ends", [] { tz::index::SetLockSemaphoreProc(0); }, SemRecord(2, 0, 1)},
      {"an append", [] { ASSERT_TRUE(AppendShared("R0000", 1)); }, SemRecord(2, 0, 2)},
      {"a replace in the other area",
       [] {
         tz::engine::Select(2);
         ASSERT_TRUE(ReplaceShared(2, "R0002"));
       },
       SemRecord(2, 0, 3)},
      {"navigation leaves no reader behind", [] { Walk(); }, SemRecord(2, 0, 3)},
      {"a logout", [] { tz::index::CloseIndexes(); }, SemRecord(1, 0, 3)},
      {"the last logout",
       [] {
         tz::engine::Select(1);
         tz::engine::CloseArea();
       },
       ""},
  };
  RunSteps(steps);
}

TEST_F(SemaphoreTest, AFileNoProgramHoldsIsMadeAfresh) {
  MakeT(5);
  Write("t.@S@", SemRecord(5, 3, 700));
  ASSERT_TRUE(OpenShared(1));
  EXPECT_EQ(Sem(), SemRecord(1, 0, 0));
  tz::engine::CloseArea();
  EXPECT_FALSE(SemExists());
}

TEST_F(SemaphoreTest, AnotherProgramsWriteReloadsTheAnchors) {
  MakeT(63);  // one full root leaf in the tag over C
  ASSERT_TRUE(OpenShared(1));
  tz::engine::GoTop();
  tz::engine::SKIP(10);
  const int32_t eleventh = tz::engine::RecNo();
  ASSERT_TRUE(OpenShared(2));
  // The other area's appends split both roots: new roots, new anchors.
  ASSERT_TRUE(AppendShared("R0000", 900));
  ASSERT_TRUE(AppendShared("R9999", 901));
  tz::engine::Select(1);
  tz::engine::SKIP(1);
  EXPECT_EQ(tz::engine::RecNo(), eleventh + 1) << "the walk goes on where it stood";
  EXPECT_EQ(Walk().size(), 65u);
  EXPECT_TRUE(tz::index::FindExact("R9999"));
  EXPECT_EQ(tz::engine::RecNo(), 65);
  tz::engine::CloseAllAreas();
}

TEST_F(SemaphoreTest, BracketsMustBalance) {
  MakeT(5);
  ASSERT_TRUE(OpenShared(1));
  tz::index::SetReadSemaphoreProc(0);
  ExpectError(254, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
  tz::index::SetLockSemaphoreProc(0);
  ExpectError(254, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
  EXPECT_THROW(tz::index::HandleSemafore(tz::index::DECREAD), tz::EDerodError);
  ExpectError(254, "Unbalanced IncRead/DecRead for semaphore file: " + Path("t.@S@") + " DECREAD");
  EXPECT_THROW(tz::index::HandleSemafore(tz::index::UNLOCKSEMAPHORE), tz::EDerodError);
  ExpectError(254,
              "Unbalanced Lock/Unlock for semaphore file: " + Path("t.@S@") + " UNLOCKSEMAPHORE");
  tz::SetErrorCode(0);
  tz::index::HandleSemafore(6);  // no such operation: nothing
  EXPECT_EQ(tz::ErrorCode(), 0);
  EXPECT_EQ(Sem(), SemRecord(1, 0, 0));
  tz::engine::CloseArea();
}

TEST_F(SemaphoreTest, LocksThatCannotBeHadEndAfterTheirAttempts) {
  // Attempts at a held lock follow one another without a pause.
  tz::index::mdx::SetSemaphorePause(0);
  MakeT(5);
  plat::FaultEnv counting(plat::RealEnv());
  plat::SetEnv(&counting);
  struct Case {
    const char* what;
    std::string file;  // the file whose byte range another program holds
    uint64_t offset, length;
    std::function<void()> act;
    int attempts;
    std::string message;
  };
  const Case cases[] = {
      {"the semaphore lock, reading", Path("t.@S@"), 1, 4, [] { tz::engine::GoTop(); }, 1001,
       "10 second timeout: Cannot lock index semaphore file: " + Path("t.@S@") +
           " INCREAD\r\nPossible cause: Network lock limit exceeded\r\n Lock result code: 33"},
      {"the semaphore lock, writing", Path("t.@S@"), 1, 4,
       [] { tz::index::SetLockSemaphoreProc(1); }, 1001,
       "10 second timeout: Cannot lock index semaphore file: " + Path("t.@S@") +
           " LOCKSEMAPHORE\r\nPossible cause: Network lock limit exceeded\r\n Lock result code: "
           "33"},
      // Then one attempt at the semaphore lock, to log out without the
      // database lock all the same.
      {"the database lock, logging out", Path("t.dbf"), 0x40000000, 1,
       [] { tz::index::CloseIndexes(); }, 1002,
       "Cannot lock database for: " + Path("t.@S@") + " Action=LOGOUT [Database Semaphore]"},
      {"the database lock, logging in", Path("t.dbf"), 0x40000000, 1,
       [] { tz::index::SetIndexTo(); }, 1001,
       "Cannot lock database for: " + Path("t.@S@") + " Action=LOGIN [Database Semaphore]"},
  };
  ASSERT_TRUE(OpenShared(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (tz::index::Mdx().empty() && c.message.find("LOGIN") == std::string::npos) {
      ASSERT_TRUE(tz::index::SetIndexTo());
    }
    const std::string before = SemExists() ? Sem() : "";
    std::unique_ptr<plat::File> other;
    ASSERT_EQ(plat::RealEnv().Open(c.file, plat::kModeReadWriteDenyNone, &other), 0);
    ASSERT_EQ(other->Lock(c.offset, c.length), 0);
    const int locks = counting.Calls(plat::FaultOp::kLock);
    tz::SetErrorCode(0);
    try {
      c.act();
    } catch (const tz::EDerodError&) {
      // Raised; the error state tells the rest.
    }
    EXPECT_EQ(tz::ErrorCode(), 1202);
    EXPECT_EQ(tz::ErrorMessage(), c.message);
    EXPECT_EQ(counting.Calls(plat::FaultOp::kLock) - locks, c.attempts);
    other.reset();
    if (!before.empty() && SemExists()) {
      EXPECT_EQ(Sem().substr(0, 2), before.substr(0, 2)) << "no count left behind";
    }
  }
  tz::engine::CloseArea();
  plat::SetEnv(nullptr);
}

// ---- Separate processes ---------------------------------------------------------------

TEST_F(SemaphoreTest, AWriterWaitsUntilNoReaderIsInside) {
  MakeT(30);
  const uint64_t size_before = Read("t.dbf").size();
  Signal reader_in, release, writing;
  const pid_t reader = StartChild([&] {
    reader_in.SendOnly();
    release.ReceiveOnly();
    if (!OpenShared(1)) return 1;
    tz::index::SetReadSemaphoreProc(1);
    reader_in.Post();
    if (!release.Wait()) return 2;
    tz::index::SetReadSemaphoreProc(0);
    tz::engine::CloseArea();
    return tz::ErrorCode() == 0 ? 0 : 3;
  });
  reader_in.ReceiveOnly();
  ASSERT_TRUE(reader_in.Wait());
  const pid_t writer = StartChild([&] {
    writing.SendOnly();
    if (!OpenShared(1)) return 1;
    writing.Post();
    if (!AppendShared("R0000", 77)) return 2;
    tz::engine::CloseArea();
    return 0;
  });
  writing.ReceiveOnly();
  ASSERT_TRUE(writing.Wait());
  // A moment for the writer to reach its wait; nothing below depends on
  // how long it is.
  Nap(50);
  EXPECT_EQ(Read("t.dbf").size(), size_before) << "no record written while a reader is inside";
  EXPECT_EQ(Sem(), SemRecord(2, 1, 0));
  release.SendOnly();
  release.Post();
  EXPECT_EQ(WaitChild(writer), 0);
  EXPECT_EQ(WaitChild(reader), 0);
  EXPECT_FALSE(SemExists());
  ExpectEveryRecordFound(31);
}

TEST_F(SemaphoreTest, TwoWritersAppendAndReplaceUnderTheLocks) {
  MakeT(10);
  constexpr int kEach = 120;
  auto writer = [&](char id) {
    return [&, id] {
      if (!OpenShared(1)) return 1;
      std::vector<int32_t> mine;
      for (int i = 0; i < kEach; ++i) {
        const std::string key = std::string(1, id) + std::to_string(10000 + i * 7 % kEach);
        if (!AppendShared(key, i)) return 2;
        mine.push_back(tz::engine::RecNo());
        if (i % 3 == 2) {
          // A key change of one of its own records.
          const int32_t rec = mine[static_cast<size_t>(i / 2)];
          if (!ReplaceShared(rec, std::string(1, id) + "X" + std::to_string(rec))) return 3;
        }
      }
      tz::engine::CloseArea();
      return tz::ErrorCode() == 0 ? 0 : 4;
    };
  };
  const pid_t a = StartChild(writer('A'));
  const pid_t b = StartChild(writer('B'));
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);
  EXPECT_FALSE(SemExists());
  ExpectEveryRecordFound(10 + 2 * kEach);
}

TEST_F(SemaphoreTest, AReaderWalksAndFindsWhileAWriterChangesTheIndex) {
  MakeT(150);
  Signal started;
  const pid_t writer = StartChild([&] {
    started.SendOnly();
    if (!OpenShared(1)) return 1;
    started.Post();
    for (int i = 0; i < 300; ++i) {
      const std::string key = (i % 2 ? "A" : "S") + std::to_string(50000 - i * 13);
      if (!AppendShared(key, i)) return 2;
      // Keys only ever grow, so that the reader's walk keeps its order.
      if (i % 4 == 3 && !ReplaceShared(tz::engine::RecNo() - 1, "Z" + std::to_string(i))) return 3;
    }
    tz::engine::CloseArea();
    return 0;
  });
  started.ReceiveOnly();
  ASSERT_TRUE(started.Wait());
  ASSERT_TRUE(OpenShared(1));
  int walks = 0;
  int writer_status = -1;
  bool writer_done = false;
  while (!writer_done || walks < 2) {
    int status = 0;
    if (!writer_done && ::waitpid(writer, &status, WNOHANG) == writer) {
      writer_done = true;
      writer_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string previous;
    size_t seen = 0;
    for (tz::engine::GoTop(); !tz::engine::dEOF() && seen < 100000; tz::engine::SKIP(1), ++seen) {
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      const std::string key = tz::engine::GetFieldText(1);
      ASSERT_LE(previous, key) << "walk " << walks;
      previous = key;
    }
    ASSERT_GE(seen, 150u);
    for (int i = 0; i < 150; i += 7) {
      ASSERT_TRUE(tz::index::FindExact("R" + std::to_string(1000 + i * 3))) << i;
      ASSERT_EQ(tz::engine::RecNo(), i + 1);
    }
    ++walks;
  }
  EXPECT_EQ(writer_status, 0);
  tz::engine::CloseArea();
  EXPECT_FALSE(SemExists());
  ExpectEveryRecordFound(450);
}

TEST_F(SemaphoreTest, AWriterKilledBetweenRecordAndKeysLosesNoRecord) {
  MakeT(40);
  const pid_t victim = StartChild([&] {
    if (!OpenShared(1)) return 1;
    if (!AppendShared("R0001", 1)) return 2;
    // The record reaches the file; the program dies before its keys.
    tz::engine::IndexHooks().AfterAppend = [] { ::raise(SIGKILL); };
    AppendShared("R0002", 2);
    return 3;
  });
  EXPECT_EQ(WaitChild(victim), -1) << "killed";
  // Its counts stay in the semaphore file: one user, a writer inside.
  EXPECT_EQ(Sem(), SemRecord(1, 1, 1));
  // It never wrote the table's header: the record count comes from the
  // file's size.
  tz::engine::SetHeaderCorrection(true);
  tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
  EXPECT_EQ(tz::engine::RecCount(), 42);
  ASSERT_TRUE(tz::index::SetIndexTo());
  const std::vector<std::string> problems = tz::index::CheckIndex();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "tag 1 C: record 42 with key \"R0002     \" is missing");
  EXPECT_EQ(problems[1].substr(0, 33), "tag 2 N: record 42 with key num(3");
  EXPECT_NE(problems[1].find(") is missing"), std::string::npos);
  ASSERT_TRUE(tz::index::Reindex());
  EXPECT_TRUE(tz::index::CheckIndex().empty());
  tz::engine::CloseArea();
  // The next program to log in finds no one holding the file and starts
  // it afresh.
  ASSERT_TRUE(OpenShared(1));
  EXPECT_EQ(Sem(), SemRecord(1, 0, 0));
  tz::engine::CloseArea();
  ExpectEveryRecordFound(42);
}

// A read run keeps the count raised between its steps and lowers it at its
// end; the program's own writes, through the run's area or another, do not
// wait for the run; a table closed inside a run ends it quietly.
TEST_F(SemaphoreTest, AReadRunKeepsItsCountBetweenStepsUntilItEnds) {
  MakeT(30);
  std::unique_ptr<tz::index::SharedReadRun> outer, inner;
  const std::vector<Step> steps = {
      {"login", [&] { ASSERT_TRUE(OpenShared(1)); }, SemRecord(1, 0, 0)},
      {"a run begins: nothing yet", [&] { outer = std::make_unique<tz::index::SharedReadRun>(); },
       SemRecord(1, 0, 0)},
      {"steps leave the count raised",
       [] {
         tz::engine::GoTop();
         tz::engine::SKIP(5);
         ASSERT_TRUE(tz::index::FindExact("R1003"));
       },
       SemRecord(1, 1, 0)},
      {"a nested run ends",
       [&] {
         inner = std::make_unique<tz::index::SharedReadRun>();
         inner.reset();
       },
       SemRecord(1, 1, 0)},
      {"an append through the run's own area", [] { ASSERT_TRUE(AppendShared("R0000", 1)); },
       SemRecord(1, 1, 1)},
      {"another area's login", [&] { ASSERT_TRUE(OpenShared(2)); }, SemRecord(2, 1, 1)},
      {"its append lowers the run's count first", [] { ASSERT_TRUE(AppendShared("R0001", 2)); },
       SemRecord(2, 0, 2)},
      {"the run's next step sees it",
       [] {
         tz::engine::Select(1);
         ASSERT_TRUE(tz::index::FindExact("R0001"));
         EXPECT_EQ(tz::engine::RecNo(), 32);
       },
       SemRecord(2, 1, 2)},
      {"the run ends", [&] { outer.reset(); }, SemRecord(2, 0, 2)},
      {"steps outside a run leave no count",
       [] {
         tz::engine::GoTop();
         tz::engine::SKIP(3);
       },
       SemRecord(2, 0, 2)},
      {"a table closed inside a run",
       [&] {
         outer = std::make_unique<tz::index::SharedReadRun>();
         tz::engine::SKIP(1);
         tz::engine::CloseArea();
       },
       SemRecord(1, 0, 2)},
      {"the run's end after it",
       [&] {
         outer.reset();
         tz::engine::Select(2);
         tz::engine::CloseArea();
       },
       ""},
  };
  RunSteps(steps);
}

// A writer in another program that waits for a reader inside a long run
// gets in while the run goes on, and the run's next steps see its keys.
TEST_F(SemaphoreTest, AWriterGetsInDuringAnotherProgramsReadRun) {
  MakeT(200);
  Signal started;
  const pid_t writer = StartChild([&] {
    started.SendOnly();
    if (!OpenShared(1)) return 1;
    started.Post();
    for (int i = 0; i < 5; ++i) {
      if (!AppendShared("A" + std::to_string(i), i)) return 2;
    }
    tz::engine::CloseArea();
    return 0;
  });
  started.ReceiveOnly();
  ASSERT_TRUE(OpenShared(1));
  ASSERT_TRUE(started.Wait());
  {
    // Walks over and over inside one run until the writer's last key is
    // there or the writer has ended (a writer kept out gives up after its
    // limit).
    const tz::index::SharedReadRun run;
    bool seen = false;
    int writer_status = -2;
    while (!seen) {
      std::string previous;
      for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
        ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
        const std::string key = tz::engine::GetFieldText(1);
        ASSERT_LE(previous, key);
        previous = key;
      }
      seen = tz::index::FindExact("A4");
      if (writer_status != -2) break;
      int status = 0;
      if (::waitpid(writer, &status, WNOHANG) == writer) {
        writer_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    EXPECT_TRUE(seen) << "the writer's keys within the run";
    if (writer_status == -2) writer_status = WaitChild(writer);
    EXPECT_EQ(writer_status, 0);
    EXPECT_EQ(static_cast<int8_t>(Sem()[1]), 1) << "the run still counted";
  }
  EXPECT_EQ(static_cast<int8_t>(Sem()[1]), 0);
  tz::engine::CloseArea();
  ExpectEveryRecordFound(205);
}

}  // namespace
}  // namespace tzt
