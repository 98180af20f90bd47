/*
 * Paints the scrolling script window and its floating control bar, and turns keys, mouse and wheel
 * into calls on one shared PrompterModel. Widgets call the model, it emits changed, and the bar,
 * the voice indicator and the window then read it afresh. The window paints its background, the
 * text through a masked off-screen layer, the progress row and at last the countdown. Whether the
 * bar shows is the window's own state, driven by mouse activity, starts and stops, and a one-shot
 * timer during playback. Showing the window also attaches it to its keeper and to an
 * application-wide wheel filter.
 */
#include "prompter/views/PrompterView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "design/Mascot.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillView.h"
#include "prompter/views/PrompterPalette.h"
#include "prompter/views/PrompterWindowKeeper.h"

namespace brevanto {

namespace {

// A symbol and a title, for the bar's labelled buttons.
PrompterButton::Draw labelled(std::string symbol, QString title) {
  // The callback outlives this call and runs at each repaint, so it owns its symbol and title.
  return [symbol = std::move(symbol), title = std::move(title)](QPainter& p, const QRectF& rect,
                                                                const PrompterButton& button) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = button.underMouse() ? QColor(Qt::white) : PrompterPalette::ink();
    const QPixmap pixmap = Symbols::pixmap(symbol, 13, color, button.devicePixelRatioF());
    p.drawPixmap(QPointF(rect.left() + 6, rect.center().y() - 6.5), pixmap);
    p.setPen(color);
    p.setFont(prompterFont(13, QFont::Medium));
    p.drawText(rect.adjusted(6 + 13 + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
  };
}

// Room for a labelled button: 24 for margin, symbol and gap, the title's width rounded up, and 8
// at the right. A title 31.2 wide gives 24 + 32 + 8 = 64. The numbers and the font must match
// those in labelled, or the title would be cut off or sit unevenly.
int labelledWidth(const QString& title) {
  return 6 + 13 + 5 +
         static_cast<int>(std::ceil(QFontMetricsF(prompterFont(13, QFont::Medium)).horizontalAdvance(title))) + 8;
}

// A running countdown counts as playing, so the play button shows its pause symbol during it too.
bool playingOrCounting(const PrompterModel& m) { return m.isPlaying() || m.countdown().has_value(); }

}  // namespace

// --- Voice indicator.

VoiceIndicator::VoiceIndicator(PrompterModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedHeight(24);
  connect(&model_, &PrompterModel::changed, this, [this] {
    // A failure's sentence takes two lines, and the row grows to show both.
    const bool failed = model_.voiceStatus().kind == PrompterModel::VoiceStatus::Kind::failed;
    // The height is set before updateGeometry because sizeHint reports height(). With a line
    // spacing of 16.5 a failure takes 33 + 4 = 37; the other states go back to 24.
    setFixedHeight(failed ? std::max(24, static_cast<int>(std::ceil(2 * QFontMetricsF(font()).lineSpacing())) + 4)
                          : 24);
    updateGeometry();
    update();
  });
}

// Keeps the last four words, so the indicator stays short while speech goes on: "a b c d e"
// becomes "b c d e". Runs of spaces make no empty words, and empty or blank input gives the
// listening text.
QString VoiceIndicator::wordsHeard(const std::string& lastHeard) {
  QStringList pieces = fromUtf8(lastHeard).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (pieces.size() > 4) pieces = pieces.mid(pieces.size() - 4);
  const QString joined = pieces.join(QLatin1Char(' '));
  return joined.isEmpty() ? QStringLiteral("Listening\u2026") : joined;
}

// Preparing and failed show the status's own message, listening shows the latest words, and off
// leaves the switch for the fixed text below it.
QString VoiceIndicator::text() const {
  const auto& status = model_.voiceStatus();
  using K = PrompterModel::VoiceStatus::Kind;
  switch (status.kind) {
    case K::preparing:
    case K::failed:
      return fromUtf8(status.message);
    case K::listening:
      return wordsHeard(model_.lastHeard());
    case K::off:
      break;
  }
  return QStringLiteral("Mic off");
}

// The symbol takes 16, the gap 8, then comes the text up to a cap: text 90 wide asks for 16 + 8 +
// 92 = 116. A failure has a higher cap, as its message is longer and may wrap. paintEvent starts
// its text at 24, the same 16 + 8.
QSize VoiceIndicator::sizeHint() const {
  const bool failed = model_.voiceStatus().kind == PrompterModel::VoiceStatus::Kind::failed;
  const int room = failed ? 260 : 180;
  const int width = std::min(room, static_cast<int>(QFontMetricsF(font()).horizontalAdvance(text())) + 2);
  return {16 + 8 + width, height()};
}

void VoiceIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  using K = PrompterModel::VoiceStatus::Kind;
  const auto kind = model_.voiceStatus().kind;
  const QColor orange(255, 149, 0);
  const QColor color = kind == K::failed ? orange : PrompterPalette::muted();
  const QRectF box(0, 0, 16, height());
  if (kind == K::listening) {
    // The level is held to 0..1 before it sets the bar's height. The bar is centred in its box, so
    // it grows up and down alike.
    const double h = levelHeight(std::clamp(model_.micLevel(), 0.0f, 1.0f));
    p.setPen(Qt::NoPen);
    p.setBrush(PrompterPalette::green());
    p.drawRoundedRect(QRectF(box.center().x() - 2, box.center().y() - h / 2, 4, h), 2, 2);
  } else if (kind == K::preparing) {
    p.setPen(QPen(color, 2));
    // Qt counts arc angles in sixteenths of a degree, so this is three quarters of a ring,
    // starting at three o'clock.
    p.drawArc(box.adjusted(2, 6, -2, -6).toRect(), 0, 270 * 16);
  } else {
    const QPixmap pixmap = Symbols::pixmap(kind == K::failed ? "exclamationmark.triangle.fill" : "mic.slash", 14, color,
                                           devicePixelRatioF());
    p.drawPixmap(QPointF(1, (height() - 14) / 2.0), pixmap);
  }
  p.setPen(color);
  const QRectF textRect(24, 0, width() - 24, height());
  // A failure is cut at 520, two lines of 260, because it wraps. The other texts have one line and
  // are cut at the width they were really given.
  const QString shown =
      QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, kind == K::failed ? 260 * 2 : textRect.width());
  const int flags = int(Qt::AlignVCenter | Qt::AlignLeft) | (kind == K::failed ? int(Qt::TextWordWrap) : 0);
  p.drawText(textRect, flags, shown);
}

