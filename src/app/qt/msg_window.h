// Classes: MsgWindow.
// The progress window's drawing: a borderless, stay-on-top, yellow window
// with a raised frame panel and a text panel. Its layout (size, growing,
// centring) is the dataset layer's logic, which drives it through
// plat::MsgView; this class only measures and draws.
#pragma once

#include <QWidget>

#include "platform/ui.h"

class QFrame;
class QLabel;

namespace appqt {

class MsgWindow : public QWidget, public plat::MsgView {
  Q_OBJECT
 public:
  MsgWindow();

  void MeasureText(const std::string& text, int* width, int* height) override;
  int MeasureCaption(const std::string& caption) override;
  int CaptionHeight() override;
  void DialogFrame(int* width, int* height) override;
  bool OwnerBounds(plat::Rect* bounds) override;
  plat::Rect ScreenBounds() override;
  void SetCaption(const std::string& caption) override;
  void SetDialogStyle(bool dialog) override;
  void SetFrameVisible(bool visible) override;
  void SetBounds(const plat::Rect& bounds) override;
  void SetTextBounds(const plat::Rect& bounds) override;
  void SetText(const std::string& text) override;
  void ShowWindow() override;
  void RepaintText() override;

  QLabel* TextPanel() const { return text_panel_; }
  QFrame* FramePanel() const { return frame_panel_; }

 private:
  QFrame* frame_panel_;
  QLabel* text_panel_;
  QWidget* owner_;  // the window that was active at creation
  bool dialog_ = false;
  plat::Rect bounds_;
};

}  // namespace appqt
