// The browser area.
#include "app/qt/page_view.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace appqt {

PageView::PageView(QWebEngineProfile* profile, QWidget* parent) : QWebEngineView(parent) {
  setPage(new QWebEnginePage(profile, this));
  connect(page(), &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            emit pictureRequested(request.requestedUrl());
          });
}

QWebEngineView* PageView::createWindow(QWebEnginePage::WebWindowType) {
  // The request was answered by pictureRequested; no web window opens.
  return nullptr;
}

}  // namespace appqt
