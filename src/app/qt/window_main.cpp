// The window's start-up and the off-screen picture of the window.
#include "app/qt/window_main.h"

#include <unistd.h>

#include <QApplication>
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

#include "app/qt/form1.h"
#include "app/qt/page_scheme.h"
#include "app/qt/page_view.h"
#include "app/qt/qt_ui.h"
#include "app/toolz.h"
#include "app/unit1_text.h"
#include "app/volumes.h"
#include "dataset/ucommon.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace appqt {
namespace {

constexpr char kUsage[] =
    "usage: fotocd [--data DIR] [--web-base URL]\n"
    "       fotocd --screenshot FILE [--number N] [--class C] [--place P] [--data DIR] [--web-base URL]\n";

struct WindowOptions {
  std::optional<std::string> data, web_base, screenshot, number, klass, place;
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "fotocd: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

std::string Parse(int argc, char** argv, WindowOptions* o) {
  const std::pair<const char*, std::optional<std::string>*> known[] = {
      {"--data", &o->data},         {"--web-base", &o->web_base}, {"--screenshot", &o->screenshot},
      {"--number", &o->number},     {"--class", &o->klass},       {"--place", &o->place}};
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
  if (!o->screenshot && (o->number || o->klass || o->place)) return "--number, --class and --place need --screenshot";
  return {};
}

// Whether there is somewhere to draw the window.
bool HasDisplay(bool screenshot) {
  return screenshot || std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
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

// Selects the list entry an argument names, by the command line's rules:
// "všechny" is the first entry; a start number names the entry of that
// number; a class or place names the entry equal to it (trimmed or not).
std::string Select(app::View& view, app::ListId list, const std::optional<std::string>& arg, const char* what) {
  if (!arg) return {};
  std::string wanted;
  if (!plat::Utf8ToAnsi(*arg, &wanted)) return std::string(what) + " " + *arg + " cannot be written in the code page";
  wanted = app::TrimText(wanted);
  for (int i = 0; i < view.ItemCount(list); ++i) {
    const std::string item = view.ItemText(list, i);
    const bool match = i == 0                           ? wanted == item
                       : list == app::ListId::kStartc ? app::StartNumberOf(item) == wanted
                                                      : app::TrimText(item) == wanted;
    if (match) {
      view.SetItemIndex(list, i);
      return {};
    }
  }
  return std::string(what) + " " + *arg + " is not in the list";
}

// Runs the search and saves the window once its page and pictures are in.
int Screenshot(Form1& form, const WindowOptions& o) {
  bool form_shown = false;
  QObject::connect(&form, &Form1::formShown, [&] { form_shown = true; });
  form.show();
  WaitFor([&] { return form_shown; }, 600000);  // an index build may take a while

  int status = 0;
  if (form.Logic().TablesOpen()) {
    for (const auto& [list, arg, what] : {std::tuple{app::ListId::kStartc, &o.number, "start number"},
                                          std::tuple{app::ListId::kTypvozu, &o.klass, "class"},
                                          std::tuple{app::ListId::kMisto, &o.place, "place"}}) {
      std::string problem = Select(form, list, *arg, what);
      if (!problem.empty()) return Usage(problem);
    }
    bool loaded = false;
    QObject::connect(form.WebBrowser1, &QWebEngineView::loadFinished, [&] { loaded = true; });
    form.Hledej->click();
    if (!WaitFor([&] { return loaded; }, 60000)) std::fprintf(stderr, "fotocd: the page did not finish loading\n");
    // Every picture either arrived or failed (a web fallback without a
    // network); then one more moment for the view to draw them.
    bool pictures_done = false;
    QElapsedTimer timer;
    timer.start();
    while (!pictures_done && timer.elapsed() < 30000) {
      bool answered = false;
      form.WebBrowser1->page()->runJavaScript(
          "Array.from(document.images).every(i => i.complete)", [&](const QVariant& v) {
            pictures_done = v.toBool();
            answered = true;
          });
      WaitFor([&] { return answered; }, 5000);
      if (!pictures_done) WaitFor([] { return false; }, 50);
    }
    WaitFor([] { return false; }, 300);
  } else {
    status = 1;  // the messages went to standard error; the window is saved as it is
  }
  const QImage image = form.grab().toImage();
  if (!image.save(QString::fromStdString(*o.screenshot), "PNG")) {
    std::fprintf(stderr, "fotocd: cannot write %s\n", o.screenshot->c_str());
    return 1;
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

  tz::EngineSession session(tz::DatasetStartup);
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
