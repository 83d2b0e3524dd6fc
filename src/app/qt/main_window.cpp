// The main window's composition and its view operations.
#include "app/qt/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>

#include "app/qt/page_scheme.h"
#include "app/qt/page_view.h"
#include "app/qt/picture_window.h"
#include "app/qt/ui_hooks_qt.h"
#include "app/qt/result_photos.h"
#include "app/qt/save_dialogs.h"
#include "platform/codepage.h"

namespace appqt {
namespace {

constexpr int kClientWidth = 800;  // outer 808 by 578 less the frame and caption
constexpr int kClientHeight = 551;
constexpr int kPanelHeight = 49;
constexpr int kStatusHeight = 19;
constexpr int kListTop = 20;
constexpr int kListHeight = 21;
constexpr int kMaxListWidth = 260;
constexpr int kListGap = 7;     // between two lists, as the form places them
constexpr int kButtonGap = 16;  // between the last list and the button

// ANSI bytes of text; a character the code page cannot hold becomes "?",
// which no list entry spells, instead of cutting the text.
std::string ToAnsi(const QString& text) {
  std::string ansi;
  if (plat::Utf8ToAnsi(text.toStdString(), &ansi)) return ansi;
  ansi.clear();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    std::string one;
    ansi += plat::Utf8ToAnsi(text.mid(i, n).toStdString(), &one) ? one : std::string("?");
    i += n - 1;
  }
  return ansi;
}

QComboBox* MakeList(QWidget* parent, int left, int width) {
  auto* list = new QComboBox(parent);
  list->setEditable(true);
  list->setInsertPolicy(QComboBox::NoInsert);  // typing never adds an item
  // What the user types stays as typed: matching entries are offered in a
  // popup (any part of the entry, letter case ignored), never written into
  // the edit field.
  list->completer()->setCompletionMode(QCompleter::PopupCompletion);
  list->completer()->setFilterMode(Qt::MatchContains);
  list->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  list->setGeometry(left, kListTop, width, kListHeight);
  return list;
}

// The width a list needs to show text whole in its edit field.
int ListWidthFor(const QComboBox* list, int text_width) {
  QStyleOptionComboBox option;
  option.initFrom(list);
  option.editable = true;
  option.frame = true;
  const QSize size = list->style()->sizeFromContents(
      QStyle::CT_ComboBox, &option, QSize(text_width, list->fontMetrics().height()), list);
  return size.width();
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int left, int width) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  // Labels size themselves to their text: the substituted font is wider
  // than the one the form was designed with.
  label->setGeometry(left, 4, std::max(width, label->sizeHint().width()), 13);
  return label;
}

}  // namespace

QString Form1Caption() {
  return QStringLiteral("  ONLINE TALVERON  - ultra rychlé prohledávání ...") + QString(29, ' ') +
         QStringLiteral("v2.00");
}

Form1::Form1(app::VolumeList& volumes, app::Form1Settings settings)
    : QWidget(nullptr),
      volumes_(volumes),
      profile_(new QWebEngineProfile(this)),
      scheme_(new PageScheme(this)) {
  setObjectName("Form1");
  setWindowTitle(Form1Caption());
  setFont(FormFont());
  setWindowIcon(QIcon::fromTheme("fotocd"));
  move(-4, -4);
  resize(kClientWidth, kClientHeight);

  // An off-the-record profile: no cache, cookies or history on the disc.
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->installUrlSchemeHandler(kPageScheme, scheme_);
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &Form1::SaveDownload);
  scheme_->SetPartSource([this](int part) {
    const std::string bytes = logic_ ? logic_->ResultPart(part) : std::string();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  });

  CreateBrowser();
  CreateStatusBar();
  CreateHiddenControls();
  CreatePanel();

  setTabOrder(WebBrowser1, startc);
  setTabOrder(startc, typvozu);
  setTabOrder(typvozu, misto);
  setTabOrder(misto, Hledej);

  logic_ = std::make_unique<app::Form1Logic>(*this, volumes_, std::move(settings));
  connect(Hledej, &QPushButton::clicked, this, &Form1::HledejClicked);
  connect(WebBrowser1, &PageView::pictureRequested, this, &Form1::OpenPicture);
  connect(SpeedButton1, &QToolButton::clicked, this,
          [this] { Handle([this] { logic_->import1Click(); }); });
}

Form1::~Form1() {
  // The logic's tables close first; the pages go before their profile.
  logic_.reset();
  delete WebBrowser1;
  WebBrowser1 = nullptr;
  for (QWidget* child : findChildren<PictureWindow*>(Qt::FindDirectChildrenOnly)) delete child;
}

void Form1::CreateBrowser() {
  WebBrowser1 = new PageView(profile_, this);
  WebBrowser1->setObjectName("WebBrowser1");
  WebBrowser1->setGeometry(0, kPanelHeight, kClientWidth,
                           kClientHeight - kPanelHeight - kStatusHeight);
}