// --- Control bar.

PrompterHUD::PrompterHUD(PrompterModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFont(prompterFont(13, QFont::Medium));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(10);

  // Symbol and colours are functions asked at each paint, so refresh only has to repaint this
  // button for it to change between play and pause.
  play_ =
      new PrompterButton({34, 34},
                         PrompterButton::symbolOnCircle(
                             [this] { return std::string(playingOrCounting(model_) ? "pause.fill" : "play.fill"); }, 15,
                             [] { return PrompterPalette::background(); }, [] { return PrompterPalette::violet(); }),
                         this);
  play_->setToolTip(QStringLiteral("Play / pause (Space)"));
  connect(play_, &QAbstractButton::clicked, this, [this] { model_.togglePlay(); });
  row->addWidget(play_);

  makeBadge();
  row->addWidget(badge_);

  modeSwitch_ = new SegmentedControl({QStringLiteral("Voice"), QStringLiteral("Auto")}, this);
  modeSwitch_->setAccessibleName(QStringLiteral("Mode"));
  modeSwitch_->setFixedWidth(150);
  modeSwitch_->setFocusPolicy(Qt::NoFocus);  // the keys stay the window's
  modeSwitch_->setToolTip(QStringLiteral("V toggles between following your voice and a fixed scroll speed"));
  // Index 0 is voice and 1 is automatic. refresh maps the mode back by the same order, so the two
  // labels can't be swapped on their own.
  connect(modeSwitch_, &SegmentedControl::activated, this, [this](int index) {
    model_.setMode(index == 1 ? PrompterModel::Mode::automatic : PrompterModel::Mode::voice);
  });
  row->addWidget(modeSwitch_);

  makeStepper();
  row->addWidget(stepper_);

  voice_ = new VoiceIndicator(model_, this);
  row->addWidget(voice_);

  auto* divider = new QWidget(this);
  divider->setFixedSize(1, 20);
  divider->setAutoFillBackground(true);
  QPalette rule = divider->palette();
  rule.setColor(QPalette::Window, QColor::fromRgbF(1, 1, 1, 0.15f));
  divider->setPalette(rule);
  row->addWidget(divider);

  const QString markTitle = QStringLiteral("Mark");
  mark_ = new PrompterButton({labelledWidth(markTitle), 28}, labelled("bookmark.fill", markTitle), this);
  mark_->setToolTip(
      QStringLiteral("Mark a retake (M). While recording it lands on the timeline, for Keep last takes."));
  connect(mark_, &QAbstractButton::clicked, this, [this] { model_.markRetake(); });
  row->addWidget(mark_);

  const QString pillTitle = QStringLiteral("Pill");
  pill_ = new PrompterButton({labelledWidth(pillTitle), 28}, labelled("capsule", pillTitle), this);
  pill_->setToolTip(QStringLiteral("Shrink to a pill under your camera, so your eyes stay on the lens (P)"));
  connect(pill_, &QAbstractButton::clicked, this, [this] { model_.showPill(); });
  row->addWidget(pill_);

  makeOptions();
  row->addWidget(optionsButton_);

  // Qt runs slots in the order they were connected. The voice indicator connected its handler in
  // its constructor, so it has its new height before refresh resizes the bar. The first refresh
  // comes last because it touches the widgets the make functions build.
  connect(&model_, &PrompterModel::changed, this, &PrompterHUD::refresh);
  refresh();
}

