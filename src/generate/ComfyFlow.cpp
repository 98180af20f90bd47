/*
 * Reads a catalog of flow descriptions from JSON, writes it back, and turns a flow and the given
 * inputs into the node graph to run. A run goes through apiGraph(): resolvedValues() merges
 * inputs, defaults, expansions and params, then either a named builder makes the graph, or the
 * flow's own graph is copied, changed by the fragments that match, and has its placeholders filled
 * last. stageTexts() resolves the values and tests the fragments in the same way, so that its node
 * ids fit that graph. Reading a Document doesn't check its download addresses; checkHosts() is a
 * separate call that belongs before any download.
 */
#include "generate/ComfyFlow.h"

#include <algorithm>

#include <QUrl>

#include "generate/RemixGraph.h"

namespace brevanto {

namespace {

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

// T is taken from the optional member, so the toJson() methods don't have to name it.
template <class T>
void putIf(Json& j, std::string_view key, const std::optional<T>& value) {
  putOptional<T>(j, key, value);
}

// A value of the wrong JSON type reads as absent.
template <class T>
std::optional<T> readLenient(const Json& j, std::string_view key) {
  // Model uses this for its optional fields, where one wrong type would otherwise make the whole
  // document unreadable.
  try {
    return readOptional<T>(j, key);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

// ---- errors -------------------------------------------------------------------------

FlowError FlowError::missingInput(const std::string& key) {
  return {Case::missingInput, key, "The flow needs " + quoted(key) + "."};
}
FlowError FlowError::badInput(const std::string& key, const std::string& reason) {
  return {Case::badInput, key, quoted(key) + " " + reason + "."};
}
FlowError FlowError::unknownFlow(const std::string& id) {
  return {Case::unknownFlow, id, "There's no flow called " + quoted(id) + "."};
}
FlowError FlowError::unknownBuilder(const std::string& name) {
  return {Case::unknownBuilder, name, "This flow needs a newer Brevanto (builder " + quoted(name) + ")."};
}
FlowError FlowError::noGraph(const std::string& id) {
  return {Case::noGraph, id, "The flow " + quoted(id) + " has no graph."};
}
FlowError FlowError::badGraph(const std::string& detail) {
  return {Case::badGraph, detail, "The flow's graph is broken: " + detail + "."};
}
FlowError FlowError::hostNotAllowed(const std::string& address) {
  return {Case::hostNotAllowed, address, "The flow catalog points at a download Brevanto doesn't allow: " + address};
}

// ---- JSON forms -----------------------------------------------------------------------

ComfyFlow::Licence ComfyFlow::Licence::fromJson(const Json& j) {
  requireObject(j);
  Licence l;
  l.name = readRequired<std::string>(j, "name");
  // Absent reads as false, yet toJson() writes the field in any case, so a licence read without it
  // gains "optIn": false when written.
  l.optIn = readOptionalOr<bool>(j, "optIn", false);
  l.note = readOptional<std::string>(j, "note");
  return l;
}

Json ComfyFlow::Licence::toJson() const {
  Json j = Json::object();
  put(j, "name", name);
  put(j, "optIn", optIn);
  putIf(j, "note", note);
  return j;
}

ComfyFlow::Input ComfyFlow::Input::fromJson(const Json& j) {
  requireObject(j);
  Input in;
  in.key = readRequired<std::string>(j, "key");
  in.label = readRequired<std::string>(j, "label");
  in.kind = readRequired<Kind>(j, "kind");
  // Kept as absent rather than filled in, so it is written back as it was read; resolvedValues()
  // takes absent as required.
  in.required = readOptional<bool>(j, "required");
  in.defaultValue = readOptional<Json>(j, "defaultValue");
  in.help = readOptional<std::string>(j, "help");
  in.options = readOptional<std::vector<std::string>>(j, "options");
  in.min = readOptional<double>(j, "min");
  in.max = readOptional<double>(j, "max");
  in.step = readOptional<double>(j, "step");
  // Maps an option to further values it sets. With {"fast": {"steps": 8}}, choosing "fast" also
  // sets steps to 8.
  in.expands = readOptional<std::map<std::string, RunValues>>(j, "expands");
  in.advanced = readOptional<bool>(j, "advanced");
  in.optionImages = readOptional<std::map<std::string, std::string>>(j, "optionImages");
  in.paintOn = readOptional<std::string>(j, "paintOn");
  in.examples = readOptional<std::vector<std::string>>(j, "examples");
  // May be any JSON; ingredientsInputKey() reacts only to the string "ingredients".
  in.assist = readOptional<Json>(j, "assist");
  return in;
}

Json ComfyFlow::Input::toJson() const {
  Json j = Json::object();
  put(j, "key", key);
  put(j, "label", label);
  put(j, "kind", kind);
  putIf(j, "required", required);
  putIf(j, "defaultValue", defaultValue);
  putIf(j, "help", help);
  putIf(j, "options", options);
  putIf(j, "min", min);
  putIf(j, "max", max);
  putIf(j, "step", step);
  putIf(j, "expands", expands);
  putIf(j, "advanced", advanced);
  putIf(j, "optionImages", optionImages);
  putIf(j, "paintOn", paintOn);
  putIf(j, "examples", examples);
  putIf(j, "assist", assist);
  return j;
}

ComfyFlow::Fragment::Rewire ComfyFlow::Fragment::Rewire::fromJson(const Json& j) {
  requireObject(j);
  Rewire r;
  r.node = readRequired<std::string>(j, "node");
  r.input = readRequired<std::string>(j, "input");
  // Required, though a literal null is a value like any other here.
  const Json* value = findKey(j, "value");
  // A null pointer means the key isn't there at all, while a JSON null gives a valid pointer and
  // goes through.
  if (value == nullptr) {
    auto e = DecodingError::missing();
    e.prependKey("value");
    throw e;
  }
  r.value = decodeAt<Json>(*value, "value");
  return r;
}

Json ComfyFlow::Fragment::Rewire::toJson() const {
  Json j = Json::object();
  put(j, "node", node);
  put(j, "input", input);
  put(j, "value", value);
  return j;
}

ComfyFlow::Fragment ComfyFlow::Fragment::fromJson(const Json& j) {
  requireObject(j);
  Fragment f;
  // The key of a run value, not a condition in itself; matches() compares that value with equals,
  // or wants it to be true.
  f.when = readRequired<std::string>(j, "when");
  f.equals = readOptional<Json>(j, "equals");
  f.nodes = readOptional<ApiGraph>(j, "nodes");
  f.rewire = readOptional<std::vector<Rewire>>(j, "rewire");
  f.stage = readOptional<std::string>(j, "stage");
  return f;
}

Json ComfyFlow::Fragment::toJson() const {
  Json j = Json::object();
  put(j, "when", when);
  putIf(j, "equals", equals);
  putIf(j, "nodes", nodes);
  putIf(j, "rewire", rewire);
  putIf(j, "stage", stage);
  return j;
}

bool ComfyFlow::Fragment::matches(const RunValues& values) const {
  const auto found = values.find(when);
  // A value that isn't set matches nothing, not even an equals of null.
  if (found == values.end()) return false;
  // JSON equality: same kind on both sides, numbers as doubles, objects regardless of order.
  if (!equals) return found->second.is_boolean() && found->second.get<bool>();
  return found->second == *equals;
}

ComfyFlow ComfyFlow::fromJson(const Json& j) {
  requireObject(j);
  ComfyFlow f;
  f.id = readRequired<std::string>(j, "id");
  f.title = readRequired<std::string>(j, "title");
  f.summary = readRequired<std::string>(j, "summary");
  // A category this build doesn't know becomes other, and is written back as other; a missing one
  // still fails the read.
  f.category = fromText<Category>(readRequired<std::string>(j, "category")).value_or(Category::other);
  f.symbol = readRequired<std::string>(j, "symbol");
  f.licence = readRequired<Licence>(j, "licence");
  f.modelSets = readRequired<std::vector<std::string>>(j, "modelSets");
  f.inputs = readRequired<std::vector<Input>>(j, "inputs");
  f.output = readRequired<Output>(j, "output");
  f.sound = readOptional<bool>(j, "sound");
  f.estimatedSeconds = readRequired<double>(j, "estimatedSeconds");
  f.enabled = readOptional<bool>(j, "enabled");
  f.featured = readOptional<bool>(j, "featured");
  f.badge = readOptional<std::string>(j, "badge");
  f.preview = readOptional<std::string>(j, "preview");
  f.source = readOptional<std::string>(j, "source");
  f.minAppVersion = readOptional<std::string>(j, "minAppVersion");
  f.params = readOptional<RunValues>(j, "params");
  // Neither graph nor builder is demanded here. apiGraph() prefers the builder and throws noGraph
  // only when a flow has neither.
  f.graph = readOptional<ApiGraph>(j, "graph");
  f.fragments = readOptional<std::vector<Fragment>>(j, "fragments");
  f.builder = readOptional<std::string>(j, "builder");
  f.postStep = readOptional<bool>(j, "postStep");
  return f;
}

Json ComfyFlow::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "title", title);
  put(j, "summary", summary);
  put(j, "category", category);
  put(j, "symbol", symbol);
  put(j, "licence", licence);
  put(j, "modelSets", modelSets);
  put(j, "inputs", inputs);
  put(j, "output", output);
  putIf(j, "sound", sound);
  put(j, "estimatedSeconds", estimatedSeconds);
  putIf(j, "enabled", enabled);
  putIf(j, "featured", featured);
  putIf(j, "badge", badge);
  putIf(j, "preview", preview);
  putIf(j, "source", source);
  putIf(j, "minAppVersion", minAppVersion);
  putIf(j, "params", params);
  putIf(j, "graph", graph);
  putIf(j, "fragments", fragments);
  putIf(j, "builder", builder);
  putIf(j, "postStep", postStep);
  return j;
}

// Takes inputs off the form without changing what runs by default: their default values move into
// params, from which resolvedValues() starts.
ComfyFlow ComfyFlow::hidingInputs(const std::set<std::string>& keys) const {
  ComfyFlow out = *this;
  RunValues fixed = params.value_or(RunValues{});
  // A hidden input's default replaces a param of the same key. One without a default adds nothing,
  // so a placeholder for it then needs a param or a given value.
  for (const Input& in : inputs)
    if (keys.contains(in.key) && in.defaultValue) fixed[in.key] = *in.defaultValue;
  // An input's expands go with it, since only inputs still listed are expanded.
  std::erase_if(out.inputs, [&keys](const Input& in) { return keys.contains(in.key); });
  // An empty map becomes absent again, so the copy doesn't gain params that hold nothing.
  out.params = fixed.empty() ? std::nullopt : std::optional<RunValues>(std::move(fixed));
  return out;
}

std::optional<std::string> ComfyFlow::ingredientsInputKey() const {
  // The first image input marked this way wins, in the flow's own order.
  for (const Input& in : inputs)
    if (in.kind == Kind::image && in.assist && in.assist->is_string() && in.assist->get<std::string>() == "ingredients")
      return in.key;
  return std::nullopt;
}

std::string_view categoryTitle(ComfyFlow::Category category) {
  // Indexed by the enumerator's value, so the order must follow Category exactly. A new category
  // needs an entry at the same place here and in categoryChipTitle().
  static constexpr std::array<std::string_view, 16> titles{
      "Remix",        "Seasonal", "Scenes",      "Effects",       "Reframe", "Clean up", "Product shots", "Angles",
      "Camera moves", "Looks",    "Transitions", "Sound effects", "Voice",   "Music",    "Finishing",     "More"};
  return titles[static_cast<std::size_t>(category)];
}

std::string_view categoryChipTitle(ComfyFlow::Category category) {
  static constexpr std::array<std::string_view, 16> titles{
      "Remix",  "Seasonal", "Scenes",      "Effects", "Reframe", "Clean up", "Product", "Angles",
      "Camera", "Looks",    "Transitions", "Sound",   "Voice",   "Music",    "Finish",  "More"};
  return titles[static_cast<std::size_t>(category)];
}

// ---- assembly -------------------------------------------------------------------------

bool isSwitchOn(const Json* value) {
  // Accepts what a switch may be stored as: true or a number other than 0 is on; null, text such
  // as "true" and a missing value are off.
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return false;
}

bool builderSwitches(const RunValues& values) {
  const auto on = [&](const char* key) {
    const auto found = values.find(key);
    return found != values.end() && isSwitchOn(&found->second);
  };
  return on("make_full_body") || on("tidy_photo");
}

// The node ids that stageTexts() labels for a builder flow: 610 to 622, then 600 to 602, sixteen
// in all, as text because graph keys are text. The list is built once, on first use.
const std::vector<std::string>& preStepNodeIDs() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (int id = 610; id <= 622; ++id) out.push_back(std::to_string(id));
    for (int id = 600; id <= 602; ++id) out.push_back(std::to_string(id));
    return out;
  }();
  return ids;
}

