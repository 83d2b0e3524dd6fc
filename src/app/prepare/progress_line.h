// ProgressLine: the preparation's progress on a terminal, one line redrawn
// in place (pictures done of all, pictures a second, time left).
#pragma once

#include <cstdio>
#include <string>

namespace app::prepare {

class ProgressLine {
 public:
  // Draws only when out is a terminal.
  ProgressLine(std::FILE* out, int total);
  void Show(int done, double seconds);
  // Ends the line, so that what follows starts on a fresh one.
  void Finish();
  bool active() const { return tty_; }

  // The line's text, for a terminal width.
  static std::string Text(int done, int total, double seconds, int width);

 private:
  std::FILE* out_;
  int total_;
  bool tty_;
  bool drawn_ = false;
};

}  // namespace app::prepare
