// Classes: PageView.
// The browser area of the main window (WebBrowser1). A link that asks for
// a window of its own (the thumbnails' target="_blank") opens no web view:
// its address is handed on, and the main window shows the picture in its
// picture window.
#pragma once

#include <QUrl>
#include <QWebEngineView>

class QWebEngineProfile;

namespace appqt {

class PageView : public QWebEngineView {
  Q_OBJECT
 public:
  PageView(QWebEngineProfile* profile, QWidget* parent);

 signals:
  // A link with target="_blank" asked for url.
  void pictureRequested(const QUrl& url);

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
};

}  // namespace appqt
