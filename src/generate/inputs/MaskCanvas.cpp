/*
 * Keeps a painted mask as strokes in coordinates relative to the frame and turns them into a
 * greyscale picture or a PNG. begin opens a stroke and extend lengthens the last one; begin and
 * clear first save the whole list, which undo brings back. render replays the strokes in order, so
 * an eraser affects only what was painted before it, and write stores what render returns.
 */
#include "generate/inputs/MaskCanvas.h"

#include <algorithm>
#include <cmath>

#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include "foundation/Error.h"
#include "generate/inputs/Ingredients.h"
#include "generate/inputs/PrivateFolder.h"

namespace brevanto {

namespace fs = std::filesystem;

MaskCanvas::Point MaskCanvas::clamped(Point p) {
  // Written so that NaN, which fails `c > 0`, becomes 0.
  const auto onFrame = [](double c) { return std::min(1.0, c > 0 ? c : 0.0); };
  return {onFrame(p.x), onFrame(p.y)};
}

void MaskCanvas::begin(Point at, double radius, bool erase) {
  // Saved here and not in extend, so one undo takes back a whole stroke.
  undoStack.push_back(strokes);
  strokes.push_back({{clamped(at)}, radius, erase});
}

void MaskCanvas::extend(Point to) {
  if (strokes.empty()) return;
  const Point p = clamped(to);
  Stroke& last = strokes.back();
  // Measured from the last point kept, so slow movement adds up until it counts.
  if (!last.points.empty() && std::hypot(p.x - last.points.back().x, p.y - last.points.back().y) < kMinStep) return;
  last.points.push_back(p);
}

void MaskCanvas::undo() {
  if (undoStack.empty()) return;
  strokes = std::move(undoStack.back());
  undoStack.pop_back();
}

void MaskCanvas::clear() {
  // Clearing an empty canvas adds no undo step.
  if (strokes.empty()) return;
  undoStack.push_back(std::move(strokes));
  strokes.clear();
}

bool MaskCanvas::hasPaint() const {
  // Looks at strokes, not pixels: paint wholly erased later still counts.
  return std::any_of(strokes.begin(), strokes.end(), [](const Stroke& s) { return !s.erase; });
}

QSize MaskCanvas::pixelSize() const {
  const auto side = [](double v) -> int {
    // Zero marks an unusable side and makes the whole size empty; 0.3 or a negative side becomes
    // 1.
    if (!std::isfinite(v) || v > kLargestSide) return 0;
    return std::max(1, static_cast<int>(std::lround(std::max(0.0, v))));
  };
  const int w = side(width), h = side(height);
  if (w == 0 || h == 0) return {};
  return {w, h};
}

QImage MaskCanvas::render() const {
  const QSize size = pixelSize();
  if (size.isEmpty()) return {};
  QImage mask(size, QImage::Format_Grayscale8);
  if (mask.isNull()) return {};
  mask.fill(0);
  QPainter painter(&mask);
  painter.setRenderHint(QPainter::Antialiasing);
  const double W = size.width(), H = size.height();
  for (const Stroke& stroke : strokes) {
    // A radius that is no finite positive number draws nothing.
    if (stroke.points.empty() || !std::isfinite(stroke.radius) || stroke.radius <= 0) continue;
    const QColor grey = stroke.erase ? Qt::black : Qt::white;
    const double L = stroke.radius * 2 * W;
    const auto at = [&](const Point& p) {
      const Point c = clamped(p);
      return QPointF(c.x * W, c.y * H);
    };
    // A lone point has no line to stroke, so it is drawn as a disc of the same diameter.
    if (stroke.points.size() == 1) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(grey);
      painter.drawEllipse(at(stroke.points[0]), L / 2, L / 2);
      continue;
    }
    painter.setPen(QPen(grey, L, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path(at(stroke.points[0]));
    for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(at(stroke.points[i]));
    painter.drawPath(path);
  }
  painter.end();
  return mask;
}

fs::path MaskCanvas::write(const std::string& name, const fs::path& folder) const {
  const QImage mask = render();
  if (mask.isNull()) throw Error("the mask has no size a picture can have");
  fs::path file;
  // A link to nowhere also counts as a taken name, since symlink_status doesn't follow it.
  do file = folder / (Ingredients::safeName(name) + "-" + randomUpperHex8() + ".png");
  while (fs::exists(fs::symlink_status(file)));
  QImageWriter writer(QString::fromStdString(file.string()), "png");
  if (!writer.write(mask)) {
    std::error_code ignored;
    fs::remove(file, ignored);
    throw Error("couldn't write " + file.filename().string());
  }
  return file;
}

QImage maskThumbnail(const fs::path& file) { return Ingredients::readPicture(file, 392); }

}  // namespace brevanto
