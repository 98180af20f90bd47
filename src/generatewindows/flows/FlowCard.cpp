/*
 * Paints the card that offers one flow, along with small pills and category chips, and plays a
 * muted clip while the pointer rests on a card. Hovering a card creates a HoverPreview, which
 * waits, optionally fetches the clip, starts a player and reports back once playback has really
 * advanced; the card then switches its colours. Leaving discards the preview, so the next hover
 * starts afresh. Painting also records where the opt-in pill and play icon landed, and the tooltip
 * lookup relies on those rectangles.
 */
#include "generatewindows/flows/FlowCard.h"

#include <QAudioOutput>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "generatewindows/views/GeneratePress.h"
#include "generatewindows/views/PlayerLayerView.h"

namespace brevanto {

namespace {

constexpr int kPadding = 16;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }

QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

// A symbol the kit has, or the stand-in when it has none of that name.
QPixmap symbol(std::string_view name, std::string_view fallback, int size, const QColor& colour, qreal ratio) {
  QPixmap p = Symbols::pixmap(name, size, colour, ratio);
  // Falls back in steps: "photo.fill" is tried as given, then as "photo" with the five characters
  // of ".fill" cut off, and only then as the fallback symbol.
  if (p.isNull() && name.ends_with(".fill")) p = Symbols::pixmap(name.substr(0, name.size() - 5), size, colour, ratio);
  return p.isNull() ? Symbols::pixmap(fallback, size, colour, ratio) : p;
}

// Moves away from the window colour in the direction that stays visible: 25% brighter on a dark
// palette, slightly darker on a light one.
QColor cardFill(const QPalette& palette) {
  return DesignColor::isDark(palette) ? palette.color(QPalette::Window).lighter(125)
                                      : palette.color(QPalette::Window).darker(106);
}

}  // namespace

OutputHint OutputHint::of(const ComfyFlow& flow) {
  // A video flow that doesn't say whether it has sound counts as silent. Audio breaks out to the
  // final return, which also gives the function a result for a value outside the enum.
  switch (flow.output) {
    case ComfyFlow::Output::video:
      return flow.sound.value_or(false) ? OutputHint{"Video + sound", "speaker.wave.2.fill"}
                                        : OutputHint{"Video", "film"};
    case ComfyFlow::Output::image:
      return {"Image", "photo"};
    case ComfyFlow::Output::audio:
      break;
  }
  return {"Audio", "waveform"};
}

// ---- hover preview --------------------------------------------------------------------

HoverPreview::HoverPreview(QUrl url, std::function<void(bool)> shown, Fetch fetch, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), shown_(std::move(shown)), fetch_(std::move(fetch)) {
  // The preview covers the whole card, so it must let the mouse through for the card to keep
  // getting clicks and tooltips.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  delay_.setSingleShot(true);
  delay_.setInterval(kDelayMs);
  connect(&delay_, &QTimer::timeout, this, &HoverPreview::start);
  checks_.setInterval(kCheckMs);
  connect(&checks_, &QTimer::timeout, this, &HoverPreview::check);
  delay_.start();
}

// The flag is cleared first because a fetch may still be suspended; when it resumes it sees false
// and leaves the destroyed object alone.
HoverPreview::~HoverPreview() {
  *alive_ = false;
  stop();
}

// Runs once the hover delay has passed. Without a fetch function the player is given the URL
// itself; otherwise the clip is loaded into memory first.
void HoverPreview::start() {
  if (!fetch_) {
    play(std::nullopt);
    return;
  }
  // The lambda captures nothing and takes all it needs as parameters, since those are copied into
  // the coroutine frame while captures would die with the temporary lambda. After the co_await,
  // self may be gone, so it is touched only if alive still holds true.
  [](HoverPreview* self, std::shared_ptr<bool> alive, Fetch fetch, QUrl url) -> QCoro::Task<> {
    std::optional<QByteArray> clip;
    // A failed fetch ends here with an empty clip, so the card just keeps its normal look.
    try {
      clip = co_await fetch(url);
    } catch (const std::exception&) {
    }
    // Nothing plays a clip that couldn't be had whole within its cap.
    if (*alive && clip) self->play(clip);
  }(this, alive_, fetch_, url_);
}

