// Picture sources and the saving of copies; see picture_saving.h.
#include "app/qt/picture_saving.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <optional>

#include "app/qt/page_scheme.h"

namespace appqt {
namespace {

// Opens target for a complete replacement: the bytes go to a temporary
// file in the same folder and are renamed over target by Commit.
bool OpenTarget(QSaveFile* out, QString* error) {
  // Without the fallback, QSaveFile may write straight into the target when it cannot create a
  // temporary file beside it. Turning it off makes open fail instead, so the target is never left
  // half written.
  out->setDirectWriteFallback(false);  // never write into target itself
  if (out->open(QIODevice::WriteOnly)) return true;
  *error = out->errorString();
  return false;
}

// The target changes only when commit renames the finished temporary file over it; up to then an
// existing file at that name stays as it was.
bool Commit(QSaveFile* out, QString* error) {
  if (out->commit()) return true;
  *error = out->errorString();
  return false;
}

}  // namespace

// kind starts as kRefused, so any scheme other than the page scheme, http or https comes back
// refused with an empty path. Any answer of ResolvePicture other than kFile or kNotFound also maps
// to kRefused.
PictureSource SourceOfPicture(const QUrl& picture, const QString& root) {
  PictureSource source;
  if (picture.scheme() == QLatin1String(kPageScheme)) {
    // The path is fully decoded before it is resolved, so "%20" in the address reaches
    // ResolvePicture as a space.
    const PictureAnswer answer = ResolvePicture(root, picture.path(QUrl::FullyDecoded));
    source.kind = answer.kind == PictureAnswer::kFile       ? PictureSource::kFile
                  : answer.kind == PictureAnswer::kNotFound ? PictureSource::kMissing
                                                            : PictureSource::kRefused;
    source.path = answer.path;
  } else if (picture.scheme() == "http" || picture.scheme() == "https") {
    source.kind = PictureSource::kWeb;
  }
  return source;
}

// Blocks the caller in a local event loop until the reply finishes or the timer fires, and the
// application's events keep being handled meanwhile. NoLessSafeRedirectPolicy follows redirects
// except those from https to http.
bool FetchWebPicture(const QUrl& url, QByteArray* bytes, QString* error, int timeout_ms) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network.get(request);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(timeout_ms);
  // The loop is entered only while the reply is unfinished, so a reply already done never waits
  // out the timer.
  if (!reply->isFinished()) loop.exec();
  bool ok = false;
  // Still unfinished after the loop means the timer ended it, so the request is aborted and
  // reported as a timeout.
  if (!reply->isFinished()) {
    reply->abort();
    *error = QStringLiteral("vypršel čas");
  } else if (reply->error() != QNetworkReply::NoError) {
    *error = reply->errorString();
  } else {
    *bytes = reply->readAll();
    ok = true;
  }
  // The reply is deleted here, before the network manager on the stack is destroyed at return.
  delete reply;
  return ok;
}

// Copies in chunks of 1 << 20 = 1048576 bytes, so a large picture is never held in memory whole.
bool CopyFileTo(const QString& source, const QString& target, QString* error) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = in.errorString();
    return false;
  }
  QSaveFile out(target);
  if (!OpenTarget(&out, error)) return false;
  QByteArray chunk;
  while (!in.atEnd()) {
    chunk = in.read(1 << 20);
    // An empty chunk counts as a failure only when the file reports an error; otherwise atEnd ends
    // the loop.
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
      *error = in.errorString();
      // Cancelling makes the later destruction discard the temporary file, leaving target
      // untouched.
      out.cancelWriting();
      return false;
    }
    // A short write is treated as a failure, the same as a write error.
    if (out.write(chunk) != chunk.size()) {
      *error = out.errorString();
      out.cancelWriting();
      return false;
    }
  }
  return Commit(&out, error);
}

bool WriteBytesTo(const QByteArray& bytes, const QString& target, QString* error) {
  QSaveFile out(target);
  if (!OpenTarget(&out, error)) return false;
  if (out.write(bytes) != bytes.size()) {
    *error = out.errorString();
    out.cancelWriting();
    return false;
  }
  return Commit(&out, error);
}

