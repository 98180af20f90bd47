/*
 * Draws and runs the bar through which a person talks, shows a reference or draws on a frame, and
 * turns each into text or attachments in the assistant's composer. The first action starts a
 * session that remembers the draft as it was; files added later are recorded in it, so Cancel can
 * undo exactly those. Marks on a frame pass through a short delay, are rendered to a PNG and
 * attached. The composer's own signals come back here and end the session or the drawing when
 * their content has gone. Frame grabs run on a worker thread; their results are handled back on
 * the bar's thread.
 */
#include "editor/FeedbackBar.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include "assistant/chat/ChatModel.h"
#include "compositor/FrameGrab.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "editor/EditorModel.h"
#include "editor/FrameMarkup.h"
#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "picture/qt/Thumbnails.h"

namespace brevanto {

namespace {

const QColor kRed = QColor::fromRgbF(1.0f, 0.23f, 0.19f);

QColor white(double level, double opacity = 1) { return QColor::fromRgbF(level, level, level, opacity); }

// Spaces the colours evenly from left to right: three colours sit at 0, 0.5 and 1. A single colour
// makes n zero, so it is put at 0 instead of dividing.
QLinearGradient across(const QRectF& r, std::initializer_list<QColor> colors) {
  QLinearGradient g(r.topLeft(), r.topRight());
  const double n = double(colors.size() - 1);
  int i = 0;
  for (const auto& c : colors) g.setColorAt(n > 0 ? i++ / n : 0, c);
  return g;
}

// The radius is half the shorter side, which rounds the ends fully. The painter is left with no
// pen and with this fill as its brush, so callers that stroke afterwards must set both again.
void capsule(QPainter& p, const QRectF& r, const QBrush& fill) {
  const double radius = std::min(r.width(), r.height()) / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
}

// A soft shadow one point down: the shape drawn blurred by hand.
void shadow(QPainter& p, const QPainterPath& shape, const QColor& color, double radius) {
  p.save();
  p.translate(0, 1);
  // Three strokes, widest first, each carry a third of the opacity, so they add up near the
  // outline and thin out away from it. A radius of 1.5 gives widths of 3, 2 and 1.
  for (int i = 3; i >= 1; --i) {
    QColor c = color;
    c.setAlphaF(color.alphaF() / 3);
    p.setPen(QPen(c, radius * i / 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
  }
  p.restore();
}

void paintMicrophone(QPainter& p, QPointF centre, bool listening) {
  // Head 11 × 17, stem 2 × 4, foot 9 × 2, stacked with no space.
  const double top = centre.y() - (17 + 4 + 2) / 2.0;
  const QRectF head(centre.x() - 5.5, top, 11, 17);
  QPainterPath outline;
  outline.addRoundedRect(head, 5.5, 5.5);
  shadow(p, outline, listening ? QColor::fromRgbF(1, 0.23f, 0.19f, 0.6f) : QColor::fromRgbF(0, 0, 0, 0.4f),
         listening ? 4 : 1.5);
  capsule(p, head, across(head, {white(0.92), white(0.55), white(0.75)}));
  // Four bars of 1 with three gaps of 2.2 make 10.6, centred in the head of 17, so the first bar
  // starts 3.2 below its top. The loop's step of 3.2 is one bar and one gap.
  const double grilleTop = head.center().y() - (4 * 1 + 3 * 2.2) / 2;
  for (int i = 0; i < 4; ++i)
    capsule(p, QRectF(centre.x() - 3.5, grilleTop + i * 3.2, 7, 1), QColor::fromRgbF(0, 0, 0, 0.28f));
  // The capsules above left a fill brush and no pen; the outline needs the opposite.
  p.setBrush(Qt::NoBrush);
  p.setPen(listening ? QPen(kRed, 1.5) : QPen(QColor::fromRgbF(0, 0, 0, 0.25f), 0.5));
  p.drawPath(outline);
  p.fillRect(QRectF(centre.x() - 1, head.bottom(), 2, 4), white(0.45));
  capsule(p, QRectF(centre.x() - 4.5, head.bottom() + 4, 9, 2), white(0.4));
}

void paintScreen(QPainter& p, QPointF centre, bool filled, const QColor& accent) {
  const QRectF r(centre.x() - 12, centre.y() - 8.5, 24, 17);
  QPainterPath body;
  body.addRoundedRect(r, 3, 3);
  shadow(p, body, QColor::fromRgbF(0, 0, 0, 0.45f), 1.5);
  QLinearGradient down(r.topLeft(), r.bottomLeft());
  down.setColorAt(0, white(0.28));
  down.setColorAt(1, white(0.12));
  p.setPen(Qt::NoPen);
  p.setBrush(down);
  p.drawPath(body);
  // y runs down the screen as rows are drawn. The dots sit 3 below the top, and the lines follow
  // at 7, 11 and 15 because each row moves y on by 4.
  double y = r.top() + 3;
  for (int i = 0; i < 3; ++i) {
    p.setBrush(white(1, 0.55));
    p.drawEllipse(QRectF(r.left() + 3 + i * 3.5, y, 2, 2));
  }
  y += 4;
  const auto line = [&](double width, const QColor& colour) {
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(r.left() + 3, y, width, 2), 1, 1);
    y += 4;
  };
  QColor a = accent;
  a.setAlphaF(0.9f);
  line(14, filled ? a : white(1, 0.5));
  line(10, white(1, 0.3));
  line(12, white(1, 0.3));
  // The rim is stroked last so that it lies over the rows.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(white(1, 0.6), 1));
  p.drawPath(body);
}

// Points downwards: the flat side is the top of the rectangle and the tip is the middle of its
// bottom.
QPainterPath triangle(const QRectF& r) {
  QPainterPath t;
  t.moveTo(r.topLeft());
  t.lineTo(r.topRight());
  t.lineTo(QPointF(r.center().x(), r.bottom()));
  t.closeSubpath();
  return t;
}

void paintPencil(QPainter& p, QPointF centre) {
  // The parts stack to 22 in height: a band of 2, the body of 13, the tip of 5 and the point of 2.
  // Every offset below counts from this top.
  const double top = centre.y() - (2 + 13 + 5 + 2) / 2.0;
  const double left = centre.x() - 3;
  // One path for the band, body and tip gives a single shadow; shading them one by one would
  // darken the seams.
  QPainterPath whole;
  whole.addRect(QRectF(left, top, 6, 15));
  whole.addPath(triangle(QRectF(left, top + 15, 6, 5)));
  shadow(p, whole, QColor::fromRgbF(0, 0, 0, 0.4f), 1.5);
  p.fillRect(QRectF(left, top, 6, 2), white(0.7));
  const QRectF body(left, top + 2, 6, 13);
  p.fillRect(body, across(body, {white(0.85), white(0.42), white(0.6)}));
  const QRectF tip(left, top + 15, 6, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(across(tip, {QColor::fromRgbF(0.93f, 0.82f, 0.64f), QColor::fromRgbF(0.75f, 0.6f, 0.42f)}));
  p.drawPath(triangle(tip));
  p.setBrush(white(0.15));
  p.drawPath(triangle(QRectF(centre.x() - 1.1, top + 20, 2.2, 2)));
}

constexpr const char* kTalkHelp = "Talk: what you say goes to the assistant";
constexpr const char* kStopListeningHelp = "Stop listening";
constexpr const char* kShowHelp = "Show a reference: a video or picture of what you mean";
constexpr const char* kDrawHelp = "Draw on this frame and say what should change";
constexpr const char* kBackHelp = "Back to the video (your marks stay in the assistant)";
constexpr const char* kStopHelp = "Stop and take back what this added to the assistant (Esc)";

}  // namespace

// ---- the small controls ---------------------------------------------------------------

FeedbackToolButton::FeedbackToolButton(Icon icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
  setFixedSize(34, 30);
  setCursor(Qt::PointingHandCursor);
  const auto repaint = [this] { update(); };
  // Pressing shrinks the icon to 0.96 and releasing brings it back; the repaint callback redraws
  // the button as the value moves.
  connect(this, &QAbstractButton::pressed, this,
          [this, repaint] { scale_.moveTo(0.96, Motion::press, this, repaint); });
  connect(this, &QAbstractButton::released, this, [this, repaint] { scale_.moveTo(1, Motion::press, this, repaint); });
}

void FeedbackToolButton::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void FeedbackToolButton::setListening(bool listening) {
  if (listening == listening_) return;
  listening_ = listening;
  update();
}

void FeedbackToolButton::enterEvent(QEnterEvent* event) {
  // hover_ runs between 0 and 1 and is only a factor; paintEvent turns it into an opacity of at
  // most 0.08.
  hover_.moveTo(1, Motion::hover, this, [this] { update(); });
  QAbstractButton::enterEvent(event);
}

void FeedbackToolButton::leaveEvent(QEvent* event) {
  hover_.moveTo(0, Motion::hover, this, [this] { update(); });
  QAbstractButton::leaveEvent(event);
}

void FeedbackToolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  // The hover brightens only a button that is not on.
  const double fill = on_ ? 0.14 : 0.08 * hover_.value();
  if (fill > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(white(1, fill));
    p.drawRoundedRect(r, 7, 7);
  }
  // The background is already painted, so only the icon shrinks. Moving the origin to the centre
  // and back makes it scale about its middle; otherwise it would drift towards the top left
  // corner.
  if (const double scale = scale_.value(); scale != 1) {
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());
  }
  switch (icon_) {
    case Icon::microphone:
      paintMicrophone(p, r.center(), listening_);
      break;
    case Icon::screen:
      paintScreen(p, r.center(), false, DesignColor::accent(palette()));
      break;
    case Icon::pencil:
      paintPencil(p, r.center());
      break;
  }
}

VoiceWave::VoiceWave(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("voiceWave"));
  setFixedSize(44, 22);
}