void Form1::CreateStatusBar() {
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setGeometry(0, kClientHeight - kStatusHeight, kClientWidth, kStatusHeight);
  // One panel, 50 pixels wide; as the last panel it reaches the bar's end.
  StatusPanel0 = new QLabel(StatusBar);
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel0->setMinimumWidth(50);
  StatusPanel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar->addWidget(StatusPanel0, 1);
}

void Form1::CreateHiddenControls() {
  Memo = new QPlainTextEdit(QStringLiteral("Memo"), this);
  Memo->setObjectName("Memo");
  Memo->setGeometry(-1, 155, 386, 46);
  Memo->hide();
  DriveComboBox1 = new QComboBox(this);
  DriveComboBox1->setObjectName("DriveComboBox1");
  DriveComboBox1->setGeometry(96, 128, 129, 19);
  DriveComboBox1->hide();
}

void Form1::CreatePanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(0, 0, kClientWidth, kPanelHeight);
  Label1 = MakeLabel(Panel1, "start č.:", 8, 35);
  Label2 = MakeLabel(Panel1, "typ vozu:", 160, 43);
  Label3 = MakeLabel(Panel1, "místo:", 240, 28);
  SpeedButton1 = new QToolButton(Panel1);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setAutoRaise(true);  // flat
  SpeedButton1->setGeometry(768, 8, 23, 22);
  SpeedButton1->hide();  // nothing makes it visible
  startc = MakeList(Panel1, 8, 145);
  startc->setProperty("designWidth", 145);
  startc->setObjectName("startc");
  typvozu = MakeList(Panel1, 160, 73);
  typvozu->setProperty("designWidth", 73);
  typvozu->setObjectName("typvozu");
  misto = MakeList(Panel1, 240, 73);
  misto->setProperty("designWidth", 73);
  misto->setObjectName("misto");
  Hledej = new QPushButton(QStringLiteral("Hledej !"), Panel1);
  Hledej->setObjectName("Hledej");
  Hledej->setGeometry(329, 11, 73, 30);
  // The labels take the keyboard focus to their lists.
  Label1->setBuddy(startc);
  Label2->setBuddy(typvozu);
  Label3->setBuddy(misto);
}

void Form1::SizeLists() {
  // Each list is as wide as its longest entry needs (never narrower than
  // the form made it, at most kMaxListWidth); the labels stay over their
  // lists and the button follows, so the panel keeps its order. Each
  // drop-down shows its longest entry whole.
  int left = startc->x();
  for (auto [list, label] : {std::pair{startc, Label1}, {typvozu, Label2}, {misto, Label3}}) {
    int longest = 0;
    for (int i = 0; i < list->count(); ++i)
      longest = std::max(longest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    const int width = std::clamp(ListWidthFor(list, longest), list->property("designWidth").toInt(),
                                 kMaxListWidth);
    list->setGeometry(left, kListTop, width, kListHeight);
    label->move(left, label->y());
    QAbstractItemView* view = list->view();
    const int frame =
        2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12;
    view->setMinimumWidth(std::max(width, longest + frame));
    left += width + kListGap;
  }
  Hledej->move(misto->geometry().right() + 1 + kButtonGap, Hledej->y());
}

void Form1::FillDriveList() {
  // The drive list shows each volume as "mount folder [label]"; the logic
  // reads the same volumes itself.
  DriveComboBox1->clear();
  for (const app::Volume& v : volumes_.Volumes())
    DriveComboBox1->addItem(QString::fromStdString(v.mount_folder + " [" + v.label + "]"));
}

void Form1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (form_shown_) return;
  form_shown_ = true;
  // FormShow runs once the window is on the screen and active (or after a
  // moment when the window system activates nothing), so that a progress
  // window or a message box stands over it.
  activateWindow();
  auto* wait = new QTimer(this);
  wait->setInterval(10);
  connect(wait, &QTimer::timeout, this, [this, wait, tries = 0]() mutable {
    if (!isActiveWindow() && ++tries < 30) return;
    wait->deleteLater();
    wait->stop();
    FillDriveList();
    Handle([this] { logic_->FormShow(); });
    emit formShown();
  });
  wait->start();
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Panel on top, status bar at the bottom, the browser in between.
  const int w = width(), h = height();
  Panel1->setGeometry(0, 0, w, kPanelHeight);
  StatusBar->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
  WebBrowser1->setGeometry(0, kPanelHeight, w, std::max(0, h - kPanelHeight - kStatusHeight));
}

void Form1::HledejClicked() {
  Memo->clear();
  Handle([this] { logic_->HledejClick(); });
}

