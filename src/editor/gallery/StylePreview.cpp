/*
 * Draws small pictures of an edit style and of layout designs. A style preview is rendered into an
 * image of its own: one of three scenes is painted (a layout design, a full-frame screen card, or
 * a card on a backdrop), the caption goes over it, and the finished pixels are then turned grey or
 * grained if the style's grade asks for it. A design sketch is painted straight onto the caller's
 * painter and shares the slot geometry and stacking order with the first scene. Picture backdrops
 * are loaded on a worker, so a preview made before the load ends shows plain grey there and has to
 * be rendered again when the given widget is repainted.
 */
#include "editor/gallery/StylePreview.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <QFutureWatcher>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include "looks/BackdropArt.h"
#include "looks/CanvasDrawing.h"
#include "model/looks/CaptionLook.h"
#include "picture/qt/Thumbnails.h"

namespace brevanto {

// ---- thumbnails of picture backdrops -----------------------------------------------------

BackdropThumbnails& BackdropThumbnails::shared() {
  static BackdropThumbnails thumbnails;
  return thumbnails;
}

std::optional<QImage> BackdropThumbnails::image(const std::filesystem::path& file, QWidget* repaint) {
  if (const auto it = entries_.find(file); it != entries_.end()) {
    if (it->second.ready) return it->second.image;
    if (repaint) it->second.waiting.emplace_back(repaint);
    return std::nullopt;
  }
  // Creating the entry marks the file as asked for, so further calls join its waiting list instead
  // of starting a second load. Entries are keyed by path and kept, so a file that changes on disk
  // later still gives its first thumbnail.
  Entry& entry = entries_[file];
  if (repaint) entry.waiting.emplace_back(repaint);
  // The reader takes regular files only, within the picture decoder's bounds; on a
  // worker, so that a slow disk or a huge file never holds the window up.
  auto* watcher = new QFutureWatcher<QImage>;
  // Connected before the future is set, so that even a very quick load is reported. With the
  // watcher as context the handler runs on the watcher's thread, not on the worker, which keeps
  // the entries and widgets on one thread. The entry is looked up again by path.
  QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [this, watcher, file] {
    Entry& done = entries_[file];
    done.ready = true;
    done.image = watcher->result();
    for (const auto& widget : done.waiting)
      if (widget) widget->update();
    done.waiting.clear();
    watcher->deleteLater();
  });
  watcher->setFuture(QtConcurrent::run([file] { return picture::thumbnailImage(file, kLargestSide); }));
  return std::nullopt;
}

namespace StylePicture {

namespace {

QColor white(double level, double alpha = 1) {
  return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}
QColor rgb(const std::array<double, 3>& c) { return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2])); }

const QColor kCard = white(0.92);
const QColor kFirstLine = white(0.75);
const QColor kSecondLine = white(0.82);

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// Two capsules standing for text on the recorded screen, in the card's top left.
void paintPlaceholderLines(QPainter& painter, const QRectF& card) {
  constexpr double kPadding = 6, kHeight = 3, kGap = 3;
  const double x = card.x() + kPadding, y = card.y() + kPadding;
  painter.setPen(Qt::NoPen);
  painter.setBrush(kFirstLine);
  painter.drawRoundedRect(QRectF(x, y, 0.3 * card.width(), kHeight), kHeight / 2, kHeight / 2);
  painter.setBrush(kSecondLine);
  painter.drawRoundedRect(QRectF(x, y + kHeight + kGap, 0.45 * card.width(), kHeight), kHeight / 2, kHeight / 2);
}

void paintScreenCard(QPainter& painter, const QRectF& card, double radius) {
  painter.save();
  painter.setClipPath(rounded(card, radius));
  painter.fillRect(card, kCard);
  paintPlaceholderLines(painter, card);
  painter.restore();
}

// A soft shadow under a rounded shape: black at `opacity`, spread over `radius`.
void paintShadow(QPainter& painter, const QRectF& shape, double corner, double opacity, double radius, QPointF offset) {
  painter.save();
  painter.setPen(Qt::NoPen);
  constexpr int kRings = 4;
  // The rings are stacked from widest to narrowest, each with a quarter of the opacity, so the
  // shade deepens towards the shape. With opacity 0.25 and radius 3 they grow by 3, 2.25, 1.5 and
  // 0.75; the outermost band has alpha 0.0625, and where all four overlap it adds up to about
  // 0.23. The corner grows with the ring to keep the outlines parallel.
  for (int i = kRings; i >= 1; --i) {
    const double grow = radius * i / kRings;
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(opacity / kRings)));
    painter.drawPath(rounded(shape.translated(offset).adjusted(-grow, -grow, grow, grow), corner + grow));
  }
  painter.restore();
}