namespace {

// Saves one photo; kYesAll / kNoAll answers are remembered in *standing.
bool SaveOne(const ResultPhoto& photo, const QString& folder, const QString& root,
             const SaveHooks& hooks, std::optional<Overwrite>* standing, SaveReport* report) {
  const QString target = QDir(folder).filePath(SaveFileName(photo));
  // QFileInfo::exists follows symbolic links, so a link whose target is gone reports false; the
  // isSymLink test makes such a link count as existing too.
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
    // A remembered "all" answer, when there is one, is the answer used. Without an ask hook the
    // answer is kNo, so existing files are kept.
    Overwrite answer = standing->value_or(hooks.ask ? hooks.ask(target) : Overwrite::kNo);
    // Only kYesAll and kNoAll are remembered; kYes and kNo apply to this one file.
    if (answer == Overwrite::kYesAll || answer == Overwrite::kNoAll) *standing = answer;
    // Cancel returns false, which stops SaveAllPhotos, but it sets no error, so report.Ok() stays
    // true.
    if (answer == Overwrite::kCancel) {
      report->cancelled = true;
      return false;
    }
    // A kept file counts as success, so saving goes on with the next photo.
    if (answer == Overwrite::kNo || answer == Overwrite::kNoAll) {
      ++report->skipped;
      return true;
    }
  }
  const PictureSource source = SourceOfPicture(photo.picture, root);
  QString error;
  bool ok = false;
  switch (source.kind) {
    case PictureSource::kFile: ok = CopyFileTo(source.path, target, &error); break;
    case PictureSource::kWeb: {
      QByteArray bytes;
      if (!FetchWebPicture(photo.picture, &bytes, &error)) {
        // A failed download reports the picture's address, whereas a failed copy or write reports
        // the target, at the end of this function.
        report->failed_file = photo.picture.toString();
        report->error = QStringLiteral("nelze stáhnout: ") + error;
        return false;
      }
      ok = WriteBytesTo(bytes, target, &error);
      break;
    }
    case PictureSource::kMissing:
    case PictureSource::kRefused:
      report->failed_file = photo.picture.toString(QUrl::PreferLocalFile);
      report->error = source.kind == PictureSource::kMissing ? QStringLiteral("obrázek nenalezen")
                                                             : QStringLiteral("obrázek nelze číst");
      return false;
  }
  if (!ok) {
    report->failed_file = target;
    report->error = error;
    return false;
  }
  ++report->saved;
  return true;
}

}  // namespace

// standing is new for each call, so an "all" answer here affects this one photo only.
SaveReport SavePhoto(const ResultPhoto& photo, const QString& folder, const QString& root,
                     const SaveHooks& hooks) {
  SaveReport report;
  std::optional<Overwrite> standing;
  SaveOne(photo, folder, root, hooks, &standing, &report);
  return report;
}

// progress gets the 0-based index before each photo and a last (total, total) only after full
// success. For three photos the calls are (0,3), (1,3), (2,3), (3,3).
SaveReport SaveAllPhotos(ResultPhotos& result, const QString& folder, const QString& root,
                         const SaveHooks& hooks) {
  SaveReport report;
  std::optional<Overwrite> standing;
  const int total = result.Count();
  for (int i = 0; i < total; ++i) {
    if (hooks.progress && !hooks.progress(i, total)) {
      report.cancelled = true;
      break;
    }
    const std::optional<ResultPhoto> photo = result.At(i);
    // A photo the result cannot provide stops the saving; failed_file is its 1-based number.
    if (!photo) {
      report.failed_file = QString::number(i + 1);
      report.error = QStringLiteral("fotka č. %1 výsledku není k dispozici").arg(i + 1);
      break;
    }
    // SaveOne returns false on cancel or failure, so both end the loop; a skipped file does not.
    if (!SaveOne(*photo, folder, root, hooks, &standing, &report)) break;
  }
  if (hooks.progress && report.Ok() && !report.cancelled) hooks.progress(total, total);
  return report;
}

QString SaveSummary(const SaveReport& report, const QString& folder) {
  const int n = report.saved;
  // The plural form depends on the saved count alone. 1 takes the first form, 2 to 4 the second,
  // and everything else the third: 3 gives "uloženy 3 fotky", while 0, 5 and 22 give "uloženo N
  // fotek".
  const QString count = n == 1             ? QStringLiteral("uložena 1 fotka")
                        : n >= 2 && n <= 4 ? QStringLiteral("uloženy %1 fotky").arg(n)
                                           : QStringLiteral("uloženo %1 fotek").arg(n);
  QString text = count + QStringLiteral(" do ") + QDir::toNativeSeparators(folder);
  if (report.skipped > 0)
    text += QStringLiteral("; ponecháno %1 existujících souborů").arg(report.skipped);
  if (report.cancelled) text += QStringLiteral("; ukládání přerušeno");
  // On failure the error goes first on a line of its own, and the counts of what was done follow.
  if (!report.Ok())
    text = QStringLiteral("Nelze uložit %1: %2\n")
               .arg(QDir::toNativeSeparators(report.failed_file), report.error) +
           text;
  return text;
}

}  // namespace appqt
