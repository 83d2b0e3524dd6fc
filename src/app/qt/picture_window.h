// PictureWindow: the full-size picture of a result photo in a window of its
// own. It opens at 90% of the main window's screen, centred there, with the
// picture scaled down to fit (never up); a click, "0", "+" and "-" zoom.
// Left/Right (and two buttons) go to the previous/next photo of the result
// in result order, Home/End to the first/last, Esc closes, F11 toggles full
// screen. "Uložit…" (Ctrl+S) and "Uložit vše…" save copies (save_dialogs.h).
// Pictures are read under the page scheme's rules or fetched from the web
// (the fallback); a picture that cannot be shown gives a text in the window.
#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "app/qt/result_photos.h"

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QScrollArea;
class QToolButton;

namespace appqt {

class PictureWindow : public QWidget {
  Q_OBJECT
 public:
  // Shows photo index of result; root: the picture folder of the page
  // scheme. owner: the main window (the picture window goes with it).
  PictureWindow(std::shared_ptr<ResultPhotos> result, int index, QString root, QWidget* owner);
  ~PictureWindow() override;

  int Index() const { return index_; }
  int Count() const { return result_->Count(); }
  // The address of the picture shown (or asked for).
  QUrl Address() const { return photo_.picture; }
  const ResultPhoto& Photo() const { return photo_; }
  // The picture once it arrived (null while loading or when it failed).
  const QImage& Picture() const { return image_; }
  // The text shown instead of a picture ("" while a picture is shown).
  QString Message() const;
  // Whether the picture is fitted into the window, and its displayed scale.
  bool Fitted() const { return fit_; }
  double Scale() const { return scale_; }
  QSize ShownSize() const;

  void ShowPhoto(int index);
  void Go(Step step);
  void ZoomIn();
  void ZoomOut();
  // Between fitted and 100%.
  void ToggleZoom();
  void SaveCurrent();
  void SaveAll();

  QToolButton* PreviousButton() const { return previous_; }
  QToolButton* NextButton() const { return next_; }
  QToolButton* SaveButton() const { return save_; }
  QToolButton* SaveAllButton() const { return save_all_; }

 signals:
  // The photo's picture (or the text standing for it) is shown.
  void photoShown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void LoadPicture();
  void Arrived(const QImage& image, const QString& failure);
  void Redraw();
  void SetScale(double scale, bool fit);

  std::shared_ptr<ResultPhotos> result_;
  int index_ = 0;
  QString root_;
  ResultPhoto photo_;
  QImage image_;
  bool fit_ = true;
  double scale_ = 1.0;
  QSize shown_;  // the picture's size on the screen
  bool framed_ = false;

  QScrollArea* scroll_;
  QLabel* picture_;
  QLabel* position_;
  QToolButton *previous_, *next_, *save_, *save_all_;
  QNetworkAccessManager* network_;
  QNetworkReply* pending_ = nullptr;
};

}  // namespace appqt
