/*
 * Turns a ComfyUI workflow document into the flat prompt a server runs, and recognises which of
 * the two forms a JSON value has. For the editor form, convertUI lets a Graph copy nodes and links
 * out of nested subgraphs into maps keyed by scope, then builds one prompt entry per runnable
 * node. Each connected input is traced back through reroutes, set and get pairs, bypassed nodes
 * and subgraph borders until a real producer or a constant turns up. The API form needs no
 * tracing, so convertAPI copies its entries and records titles and unknown classes. Both paths
 * fill the same Result.
 */
#include "generate/WorkflowConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/OutsideJson.h"

namespace brevanto::WorkflowConverter {

namespace {

constexpr std::string_view kTooDeep = "Subgraphs nest too deep; the innermost were left out.";
constexpr std::string_view kContainsItself = "A subgraph contains itself; the repeated copy was left out.";
// Links inside a subgraph name these two ids in place of a node when they start at the subgraph's
// own inputs or end at its own outputs.
constexpr long long kSubgraphInputs = -10;
constexpr long long kSubgraphOutputs = -20;

const Json* keyOf(const Json& j, std::string_view key) { return j.is_object() ? findKey(j, key) : nullptr; }

// A JSON number as a whole number, fraction dropped; a boolean counts as 1 or 0.
std::optional<long long> integerOf(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  // Unsigned comes before the signed test because is_number_integer also accepts unsigned numbers,
  // and a value above the long long range would wrap. Here it is held at the maximum instead.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) ? std::numeric_limits<long long>::max()
                                                                                 : static_cast<long long>(u);
  }
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) {
    // trunc drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. The bound lies just
    // under 2^63, since casting a double outside the long long range is undefined.
    const double d = std::trunc(v->get<double>());
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  return std::nullopt;
}

std::optional<std::string> textOf(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The spelling of an id inside the maps. The number 5, the number 5.0 and the text "5" all give
// "5", so links and nodes meet even when they write ids differently; a missing or other value
// gives "?".
std::string idText(const Json* v) {
  if (const auto n = integerOf(v)) return std::to_string(*n);
  if (const auto t = textOf(v)) return *t;
  return "?";
}

bool allObjects(const Json& list) {
  return std::ranges::all_of(list, [](const Json& e) { return e.is_object(); });
}

// A list whose elements are all objects, else empty.
const Json& objectList(const Json* v) {
  // Static, so that the returned reference stays valid after the call. In the other case the
  // reference points into the caller's document. One element that is not an object empties the
  // whole list.
  static const Json empty = Json::array();
  return v != nullptr && v->is_array() && allObjects(*v) ? *v : empty;
}

// Like objectList but without the check of the elements, because links come as arrays or as
// objects; flatten tests each one itself.
const Json& anyList(const Json* v) {
  static const Json empty = Json::array();
  return v != nullptr && v->is_array() ? *v : empty;
}

// Whether two slot types may be joined. "*" matches anything, and a comma list matches when one of
// its pieces equals the whole text of the other side: "INT,FLOAT" fits "FLOAT". Pieces are
// compared as written, spaces included.
bool fits(const std::string& wanted, const std::string& given) {
  if (wanted == given || wanted == "*" || given == "*") return true;
  const auto pieces = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t comma = text.find(',', start);
      std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!piece.empty()) out.push_back(std::move(piece));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  };
  for (const std::string& p : pieces(given))
    if (p == wanted) return true;
  for (const std::string& p : pieces(wanted))
    if (p == given) return true;
  return false;
}

// Adds a model entry unless it has no name or an equal entry is already listed, so the first
// mention decides the order.
void addModel(std::vector<EmbeddedModel>& models, const Json& entry) {
  const auto name = textOf(keyOf(entry, "name"));
  if (!name) return;
  EmbeddedModel m{*name, textOf(keyOf(entry, "url")), textOf(keyOf(entry, "directory"))};
  if (std::ranges::find(models, m) == models.end()) models.push_back(std::move(m));
}

// Where a link starts. The origin is a flat node id, or a scope followed by "#in" when the link
// starts at the inputs of the subgraph instance with that id. The type "*" stands for a link that
// names none.
struct Link {
  std::string originNode;
  long long originSlot = 0;
  std::string type = "*";
};

