// Programs that die while counted in the semaphore file: their counts stay
// behind as long as another program keeps the file open, yet the next
// writer finds out that nobody is inside any more and goes on.
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "index/index_fixture.h"
#include "testsupport/fork.h"

namespace tzt {
namespace {

class DeadHoldersTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::vector<Row> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({"R" + std::to_string(1000 + i)});
    MakeTable("t.dbf", {{"C", 'C', 10, 0}}, rows);
    ASSERT_TRUE(tz::index::MakeIndex({Def("C", "C")}));
    tz::engine::CloseArea();
  }
  bool OpenShared() {
    tz::engine::Select(1);
    tz::engine::USE(Path("t.dbf"));
    return tz::ErrorCode() == 0 && tz::index::SetIndexTo();
  }
  static bool AppendShared(const std::string& c) {
    if (!tz::engine::ALock()) return false;
    tz::engine::ClearRecord();
    tz::engine::SetFieldText(1, c);
    tz::engine::Append();
    const bool ok = tz::ErrorCode() == 0;
    tz::engine::Unlock();
    return ok;
  }
  // Readers counted in the semaphore file (byte 1).
  int Readers() const { return static_cast<int8_t>(Read("t.@S@")[1]); }
};

TEST_F(DeadHoldersTest, AWriterGoesOnPastTheCountsOfDeadPrograms) {
  struct Case {
    const char* what;
    std::function<void()> die;  // runs in the child, which is open and logged in
  };
  const Case cases[] = {
      {"a reader killed inside its read bracket",
       [] {
         tz::index::SetReadSemaphoreProc(1);
         ::raise(SIGKILL);
       }},
      {"a writer killed inside its lock bracket",
       [] {
         tz::engine::IndexHooks().AfterAppend = [] { ::raise(SIGKILL); };
         AppendShared("R0000");
       }},
  };
  int appended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This program keeps the semaphore file open, so the dead one's count
    // stays in it.
    ASSERT_TRUE(OpenShared());
    const pid_t child = StartChild([&] {
      if (!OpenShared()) return 1;
      c.die();
      return 2;
    });
    ASSERT_EQ(WaitChild(child), -1) << "killed";
    EXPECT_EQ(Readers(), 1) << "the dead program's count is left";
    if (std::string(c.what).find("writer") != std::string::npos) ++appended;  // its record
    // Within bounded time, and without a report.
    ASSERT_TRUE(AppendShared("R9" + std::to_string(appended))) << tz::ErrorMessage();
    ++appended;
    EXPECT_EQ(Readers(), 0);
    tz::engine::SetHeaderCorrection(true);
    tz::engine::CloseArea();
    tz::engine::SetHeaderCorrection(false);
  }
  // Every record the survivor appended is found.
  tz::engine::USE(Path("t.dbf") + " EXCLUSIVE");
  ASSERT_TRUE(tz::index::SetIndexTo());
  EXPECT_TRUE(tz::index::Find("R90"));
  EXPECT_TRUE(tz::index::FindExact("R92"));
}

TEST_F(DeadHoldersTest, ALiveReaderStillHoldsTheWriterUp) {
  ASSERT_TRUE(OpenShared());
  Signal inside, release;
  const pid_t reader = StartChild([&] {
    inside.SendOnly();
    release.ReceiveOnly();
    tz::engine::Select(2);
    tz::engine::USE(Path("t.dbf") + " ALIAS T2");
    if (tz::ErrorCode() != 0 || !tz::index::SetIndexTo()) return 1;
    tz::index::SetReadSemaphoreProc(1);
    inside.Post();
    if (!release.Wait()) return 2;
    tz::index::SetReadSemaphoreProc(0);
    tz::engine::CloseArea();
    return 0;
  });
  inside.ReceiveOnly();
  ASSERT_TRUE(inside.Wait());
  // The writer's wait goes on as long as the reader lives; it is let in
  // once the reader leaves.
  const pid_t writer = StartChild([&] {
    tz::engine::Select(3);
    tz::engine::USE(Path("t.dbf") + " ALIAS T3");
    if (tz::ErrorCode() != 0 || !tz::index::SetIndexTo()) return 1;
    return AppendShared("R5555") ? 0 : 2;
  });
  struct timespec ts = {0, 200 * 1000000L};
  ::nanosleep(&ts, nullptr);
  EXPECT_EQ(Readers(), 1) << "the writer waits for the live reader";
  release.SendOnly();
  release.Post();
  EXPECT_EQ(WaitChild(reader), 0);
  EXPECT_EQ(WaitChild(writer), 0);
  tz::engine::CloseArea();
}

}  // namespace
}  // namespace tzt
