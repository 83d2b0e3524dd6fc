// Runs a piece of a test in a second process, as another program using the
// same files would.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace tzt {

// Starts fn in a forked child that ends with fn's result; the child never
// returns into the test framework.
inline pid_t StartChild(const std::function<int()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn() & 0xff);
  return pid;
}

// What the child returned (0 to 255), or -1 when it did not end normally.
inline int WaitChild(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunInChild(const std::function<int()>& fn) { return WaitChild(StartChild(fn)); }

// A one-byte signal between parent and child: pipe-based, no timing. After
// the fork the waiting side calls ReceiveOnly and the posting side
// SendOnly, so that a side that dies makes the other's Wait return false
// instead of hanging.
class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void ReceiveOnly() { CloseEnd(1); }
  void SendOnly() { CloseEnd(0); }
  void Post() {
    char c = 1;
    while (::write(fds_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  // False when the other side went away without posting.
  bool Wait() {
    char c;
    ssize_t r;
    while ((r = ::read(fds_[0], &c, 1)) < 0 && errno == EINTR) {
    }
    return r == 1;
  }

 private:
  void CloseEnd(int i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    fds_[i] = -1;
  }
  int fds_[2];
};

}  // namespace tzt