// The oldest level drops off the left and the new one enters on the right, so the number of bars
// stays the same.
void VoiceWave::setLevel(float level) {
  // The bars move from where they are drawn now to the new history.
  const double t = shift_.value();
  // This folds the unfinished movement into before_. With before_ at 0.2, history_ at 0.6 and the
  // shift half done, the bar stands at 0.4 and starts from there. It must run before history_
  // moves along, or the bars would jump.
  for (std::size_t i = 0; i < history_.size(); ++i)
    before_[i] = static_cast<float>(before_[i] + (history_[i] - before_[i]) * t);
  history_.erase(history_.begin());
  // The clamp keeps a bar between 3 and 20 tall, inside the widget's height of 22.
  history_.push_back(std::clamp(level, 0.0f, 1.0f));
  // The shift starts over at 0, where the bars are drawn at before_, and then runs to 1, where
  // they reach history_.
  shift_.moveTo(0, Motion::hover, this, {}, true);
  shift_.moveTo(1, MotionCurve::bezierCurve(0.08, 0, 0, 1, 1), this, [this] { update(); });
}

void VoiceWave::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Nine bars of 3 and eight gaps of 2 make 43, so in the widget's 44 the first bar starts at 0.5.
  // The step of 5 below is one bar and one gap.
  const double width = 9 * 3 + 8 * 2;
  double x = (this->width() - width) / 2;
  const double t = shift_.value();
  for (std::size_t i = 0; i < history_.size(); ++i) {
    const double h = before_[i] + (history_[i] - before_[i]) * t;
    const double tall = 17 * h + 3;
    QColor c = kRed;
    // Louder bars are also more solid: the opacity goes from 0.55 at silence to 1 at full level.
    c.setAlphaF(0.45 * h + 0.55);
    capsule(p, QRectF(x, (height() - tall) / 2, 3, tall), c);
    x += 5;
  }
}