// The red "REC" badge shown while recording.
void PrompterHUD::makeBadge() {
  badge_ = new QWidget(this);
  auto* badgeRow = new QHBoxLayout(badge_);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(4);
  auto* dot = new QLabel(badge_);
  dot->setPixmap(Symbols::pixmap("record.circle.fill", 12, PrompterPalette::recordRed(), devicePixelRatioF()));
  auto* rec = new QLabel(QStringLiteral("REC"), badge_);
  rec->setFont(prompterFont(12, QFont::Bold));
  QPalette red = rec->palette();
  red.setColor(QPalette::WindowText, PrompterPalette::recordRed());
  rec->setPalette(red);
  badgeRow->addWidget(dot);
  badgeRow->addWidget(rec);
  badge_->setToolTip(QStringLiteral("Recording: the prompter follows the recording's microphone"));
}

// The scroll speed with its minus and plus buttons, for the automatic mode.
void PrompterHUD::makeStepper() {
  stepper_ = new QWidget(this);
  auto* stepRow = new QHBoxLayout(stepper_);
  stepRow->setContentsMargins(0, 0, 0, 0);
  stepRow->setSpacing(2);
  // Makes both buttons: the sign is just the label, while direction, -1 or +1, is what a click
  // sends to the model. The sign is captured as a bare pointer, so it has to be a string literal
  // or something else that outlives the button.
  const auto stepButton = [this](const char* sign, int direction) {
    auto* b = new PrompterButton(
        {22, 22},
        [sign](QPainter& p, const QRectF& rect, const PrompterButton&) {
          p.setRenderHint(QPainter::Antialiasing);
          p.setPen(Qt::NoPen);
          p.setBrush(QColor::fromRgbF(1, 1, 1, 0.12f));
          p.drawRoundedRect(rect, 6, 6);
          p.setPen(PrompterPalette::ink());
          p.setFont(prompterFont(14, QFont::Bold));
          p.drawText(rect, Qt::AlignCenter, QString::fromUtf8(sign));
        },
        stepper_);
    connect(b, &QAbstractButton::clicked, this, [this, direction] { model_.stepSpeed(direction); });
    return b;
  };
  speedLabel_ = new QLabel(stepper_);
  speedLabel_->setFixedWidth(32);
  speedLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  speedLabel_->setFont(font());
  stepRow->addWidget(speedLabel_);
  stepRow->addWidget(stepButton("\u2212", -1));
  stepRow->addWidget(stepButton("+", +1));
  stepper_->setToolTip(QStringLiteral("Scroll speed (\u2191 / \u2193)"));
}

// The options menu (mirror, on top, text size, back to start) behind its button.
void PrompterHUD::makeOptions() {
  // The mirror and on-top actions must stay the first two in the menu, in this order, since
  // refresh finds them by index.
  options_ = new QMenu(this);
  QAction* mirror = options_->addAction(QStringLiteral("Mirror text (for beam-splitter glass)"));
  mirror->setCheckable(true);
  connect(mirror, &QAction::toggled, this, [this](bool on) { model_.setMirrored(on); });
  QAction* onTop = options_->addAction(QStringLiteral("Keep on top"));
  onTop->setCheckable(true);
  connect(onTop, &QAction::toggled, this, [this](bool on) { model_.setFloatOnTop(on); });
  options_->addSeparator();
  connect(options_->addAction(QStringLiteral("Bigger text (+)")), &QAction::triggered, this,
          [this] { model_.stepFontSize(+1); });
  connect(options_->addAction(QStringLiteral("Smaller text (\u2212)")), &QAction::triggered, this,
          [this] { model_.stepFontSize(-1); });
  connect(options_->addAction(QStringLiteral("Back to start (R)")), &QAction::triggered, this,
          [this] { model_.rewind(); });
  optionsButton_ = new QToolButton(this);
  optionsButton_->setAutoRaise(true);
  optionsButton_->setFocusPolicy(Qt::NoFocus);
  optionsButton_->setIcon(
      QIcon(Symbols::pixmap("slider.horizontal.3", 16, PrompterPalette::ink(), devicePixelRatioF())));
  optionsButton_->setPopupMode(QToolButton::InstantPopup);
  optionsButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  optionsButton_->setMenu(options_);
  optionsButton_->setToolTip(QStringLiteral("Prompter options"));
}

