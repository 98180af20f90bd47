/*
 * Shows one permission step of the onboarding, its help page and the progress dots. The step takes
 * the permission's state from the permissions model, has PermissionSteps turn it into texts, an
 * illustration and buttons, and rebuilds these when the model signals a new state. Clicks either
 * ask for the permission, relaunch the program or become signals for the owner, which does the
 * moving between steps and pages. The live meter and camera bubble tie their devices to
 * visibility: showing starts them, hiding or destroying stops them.
 */
#include "onboarding/PermissionStepView.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "capture/audio/MicLevelMonitor.h"
#include "capture/bubble/CameraPreviewView.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/CameraPreviewSession.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Transitions.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kIllustrationHeight = 180;
constexpr int kMascotSide = 170;
constexpr int kDotWidth = 20;
constexpr int kDotHeight = 4;
constexpr int kDotGap = 8;
constexpr int kBarWidth = 6;
constexpr int kBarHeight = 80;
constexpr int kBarGap = 4;
constexpr int kBubbleSide = 180;
// The meter's reading of the monitor: the monitor sends at most 15 levels a second.
constexpr std::chrono::milliseconds kMeterRead{66};

// The label is made without a parent; the layout it is added to must give it one, which then owns
// it.
QLabel* centred(std::string_view text, const QFont& font, bool quiet) {
  auto* label = new QLabel(qtext(text));
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  if (quiet) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, DesignColor::secondary(colours));
    label->setPalette(colours);
  }
  return label;
}

QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  // Half the shorter side rounds the ends fully: a 20 by 4 dot gets radius 2, and a meter bar
  // shorter than its width of 6 stays a valid shape.
  const double radius = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

// ---- StepDots ----

StepDots::StepDots(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

void StepDots::set(int count, int current) {
  const bool moved = current != current_;
  count_ = std::max(0, count);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. With 3 dots a current of 5 becomes 2; with none it becomes 0.
  current_ = std::clamp(current, 0, std::max(0, count_ - 1));
  if (moved)
    shownCurrent_.moveTo(
        current_, Motion::appear, this, [this] { update(); }, ReduceMotion::isOn());
  setAccessibleName(QString::fromStdString(PermissionSteps::stepLabel(current_, count_)));
  updateGeometry();
  update();
}

// Three dots need 3 * 20 + 2 * 8 = 76. With no dots the sum is -8, hence the floor at 0.
QSize StepDots::sizeHint() const { return {std::max(0, count_ * kDotWidth + (count_ - 1) * kDotGap), kDotHeight}; }

void StepDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = DesignColor::accent(palette());
  const QColor later = DesignColor::withOpacity(DesignColor::primary(palette()), 0.15);
  const int width = count_ * kDotWidth + (count_ - 1) * kDotGap;
  int x = (this->width() - width) / 2;
  const double reached = shownCurrent_.value();
  for (int i = 0; i < count_; ++i, x += kDotWidth + kDotGap) {
    // Dots up to the current one are lit and the next fades in during a move: at 1.25, dots 0 and
    // 1 give 1, dot 2 gives 0.25 and dot 3 gives 0.
    const double lit = std::clamp(reached - i + 1, 0.0, 1.0);
    QColor colour = later;
    // Opacity is blended along with the colour, since the unlit colour is mostly transparent and
    // the accent need not be.
    colour.setRgbF(later.redF() + (accent.redF() - later.redF()) * lit,
                   later.greenF() + (accent.greenF() - later.greenF()) * lit,
                   later.blueF() + (accent.blueF() - later.blueF()) * lit,
                   later.alphaF() + (accent.alphaF() - later.alphaF()) * lit);
    painter.fillPath(capsule(QRectF(x, (height() - kDotHeight) / 2.0, kDotWidth, kDotHeight)), colour);
  }
}

// ---- GrantedBadge ----

GrantedBadge::GrantedBadge(std::string symbol, bool granted, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), granted_(granted) {
  // paintEvent draws with the same 120 written out, so the two must change together.
  setFixedSize(120, 120);
}

void GrantedBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(0, 0, 120, 120);
  painter.fillPath(Squircle{}.path(bounds), DesignColor::withOpacity(DesignColor::primary(palette()), 0.06));
  const QColor green = QColor::fromRgbF(0.2f, 0.78f, 0.35f);
  // Once granted, the checkmark takes the place of symbol_, which is then not drawn.
  const QPixmap picture = granted_
                              ? Symbols::pixmap("checkmark", 44, green, devicePixelRatioF())
                              : Symbols::pixmap(symbol_, 44, DesignColor::secondary(palette()), devicePixelRatioF());
  if (picture.isNull()) return;
  // The size in logical units, not pixels, keeps the picture centred on high-density screens,
  // where the pixmap holds more pixels than the units it covers.
  const QSizeF side = picture.deviceIndependentSize();
  painter.drawPixmap(QPointF((120 - side.width()) / 2, (120 - side.height()) / 2), picture);
}

// ---- LiveMicMeter ----

LiveMicMeter::LiveMicMeter(AudioSystem* audio, int barCount, QWidget* parent)
    : QWidget(parent), barCount_(std::max(1, barCount)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Without an audio system there is no monitor: the meter still shows, but only a direct
  // setLevel() moves its bars.
  if (audio) monitor_ = std::make_unique<MicLevelMonitor>(*audio);
  reader_ = new QTimer(this);
  reader_->setInterval(kMeterRead);
  connect(reader_, &QTimer::timeout, this, [this] {
    if (!monitor_) return;
    // A tick that finds no new level leaves the bars where they are instead of dropping them to
    // zero.
    if (const auto heard = monitor_->levels().take()) setLevel(*heard);
  });
}

LiveMicMeter::~LiveMicMeter() {
  // Destroying a visible widget does not reach this class's hideEvent, because the base destructor
  // runs after this part is gone, so the monitor is stopped here too.
  if (monitor_) monitor_->stop();
}

// This follows the timer, so it is also true for a visible meter that has no monitor.
bool LiveMicMeter::isListening() const { return reader_->isActive(); }

void LiveMicMeter::setLevel(double level) {
  // std::clamp passes NaN through, so a level that is not finite is turned into silence first.
  level_ = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
  // level_ holds the latest target, while shown_ eases towards it and is what paintEvent reads.
  shown_.moveTo(
      level_, MotionCurve::easeOut(0.1), this, [this] { update(); }, ReduceMotion::isOn());
}

QSize LiveMicMeter::sizeHint() const { return {barCount_ * kBarWidth + (barCount_ - 1) * kBarGap, kBarHeight}; }

void LiveMicMeter::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (monitor_) monitor_->start();
  reader_->start();
}

void LiveMicMeter::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  reader_->stop();
  if (monitor_) monitor_->stop();
}

void LiveMicMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = DesignColor::accent(palette());
  const int width = barCount_ * kBarWidth + (barCount_ - 1) * kBarGap;
  double x = (this->width() - width) / 2.0;
  const double centre = height() / 2.0;
  for (int i = 0; i < barCount_; ++i, x += kBarWidth + kBarGap) {
    // Bars grow both ways from the middle: a scale of 0.5 gives a height of 40, from 20 above the
    // centre to 20 below.
    const double tall = kBarHeight * PermissionSteps::barScale(i, barCount_, shown_.value());
    painter.fillPath(capsule(QRectF(x, centre - tall / 2, kBarWidth, tall)), accent);
  }
}

// ---- LiveCameraBubble ----

LiveCameraBubble::LiveCameraBubble(CameraSystem& cameras, QWidget* parent)
    : QWidget(parent), preview_(std::make_unique<CameraPreviewSession>(cameras)) {
  setFixedSize(kBubbleSide, kBubbleSide);
  picture_ = new CameraPreviewView(preview_->session(), true, this);
  picture_->setGeometry(rect());
}

LiveCameraBubble::~LiveCameraBubble() {
  // The picture is built on the session of preview_. Left to Qt, this child would be deleted in
  // the base destructor, after preview_ is already gone, so it goes first.
  delete picture_;
  picture_ = nullptr;
  preview_->stop();
}

void LiveCameraBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  picture_->setGeometry(rect());
  // The mask clips the child to the squircle. Although the size is fixed, this runs at least once,
  // as Qt delivers a resize event before a widget is first shown.
  picture_->setMask(QRegion(Squircle{}.path(QRectF(rect())).toFillPolygon().toPolygon()));
}

void LiveCameraBubble::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  preview_->start();
  running_ = true;
}

void LiveCameraBubble::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  preview_->stop();
  running_ = false;
}

