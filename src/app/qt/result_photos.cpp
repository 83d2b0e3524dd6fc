// Reading photo blocks back from result pages, and the picture window's
// plain rules.
#include "app/qt/result_photos.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/codepage.h"

namespace appqt {
namespace {

// The fixed pieces of a photo block around its values. Table texts are
// written HTML-escaped, so none of them can hold a '"' or a '<' and the
// pieces are found unambiguously.
const QString kHref = QStringLiteral("<A HREF=\"");
const QString kImg = QStringLiteral("<img src=\"");
const QString kCaptionEnd = QStringLiteral("</A>");
// The action and place texts follow these labels, and each ends at the next </font>.
const QString kAction = QStringLiteral("akce: ");
const QString kPlace = QStringLiteral("místo: ");
const QString kFontEnd = QStringLiteral("</font>");

// The text of an HTML-escaped value: the five entities the page writer
// uses and numeric character references.
QString Unescaped(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const qsizetype end = text.indexOf(';', i);
    // A reference may span at most 10 characters from '&' to ';', so a stray '&' cannot swallow
    // text up to some distant ';'.
    if (end < 0 || end - i > 10) {
      out += text[i];
      continue;
    }
    const QStringView name = text.mid(i + 1, end - i - 1);
    QString replacement;
    if (name == u"amp")
      replacement = "&";
    else if (name == u"lt")
      replacement = "<";
    else if (name == u"gt")
      replacement = ">";
    else if (name == u"quot")
      replacement = "\"";
    else if (name.startsWith('#')) {
      bool ok = false;
      const uint cp = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                          ? name.mid(2).toUInt(&ok, 16)
                          : name.mid(1).toUInt(&ok, 10);
      // Code point 0 and values above 0x10FFFF give no replacement, so such a reference stays
      // literal.
      if (ok && cp > 0 && cp <= 0x10FFFF) {
        const char32_t c = cp;
        replacement = QString::fromUcs4(&c, 1);
      }
    }
    if (replacement.isEmpty()) {
      out += text[i];
      continue;
    }
    out += replacement;
    // end is the ';', and the loop's ++i steps past it.
    i = end;
  }
  return out;
}

// The text between from (after its end) and the next until, starting at
// *at; advances *at past until. Null when either is missing.
QString Between(const QString& page, const QString& from, const QChar until, qsizetype* at) {
  const qsizetype start = page.indexOf(from, *at);
  if (start < 0) return {};
  const qsizetype value = start + from.size();
  const qsizetype end = page.indexOf(until, value);
  if (end < 0) return {};
  *at = end + 1;
  return page.mid(value, end - value);
}

// Takes the text from *at up to until and moves *at past until; null when until is missing.
QString Before(const QString& page, const QString& until, qsizetype* at) {
  const qsizetype end = page.indexOf(until, *at);
  if (end < 0) return {};
  QString value = page.mid(*at, end - *at);
  *at = end + until.size();
  return value;
}

// Windows-1250 bytes as text; a byte the code page leaves undefined reads
// as U+FFFD instead of failing the page.
QString FromWindows1250(const QByteArray& bytes) {
  // The table is built once, on the first call, by converting each of the 256 byte values alone.
  // Any result other than exactly one UTF-16 unit becomes U+FFFD.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::string utf8;
      const char byte = static_cast<char>(b);
      const QString c = plat::ToUtf8(1250, std::string_view(&byte, 1), &utf8)
                            ? QString::fromStdString(utf8)
                            : QString();
      t[b] = c.size() == 1 ? c[0].unicode() : u'\uFFFD';
    }
    return t;
  }();
  // One character per byte, so the text has the same length as the bytes.
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i)
    text[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
  return text;
}

QUrl Resolved(const QUrl& base, const QString& address) {
  // Addresses are written HTML-escaped, so an "&amp;" in a query must be decoded before parsing.
  // TolerantMode accepts characters such as unescaped spaces, and the result is resolved relative
  // to base.
  return base.resolved(QUrl(Unescaped(address), QUrl::TolerantMode));
}

}  // namespace

