// SaveDialogs: the questions and answers around saving photos ("Uložit…",
// "Uložit vše…" and the web view's save entries): which folder (the last
// one chosen, at first the user's pictures folder), whether to replace an
// existing file, the progress window of a whole result and the summary.
// The dialogs are process-wide hooks so that tests answer them.
#pragma once

#include <QString>
#include <functional>

#include "app/qt/picture_saving.h"
#include "app/qt/result_photos.h"

class QWidget;

namespace appqt {

struct SaveDialogs {
  // Answers the chosen folder, or empty when the user cancelled.
  std::function<QString(QWidget* parent, const QString& start)> choose_folder;
  // several: saving a whole result (offers "all" answers and cancel).
  std::function<Overwrite(QWidget* parent, const QString& target, bool several)> ask_overwrite;
  // The summary or the failure, once a save has ended.
  std::function<void(QWidget* parent, const QString& text, bool failed)> inform;
};

// The dialogs in use; the defaults show Qt's dialogs.
SaveDialogs& Dialogs();
// The folder offered first: the last one chosen, else the user's pictures
// folder (else the home folder).
QString DefaultSaveFolder();

// Asks for a folder and saves photo there ("Uložit…"). root: the picture
// folder of the page scheme. Answers the report (empty when cancelled).
SaveReport SavePhotoAsked(QWidget* parent, const ResultPhoto& photo, const QString& root);
// Asks for a folder and saves every photo of result there, behind a
// progress window that can stop it ("Uložit vše…").
SaveReport SaveAllAsked(QWidget* parent, ResultPhotos& result, const QString& root);

}  // namespace appqt
