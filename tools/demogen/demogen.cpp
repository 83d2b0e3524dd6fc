// demogen: makes the photographer's folders of the demo event, as a camera
// and a cataloguing program leave them, for `fotocd prepare` to turn into
// the disc. Reads the import-format photo list (picname,action,place,nums
// with apostrophes as quotes) and writes for every photo a JPEG picture of
// a car on a stage, with the start numbers and the place drawn on it, and
// with tags: start numbers as keywords, the place as sub-location, some
// with an embedded Exif thumbnail, one stored turned with its orientation
// tag. The event "RZ1" is laid out in place folders without place tags;
// "cil" carries XMP tags, the others IPTC (UTF-8). A picture whose bytes
// would not change is not written again, so its time stays and a repeated
// preparation keeps it.
//
// Usage: demogen --photos FOTKY.csv --out SOURCE_DIR
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTransform>
#include <cstdio>
#include <exiv2/exiv2.hpp>

namespace {

struct Photo {
  QString picname, action, place, nums;
};

constexpr int kFullWidth = 960;
constexpr int kFullHeight = 720;

int Fail(const QString& message, int code) {
  std::fprintf(stderr, "demogen: %s\n", message.toUtf8().constData());
  return code;
}

// A hash that is the same in every run (Qt's own is seeded per process).
size_t StableHash(const QString& key, size_t salt) {
  uint64_t h = 1469598103934665603ull ^ salt;
  for (QChar c : key) h = (h ^ c.unicode()) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

// The scene's colours follow the picture's name, so every picture differs
// and a rerun draws the same one.
QColor Hue(const QString& key, int salt, int saturation, int value) {
  size_t h = StableHash(key, static_cast<size_t>(salt));
  return QColor::fromHsv(static_cast<int>(h % 360), saturation, value);
}

QImage DrawScene(const Photo& p) {
  QImage img(kFullWidth, kFullHeight, QImage::Format_RGB32);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  const int w = img.width(), h = img.height();

  QLinearGradient sky(0, 0, 0, h * 0.55);
  sky.setColorAt(0, Hue(p.picname, 1, 120, 250));
  sky.setColorAt(1, Hue(p.picname, 1, 40, 255));
  g.fillRect(0, 0, w, h * 0.55, sky);
  // Hills, then the stage's road running into the distance.
  QPainterPath hills;
  hills.moveTo(0, h * 0.55);
  for (int x = 0; x <= w; x += w / 8)
    hills.lineTo(x, h * (0.42 + 0.08 * ((StableHash(p.picname, static_cast<size_t>(x)) % 100) / 100.0)));
  hills.lineTo(w, h * 0.55);
  hills.closeSubpath();
  g.fillPath(hills, Hue(p.action, 2, 140, 120));
  g.fillRect(0, h * 0.55, w, h * 0.45, Hue(p.action, 3, 110, 150));
  QPolygonF road{{w * 0.46, h * 0.55}, {w * 0.54, h * 0.55}, {w * 0.95, h * 1.0}, {w * 0.05, h * 1.0}};
  g.setBrush(QColor(70, 70, 76));
  g.setPen(Qt::NoPen);
  g.drawPolygon(road);

  // The car, with the start numbers on its door.
  QRectF body(w * 0.25, h * 0.58, w * 0.5, h * 0.2);
  g.setBrush(Hue(p.nums, 4, 200, 230));
  g.drawRoundedRect(body, 30, 30);
  g.drawRoundedRect(QRectF(w * 0.34, h * 0.48, w * 0.32, h * 0.14), 24, 24);
  g.setBrush(QColor(20, 20, 20));
  g.drawEllipse(QRectF(w * 0.29, h * 0.72, w * 0.1, w * 0.1));
  g.drawEllipse(QRectF(w * 0.61, h * 0.72, w * 0.1, w * 0.1));
  QRectF plate(w * 0.38, h * 0.6, w * 0.24, h * 0.11);
  g.setBrush(Qt::white);
  g.setPen(QPen(Qt::black, 4));
  g.drawRoundedRect(plate, 12, 12);
  QFont big("DejaVu Sans");
  big.setBold(true);
  big.setPixelSize(64);
  g.setFont(big);
  g.drawText(plate, Qt::AlignCenter, p.nums.isEmpty() ? QStringLiteral("-") : p.nums);

  // The place and the picture's name, on a band along the top.
  g.fillRect(0, 0, w, 110, QColor(0, 0, 0, 150));
  QFont caption("DejaVu Sans");
  caption.setPixelSize(56);
  g.setFont(caption);
  g.setPen(Qt::white);
  g.drawText(QRect(24, 0, w - 48, 110), Qt::AlignVCenter | Qt::AlignLeft, p.place);
  QFont small("DejaVu Sans");
  small.setPixelSize(30);
  g.setFont(small);
  g.drawText(QRect(24, 0, w - 48, 110), Qt::AlignVCenter | Qt::AlignRight,
             p.action + " / " + p.picname);
  return img;
}

QByteArray Encode(const QImage& img, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", quality);
  return bytes;
}

// One line of the photo list: fields split at commas outside apostrophes,
// the apostrophes dropped.
QStringList Fields(const QString& line) {
  QStringList fields{QString()};
  bool quoted = false;
  for (QChar c : line) {
    if (c == '\'') quoted = !quoted;
    else if (c == ',' && !quoted) fields.append(QString());
    else fields.last() += c;
  }
  for (QString& f : fields) f = f.trimmed();
  return fields;
}

// The picture with its tags, as the event's photographer left it.
QByteArray Tagged(const QByteArray& jpeg, const Photo& p, const QImage& shown, int orientation,
                  bool with_thumbnail) {
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                         static_cast<long>(jpeg.size()));
  image->readMetadata();
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Demo";
  exif["Exif.Image.Model"] = "Rallycam 12";
  exif["Exif.Photo.DateTimeOriginal"] = "2024:06:01 10:00:00";
  if (orientation != 1) exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
  if (with_thumbnail) {
    // Cameras store the thumbnail as the sensor saw it, like the picture.
    QImage stored = orientation == 6 ? shown.transformed(QTransform().rotate(-90)) : shown;
    QByteArray thumb = Encode(stored.scaled(stored.width() / 6, stored.height() / 6,
                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                              80);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()),
                                            static_cast<long>(thumb.size()));
  }
  const QStringList numbers = p.nums.split(',', Qt::SkipEmptyParts);
  Exiv2::IptcData iptc;
  Exiv2::XmpData xmp;
  if (p.action == "cil") {
    auto subjects = Exiv2::Value::create(Exiv2::xmpBag);
    for (const QString& n : numbers) subjects->read(n.trimmed().toStdString());
    subjects->read("rallye");
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), subjects.get());
    xmp["Xmp.iptc.Location"] = p.place.toStdString();
  } else {
    iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";
    for (const QString& n : numbers) {
      // Some photographers mark start numbers with "#".
      Exiv2::StringValue v((p.action == "RZ1" ? "#" : "") + n.trimmed().toStdString());
      iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &v);
    }
    Exiv2::StringValue rallye("rallye");
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &rallye);
    if (p.action != "RZ1") iptc["Iptc.Application2.SubLocation"] = p.place.toStdString();
  }
  image->setExifData(exif);
  image->setIptcData(iptc);
  image->setXmpData(xmp);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.open();
  Exiv2::DataBuf buf = io.read(io.size());
  io.close();
  return QByteArray(reinterpret_cast<const char*>(buf.pData_), static_cast<int>(buf.size_));
}