void HoverPreview::play(const std::optional<QByteArray>& clip) {
  player_ = new QMediaPlayer(this);
  audio_ = new QAudioOutput(this);
  audio_->setMuted(true);
  player_->setAudioOutput(audio_);
  player_->setLoops(QMediaPlayer::Infinite);
  view_ = new PlayerLayerView(player_, Qt::KeepAspectRatioByExpanding, this);
  view_->setGeometry(rect());
  // The video view stays hidden until check() has seen playback advance, so a slow or broken clip
  // never shows as an empty area.
  view_->hide();
  if (clip) {
    // The player reads from this buffer while it runs, so the buffer is a child of the preview and
    // not a local. The URL passed with it only helps the player to tell the format.
    clip_ = new QBuffer(this);
    clip_->setData(*clip);
    clip_->open(QIODevice::ReadOnly);
    player_->setSourceDevice(clip_, url_);
  } else {
    player_->setSource(url_);
  }
  player_->play();
  // The direct check spends one of the kChecks tries, and the timer gets the rest. The timer isn't
  // started if that first check already succeeded.
  checksLeft_ = kChecks;
  check();
  if (!ready_) checks_.start();
}

void HoverPreview::check() {
  if (!player_) return;
  // The playing state alone doesn't prove that anything has been decoded, so the position must
  // have passed kPlayedMs as well. Success stops the timer, so the callback hears true once per
  // playback.
  if (player_->playbackState() == QMediaPlayer::PlayingState && player_->position() > kPlayedMs) {
    checks_.stop();
    ready_ = true;
    view_->show();
    update();
    if (shown_) shown_(true);
    return;
  }
  if (--checksLeft_ <= 0) checks_.stop();  // stays invisible until the pointer leaves
}

void HoverPreview::stop() {
  delay_.stop();
  checks_.stop();
  if (player_) player_->pause();
  // The old state is kept before the reset so that shown_(false) is sent only after an earlier
  // shown_(true), and a second stop() sends nothing.
  const bool wasShown = ready_;
  ready_ = false;
  if (wasShown && shown_) shown_(false);
}

void HoverPreview::resizeEvent(QResizeEvent* event) {
  if (view_) view_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void HoverPreview::paintEvent(QPaintEvent*) {
  if (!ready_) return;
  QPainter painter(this);
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.35f));
  shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.75f));
  painter.fillRect(rect(), shade);
}

// ---- card ------------------------------------------------------------------------------

FlowCard::FlowCard(ComfyFlow flow, std::optional<std::string> estimate, std::optional<std::string> reason,
                   bool actionable, std::function<void()> open, std::function<bool(const QUrl&)> previewAllowed,
                   QWidget* parent)
    : QAbstractButton(parent),
      flow_(std::move(flow)),
      estimate_(std::move(estimate)),
      reason_(std::move(reason)),
      actionable_(actionable),
      open_(std::move(open)),
      previewAllowed_(std::move(previewAllowed)) {
  setFixedHeight(kHeight);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setEnabled(!locked());
  // Makes Qt send the HoverEnter and HoverLeave events that event() handles.
  setAttribute(Qt::WA_Hover);
  setAccessibleName(QString::fromStdString(spokenLabel()));
  GeneratePress::follow(this, press_);
  // The lock is checked again here, beside the disabled state, so a click signal raised in some
  // other way can't open a locked flow.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!locked() && open_) open_();
  });
}