// Draws the camera bubble as a square of side d in the style's corner. On a 160 x 90 preview the
// middle size gives d = 0.32 * 90 = 28.8. The margin is taken from the width for both directions,
// here 8, so a bottom right bubble starts at (123.2, 53.2). A plain rectangle keeps the starting
// radius of 2.
void paintBubble(QPainter& painter, const EditStyle& style, double w, double h) {
  const double factor = style.bubbleSize == BubbleSize::small   ? 0.24
                        : style.bubbleSize == BubbleSize::large ? 0.42
                                                                : 0.32;
  const double d = std::min(w, h) * factor;
  double radius = 2;
  switch (style.bubbleShape) {
    case BubbleShape::circle:
      radius = 0.5 * d;
      break;
    case BubbleShape::squircle:
      radius = 0.3 * d;
      break;
    case BubbleShape::roundedRectangle:
      radius = 0.18 * d;
      break;
    case BubbleShape::rectangle:
      break;
  }
  const double m = 0.05 * w;
  const bool right = style.bubbleCorner == BubbleCorner::topRight || style.bubbleCorner == BubbleCorner::bottomRight;
  const bool bottom = style.bubbleCorner == BubbleCorner::bottomLeft || style.bubbleCorner == BubbleCorner::bottomRight;
  const QRectF bubble(right ? w - d - m : m, bottom ? h - d - m : m, d, d);
  // The shared gradient spans a single unit of height, so a copy is stretched over the bubble; the
  // same is done for the camera slots.
  QLinearGradient person = personGradient();
  person.setStart(bubble.topLeft());
  person.setFinalStop(bubble.bottomLeft());
  painter.setPen(Qt::NoPen);
  painter.setBrush(person);
  painter.drawPath(rounded(bubble, radius));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(white(1, 0.7), 1));
  // Moved in by half the pen's width, so the one-unit outline lies wholly inside the bubble.
  painter.drawPath(rounded(bubble.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)));
}

QColor accentOf(const EditStyle& style) {
  if (const auto c = colorComponents(style.palette.accent))
    return QColor::fromRgbF(float(c->r), float(c->g), float(c->b));
  return QColor::fromRgbF(1, 0.8f, 0);  // yellow
}

