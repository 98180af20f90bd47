/*
 * Shows the prompter as a small floating panel and handles its mouse, wheel and keys. The
 * controller owns the panel, swaps it with the full window when the model signals, and keeps its
 * place in the settings; the view paints the text, hosts the buttons and turns input into calls on
 * the model. Changes return through the model's `changed` signal to follow(), which repaints and
 * has the controller refit the panel when its wanted size differs. Size thus flows from the
 * model's settings to the panel, while position lives in the panel and is saved after moves.
 */
#include "prompter/views/PillView.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "config/Settings.h"
#include "design/Compositing.h"
#include "design/Symbols.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillText.h"
#include "prompter/views/PrompterPalette.h"
#include "prompter/views/PrompterView.h"
#include "prompter/views/PrompterWindowKeeper.h"

namespace brevanto {

namespace {

// "{{x, y}, {w, h}}", in the screen's top-left coordinates.
QString frameText(const QRect& r) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Reads back what frameText writes and also takes decimals, cut to whole numbers: "{{100.7, -20},
// {620, 110}}" gives x 100, y -20. Any other shape, a negative size or a number such as "1.2.3"
// gives none, and the caller falls back to the home place.
std::optional<QRect> frameFromText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^\s*\{\s*\{\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)\s*\}\s*,\s*\{\s*([0-9.]+)\s*,\s*([0-9.]+)\s*\}\s*\}\s*$)"));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = match.captured(i + 1).toDouble(&ok);
    // A frame far off any screen reads as none.
    if (!ok || !std::isfinite(v[i]) || std::abs(v[i]) > 1e6) return std::nullopt;
  }
  return QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]));
}

const QScreen* screenOf(const QWidget* window) {
  if (window && window->screen()) return window->screen();
  return QGuiApplication::primaryScreen();
}

// The pill's panel: a tool window above the rest on every desktop that takes the
// keyboard without being activated by its showing.
class PillPanel : public QWidget {
 public:
  PillPanel()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without a compositing manager see-through pixels cannot be blended, so the panel stays
    // opaque. The view reads this attribute back to choose between painted shadows and a window
    // mask.
    setAttribute(Qt::WA_TranslucentBackground, Compositing::managerRuns());
    setProperty("prompterPanel", true);
    setWindowTitle(QStringLiteral("Prompter pill"));
  }

  // Asks the window manager, once the panel is mapped, to keep it above the rest on
  // every desktop and out of the task bar.
  void keepAboveEverywhere() {
    Compositing::showOnEveryDesktop(*this);
    Compositing::setWindowStates(*this, true, {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"});
    Compositing::setWindowStates(*this, true, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
  }

 protected:
  // Activated by a click, the window manager drops the states: they are asked again.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate)
      QTimer::singleShot(50, this, [this] {
        // The panel may have been hidden within the 50 ms, so it is checked again before the
        // states are requested.
        if (isVisible()) keepAboveEverywhere();
      });
    return QWidget::event(event);
  }
};

}  // namespace

// --- Controller.

PillController::PillController(PrompterModel& model) : model_(model) {
  // The model only emits these signals; the windows themselves are switched here.
  connect(&model_, &PrompterModel::pillShown, this, &PillController::show);
  connect(&model_, &PrompterModel::pillHidden, this, &PillController::hide);
}

PillController::~PillController() {
  // The panel has no parent widget, so it is deleted here, and the view inside goes with it as its
  // child.
  if (panel_) delete panel_.data();
}

QWidget* PillController::panel() const { return panel_.data(); }

// The panel is larger than the pill by fixed margins, which leave room for the shadow, the glow
// and the strip below. placeControls and the painting find the pill inside it through pillRect.
QSize PillController::panelSize() const {
  const QSizeF pill = model_.pillSize();
  return {static_cast<int>(std::lround(pill.width())) + kPanelMarginWidth,
          static_cast<int>(std::lround(pill.height())) + kPanelMarginHeight};
}

void PillController::show(bool entered) {
  // Asked again while the pill already shows: it is only brought forward, keeping its place and
  // size.
  if (!entered) {
    if (panel_) {
      panel_->raise();
      panel_->activateWindow();
    }
    return;
  }
  // Each show and hide takes a new number, so a step further down can tell whether another switch
  // ran in between.
  const int t = ++transition_;
  QWidget* main = PrompterWindowKeeper::of(model_).mainWindow();
  const QScreen* screen = screenOf(main);
  // This may change the pill's width and font, so it has to come before the frames below, which
  // are computed from them.
  fitToScreen(screen);
  // The panel is built on the first show and reused afterwards; hide() only hides it.
  if (!panel_) {
    PrompterScrollMonitor::install(nullptr, model_);
    auto* panel = new PillPanel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new PillView(*this, model_, panel);
    column->addWidget(view_);
    panel_ = panel;
  }
  // The place it was left in wins; the home place serves when none is stored or when it lies on no
  // present screen.
  const QRect target = savedFrame().value_or(homeFrame(screen));
  panel_->setGeometry(target);
  const bool fades = Compositing::managerRuns() && !ReduceMotion::isOn();
  // Made invisible before it is shown, or it would flash at full strength before the fade begins.
  if (fades) Compositing::setOpacityNow(*panel_, 0);
  panel_->show();
  static_cast<PillPanel*>(panel_.data())->keepAboveEverywhere();
  // Again once the window manager has taken the new window in.
  QTimer::singleShot(250, panel_, [panel = panel_] {
    if (panel && panel->isVisible()) static_cast<PillPanel*>(panel.data())->keepAboveEverywhere();
  });
  // It takes the keys (its activation has the states asked again).
  panel_->raise();
  panel_->activateWindow();
  if (view_) view_->setFocus();
  if (fades) {
    // The fade goes on after this function returns, so it holds a guarded pointer that turns null
    // if the panel is deleted meanwhile.
    QPointer<QWidget> panel = panel_;
    Motion::run(panel_, prompterCurve(0.2), [panel](double v) {
      if (panel) Compositing::setOpacityNow(*panel, v);
    });
  }
  // The full window goes only after the panel is up, so the prompter does not vanish in between.
  // If another switch ran during the steps above, the number differs and the window is left alone.
  if (main && main->isVisible()) {
    QPointer<QWidget> window = main;
    if (transition_ == t) window->hide();
  }
  PrompterWindowKeeper::of(model_).attach(panel_);
}

