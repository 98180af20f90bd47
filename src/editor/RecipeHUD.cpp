/*
 * Shows a RecipeRunner's state as a floating card. Each stateChanged leads to refresh(), which
 * fills the row from the state and then calls enter() and place(), or leave() when the runner is
 * idle. shown_ holds the wanted visibility and flips at the start of a motion; the widget itself
 * is hidden only when the leaving fade ends. enter() and leave() share motion_ and the card's
 * opacity effect, so each stops the running animation before it touches that effect.
 */
#include "editor/RecipeHUD.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVariantAnimation>

#include "design/DesignTokens.h"
#include "design/FixedDigitsLabel.h"
#include "design/MiniSpinner.h"
#include "design/Motion.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

MaterialCard::Look capsuleLook() {
  MaterialCard::Look look;
  look.capsule = true;
  // The look adds no padding, since the constructor sets the contents margins itself, on top of
  // the room for the shadow.
  look.padding = 0;
  look.fillOpacity = 0.92;
  look.borderColor = QColor::fromRgbF(1, 1, 1, 0.08f);
  look.shadowOpacity = 0.25;
  look.shadowRadius = 12;
  look.shadowOffset = {0, 4};
  return look;
}

QFont semibold(QFont font) {
  font.setWeight(QFont::DemiBold);
  return font;
}

constexpr int kSymbolSide = 14;
constexpr int kMessageWidth = 360;

}  // namespace

// The runner is kept by reference and must outlive the capsule. The parent must not be null, as
// its events are filtered for resizes.
RecipeHUD::RecipeHUD(RecipeRunner& runner, std::function<void(const std::filesystem::path&)> reveal, QWidget* parent,
                     std::function<int()> top)
    : MaterialCard(capsuleLook(), parent), runner_(runner), reveal_(std::move(reveal)), top_(std::move(top)) {
  setObjectName(QStringLiteral("recipeHUD"));
  // The row sits 16 points from the ends and 8 from the top and bottom.
  const QMargins room = shadowMargins();
  setContentsMargins(room.left() + 16, room.top() + 8, room.right() + 16, room.bottom() + 8);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Ties the card's size to the row's size hint, so it shrinks and grows as parts are hidden,
  // shown or given new text.
  row->setSizeConstraint(QLayout::SetFixedSize);

  spinner_ = new MiniSpinner(12);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  mark_ = new QLabel;
  mark_->setObjectName(QStringLiteral("recipeMark"));
  row->addWidget(mark_, 0, Qt::AlignVCenter);
  name_ = new QLabel;
  name_->setObjectName(QStringLiteral("recipeName"));
  name_->setFont(semibold(DesignFont::body()));
  row->addWidget(name_, 0, Qt::AlignVCenter);
  const QColor secondary = DesignColor::secondary(palette());
  step_ = new FixedDigitsLabel;
  step_->setObjectName(QStringLiteral("recipeStep"));
  step_->setFont(DesignFont::caption());
  step_->setColor(secondary);
  row->addWidget(step_, 0, Qt::AlignVCenter);
  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("recipeMessage"));
  message_->setFont(DesignFont::caption());
  message_->setWordWrap(true);
  QPalette grey = message_->palette();
  grey.setColor(QPalette::WindowText, secondary);
  message_->setPalette(grey);
  // At most two lines.
  message_->setMaximumHeight(QFontMetrics(message_->font()).lineSpacing() * 2 + 1);
  message_->setMaximumWidth(kMessageWidth);
  row->addWidget(message_, 0, Qt::AlignVCenter);
  showFile_ = new QToolButton;
  showFile_->setObjectName(QStringLiteral("showFile"));
  showFile_->setText(QStringLiteral("Show in File Manager"));
  connect(showFile_, &QToolButton::clicked, this, [this] {
    // The state is read at the click, not when the button was shown, so the file is the one of the
    // run on display now.
    const auto* done = std::get_if<RecipeRunner::Done>(&runner_.state());
    if (done && done->file && reveal_) reveal_(*done->file);
  });
  row->addWidget(showFile_, 0, Qt::AlignVCenter);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("closeRecipe"));
  close_->setAutoRaise(true);
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->setIcon(QIcon(Symbols::pixmap("xmark", 12, palette().color(QPalette::WindowText), 2)));
  connect(close_, &QToolButton::clicked, this, [this] { runner_.dismiss(); });
  row->addWidget(close_, 0, Qt::AlignVCenter);

  connect(&runner_, &RecipeRunner::stateChanged, this, &RecipeHUD::refresh);
  parent->installEventFilter(this);
  hide();
  // Picks up a run that was already under way before the signal was connected; when idle this does
  // nothing, because shown_ is still false.
  refresh();
}