// ---- the bar ---------------------------------------------------------------------------

FeedbackBar::FeedbackBar(EditorModel& model, FrameMarkup& markup, Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      markup_(markup),
      environment_(std::move(environment)),
      frames_(environment_.markedFolder) {
  setObjectName(QStringLiteral("feedbackBar"));
  // Dictation is optional. Without it the talk button does nothing, and the other tools work as
  // usual.
  dictation_ = environment_.makeDictation ? environment_.makeDictation() : nullptr;
  // Each change of the marks restarts this timer, so a run of quick strokes is rendered once,
  // after the last of them.
  renderTimer_.setSingleShot(true);
  renderTimer_.setInterval(kRenderDelayMs);
  connect(&renderTimer_, &QTimer::timeout, this, &FeedbackBar::sendMarkedFrame);

  // The problem line is a child of the bar itself and not of the strip's row, so placeParts has to
  // position it by hand.
  problemLine_ = new QLabel(this);
  problemLine_->setObjectName(QStringLiteral("feedbackProblem"));
  problemLine_->setFont(DesignFont::caption());
  problemLine_->setStyleSheet(QStringLiteral("color: #ff9f0a"));
  problemLine_->setAlignment(Qt::AlignCenter);
  problemLine_->hide();

  strip_ = new QWidget(this);
  strip_->setObjectName(QStringLiteral("feedbackStrip"));
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(8, 5, 8, 5);
  row->setSpacing(8);
  talk_ = new FeedbackToolButton(FeedbackToolButton::Icon::microphone);
  talk_->setObjectName(QStringLiteral("talk"));
  wave_ = new VoiceWave;
  // Hidden explicitly, so that showing the bar later does not show it too; refresh brings it in
  // when listening starts.
  wave_->hide();
  show_ = new FeedbackToolButton(FeedbackToolButton::Icon::screen);
  show_->setObjectName(QStringLiteral("show"));
  show_->setToolTip(kShowHelp);
  show_->setAccessibleName(kShowHelp);
  draw_ = new FeedbackToolButton(FeedbackToolButton::Icon::pencil);
  draw_->setObjectName(QStringLiteral("draw"));
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("feedbackStatus"));
  status_->setFont(DesignFont::caption());
  status_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6)"));
  auto* stop = new QPushButton(QStringLiteral("Cancel"));
  stop->setObjectName(QStringLiteral("cancel"));
  stop->setToolTip(kStopHelp);
  stop->setIcon(QIcon(Symbols::pixmap("xmark", 11, Qt::white, devicePixelRatioF())));
  stop->setIconSize(QSize(9, 9));
  QFont medium = DesignFont::caption();
  medium.setWeight(QFont::Medium);
  stop->setFont(medium);
  stop->setFixedHeight(24);
  stop->setCursor(Qt::PointingHandCursor);
  stop->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,0.1); border: none; border-radius: 12px;"
                     " padding: 0 8px; } QPushButton:pressed { background: rgba(255,255,255,0.18); }"));
  stop_ = stop;
  stop_->hide();
  // The row gives these widgets the strip as their parent, so the strip owns them from here on.
  // The casts give the list one common pointer type.
  for (QWidget* w : {static_cast<QWidget*>(talk_), static_cast<QWidget*>(wave_), static_cast<QWidget*>(show_),
                     static_cast<QWidget*>(draw_), static_cast<QWidget*>(status_), static_cast<QWidget*>(stop_)})
    row->addWidget(w, 0, Qt::AlignVCenter);

  connect(talk_, &QAbstractButton::clicked, this, &FeedbackBar::toggleTalk);
  connect(show_, &QAbstractButton::clicked, this, &FeedbackBar::chooseReference);
  connect(draw_, &QAbstractButton::clicked, this, &FeedbackBar::toggleDrawing);
  connect(stop_, &QAbstractButton::clicked, this, &FeedbackBar::stopAndTakeBack);
  connect(&markup_, &FrameMarkup::revisionChanged, this, &FeedbackBar::markupChanged);
  if (dictation_) {
    connect(dictation_.get(), &FeedbackDictation::listeningChanged, this, &FeedbackBar::refresh);
    connect(dictation_.get(), &FeedbackDictation::levelChanged, wave_, &VoiceWave::setLevel);
  }
  // The chat may not exist yet. The actions that need it call attachChat again.
  attachChat();
  refresh();
}