void PillController::hide() {
  if (!panel_) return;
  // Saved while the panel still stands where the person left it, so that the next show finds the
  // place.
  saveFrame();
  ++transition_;
  // The full window is shown before the panel is hidden, again so that one of them is on screen.
  // Without a full window yet, the openWindow hook is asked for one.
  if (QWidget* main = PrompterWindowKeeper::of(model_).mainWindow()) {
    main->show();
    main->raise();
    main->activateWindow();
    PrompterWindowKeeper::of(model_).attach(main);
    panel_->hide();
  } else {
    panel_->hide();
    if (model_.openWindow) model_.openWindow();
  }
}

void PillController::fitToScreen(const QScreen* screen) {
  // Once the person has sized the pill, a switch to it no longer changes width or font.
  if (!screen || model_.pillSizedByUser()) return;
  // The width is 40% of the screen within 480 to 1200, and the font follows it within 22 to 48. A
  // screen 1920 wide gives 768 and 36; one 3840 wide would give 1536 and is held at 1200 and 48.
  const double w = std::clamp(0.4 * screen->geometry().width(), 480.0, 1200.0);
  model_.setPillWidth(std::round(w));
  model_.setPillFontSize(std::clamp(std::round(w / 21.6), 22.0, 48.0));
}

std::optional<QRect> PillController::savedFrame() const {
  Settings* settings = model_.settings();
  if (!settings) return std::nullopt;
  const auto stored = frameFromText(QString::fromStdString(settings->text(kFrameKey, "")));
  if (!stored) return std::nullopt;
  // A frame that touches no present screen, say after a monitor was unplugged, is dropped, since
  // the pill could not be reached there.
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().intersects(*stored)) {
      // Only the stored top and horizontal centre are used; the size comes from the current
      // settings. Stored x 100 and width 700 give centre 450, so a panel now 800 wide starts at x
      // 50.
      const QSize size = panelSize();
      const int centre = stored->x() + stored->width() / 2;
      return QRect(centre - size.width() / 2, stored->y(), size.width(), size.height());
    }
  return std::nullopt;
}

QRect PillController::homeFrame(const QScreen* screen) const {
  const QSize size = panelSize();
  if (!screen) screen = QGuiApplication::screens().isEmpty() ? nullptr : QGuiApplication::screens().first();
  if (!screen) return {QPoint(0, 0), size};
  const QRect frame = screen->geometry();
  // The height taken by panels at the screen's top edge; 0 when there are none.
  const int inset = std::max(0, screen->availableGeometry().top() - frame.top());
  // The pill itself (30 below the panel's top) sits 8 below the screen's top panels.
  const int top = frame.top() + inset + 8 - 30;
  // QRect's centre is rounded down, 959 for a screen from 0 to 1919, so 1 is added to reach the
  // true middle of 960.
  return {frame.center().x() + 1 - size.width() / 2, top, size.width(), size.height()};
}

// Applies a changed pill size while keeping the panel's top edge and horizontal centre, so the
// pill grows evenly to both sides. The new frame is saved as well.
void PillController::refit() {
  if (!panel_) return;
  const QRect now = panel_->geometry();
  const QSize size = panelSize();
  const int centre = now.x() + now.width() / 2;
  panel_->setGeometry(centre - size.width() / 2, now.y(), size.width(), size.height());
  saveFrame();
}

void PillController::stopSnap() {
  // A snap still running would keep pulling the panel home against the person's drag.
  if (auto* animation = qobject_cast<QVariantAnimation*>(snap_.data())) animation->stop();
}

// Ends a drag: a pill dropped near the home place of the screen it is on glides there, and
// elsewhere it stays where it was dropped. Both outcomes are saved.
void PillController::snapHome() {
  if (!panel_) return;
  stopSnap();
  const QRect home = homeFrame(screenOf(panel_));
  const QRect now = panel_->geometry();
  // Compares horizontal centres and top edges, so a difference in width between the two frames
  // does not count as distance.
  const double dx = (now.x() + now.width() / 2.0) - (home.x() + home.width() / 2.0);
  const double dy = now.y() - home.y();
  if (std::hypot(dx, dy) < kSnapDistance) {
    if (ReduceMotion::isOn()) {
      panel_->move(home.topLeft());
    } else {
      QPointer<QWidget> panel = panel_;
      const QPoint from = now.topLeft();
      snap_ = Motion::run(panel_, prompterCurve(0.22), [panel, from, home](double v) {
        if (panel) panel->move(from + (home.topLeft() - from) * v);
      });
    }
    // The target is saved rather than the panel's present geometry, because the animation has only
    // just begun and the panel is still on its way.
    const QRect saved(home.topLeft(), now.size());
    if (Settings* settings = model_.settings()) settings->set(kFrameKey, frameText(saved));
    return;
  }
  saveFrame();
}