// Brings the controls into line with the model. The stepper and the voice indicator take turns in
// the row: automatic mode shows the first, voice mode the second.
void PrompterHUD::refresh() {
  const bool automatic = model_.mode() == PrompterModel::Mode::automatic;
  badge_->setVisible(model_.isRecording());
  modeSwitch_->setCurrentIndex(automatic ? 1 : 0);
  stepper_->setVisible(automatic);
  voice_->setVisible(!automatic);
  // A speed that isn't finite shows as 0, and the clamp keeps the cast within long long, as
  // converting a value out of range is undefined. The cast drops the fraction: 42.9 shows as 42.
  const double speed = model_.speed();
  speedLabel_->setText(std::isfinite(speed) ? QString::number(static_cast<long long>(std::clamp(speed, -1e15, 1e15)))
                                            : QStringLiteral("0"));
  // The menu's two toggles show the settings, however they were changed.
  const auto actions = options_->actions();
  for (int i = 0; i < 2 && i < actions.size(); ++i) {
    // setChecked emits toggled when the value changes, and toggled calls the model's setter.
    // Blocking the signals keeps a mere display update from writing back to the model.
    const QSignalBlocker quiet(actions[i]);
    actions[i]->setChecked(i == 0 ? model_.mirrored() : model_.floatOnTop());
  }
  play_->update();
  // Hidden children leave the layout, so the bar's best size changes with the mode and with
  // recording.
  adjustSize();
}

void PrompterHUD::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in from each edge, so the outline isn't clipped by the widget's border. A radius
  // of half the height makes both ends full semicircles.
  const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 0.75));
  p.setBrush(QColor::fromRgbF(0.09f, 0.09f, 0.1f, 0.94f));
  p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
}

// --- Empty state.

EmptyPrompter::EmptyPrompter(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(12);
  // This stretch and the one added last share the spare height, which keeps the group centred
  // vertically.
  column->addStretch();
  auto* mascot = new MascotView(Mascot::readingScript, 140, this);
  column->addWidget(mascot, 0, Qt::AlignHCenter);
  auto* title = new QLabel(QString::fromUtf8(kTitle), this);
  title->setFont(prompterFont(22, QFont::DemiBold));
  auto* hint = new QLabel(QString::fromUtf8(kHint), this);
  hint->setAlignment(Qt::AlignCenter);
  QPalette ink = title->palette();
  ink.setColor(QPalette::WindowText, PrompterPalette::ink());
  title->setPalette(ink);
  QPalette muted = hint->palette();
  muted.setColor(QPalette::WindowText, PrompterPalette::muted());
  hint->setPalette(muted);
  column->addWidget(title, 0, Qt::AlignHCenter);
  column->addWidget(hint, 0, Qt::AlignHCenter);
  column->addStretch();
}

// --- The window.

PrompterView::PrompterView(PrompterModel& model, QWidget* parent) : QWidget(parent), model_(model), column_(model) {
  setMinimumSize(480, 320);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Tells Qt that this widget paints its whole area, so Qt doesn't clear it first. paintEvent must
  // therefore fill the full rectangle before it draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, PrompterPalette::background());
  dark.setColor(QPalette::WindowText, PrompterPalette::ink());
  dark.setColor(QPalette::Text, PrompterPalette::ink());
  dark.setColor(QPalette::Base, QColor(30, 30, 34));
  dark.setColor(QPalette::Button, QColor(44, 44, 50));
  dark.setColor(QPalette::ButtonText, PrompterPalette::ink());
  setPalette(dark);
  empty_ = new EmptyPrompter(this);
  // It covers the whole window, so it has to let the mouse through for moves to reach
  // mouseMoveEvent and bring back the bar.
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hud_ = new PrompterHUD(model_, this);
  hud_->installEventFilter(this);
  // Moves over a button go to the button and not to this view, so the filter sits on the bar's
  // descendants too, with tracking on to get moves without a pressed button. A widget added to the
  // bar after this loop wouldn't be covered.
  for (QWidget* child : hud_->findChildren<QWidget*>()) {
    child->setMouseTracking(true);
    child->installEventFilter(this);
  }
  // Connected after the bar's own refresh, so the bar's contents are up to date when follow asks
  // for its size and places it.
  connect(&model_, &PrompterModel::changed, this, &PrompterView::follow);
  follow();
}

