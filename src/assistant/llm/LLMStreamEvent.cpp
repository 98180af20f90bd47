/*
 * Rebuilds whole tool calls from the fragments in chat-completions chunks and does the sums on
 * token usage. ingest() files each fragment in a map, under the index the server gave or a
 * negative key made up here, and notes the order in which keys first appear. calls() walks that
 * order and changes nothing, so it can be asked between chunks. Ids and names replace what was
 * there while argument text is appended, so chunks must be fed in the order they arrived.
 */
#include "assistant/llm/LLMStreamEvent.h"

#include <cmath>
#include <limits>

#include "foundation/Json.h"

namespace brevanto {

namespace {

const Json* objectAt(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

const std::string* nonEmptyText(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return nullptr;
  return &value->get_ref<const std::string&>();
}

// A JSON number's integer value (truncated toward zero); nothing for anything else.
std::optional<std::int64_t> integerOf(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double d = std::trunc(value->get<double>());
  // The cast below is undefined for a value outside the integer's range. The upper bound is 2^63,
  // which a double holds exactly but the integer does not, hence >=; -2^63 itself fits and passes.
  if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

double Usage::cacheHitRate() const {
  // Added as doubles, so huge counts cannot overflow. The three counts are taken as separate parts
  // of the input: 100 prompt, 300 read and 100 written give 0.6. No input at all gives 0 instead
  // of a division by zero.
  const double sum = double(promptTokens) + double(cacheReadTokens) + double(cacheWriteTokens);
  return sum > 0 ? double(cacheReadTokens) / sum : 0;
}

Usage& Usage::operator+=(const Usage& other) {
  promptTokens += other.promptTokens;
  completionTokens += other.completionTokens;
  totalTokens += other.totalTokens;
  cacheReadTokens += other.cacheReadTokens;
  cacheWriteTokens += other.cacheWriteTokens;
  return *this;
}

void ToolCallAccumulator::ingest(const Json& chunk) {
  if (!chunk.is_object()) return;
  const Json* choices = findKey(chunk, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return;
  const Json& choice = (*choices)[0];
  const Json* delta = objectAt(choice, "delta");
  if (delta == nullptr) delta = objectAt(choice, "message");
  if (delta == nullptr) return;
  const Json* toolCalls = findKey(*delta, "tool_calls");
  if (toolCalls == nullptr || !toolCalls->is_array()) return;
  // Every element is checked before the first is folded in, so a list with one malformed entry
  // leaves the state untouched.
  for (const Json& element : *toolCalls)
    if (!element.is_object()) return;
  for (std::size_t position = 0; position < toolCalls->size(); ++position) {
    const Json& element = (*toolCalls)[position];
    const std::string* id = nonEmptyText(element, "id");
    std::int64_t index = 0;
    if (const auto given = integerOf(findKey(element, "index"))) {
      index = *given;
    } else {
      // No index (Gemini sends whole calls so): a fragment carrying an id other
      // than the current call's, or a second element of one list, is a new call.
      const auto current = partials_.find(unindexed_);
      const bool otherId =
          id != nullptr && current != partials_.end() && !current->second.id.empty() && current->second.id != *id;
      // Two calls without an index in one list: the first finds nothing under -1 and takes -1, the
      // second is at position 1 and takes -2. A later lone fragment without an id then continues
      // -2.
      if (current == partials_.end() || otherId || position > 0) unindexed_ = nextUnindexed_--;
      index = unindexed_;
    }
    auto [at, added] = partials_.try_emplace(index);
    if (added) order_.push_back(index);
    Partial& partial = at->second;
    if (id != nullptr) {
      partial.id = *id;
      received_ += id->size();
    }
    if (const Json* function = objectAt(element, "function")) {
      if (const std::string* name = nonEmptyText(*function, "name")) {
        partial.name = *name;
        received_ += name->size();
      }
      if (const Json* arguments = findKey(*function, "arguments"); arguments != nullptr && arguments->is_string()) {
        partial.arguments += arguments->get_ref<const std::string&>();
        received_ += arguments->get_ref<const std::string&>().size();
      }
    }
  }
}

std::vector<LLMToolCall> ToolCallAccumulator::calls() const {
  std::vector<LLMToolCall> out;
  std::size_t position = 0;
  for (const auto index : order_) {
    const Partial& partial = partials_.at(index);
    // The place counts nameless calls too, so a made-up id does not shift when an earlier call is
    // left out or gets its name later.
    const std::size_t at = position++;
    if (partial.name.empty()) continue;
    // A call without an id is named after its index, or its place when it had none.
    const std::int64_t number = index >= 0 ? index : static_cast<std::int64_t>(at);
    out.push_back(
        {partial.id.empty() ? "call_" + std::to_string(number) : partial.id, partial.name, partial.arguments});
  }
  return out;
}

}  // namespace brevanto