void PillController::saveFrame() {
  if (!panel_) return;
  if (Settings* settings = model_.settings()) settings->set(kFrameKey, frameText(panel_->geometry()));
}

// Turns wheel or touchpad movement into whole steps of one line. Small deltas add up until they
// reach kScrollStep, and a large one may take several steps; a negative delta moves on in the
// script.
void PillController::scroll(double delta, bool lineBased, bool ended) {
  const auto& script = model_.parsed();
  if (script && std::isfinite(delta)) {
    // A wheel that reports lines is scaled to points, so a delta of -1 adds -12.
    scrollAccumulated_ += lineBased ? delta * 12 : delta;
    const QSizeF size = model_.pillSize();
    // The same text width as in message() and paintReading(). With another width the lines would
    // break at other words, and a step would not land on the start of a line the person sees.
    const double width = size.width() - size.height();
    const double fs = model_.usablePillFontSize();
    const auto words = static_cast<std::int64_t>(script->words.size());
    // The cursor is read anew in each round, since setCursor at the end of the last one moved it.
    while (std::abs(scrollAccumulated_) >= kScrollStep) {
      const bool forward = scrollAccumulated_ < 0;
      scrollAccumulated_ += forward ? kScrollStep : -kScrollStep;
      const std::int64_t cursor = model_.cursor();
      // Past the last word there are no lines, so the last word is looked up instead and scrolling
      // back from the end finds its line. The inner bound keeps an empty script at 0.
      const auto window =
          PillText::window(*script, std::min(cursor, std::max<std::int64_t>(words - 1, 0)), 2, width, fs);
      std::int64_t target = cursor;
      if (!window.lines.empty() && !window.lines.front().runs.empty()) {
        const auto& first = window.lines.front();
        if (forward) {
          // Forward goes to the first word of the second line. If the beat has no further line, it
          // goes to the word after this line, which opens the next beat or, at the script's end,
          // equals the word count.
          if (window.lines.size() > 1 && !window.lines[1].runs.empty())
            target = window.lines[1].runs.front().index;
          else
            target = std::min(first.runs.back().index + 1, words);
        } else {
          // Back goes first to the start of the cursor's own line. Only when the cursor is already
          // there does it look up the line that holds the word before: from word 12 at a line's
          // start, the line with word 11.
          target = first.runs.front().index;
          if (target >= cursor) {
            if (target == 0) {
              target = 0;
            } else {
              const auto before = PillText::window(*script, target - 1, 1, width, fs);
              target = !before.lines.empty() && !before.lines.front().runs.empty()
                           ? before.lines.front().runs.front().index
                           : target - 1;
            }
          }
        }
      }
      model_.setCursor(target);
    }
  }
  // What is left over at the end of a gesture is dropped, so the next one starts from zero; this
  // holds without a script too.
  if (ended) scrollAccumulated_ = 0;
}

// --- View.

PillView::PillView(PillController& controller, PrompterModel& model, QWidget* parent)
    : QWidget(parent), controller_(controller), model_(model) {
  setFocusPolicy(Qt::StrongFocus);
  // Hovering and the resize cursor depend on moves that arrive with no button held.
  setMouseTracking(true);
  const auto circle = [](double alpha) {
    return [alpha] { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); };
  };
  // The buttons take their looks from functions called as they paint, so a change in the model
  // needs only an update() to show.
  linesButton_ = new PrompterButton(
      {40, 28},
      [this](QPainter& p, const QRectF& rect, const PrompterButton& button) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.12f));
        p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        p.drawPixmap(QPointF(rect.left() + 8, rect.center().y() - 5),
                     Symbols::pixmap("text.alignleft", 10, Qt::white, button.devicePixelRatioF()));
        p.setPen(Qt::white);
        p.setFont(prompterFont(11, QFont::Bold));
        p.drawText(QRectF(rect.left() + 21, rect.top(), 14, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::number(model_.usablePillLines()));
      },
      this);
  linesButton_->setToolTip(QStringLiteral("Lines shown: 1, 2 or 3 (Alt+\u2193 / Alt+\u2191)"));
  // Clicks take the same paths as the keys, so both ways of control follow the same rules.
  connect(linesButton_, &QAbstractButton::clicked, this, &PillView::cycleLines);
  playButton_ = new PrompterButton(
      {28, 28},
      PrompterButton::symbolOnCircle(
          [this] { return playControl().symbol; }, 12,
          [this] { return playControl().record ? QColor(Qt::white) : PrompterPalette::background(); },
          [this] { return playControl().record ? PrompterPalette::recordRed() : PrompterPalette::violet(); }),
      this);
  connect(playButton_, &QAbstractButton::clicked, this, &PillView::togglePlay);
  fullButton_ = new PrompterButton(
      {28, 28},
      PrompterButton::symbolOnCircle([] { return std::string("arrow.up.left.and.arrow.down.right"); }, 11,
                                     [] { return QColor(Qt::white); }, circle(0.12)),
      this);
  fullButton_->setToolTip(QStringLiteral("Full prompter (Alt+P)"));
  connect(fullButton_, &QAbstractButton::clicked, this, [this] { model_.hidePill(); });
  const auto stripButton = [&](const char* symbol, const char* help) {
    auto* b = new PrompterButton({32, 32},
                                 PrompterButton::symbolOnCircle([symbol] { return std::string(symbol); }, 11,
                                                                [] { return QColor(Qt::white); }, circle(0.12)),
                                 this);
    b->setToolTip(QString::fromUtf8(help));
    return b;
  };
  previousButton_ = stripButton("backward.fill", "Previous beat (\u2190)");
  markButton_ = stripButton("bookmark.fill", "Mark a retake (M)");
  nextButton_ = stripButton("forward.fill", "Next beat (\u2192)");
  connect(previousButton_, &QAbstractButton::clicked, this, [this] { model_.previousBeat(); });
  connect(markButton_, &QAbstractButton::clicked, this, [this] { model_.markRetake(); });
  connect(nextButton_, &QAbstractButton::clicked, this, [this] { model_.nextBeat(); });
  // Without tracking, a button would receive moves only while a mouse button is held.
  for (auto* b : {linesButton_, playButton_, fullButton_, previousButton_, markButton_, nextButton_})
    b->setMouseTracking(true);
  connect(&model_, &PrompterModel::changed, this, &PillView::follow);
  lastAllowed_ = detailAllowed();
  // Brings tooltip and looks up to date once, as no change may have been announced yet. It uses
  // the buttons, so they have to exist by now.
  follow();
}