void addGraphNode(long long id, const std::string& classType, Json inputs, ApiGraph& graph) {
  // A node already stored under this id is replaced without notice.
  graph[std::to_string(id)] = Json{{"class_type", classType}, {"inputs", std::move(inputs)}};
}

const std::map<std::string, ComfyFlow::Builder>& ComfyFlow::builders() { return RemixGraph::builders(); }

// Settles the values a run uses, starting from params. Inputs are handled in their listed order,
// so that order matters: an expansion overwrites what an earlier input set, and a later input's
// own value overwrites the expansion. If "quality" sets steps to 8 and "steps" defaults to 20, the
// result is 8 with "steps" listed first and 20 with it listed last.
RunValues ComfyFlow::resolvedValues(const RunValues& given) const {
  RunValues r = params.value_or(RunValues{});
  for (const Input& in : inputs) {
    // The given value comes first, then the default. A required input with neither throws even if
    // params holds its key.
    if (const auto g = given.find(in.key); g != given.end())
      r[in.key] = g->second;
    else if (in.defaultValue)
      r[in.key] = *in.defaultValue;
    else if (in.required.value_or(true))
      throw FlowError::missingInput(in.key);
    if (!in.expands) continue;
    // Looked up in the result and not in the given values, so an option chosen by default expands
    // as well.
    const auto chosen = r.find(in.key);
    if (chosen == r.end() || !chosen->second.is_string()) continue;
    const auto expansion = in.expands->find(chosen->second.get<std::string>());
    if (expansion == in.expands->end()) continue;
    for (const auto& [key, value] : expansion->second) r[key] = value;
  }
  // Given values that belong to no input are added here, and those whose key is in params win over
  // everything above. A given key outside params that is already set stays as it is, so an
  // expansion of it holds.
  for (const auto& [key, value] : given)
    if (!r.contains(key) || (params && params->contains(key))) r[key] = value;
  return r;
}