// Picks a generic family for two known font ids; a missing or other id falls through to the
// sans-serif hint. The size is fixed in the painter's units, so captions do not grow with the
// preview, and a narrow one leaves less room beside the words.
QFont captionFont(const EditStyle& style) {
  QFont font;
  const std::string id = style.captions.fontID.value_or("");
  if (id == "georgia") {
    font.setFamily(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
  } else if (id == "typewriter") {
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
  } else {
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(10);
  font.setWeight(QFont::Black);
  return font;
}

// "this look" across the width with its top edge at `top`.
void paintCaption(QPainter& painter, const EditStyle& style, double width, double top) {
  const CaptionLook look = CaptionLook::preset(style.captions.preset);
  const QString first = look.uppercase ? QStringLiteral("THIS") : QStringLiteral("this");
  const QString second = look.uppercase ? QStringLiteral("LOOK") : QStringLiteral("look");
  const bool pill = style.captions.preset == "pill";
  const bool neon = style.captions.preset == "neon";
  const QColor accent = accentOf(style);
  const QColor textColor = style.captions.textColor ? QColor::fromRgbF(float(style.captions.textColor->r),
                                                                       float(style.captions.textColor->g),
                                                                       float(style.captions.textColor->b))
                                                    : Qt::white;
  const QFont font = captionFont(style);
  const QFontMetricsF metrics(font);
  constexpr double kGap = 3, kPillPadding = 3;
  const double firstWidth = metrics.horizontalAdvance(first);
  // The pill's padding counts as part of the second word, so the whole row stays centred. With
  // words 20 and 18 wide the pill makes the second 24, the row 20 + 3 + 24 = 47, and on a width of
  // 160 it starts at 56.5.
  const double secondWidth = metrics.horizontalAdvance(second) + (pill ? 2 * kPillPadding : 0);
  const double rowWidth = firstWidth + kGap + secondWidth, rowHeight = metrics.height();
  const double x = (width - rowWidth) / 2;
  const QRectF firstRect(x, top, firstWidth, rowHeight);
  const QRectF secondRect(x + firstWidth + kGap, top, secondWidth, rowHeight);

  painter.save();
  painter.setFont(font);
  // The shadow, without offset: the accent's glow for neon, else a thin dark edge.
  const QColor shadow = neon ? accent : QColor::fromRgbF(0, 0, 0, 0.6f);
  const double spread = neon ? 3 : 1;
  QColor faint = shadow;
  // Four shifted copies of the text imitate a blur, so each is fainter than the shadow as a whole:
  // 0.6 * 0.45 = 0.27 for the dark edge, 0.35 for neon. They are drawn before the real words,
  // which would otherwise be covered.
  faint.setAlphaF(shadow.alphaF() * (neon ? 0.35f : 0.45f));
  painter.setPen(faint);
  for (const QPointF offset : {QPointF(-spread, 0), QPointF(spread, 0), QPointF(0, -spread), QPointF(0, spread)}) {
    painter.drawText(firstRect.translated(offset), Qt::AlignCenter, first);
    if (!pill) painter.drawText(secondRect.translated(offset), Qt::AlignCenter, second);
  }
  // The second word of a pill sits on a filled capsule, so the capsule casts the shadow instead of
  // the letters. It has to come before the capsule's fill.
  if (pill) paintShadow(painter, secondRect, rowHeight / 2, 0.3, spread, {});
  painter.setPen(textColor);
  painter.drawText(firstRect, Qt::AlignCenter, first);
  if (pill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(secondRect, rowHeight / 2, rowHeight / 2);
    painter.setPen(Qt::white);
  } else {
    painter.setPen(accent);
  }
  painter.drawText(secondRect, Qt::AlignCenter, second);
  painter.restore();
}

// Paints the stage over the whole frame, then the slots over it. The light and blur stages are
// flat greys that ignore the style's backdrop, while dark and backdrop both show it. The widget is
// passed along for a picture backdrop that is still loading.
void paintStyleDesign(QPainter& painter, const EditStyle& style, const LayoutDesign& design, double w, double h,
                      QWidget* repaint) {
  const QRectF frame(0, 0, w, h);
  switch (design.stage) {
    case LayoutDesign::Stage::light:
      painter.fillRect(frame, white(0.9));
      break;
    case LayoutDesign::Stage::blur:
      painter.fillRect(frame, white(0.55));
      break;
    case LayoutDesign::Stage::dark:
    case LayoutDesign::Stage::backdrop:
      paintBackdrop(painter, frame, style.backdrop, repaint);
      break;
  }
  for (const auto& [slot, camera] : slotsBottomFirst(arrangementFor(design, w, h))) {
    const QRectF rect = slotRect(slot, w, h);
    const double radius = slot.cornerRadius(w, h);
    if (camera) {
      QLinearGradient person = personGradient();
      person.setStart(rect.topLeft());
      person.setFinalStop(rect.bottomLeft());
      painter.setPen(Qt::NoPen);
      painter.setBrush(person);
      painter.drawPath(rounded(rect, radius));
    } else {
      paintScreenCard(painter, rect, radius);
    }
  }
}

// Works in place on 32-bit pixels. The weights add up to 256, so the shift by 8 keeps white at
// 255, while pure red becomes 255 * 54 / 256, cut down to 53. Premultiplied pixels stay valid,
// because a weighted mean of channels that do not exceed alpha cannot exceed it either.
void desaturate(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const int grey = (qRed(p) * 54 + qGreen(p) * 183 + qBlue(p) * 19) >> 8;  // Rec. 709 weights
      line[x] = qRgba(grey, grey, grey, qAlpha(p));
    }
  }
}

}  // namespace

// Built once and shared by reference, so callers copy it before setting their own start and stop.
const QLinearGradient& personGradient() {
  static const QLinearGradient gradient = [] {
    QLinearGradient g(0, 0, 0, 1);
    g.setColorAt(0, QColor::fromRgbF(0.85f, 0.66f, 0.55f));
    g.setColorAt(1, QColor::fromRgbF(0.55f, 0.40f, 0.35f));
    return g;
  }();
  return gradient;
}

