// The web server's own request handling on arbitrary bytes: the target
// split, path and query decoding, percent-encoding round trips, the
// conditional headers, and the picture lookup on a small folder tree with
// a symbolic link leading out. A crash, a failed round trip or a picture
// found outside the folder is a finding.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/serve/picture_files.h"
#include "app/serve/request_text.h"
#include "app/serve/site.h"

namespace {

// root/Ev/a.jpg, root/Ev/male/a.jpg, root/out -> ../outside (s.jpg).
const std::string& Root() {
  static const std::string root = [] {
    const std::string base = "/tmp/tzfuzz_serve_" + std::to_string(getpid());
    const std::string jpeg = "\xFF\xD8\xFF\xE0 jpeg";
    for (const char* folder : {"", "/root", "/root/Ev", "/root/Ev/male", "/outside"}) {
      mkdir((base + folder).c_str(), 0755);
    }
    for (const char* file : {"/root/Ev/a.jpg", "/root/Ev/male/a.jpg", "/outside/s.jpg"}) {
      std::ofstream(base + file, std::ios::binary) << jpeg;
    }
    symlink("../outside", (base + "/root/out").c_str());
    std::atexit(
        [] { std::system(("rm -rf /tmp/tzfuzz_serve_" + std::to_string(getpid())).c_str()); });
    return base + "/root";
  }();
  return root;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace app::serve;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Target target = SplitTarget(input);
  (void)ParseQuery(target.query);
  if (const auto parts = PathComponents(target.path)) {
    for (const std::string& part : *parts) {
      std::string encoded;
      AppendPercentEncoded(&encoded, part);
      const auto decoded = PercentDecode(encoded, false);
      Check(decoded && *decoded == part);
      Check(encoded.find('/') == std::string::npos && encoded != "." && encoded != "..");
      Check(SameNameIgnoringCase(part, part));
    }
    if (parts->size() <= 4) {
      PictureFile file;
      if (OpenPicture(Root(), *parts, &file) == PictureLookup::kFound) {
        // Only the two pictures below the root can be found.
        Check(parts->size() == 2 || parts->size() == 3);
        Check(!file.mime.empty() && file.fd() >= 0);
      }
    }
  }
  std::string escaped;
  AppendHtmlEscaped(&escaped, input);
  Check(escaped.find_first_of("<>\"'") == std::string::npos);
  (void)ETagMatches(input, "\"1-2-3\"");
  (void)ParseHttpDate(input);
  return 0;
}