namespace {

Json fill(const Json& x, const RunValues& values, int depth) {
  // Bounds the recursion, so a deeply nested graph ends in an error and not in an exhausted stack.
  if (depth > ComfyFlow::kDeepestPlaceholders)
    throw FlowError::badGraph("values nest more than " + std::to_string(ComfyFlow::kDeepestPlaceholders) +
                              " levels deep");
  if (x.is_array()) {
    Json out = Json::array();
    for (const Json& element : x) out.push_back(fill(element, values, depth + 1));
    return out;
  }
  if (!x.is_object()) return x;
  // Only an object whose single key is "$in" is a placeholder; with a second key beside it, it is
  // copied like any other object.
  if (x.size() == 1) {
    if (const Json* key = findKey(x, "$in"); key != nullptr && key->is_string()) {
      const auto found = values.find(key->get<std::string>());
      if (found == values.end()) throw FlowError::missingInput(key->get<std::string>());
      // Returned with its own JSON type and not filled again, so a value that itself contains
      // "$in" stays literal and can't lead to a loop.
      return found->second;
    }
  }
  Json out = Json::object();
  for (auto it = x.begin(); it != x.end(); ++it) out[it.key()] = fill(it.value(), values, depth + 1);
  return out;
}

}  // namespace

Json ComfyFlow::fillPlaceholders(const Json& value, const RunValues& values) { return fill(value, values, 0); }

