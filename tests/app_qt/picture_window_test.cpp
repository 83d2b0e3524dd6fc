// The picture window and saving photos: the plain rules (photos read back
// from a result page, titles, file names, stepping, sizes), the window on
// a result of three photos (keys, zoom, a missing file, the web fallback
// from a small local web server) and saving copies into temporary folders.
#include "app/qt/picture_window.h"

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "app/result_page.h"
#include "app/qt/picture_saving.h"
#include "app/qt/result_photos.h"
#include "app/qt/save_dialogs.h"
#include "platform/codepage.h"
#include "qt_helpers.h"

using appqt::Overwrite;
using appqt::PictureWindow;
using appqt::ResultPhoto;
using appqt::ResultPhotos;
using appqt::Step;
using namespace qtest_helpers;

namespace {

// Converts the UTF-8 text to the platform's ANSI code page, the form PageWriter takes its fields
// in. It depends on the code pages that initTestCase sets up, so it only gives the intended bytes
// after that slot has run.
std::string Ansi(const QString& text) {
  std::string out;
  plat::Utf8ToAnsi(text.toStdString(), &out);
  return out;
}

// One photo block of a page. local picks the address of the block's picture: true gives a fotocd
// path under the data folder, and false gives an address under the web base. photos_of_page shows
// both kinds.
struct Block {
  QString picname, action, place;
  bool local;
};

// A result page as the search writes it.
QByteArray PageOf(const QList<Block>& blocks, const QString& data_folder,
                  const std::string& web_base) {
  app::PageWriter writer(web_base);
  // The page opens with the writer's head. photos_of_page checks that the head alone yields no
  // photos, so any photos in the result come from the blocks.
  std::string page(app::PageWriter::Head());
  for (const Block& b : blocks) {
    const std::string picname = Ansi(b.picname), action = Ansi(b.action), place = Ansi(b.place);
    // Every block gets the same "3" for its fourth field. Only picname, action, place and local
    // tell the blocks apart.
    writer.AppendBlockStart(&page, {picname, action, place, "3"}, Ansi(data_folder), b.local);
    // Each block carries the same crew line, which the photo reader must step over without taking
    // it for a photo.
    writer.AppendCrewLine(&page, {"3", "Jan", "Novák", "Petr Kos", "Brno", "Fiat"}, true);
    app::PageWriter::AppendBlockEnd(&page);
  }
  // The bytes are copied unchanged, so the page stays in the ANSI encoding, as a page from the
  // search would be.
  return QByteArray(page.data(), static_cast<qsizetype>(page.size()));
}

// The base the photo addresses are resolved against. An absolute data folder such as /data/
// replaces its /work/ path, while the fotocd scheme and the local host are kept.
const QUrl kBase("fotocd://local/work/?page=1");

// Serves one picture over HTTP to any request, for the web fallback.
class PictureServer : public QTcpServer {
 public:
  // Answers every request with the same body, whatever path was asked for. The test only needs
  // some JPEG to arrive over HTTP.
  explicit PictureServer(QByteArray body) : body_(std::move(body)) {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // A reply is sent only once a chunk holding the blank line that ends the HTTP headers
          // arrives. Earlier chunks are read and dropped.
          if (!s->readAll().contains("\r\n\r\n")) return;
          // Content-Length equals the body size, and Connection: close goes with it, so the client
          // reads exactly the JPEG and then sees the connection end.
          s->write(
              "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: "
              "close\r\nContent-Length: " +
              QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
          // Qt writes out the pending reply before the socket closes.
          s->disconnectFromHost();
        });
        // Each socket deletes itself after its single reply, so sockets do not pile up on the
        // server.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

 private:
  QByteArray body_;
};

// An unreadable or missing file gives an empty array. Content comparisons therefore treat such a
// file as empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class PictureWindowTest : public QObject {
  Q_OBJECT

 private:
  // Holds the picture folder and every output folder. All of it is removed together with the test
  // object.
  QTemporaryDir tmp_;
  QString disc_;
  QString root_;  // the picture folder as the scheme serves it

