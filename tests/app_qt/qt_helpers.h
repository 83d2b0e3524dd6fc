// Helpers of the window tests: waiting for a page and reading it back
// through JavaScript, small picture and file fixtures in temporary folders.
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
  return RunJs(page, "Array.from(document.images).map(i => i.complete ? i.naturalWidth : -1)").toList();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A small picture in the format its name says.
inline bool WritePicture(const QString& path, int width = 120, int height = 90, QColor colour = Qt::darkCyan) {
  QDir().mkpath(QFileInfo(path).path());
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(colour);
  return img.save(path, QFileInfo(path).suffix().compare("png", Qt::CaseInsensitive) == 0 ? "PNG" : "JPEG");
}

}  // namespace qtest_helpers
