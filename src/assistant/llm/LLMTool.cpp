/*
 * Converts tool specs and tool calls to and from JSON and reads single arguments out of a call.
 * The arguments stay as text and are parsed anew on each read; text that is not a JSON object
 * counts as an empty one, so the readers return nothing instead of throwing. A malformed parameter
 * schema, by contrast, throws when the tool object is built.
 */
#include "assistant/llm/LLMTool.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "assistant/llm/LLMError.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// fromJson() and toJson() both go through this table, so a new member has to be listed here to
// survive a round trip.
const auto kSpecFields = std::tuple{
    field("name", &LLMToolSpec::name),
    field("description", &LLMToolSpec::description),
    field("parametersJSON", &LLMToolSpec::parametersJSON),
};

const auto kCallFields = std::tuple{
    field("id", &LLMToolCall::id),
    field("name", &LLMToolCall::name),
    field("argumentsJSON", &LLMToolCall::argumentsJSON),
};

// JSON text from a peer: nothing when it does not parse (or nests too deep).
std::optional<Json> parsed(std::string_view text) {
  try {
    return parseJson(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

Json LLMToolSpec::chatCompletionsTool() const {
  const auto parameters = parsed(parametersJSON);
  if (!parameters || !parameters->is_object())
    throw LLMError::notConfigured("Tool " + name + " has a malformed parameter schema.");
  // The schema goes in as the parsed object; passing parametersJSON itself would send it as a
  // quoted string.
  return Json{{"type", "function"},
              {"function", Json{{"name", name}, {"description", description}, {"parameters", *parameters}}}};
}

LLMToolSpec LLMToolSpec::fromJson(const Json& j) { return decodeFields<LLMToolSpec>(j, kSpecFields); }
Json LLMToolSpec::toJson() const { return encodeFields(*this, kSpecFields); }

Json LLMToolCall::arguments() const {
  auto value = parsed(argumentsJSON);
  if (!value || !value->is_object()) return Json::object();
  return std::move(*value);
}

std::optional<std::string> LLMToolCall::string(std::string_view key) const {
  // Kept in a local because the pointer from findKey() and the trimmed view both look into it; the
  // text is copied out before it goes away.
  const Json args = arguments();
  const Json* value = findKey(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto trimmed = trimWhitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::int64_t> LLMToolCall::integer(std::string_view key) const {
  const Json args = arguments();
  const Json* value = findKey(args, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer()) {
    // An unsigned value above the signed maximum would wrap to a negative number in the conversion
    // below.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double d = std::trunc(value->get<double>());
    // Outside what an integer holds (or not finite) there is no integer value.
    if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (!value->is_string()) return std::nullopt;
  // Line breaks are not trimmed here, so text that ends in one fails the digits check and gives
  // nothing.
  auto text = trimSpacesAndTabs(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a plus. A second sign, as in
  // "+-5", or a sign alone gives nothing.
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // Digits only, read as the magnitude so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // The digits must reach the end of the text: "12px" and "3.5" give nothing, although the JSON
  // number 3.5 gives 3.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  // "-9223372036854775808" has the magnitude kMax + 1, which cannot be held as a positive integer
  // and then negated, so the minimum is returned directly.
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

LLMToolCall LLMToolCall::fromJson(const Json& j) { return decodeFields<LLMToolCall>(j, kCallFields); }
Json LLMToolCall::toJson() const { return encodeFields(*this, kCallFields); }

}  // namespace brevanto
