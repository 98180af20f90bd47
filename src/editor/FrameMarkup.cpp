/*
 * Lets a person draw red strokes on a still of the video and exports the still with the strokes
 * burnt in. The layer over the player passes mouse presses and drags to FrameMarkup, which holds
 * the strokes in the coordinates of its fitted size together with snapshots for undo. Its signals
 * repaint the layer and refresh the toolbar. fit() must have given a size before a press counts,
 * and the layer shows only once load() has brought a frame. Painting on screen and into the PNG
 * share strokesAt(), which scales strokes and pen to the target.
 */
#include "editor/FrameMarkup.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QToolButton>

#include "compositor/CompositionPlan.h"
#include "editor/EditorModel.h"
#include "editor/inspector/OverlayGeometry.h"
#include "foundation/Error.h"
#include "picture/ThreadPool.h"
#include "picture/qt/PngEncoder.h"

namespace brevanto {

namespace {

QImage decodeImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Turns the picture as its orientation data asks; the reader does not do so by default.
  reader.setAutoTransform(true);
  return reader.read();
}

QPen markerPen(double width) {
  QPen pen(FrameMarkup::markerColor(), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

}  // namespace

QColor FrameMarkup::markerColor() { return QColor::fromRgbF(1.0f, 0.23f, 0.19f); }

FrameMarkup::FrameMarkup(QObject* parent) : QObject(parent) {}

// The step after an edit of the strokes. The marks flag is brought up to date before the revision
// is announced, so a listener to revisionChanged already reads the right hasMarks_.
void FrameMarkup::changed() {
  const bool marks = hasMarkup_ && !contentsFrame().isEmpty();
  if (marks != hasMarks_) {
    hasMarks_ = marks;
    emit hasMarksChanged(marks);
  }
  ++revision_;
  emit revisionChanged(revision_);
}

void FrameMarkup::setHasFrame(bool on) {
  if (on == hasFrame_) return;
  hasFrame_ = on;
  emit hasFrameChanged(on);
}

void FrameMarkup::setMarkedAtMs(std::optional<double> ms) {
  if (ms == markedAtMs_) return;
  markedAtMs_ = ms;
  emit markedAtMsChanged();
}

// Drops the strokes, the undo steps and the marked time but keeps the still. It ends a gesture
// too, so a drag still under way adds nothing to the empty drawing.
void FrameMarkup::clear() {
  strokes_.clear();
  history_.clear();
  pressing_ = false;
  hasMarkup_ = true;
  if (hasMarks_) {
    hasMarks_ = false;
    emit hasMarksChanged(false);
  }
  setMarkedAtMs(std::nullopt);
}

// The strokes are left alone; only the picture beneath them goes, and the layer hides through
// hasFrameChanged.
void FrameMarkup::dropFrame() {
  still_ = {};
  frameJPEG_.reset();
  setHasFrame(false);
}

void FrameMarkup::load(const QByteArray& jpeg, double atMs) {
  QImage image = decodeImage(jpeg);
  // Bytes that don't decode leave the earlier frame and its time in place.
  if (image.isNull()) return;
  still_ = std::move(image);
  setMarkedAtMs(atMs);
  // The bytes are kept so that markedPNG() can recognise the same frame and reuse the decoded
  // still.
  frameJPEG_ = jpeg;
  // Announced last: the signal can show the layer, which needs the still to be there.
  setHasFrame(true);
}

void FrameMarkup::fit(QSizeF size) {
  // Written as a negation so that a NaN size is refused along with zero and negative ones.
  if (!(size.width() > 0) || !(size.height() > 0)) return;
  // Strokes are held in the coordinates of this size, so a new size starts an empty drawing, while
  // a repeated call with the same size keeps it.
  if (size == size_ && hasMarkup_) return;
  size_ = size;
  clear();
}

void FrameMarkup::setTool(Tool tool) {
  if (tool == tool_) return;
  tool_ = tool;
  emit toolChanged();
}

void FrameMarkup::press(QPointF point) {
  if (!hasMarkup_) return;
  pressing_ = true;
  if (tool_ == Tool::eraser) {
    // A new press opens a new eraser gesture, whose first hit will store one undo snapshot.
    erasedInGesture_ = false;
    eraseAt(point);
    return;
  }
  // Only the first stroke sets the time; one set by load() or an earlier stroke stays. Without a
  // clock function it is 0.
  if (!markedAtMs_) setMarkedAtMs(currentTimeMs ? currentTimeMs() : 0.0);
  // The snapshot is taken before the stroke is added, so one undo takes away the whole stroke,
  // however long the drag was.
  history_.push_back(strokes_);
  QPainterPath path(point);
  // A dot: a press without a drag still leaves a mark.
  path.lineTo(point + QPointF(0.01, 0));
  strokes_.push_back(path);
  changed();
}

void FrameMarkup::drag(QPointF point) {
  if (!pressing_) return;
  if (tool_ == Tool::eraser) {
    eraseAt(point);
    return;
  }
  // An undo in the middle of a drag can have emptied the list, and then there is no stroke to
  // extend.
  if (strokes_.empty()) return;
  strokes_.back().lineTo(point);
  changed();
}

void FrameMarkup::release() { pressing_ = false; }

void FrameMarkup::eraseAt(QPointF point) {
  QPainterPath eraser;
  eraser.addEllipse(point, kEraserRadius, kEraserRadius);
  // The test uses the stroke's outline at pen width, not its thin centre line, so touching the
  // visible red edge is enough. A stroke that is hit goes as a whole.
  QPainterPathStroker stroker(markerPen(kPenWidth));
  std::vector<QPainterPath> kept;
  for (const auto& stroke : strokes_)
    if (!stroker.createStroke(stroke).intersects(eraser)) kept.push_back(stroke);
  // Passing over bare picture leaves no undo step and no new revision.
  if (kept.size() == strokes_.size()) return;
  // One gesture of the eraser is one undo step.
  if (!erasedInGesture_) history_.push_back(strokes_);
  erasedInGesture_ = true;
  strokes_ = std::move(kept);
  changed();
}

void FrameMarkup::undo() {
  if (history_.empty()) return;
  // Each step is a full copy of the list. Two strokes and one eraser gesture that takes both leave
  // three copies: the first undo brings both strokes back, the next leaves one, the third none.
  strokes_ = std::move(history_.back());
  history_.pop_back();
  changed();
}

QRectF FrameMarkup::contentsFrame() const {
  QRectF box;
  for (const auto& stroke : strokes_) box = box.united(stroke.boundingRect());
  if (strokes_.empty()) return {};
  const double half = kPenWidth / 2;
  // The paths' box runs along the pen's centre, so half the pen is added on each side. The result
  // can reach past the drawing's edge; percent() cuts that off in the text.
  return box.adjusted(-half, -half, half, half);
}

std::string FrameMarkup::percent(double fraction) {
  // Negative and NaN fractions read 0%, those above 1 read 100%, and the rest are rounded: 0.256
  // gives 26%.
  if (!(fraction > 0)) return "0%";
  return fmt::format("{}%", std::lround(std::min(fraction, 1.0) * 100));
}

std::optional<std::string> FrameMarkup::markedAreaText() const {
  if (!hasMarks_ || !hasMarkup_ || !(size_.width() > 0) || !(size_.height() > 0)) return std::nullopt;
  // Marks from 200 to 400 on a drawing 800 wide read "25%–50% across".
  const QRectF r = contentsFrame();
  const double w = size_.width(), h = size_.height();
  return "marked the area " + percent(r.left() / w) + "\u2013" + percent(r.right() / w) + " across, " +
         percent(r.top() / h) + "\u2013" + percent(r.bottom() / h) + " down";
}

FrameMarkup::TargetStrokes FrameMarkup::strokesAt(QSizeF target) const {
  TargetStrokes out;
  if (strokes_.empty() || !(size_.width() > 0) || !(size_.height() > 0)) return out;
  // The strokes are moved to the target's pixels and drawn with a pen as much wider:
  // the painter strokes them without a transform of its own, which is quicker.
  const double sx = target.width() / size_.width(), sy = target.height() / size_.height();
  const QTransform toTarget = QTransform::fromScale(sx, sy);
  // From 640 × 360 to 1280 × 720 both factors are 2 and the pen doubles. With unequal factors the
  // pen takes their geometric mean, so it stays round.
  out.pen = markerPen(kPenWidth * std::sqrt(sx * sy));
  out.paths.reserve(strokes_.size());
  for (const auto& stroke : strokes_) out.paths.push_back(toTarget.map(stroke));
  return out;
}

void FrameMarkup::paintStrokes(QPainter& painter, QSizeF target) const {
  const TargetStrokes strokes = strokesAt(target);
  if (strokes.paths.empty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(strokes.pen);
  painter.setBrush(Qt::NoBrush);
  for (const auto& path : strokes.paths) painter.drawPath(path);
  painter.restore();
}

void FrameMarkup::paintStrokesInBands(QImage& image) const {
  const TargetStrokes strokes = strokesAt(QSizeF(image.size()));
  if (strokes.paths.empty()) return;
  // What each stroke can touch: its points' box and the pen's half width round it.
  const double reach = strokes.pen.widthF() / 2 + 2;
  std::vector<QRectF> touched;
  touched.reserve(strokes.paths.size());
  for (const auto& path : strokes.paths)
    touched.push_back(path.controlPointRect().adjusted(-reach, -reach, reach, reach));
  // Bands of whole rows over the one picture, each painted by its own painter with
  // only the strokes that reach it, moved up by whole pixels to the band's top so
  // that each pixel is covered as one painter over the whole picture would cover it.
  // Each band draws paths of its own: a path keeps what drawing it works out inside
  // its shared data, which two threads must not fill at once.
  constexpr int kBands = 16;
  // At least 32 rows a band, so small pictures get fewer bands. 1080 rows give 68 a band and 16
  // bands, the last of 60 rows; 200 rows give 32 a band and 7 bands, the last of 8.
  const int bandRows = std::max(32, (image.height() + kBands - 1) / kBands);
  const int bands = (image.height() + bandRows - 1) / bandRows;
  std::vector<std::vector<QPainterPath>> bandPaths(static_cast<std::size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    const int top = b * bandRows, bottom = std::min(image.height(), top + bandRows);
    const QTransform up = QTransform::fromTranslate(0, -top);
    for (std::size_t i = 0; i < strokes.paths.size(); ++i) {
      // A stroke across a border goes to both bands, and each paints the part on its own rows.
      if (touched[i].bottom() < top || touched[i].top() > bottom) continue;
      // Moved, a path is a copy of its own; the first band alone draws the unmoved one.
      bandPaths[std::size_t(b)].push_back(up.map(strokes.paths[i]));
    }
  }
  // bits() detaches the image from data it shares, here perhaps with still_, so the loaded still
  // keeps no strokes. It is called once before the work is split, so that the bands all write to
  // the same pixels.
  uchar* bits = image.bits();
  const qsizetype bytesPerLine = image.bytesPerLine();
  picture::ThreadPool::shared().parallelFor(bands, 1, [&](int begin, int end) {
    for (int b = begin; b < end; ++b) {
      const int top = b * bandRows, rows = std::min(bandRows, image.height() - top);
      // This image wraps the band's rows without copying, so painting on it writes straight into
      // the picture. Bands share no rows, so their painters don't meet.
      QImage band(bits + top * bytesPerLine, image.width(), rows, bytesPerLine, image.format());
      QPainter painter(&band);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(strokes.pen);
      painter.setBrush(Qt::NoBrush);
      for (const auto& path : bandPaths[std::size_t(b)]) painter.drawPath(path);
    }
  });
}

std::optional<QByteArray> FrameMarkup::markedPNG(const QByteArray& jpeg) const {
  if (!hasMarkup_) return std::nullopt;
  // The loaded still is that frame decoded already.
  QImage image = frameJPEG_ && *frameJPEG_ == jpeg && !still_.isNull() ? still_ : decodeImage(jpeg);
  if (image.isNull()) return std::nullopt;
  // The still has no transparency: the strokes go on in its own opaque format, so
  // the PNG carries no alpha channel either.
  if (image.hasAlphaChannel() || image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(QImage::Format_RGB32);
  // The strokes are scaled to the picture's own pixels, so the result has the frame's full
  // resolution whatever the player's size on screen.
  paintStrokesInBands(image);
  try {
    return picture::encodePng(image);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// ---- the layer over the player ---------------------------------------------------

FrameMarkupLayer::FrameMarkupLayer(EditorModel& model, FrameMarkup& markup, QWidget* player)
    : QWidget(player), model_(&model), markup_(markup) {
  setObjectName(QStringLiteral("frameMarkupLayer"));
  setCursor(Qt::CrossCursor);
  player->installEventFilter(this);
  connect(&model, &EditorModel::planChanged, this, &FrameMarkupLayer::relayout);
  connect(&markup, &FrameMarkup::revisionChanged, this, qOverload<>(&QWidget::update));
  connect(&markup, &FrameMarkup::hasFrameChanged, this, &FrameMarkupLayer::refreshShown);
  // clear() raises no revision, so this signal is what repaints the layer when the strokes are
  // dropped.
  connect(&markup, &FrameMarkup::hasMarksChanged, this, qOverload<>(&QWidget::update));
  relayout();
  refreshShown();
}

void FrameMarkupLayer::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  refreshShown();
}

QRectF playerVideoRect(const EditorModel& model, QSizeF area) {
  // Without a plan the canvas size is unknown. The empty rectangle tells both layers over the
  // player to hide.
  if (!model.plan()) return {};
  const auto& canvas = model.plan()->canvasSize;
  return aspectFitRect(QSizeF(canvas.width, canvas.height), area);
}

QRectF FrameMarkupLayer::videoRect() const {
  if (!model_ || !parentWidget()) return {};
  return playerVideoRect(*model_, QSizeF(parentWidget()->size()));
}

QPointF FrameMarkupLayer::toCanvas(QPointF layerPoint) const { return layerPoint; }

bool FrameMarkupLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void FrameMarkupLayer::relayout() {
  const QRectF video = videoRect();
  if (video.isEmpty()) {
    hide();
    return;
  }
  // The widget takes whole pixels, rounded outwards, while the drawing keeps the exact size: a
  // video 640.5 wide gives a layer of at least 641 and a drawing of 640.5.
  setGeometry(video.toAlignedRect());
  markup_.fit(video.size());
  refreshShown();
}

void FrameMarkupLayer::refreshShown() {
  // Hidden, the drawing stays in place.
  const bool shown = active_ && markup_.hasFrame() && !videoRect().isEmpty();
  setVisible(shown);
  // Raised at each showing, so that it lies above its siblings in the player and gets the mouse.
  if (shown) raise();
}

void FrameMarkupLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!markup_.still().isNull()) painter.drawImage(rect(), markup_.still());
  // Given its own size as target, the drawing is painted at scale 1, just where the mouse put it.
  markup_.paintStrokes(painter, markup_.size());
}

void FrameMarkupLayer::mousePressEvent(QMouseEvent* event) {
  if (!active_ || event->button() != Qt::LeftButton) return;
  // The layer's origin is the video's top left, so positions in the layer serve as drawing
  // coordinates unchanged.
  markup_.press(event->position());
}

void FrameMarkupLayer::mouseMoveEvent(QMouseEvent* event) {
  if (active_ && (event->buttons() & Qt::LeftButton)) markup_.drag(event->position());
}

// Not tied to active_: if drawing is turned off with the button held, the gesture still ends.
void FrameMarkupLayer::mouseReleaseEvent(QMouseEvent*) { markup_.release(); }

// ---- the toolbar -------------------------------------------------------------------

FrameMarkupToolbar::FrameMarkupToolbar(FrameMarkup& markup, QWidget* parent) : QWidget(parent), markup_(markup) {
  setObjectName(QStringLiteral("frameMarkupToolbar"));
  setFixedHeight(40);
  setMaximumWidth(520);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(6);
  const auto add = [&](const QString& name, const QString& text, const QString& help) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(help);
    // Marker and eraser show which tool is chosen; undo is a single action and holds no state.
    button->setCheckable(name != QLatin1String("undo"));
    row->addWidget(button);
    return button;
  };
  auto* marker = add(QStringLiteral("marker"), QStringLiteral("Marker"), QStringLiteral("Draw in red"));
  auto* eraser = add(QStringLiteral("eraser"), QStringLiteral("Eraser"), QStringLiteral("Take away a stroke"));
  auto* undo = add(QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("Take back the last change"));
  row->addStretch(1);
  connect(marker, &QToolButton::clicked, this, [this] { markup_.setTool(FrameMarkup::Tool::marker); });
  connect(eraser, &QToolButton::clicked, this, [this] { markup_.setTool(FrameMarkup::Tool::eraser); });
  connect(undo, &QToolButton::clicked, this, [this] { markup_.undo(); });
  connect(&markup, &FrameMarkup::toolChanged, this, &FrameMarkupToolbar::refresh);
  connect(&markup, &FrameMarkup::revisionChanged, this, &FrameMarkupToolbar::refresh);
  refresh();
}

QAbstractButton* FrameMarkupToolbar::button(const QString& name) const { return findChild<QAbstractButton*>(name); }

void FrameMarkupToolbar::refresh() {
  // The buttons are found by object name, so these names must match the ones given in the
  // constructor, or the lookup returns null.
  button(QStringLiteral("marker"))->setChecked(markup_.tool() == FrameMarkup::Tool::marker);
  button(QStringLiteral("eraser"))->setChecked(markup_.tool() == FrameMarkup::Tool::eraser);
  button(QStringLiteral("undo"))->setEnabled(markup_.canUndo());
}

}  // namespace brevanto
