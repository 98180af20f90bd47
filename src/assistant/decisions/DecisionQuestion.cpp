/*
 * Turns typed questions into the JSON objects a request carries, and the returned JSON objects
 * into DecisionAnswer values. The factories fill just the fields their kind uses, and payload
 * branches on that kind. Reading back goes by the answer's own "type" text, since fromJson isn't
 * given the question. Both directions are pure functions of their input, with no shared state.
 */
#include "assistant/decisions/DecisionQuestion.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/Json.h"

namespace brevanto {

DecisionQuestion DecisionQuestion::noul(std::string instructions) {
  return {Kind::noul, std::move(instructions), {}, {}};
}

DecisionQuestion DecisionQuestion::choice(std::string instructions,
                                          std::vector<std::pair<std::string, std::string>> options) {
  return {Kind::choice, std::move(instructions), std::move(options), {}};
}

DecisionQuestion DecisionQuestion::score(std::string instructions, std::vector<std::string> criteria) {
  return {Kind::score, std::move(instructions), {}, std::move(criteria)};
}

DecisionQuestion DecisionQuestion::box(std::string instructions) {
  return {Kind::box, std::move(instructions), {}, {}};
}

// Returns the first key that comes up a second time, so keys a, b, a give "a". A caller has to ask
// this before payload, which writes the options into an object where a later meaning replaces an
// earlier one under the same key.
std::optional<std::string> DecisionQuestion::repeatedOption() const {
  std::set<std::string> seen;
  for (const auto& [key, meaning] : options)
    if (!seen.insert(key).second) return key;
  return std::nullopt;
}

Json DecisionQuestion::payload() const {
  Json out = Json::object();
  out["instructions"] = instructions;
  switch (kind) {
    case Kind::noul:
      out["type"] = "noul";
      break;
    case Kind::choice: {
      out["type"] = "choice";
      Json criteriaObject = Json::object();
      for (const auto& [key, meaning] : options) criteriaObject[key] = meaning;
      out["criteria"] = std::move(criteriaObject);
      break;
    }
    case Kind::score:
      out["type"] = "score";
      // Sent as a list, so a criterion is known by its position and the order of the vector
      // matters.
      out["criteria"] = criteria;
      break;
    case Kind::box:
      out["type"] = "box";
      break;
  }
  return out;
}

namespace {

// A key that is absent, null or holds text gives nothing, so callers can tell a missing number
// from a real 0.
std::optional<double> number(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

std::optional<DecisionAnswer> DecisionAnswer::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  DecisionAnswer answer;
  // An entry that isn't a number is skipped without failing the whole answer.
  if (const auto it = j.find("probabilities"); it != j.end() && it->is_object())
    for (const auto& [key, value] : it->items())
      if (value.is_number()) answer.probabilities[key] = value.get<double>();
  answer.confidence = number(j, "confidence");
  const auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return std::nullopt;
  const std::string kind = type->get<std::string>();
  if (kind == "noul") {
    const auto v = number(j, "noul");
    if (!v) return std::nullopt;
    answer.value = *v;
    // Both sides are derived from the one number, replacing any probabilities read above: 0.8
    // gives true 0.8 and false 0.2.
    answer.probabilities = {{"true", *v}, {"false", 1 - *v}};
    answer.confidence.reset();
    return answer;
  }
  if (kind == "choice") {
    const auto c = j.find("choice");
    if (c == j.end() || !c->is_string()) return std::nullopt;
    answer.choice = c->get<std::string>();
    // The value is the chosen option's own probability, then the stated confidence, then 0 when
    // neither was sent.
    if (const auto p = answer.probabilities.find(*answer.choice); p != answer.probabilities.end())
      answer.value = p->second;
    else
      answer.value = answer.confidence.value_or(0);
    return answer;
  }
  if (kind == "score") {
    const auto s = number(j, "score");
    if (!s) return std::nullopt;
    answer.value = *s;
    return answer;
  }
  if (kind == "box") {
    const auto b = j.find("box");
    if (b == j.end() || !b->is_object()) return std::nullopt;
    const auto top = number(*b, "top"), bottom = number(*b, "bottom");
    const auto left = number(*b, "left"), right = number(*b, "right");
    if (!top || !bottom || !left || !right) return std::nullopt;
    // The edges may come in either order: left 0.7 and right 0.2 give x 0.2 and width 0.5, so
    // width and height don't go negative.
    answer.box = DecisionBox{std::min(*left, *right), std::min(*top, *bottom), std::abs(*right - *left),
                             std::abs(*bottom - *top)};
    answer.value = answer.confidence.value_or(0);
    answer.probabilities.clear();
    return answer;
  }
  return std::nullopt;
}

}  // namespace brevanto