void LiveCameraBubble::paintEvent(QPaintEvent*) {
  // Behind the picture (which fills the squircle once the camera sends one): a
  // dark squircle, so a camera that has not started shows an empty bubble.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of half a pixel keeps the outline, one pixel wide and centred on the path, inside
  // the widget.
  const QPainterPath shape = Squircle{}.path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.fillPath(shape, QColor(0, 0, 0, 46));
  painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
  painter.drawPath(shape);
}

// ---- PermissionStepView ----

PermissionStepView::PermissionStepView(AppModel& app, PermissionKind kind, QWidget* parent)
    : QWidget(parent), app_(app), kind_(kind) {
  // Without focus the step would get no key presses, and Return could not trigger the default
  // button.
  setFocusPolicy(Qt::StrongFocus);
  setMaximumWidth(440);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  illustrationFrame_ = new QWidget;
  // A fixed height keeps the texts from jumping when the illustration changes; the tallest, the
  // camera bubble, is exactly 180.
  illustrationFrame_->setFixedHeight(kIllustrationHeight);
  auto* frame = new QHBoxLayout(illustrationFrame_);
  frame->setContentsMargins(0, 0, 0, 0);
  column->addWidget(illustrationFrame_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  content_ = PermissionSteps::content(kind_, app_.permissions().state(kind_));
  title_ = centred(content_.title, DesignFont::title(), false);
  text_ = centred(content_.text, DesignFont::body(), true);
  texts->addWidget(title_);
  texts->addWidget(text_);
  column->addLayout(texts);

  buttonRow_ = new QWidget;
  auto* row = new QHBoxLayout(buttonRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  column->addWidget(buttonRow_);

  PermissionsModel& permissions = app_.permissions();
  // Only this step's own permission is followed; any kind other than screen or camera falls to the
  // microphone signal.
  const auto changed = kind_ == PermissionKind::screen   ? &PermissionsModel::screenChanged
                       : kind_ == PermissionKind::camera ? &PermissionsModel::cameraChanged
                                                         : &PermissionsModel::microphoneChanged;
  connect(&permissions, changed, this, &PermissionStepView::follow);
  // The first call builds the illustration and the buttons, which the constructor leaves empty.
  follow();
}

// Looks a button up by its visible text; null when the current state offers no such button.
BVButton* PermissionStepView::button(std::string_view text) const {
  for (BVButton* b : buttons_)
    if (b->text() == qtext(text)) return b;
  return nullptr;
}

// Runs from the constructor, on the permission's signal and around a request. The illustration and
// buttons are rebuilt only when the state differs from the one shown, so a running live view is
// not restarted; the text and the Allow button are refreshed on each call.
void PermissionStepView::follow() {
  const PermissionState state = app_.permissions().state(kind_);
  // The first call must build whatever value shownState_ starts with, even one equal to the real
  // state.
  const bool firstBuild = !built_;
  const bool changed = firstBuild || state != shownState_;
  shownState_ = state;
  built_ = true;
  content_ = PermissionSteps::content(kind_, state);
  text_->setText(qtext(content_.text));

  if (changed) {
    // The illustration: the live views exist only while their permission is given.
    if (illustration_) {
      illustrationFrame_->layout()->removeWidget(illustration_);
      illustration_->deleteLater();
      // Deletion waits for the event loop, so the old view is hidden now; otherwise it would show
      // beside the new one, and a live view would keep its device running.
      illustration_->hide();
    }
    switch (content_.illustration) {
      case PermissionSteps::Illustration::mascot:
        illustration_ = new MascotView(Mascot::welcome, kMascotSide);
        break;
      case PermissionSteps::Illustration::badge:
        illustration_ =
            new GrantedBadge(std::string(PermissionSteps::badgeSymbol(kind_)), state == PermissionState::granted);
        break;
      case PermissionSteps::Illustration::liveCamera:
        illustration_ = new LiveCameraBubble(app_.camera().system());
        break;
      case PermissionSteps::Illustration::liveMeter:
        illustration_ = new LiveMicMeter(app_.audioSystem());
        break;
    }
    static_cast<QHBoxLayout*>(illustrationFrame_->layout())->addWidget(illustration_, 0, Qt::AlignCenter);
    // A live view that arrives on a step already shown rises into place; on a new
    // step it comes with the step's own entrance (one fade at a time: fades inside
    // fades do not draw).
    if (!firstBuild && !graphicsEffect() &&
        (content_.illustration == PermissionSteps::Illustration::liveCamera ||
         content_.illustration == PermissionSteps::Illustration::liveMeter))
      riseIn(illustration_, Motion::appear, 0.95, 0, RiseEffect::Anchor::centre);

    // The buttons.
    for (BVButton* b : buttons_) b->deleteLater();
    // This can run inside a button's own click, so the old buttons are deleted later, but they
    // leave the list at once so that button() cannot return one of them.
    buttons_.clear();
    // The loop below frees only layout items, the two stretches among them, and not the buttons
    // themselves. New stretches on both sides centre the new row.
    auto* row = static_cast<QHBoxLayout*>(buttonRow_->layout());
    while (row->count() > 0) delete row->takeAt(0);
    row->addStretch(1);
    for (const auto& spec : content_.buttons) {
      auto* b = new BVButton(qtext(spec.text), spec.kind);
      // The action is captured by value, as content_ and its button list are replaced on the next
      // follow().
      connect(b, &QAbstractButton::clicked, this, [this, action = spec.action] { run(action); });
      row->addWidget(b);
      // buttons_ keeps the order of content_.buttons; keyPressEvent pairs the two by index.
      buttons_.push_back(b);
    }
    row->addStretch(1);
  }
  // This stays outside the rebuild because a request starts and ends without necessarily changing
  // the state.
  if (BVButton* allowing = button("Allow")) allowing->setEnabled(!isRequesting_);
}

void PermissionStepView::allow() {
  if (isRequesting_) return;
  // The flag is set before follow(), which reads it to disable Allow while the request is open.
  isRequesting_ = true;
  follow();
  QPointer<PermissionStepView> self(this);
  // The coroutine takes all it needs as parameters, which are copied into its frame. Captures
  // would die with this temporary lambda at the end of the statement, while the request is still
  // waiting.
  [](QPointer<PermissionStepView> view, PermissionsModel* permissions, PermissionKind kind) -> QCoro::Task<void> {
    co_await permissions->request(kind);
    // The step may have been deleted during the wait; the QPointer is then null and nothing is
    // left to update.
    if (!view) co_return;
    view->isRequesting_ = false;
    view->follow();
  }(self, &app_.permissions(), kind_);
}

void PermissionStepView::run(PermissionSteps::Action action) {
  switch (action) {
    case PermissionSteps::Action::allow:
      allow();
      break;
    // Declining moves on just as proceeding does, so a missing permission does not hold the person
    // on this step.
    case PermissionSteps::Action::notNow:
    case PermissionSteps::Action::proceed:
      emit continued();
      break;
    case PermissionSteps::Action::openSettings:
      // The step does not show the help itself: the owner hides the step and puts the help page in
      // its place.
      emit helpRequested(kind_);
      break;
    case PermissionSteps::Action::reopen:
      app_.permissions().relaunch();
      break;
  }
}

void PermissionStepView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (std::size_t i = 0; i < content_.buttons.size() && i < buttons_.size(); ++i)
      if (content_.buttons[i].isDefault && buttons_[i]->isEnabled()) {
        // A click acts at once and may rebuild buttons_ or make the owner retire this step, so the
        // loop must end right after it.
        buttons_[i]->click();
        break;
      }
    // The key counts as handled even when nothing was clicked, as while Allow is disabled, so it
    // does not travel on to the parent.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- PermissionHelpPage ----

PermissionHelpPage::PermissionHelpPage(PermissionKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setMaximumWidth(440);
  const PermissionSteps::Help help = PermissionSteps::help(kind);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // Passing false makes the badge show the permission's own symbol instead of the checkmark.
  auto* badge = new GrantedBadge(std::string(PermissionSteps::badgeSymbol(kind)), false);
  column->addWidget(badge, 0, Qt::AlignHCenter);
  column->addWidget(centred(help.title, DesignFont::title(), false));
  auto* text = centred(help.text, DesignFont::body(), true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(text);
  done_ = new BVButton(qtext(kDone), BVButtonStyle::Kind::primary);
  // The click is passed on as the page's own signal. The page does not close itself; the owner
  // removes it and brings the step back.
  connect(done_, &QAbstractButton::clicked, this, &PermissionHelpPage::done);
  column->addWidget(done_, 0, Qt::AlignHCenter);
}

}  // namespace brevanto
