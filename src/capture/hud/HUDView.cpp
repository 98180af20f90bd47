/*
 * Draws the take controls and turns clicks into calls on the recorder. The constructor builds the
 * widgets for all phases once, and refresh then shows, hides and fills them from the recorder's
 * phase, while refreshFigures updates time and warning on each stats signal. Clicks do not touch
 * the widgets themselves; they change the recorder, whose phaseChanged signal brings the view back
 * to refresh. When the content may have changed size, contentResized tells the window to follow.
 */
#include "capture/hud/HUDView.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "capture/recorder/RecorderModel.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "director/ShootSession.h"
#include "foundation/Formatting.h"
#include "link/CompanionService.h"

namespace brevanto {

namespace {

using Kind = RecorderModel::Phase::Kind;

const QColor kRecordingRed = QColor::fromRgbF(1.0f, 0.23f, 0.19f);
const QColor kPrimary = QColor(255, 255, 255);
const QColor kSecondary = QColor(255, 255, 255, 150);
const QColor kOrange = QColor(255, 159, 10);

// Inside a button a label draws with the button's text role: both are set.
void paint(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::ButtonText, colour);
  w->setPalette(p);
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  paint(l, colour);
  return l;
}

QFont rounded(int pixels, QFont::Weight weight) {
  QFont f = DesignFont::digits(pixels, weight);
  return f;
}

// The recording dot: red while recording, grey while paused.
class Dot : public QWidget {
 public:
  explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
  void setPaused(bool paused) {
    // An unchanged state asks for no repaint, as refresh calls this on each run.
    if (paused_ == paused) return;
    paused_ = paused;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paused_ ? kSecondary : kRecordingRed);
    p.drawEllipse(rect());
  }

 private:
  bool paused_ = false;
};

// The countdown's start-now button: the seconds left and a hint beside them,
// clickable over the whole of it.
class StartNow : public QAbstractButton {
 public:
  explicit StartNow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to start now"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Both labels are public members because HUDView keeps pointers to them and writes their text
    // in refresh.
    number = label({}, rounded(22, QFont::DemiBold), kPrimary, this);
    number->setMinimumWidth(18);
    number->setAlignment(Qt::AlignCenter);
    hint = label({}, DesignFont::system(11, QFont::Normal), kSecondary, this);
    row->addWidget(number);
    row->addWidget(hint);
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QLabel* number;
  QLabel* hint;

 protected:
  // QAbstractButton leaves painting pure virtual, so an override is needed; the two child labels
  // draw themselves.
  void paintEvent(QPaintEvent*) override {}
};

// A phone filming the take: its latest picture, or the phone symbol.
QWidget* phoneTile(const CompanionService::CameraAngle& camera, QWidget* parent) {
  auto* tile = new QLabel(parent);
  QImage picture;
  if (camera.preview)
    picture.loadFromData(reinterpret_cast<const uchar*>(camera.preview->data()),
                         static_cast<int>(camera.preview->size()));
  const auto problem = camera.detailLine();
  QPixmap shown;
  // A camera without a preview and one whose bytes do not decode both leave the picture null and
  // get the symbol.
  if (!picture.isNull()) {
    shown = roundedCover(picture, QSize(30, 20), 4, 1);
  } else {
    shown = Symbols::pixmap("iphone", 14, kPrimary);
  }
  if (problem) {
    // The badge needs room beyond the picture: a 30 by 20 pixmap becomes 33 by 23 with the picture
    // 3 lower, and the dot of 6 covers x 27 to 33 and y 0 to 6, half over the picture's top right
    // corner.
    QPixmap marked(shown.width() + 3, shown.height() + 3);
    marked.fill(Qt::transparent);
    QPainter p(&marked);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 3, shown);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(QRectF(marked.width() - 6, 0, 6, 6));
    shown = marked;
  }
  tile->setPixmap(shown);
  tile->setToolTip(QString::fromStdString(problem ? *problem : camera.name + ": " + camera.statusLabel()));
  return tile;
}

