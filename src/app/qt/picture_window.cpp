// The picture window: loading, fitting, zooming, stepping and saving.
#include "app/qt/picture_window.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt/picture_saving.h"
#include "app/qt/save_dialogs.h"

namespace appqt {
namespace {

// Each step multiplies or divides the scale by 1.25, so from 1.0 zooming in gives 1.25 and then
// 1.5625, and from a fitted 0.4 it gives 0.5.
constexpr double kZoomStep = 1.25;
// SetScale clamps every scale to the range 0.05 to 8.0.
constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 8.0;

QToolButton* MakeButton(QWidget* parent, const QString& text, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tip);
  button->setFocusPolicy(Qt::NoFocus);  // the keys stay with the window
  return button;
}

}  // namespace

// network_ is a child of the window, so it is deleted with it.
PictureWindow::PictureWindow(std::shared_ptr<ResultPhotos> result, int index, QString root,
                             QWidget* owner)
    : QWidget(owner),
      result_(std::move(result)),
      root_(std::move(root)),
      network_(new QNetworkAccessManager(this)) {
  // A window of its own, owned by the main window so it goes with it.
  setWindowFlags(Qt::Window);
  // Closing, for example with Esc, deletes the window, which runs the destructor.
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  CreateControls();
  // The main window's screen is preferred, so the window opens where the main window is.
  QScreen* screen = owner && owner->screen() ? owner->screen() : this->screen();
  if (screen) setGeometry(PictureWindowGeometry(screen->availableGeometry()));
  // ShowPhoto comes last because it writes into the labels and buttons that CreateControls makes.
  ShowPhoto(index);
}

PictureWindow::~PictureWindow() {
  if (pending_) pending_->abort();
}

void PictureWindow::CreateControls() {
  previous_ =
      MakeButton(this, QStringLiteral("◀"), QStringLiteral("Předchozí fotka (šipka vlevo)"));
  next_ = MakeButton(this, QStringLiteral("▶"), QStringLiteral("Další fotka (šipka vpravo)"));
  save_ =
      MakeButton(this, QStringLiteral("Uložit…"), QStringLiteral("Uložit kopii fotky (Ctrl+S)"));
  save_all_ = MakeButton(this, QStringLiteral("Uložit vše…"),
                         QStringLiteral("Uložit všechny fotky výsledku"));
  position_ = new QLabel(this);
  connect(previous_, &QToolButton::clicked, this, [this] { Go(Step::kPrevious); });
  connect(next_, &QToolButton::clicked, this, [this] { Go(Step::kNext); });
  connect(save_, &QToolButton::clicked, this, &PictureWindow::SaveCurrent);
  connect(save_all_, &QToolButton::clicked, this, &PictureWindow::SaveAll);

  // The label gets no parent here; setWidget below puts it into the scroll area.
  picture_ = new QLabel;
  picture_->setAlignment(Qt::AlignCenter);
  // Word wrap lets long failure texts break across lines instead of widening the label.
  picture_->setWordWrap(true);
  // Filtering both the label and the viewport makes a click anywhere in the picture area toggle
  // the zoom.
  picture_->installEventFilter(this);
  scroll_ = new QScrollArea(this);
  scroll_->setWidget(picture_);
  scroll_->setWidgetResizable(true);  // centred while it fits; scrolls when zoomed in
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setBackgroundRole(QPalette::Dark);
  scroll_->viewport()->installEventFilter(this);

  // The context menu of the picture: the same two saves.
  auto* save = new QAction(QStringLiteral("Uložit…"), this);
  auto* save_all = new QAction(QStringLiteral("Uložit vše…"), this);
  connect(save, &QAction::triggered, this, &PictureWindow::SaveCurrent);
  connect(save_all, &QAction::triggered, this, &PictureWindow::SaveAll);
  picture_->addActions({save, save_all});
  // Right-click shows the two actions. eventFilter reacts only to the left button, so
  // right-clicking never toggles the zoom.
  picture_->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 2, 4, 2);
  for (QWidget* w : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                     static_cast<QWidget*>(position_)})
    bar->addWidget(w);
  bar->addStretch(1);
  bar->addWidget(save_);
  bar->addWidget(save_all_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(bar);
  layout->addWidget(scroll_, 1);
}