// A node copied out of the document under an id that is unique across nested subgraphs. A subgraph
// instance is kept as a node too, because links have to be followed through it.
struct FlatNode {
  std::string id;
  std::string type;
  // 2 is muted: the node gives nothing. 4 is bypassed: its inputs stand in for its outputs. Any
  // other number counts as active.
  long long mode = 0;
  Json inputs = Json::array();
  // A list in widget order or an object keyed by widget name; assignWidgets handles both.
  std::optional<Json> widgetValues;
  std::optional<std::string> title;
  Json properties = Json::object();
  // The flat id of the subgraph instance the node sits in, empty at the top level. It can
  // therefore be looked up in the node map directly.
  std::string scope;
  // Set only for a subgraph instance. It points into the map of definitions held by Graph, which
  // is filled in the constructor and not changed afterwards, so the pointer stays valid as long as
  // the Graph.
  const Json* subgraph = nullptr;

  bool muted() const { return mode == 2; }
  bool bypassed() const { return mode == 4; }

  // The key under which flatten stored the link of this input. Link ids repeat from one subgraph
  // to another, so the scope goes in front: link 7 inside instance 12 is "12|7", at the top level
  // "|7". An unconnected input has a null link and gives none.
  std::optional<std::string> linkKey(std::size_t input) const {
    if (input >= inputs.size()) return std::nullopt;
    const Json* link = keyOf(inputs[input], "link");
    if (link == nullptr || !link->is_number()) return std::nullopt;
    const auto n = integerOf(link);
    if (!n) return std::nullopt;
    return scope + "|" + std::to_string(*n);
  }

  // The first element of a list of widget values, when it is a text.
  std::optional<std::string> firstWidgetText() const {
    if (!widgetValues || !widgetValues->is_array() || widgetValues->empty()) return std::nullopt;
    return textOf(&(*widgetValues)[0]);
  }
};

// What a traced input ends at: an output slot of a real node, or a constant value to write into
// the prompt.
struct Source {
  enum class Kind { link, value } kind = Kind::link;
  std::string node;
  long long slot = 0;
  Json value;
};

// Holds the flattened workflow. The order is fixed: the constructor collects the subgraph
// definitions, flatten fills nodes and links, and buildPrompt reads them. One buildPrompt per
// Graph, as its counts of muted and bypassed nodes are appended to the shared notes.
class Graph {
 public:
  Graph(const ComfyNodeInfo& info, const Json& document) : info_(info) {
    const Json* definitions = keyOf(document, "definitions");
    if (definitions != nullptr && definitions->is_object())
      for (const Json& d : objectList(keyOf(*definitions, "subgraphs")))
        if (const auto id = textOf(keyOf(d, "id"))) subgraphs_[*id] = d;
  }

