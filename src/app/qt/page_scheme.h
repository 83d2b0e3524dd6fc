// Classes: PageScheme, PictureAnswer.
// The URL scheme through which the result page reaches the web view without
// touching the disc. One handler serves the page bytes of the last search
// from memory and the pictures the page addresses: image files only, only
// below the picture folder, found without regard to letter case.
//
// Addresses: the page is loaded as fotocd://local<working folder>/?page=N,
// so a relative picture address (an empty data folder path) resolves
// against the working folder and an absolute one (the data folder's mount
// root) stands for itself; either way a picture request's path is the
// picture's absolute path on disc. A result shown in parts addresses its
// other parts relatively, as fotocd://local<working folder>/?part=K; they
// are built on request by the part source.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>

namespace appqt {

inline constexpr char kPageScheme[] = "fotocd";

// Makes the scheme known to the web engine. Must run before the
// QApplication exists.
void RegisterPageScheme();

// What a picture request leads to.
struct PictureAnswer {
  enum Kind { kFile, kNotFound, kRefused };
  Kind kind = kNotFound;
  QString path;     // the file, for kFile
  QByteArray mime;  // its content type, for kFile
};

// Resolves the decoded, absolute path of a picture request against root (an
// absolute folder): the path must lie below root; each further component is
// matched without regard to letter case; no ".", ".." or empty component;
// the file found must still lie below root once symbolic links are
// followed; and it must be an image by name and by content.
PictureAnswer ResolvePicture(const QString& root, const QString& request_path);

class PageScheme : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit PageScheme(QObject* parent = nullptr);

  // The folder pictures are served from (absolute; the working folder when
  // empty).
  void SetPictureRoot(const QString& root);
  QString PictureRoot() const { return root_; }

  // Keeps a copy of the page bytes and answers the address under which
  // they are served; every page gets a new address.
  QUrl SetPage(const QByteArray& bytes);
  const QByteArray& PageBytes() const { return page_; }
  // The address the current page is served under (empty before the first).
  QUrl PageUrl() const;

  // Answers the bytes of part k (from 1) of the current result, empty when
  // there is no such part; served as the page is.
  using PartSource = std::function<QByteArray(int part)>;
  void SetPartSource(PartSource source) { parts_ = std::move(source); }
  // The part an address of the scheme shows: K of "?part=K", 1 for the
  // page itself, 0 for anything else.
  static int PartOf(const QUrl& url);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void ReplyPage(QWebEngineUrlRequestJob* job, const QByteArray& bytes);

  QByteArray page_;
  PartSource parts_;
  QString page_path_;   // the working folder, ending in "/"
  QString page_query_;  // "page=N" of the current page
  QString root_;
  quint64 serial_ = 0;
};

}  // namespace appqt