// Just the presence of an angle counts here; its text does not change the symbol.
std::string angleSymbol(const std::optional<std::string>& angle) {
  if (!angle) return "video";
  return "person.crop.rectangle";
}

// No movement and "static" share the square, and any other text gets the arrow.
std::string movementSymbol(const std::optional<std::string>& movement) {
  if (!movement || movement == "static") return "square";
  return "arrow.turn.down.right";
}

}  // namespace

// A missing value drops its part together with its separator, so a shot with nothing known and no
// position gives an empty string. Seconds are shown without decimals: 7.6 becomes "8 s".
std::string shotSummary(const ShootShot& shot, std::optional<std::pair<std::int64_t, std::int64_t>> position) {
  std::vector<std::string> parts;
  if (position) parts.push_back("Shot " + std::to_string(position->first) + " of " + std::to_string(position->second));
  if (shot.spec && shot.spec->size) parts.push_back(shotSizeAbbreviation(*shot.spec->size));
  if (shot.spec && shot.spec->camera)
    parts.push_back(*shot.spec->camera + (shot.spec->eyeline == std::optional<std::string>("lens") ? " to lens" : ""));
  if (shot.seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", *shot.seconds);
    parts.emplace_back(text);
  }
  std::string line;
  for (const auto& p : parts) line += (line.empty() ? "" : " · ") + p;
  return line;
}

QString stalledHelp(const std::vector<std::string>& stalledCameras) {
  if (stalledCameras.empty()) return {};
  return QString::fromStdString(stalledCameras.front()) +
         QStringLiteral(" isn't sending video. If it's an iPhone, lock it and keep it still on its mount.");
}

// The symbol is kept as a bare pointer, here and in setSymbol, so it must point to text that
// outlives the button, such as a string literal.
HUDButton::HUDButton(const char* symbol, bool hoverFill, bool stop, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), hoverFill_(hoverFill), stop_(stop) {
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(30, 30);
  setAttribute(Qt::WA_Hover);
}

void HUDButton::setSymbol(const char* symbol) {
  symbol_ = symbol;
  update();
}

void HUDButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void HUDButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void HUDButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(isEnabled() ? 1.0 : 0.4);
  const QRectF r = QRectF(rect());
  // Moving the origin to the centre and back makes the pressed button shrink about its middle
  // instead of towards its top left corner.
  p.translate(r.center());
  if (isDown()) p.scale(0.97, 0.97);
  p.translate(-r.center());
  p.setPen(Qt::NoPen);
  // The stop disc takes precedence and looks the same with or without the pointer over it; a
  // disabled button shows no hover disc.
  if (stop_) {
    p.setBrush(kRecordingRed);
    p.drawEllipse(r);
  } else if (hoverFill_ && hovering_ && isEnabled()) {
    QColor fill = kPrimary;
    fill.setAlphaF(0.12f);
    p.setBrush(fill);
    p.drawEllipse(r);
  }
  const int side = stop_ ? 11 : 12;
  const QPixmap icon = Symbols::pixmap(symbol_, side, kPrimary, devicePixelRatioF());
  if (!icon.isNull()) {
    // The pixmap counts device pixels while the painter works in logical ones: 24 pixels at a
    // ratio of 2 are drawn 12 wide.
    const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
    p.drawPixmap(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size), icon, QRectF(icon.rect()));
  }
}