void RecipeHUD::refresh() {
  const RecipeRunner::State& state = runner_.state();
  if (std::holds_alternative<std::monostate>(state)) {
    // The row keeps its last texts, so the card fades out with its content in place.
    leave();
    return;
  }
  const auto* running = std::get_if<RecipeRunner::Running>(&state);
  const auto* done = std::get_if<RecipeRunner::Done>(&state);
  // The pointers serve as flags: past the idle case exactly one of them is set.
  spinner_->setVisible(running);
  step_->setVisible(running);
  mark_->setVisible(done);
  message_->setVisible(done);
  close_->setVisible(done);
  showFile_->setVisible(done && done->file);
  if (running) {
    name_->setText(running->name);
    const QString line = RecipeHUDText::stepLine(*running);
    // A new step's line fades in where the last one stood.
    if (shown_ && step_->isVisibleTo(this) && step_->text() != line) fadeInStep();
    step_->setText(line);
  } else {
    name_->setText(done->name);
    message_->setText(done->message);
    // A short message keeps to one line; a long one wraps within the widest width.
    const int natural = QFontMetrics(message_->font()).horizontalAdvance(done->message) + 2;
    // The minimum keeps the word-wrapping label from choosing a narrower shape. A text 120 wide
    // gets a minimum of 122, while one 500 wide is held to 360 and wraps.
    message_->setMinimumWidth(std::min(natural, message_->maximumWidth()));
    const bool ok = done->ok;
    mark_->setPixmap(Symbols::pixmap(ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill", kSymbolSide,
                                     ok ? DesignColor::success() : DesignColor::warning(), devicePixelRatioF()));
  }
  // The new texts change the width, so the size is settled before place() centres the card.
  // enter() returns early when the card is already shown, which is why place() is called here as
  // well.
  adjustSize();
  enter();
  place();
}

void RecipeHUD::fadeInStep() {
  // The old animation writes to the old effect, which setGraphicsEffect deletes, so it is stopped
  // first.
  if (stepFade_) stepFade_->stop();
  auto* fade = new QGraphicsOpacityEffect(step_);
  fade->setOpacity(0);
  step_->setGraphicsEffect(fade);
  stepFade_ = Motion::run(
      step_, Motion::hover, [fade](double t) { fade->setOpacity(std::clamp(t, 0.0, 1.0)); },
      [this] { step_->setGraphicsEffect(nullptr); });
}

void RecipeHUD::place() {
  QWidget* over = parentWidget();
  if (!over) return;
  const QMargins room = shadowMargins();
  const int top = top_ ? top_() : 0;
  // The widget includes the room for its shadow, so that room is taken off to put the visible edge
  // at the gap. With top 40, a shadow margin of 8 and slide_ 6, y is 40 + 12 - 8 - 6 = 38, and it
  // ends at 44.
  move((over->width() - width()) / 2, top + kTopGap - room.top() - slide_);
  raise();
}

void RecipeHUD::enter() {
  if (shown_) return;
  shown_ = true;
  // A leaving fade may still be running; it holds a pointer to the effect that is replaced below.
  if (motion_) motion_->stop();
  auto* fade = new QGraphicsOpacityEffect(this);
  fade->setOpacity(0);
  setGraphicsEffect(fade);
  show();
  // Reduce Motion keeps the fade and drops the slide.
  const int from = ReduceMotion::isOn() ? 0 : 6;
  motion_ = Motion::run(
      this, Motion::appear,
      [this, fade, from](double t) {
        fade->setOpacity(std::clamp(t, 0.0, 1.0));
        // The offset shrinks as t grows: from 6 it is 3 at t = 0.5 and 0 at the end, so the card
        // moves down into place.
        slide_ = int(std::lround(from * (1 - t)));
        place();
      },
      [this] {
        slide_ = 0;
        setGraphicsEffect(nullptr);
        place();
      });
}

void RecipeHUD::leave() {
  if (!shown_) return;
  shown_ = false;
  if (motion_) motion_->stop();
  // Drops what is left of an interrupted entry, so a later place() uses the final position.
  slide_ = 0;
  // When the card leaves while still entering, the entry's effect is reused and the fade goes on
  // from the opacity reached: 0.4 falls to 0 without a jump.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (!fade) {
    fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
  }
  const double start = fade->opacity();
  motion_ = Motion::run(
      this, Motion::dismiss, [fade, start](double t) { fade->setOpacity(start * (1 - t)); },
      [this] {
        // If the card was asked back in the meantime, it must stay visible and keep its new
        // effect.
        if (shown_) return;
        hide();
        setGraphicsEffect(nullptr);
      });
}

bool RecipeHUD::eventFilter(QObject* watched, QEvent* event) {
  // Centring depends on the parent's width, so a resize places the card again; the event still
  // goes on to its usual handling.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return MaterialCard::eventFilter(watched, event);
}

}  // namespace brevanto