void paintBackdrop(QPainter& painter, const QRectF& area, const CanvasStyle::Backdrop& backdrop, QWidget* repaint) {
  using B = CanvasStyle::Backdrop;
  // Scales by the larger of the two ratios, so the image covers the area and the excess is clipped
  // evenly on both sides. A 100 x 100 image in a 160 x 90 area is scaled by 1.6 to 160 x 160 and
  // loses 35 at the top and at the bottom. The early return also prevents a division by zero, and
  // intersecting keeps a clip the caller has set.
  const auto cover = [&](const QImage& image) {
    if (image.isNull() || area.isEmpty()) return;
    const double scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawImage(QRectF(area.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
    painter.restore();
  };
  if (const auto* g = std::get_if<B::Gradient>(&backdrop.value)) {
    const GradientColors colours = gradientColors(g->preset);
    QLinearGradient fill(area.topLeft(), area.bottomRight());
    fill.setColorAt(0, rgb(colours.first));
    fill.setColorAt(1, rgb(colours.second));
    painter.fillRect(area, fill);
  } else if (const auto* s = std::get_if<B::Solid>(&backdrop.value)) {
    painter.fillRect(area, QColor::fromRgbF(float(s->red), float(s->green), float(s->blue)));
  } else if (const auto* i = std::get_if<B::Image>(&backdrop.value)) {
    // This grey stays visible while the thumbnail loads, and also if the load yields a null image,
    // which the cover step skips.
    painter.fillRect(area, white(0.5));
    if (const auto image = BackdropThumbnails::shared().image(i->path, repaint)) cover(*image);
  } else if (const auto* a = std::get_if<B::Art>(&backdrop.value)) {
    cover(backdropArtPreview(a->art));
  } else {
    painter.fillRect(area, Qt::black);
  }
}

// Turns a slot's fractions into a rectangle in the given size. A square slot shrinks to its
// shorter side around the same centre: half the width and height of 160 x 90 at the origin is 80 x
// 45, which becomes 45 x 45 starting at x = 17.5.
QRectF slotRect(const LayoutDesign::Slot& slot, double width, double height) {
  QRectF rect(slot.x * width, slot.y * height, slot.w * width, slot.h * height);
  if (slot.isSquare()) {
    const double side = std::min(rect.width(), rect.height());
    rect = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  }
  return rect;
}

// The wide arrangement needs a canvas strictly wider than high and a design that has one; a square
// canvas gets the tall one. The result refers into the design, which must outlive it.
const LayoutDesign::Arrangement& arrangementFor(const LayoutDesign& design, double width, double height) {
  return width > height && design.wide ? *design.wide : design.tall;
}

// Lists the present slots in painting order, so a later one covers an earlier one. The flag is
// true for the camera; a slot the arrangement lacks is left out.
std::vector<std::pair<LayoutDesign::Slot, bool>> slotsBottomFirst(const LayoutDesign::Arrangement& arrangement) {
  std::vector<std::pair<LayoutDesign::Slot, bool>> out;
  const auto add = [&](const std::optional<LayoutDesign::Slot>& slot, bool camera) {
    if (slot) out.emplace_back(*slot, camera);
  };
  if (arrangement.cameraOnTop) {
    add(arrangement.screen, false);
    add(arrangement.camera, true);
  } else {
    add(arrangement.camera, true);
    add(arrangement.screen, false);
  }
  return out;
}

QImage stylePreview(const EditStyle& style, QSizeF size, bool tall, bool hasCamera, qreal devicePixelRatio,
                    QWidget* repaint) {
  const double w = size.width(), h = size.height();
  // Rounded up so that a fractional size is not cut short: 107.5 at a ratio of 1.5 gives 162
  // pixels. At least one pixel each way keeps the image from being null, on which a painter could
  // not start. Setting the ratio on the image lets the drawing below use logical units.
  QImage image(
      QSize(std::max(1, int(std::ceil(w * devicePixelRatio))), std::max(1, int(std::ceil(h * devicePixelRatio)))),
      QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  double captionTop = 0.74;
  // A layout design is looked up just for tall previews with a camera. Without one, a tall preview
  // falls back to a screen card filling the frame, with no backdrop.
  const std::optional<LayoutDesign> design =
      tall && hasCamera ? style.tallLayoutDesign(LayoutDesign::builtins()) : std::nullopt;
  if (design) {
    paintStyleDesign(painter, style, *design, w, h, repaint);
  } else if (tall) {
    const QRectF card(0, 0, w, h);
    painter.fillRect(card, kCard);
    paintPlaceholderLines(painter, card);
    if (hasCamera) paintBubble(painter, style, w, h);
  } else {
    paintBackdrop(painter, QRectF(0, 0, w, h), style.backdrop, repaint);
    // Padding is a fraction of the width and is used on all four sides. At 0.08 on 160 x 90 the
    // inset is 12.8 and the card 134.4 x 64.4. The corner radius is doubled against the style's
    // own fraction and never drops below 2, so 0.02 gives 6.4.
    const double inset = style.padding * w;
    const double radius = std::max(2 * style.cornerRadius * w, 2.0);
    const QRectF card(inset, inset, w - 2 * inset, h - 2 * inset);
    paintShadow(painter, card, radius, 0.25, 3, QPointF(0, 1));
    paintScreenCard(painter, card, radius);
    if (hasCamera) paintBubble(painter, style, w, h);
    captionTop = 0.68;
  }
  paintCaption(painter, style, w, captionTop * h);
  // Ended here because the steps below write the pixels directly and may open a second painter,
  // and an image takes one active painter at a time.
  painter.end();

  const bool monochrome = style.grade && style.grade->look &&
                          (*style.grade->look == Grade::Look::bw || *style.grade->look == Grade::Look::noir);
  if (monochrome) desaturate(image);
  // The grain value acts as a switch: any amount above zero gives the same look. It is added after
  // the greying and over the caption too.
  if (style.grade && style.grade->grain && *style.grade->grain > 0) {
    QPainter grain(&image);
    grain.setOpacity(0.18);
    paintGrain(grain, size);
  }
  return image;
}

void paintGrain(QPainter& painter, QSizeF size) {
  // One speck for every 14 square units, so 160 x 90 gets 1028. An empty size gives none and
  // returns before the random ranges are set up.
  const auto count = static_cast<long long>(std::floor(size.width() * size.height() / 14));
  if (count <= 0) return;
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> x(0, size.width()), y(0, size.height()), opacity(0.2, 1.0);
  // Each speck's opacity multiplies the caller's, so at 0.18 the specks range from 0.036 to 0.18.
  // The generator is seeded at random and runs on between calls, so two renderings of one style
  // differ in their grain.
  const double base = painter.opacity();
  painter.save();
  painter.setPen(Qt::NoPen);
  for (long long i = 0; i < count; ++i) {
    painter.setOpacity(base * opacity(random));
    painter.fillRect(QRectF(x(random), y(random), 1, 1), Qt::white);
  }
  painter.restore();
}

// Sketches a design with no style at hand, so the backdrop stage gets a fixed gradient and the
// dark stage a near-black fill. The origin is moved to the area's corner, because the slot
// rectangles are computed from zero.
void paintDesignSketch(QPainter& painter, const QRectF& area, const LayoutDesign& design, QSizeF canvas) {
  const double w = area.width(), h = area.height();
  painter.save();
  painter.translate(area.topLeft());
  const QRectF frame(0, 0, w, h);
  switch (design.stage) {
    case LayoutDesign::Stage::dark:
      painter.fillRect(frame, white(0.1));
      break;
    case LayoutDesign::Stage::light:
      painter.fillRect(frame, white(0.9));
      break;
    case LayoutDesign::Stage::backdrop: {
      QLinearGradient fill(frame.topLeft(), frame.bottomRight());
      fill.setColorAt(0, QColor::fromRgbF(0.36f, 0.25f, 0.75f));
      fill.setColorAt(1, QColor::fromRgbF(0.95f, 0.45f, 0.55f));
      painter.fillRect(frame, fill);
      break;
    }
    case LayoutDesign::Stage::blur:
      painter.fillRect(frame, white(0.55));
      break;
  }
  // The real canvas decides between wide and tall here, not the sketch's area, so a design for a
  // wide canvas shows its wide arrangement even in a square tile.
  const LayoutDesign::Arrangement& arrangement =
      canvas.width() > canvas.height() && design.wide ? *design.wide : design.tall;
  painter.setPen(Qt::NoPen);
  for (const auto& [slot, camera] : slotsBottomFirst(arrangement)) {
    const QRectF rect = slotRect(slot, w, h);
    if (camera) {
      QLinearGradient person = personGradient();
      person.setStart(rect.topLeft());
      person.setFinalStop(rect.bottomLeft());
      painter.setBrush(person);
    } else {
      painter.setBrush(white(0.82));
    }
    painter.drawPath(rounded(rect, slot.cornerRadius(w, h)));
  }
  painter.restore();
}

}  // namespace StylePicture

}  // namespace brevanto
