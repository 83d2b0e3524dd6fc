// Runs xorriso as a child process with its arguments as a list (no shell),
// its output collected in a temporary file that is shown only on failure.
#include "app/prepare/disc_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

// Handed to posix_spawnp so that xorriso gets this process's environment.
extern char** environ;

namespace app::prepare {

// Character length comes from the lead byte: 0xF0 and up takes 4 bytes, 0xE0 and up 3, 0xC0 and up
// 2, anything else 1. Output stops after kLabelChars characters; substr keeps a sequence cut short
// at the end of text as it is.
std::string DiscLabel(const std::string& text) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < kLabelChars;) {
    size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    out += text.substr(i, len);
    i += len;
    ++chars;
  }
  return out;
}

bool MakeDiscImage(const std::string& folder, const std::string& iso, const std::string& label,
                   const std::string& left_out, std::string* error) {
  // The temporary image sits next to iso, so the final rename stays inside one folder.
  const std::string temp = iso + ".part";
  ::unlink(temp.c_str());  // xorriso would add a session to an old image
  char log_name[] = "/tmp/fotocd-xorriso-XXXXXX";
  // mkstemp fills in the X's of log_name. The file is unlinked at once, so its descriptor stays
  // usable and the file disappears when log is closed.
  const int log = ::mkstemp(log_name);
  if (log < 0) {
    *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  ::unlink(log_name);
  // -map puts the folder's contents at the image root. -abort_on and -return_with make failures
  // stop the run and end it with a nonzero status, which the check below relies on.
  std::vector<std::string> args = {"xorriso", "-no_rc", "-abort_on", "FAILURE",
                                   "-return_with", "SORRY", "32", "-local_charset", "UTF-8",
                                   "-outdev", "stdio:" + temp, "-volid", label,
                                   "-joliet", "on", "-rockridge", "on",
                                   "-map", folder, "/"};
  if (!left_out.empty()) {
    // "--" ends the list of paths given to -rm.
    args.insert(args.end(), {"-rm", "/" + left_out, "--"});
  }
  args.insert(args.end(), {"-close", "on", "-commit"});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until posix_spawnp
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from /dev/null and writes both stdout and stderr into the log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xorriso", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(log);
    *error = std::string("cannot run xorriso: ") + std::strerror(spawned);
    return false;
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as a failure, as does a nonzero exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string report;
    ::lseek(log, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(log, buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    ::close(log);
    ::unlink(temp.c_str());
    // The last lines say what failed.
    size_t keep = report.size() > 2000 ? report.size() - 2000 : 0;
    *error = "xorriso failed:\n" + report.substr(keep);
    return false;
  }
  ::close(log);
  // The rename happens only after a successful run, so iso never holds a partial image.
  if (::rename(temp.c_str(), iso.c_str()) != 0) {
    *error = "cannot write " + iso + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace app::prepare
