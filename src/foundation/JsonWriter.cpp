#include "foundation/JsonWriter.h"

#include <charconv>
#include <cmath>

// The JSON library's own shortest round-trip form of a real, so that numbers come
// out exactly as its dump() writes them.
#include <nlohmann/detail/conversions/to_chars.hpp>

namespace brevanto {

namespace {

constexpr std::size_t kIndent = 2;

// Printable ASCII other than the quote and the backslash stands for itself.
bool needsEscaping(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7F || c == '"' || c == '\\') return true;
  }
  return false;
}

}  // namespace

JsonWriter::JsonWriter(Style style) : style_(style) {}

void JsonWriter::newline() {
  if (style_ != Style::pretty) return;
  out_ += '\n';
  out_.append(kIndent * open_.size(), ' ');
}

void JsonWriter::beginValue() {
  if (open_.empty() || !open_.back().array) return;  // an object's member began with its key
  if (open_.back().count++ > 0) out_ += ',';
  newline();
}

void JsonWriter::null() {
  beginValue();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  beginValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
  beginValue();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonWriter::real(double value) {
  if (!std::isfinite(value)) throw EncodingError::notFinite();
  constexpr double kExact = 9007199254740992.0;  // 2^53, as encodeReal
  if (value == std::floor(value) && std::fabs(value) <= kExact) return integer(static_cast<std::int64_t>(value));
  beginValue();
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonWriter::quoted(std::string_view text) {
  if (needsEscaping(text)) {
    out_ += dumpCompact(Json(text));  // escapes, and replaces ill-formed UTF-8, as dump() does
    return;
  }
  out_ += '"';
  out_ += text;
  out_ += '"';
}

void JsonWriter::string(std::string_view value) {
  beginValue();
  quoted(value);
}

void JsonWriter::tree(const Json& value) {
  beginValue();
  if (style_ == Style::compact) {
    out_ += dumpCompact(value);
    return;
  }
  const std::string text = dumpPretty(value);
  const std::string indent(kIndent * open_.size(), ' ');
  std::size_t from = 0;
  // Strings hold no raw line breaks, so every one is a line of the tree.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out_.append(text, from, at + 1 - from);
    out_ += indent;
    from = at + 1;
  }
  out_.append(text, from);
}

void JsonWriter::beginObject() {
  beginValue();
  out_ += '{';
  open_.push_back(Open{false, 0});
}

void JsonWriter::key(std::string_view key) {
  if (open_.back().count++ > 0) out_ += ',';
  newline();
  quoted(key);
  out_ += style_ == Style::pretty ? ": " : ":";
}

void JsonWriter::endObject() {
  const Open closed = open_.back();
  open_.pop_back();
  if (closed.count > 0) newline();
  out_ += '}';
}

void JsonWriter::beginArray() {
  beginValue();
  out_ += '[';
  open_.push_back(Open{true, 0});
}

void JsonWriter::endArray() {
  const Open closed = open_.back();
  open_.pop_back();
  if (closed.count > 0) newline();
  out_ += ']';
}

std::string JsonWriter::take() {
  open_.clear();
  return std::exchange(out_, {});
}

}  // namespace brevanto
