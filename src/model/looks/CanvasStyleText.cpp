// The textual descriptions of a canvas style that key the drawings made from it.
#include <fmt/format.h>

#include "foundation/Json.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

namespace {

// Exact text of a real: the shortest form that reads back as the same value.
std::string real(double v) { return fmt::format("{}", v); }

// A record's JSON text, or its cause when it cannot be written.
template <class T>
std::string recordText(const T& value) {
  try {
    return dumpCompact(value.toJson());
  } catch (const Error& e) {
    return std::string("unwritable: ") + e.what();
  }
}

}  // namespace

std::string CanvasStyle::Backdrop::description() const {
  if (auto g = std::get_if<Gradient>(&value)) return fmt::format("gradient({})", toText(g->preset));
  if (auto s = std::get_if<Solid>(&value))
    return fmt::format("solid(red: {}, green: {}, blue: {})", real(s->red), real(s->green), real(s->blue));
  if (auto i = std::get_if<Image>(&value)) return fmt::format("image(path: {:?})", i->path);
  if (auto a = std::get_if<Art>(&value)) return fmt::format("art({})", toText(a->art));
  return "none";
}

std::string CanvasStyle::description() const {
  auto optionalText = [](const auto& v, auto text) { return v ? text(*v) : std::string("nil"); };
  return fmt::format(
      "CanvasStyle(backdrop: {}, padding: {}, cornerRadius: {}, shadow: {}, aspect: {}, screenFit: {}, "
      "defaultLayout: {}, defaultDesign: {}, tallDesign: {})",
      backdrop.description(), real(padding), real(cornerRadius), shadow, toText(aspect),
      optionalText(screenFit, [](ScreenFit f) { return std::string(toText(f)); }),
      optionalText(defaultLayout, [](SegmentLayout l) { return std::string(toText(l)); }),
      optionalText(defaultDesign, [](const LayoutDesign& d) { return recordText(d); }),
      optionalText(tallDesign, [](const LayoutDesign& d) { return recordText(d); }));
}

}  // namespace brevanto
