/*
 * Stores the canvas style and works out its geometry. Two tables describe the JSON, one for the
 * backdrop's cases and one for the style's fields. renderSize() picks the output canvas from the
 * source size, the aspect and the fit, and screenFrame() then places the source picture on a
 * canvas, inside the padding. Both expect a source with sides above zero, as they divide by them.
 */
#include "model/looks/CanvasStyle.h"

#include <algorithm>
#include <cmath>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

using Backdrop = CanvasStyle::Backdrop;

const auto kBackdropCases = std::tuple{
    jsonCase<Backdrop::Gradient>("gradient", std::tuple{field("_0", &Backdrop::Gradient::preset)}),
    jsonCase<Backdrop::Solid>("solid",
                              std::tuple{
                                  field("red", &Backdrop::Solid::red),
                                  field("green", &Backdrop::Solid::green),
                                  field("blue", &Backdrop::Solid::blue),
                              }),
    jsonCase<Backdrop::Image>("image", std::tuple{field("path", &Backdrop::Image::path)}),
    jsonCase<Backdrop::Art>("art", std::tuple{field("_0", &Backdrop::Art::art)}),
    jsonCase<Backdrop::None>("none"),
};

const auto kCanvasStyleFields = std::tuple{
    field("backdrop", &CanvasStyle::backdrop),
    field("padding", &CanvasStyle::padding),
    field("cornerRadius", &CanvasStyle::cornerRadius),
    field("shadow", &CanvasStyle::shadow),
    field("aspect", &CanvasStyle::aspect),
    field("screenFit", &CanvasStyle::screenFit),
    field("defaultLayout", &CanvasStyle::defaultLayout),
    field("defaultDesign", &CanvasStyle::defaultDesign),
    field("tallDesign", &CanvasStyle::tallDesign),
};

}  // namespace

Backdrop Backdrop::fromJson(const Json& j) {
  return Backdrop{decodeCases<decltype(Backdrop::value)>(j, kBackdropCases)};
}
Json Backdrop::toJson() const { return encodeCases(value, kBackdropCases); }

CanvasStyle CanvasStyle::fromJson(const Json& j) { return decodeFields<CanvasStyle>(j, kCanvasStyleFields); }
Json CanvasStyle::toJson() const { return encodeFields(*this, kCanvasStyleFields); }
void CanvasStyle::writeJson(JsonWriter& out) const { writeFields(out, *this, kCanvasStyleFields); }

std::string_view CanvasStyle::label(Aspect aspect) {
  switch (aspect) {
    case Aspect::source:
      return "Shape";
    case Aspect::wide:
      return "16:9";
    case Aspect::vertical:
      return "9:16";
    case Aspect::square:
      return "1:1";
    case Aspect::portrait:
      return "4:5";
  }
  return {};
}

CanvasStyle::Size CanvasStyle::renderSize(Size forSource) const {
  const double w = forSource.width, h = forSource.height;
  double r = 1.0;
  switch (aspect) {
    case Aspect::source:
      // The source's own shape needs no ratio, so it returns unrounded and whatever the fit is.
      return forSource;
    case Aspect::wide:
      r = 16.0 / 9.0;
      break;
    case Aspect::vertical:
      r = 0.5625;
      break;
    case Aspect::square:
      r = 1.0;
      break;
    case Aspect::portrait:
      r = 0.8;
      break;
  }
  const double s = w / h;
  // std::round rounds halves away from zero.
  if (screenFit.value_or(ScreenFit::fit) == ScreenFit::fill) {
    // Fill keeps the canvas inside the source, so the side that is too long gets cut. A 1920x1080
    // source at 9:16 keeps its height and becomes 608x1080, 607.5 rounding up.
    if (s < r) return {w, std::round(w / r)};
    return {std::round(h * r), h};
  }
  // Fit with a canvas at least as wide in shape as the source keeps the height and adds width:
  // 1080x1920 at 16:9 gives 3413x1920.
  if (r >= s) return {std::round(h * r), h};
  // For an upright canvas under a wider source, the height is kept as well. Keeping the width
  // would make 1920x1080 at 9:16 grow to 1920x3413; this way it stays at 608x1080.
  if (r < 1) return {std::round(h * r), h};
  // Left for square and wide canvases under a wider source, which gain height: 1920x1080 at 1:1
  // gives 1920x1920.
  return {w, std::round(w / r)};
}

CanvasStyle::Rect CanvasStyle::screenFrame(Size source, Size canvas) const {
  // Padding is a share of the canvas's shorter side, equal on all four edges, and is ignored
  // without a backdrop. It has to stay below 0.5 for the area to keep a positive size.
  const double inset = backdrop.isNone() ? 0.0 : std::min(canvas.width, canvas.height) * padding;
  const double areaX = inset, areaY = inset;
  const double areaW = canvas.width - 2 * inset, areaH = canvas.height - 2 * inset;
  // The smaller ratio shows the whole picture without distortion. On a 1920x1080 canvas with
  // padding 0.1 the inset is 108 and the area 1704x864, so a 1920x1080 source scales by 0.8 to
  // 1536x864, centred at x 192, y 108.
  const double scale = std::min(areaW / source.width, areaH / source.height);
  const double width = source.width * scale, height = source.height * scale;
  return {areaX + areaW * 0.5 - width * 0.5, areaY + areaH * 0.5 - height * 0.5, width, height};
}

}  // namespace brevanto
