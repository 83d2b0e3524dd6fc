// The page scheme: the page from memory, pictures from below the picture
// folder. See page_scheme.h for the addresses.
#include "app/qt/page_scheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace appqt {
namespace {

constexpr char kPageHost[] = "local";

// The content type of an image file judged by its first bytes; empty for
// anything else.
QByteArray SniffImage(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray head = f.read(12);
  if (head.startsWith("\xFF\xD8\xFF")) return "image/jpeg";
  if (head.startsWith("\x89PNG\r\n\x1A\n")) return "image/png";
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return "image/gif";
  if (head.startsWith("BM") && head.size() >= 12) return "image/bmp";
  if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return "image/webp";
  return {};
}

bool HasImageName(const QString& name) {
  static const QStringList kExtensions = {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "webp"};
  return kExtensions.contains(QFileInfo(name).suffix(), Qt::CaseInsensitive);
}

// The entry of folder named like name: the exact spelling first, else the
// first (in name order) that differs only in letter case; empty when none.
QString FindEntry(const QString& folder, const QString& name) {
  QFileInfo exact(folder + "/" + name);
  if (exact.exists() || exact.isSymLink()) return name;
  const QStringList entries = QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
  return {};
}

QString WithoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path;
}

}  // namespace

void RegisterPageScheme() {
  QWebEngineUrlScheme scheme(kPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Local: no web page may load from it. Not marked secure, so that the
  // page's http fallback pictures load as they are.
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PictureAnswer ResolvePicture(const QString& root_in, const QString& request_path) {
  PictureAnswer answer;
  answer.kind = PictureAnswer::kRefused;
  const QString root = WithoutTrailingSlash(root_in);
  if (root.isEmpty() || !root.startsWith('/')) return answer;
  const QString prefix = root == "/" ? root : root + "/";
  if (!request_path.startsWith(prefix)) return answer;

  const QStringList parts = request_path.mid(prefix.size()).split('/');
  QString path = root == "/" ? QString() : root;
  for (int i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (part.isEmpty() || part == "." || part == ".." || part.contains('\\') ||
        part.contains(QChar(0)))
      return answer;
    QString entry = FindEntry(path.isEmpty() ? QStringLiteral("/") : path, part);
    if (entry.isEmpty()) {
      answer.kind = PictureAnswer::kNotFound;
      return answer;
    }
    path += "/" + entry;
  }
  if (!HasImageName(path)) return answer;

  // Symbolic links may stay inside the picture folder, never lead out.
  const QString real_root = QFileInfo(root).canonicalFilePath();
  const QFileInfo target(path);
  const QString real = target.canonicalFilePath();
  if (real_root.isEmpty() || real.isEmpty()) {
    answer.kind = PictureAnswer::kNotFound;  // a dangling link
    return answer;
  }
  const QString real_prefix = real_root == "/" ? real_root : real_root + "/";
  if (!real.startsWith(real_prefix) || !QFileInfo(real).isFile()) return answer;
  QByteArray mime = SniffImage(real);
  if (mime.isEmpty()) return answer;
  answer.kind = PictureAnswer::kFile;
  answer.path = real;
  answer.mime = mime;
  return answer;
}

PageScheme::PageScheme(QObject* parent) : QWebEngineUrlSchemeHandler(parent) { SetPictureRoot({}); }

void PageScheme::SetPictureRoot(const QString& root) {
  root_ = root.isEmpty() ? QDir::currentPath() : QDir::cleanPath(QDir(root).absolutePath());
}

QUrl PageScheme::SetPage(const QByteArray& bytes) {
  page_ = bytes;
  page_path_ = QDir::currentPath();
  if (!page_path_.endsWith('/')) page_path_ += '/';
  page_query_ = QStringLiteral("page=%1").arg(++serial_);
  return PageUrl();
}

QUrl PageScheme::PageUrl() const {
  if (page_path_.isEmpty()) return {};
  QUrl url;
  url.setScheme(kPageScheme);
  url.setHost(kPageHost);
  url.setPath(page_path_);
  url.setQuery(page_query_);
  return url;
}

int PageScheme::PartOf(const QUrl& url) {
  if (url.scheme() != QLatin1String(kPageScheme) || !url.hasQuery()) return 0;
  const QString query = url.query();
  if (query.startsWith(QLatin1String("page="))) return 1;
  if (!query.startsWith(QLatin1String("part="))) return 0;
  bool ok = false;
  const int part = query.mid(5).toInt(&ok);
  return ok && part >= 1 ? part : 0;
}

void PageScheme::ReplyPage(QWebEngineUrlRequestJob* job, const QByteArray& bytes) {
  // The buffer belongs to the request and goes with it; the bytes are
  // shared, not copied.
  auto* buffer = new QBuffer(job);
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  job->reply("text/html;charset=windows-1250", buffer);
}

void PageScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != kPageHost) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  if (url.hasQuery()) {
    // Only the current page and the parts of its result; an older page's
    // address has had its day.
    const int part = url.path() == page_path_ ? PartOf(url) : 0;
    if (part == 1 && url.query() == page_query_) {
      ReplyPage(job, page_);
      return;
    }
    const bool other_part = part >= 1 && url.query().startsWith(QLatin1String("part=")) && parts_;
    const QByteArray bytes = other_part ? parts_(part) : QByteArray();
    if (bytes.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    ReplyPage(job, bytes);
    return;
  }
  const PictureAnswer answer = ResolvePicture(root_, url.path(QUrl::FullyDecoded));
  if (answer.kind != PictureAnswer::kFile) {
    job->fail(answer.kind == PictureAnswer::kNotFound ? QWebEngineUrlRequestJob::UrlNotFound
                                                      : QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto* file = new QFile(answer.path, job);
  if (!file->open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(answer.mime, file);
}

}  // namespace appqt