  // The default web base is the same port-9 address that web_fallback uses as unreachable. The
  // three blocks are all local, though.
  std::shared_ptr<ResultPhotos> ThreePhotos(const QString& web_base = "http://127.0.0.1:9/") {
    // f0012 and f0013 get pictures in initTestCase, but f0014 never does. This is what makes the
    // third photo the missing one in window_keys_and_zoom and saving.
    const QByteArray page = PageOf({{"f0012", "Šumava", "Kamenný most", true},
                                    {"f0013", "Šumava", "Les", true},
                                    {"f0014", "rallye", "Cíl", true}},
                                   disc_ + "/", web_base.toStdString());
    // The loader gives the page for part 1 and an empty page for any other part. With a count of 3
    // and a part size of 1000, all three photos fall in part 1.
    return std::make_shared<ResultPhotos>(
        [page](int part) { return part == 1 ? page : QByteArray(); }, 3, 1000, kBase);
  }

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    // Must come before any Ansi call, because PageOf converts through these code pages.
    plat::InitCodePages({852, 1250});
    disc_ = tmp_.path() + "/disc";
    root_ = disc_;
    // Larger than any fit area, so the window has to scale it down (Scale below 1).
    QVERIFY(WritePicture(disc_ + "/Šumava/f0012.jpg", 2000, 1500));
    // Small enough to be shown at its own size, which window_keys_and_zoom checks as 300×200 at
    // scale 1.0.
    QVERIFY(WritePicture(disc_ + "/Šumava/f0013.jpg", 300, 200, Qt::red));
    // f0014 has no full-size picture.
  }

  // Photos read back from a page: texts unescaped and decoded, addresses
  // resolved, navigation lines and the head skipped.
  void photos_of_page() {
    // The & and <> in the texts check that HTML escapes are undone. The second block is not local,
    // so its address comes from the web base.
    QByteArray page =
        PageOf({{"f1&2", "Šumava", "Kamenný <most>", true}, {"f3", "rallye", "Start", false}},
               "/data/", "http://web/akce/");
    // Mimics the navigation line of a paged result. It must not count as a photo, so the count
    // stays 2.
    page += "<p><a href=\"?part=2\">další stránka (1001–2000 z 1500)</a></p>";
    const QList<ResultPhoto> photos = appqt::PhotosOfPage(page, kBase);
    QCOMPARE(photos.size(), 2);
    QCOMPARE(photos[0].picname, QString("f1&2"));
    QCOMPARE(photos[0].action, QString("Šumava"));
    QCOMPARE(photos[0].place, QString("Kamenný <most>"));
    QCOMPARE(photos[0].picture.scheme(), QString("fotocd"));
    QCOMPARE(photos[0].picture.path(QUrl::FullyDecoded), QString("/data/Šumava/f1&2.jpg"));
    QCOMPARE(photos[0].thumbnail.path(QUrl::FullyDecoded), QString("/data/Šumava/male/f1&2.jpg"));
    // A non-local picture lands under the web base, with the action appearing as two path segments
    // before the file name.
    QCOMPARE(photos[1].picture, QUrl("http://web/akce/rallye/rallye/f3.jpg"));
    QCOMPARE(photos[1].place, QString("Start"));
    const std::string_view head = app::PageWriter::Head();
    QVERIFY(appqt::PhotosOfPage(QByteArray(head.data(), static_cast<qsizetype>(head.size())), kBase)
                .isEmpty());
    // A tag cut off in the middle yields no photo.
    QVERIFY(appqt::PhotosOfPage("<A HREF=\"x", kBase).isEmpty());  // cut short
  }

  void names_data() {
    QTest::addColumn<QString>("picname");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    // The title joins the non-empty texts with " – ". The file name is the action, a dash and the
    // picname, plus the picture's extension.
    QTest::newRow("ordinary") << "f0012"
                              << "Šumava"
                              << "Kamenný most"
                              << "/d/Šumava/f0012.jpg"
                              << "f0012 – Šumava – Kamenný most"
                              << "Šumava-f0012.jpg";
    // Blanks are trimmed and an empty place drops out of the title. The extension keeps its case
    // from the picture path (.JPG), not from the picname.
    QTest::newRow("blanks and no place") << " f1 "
                                         << "rallye "
                                         << ""
                                         << "/d/rallye/f1.JPG"
                                         << "f1 – rallye"
                                         << "rallye-f1.JPG";
    // Slash and backslash stay in the title but become underscores in the file name. So "..\x"
    // gives ".._x" and "a/b" gives "a_b".
    QTest::newRow("separators stay inside the name") << "a/b"
                                                     << "..\\x"
                                                     << "P"
                                                     << "/d/x/a%2Fb.jpg"
                                                     << "a/b – ..\\x – P"
                                                     << ".._x-a_b.jpg";
    // Without an action the file name has no leading dash, and the title is the picname alone.
    QTest::newRow("no event") << "f9"
                              << ""
                              << ""
                              << "/d/f9.png"
                              << "f9"
                              << "f9.png";
  }

  void names() {
    QFETCH(QString, picname);
    QFETCH(QString, action);
    QFETCH(QString, place);
    QFETCH(QString, picture);
    QFETCH(QString, title);
    QFETCH(QString, file);
    // The thumbnail is left empty, because names and titles come only from the texts and the
    // picture path.
    ResultPhoto photo{picname, action, place, QUrl("fotocd://local" + picture), {}};
    QCOMPARE(appqt::PictureTitle(photo), title);
    QCOMPARE(appqt::SaveFileName(photo), file);
  }

  void long_names_are_cut() {
    // 300 × U+010D is 600 bytes in UTF-8, so the name has to be cut to 255 bytes. The cut keeps
    // the "akce-" prefix and the ".jpg" ending.
    ResultPhoto photo{QString(300, QChar(0x010D)), "akce", "", QUrl("fotocd://local/d/x.jpg"), {}};
    const QString name = appqt::SaveFileName(photo);
    QVERIFY(name.toUtf8().size() <= 255);
    QVERIFY(name.startsWith("akce-č"));
    QVERIFY(name.endsWith(".jpg"));
  }

  void steps() {
    // Each case is (from, count, step, expected). Stepping past either end stays put, as 2→2 for
    // next and 0→0 for previous show. An empty result gives -1, and the last of one photo is 0.
    const std::tuple<int, int, Step, int> cases[] = {
        {0, 3, Step::kNext, 1},     {2, 3, Step::kNext, 2},  {0, 3, Step::kPrevious, 0},
        {2, 3, Step::kPrevious, 1}, {1, 3, Step::kFirst, 0}, {1, 3, Step::kLast, 2},
        {0, 0, Step::kNext, -1},    {0, 1, Step::kLast, 0},
    };
    for (const auto& [from, count, step, to] : cases)
      QCOMPARE(appqt::StepTo(from, count, step), to);
  }

  void sizes() {
    // The frame is 90% of the available area, centred, with fractions dropped. For 1280×1024 at x
    // 1920: 1152×921.6 becomes 921, x = 1920+64 = 1984, and y = (1024−921)/2 = 51.5 becomes 51.
    const std::pair<QRect, QRect> screens[] = {
        {{0, 0, 800, 600}, {40, 30, 720, 540}},
        {{1920, 0, 1280, 1024}, {1984, 51, 1152, 921}},
        {{0, 24, 1024, 744}, {51, 61, 921, 669}},
    };
    for (const auto& [available, frame] : screens)
      QCOMPARE(appqt::PictureWindowGeometry(available), frame);
    // The aspect ratio is kept and the picture is never enlarged. For 4000×3000 in 800×800 the
    // factor is 0.2, giving 800×600. For 801×10 the height 10×800/801 ≈ 9.99 comes out as 10.
    const std::tuple<QSize, QSize, QSize> fits[] = {
        {{4000, 3000}, {800, 800}, {800, 600}},
        {{3000, 4000}, {800, 800}, {600, 800}},
        {{400, 300}, {800, 800}, {400, 300}},  // never scaled up
        {{801, 10}, {800, 800}, {800, 10}},
    };
    for (const auto& [picture, area, fitted] : fits)
      QCOMPARE(appqt::FittedSize(picture, area), fitted);
  }

  // Parts are read on demand; the index of a picture is found in its part.
  void result_in_parts() {
    // Counts the loader calls, to show which parts were read.
    int asked = 0;
    auto result = ResultPhotos(
        [&](int part) {
          ++asked;
          QList<Block> blocks;
          // Parts 1 and 2 hold two photos each and part 3 holds one, so the photos are p0…p4 at
          // indices 0…4 with a part size of 2.
          for (int i = 0; i < (part < 3 ? 2 : 1); ++i)
            blocks.push_back({QString("p%1").arg((part - 1) * 2 + i), "a", "b", true});
          return part <= 3 ? PageOf(blocks, "/d/", "http://w/") : QByteArray();
        },
        5, 2, kBase);
    // At(4) reads part 3 and At(0) reads part 1. At(1) then reuses part 1, which is why asked ends
    // at 2.
    QCOMPARE(result.At(4)->picname, QString("p4"));
    QCOMPARE(result.At(0)->picname, QString("p0"));
    QCOMPARE(result.At(1)->picname, QString("p1"));
    QCOMPARE(asked, 2);
    // An index outside 0…count−1 gives no photo.
    QVERIFY(!result.At(5));
    QVERIFY(!result.At(-1));
    // The thumbnail of p3 is found in part 2 at index (2−1)×2+1 = 3. Only the given part is
    // searched, so the same photo sought in part 1 gives -1.
    QCOMPARE(result.IndexOf(QUrl("fotocd://local/d/a/male/p3.jpg"), 2), 3);
    QCOMPARE(result.IndexOf(QUrl("fotocd://local/d/a/p3.jpg"), 1), -1);
  }

  // The window: 90% of its screen, the keys through a result of three
  // photos, the fitted picture and its zoom, a missing picture's text.
  void window_keys_and_zoom() {
    // The window opens on index 0, with no parent, and geometry is already set before show().
    auto window = std::make_unique<PictureWindow>(ThreePhotos(), 0, root_, nullptr);
    QCOMPARE(window->geometry(),
             appqt::PictureWindowGeometry(window->screen()->availableGeometry()));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), QString("f0012 – Šumava – Kamenný most"));
    // Picture() is the full-size image as read, not the scaled one on screen.
    QCOMPARE(window->Picture().size(), QSize(2000, 1500));
    QVERIFY(window->Fitted());
    QVERIFY(window->Scale() < 1.0);
    QVERIFY(window->ShownSize().width() <= window->width());
    // The previous button is disabled at the first photo.
    QVERIFY(!window->PreviousButton()->isEnabled());

    // Key 0 switches between fitted and 100%, so from fitted it goes to 1.0.
    QTest::keyClick(window.get(), Qt::Key_0);  // 100%
    QCOMPARE(window->Scale(), 1.0);
    QVERIFY(!window->Fitted());
    // Plus multiplies the scale by 1.25. Minus divides by it: 1.25 → 1.0 → 0.8.
    QTest::keyClick(window.get(), Qt::Key_Plus);
    QCOMPARE(window->Scale(), 1.25);
    QTest::keyClick(window.get(), Qt::Key_Minus);
    QTest::keyClick(window.get(), Qt::Key_Minus);
    QCOMPARE(window->Scale(), 0.8);
    // From 0.8 the first 0 goes to 100% and the second returns to fitted.
    QTest::keyClick(window.get(), Qt::Key_0);
    QTest::keyClick(window.get(), Qt::Key_0);  // and back to fitted
    QVERIFY(window->Fitted());

    // Each step gives the key, the expected index and title, and the picture path relative to
    // disc_. A Right at the last photo stays on index 2.
    const struct {
      Qt::Key key;
      int index;
      QString title, file;
    } steps[] = {
        {Qt::Key_Right, 1, "f0013 – Šumava – Les", "/Šumava/f0013.jpg"},
        {Qt::Key_Right, 2, "f0014 – rallye – Cíl", "/rallye/f0014.jpg"},
        {Qt::Key_Right, 2, "f0014 – rallye – Cíl", "/rallye/f0014.jpg"},
        {Qt::Key_Home, 0, "f0012 – Šumava – Kamenný most", "/Šumava/f0012.jpg"},
        {Qt::Key_End, 2, "f0014 – rallye – Cíl", "/rallye/f0014.jpg"},
        {Qt::Key_Left, 1, "f0013 – Šumava – Les", "/Šumava/f0013.jpg"},
    };
    for (const auto& s : steps) {
      QTest::keyClick(window.get(), s.key);
      QCOMPARE(window->Index(), s.index);
      QCOMPARE(window->windowTitle(), s.title);
      QCOMPARE(window->Address().path(QUrl::FullyDecoded), disc_ + s.file);
    }
    // A small picture is shown as it is.
    QCOMPARE(window->Scale(), 1.0);
    // f0013 (300×200) fits the window, so it is shown unscaled.
    QCOMPARE(window->ShownSize(), QSize(300, 200));
    // The buttons step as the keys do.
    QTest::mouseClick(window->NextButton(), Qt::LeftButton);
    QCOMPARE(window->Index(), 2);
    QVERIFY(window->Picture().isNull());
    // f0014 has no picture, so Picture() is null and the message names the missing file.
    QVERIFY2(window->Message().contains("chybí"), qPrintable(window->Message()));
    QVERIFY(window->Message().contains("f0014.jpg"));
    QVERIFY(!window->NextButton()->isEnabled());

    QTest::keyClick(window.get(), Qt::Key_F11);
    QVERIFY(window->isFullScreen());
    QTest::keyClick(window.get(), Qt::Key_F11);
    QVERIFY(!window->isFullScreen());
    // Ownership passes to the window itself. Escape then closes it, and the QPointer turning null
    // shows it deleted itself, with no unique_ptr left to delete it twice.
    QPointer<PictureWindow> alive(window.release());
    QTest::keyClick(alive.data(), Qt::Key_Escape);
    QTRY_VERIFY(alive.isNull());  // closed and gone
  }

  // A photo whose picture is on the web shows from there; an unreachable
  // one gives a text.
  void web_fallback() {
    // The served body is the red 300×200 picture, so its size identifies what arrived.
    const QByteArray jpeg = ReadAll(disc_ + "/Šumava/f0013.jpg");
    PictureServer server(jpeg);
    // Listens on a free port of localhost, and the base address then carries that port.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString base = QString("http://127.0.0.1:%1/akce/").arg(server.serverPort());
    const QByteArray page = PageOf({{"w1", "rallye", "Les", false}, {"w2", "rallye", "Les", false}},
                                   disc_ + "/", base.toStdString());
    auto photos = std::make_shared<ResultPhotos>([page](int) { return page; }, 2, 1000, kBase);
    PictureWindow window(photos, 0, root_, nullptr);
    // The web picture loads asynchronously, so the test waits for photoShown before checking.
    QSignalSpy shown(&window, &PictureWindow::photoShown);
    window.show();
    QVERIFY(shown.wait(20000));
    QCOMPARE(window.Address(), QUrl(base + "rallye/rallye/w1.jpg"));
    QCOMPARE(window.Picture().size(), QSize(300, 200));
    // The second result points at port 9, where the download is expected to fail.
    server.close();
    auto unreachable = std::make_shared<ResultPhotos>(
        [page = PageOf({{"w3", "rallye", "Les", false}}, disc_ + "/", "http://127.0.0.1:9/")](int) {
          return page;
        },
        1, 1000, kBase);
    PictureWindow failing(unreachable, 0, root_, nullptr);
    // This window is never shown, yet photoShown arrives, so its loading does not wait for show().
    QSignalSpy failed(&failing, &PictureWindow::photoShown);
    QVERIFY(failed.wait(20000));
    QVERIFY(failing.Picture().isNull());
    QVERIFY2(failing.Message().contains("nepodařilo stáhnout"), qPrintable(failing.Message()));
  }

  // Copies byte for byte under their names; nothing overwritten without
  // the user's word; a refused folder and a missing picture name the file
  // and leave nothing behind.
  void saving() {
    auto photos = ThreePhotos();
    const QString out = tmp_.path() + "/out";
    QVERIFY(QDir().mkpath(out));
    const ResultPhoto first = *photos->At(0);
    // Empty hooks: the photo is copied byte for byte to out/Šumava-f0012.jpg.
    appqt::SaveReport r = appqt::SavePhoto(first, out, root_, {});
    QVERIFY2(r.Ok(), qPrintable(r.error));
    QCOMPARE(r.saved, 1);
    const QString target = out + "/Šumava-f0012.jpg";
    QCOMPARE(ReadAll(target), ReadAll(disc_ + "/Šumava/f0012.jpg"));

    // Present already: kept unless the answer is yes.
    QVERIFY(WriteFile(target, "mine"));
    QStringList asked;
    appqt::SaveHooks no;
    // Records each path asked about and refuses the overwrite.
    no.ask = [&](const QString& t) {
      asked << t;
      return Overwrite::kNo;
    };
    r = appqt::SavePhoto(first, out, root_, no);
    // The question names the full target path, once.
    QCOMPARE(asked, QStringList{target});
    QCOMPARE(r.saved, 0);
    QCOMPARE(r.skipped, 1);
    QCOMPARE(ReadAll(target), QByteArray("mine"));
    // With no ask hook, an existing file is kept and counted as skipped.
    QCOMPARE(appqt::SavePhoto(first, out, root_, {}).skipped, 1);  // no question, no overwrite
    appqt::SaveHooks yes;
    yes.ask = [](const QString&) { return Overwrite::kYes; };
    // A yes answer overwrites the file with the picture again.
    QCOMPARE(appqt::SavePhoto(first, out, root_, yes).saved, 1);
    QCOMPARE(ReadAll(target), ReadAll(disc_ + "/Šumava/f0012.jpg"));

    // The whole result: the third picture is missing, so the saving stops
    // there, naming it, after the first two.
    const QString all = tmp_.path() + "/all";
    QVERIFY(QDir().mkpath(all));
    std::vector<int> progress;
    appqt::SaveHooks hooks;
    // Called with the number already done before each photo, including the third one that fails.
    // Returning true lets the saving go on.
    hooks.progress = [&](int done, int) {
      progress.push_back(done);
      return true;
    };
    r = appqt::SaveAllPhotos(*photos, all, root_, hooks);
    QCOMPARE(r.saved, 2);
    QVERIFY(!r.Ok());
    // failed_file is the source picture that is missing.
    QVERIFY2(r.failed_file.endsWith("/rallye/f0014.jpg"), qPrintable(r.failed_file));
    QCOMPARE(progress, (std::vector<int>{0, 1, 2}));
    // Hidden entries are listed as well, so a leftover partial or temporary file would show up
    // here.
    QCOMPARE(QDir(all).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"Šumava-f0012.jpg", "Šumava-f0013.jpg"}));
    QCOMPARE(ReadAll(all + "/Šumava-f0013.jpg"), ReadAll(disc_ + "/Šumava/f0013.jpg"));
    QVERIFY(appqt::SaveSummary(r, all).contains("f0014.jpg"));
    QVERIFY(appqt::SaveSummary(r, all).endsWith("uloženy 2 fotky do " + all));

    // A folder that cannot be written: a file stands in its way (and, for
    // a user without root's rights, a folder without write permission).
    QVERIFY(WriteFile(tmp_.path() + "/plain", "x"));
    // "plain" is a file, so the folder "sub" cannot be created beneath it. The report names the
    // target file and nothing is created.
    r = appqt::SavePhoto(first, tmp_.path() + "/plain/sub", root_, {});
    QVERIFY(!r.Ok());
    QVERIFY(r.failed_file.endsWith("Šumava-f0012.jpg"));
    QVERIFY(!QFileInfo::exists(tmp_.path() + "/plain/sub"));
    // The permission check is skipped when running as root.
    if (geteuid() != 0) {
      const QString locked = tmp_.path() + "/locked";
      QVERIFY(QDir().mkpath(locked));
      // Read and execute only, so creating a file in the folder is refused.
      QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
      r = appqt::SavePhoto(first, locked, root_, {});
      QVERIFY(!r.Ok());
      QVERIFY(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
      // Write permission is restored so the temporary folder can be removed.
      QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }

  // "Uložit vše…" in the window: the folder asked for (the pictures folder
  // offered first), the summary told.
  void save_all_from_window() {
    // Dialogs() is shared by every window, so its hooks are saved here and put back after the
    // window is gone.
    appqt::SaveDialogs saved = appqt::Dialogs();
    const QString out = tmp_.path() + "/window-all";
    QVERIFY(QDir().mkpath(out));
    QStringList offered, told;
    // Records each folder offered as the starting point and always chooses out.
    appqt::Dialogs().choose_folder = [&](QWidget*, const QString& start) {
      offered << start;
      return out;
    };
    appqt::Dialogs().inform = [&](QWidget*, const QString& text, bool) { told << text; };
    appqt::Dialogs().ask_overwrite = [](QWidget*, const QString&, bool) { return Overwrite::kNo; };
    // Created only for this slot, so that all three photos save. It is removed again right after
    // the window closes.
    QVERIFY(WritePicture(disc_ + "/rallye/f0014.jpg", 50, 40));
    {
      // The window starts on the second photo, f0013.
      PictureWindow window(ThreePhotos(), 1, root_, nullptr);
      window.show();
      // Saving everything writes three files and reports it in the first message.
      QTest::mouseClick(window.SaveAllButton(), Qt::LeftButton);
      // Ctrl+S saves the shown photo into the same folder. Its file exists and ask_overwrite says
      // no, so the second message reports one kept file.
      QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);  // the photo shown, again: kept
    }
    QFile::remove(disc_ + "/rallye/f0014.jpg");
    appqt::Dialogs() = saved;
    QCOMPARE(offered.size(), 2);
    // The second question starts from the folder chosen the first time.
    QCOMPARE(offered.last(), out);  // the folder chosen last
    QCOMPARE(told.size(), 2);
    QCOMPARE(told[0], "uloženy 3 fotky do " + out);
    QVERIFY2(told[1].contains("ponecháno 1"), qPrintable(told[1]));
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
  }
};

// Runs every private slot of the test object. It returns 0 when no test failed.
int RunPictureWindowTests(int argc, char** argv) {
  PictureWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "picture_window_test.moc"