// Accepts only a well-formed https URL with a host. Strict mode makes a malformed string invalid
// where the tolerant mode would try to repair it, and a plain http link gives no preview.
std::optional<QUrl> FlowCard::previewURL(const ComfyFlow& flow) {
  if (!flow.preview) return std::nullopt;
  const QUrl url(QString::fromStdString(*flow.preview), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  return url;
}

std::optional<QUrl> FlowCard::previewURL() const {
  auto url = previewURL(flow_);
  // Without a previewAllowed_ callback each well-formed URL passes. Both the hover preview and the
  // play icon ask this method, so the icon shows only where a hover can start a clip.
  if (url && previewAllowed_ && !previewAllowed_(*url)) return std::nullopt;
  return url;
}

// A reason takes the place of the estimate. If the user can act on it, the action hint is shown
// instead of the reason itself.
std::string FlowCard::trailingText() const {
  if (reason_ && actionable_) return actionHint_;
  if (reason_) return *reason_;
  return estimate_.value_or("");
}

std::string FlowCard::optInHelp(const ComfyFlow::Licence& licence) {
  // An empty note counts as none. A licence named "X" without a note gives "X: its licence has
  // conditions you accept first."
  if (licence.note && !licence.note->empty()) return *licence.note;
  return licence.name + ": its licence has conditions you accept first.";
}

// Reads the reason out in full even where the card paints only the short action hint, so a screen
// reader user learns why the flow isn't ready.
std::string FlowCard::spokenLabel() const {
  std::string label = flow_.title + ". " + flow_.summary + ". " + std::string(OutputHint::of(flow_).title);
  if (flow_.badge) label += ". " + *flow_.badge;
  if (flow_.licence.optIn) label += ". Opt-in licence";
  if (reason_) label += ". " + *reason_;
  return label;
}

void FlowCard::setActionHint(std::string text, std::string symbolName) {
  actionHint_ = std::move(text);
  actionSymbol_ = std::move(symbolName);
  update();
}

QSize FlowCard::sizeHint() const { return {240, kHeight}; }

void FlowCard::setPreviewShown(bool shown) {
  if (previewShown_ == shown) return;
  previewShown_ = shown;
  update();
}

void FlowCard::setHovering(bool hovering) {
  // An enabled card hears of the same pointer movement twice, through enterEvent or leaveEvent and
  // through the hover events. This check stops the second report from starting the animation again
  // or building another preview.
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  border_.moveTo(
      borderOpacity(), Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  if (hovering_) {
    // A flow without an allowed preview URL still gets the border change, only no preview.
    if (const auto url = previewURL(); url && !preview_) {
      preview_ = new HoverPreview(
          *url, [this](bool shown) { setPreviewShown(shown); }, clipFetch_, this);
      preview_->setGeometry(rect());
      preview_->lower();
      preview_->show();
    }
  } else {
    // The card goes back to its plain look at once, because deleteLater destroys the preview only
    // later. Its destructor may then report false again, which changes nothing if the state is
    // already false.
    setPreviewShown(false);
    if (preview_) preview_->deleteLater();
    preview_ = nullptr;
  }
  update();
}

void FlowCard::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QAbstractButton::enterEvent(event);
}

void FlowCard::leaveEvent(QEvent* event) {
  setHovering(false);
  QAbstractButton::leaveEvent(event);
}

// Works on the rectangles the last paint stored, in card coordinates. Before the first paint, or
// when an item isn't drawn, its rectangle is null and gives no help.
std::optional<std::string> FlowCard::helpAt(const QPoint& point) const {
  if (flow_.licence.optIn && optInPill_.contains(point)) return optInHelp(flow_.licence);
  if (!playIcon_.isNull() && playIcon_.contains(point)) return std::string(kHoverHelp);
  return std::nullopt;
}

bool FlowCard::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const auto text = helpAt(help->pos())) {
      // Licence notes are data and QToolTip reads text that looks like markup as rich text, so
      // escaping keeps tags in a note from acting as formatting.
      QToolTip::showText(help->globalPos(), QString::fromStdString(*text).toHtmlEscaped(), this);
      return true;
    }
  }
  // A disabled (locked) card still takes the pointer for its border.
  if (event->type() == QEvent::HoverEnter) setHovering(true);
  if (event->type() == QEvent::HoverLeave) setHovering(false);
  return QAbstractButton::event(event);
}

void FlowCard::resizeEvent(QResizeEvent* event) {
  if (preview_) preview_->setGeometry(rect());
  QAbstractButton::resizeEvent(event);
}

// Clicks in the corners outside the rounded outline don't count, although they lie in the widget's
// rectangle.
bool FlowCard::hitButton(const QPoint& pos) const { return rounded(QRectF(rect()), kRadius).contains(pos); }

void FlowCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so it dims the fill, words, symbols and border alike.
  if (locked()) painter.setOpacity(0.5);
  GeneratePress::apply(painter, rect(), press_);
  // A pen of width 1 is centred on its path, so the half-pixel inset puts the border on whole
  // pixels. On a card 240 wide the path runs from 0.5 to 239.5 and the stroke covers 0 to 240.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = rounded(box, kRadius);
  if (!previewShown_) painter.fillPath(shape, cardFill(palette()));

  // Over a playing clip the words are drawn light, as on a dark page.
  QPalette colours = palette();
  if (previewShown_) {
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Window, Qt::black);
  }
  const QColor primary = DesignColor::primary(colours), secondary = DesignColor::secondary(colours),
               tertiary = DesignColor::tertiary(colours), accent = DesignColor::accent(palette());
  const qreal ratio = devicePixelRatioF();
  const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);

  // Top row: symbol, then from the right: opt-in pill, badge pill, play icon.
  int y = inner.top();
  if (!flow_.symbol.empty())
    painter.drawPixmap(QRect(inner.left(), y, 20, 20), Symbols::pixmap(flow_.symbol, 15, accent, ratio));
  // QRect::right() is one less than the true edge. For a card 240 wide, inner spans 16 to 223 and
  // right starts at 224. From here on right is the free edge that moves left with each pill.
  int right = inner.right() + 1;
  const auto drawPill = [&](const QString& text, bool accented) -> QRect {
    painter.setFont(DesignFont::system(11, QFont::Medium));
    // Seven pixels of room on each side of the text. A text 40 wide makes a pill of 54, from 170
    // to 224, and leaves right at 166 after the gap of 4.
    const int w = QFontMetrics(painter.font()).horizontalAdvance(text) + 14;
    const QRectF r(right - w, y + 1, w, 18);
    painter.fillPath(rounded(r, 9),
                     accented ? DesignColor::withOpacity(accent, 0.14) : DesignColor::withOpacity(primary, 0.07));
    painter.setPen(accented ? accent : secondary);
    painter.drawText(r, Qt::AlignCenter, text);
    right -= w + 4;
    return r.toRect();
  };
  // The order of calls sets the order on screen: the first pill drawn sits furthest right. The
  // rectangle is reset when there is no pill, so that helpAt doesn't answer for an old one.
  optInPill_ = flow_.licence.optIn ? drawPill(QStringLiteral("Opt-in"), false) : QRect();
  if (flow_.badge && !flow_.badge->empty()) drawPill(QString::fromStdString(*flow_.badge), true);
  // Takes the place left of the pills and goes away while a clip is showing. previewURL() may call
  // previewAllowed_ on each paint, so that callback should be quick and free of side effects.
  playIcon_ = previewURL() && !previewShown_ ? QRect(right - 11, y + 4, 11, 11) : QRect();
  if (!playIcon_.isNull()) painter.drawPixmap(playIcon_, Symbols::pixmap("play.circle", 11, tertiary, ratio));
  y += 20 + 8;

  painter.setPen(primary);
  painter.setFont(DesignFont::headline());
  const QFontMetrics titleMetrics(painter.font());
  painter.drawText(QRect(inner.left(), y, inner.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(QString::fromStdString(flow_.title), Qt::ElideRight, inner.width()));
  y += titleMetrics.height() + 8;

  painter.setPen(secondary);
  painter.setFont(DesignFont::caption());
  const QFontMetrics small(painter.font());
  // Room for two lines at any font size; drawText clips what wraps beyond them.
  const QRect summary(inner.left(), y, inner.width(), 2 * small.lineSpacing());
  painter.drawText(summary, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(flow_.summary));

  // Bottom row: what it makes, then the estimate, reason or token hint.
  const int bottom = inner.bottom() + 1 - small.height();
  const OutputHint hint = OutputHint::of(flow_);
  painter.drawPixmap(QRect(inner.left(), bottom + (small.height() - 11) / 2, 11, 11),
                     symbol(hint.symbol, "film", 11, secondary, ratio));
  painter.drawText(QRect(inner.left() + 14, bottom, inner.width() / 2, small.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, q(hint.title));
  const QString trailing = QString::fromStdString(trailingText());
  if (reason_ && actionable_) {
    painter.setFont(DesignFont::system(11, QFont::Medium));
    painter.setPen(accent);
    // The text is measured so that the symbol can sit directly left of it, 11 wide with a gap of
    // 3. With the edge at 224 and a text 60 wide, the text starts at 164 and the symbol at 150.
    const int w = QFontMetrics(painter.font()).horizontalAdvance(trailing);
    painter.drawText(QRect(inner.right() + 1 - w, bottom, w, small.height()), Qt::AlignRight | Qt::AlignVCenter,
                     trailing);
    painter.drawPixmap(QRect(inner.right() + 1 - w - 14, bottom + (small.height() - 11) / 2, 11, 11),
                       symbol(actionSymbol_, "lock.open", 11, accent, ratio));
  } else {
    painter.setFont(DesignFont::digits(11, QFont::Normal));
    painter.setPen(tertiary);
    // Whatever room the output hint leaves, with at least 8 between them.
    const int hintEnd = inner.left() + 14 + small.horizontalAdvance(q(hint.title)) + 8;
    // The hint's width comes from the caption metrics taken earlier, although the painter now
    // holds the digits font. On a card 240 wide with a hint 30 wide, room starts at 16 + 14 + 30 +
    // 8 = 68 and is 156 wide; a longer estimate or reason is elided.
    const QRect room(hintEnd, bottom, inner.right() + 1 - hintEnd, small.height());
    painter.drawText(room, Qt::AlignRight | Qt::AlignVCenter,
                     QFontMetrics(painter.font()).elidedText(trailing, Qt::ElideRight, room.width()));
  }

  // Drawn last so that the fill can't cover it, and coloured from the widget's own palette, not
  // from the light one used over a clip.
  painter.setPen(QPen(DesignColor::withOpacity(DesignColor::primary(palette()), border_.value()), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

// ---- pill ------------------------------------------------------------------------------

Pill::Pill(QString text, bool accent, QWidget* parent) : QWidget(parent), text_(std::move(text)), accent_(accent) {
  // sizeHint measures with this font and a painter on the widget starts with it too, so the
  // measured and drawn text agree.
  setFont(DesignFont::system(11, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Pill::sizeHint() const {
  // Adds 7 on each side and 2 above and below: a text 40 by 14 gives a pill of 54 by 18.
  const QFontMetrics m(font());
  return {m.horizontalAdvance(text_) + 14, m.height() + 4};
}

void Pill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = DesignColor::accent(palette());
  painter.fillPath(rounded(QRectF(rect()), height() / 2.0),
                   accent_ ? DesignColor::withOpacity(accent, 0.14)
                           : DesignColor::withOpacity(DesignColor::primary(palette()), 0.07));
  painter.setPen(accent_ ? accent : DesignColor::secondary(palette()));
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- chip ------------------------------------------------------------------------------

CategoryChip::CategoryChip(const QString& title, std::string symbol, bool selected, std::function<void()> action,
                           QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), selected_(selected), action_(std::move(action)) {
  setText(title);
  setFont(DesignFont::system(11, selected ? QFont::DemiBold : QFont::Normal));
  setCursor(Qt::PointingHandCursor);
  // The selected look comes from selected_ and not from the button's checked state, so a click
  // doesn't toggle anything by itself; it only runs the action.
  setCheckable(false);
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  GeneratePress::follow(this, press_);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

QSize CategoryChip::sizeHint() const {
  const QFontMetrics m(font());
  // Must match the layout in paintEvent: 12 of padding on each side and, with a symbol, 11 for it
  // and 4 for the gap. A text 50 wide with a symbol makes a chip 50 + 15 + 24 = 89 wide.
  const int symbolRoom = symbol_.empty() ? 0 : 11 + 4;
  return {m.horizontalAdvance(text()) + symbolRoom + 24, m.height() + 10};
}

void CategoryChip::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  // Raises the fill's opacity to 0.10 on hover; leaving takes it to 0.06. A selected chip is
  // filled with the accent colour and doesn't use this value.
  fill_.moveTo(
      0.10, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::enterEvent(event);
}

void CategoryChip::leaveEvent(QEvent* event) {
  hovering_ = false;
  fill_.moveTo(
      0.06, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::leaveEvent(event);
}

bool CategoryChip::hitButton(const QPoint& pos) const { return GeneratePress::hits(rect(), pos); }

void CategoryChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  GeneratePress::apply(painter, rect(), press_);
  const QColor fill = selected_ ? DesignColor::accent(palette())
                                : DesignColor::withOpacity(DesignColor::primary(palette()), fill_.value());
  // Half the height as radius gives fully round ends at any font size.
  painter.fillPath(rounded(QRectF(rect()), height() / 2.0), fill);
  const QColor ink = selected_ ? QColor(Qt::white) : DesignColor::primary(palette());
  QRect room = rect().adjusted(12, 0, -12, 0);
  if (!symbol_.empty()) {
    painter.drawPixmap(QRect(room.left(), (height() - 11) / 2, 11, 11),
                       Symbols::pixmap(symbol_, 11, ink, devicePixelRatioF()));
    // Moves only the left edge, past the symbol and its gap, so the text keeps the right padding.
    room.setLeft(room.left() + 15);
  }
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace brevanto
