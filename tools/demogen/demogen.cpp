// demogen: draws the pictures of the demo event. Reads the photo table's
// rows as JSON (what `dbftool dump --format json` prints) and writes, below
// the output folder, for every photo a full-size picture
// <action>/<picname>.jpg and a 120x90 thumbnail <action>/male/<picname>.jpg:
// a coloured scene of a car on a stage with the start numbers and the place
// written on it. Photos named with --no-thumb get no thumbnail, so the
// window shows their web fallback.
//
// Usage: demogen --out DIR [--no-thumb PICNAME]... [ROWS.json]   (stdin without a file)
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStringList>
#include <cstdio>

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

// A field of one row, whatever the letter case of its name.
QString Field(const QJsonObject& row, const QString& name) {
  for (auto it = row.begin(); it != row.end(); ++it)
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value().toString().trimmed();
  return {};
}

// The scene's colours follow the picture's name, so every picture differs
// and a rerun draws the same one.
QColor Hue(const QString& key, int salt, int saturation, int value) {
  size_t h = qHash(key, static_cast<size_t>(salt));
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
    hills.lineTo(x, h * (0.42 + 0.08 * ((qHash(p.picname, x) % 100) / 100.0)));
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

bool Save(const QImage& img, const QString& path) {
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  return img.save(path, "JPEG", 85);
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs a GUI application, never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QString out, input;
  QSet<QString> no_thumb;
  QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i] == "--no-thumb" && i + 1 < args.size()) {
      no_thumb.insert(args[++i]);
    } else if (!args[i].startsWith("--") && input.isEmpty()) {
      input = args[i];
    } else {
      return Fail("usage: demogen --out DIR [--no-thumb PICNAME]... [ROWS.json]", 2);
    }
  }
  if (out.isEmpty()) return Fail("usage: demogen --out DIR [--no-thumb PICNAME]... [ROWS.json]", 2);

  QFile in;
  bool opened = input.isEmpty() ? in.open(stdin, QIODevice::ReadOnly) : (in.setFileName(input), in.open(QIODevice::ReadOnly));
  if (!opened) return Fail("cannot read " + (input.isEmpty() ? QStringLiteral("standard input") : input), 1);
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
  if (!doc.isArray()) return Fail("rows are not a JSON array: " + error.errorString(), 1);

  int pictures = 0, thumbnails = 0;
  for (const QJsonValue& v : doc.array()) {
    QJsonObject row = v.toObject();
    Photo p{Field(row, "picname"), Field(row, "action"), Field(row, "place"), Field(row, "nums")};
    if (p.picname.isEmpty() || p.action.isEmpty() || p.picname.contains('/') || p.action.contains('/') ||
        p.action == ".." || p.picname == "..")
      return Fail("row without a usable picname and action: " + QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)), 1);
    QImage full = DrawScene(p);
    QString folder = out + "/" + p.action;
    if (!Save(full, folder + "/" + p.picname + ".jpg")) return Fail("cannot write into " + folder, 1);
    ++pictures;
    if (no_thumb.contains(p.picname)) continue;
    QImage thumb = full.scaled(120, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!Save(thumb, folder + "/male/" + p.picname + ".jpg")) return Fail("cannot write into " + folder + "/male", 1);
    ++thumbnails;
  }
  std::printf("demogen: %d pictures, %d thumbnails in %s\n", pictures, thumbnails, out.toUtf8().constData());
  return 0;
}