  // Copies one level of the workflow into the maps and calls itself for each subgraph instance,
  // with the instance's flat id as the new scope. Links and nodes of a level are stored
  // independently, so a link may name a node that is stored later; nothing is traced until
  // buildPrompt.
  void flatten(const std::string& scope, const Json& nodes, const Json& links, std::set<std::string>& visiting) {
    if (++depth_ > kDeepestNesting) {
      notes_.emplace_back(kTooDeep);
      --depth_;
      return;
    }
    for (const Json& link : links) {
      // The map is shared by all scopes, so the limit covers the whole expanded workflow and not
      // each subgraph. The node limit below works the same way.
      if (links_.size() > kMostLinks - 1) {
        markTruncated();
        break;
      }
      const Json *id = nullptr, *originID = nullptr, *originSlot = nullptr, *targetID = nullptr, *targetSlot = nullptr,
                 *type = nullptr;
      // A link is either an array of id, origin, origin slot, target, target slot and an optional
      // type, or an object with named members.
      if (link.is_array()) {
        if (link.size() < 5) continue;
        id = &link[0];
        originID = &link[1];
        originSlot = &link[2];
        targetID = &link[3];
        targetSlot = &link[4];
        if (link.size() > 5) type = &link[5];
      } else if (link.is_object()) {
        id = keyOf(link, "id");
        originID = keyOf(link, "origin_id");
        originSlot = keyOf(link, "origin_slot");
        targetID = keyOf(link, "target_id");
        targetSlot = keyOf(link, "target_slot");
        type = keyOf(link, "type");
      } else {
        continue;
      }
      const std::string key = scope + "|" + idText(id);
      Link made;
      const auto origin = integerOf(originID);
      // Inside instance 12 the link [7, -10, 0, 3, 1, "INT"] is stored as "12|7" with origin
      // "12#in" and slot 0; resolve later sees the suffix and goes on outside the instance.
      made.originNode =
          origin && originID->is_number() && *origin == kSubgraphInputs ? scope + "#in" : flatID(scope, originID);
      made.originSlot = integerOf(originSlot).value_or(0);
      made.type = textOf(type).value_or("*");
      links_[key] = std::move(made);
      // Links that end at the subgraph's outputs are also indexed by output slot. As the scope is
      // the instance's id, resolveOutput can step from an outer slot to the inner link that feeds
      // it.
      const auto target = integerOf(targetID);
      if (target && targetID->is_number() && *target == kSubgraphOutputs)
        outputLinks_[scope + "|" + std::to_string(integerOf(targetSlot).value_or(0))] = key;
    }
    for (const Json& node : nodes) {
      if (nodes_.size() > kMostNodes - 1) {
        markTruncated();
        break;
      }
      FlatNode flat;
      flat.id = flatID(scope, keyOf(node, "id"));
      flat.type = textOf(keyOf(node, "type")).value_or("");
      const Json* mode = keyOf(node, "mode");
      flat.mode = mode != nullptr && mode->is_number() ? integerOf(mode).value_or(0) : 0;
      flat.inputs = objectList(keyOf(node, "inputs"));
      if (const Json* w = keyOf(node, "widgets_values")) flat.widgetValues = *w;
      flat.title = textOf(keyOf(node, "title"));
      if (const Json* p = keyOf(node, "properties"); p != nullptr && p->is_object()) flat.properties = *p;
      flat.scope = scope;
      // A node is a subgraph instance when its type is the id of a definition.
      if (const auto it = subgraphs_.find(flat.type); it != subgraphs_.end()) flat.subgraph = &it->second;
      // Copied before the move below empties flat; they are still needed for the recursion.
      const std::string id = flat.id;
      const std::string type = flat.type;
      const Json* subgraph = flat.subgraph;
      const bool skip = flat.muted() || (flat.bypassed() && scope.empty());
      nodes_[id] = std::move(flat);
      order_.push_back(id);
      if (subgraph == nullptr || skip) continue;
      // Holds the subgraph types on the path from the top level to here, not all those seen. The
      // same subgraph placed twice side by side is expanded twice; only one nested in itself is
      // stopped, which would otherwise recurse up to the depth limit.
      if (visiting.contains(type)) {
        if (std::ranges::find(notes_, kContainsItself) == notes_.end()) notes_.emplace_back(kContainsItself);
        continue;
      }
      visiting.insert(type);
      flatten(id, objectList(keyOf(*subgraph, "nodes")), anyList(keyOf(*subgraph, "links")), visiting);
      visiting.erase(type);
    }
    --depth_;
  }

