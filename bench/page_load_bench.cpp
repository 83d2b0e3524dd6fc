// The result page in the browser area: the time from the window's ShowPage
// to the page and all its thumbnails loaded, for pages of 1,000 and 10,000
// photo blocks, against the floor of loading the same bytes and the same
// pictures from a file:// address in the same view, in the same run.
// And the whole road of a search in the window ("Hledej !" until the first
// part and its thumbnails have loaded) for a search of 20,000 photos,
// against the same road for a search of 1,000 photos whose first part
// shows the same photos.
//
// The pictures are distinct 120x90 JPEG thumbnails written into a temporary
// folder, addressed as the search addresses them (data folder, event,
// "male", picture name).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/result_page.h"
#include "app/qt/main_window.h"
#include "app/qt/page_scheme.h"
#include "app/qt/page_view.h"
#include "app/qt/ui_hooks_qt.h"
#include "app/qt/window_start.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "measure.h"
#include "platform/codepage.h"
#include "platform/ui.h"

namespace {

constexpr int kMaxPhotos = 10000;

class NoVolumes : public app::VolumeList {
 public:
  std::vector<app::Volume> Volumes() override { return {}; }
};

struct World {
  QTemporaryDir dir;
  NoVolumes volumes;
  std::unique_ptr<appqt::Form1> form;

  World() {
    const QString male = dir.path() + "/rallye/male";
    QDir().mkpath(male);
    for (int i = 0; i < kMaxPhotos; ++i) {
      QImage img(120, 90, QImage::Format_RGB32);
      img.fill(QColor::fromHsv(i % 360, 160, 200));
      img.save(male + QString::asprintf("/p%05d.jpg", i), "JPEG", 80);
    }
    form = std::make_unique<appqt::Form1>(volumes);
    form->Logic().SetDataFolder(dir.path().toStdString());
    form->WebBrowser1->resize(800, 483);
    form->WebBrowser1->show();
  }

