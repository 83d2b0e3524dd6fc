// The main window on a small event written by the test: its composition,
// searches through the button read back from the browser area, the picture
// window, the progress window of an index build, the message boxes of a
// missing data disc, and the window saved by --screenshot.
#include "app/qt/main_window.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "app/qt/msg_window.h"
#include "app/qt/page_view.h"
#include "app/qt/picture_window.h"
#include "app/qt/ui_hooks_qt.h"
#include "app/qt/save_dialogs.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "qt_helpers.h"

using app::ListId;
using appqt::Form1;
using namespace qtest_helpers;

namespace {

const char kWebBase[] = "http://127.0.0.1:9/tarvo/akce/";  // refused at once
const char kNote[] = "  (nenalezené obrázky přesměrovávám na web..)";

const char kZavCsv[] =
    "c,prijm,jmeno,prezd,mesto,trid,typvozu\n"
    "3,Novák,Jan,Petr Kos,Brno,A7,Fiat Uno\n"
    "7,Svoboda,Tomáš,Eva Malá,Zlín,N4,Škoda Felicia\n"
    "12,Černý,Ivo,Jiří Bílý,Ostrava,A7,BMW M3\n"
    "1234,Malý,Petr,Jan Dub,Kolín,A7,Lada Niva\n";  // no photo: "12" must not reach it
const char kFotkyCsv[] =
    "picname,action,place,nums\n"
    "f1,rallye,Start,3\n"
    "f2,Šumava,Les,'3,7'\n"
    "f3,rallye,Start,12\n"  // no thumbnail
    "f4,rallye,Cíl Kamenný most,7\n";

class FixedVolumes : public app::VolumeList {
 public:
  std::vector<app::Volume> Volumes() override { return volumes; }
  std::vector<app::Volume> volumes;
};

// Records the progress windows at every processing of pending events.
class WatchingUi : public appqt::QtUi {
 public:
  struct Seen {
    QString text;
    QRect geometry, text_geometry;
    bool visible;
  };
  void ProcessMessages() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<appqt::MsgWindow*>(w))
        seen.push_back(
            {m->TextPanel()->text(), m->geometry(), m->TextPanel()->geometry(), m->isVisible()});
    appqt::QtUi::ProcessMessages();
  }
  std::vector<Seen> seen;
};

