#pragma once
// Thread: main. The one look of every symbol button in the editor's toolbar: the
// symbol drawn 15 pixels high in a 22 × 22 frame, centred, with the speech bubbles
// moved down and the share arrow moved up by 1.5 pixels so that they sit level
// with the others. The design kit's symbol is drawn; a symbol it lacks comes from
// the desktop's icon theme under its Adwaita name.

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace brevanto {

namespace ToolbarIcon {

inline constexpr int kFrame = 22;
inline constexpr int kSymbolSize = 15;

// Down is positive: 1.5 for the "text.bubble" symbols, −1.5 for exactly
// "square.and.arrow.up", else 0.
double verticalOffset(std::string_view symbol);
// The icon theme's name for a symbol; empty when it has none.
std::string_view themeName(std::string_view symbol);

QPixmap pixmap(std::string_view symbol, const QColor& colour, qreal devicePixelRatio = 1);
QIcon icon(std::string_view symbol, const QColor& colour, qreal devicePixelRatio = 1);

}  // namespace ToolbarIcon

}  // namespace brevanto