// Covers destruction while still shown: once the base destructor runs, this class's hideEvent can
// no longer be called. A window hidden earlier has already reported itself closed there.
PrompterView::~PrompterView() {
  if (model_.windowOpen && isVisible()) {
    model_.windowOpen = false;
    model_.updateShown();
  }
}

// The y of the line being read, as a share of the height: a share of 0.25 in a window 800 high
// gives 200.
double PrompterView::readingLine() const { return height() * model_.usableReadingLine(); }

// Opacity of the text from top (0) to bottom (1) for height h, reading line r and font size f.
// With h = 800, r = 200, f = 40 the text is at 0.3 by 176 / 800 = 0.22, full from 0.245 to 0.3175,
// down to 0.5 at 0.33 and 0.36 at 0.4, then fades slowly to nothing at the end. The min and max
// calls keep the stops in rising order when the line lies near an edge, and a height of 1 or less
// skips the division.
QGradientStops PrompterView::fadeStops(double h, double r, double f) {
  const auto q = [h](double y) { return h <= 1 ? std::clamp(y, 0.0, 1.0) : std::clamp(y / h, 0.0, 1.0); };
  const double a = std::max(q(r + 1.35 * f), q(r + 1.6 * f));
  const double b = std::max(a, q(r + 3 * f));
  const auto alpha = [](double opacity) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)); };
  return {{0, alpha(0)},
          {std::min(q(r - 0.6 * f), 0.1), alpha(0.22)},
          {q(r - 0.6 * f), alpha(0.3)},
          {q(r - 0.1 * f), alpha(1)},
          {q(r + 1.35 * f), alpha(1)},
          {a, alpha(0.5)},
          {b, alpha(0.36)},
          {std::max(0.86, b), alpha(0.3)},
          {1, alpha(0)}};
}

// The text column, centred with at least 48 free on both sides. A window 1000 wide with a text
// width of 720 gives a frame of 816, so the column starts at 92 + 48 = 140. At 480 wide the frame
// shrinks to the window and the text gets 384. The width never drops below 1.
QRectF PrompterView::columnRect() const {
  const double frame = std::min(static_cast<double>(width()), model_.usableTextWidth() + 96);
  return {(width() - frame) / 2 + 48, 0, std::max(1.0, frame - 96), static_cast<double>(height())};
}

// Without a script the estimate counts as 0, so the text can still be measured.
QString PrompterView::paceText() const {
  const auto& script = model_.parsed();
  const double estimate = script ? script->estimatedSeconds(model_.wordsPerMinute()) : 0;
  return fromUtf8(clockText(model_.elapsed())) + QStringLiteral(" / ~") + fromUtf8(clockText(estimate));
}

// wasPlaying_ is empty on the first call, made by the constructor, so only a real start or stop
// brings up the bar. A start also arms the hide timer that way, and a pause outdates a waiting
// one.
void PrompterView::follow() {
  const bool hasScript = model_.parsed().has_value();
  empty_->setVisible(!hasScript);
  const bool playing = model_.isPlaying();
  if (wasPlaying_ && *wasPlaying_ != playing) showHUD();
  wasPlaying_ = playing;
  placeChildren();
}

// Shows the bar and, during playback, plans its hiding. Each call takes a new generation number,
// and a timer whose number is no longer the latest does nothing: after calls 5, 6 and 7 only timer
// 7 can hide the bar, so the delay runs from the last activity. While paused no timer is armed and
// the bar stays.
void PrompterView::showHUD() {
  const unsigned generation = ++hideGeneration_;
  if (!hudVisible_) {
    hudVisible_ = true;
    hudShown_.moveTo(
        1, prompterCurve(0.2), this, [this] { placeChildren(); }, ReduceMotion::isOn());
    placeChildren();
  }
  if (model_.isPlaying())
    QTimer::singleShot(static_cast<int>(kHudHideSeconds * 1000), this, [this, generation] {
      // Checked again when the timer fires, since playback may have stopped in the meantime.
      if (generation != hideGeneration_ || !model_.isPlaying() || !hudVisible_) return;
      hudVisible_ = false;
      hudShown_.moveTo(
          0, prompterCurve(0.2), this, [this] { placeChildren(); }, ReduceMotion::isOn());
      placeChildren();
    });
}

// Runs at the animation's steps as well as on resizes and model changes. The bar rests 20 above
// the bottom edge, and halfway through its slide, with shown at 0.5, it sits 8 * 0.5 = 4 lower.
void PrompterView::placeChildren() {
  empty_->setGeometry(rect());
  const QSize size = hud_->sizeHint();
  const double shown = hudShown_.value();
  hud_->setGeometry((width() - size.width()) / 2,
                    height() - 20 - size.height() + static_cast<int>(std::lround(8 * (1 - shown))), size.width(),
                    size.height());
  // It slides 8 down as it goes, and is gone once it has (children of a window
  // can't fade without a compositor of their own).
  hud_->setVisible(shown > 0.05);
  // Follows the target state and not the animated value, so the bar stops taking clicks as soon as
  // it starts to leave.
  hud_->setAttribute(Qt::WA_TransparentForMouseEvents, !hudVisible_);
  update();
}