// Makes the finished graph for a run. Each call works on a copy, so the flow stays as read and can
// be assembled again with other values.
ApiGraph ComfyFlow::apiGraph(const RunValues& given) const {
  const RunValues v = resolvedValues(given);
  // A builder gets the resolved values and makes the whole graph; the flow's own graph and
  // fragments aren't looked at.
  if (builder) {
    const auto& table = builders();
    const auto found = table.find(*builder);
    if (found == table.end()) throw FlowError::unknownBuilder(*builder);
    return found->second(v);
  }
  if (!graph) throw FlowError::noGraph(id);
  ApiGraph g = *graph;
  for (const Fragment& f : fragments.value_or(std::vector<Fragment>{})) {
    if (!f.matches(v)) continue;
    // Fragments apply in their listed order, and a node with an id already in the graph is
    // replaced whole, not merged.
    for (const auto& [nodeID, node] : f.nodes.value_or(ApiGraph{})) g[nodeID] = node;
    // Done after the fragment's own nodes are in, so a rewire can point at one of them or at a
    // node from an earlier fragment.
    for (const Fragment::Rewire& r : f.rewire.value_or(std::vector<Fragment::Rewire>{})) {
      const auto node = g.find(r.node);
      const bool hasInputs = node != g.end() && node->second.is_object() && node->second.contains("inputs") &&
                             node->second["inputs"].is_object();
      // Without this test the assignment below could quietly create an inputs object in a node
      // that has none.
      if (!hasInputs) throw FlowError::badGraph(id + ": fragment re-wires missing node " + r.node);
      node->second["inputs"][r.input] = r.value;
    }
  }
  // Comes last because added nodes and rewired values may hold placeholders too: a rewire to
  // {"$in": "seed"} is filled only here.
  for (auto& [_, node] : g) node = fillPlaceholders(node, v);
  return g;
}

