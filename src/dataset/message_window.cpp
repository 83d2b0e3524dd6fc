// The message window's layout: measure, choose the style, grow, centre,
// draw, and let the platform repaint while the caller keeps working.
#include "dataset/message_window.h"

#include <algorithm>

namespace tz::dataset {

TTzMsg::TTzMsg() : view_(plat::Ui().CreateMsgView()) {}

TTzMsg::~TTzMsg() = default;

void TTzMsg::Show(const std::string* text) {
  if (text) text_ = *text;
  plat::MsgView& v = *view_;
  int w = 0, h = 0;
  v.MeasureText(text_, &w, &h);
  // A caption asks for the dialog style, no caption for no border at all.
  const bool want_dialog = !caption_.empty();
  bool style_changed = false;
  if (!style_set_ || want_dialog != dialog_) {
    dialog_ = want_dialog;
    style_set_ = true;
    style_changed = true;
    v.SetDialogStyle(dialog_);
    if (dialog_) v.SetCaption(caption_);
  }
  int c = 0, d = 4, e = 4, cw = 0;
  if (dialog_) {
    c = v.CaptionHeight();
    v.DialogFrame(&d, &e);
    cw = v.MeasureCaption(caption_);
    v.SetFrameVisible(false);
  } else {
    v.SetFrameVisible(true);
  }
  const int W = std::max(w + kMargin, cw);
  const int H = h + kMargin + c;
  if (bounds_.width < W || bounds_.height < H || style_changed) {
    plat::Rect owner;
    if (!v.OwnerBounds(&owner)) owner = v.ScreenBounds();
    bounds_ = {owner.left + (owner.width - W) / 2, owner.top + (owner.height - H) / 2, W, H};
    v.SetBounds(bounds_);
    if (dialog_) {
      v.SetTextBounds({0, 0, W - 2 * d, H - c - 2 * e});
    } else {
      v.SetTextBounds({d, e, W - 2 * d, H - c - 2 * e});
    }
    v.ShowWindow();
    visible_ = true;
  }
  v.SetText(text_);
  v.RepaintText();
  plat::Ui().ProcessMessages();
}

TTzProgress100::TTzProgress100(const std::string& caption) {
  SetCaption(caption);
  bar_.assign(kSteps, '|');
  Show(bar_);
}

void TTzProgress100::Step() {
  if (!bar_.empty()) {
    bar_.erase(0, 1);
  } else {
    bar_.assign(kSteps, '|');
  }
  Show(bar_);
}

}  // namespace tz::dataset
