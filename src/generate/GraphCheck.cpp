// The graph check: a flow's API graph against the node catalogue of the server that
// is to run it, class names and input names only.
#include <algorithm>
#include <charconv>
#include <set>

#include "generate/ComfyServer.h"

namespace brevanto {

namespace {

// Anything other than an optional sign and decimal digits gives 0, and so does a number too large
// for 64 bits. "abc" and "0" therefore have the same value, and nodeIDOrder has to separate them
// by their text.
long long nodeIDValue(const std::string& id) {
  std::string_view digits(id);
  bool negative = false;
  // std::from_chars accepts a leading minus but no plus, so the sign is taken off here and only a
  // minus is put back: "+7" is read as "7".
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  // Read with the sign, so that the lowest 64-bit value fits too.
  const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  long long value = 0;
  const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return 0;
  return value;
}

// Goes down entry, "input", group and returns the names found there. A level that is missing or
// not an object gives an empty list, so a class without an "optional" group simply has no optional
// names.
std::vector<std::string> keysAt(const Json& entry, std::string_view group) {
  std::vector<std::string> out;
  const Json* input = entry.is_object() ? findKey(entry, "input") : nullptr;
  const Json* names = input != nullptr && input->is_object() ? findKey(*input, group) : nullptr;
  if (names == nullptr || !names->is_object()) return out;
  for (auto it = names->begin(); it != names->end(); ++it) out.push_back(it.key());
  return out;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Orders by number, so "9" comes before "10", and an id before the ids nested under it. Ids with
// equal values, such as "7" and "07", fall through to the text comparison, which keeps the order
// strict as std::sort requires.
bool nodeIDOrder(const std::string& a, const std::string& b) {
  // Ids of nodes inside subgraphs read "outer:inner": compared part by part.
  std::size_t pa = 0, pb = 0;
  // The <= lets an empty part after a trailing colon still be read, as 0. In "9:" the second part
  // starts at 2, the string's size, where substr is still allowed.
  while (pa <= a.size() && pb <= b.size()) {
    const std::size_t ea = std::min(a.find(':', pa), a.size());
    const std::size_t eb = std::min(b.find(':', pb), b.size());
    const long long va = nodeIDValue(a.substr(pa, ea - pa));
    const long long vb = nodeIDValue(b.substr(pb, eb - pb));
    if (va != vb) return va < vb;
    const bool lastA = ea == a.size(), lastB = eb == b.size();
    if (lastA || lastB) {
      if (lastA != lastB) return lastA;  // "9" before "9:2"
      break;
    }
    pa = ea + 1;
    pb = eb + 1;
  }
  return a < b;
}

// An empty result means that no problem was found. A node that isn't a node or whose class is
// unknown gets one line and no input checks; others can get several.
std::vector<std::string> ComfyServer::graphProblems(const std::map<std::string, Json>& graph, const Json& objectInfo) {
  std::vector<std::string> ids;
  for (const auto& [id, _] : graph) ids.push_back(id);
  // The map is sorted by text, which would put "10" before "9"; the report follows the numeric
  // order instead.
  std::sort(ids.begin(), ids.end(), nodeIDOrder);
  std::vector<std::string> lines;
  for (const std::string& id : ids) {
    const Json& node = graph.at(id);
    const Json* classType = node.is_object() ? findKey(node, "class_type") : nullptr;
    if (classType == nullptr || !classType->is_string()) {
      lines.push_back(id + ": not a node");
      continue;
    }
    const std::string& className = classType->get_ref<const std::string&>();
    const Json* entry = objectInfo.is_object() ? findKey(objectInfo, className) : nullptr;
    if (entry == nullptr || !entry->is_object()) {
      lines.push_back(id + ": no node " + className);
      continue;
    }
    const std::vector<std::string> required = keysAt(*entry, "required");
    const std::vector<std::string> optional = keysAt(*entry, "optional");
    std::vector<std::string> inputs;
    // A node without an "inputs" object is treated as having none, so each required name is then
    // reported missing.
    if (const Json* given = findKey(node, "inputs"); given != nullptr && given->is_object())
      for (auto it = given->begin(); it != given->end(); ++it) inputs.push_back(it.key());
    std::sort(inputs.begin(), inputs.end());

    std::string known;  // the class's names as an array, made when first needed
    for (const std::string& name : inputs) {
      bool isKnown = holds(required, name) || holds(optional, name);
      if (!isKnown && name.find('.') != std::string::npos) {
        // "model.lora" addresses a part of the input "model".
        const std::size_t start = name.find_first_not_of('.');
        // Leading dots are skipped: ".model.lora" starts at 1, the next dot is at 6, and "model"
        // is looked up. A name made only of dots stays unknown.
        if (start != std::string::npos) {
          const std::string first = name.substr(start, name.find('.', start) - start);
          isKnown = holds(required, first) || holds(optional, first);
        }
      }
      if (isKnown) continue;
      if (known.empty()) {
        std::vector<std::string> all = required;
        all.insert(all.end(), optional.begin(), optional.end());
        std::sort(all.begin(), all.end());
        known = "[";
        for (std::size_t i = 0; i < all.size(); ++i) known += (i ? ", " : "") + Json(all[i]).dump();
        known += "]";
      }
      lines.push_back(id + " " + className + ": unknown input " + name + " (has " + known + ")");
    }
    std::vector<std::string> sortedRequired = required;
    std::sort(sortedRequired.begin(), sortedRequired.end());
    // Only the exact name counts here: "model.lora" passes as known above, yet doesn't stand in
    // for a required "model".
    for (const std::string& name : sortedRequired)
      if (!std::binary_search(inputs.begin(), inputs.end(), name))
        lines.push_back(id + " " + className + ": missing required " + name);
  }
  return lines;
}

}  // namespace brevanto