// Lets a builder reject bad values before the files are there. The graph is thrown away; only an
// exception matters. Flows without a builder aren't tested.
void ComfyFlow::checkBuilderValues(const RunValues& given, const std::vector<std::string>& fileKeys) const {
  if (!builder) return;
  RunValues probe = given;
  // Each file key stands for its own file name, so "photo" gets the text "photo" and the builder
  // finds a string where it looks for one.
  for (const std::string& key : fileKeys) probe[key] = key;
  apiGraph(probe);
}

// Maps node ids to the text shown while they run. Nodes that aren't in the map have no stage text
// of their own.
std::map<std::string, std::string> ComfyFlow::stageTexts(const RunValues& given) const {
  std::map<std::string, std::string> out;
  RunValues v;
  try {
    // A missing input gives no texts here, while apiGraph() reports the same case as an error.
    v = resolvedValues(given);
  } catch (const FlowError&) {
    return out;
  }
  if (builder) {
    if (!builderSwitches(v)) return out;
    // With both switches on, the full body text wins for all the nodes.
    const auto full = v.find("make_full_body");
    const std::string text(full != v.end() && isSwitchOn(&full->second) ? kFullBodyStage : kTidyPhotoStage);
    for (const std::string& nodeID : preStepNodeIDs()) out[nodeID] = text;
    return out;
  }
  for (const Fragment& f : fragments.value_or(std::vector<Fragment>{})) {
    if (!f.stage || !f.matches(v)) continue;
    // Covers the nodes a fragment adds, not the ones it only rewires. If two matching fragments
    // add the same id, the later text stays, just as the later node does in apiGraph().
    for (const auto& [nodeID, _] : f.nodes.value_or(ApiGraph{})) out[nodeID] = *f.stage;
  }
  return out;
}

// ---- the catalog document ---------------------------------------------------------------