QRectF PillView::pillRect() const {
  const QSizeF size = model_.pillSize();
  // Centred in the panel, 30 below its top. homeFrame subtracts the same 30, so the two have to
  // change together.
  return {(width() - size.width()) / 2, 30, size.width(), size.height()};
}

// 72% of the pill but at least 380, and no wider than the pill itself: 620 gives 446.4, 400 gives
// 380 and 320 stays 320.
double PillView::stripWidth(double pillWidth) { return std::min(std::max(0.72 * pillWidth, 380.0), pillWidth); }

QRectF PillView::stripRect() const {
  const QRectF pill = pillRect();
  const double w = stripWidth(pill.width());
  return {pill.center().x() - w / 2, pill.bottom() + 8, w, 48};
}

// The strip may open only while nothing plays or counts down, a script is loaded and the pill is
// not being dragged.
bool PillView::detailAllowed() const {
  return !model_.isPlaying() && !model_.countdown() && model_.parsed().has_value() && !dragStart_;
}

bool PillView::isListening() const {
  return model_.isPlaying() && model_.mode() == PrompterModel::Mode::voice &&
         model_.voiceStatus().kind == PrompterModel::VoiceStatus::Kind::listening;
}

// Runs on each change the model announces and when a drag begins. It can close the strip but does
// not open it: after a stop the pointer has to leave and come back, since hoverChanged ignores an
// unchanged state.
void PillView::follow() {
  const bool allowed = detailAllowed();
  if (!allowed && detailOpen_) {
    detailOpen_ = false;
    placeControls();
  }
  lastAllowed_ = allowed;
  const QSize wanted = controller_.panelSize();
  // Refitting also writes the frame to the settings, so it happens only when the size really
  // differs and the panel is visible. A view without a panel around it is left alone.
  if (window() && window() != this && window()->size() != wanted && window()->isVisible()) controller_.refit();
  playButton_->setToolTip(playControl().help);
  update();
  linesButton_->update();
  playButton_->update();
}

void PillView::hoverChanged(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  // Each change of hover makes timers from earlier ones void, so a quick pass over the pill and
  // back does not open the strip before the full delay.
  const unsigned generation = ++hoverGeneration_;
  if (hovering) {
    QTimer::singleShot(static_cast<int>(kHoverDelay * 1000), this, [this, generation] {
      if (generation != hoverGeneration_ || !detailAllowed() || detailOpen_) return;
      detailOpen_ = true;
      placeControls();
    });
  } else if (detailOpen_) {
    // Closing has no delay, unlike opening.
    detailOpen_ = false;
  }
  placeControls();
}

// The first case that holds wins: a starting take, the countdown, no script, then no lines to
// show. None means that a script is loaded and has lines at the cursor, which paintReading relies
// on.
std::optional<QString> PillView::message() const {
  if (model_.recordingState && model_.recordingState() == PrompterModel::RecordingState::starting)
    return QStringLiteral("Breathe out \u00B7 shoulders down \u00B7 smile at the lens");
  if (const auto number = model_.countdown()) return QString::number(*number);
  const auto& script = model_.parsed();
  if (!script) return QStringLiteral("Open a script to read it here");
  const QSizeF size = model_.pillSize();
  const auto window = PillText::window(*script, model_.cursor(), model_.usablePillLines(), size.width() - size.height(),
                                       model_.usablePillFontSize());
  if (!window.lines.empty()) return std::nullopt;
  return window.atEnd ? QStringLiteral("That's the end \u00B7 R to start over")
                      : QStringLiteral("Nothing to read here");
}

