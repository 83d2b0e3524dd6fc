// The page scheme: which picture requests are served and which refused,
// and the page and its pictures as the browser area receives them.
#include <unistd.h>

#include <QTemporaryDir>
#include <QWebEngineProfile>

#include "app/qt/page_scheme.h"
#include "app/qt/page_view.h"
#include "qt_helpers.h"

using appqt::PictureAnswer;
using namespace qtest_helpers;

class SchemeTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir tmp_;
  QString root_;  // the picture folder: tmp/data

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    root_ = tmp_.path() + "/data";
    QVERIFY(WritePicture(root_ + "/RZ1/male/f1.jpg"));
    QVERIFY(WritePicture(root_ + "/RZ1/f1.jpg", 400, 300));
    QVERIFY(WritePicture(root_ + "/Šumava/male/F2.JPG"));
    QVERIFY(WritePicture(root_ + "/RZ1/p3.png"));
    QVERIFY(WriteFile(root_ + "/notes.txt", "not a picture\n"));
    QVERIFY(WriteFile(root_ + "/RZ1/fake.jpg", "<html>not a picture</html>\n"));
    QVERIFY(WritePicture(tmp_.path() + "/outside/o.jpg"));
    QVERIFY(WritePicture(tmp_.path() + "/data2/d.jpg"));
    QVERIFY(QFile::link(tmp_.path() + "/outside/o.jpg", root_ + "/RZ1/out.jpg"));
    QVERIFY(QFile::link(tmp_.path() + "/outside", root_ + "/outdir"));
    QVERIFY(QFile::link(root_ + "/RZ1/male/f1.jpg", root_ + "/RZ1/in.jpg"));
    QVERIFY(QFile::link(tmp_.path() + "/missing.jpg", root_ + "/RZ1/dangling.jpg"));
  }

  void resolve_data() {
    QTest::addColumn<QString>("request");  // below the temporary folder
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");  // what is served, below the temporary folder

    const int file = PictureAnswer::kFile, refused = PictureAnswer::kRefused,
              missing = PictureAnswer::kNotFound;
    QTest::newRow("thumbnail") << "/data/RZ1/male/f1.jpg" << file << "/data/RZ1/male/f1.jpg";
    QTest::newRow("full-size picture") << "/data/RZ1/f1.jpg" << file << "/data/RZ1/f1.jpg";
    QTest::newRow("png") << "/data/RZ1/p3.png" << file << "/data/RZ1/p3.png";
    QTest::newRow("letter case") << "/data/rz1/MALE/F1.JPG" << file << "/data/RZ1/male/f1.jpg";
    QTest::newRow("Czech folder, other case")
        << "/data/ŠUMAVA/male/f2.jpg" << file << "/data/Šumava/male/F2.JPG";
    QTest::newRow("link inside") << "/data/RZ1/in.jpg" << file << "/data/RZ1/male/f1.jpg";
    QTest::newRow("missing") << "/data/RZ1/male/f9.jpg" << missing << "";
    QTest::newRow("missing folder") << "/data/RZ9/male/f1.jpg" << missing << "";
    QTest::newRow("dangling link") << "/data/RZ1/dangling.jpg" << missing << "";
    QTest::newRow("dot-dot out") << "/data/RZ1/../../outside/o.jpg" << refused << "";
    QTest::newRow("dot-dot inside") << "/data/RZ1/male/../f1.jpg" << refused << "";
    QTest::newRow("dot") << "/data/RZ1/./f1.jpg" << refused << "";
    QTest::newRow("empty component") << "/data/RZ1//f1.jpg" << refused << "";
    QTest::newRow("link out") << "/data/RZ1/out.jpg" << refused << "";
    QTest::newRow("folder link out") << "/data/outdir/o.jpg" << refused << "";
    QTest::newRow("not an image name") << "/data/notes.txt" << refused << "";
    QTest::newRow("image name, other content") << "/data/RZ1/fake.jpg" << refused << "";
    QTest::newRow("a folder") << "/data/RZ1/male" << refused << "";
    QTest::newRow("outside the folder") << "/outside/o.jpg" << refused << "";
    QTest::newRow("sibling with the same prefix") << "/data2/d.jpg" << refused << "";
    QTest::newRow("the folder itself") << "/data" << refused << "";
  }

  void resolve() {
    QFETCH(QString, request);
    QFETCH(int, kind);
    QFETCH(QString, file);
    for (const QString& root : {root_, root_ + "/"}) {
      PictureAnswer a = appqt::ResolvePicture(root, tmp_.path() + request);
      QCOMPARE(int(a.kind), kind);
      if (kind == PictureAnswer::kFile) {
        QCOMPARE(a.path, QFileInfo(tmp_.path() + file).canonicalFilePath());
        QCOMPARE(a.mime, QByteArray(file.endsWith(".png") ? "image/png" : "image/jpeg"));
      }
    }
  }

  // The page comes from memory in Windows-1250; pictures addressed relative
  // to the working folder and absolutely both arrive; refused ones do not.
  void page_and_pictures() {
    QProfileGuard guard;
    appqt::PageScheme scheme;
    guard.profile->installUrlSchemeHandler(appqt::kPageScheme, &scheme);
    appqt::PageView view(guard.profile, nullptr);
    view.resize(800, 483);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);

    const QString old_cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root_));
    scheme.SetPictureRoot({});  // the working folder
    QByteArray page =
        "<body>\x8A"
        "umava \xE8\xEDslo"              // "Šumava číslo" in Windows-1250
        "<img src=\"RZ1/male/f1.jpg\">"  // relative to the working folder
        "<img src=\"" +
        root_.toUtf8() +
        "/rz1/F1.jpg\">"                       // absolute, other case
        "<img src=\"\x8Aumava/male/f2.jpg\">"  // Czech folder name, in the page's code page
        "<img src=\"RZ1/out.jpg\">"            // a link out
        "<img src=\"../outside/o.jpg\">"       // outside the folder
        "<img src=\"notes.txt\">";             // not a picture
    view.setUrl(scheme.SetPage(page));
    QVERIFY(WaitLoaded(loaded));
    QDir::setCurrent(old_cwd);

    QCOMPARE(RunJs(view.page(), "document.characterSet").toString(), QString("windows-1250"));
    QCOMPARE(RunJs(view.page(), "document.body.textContent").toString(), QString("Šumava číslo"));
    QCOMPARE(ImageWidths(view.page()), (QVariantList{120, 400, 120, 0, 0, 0}));

    // A second page replaces the first completely; the first's address is
    // no longer served.
    const QUrl first = view.url();
    view.setUrl(scheme.SetPage("<body><p id=second>two</p></body>"));
    QVERIFY(WaitLoaded(loaded));
    QCOMPARE(RunJs(view.page(), "document.body.innerHTML").toString(),
             QString("<p id=\"second\">two</p>"));
    view.setUrl(first);
    QVERIFY(!WaitLoaded(loaded));
  }

 private:
  // Pages must go before their profile.
  struct QProfileGuard {
    QWebEngineProfile* profile = new QWebEngineProfile();
    ~QProfileGuard() { delete profile; }
  };
};

int RunSchemeTests(int argc, char** argv) {
  SchemeTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "scheme_test.moc"