QList<ResultPhoto> PhotosOfPage(const QByteArray& bytes, const QUrl& base) {
  const QString page = FromWindows1250(bytes);
  QList<ResultPhoto> photos;
  qsizetype at = 0;
  while (true) {
    const qsizetype block = page.indexOf(kHref, at);
    if (block < 0) break;
    at = block;
    const QString href = Between(page, kHref, '"', &at);
    // An href without a closing quote ends the scan, because no later block can be complete.
    if (href.isNull()) break;
    // The thumbnail and the texts belong to this block only if they come
    // before the next one.
    const qsizetype next = page.indexOf(kHref, at);
    const qsizetype limit = next < 0 ? page.size() : next;
    qsizetype in = at;
    const QString thumb = Between(page, kImg, '"', &in);
    const qsizetype caption = page.indexOf('>', in);
    // A block missing any piece before the next href is skipped. at already lies past this href's
    // quote, so the next iteration finds the following block.
    if (thumb.isNull() || in > limit || caption < 0 || caption > limit) continue;
    in = caption + 1;
    // The caption is the text after the end of the img tag, up to </A>.
    const QString picname = Before(page, kCaptionEnd, &in);
    const qsizetype action_at = page.indexOf(kAction, in);
    if (picname.isNull() || action_at < 0 || action_at > limit) continue;
    in = action_at + kAction.size();
    const QString action = Before(page, kFontEnd, &in);
    const qsizetype place_at = page.indexOf(kPlace, in);
    if (action.isNull() || place_at < 0 || place_at > limit) continue;
    in = place_at + kPlace.size();
    const QString place = Before(page, kFontEnd, &in);
    if (place.isNull() || in > limit) continue;
    photos.push_back({Unescaped(picname), Unescaped(action), Unescaped(place), Resolved(base, href),
                      Resolved(base, thumb)});
    // Scanning goes on after this block's place text.
    at = in;
  }
  return photos;
}

// A negative count becomes 0, and part_size is at least 1, so the divisions in At and IndexOf
// never divide by zero.
ResultPhotos::ResultPhotos(PartSource source, int count, int part_size, QUrl base)
    : source_(std::move(source)),
      count_(std::max(0, count)),
      part_size_(std::max(1, part_size)),
      base_(std::move(base)) {}

// Parts are numbered from 1. clock_ is bumped on each call and stored in used_ as the part's last
// use, which decides what to evict.
const QList<ResultPhoto>* ResultPhotos::Part(int part) {
  ++clock_;
  auto found = parts_.find(part);
  if (found == parts_.end()) {
    // Navigation moves one photo at a time, so a few parts suffice; the
    // least recently used one goes.
    constexpr size_t kKeep = 3;
    // Eviction happens before insertion, so at most three parts are ever held.
    if (parts_.size() >= kKeep) {
      auto oldest = std::min_element(used_.begin(), used_.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      });
      parts_.erase(oldest->first);
      used_.erase(oldest);
    }
    // Without a source, the part parses empty bytes into an empty list, which is cached like any
    // other part.
    found = parts_.emplace(part, PhotosOfPage(source_ ? source_(part) : QByteArray(), base_)).first;
  }
  used_[part] = clock_;
  return &found->second;
}

std::optional<ResultPhoto> ResultPhotos::At(int i) {
  if (i < 0 || i >= count_) return std::nullopt;
  // With 20 photos a part, index 45 lies in part 3 at position 5.
  const QList<ResultPhoto>* part = Part(i / part_size_ + 1);
  const int within = i % part_size_;
  // A page that yields fewer photos than expected gives nullopt for the missing ones.
  if (within >= part->size()) return std::nullopt;
  return (*part)[within];
}

