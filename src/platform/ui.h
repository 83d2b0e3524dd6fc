// What the engine and the dataset layer need of a window toolkit. The
// default writes messages to standard error; the app installs the window
// toolkit's implementation and tests install a recording fake.
#pragma once

#include <string>
#include <vector>

namespace plat {

enum class MsgIcon { kNone, kError, kWarning, kInformation, kQuestion };

class UiHooks {
 public:
  virtual ~UiHooks() = default;
  // Modal message box; text and caption are ANSI bytes.
  virtual void MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) = 0;
  // Lets the toolkit handle pending events (repaints, input).
  virtual void ProcessMessages() = 0;
  // Asks the application to end its message loop.
  virtual void Terminate() = 0;
};

// Writes "caption: text" to standard error in UTF-8; the other hooks do
// nothing.
class ConsoleUi : public UiHooks {
 public:
  void MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
  void ProcessMessages() override {}
  void Terminate() override {}
};

// Remembers every call, for tests.
class RecordingUi : public UiHooks {
 public:
  struct Box {
    std::string text, caption;
    MsgIcon icon;
  };
  void MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override {
    boxes.push_back({text, caption, icon});
  }
  void ProcessMessages() override { ++processed; }
  void Terminate() override { ++terminated; }
  std::vector<Box> boxes;
  int processed = 0;
  int terminated = 0;
};

UiHooks& Ui();
// Installs ui (not owned); nullptr restores the console default.
void SetUi(UiHooks* ui);

}  // namespace plat
