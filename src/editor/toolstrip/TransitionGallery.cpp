/*
 * Shows the choices for the transition into a segment as a popup grid of small animated pictures,
 * with a button that puts the current kind on every cut. The swatch functions paint one frame from
 * a progress value, a cell chooses between its still and the frame for the clock's time, and the
 * gallery decides which cell plays. Changes of the current or hovered kind go through follow(),
 * which brings cells, timer and button in line. Clicks call the given callbacks and leave the
 * current mark alone until setCurrent is called. The static caches tie the painting to the main
 * thread.
 */
#include "editor/toolstrip/TransitionGallery.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "looks/FrameEffects.h"
#include "picture/Filters.h"
#include "picture/Picture.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {

namespace {

QString kindLabel(Transition::Kind kind) {
  // The text is a view, so its length is passed along instead of relying on a closing zero.
  const std::string_view text = Transition::label(kind);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

namespace TransitionSwatch {

namespace {

// These kinds are drawn through a rendered mask. The list must match the mask case in frame: a
// kind missing here gets a null mask, and its swatch would stay on the first tile.
bool isReveal(Transition::Kind kind) {
  return kind == Transition::Kind::dither || kind == Transition::Kind::halftone || kind == Transition::Kind::ink;
}

// A tile: a diagonal gradient with its letter in a white disc.
const QImage& tile(bool b, QSize size) {
  static std::map<std::pair<bool, std::pair<int, int>>, QImage> tiles;  // main thread only
  // Tiles are kept per letter and pixel size for the life of the program. A std::map does not move
  // its entries when it grows, so frame can hold references to both tiles at once.
  QImage& made = tiles[{b, {size.width(), size.height()}}];
  // A newly added entry is a null image, which marks a tile not painted yet.
  if (!made.isNull()) return made;
  made = QImage(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&made);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, size.width(), size.height());
  ground.setColorAt(0, b ? QColor::fromRgbF(1.00f, 0.55f, 0.30f) : QColor::fromRgbF(0.36f, 0.42f, 0.95f));
  ground.setColorAt(1, b ? QColor::fromRgbF(0.95f, 0.30f, 0.45f) : QColor::fromRgbF(0.55f, 0.30f, 0.85f));
  p.fillRect(made.rect(), ground);
  // Pixels per design unit: a tile twice kHeight tall has a unit of 2, a disc 32 pixels wide and a
  // 22 pixel letter.
  const double unit = size.height() / double(kHeight);
  const double d = 16 * unit;
  const QRectF disc(size.width() / 2.0 - d / 2, size.height() / 2.0 - d / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.9f));
  p.drawEllipse(disc);
  QFont font = p.font();
  font.setPixelSize(std::max(1, int(std::lround(11 * unit))));
  font.setBold(true);
  p.setFont(font);
  // The letter in the tile's own deeper colour, as if cut out of the disc.
  p.setPen(b ? QColor::fromRgbF(0.95f, 0.30f, 0.45f) : QColor::fromRgbF(0.36f, 0.42f, 0.95f));
  p.drawText(disc, Qt::AlignCenter, b ? QStringLiteral("b") : QStringLiteral("a"));
  return made;
}

QImage blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The picture engine's Gaussian over a transparent surround, so the edge fades.
QImage blurred(const QImage& image, double radius) {
  // Too small to see, so the engine is skipped. The blur transition comes here with radius 0 at
  // both its ends.
  if (radius < 0.05) return image;
  const picture::Picture source = picture::Picture::raster(picture::fromQImage(image));
  const picture::Picture soft = picture::gaussianBlur(source, radius / 2);
  // Rendering just the image's own rectangle drops what the blur spreads outside it, so the result
  // keeps the size of the input.
  const picture::IRect all{0, 0, image.width(), image.height()};
  return picture::toQImage(picture::render(soft, all)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Scales about the centre: the middle is moved to the origin, scaled, and moved back. The opacity
// replaces the painter's own until restore.
void drawScaled(QPainter& p, const QImage& image, double scale, double opacity) {
  const QSizeF s = image.size();
  p.save();
  p.setOpacity(opacity);
  p.translate(s.width() / 2, s.height() / 2);
  p.scale(scale, scale);
  p.translate(-s.width() / 2, -s.height() / 2);
  p.drawImage(QPointF(0, 0), image);
  p.restore();
}

// B through a mask over A.
QImage masked(const QImage& a, const QImage& b, const std::function<void(QPainter&)>& shape) {
  // A copy, because b is usually the cached tile and must stay whole.
  QImage top = b.copy();
  {
    QPainter p(&top);
    p.setRenderHint(QPainter::Antialiasing);
    // DestinationIn keeps B in proportion to the alpha painted over it: alpha 0 removes it, 255
    // leaves it. Only pixels the shape paints are touched, so the shape has to cover the full
    // picture, transparent parts included.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    shape(p);
  }
  QImage out = a.copy();
  QPainter p(&out);
  p.drawImage(0, 0, top);
  return out;
}

}  // namespace

// Holds at 0 for the first fifth of a loop, runs through the middle three fifths and holds at 1
// for the last, so both tiles can be seen at rest. At 0.35 of a loop the result is (0.35 - 0.2) /
// 0.6 = 0.25.
double loopProgress(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  double phase = std::fmod(seconds, kLoopSeconds);
  // fmod keeps the sign of its input, so a time a quarter loop before zero becomes three quarters
  // of a loop.
  if (phase < 0) phase += kLoopSeconds;
  const double u = (phase / kLoopSeconds - 0.2) / 0.6;
  return std::isnan(u) ? 0 : std::clamp(u, 0.0, 1.0);
}

// Slow at both ends and fastest in the middle: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives
// 0.875. Since 0.5 maps to itself, eased and plain progress reach the middle together, which the
// dips in frame depend on.
double eased(double u) { return u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) * (2 - 2 * u) / 2; }

const QImage& Masks::mask(Transition::Kind kind, double progress, QSize size) {
  static const QImage none;
  if (!isReveal(kind) || !std::isfinite(progress) || size.isEmpty()) return none;
  // Rounding to whole steps bounds the cache to kMostTenths + 1 masks for one kind and size. The
  // key and the rendering use the same step, so a stored mask fits every progress that rounds to
  // it.
  const long tenths = std::lround(std::clamp(progress, 0.0, 1.0) * kMostTenths);
  const std::string key = std::string(toText(kind)) + "/" + std::to_string(tenths) + "/" +
                          std::to_string(size.width()) + "x" + std::to_string(size.height());
  if (const auto it = masks_.find(key); it != masks_.end()) return it->second;
  static RevealMaskCache renderer;  // main thread only
  QImage alpha;
  if (const auto mask = renderer.mask(toText(kind), double(tenths) / kMostTenths, size.width(), size.height())) {
    // The mask's extent can differ from the size asked for, so it is rendered whole and then
    // stretched. The loop below needs rows and columns that match size exactly.
    const picture::Rect extent = mask->extent();
    const QImage grey = picture::toQImage(picture::render(*mask, picture::IRect{int(extent.x), int(extent.y),
                                                                                int(extent.width), int(extent.height)}))
                            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    // Its luminance becomes the alpha of a white picture, for DestinationIn.
    alpha = QImage(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
      auto* out = reinterpret_cast<QRgb*>(alpha.scanLine(y));
      for (int x = 0; x < size.width(); ++x) {
        // Grey 200 at alpha 128 gives 200 * 128 / 255 = 100. The same number goes into all four
        // channels because white at alpha 100 is stored that way when premultiplied.
        const int l = qGray(in[x]) * qAlpha(in[x]) / 255;
        out[x] = qRgba(l, l, l, l);
      }
    }
  }
  // A mask that could not be rendered is stored as a null image too, so it is not tried again on
  // later frames.
  return masks_.emplace(key, std::move(alpha)).first->second;
}

// Takes the plain progress p and its eased form e. Wipes and the hard switches between tiles
// follow p, while fades, pushes, growth and masks follow e. The two must belong together, as in
// swatch, where e is eased(p).
QImage frame(std::optional<Transition::Kind> kind, double p, double e, QSize size, Masks& masks) {
  using K = Transition::Kind;
  const QImage& a = tile(false, size);
  const QImage& b = tile(true, size);
  const double w = size.width(), h = size.height();
  // A cut has nothing in between, so the picture changes halfway.
  if (!kind) return p < 0.5 ? a : b;
  QImage out = blank(size);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  switch (*kind) {
    case K::dissolve:
      painter.drawImage(0, 0, a);
      painter.setOpacity(e);
      painter.drawImage(0, 0, b);
      break;
    case K::dipBlack:
    case K::dipWhite:
      painter.drawImage(0, 0, p < 0.5 ? a : b);
      // The colour's opacity is 0 at e = 0, 0.5 at 0.25, full at 0.5 and 0 again at 1. It is full
      // just as p reaches 0.5, which hides the switch of tiles beneath it.
      painter.setOpacity(1 - std::abs(2 * e - 1));
      painter.fillRect(out.rect(), *kind == K::dipBlack ? Qt::black : Qt::white);
      break;
    case K::wipeLeft:
    case K::wipeRight:
    case K::wipeUp:
    case K::wipeDown: {
      QRectF reveal;
      // The rectangle is the part of B already shown, and it grows from the edge opposite the
      // named direction. With w = 100 and p = 0.25, a left wipe shows x from 75 to 100.
      if (*kind == K::wipeLeft) reveal = QRectF(w - w * p, 0, w * p, h);
      if (*kind == K::wipeRight) reveal = QRectF(0, 0, w * p, h);
      if (*kind == K::wipeUp) reveal = QRectF(0, h - h * p, w, h * p);
      if (*kind == K::wipeDown) reveal = QRectF(0, 0, w, h * p);
      painter.drawImage(0, 0, a);
      painter.setClipRect(reveal);
      painter.drawImage(0, 0, b);
      break;
    }
    case K::pushLeft:
    case K::pushRight: {
      const double d = *kind == K::pushLeft ? -w : w;
      painter.drawImage(QPointF(d * e, 0), a);
      // B stays exactly one width behind A, so no gap opens between them. Pushing left with w =
      // 100 and e = 0.25 puts A at -25 and B at 75.
      painter.drawImage(QPointF((e - 1) * d, 0), b);
      break;
    }
    case K::zoom:
      drawScaled(painter, a, 1 + 0.6 * e, 1 - e);
      painter.setOpacity(e);
      painter.drawImage(0, 0, b);
      break;
    case K::blur:
      painter.setOpacity(1 - e);
      // A softens as it fades out and B sharpens as it fades in. The factor h / kHeight keeps the
      // blur equally strong to the eye at any pixel ratio.
      painter.drawImage(0, 0, blurred(a, 8 * e * h / kHeight));
      painter.setOpacity(e);
      painter.drawImage(0, 0, blurred(b, 8 * (1 - e) * h / kHeight));
      break;
    case K::pixelate: {
      // Strength rises from 0 to 1 at the middle and falls back, so the tiles are switched where
      // the blur is strongest. At p = 0.25 it is 0.5, giving radius 5 at kHeight and a scale of
      // 1.04.
      const double s = 1 - std::abs(2 * p - 1);
      drawScaled(painter, blurred(p < 0.5 ? a : b, 10 * s * h / kHeight), 1 + 0.08 * s, 1);
      break;
    }
    case K::circle: {
      // Ends 1.56 widths across, which reaches the corners as long as the tile is no taller than
      // about 1.19 times its width.
      const double d = 1.2 * w * 1.3 * e;
      painter.end();
      return masked(a, b, [&](QPainter& m) {
        // The disc goes onto a transparent picture of full size first. Drawn straight into the
        // mask painter it would leave B untouched outside the circle.
        QImage disc = blank(size);
        QPainter dp(&disc);
        dp.setRenderHint(QPainter::Antialiasing);
        dp.setPen(Qt::NoPen);
        dp.setBrush(Qt::white);
        dp.drawEllipse(QPointF(w / 2, h / 2), d / 2, d / 2);
        dp.end();
        m.drawImage(0, 0, disc);
      });
    }
    case K::dither:
    case K::halftone:
    case K::ink: {
      const QImage& mask = masks.mask(*kind, e, size);
      painter.end();
      // Without a mask the swatch rests on the first tile instead of failing.
      if (mask.isNull()) return a;
      return masked(a, b, [&](QPainter& m) { m.drawImage(0, 0, mask); });
    }
  }
  painter.end();
  return out;
}

// At progress 0 the kinds drawn without a mask show the plain first tile.
QImage still(std::optional<Transition::Kind> kind, QSize size, Masks& masks) { return frame(kind, 0, 0, size, masks); }

}  // namespace TransitionSwatch

// ---- a cell ---------------------------------------------------------------------------

namespace {

constexpr int kCellWidth = TransitionSwatch::kWidth;
constexpr int kNameGap = 4;
constexpr double kCorner = 6;

QFont nameFont() {
  QFont font;
  font.setPixelSize(10);
  return font;
}

}  // namespace

TransitionCell::TransitionCell(std::optional<Transition::Kind> kind, TransitionSwatch::Masks& masks,
                               std::function<double()> clock, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), masks_(masks), clock_(std::move(clock)) {
  const QString name = kind ? kindLabel(*kind) : QStringLiteral("Cut");
  setText(name);
  setAccessibleName(name);
  // The kind's text form, or "cut", lets a cell be found by name among the gallery's children.
  setObjectName(kind ? QString::fromUtf8(std::string(toText(*kind)).c_str()) : QStringLiteral("cut"));
  setFixedSize(sizeHint());
}

QSize TransitionCell::sizeHint() const {
  // paintEvent lays out swatch, gap and one line of text by these same measures, so a change to
  // one needs the other.
  return {kCellWidth, TransitionSwatch::kHeight + kNameGap + QFontMetrics(nameFont()).height()};
}

void TransitionCell::setCurrent(bool current) {
  // follow() calls this on every cell at each hover change; leaving early spares the unchanged
  // ones a repaint.
  if (current_ == current) return;
  current_ = current;
  update();
}

void TransitionCell::setPlaying(bool playing) {
  // A cut never plays.
  playing = playing && kind_.has_value();
  if (playing_ == playing) return;
  playing_ = playing;
  update();
}

QImage TransitionCell::swatch() const {
  const qreal ratio = devicePixelRatioF();
  // The swatch is made in device pixels to stay sharp: a ratio of 2 doubles both sides.
  const QSize size(int(std::lround(TransitionSwatch::kWidth * ratio)),
                   int(std::lround(TransitionSwatch::kHeight * ratio)));
  if (!playing_) {
    // Remade when the pixel size differs, as on the first paint or after a move to a screen with
    // another ratio.
    if (still_.size() != size) still_ = TransitionSwatch::still(kind_, size, masks_);
    return still_;
  }
  const double u = TransitionSwatch::loopProgress(clock_());
  return TransitionSwatch::frame(kind_, u, TransitionSwatch::eased(u), size, masks_);
}

void TransitionCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, TransitionSwatch::kWidth, TransitionSwatch::kHeight);
  QPainterPath shape;
  shape.addRoundedRect(box, kCorner, kCorner);
  p.save();
  p.setClipPath(shape);
  QImage image = swatch();
  // Tells Qt the image is already in device pixels. Without it a ratio of 2 would draw the swatch
  // at twice its size.
  image.setDevicePixelRatio(devicePixelRatioF());
  p.drawImage(box.topLeft(), image);
  p.restore();
  // The border inside the shape: the accent for the current transition.
  const double line = current_ ? 2 : 1;
  const QColor ink =
      current_ ? DesignColor::accent(palette()) : DesignColor::withOpacity(DesignColor::primary(palette()), 0.1);
  p.setPen(QPen(ink, line));
  p.setBrush(Qt::NoBrush);
  const double inset = line / 2;
  p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kCorner - inset, kCorner - inset);
  if (isDown() || underMouse()) {
    p.fillPath(shape, DesignColor::withOpacity(DesignColor::primary(palette()), isDown() ? 0.14 : 0.06));
  }
  p.setFont(nameFont());
  p.setPen(DesignColor::secondary(palette()));
  const QFontMetrics metrics(nameFont());
  // For a QRectF bottom() is exactly y plus height, so the name starts kNameGap below the swatch,
  // as sizeHint counts it.
  const QRectF nameBox(0, box.bottom() + kNameGap, width(), metrics.height());
  p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
             metrics.elidedText(text(), Qt::ElideRight, width()));
  if (hasFocus()) {
    p.setPen(QPen(DesignColor::accent(palette()), 2));
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kCorner, kCorner);
  }
}