  // The page of n photo blocks, one crew line each, as the search writes it.
  std::string Page(int n) const {
    app::PageWriter writer(app::kDefaultWebBase);
    std::string page(app::PageWriter::Head());
    const std::string folder = dir.path().toStdString() + "/";
    for (int i = 0; i < n; ++i) {
      char picname[16];
      std::snprintf(picname, sizeof picname, "p%05d", i);
      const std::string nums = std::to_string(i % 90 + 1);
      writer.AppendBlockStart(&page, {picname, "rallye", "Kamenny most", nums}, folder, true);
      writer.AppendCrewLine(&page, {nums, "Jan", "Novak", "Petr Kos", "Brno", "Skoda Fabia"}, true);
      app::PageWriter::AppendBlockEnd(&page);
    }
    return page;
  }
};

std::unique_ptr<World>& Worlds() {
  static std::unique_ptr<World> world;
  return world;
}

World& TheWorld() {
  if (!Worlds()) Worlds() = std::make_unique<World>();
  return *Worlds();
}

bool WaitLoaded(QWebEngineView* view, const std::function<void()>& start) {
  QSignalSpy loaded(view, &QWebEngineView::loadFinished);
  start();
  return loaded.wait(300000) && loaded.takeFirst().value(0).toBool();
}

// How many of the page's pictures arrived.
int PicturesLoaded(QWebEngineView* view) {
  int count = -1;
  view->page()->runJavaScript(
      "Array.from(document.images).filter(i => i.complete && i.naturalWidth > 0).length",
      [&](const QVariant& v) { count = v.toInt(); });
  while (count < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return count;
}

// An event of 20,000 photos: the first 1,000 taken at "Start" (with their
// thumbnails), the others at "Les" (without: the search notes that they
// are addressed on the web). Its tables are written by the window's
// own import.
constexpr int kSearchPhotos = 20000;
constexpr int kShownPhotos = 1000;

struct SearchWorld {
  QTemporaryDir dir;
  NoVolumes volumes;
  tz::EngineSession session{tz::dataset::DatasetStartup};
  appqt::QtUi ui;
  std::unique_ptr<appqt::Form1> form;
  QString old_cwd = QDir::currentPath();
  bool ok = false;

  SearchWorld() {
    plat::InitCodePages({852, 1250});
    plat::SetUi(&ui);
    appqt::SetUnattended(true);
    QDir::setCurrent(dir.path());
    QFile zav(dir.path() + "/zav.csv"), fotky(dir.path() + "/fotky.csv");
    zav.open(QIODevice::WriteOnly);
    zav.write("c,prijm,jmeno,prezd,mesto,trid,typvozu\n3,Novak,Jan,Petr Kos,Brno,A7,Skoda Fabia\n");
    zav.close();
    fotky.open(QIODevice::WriteOnly);
    fotky.write("picname,action,place,nums\n");
    for (int i = 0; i < kSearchPhotos; ++i)
      fotky.write(
          QString::asprintf("p%05d,rallye,%s,3\n", i, i < kShownPhotos ? "Start" : "Les").toUtf8());
    fotky.close();
    const QString male = dir.path() + "/rallye/male";
    QDir().mkpath(male);
    for (int i = 0; i < kShownPhotos; ++i) {
      QImage img(120, 90, QImage::Format_RGB32);
      img.fill(QColor::fromHsv(i % 360, 160, 200));
      img.save(male + QString::asprintf("/p%05d.jpg", i), "JPEG", 80);
    }
    {
      app::Form1Settings writable;
      writable.writable = true;
      appqt::Form1 writer(volumes, writable);
      writer.Logic().SetDataFolder(dir.path().toStdString());
      ok = writer.Logic().OpenForImport();
      if (ok) writer.Logic().import1Click();
      ok = ok && writer.Logic().ImportDone();
    }
    form = std::make_unique<appqt::Form1>(volumes);
    form->Logic().SetDataFolder(dir.path().toStdString());
    QSignalSpy shown(form.get(), &appqt::Form1::formShown);
    form->show();
    ok = ok && shown.wait(600000) && form->Logic().TablesOpen();
  }
  ~SearchWorld() {
    form.reset();
    plat::SetUi(nullptr);
    QDir::setCurrent(old_cwd);
  }

  // "Hledej !" for a place typed into its list ("" for every photo), until
  // the first part and its thumbnails have loaded.
  double Search(const QString& place, bool* loaded) {
    form->misto->setCurrentIndex(place.isEmpty() ? 0 : -1);
    if (!place.isEmpty()) form->misto->setEditText(place);
    return bench::Time(
        [&] { *loaded &= WaitLoaded(form->WebBrowser1, [&] { form->Hledej->click(); }); });
  }
};

void BM_ShowPageVsFileUrl(benchmark::State& state) {
  World& w = TheWorld();
  const int n = static_cast<int>(state.range(0));
  const std::string page = w.Page(n);
  const QString file = w.dir.path() + "/page.html";
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  out.write(page.data(), static_cast<qint64>(page.size()));
  out.close();
  QWebEngineView* view = w.form->WebBrowser1;

  bool ok = true;
  auto subject = [&] {
    return bench::Time([&] { ok &= WaitLoaded(view, [&] { w.form->ShowPage(page); }); });
  };
  auto floor = [&] {
    return bench::Time(
        [&] { ok &= WaitLoaded(view, [&] { view->setUrl(QUrl::fromLocalFile(file)); }); });
  };
  // Both roads deliver every picture.
  subject();
  const int shown = PicturesLoaded(view);
  floor();
  const int from_file = PicturesLoaded(view);
  if (!ok || shown != n || from_file != n) {
    state.SkipWithError(qPrintable(QString("pictures loaded: %1 shown, %2 from file, of %3")
                                       .arg(shown)
                                       .arg(from_file)
                                       .arg(n)));
    return;
  }
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(subject, floor, 3);
    bench::Report(state, f, n, "ns_per_block");
    state.counters["page_MB"] = static_cast<double>(page.size()) / 1e6;
  }
}
BENCHMARK(BM_ShowPageVsFileUrl)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Made on first use and gone before the application.
std::unique_ptr<SearchWorld>& TheSearchWorld() {
  static std::unique_ptr<SearchWorld> world;
  return world;
}

void BM_FirstPartOfLargeSearch(benchmark::State& state) {
  if (!TheSearchWorld()) TheSearchWorld() = std::make_unique<SearchWorld>();
  SearchWorld& w = *TheSearchWorld();
  if (!w.ok) {
    state.SkipWithError("the event could not be written or opened");
    return;
  }
  bool ok = true;
  auto subject = [&] { return w.Search("", &ok); };
  auto floor = [&] { return w.Search("Start", &ok); };
  subject();
  const int large = PicturesLoaded(w.form->WebBrowser1);
  const QString large_status = w.form->StatusText();
  floor();
  const int small = PicturesLoaded(w.form->WebBrowser1);
  const QString small_status = w.form->StatusText();
  if (!ok || large != kShownPhotos || small != kShownPhotos ||
      !large_status.startsWith(QString("nalezeno: %1 ").arg(kSearchPhotos)) ||
      small_status != QString("nalezeno: %1").arg(kShownPhotos)) {
    state.SkipWithError(qPrintable(QString("pictures %1 / %2, status '%3' / '%4'")
                                       .arg(large)
                                       .arg(small)
                                       .arg(large_status, small_status)));
    return;
  }
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(subject, floor);
    bench::Report(state, f, kShownPhotos, "ns_per_shown_block");
  }
}
BENCHMARK(BM_FirstPartOfLargeSearch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  appqt::PrepareQtProcess(true);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  TheSearchWorld().reset();
  if (Worlds()) Worlds()->form.reset();
  benchmark::Shutdown();
  return 0;
}
