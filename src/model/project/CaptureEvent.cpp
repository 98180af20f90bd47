#include "model/project/CaptureEvent.h"

#include <tuple>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "model/project/ProjectBundle.h"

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

std::vector<double> readRecordingMarkers(const std::filesystem::path& bundleFolder) {
  std::vector<double> markers;
  std::string text;
  try {
    text = readFile(bundleFolder / ProjectBundle::eventsFile);
  } catch (const std::exception&) {
    return markers;
  }
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + from, end - from);
    from = end + 1;
    // Most lines are pointer events: only the ones that can be markers are decoded.
    if (line.find("marker") == std::string_view::npos) continue;
    try {
      const CaptureEvent event = CaptureEvent::fromJson(parseJson(line));
      if (event.kind == CaptureEvent::Kind::marker) markers.push_back(event.t * 1000);
    } catch (const std::exception&) {
      // A damaged line (the cut-off end of a take) is skipped.
    }
  }
  return markers;
}

}  // namespace brevanto