void TransitionCell::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // The cell does not start itself: the gallery answers this signal and keeps playing to one cell
  // at a time.
  emit hoverEntered();
}

void TransitionCell::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  emit hoverLeft();
}

// ---- the gallery ----------------------------------------------------------------------

TransitionGallery::TransitionGallery(std::optional<Transition::Kind> current,
                                     std::function<void(std::optional<Transition::Kind>)> apply,
                                     std::function<void(Transition::Kind)> applyAll, QWidget* parent, Clock clock)
    : QFrame(parent, Qt::Popup),
      current_(current),
      apply_(std::move(apply)),
      applyAll_(std::move(applyAll)),
      clock_(clock ? std::move(clock) : Clock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })) {
  setObjectName(QStringLiteral("transitionGallery"));
  // The popup deletes itself when closed, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(QStringLiteral("Transition into this segment"));
  heading->setObjectName(QStringLiteral("galleryHeading"));
  heading->setFont(DesignFont::headline());
  column->addWidget(heading, 0, Qt::AlignLeft);
  auto* cells = new QWidget;
  auto* grid = new QGridLayout(cells);
  grid->setContentsMargins(0, 0, 0, 0);
  // Holds the grid at its natural size, so a wider heading or button does not pull the cells
  // apart.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  // The empty kind is the cut and comes first, followed by the table's order. A kind added to the
  // table gets a cell by itself, but its swatch stays transparent until frame has a case for it.
  std::vector<std::optional<Transition::Kind>> kinds{std::nullopt};
  for (const auto& entry : EnumTable<Transition::Kind>::entries) kinds.push_back(entry.first);
  const auto shared = [this] { return clock_(); };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto kind = kinds[i];
    auto* cell = new TransitionCell(kind, masks_, shared);
    cells_.push_back(cell);
    // Four to a row: index 5 lands in row 1, column 1.
    grid->addWidget(cell, int(i / 4), int(i % 4));
    connect(cell, &QAbstractButton::clicked, this, [this, kind] {
      if (apply_) apply_(kind);
    });
    connect(cell, &TransitionCell::hoverEntered, this, [this, kind] { hoverEnter(kind); });
    connect(cell, &TransitionCell::hoverLeft, this, [this, kind] { hoverLeave(kind); });
  }
  column->addWidget(cells, 0, Qt::AlignHCenter);
  everyCut_ = new BVButton(QString(), BVButtonStyle::Kind::secondary);
  everyCut_->setObjectName(QStringLiteral("transitionEveryCut"));
  connect(everyCut_, &QAbstractButton::clicked, this, [this] {
    // Reads the current kind at the click, so a later setCurrent is respected.
    if (current_ && applyAll_) applyAll_(*current_);
  });
  column->addWidget(everyCut_, 0, Qt::AlignLeft);
  // One display frame a tick, only while a swatch plays.
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The tick just asks for a repaint. The frame follows from the clock, so late ticks skip
    // frames and do not slow the motion.
    if (TransitionCell* playing = cell(hovered_)) playing->update();
  });
  // Needs the cells and the button in place, so it comes last.
  follow();
}