  // Makes the prompt from the flattened maps. Each runnable node gets its inputs in three layers:
  // widget values, then links, which overwrite them, then defaults for required widgets still
  // empty. Links whose producer did not make it into the prompt are removed at the end.
  Result buildPrompt() {
    indexSetNodes();
    Result result;
    long long muted = 0, bypassed = 0;
    for (const std::string& id : order_) {
      const auto found = nodes_.find(id);
      if (found == nodes_.end()) continue;
      const FlatNode& node = found->second;
      // Before the skips below, so models named by muted, bypassed and subgraph nodes are
      // collected as well.
      for (const Json& m : objectList(keyOf(node.properties, "models"))) addModel(result.models, m);
      // An instance has no prompt entry of its own; the nodes inside it have their own places in
      // the order.
      if (node.subgraph != nullptr) {
        if (node.bypassed()) ++bypassed;
        continue;
      }
      if (node.type.empty() || uiOnlyTypes().contains(node.type)) continue;
      if (node.bypassed()) {
        ++bypassed;
        continue;
      }
      if (node.muted() || hasMutedAncestor(node)) {
        ++muted;
        continue;
      }
      // A known class takes its widget names and order from the catalogue. For an unknown one they
      // come from the node's inputs that carry a widget.
      const ComfyNodeInfo::Node* known = info_.node(node.type);
      std::vector<Widget> widgets;
      if (known != nullptr) {
        for (const ComfyNodeInfo::Input* in : known->widgetInputs()) widgets.push_back({in->name, in->type == "INT"});
      } else {
        for (const Json& in : node.inputs)
          if (auto w = widgetInput(in)) widgets.push_back(std::move(*w));
      }
      const Json* values = node.widgetValues ? &*node.widgetValues : nullptr;
      std::map<std::string, Json> inputs = assignWidgets(widgets, values);
      // With no catalogue entry to choose by, every named value of an unknown class is kept.
      // try_emplace leaves those already assigned untouched.
      if (known == nullptr && values != nullptr && values->is_object())
        for (auto it = values->begin(); it != values->end(); ++it) inputs.try_emplace(it.key(), it.value());
      // Runs after the widgets because an input made from a widget can have both a stored value
      // and a link, and the link must win. If the link leads nowhere, the widget's value stays.
      for (std::size_t i = 0; i < node.inputs.size(); ++i) {
        const auto name = textOf(keyOf(node.inputs[i], "name"));
        const auto key = node.linkKey(i);
        if (!name || !key) continue;
        std::set<std::string> visited;
        const std::optional<Source> source = resolve(*key, visited);
        if (!source) continue;
        if (source->kind == Source::Kind::value) {
          inputs[*name] = source->value;
        } else if (const auto producer = nodes_.find(source->node);
                   producer != nodes_.end() && !producer->second.muted()) {
          inputs[*name] = Json::array({source->node, source->slot});
        }
      }
      if (known != nullptr)
        for (const ComfyNodeInfo::Input* in : known->widgetInputs()) {
          // Optional widgets stay absent. A required one takes its default, or else its first
          // option.
          if (inputs.contains(in->name) || in->optional) continue;
          if (in->defaultValue)
            inputs[in->name] = *in->defaultValue;
          else if (in->options && !in->options->empty())
            inputs[in->name] = in->options->front();
        }
      Json promptNode = {{"class_type", node.type}, {"inputs", Json(inputs)}};
      if (node.title && !node.title->empty()) {
        promptNode["_meta"] = {{"title", *node.title}};
        result.titles[id] = *node.title;
      }
      result.prompt[id] = std::move(promptNode);
      // cnr_id goes before aux_id, and nodes marked comfy-core get no hint.
      std::optional<std::string> pack = textOf(keyOf(node.properties, "cnr_id"));
      if (!pack) pack = textOf(keyOf(node.properties, "aux_id"));
      if (pack && *pack != "comfy-core") result.packHints[id] = {*pack, textOf(keyOf(node.properties, "ver"))};
      // The node stays in the prompt; its id is only listed under its class.
      if (known == nullptr) result.unknownClasses[node.type].push_back(id);
    }
    // Has to wait until all nodes are placed, since a link may point to a node that comes later in
    // the order. A link is recognised by its shape: two elements, the first a text. It can still
    // name a node without an entry, such as one of the types that exist only in the editor.
    for (auto& [_, promptNode] : result.prompt) {
      Json& inputs = promptNode["inputs"];
      for (auto it = inputs.begin(); it != inputs.end();) {
        if (it->is_array() && it->size() == 2 && (*it)[0].is_string() &&
            !result.prompt.contains((*it)[0].get<std::string>()))
          it = inputs.erase(it);
        else
          ++it;
      }
    }
    if (muted > 0)
      notes_.push_back(std::to_string(muted) +
                       (muted == 1 ? " muted node is left out." : " muted nodes are left out."));
    if (bypassed > 0)
      notes_.push_back(std::to_string(bypassed) + (bypassed == 1 ? " bypassed node passes its input through."
                                                                 : " bypassed nodes pass its input through."));
    // Sorted as text, so "10" comes before "2".
    for (auto& [_, ids] : result.unknownClasses) std::ranges::sort(ids);
    result.notes = notes_;
    return result;
  }

 private:
  // Can be reached from several levels and by both limits, yet leaves one note.
  void markTruncated() {
    if (truncated_) return;
    truncated_ = true;
    notes_.push_back("The workflow is too large to convert (over " + std::to_string(kMostNodes) +
                     " nodes once subgraphs are expanded); the rest was left out.");
  }

  // Climbs from scope to scope through the enclosing instances until the top level, whose scope is
  // empty.
  bool hasMutedAncestor(const FlatNode& node) const {
    std::string scope = node.scope;
    while (!scope.empty()) {
      const auto it = nodes_.find(scope);
      if (it == nodes_.end()) return false;
      if (it->second.muted()) return true;
      scope = it->second.scope;
    }
    return false;
  }