void Form1::Handle(const std::function<void()>& handler) {
  // The toolkit's default error display: an error that ends a handler is
  // shown in a message box and the window carries on. (Engine failures
  // never arrive here: the engine's own handling ends the process.)
  try {
    handler();
  } catch (const std::exception& e) {
    ShowMessageBox(isVisible() ? this : nullptr, e.what(), "", app::kMbIconError);
  }
}

QComboBox* Form1::List(app::ListId list) const {
  switch (list) {
    case app::ListId::kStartc: return startc;
    case app::ListId::kTypvozu: return typvozu;
    default: return misto;
  }
}

QString Form1::StatusText() const { return StatusPanel0->text(); }

void Form1::AddItem(app::ListId list, const std::string& text) { AddItems(list, {text}); }

void Form1::AddItems(app::ListId list, const std::vector<std::string>& texts) {
  QComboBox* box = List(list);
  QStringList items;
  items.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& t : texts) items << FromAnsi(t);
  // Adding items selects none (the control would take the first).
  const int selected = box->currentIndex();
  const QString typed = box->currentText();
  box->addItems(items);
  if (selected < 0) {
    box->setCurrentIndex(-1);
    box->setEditText(typed);
  }
  SizeLists();
}

int Form1::ItemCount(app::ListId list) const { return List(list)->count(); }

int Form1::ItemIndex(app::ListId list) const {
  // A typed text selects the item it spells exactly; any other text
  // selects nothing.
  const QComboBox* box = List(list);
  const int current = box->currentIndex();
  const QString text = box->currentText();
  if (current >= 0 && box->itemText(current) == text) return current;
  return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Form1::SetItemIndex(app::ListId list, int index) {
  QComboBox* box = List(list);
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

std::string Form1::ItemText(app::ListId list, int index) const {
  const QComboBox* box = List(list);
  return index >= 0 && index < box->count() ? ToAnsi(box->itemText(index)) : std::string();
}

std::string Form1::EditText(app::ListId list) const { return ToAnsi(List(list)->currentText()); }

void Form1::SetStatusText(const std::string& text) {
  StatusPanel0->setText(FromAnsi(text));
  StatusPanel0->repaint();
}

int Form1::MessageBox(const std::string& text, const std::string& caption, int flags) {
  return ShowMessageBox(isVisible() ? this : nullptr, text, caption, flags);
}

void Form1::ProcessMessages() { QCoreApplication::processEvents(); }

void Form1::ShowPage(const std::string& page) {
  // Pictures are served from the data folder (the working folder when its
  // path is empty); the page replaces the one shown before.
  scheme_->SetPictureRoot(FromAnsi(logic_->DataFolderPath()));
  const QUrl url = scheme_->SetPage(QByteArray(page.data(), static_cast<qsizetype>(page.size())));
  // The picture windows went through the previous result; this one is new.
  for (PictureWindow* window : findChildren<PictureWindow*>(Qt::FindDirectChildrenOnly))
    window->close();
  result_ = std::make_shared<ResultPhotos>(
      [this](int part) {
        if (part == 1) return scheme_->PageBytes();
        const std::string bytes = logic_->ResultPart(part);
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
      },
      std::max(0, static_cast<int>(logic_->FoundCount())), app::Form1Logic::kPartPhotos, url);
  WebBrowser1->setUrl(url);
  emit pageShown();
}

PictureWindow* Form1::OpenPicture(const QUrl& url) {
  int index = -1;
  std::shared_ptr<ResultPhotos> photos = result_;
  if (photos) {
    const int part = std::max(1, PageScheme::PartOf(WebBrowser1->url()));
    index = photos->IndexOf(url, part);
  }
  if (index < 0) {
    // Not a photo of the result: that picture alone.
    ResultPhoto alone;
    alone.picname = QFileInfo(url.path()).completeBaseName();
    alone.picture = url;
    photos = std::make_shared<ResultPhotos>(ResultPhotos::Single(alone));
    index = 0;
  }
  auto* window = new PictureWindow(photos, index, scheme_->PictureRoot(), this);
  window->show();
  window->activateWindow();
  emit pictureWindowOpened(window);
  return window;
}

void Form1::SaveDownload(QWebEngineDownloadRequest* download) {
  // The web view would write wherever it likes; the copy is made as
  // "Uložit…" makes it, of the photo the address belongs to.
  const QUrl url = download->url();
  download->cancel();
  ResultPhoto photo;
  const int part = std::max(1, PageScheme::PartOf(WebBrowser1->url()));
  const int index = result_ ? result_->IndexOf(url, part) : -1;
  if (index >= 0) {
    photo = *result_->At(index);
  } else {
    photo.picname = QFileInfo(url.path()).completeBaseName();
    photo.picture = url;
  }
  QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  const SaveReport report = SavePhotoAsked(parent, photo, scheme_->PictureRoot());
  emit downloadSaved(report.Ok() && report.saved > 0);
}

}  // namespace appqt