// While a download runs, image_ is null and the label holds the loading text, so Message returns
// that text.
QString PictureWindow::Message() const { return image_.isNull() ? picture_->text() : QString(); }

QSize PictureWindow::ShownSize() const { return image_.isNull() ? QSize() : shown_; }

void PictureWindow::ShowPhoto(int index) {
  // At gives nullopt for an index out of range or a photo its page lacks; the window then stays on
  // the current photo.
  const std::optional<ResultPhoto> photo = result_->At(index);
  if (!photo) return;
  index_ = index;
  photo_ = *photo;
  setWindowTitle(PictureTitle(photo_));
  // The position is 1-based: index 0 of 12 photos shows "1 / 12".
  position_->setText(QStringLiteral("%1 / %2").arg(index_ + 1).arg(result_->Count()));
  previous_->setEnabled(index_ > 0);
  next_->setEnabled(index_ + 1 < result_->Count());
  // Every newly shown photo starts fitted to the window.
  fit_ = true;
  LoadPicture();
}

void PictureWindow::Go(Step step) {
  // StepTo clamps at both ends, so Left on the first photo gives the same index and nothing is
  // reloaded.
  const int to = StepTo(index_, result_->Count(), step);
  if (to >= 0 && to != index_) ShowPhoto(to);
}

void PictureWindow::LoadPicture() {
  // pending_ is cleared before the abort, so the old reply's finished handler finds it is no
  // longer pending_ and only schedules the reply's deletion.
  if (pending_) {
    QNetworkReply* old = pending_;
    pending_ = nullptr;
    old->abort();
    old->deleteLater();
  }
  // The old picture is cleared first, so Picture() and ShownSize() report no picture until the new
  // one arrives.
  image_ = QImage();
  picture_->setPixmap(QPixmap());
  const PictureSource source = SourceOfPicture(photo_.picture, root_);
  switch (source.kind) {
    case PictureSource::kFile: {
      QImageReader reader(source.path);
      reader.setAutoTransform(true);  // as the camera held it
      const QImage image = reader.read();
      // A file is read on the spot and reported at once; only web pictures arrive later.
      Arrived(image, image.isNull()
                         ? QStringLiteral("Obrázek %1 nelze přečíst (%2).")
                               .arg(QDir::toNativeSeparators(source.path), reader.errorString())
                         : QString());
      return;
    }
    case PictureSource::kMissing:
      Arrived({}, QStringLiteral("Obrázek %1 na disku chybí.")
                      .arg(QDir::toNativeSeparators(photo_.picture.path(QUrl::FullyDecoded))));
      return;
    case PictureSource::kRefused:
      Arrived({}, QStringLiteral("Obrázek %1 nelze zobrazit: není to obrázek ve složce dat.")
                      .arg(photo_.picture.toDisplayString(QUrl::PreferLocalFile)));
      return;
    // Only web pictures get past the switch, to the download below.
    case PictureSource::kWeb: break;
  }
  picture_->setText(QStringLiteral("Načítám %1 …").arg(photo_.picture.toDisplayString()));
  QNetworkRequest request(photo_.picture);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  pending_ = network_->get(request);
  QNetworkReply* reply = pending_;
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    // When the photo changed while this reply was under way, pending_ holds a newer reply, and
    // this result is dropped.
    if (reply != pending_) return;  // a later photo was asked for meanwhile
    pending_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
      Arrived({}, QStringLiteral("Obrázek se nepodařilo stáhnout z %1 (%2).")
                      .arg(reply->url().toDisplayString(), reply->errorString()));
      return;
    }
    // fromData works out the format from the bytes; anything that is not an image gives a null
    // image.
    const QImage image = QImage::fromData(reply->readAll());
    Arrived(image,
            image.isNull()
                ? QStringLiteral("Z %1 nepřišel obrázek.").arg(reply->url().toDisplayString())
                : QString());
  });
}

// Every path of LoadPicture ends here with either a picture or a text, and photoShown is emitted
// in both cases.
void PictureWindow::Arrived(const QImage& image, const QString& failure) {
  image_ = image;
  if (image_.isNull()) {
    picture_->setPixmap(QPixmap());
    picture_->setText(failure);
  } else {
    picture_->setText(QString());
    Redraw();
  }
  emit photoShown();
}