void PrompterView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void PrompterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus();
  showHUD();
  // The wheel monitor is installed just when the top-level window differs from the last one, while
  // the keeper is attached again at each show.
  if (QWidget* w = window(); w && w != attached_) {
    attached_ = w;
    PrompterWindowKeeper::of(model_).attach(w);
    PrompterScrollMonitor::install(w, model_);
  } else if (w) {
    PrompterWindowKeeper::of(model_).attach(w);
  }
  // The flag changes before the call, here as in hideEvent, so updateShown runs with the new state
  // in place.
  model_.windowOpen = true;
  model_.updateShown();
}

void PrompterView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.windowOpen = false;
  model_.updateShown();
}

// Returns true when the key was used; keyPressEvent passes the rest on to QWidget. Auto-repeats
// count as unused, so holding a key acts once: a held Space doesn't flicker between play and
// pause.
bool PrompterView::handleKey(const QKeyEvent& event) {
  if (event.isAutoRepeat()) return false;
  const bool automatic = model_.mode() == PrompterModel::Mode::automatic;
  switch (event.key()) {
    case Qt::Key_Space:
      model_.togglePlay();
      return true;
    case Qt::Key_Right:
      model_.nextBeat();
      return true;
    case Qt::Key_Left:
      model_.previousBeat();
      return true;
    case Qt::Key_Up:
      // Up and Down change the speed in automatic mode and move the text by 1.3 font sizes in
      // voice mode: at size 40 that is 52, negative for Up.
      if (automatic)
        model_.stepSpeed(+1);
      else
        model_.nudge(-1.3 * model_.usableFontSize());
      return true;
    case Qt::Key_Down:
      if (automatic)
        model_.stepSpeed(-1);
      else
        model_.nudge(1.3 * model_.usableFontSize());
      return true;
    case Qt::Key_Escape:
      model_.stop();
      return true;
    default:
      break;
  }
  // Matched by the text the key types and not by its code, so these shortcuts follow the keyboard
  // layout. Lowercasing makes them work with Shift or Caps Lock, and "=" and "_" save pressing or
  // releasing Shift for plus and minus.
  const QString key = event.text().toLower();
  if (key == QLatin1String("m")) {
    model_.markRetake();
  } else if (key == QLatin1String("p")) {
    model_.showPill();
  } else if (key == QLatin1String("r")) {
    model_.rewind();
  } else if (key == QLatin1String("f")) {
    model_.setMirrored(!model_.mirrored());
  } else if (key == QLatin1String("v")) {
    model_.toggleMode();
  } else if (key == QLatin1String("=") || key == QLatin1String("+")) {
    model_.stepFontSize(+1);
  } else if (key == QLatin1String("-") || key == QLatin1String("_")) {
    model_.stepFontSize(-1);
  } else {
    return false;
  }
  return true;
}