HUDView::HUDView(HUDSources sources, QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  row_ = new QHBoxLayout(this);
  // kMargin is the clear border around the capsule, so the content starts 16 inside its left end
  // and stops 8 before its right end.
  row_->setContentsMargins(kMargin + 16, kMargin, kMargin + 8, kMargin);
  row_->setSpacing(12);

  auto* start = new StartNow(this);
  startNow_ = start;
  number_ = start->number;
  hint_ = start->hint;
  connect(startNow_, &QAbstractButton::clicked, this, [this] {
    // Starting now means ending the countdown task early. The check covers a click that arrives
    // when the task has already gone.
    if (sources_.recorder && sources_.recorder->hasCountdownTask()) sources_.recorder->cancelCountdownTask();
  });
  row_->addWidget(startNow_);

  live_ = new QWidget(this);
  auto* liveRow = new QHBoxLayout(live_);
  liveRow->setContentsMargins(0, 0, 0, 0);
  liveRow->setSpacing(8);
  dot_ = new Dot(live_);
  elapsed_ = label({}, rounded(15, QFont::Medium), kPrimary, live_);
  // A minimum width keeps the widgets to the right from shifting while the time is short.
  elapsed_->setMinimumWidth(44);
  stalled_ = new QLabel(live_);
  stalled_->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", 12, kOrange));
  phones_ = new QWidget(live_);
  auto* phoneRow = new QHBoxLayout(phones_);
  phoneRow->setContentsMargins(0, 0, 0, 0);
  phoneRow->setSpacing(8);
  liveRow->addWidget(dot_);
  liveRow->addWidget(elapsed_);
  liveRow->addWidget(stalled_);
  liveRow->addWidget(phones_);
  row_->addWidget(live_);

  shot_ = new QWidget(this);
  auto* shotRow = new QHBoxLayout(shot_);
  shotRow->setContentsMargins(0, 0, 0, 0);
  shotRow->setSpacing(8);
  auto* divider = new QWidget(shot_);
  divider->setFixedSize(1, 18);
  divider->setAutoFillBackground(true);
  QPalette dp = divider->palette();
  dp.setColor(QPalette::Window, QColor(255, 255, 255, 60));
  divider->setPalette(dp);
  shotGlyphs_ = new QLabel(shot_);
  shotSummary_ = label({}, DesignFont::digits(11, QFont::Normal), kPrimary, shot_);
  shotRow->addWidget(divider);
  shotRow->addWidget(shotGlyphs_);
  shotRow->addWidget(shotSummary_);
  row_->addWidget(shot_);

  controls_ = new QWidget(this);
  auto* controlRow = new QHBoxLayout(controls_);
  controlRow->setContentsMargins(0, 0, 0, 0);
  controlRow->setSpacing(2);
  mark_ = new HUDButton("bookmark", true, false, controls_);
  pause_ = new HUDButton("pause.fill", true, false, controls_);
  stop_ = new HUDButton("stop.fill", false, true, controls_);
  controlRow->addWidget(mark_);
  controlRow->addWidget(pause_);
  controlRow->addWidget(stop_);
  row_->addWidget(controls_);
  connect(mark_, &QAbstractButton::clicked, this, [this] {
    // The phase is asked again at the click, so a marker is added only while recording, whatever
    // state the button was last drawn in.
    if (sources_.recorder && sources_.recorder->phase().kind == Kind::recording)
      sources_.recorder->addMarker(std::nullopt);
  });
  connect(pause_, &QAbstractButton::clicked, this, &HUDView::togglePause);
  connect(stop_, &QAbstractButton::clicked, this, [this] {
    // One call serves both meanings of the button, Cancel during the countdown and Stop during the
    // take.
    if (sources_.recorder) sources_.recorder->stop();
  });

  saving_ = new QWidget(this);
  auto* savingRow = new QHBoxLayout(saving_);
  savingRow->setContentsMargins(0, 0, 0, 0);
  savingRow->setSpacing(8);
  savingRow->addWidget(new MiniSpinner(12, saving_));
  savingRow->addWidget(label(QStringLiteral("Saving…"), DesignFont::system(11, QFont::Normal), kSecondary, saving_));
  row_->addWidget(saving_);

  // This comes last because it runs refresh, which touches the widgets created above.
  setSources(std::move(sources));
}

// Old connections are cut before the new sources are taken, otherwise a replaced recorder would go
// on triggering refreshes. The sources are plain pointers and are read again on later refreshes
// and clicks, so they must stay valid until another call replaces them.
void HUDView::setSources(HUDSources sources) {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  sources_ = std::move(sources);
  if (RecorderModel* r = sources_.recorder) {
    connections_.push_back(connect(r, &RecorderModel::phaseChanged, this, &HUDView::refresh));
    connections_.push_back(connect(r, &RecorderModel::statsChanged, this, &HUDView::refreshFigures));
  }
  refresh();
}

