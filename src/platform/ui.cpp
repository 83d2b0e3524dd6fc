// The installed user-interface hooks and the console default.
#include "platform/ui.h"

#include <unistd.h>

#include <cstdio>

#include "platform/codepage.h"

namespace plat {
namespace {
// Null means Ui() answers with the console default.
UiHooks* g_ui = nullptr;
}

void ConsoleUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon) {
  std::string out = AnsiToUtf8(caption) + ": " + AnsiToUtf8(text) + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

std::unique_ptr<MsgView> UiHooks::CreateMsgView() {
  // Lines are echoed only when file descriptor 2 is a terminal.
  return std::make_unique<ConsoleMsgView>(isatty(2) != 0);
}

void ConsoleMsgView::MeasureText(const std::string& text, int* width, int* height) {
  *width = 8 * static_cast<int>(text.size());
  *height = 16;
}

int ConsoleMsgView::MeasureCaption(const std::string& caption) {
  return 8 * static_cast<int>(caption.size());
}

void ConsoleMsgView::RepaintText() {
  if (!echo_) return;
  std::string out = AnsiToUtf8(caption_) + ": " + AnsiToUtf8(text_) + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

UiHooks& Ui() {
  // Made on the first call that reaches this line. An installed UiHooks is not owned and must
  // outlive its use.
  static ConsoleUi console;
  return g_ui ? *g_ui : console;
}

void SetUi(UiHooks* ui) { g_ui = ui; }

}  // namespace plat