// The worker is only asked to stop and is not waited for; it works on values captured for it and
// does not touch this object.
FeedbackBar::~FeedbackBar() {
  renderTimer_.stop();
  cancelGrab();
  if (dictation_) dictation_->stop();
}

ChatModel* FeedbackBar::chat() const { return environment_.chat ? environment_.chat() : nullptr; }

// Can be called as often as needed: the same chat is not connected twice, and a new one replaces
// the old, whose changes must no longer end the session here.
void FeedbackBar::attachChat() {
  ChatModel* c = chat();
  if (!c || c == followed_) return;
  if (followed_) disconnect(followed_, nullptr, this, nullptr);
  followed_ = c;
  connect(c, &ChatModel::composerDraftChanged, this, &FeedbackBar::endSessionIfCleared);
  connect(c, &ChatModel::composerAttachmentsChanged, this, &FeedbackBar::composerAttachmentsChanged);
}

// Finds a control by its object name: talk, show, draw or cancel. Any other name gives null.
QAbstractButton* FeedbackBar::button(const QString& name) const { return findChild<QAbstractButton*>(name); }

// The bar is brought up to date before the signal, so a listener sees the finished state.
void FeedbackBar::setDrawing(bool drawing) {
  if (drawing == drawing_) return;
  drawing_ = drawing;
  refresh();
  emit drawingChanged(drawing);
}

