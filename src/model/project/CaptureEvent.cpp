/*
 * Reads and writes lines of a take's event log. One field table serves the full JSON decode, the
 * encode and the streamed write, while a hand-written scanner reads flat pointer lines by eating
 * the text from the front. The scanner answers none at the first thing it does not expect, so a
 * caller can hand the same line to the full decode, as CursorTrack::parse does. Marker reading
 * walks the whole log file and decodes only lines that contain the marker word.
 */
#include "model/project/CaptureEvent.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

// A JSON number at the start of `text`, its length; 0 when none starts there.
// `integral` tells whether it has neither a fraction nor an exponent.
std::size_t jsonNumberLength(std::string_view text, bool& integral) {
  std::size_t i = 0;
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digit(i)) return 0;
  // A leading zero ends the integer part, as JSON's grammar asks. For "012" the length is 1, and
  // plainPointerLine then finds "1" where a comma must stand and gives up.
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  integral = true;
  if (i < text.size() && text[i] == '.') {
    integral = false;
    // The increment steps over the point; "1." has no digit after it and counts as no number at
    // all.
    if (!digit(++i)) return 0;
    while (digit(i)) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    integral = false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return 0;
    while (digit(i)) ++i;
  }
  return i;
}

// A number as the JSON library gives it: integers exactly (then as a double), the
// others rounded to the nearest double. None where that library might differ (out
// of range either way).
std::optional<double> plainNumber(std::string_view text, std::size_t& length) {
  bool integral = false;
  length = jsonNumberLength(text, integral);
  if (length == 0) return std::nullopt;
  const char* first = text.data();
  const char* last = first + length;
  if (integral) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(first, last, n);
    // A whole number beyond 64 bits, such as 9223372036854775808, ends here as none instead of
    // being rounded.
    if (error != std::errc() || end != last) return std::nullopt;
    return static_cast<double>(n);
  }
  double d = 0;
  const auto [end, error] = std::from_chars(first, last, d, std::chars_format::general);
  // An exponent too large for a double, such as 1e999, is refused here too.
  if (error != std::errc() || end != last || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<CaptureEvent> CaptureEvent::plainPointerLine(std::string_view line) {
  // The size test must come first: front() and back() need a character, and size() - 2 below must
  // not wrap around.
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') return std::nullopt;
  std::string_view rest = line.substr(1, line.size() - 2);
  CaptureEvent event;
  bool hasT = false, hasKind = false;
  while (!rest.empty()) {
    // "key":
    if (rest.front() != '"') return std::nullopt;
    const std::size_t keyEnd = rest.find('"', 1);
    // A colon must follow the closing quote directly, so a space there sends the line to the full
    // decode. An escaped quote inside a key cuts the key short, and the cut key then matches none
    // of the known names.
    if (keyEnd == std::string_view::npos || keyEnd + 1 >= rest.size() || rest[keyEnd + 1] != ':') return std::nullopt;
    const std::string_view key = rest.substr(1, keyEnd - 1);
    rest.remove_prefix(keyEnd + 2);
    std::size_t length = 0;
    if (key == "kind") {
      if (hasKind || rest.empty() || rest.front() != '"') return std::nullopt;
      const std::size_t end = rest.find('"', 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view word = rest.substr(1, end - 1);
      // The raw characters are compared, so a word spelt with an escape matches nothing and is
      // left to the full decode. So is "scroll", although isPointer counts it.
      if (word == "move")
        event.kind = Kind::move;
      else if (word == "drag")
        event.kind = Kind::drag;
      else if (word == "down")
        event.kind = Kind::down;
      else if (word == "up")
        event.kind = Kind::up;
      else
        return std::nullopt;
      hasKind = true;
      // Counts from the opening quote through the closing one: for "up" with its quotes, end is 3
      // and the length 4.
      length = end + 1;
    } else if (key == "button") {
      bool integral = false;
      length = jsonNumberLength(rest, integral);
      int button = 0;
      // The optional itself shows a repeated key: a second "button" finds it filled. A fraction or
      // exponent is refused even where the value would be whole, as in 1.0.
      if (event.button || length == 0 || !integral) return std::nullopt;
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + length, button);
      if (error != std::errc() || end != rest.data() + length) return std::nullopt;
      event.button = button;
    } else {
      std::optional<double>* slot = key == "x" ? &event.x : key == "y" ? &event.y : nullptr;
      // "t" has no slot and is tracked by hasT; any other key without a slot is unknown. A
      // repeated key is refused as well.
      if (key == "t" ? hasT : (slot == nullptr || slot->has_value())) return std::nullopt;
      const auto number = plainNumber(rest, length);
      if (!number) return std::nullopt;
      if (slot != nullptr) {
        *slot = *number;
      } else {
        event.t = *number;
        hasT = true;
      }
    }
    rest.remove_prefix(length);
    if (rest.empty()) break;
    // A comma with nothing after it is refused here; otherwise removing it would leave an empty
    // rest and the loop would end as if the line were complete.
    if (rest.front() != ',' || rest.size() == 1) return std::nullopt;
    rest.remove_prefix(1);
  }
  // "x" and "y" may be absent: the event is still returned, and CursorTrack leaves it out of the
  // path.
  if (!hasT || !hasKind) return std::nullopt;
  return event;
}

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
  // The spare bytes let up to eight slashes be escaped without growing the string.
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
    // Moves on before any skip below, so every pass advances. For a last line without a line feed
    // this lands past the end and stops the loop.
    from = end + 1;
    // Most lines are pointer events: only the ones that can be markers are decoded.
    if (line.find("marker") == std::string_view::npos) continue;
    try {
      const CaptureEvent event = CaptureEvent::fromJson(parseJson(line));
      // The word may also stand in another field, such as a note, so the decoded kind decides.
      // Seconds become milliseconds: 2.5 gives 2500.
      if (event.kind == CaptureEvent::Kind::marker) markers.push_back(event.t * 1000);
    } catch (const std::exception&) {
      // A damaged line (the cut-off end of a take) is skipped.
    }
  }
  return markers;
}

}  // namespace brevanto
