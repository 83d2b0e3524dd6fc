// Form1: the main window. It composes the controls as the window's form
// description places them, implements the view that the window's logic
// (app::Form1Logic) works through, and forwards the three events to it:
// first show -> FormShow, "Hledej !" -> HledejClick, the hidden speed button
// -> import1Click. It owns the web profile, the page scheme that serves the
// result page and its parts from memory, the browser area, and the picture
// windows opened from the page's thumbnails (they go through the result
// shown; a new search closes them). The web view's save entries (a
// picture's or a link's context menu) save copies as "Uložit…" does.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/qt/picture_window.h"
#include "app/window_logic.h"
#include "app/view.h"

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QWebEngineDownloadRequest;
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
  // The photos of the result shown (null before the first page).
  std::shared_ptr<ResultPhotos> Result() const { return result_; }
  // Opens the picture window on the photo whose picture or thumbnail is url
  // (a photo of the part shown, else a window of that picture alone).
  PictureWindow* OpenPicture(const QUrl& url);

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
  std::string EditText(app::ListId list) const override;
  void SetStatusText(const std::string& text) override;
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  void ProcessMessages() override;
  void ShowPage(const std::string& page) override;

 signals:
  void formShown();
  // A page was handed to the browser area (its load is under way).
  void pageShown();
  // A thumbnail's link opened a picture window.
  void pictureWindowOpened(appqt::PictureWindow* window);
  // A save asked for by the web view (its download request) has ended.
  void downloadSaved(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreatePanel();
  void CreateBrowser();
  void CreateStatusBar();
  void CreateHiddenControls();
  void FillDriveList();
  void SizeLists();
  void SaveDownload(QWebEngineDownloadRequest* download);
  void HledejClicked();
  void Handle(const std::function<void()>& handler);

  app::VolumeList& volumes_;
  QWebEngineProfile* profile_;  // deleted after the pages that use it
  PageScheme* scheme_;
  std::unique_ptr<app::Form1Logic> logic_;
  std::shared_ptr<ResultPhotos> result_;
  bool form_shown_ = false;
};

// The window's caption.
QString Form1Caption();

}  // namespace appqt
