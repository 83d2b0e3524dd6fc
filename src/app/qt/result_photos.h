// ResultPhoto, ResultPhotos: the photos of the search the window shows, in
// result order, read back from the result page the page scheme serves (the
// page is the only record of a result the window holds), and the plain
// rules of the picture window: its title, the file name of a saved copy,
// stepping through the result, its size on a screen and the picture's
// scale. No widgets here, so the rules are tested without a display.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

namespace appqt {

// One photo block of a result page.
struct ResultPhoto {
  QString picname, action, place;
  QUrl picture;    // the full-size picture, resolved against the page's address
  QUrl thumbnail;  // its thumbnail, likewise
};

// The photo blocks of a result page (Windows-1250 bytes as the search
// writes them), in page order; addresses are resolved against base (the
// address the page is served under). Anything that is not a photo block
// (the head, the navigation line) is skipped.
QList<ResultPhoto> PhotosOfPage(const QByteArray& page, const QUrl& base);

// The last search's photos, read part by part on demand: part k (from 1)
// holds photos (k-1)*part_size .. k*part_size-1. Only a few parts are kept.
class ResultPhotos {
 public:
  using PartSource = std::function<QByteArray(int part)>;
  ResultPhotos(PartSource source, int count, int part_size, QUrl base);

  // A result of one photo (a picture the page addressed outside any block).
  static ResultPhotos Single(ResultPhoto photo);

  int Count() const { return count_; }
  // Photo i (from 0); nothing when i is out of range or its part holds no
  // such block.
  std::optional<ResultPhoto> At(int i);
  // The index of the photo whose picture or thumbnail is url, looked for
  // in part first; -1 when none.
  int IndexOf(const QUrl& url, int part);

 private:
  const QList<ResultPhoto>* Part(int part);

  PartSource source_;
  int count_;
  int part_size_;
  QUrl base_;
  std::map<int, QList<ResultPhoto>> parts_;
  std::map<int, quint64> used_;  // when each kept part was last used
  quint64 clock_ = 0;
};

// "f0012 – Šumava – Kamenný most": picture, event and place; empty parts
// are left out.
QString PictureTitle(const ResultPhoto& photo);

// The name of a saved copy: "<event>-<picture><suffix>", the suffix taken
// from the picture's address (".jpg" when it has none). Characters that
// cannot stand in a file name (folder separators, control characters) are
// replaced by "_", so the name is always one component of the chosen
// folder; a photo without an event gives "<picture><suffix>". It is cut to 255 bytes of UTF-8,
// keeping the suffix.
QString SaveFileName(const ResultPhoto& photo);

// Moves through a result of count photos: the previous or next one
// (stopping at either end), the first or the last.
enum class Step { kPrevious, kNext, kFirst, kLast };
int StepTo(int current, int count, Step step);

// The picture window's frame on a screen whose available area is
// available: 90% of it in each direction, centred on it.
QRect PictureWindowGeometry(const QRect& available);

// The picture's size when fitted into area: scaled down with its aspect
// kept, never scaled up.
QSize FittedSize(const QSize& picture, const QSize& area);

}  // namespace appqt