QString FeedbackBar::statusText() const {
  const bool listening = dictation_ && dictation_->isListening();
  if (drawing_)
    return listening ? QStringLiteral("Draw and say what should change") : QStringLiteral("Draw on the frame");
  return listening ? QStringLiteral("Listening…") : QStringLiteral("Talk, show or draw");
}

// Works everything shown out again from the dictation, drawing_, session_ and problem_, so any
// change of state just calls this. Repeated calls do no harm, because showPart ignores a part that
// is already in the wanted state.
void FeedbackBar::refresh() {
  const bool listening = dictation_ && dictation_->isListening();
  talk_->setOn(listening);
  talk_->setListening(listening);
  // The icon buttons have no text: screen readers name them by their help.
  talk_->setToolTip(listening ? kStopListeningHelp : kTalkHelp);
  talk_->setAccessibleName(talk_->toolTip());
  showPart(wave_, listening, Entrance::fade);
  draw_->setOn(drawing_);
  draw_->setToolTip(drawing_ ? kBackHelp : kDrawHelp);
  draw_->setAccessibleName(draw_->toolTip());
  status_->setText(statusText());
  // Without the Cancel button the text is the last thing in the row and needs a little space on
  // its right.
  status_->setContentsMargins(0, 0, session_ ? 0 : 8, 0);
  showPart(stop_, session_.has_value(), Entrance::rise);
  // A line on its way out keeps its words while it fades.
  if (problem_) problemLine_->setText(QString::fromStdString(*problem_));
  showPart(problemLine_, problem_.has_value(), Entrance::rise);
  fitGlass();
}

// The attribute that lets clicks through doubles as the mark of a part that is fading out;
// showPart sets and clears it.
bool FeedbackBar::leaving(const QWidget* part) {
  return !part->isHidden() && part->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void FeedbackBar::showPart(QWidget* part, bool shown, Entrance entrance) {
  // A part that is fading out counts as absent, so showing it again brings it back in, and hiding
  // it again does not restart the fade. isHidden is used because it speaks of the part itself,
  // even while the whole bar is not on screen.
  const bool present = !part->isHidden() && !leaving(part);
  if (shown == present) return;
  if (shown) {
    part->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (entrance == Entrance::rise)
      riseIn(part, Motion::appear, 0.95, 0, RiseEffect::Anchor::centre);
    else
      fadeIn(part, Motion::hover);
    return;
  }
  // It keeps its place while it fades, so the bar holds its size until it has
  // gone; a control on its way out takes no clicks.
  part->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // The part may be destroyed before the fade ends, so the callback checks a guarded pointer.
  const QPointer<QWidget> watched(part);
  fadeOut(part, entrance == Entrance::rise ? Motion::dismiss : Motion::hover, [this, watched] {
    if (!watched) return;
    watched->setGraphicsEffect(nullptr);
    watched->hide();
    watched->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Only now does the row lose the part's width, so only now can the glass shrink.
    fitGlass();
  });
}

QSize FeedbackBar::sizeHint() const {
  // While the glass grows the row already lies at its new size from the glass's
  // left edge, so the bar is wide enough for both; while it shrinks, for the glass.
  const QSize row = strip_->sizeHint();
  const double glass = glassWidth_.value();
  // With a row of 300 and a glass grown to 200, the width is 400: the centred glass starts at 100
  // and the row reaches from there to 400. With a row of 200 and a glass still at 300, it is 300,
  // just the glass. Rounding up keeps a fraction from being cut off.
  int width = row.width() + static_cast<int>(std::ceil(std::abs(row.width() - glass)));
  int height = row.height();
  if (!problemLine_->isHidden()) {
    const QSize line = problemLine_->sizeHint();
    width = std::max(width, line.width());
    height += line.height() + 4;
  }
  return {width, height};
}

// The glass is centred and sits at the bottom, leaving the space above it to the problem line.
QRectF FeedbackBar::glassRect() const {
  const double glass = glassWidth_.value();
  return {(width() - glass) / 2, double(height() - strip_->sizeHint().height()), glass,
          double(strip_->sizeHint().height())};
}

void FeedbackBar::placeParts() {
  const QSize row = strip_->sizeHint();
  const QRectF glass = glassRect();
  // The row takes its full natural width at once and moves with the glass's left edge, so the
  // controls are not squeezed while the width changes.
  strip_->setGeometry(static_cast<int>(std::lround(glass.left())), height() - row.height(), row.width(), row.height());
  if (!problemLine_->isHidden()) {
    const QSize line = problemLine_->sizeHint();
    problemLine_->setGeometry((width() - line.width()) / 2, 0, line.width(), line.height());
  }
}

void FeedbackBar::fitGlass() {
  const double natural = strip_->sizeHint().width();
  // Runs for each step of the movement. The bar must take its new size before the parts are
  // placed, since glassRect centres on the bar's current width.
  const auto step = [this] {
    updateGeometry();
    adjustSize();
    placeParts();
    update();
  };
  // The width changes without movement while the bar is not visible or when reduced motion is on.
  glassWidth_.moveTo(natural, Motion::hover, this, step, !isVisible() || ReduceMotion::isOn());
  // Run once directly as well, because the height can change with the problem line while the row's
  // width stays the same.
  step();
}

bool FeedbackBar::event(QEvent* event) {
  // A part's size changed (a new status, a part shown or hidden).
  if (event->type() == QEvent::LayoutRequest) fitGlass();
  return QWidget::event(event);
}

void FeedbackBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeParts();
}

