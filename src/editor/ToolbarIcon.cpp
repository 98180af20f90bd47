/*
 * Draws a toolbar symbol into a transparent frame of fixed size, so that buttons line up whatever
 * the symbol. pixmap() asks the design kit first, then the icon theme under the name from
 * themeName(), and shifts the result by verticalOffset(); icon() wraps that one picture.
 */
#include "editor/ToolbarIcon.h"

#include <array>
#include <utility>

#include <QPainter>

#include "design/Symbols.h"

namespace brevanto::ToolbarIcon {

double verticalOffset(std::string_view symbol) {
  if (symbol.starts_with("text.bubble")) return 1.5;
  if (symbol == "square.and.arrow.up") return -1.5;
  return 0;
}

std::string_view themeName(std::string_view symbol) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> names{{
      {"arrow.uturn.backward", "edit-undo-symbolic"},
      {"arrow.uturn.forward", "edit-redo-symbolic"},
      {"cylinder", "drive-harddisk-symbolic"},
      {"rectangle.3.group", "view-grid-symbolic"},
      {"clock.arrow.circlepath", "document-open-recent-symbolic"},
      {"list.bullet", "view-list-bullet-symbolic"},
      {"text.bubble", "chat-message-new-symbolic"},
      {"text.bubble.fill", "chat-message-new-symbolic"},
      {"wand.and.sparkles", "applications-graphics-symbolic"},
      {"rectangle.portrait.on.rectangle.portrait", "view-dual-symbolic"},
      {"square.and.arrow.up", "document-send-symbolic"},
      {"questionmark.circle", "help-about-symbolic"},
      {"sidebar.right", "sidebar-show-right-symbolic"},
      {"xmark", "window-close-symbolic"},
  }};
  for (const auto& [from, to] : names)
    if (from == symbol) return to;
  return {};
}

QPixmap pixmap(std::string_view symbol, const QColor& colour, qreal devicePixelRatio) {
  // The frame is stored in device pixels but painted in logical ones: at a ratio of 2 it holds 44
  // x 44 pixels and is still drawn on as 22 x 22.
  QPixmap frame(QSize(kFrame, kFrame) * devicePixelRatio);
  frame.setDevicePixelRatio(devicePixelRatio);
  frame.fill(Qt::transparent);
  QPixmap drawn = Symbols::pixmap(symbol, kSymbolSize, colour, devicePixelRatio);
  if (drawn.isNull())
    if (const std::string_view name = themeName(symbol); !name.empty())
      drawn = QIcon::fromTheme(QString::fromUtf8(name.data(), qsizetype(name.size())))
                  .pixmap(QSize(kSymbolSize, kSymbolSize), devicePixelRatio);
  // With no picture from either source the button gets an empty frame of the usual size.
  if (drawn.isNull()) return frame;
  QPainter painter(&frame);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // (22 - 15) / 2 = 3.5 on each side; a speech bubble's top then lies at 5 and the share arrow's
  // at 2, both inside the frame.
  const double edge = (kFrame - kSymbolSize) / 2.0;
  painter.drawPixmap(QRectF(edge, edge + verticalOffset(symbol), kSymbolSize, kSymbolSize), drawn,
                     QRectF(QPointF(0, 0), QSizeF(drawn.size())));
  return frame;
}

QIcon icon(std::string_view symbol, const QColor& colour, qreal devicePixelRatio) {
  return QIcon(pixmap(symbol, colour, devicePixelRatio));
}

}  // namespace brevanto::ToolbarIcon