// Symbol, help text and whether it is the red record button. With the recorder's hook installed
// the button speaks for the take and the script together; without it, for the script alone.
PillView::PlayControl PillView::playControl() const {
  if (model_.recordingState) {
    switch (model_.recordingState()) {
      case PrompterModel::RecordingState::idle:
        return {"record.circle.fill", QStringLiteral("Record, and read along (Space)"), true};
      case PrompterModel::RecordingState::starting:
        return {"forward.end.fill", QStringLiteral("Start now (Space)"), false};
      case PrompterModel::RecordingState::recording:
        return {"pause.fill", QStringLiteral("Pause recording and script (Space)"), false};
      case PrompterModel::RecordingState::paused:
        return {"play.fill", QStringLiteral("Resume recording and script (Space)"), false};
    }
  }
  return {model_.isPlaying() || model_.countdown() ? "pause.fill" : "play.fill", QStringLiteral("Play / pause (Space)"),
          false};
}

void PillView::togglePlay() {
  // When a recording hook is installed it decides what the press does; the model's own play and
  // pause rule applies only without one.
  if (model_.recordingButton) {
    model_.recordingButton();
    return;
  }
  model_.togglePlay();
}

// Goes 1, 2, 3 and back to 1; a stored value above 3 also goes to 1.
void PillView::cycleLines() { model_.setPillLines(model_.pillLines() >= 3 ? 1 : model_.usablePillLines() + 1); }

// Returns whether the key was used. A held key acts once, as its repeats are refused and passed on
// to the base class.
bool PillView::handleKey(const QKeyEvent& event) {
  if (event.isAutoRepeat()) return false;
  const bool automatic = model_.mode() == PrompterModel::Mode::automatic;
  const bool option = event.modifiers().testFlag(Qt::AltModifier);
  switch (event.key()) {
    case Qt::Key_Space:
      togglePlay();
      return true;
    case Qt::Key_Right:
      model_.nextBeat();
      return true;
    case Qt::Key_Left:
      model_.previousBeat();
      return true;
    case Qt::Key_Up:
      // With Alt the arrows set the number of lines in either mode. Alone they change the speed in
      // auto mode, and in voice mode, which has no speed to set, they move the cursor six words.
      if (option)
        model_.setPillLines(std::max(model_.usablePillLines() - 1, 1));
      else if (automatic)
        model_.stepSpeed(+1);
      else
        model_.setCursor(model_.cursor() - 6);
      return true;
    case Qt::Key_Down:
      if (option)
        model_.setPillLines(std::min(model_.usablePillLines() + 1, 3));
      else if (automatic)
        model_.stepSpeed(-1);
      else
        model_.setCursor(model_.cursor() + 6);
      return true;
    case Qt::Key_Escape:
      // While playing, Escape only stops; pressed again it leaves the pill.
      if (model_.isPlaying())
        model_.stop();
      else
        model_.hidePill();
      return true;
    case Qt::Key_P:
      // Alt+P: the full prompter, as the full-prompter button says.
      if (option) {
        model_.hidePill();
        return true;
      }
      break;
    default:
      break;
  }
  // The remaining keys go by the character typed, so they follow the keyboard layout and work with
  // or without Shift.
  const QString key = event.text().toLower();
  if (key == QLatin1String("m")) {
    model_.markRetake();
  } else if (key == QLatin1String("r")) {
    model_.rewind();
  } else if (key == QLatin1String("v")) {
    model_.toggleMode();
  } else if (key == QLatin1String("=") || key == QLatin1String("+")) {
    model_.setPillFontSize(std::min(model_.usablePillFontSize() + 2, PrompterModel::kLargestPillFont));
    // Marks the size as the person's own, or fitToScreen would replace it the next time the pill
    // is shown.
    model_.setPillSizedByUser(true);
  } else if (key == QLatin1String("-") || key == QLatin1String("_")) {
    model_.setPillFontSize(std::max(model_.usablePillFontSize() - 2, PrompterModel::kSmallestPillFont));
    model_.setPillSizedByUser(true);
  } else {
    return false;
  }
  return true;
}

QString PillView::stripFirstRow() const {
  const auto& script = model_.parsed();
  if (!script) return {};
  QString row = QStringLiteral("Beat %1 of %2").arg(model_.currentBeat() + 1).arg(script->beats.size());
  // With a cue the second row shows the cue, so the title moves up here: "Beat 3 of 8 · Demo".
  if (stripCue()) {
    const auto beats = static_cast<std::int64_t>(script->beats.size());
    const bool valid = model_.currentBeat() >= 0 && model_.currentBeat() < beats;
    // Mixing a title and a literal makes a temporary string, which the reference keeps alive to
    // the end of the block. An index outside the beats gives an empty title and so the script's
    // own.
    const std::string& beatTitle = valid ? script->beats[static_cast<std::size_t>(model_.currentBeat())].title : "";
    row += QStringLiteral(" \u00B7 ") + fromUtf8(beatTitle.empty() ? script->title : beatTitle);
  }
  return row;
}

std::optional<QString> PillView::stripCue() const {
  const auto& script = model_.parsed();
  if (!script) return std::nullopt;
  // Only the cue is wanted. It depends on the cursor's beat and block, not on line breaks, so the
  // width and the count of one line do not affect it. Past the last word there is none.
  const auto window =
      PillText::window(*script, model_.cursor(), 1, model_.pillSize().width(), model_.usablePillFontSize());
  if (!window.cueText) return std::nullopt;
  return fromUtf8(*window.cueText);
}

// The cue if there is one, else the beat's title, else the script's.
QString PillView::stripSecondRow() const {
  if (const auto cue = stripCue()) return *cue;
  const auto& script = model_.parsed();
  if (!script) return {};
  const auto beats = static_cast<std::int64_t>(script->beats.size());
  const bool valid = model_.currentBeat() >= 0 && model_.currentBeat() < beats;
  const std::string& beatTitle = valid ? script->beats[static_cast<std::size_t>(model_.currentBeat())].title : "";
  return fromUtf8(beatTitle.empty() ? script->title : beatTitle);
}