void HUDView::setTranslucent(bool translucent) {
  translucent_ = translucent;
  update();
}

// Switches between recording and paused, setting the recorder's phase before its paused flag. In
// any other phase a click changes nothing.
void HUDView::togglePause() {
  RecorderModel* r = sources_.recorder;
  if (!r) return;
  if (r->phase().kind == Kind::recording) {
    r->setPhase(RecorderModel::Phase::paused());
    r->setPaused(true);
  } else if (r->phase().kind == Kind::paused) {
    r->setPhase(RecorderModel::Phase::recording());
    r->setPaused(false);
  }
}

void HUDView::refresh() {
  // Without a recorder the phase counts as idle, which hides all the groups.
  const auto phase = sources_.recorder ? sources_.recorder->phase() : RecorderModel::Phase::idle();
  const bool counting = phase.kind == Kind::countdown;
  const bool running = phase.kind == Kind::recording || phase.kind == Kind::paused;
  const bool paused = phase.kind == Kind::paused;
  startNow_->setVisible(counting);
  live_->setVisible(running);
  // The countdown shows this group too, but with the mark and pause buttons hidden, which leaves
  // the stop button to act as Cancel.
  controls_->setVisible(counting || running);
  mark_->setVisible(running);
  pause_->setVisible(running);
  saving_->setVisible(phase.kind == Kind::saving);

  if (counting) {
    number_->setText(QString::number(phase.secondsLeft));
    const ShootSession* shoot = sources_.shooting;
    // The slate takes the place of the breathing hint only when a shoot with an ID is under way
    // and has a take label.
    const auto slate = shoot && shoot->shootID() ? shoot->takeLabel() : std::nullopt;
    if (slate) {
      hint_->setText(QString::fromStdString(*slate));
      // Font and colour are set in both branches because the label is reused and keeps the look of
      // the previous countdown.
      hint_->setFont(DesignFont::digits(11, QFont::DemiBold));
      paint(hint_, kPrimary);
    } else {
      hint_->setText(QStringLiteral("Breathe out · shoulders down · smile at the lens"));
      hint_->setFont(DesignFont::system(11, QFont::Normal));
      paint(hint_, kSecondary);
    }
  }
  const QString stopTitle = counting ? QStringLiteral("Cancel") : QStringLiteral("Stop");
  stop_->setToolTip(stopTitle + " (" + sources_.stopKeys + ")");
  stop_->setAccessibleName(stopTitle);
  mark_->setEnabled(!paused);
  mark_->setToolTip("Mark a retake (" + sources_.markKeys + ")");
  pause_->setSymbol(paused ? "play.fill" : "pause.fill");
  pause_->setToolTip((paused ? QStringLiteral("Resume (") : QStringLiteral("Pause (")) + sources_.pauseKeys + ")");
  // The cast relies on the constructor having put a Dot in dot_; another widget type there would
  // make it undefined.
  static_cast<Dot*>(dot_)->setPaused(paused);
  if (running) {
    refreshPhones();
    refreshShot();
  } else {
    // The shot group lies beside live_, not inside it, so hiding live_ does not hide it. The
    // phones are children of live_ and need no such step.
    shot_->setVisible(false);
  }
  // The figures are filled before the size is adjusted, so the new size includes the time and the
  // warning. This call may already report a resize; the signal at the end is sent in any case.
  refreshFigures();
  adjustSize();
  updateGeometry();
  emit contentResized();
}

