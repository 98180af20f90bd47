/*
 * Reads ComfyUI's node descriptions from JSON into a table that can be looked up by class name.
 * Raw bytes enter through fromData, which parses them and passes the class table to
 * fromObjectInfo, and that builds one Node per entry. The built-in snapshot takes the same path
 * once and is then shared. Only an unusable top level throws; damage further down costs just the
 * entry, input or field it touches.
 */
#include "generate/ComfyNodeInfo.h"

#include <algorithm>
#include <array>

#include <QFile>

#include "foundation/OutsideJson.h"
#include "generate/ImportError.h"

namespace brevanto {

namespace {

// Compared exactly, case included. A type not in this list, "*" among them, counts as a link and
// stays out of widgetInputs.
constexpr std::array<std::string_view, 5> kWidgetTypes{"INT", "FLOAT", "STRING", "BOOLEAN", "COMBO"};

// Static, so the references that objectAt and the config lookup hand out stay valid after they
// return.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// A missing key, a value of another type and a non-object parent all give the empty object, so
// callers can chain lookups without checks. The result refers into j, which must outlive it.
const Json& objectAt(const Json& j, std::string_view key) {
  const Json* v = j.is_object() ? findKey(j, key) : nullptr;
  return v != nullptr && v->is_object() ? *v : emptyObject();
}

// A choice as text: texts as they are, numbers in their plain form.
std::string asText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::vector<std::string> textsOf(const Json& list) {
  std::vector<std::string> out;
  for (const Json& v : list) out.push_back(asText(v));
  return out;
}

// A bound given as text, such as "10", counts as no bound.
std::optional<double> numberAt(const Json& config, std::string_view key) {
  const Json* v = findKey(config, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

}  // namespace

bool ComfyNodeInfo::isWidgetType(std::string_view type) {
  return std::ranges::find(kWidgetTypes, type) != kWidgetTypes.end();
}

ComfyNodeInfo::Node ComfyNodeInfo::Node::fromObjectInfo(std::string name, const Json& entry) {
  Node node;
  node.name = std::move(name);
  const Json& input = objectAt(entry, "input");
  const Json& order = objectAt(entry, "input_order");
  // Required goes first because the order of node.inputs follows this loop.
  for (const std::string_view section : {std::string_view("required"), std::string_view("optional")}) {
    const Json& definitions = objectAt(input, section);
    std::vector<std::string> names;
    const Json* ordered = findKey(order, section);
    // The listed order is used only if every element is text. Otherwise the names are taken from
    // the definitions and sorted, which gives a stable order but not the declared one.
    if (ordered != nullptr && ordered->is_array() &&
        std::ranges::all_of(*ordered, [](const Json& v) { return v.is_string(); })) {
      for (const Json& v : *ordered) names.push_back(v.get<std::string>());
    } else {
      for (auto it = definitions.begin(); it != definitions.end(); ++it) names.push_back(it.key());
      std::ranges::sort(names);
    }
    for (const std::string& inputName : names) {
      const Json* definition = findKey(definitions, inputName);
      // Skips a name that input_order lists but the definitions lack, and a definition without a
      // type element.
      if (definition == nullptr || !definition->is_array() || definition->empty()) continue;
      const Json& config = definition->size() >= 2 && (*definition)[1].is_object() ? (*definition)[1] : emptyObject();
      Input in;
      in.name = inputName;
      in.optional = section == "optional";
      in.min = numberAt(config, "min");
      in.max = numberAt(config, "max");
      const Json* control = findKey(config, "control_after_generate");
      in.controlAfterGenerate = control != nullptr && control->is_boolean() && control->get<bool>();
      const Json& first = (*definition)[0];
      // Choices come in two shapes: [["a", "b"], {...}] lists them in place of the type, while
      // ["COMBO", {"options": ["a", "b"]}] keeps them in the config. Both end as type "COMBO" with
      // options a and b.
      if (first.is_array()) {
        in.type = "COMBO";
        in.options = textsOf(first);
      } else if (first.is_string()) {
        in.type = first.get<std::string>();
        if (in.type == "COMBO")
          if (const Json* options = findKey(config, "options"); options != nullptr && options->is_array())
            in.options = textsOf(*options);
      } else {
        in.type = "*";
      }
      if (config.contains("default")) in.defaultValue = config.at("default");
      node.inputs.push_back(std::move(in));
    }
  }
  if (const Json* outputs = entry.is_object() ? findKey(entry, "output") : nullptr;
      outputs != nullptr && outputs->is_array())
    for (const Json& o : *outputs) node.outputs.push_back(o.is_string() ? o.get<std::string>() : "COMBO");
  if (const Json* c = entry.is_object() ? findKey(entry, "category") : nullptr; c != nullptr && c->is_string())
    node.category = c->get<std::string>();
  if (const Json* m = entry.is_object() ? findKey(entry, "python_module") : nullptr; m != nullptr && m->is_string())
    node.module = m->get<std::string>();
  return node;
}

const ComfyNodeInfo::Input* ComfyNodeInfo::Node::input(std::string_view inputName) const {
  // The pointer refers into inputs, so changing that vector invalidates it.
  for (const Input& in : inputs)
    if (in.name == inputName) return &in;
  return nullptr;
}

std::vector<const ComfyNodeInfo::Input*> ComfyNodeInfo::Node::widgetInputs() const {
  std::vector<const Input*> out;
  for (const Input& in : inputs)
    if (isWidgetType(in.type)) out.push_back(&in);
  return out;
}

ComfyNodeInfo ComfyNodeInfo::fromObjectInfo(const Json& objectInfo, std::string source) {
  ComfyNodeInfo info;
  info.source = std::move(source);
  if (!objectInfo.is_object()) return info;
  for (auto it = objectInfo.begin(); it != objectInfo.end(); ++it)
    if (it->is_object()) info.nodes.emplace(it.key(), Node::fromObjectInfo(it.key(), *it));
  return info;
}

ComfyNodeInfo ComfyNodeInfo::fromData(std::string_view data, std::string source) {
  JsonFailure failure;
  const std::optional<Json> value = tryParseJsonDocument(data, &failure);
  if (!value) {
    if (tryParseJson(data)) throw ImportError::notJSON();  // JSON, but no object or array at the top
    throw DecodingError::described(failure.sentence);
  }
  if (!value->is_object()) throw ImportError::notJSON();
  const Json* table = findKey(*value, "nodes");
  // Without an object under "nodes", the whole document is taken as the class table.
  ComfyNodeInfo info = fromObjectInfo(table != nullptr && table->is_object() ? *table : *value, std::move(source));
  // A tag in the document replaces the source name the caller gave.
  if (const Json* tag = findKey(*value, "comfyTag"); tag != nullptr && tag->is_string())
    info.source = tag->get<std::string>();
  return info;
}

const ComfyNodeInfo& ComfyNodeInfo::snapshot() {
  static const ComfyNodeInfo built = [] {
    QFile file(QStringLiteral(":/generate/comfy-core-nodes.json"));
    if (!file.open(QIODevice::ReadOnly)) return ComfyNodeInfo{{}, "none"};
    const QByteArray bytes = file.readAll();
    // Caught here so that a damaged resource yields an empty catalogue; an exception leaving the
    // initializer would reach the caller and make the next call try again.
    try {
      return fromData(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), "snapshot");
    } catch (const std::exception&) {
      return ComfyNodeInfo{{}, "none"};
    }
  }();
  return built;
}

const ComfyNodeInfo::Node* ComfyNodeInfo::node(std::string_view className) const {
  // The map's default ordering compares std::string keys only, hence the copy of the name.
  const auto it = nodes.find(std::string(className));
  return it == nodes.end() ? nullptr : &it->second;
}

}  // namespace brevanto