  // The SetNodes by scope and name, the first in the node map's order; a GetNode
  // then finds its partner without walking the whole graph.
  void indexSetNodes() {
    for (const auto& [id, node] : nodes_)
      if (node.type == "SetNode")
        if (const auto name = node.firstWidgetText()) setNodes_.try_emplace({node.scope, *name}, id);
  }

  // Follows a link to its source, or gives none when it is unknown, loops or is too long. Each
  // step works on its own copy of the visited keys, so the caller's set is unchanged. The length
  // limit also bounds the recursion, as every hop comes through here.
  std::optional<Source> resolve(const std::string& key, std::set<std::string>& visited) {
    if (visited.contains(key) || visited.size() > kLongestChain - 1) return std::nullopt;
    const auto found = links_.find(key);
    if (found == links_.end()) return std::nullopt;
    std::set<std::string> chain = visited;
    chain.insert(key);
    const Link& link = found->second;
    if (link.originNode.ends_with("#in"))
      return resolveSubgraphInput(link.originNode.substr(0, link.originNode.size() - 3), link.originSlot, chain);
    return resolveOutput(link.originNode, link.originSlot, link.type, chain);
  }

  std::optional<Source> resolveInputZero(const FlatNode& node, std::set<std::string>& visited) {
    const auto key = node.linkKey(0);
    if (!key) return std::nullopt;
    return resolve(*key, visited);
  }

  // Continues outside the instance for a link that starts at a subgraph input. The slot gives a
  // name in the definition, and the instance's input of that name is followed, so the two lists
  // need not be in the same order. With no link there, the value is taken from the instance's own
  // widgets.
  std::optional<Source> resolveSubgraphInput(const std::string& instance, long long slot,
                                             std::set<std::string>& visited) {
    const auto found = nodes_.find(instance);
    if (found == nodes_.end() || found->second.subgraph == nullptr) return std::nullopt;
    const FlatNode& node = found->second;
    const Json* inputs = keyOf(*node.subgraph, "inputs");
    if (inputs == nullptr || !inputs->is_array() || !allObjects(*inputs)) return std::nullopt;
    if (slot < 0 || static_cast<std::size_t>(slot) >= inputs->size()) return std::nullopt;
    const std::string name = textOf(keyOf((*inputs)[static_cast<std::size_t>(slot)], "name")).value_or("");
    for (std::size_t i = 0; i < node.inputs.size(); ++i) {
      if (textOf(keyOf(node.inputs[i], "name")) != name) continue;
      if (const auto key = node.linkKey(i)) return resolve(*key, visited);
      break;
    }
    // Values in a list are matched by position, so widgets for all inputs of a widget type are
    // gathered in the definition's order, not just the one asked for.
    std::vector<Widget> widgets;
    for (const Json& in : *inputs) {
      const std::string type = textOf(keyOf(in, "type")).value_or("*");
      if (ComfyNodeInfo::isWidgetType(type)) widgets.push_back({textOf(keyOf(in, "name")).value_or(""), type == "INT"});
    }
    const auto assigned = assignWidgets(widgets, node.widgetValues ? &*node.widgetValues : nullptr);
    if (const auto it = assigned.find(name); it != assigned.end())
      return Source{Source::Kind::value, {}, 0, it->second};
    return std::nullopt;
  }

