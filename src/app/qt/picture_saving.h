// Classes: PictureSource, SaveHooks, SaveReport.
// Where a result photo's full-size picture comes from, and saving copies of
// pictures: one photo or a whole result into a folder the user chose, byte
// for byte, each written under a temporary name beside its target and
// renamed only when complete, so a failure leaves no partial file. An
// existing file is replaced only when the caller's question allows it.
// Pictures of the page scheme are read under its rules (image files below
// the picture folder only); web pictures are fetched.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

#include "app/qt/result_photos.h"

namespace appqt {

// What a picture address leads to.
struct PictureSource {
  enum Kind { kFile, kWeb, kMissing, kRefused };
  Kind kind = kRefused;
  QString path;  // kFile: the file on disc
};
// Addresses of the page scheme are resolved below root (the picture
// folder) as the scheme serves them; http and https addresses are web
// pictures; anything else is refused.
PictureSource SourceOfPicture(const QUrl& picture, const QString& root);

// Fetches a web picture, waiting at most timeout_ms while handling events.
bool FetchWebPicture(const QUrl& url, QByteArray* bytes, QString* error, int timeout_ms = 30000);

// Writes a copy of source (a file) or bytes to target through a temporary
// file in target's folder; on failure nothing is left at target's name
// (an existing file there stays as it was) and *error says why.
bool CopyFileTo(const QString& source, const QString& target, QString* error);
bool WriteBytesTo(const QByteArray& bytes, const QString& target, QString* error);

// The user's answer when a target exists.
enum class Overwrite { kYes, kYesAll, kNo, kNoAll, kCancel };

struct SaveHooks {
  // Asked when target exists; without it nothing is overwritten.
  std::function<Overwrite(const QString& target)> ask;
  // Called before photo done (from 0) of total; false stops the saving.
  std::function<bool(int done, int total)> progress;
};

struct SaveReport {
  int saved = 0;    // files written
  int skipped = 0;  // existing files kept at the user's word
  bool cancelled = false;
  QString failed_file;  // the target (or picture) that failed, when one did
  QString error;        // why
  bool Ok() const { return error.isEmpty(); }
};

// Saves photo into folder as SaveFileName(photo). root: the picture folder
// the page scheme serves from.
SaveReport SavePhoto(const ResultPhoto& photo, const QString& folder, const QString& root,
                     const SaveHooks& hooks);
// Saves every photo of result in result order; stops at the first failure
// or when cancelled.
SaveReport SaveAllPhotos(ResultPhotos& result, const QString& folder, const QString& root,
                         const SaveHooks& hooks);

// The summary of a save: "uloženo N fotek do FOLDER" (with the Czech plural),
// followed by what was kept or what failed.
QString SaveSummary(const SaveReport& report, const QString& folder);

}  // namespace appqt
