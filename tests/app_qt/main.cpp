// The window tests: QtTest classes run one after another in one
// application, off-screen. The page scheme is registered before the
// application exists, as in the program.
#include <QApplication>

#include "app/qt/window_start.h"

int RunSchemeTests(int argc, char** argv);
int RunForm1Tests(int argc, char** argv);
int RunPictureWindowTests(int argc, char** argv);
int RunPagingTests(int argc, char** argv);

int main(int argc, char** argv) {
  appqt::PrepareQtProcess(true);
  QApplication app(argc, argv);
  int failed = 0;
  for (auto* run : {RunSchemeTests, RunForm1Tests, RunPictureWindowTests, RunPagingTests})
    failed += run(argc, argv);
  return failed == 0 ? 0 : 1;
}
