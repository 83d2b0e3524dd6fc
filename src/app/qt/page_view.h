// The browser area of the main window (WebBrowser1) and the windows in
// which it opens full-size pictures. Both use the window's web profile, so
// pictures come through the same page scheme.
#pragma once

#include <QWebEngineView>

class QWebEngineProfile;

namespace appqt {

// A picture in a window of its own; deletes itself when closed.
class PictureWindow : public QWebEngineView {
  Q_OBJECT
 public:
  PictureWindow(QWebEngineProfile* profile, QWidget* owner);
};

class PageView : public QWebEngineView {
  Q_OBJECT
 public:
  PageView(QWebEngineProfile* profile, QWidget* parent);

 signals:
  // A link with target="_blank" opened a picture window.
  void pictureWindowOpened(appqt::PictureWindow* window);

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

 private:
  QWebEngineProfile* profile_;
};

}  // namespace appqt
