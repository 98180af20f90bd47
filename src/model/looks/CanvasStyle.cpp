#include "model/looks/CanvasStyle.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

constexpr std::array<std::string_view, 5> kBackdropCases{"gradient", "solid", "image", "art", "none"};

}  // namespace

CanvasStyle::Backdrop CanvasStyle::Backdrop::fromJson(const Json& j) {
  requireObject(j);
  std::string_view found;
  int count = 0;
  for (auto name : kBackdropCases)
    if (j.contains(name)) {
      found = name;
      ++count;
    }
  if (count != 1) throw DecodingError::described("Invalid number of keys found, expected one.");
  const Json& inner = j.at(std::string(found));
  Backdrop b;
  try {
    requireObject(inner);
    if (found == "gradient") {
      b.value = Gradient{readRequired<GradientPreset>(inner, "_0")};
    } else if (found == "solid") {
      b.value = Solid{readRequired<double>(inner, "red"), readRequired<double>(inner, "green"), readRequired<double>(inner, "blue")};
    } else if (found == "image") {
      b.value = Image{readRequired<std::string>(inner, "path")};
    } else if (found == "art") {
      b.value = Art{readRequired<BackdropArt>(inner, "_0")};
    } else {
      b.value = None{};
    }
  } catch (JsonError& e) {
    e.prependKey(found);
    throw;
  }
  return b;
}

Json CanvasStyle::Backdrop::toJson() const {
  Json inner = Json::object();
  std::string_view name;
  if (auto g = std::get_if<Gradient>(&value)) {
    name = "gradient";
    put(inner, "_0", g->preset);
  } else if (auto s = std::get_if<Solid>(&value)) {
    name = "solid";
    put(inner, "red", s->red);
    put(inner, "green", s->green);
    put(inner, "blue", s->blue);
  } else if (auto i = std::get_if<Image>(&value)) {
    name = "image";
    put(inner, "path", i->path);
  } else if (auto a = std::get_if<Art>(&value)) {
    name = "art";
    put(inner, "_0", a->art);
  } else {
    name = "none";
  }
  Json j = Json::object();
  j[std::string(name)] = std::move(inner);
  return j;
}

CanvasStyle CanvasStyle::fromJson(const Json& j) {
  CanvasStyle c;
  c.backdrop = readRequired<Backdrop>(j, "backdrop");
  c.padding = readRequired<double>(j, "padding");
  c.cornerRadius = readRequired<double>(j, "cornerRadius");
  c.shadow = readRequired<bool>(j, "shadow");
  c.aspect = readRequired<Aspect>(j, "aspect");
  c.screenFit = readOptional<ScreenFit>(j, "screenFit");
  c.defaultLayout = readOptional<SegmentLayout>(j, "defaultLayout");
  c.defaultDesign = readOptional<LayoutDesign>(j, "defaultDesign");
  c.tallDesign = readOptional<LayoutDesign>(j, "tallDesign");
  return c;
}

Json CanvasStyle::toJson() const {
  Json j = Json::object();
  put(j, "backdrop", backdrop);
  put(j, "padding", padding);
  put(j, "cornerRadius", cornerRadius);
  put(j, "shadow", shadow);
  put(j, "aspect", aspect);
  putOptional(j, "screenFit", screenFit);
  putOptional(j, "defaultLayout", defaultLayout);
  putOptional(j, "defaultDesign", defaultDesign);
  putOptional(j, "tallDesign", tallDesign);
  return j;
}

std::string_view CanvasStyle::label(Aspect aspect) {
  switch (aspect) {
    case Aspect::source: return "Shape";
    case Aspect::wide: return "16:9";
    case Aspect::vertical: return "9:16";
    case Aspect::square: return "1:1";
    case Aspect::portrait: return "4:5";
  }
  return {};
}

CanvasStyle::Size CanvasStyle::renderSize(Size forSource) const {
  const double w = forSource.width, h = forSource.height;
  double r = 1.0;
  switch (aspect) {
    case Aspect::source: return forSource;
    case Aspect::wide: r = 16.0 / 9.0; break;
    case Aspect::vertical: r = 0.5625; break;
    case Aspect::square: r = 1.0; break;
    case Aspect::portrait: r = 0.8; break;
  }
  const double s = w / h;
  // std::round rounds halves away from zero.
  if (screenFit.value_or(ScreenFit::fit) == ScreenFit::fill) {
    if (s < r) return {w, std::round(w / r)};
    return {std::round(h * r), h};
  }
  if (r >= s) return {std::round(h * r), h};
  if (r < 1) return {std::round(h * r), h};
  return {w, std::round(w / r)};
}

CanvasStyle::Rect CanvasStyle::screenFrame(Size source, Size canvas) const {
  const double inset = backdrop.isNone() ? 0.0 : std::min(canvas.width, canvas.height) * padding;
  const double areaX = inset, areaY = inset;
  const double areaW = canvas.width - 2 * inset, areaH = canvas.height - 2 * inset;
  const double scale = std::min(areaW / source.width, areaH / source.height);
  const double width = source.width * scale, height = source.height * scale;
  return {areaX + areaW * 0.5 - width * 0.5, areaY + areaH * 0.5 - height * 0.5, width, height};
}

}  // namespace brevanto
