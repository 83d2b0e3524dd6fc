// The progress line: a bar, the counts, the rate and the estimate of the
// time left, drawn with a carriage return.
#include "app/prepare/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace app::prepare {

ProgressLine::ProgressLine(std::FILE* out, int total)
    : out_(out), total_(total), tty_(::isatty(::fileno(out)) != 0) {}

// The rate is done divided by seconds, and the estimate appears only while pictures remain. For
// example, 30 of 120 after 10 s gives 3.0 pictures/s and ceil(90/3) = 30, shown as "0:30 left".
// The bar takes the width left after the tail and three more columns, clamped to 10..50. It is
// computed in long so that bar*done cannot overflow, and it is full when total is 0.
std::string ProgressLine::Text(int done, int total, double seconds, int width) {
  char tail[96];
  const double rate = seconds > 0 ? done / seconds : 0;
  if (rate > 0 && done < total) {
    const int left = static_cast<int>(std::ceil((total - done) / rate));
    std::snprintf(tail, sizeof tail, " %d/%d  %.1f pictures/s  %d:%02d left", done, total, rate,
                  left / 60, left % 60);
  } else {
    std::snprintf(tail, sizeof tail, " %d/%d  %.1f pictures/s", done, total, rate);
  }
  const int bar = std::clamp(width - static_cast<int>(std::string(tail).size()) - 3, 10, 50);
  const int filled = total > 0 ? static_cast<int>(static_cast<long>(bar) * done / total) : bar;
  return "[" + std::string(filled, '#') + std::string(bar - filled, '-') + "]" + tail;
}

void ProgressLine::Show(int done, double seconds) {
  if (!tty_) return;
  struct winsize ws {};
  int width = 80;
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  // The carriage return goes back to the line's start, and ESC[K clears what a longer earlier text
  // left behind.
  std::fprintf(out_, "\r%s\x1b[K", Text(done, total_, seconds, width).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressLine::Finish() {
  // A newline is written only after something was drawn, so Finish without a Show, or a second
  // Finish, writes nothing.
  if (tty_ && drawn_) std::fputc('\n', out_);
  drawn_ = false;
}

}  // namespace app::prepare