QString PillView::stripTime() const {
  const auto& script = model_.parsed();
  // The estimate covers the whole script at the reading pace in use, and is 0 without a script.
  const double estimate = script ? script->estimatedSeconds(model_.wordsPerMinute()) : 0;
  return fromUtf8(clockText(model_.elapsed())) + QStringLiteral(" / ~") + fromUtf8(clockText(estimate));
}

// The outline cut out of a panel that cannot be translucent. Its corner radii match those in
// paintEvent and paintStrip, and the strip counts only while it is open.
QRegion PillView::shape() const {
  const QRectF pill = pillRect();
  const double r = std::min(20.0, pill.height() / 2);
  QPainterPath path;
  path.addRoundedRect(pill, r, r);
  if (detailOpen_ && model_.parsed()) path.addRoundedRect(stripRect(), 16, 16);
  return QRegion(path.toFillPolygon().toPolygon());
}

// Positions both rows of buttons and shows or hides them. It has to run after every change of
// size, hover or strip, because visibility and the window's mask are set only here.
void PillView::placeControls() {
  const QRectF pill = pillRect();
  // Taller pills hold their buttons further from the right edge: a height of 60 gives 12, and
  // anything up to 52 gives the minimum of 8.
  const double trailing = std::max(pill.height() / 2 - 18, 8.0);
  double x = pill.right() - trailing;
  // Placed from right to left, each button's width taken off before it is put down, then a gap of
  // 6.
  for (PrompterButton* b : {fullButton_, playButton_, linesButton_}) {
    x -= b->width();
    b->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(pill.center().y() - b->height() / 2.0)));
    b->setVisible(hovering_);
    x -= 6;
  }
  const bool strip = detailOpen_ && model_.parsed().has_value();
  const QRectF s = stripRect();
  x = s.right() - 8;
  for (PrompterButton* b : {nextButton_, markButton_, previousButton_}) {
    x -= b->width();
    b->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(s.center().y() - b->height() / 2.0)));
    b->setVisible(strip);
    x -= 8;
  }
  // Anything outside the mask is neither drawn nor clickable, so opening the strip needs a new
  // one.
  if (QWidget* w = window(); w && w != this && !w->testAttribute(Qt::WA_TranslucentBackground)) w->setMask(shape());
  update();
}

void PillView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The pill is centred in the panel, so a new panel size moves the buttons too.
  placeControls();
}

void PillView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus();
  placeControls();
}

// The outer 12 points at each side resize the pill. The result, -1 for the left edge and +1 for
// the right, is used as the sign in resizeMoved; 0 means a press there drags.
int PillView::handleAt(QPointF point) const {
  const QRectF pill = pillRect();
  if (point.y() < pill.top() || point.y() > pill.bottom()) return 0;
  if (point.x() >= pill.left() && point.x() < pill.left() + 12) return -1;
  if (point.x() <= pill.right() && point.x() > pill.right() - 12) return +1;
  return 0;
}

void PillView::keyPressEvent(QKeyEvent* event) {
  if (handleKey(*event))
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

void PillView::mousePressEvent(QMouseEvent* event) {
  // Presses on the shadow margin or the strip start nothing. A press on the pill is only noted:
  // resizing or dragging begins once the pointer has moved, so a plain click neither moves nor
  // snaps the panel.
  if (event->button() != Qt::LeftButton || !pillRect().contains(event->position())) return;
  resizeSign_ = handleAt(event->position());
  pressAt_ = event->globalPosition();
}

void PillView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  // The joined rectangle includes the gap of 8 between pill and strip, so the pointer can cross to
  // the strip's buttons without closing it.
  const QRectF region = pillRect().united(stripRect());
  hoverChanged(pillRect().contains(at) || (detailOpen_ && region.contains(at)));
  if (!pressAt_) {
    setCursor(handleAt(at) != 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
    return;
  }
  // Screen coordinates: the view moves with the panel under the pointer.
  const QPointF mouse = event->globalPosition();
  if (resizeSign_ != 0) {
    // The first call records the width at the point of the press and changes nothing by itself;
    // the next line then applies the whole distance moved so far.
    if (!resizeStart_ && QLineF(*pressAt_, mouse).length() >= 1) resizeMoved(resizeSign_, pressAt_->x());
    if (resizeStart_) resizeMoved(resizeSign_, mouse.x());
  } else if (dragStart_) {
    dragMoved(mouse);
  } else if (QLineF(*pressAt_, mouse).length() >= 2) {
    // The drag starts where the button went down; the moves count from there.
    dragMoved(*pressAt_);
    dragMoved(mouse);
  }
}

void PillView::mouseReleaseEvent(QMouseEvent*) {
  // Only what really began is ended, so a click without movement saves no frame.
  if (resizeStart_) resizeEnded();
  if (dragStart_) dragEnded();
  pressAt_.reset();
  resizeSign_ = 0;
}

void PillView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // A leave into one of the pill's own buttons is no leave.
  const QPoint at = mapFromGlobal(QCursor::pos());
  // The pointer's real position decides, since entering a child button also counts as leaving this
  // widget.
  if (!rect().contains(at) || !pillRect().united(stripRect()).contains(at)) hoverChanged(false);
}