void FeedbackBar::paintEvent(QPaintEvent*) {
  // The strip's glass: a translucent dark rounded rectangle.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(white(1, 0.12), 1));
  p.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.82f));
  // Half a point inwards on each side keeps the whole of the one point border inside the bar.
  p.drawRoundedRect(glassRect().adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void FeedbackBar::hideEvent(QHideEvent* event) {
  // Going away stops listening; nothing else is ended or taken back.
  if (dictation_) dictation_->stop();
  QWidget::hideEvent(event);
}

// Only the first action records the draft. If the person talks and then draws, Cancel still goes
// back to the text from before the talking.
void FeedbackBar::beginSession() {
  if (session_) return;
  ChatModel* c = chat();
  session_ = Session{c ? c->composerDraft() : std::string(), {}};
  refresh();
}

void FeedbackBar::toggleTalk() {
  if (!dictation_) return;
  if (dictation_->isListening()) {
    dictation_->stop();
    return;
  }
  // Opening the assistant comes first, because the chat may exist only afterwards; attachChat then
  // follows it.
  if (environment_.openAssistant) environment_.openAssistant();
  attachChat();
  ChatModel* c = chat();
  if (!c) return;
  // The session must start before dictation does, or the remembered draft could already hold
  // spoken words.
  beginSession();
  const QPointer<FeedbackBar> self(this);
  // Both callbacks may arrive after the bar has gone, so they hold a guarded pointer. The text
  // passed in replaces the whole draft, and an equal text is not set again. An empty problem
  // clears the line.
  dictation_->start(
      c->composerDraft(), environment_.microphoneAllowed && environment_.microphoneAllowed(),
      [self](const std::string& text) {
        if (!self) return;
        if (ChatModel* chat = self->chat(); chat && chat->composerDraft() != text) chat->setComposerDraft(text);
      },
      [self](const std::optional<std::string>& problem) {
        if (!self) return;
        self->problem_ = problem;
        self->refresh();
      });
  refresh();
}

void FeedbackBar::chooseReference() {
  if (environment_.openAssistant) environment_.openAssistant();
  std::optional<std::filesystem::path> file;
  if (environment_.chooseReference) {
    file = environment_.chooseReference(this);
  } else {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Show a Reference"), {},
        QStringLiteral("Videos and pictures (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.png *.jpg *.jpeg *.gif *.webp "
                       "*.heic *.tif *.tiff *.bmp)"));
    // An empty name means the dialog was cancelled; no session is started then.
    if (!chosen.isEmpty()) file = chosen.toStdString();
  }
  if (file) addReference(*file);
}

void FeedbackBar::addReference(const std::filesystem::path& file) {
  attachChat();
  ChatModel* c = chat();
  if (!c) return;
  beginSession();
  const std::string name = file.filename().string();
  auto labels = c->attachmentLabels();
  // The label and note are set before the attachment, so whatever reacts to the new attachment
  // already finds them.
  labels[file] = "Reference · " + name;
  c->setAttachmentLabels(std::move(labels));
  auto notes = c->attachmentNotes();
  notes[file] = name + " is a reference for the look or editing I mean, not footage to add.";
  c->setAttachmentNotes(std::move(notes));
  auto attachments = c->composerAttachments();
  // A file that was attached already gets the new label and note but is not recorded as added, so
  // Cancel leaves it attached.
  if (std::find(attachments.begin(), attachments.end(), file) == attachments.end()) {
    attachments.push_back(file);
    session_->added.insert(file);
    c->setComposerAttachments(std::move(attachments));
  }
}

