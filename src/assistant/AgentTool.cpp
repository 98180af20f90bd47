/*
 * Holds the shared pieces of a tool call: its consent wording, its parameter schema, its results
 * as JSON and the reading of its arguments. A tool's parameters, properties and required names
 * describe the same thing, and declare() rebuilds them together, either from a given list or from
 * an existing schema through declareFromSchema(). The argument readers look a key up through
 * member() and return nothing, or an empty list, for a missing key or a value of the wrong type,
 * so callers need no type checks of their own.
 */
#include "assistant/AgentTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/Text.h"

namespace brevanto {

namespace {

// The pointer leads into `arguments` and lasts only as long as they do. A key that is present with
// a JSON null gives a pointer, not nullptr; the readers then reject it by its type.
const Json* member(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

// A number, or a boolean as 1 or 0.
std::optional<double> numberValue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. Numbers outside the signed
// 64-bit range give nothing rather than wrapping.
std::optional<std::int64_t> integerPart(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // The library counts unsigned numbers as integers too, so they are left for the next branch,
  // which checks the upper limit.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // The largest double below 2^63 and the smallest at -2^63 both convert exactly.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// The line is kept inside the function, which ignores the arguments and returns it for every call.
ToolConsent ToolConsent::always(std::vector<Reach> reaches, std::string line) {
  return {std::move(reaches), [line = std::move(line)](const Json&) { return std::optional<std::string>(line); }};
}

// The card sees the arguments of each call, so its line may depend on them or be absent.
ToolConsent ToolConsent::when(std::vector<Reach> reaches,
                              std::function<std::optional<std::string>(const Json& arguments)> card) {
  return {std::move(reaches), std::move(card)};
}

bool ToolConsent::has(Reach reach) const { return std::ranges::find(reaches, reach) != reaches.end(); }

// Each phrase must read on after "This " and carry no full stop, because asks() joins them into
// one sentence.
std::string_view ToolConsent::phrase(Reach reach) {
  switch (reach) {
    case Reach::publishes:
      return "puts a file where others can fetch it";
    case Reach::network:
      return "opens Brevanto to the network";
    case Reach::spends:
      return "costs you money";
    case Reach::memory:
      return "changes what Brevanto remembers about you";
    case Reach::settings:
      return "changes your settings";
    case Reach::keys:
      return "changes your stored keys or sign-ins";
    case Reach::voice:
      return "changes your voice";
    case Reach::files:
      return "changes your files outside the project";
  }
  return "changes something of yours";
}

std::string_view ToolConsent::word(Reach reach) {
  switch (reach) {
    case Reach::publishes:
      return "publishes";
    case Reach::network:
      return "network";
    case Reach::spends:
      return "spends";
    case Reach::memory:
      return "memory";
    case Reach::settings:
      return "settings";
    case Reach::keys:
      return "keys";
    case Reach::voice:
      return "voice";
    case Reach::files:
      return "files";
  }
  return "other";
}

std::optional<std::string> ToolConsent::asks(const Json& arguments) const {
  if (!declared()) return std::nullopt;
  if (card) return card(arguments);
  // Declared without a line of its own: every call asks, in the reaches' words.
  std::string line = "This ";
  // A comma goes between phrases and "and" before the last: spends, settings and voice give "This
  // costs you money, changes your settings and changes your voice."
  for (std::size_t i = 0; i < reaches.size(); ++i) {
    if (i > 0) line += i + 1 == reaches.size() ? " and " : ", ";
    line += phrase(reaches[i]);
  }
  return line + ".";
}

Json AgentTool::inputSchema() const {
  Json schema = {{"type", "object"}, {"properties", properties}};
  // Left out when empty, so a tool without required arguments has no such key in its schema.
  if (!required.empty()) schema["required"] = required;
  return schema;
}

// The new list decides for the names it declares; old required names survive only when it lacks
// them. With "project" and "action" required before, and a list of a required "path" and an
// optional "project", the result is "path", "action".
void AgentTool::declare(std::vector<ToolParameter> declared) {
  parameters = std::move(declared);
  properties = Json::object();
  std::vector<std::string> names;
  for (const auto& p : parameters) {
    properties[p.name] = p.schema();
    if (p.required) names.push_back(p.name);
  }
  // Required names that no parameter declares (a grouped tool's members decide
  // theirs) stay required.
  for (const auto& key : required)
    if (!parameter(key)) names.push_back(key);
  // Replaced only now, as the loop above still reads the old names.
  required = std::move(names);
}

// Does nothing once parameters exist, so a declared list is never overwritten by one read back
// from the schema.
void AgentTool::declareFromSchema() {
  if (!parameters.empty()) return;
  std::vector<ToolParameter> read;
  if (properties.is_object())
    for (const auto& [key, schema] : properties.items())
      read.push_back(ToolParameter::fromSchema(key, schema, std::ranges::find(required, key) != required.end()));
  // Saved because declare() rebuilds the names in the order of the properties. If those come as
  // "from", "to" while the tool was written with "to", "from", the loop below restores the latter.
  const std::vector<std::string> order = required;
  declare(std::move(read));
  // The required names keep the order they were written in.
  std::vector<std::string> kept;
  for (const auto& key : order)
    if (std::ranges::find(required, key) != required.end()) kept.push_back(key);
  required = std::move(kept);
}

// The pointer is into `parameters` and no longer holds once declare() replaces them.
const ToolParameter* AgentTool::parameter(std::string_view parameterName) const {
  for (const auto& p : parameters)
    if (p.name == parameterName) return &p;
  return nullptr;
}

// Takes milliseconds and shows seconds to one decimal: 1500 gives "frame at 1.5 s".
std::string ToolImage::frameLabel(double ms) {
  char text[64];
  std::snprintf(text, sizeof text, "frame at %.1f s", ms / 1000);
  return text;
}

ToolResult ToolResult::failure(std::string text) { return {false, std::move(text), std::nullopt, {}}; }

// The text item comes first and is there even when the text is empty. Image labels are not passed
// on here; imageList() has them.
Json ToolResult::mcpContent() const {
  Json items = Json::array();
  items.push_back({{"type", "text"}, {"text", text}});
  for (const auto& image : images)
    items.push_back({{"type", "image"}, {"data", base64(image.data)}, {"mimeType", image.mimeType}});
  return items;
}

Json ToolResult::imageList() const {
  Json list = Json::array();
  for (const auto& image : images)
    list.push_back({{"data", base64(image.data)}, {"mimeType", image.mimeType}, {"label", image.label}});
  return list;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become one 24-bit number, read as four 6-bit indexes, so "Man" gives "TWFu". The
    // step through unsigned char matters: a negative char would be sign-extended and spill into
    // the other bytes' bits.
    const auto n = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One or two bytes are left. Missing bits count as zero and missing characters become "=": "M"
    // gives "TQ==" and "Ma" gives "TWE=".
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

ToolCallContext ToolCallContext::person() { return {std::string(ToolCaller::person), false, false, std::nullopt}; }
ToolCallContext ToolCallContext::assistant() {
  return {std::string(ToolCaller::assistant), false, false, std::nullopt};
}
// The name the client gave goes behind the agent prefix, and `remote` is passed on as given.
ToolCallContext ToolCallContext::agent(std::string_view clientName, bool remote) {
  return {std::string(ToolCaller::agentPrefix) + std::string(clientName), true, remote, std::nullopt};
}

// A blank string counts as missing, and the text returned has no white space around it.
std::optional<std::string> stringArgument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = trimWhitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::int64_t> intArgument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  return value ? integerPart(*value) : std::nullopt;
}

// Accepts booleans as 1 or 0, which numberArgument() does not.
std::optional<double> doubleArgument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  return value ? numberValue(*value) : std::nullopt;
}

// The stricter reader: only real, finite numbers pass, so a caller can calculate with the result
// without testing for infinity.
std::optional<double> numberArgument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// Any number but 0 is true, so 2 counts as true, while the string "true" gives nothing.
std::optional<bool> boolArgument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (!value) return std::nullopt;
  if (const auto number = numberValue(*value)) return *number != 0;
  return std::nullopt;
}

// Elements that are not strings are skipped, so positions may shift against the original array.
// Strings are kept untrimmed, blank ones included.
std::vector<std::string> stringListArgument(const Json& arguments, std::string_view key) {
  std::vector<std::string> out;
  const Json* value = member(arguments, key);
  if (!value || !value->is_array()) return out;
  for (const auto& element : *value)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

// Elements are converted as in intArgument() and the unusable ones skipped: [1, "x", 2.7, true]
// gives 1, 2, 1.
std::vector<std::int64_t> intListArgument(const Json& arguments, std::string_view key) {
  std::vector<std::int64_t> out;
  const Json* value = member(arguments, key);
  if (!value || !value->is_array()) return out;
  for (const auto& element : *value)
    if (const auto n = integerPart(element)) out.push_back(*n);
  return out;
}

// Merges objects key by key at every depth; any other value in the patch replaces the old one
// whole, arrays included. {"a": {"x": 1, "y": 2}} patched with {"a": {"y": 3}} gives {"a": {"x":
// 1, "y": 3}}. A null in the patch is stored as null and does not remove the key.
Json mergeArguments(const Json& base, const Json& patch) {
  if (!base.is_object() || !patch.is_object()) return patch;
  Json out = base;
  for (const auto& [key, value] : patch.items()) {
    const auto it = out.find(key);
    out[key] = it == out.end() ? value : mergeArguments(*it, value);
  }
  return out;
}

Json stringProperty(std::string_view description, const std::vector<std::string>& allowedValues) {
  Json property = {{"type", "string"}, {"description", description}};
  // An empty list means any string will do, so no "enum" is written; an empty one would allow no
  // value at all.
  if (!allowedValues.empty()) property["enum"] = allowedValues;
  return property;
}

// Built on first use and kept until the program ends, so callers may hold on to the reference.
const Json& projectProperty() {
  static const Json property = {
      {"type", "string"},
      {"description",
       "The project: an absolute path to a .brevn, a name from list_projects, or \"latest\" (default)."}};
  return property;
}

const Json& atWordProperty() {
  static const Json property = {
      {"type", "string"},
      {"description",
       "Or start on a spoken word: \"zoom\", \"skill#2\" (its 2nd time) or a phrase. Kept as a word anchor, so it "
       "follows cuts, retakes and a retime to the take."}};
  return property;
}

}  // namespace brevanto