// Moves the panel by the distance since the previous call; dragStart_ holds the last pointer
// position, not the first. The first call only records it.
void PillView::dragMoved(QPointF mouse) {
  controller_.stopSnap();
  if (dragStart_ && controller_.panel()) {
    QWidget* panel = controller_.panel();
    panel->move(panel->pos() + (mouse - *dragStart_).toPoint());
  }
  // Noted before the assignment below, which also makes detailAllowed() false and so lets follow()
  // close the strip.
  const bool first = !dragStart_;
  dragStart_ = mouse;
  if (first) follow();  // the strip closes while the pill moves
}

void PillView::dragEnded() {
  // Cleared first, so the strip is allowed again from here on.
  dragStart_.reset();
  controller_.snapHome();
}

void PillView::resizeMoved(int sign, double mouseX) {
  if (!resizeStart_) resizeStart_ = ResizeStart{mouseX, model_.usablePillWidth()};
  // The panel keeps its centre, so the width changes by twice the pointer's way for the edge to
  // stay under it. From 620, pulling the right edge 30 to the right gives 680, as does pulling the
  // left edge 30 to the left. Counting from the starting width keeps the edge in step after the
  // pointer has overrun a bound.
  const double width = std::clamp(resizeStart_->width + 2 * sign * (mouseX - resizeStart_->mouse),
                                  PrompterModel::kNarrowestPill, PrompterModel::kWidestPill);
  model_.setPillWidth(width);
  model_.setPillSizedByUser(true);
  controller_.refit();
}

void PillView::resizeEnded() { resizeStart_.reset(); }

void PillView::paintReading(QPainter& p, const QRectF& pill) {
  const double fs = model_.usablePillFontSize();
  // At most half the pill's height, so this area is at least as wide as the width the lines are
  // broken for.
  const double padding = std::min(22.0, pill.height() / 2);
  const QRectF area = pill.adjusted(padding, 0, -padding, 0);
  if (const auto text = message()) {
    // message() puts a starting take before the countdown, and the style has to follow the same
    // order, or the sentence would appear in the number's large type.
    const bool starting = model_.recordingState && model_.recordingState() == PrompterModel::RecordingState::starting;
    QFont font = prompterFont(starting ? 0.6 * fs : 0.7 * fs, QFont::Medium);
    QColor color = PrompterPalette::muted();
    if (!starting && model_.countdown()) {
      font = prompterFont(1.1 * fs, QFont::Bold);
      color = PrompterPalette::violet();
    }
    p.setFont(font);
    p.setPen(color);
    p.drawText(area, Qt::AlignCenter, QFontMetricsF(font).elidedText(*text, Qt::ElideRight, area.width()));
    return;
  }
  // message() returned none, so there is a script to read.
  const auto& script = *model_.parsed();
  const auto window =
      PillText::window(script, model_.cursor(), model_.usablePillLines(), pill.width() - pill.height(), fs);
  const double spacing = 0.12 * fs;
  std::vector<double> sizes;
  double total = 0;
  for (std::size_t k = 0; k < window.lines.size(); ++k) {
    // The cursor's line is drawn at full size and the lines after it at 82%; the heights are
    // summed so the group can be centred.
    sizes.push_back(k == 0 ? fs : 0.82 * fs);
    total += QFontMetricsF(prompterFont(sizes.back(), QFont::Medium)).height() + (k ? spacing : 0);
  }
  double y = pill.center().y() - total / 2;
  for (std::size_t k = 0; k < window.lines.size(); ++k) {
    const auto runs = PillText::attributedLine(window.lines[k].runs, model_.cursor(), k == 0);
    // One line: shrinks to 0.75 of its size before it is cut short.
    double size = sizes[k];
    // Measured in the weight each run is drawn in. Lines are broken by the medium weight alone, so
    // bold stressed words can make one wider than planned.
    const auto widthAt = [&](double s) {
      double w = 0;
      for (const auto& run : runs) {
        QFont f = prompterFont(s, run.bold ? QFont::Bold : QFont::Medium);
        w += QFontMetricsF(f).horizontalAdvance(fromUtf8(run.text));
      }
      return w;
    };
    double w = widthAt(size);
    if (w > area.width()) {
      // For size 28 and room for 400, a width of 500 shrinks to 80%, or 22.4. A width of 600 would
      // need 67%, so it stops at 75%, or 21, and the clip cuts off the rest.
      size = std::max(sizes[k] * 0.75, sizes[k] * area.width() / w);
      w = widthAt(size);
    }
    // Taken from the size before shrinking, so a shrunk line does not shift the ones below it.
    const double lineHeight = QFontMetricsF(prompterFont(sizes[k], QFont::Medium)).height();
    p.save();
    p.setOpacity(k == 0 ? 1 : 0.5);
    p.setClipRect(area);
    // A line still too wide starts at the area's left edge, so its beginning stays readable and
    // its end is lost.
    double x = area.center().x() - std::min(w, area.width()) / 2;
    for (const auto& run : runs) {
      QFont f = prompterFont(size, run.bold ? QFont::Bold : QFont::Medium);
      const QFontMetricsF metrics(f);
      p.setFont(f);
      p.setPen(run.color);
      const QString text = fromUtf8(run.text);
      // Drawing at a point sets the baseline, hence the ascent; half the height difference centres
      // a shrunk line in its row.
      p.drawText(QPointF(x, y + (lineHeight - metrics.height()) / 2 + metrics.ascent()), text);
      x += metrics.horizontalAdvance(text);
    }
    p.restore();
    y += lineHeight + spacing;
  }
}

