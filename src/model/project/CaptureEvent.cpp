#include "model/project/CaptureEvent.h"

#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

using E = CaptureEvent;
const auto kFields = std::tuple{
    field("t", &E::t),           field("kind", &E::kind), field("x", &E::x),         field("y", &E::y),
    field("button", &E::button), field("dx", &E::dx),     field("dy", &E::dy),       field("cursor", &E::cursor),
    field("hotX", &E::hotX),     field("hotY", &E::hotY), field("width", &E::width), field("height", &E::height),
    field("note", &E::note),
};

}  // namespace

CaptureEvent CaptureEvent::fromJson(const Json& j) { return decodeFields<CaptureEvent>(j, kFields); }
Json CaptureEvent::toJson() const { return encodeFields(*this, kFields); }

void CaptureEvent::writeJson(JsonWriter& out) const { writeFields(out, *this, kFields); }

std::string CaptureEvent::line() const {
  JsonWriter writer(JsonWriter::Style::compact);
  writeJson(writer);
  const std::string text = writer.take();
  // Other readers of the log expect a slash escaped; "/" can only stand inside a
  // string here, so every one is escaped.
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

bool CaptureEvent::isPointer() const {
  return kind == Kind::move || kind == Kind::drag || kind == Kind::down || kind == Kind::up || kind == Kind::scroll;
}

}  // namespace brevanto