void FeedbackBar::stopAndTakeBack() {
  // Stopping the dictation, the timer and the grab comes first, so that none of them starts new
  // work while things are taken back.
  if (dictation_) dictation_->stop();
  renderTimer_.stop();
  cancelGrab();
  // What the composer changes below must not be read as the person's own changes.
  const std::optional<Session> session = std::exchange(session_, std::nullopt);
  // With markedFrame_ emptied, composerAttachmentsChanged returns early when the attachments are
  // set below.
  const std::optional<std::filesystem::path> marked = std::exchange(markedFrame_, std::nullopt);
  setDrawing(false);
  markup_.clear();
  markup_.dropFrame();
  ChatModel* c = chat();
  if (c && session) {
    c->setComposerDraft(session->draft);
    auto attachments = c->composerAttachments();
    // Only files this session added are taken out; attachments the person made elsewhere stay.
    std::erase_if(attachments, [&](const std::filesystem::path& p) { return session->added.count(p) > 0; });
    auto labels = c->attachmentLabels();
    auto notes = c->attachmentNotes();
    for (const auto& p : session->added) {
      labels.erase(p);
      notes.erase(p);
    }
    c->setComposerAttachments(std::move(attachments));
    c->setAttachmentLabels(std::move(labels));
    c->setAttachmentNotes(std::move(notes));
  }
  // The file is deleted last, once the composer no longer lists it.
  if (marked) frames_.remove(*marked);
  problem_.reset();
  session_.reset();
  refresh();
}

// An empty draft with no attachments means the message was sent or cleared, so there is nothing
// left for Cancel to take back. While listening or drawing goes on the session stays, because more
// may still arrive.
void FeedbackBar::endSessionIfCleared() {
  ChatModel* c = chat();
  if (!c || !session_) return;
  if (!c->composerDraft().empty() || !c->composerAttachments().empty()) return;
  if ((dictation_ && dictation_->isListening()) || drawing_) return;
  session_.reset();
  refresh();
}

void FeedbackBar::composerAttachmentsChanged() {
  endSessionIfCleared();
  ChatModel* c = chat();
  if (!markedFrame_) return;
  // With no chat the list is empty, which counts as the frame having left the composer.
  const auto& list = c ? c->composerAttachments() : std::vector<std::filesystem::path>{};
  if (std::find(list.begin(), list.end(), *markedFrame_) != list.end()) return;
  // The marked frame left the composer (removed, or sent): back to the video. The
  // file stays for the message that may carry it; it goes with the window.
  markedFrame_.reset();
  renderTimer_.stop();
  markup_.clear();
  markup_.dropFrame();
  setDrawing(false);
}

// Dropping the pointer matters as much as the stop request: a grab that finishes anyway no longer
// matches grabbing_, and its result is ignored.
void FeedbackBar::cancelGrab() {
  if (grabbing_) grabbing_->request_stop();
  grabbing_.reset();
}

void FeedbackBar::toggleDrawing() {
  if (drawing_) {
    setDrawing(false);
    return;
  }
  if (environment_.openAssistant) environment_.openAssistant();
  attachChat();
  beginSession();
  // Playback is paused before the time is read, so the moment grabbed is the one that stays on
  // screen.
  if (model_ && model_->isPlaying()) model_->togglePlayback();
  const double t = model_ ? model_->currentTimeMs() : 0.0;
  // Marks belong to one moment. Going back to drawing at 5000.4 ms keeps marks made at 5000, while
  // at 5040 they are cleared.
  if (markup_.hasMarks() && markup_.markedAtMs() && std::abs(*markup_.markedAtMs() - t) > 1) markup_.clear();
  markup_.dropFrame();
  setDrawing(true);
  // toggleTalk would stop a dictation that is already running, so it is called only when none is.
  if (dictation_ && !dictation_->isListening()) toggleTalk();
  if (!model_ || !model_->manifest() || !model_->document()) return;
  cancelGrab();
  // Each grab has its own stop source, which also serves as its identity: the finished handler
  // compares it with grabbing_ to tell the latest grab from an earlier one.
  auto stop = std::make_shared<std::stop_source>();
  grabbing_ = stop;
  auto grab = environment_.grab;
  if (!grab) {
    // The project, manifest and document are captured by value here, so the worker does not reach
    // into the model from another thread.
    grab = [bundle = model_->project(), manifest = *model_->manifest(), document = *model_->document()](
               double ms, std::stop_token token) -> std::optional<QByteArray> {
      const auto frames = FrameGrab::grab(bundle, manifest, document, {ms}, kGrabSide, kGrabQuality, token);
      if (frames.empty()) return std::nullopt;
      return frames.front().jpeg;
    };
  }
  auto* watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
  // Connected before setFuture, so that a grab which finishes at once is not missed.
  connect(watcher, &QFutureWatcher<std::optional<QByteArray>>::finished, this, [this, watcher, stop, t] {
    watcher->deleteLater();
    // A result is used only if its grab was not stopped, is still the latest and drawing is still
    // on.
    if (stop->stop_requested() || grabbing_ != stop || !drawing_) return;
    grabbing_.reset();
    if (const auto jpeg = watcher->result()) markup_.load(*jpeg, t);
  });
  watcher->setFuture(QtConcurrent::run([grab, t, token = stop->get_token()]() -> std::optional<QByteArray> {
    // An exception must not leave the worker: it would be thrown again by result() in the finished
    // handler.
    try {
      return grab(t, token);
    } catch (const std::exception&) {
      return std::nullopt;  // drawing stays on with no frame
    }
  }));
}

