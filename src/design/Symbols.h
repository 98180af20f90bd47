#pragma once
// Thread: main. The symbol images views show, by name ("lightbulb", "xmark" ...):
// SVG files kept with the design kit, drawn in one colour at any size. A filled
// variant is the name with ".fill"; where a symbol has none, the plain one stands in.

#include <string_view>

#include <QColor>
#include <QPixmap>

namespace brevanto {

namespace Symbols {

bool exists(std::string_view name);
// The symbol in a square of `size` logical pixels, tinted `color`, sharp at the
// device pixel ratio given; an empty pixmap for an unknown name.
QPixmap pixmap(std::string_view name, int size, const QColor& color, qreal devicePixelRatio = 1);
// The name of the filled variant when there is one, else the name itself.
std::string_view filledVariantOr(std::string_view name);

}  // namespace Symbols

}  // namespace brevanto
