#include "generate/inputs/MaskCanvas.h"

#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "foundation/Error.h"
#include "generate/inputs/PrivateFolder.h"

namespace brevanto {

std::filesystem::path MaskCanvas::savePNG(const std::string& name, const std::filesystem::path& folder) const {
  constexpr double kLargest = 16384;
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > kLargest ||
      height > kLargest)
    throw Error("the mask has no size");
  QImage image(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)), QImage::Format_Grayscale8);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stroke& stroke : strokes) {
      if (stroke.points.empty() || !std::isfinite(stroke.radius) || stroke.radius <= 0) continue;
      QPen pen(stroke.erase ? Qt::black : Qt::white, stroke.radius * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(pen);
      if (stroke.points.size() == 1) {
        painter.drawPoint(QPointF(stroke.points[0].x, stroke.points[0].y));
        continue;
      }
      QPainterPath path(QPointF(stroke.points[0].x, stroke.points[0].y));
      for (std::size_t i = 1; i < stroke.points.size(); ++i)
        path.lineTo(QPointF(stroke.points[i].x, stroke.points[i].y));
      painter.drawPath(path);
    }
  }
  const std::filesystem::path file = randomFileIn(folder, name, ".png");
  if (!image.save(QString::fromStdString(file.string()), "PNG"))
    throw Error("couldn't write " + file.filename().string());
  return file;
}

}  // namespace brevanto
