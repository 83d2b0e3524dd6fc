// The dialogs around saving photos.
#include "app/qt/save_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>

namespace appqt {
namespace {

// The folder the user last chose in this process. It stays empty until AskFolder gets a non-empty
// answer, and DefaultSaveFolder offers it first for as long as it exists.
QString& LastFolder() {
  static QString folder;
  return folder;
}

QString ChooseFolder(QWidget* parent, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, QStringLiteral("Uložit do složky"), start);
}

// When several is set, the five-button set lets a whole-result save answer once for all files or
// stop. No is the default button, so pressing Enter keeps the existing file, and any answer not
// listed below also counts as kNo.
Overwrite AskOverwrite(QWidget* parent, const QString& target, bool several) {
  QMessageBox box(
      QMessageBox::Question, QApplication::applicationDisplayName(),
      QStringLiteral("Soubor %1 už existuje. Nahradit ho?").arg(QDir::toNativeSeparators(target)),
      QMessageBox::Yes | QMessageBox::No, parent);
  if (several)
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No |
                           QMessageBox::NoToAll | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Yes: return Overwrite::kYes;
    case QMessageBox::YesToAll: return Overwrite::kYesAll;
    case QMessageBox::NoToAll: return Overwrite::kNoAll;
    case QMessageBox::Cancel: return Overwrite::kCancel;
    default: return Overwrite::kNo;
  }
}

// failed picks the critical icon over the informational one. exec blocks until the box is
// dismissed.
void Inform(QWidget* parent, const QString& text, bool failed) {
  QMessageBox box(failed ? QMessageBox::Critical : QMessageBox::Information,
                  QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.exec();
}

// The folder to save into, or empty.
QString AskFolder(QWidget* parent) {
  // This goes through Dialogs() rather than ChooseFolder, so a test's choose_folder answers it.
  // Only a non-empty answer is remembered, so cancelling keeps the previous folder.
  const QString folder = Dialogs().choose_folder(parent, DefaultSaveFolder());
  if (!folder.isEmpty()) LastFolder() = folder;
  return folder;
}

void Tell(QWidget* parent, const SaveReport& report, const QString& folder) {
  // The summary shows as a failure whenever report.Ok() is false.
  Dialogs().inform(parent, SaveSummary(report, folder), !report.Ok());
}

}  // namespace

// A function-local static built on first use. Every dialog in this file is reached through it, so
// replacing a member redirects all of them.
SaveDialogs& Dialogs() {
  static SaveDialogs dialogs{ChooseFolder, AskOverwrite, Inform};
  return dialogs;
}

QString DefaultSaveFolder() {
  // Each candidate must still exist, so a folder deleted since it was chosen falls back to the
  // pictures folder, then to home.
  if (!LastFolder().isEmpty() && QDir(LastFolder()).exists()) return LastFolder();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
  return QDir::homePath();
}

SaveReport SavePhotoAsked(QWidget* parent, const ResultPhoto& photo, const QString& root) {
  const QString folder = AskFolder(parent);
  // A cancelled folder choice returns an empty report and shows no summary.
  if (folder.isEmpty()) return {};
  SaveHooks hooks;
  hooks.ask = [parent](const QString& target) {
    return Dialogs().ask_overwrite(parent, target, false);
  };
  const SaveReport report = SavePhoto(photo, folder, root, hooks);
  Tell(parent, report, folder);
  return report;
}

SaveReport SaveAllAsked(QWidget* parent, ResultPhotos& result, const QString& root) {
  const QString folder = AskFolder(parent);
  if (folder.isEmpty()) return {};
  // The range runs from 0 to Count, so setValue(done) fills the bar. A minimum duration of 0 shows
  // the window at once, and window modality blocks the parent meanwhile.
  QProgressDialog progress(QStringLiteral("Ukládám fotky…"), QStringLiteral("Přerušit"), 0,
                           result.Count(), parent);
  progress.setWindowTitle(QApplication::applicationDisplayName());
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  SaveHooks hooks;
  hooks.ask = [parent](const QString& target) {
    return Dialogs().ask_overwrite(parent, target, true);
  };
  // The label names the photo about to be saved, capped at total: with done 3 of 10 it reads "4 z
  // 10", and with done 10 it reads "10 z 10". processEvents lets a click on cancel arrive, and
  // returning false asks the save to stop.
  hooks.progress = [&progress](int done, int total) {
    progress.setLabelText(
        QStringLiteral("Ukládám fotku %1 z %2…").arg(std::min(done + 1, total)).arg(total));
    progress.setValue(done);
    QCoreApplication::processEvents();
    return !progress.wasCanceled();
  };
  const SaveReport report = SaveAllPhotos(result, folder, root, hooks);
  // The progress window is closed before the summary box opens.
  progress.reset();
  Tell(parent, report, folder);
  return report;
}

}  // namespace appqt
