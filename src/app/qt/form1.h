// Form1: the main window. It composes the controls as the window's form
// description places them, implements the view that the window's logic
// (app::Form1Logic) works through, and forwards the three events to it:
// first show -> FormShow, "Hledej !" -> HledejClick, the hidden speed button
// -> import1Click. It owns the web profile, the page scheme that serves the
// result page from memory, and the browser area.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/unit1.h"
#include "app/view.h"

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QWebEngineProfile;

namespace appqt {

class PageScheme;
class PageView;

class Form1 : public QWidget, public app::View {
  Q_OBJECT
 public:
  // volumes: where the data disc is looked for (not owned).
  Form1(app::VolumeList& volumes, app::Form1Settings settings = {});
  ~Form1() override;

  app::Form1Logic& Logic() { return *logic_; }
  PageScheme& Scheme() { return *scheme_; }
  QComboBox* List(app::ListId list) const;
  QString StatusText() const;
  // Whether FormShow has run (it runs once, right after the first show).
  bool FormShown() const { return form_shown_; }

  // The window's controls, named as the form names them.
  PageView* WebBrowser1;
  QStatusBar* StatusBar;
  QLabel* StatusPanel0;
  QPlainTextEdit* Memo;
  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QToolButton* SpeedButton1;
  QComboBox* startc;
  QComboBox* typvozu;
  QComboBox* misto;
  QPushButton* Hledej;
  QComboBox* DriveComboBox1;

  // ---- app::View --------------------------------------------------------------
  void AddItem(app::ListId list, const std::string& text) override;
  void AddItems(app::ListId list, const std::vector<std::string>& texts) override;
  int ItemCount(app::ListId list) const override;
  int ItemIndex(app::ListId list) const override;
  void SetItemIndex(app::ListId list, int index) override;
  std::string ItemText(app::ListId list, int index) const override;
  void SetStatusText(const std::string& text) override;
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  void ProcessMessages() override;
  void ShowPage(const std::string& page) override;

 signals:
  void formShown();
  // A page was handed to the browser area (its load is under way).
  void pageShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreatePanel();
  void CreateBrowser();
  void CreateStatusBar();
  void CreateHiddenControls();
  void FillDriveList();
  void HledejClicked();
  void Handle(const std::function<void()>& handler);

  app::VolumeList& volumes_;
  QWebEngineProfile* profile_;  // deleted after the pages that use it
  PageScheme* scheme_;
  std::unique_ptr<app::Form1Logic> logic_;
  bool form_shown_ = false;
};

// The window's caption.
QString Form1Caption();

}  // namespace appqt
