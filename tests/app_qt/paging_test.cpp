// A result of more than a thousand photos in the window: the first part is
// the page of its first thousand photos followed by a navigation line, the
// link loads the next part through the page scheme, the status counts the
// whole search, and the picture window steps across the parts.
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/qt/main_window.h"
#include "app/qt/page_scheme.h"
#include "app/qt/page_view.h"
#include "app/qt/picture_window.h"
#include "app/qt/ui_hooks_qt.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "qt_helpers.h"

using namespace qtest_helpers;

namespace {

constexpr int kPhotos = 1205;
const char kBlockStart[] = "<table width=\"100%\" border=\"1\"";

class NoVolumes : public app::VolumeList {
 public:
  std::vector<app::Volume> Volumes() override { return {}; }
};

QStringList Captions(QWebEnginePage* page) {
  return RunJs(page,
               "Array.from(document.querySelectorAll('a[target=_blank]')).map(a => a.textContent)")
      .toStringList();
}

}  // namespace

class PagingTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir tmp_;
  QString disc_, old_cwd_;
  std::unique_ptr<tz::EngineSession> session_;
  appqt::QtUi ui_;
  NoVolumes volumes_;

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    session_ = StartEngine(&ui_, tmp_.path(), &old_cwd_);
    QVERIFY(session_);
    disc_ = tmp_.path() + "/disc";
    QByteArray fotky = "picname,action,place,nums\n";
    for (int i = 0; i < kPhotos; ++i)
      fotky += QString("p%1,rallye,Start,3\n").arg(i, 4, 10, QChar('0')).toUtf8();
    QVERIFY(ImportEvent(
        disc_, "c,prijm,jmeno,prezd,mesto,trid,typvozu\n3,Novák,Jan,,Brno,A7,Fiat\n", fotky));
    // Thumbnails and pictures as links to one small file each (links stay
    // inside the data folder, as the page scheme wants them).
    const QString thumb = disc_ + "/shared/thumb.jpg", big = disc_ + "/shared/big.jpg";
    QVERIFY(WritePicture(thumb));
    QVERIFY(WritePicture(big, 400, 300));
    QVERIFY(QDir().mkpath(disc_ + "/rallye/male"));
    for (int i = 0; i < kPhotos; ++i) {
      const QString name = QString("p%1.jpg").arg(i, 4, 10, QChar('0'));
      QVERIFY(QFile::link(thumb, disc_ + "/rallye/male/" + name));
      QVERIFY(QFile::link(big, disc_ + "/rallye/" + name));
    }
  }

  void cleanupTestCase() {
    plat::SetUi(nullptr);
    session_.reset();
    QDir::setCurrent(old_cwd_);
  }

  void parts() {
    // The whole page as the command line writes it: the reference for the
    // first part's blocks.
    QProcess fotocd;
    fotocd.start(FOTOCD_BIN, {"search", "--data", disc_});
    QVERIFY(fotocd.waitForFinished(120000));
    QCOMPARE(fotocd.exitCode(), 0);
    const QByteArray whole = fotocd.readAllStandardOutput();
    qsizetype at = whole.indexOf(kBlockStart);
    for (int i = 0; i < 1000 && at >= 0; ++i) at = whole.indexOf(kBlockStart, at + 1);
    QVERIFY(at > 0);
    const QByteArray first_thousand = whole.left(at);

    appqt::Form1 form(volumes_);
    form.Logic().SetDataFolder(disc_.toStdString());
    QSignalSpy shown(&form, &appqt::Form1::formShown);
    form.show();
    QVERIFY(shown.wait(60000));
    QSignalSpy loaded(form.WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseClick(form.Hledej, Qt::LeftButton);
    QVERIFY(WaitLoaded(loaded));
    QCOMPARE(form.StatusText(), QString("nalezeno: %1").arg(kPhotos));

    const QByteArray part1 = form.Scheme().PageBytes();
    QVERIFY(part1.startsWith(first_thousand));
    const QByteArray navigation = part1.mid(first_thousand.size());
    QVERIFY2(!navigation.contains(kBlockStart) && navigation.contains("href=\"?part=2\""),
             navigation.constData());
    QWebEnginePage* page = form.WebBrowser1->page();
    QStringList captions = Captions(page);
    QCOMPARE(captions.size(), 1000);
    QCOMPARE(captions.front(), QString("p0000"));

    // The link to the next part, as a click would follow it.
    RunJs(page, "document.querySelector('a[href=\"?part=2\"]').click()");
    QVERIFY(WaitLoaded(loaded));
    QCOMPARE(appqt::PageScheme::PartOf(form.WebBrowser1->url()), 2);
    captions = Captions(page);
    QCOMPARE(captions.size(), kPhotos - 1000);
    QCOMPARE(captions.front(), QString("p1000"));
    QCOMPARE(
        RunJs(page,
              "Array.from(document.images).filter(i => i.complete && i.naturalWidth == 120).length")
            .toInt(),
        kPhotos - 1000);
    QCOMPARE(form.StatusText(), QString("nalezeno: %1").arg(kPhotos));

    // A picture of the second part: its place in the whole result, and
    // the steps across the parts.
    const QUrl link(
        RunJs(page, "document.querySelectorAll('a[target=_blank]')[0].href").toString());
    appqt::PictureWindow* window = form.OpenPicture(link);
    QCOMPARE(window->Index(), 1000);
    QCOMPARE(window->Count(), kPhotos);
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(window->windowTitle(), QString("p0999 – rallye – Start"));
    QTest::keyClick(window, Qt::Key_End);
    QCOMPARE(window->windowTitle(), QString("p1204 – rallye – Start"));
    QCOMPARE(window->Picture().width(), 400);
    QTest::keyClick(window, Qt::Key_Home);
    QCOMPARE(window->Index(), 0);

    // Back to the first part.
    RunJs(page, "document.querySelector('a[href=\"?part=1\"]').click()");
    QVERIFY(WaitLoaded(loaded));
    QCOMPARE(Captions(page).size(), 1000);
  }
};

int RunPagingTests(int argc, char** argv) {
  PagingTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "paging_test.moc"
