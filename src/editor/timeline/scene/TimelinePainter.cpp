/*
 * Draws the timeline's lanes, flags, gesture marks, playhead and track headers from a laid-out
 * TimelineScene, working in points of the lanes' space. paintLanes goes from the ruler down to the
 * drop lane and ends with the marks and flags, so later layers cover earlier ones, while the
 * playhead and gesture marks have calls of their own and can change without redrawing the lanes.
 * It first stores the visible stretch, which the segment and item painting reads to skip what is
 * off screen. Symbols, thumbnails, border corners, flag heads and narrow items are drawn once into
 * keyed caches and then copied. Blocks under 12 points wide take cheaper paths.
 */
#include "editor/timeline/scene/TimelinePainter.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor white(double opacity) { return DesignColor::withOpacity(Qt::white, opacity); }
QColor black(double opacity) { return DesignColor::withOpacity(Qt::black, opacity); }

// Rounded shapes cost far more antialiased; blocks this narrow show none of it.
constexpr double kRoundedFrom = 12;

// Leaves antialiasing off and, on the rounded path, its own pen and brush set, so callers set
// theirs again before drawing.
void roundedFill(QPainter& p, const QRectF& r, double radius, const QColor& colour) {
  if (r.width() < kRoundedFrom) {
    p.fillRect(r, colour);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(r, radius, radius);
  p.setRenderHint(QPainter::Antialiasing, false);
}

// A tall, thin fill in bands of 64 rows: Qt hands a fill of more than about a
// hundred rows to its thread pool, which for a one-point line costs far more in
// waking threads than the fill itself.
void fillColumn(QPainter& p, const QRectF& r, const QColor& colour) {
  for (double y = r.top(); y < r.bottom(); y += 64)
    p.fillRect(QRectF(r.x(), y, r.width(), std::min(64.0, r.bottom() - y)), colour);
}

// The part of a lane as wide as the edit that the stretch [x0, x1] needs: its real
// ends keep their rounded corners, the cut ends fall outside the stretch.
QRectF laneSpan(const QRectF& lane, double x0, double x1) {
  // The reach is larger than the corner radii used with it (5 and 6), which keeps the rounding of
  // a cut end out of sight. A stretch beyond the lane gives a width of 0 rather than a negative
  // one.
  static constexpr double reach = 16;
  const double left = std::max(lane.left(), x0 - reach), right = std::min(lane.right(), x1 + reach);
  return QRectF(left, lane.top(), std::max(0.0, right - left), lane.height());
}

// The outside of a rounded corner, opaque, at the device's pixel density: drawn
// with DestinationOut it rounds a block drawn square into a transparent layer for a
// fraction of what an antialiased clip path costs.
const QImage& cornerMask(double radius, qreal ratio, bool right, bool bottom) {
  // One cache for all painters, with nothing guarding it, so calls have to stay on one thread.
  static QHash<QString, QImage> masks;
  const QString key = QString::number(radius) + QLatin1Char('/') + QString::number(ratio) + QLatin1Char('/') +
                      QString::number(int(right) * 2 + int(bottom));
  auto it = masks.find(key);
  if (it == masks.end()) {
    // The mask is made in device pixels: radius 6 at a ratio of 2 gives a 12-pixel square.
    const int side = std::max(1, int(std::lround(radius * ratio)));
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::black);
    {
      QPainter q(&mask);
      q.setRenderHint(QPainter::Antialiasing, true);
      q.setCompositionMode(QPainter::CompositionMode_Clear);
      q.setPen(Qt::NoPen);
      q.setBrush(Qt::black);
      // The circle is twice the mask's side and placed so that only one quarter of it falls on the
      // mask. Clearing that quarter leaves just the area outside the curve opaque.
      q.drawEllipse(QRectF(right ? -side : 0, bottom ? -side : 0, 2.0 * side, 2.0 * side));
    }
    it = masks.insert(key, mask);
  }
  return it.value();
}

// DestinationOut takes away whatever already lies at the four corners, not only the block, so call
// this after all of the block's fills and before its border. SourceOver is set again at the end
// because later drawing expects it.
void eraseCorners(QPainter& p, const QRectF& r, double radius) {
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  for (const bool right : {false, true}) {
    for (const bool bottom : {false, true}) {
      const QPointF at(right ? r.right() - radius : r.left(), bottom ? r.bottom() - radius : r.top());
      p.drawImage(QRectF(at, QSizeF(radius, radius)), cornerMask(radius, ratio, right, bottom));
    }
  }
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A badge or caption line: text on one line with the given padding.
QRectF textBox(const QFontMetricsF& metrics, const QString& s, double padX, double padY) {
  return QRectF(0, 0, metrics.horizontalAdvance(s) + 2 * padX, metrics.height() + 2 * padY);
}

}  // namespace

// Orange, red and green come from the design's own colours and the rest are fixed values. The
// return after the switch serves a value outside the enumeration.
QColor namedColor(NamedColor color) {
  switch (color) {
    case NamedColor::orange:
      return DesignColor::warning();
    case NamedColor::red:
      return DesignColor::live();
    case NamedColor::yellow:
      return QColor(255, 204, 0);
    case NamedColor::green:
      return DesignColor::success();
    case NamedColor::blue:
      return QColor(0, 122, 255);
    case NamedColor::purple:
      return QColor(175, 82, 222);
    case NamedColor::teal:
      return QColor(48, 176, 199);
    case NamedColor::pink:
      return QColor(255, 45, 85);
    case NamedColor::gray:
      return QColor(142, 142, 147);
    case NamedColor::indigo:
      return QColor(88, 86, 214);
  }
  return Qt::gray;
}

QColor markerColor(Marker::Color color) {
  switch (color) {
    case Marker::Color::orange:
      return namedColor(NamedColor::orange);
    case Marker::Color::red:
      return namedColor(NamedColor::red);
    case Marker::Color::yellow:
      return namedColor(NamedColor::yellow);
    case Marker::Color::green:
      return namedColor(NamedColor::green);
    case Marker::Color::blue:
      return namedColor(NamedColor::blue);
    case Marker::Color::purple:
      return namedColor(NamedColor::purple);
  }
  return namedColor(NamedColor::orange);
}

