/*
 * Puts an options button and a Record button in a row, with a popup under the first that holds the
 * recorder bar. Opening and closing go through setShowsOptions, which keeps showsOptions_, the
 * button's checked state, the popup and the app's setup flag in step. The popup is built on first
 * opening and then reused. app_ must outlive the controls, as the destructor still calls it.
 */
#include "home/RecordControls.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "recorderbar/RecorderBar.h"

namespace brevanto {

namespace {

// Tells when the popup goes, however it was closed (a click outside, Escape).
class PopupFrame : public QFrame {
 public:
  using QFrame::QFrame;
  std::function<void()> hidden;

 protected:
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    // Also fires when setShowsOptions hides the popup itself; showsOptions_ is already false by
    // then, so the nested call returns at its first check.
    if (hidden) hidden();
  }
};

}  // namespace

RecordControls::RecordControls(AppModel& app, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), app_(app), openWindow_(std::move(openWindow)) {
  setObjectName(QStringLiteral("recordControls"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  options_ = new QToolButton(this);
  options_->setObjectName(QStringLiteral("recordingOptions"));
  options_->setText(QStringLiteral("Recording options"));
  options_->setAccessibleName(options_->text());
  options_->setToolTip(QStringLiteral("Source, camera, microphone and more"));
  options_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  options_->setAutoRaise(true);
  options_->setCheckable(true);
  options_->setIconSize(QSize(18, 18));
  options_->setIcon(
      QIcon(Symbols::pixmap("slider.horizontal.3", 18, palette().color(QPalette::WindowText), devicePixelRatioF())));
  options_->setFixedSize(32, 30);
  row->addWidget(options_);

  record_ = new BVButton(QStringLiteral("Record"), BVButtonStyle::Kind::record, this);
  record_->setObjectName(QStringLiteral("record"));
  record_->setSymbol("record.circle");
  record_->setToolTip(QStringLiteral("Start recording with the current setup"));
  row->addWidget(record_);

  connect(options_, &QToolButton::clicked, this, [this] { setShowsOptions(!showsOptions_); });
  connect(record_, &QAbstractButton::clicked, this, [this] { app_.toggleRecording(); });
}

RecordControls::~RecordControls() {
  // The popup is a window of its own: it goes with the controls, telling no one.
  if (popup_) {
    // Deleting a visible popup hides it first, and the callback would then call into controls
    // being destroyed. With it cleared, the check below tells the app instead.
    static_cast<PopupFrame*>(popup_)->hidden = nullptr;
    delete popup_;
  }
  if (showsOptions_) app_.setRecorderSetupOpen(false);
}

void RecordControls::setShowsOptions(bool shows) {
  if (shows == showsOptions_) return;
  showsOptions_ = shows;
  // A click has already toggled the button, so this changes nothing then; it matters when the
  // popup was closed in another way.
  options_->setChecked(shows);
  if (shows) {
    if (!popup_) {
      auto* popup = new PopupFrame(nullptr, Qt::Popup);
      popup->setObjectName(QStringLiteral("recordingOptionsPopup"));
      popup->setAttribute(Qt::WA_NoMouseReplay);  // a click on the button only closes it
      popup->setFrameShape(QFrame::StyledPanel);
      auto* inset = new QVBoxLayout(popup);
      inset->setContentsMargins(kPopupInset, kPopupInset, kPopupInset, kPopupInset);
      bar_ = new RecorderBar(RecorderBarModel::fromApp(app_, openWindow_));
      inset->addWidget(bar_);
      popup->hidden = [this] { setShowsOptions(false); };
      popup_ = popup;
    }
    placePopup();
    popup_->show();
  } else if (popup_ && popup_->isVisible()) {
    popup_->hide();
  }
  app_.setRecorderSetupOpen(shows);
}

// Under the button, centred on it, kept on the button's screen.
void RecordControls::placePopup() {
  popup_->adjustSize();
  const QSize size = popup_->sizeHint();
  const QPoint bottom = options_->mapToGlobal(QPoint(options_->width() / 2, options_->height()));
  QRect place(QPoint(bottom.x() - size.width() / 2, bottom.y() + 4), size);
  if (const QScreen* screen = options_->screen()) {
    const QRect room = screen->availableGeometry();
    // With a button centred at x 1900 and a popup 300 wide on a screen spanning 0 to 1919, the
    // popup would span 1750 to 2049 and is moved to 1620 to 1919. The left edge is checked last,
    // so it wins when the popup is wider than the screen.
    if (place.right() > room.right()) place.moveRight(room.right());
    if (place.left() < room.left()) place.moveLeft(room.left());
  }
  popup_->setGeometry(place);
}

}  // namespace brevanto