void TransitionGallery::setCurrent(std::optional<Transition::Kind> current) {
  current_ = current;
  follow();
}

void TransitionGallery::hoverEnter(std::optional<Transition::Kind> kind) {
  hovered_ = kind;
  follow();
}

void TransitionGallery::hoverLeave(std::optional<Transition::Kind> kind) {
  // Leaving one cell may be reported after entering the next. Clearing only a kind that is still
  // the hovered one keeps the new cell playing.
  if (hovered_ == kind) hovered_.reset();
  follow();
}

TransitionCell* TransitionGallery::cell(std::optional<Transition::Kind> kind) const {
  // An empty kind finds the cut's cell, because two empty optionals compare equal.
  for (TransitionCell* c : cells_)
    if (c->kind() == kind) return c;
  return nullptr;
}

void TransitionGallery::follow() {
  for (TransitionCell* c : cells_) {
    c->setCurrent(c->kind() == current_);
    // Hovering the cut leaves hovered_ empty, the same as hovering nothing. The first test keeps
    // that from matching the cut's cell.
    c->setPlaying(hovered_ && c->kind() == hovered_);
  }
  if (hovered_)
    timer_.start();
  else
    timer_.stop();
  // With a cut there is no kind to spread, so the button is hidden and its old text stays unseen.
  everyCut_->setVisible(current_.has_value());
  if (current_) everyCut_->setText(QStringLiteral("Use ") + kindLabel(*current_) + QStringLiteral(" on every cut"));
  // The button's text and visibility change the space needed, so the popup is fitted again after
  // both are set.
  adjustSize();
}

}  // namespace brevanto
