// Helpers of the window tests: the engine of a test class and an event
// written through the window's own import, waiting for a page and reading
// it back through JavaScript, small picture and file fixtures in temporary
// folders.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "app/qt/main_window.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "platform/ui.h"

namespace qtest_helpers {

// Runs script in page and waits for its result.
inline QVariant RunJs(QWebEnginePage* page, const QString& script, int timeout_ms = 20000) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < timeout_ms) QTest::qWait(5);
  return result;
}

// Waits until view has finished loading (with its pictures) and answers
// whether that load succeeded.
inline bool WaitLoaded(QSignalSpy& load_finished, int timeout_ms = 30000) {
  if (load_finished.isEmpty() && !load_finished.wait(timeout_ms)) return false;
  return load_finished.takeFirst().value(0).toBool();
}

// The natural widths of the page's images, in document order.
inline QVariantList ImageWidths(QWebEnginePage* page) {
  return RunJs(page, "Array.from(document.images).map(i => i.complete ? i.naturalWidth : -1)")
      .toList();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The engine of a test class: a fresh session, the Czech code pages, ui
// as the user-interface hooks and folder as the working folder (the one
// before is kept in *old_cwd).
inline std::unique_ptr<tz::EngineSession> StartEngine(plat::UiHooks* ui, const QString& folder,
                                                      QString* old_cwd) {
  *old_cwd = QDir::currentPath();
  if (!QDir::setCurrent(folder)) return nullptr;
  auto session = std::make_unique<tz::EngineSession>(tz::dataset::DatasetStartup);
  plat::InitCodePages({852, 1250});
  plat::SetUi(ui);
  return session;
}

// Writes an event's tables into disc through the window's own import of
// the two CSV texts, which stand in the working folder meanwhile.
inline bool ImportEvent(const QString& disc, const QByteArray& zav_csv,
                        const QByteArray& fotky_csv) {
  class NoVolumes : public app::VolumeList {
   public:
    std::vector<app::Volume> Volumes() override { return {}; }
  } none;
  if (!QDir().mkpath(disc) || !WriteFile("zav.csv", zav_csv) || !WriteFile("fotky.csv", fotky_csv))
    return false;
  app::Form1Settings writable;
  writable.writable = true;
  bool done = false;
  {
    appqt::Form1 writer(none, writable);
    writer.Logic().SetDataFolder(disc.toStdString());
    if (writer.Logic().OpenForImport()) writer.Logic().import1Click();
    done = writer.Logic().ImportDone();
  }
  return QFile::remove("zav.csv") && QFile::remove("fotky.csv") && done;
}

// A small picture in the format its name says.
inline bool WritePicture(const QString& path, int width = 120, int height = 90,
                         QColor colour = Qt::darkCyan) {
  QDir().mkpath(QFileInfo(path).path());
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(colour);
  return img.save(
      path, QFileInfo(path).suffix().compare("png", Qt::CaseInsensitive) == 0 ? "PNG" : "JPEG");
}

}  // namespace qtest_helpers