  // Decides what an output slot stands for. Muted nodes give none, an active subgraph is entered
  // through its output link, helper nodes are looked through, and an active ordinary node is the
  // end of the search. A bypassed node passes on one of its inputs.
  std::optional<Source> resolveOutput(const std::string& id, long long slot, const std::string& type,
                                      std::set<std::string>& visited) {
    const auto found = nodes_.find(id);
    if (found == nodes_.end()) return std::nullopt;
    const FlatNode& node = found->second;
    if (node.muted()) return std::nullopt;
    if (node.subgraph != nullptr && !node.bypassed()) {
      const auto inner = outputLinks_.find(id + "|" + std::to_string(slot));
      if (inner == outputLinks_.end()) return std::nullopt;
      const std::string key = inner->second;
      return resolve(key, visited);
    }
    if (node.type == "Reroute" || node.type == "SetNode") return resolveInputZero(node, visited);
    // Its first widget value becomes a constant in the consuming input, so no link to the node
    // remains.
    if (node.type == "PrimitiveNode") {
      if (!node.widgetValues || !node.widgetValues->is_array() || node.widgetValues->empty()) return std::nullopt;
      return Source{Source::Kind::value, {}, 0, (*node.widgetValues)[0]};
    }
    if (node.type == "GetNode") {
      const auto name = node.firstWidgetText();
      if (!name) return std::nullopt;
      // Looked up in the node's own scope, so equal names in different subgraph instances stay
      // apart.
      const auto partner = setNodes_.find({node.scope, *name});
      if (partner == setNodes_.end()) return std::nullopt;
      const FlatNode set = nodes_.at(partner->second);
      return resolveInputZero(set, visited);
    }
    if (!node.bypassed()) return Source{Source::Kind::link, id, slot, {}};
    // Among the connected inputs of a fitting type, the one at the same position as the output
    // wins, else the first. With inputs MODEL and CLIP, a CLIP link from slot 1 takes input 1; a
    // CLIP link from slot 0 takes input 1 too, as input 0 does not fit.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < node.inputs.size(); ++i) {
      const Json* link = keyOf(node.inputs[i], "link");
      if (link == nullptr || link->is_null()) continue;
      if (!fits(type, textOf(keyOf(node.inputs[i], "type")).value_or("*"))) continue;
      if (static_cast<long long>(i) == slot) {
        chosen = i;
        break;
      }
      if (!chosen) chosen = i;
    }
    if (!chosen) return std::nullopt;
    const FlatNode copy = node;
    const auto key = copy.linkKey(*chosen);
    if (!key) return std::nullopt;
    return resolve(*key, visited);
  }

  // A reference, so the catalogue has to outlive the Graph.
  const ComfyNodeInfo& info_;
  std::map<std::string, Json> subgraphs_;
  std::map<std::string, FlatNode> nodes_;
  // Flat ids in document order, the nodes of a subgraph right after its instance. The map sorts by
  // id text and could not give this order.
  std::vector<std::string> order_;
  std::map<std::string, Link> links_;
  // From instance id and output slot, as "12|0", to the key of the inner link in links_.
  std::map<std::string, std::string> outputLinks_;
  std::map<std::pair<std::string, std::string>, std::string> setNodes_;
  std::vector<std::string> notes_;
  int depth_ = 0;
  bool truncated_ = false;
};

}  // namespace

std::string_view formatName(Format format) { return format == Format::ui ? "ui" : "api"; }

EmbeddedModel EmbeddedModel::fromJson(const Json& j) {
  requireObject(j);
  return {readRequired<std::string>(j, "name"), readOptional<std::string>(j, "url"),
          readOptional<std::string>(j, "directory")};
}

Json EmbeddedModel::toJson() const {
  Json j = Json::object();
  put(j, "name", name);
  putOptional(j, "url", url);
  putOptional(j, "directory", directory);
  return j;
}

// Types that get no prompt entry. Reroute, PrimitiveNode, SetNode and GetNode still matter while
// links are traced, as resolveOutput looks through them.
const std::set<std::string, std::less<>>& uiOnlyTypes() {
  static const std::set<std::string, std::less<>> types{"Note",
                                                        "MarkdownNote",
                                                        "Reroute",
                                                        "PrimitiveNode",
                                                        "SetNode",
                                                        "GetNode",
                                                        "Label (rgthree)",
                                                        "Fast Groups Bypasser (rgthree)",
                                                        "Fast Groups Muter (rgthree)",
                                                        "Bookmark (rgthree)"};
  return types;
}

// Node 3 inside instance 12 becomes "12:3", and node 8 in a subgraph instance with that id becomes
// "12:3:8". At the top level the id stays as it is.
std::string flatID(std::string_view scope, const Json* value) {
  if (scope.empty()) return idText(value);
  return std::string(scope) + ":" + idText(value);
}