ResultPhotos ResultPhotos::Single(ResultPhoto photo) {
  // The one photo is placed in part 1 in advance, so Part never asks the null source for it.
  ResultPhotos one(nullptr, 1, 1, QUrl());
  one.parts_[1] = {std::move(photo)};
  one.used_[1] = 0;
  return one;
}

int ResultPhotos::IndexOf(const QUrl& url, int part) {
  // The part count is rounded up: 45 photos at 20 a part make 3 parts.
  const int parts = (count_ + part_size_ - 1) / part_size_;
  if (part < 1 || part > parts) return -1;
  const QList<ResultPhoto>* photos = Part(part);
  for (int i = 0; i < photos->size(); ++i)
    if ((*photos)[i].picture == url || (*photos)[i].thumbnail == url)
      return (part - 1) * part_size_ + i;
  return -1;
}

QString PictureTitle(const ResultPhoto& photo) {
  QStringList parts;
  // Empty or blank texts are left out, so a photo with no action and no place is titled by its
  // name alone; all blank gives "".
  for (const QString& p : {photo.picname, photo.action, photo.place}) {
    const QString t = p.trimmed();
    if (!t.isEmpty()) parts << t;
  }
  return parts.join(QStringLiteral(" – "));
}

QString SaveFileName(const ResultPhoto& photo) {
  // Action "Ples", name "Tanec" and a picture ending "0012.jpg" give "Ples-Tanec.jpg". A picture
  // path without a suffix gets ".jpg".
  QString suffix = QFileInfo(photo.picture.path()).suffix();
  suffix = suffix.isEmpty() ? QStringLiteral(".jpg") : "." + suffix;
  // A picture outside any result photo has no event: its own name alone.
  QString stem = photo.action.trimmed().isEmpty()
                     ? photo.picname.trimmed()
                     : photo.action.trimmed() + "-" + photo.picname.trimmed();
  if (stem.isEmpty()) stem = QStringLiteral("foto");
  // Slashes, backslashes and control characters become '_', so the name holds no path separator.
  for (QChar& c : stem)
    if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) c = '_';
  for (QChar& c : suffix)
    if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) c = '_';
  // File names hold at most 255 bytes; cut whole characters off the stem.
  while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > 255) {
    stem.chop(1);
    if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
  }
  return stem + suffix;
}

int StepTo(int current, int count, Step step) {
  // -1 comes only from an empty result; Previous and Next are clamped, so they stay at the ends.
  if (count <= 0) return -1;
  switch (step) {
    case Step::kFirst: return 0;
    case Step::kLast: return count - 1;
    case Step::kPrevious: return std::clamp(current - 1, 0, count - 1);
    case Step::kNext: return std::clamp(current + 1, 0, count - 1);
  }
  // Reached only for a value outside the enum, and then the index stays where it is.
  return current;
}

QRect PictureWindowGeometry(const QRect& available) {
  // Integer division rounds down: an area of 1920×1080 at the origin gives 1728×972, centred with
  // its top left at (96, 54).
  const QSize size(available.width() * 9 / 10, available.height() * 9 / 10);
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(available.center());
  return frame;
}

QSize FittedSize(const QSize& picture, const QSize& area) {
  // An empty picture gives an invalid size; a real picture with an empty area gives 1×1.
  if (picture.isEmpty() || area.isEmpty()) return picture.isEmpty() ? QSize() : QSize(1, 1);
  // Pictures are never enlarged.
  if (picture.width() <= area.width() && picture.height() <= area.height()) return picture;
  // The smaller ratio wins: 4000×3000 into 1000×800 gives min(0.25, 0.2667) = 0.25, so 1000×750.
  const double scale = std::min(static_cast<double>(area.width()) / picture.width(),
                                static_cast<double>(area.height()) / picture.height());
  return QSize(std::max(1, static_cast<int>(std::lround(picture.width() * scale))),
               std::max(1, static_cast<int>(std::lround(picture.height() * scale))));
}

}  // namespace appqt
