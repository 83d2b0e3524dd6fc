// The window's start-up and the off-screen picture of the window.
#include "app/qt/window_start.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QPushButton>
#include <QWebEnginePage>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/qt/main_window.h"
#include "app/qt/page_scheme.h"
#include "app/qt/page_view.h"
#include "app/qt/ui_hooks_qt.h"
#include "app/volumes.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace appqt {
namespace {

constexpr char kUsage[] =
    "usage: fotocd [--data DIR] [--web-base URL]\n"
    "       fotocd --screenshot FILE [--number N] [--class C] [--place P] [--data DIR] [--web-base "
    "URL]\n";

struct WindowOptions {
  std::optional<std::string> data, web_base, screenshot, number, klass, place;
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "fotocd: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

std::string Parse(int argc, char** argv, WindowOptions* o) {
  const std::pair<const char*, std::optional<std::string>*> known[] = {
      {"--data", &o->data},     {"--web-base", &o->web_base}, {"--screenshot", &o->screenshot},
      {"--number", &o->number}, {"--class", &o->klass},       {"--place", &o->place}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    const size_t eq = arg.find('=');
    const bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inline_value) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    std::optional<std::string>* slot = nullptr;
    for (const auto& [name, target] : known)
      if (arg == name) slot = target;
    if (!slot) return "unknown argument " + arg;
    if (!inline_value) {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    *slot = value;
  }
  if (!o->screenshot && (o->number || o->klass || o->place))
    return "--number, --class and --place need --screenshot";
  return {};
}

// Whether there is somewhere to draw the window.
bool HasDisplay(bool screenshot) {
  return screenshot || std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") ||
         std::getenv("WAYLAND_DISPLAY");
}

// Handles events until done() holds or timeout_ms have passed.
bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Puts an argument into its list as the user would: the entry whose text
// it is is chosen, any other text is typed into the edit field. The search
// then resolves typed texts by the one rule of the window's logic.
void Enter(QComboBox* list, const std::optional<std::string>& arg) {
  if (!arg) return;
  const QString text = QString::fromStdString(*arg);
  const int entry = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  list->setCurrentIndex(entry);
  if (entry < 0) list->setEditText(text);
}

// Runs the search and saves the window once its page and pictures are in.
int Screenshot(Form1& form, const WindowOptions& o) {
  bool form_shown = false;
  QObject::connect(&form, &Form1::formShown, [&] { form_shown = true; });
  form.show();
  WaitFor([&] { return form_shown; }, 600000);  // an index build may take a while

  int status = 0;
  if (form.Logic().TablesOpen() && form.Logic().StartFailure() == 0) {
    Enter(form.startc, o.number);
    Enter(form.typvozu, o.klass);
    Enter(form.misto, o.place);
    bool loaded = false;
    QObject::connect(form.WebBrowser1, &QWebEngineView::loadFinished, [&] { loaded = true; });
    form.Hledej->click();
    if (!WaitFor([&] { return loaded; }, 60000))
      std::fprintf(stderr, "fotocd: the page did not finish loading\n");
    // Every picture either arrived or failed (a web fallback without a
    // network); then one more moment for the view to draw them.
    bool pictures_done = false;
    QElapsedTimer timer;
    timer.start();
    while (!pictures_done && timer.elapsed() < 30000) {
      bool answered = false;
      form.WebBrowser1->page()->runJavaScript("Array.from(document.images).every(i => i.complete)",
                                              [&](const QVariant& v) {
                                                pictures_done = v.toBool();
                                                answered = true;
                                              });
      WaitFor([&] { return answered; }, 5000);
      if (!pictures_done) WaitFor([] { return false; }, 50);
    }
    WaitFor([] { return false; }, 300);
    // The search's status, as the command line's search ends with it.
    const std::string line = form.StatusText().toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } else {
    // The messages went to standard error; the window is saved as it is.
    // An engine failure ends with its code (the low 8 bits POSIX keeps).
    const int failure = form.Logic().StartFailure();
    status = failure != 0 && (failure & 0xFF) != 0 ? failure & 0xFF : 1;
  }
  const QImage image = form.grab().toImage();
  if (!image.save(QString::fromStdString(*o.screenshot), "PNG")) {
    std::fprintf(stderr, "fotocd: cannot write %s\n", o.screenshot->c_str());
    return status != 0 ? status : 1;
  }
  return status;
}

}  // namespace

void PrepareQtProcess(bool offscreen) {
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  setenv("QT_DISABLE_SHADER_DISK_CACHE", "1", 0);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  if (offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt WebEngine describes its graphics set-up at length when there is no
  // OpenGL (off-screen); that is no news to the user.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  RegisterPageScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

int RunWindow(int argc, char** argv) {
  WindowOptions o;
  const std::string problem = Parse(argc, argv, &o);
  if (!problem.empty()) return Usage(problem);
  if (!HasDisplay(o.screenshot.has_value())) {
    std::fprintf(stderr,
                 "fotocd: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "fotocd --screenshot FILE draws the window off-screen\n");
    return 1;
  }
  PrepareQtProcess(o.screenshot.has_value());
  QApplication application(argc, argv);
  QApplication::setApplicationName("fotocd");
  QApplication::setApplicationDisplayName("fotocd");

  tz::EngineSession session(tz::dataset::DatasetStartup);
  QtUi ui;
  plat::SetUi(&ui);
  SetUnattended(o.screenshot.has_value());
  struct UiGuard {
    ~UiGuard() { plat::SetUi(nullptr); }
  } ui_guard;

  app::Form1Settings settings;
  if (o.web_base) settings.web_base = *o.web_base;
  app::MountedVolumes volumes;
  Form1 form(volumes, settings);
  if (o.data) {
    std::string folder;
    if (!plat::Utf8ToAnsi(plat::FullPath(*o.data), &folder))
      return Usage("--data " + *o.data + " cannot be written in the code page");
    form.Logic().SetDataFolder(folder);
  }
  if (o.screenshot) return Screenshot(form, o);
  form.show();
  return QApplication::exec();
}

}  // namespace appqt