namespace FlowCatalog {

Model Model::fromJson(const Json& j) {
  requireObject(j);
  Model m;
  m.folder = readRequired<std::string>(j, "folder");
  m.url = readRequired<std::string>(j, "url");
  m.gated = readLenient<bool>(j, "gated");
  m.name = readLenient<std::string>(j, "name");
  return m;
}

Json Model::toJson() const {
  Json j = Json::object();
  put(j, "folder", folder);
  put(j, "url", url);
  putIf(j, "gated", gated);
  putIf(j, "name", name);
  return j;
}

Pack Pack::fromJson(const Json& j) {
  requireObject(j);
  Pack p;
  p.repo = readRequired<std::string>(j, "repo");
  p.commit = readOptional<std::string>(j, "commit");
  return p;
}

Json Pack::toJson() const {
  Json j = Json::object();
  put(j, "repo", repo);
  putIf(j, "commit", commit);
  return j;
}

Document Document::fromJson(const Json& j) {
  requireObject(j);
  Document d;
  const Json* version = findKey(j, "version");
  // Refuses 3.0 as well as "3", as only a JSON integer passes. A missing version is let through to
  // the read below, which throws for it.
  if (version != nullptr && !version->is_number_integer() && !version->is_number_unsigned()) {
    auto e = DecodingError::typeMismatch("a whole number");
    e.prependKey("version");
    throw e;
  }
  d.version = readRequired<std::int64_t>(j, "version");
  d.updatedAt = readOptional<std::string>(j, "updatedAt");
  d.comfyTag = readOptional<std::string>(j, "comfyTag");
  d.modelSets = readRequired<std::map<std::string, std::vector<Model>>>(j, "modelSets");
  d.packs = readOptional<std::map<std::string, std::vector<Pack>>>(j, "packs");
  // Read by hand, one element at a time, because reading the list as a whole would fail on its
  // first bad flow.
  const Json* flows = findKey(j, "flows");
  if (flows == nullptr || !flows->is_array()) {
    // Null is reported like a missing key, any other wrong type as a mismatch.
    auto e = flows == nullptr || flows->is_null() ? DecodingError::missing() : DecodingError::typeMismatch("an array");
    e.prependKey("flows");
    throw e;
  }
  for (const Json& element : *flows) {
    try {
      // Flows that do read keep their order. One that is skipped leaves no trace in the document,
      // so toJson() doesn't write it back.
      d.flows.push_back(ComfyFlow::fromJson(element));
    } catch (const JsonError&) {
      // A flow this build can't read costs only that flow.
    }
  }
  return d;
}

Json Document::toJson() const {
  Json j = Json::object();
  put(j, "version", static_cast<std::int64_t>(version));
  putIf(j, "updatedAt", updatedAt);
  putIf(j, "comfyTag", comfyTag);
  put(j, "modelSets", modelSets);
  putIf(j, "packs", packs);
  put(j, "flows", flows);
  return j;
}

const std::vector<std::string>& allowedHosts() {
  static const std::vector<std::string> hosts{"huggingface.co", "github.com", "raw.githubusercontent.com"};
  return hosts;
}

// Throws on the first address that doesn't pass, so one bad entry refuses the whole document. It
// covers the models' urls and the packs' repos.
void Document::checkHosts() const {
  // Pointers into this document's own strings; they hold because nothing changes it during the
  // check.
  std::vector<const std::string*> addresses;
  for (const auto& [_, models] : modelSets)
    for (const Model& m : models) addresses.push_back(&m.url);
  if (packs)
    for (const auto& [_, list] : *packs)
      for (const Pack& p : list) addresses.push_back(&p.repo);
  const auto& hosts = allowedHosts();
  for (const std::string* address : addresses) {
    // StrictMode makes a malformed address invalid, where the default mode would try to repair it.
    const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    const std::string host = url.host().toStdString();
    // The host must equal a list entry in full, so a subdomain such as "cdn.github.com" fails, and
    // so does plain http on a listed host.
    const bool passes = url.isValid() && url.scheme() == "https" && !host.empty() &&
                        std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    if (!passes) throw FlowError::hostNotAllowed(*address);
  }
}

}  // namespace FlowCatalog

}  // namespace brevanto
