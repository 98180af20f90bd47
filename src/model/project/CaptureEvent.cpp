#include "model/project/CaptureEvent.h"

#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

using E = CaptureEvent;
const auto kFields = std::tuple{
    field("t", &E::t),           field("kind", &E::kind),     field("x", &E::x),         field("y", &E::y),
    field("button", &E::button), field("dx", &E::dx),         field("dy", &E::dy),       field("cursor", &E::cursor),
    field("hotX", &E::hotX),     field("hotY", &E::hotY),     field("width", &E::width), field("height", &E::height),
    field("note", &E::note),
};

}  // namespace

CaptureEvent CaptureEvent::fromJson(const Json& j) { return decodeFields<CaptureEvent>(j, kFields); }
Json CaptureEvent::toJson() const { return encodeFields(*this, kFields); }

bool CaptureEvent::isPointer() const {
  return kind == Kind::move || kind == Kind::drag || kind == Kind::down || kind == Kind::up || kind == Kind::scroll;
}

}  // namespace brevanto