// Sound is the one kind whose colour depends on its track: green on a music track, orange
// elsewhere. itemSymbol makes the same distinction.
QColor itemColor(TrackItem::Kind kind, Track::Kind track) {
  switch (kind) {
    case TrackItem::Kind::video:
      return namedColor(NamedColor::teal);
    case TrackItem::Kind::image:
      return namedColor(NamedColor::purple);
    case TrackItem::Kind::audio:
      return namedColor(track == Track::Kind::music ? NamedColor::green : NamedColor::orange);
    case TrackItem::Kind::composition:
      return namedColor(NamedColor::pink);
    case TrackItem::Kind::mask:
      return namedColor(NamedColor::gray);
  }
  return namedColor(NamedColor::gray);
}

std::string_view itemSymbol(TrackItem::Kind kind, Track::Kind track) {
  switch (kind) {
    case TrackItem::Kind::video:
      return "film";
    case TrackItem::Kind::image:
      return "photo";
    case TrackItem::Kind::audio:
      return track == Track::Kind::music ? "music.note" : "waveform";
    case TrackItem::Kind::composition:
      return "sparkles.rectangle.stack";
    case TrackItem::Kind::mask:
      return "eye.slash";
  }
  return {};
}

// Picture-in-picture gets no badge, just like a segment without a layout.
std::optional<std::string_view> layoutBadge(const std::optional<SegmentLayout>& layout) {
  if (!layout || *layout == SegmentLayout::pip) return std::nullopt;
  return title(*layout);
}

// In a locale with a decimal point, 1.5 is first written "1.50" and shortened to "1.5×", while 2
// goes from "2.00" through "2." to "2×". Exactly 1 has no badge.
std::optional<QString> speedBadge(double speed, const QLocale& locale) {
  if (speed == 1) return std::nullopt;
  QString number = locale.toString(speed, 'f', 2);
  // Up to two fraction digits: trailing zeros and a bare separator go.
  if (number.contains(locale.decimalPoint())) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(locale.decimalPoint())) number.chop(locale.decimalPoint().size());
  }
  return number + QStringLiteral("\u00d7");
}

QString zoomPercent(double scale) { return QString::number(std::llround(scale * 100)) + QLatin1Char('%'); }

QString angleHelp(const std::vector<std::string>& order) {
  QStringList entries;
  for (std::size_t i = 0; i < order.size(); ++i) {
    entries << QString::number(i + 1) + QLatin1Char(' ') + QString::fromStdString(order[i]);
  }
  return text(TimelineText::angleHelpPrefix) + entries.join(QStringLiteral(", "));
}

// Gives each camera run as fractions of the block's width. In a segment of 1000 to 5000, a run of
// 1000 to 2000 gets from 0 and width 0.25; reversed, it starts at 1 - 0 - 0.25 = 0.75. The fourth
// and later positions wrap around the four palette colours.
std::vector<AngleRun> angleRuns(const Timeline::Segment& segment, const Multicam& multicam,
                                const std::vector<std::string>& order) {
  const double L = std::max(1.0, segment.sourceEndMs - segment.sourceStartMs);
  std::vector<AngleRun> runs;
  for (const auto& run : multicam.cameraRuns(segment.sourceStartMs, segment.sourceEndMs)) {
    double f = (run.fromMs - segment.sourceStartMs) / L;
    const double w = (run.toMs - run.fromMs) / L;
    if (segment.isReversed()) f = 1 - f - w;
    const auto at = std::find(order.begin(), order.end(), run.camera);
    // A camera absent from the order is coloured like the first one.
    const int position = at == order.end() ? 0 : static_cast<int>(at - order.begin());
    runs.push_back(AngleRun{f, w, position % 4});
  }
  return runs;
}

TimelinePainter::TimelinePainter(const QPalette& palette)
    : accent_(DesignColor::accent(palette)),
      primary_(DesignColor::primary(palette)),
      secondary_(DesignColor::secondary(palette)),
      tertiary_(DesignColor::tertiary(palette)),
      rulerFont_(DesignFont::digits(9, QFont::Normal)),
      badgeFont_(DesignFont::digits(10, QFont::Bold)),
      chipFont_(DesignFont::digits(10, QFont::DemiBold)),
      itemFont_(DesignFont::system(10, QFont::DemiBold)),
      flagFont_(DesignFont::system(9, QFont::DemiBold)),
      captionFont_(DesignFont::caption()),
      titleFont_(DesignFont::system(11, QFont::Medium)) {}

// The reference points into the cache, so draw with it before asking for another symbol. Callers
// pass icon.rect() as the source, which fits the picture to its rectangle in points whatever its
// pixel size.
const QPixmap& TimelinePainter::symbol(std::string_view name, int size, const QColor& color) {
  const QString key =
      text(name) + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + QString::number(color.rgba(), 16);
  auto it = symbols_.find(key);
  if (it == symbols_.end()) it = symbols_.insert(key, Symbols::pixmap(name, size, color, 2));
  return it.value();
}

