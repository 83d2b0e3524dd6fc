// The browser area and the picture windows.
#include "app/qt/page_view.h"

#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace appqt {

PictureWindow::PictureWindow(QWebEngineProfile* profile, QWidget* owner) : QWebEngineView(owner) {
  // A window of its own, but owned by the main window, so it goes when the
  // main window goes.
  setWindowFlags(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  setPage(new QWebEnginePage(profile, this));
  resize(980, 760);
  connect(this, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
    setWindowTitle(QFileInfo(url.path()).fileName());
  });
}

PageView::PageView(QWebEngineProfile* profile, QWidget* parent) : QWebEngineView(parent), profile_(profile) {
  setPage(new QWebEnginePage(profile, this));
}

QWebEngineView* PageView::createWindow(QWebEnginePage::WebWindowType) {
  // Whatever kind of window the link asks for, the picture gets one window.
  auto* picture = new PictureWindow(profile_, window());
  picture->show();
  emit pictureWindowOpened(picture);
  return picture;
}

}  // namespace appqt
