// A real browser on a phone-sized screen: headless Chromium at 390x844
// loads a result page and its thumbnails; the screenshot must show them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "serve_fixture.h"
#include "testsupport/run.h"

namespace app::serve {
namespace {

// Counts the pixels of a PNG (8-bit RGB or RGBA, not interlaced) that are
// the thumbnails' red; prints "width height count".
constexpr const char* kCountRed = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, color, _, _, interlace = struct.unpack('>IIBBBBB', body)
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
assert depth == 8 and color in (2, 6) and interlace == 0
bpp = 3 if color == 2 else 4
raw, stride = zlib.decompress(idat), w * bpp
prev, count, at = bytearray(stride), 0, 0
for y in range(h):
    f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp):
        if line[x] > 180 and line[x + 1] < 90 and line[x + 2] < 90: count += 1
    prev = line
print(w, h, count)
)PY";

// Adds nothing to ServeTest; StartServer, port_ and dir_ come from there.
class ServeBrowser : public ServeTest {};

TEST_F(ServeBrowser, PhoneShowsResultPageWithThumbnails) {
  const char* chromium = "/usr/bin/chromium";
  // The test runs only where the chromium binary at this fixed path can be executed.
  if (access(chromium, X_OK) != 0)
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  StartServer(4);
  const std::string shot = dir_ / "shot.png";
  tzt::WriteFileBytes(dir_ / "count_red.py", kCountRed);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/search?typed=3";
  // The window size sets the screenshot's size, which is checked below. The virtual time budget
  // lets the page and its thumbnails load before the shot is taken. The profile folder sits in the
  // test's temporary folder.
  const tzt::RunResult browser = tzt::RunCommand(
      std::string(chromium) +
      " --headless --no-sandbox --disable-gpu --disable-background-networking"
      " --disable-component-update --disable-sync --no-first-run --hide-scrollbars"
      " --user-data-dir=" +
      tzt::ShellQuote(dir_ / "profile") +
      " --window-size=390,844 --virtual-time-budget=5000 --screenshot=" + tzt::ShellQuote(shot) +
      " " + tzt::ShellQuote(url) + " 2>&1");
  // A missing screenshot means the browser failed, and its combined output is shown.
  ASSERT_EQ(access(shot.c_str(), R_OK), 0) << browser.out;
  const tzt::RunResult counted =
      tzt::RunCommand(std::string(tzt::kPython) + " " + tzt::ShellQuote(dir_ / "count_red.py") +
                      " " + tzt::ShellQuote(shot));
  ASSERT_EQ(counted.status, 0) << counted.err;
  int width = 0, height = 0, red = 0;
  // The script prints exactly three integers: width, height and the count of red pixels.
  ASSERT_EQ(std::sscanf(counted.out.c_str(), "%d %d %d", &width, &height, &red), 3) << counted.out;
  EXPECT_EQ(width, 390);
  EXPECT_EQ(height, 844);
  // The four photos of start number 3, each thumbnail 120x90 and red.
  EXPECT_GE(red, 4 * 120 * 90 * 9 / 10);
  EXPECT_LE(red, 4 * 120 * 90 * 11 / 10);
}

}  // namespace
}  // namespace app::serve
