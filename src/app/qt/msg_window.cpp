// The progress window's widgets.
#include "app/qt/msg_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QStyle>

#include "app/qt/ui_hooks_qt.h"

namespace appqt {
namespace {
// Borderless style is the default; SetDialogStyle switches between this and kDialog, and both keep
// the window above others.
constexpr Qt::WindowFlags kBorderless = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr Qt::WindowFlags kDialog = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
}  // namespace

// owner_ is whichever window is active now and may be null; OwnerBounds then reports no owner.
MsgWindow::MsgWindow() : QWidget(nullptr, kBorderless), owner_(QApplication::activeWindow()) {
  // Showing the window does not take focus away from the window that is active.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(FormFont());
  QPalette yellow = palette();
  yellow.setColor(QPalette::Window, Qt::yellow);
  yellow.setColor(QPalette::WindowText, Qt::black);
  setPalette(yellow);
  setAutoFillBackground(true);
  // Starts with no size; the window gets its real size only when the logic calls SetBounds.
  resize(0, 0);

  frame_panel_ = new QFrame(this);
  frame_panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame_panel_->setLineWidth(2);
  text_panel_ = new QLabel(this);
  text_panel_->setFrameStyle(QFrame::Box | QFrame::Plain);
  text_panel_->setLineWidth(1);
  text_panel_->setAlignment(Qt::AlignCenter);
  text_panel_->setAutoFillBackground(true);
}

void MsgWindow::MeasureText(const std::string& text, int* width, int* height) {
  QFontMetrics metrics(font());
  *width = metrics.horizontalAdvance(FromAnsi(text));
  *height = metrics.height();
}

int MsgWindow::MeasureCaption(const std::string& caption) {
  // The caption is measured in the "System" font, not in the form font the window uses for its
  // text.
  return QFontMetrics(QFont(QStringLiteral("System"))).horizontalAdvance(FromAnsi(caption));
}

int MsgWindow::CaptionHeight() { return style()->pixelMetric(QStyle::PM_TitleBarHeight); }

void MsgWindow::DialogFrame(int* width, int* height) {
  *width = *height = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
}

bool MsgWindow::OwnerBounds(plat::Rect* bounds) {
  if (!owner_) return false;
  QRect r = owner_->frameGeometry();
  *bounds = {r.left(), r.top(), r.width(), r.height()};
  return true;
}

plat::Rect MsgWindow::ScreenBounds() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, a 1024x768 area at the origin stands in.
  QRect r = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  return {r.left(), r.top(), r.width(), r.height()};
}

void MsgWindow::SetCaption(const std::string& caption) { setWindowTitle(FromAnsi(caption)); }

void MsgWindow::SetDialogStyle(bool dialog) {
  // An unchanged style returns early, so the window is not hidden and shown again for nothing.
  if (dialog == dialog_) return;
  dialog_ = dialog;
  const bool shown = isVisible();
  setWindowFlags(dialog ? kDialog : kBorderless);  // hides the window
  if (shown) show();
}

void MsgWindow::SetFrameVisible(bool visible) { frame_panel_->setVisible(visible); }

void MsgWindow::SetBounds(const plat::Rect& b) {
  bounds_ = b;
  if (dialog_) {
    // The bounds are the outer ones; the caption and the dialog frame are
    // the window system's.
    int fw = 0, fh = 0;
    DialogFrame(&fw, &fh);
    move(b.left, b.top);
    // Client size is the outer bounds less the frame and caption: 300x100 bounds with a 2-pixel
    // frame and a 20-pixel caption give 296x76.
    resize(b.width - 2 * fw, b.height - CaptionHeight() - 2 * fh);
  } else {
    setGeometry(b.left, b.top, b.width, b.height);
  }
  // The frame panel fills the whole client area again after every bounds change.
  frame_panel_->setGeometry(0, 0, width(), height());
}

void MsgWindow::SetTextBounds(const plat::Rect& b) {
  // In the dialog style the logic places the panel in the client area at
  // (0, 0); borderless, inside the frame panel's bevel.
  text_panel_->setGeometry(b.left, b.top, b.width, b.height);
  text_panel_->raise();
}

void MsgWindow::SetText(const std::string& text) { text_panel_->setText(FromAnsi(text)); }

void MsgWindow::ShowWindow() {
  show();
  // On the offscreen platform the window is only shown, not raised.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
}

// repaint() paints at once rather than waiting for the event loop, so new text shows during long
// work.
void MsgWindow::RepaintText() { text_panel_->repaint(); }

}  // namespace appqt