void PillView::paintStrip(QPainter& p) {
  const QRectF s = stripRect();
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 0.75));
  p.setBrush(QColor::fromRgbF(0, 0, 0, 0.88f));
  p.drawRoundedRect(s.adjusted(0.375, 0.375, -0.375, -0.375), 16, 16);
  const QFont timeFont = prompterMonoFont(12, QFont::Normal);
  const QString time = stripTime();
  const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
  // The room for three buttons of 32 with two gaps of 8, 112 in all. It has to agree with
  // placeControls, or the text would run under the buttons.
  const double buttons = 3 * 32 + 2 * 8;
  const double right = s.right() - 8 - buttons - 8;
  const double left = s.left() + 21.6;
  // What remains between the left margin and the time; on a very narrow strip it is 0 rather than
  // negative.
  const double textRoom = std::max(0.0, right - timeWidth - 8 - left);
  const QFont first = prompterFont(10, QFont::DemiBold), second = prompterFont(13, QFont::DemiBold);
  const double h1 = QFontMetricsF(first).height(), h2 = QFontMetricsF(second).height();
  double y = s.center().y() - (h1 + 1 + h2) / 2;
  p.setFont(first);
  p.setPen(PrompterPalette::muted());
  p.drawText(QRectF(left, y, textRoom, h1), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(first).elidedText(stripFirstRow(), Qt::ElideRight, textRoom));
  y += h1 + 1;
  double x = left;
  if (stripCue()) {
    p.drawPixmap(QPointF(x, y + (h2 - 12) / 2),
                 Symbols::pixmap("cursorarrow.click", 12, Qt::white, devicePixelRatioF()));
    // 12 for the symbol and 4 of space; the text room below shrinks by the same amount.
    x += 16;
  }
  p.setFont(second);
  p.setPen(Qt::white);
  p.drawText(QRectF(x, y, std::max(0.0, textRoom - (x - left)), h2), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(second).elidedText(stripSecondRow(), Qt::ElideRight, std::max(0.0, textRoom - (x - left))));
  p.setFont(timeFont);
  p.setPen(PrompterPalette::muted());
  p.drawText(QRectF(right - timeWidth, s.top(), timeWidth, s.height()), Qt::AlignVCenter | Qt::AlignRight, time);
}

// Paints from back to front: shadow and glow, the body, its border, the text, the listening bar,
// then the strip. The buttons are child widgets and draw themselves on top.
void PillView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF pill = pillRect();
  const double r = std::min(20.0, pill.height() / 2);
  const bool translucent = window() && window()->testAttribute(Qt::WA_TranslucentBackground);
  const bool idle = !model_.isPlaying() && !model_.countdown();
  if (translucent) {
    // Shadows and the idle glow need see-through pixels around the pill.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.22f));
    p.drawRoundedRect(pill.translated(0, 8).adjusted(-4, -2, 4, 6), r + 4, r + 4);
    if (idle) {
      QLinearGradient glow(pill.topLeft(), pill.topRight());
      glow.setColorAt(0, PrompterPalette::withOpacity(PrompterPalette::violet(), 0.45));
      glow.setColorAt(0.5, QColor::fromRgbF(1.0f, 128 / 255.0f, 178 / 255.0f, 0.45f));
      glow.setColorAt(1, PrompterPalette::withOpacity(PrompterPalette::violet(), 0.45));
      p.setBrush(glow);
      p.drawRoundedRect(pill.adjusted(-6, -6, 6, 6), r + 6, r + 6);
    }
  }
  p.setPen(Qt::NoPen);
  // Slightly see-through where blending works, solid black where it does not.
  p.setBrush(QColor::fromRgbF(0, 0, 0, translucent ? 0.88f : 1.0f));
  p.drawRoundedRect(pill, r, r);
  QLinearGradient border(pill.topLeft(), pill.bottomLeft());
  border.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.2f));
  border.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.03f));
  p.setPen(QPen(QBrush(border), 0.75));
  p.setBrush(Qt::NoBrush);
  // Inset by half the pen's width, so the stroke stays inside the pill and the mask does not cut
  // it.
  p.drawRoundedRect(pill.adjusted(0.375, 0.375, -0.375, -0.375), r, r);
  if (!translucent && idle) {
    // Without a compositor the idle glow is a violet edge.
    p.setPen(QPen(PrompterPalette::withOpacity(PrompterPalette::violet(), 0.7), 1.5));
    // Again half the pen's width, here 0.75 of 1.5.
    p.drawRoundedRect(pill.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
  }
  p.save();
  // Keeps large text from spilling over the pill's edges.
  p.setClipRect(pill);
  paintReading(p, pill);
  p.restore();
  if (isListening()) {
    p.setPen(Qt::NoPen);
    p.setBrush(PrompterPalette::withOpacity(PrompterPalette::green(), 0.85));
    // The bar spans 42% of the pill, 260.4 of 620, and ends 3 above its lower edge. It shows only
    // while voice following really hears the microphone, not while it prepares.
    const double w = pill.width() * 0.42;
    p.drawRoundedRect(QRectF(pill.center().x() - w / 2, pill.bottom() - 3 - 2, w, 2), 1, 1);
  }
  if (detailOpen_ && model_.parsed()) paintStrip(p);
}

}  // namespace brevanto