// Writes bytes unless the file holds them already.
bool Store(const QString& path, const QByteArray& bytes) {
  QFile old(path);
  if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) return true;
  old.close();
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs a GUI application, never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Exiv2::XmpParser::initialize();

  const QString usage = "usage: demogen --photos FOTKY.csv --out SOURCE_DIR";
  QString out, input;
  QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
    else if (args[i] == "--photos" && i + 1 < args.size()) input = args[++i];
    else return Fail(usage, 2);
  }
  if (out.isEmpty() || input.isEmpty()) return Fail(usage, 2);

  QFile in(input);
  if (!in.open(QIODevice::ReadOnly)) return Fail("cannot read " + input, 1);
  const QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
  int pictures = 0, thumbnails = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList f = Fields(lines[i].trimmed());
    if (f.size() < 4) continue;
    const Photo p{f[0], f[1], f[2], f[3]};
    if (p.picname.isEmpty() || p.action.isEmpty() || p.picname.contains('/') ||
        p.action.contains('/') || p.place.contains('/') || p.action.startsWith('.') ||
        p.picname.startsWith('.') || p.place.startsWith('.'))
      return Fail("line without a usable picname, action and place: " + lines[i], 1);
    const QImage shown = DrawScene(p);
    // One picture was taken with the camera turned: stored sideways, with
    // the orientation tag that turns it back.
    const int orientation = p.picname == "f0016" ? 6 : 1;
    const QImage stored = orientation == 6 ? shown.transformed(QTransform().rotate(-90)) : shown;
    const bool with_thumbnail = i % 2 == 1;
    const QByteArray jpeg = Tagged(Encode(stored, 90), p, shown, orientation, with_thumbnail);
    const QString folder = out + "/" + p.action + (p.action == "RZ1" ? "/" + p.place : QString());
    if (!Store(folder + "/" + p.picname + ".jpg", jpeg)) return Fail("cannot write into " + folder, 1);
    ++pictures;
    thumbnails += with_thumbnail;
  }
  std::printf("demogen: %d pictures (%d with embedded thumbnails) in %s\n", pictures, thumbnails,
              out.toUtf8().constData());
  return 0;
}
