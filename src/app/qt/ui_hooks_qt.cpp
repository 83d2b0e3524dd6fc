// Message boxes, pending events, termination and the progress window's
// factory for the engine and the window.
#include "app/qt/ui_hooks_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "app/qt/msg_window.h"
#include "app/view.h"
#include "platform/codepage.h"

namespace appqt {
namespace {
// When set, message boxes are written to standard error instead of being shown.
bool g_unattended = false;

// The flags keep the icon in the 0xF0 bits and the buttons in the 0x0F bits. Any other icon value
// shows no icon.
QMessageBox::Icon IconOf(int flags) {
  switch (flags & 0xF0) {
    case app::kMbIconError: return QMessageBox::Critical;
    case app::kMbIconQuestion: return QMessageBox::Question;
    case app::kMbIconWarning: return QMessageBox::Warning;
    case app::kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// This maps the platform's icons to the flag bits IconOf reads, so QtUi::MessageBox can share
// ShowMessageBox. An unlisted icon gives 0, which means no icon.
int FlagsOf(plat::MsgIcon icon) {
  switch (icon) {
    case plat::MsgIcon::kError: return app::kMbIconError;
    case plat::MsgIcon::kWarning: return app::kMbIconWarning;
    case plat::MsgIcon::kInformation: return app::kMbIconInformation;
    case plat::MsgIcon::kQuestion: return app::kMbIconQuestion;
    default: return 0;
  }
}
}  // namespace

// The pixel size does not depend on the screen's dpi.
QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

QString FromAnsi(const std::string& text) { return QString::fromStdString(plat::AnsiToUtf8(text)); }

void SetUnattended(bool unattended) { g_unattended = unattended; }
bool Unattended() { return g_unattended; }

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, int flags) {
  // An empty caption falls back to the application's display name.
  QString title = caption.empty() ? QApplication::applicationDisplayName() : FromAnsi(caption);
  const int buttons = flags & 0x0F;
  // Unattended mode always answers the affirmative: kIdYes for Yes/No and kIdOk otherwise,
  // including OK/Cancel. The text is converted from ANSI to UTF-8 before it is written.
  if (g_unattended) {
    std::string line = title.toStdString() + ": " + plat::AnsiToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return buttons == app::kMbYesNo ? app::kIdYes : app::kIdOk;
  }
  QMessageBox box(IconOf(flags), title, FromAnsi(text), QMessageBox::NoButton, parent);
  // Any button value other than OK/Cancel or Yes/No gets a single OK.
  switch (buttons) {
    case app::kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case app::kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  // Any result not listed here, OK included, answers kIdOk.
  switch (box.exec()) {
    case QMessageBox::Cancel: return app::kIdCancel;
    case QMessageBox::Yes: return app::kIdYes;
    case QMessageBox::No: return app::kIdNo;
    default: return app::kIdOk;
  }
}

void QtUi::MessageBox(const std::string& text, const std::string& caption, plat::MsgIcon icon) {
  // The active window becomes the parent; with none active it is null and the box has no parent.
  ShowMessageBox(QApplication::activeWindow(), text, caption, FlagsOf(icon));
}

void QtUi::ProcessMessages() { QCoreApplication::processEvents(); }

void QtUi::Terminate() { QCoreApplication::quit(); }

// The caller owns the returned progress window.
std::unique_ptr<plat::MsgView> QtUi::CreateMsgView() { return std::make_unique<MsgWindow>(); }

}  // namespace appqt