void HUDView::refreshFigures() {
  if (!sources_.recorder) return;
  const auto& stats = sources_.recorder->stats();
  elapsed_->setText(QString::fromStdString(formatElapsed(stats.elapsed.count())));
  const bool stalled = !stats.stalledCameras.empty();
  // The warning is about to flip when its hidden flag equals the new stalled state: hidden and
  // stalled, or shown and no longer stalled. isHidden is asked rather than isVisible, since
  // isVisible is also false when just a parent is hidden.
  const bool changed = stalled_->isHidden() == stalled;
  stalled_->setVisible(stalled);
  stalled_->setToolTip(stalledHelp(stats.stalledCameras));
  if (changed) {
    adjustSize();
    emit contentResized();
  }
}

// Rebuilds the tiles from nothing on each call. takeAt hands over the layout item but not its
// widget, so both are deleted; without the first delete the old tiles would stay as children of
// phones_.
void HUDView::refreshPhones() {
  auto* row = static_cast<QHBoxLayout*>(phones_->layout());
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  std::vector<const CompanionService::CameraAngle*> filming;
  if (const CompanionService* c = sources_.companion)
    for (const auto& id : c->selectedCameras())
      if (const auto it = c->cameras().find(id); it != c->cameras().end()) filming.push_back(&it->second);
  // Sorting by name gives the tiles an order that does not depend on how the selection is stored.
  std::sort(filming.begin(), filming.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  for (const auto* camera : filming) row->addWidget(phoneTile(*camera, phones_));
  phones_->setVisible(!filming.empty());
}

void HUDView::refreshShot() {
  const ShootSession* session = sources_.shooting;
  std::optional<ShootShot> current;
  if (session && session->shootID()) current = session->currentShot();
  shot_->setVisible(current.has_value());
  if (!current) return;
  const std::optional<ShotSpec>& spec = current->spec;
  // One strip holds three drawings: the shot frame from 0 to 22, the angle symbol from 26 and the
  // movement symbol from 40.
  QPixmap glyphs(52, 14);
  glyphs.fill(Qt::transparent);
  {
    QPainter p(&glyphs);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame of the shot with the person as large as the size makes them.
    p.setPen(QPen(kPrimary, 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 21, 13), 2, 2);
    // A lower level draws a larger person: level 0 gives a head of 7, and level 3, also used when
    // the size is unknown, gives 7 - 2.4 = 4.6. The head ends at 13 - 0.6 times its size, exactly
    // where the shoulders begin.
    const int level = spec && spec->size ? static_cast<int>(*spec->size) : 3;
    const double head = 7.0 - level * 0.8;
    p.setPen(Qt::NoPen);
    p.setBrush(kPrimary);
    p.drawEllipse(QRectF(11 - head / 2, 13 - head * 1.6, head, head));
    p.drawRect(QRectF(11 - head * 0.8, 13 - head * 0.6, head * 1.6, head * 0.6));
    p.drawPixmap(26, 1, Symbols::pixmap(angleSymbol(spec ? spec->angle : std::nullopt), 10, kSecondary));
    p.drawPixmap(40, 1, Symbols::pixmap(movementSymbol(spec ? spec->movement : std::nullopt), 10, kSecondary));
  }
  // The painter's block has closed by now; a pixmap should not be copied or shown while a painter
  // is still active on it.
  shotGlyphs_->setPixmap(glyphs);
  shotSummary_->setText(QString::fromStdString(shotSummary(*current, session->position())));
  const auto slate = session->takeLabel();
  shot_->setToolTip(QString::fromStdString(slate ? "Slate: " + *slate : current->title));
}

// The width follows the widgets now shown, as the layout leaves hidden ones out. The height is
// fixed at 44 + 2 * 6 = 56, so a change of phase alters just the width.
QSize HUDView::sizeHint() const {
  QSize s = row_->sizeHint();
  return {s.width(), kCapsuleHeight + 2 * kMargin};
}

void HUDView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const double radius = capsule.height() / 2;
  p.setPen(QPen(QColor(255, 255, 255, 40), 1));
  p.setBrush(translucent_ ? QColor(28, 28, 30, 210) : QColor(38, 38, 40));
  // The half-point inset centres the 1-wide outline inside the capsule, so its outer edge is not
  // cut off by the panel's mask.
  p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace brevanto
