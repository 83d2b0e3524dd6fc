// Classes: QtUi.
// The window toolkit's side of the user-interface hooks: message boxes with
// QMessageBox, pending events through the event loop, the end of the
// application, and the progress window (MsgWindow). Form1 shows its own
// message boxes through the same function.
#pragma once

#include <QFont>
#include <QString>
#include <memory>
#include <string>

#include "platform/ui.h"

class QWidget;

namespace appqt {

// The font the window asks for ("MS Sans Serif" at 8 points, 11 pixels at
// 96 dpi); the platform substitutes one it has.
QFont FormFont();

// ANSI bytes as a QString.
QString FromAnsi(const std::string& text);

// Message-box buttons and icon in the flags of app::View::MessageBox.
// Returns the answer (app::MsgBoxAnswer). In unattended mode the box is not
// shown: its caption and text go to standard error and the answer is the
// first button's (OK or Yes).
int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, int flags);
void SetUnattended(bool unattended);
bool Unattended();

class QtUi : public plat::UiHooks {
 public:
  void MessageBox(const std::string& text, const std::string& caption, plat::MsgIcon icon) override;
  void ProcessMessages() override;
  void Terminate() override;
  std::unique_ptr<plat::MsgView> CreateMsgView() override;
};

}  // namespace appqt
