// The server as a peer on the network: refusals of malformed and oversized
// requests, a run of hostile requests after which it still answers, idle
// and slow connections, and the command's process: access log, SIGHUP and
// SIGTERM during a request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "serve_fixture.h"

namespace app::serve {
namespace {

using Clock = std::chrono::steady_clock;

class ServeHttp : public ServeTest {};

// Each case uses a new connection, so a refusal that closes its connection cannot affect the next
// case.
TEST_F(ServeHttp, RefusesMalformedAndOversizedRequests) {
  StartServer();
  // 20000 bytes as the target or as one header value are expected to exceed the server's limits,
  // giving 414 and 431.
  const std::string big(20000, 'a');
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"PUT / HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405},
      {"DELETE /pictures/rallye/f4.jpg HTTP/1.1\r\nHost: t\r\n\r\n", 405},
      {"BREW / HTTP/1.1\r\nHost: t\r\n\r\n", 405},
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/9.x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", 400},
      {"GET /" + big + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
      {"GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + big + "\r\n\r\n", 431},
      {"GET /?" + std::string(9000, 'b') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
      {"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'),
       413},
      {"GET /nothing HTTP/1.1\r\nHost: t\r\n\r\n", 404},
  };
  // Only the first 60 characters of a request go into the failure message, since one request is
  // over 100000 bytes long.
  for (const auto& c : cases) {
    const Response r = Exchange(port_, c.request);
    EXPECT_EQ(r.status, c.status) << c.request.substr(0, 60);
  }
  // A 405 must list the methods the server allows.
  EXPECT_EQ(Exchange(port_, "PUT / HTTP/1.1\r\nHost: t\r\n\r\n").headers["allow"], "GET, HEAD");
}

TEST_F(ServeHttp, AnswersAfterHostileRequests) {
  StartServer();
  // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
  std::mt19937 random(20261217);
  // Random bytes, with and without a valid start.
  for (int i = 0; i < 40; ++i) {
    std::string bytes(1 + random() % 3000, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    // Odd rounds put a valid start of a request line in front, so the random bytes reach the
    // parsing of the target and what follows.
    if (i % 2) bytes = "GET /" + bytes;
    const int fd = Connect(port_, 2000);
    ASSERT_GE(fd, 0);
    SendAll(fd, bytes);
    // Half-closing tells the server no more bytes come; the drain loop then waits for it to close
    // or for the 2 s receive timeout.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
    close(fd);
  }
  // A body on GET is read and ignored: the next request on the
  // connection is answered.
  {
    const int fd = Connect(port_);
    // Both requests go out in one write; the second starts right after the 5 body bytes, so it is
    // answered only if the server consumes exactly Content-Length bytes of the first.
    ASSERT_TRUE(SendAll(fd,
                        "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello"
                        "GET /search?typed=3 HTTP/1.1\r\nHost: t\r\n\r\n"));
    std::string pending;
    // pending carries bytes of the second response that arrived with the first.
    EXPECT_EQ(ReadResponse(fd, false, &pending).status, 200);
    const Response second = ReadResponse(fd, false, &pending);
    EXPECT_EQ(second.status, 200);
    // typed=3 matches f1, f2, f5 and f8.
    EXPECT_NE(second.body.find("nalezeno: 4"), std::string::npos);
    close(fd);
  }
  // Half-closed connections: a complete request is still answered, a cut
  // one is closed.
  {
    const int fd = Connect(port_);
    ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadResponse(fd).status, 200);
    close(fd);
    const int cut = Connect(port_);
    ASSERT_TRUE(SendAll(cut, "GET / HTTP/1.1\r\nHo"));
    shutdown(cut, SHUT_WR);
    char c;
    // The cut request gets no response: recv sees the close (0) or times out (-1).
    EXPECT_LE(recv(cut, &c, 1, 0), 0);
    close(cut);
  }
  // Many header fields, a long chunked body, a connection closed at once.
  {
    std::string many = "GET / HTTP/1.1\r\nHost: t\r\n";
    // 4000 lines of "X: y\r\n" make 24000 bytes of headers.
    for (int i = 0; i < 4000; ++i) many += "X: y\r\n";
    EXPECT_EQ(Exchange(port_, many + "\r\n").status, 431);
    std::string chunked = "GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is 0x400 = 1024 bytes; 200 of them give 204800 bytes of body, which must be
    // refused with 413.
    for (int i = 0; i < 200; ++i) chunked += "400\r\n" + std::string(1024, 'z') + "\r\n";
    EXPECT_EQ(Exchange(port_, chunked + "0\r\n\r\n").status, 413);
    // Opens and closes a connection without sending anything.
    close(Connect(port_));
  }
  const Response after = Get(port_, "/search?typed=12");
  EXPECT_EQ(after.status, 200);
  // typed=12 matches f1, f4 and f5.
  EXPECT_NE(after.body.find("nalezeno: 3"), std::string::npos);
}

TEST_F(ServeHttp, IdleConnectionsHoldNoWorker) {
  ServerLimits limits;
  // Two workers against 300 open connections: if connections held workers, the request below would
  // have to wait for the 1.5 s timeout.
  limits.threads = 2;
  limits.request_timeout = std::chrono::milliseconds(1500);
  StartServer(2, limits);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    // Some send half a request and stop.
    if (i % 3 == 0) SendAll(fd, "GET /search?typed=12 HTTP/1.1\r\nHo");
    idle.push_back(fd);
  }
  const auto start = Clock::now();
  const Response r = Get(port_, "/search?typed=12");
  const auto took = Clock::now() - start;
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(took, std::chrono::seconds(1));
  // When their time is up the server closes them.
  for (int fd : {idle[0], idle[1]}) {
    char c;
    const auto wait_start = Clock::now();
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    EXPECT_LT(Clock::now() - wait_start, std::chrono::seconds(3));
  }
  for (int fd : idle) close(fd);
}

// fotocd serve as its own process, its standard error in a file.
class ServeProcess : public ServeTest {
 protected:
  void Launch() {
    log_ = dir_ / "serve.log";
    pid_ = fork();
    if (pid_ == 0) {
      // The child sends its standard error to log_, where the parent looks for the address the
      // program prints.
      const int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      // TZ_TOOLS_DIR comes from the build; port 0 makes the program pick a free port and print it.
      const std::string binary = TZ_TOOLS_DIR "/fotocd";
      execl(binary.c_str(), binary.c_str(), "serve", "--data", disc_.c_str(), "--listen",
            "127.0.0.1:0", "--page-size", "2", static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit leaves without running the test framework's exit
      // handlers in the child.
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    const std::regex started("on http://127\\.0\\.0\\.1:([0-9]+)/");
    // Polls the log every 50 ms for up to 200 rounds, about 10 s, until the program has printed
    // its address.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::smatch m;
      const std::string text = tzt::ReadFileBytes(log_);
      if (std::regex_search(text, m, started))
        port_ = static_cast<uint16_t>(std::stoi(m[1]));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(port_, 0) << tzt::ReadFileBytes(log_);
  }
  int Wait() {
    int status = 0;
    // Waits up to 300 × 50 ms = 15 s; returns the exit code, -1 for a program ended by a signal
    // and -2 if it is still running.
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Marks the child as reaped so TearDown does not kill and wait for it again.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -2;
  }
  void TearDown() override {
    if (pid_ > 0) {
      // A program still running after a failed test is killed and reaped so no process outlives
      // the test.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ServeTest::TearDown();
  }
  std::string log_;
  pid_t pid_ = -1;
};

TEST_F(ServeProcess, SigtermFinishesTheRequestInFlight) {
  // A large picture that the client takes slowly.
  const std::string big = RedJpeg() + std::string(24 << 20, 'x');
  // Lower-case rallye is a folder of its own, apart from the fixture's RALLYE.
  PutFile(disc_ + "/rallye/big.jpg", big);
  Launch();
  const int fd = Connect(port_);
  ASSERT_TRUE(SendAll(fd, "GET /pictures/rallye/big.jpg HTTP/1.1\r\nHost: t\r\n\r\n"));
  char first[1024];
  // Reads only the start of the response and then stops reading, so the rest waits on the server's
  // side.
  const ssize_t got = recv(fd, first, sizeof first, 0);
  ASSERT_GT(got, 0);
  std::string pending(first, static_cast<size_t>(got));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  // The listening socket closes while the answer is still being sent.
  bool refused = false;
  // Probes every 50 ms for up to 2 s until a connect is refused.
  for (int i = 0; i < 40 && !refused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int probe = Connect(port_);
    refused = probe < 0;
    if (probe >= 0) close(probe);
  }
  EXPECT_TRUE(refused);
  // The whole file still arrives, then the program ends with 0.
  const Response r = ReadResponse(fd, false, &pending);
  close(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), big.size());
  EXPECT_TRUE(r.body == big);
  // Wait returns 0 only for a normal exit with code 0.
  EXPECT_EQ(Wait(), 0);
}

TEST_F(ServeProcess, LogsEachRequestAndLoadsAgainOnSighup) {
  Launch();
  EXPECT_NE(Get(port_, "/search?typed=12").body.find("nalezeno: 3"), std::string::npos);
  EXPECT_EQ(Get(port_, "/nothing").status, 404);
  // f9 adds a fourth photo for 12, so the count changes from 3 to 4 only once the program has
  // loaded the new tables.
  Import(kZavCsv, std::string(kFotkyCsv) + "f9,rallye,Start,12\n");
  ASSERT_EQ(kill(pid_, SIGHUP), 0);
  bool reloaded = false;
  // Polls up to 100 × 50 ms = 5 s, since the reload happens some time after the signal.
  for (int i = 0; i < 100 && !reloaded; ++i) {
    reloaded = Get(port_, "/search?typed=12").body.find("nalezeno: 4") != std::string::npos;
    if (!reloaded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reloaded);
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(Wait(), 0);
  const std::string log = tzt::ReadFileBytes(log_);
  // Each log line starts with a UTC time to the millisecond, then the client address, the quoted
  // request line, the status and two numbers.
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z ";
  EXPECT_TRUE(std::regex_search(
      log, std::regex(stamp +
                      "127\\.0\\.0\\.1 \"GET /search\\?typed=12 HTTP/1\\.1\" 200 [0-9]+ [0-9]+\n")))
      << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(stamp + "127\\.0\\.0\\.1 \"GET /nothing HTTP/1\\.1\" 404 [0-9]+ [0-9]+\n")))
      << log;
}

}  // namespace
}  // namespace app::serve