int MsgWindowsAlive() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    n += qobject_cast<appqt::MsgWindow*>(w) != nullptr;
  return n;
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir tmp_;
  QString disc_;
  QString old_cwd_;
  std::unique_ptr<tz::EngineSession> session_;
  WatchingUi ui_;
  FixedVolumes disc_volumes_;  // the disc, labelled fotocd

  std::unique_ptr<Form1> NewForm(FixedVolumes& volumes) {
    app::Form1Settings settings;
    settings.web_base = kWebBase;
    return std::make_unique<Form1>(volumes, settings);
  }
  // Shows the form and waits until FormShow has run.
  static bool ShowAndWait(Form1& form) {
    QSignalSpy shown(&form, &Form1::formShown);
    form.show();
    return shown.wait(60000);
  }
  static void Choose(QComboBox* list, const QString& entry) {
    const int i = list->findText(entry);
    if (i >= 0) {
      list->setCurrentIndex(i);
    } else {
      list->setEditText(entry);  // typed, as a user would
    }
  }
  // Presses "Hledej !" and waits for the page with its pictures.
  static bool Search(Form1& form) {
    QSignalSpy loaded(form.WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseClick(form.Hledej, Qt::LeftButton);
    return WaitLoaded(loaded);
  }
  static QStringList Strings(const QVariant& v) { return v.toStringList(); }
  // A window on the disc after a search of one start number.
  bool ShowDiscAndSearch(std::unique_ptr<Form1>* form, const QString& number) {
    *form = NewForm(disc_volumes_);
    if (!ShowAndWait(**form)) return false;
    Choose((*form)->startc, number);
    return Search(**form);
  }

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    session_ = StartEngine(&ui_, tmp_.path(), &old_cwd_);
    QVERIFY(session_);
    // The event's tables, written through the window's own import.
    disc_ = tmp_.path() + "/disc";
    QVERIFY(ImportEvent(disc_, kZavCsv, kFotkyCsv));
    // Pictures as a disc written elsewhere may spell them.
    QVERIFY(WritePicture(disc_ + "/rallye/male/f1.jpg"));
    QVERIFY(WritePicture(disc_ + "/rallye/f1.jpg", 400, 300));
    QVERIFY(WritePicture(disc_ + "/Šumava/MALE/F2.JPG"));
    QVERIFY(WritePicture(disc_ + "/Šumava/f2.jpg", 400, 300));
    QVERIFY(WritePicture(disc_ + "/rallye/f3.jpg", 400, 300));
    QVERIFY(WritePicture(disc_ + "/rallye/male/f4.jpg"));
    QVERIFY(WritePicture(disc_ + "/rallye/f4.jpg", 400, 300));
    disc_volumes_.volumes = {{disc_.toStdString(), "fotocd"}};
  }

  void cleanupTestCase() {
    plat::SetUi(nullptr);
    session_.reset();
    QDir::setCurrent(old_cwd_);
  }

  void composition() {
    FixedVolumes volumes;
    auto form = NewForm(volumes);
    QCOMPARE(form->windowTitle().toUtf8(),
             QByteArray("  ONLINE TALVERON  - ultra rychlé prohledávání ...                        "
                        "     v2.00"));
    QCOMPARE(form->geometry(), QRect(-4, -4, 800, 551));
    struct Expect {
      QWidget* widget;
      QRect rect;
      bool visible;
    };
    const Expect expected[] = {
        {form->WebBrowser1, {0, 49, 800, 483}, true},
        {form->StatusBar, {0, 532, 800, 19}, true},
        {form->Memo, {-1, 155, 386, 46}, false},
        {form->Panel1, {0, 0, 800, 49}, true},
        {form->SpeedButton1, {768, 8, 23, 22}, false},
        {form->startc, {8, 20, 145, 21}, true},
        {form->typvozu, {160, 20, 73, 21}, true},
        {form->misto, {240, 20, 73, 21}, true},
        {form->Hledej, {329, 11, 73, 30}, true},
        {form->DriveComboBox1, {96, 128, 129, 19}, false},
    };
    for (const Expect& e : expected) {
      QCOMPARE(e.widget->geometry(), e.rect);
      QCOMPARE(e.widget->isVisibleTo(form.get()), e.visible);
    }
    // Labels stand where the form puts them and are at least as wide as
    // their text in the font the platform substituted.
    const std::tuple<QLabel*, QString, QPoint> labels[] = {{form->Label1, "start č.:", {8, 4}},
                                                           {form->Label2, "typ vozu:", {160, 4}},
                                                           {form->Label3, "místo:", {240, 4}}};
    for (const auto& [label, text, pos] : labels) {
      QCOMPARE(label->text(), text);
      QCOMPARE(label->pos(), pos);
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
    }
    QCOMPARE(form->Hledej->text(), QString("Hledej !"));
    QCOMPARE(form->Memo->toPlainText(), QString("Memo"));
    // Tab order: the browser, then the lists and the button.
    const QList<QWidget*> order = {form->WebBrowser1, form->startc, form->typvozu, form->misto,
                                   form->Hledej};
    for (int i = 0; i + 1 < order.size(); ++i) {
      QWidget* next = order[i]->nextInFocusChain();
      while (next != form.get() && !order.contains(next)) next = next->nextInFocusChain();
      QCOMPARE(next, order[i + 1]);
    }
    // Before FormShow: lists and status bar empty.
    for (ListId list : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) {
      QCOMPARE(form->ItemCount(list), 0);
      QCOMPARE(form->ItemIndex(list), -1);
      QCOMPARE(form->ItemText(list, -1), std::string());
    }
    QCOMPARE(form->StatusText(), QString());
  }

  // The first start on a disc without zav.MDX builds it behind the progress
  // window: shown, stepped 100 times, centred over the window, then gone.
  void progress_window() {
    QVERIFY(QFile::remove(disc_ + "/zav.MDX") || QFile::remove(disc_ + "/zav.mdx"));
    FixedVolumes volumes;
    volumes.volumes = {{(tmp_.path() + "/nothing").toStdString(), "data"},
                       {disc_.toStdString(), "FOTOCD"}};
    auto form = NewForm(volumes);
    ui_.seen.clear();
    QVERIFY(ShowAndWait(*form));
    QVERIFY(form->Logic().TablesOpen());
    QVERIFY(QFileInfo::exists(disc_ + "/zav.MDX") || QFileInfo::exists(disc_ + "/zav.mdx"));
    QCOMPARE(MsgWindowsAlive(), 0);

    // Every bar from 100 "|" down to none was on the screen, in order.
    std::vector<int> bars;
    for (const auto& s : ui_.seen) {
      QVERIFY(s.visible);
      if (bars.empty() || bars.back() != s.text.size())
        bars.push_back(static_cast<int>(s.text.size()));
    }
    std::vector<int> expected;
    for (int n = 100; n >= 0; --n) expected.push_back(n);
    QCOMPARE(bars, expected);
    // Laid out once for the widest bar: centred over the main window, the
    // text panel filling it, wide enough for the bar plus the margin.
    const WatchingUi::Seen& first = ui_.seen.front();
    const QRect outer = form->frameGeometry();
    for (const auto& s : ui_.seen) QCOMPARE(s.geometry, first.geometry);
    QCOMPARE(first.text_geometry, QRect(QPoint(0, 0), first.geometry.size()));
    QVERIFY(first.geometry.width() >=
            QFontMetrics(appqt::FormFont()).horizontalAdvance(QString(100, '|')) + 30 -
                2 * form->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    QVERIFY2(qAbs(first.geometry.center().x() - outer.center().x()) <= 2,
             qPrintable(QString("%1,%2 %3x%4 over %5,%6 %7x%8")
                            .arg(first.geometry.x())
                            .arg(first.geometry.y())
                            .arg(first.geometry.width())
                            .arg(first.geometry.height())
                            .arg(outer.x())
                            .arg(outer.y())
                            .arg(outer.width())
                            .arg(outer.height())));
  }

  void searches_data() {
    QTest::addColumn<QString>("number");  // a list entry, or typed text
    QTest::addColumn<QString>("klass");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QString>("status");
    const QString all = "všechny";
    QTest::newRow("everything") << all << all << all << QStringList{"f1", "f2", "f3", "f4"}
                                << QString("nalezeno: 4") + kNote;
    QTest::newRow("start number 7")
        << "   7 - Svoboda Tomáš" << all << all << QStringList{"f2", "f4"} << "nalezeno: 2";
    QTest::newRow("class N4") << all << "N4" << all << QStringList{"f2", "f4"} << "nalezeno: 2";
    QTest::newRow("class A7") << all << "A7" << all << QStringList{"f1", "f2", "f3"}
                              << QString("nalezeno: 3") + kNote;
    QTest::newRow("place Start") << all << all << "Start" << QStringList{"f1", "f3"}
                                 << QString("nalezeno: 2") + kNote;
    QTest::newRow("number and place")
        << "   3 - Novák Jan" << all << "Les" << QStringList{"f2"} << "nalezeno: 1";
    QTest::newRow("typed place in no list")
        << all << all << "Nikde" << QStringList{} << "nalezeno: 0  (místo Nikde není v seznamu)";
    QTest::newRow("nothing found")
        << "  12 - Černý Ivo" << all << "Les" << QStringList{} << "nalezeno: 0";
  }

  void searches() {
    QFETCH(QString, number);
    QFETCH(QString, klass);
    QFETCH(QString, place);
    QFETCH(QStringList, photos);
    QFETCH(QString, status);
    auto form = NewForm(disc_volumes_);
    QVERIFY(ShowAndWait(*form));
    QCOMPARE(form->startc->count(), 5);
    QCOMPARE(form->typvozu->count(), 3);
    QCOMPARE(form->misto->count(), 4);
    QCOMPARE(form->StatusText(), QString("cesta k datům: ") + disc_ + "/");

    Choose(form->startc, number);
    Choose(form->typvozu, klass);
    Choose(form->misto, place);
    QVERIFY(Search(*form));
    QCOMPARE(form->StatusText(), status);
    QWebEnginePage* page = form->WebBrowser1->page();
    QCOMPARE(
        Strings(RunJs(
            page,
            "Array.from(document.querySelectorAll('a[target=_blank]')).map(a => a.textContent)")),
        photos);
    // Local thumbnails arrived; a missing one is addressed on the web, link
    // and picture alike.
    const QVariantList widths = ImageWidths(page);
    const QStringList sources = Strings(RunJs(page, "Array.from(document.images).map(i => i.src)"));
    const QStringList links = Strings(
        RunJs(page, "Array.from(document.querySelectorAll('a[target=_blank]')).map(a => a.href)"));
    QCOMPARE(widths.size(), photos.size());
    for (int i = 0; i < photos.size(); ++i) {
      if (photos[i] == "f3") {
        QCOMPARE(sources[i], QString(kWebBase) + "rallye/rallye/male/f3.jpg");
        QCOMPARE(links[i], QString(kWebBase) + "rallye/rallye/f3.jpg");
      } else {
        QVERIFY2(widths[i].toInt() == 120, qPrintable(sources[i]));
        QVERIFY(sources[i].startsWith("fotocd://local/"));
      }
    }
  }

  // Crew lines, and a second search replacing the first page completely.
  void page_replaced() {
    std::unique_ptr<Form1> form;
    QVERIFY(ShowDiscAndSearch(&form, "   3 - Novák Jan"));
    QWebEnginePage* page = form->WebBrowser1->page();
    const QString text = RunJs(page, "document.body.innerText").toString();
    QVERIFY2(text.contains("3 - Jan Novák • Petr Kos • Brno • Fiat Uno •"), qPrintable(text));
    QVERIFY2(text.contains("7 - Tomáš Svoboda • Eva Malá • Zlín • Škoda Felicia •"),
             qPrintable(text));
    QCOMPARE(RunJs(page, "document.querySelectorAll('table[bgcolor=\"#336699\"]').length").toInt(),
             2);

    Choose(form->startc, "  12 - Černý Ivo");
    QVERIFY(Search(*form));
    QCOMPARE(RunJs(page, "document.querySelectorAll('table[bgcolor=\"#336699\"]').length").toInt(),
             1);
    QVERIFY(!RunJs(page, "document.body.innerText").toString().contains("Novák"));
    QCOMPARE(RunJs(page, "document.title").toString(), QString("SUPER TALVERON ! Vítejte .."));
  }

  // A click on a thumbnail opens the full-size picture in one window, on
  // that photo of the result.
  void picture_window() {
    std::unique_ptr<Form1> form;
    QVERIFY(ShowDiscAndSearch(&form, "   3 - Novák Jan"));
    QWebEnginePage* page = form->WebBrowser1->page();
    const QVariantList r = RunJs(page,
                                 "(() => { const b = document.images[0].getBoundingClientRect();"
                                 " return [b.left + b.width / 2, b.top + b.height / 2]; })()")
                               .toList();
    QCOMPARE(r.size(), 2);
    QSignalSpy opened(form.get(), &Form1::pictureWindowOpened);
    QWidget* target =
        form->WebBrowser1->focusProxy() ? form->WebBrowser1->focusProxy() : form->WebBrowser1;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(r[0].toInt(), r[1].toInt()));
    QVERIFY(opened.wait(20000));
    QCOMPARE(opened.size(), 1);
    auto* window = opened.at(0).at(0).value<appqt::PictureWindow*>();
    QVERIFY(window->isWindow());
    QVERIFY(window->isVisible());
    QVERIFY(window->Address().path().endsWith("/rallye/f1.jpg"));
    QCOMPARE(window->Picture().width(), 400);
    QCOMPARE(window->windowTitle(), QString("f1 – rallye – Start"));
    QCOMPARE(window->Index(), 0);
    QCOMPARE(window->Count(), 2);
    QTest::qWait(200);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(form->findChildren<appqt::PictureWindow*>().size(), 1);
    // The next photo of the result, in the same window.
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(window->windowTitle(), QString("f2 – Šumava – Les"));
    QVERIFY(window->Address().path().endsWith("/Šumava/f2.jpg"));
  }

  // The web view's save entry (its download request) saves a copy of the
  // photo as "Uložit…" does: named after event and picture, byte for byte.
  void save_from_context_menu() {
    std::unique_ptr<Form1> form;
    QVERIFY(ShowDiscAndSearch(&form, "   3 - Novák Jan"));
    const QString out = tmp_.path() + "/downloads";
    QVERIFY(QDir().mkpath(out));
    appqt::SaveDialogs saved = appqt::Dialogs();
    QStringList told;
    appqt::Dialogs().choose_folder = [&](QWidget*, const QString&) { return out; };
    appqt::Dialogs().inform = [&](QWidget*, const QString& text, bool) { told << text; };
    QSignalSpy done(form.get(), &Form1::downloadSaved);
    const QStringList links = Strings(
        RunJs(form->WebBrowser1->page(),
              "Array.from(document.querySelectorAll('a[target=_blank]')).map(a => a.href)"));
    QCOMPARE(links.size(), 2);
    // The thumbnail's "Save image" and the link's "Save link" alike.
    form->WebBrowser1->page()->download(QUrl(links[1]));
    QVERIFY(done.wait(20000));
    appqt::Dialogs() = saved;
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QFile copy(out + "/Šumava-f2.jpg"), original(disc_ + "/Šumava/f2.jpg");
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    QCOMPARE(told, QStringList{"uložena 1 fotka do " + out});
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);
  }

  // Typed texts: kept as typed (no completion writes into them) and
  // searched by the one rule of the lists; a text in no list finds nothing
  // and says which list.
  void typed_texts_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QString>("status");
    QTest::newRow("start number 12, not 1234")
        << int(ListId::kStartc) << "12" << QStringList{"f3"} << QString("nalezeno: 1") + kNote;
    QTest::newRow("class in other letter case")
        << int(ListId::kTypvozu) << "n4" << QStringList{"f2", "f4"} << "nalezeno: 2";
    QTest::newRow("place with a blank in front")
        << int(ListId::kMisto) << " Start" << QStringList{"f1", "f3"}
        << QString("nalezeno: 2") + kNote;
    QTest::newRow("start number in no list") << int(ListId::kStartc) << "999" << QStringList{}
                                             << "nalezeno: 0  (start č. 999 není v seznamu)";
  }

  void typed_texts() {
    QFETCH(int, list);
    QFETCH(QString, typed);
    QFETCH(QStringList, photos);
    QFETCH(QString, status);
    auto form = NewForm(disc_volumes_);
    QVERIFY(ShowAndWait(*form));
    QComboBox* box = form->List(static_cast<ListId>(list));
    box->setFocus();
    box->setCurrentIndex(-1);
    box->clearEditText();
    QTest::keyClicks(box->lineEdit(), typed);
    QCOMPARE(box->currentText(), typed);
    std::string ansi;
    QVERIFY(plat::Utf8ToAnsi(typed.toStdString(), &ansi));
    QCOMPARE(form->EditText(static_cast<ListId>(list)), ansi);
    QVERIFY(Search(*form));
    QCOMPARE(box->currentText(), typed);
    QCOMPARE(form->StatusText(), status);
    QCOMPARE(
        Strings(RunJs(
            form->WebBrowser1->page(),
            "Array.from(document.querySelectorAll('a[target=_blank]')).map(a => a.textContent)")),
        photos);
  }

  // Each list as wide as its longest entry (at most 260 pixels), the
  // panel's controls in their order, each drop-down wide enough; the
  // browser area and the status bar stay where they were.
  void list_widths() {
    auto form = NewForm(disc_volumes_);
    const QRect browser = form->WebBrowser1->geometry(), status = form->StatusBar->geometry();
    QVERIFY(ShowAndWait(*form));
    QComboBox* lists[] = {form->startc, form->typvozu, form->misto};
    QLabel* labels[] = {form->Label1, form->Label2, form->Label3};
    const int design[] = {145, 73, 73};
    for (int i = 0; i < 3; ++i) {
      QComboBox* box = lists[i];
      int longest = 0;
      for (int k = 0; k < box->count(); ++k)
        longest = std::max(longest, box->fontMetrics().horizontalAdvance(box->itemText(k)));
      QVERIFY2(box->lineEdit()->width() >= longest, qPrintable(QString("%1: edit %2 for %3")
                                                                   .arg(box->objectName())
                                                                   .arg(box->lineEdit()->width())
                                                                   .arg(longest)));
      QVERIFY(box->width() >= design[i] && box->width() <= 260);
      QVERIFY(box->view()->minimumWidth() >= longest);
      QCOMPARE(labels[i]->x(), box->x());
      if (i > 0) QVERIFY(box->x() > lists[i - 1]->geometry().right());
    }
    // The place list grew for "Cíl Kamenný most".
    QVERIFY(form->misto->width() > 73);
    QVERIFY(form->Hledej->x() > form->misto->geometry().right());
    QCOMPARE(form->WebBrowser1->geometry(), browser);
    QCOMPARE(form->StatusBar->geometry(), status);
    // The tab order through the panel is unchanged.
    const QList<QWidget*> order = {form->startc, form->typvozu, form->misto, form->Hledej};
    for (int i = 0; i + 1 < order.size(); ++i) {
      QWidget* next = order[i]->nextInFocusChain();
      while (next != form.get() && !order.contains(next)) next = next->nextInFocusChain();
      QCOMPARE(next, order[i + 1]);
    }
  }

  // No disc, and a disc without the photo table: the message boxes' texts.
  void messages_data() {
    QTest::addColumn<bool>("with_disc");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("no fotocd volume")
        << false << "CD-ROM s daty nenalezeno ! (musí se jmenovat fotocd..!)"
        << "";
    QTest::newRow("no photo table") << true << "Soubor fotek nenalezen! %1/fotky.dbf"
                                    << "cesta k datům: %1/";
  }

  void messages() {
    QFETCH(bool, with_disc);
    QFETCH(QString, message);
    QFETCH(QString, status);
    const QString empty_disc = tmp_.path() + "/empty";
    QVERIFY(QDir().mkpath(empty_disc));
    FixedVolumes volumes;
    volumes.volumes = {{(tmp_.path() + "/other").toStdString(), "mycd-fotocd"}};
    if (with_disc) volumes.volumes.push_back({empty_disc.toStdString(), "FOTOCD_2003"});
    auto form = NewForm(volumes);
    QStringList texts;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->accept();
      }
    });
    closer.start(20);
    QVERIFY(ShowAndWait(*form));
    QCOMPARE(texts, QStringList{message.arg(empty_disc)});
    QCOMPARE(form->StatusText(), status.arg(empty_disc));
    QVERIFY(!form->Logic().TablesOpen());
    QCOMPARE(form->startc->count(), 0);
  }

  // A racer table that is no table at all: the start refuses the disc with
  // one message naming the file (on standard error without a screen to
  // show it on), the window is still saved, and the program ends with 1,
  // as the command line does.
  void damaged_table() {
    const QString broken = tmp_.path() + "/broken";
    QVERIFY(QDir().mkpath(broken));
    QVERIFY(QFile::copy(disc_ + "/fotky.dbf", broken + "/fotky.dbf"));
    QVERIFY(WriteFile(broken + "/zav.dbf", "not a table, only some text standing in its place\n"));
    QProcess fotocd;
    fotocd.setWorkingDirectory(tmp_.path());
    fotocd.start(FOTOCD_BIN, {"--data", broken, "--screenshot", tmp_.path() + "/broken.png"});
    QVERIFY(fotocd.waitForFinished(120000));
    const QString err = QString::fromUtf8(fotocd.readAllStandardError());
    QCOMPARE(fotocd.exitStatus(), QProcess::NormalExit);
    QCOMPARE(fotocd.exitCode(), 1);
    QVERIFY2(err.contains(broken + "/zav.dbf"), qPrintable(err));
    QCOMPARE(err.count(broken + "/zav.dbf"), 1);
    QCOMPARE(QImage(tmp_.path() + "/broken.png").size(), QSize(800, 551));
  }

  // A damaged index at start: the window is still saved, and the program
  // ends with the engine's code (its low 8 bits) after one message.
  void screenshot_start_failure() {
    const QString broken = tmp_.path() + "/badindex";
    QVERIFY(QDir().mkpath(broken));
    for (const QString& name :
         QDir(disc_).entryList({"*.dbf", "*.DBF", "*.mdx", "*.MDX"}, QDir::Files))
      QVERIFY(QFile::copy(disc_ + "/" + name, broken + "/" + name));
    const QStringList mdx = QDir(broken).entryList({"*.mdx", "*.MDX"}, QDir::Files);
    QCOMPARE(mdx.size(), 1);
    QFile index(broken + "/" + mdx[0]);
    QVERIFY(index.open(QIODevice::ReadWrite));
    QByteArray noise(1024, 0);
    quint32 x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    QVERIFY(index.seek(544));
    QCOMPARE(index.write(noise), noise.size());
    index.close();
    const QString png = tmp_.path() + "/badindex.png";
    QProcess fotocd;
    fotocd.setWorkingDirectory(tmp_.path());
    fotocd.start(FOTOCD_BIN, {"--data", broken, "--screenshot", png});
    QVERIFY(fotocd.waitForFinished(120000));
    const QString err = QString::fromUtf8(fotocd.readAllStandardError());
    const QRegularExpressionMatch code = QRegularExpression("Error # (\\d+)").match(err);
    QVERIFY2(code.hasMatch(), qPrintable(err));
    QCOMPARE(err.count("Error # "), 1);
    QCOMPARE(fotocd.exitCode(), code.captured(1).toInt() & 0xFF);
    QVERIFY(fotocd.exitCode() != 0);
    QCOMPARE(QImage(png).size(), QSize(800, 551));
  }

  // The screenshot mode enters its texts as a user types them and presses
  // "Hledej !": the same rule as the window, the status on standard error.
  void screenshot_typed_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("status");
    QTest::newRow("start number 12")
        << QStringList{"--number", "12"} << QString("nalezeno: 1") + kNote;
    QTest::newRow("place in other case")
        << QStringList{"--place", "START"} << QString("nalezeno: 2") + kNote;
    QTest::newRow("class with blanks") << QStringList{"--class", " n4 "} << "nalezeno: 2";
    QTest::newRow("place in no list")
        << QStringList{"--place", "Nikde"} << "nalezeno: 0  (místo Nikde není v seznamu)";
  }

  void screenshot_typed() {
    QFETCH(QStringList, args);
    QFETCH(QString, status);
    QProcess fotocd;
    fotocd.setWorkingDirectory(tmp_.path());
    fotocd.start(FOTOCD_BIN, QStringList{"--data", disc_, "--screenshot",
                                         tmp_.path() + "/typed.png", "--web-base", kWebBase} +
                                 args);
    QVERIFY(fotocd.waitForFinished(120000));
    const QString err = QString::fromUtf8(fotocd.readAllStandardError());
    QVERIFY2(fotocd.exitCode() == 0, qPrintable(err));
    QCOMPARE(err.trimmed().split('\n').last(), status);
  }

  void screenshot_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("off-screen") << "offscreen";
    QTest::newRow("X server (Xvfb)") << "xcb";
  }

  // fotocd --screenshot: a PNG of the window's size whose browser area
  // shows the result page; off-screen, and on a real X server.
  void screenshot() {
    QFETCH(QString, platform);
    const QString png = tmp_.path() + "/window-" + platform + ".png";
    QProcess xvfb;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    if (platform == "xcb") {
      if (QStandardPaths::findExecutable("Xvfb").isEmpty()) QSKIP("no Xvfb");
      xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
      QVERIFY(xvfb.waitForReadyRead(20000));
      env.insert("DISPLAY", ":" + QString::fromLatin1(xvfb.readLine()).trimmed());
    }
    QProcess fotocd;
    fotocd.setProcessEnvironment(env);
    fotocd.setWorkingDirectory(tmp_.path());
    fotocd.start(FOTOCD_BIN,
                 {"--data", disc_, "--screenshot", png, "--number", "7", "--web-base", kWebBase});
    QVERIFY(fotocd.waitForFinished(120000));
    QVERIFY2(fotocd.exitCode() == 0, fotocd.readAllStandardError().constData());
    QImage shot(png);
    QCOMPARE(shot.size(), QSize(800, 551));
    // The photo blocks' blue, and more colours than a blank area has.
    const QImage browser = shot.copy(0, 49, 800, 483).convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    int blue = 0;
    for (int y = 0; y < browser.height(); y += 3)
      for (int x = 0; x < browser.width(); x += 3) {
        colours.insert(browser.pixel(x, y));
        blue += browser.pixel(x, y) == qRgb(0x33, 0x66, 0x99);
      }
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    QVERIFY(blue > 1000);
    if (xvfb.state() == QProcess::Running) {
      xvfb.terminate();
      xvfb.waitForFinished(5000);
    }
  }
};

int RunForm1Tests(int argc, char** argv) {
  Form1Test t;
  return QTest::qExec(&t, argc, argv);
}

#include "main_window_test.moc"
