#include "model/project/CaptureGeometry.h"

namespace brevanto {

namespace {

// A point or size pair: exactly two numbers.
std::pair<double, double> decodePair(const Json& j) {
  if (!j.is_array() || j.size() != 2) throw DecodingError::typeMismatch("an array of two numbers");
  auto v = decodeJson<std::vector<double>>(j);
  return {v[0], v[1]};
}

std::pair<double, double> decodePairAt(const Json& j, std::size_t index) {
  try {
    return decodePair(j[index]);
  } catch (JsonError& e) {
    e.prependIndex(index);
    throw;
  }
}

Json encodePair(double a, double b) { return Json::array({encodeReal(a), encodeReal(b)}); }

}  // namespace

CaptureGeometry::Rect CaptureGeometry::Rect::fromJson(const Json& j) {
  if (!j.is_array() || j.size() != 2) throw DecodingError::typeMismatch("an array of an origin and a size");
  auto [x, y] = decodePairAt(j, 0);
  auto [width, height] = decodePairAt(j, 1);
  return Rect{x, y, width, height};
}

Json CaptureGeometry::Rect::toJson() const {
  return Json::array({encodePair(x, y), encodePair(width, height)});
}

CaptureGeometry::Size CaptureGeometry::Size::fromJson(const Json& j) {
  auto [width, height] = decodePair(j);
  return Size{width, height};
}

Json CaptureGeometry::Size::toJson() const { return encodePair(width, height); }

CaptureGeometry CaptureGeometry::fromJson(const Json& j) {
  return CaptureGeometry{readRequired<Rect>(j, "screenRect"), readRequired<Size>(j, "videoSize")};
}

Json CaptureGeometry::toJson() const {
  Json j = Json::object();
  put(j, "screenRect", screenRect);
  put(j, "videoSize", videoSize);
  return j;
}

}  // namespace brevanto