// Any pending render is dropped first, so clearing the marks also cancels it. Otherwise the moment
// and the description are kept for sendMarkedFrame and the delay starts again.
void FeedbackBar::markupChanged() {
  renderTimer_.stop();
  ChatModel* c = chat();
  const auto marks = markup_.markedAreaText();
  if (!markup_.hasMarks() || !c || !markup_.markedAtMs() || !marks) return;
  renderMs_ = markup_.markedAtMs();
  renderMarks_ = *marks;
  renderTimer_.start();
}

std::string FeedbackBar::markedFrameLabel(double atMs) { return "Frame at " + formatTenths(atMs) + " · marked"; }

// The marks text follows "I" and is followed by "of the frame", so it has to start with a verb, as
// in "circled the left half".
std::string FeedbackBar::markedFrameNote(const std::string& fileName, const std::string& marks, double atMs) {
  return fileName + " is the edited video's frame at " + formatTenths(atMs) + " with my marks drawn on it: I " + marks +
         " of the frame. Look at that moment (look_at_frames) for what's there; the marks show what I mean.";
}

void FeedbackBar::sendMarkedFrame() {
  ChatModel* c = chat();
  // Without the grabbed picture there is nothing to draw the marks on, so nothing is attached.
  if (!c || !renderMs_ || !markup_.frameJPEG()) return;
  const auto png = markup_.markedPNG(*markup_.frameJPEG());
  if (!png) return;
  std::filesystem::path file;
  try {
    // Later renders write over the same file, so a frame under discussion stays one attachment
    // however often its marks change.
    file = markedFrame_ ? *markedFrame_ : frames_.reserve();
    frames_.write(file, std::string_view(png->constData(), std::size_t(png->size())));
  } catch (const FileError&) {
    // Only a file reserved by this call is removed. One from an earlier render is still attached
    // and must stay; an empty path means that reserving itself failed.
    if (!markedFrame_ && !file.empty()) frames_.remove(file);
    return;  // the next change of the marks tries again
  }
  // Set only after the write has succeeded, and before the attachments change, because
  // composerAttachmentsChanged compares them with it.
  markedFrame_ = file;
  ++renders_;
  // The path stays the same while the picture changes, so a kept thumbnail would show the old
  // marks.
  picture::forgetThumbnail(file);
  auto labels = c->attachmentLabels();
  labels[file] = markedFrameLabel(*renderMs_);
  c->setAttachmentLabels(std::move(labels));
  auto notes = c->attachmentNotes();
  notes[file] = markedFrameNote(file.filename().string(), renderMarks_, *renderMs_);
  c->setAttachmentNotes(std::move(notes));
  auto attachments = c->composerAttachments();
  if (std::find(attachments.begin(), attachments.end(), file) == attachments.end()) {
    attachments.push_back(file);
    // Recorded before the attachments are set, so Cancel takes this frame back with the rest of
    // the session.
    if (session_) session_->added.insert(file);
  }
  // Announced even when it was attached already: the composer's chip shows the new picture.
  c->setComposerAttachments(std::move(attachments));
}

}  // namespace brevanto