void PictureWindow::SetScale(double scale, bool fit) {
  fit_ = fit;
  scale_ = std::clamp(scale, kMinScale, kMaxScale);
  Redraw();
}

void PictureWindow::Redraw() {
  if (image_.isNull()) return;
  if (fit_) {
    // When fitted, the scale is taken from the shown width. A 4000×3000 picture in a 1000×800
    // viewport shows at 1000×750, so scale_ is 0.25. A picture smaller than the viewport keeps its
    // size and a scale of 1.0.
    shown_ = FittedSize(image_.size(), scroll_->viewport()->size());
    scale_ = shown_ == image_.size() ? 1.0 : static_cast<double>(shown_.width()) / image_.width();
  } else {
    // Zoomed sizes are at least 1×1; the same 4000×3000 picture at 0.05 shows at 200×150.
    shown_ = (QSizeF(image_.size()) * scale_).toSize().expandedTo(QSize(1, 1));
  }
  const QSize shown = shown_;
  // When the shown size equals the picture's size, the image is used as it is, with no scaling
  // pass.
  picture_->setPixmap(QPixmap::fromImage(
      shown == image_.size()
          ? image_
          : image_.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  // While the picture fits in width, the label fills the viewport and the picture stays centred.
  // When it is wider, the label keeps the pixmap's size so it can scroll.
  scroll_->setWidgetResizable(fit_ || shown.width() <= scroll_->viewport()->width());
}

void PictureWindow::ZoomIn() { SetScale(scale_ * kZoomStep, false); }
void PictureWindow::ZoomOut() { SetScale(scale_ / kZoomStep, false); }

void PictureWindow::ToggleZoom() {
  // From fitted or any other scale the toggle goes to 100%; at 100% unfitted it goes back to
  // fitted. A fitted picture smaller than the viewport already shows at 1.0, so its first toggle
  // looks the same.
  if (fit_ || scale_ != 1.0) {
    SetScale(1.0, false);
  } else {
    // The scale passed here does not matter, because Redraw recomputes it when fitted.
    SetScale(scale_, true);
  }
}

void PictureWindow::SaveCurrent() { SavePhotoAsked(this, photo_, root_); }

void PictureWindow::SaveAll() { SaveAllAsked(this, *result_, root_); }

void PictureWindow::keyPressEvent(QKeyEvent* event) {
  // The platform's save shortcut is checked before the keys below, so it works whatever key it is
  // bound to.
  if (event->matches(QKeySequence::Save)) {
    SaveCurrent();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left: Go(Step::kPrevious); return;
    case Qt::Key_Right: Go(Step::kNext); return;
    case Qt::Key_Home: Go(Step::kFirst); return;
    case Qt::Key_End: Go(Step::kLast); return;
    case Qt::Key_Escape: close(); return;
    case Qt::Key_F11: isFullScreen() ? showNormal() : showFullScreen(); return;
    case Qt::Key_Plus:
    // Equal is accepted alongside Plus, so zooming in also works without Shift on keyboards where
    // "+" needs it.
    case Qt::Key_Equal: ZoomIn(); return;
    case Qt::Key_Minus: ZoomOut(); return;
    case Qt::Key_0: ToggleZoom(); return;
    // Keys not handled here go to QWidget.
    default: QWidget::keyPressEvent(event);
  }
}

bool PictureWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == picture_ || watched == scroll_->viewport()) &&
      event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    ToggleZoom();
    // Returning true consumes the release, so the label and viewport do not handle it as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void PictureWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only a fitted picture follows the window's size; a zoomed one keeps its scale.
  if (fit_) Redraw();
}

void PictureWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The correction runs once, at the first show, when the window system's frame is known.
  if (framed_) return;
  framed_ = true;
  // The frame the window system adds counts into the 90% as well.
  const QRect frame = frameGeometry(), inner = geometry();
  QScreen* screen =
      parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : this->screen();
  if (!screen || frame.size() == inner.size()) return;
  const QRect wanted = PictureWindowGeometry(screen->availableGeometry());
  // The 90% must include the frame. With an available area of 1920×1080 the wanted size is
  // 1728×972; if the frame adds 4 by 32 pixels, the inside becomes 1724×940 and the frame then
  // moves to the wanted top left.
  resize(inner.size() - (frame.size() - inner.size()));
  move(wanted.topLeft());
}

}  // namespace appqt
