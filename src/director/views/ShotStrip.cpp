/*
 * Draws the time ruler and the shot cards of a plan's strip. Static functions turn spans and shots
 * into ticks and texts without touching a widget, and the paint events put the results on screen.
 * The ruler works out its ticks once in setMarks() and keeps them for painting, while a card keeps
 * its Values and derives its texts anew at each paint. Two animated values, hover and press scale,
 * feed the card's painting. Lengths pass through one clamp before they are formatted or used as
 * divisors.
 */
#include "director/views/ShotStrip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <QPainter>
#include <QPainterPath>

#include "compositor/BuiltInTemplates.h"
#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "director/views/ShotGlyph.h"

namespace brevanto {

namespace {

// A length as the views count it: a number from 0 to a day.
double shownSeconds(double seconds) {
  // Infinity counts as no number here, so it becomes 0 and not a day. The clamp also keeps the
  // later cast to a 64-bit integer in range.
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  return std::min(seconds, TimeRuler::kLongestSeconds);
}

// Goes through QString because its toUpper() works on Unicode letters, where a bytewise conversion
// would miss the accented ones in UTF-8 text.
std::string upper(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

QPainterPath cardShape(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

// ---- TimeRuler ----------------------------------------------------------------------

double TimeRuler::rowWidth(const std::vector<Span>& spans) {
  // Three spans of 100 give 300 + 2 * 6 = 312. The size check matters for an empty row: size() is
  // unsigned, and 0 - 1 would wrap to a huge number of gaps.
  double sum = 0;
  for (const Span& span : spans) sum += span.width;
  if (spans.size() > 1) sum += kGap * static_cast<double>(spans.size() - 1);
  return sum;
}

std::vector<TimeRuler::Tick> TimeRuler::ticks(double seconds, const std::vector<Span>& spans) {
  const double length = shownSeconds(seconds);
  // Exactly 120 s still has 5 s steps; 121 s has 15 s steps. With the length held to a day, the
  // loop below ends after at most 86400 / 15 + 1 = 5761 ticks.
  const double step = length > 120 ? 15 : 5;
  std::vector<Tick> out;
  for (std::int64_t i = 0;; ++i) {
    const double t = static_cast<double>(i) * step;
    // The small tolerance lets a length that falls just short through rounding keep its final
    // tick: 9.995 s still gets the one at 10 s.
    if (t > length + 0.01) break;
    double passed = 0, x = 0;
    std::optional<double> at;
    for (const Span& span : spans) {
      const double s = shownSeconds(span.seconds);
      // With spans of 8 s at width 100 and 4 s at width 50, the tick at 10 s lies in the second: x
      // is 100 + 6, and 2 of its 4 s have passed, so it stands at 106 + 2 / 4 * 50 = 131. A time
      // on a border belongs to the earlier span's right end. A span of 0 s can hold no tick, which
      // also avoids dividing by zero, but its width still moves the later ones along.
      if (s > 0 && passed + s >= t) {
        at = x + (t - passed) / s * span.width;
        break;
      }
      x += span.width + kGap;
      passed += s;
    }
    // After the loop x counts one gap too many, past the last card, so it is taken off again. With
    // no spans at all that would give -6, hence the floor of 0.
    out.push_back({t, at ? *at : std::max(0.0, x - kGap), clockText(t)});
  }
  return out;
}

std::string TimeRuler::clockText(double seconds) {
  // The cast drops the fraction, so 75.9 s reads "1:15": the clock shows a second once it has
  // fully passed.
  const auto whole = static_cast<std::int64_t>(shownSeconds(seconds));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

TimeRuler::TimeRuler(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  // Clicks and hovering over the ruler go to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimeRuler::setMarks(double seconds, std::vector<Span> spans) {
  // The ticks must be computed from spans_, since the parameter is left without its contents by
  // the move.
  spans_ = std::move(spans);
  ticks_ = ticks(seconds, spans_);
  // Rounded up, so that a fractional row width doesn't cut off the last pixel column.
  setFixedWidth(static_cast<int>(std::ceil(rowWidth(spans_))));
  update();
}

QSize TimeRuler::sizeHint() const { return {static_cast<int>(std::ceil(rowWidth(spans_))), kHeight}; }

void TimeRuler::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor tick = DesignColor::withOpacity(DesignColor::secondary(palette()), 0.6);
  const QFont font = DesignFont::digits(9, QFont::Medium);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  for (const Tick& t : ticks_) {
    painter.fillRect(QRectF(t.x, kHeight - 5, 1, 5), tick);
    painter.setPen(DesignColor::secondary(palette()));
    // drawText() at a point takes the baseline, so the ascent is added to bring the top of the
    // label to 2 pixels below the edge.
    painter.drawText(QPointF(t.x + 2, 2 + metrics.ascent()), QString::fromStdString(t.label));
  }
}

// ---- ShotCard -----------------------------------------------------------------------

std::string ShotCard::idText(const ShootShot& shot) { return upper(shot.id); }

std::optional<std::string> ShotCard::cameraLetter(const ShootShot& shot) {
  if (shot.spec && shot.spec->camera) return shot.spec->camera;
  return std::nullopt;
}

std::string ShotCard::sizeText(const ShootShot& shot) {
  // A size in the spec wins over the source, whatever the source is.
  if (shot.spec && shot.spec->size) return upper(std::string(shotSizeName(*shot.spec->size)));
  return shotSourceLabel(shot.source);
}

bool ShotCard::showsFraming(const ShootShot& shot) {
  // True guarantees that the spec is there; paintEvent() relies on this when it reads the angle
  // and movement without a check of its own.
  return shot.spec && (shot.source == "camera" || shot.source == "broll");
}

bool ShotCard::showsGlyph(const ShootShot& shot) {
  // Wider than showsFraming(): a drone shot gets the glyph but no angle or movement symbols, and a
  // shot without a spec can have the glyph too.
  return shot.source == "camera" || shot.source == "broll" || shot.source == "drone";
}

ShotCard::LinesText ShotCard::linesText(const ShootShot& shot) {
  if (!shot.lines.empty()) return {shot.lines, false};
  return {shot.note.value_or(""), true};
}

std::string ShotCard::secondsText(const std::optional<double>& seconds) {
  // Rounds to the nearest second, unlike clockText(), which cuts: 7.6 s is "8" here and "0:07"
  // there.
  return fmt::format("{:.0f}", shownSeconds(seconds.value_or(0)));
}

std::string ShotCard::timingText(double start, const ShootShot& shot) {
  return TimeRuler::clockText(start) + " · " + secondsText(shot.seconds) + " s";
}

std::optional<std::string> ShotCard::countText(const ShootShot& shot) {
  // A budget below 1 counts as none, so the card never shows a count against zero or a negative
  // number.
  if (!shot.spec || !shot.spec->words || *shot.spec->words < 1) return std::nullopt;
  return fmt::format("{}/{}", spokenWordCount(shot.lines), *shot.spec->words);
}

std::string ShotCard::badgeText(const GraphicCue& cue) {
  const CompositionTemplate* known = builtInTemplate(cue.templateName);
  // A cue may name a template that isn't built in; the lookup then gives null and the raw name is
  // shown.
  return known ? known->name : cue.templateName;
}

std::string ShotCard::accessibleText(const ShootShot& shot) {
  return shot.title + ", " + secondsText(shot.seconds) + " seconds";
}

ShotCard::ShotCard(Values values, QWidget* parent) : QAbstractButton(parent), values_(std::move(values)) {
  setObjectName(QStringLiteral("shotCard"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFixedHeight(kHeight);
  setFocusPolicy(Qt::NoFocus);
  // The press animation drives scale_, which paintEvent() applies to the whole drawing; the
  // widget's own geometry stays as it is.
  scaleWhilePressed(this, scale_, 0.94);
  // Read from values_, as the parameter has been moved from by now.
  setAccessibleName(QString::fromStdString(accessibleText(values_.shot)));
}

void ShotCard::setValues(Values values) {
  values_ = std::move(values);
  // The accessible name is stored by Qt and not derived at paint time, so it has to follow each
  // change of the values.
  setAccessibleName(QString::fromStdString(accessibleText(values_.shot)));
  update();
}

QSize ShotCard::sizeHint() const { return {150, kHeight}; }

void ShotCard::enterEvent(QEnterEvent* event) {
  // The callback repaints as the value moves, and paintEvent() reads hover_ for the strength of
  // the fill. leaveEvent() runs the same way back to 0.
  hover_.moveTo(
      1, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::enterEvent(event);
}

void ShotCard::leaveEvent(QEvent* event) {
  hover_.moveTo(
      0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::leaveEvent(event);
}

// QAbstractButton asks this whether a press counts, so the cut-off corners don't react. The shape
// is the full widget rectangle, neither inset nor scaled: a card that shrinks while pressed
// doesn't slip away from under the pointer.
bool ShotCard::hitButton(const QPoint& pos) const { return cardShape(QRectF(rect()), kRadius).contains(QPointF(pos)); }

void ShotCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Leaves room for the outline: the 1.5 wide pen of a selected card reaches 0.75 outside its path
  // and would otherwise be cut at the widget's edge.
  const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
  // Set before save(), so the scale outlasts the restore() further down and the outline shrinks
  // together with the contents.
  scaleAboutCentre(painter, bounds, scale_.value());
  const QPalette& p = palette();
  const QColor primary = DesignColor::primary(p), secondary = DesignColor::secondary(p),
               tertiary = DesignColor::tertiary(p), accent = DesignColor::accent(p);
  const ShootShot& shot = values_.shot;
  const QPainterPath shape = cardShape(bounds, kRadius);

  painter.save();
  // The clip rounds off the corners of the accent bar and stops long texts at the card's edge.
  painter.setClipPath(shape);
  // Full hover reaches 0.035 + 0.035 = 0.07, the same as selected, so hovering over a selected
  // card changes nothing.
  const double fill = values_.isSelected ? 0.07 : 0.035 + 0.035 * hover_.value();
  painter.fillPath(shape, DesignColor::withOpacity(primary, fill));
  if (values_.graphic)
    painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 3), DesignColor::withOpacity(accent, 0.75));

  const QRectF content = bounds.adjusted(8, 8, -8, -8);
  // y runs down the card and each section adds its height and a gap of 6. The content spans 9 to
  // 131; the header and picture bring y to 63, so three lines of text, a gap of 6 and the timing's
  // 13 fit as long as the line spacing is at most about 16.3.
  double y = content.top();
  // The id and the camera letter.
  painter.setFont(DesignFont::digits(10, QFont::DemiBold));
  painter.setPen(secondary);
  painter.drawText(QRectF(content.left(), y, content.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(idText(shot)));
  if (const auto letter = cameraLetter(shot)) {
    const QRectF box(content.right() - 16, y, 16, 16);
    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 4, 4);
    painter.fillPath(boxPath, DesignColor::withOpacity(primary, 0.08));
    painter.setFont(DesignFont::system(10, QFont::Bold));
    painter.setPen(primary);
    painter.drawText(box, Qt::AlignCenter, QString::fromStdString(*letter));
  }
  y += 16 + 6;
  // The framing: the glyph or the source's symbol, the size, angle and movement.
  const QRectF picture(content.left(), y, 44, 26);
  if (showsGlyph(shot)) {
    painter.save();
    painter.translate(picture.topLeft());
    ShotSizeGlyph::draw(painter, picture.size(), shot.spec ? shot.spec->size : std::nullopt, shot.source, primary);
    painter.restore();
  } else {
    QPainterPath tile;
    tile.addRoundedRect(picture, 4, 4);
    painter.fillPath(tile, DesignColor::withOpacity(primary, 0.06));
    const QPixmap symbol =
        Symbols::pixmap(ShotSizeGlyph::sourceSymbol(shot.source), 14, secondary, devicePixelRatioF());
    // The symbol is 14 wide, so half of it, 7, is taken from the centre of the tile.
    painter.drawPixmap(QPointF(picture.center().x() - 7, picture.center().y() - 7), symbol);
  }
  const double textLeft = picture.right() + 8;
  painter.setFont(DesignFont::system(11, QFont::DemiBold));
  painter.setPen(primary);
  const bool framing = showsFraming(shot);
  // Without framing symbols the size text moves down 5 to sit near the middle of the 26 high
  // picture. With them, 14 of text, 1 of space and 10 of symbols fill 25 of it.
  painter.drawText(QRectF(textLeft, framing ? y : y + 5, content.right() - textLeft, 14),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(sizeText(shot)));
  if (framing) {
    const double symbolsTop = y + 15;
    painter.drawPixmap(QPointF(textLeft, symbolsTop), Symbols::pixmap(ShotSizeGlyph::angleSymbol(shot.spec->angle), 10,
                                                                      secondary, devicePixelRatioF()));
    painter.drawPixmap(
        QPointF(textLeft + 14, symbolsTop),
        Symbols::pixmap(ShotSizeGlyph::movementSymbol(shot.spec->movement), 10, secondary, devicePixelRatioF()));
  }
  y += 26 + 6;
  // The lines, three of them always kept free.
  const LinesText lines = linesText(shot);
  const QFont linesFont = DesignFont::system(11, QFont::Normal);
  painter.setFont(linesFont);
  painter.setPen(lines.dimmed ? tertiary : primary);
  const double lineHeight = QFontMetricsF(linesFont).lineSpacing();
  const QRectF linesRect(content.left(), y, content.width(), lineHeight * 3);
  const QString elided = [&] {
    // Three lines at most: the text is cut at the last word that fits.
    QString text = QString::fromStdString(lines.text);
    QFontMetricsF metrics(linesFont);
    const QRectF need = metrics.boundingRect(linesRect, Qt::TextWordWrap, text);
    if (need.height() <= linesRect.height() + 0.5) return text;
    // Takes off a twentieth of the text at a time, so a long text needs few measurements: 400
    // characters lose 20 in the first step. Under 20 characters the division gives 0, and the
    // minimum of 1 keeps the loop moving. The ellipsis is measured along with the text because it
    // can itself cause a fourth line.
    while (!text.isEmpty() && metrics.boundingRect(linesRect, Qt::TextWordWrap, text + QStringLiteral("…")).height() >
                                  linesRect.height() + 0.5)
      text.chop(std::max<qsizetype>(1, text.size() / 20));
    return text + QStringLiteral("…");
  }();
  painter.drawText(linesRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, elided);
  y += lineHeight * 3 + 6;
  // The timing and the word count.
  painter.setFont(DesignFont::digits(10, QFont::Medium));
  painter.setPen(secondary);
  const QRectF timing(content.left(), y, content.width(), 13);
  painter.drawText(timing, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(timingText(values_.start, shot)));
  if (const auto count = countText(shot)) {
    // The warning colour follows the flag in the values and is not worked out from the two numbers
    // shown.
    painter.setPen(values_.overBudget ? DesignColor::warning() : secondary);
    painter.drawText(timing, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(*count));
  }
  // The graphic's badge, clear of the camera letter.
  if (values_.graphic) {
    const QFont badgeFont = DesignFont::system(9, QFont::DemiBold);
    const QString name = QString::fromStdString(badgeText(*values_.graphic));
    const QFontMetricsF metrics(badgeFont);
    const double w = metrics.horizontalAdvance(name) + 10, h = metrics.height() + 2;
    // The camera letter's box starts 8 + 16 = 24 from the right edge, so ending the badge at 26
    // leaves 2 between them. A longer name grows to the left.
    const QRectF badge(bounds.right() - 26 - w, bounds.top() + 5, w, h);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, h / 2, h / 2);
    painter.fillPath(capsule, DesignColor::withOpacity(accent, 0.12));
    painter.setFont(badgeFont);
    painter.setPen(accent);
    painter.drawText(badge, Qt::AlignCenter, name);
  }
  // Ends the clip before the outline is drawn, or the outer half of its stroke would be lost.
  painter.restore();
  // The outline.
  painter.setBrush(Qt::NoBrush);
  if (values_.isSelected)
    painter.setPen(QPen(DesignColor::withOpacity(accent, 0.85), 1.5));
  else
    painter.setPen(QPen(DesignColor::withOpacity(primary, 0.08), 1));
  painter.drawPath(shape);
}

}  // namespace brevanto
