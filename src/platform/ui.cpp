// The installed user-interface hooks and the console default.
#include "platform/ui.h"

#include <cstdio>

#include "platform/codepage.h"

namespace plat {
namespace {
UiHooks* g_ui = nullptr;
}

void ConsoleUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon) {
  std::string out = AnsiToUtf8(caption) + ": " + AnsiToUtf8(text) + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

UiHooks& Ui() {
  static ConsoleUi console;
  return g_ui ? *g_ui : console;
}

void SetUi(UiHooks* ui) { g_ui = ui; }

}  // namespace plat