namespace {

// Tests the value itself before looking inside it. A "nodes" list marks the editor form; a
// non-empty object whose members all have a class_type text is the API form. Otherwise the known
// wrapper keys are tried in order, and the first that leads to a result wins.
std::optional<std::pair<Format, Json>> detectAt(const Json& value, int depth) {
  // The depth limit ends the search in wrappers nested in one another, including JSON stored as
  // text inside JSON.
  if (!value.is_object() || depth > 8) return std::nullopt;
  if (const Json* nodes = findKey(value, "nodes"); nodes != nullptr && nodes->is_array())
    return std::pair{Format::ui, value};
  if (!value.empty() && std::ranges::all_of(value, [](const Json& node) {
        return node.is_object() && textOf(findKey(node, "class_type")).has_value();
      }))
    return std::pair{Format::api, value};
  for (const char* key : {"workflow", "prompt", "output"}) {
    const Json* inner = findKey(value, key);
    if (inner == nullptr) continue;
    if (inner->is_object()) {
      if (auto found = detectAt(*inner, depth + 1)) return found;
    } else if (inner->is_string()) {
      if (const auto parsed = tryParseJsonDocument(inner->get_ref<const std::string&>()))
        if (auto found = detectAt(*parsed, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<Format, Json>> detect(const Json& value) { return detectAt(value, 0); }

Result convertUI(const Json& document, const ComfyNodeInfo& catalogue) {
  Graph graph(catalogue, document);
  std::set<std::string> visiting;
  graph.flatten("", objectList(keyOf(document, "nodes")), anyList(keyOf(document, "links")), visiting);
  Result result = graph.buildPrompt();
  // Models listed for the whole document come after those of the nodes; addModel drops repeats.
  for (const Json& m : objectList(keyOf(document, "models"))) addModel(result.models, m);
  return result;
}

// Copies a prompt that is already flat. Entries without a class_type text are left out, inputs are
// taken over unchanged, and links to entries left out are not removed. A value that is not an
// object gives an empty result.
Result convertAPI(const Json& prompt, const std::map<std::string, ComfyNodeInfo::Node>& nodes) {
  Result result;
  if (!prompt.is_object()) return result;
  for (auto it = prompt.begin(); it != prompt.end(); ++it) {
    const auto classType = textOf(keyOf(*it, "class_type"));
    if (!classType) continue;
    const Json* inputs = keyOf(*it, "inputs");
    Json node = {{"class_type", *classType}, {"inputs", inputs != nullptr ? *inputs : Json::object()}};
    if (const Json* meta = keyOf(*it, "_meta"))
      if (const auto title = textOf(keyOf(*meta, "title"))) {
        node["_meta"] = {{"title", *title}};
        result.titles[it.key()] = *title;
      }
    result.prompt[it.key()] = std::move(node);
    if (!nodes.contains(*classType)) result.unknownClasses[*classType].push_back(it.key());
  }
  for (auto& [_, ids] : result.unknownClasses) std::ranges::sort(ids);
  return result;
}

// Pairs widgets with their stored values. An object is read by name, a list by position, where an
// integer widget may be followed by an extra entry that belongs to no widget. For seed, steps
// (both integers) and cfg, the list [42, "randomize", 20, 7.5] gives seed 42, steps 20 and cfg
// 7.5.
std::map<std::string, Json> assignWidgets(const std::vector<Widget>& widgets, const Json* values) {
  std::map<std::string, Json> out;
  if (values == nullptr) return out;
  if (values->is_object()) {
    for (const Widget& w : widgets)
      if (const Json* v = findKey(*values, w.name)) out[w.name] = *v;
    return out;
  }
  if (!values->is_array()) return out;
  static const std::set<std::string, std::less<>> controls{"fixed", "increment", "decrement", "randomize",
                                                           "increment-wrap"};
  std::size_t at = 0;
  for (const Widget& w : widgets) {
    // A list that is too short leaves the remaining widgets out, and buildPrompt then fills the
    // required ones of a known class.
    if (at >= values->size()) break;
    out[w.name] = (*values)[at++];
    if (!w.isInteger || at >= values->size()) continue;
    // Without the skip every later widget would get the value of its neighbour. A boolean is
    // skipped only after the two seed names, because after another integer it can be the next
    // widget's own value.
    const Json& next = (*values)[at];
    if (next.is_string() && controls.contains(next.get_ref<const std::string&>()))
      ++at;
    else if (next.is_boolean() && (w.name == "seed" || w.name == "noise_seed"))
      ++at;
  }
  return out;
}

// The widget an input was made from, or none for a plain connection. The name comes from the
// widget object and the integer flag from the input's type, which assignWidgets needs to find the
// extra entries.
std::optional<Widget> widgetInput(const Json& input) {
  const Json* widget = keyOf(input, "widget");
  if (widget == nullptr || !widget->is_object()) return std::nullopt;
  const auto name = textOf(findKey(*widget, "name"));
  if (!name) return std::nullopt;
  return Widget{*name, textOf(keyOf(input, "type")) == "INT"};
}

}  // namespace brevanto::WorkflowConverter
