#include "design/Symbols.h"

#include <map>
#include <string>

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace brevanto {

namespace {

QString resourcePath(std::string_view name) {
  return QStringLiteral(":/design/symbols/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
         QStringLiteral(".svg");
}

// Parsed once per symbol: views redraw often.
QSvgRenderer* renderer(std::string_view name) {
  // Kept, renderers and all, until the process ends (never destroyed, so nothing
  // it holds is torn down behind a late caller).
  static auto& cache = *new QHash<QString, QSvgRenderer*>;
  const QString path = resourcePath(name);
  if (const auto it = cache.constFind(path); it != cache.constEnd()) return it.value();
  QSvgRenderer* loaded = nullptr;
  if (QFile::exists(path)) {
    loaded = new QSvgRenderer(path);
    if (!loaded->isValid()) {
      delete loaded;
      loaded = nullptr;
    }
  }
  cache.insert(path, loaded);
  return loaded;
}

}  // namespace

bool Symbols::exists(std::string_view name) { return renderer(name) != nullptr; }

std::string_view Symbols::filledVariantOr(std::string_view name) {
  // Map nodes never move, so the views handed out stay valid.
  static std::map<std::string, std::string, std::less<>> filled;
  auto it = filled.find(name);
  if (it == filled.end()) {
    std::string variant = std::string(name) + ".fill";
    it = filled.emplace(std::string(name), exists(variant) ? variant : std::string(name)).first;
  }
  return it->second;
}

QPixmap Symbols::pixmap(std::string_view name, int size, const QColor& color, qreal devicePixelRatio) {
  QSvgRenderer* svg = renderer(name);
  if (!svg || size <= 0) return {};
  const int side = qRound(size * devicePixelRatio);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg->render(&painter, QRectF(0, 0, side, side));
    // The art is drawn in black; keep its coverage and paint the colour through it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
  }
  QPixmap out = QPixmap::fromImage(std::move(image));
  out.setDevicePixelRatio(devicePixelRatio);
  return out;
}

}  // namespace brevanto
