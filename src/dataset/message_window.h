// Classes: TTzMsg, TTzProgress100.
// TTzMsg: a small borderless message window on top of the others that
// sizes itself to its one line of text and only ever grows; TTzProgress100:
// the same window showing a bar of one hundred "|" that loses one per step
// (the progress of an index build). The drawing goes through the view the
// user-interface hooks make (plat::MsgView).
#pragma once

#include <memory>
#include <string>

#include "platform/ui.h"

namespace tz::dataset {

class TTzMsg {
 public:
  static constexpr int kMargin = 30;  // added to the text's width and height

  // Hidden, size 0, no caption; centred over the form active now (the
  // view's owner), else over the screen.
  TTzMsg();
  virtual ~TTzMsg();
  TTzMsg(const TTzMsg&) = delete;
  TTzMsg& operator=(const TTzMsg&) = delete;

  // Makes text the window's text (when given), lays the window out, shows
  // it, repaints the text and lets the platform process pending messages.
  void Show(const std::string* text = nullptr);
  void Show(const std::string& text) { Show(&text); }

  const std::string& Text() const { return text_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  plat::Rect Bounds() const { return bounds_; }
  bool Visible() const { return visible_; }
  bool DialogStyle() const { return dialog_; }
  plat::MsgView& View() { return *view_; }

 private:
  std::unique_ptr<plat::MsgView> view_;
  std::string text_;
  std::string caption_;
  plat::Rect bounds_;
  bool visible_ = false;
  bool dialog_ = false;
  bool style_set_ = false;
};

class TTzProgress100 : public TTzMsg {
 public:
  static constexpr int kSteps = 100;

  explicit TTzProgress100(const std::string& caption = "Progress");
  // One step: the bar loses its first character; an empty bar is filled again.
  void Step();
  const std::string& Bar() const { return bar_; }

 private:
  std::string bar_;
};

}  // namespace tz::dataset