void PrompterView::keyPressEvent(QKeyEvent* event) {
  if (handleKey(*event))
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

void PrompterView::mouseMoveEvent(QMouseEvent* event) {
  showHUD();
  QWidget::mouseMoveEvent(event);
}

bool PrompterView::event(QEvent* event) {
  // Leaving the window counts as activity: during playback it starts the hide delay afresh.
  if (event->type() == QEvent::Leave) showHUD();
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // The pace text is painted and has no widget of its own, so its tooltip is matched by hand
    // against paceRect. Elsewhere in the view an open tip is closed.
    if (model_.parsed() && paceRect().contains(help->pos())) {
      const auto pace = model_.pace();
      QToolTip::showText(
          help->globalPos(),
          pace == PrompterModel::Pace::long_  ? QStringLiteral("Running long: behind the estimate for this beat")
          : pace == PrompterModel::Pace::fast ? QStringLiteral("Running fast: ahead of the estimate for this beat")
                                              : QStringLiteral("Elapsed / estimated length"),
          this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}

// Only listens: the event goes on to the bar's widget, so hovering and clicking there still work.
bool PrompterView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove || event->type() == QEvent::Enter)
    showHUD();
  return QWidget::eventFilter(watched, event);
}

// Serves both the painting and the tooltip, so the area that answers is the one drawn. The top
// repeats the sums in paintProgress, 12 or, with two or more beats, 12 + 3 + 8 = 23, and the two
// have to change together.
QRectF PrompterView::paceRect() const {
  const QFontMetricsF metrics(prompterMonoFont(12, QFont::Medium));
  const double w = metrics.horizontalAdvance(paceText());
  const double rowTop = 12 + (model_.parsed() && model_.parsed()->beats.size() >= 2 ? 3 + 8 : 0);
  return {width() - 24 - w, rowTop, w, metrics.height()};
}

void PrompterView::paintColumn(QPainter& painter) {
  const double F = model_.usableFontSize();
  const double R = readingLine();
  const QRectF frame = columnRect();
  column_.layout(frame.width());
  const qreal ratio = devicePixelRatioF();
  const QSize pixels(std::max(1, static_cast<int>(std::ceil(width() * ratio))),
                     std::max(1, static_cast<int>(std::ceil(height() * ratio))));
  // Allocated again just when the size in device pixels changes: 800 wide at a ratio of 1.5 needs
  // 1200. Since the image is reused, it must be cleared on each paint or the last frame would show
  // through.
  if (layer_.size() != pixels) layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  layer_.setDevicePixelRatio(ratio);
  layer_.fill(Qt::transparent);
  {
    // The text needs a layer of its own because DestinationIn below cuts the alpha of whatever is
    // already there, and on the window that would include the background. The braces end this
    // painter before the layer is drawn.
    QPainter p(&layer_);
    if (model_.mirrored()) {
      // Flipped about the column's own centre line.
      p.translate(frame.center().x() * 2, 0);
      // With the translate this maps x to 2c - x, where c is the column's centre: for c = 400, 300
      // lands on 500 and 400 stays put.
      p.scale(-1, 1);
    }
    // Puts the model's position on the reading line. With R = 200 and a position of 500 the offset
    // is -300, so in a window 800 high the column is asked to paint its part from 300 to 1100.
    const double offset = R - model_.position();
    p.translate(frame.left(), offset);
    column_.paint(p, -offset, -offset + height());
    // The mask is laid out in window coordinates, so the scroll and the flip have to be undone
    // first.
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient mask(0, 0, 0, height());
    mask.setStops(fadeStops(height(), R, F));
    p.fillRect(QRectF(0, 0, width(), height()), mask);
  }
  painter.drawImage(QPointF(0, 0), layer_);

  // The reading guide: a faint band on the line and the pointer at its left.
  const QRectF band(0, R - 0.12 * F, width(), 1.45 * F);
  // Drawn straight on the window after the text, so the mask doesn't fade it. With R = 200 and F =
  // 40 the band starts at 195.2 and is 58 high.
  painter.fillRect(band, QColor::fromRgbF(1, 1, 1, 0.035f));
  const QPixmap pointer = Symbols::pixmap("arrowtriangle.right.fill", 14, PrompterPalette::violet(), ratio);
  painter.drawPixmap(QPointF(14, band.center().y() - 7), pointer);
}

void PrompterView::paintProgress(QPainter& painter, bool dimmed) {
  const auto& script = model_.parsed();
  if (!script) return;
  const auto beats = static_cast<std::int64_t>(script->beats.size());
  const double left = 84, right = width() - 24;
  double y = 12;
  painter.setRenderHint(QPainter::Antialiasing);
  if (beats >= 2) {
    std::vector<double> weights;
    double total = 0;
    for (const auto& beat : script->beats) {
      // Short beats count as 5 seconds, which keeps their segments visible and the total above
      // zero for the division below.
      weights.push_back(std::max(5.0, beat.estimatedSeconds(model_.wordsPerMinute())));
      total += weights.back();
    }
    // The width left once the gaps of 3 are taken out. In a window 1000 wide three beats share 976
    // - 84 - 6 = 886; estimates of 2, 10 and 15 seconds weigh 5, 10 and 15, so the segments come
    // to about 147.7, 295.3 and 443.
    const double room = std::max(0.0, right - left - 3.0 * static_cast<double>(beats - 1));
    double x = left;
    painter.setOpacity(dimmed ? 0.35 : 1);
    painter.setPen(Qt::NoPen);
    for (std::int64_t b = 0; b < beats; ++b) {
      const double w = room * weights[static_cast<std::size_t>(b)] / total;
      const QColor fill = b < model_.currentBeat()    ? PrompterPalette::withOpacity(PrompterPalette::violet(), 0.55)
                          : b == model_.currentBeat() ? PrompterPalette::violet()
                                                      : QColor::fromRgbF(1, 1, 1, 0.12f);
      painter.setBrush(fill);
      painter.drawRoundedRect(QRectF(x, y, w, 3), 1.5, 1.5);
      x += w + 3;
    }
    y += 3 + 8;
  }
  const QFont titleFont = prompterFont(12, QFont::DemiBold);
  painter.setFont(titleFont);
  const double rowHeight = QFontMetricsF(titleFont).height();
  // The current beat is checked against the list before it is used as an index, and a script with
  // a single beat shows no title.
  if (beats >= 2 && model_.currentBeat() >= 0 && model_.currentBeat() < beats) {
    painter.setOpacity(dimmed ? 0.35 : 1);
    painter.setPen(PrompterPalette::muted());
    const QRectF titleRect(96, y, std::max(0.0, width() - 192.0), rowHeight);
    painter.drawText(titleRect, Qt::AlignCenter,
                     QFontMetricsF(titleFont).elidedText(
                         fromUtf8(script->beats[static_cast<std::size_t>(model_.currentBeat())].title), Qt::ElideRight,
                         titleRect.width()));
  }
  // The timer setting matters only while the bar is hidden; with the bar up, the pace text is
  // always drawn.
  if (!(dimmed && !model_.showTimer())) {
    const auto pace = model_.pace();
    const QColor color = pace == PrompterModel::Pace::long_  ? PrompterPalette::coral()
                         : pace == PrompterModel::Pace::fast ? PrompterPalette::sky()
                                                             : PrompterPalette::muted();
    // While dimmed, running long or fast stays at 0.9 so it is still noticed, and being on track
    // recedes to 0.35.
    painter.setOpacity(!dimmed ? 1 : pace == PrompterModel::Pace::onTrack ? 0.35 : 0.9);
    painter.setPen(color);
    painter.setFont(prompterMonoFont(12, QFont::Medium));
    painter.drawText(paceRect(), Qt::AlignRight | Qt::AlignVCenter, paceText());
  }
  painter.setOpacity(1);
}

void PrompterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PrompterPalette::background());
  if (model_.parsed()) paintColumn(painter);
  paintProgress(painter, !hudVisible_);
  if (const auto number = model_.countdown()) {
    // Veils the text and progress already painted, so the number stands out; it has to come after
    // them.
    painter.fillRect(rect(), PrompterPalette::withOpacity(PrompterPalette::background(), 0.7));
    QFont font = prompterFont(160, QFont::Bold);
    font.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Quicksand"), font.defaultFamily()});
    painter.setFont(font);
    painter.setPen(PrompterPalette::violet());
    painter.drawText(rect(), Qt::AlignCenter, QString::number(*number));
  }
}

