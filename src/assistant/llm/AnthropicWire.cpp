/*
 * Translates between the program's chat messages and the JSON of Anthropic's Messages interface,
 * in both directions. Going out, the history becomes system blocks plus messages in which
 * neighbours of the same role are merged, with tools and cache markers added. Coming back, the
 * accumulator takes a stream's events one by one, in order: it returns text at once but keeps tool
 * calls, usage and a refusal to be read when the stream is over. Incoming fields are read through
 * helpers that give null for a missing key or a wrong type, so an incomplete event is passed over,
 * while an error event throws.
 */
#include "assistant/llm/AnthropicWire.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QByteArray>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/StreamedAnswer.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

const Json& cacheMarker() {
  static const Json marker{{"type", "ephemeral"}};
  return marker;
}

Json textBlock(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

// fromRawData wraps the image's bytes without copying them; that holds because the encoding
// finishes within the same expression.
Json imageBlock(const std::string& image) {
  const QByteArray base64 = QByteArray::fromRawData(image.data(), static_cast<qsizetype>(image.size())).toBase64();
  return Json{{"type", "image"},
              {"source", Json{{"type", "base64"},
                              {"media_type", std::string(LLMMessage::mediaType(image))},
                              {"data", std::string(base64.constData(), static_cast<std::size_t>(base64.size()))}}}};
}

// A tool's input must be an object on the wire, so stored arguments that do not parse to one, such
// as an empty text or [1], are sent as {}.
Json argumentsObject(const std::string& text) {
  if (auto parsed = streamed::object(text)) return std::move(*parsed);
  return Json::object();
}

// The result points into the given object and is good only while that object lives unchanged.
const std::string* stringAt(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

const Json* objectAt(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

}  // namespace

Json AnthropicWire::body(const std::vector<LLMMessage>& messages, const std::string& model,
                         const std::vector<LLMToolSpec>& tools, std::int64_t maxTokens) {
  auto [system, wire] = convert(messages);
  Json out{{"model", model},
           {"max_tokens", maxTokens},
           {"stream", true},
           {"messages", std::move(wire)},
           {"cache_control", cacheMarker()}};
  if (!system.empty()) out["system"] = std::move(system);
  // tool_choice belongs with a tool list, so both are left out when there are no tools.
  if (!tools.empty()) {
    Json entries = Json::array();
    for (const auto& spec : tools) entries.push_back(tool(spec));
    // A cache marker covers the prompt up to and including its block, so marking the last tool
    // covers the whole list.
    entries.back()["cache_control"] = cacheMarker();
    out["tools"] = std::move(entries);
    out["tool_choice"] = Json{{"type", "auto"}};
  }
  return out;
}

// Gives the system blocks first, the messages second. System "S", user "a", system "b", user "c"
// becomes the system block S and a single user message with the three blocks a, [b] and c.
std::pair<Json, Json> AnthropicWire::convert(const std::vector<LLMMessage>& messages) {
  Json system = Json::array();
  Json out = Json::array();
  bool started = false;
  for (const auto& message : messages) {
    Json blocks = Json::array();
    switch (message.role) {
      case LLMRole::system:
        if (message.content.empty()) continue;
        // Only a system message before the conversation is the system prompt; a
        // later one travels as the person's bracketed text.
        if (!started)
          system.push_back(textBlock(message.content));
        else
          appendBlocks(Json::array({textBlock("[" + message.content + "]")}), "user", out);
        // Continues the loop rather than leaving the switch, so started stays false and several
        // leading system messages all join the system prompt.
        continue;
      case LLMRole::user:
        if (!message.content.empty()) blocks.push_back(textBlock(message.content));
        for (const auto& image : message.images) blocks.push_back(imageBlock(image));
        appendBlocks(std::move(blocks), "user", out);
        break;
      case LLMRole::assistant:
        if (!message.content.empty()) blocks.push_back(textBlock(message.content));
        // Calls follow the turn's text as further blocks of the same assistant message.
        for (const auto& call : message.toolCalls)
          blocks.push_back(Json{{"type", "tool_use"},
                                {"id", call.id},
                                {"name", call.name},
                                {"input", argumentsObject(call.argumentsJSON)}});
        appendBlocks(std::move(blocks), "assistant", out);
        break;
      // Results travel as user blocks. Those of several calls in one turn merge into one user
      // message, as the interface expects them together right after the calls.
      case LLMRole::tool: {
        Json content;
        if (message.images.empty()) {
          content = message.content;
        } else {
          content = Json::array({textBlock(message.content)});
          for (const auto& image : message.images) content.push_back(imageBlock(image));
        }
        blocks.push_back(Json{{"type", "tool_result"},
                              {"tool_use_id", message.toolCallID.value_or("")},
                              {"content", std::move(content)}});
        appendBlocks(std::move(blocks), "user", out);
        break;
      }
    }
    started = true;
  }
  // Marked after the loop, since only then is it known which system block is the last.
  if (!system.empty()) system.back()["cache_control"] = cacheMarker();
  return {std::move(system), std::move(out)};
}

// Adds the blocks to the last message if it has the same role and its content is a list of
// objects; otherwise starts a new message. Empty input adds nothing, so a message with neither
// text nor images leaves no empty entry.
void AnthropicWire::appendBlocks(Json blocks, std::string_view role, Json& messages) {
  if (blocks.empty()) return;
  if (!messages.empty()) {
    Json& last = messages.back();
    const std::string* lastRole = stringAt(last, "role");
    // contains comes first because operator[] on a non-const object would insert a missing key.
    Json* content = last.is_object() && last.contains("content") ? &last["content"] : nullptr;
    if (lastRole != nullptr && *lastRole == role && content != nullptr && content->is_array() &&
        std::all_of(content->begin(), content->end(), [](const Json& b) { return b.is_object(); })) {
      for (auto& block : blocks) content->push_back(std::move(block));
      return;
    }
  }
  messages.push_back(Json{{"role", std::string(role)}, {"content", std::move(blocks)}});
}

// A schema that does not parse to an object throws instead of being dropped, so the tool is not
// offered without its parameters described.
Json AnthropicWire::tool(const LLMToolSpec& spec) {
  auto schema = streamed::object(spec.parametersJSON);
  if (!schema) throw LLMError::notConfigured("Tool " + spec.name + " has a malformed parameter schema.");
  return Json{{"name", spec.name}, {"description", spec.description}, {"input_schema", std::move(*schema)}};
}

// Looks for the schema at json_schema.schema in the options; without one the result is the bare
// instruction to answer in JSON.
std::string AnthropicWire::jsonInstruction(const Json& options) {
  std::string out(kJsonOnly);
  const Json* format = options.is_object() ? objectAt(options, "json_schema") : nullptr;
  const Json* schema = format != nullptr ? findKey(*format, "schema") : nullptr;
  if (schema != nullptr && (schema->is_object() || schema->is_array())) {
    // The schema is written to a string of its own first, so a failure, such as text that is not
    // UTF-8, leaves the instruction unchanged.
    try {
      // Keys come out sorted: the objects keep them in order.
      const std::string written = schema->dump(-1, ' ', false, Json::error_handler_t::strict);
      out += "\n" + std::string(kSchemaFollows) + "\n" + written;
    } catch (const Json::exception&) {
      // A schema that cannot be written is left out; the instruction still holds.
    }
  }
  return out;
}

// An answer of ```json, a line with {"a":1} and a closing ``` gives {"a":1}. Text not fenced at
// both ends is only trimmed.
std::string AnthropicWire::stripCodeFence(std::string_view answer) {
  std::string_view text = trimWhitespace(answer);
  constexpr std::string_view kFence = "```";
  // Two separate fences need at least six characters. In a run of four or five backticks the ends
  // would overlap, and size() - 6 below would wrap around.
  if (text.size() <= 5 || !text.starts_with(kFence) || !text.ends_with(kFence)) return std::string(text);
  text = text.substr(3, text.size() - 6);
  if (const auto lineFeed = text.find('\n'); lineFeed != std::string_view::npos) {
    const auto first = text.substr(0, lineFeed);
    // The fence's language tag (maybe empty); a line with a space or a brace is content.
    if (first.find(' ') == std::string_view::npos && first.find('{') == std::string_view::npos)
      text.remove_prefix(lineFeed + 1);
  }
  return std::string(trimWhitespace(text));
}

// Accepts any JSON number, cutting fractions towards zero: 12.9 gives 12. Null, other types and
// values outside 64 signed bits give none.
std::optional<std::int64_t> AnthropicWire::integer(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    // A larger unsigned value would turn negative in the cast.
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  // The limits are -2^63, which fits, and 2^63, which does not, hence < below and >= above.
  // Casting a double out of range is undefined, so the check must come before the cast.
  const double d = std::trunc(value->get<double>());
  // Outside what an integer holds there is no integer value.
  if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// Counts in the stream are running totals, so a new value replaces the old and a missing one keeps
// it. Input 100 and output 1, then output 40, give a total of 140. Cached tokens are not part of
// input_tokens, so they are added to the total separately.
Usage AnthropicWire::mergeUsage(const Json& usage, const std::optional<Usage>& previous) {
  Usage out = previous.value_or(Usage{});
  const auto read = [&](std::string_view key, std::int64_t& field) {
    if (auto value = integer(findKey(usage, key))) field = *value;
  };
  read("input_tokens", out.promptTokens);
  read("output_tokens", out.completionTokens);
  read("cache_read_input_tokens", out.cacheReadTokens);
  read("cache_creation_input_tokens", out.cacheWriteTokens);
  out.totalTokens = out.promptTokens + out.cacheReadTokens + out.cacheWriteTokens + out.completionTokens;
  return out;
}

// Returns a value only for a non-empty piece of answer text; other events just change the state or
// are ignored.
std::optional<std::string> AnthropicStreamAccumulator::consume(const Json& event) {
  const std::string* type = stringAt(event, "type");
  if (type == nullptr) return std::nullopt;
  if (*type == "message_start") {
    if (const Json* message = objectAt(event, "message"))
      if (const Json* usage = objectAt(*message, "usage")) usage_ = AnthropicWire::mergeUsage(*usage, usage_);
    return std::nullopt;
  }
  if (*type == "content_block_start") {
    const auto index = AnthropicWire::integer(findKey(event, "index"));
    const Json* block = objectAt(event, "content_block");
    if (!index || block == nullptr) return std::nullopt;
    const std::string* kind = stringAt(*block, "type");
    if (kind == nullptr || *kind != "tool_use") return std::nullopt;
    const std::string* id = stringAt(*block, "id");
    const std::string* name = stringAt(*block, "name");
    partials_[*index] = Partial{id ? *id : "", name ? *name : "", ""};
    // The count only grows: bytes of a block that is later replaced stay in it.
    received_ += (id ? id->size() : 0) + (name ? name->size() : 0);
    // A block started again under its index replaces the first; it is one call.
    if (std::find(order_.begin(), order_.end(), *index) == order_.end()) order_.push_back(*index);
    return std::nullopt;
  }
  if (*type == "content_block_delta") {
    const auto index = AnthropicWire::integer(findKey(event, "index"));
    const Json* delta = objectAt(event, "delta");
    if (!index || delta == nullptr) return std::nullopt;
    const std::string* kind = stringAt(*delta, "type");
    if (kind == nullptr) return std::nullopt;
    if (*kind == "text_delta") {
      const std::string* text = stringAt(*delta, "text");
      if (text == nullptr || text->empty()) return std::nullopt;
      return *text;
    }
    // Fragments are pieces of one JSON text and need not parse alone, so they are joined in
    // arrival order. Fragments for an index with no started tool call are dropped.
    if (*kind == "input_json_delta") {
      const std::string* fragment = stringAt(*delta, "partial_json");
      const auto partial = partials_.find(*index);
      if (fragment != nullptr && partial != partials_.end()) {
        partial->second.json += *fragment;
        received_ += fragment->size();
      }
    }
    return std::nullopt;
  }
  if (*type == "message_delta") {
    if (const Json* usage = objectAt(event, "usage")) usage_ = AnthropicWire::mergeUsage(*usage, usage_);
    const Json* delta = objectAt(event, "delta");
    const std::string* reason = delta != nullptr ? stringAt(*delta, "stop_reason") : nullptr;
    // Recorded instead of thrown, so the rest of the stream can still be read; the usage of this
    // same event was merged above.
    if (reason != nullptr && *reason == "refusal") {
      std::string text = "The model declined this request";
      if (const Json* details = objectAt(*delta, "stop_details"))
        if (const std::string* category = stringAt(*details, "category")) text += " (" + *category + ")";
      refusal_ = text + ". Try rephrasing.";
    }
    return std::nullopt;
  }
  if (*type == "error") {
    const Json* error = objectAt(event, "error");
    const std::string* message = error != nullptr ? stringAt(*error, "message") : nullptr;
    // The status is 0 because the error came inside a stream, not as an HTTP status.
    throw LLMError::http(0, message != nullptr ? *message : std::string(kStreamError));
  }
  return std::nullopt;
}

// Calls come out in the order their blocks first started, not by index, and those without a name
// are skipped. A call without an id gets one from its index, such as toolu_2 for index 2, so its
// result can refer to it.
std::vector<LLMToolCall> AnthropicStreamAccumulator::finishedToolCalls() const {
  std::vector<LLMToolCall> out;
  for (const auto index : order_) {
    const auto partial = partials_.find(index);
    if (partial == partials_.end() || partial->second.name.empty()) continue;
    const auto& p = partial->second;
    // A tool called without arguments may stream no fragments; it gets {} so that the arguments
    // are still valid JSON. Other text is passed on unparsed.
    const auto arguments = trimWhitespace(p.json);
    out.push_back({p.id.empty() ? "toolu_" + std::to_string(index) : p.id, p.name,
                   arguments.empty() ? std::string("{}") : std::string(arguments)});
  }
  return out;
}

}  // namespace brevanto
