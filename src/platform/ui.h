// Classes: ConsoleMsgView, ConsoleUi, MsgView, RecordingUi, Rect, UiHooks.
// What the engine and the dataset layer need of a window toolkit. The
// default writes messages to standard error; the app installs the window
// toolkit's implementation and tests install a recording fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class MsgIcon { kNone, kError, kWarning, kInformation, kQuestion };

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The drawing side of the dataset layer's small message window (the
// progress bar of an index build). The window's logic (layout, growing,
// centring) stays with the dataset layer; a view only measures and draws.
class MsgView {
 public:
  virtual ~MsgView() = default;
  // Size of text in the window's font, in pixels.
  virtual void MeasureText(const std::string& text, int* width, int* height) = 0;
  // Width of a caption text in the toolkit's system font.
  virtual int MeasureCaption(const std::string& caption) = 0;
  virtual int CaptionHeight() = 0;                 // the system's caption height
  virtual void DialogFrame(int* width, int* height) = 0;  // dialog frame sizes
  // The form that was active when the view was made; false when none.
  virtual bool OwnerBounds(Rect* bounds) = 0;
  virtual Rect ScreenBounds() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetDialogStyle(bool dialog) = 0;  // false: borderless
  virtual void SetFrameVisible(bool visible) = 0;
  virtual void SetBounds(const Rect& bounds) = 0;      // the window
  virtual void SetTextBounds(const Rect& bounds) = 0;  // the text panel, inside it
  virtual void SetText(const std::string& text) = 0;   // ANSI bytes
  virtual void ShowWindow() = 0;
  virtual void RepaintText() = 0;
};

// A view without a window: fixed character-cell metrics; with echo, each
// repaint writes "caption: text" as one line to standard error (UTF-8).
class ConsoleMsgView : public MsgView {
 public:
  explicit ConsoleMsgView(bool echo) : echo_(echo) {}
  void MeasureText(const std::string& text, int* width, int* height) override;
  int MeasureCaption(const std::string& caption) override;
  int CaptionHeight() override { return 20; }
  void DialogFrame(int* width, int* height) override { *width = 3, *height = 3; }
  bool OwnerBounds(Rect*) override { return false; }
  Rect ScreenBounds() override { return {0, 0, 1024, 768}; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void SetDialogStyle(bool) override {}
  void SetFrameVisible(bool) override {}
  void SetBounds(const Rect&) override {}
  void SetTextBounds(const Rect&) override {}
  void SetText(const std::string& text) override { text_ = text; }
  void ShowWindow() override {}
  void RepaintText() override;

 private:
  bool echo_;
  std::string caption_, text_;
};

class UiHooks {
 public:
  virtual ~UiHooks() = default;
  // Modal message box; text and caption are ANSI bytes.
  virtual void MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) = 0;
  // Lets the toolkit handle pending events (repaints, input).
  virtual void ProcessMessages() = 0;
  // Asks the application to end its message loop.
  virtual void Terminate() = 0;
  // A new, hidden message window. Default: a console view that echoes its
  // lines only when standard error is a terminal.
  virtual std::unique_ptr<MsgView> CreateMsgView();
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