// --- The wheel.

namespace {

// Sees wheel events of the whole application and returns true for those it uses, which stops them
// there. Both pointers are QPointer, so they turn null when the window or the model is destroyed,
// and the checks below then let the event through.
class WheelFilter : public QObject {
 public:
  QPointer<QWidget> window;
  QPointer<PrompterModel> model;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !model) return false;
    QWidget* top = widget->window();
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const double d = PrompterScrollMonitor::delta(wheel->pixelDelta(), wheel->angleDelta());
    // A window with this property is the pill's panel. Its controller gets whole notches from a
    // plain wheel, 120 / 120 = 1, or pixels from a trackpad, with flags for which of the two it is
    // and for the end of the gesture. The event is used up even if no pill is found.
    if (top->property("prompterPanel").toBool()) {
      if (auto* pill = top->findChild<PillView*>())
        pill->controller().scroll(wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 120.0 : d,
                                  wheel->pixelDelta().isNull(), wheel->phase() == Qt::ScrollEnd);
      return true;
    }
    if (window && top == window) {
      // Negated so that turning the wheel up moves the same way as the Up key.
      model->nudge(-d);
      return true;
    }
    return false;
  }
};

// Creates one filter for the application at first use and returns null when there is no
// application. The application owns it, and the QPointer clears when it is deleted, so a later
// call can make a new one.
WheelFilter* wheelFilter() {
  static QPointer<WheelFilter> filter;
  if (!filter && qApp) {
    filter = new WheelFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
  return filter;
}

}  // namespace

namespace PrompterScrollMonitor {

// There is one filter, so a later call replaces the window and model of an earlier one. A null
// window keeps the former window but still changes the model.
void install(QWidget* window, PrompterModel& model) {
  if (WheelFilter* filter = wheelFilter()) {
    if (window) filter->window = window;
    filter->model = &model;
  }
}

// Trackpads report pixels, which are used as they are. A plain wheel reports angles, 120 to a
// notch, and moves 12 for each: 240 gives 24, and half a notch gives 6.
double delta(const QPoint& pixelDelta, const QPoint& angleDelta) {
  if (!pixelDelta.isNull()) return pixelDelta.y();
  return angleDelta.y() / 120.0 * 12;
}

}  // namespace PrompterScrollMonitor

}  // namespace brevanto