// Tiles are kept for one filmstrip at a time, recognised by its address; another address empties
// the cache. frame must be a valid index, which paintSegment ensures by checking for frames before
// calling frameIndex.
const QPixmap& TimelinePainter::thumbnail(const Filmstrip& filmstrip, std::ptrdiff_t frame, int width, int height) {
  if (thumbnailsOf_ != &filmstrip) {
    thumbnails_.clear();
    thumbnailsOf_ = &filmstrip;
  }
  // The frame takes the upper 32 bits and the width and height 16 bits each, so different tiles do
  // not share a key within those ranges.
  const quint64 key = (quint64(frame) << 32) | (quint64(width & 0xffff) << 16) | quint64(height & 0xffff);
  auto it = thumbnails_.find(key);
  if (it == thumbnails_.end()) {
    const QImage& image = filmstrip.frames[static_cast<std::size_t>(frame)].image;
    it = thumbnails_.insert(
        key, QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  return it.value();
}

// A bare flag is 16 points: 4 of padding, an 8-point symbol and 4 more. A label adds a 3-point gap
// and its own width. flagHead draws at these same offsets, so change the two together.
double TimelinePainter::flagWidth(std::string_view label) const {
  double width = 4 + 8 + 4;
  if (!label.empty()) width += 3 + QFontMetricsF(flagFont_).horizontalAdvance(text(label));
  return std::ceil(width);
}

const QPixmap& TimelinePainter::borderCorners(double radius, const QColor& colour, double width, qreal ratio) {
  const QString key = QString::number(radius) + QLatin1Char('/') + QString::number(colour.rgba(), 16) +
                      QLatin1Char('/') + QString::number(width) + QLatin1Char('/') + QString::number(ratio);
  auto it = borders_.find(key);
  if (it != borders_.end()) return it.value();
  // Four corner pieces of radius + 1 points each: radius 6 gives a 14-point square cut into pieces
  // of 7.
  const double side = 2 * radius + 2;
  QPixmap corners(QSize(int(std::ceil(side * ratio)), int(std::ceil(side * ratio))));
  corners.setDevicePixelRatio(ratio);
  corners.fill(Qt::transparent);
  QPainter q(&corners);
  q.setRenderHint(QPainter::Antialiasing, true);
  q.setPen(QPen(colour, width));
  q.setBrush(Qt::NoBrush);
  // A stroke straddles its path, so the path moves in by half the line width to keep the line
  // inside the block. The radius shrinks by the same amount, which leaves the outer curve at the
  // full radius.
  q.drawRoundedRect(QRectF(0, 0, side, side).adjusted(width / 2, width / 2, -width / 2, -width / 2), radius - width / 2,
                    radius - width / 2);
  q.end();
  return borders_.insert(key, corners).value();
}

// A border inside the block's bounds: its corners from a small stroked picture and
// its sides as plain rectangles. Stroking the whole outline antialiased would have
// Qt spread the fill over threads for every block.
void TimelinePainter::border(QPainter& p, const QRectF& r, double radius, const QColor& colour, double width) {
  // Two sides and at least one point between them have to fit: a 2-point border is left out under
  // a width of 5.
  if (r.width() < 2 * width + 1) return;
  // Where corner pieces would not fit or not show, the border is four plain rectangles. The sides
  // start below the top one and end above the bottom one, so a translucent colour is not laid
  // twice at the corners.
  if (r.width() < kRoundedFrom || r.height() < 2 * radius + 2) {
    p.fillRect(QRectF(r.x(), r.y(), r.width(), width), colour);
    p.fillRect(QRectF(r.x(), r.bottom() - width, r.width(), width), colour);
    p.fillRect(QRectF(r.x(), r.y() + width, width, r.height() - 2 * width), colour);
    p.fillRect(QRectF(r.right() - width, r.y() + width, width, r.height() - 2 * width), colour);
    return;
  }
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QPixmap& corners = borderCorners(radius, colour, width, ratio);
  const double c = radius + 1;  // each corner piece
  for (const bool right : {false, true}) {
    for (const bool bottom : {false, true}) {
      // The source rectangle counts the picture's own device pixels and the target counts points,
      // so only the source is multiplied by the ratio.
      const QRectF source((right ? c : 0) * ratio, (bottom ? c : 0) * ratio, c * ratio, c * ratio);
      const QPointF at(right ? r.right() - c : r.left(), bottom ? r.bottom() - c : r.top());
      p.drawPixmap(QRectF(at, QSizeF(c, c)), corners, source);
    }
  }
  p.fillRect(QRectF(r.x() + c, r.y(), r.width() - 2 * c, width), colour);
  p.fillRect(QRectF(r.x() + c, r.bottom() - width, r.width() - 2 * c, width), colour);
  p.fillRect(QRectF(r.x(), r.y() + c, width, r.height() - 2 * c), colour);
  p.fillRect(QRectF(r.right() - width, r.y() + c, width, r.height() - 2 * c), colour);
}

// The step depends on the scale alone and ticks lie on its multiples, so scrolling does not shift
// them. At 0.1 points per ms they come every 1000 ms, 100 points apart.
void TimelinePainter::paintRuler(QPainter& p, const TimelineScene& scene, double x0, double x1) const {
  const double s = scene.geometry.scale;
  const double H = scene.metrics.rulerHeight;
  const double step = Ruler::step(s);
  p.setFont(rulerFont_);
  const QFontMetricsF metrics(rulerFont_);
  const QColor tick = DesignColor::withOpacity(secondary_, 0.5);
  // A label reaches right of its tick, so start one step early.
  for (const double t : Ruler::ticks(step, scene.geometry.durationMs, (x0 / s) - step, x1 / s)) {
    const double x = t * s;
    p.fillRect(QRectF(x, H - 5, 1, 5), tick);
    p.setPen(tertiary_);
    const QString label = QString::fromStdString(Ruler::label(t, step));
    // drawText at a point places the baseline, so the ascent is added to centre the text 2 points
    // above the ruler's middle.
    p.drawText(QPointF(x + 3, H * 0.5 - 2 - metrics.height() / 2 + metrics.ascent()), label);
  }
}

// The order of layers matters: frames, then the veil that darkens them, then the bars and the
// angle strip at full strength. The corners are erased once all of that is down, and the border
// follows so that it stays whole.
void TimelinePainter::paintSegment(QPainter& p, const QRectF& r, const Timeline::Segment& segment, bool selected,
                                   const LanePaintInputs& in) {
  const double W = r.width(), H = r.height();
  const double s = segment.sourceStartMs, L = segment.sourceEndMs - segment.sourceStartMs;
  if (W < kRoundedFrom) {
    paintNarrowSegment(p, r, segment, selected, in);
    return;
  }
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  // Only the visible stretch of a long block is walked.
  const double from = std::max(0.0, visibleX0_ - r.x());
  // Both limits are measured from the block's left edge, like every x in the loops below.
  const double to = std::min(W, visibleX1_ - r.x());
  if (W > 0 && in.filmstrip && !in.filmstrip->frames.empty()) {
    // Tiles have a 16:9 shape: a 64-point lane gives a width of about 113.8.
    const double T = 16 * H / 9;
    // Starting on a multiple of the tile width counted from the block's start keeps each tile in
    // place while scrolling. A stretch beginning at 300 starts with the tile at about 227.6.
    for (double x = std::floor(from / T) * T; x < to; x += T) {
      // A tile shows the frame for its left edge. In a 1000-point block of source 2000 to 12000,
      // the tile at 500 asks for 7000 ms.
      const double t = x / std::max(1.0, W) * L + s;
      const auto frame = in.filmstrip->frameIndex(t);
      const QPixmap& tile = thumbnail(*in.filmstrip, frame, int(std::ceil(T)), int(std::ceil(H)));
      // Only the part inside the block is copied.
      const double shown = std::min(T, W - x);
      p.drawPixmap(QRectF(r.x() + x, r.y(), shown, H), tile, QRectF(0, 0, shown, tile.height()));
    }
  }
  // Laid down even without frames, and then it is the block's only fill.
  p.fillRect(r, black(0.35));
  if (W > 0 && in.waveform && in.waveform->drawable()) {
    const QColor bar = white(0.75);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(bar);
    // One bar every 3 points, again on multiples counted from the block's start so that bars do
    // not shimmer during a scroll. Each takes the peak over 2 points' worth of sound.
    for (double x = std::floor(from / 3) * 3; x < to; x += 3) {
      const float peak = in.waveform->peak(x / W * L + s, (x + 2) / W * L + s);
      if (peak <= 0.03f) continue;
      // Bars stand 4 points above the bottom, clear of the angle strip. At a height of 64 a full
      // level reaches 28.8 points.
      const double h = peak * H * 0.45;
      const QRectF barRect(r.x() + x, r.y() + H - 4 - h, 1.5, h);
      p.drawRoundedRect(barRect, 1, 1);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  if (in.multicam) {
    const double y = r.bottom() - 4;
    for (const AngleRun& run : angleRuns(segment, *in.multicam, in.cameraOrder)) {
      // A very short run still gets one point, so a quick camera change stays visible.
      p.fillRect(QRectF(r.x() + run.from * W, y, std::max(run.width * W, 1.0), 4), anglePalette(run.colour));
    }
  }
  eraseCorners(p, r, 6);
  p.restore();
  // Drawn after the restore, so neither the clip nor the corner erasing affects the border.
  if (selected) {
    border(p, r, 6, accent_, 2);
  } else {
    border(p, r, 6, white(0.12), 1);
  }
  // Badges at the top trailing corner, kept inside the block.
  QStringList badges;
  if (auto layout = layoutBadge(segment.layout)) badges << text(*layout);
  if (auto speed = speedBadge(segment.speed, locale_)) badges << *speed;
  if (badges.isEmpty() || W < 24) return;
  p.save();
  p.setFont(badgeFont_);
  const QFontMetricsF metrics(badgeFont_);
  double right = r.right() - 4;
  // Badges are placed from the right in reverse order, so the speed sits in the corner with the
  // layout to its left. If only one fits, it is the speed.
  for (auto it = badges.rbegin(); it != badges.rend(); ++it) {
    QRectF box = textBox(metrics, *it, 5, 1);
    box.moveTopRight(QPointF(right, r.top() + 4));
    // A badge that does not fit whole is left out rather than cut.
    if (box.left() < r.left() + 4) break;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(black(0.6));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, *it);
    right = box.left() - 4;
  }
  p.restore();
}

// A block too narrow to show a frame: the frame's average colour under the veil,
// the wave's bars and the angle strip, in plain rectangles.
void TimelinePainter::paintNarrowSegment(QPainter& p, const QRectF& r, const Timeline::Segment& segment, bool selected,
                                         const LanePaintInputs& in) {
  const double W = r.width(), H = r.height();
  const double s = segment.sourceStartMs, L = segment.sourceEndMs - segment.sourceStartMs;
  QColor fill = black(0.35);
  if (in.filmstrip && !in.filmstrip->frames.empty()) {
    // One frame stands for the whole block: the one at the segment's start.
    const QColor average = averageColour(*in.filmstrip, in.filmstrip->frameIndex(s));
    // Keeping 0.65 of each channel equals laying the 0.35 black veil over an opaque average, done
    // in a single fill.
    fill = QColor::fromRgbF(average.redF() * 0.65f, average.greenF() * 0.65f, average.blueF() * 0.65f);
  }
  p.fillRect(r, fill);
  if (in.waveform && in.waveform->drawable()) {
    const QColor bar = white(0.75);
    // No visible-stretch check is needed, since under 12 points there are at most four bars, at 0,
    // 3, 6 and 9.
    for (double x = 0; x < W; x += 3) {
      const float peak = in.waveform->peak(x / W * L + s, (x + 2) / W * L + s);
      if (peak <= 0.03f) continue;
      const double h = peak * H * 0.45;
      p.fillRect(QRectF(r.x() + x, r.y() + H - 4 - h, std::min(1.5, W - x), h), bar);
    }
  }
  if (in.multicam) {
    const auto runs = angleRuns(segment, *in.multicam, in.cameraOrder);
    // The strip takes the first run's colour over the full width, as separate runs could not be
    // told apart here.
    if (!runs.empty()) p.fillRect(QRectF(r.x(), r.bottom() - 4, W, 4), anglePalette(runs.front().colour));
  }
  // The ring is drawn here rather than through border(), which leaves out blocks this narrow. The
  // sides are limited to W, so a 1-point block is simply filled with the accent colour.
  if (selected) {
    const QColor ring = accent_;
    p.fillRect(QRectF(r.x(), r.y(), W, 2), ring);
    p.fillRect(QRectF(r.x(), r.bottom() - 2, W, 2), ring);
    p.fillRect(QRectF(r.x(), r.y(), std::min(2.0, W), H), ring);
    p.fillRect(QRectF(r.right() - std::min(2.0, W), r.y(), std::min(2.0, W), H), ring);
  }
}

// Index 0 is the accent colour. angleRuns already wraps its colours to 0 to 3, and the remainder
// here keeps larger indexes in range too.
QColor TimelinePainter::anglePalette(int index) const {
  switch (index % 4) {
    case 1:
      return namedColor(NamedColor::orange);
    case 2:
      return namedColor(NamedColor::green);
    case 3:
      return namedColor(NamedColor::purple);
    default:
      return accent_;
  }
}

// Scaling smoothly down to a single pixel yields the average. It is kept per frame for one
// filmstrip address at a time, and a null image counts as black.
QColor TimelinePainter::averageColour(const Filmstrip& filmstrip, std::ptrdiff_t frame) {
  if (averagesOf_ != &filmstrip) {
    averages_.clear();
    averagesOf_ = &filmstrip;
  }
  auto it = averages_.find(frame);
  if (it == averages_.end()) {
    const QImage& image = filmstrip.frames[static_cast<std::size_t>(frame)].image;
    const QColor average = image.isNull()
                               ? QColor(Qt::black)
                               : image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    it = averages_.insert(frame, average);
  }
  return it.value();
}

void TimelinePainter::paintItem(QPainter& p, const QRectF& r, const TrackItem& item, Track::Kind track,
                                const Waveform* waveform, bool selected, bool dimmed) {
  const double W = r.width(), H = r.height();
  const bool rounded = W >= kRoundedFrom;
  const QColor fill = DesignColor::withOpacity(itemColor(item.kind, track), dimmed ? 0.3 : 0.75);
  // An item shows a wave only if it is sound and has levels; without them it is drawn like other
  // kinds.
  const bool waves = item.kind == TrackItem::Kind::audio && waveform && W > 0 && waveform->drawable();
  // A block too narrow for a symbol, rounding or a wave is its colour and border: at
  // the whole-edit view thousands are drawn, and a clip for each would cost more.
  if (W < kRoundedFrom && !waves) {
    paintNarrowItem(p, r, fill, selected);
    return;
  }
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  p.fillRect(r, fill);
  if (waves) {
    const double Wp = std::max(1.0, W), D = item.durationMs;
    const double C = std::max(1.0, waveform->durationMs);
    // The length of time under 2 points of the block, which is what each bar measures.
    const double S = 2 / Wp * D;
    const bool repeats = item.fillsEdit || item.loops;
    const QColor bar = white(0.55);
    const double to = std::min(W, visibleX1_ - r.x());
    for (double x = std::floor(std::max(0.0, visibleX0_ - r.x()) / 3) * 3; x < to; x += 3) {
      double t = x / Wp * D + item.inMs;
      // A repeating item starts its sound over: with a clip of 4000 ms, time 9000 reads the level
      // at 1000. Without repeating, times past the clip give a peak of 0 and no bar.
      if (repeats) t = std::fmod(t, C);
      const float peak = waveform->peak(t, t + S);
      if (peak <= 0.03f) continue;
      const double h = peak * H * 0.8;
      p.fillRect(QRectF(r.x() + x, r.y() + (H - h) / 2, 1.5, h), bar);
    }
  }
  const std::string_view glyph = itemSymbol(item.kind, track);
  // From 48 points there is a symbol and a title, from 18 a centred symbol alone, and below that
  // neither.
  if (W >= 48) {
    const QPixmap& icon = symbol(glyph, 10, Qt::white);
    const double y = r.y() + (H - 10) / 2;
    p.drawPixmap(QRectF(r.x() + 6, y, 10, 10), icon, icon.rect());
    p.setFont(itemFont_);
    p.setPen(Qt::white);
    const QFontMetricsF metrics(itemFont_);
    // The title starts 20 points in and stops 6 short of the right edge, so a 48-point block has
    // 22 points for it, with an ellipsis if needed.
    const QRectF line(r.x() + 6 + 10 + 4, r.y(), W - 12 - 14, H);
    p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(QString::fromStdString(item.title), Qt::ElideRight, line.width()));
  } else if (W >= 18) {
    const QPixmap& icon = symbol(glyph, 10, Qt::white);
    p.drawPixmap(QRectF(r.x() + (W - 10) / 2, r.y() + (H - 10) / 2, 10, 10), icon, icon.rect());
  }
  if (rounded) eraseCorners(p, r, 5);
  p.restore();
  if (selected) {
    border(p, r, 5, accent_, 2);
  } else {
    border(p, r, 5, white(0.15), 1);
  }
}

// The block drawn once into a small picture (its fill, then its border over it) and
// that picture drawn over the lane: the same pixels, since drawing over is
// associative, for one draw instead of five fills.
void TimelinePainter::paintNarrowItem(QPainter& p, const QRectF& r, const QColor& fill, bool selected) {
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The pictures are sized in device pixels, so a move to a screen of another density makes them
  // all useless.
  if (ratio != narrowRatio_) {
    narrowItems_.clear();
    narrowRatio_ = ratio;
  }
  // Both edges are rounded to pixels and the size is taken between them. Items sharing an edge in
  // points therefore share it in pixels, without a gap or overlap. The size is at least one pixel.
  const int left = qRound(r.left() * ratio), top = qRound(r.top() * ratio);
  const int width = std::max(1, qRound(r.right() * ratio) - left),
            height = std::max(1, qRound(r.bottom() * ratio) - top);
  // Packs the fill in 32 bits, the selection in 1, the width in 15 and the height in 16. The
  // accent colour of the selected border is not part of the key, so pictures are valid only for
  // the accent they were drawn with.
  const quint64 key = (quint64(fill.rgba()) << 32) | (quint64(selected) << 31) | (quint64(width & 0x7fff) << 16) |
                      quint64(height & 0xffff);
  auto it = narrowItems_.find(key);
  if (it == narrowItems_.end()) {
    // Zooming brings ever new widths, so the cache is emptied once it passes 256 pictures and
    // refills with the sizes in use.
    if (narrowItems_.size() > 256) narrowItems_.clear();
    QPixmap block(width, height);
    block.setDevicePixelRatio(ratio);
    block.fill(fill);
    QPainter q(&block);
    border(q, QRectF(0, 0, width / ratio, height / ratio), 5, selected ? accent_ : white(0.15), selected ? 2 : 1);
    q.end();
    it = narrowItems_.insert(key, block);
  }
  p.drawPixmap(QPointF(left / ratio, top / ratio), it.value());
}

void TimelinePainter::paintZoomChip(QPainter& p, const QRectF& r, const Timeline::Zoom& zoom, bool selected) {
  roundedFill(p, r, 5, DesignColor::withOpacity(namedColor(NamedColor::indigo), selected ? 0.95 : 0.7));
  // The clip cuts the symbol and the percentage at the chip's edge when the chip is short. It is
  // lifted before the border is drawn.
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  const QPixmap& icon = symbol("plus.magnifyingglass", 10, Qt::white);
  p.drawPixmap(QRectF(r.x() + 6, r.y() + (r.height() - 10) / 2, 10, 10), icon, icon.rect());
  p.setFont(chipFont_);
  p.setPen(Qt::white);
  p.drawText(QRectF(r.x() + 6 + 10 + 3, r.y(), std::max(0.0, r.width() - 19), r.height()),
             Qt::AlignVCenter | Qt::AlignLeft, zoomPercent(zoom.scale));
  p.restore();
  if (selected) border(p, r, 5, white(0.9), 1.5);
}

// rows is the band being redrawn, or none for everything. The pole is cut to that band: its colour
// is translucent, so drawing it again over rows that were kept would darken it there.
void TimelinePainter::paintFlag(QPainter& p, const Marker& marker, double x, double lineHeight,
                                std::optional<std::pair<double, double>> rows) {
  const QColor colour = markerColor(marker.color);
  const double top = std::max(TimelineScene::flagHeight, rows ? rows->first : 0.0);
  const double bottom = std::min(TimelineScene::flagHeight + lineHeight, rows ? rows->second : 1e300);
  if (bottom > top) fillColumn(p, QRectF(x, top, 1.5, bottom - top), DesignColor::withOpacity(colour, 0.7));
  // A band that begins below the flag heads leaves the head as it was drawn before.
  if (rows && rows->first >= TimelineScene::flagHeight) return;
  p.drawPixmap(QPointF(x, 0), flagHead(marker, p.device() ? p.device()->devicePixelRatioF() : 1.0));
}

// Heads are shared by markers with equal label and colour. The whole cache is dropped when it
// passes 512, so labels changed while typing do not pile up.
const QPixmap& TimelinePainter::flagHead(const Marker& marker, qreal ratio) {
  const QString label = QString::fromStdString(marker.label);
  const QString key =
      label + QLatin1Char('\n') + QString::number(int(marker.color)) + QLatin1Char('/') + QString::number(ratio);
  auto it = flagHeads_.find(key);
  if (it != flagHeads_.end()) return it.value();
  if (flagHeads_.size() > 512) flagHeads_.clear();
  const double width = flagWidth(marker.label);
  QPixmap head(QSize(int(std::ceil(width * ratio)), int(std::ceil(TimelineScene::flagHeight * ratio))));
  head.setDevicePixelRatio(ratio);
  head.fill(Qt::transparent);
  QPainter q(&head);
  q.setRenderHint(QPainter::Antialiasing, true);
  q.setPen(Qt::NoPen);
  q.setBrush(markerColor(marker.color));
  q.drawRoundedRect(QRectF(0, 0, width, TimelineScene::flagHeight), 4, 4);
  const QPixmap& icon = symbol("flag.fill", 8, Qt::white);
  q.drawPixmap(QRectF(4, (TimelineScene::flagHeight - 8) / 2, 8, 8), icon, icon.rect());
  if (!label.isEmpty()) {
    q.setFont(flagFont_);
    q.setPen(Qt::white);
    // The text starts after 15 points of padding, symbol and gap. The remaining width - 15 holds
    // the label and the 4 points of padding that flagWidth added after it.
    q.drawText(QRectF(4 + 8 + 3, 0, width - 15, TimelineScene::flagHeight), Qt::AlignVCenter | Qt::AlignLeft, label);
  }
  q.end();
  return flagHeads_.insert(key, head).value();
}

// Only the centre of the frame is used: the handle itself is a capsule 5 points wide with the
// given height.
void TimelinePainter::paintTrimHandle(QPainter& p, const QRectF& frame, double height) const {
  const QRectF capsule(frame.center().x() - 2.5, frame.center().y() - height / 2, 5, height);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(accent_);
  p.drawRoundedRect(capsule, 2.5, 2.5);
  p.setRenderHint(QPainter::Antialiasing, false);
}

void TimelinePainter::paintZoomLane(QPainter& p, const TimelineScene& scene, const QRectF& zoomLane, double x0,
                                    double x1) {
  const Timeline* t = scene.timeline;
  roundedFill(p, laneSpan(zoomLane, x0, x1), 5, DesignColor::withOpacity(primary_, 0.04));
  if (!t || t->zooms.empty()) {
    p.setFont(captionFont_);
    p.setPen(tertiary_);
    // The very wide rectangle keeps the hint from being cut or wrapped in a short lane.
    p.drawText(QRectF(8, zoomLane.y(), 1e6, zoomLane.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text(TimelineText::zoomHint));
  }
  for (const auto& chip : scene.zooms) {
    if (chip.x > x1 || chip.x + chip.width < x0) continue;
    // Chips carry indexes into the timeline's zooms, so the scene must have been laid out from
    // this same, unchanged timeline. The same holds for segments, items and flags.
    paintZoomChip(p, QRectF(chip.x, zoomLane.y(), chip.width, zoomLane.height()), t->zooms[chip.index], chip.selected);
  }
}

namespace {

// Whether a lane from `top` down `height` crosses the band of rows being drawn (all of them without one).
bool crossesRows(const std::optional<std::pair<double, double>>& rows, double top, double height) {
  // Lanes that merely touch the band do not count: a band of 124 to 160 leaves out a lane starting
  // at 160.
  return !rows || (top < rows->second && top + height > rows->first);
}

}  // namespace

// rows limits the work to lanes crossing a band, so that a change to the tracks can redraw them
// alone. The caller has to clear and clip that band, since lanes that cross it are painted at
// their full height and much of the colour is translucent.
void TimelinePainter::paintLanes(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in, double x0,
                                 double x1, std::optional<std::pair<double, double>> rows) {
  const LaneMetrics& m = scene.metrics;
  const double scale = scene.geometry.scale;
  const double contentWidth = scene.geometry.contentWidth();
  const Timeline* t = scene.timeline;
  // Has to be set before any segment or item is painted, as their loops take their limits from
  // these two.
  visibleX0_ = x0;
  visibleX1_ = x1;
  const auto crosses = [&](double top, double height) { return crossesRows(rows, top, height); };

  if (crosses(0, m.rulerHeight)) paintRuler(p, scene, x0, x1);
  // The size of a device pixel in points, 0.5 at a ratio of 2. The lower limit guards the division
  // against a ratio of 0.
  const double pixel = 1 / std::max(0.01, p.device() ? p.device()->devicePixelRatioF() : 1.0);
  const double segmentTop = m.segmentTop();
  if (crosses(segmentTop, m.segmentHeight)) paintSegmentLane(p, scene, in, x0, x1, pixel);

  // Zoom lane.
  const QRectF zoomLane(0, m.zoomTop(), contentWidth, m.zoomLaneHeight);
  if (crosses(zoomLane.y(), zoomLane.height())) paintZoomLane(p, scene, zoomLane, x0, x1);

  for (const auto& lane : scene.lanes)
    if (crosses(lane.top, lane.height)) paintTrackLane(p, scene, lane, in, x0, x1, pixel);
  // Comes after every track lane so that the handles and diamonds lie on top of the blocks.
  if (scene.itemOverlay) paintItemOverlay(p, scene);

  // Drop lane.
  const QRectF drop(0, scene.dropTop, contentWidth, m.dropLaneHeight);
  if (crosses(drop.y(), drop.height())) paintDropLane(p, scene, in, drop, x0, x1);

  // Marks made while recording cross the segment lane.
  const QColor mark = DesignColor::withOpacity(namedColor(NamedColor::orange), 0.8);
  for (const double ms : crosses(segmentTop, m.segmentHeight) ? scene.recordedMarks : std::vector<double>{}) {
    const double x = ms * scale;
    // The margin of 2 points keeps a 1.5-point mark that straddles the edge of the stretch.
    if (x < x0 - 2 || x > x1 + 2) continue;
    p.fillRect(QRectF(x, segmentTop, 1.5, m.segmentHeight), mark);
  }
  for (const auto& flag : scene.flags) {
    if (flag.x > x1 || flag.x + flag.headWidth < x0) continue;
    paintFlag(p, t->markers[flag.marker], flag.x, scene.markerLineHeight(), rows);
  }
}

// Segment lane. Blocks that fall in a device pixel column already drawn are left
// out: at the whole-edit view thousands of them share a few hundred columns.
void TimelinePainter::paintSegmentLane(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in, double x0,
                                       double x1, double pixel) {
  const LaneMetrics& m = scene.metrics;
  const double segmentTop = m.segmentTop();
  const auto [first, last] = scene.segmentsBetween(x0, x1);
  double drawnTo = -1e300;
  for (std::size_t i = first; i < last; ++i) {
    const auto& box = scene.segments[i];
    // With a pixel of 1 and blocks drawn up to 100, one ending at 100.6 is skipped and one ending
    // at 101.2 is drawn. A skipped block does not move drawnTo, so tiny blocks add up until one
    // shows. A selected block is drawn regardless.
    if (box.x + box.width <= drawnTo + pixel && !box.selected) continue;
    const QRectF r(box.x, segmentTop, box.width, m.segmentHeight);
    paintSegment(p, r, scene.timeline->segments[box.index], box.selected, in);
    drawnTo = std::max(drawnTo, r.right());
  }
  // The handles follow the loop so that a neighbouring block cannot cover them.
  if (scene.selectedSegmentBox) {
    const auto& box = scene.segments[*scene.selectedSegmentBox];
    for (const TrimEdge edge : {TrimEdge::leading, TrimEdge::trailing}) {
      const auto h = scene.handleRect(box, edge);
      paintTrimHandle(p, QRectF(h.x, h.y, h.width, h.height), TimelineScene::segmentHandleHeight);
    }
  }
}

// One track's lane: its ground (lit while a drop would land on it) and its items,
// half seen while the track is hidden.
void TimelinePainter::paintTrackLane(QPainter& p, const TimelineScene& scene, const TimelineScene::Lane& lane,
                                     const LanePaintInputs& in, double x0, double x1, double pixel) {
  const Track& track = *lane.track;
  p.save();
  // The opacity applies to the ground and the items alike, and the restore at the end keeps it
  // from the next lane.
  if (track.isHidden) p.setOpacity(0.5);
  const bool hovered = in.dropTrack && *in.dropTrack == track.id;
  roundedFill(p, laneSpan(QRectF(0, lane.top, scene.geometry.contentWidth(), lane.height), x0, x1), 6,
              DesignColor::withOpacity(primary_, hovered ? 0.1 : 0.04));
  const bool dimmed = track.isMuted || track.isHidden;
  // Begins as an impossible span, so the first item always fails the narrow test and is drawn.
  double itemsFrom = 1e300, itemsTo = -1e300;
  for (const auto& box : lane.items) {
    if (box.x > x1 || box.x + box.width < x0) continue;
    // A narrow item inside the pixel columns of the one just drawn adds nothing.
    if (box.width < kRoundedFrom && box.x >= itemsFrom && box.x + box.width <= itemsTo + pixel && !box.selected) {
      continue;
    }
    itemsFrom = box.x;
    itemsTo = box.x + box.width;
    // An incoming box brings its own item by pointer, which must stay valid while painting;
    // otherwise box.item indexes the track's list.
    const TrackItem& item = box.incoming ? *box.incoming : track.items[box.item];
    const Waveform* wave = nullptr;
    if (in.itemWaveforms) {
      // An item without a loaded wave keeps a null pointer and is drawn as a plain block.
      if (auto found = in.itemWaveforms->find(item.file); found != in.itemWaveforms->end()) wave = &found->second;
    }
    paintItem(p, QRectF(box.x, lane.top, box.width, lane.height), item, track.kind, wave, box.selected, dimmed);
  }
  p.restore();
}

// The selected item's keyframe diamonds, and its trim handles above them.
void TimelinePainter::paintItemOverlay(QPainter& p, const TimelineScene& scene) {
  // The overlay is used unchecked here, so call this only when the scene has one, as paintLanes
  // does.
  const auto& overlay = scene.itemOverlay;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(accent_, 1.5));
  p.setBrush(Qt::white);
  for (std::size_t k = 0; k < overlay->keyTimes.size(); ++k) {
    const auto r = scene.diamondRect(k);
    p.save();
    // Moving the origin to the middle makes the rotation turn the square on its own centre. The
    // inner save and restore undo this for the next diamond.
    p.translate(r.x + r.width / 2, r.y + r.height / 2);
    p.rotate(45);
    p.drawRect(QRectF(-r.width / 2, -r.height / 2, r.width, r.height));
    p.restore();
  }
  p.restore();
  if (overlay->handles) {
    for (const TrimEdge edge : {TrimEdge::leading, TrimEdge::trailing}) {
      const auto h = scene.itemHandleRect(edge);
      paintTrimHandle(p, QRectF(h.x, h.y, h.width, h.height), TimelineScene::itemHandleHeight);
    }
  }
}

// The dashed lane a file is dropped on for a new track, with its hint when drops are taken.
void TimelinePainter::paintDropLane(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in,
                                    const QRectF& drop, double x0, double x1) {
  const Timeline* t = scene.timeline;
  // A drop target that is set but has an empty id means this lane; a track's id lights that
  // track's lane instead.
  const bool target = in.dropTrack && in.dropTrack->empty();
  QPen dashed(target ? accent_ : DesignColor::withOpacity(primary_, 0.15), 1);
  // With a 1-point pen a dash and its gap take 7 points, the number the left edge is rounded to
  // below. A stretch from 105 passes 100 to laneSpan, which begins the lane at 84, a multiple of
  // 7. Change the pattern and the rounding together.
  dashed.setDashPattern({4, 3});
  // Crisp one-pixel dashes; antialiased ones would cost a threaded fill each frame.
  p.setPen(dashed);
  p.setBrush(Qt::NoBrush);
  // The dashes start from the lane's own start, so they stay put while scrolling.
  const QRectF span = laneSpan(drop, std::floor((x0 - 16) / 7) * 7 + 16, x1);
  QPainterPath outline;
  // The half-point inset centres the 1-point line on whole points.
  outline.addRoundedRect(span.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.drawPath(outline);
  if (in.takesDrops) {
    p.setFont(captionFont_);
    p.setPen(tertiary_);
    const bool hasTracks = t && !t->tracks.empty();
    p.drawText(drop.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               text(hasTracks ? TimelineText::dropMore : TimelineText::dropFirst));
  }
}

// Draws the selection rectangle and the snap guide, each only while set. The guide is an edit
// time, turned into points here, and crosses all lanes from top to bottom.
void TimelinePainter::paintGestureMarks(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in) const {
  if (in.marquee) {
    const QRectF r(in.marquee->x, in.marquee->y, in.marquee->width, in.marquee->height);
    p.fillRect(r, DesignColor::withOpacity(accent_, 0.12));
    p.setPen(QPen(accent_, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
  }
  if (in.guideMs) fillColumn(p, QRectF(*in.guideMs * scene.geometry.scale, 0, 1, scene.totalHeight), accent_);
}

// The 2-point line is centred on its time and begins 4 points above the lanes, so the painter's
// clip must allow for that to show it whole.
void TimelinePainter::paintPlayhead(QPainter& p, const TimelineScene& scene, double playheadMs) const {
  fillColumn(p, QRectF(playheadMs * scene.geometry.scale - 1, -4, 2, scene.totalHeight + 4), accent_);
}

void TimelinePainter::paintHeader(QPainter& p, const std::vector<HeaderRow>& rows,
                                  const std::optional<std::string>& renaming) {
  // The rows leave out the column's trailing padding: 136 - 8 = 128 points.
  const double width = LaneMetrics::headerWidth - LaneMetrics::headerPadding;
  p.setFont(titleFont_);
  const QFontMetricsF metrics(titleFont_);
  // Draws a row's symbol and, if there is one, its name cut to nameWidth. The 11-point symbol sits
  // in a 16-point slot, 2.5 points in on each side, and the name starts 24 points in, which is why
  // the fixed rows pass width - 24.
  const auto title = [&](std::string_view glyph, const QString& name, const QRectF& row, double nameWidth) {
    const QPixmap& icon = symbol(glyph, 11, secondary_);
    p.drawPixmap(QRectF(row.x() + 2 + 2.5, row.y() + (row.height() - 11) / 2, 11, 11), icon, icon.rect());
    if (name.isEmpty()) return;
    p.setPen(secondary_);
    p.drawText(QRectF(row.x() + 2 + 16 + 6, row.y(), nameWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(name, Qt::ElideRight, nameWidth));
  };
  for (const HeaderRow& row : rows) {
    const QRectF r(0, row.top, width, row.height);
    switch (row.kind) {
      case HeaderRow::Kind::blank:
        break;
      case HeaderRow::Kind::recording:
        title(TrackHeaderText::recordingSymbol, text(TrackHeaderText::recording), r, width - 24);
        break;
      case HeaderRow::Kind::zooms:
        title(TrackHeaderText::zoomsSymbol, text(TrackHeaderText::zooms), r, width - 24);
        break;
      case HeaderRow::Kind::track: {
        // While a track is being renamed its name is passed as empty, so the old text does not
        // show behind the edit. Its symbol and buttons stay.
        const bool editing = renaming && *renaming == row.track->id;
        title(trackSymbol(row.track->kind), editing ? QString() : QString::fromStdString(row.track->name), r,
              row.nameRect.width);
        for (const HeaderButton& button : row.buttons) {
          const QPixmap& icon = symbol(button.symbol(), 10, button.on ? accent_ : secondary_);
          p.drawPixmap(QRectF(button.rect.x + 4, button.rect.y + 4, 10, 10), icon, icon.rect());
        }
        break;
      }
    }
  }
}

}  // namespace brevanto
