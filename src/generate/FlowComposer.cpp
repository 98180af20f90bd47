/*
 * Applies a list of JSON edit operations to a copy of a ComfyUI flow, then checks the result
 * against the known node classes. apply copies the base flow's graph and inputs and the given
 * models into one Working, which run changes operation by operation, so each operation sees the
 * effects of those before it. Problems are collected as sentences instead of thrown, and a failed
 * operation doesn't stop the next. validate then goes over the finished graph and adds its own
 * errors and warnings. The JSON helpers at the end of the chain agree on two shapes: a link is
 * [node id, slot], and a placeholder is {"$in": key}.
 */
#include "generate/FlowComposer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <QString>
#include <QStringList>

#include "generate/WorkflowAnalysis.h"

namespace brevanto::FlowComposer {

namespace {

using Kind = ComfyFlow::Kind;

// Kinds whose value is a file. expose makes such inputs required and gives them no default, and
// validate limits the node input types they may feed.
bool isFileKind(Kind k) { return k == Kind::video || k == Kind::image || k == Kind::audio || k == Kind::mask; }

// A real in floating-point form: shortest digits, a whole value with one decimal zero.
std::string floatingForm(double v) {
  // The shortest form of a double needs far fewer than 64 characters, so to_chars can't run out of
  // room and its error code isn't looked at.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  std::string text(buffer, end);
  // 3 becomes "3.0", while 0.5 and 1e+20 already show that they are reals. Infinity and NaN stay
  // as to_chars writes them.
  if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The node id must be text and the slot a number: ["4", 0] is a link, [4, 0] is an ordinary array.
bool isLink(const Json& v) { return v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_number(); }

// The key of {"$in": key}, or none for any other value. Further members are tolerated here;
// containsPlaceholder and substitute also demand that "$in" is the sole member.
std::optional<std::string> placeholderKey(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto it = v.find("$in");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "node" and "id" may be text or a number (its integer value in decimal).
std::optional<std::string> idArgument(const Json& op, const char* name) {
  const auto it = op.find(name);
  if (it == op.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  // A real loses its fraction, so 3.7 gives "3". The bound keeps the cast within the range of long
  // long, beyond which it would be undefined; larger values count as no id.
  if (it->is_number_float() && std::isfinite(it->get<double>())) {
    const double t = std::trunc(it->get<double>());
    if (std::abs(t) < 9.2e18) return std::to_string(static_cast<long long>(t));
  }
  return std::nullopt;
}

std::optional<std::string> textArgument(const Json& op, const char* name) {
  const auto it = op.find(name);
  if (it == op.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Splits at spaces only and lowers the rest of each word: "CFG scale" becomes "Cfg Scale", but
// "noise_seed" becomes "Noise_seed". expose uses it when no label is given.
std::string titleCased(const std::string& name) {
  QStringList words = QString::fromStdString(name).split(u' ');
  for (QString& w : words)
    if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
  return words.join(u' ').toStdString();
}

// An empty string stands for a missing or non-text class, so callers can look it up without a test
// of their own.
std::string classOf(const Json& node) {
  const auto it = node.find("class_type");
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The state that run changes. Graph, inputs and models are copies, so the caller's flow stays as
// it was; nodes is a reference and must outlive this object.
struct Working {
  ApiGraph graph;
  std::vector<ComfyFlow::Input> inputs;
  std::vector<ModelFile> models;
  std::vector<std::string> errors;
  const Classes& nodes;

  // Null for an unknown id and also for an entry that isn't an object, so callers can index the
  // result by member name. The pointer leads into graph and is void once that node is erased.
  Json* node(const std::string& id) {
    const auto it = graph.find(id);
    return it != graph.end() && it->second.is_object() ? &it->second : nullptr;
  }
  // No value removes the input, whereas a JSON null is stored as null. Missing or malformed
  // "inputs" are replaced by an empty object first, and an unknown node is ignored, so callers
  // report that case themselves.
  void setInput(const std::string& id, const std::string& input, const std::optional<Json>& value) {
    Json* n = node(id);
    if (!n) return;
    Json& members = (*n)["inputs"];
    if (!members.is_object()) members = Json::object();
    if (value)
      members[input] = *value;
    else
      members.erase(input);
  }
};

// Carries out one operation. Each failure adds one message that begins with the operation's
// position, counted from 1, and its name, as in "op 2 (expose)".
void run(Working& w, const Json& op, std::size_t position) {
  const std::string opName = op.is_object() ? textArgument(op, "op").value_or("") : "";
  const std::string label = "op " + std::to_string(position) + " (" + opName + ")";
  // An operation that isn't an object gets empty arguments and ends at the unknown op message. The
  // reference extends the life of the temporary, so iterators into args stay valid to the end of
  // the function.
  const Json& args = op.is_object() ? op : Json::object();
  const auto nodeID = idArgument(args, "node");
  const std::string shownNode = nodeID.value_or("?");
  const auto fail = [&](const std::string& message) { w.errors.push_back(label + message); };

  if (opName == "add_node") {
    const auto cls = textArgument(args, "class");
    if (!cls || cls->empty()) return fail(": needs `class`.");
    const std::string id = idArgument(args, "id").value_or(nextNodeID(w.graph));
    // Any existing entry counts, even a malformed one, so add_node can't overwrite what is already
    // in the graph.
    if (w.graph.contains(id)) return fail(": node " + id + " already exists; use set_input or remove_node.");
    const auto given = args.find("inputs");
    w.graph[id] = {{"class_type", *cls},
                   {"inputs", given != args.end() && given->is_object() ? *given : Json::object()}};
  } else if (opName == "set_input") {
    if (!nodeID || !w.node(*nodeID)) return fail(": no node " + shownNode + ".");
    const auto input = textArgument(args, "input");
    if (!input) return fail(": needs `input`.");
    const auto value = args.find("value");
    // Leaving out `value` is how an input is removed; validate then reports it if the class
    // requires it.
    w.setInput(*nodeID, *input, value != args.end() ? std::optional<Json>(*value) : std::nullopt);
  } else if (opName == "remove_node") {
    // Tests the graph itself and not node(), so a malformed entry can be removed too. Links from
    // other nodes stay in place and validate reports them as leading to a node that doesn't exist.
    if (!nodeID || !w.graph.contains(*nodeID)) return fail(": no node " + shownNode + ".");
    w.graph.erase(*nodeID);
  } else if (opName == "swap_class") {
    // Only the class changes and the inputs stay. Those that the new class doesn't take, or that
    // it requires and lacks, show up as errors in validate.
    const auto cls = textArgument(args, "class");
    Json* n = nodeID ? w.node(*nodeID) : nullptr;
    if (!n || !cls) return fail(": needs an existing `node` and `class`.");
    (*n)["class_type"] = *cls;
  } else if (opName == "set_model") {
    const auto input = textArgument(args, "input");
    const auto file = textArgument(args, "file");
    Json* n = nodeID ? w.node(*nodeID) : nullptr;
    if (!n || !input || !file) return fail(": needs `node`, `input` and `file`.");
    const std::string cls = classOf(*n);
    // Only the part after the last slash is kept: "sdxl/base.safetensors" gives the name
    // "base.safetensors". The dropped path isn't used as the folder.
    const auto slash = file->find_last_of('/');
    const std::string name = slash == std::string::npos ? *file : file->substr(slash + 1);
    std::optional<std::string> folder = textArgument(args, "folder");
    // The pod places the file at folder/name: anything that leads elsewhere is refused here.
    if (!UserFlow::isSafeModelPath(name))
      return fail(": the file name " + quotedLiteral(name) + " isn't one the pod accepts.");
    if (folder && !UserFlow::isSafeModelPath(*folder))
      return fail(": the folder " + quotedLiteral(*folder) +
                  " isn't one the pod accepts; pass a ComfyUI models folder (loras, vae, diffusion_models…).");
    // The checks above return first, so a refused name or folder leaves both the graph and the
    // model list untouched.
    w.setInput(*nodeID, *input, Json(name));
    if (!folder) folder = WorkflowAnalysis::loaderFolder(cls, *input);
    // Keeps one entry per file name: setting the same file again replaces its folder, link and
    // source with those of this operation.
    std::erase_if(w.models, [&name](const ModelFile& m) { return m.name == name; });
    ModelFile model;
    model.name = name;
    model.folder = folder;
    model.url = textArgument(args, "url");
    if (args.contains("url")) model.source = "agent";
    w.models.push_back(std::move(model));
    // Reported last on purpose of order: the input is already set and the model recorded without a
    // folder, so both are in the outcome beside this error.
    if (!folder) fail(": " + cls + " isn't a known loader; pass `folder` (loras, vae, diffusion_models…).");
  } else if (opName == "expose") {
    const auto input = textArgument(args, "input");
    const auto key = textArgument(args, "key");
    Json* n = nodeID ? w.node(*nodeID) : nullptr;
    if (!n || !input || !key) return fail(": needs `node`, `input` and `key`.");
    // A copy, because the setInput at the end of this branch overwrites the value, while the new
    // input may need it as its default.
    std::optional<Json> current;
    if (const auto ins = n->find("inputs"); ins != n->end() && ins->is_object())
      if (const auto v = ins->find(*input); v != ins->end()) current = *v;
    const ComfyNodeInfo::Input* definition = nullptr;
    if (const auto cls = w.nodes.find(classOf(*n)); cls != w.nodes.end()) definition = cls->second.input(*input);
    const auto named = textArgument(args, "kind");
    // An unrecognised `kind` isn't an error; it falls back to the inferred one, just as a missing
    // one does.
    const Kind kind = (named ? fromText<Kind>(*named) : std::nullopt).value_or(inferredKind(definition, current));
    const bool exposed = current && current->is_object() && current->contains("$in");
    // An input that already holds a placeholder only has its key rewritten, and label, kind and
    // limits are ignored. If the new key is neither an input nor a param of the flow, validate
    // reports it.
    if (!exposed) {
      // Exposing a second node input under the same key replaces the declaration, and both nodes
      // then take their value from the one input. Its default and limits come from the latest
      // expose.
      std::erase_if(w.inputs, [&key](const ComfyFlow::Input& i) { return i.key == *key; });
      ComfyFlow::Input in;
      in.key = *key;
      in.label = textArgument(args, "label").value_or(titleCased(*input));
      in.kind = kind;
      if (isFileKind(kind)) in.required = true;
      // The default is what unexpose later writes back. A file input gets none, so it is required
      // instead.
      if (current && !isFileKind(kind)) in.defaultValue = current;
      if (definition) {
        in.options = definition->options;
        in.min = definition->min;
        in.max = definition->max;
      }
      if (const auto adv = args.find("advanced"); adv != args.end() && adv->is_boolean())
        in.advanced = adv->get<bool>();
      w.inputs.push_back(std::move(in));
    }
    w.setInput(*nodeID, *input, Json{{"$in", *key}});
  } else if (opName == "unexpose") {
    const auto key = textArgument(args, "key");
    const auto found = key ? std::ranges::find_if(w.inputs, [&key](const ComfyFlow::Input& i) { return i.key == *key; })
                           : w.inputs.end();
    if (found == w.inputs.end()) return fail(": no input " + key.value_or("?") + ".");
    if (!found->defaultValue) return fail(": " + *key + " has no value to keep; set_input it first.");
    // A copy, since found points into w.inputs and the erase on the next line would leave it
    // dangling.
    const Json value = *found->defaultValue;
    std::erase_if(w.inputs, [&key](const ComfyFlow::Input& i) { return i.key == *key; });
    // The key may stand in several nodes, so the whole graph is gone through; otherwise a
    // placeholder would be left without a declaration.
    for (auto& entry : w.graph) entry.second = substitute(entry.second, *key, value);
  } else {
    fail(": unknown op. Use add_node, set_input, remove_node, swap_class, set_model, expose or unexpose.");
  }
}

}  // namespace

// The text of a value for messages, and also what validate compares with the options of a COMBO.
std::string shownValue(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // Whole reals lose their decimals, so 20.0 reads "20". Below 1e15 the cast to long long is
    // exact; larger ones go through floatingForm, which writes 1e15 as "1e+15".
    if (std::isfinite(v) && std::trunc(v) == v && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return floatingForm(v);
  }
  return value.dump();
}

// Types may be comma-separated lists, and one shared part is enough: "IMAGE,MASK" fits "MASK". "*"
// fits everything. Parts are compared exactly, with case and spaces.
bool typesFit(const std::string& a, const std::string& b) {
  if (a == b || a == "*" || b == "*") return true;
  const QStringList left = QString::fromStdString(a).split(u',');
  const QStringList right = QString::fromStdString(b).split(u',');
  return std::ranges::any_of(left, [&right](const QString& part) { return right.contains(part); });
}

// JSON may carry the slot as a real, so 1.0 is taken as 1. With two outputs, 0 and 1 pass, while
// 2, -1 and 1.5 give none; a count of 0 refuses every slot.
std::optional<std::size_t> slotIndex(const Json& slot, std::size_t count) {
  if (!slot.is_number()) return std::nullopt;
  const double v = slot.get<double>();
  if (!std::isfinite(v) || std::trunc(v) != v || v < 0 || v >= static_cast<double>(count)) return std::nullopt;
  return static_cast<std::size_t>(v);
}

bool containsPlaceholder(const Json& value, const std::string& key) {
  if (value.is_object() && value.size() == 1 && placeholderKey(value) == key) return true;
  if (value.is_array() || value.is_object())
    return std::ranges::any_of(value, [&key](const Json& e) { return containsPlaceholder(e, key); });
  return false;
}

// Builds a new value and leaves the given one alone. The inserted value isn't searched again, so
// one that itself holds a placeholder can't cause endless recursion.
Json substitute(const Json& value, const std::string& key, const Json& with) {
  if (value.is_object() && value.size() == 1 && placeholderKey(value) == key) return with;
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& e : value) out.push_back(substitute(e, key, with));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [k, v] : value.items()) out[k] = substitute(v, key, with);
    return out;
  }
  return value;
}

// One more than the largest leading number among the ids, or "1" when there is none. Only the part
// before the first colon counts: "3" and "12:5" give "13". Ids such as "4a" or numbers too large
// for long long are passed over.
std::string nextNodeID(const ApiGraph& graph) {
  std::set<long long> numbers;
  for (const auto& entry : graph) {
    const QStringList parts = QString::fromStdString(entry.first).split(u':', Qt::SkipEmptyParts);
    if (parts.isEmpty()) continue;
    const std::string first = parts.front().toStdString();
    long long n = 0;
    const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), n);
    if (ec == std::errc() && end == first.data() + first.size()) numbers.insert(n);
  }
  if (numbers.empty()) return "1";
  const long long largest = *numbers.rbegin();
  if (largest < std::numeric_limits<long long>::max()) return std::to_string(largest + 1);
  // Adding one to the largest long long would overflow, so the first free number from 1 is taken
  // instead.
  for (long long n = 1;; ++n)
    if (!numbers.contains(n) && !graph.contains(std::to_string(n))) return std::to_string(n);
}

// The definition's type decides, and the value only where the type says nothing. File kinds are
// never inferred, so expose needs `kind` for an image, video, audio or mask input.
ComfyFlow::Kind inferredKind(const ComfyNodeInfo::Input* definition, const std::optional<Json>& value) {
  const bool number = value && value->is_number();
  if (!definition) return number ? Kind::number : Kind::text;
  const std::string& type = definition->type;
  if (type == "INT" || type == "FLOAT") return Kind::number;
  if (type == "BOOLEAN") return Kind::toggle;
  if (type == "COMBO") return definition->options && !definition->options->empty() ? Kind::choice : Kind::text;
  if (type == "STRING") return Kind::longText;
  return number ? Kind::number : Kind::text;
}

Validation validate(const ComfyFlow& flow, const Classes& nodes) {
  Validation v;
  const ApiGraph empty;
  const ApiGraph& graph = flow.graph ? *flow.graph : empty;
  const RunValues noParams;
  const RunValues& params = flow.params ? *flow.params : noParams;
  // A placeholder may name an input or a param, so the keys of both count as declared.
  std::set<std::string> declared;
  for (const auto& in : flow.inputs) declared.insert(in.key);
  for (const auto& p : params) declared.insert(p.first);
  std::set<std::string> unknown;
  bool saves = false;

  if (graph.empty()) v.errors.push_back("The graph is empty: add_node first.");
  for (const std::string& id : WorkflowAnalysis::sortedNodeIDs(graph)) {
    const Json& node = graph.at(id);
    const std::string cls = node.is_object() ? classOf(node) : "";
    if (!node.is_object() || !node.contains("class_type") || !node["class_type"].is_string()) {
      v.errors.push_back("node " + id + ": not a node (needs class_type).");
      continue;
    }
    // Decided before the class is looked up, so a node of an unknown class whose name begins with
    // "Save" still counts as saving a result.
    if (WorkflowAnalysis::outputKind(cls) || cls.starts_with("Save")) saves = true;
    static const Json noInputs = Json::object();
    const auto insIt = node.find("inputs");
    const Json& ins = insIt != node.end() && insIt->is_object() ? *insIt : noInputs;
    const auto known = nodes.find(cls);
    if (known == nodes.end()) {
      unknown.insert(cls);
      v.errors.push_back("node " + id + ": " + cls +
                         " isn't a ComfyUI core node (or on the pod); it needs its node pack.");
      // Without a definition there is nothing to check the inputs against, so the node gets this
      // one error.
      continue;
    }
    const ComfyNodeInfo::Node& def = known->second;
    const std::string prefix = "node " + id + " " + cls;
    for (const auto& input : def.inputs) {
      // Presence alone is tested here. A required input with a default must still be written out;
      // the message names the default so that it can be filled in.
      if (input.optional || ins.contains(input.name)) continue;
      std::string message = prefix + ": missing required input `" + input.name + "` (" + input.type;
      if (input.defaultValue) message += ", default " + shownValue(*input.defaultValue);
      v.errors.push_back(message + ").");
    }
    std::vector<std::string> names;
    for (const auto& member : ins.items()) names.push_back(member.key());
    // Sorted so that messages come in a fixed order, however Json orders its members.
    std::ranges::sort(names);
    for (const std::string& name : names) {
      const Json& value = ins[name];
      const ComfyNodeInfo::Input* in = def.input(name);
      // A dotted name without a definition of its own is checked as the input before its first
      // dot: "mode.width" is held to the type of "mode".
      if (!in && name.find('.') != std::string::npos) in = def.input(name.substr(0, name.find('.')));
      const std::string at = prefix + "." + name;
      if (!in) {
        std::string all;
        for (std::size_t i = 0; i < def.inputs.size(); ++i) all += (i ? ", " : "") + def.inputs[i].name;
        v.errors.push_back(prefix + ": unknown input `" + name + "`; it takes " + all + ".");
        continue;
      }
      if (isLink(value)) {
        const std::string source = value[0].get<std::string>();
        const auto src = graph.find(source);
        if (src == graph.end() || !src->second.is_object() || !src->second.contains("class_type") ||
            !src->second["class_type"].is_string()) {
          v.errors.push_back(at + ": links to node " + source + ", which doesn't exist.");
          continue;
        }
        const std::string sourceClass = classOf(src->second);
        const auto sourceDef = nodes.find(sourceClass);
        // The source node gets its own unknown class error, and without its outputs neither slot
        // nor type can be judged.
        if (sourceDef == nodes.end()) continue;
        const auto& outputs = sourceDef->second.outputs;
        const auto slot = slotIndex(value[1], outputs.size());
        if (!slot) {
          v.errors.push_back(at + ": node " + source + " " + sourceClass + " has " + std::to_string(outputs.size()) +
                             " output(s); slot " + shownValue(value[1]) + " doesn't exist.");
        } else if (!typesFit(in->type, outputs[*slot])) {
          v.errors.push_back(at + ": wrong type, expects " + in->type + " but node " + source + " " + sourceClass +
                             " output " + std::to_string(*slot) + " is " + outputs[*slot] + ".");
        }
        continue;
      }
      // The value isn't known until the flow runs, so only the key and, for file inputs, the
      // receiving type are checked. The number and option checks below are skipped.
      if (const auto key = placeholderKey(value)) {
        if (!declared.contains(*key)) {
          v.errors.push_back(at + ": `$in` " + *key + " isn't an input or param of the flow.");
          continue;
        }
        const auto flowInput =
            std::ranges::find_if(flow.inputs, [&key](const ComfyFlow::Input& i) { return i.key == *key; });
        if (flowInput != flow.inputs.end() && isFileKind(flowInput->kind) && in->type != "COMBO" && in->type != "*" &&
            in->type != "STRING")
          v.errors.push_back(at + ": file input " + *key + " can't feed a " + in->type + ".");
        continue;
      }
      const std::string& type = in->type;
      if (type == "INT" || type == "FLOAT") {
        if (!value.is_number())
          v.errors.push_back(at + ": expects a number (" + type + "), got " + shownValue(value) + ".");
        else if (in->min && value.get<double>() < *in->min)
          v.errors.push_back(at + ": " + shownValue(value) + " is below its minimum " + floatingForm(*in->min) + ".");
      } else if (type == "STRING") {
        if (!value.is_string()) v.errors.push_back(at + ": expects text, got " + shownValue(value) + ".");
      } else if (type == "BOOLEAN") {
        if (!value.is_boolean()) v.errors.push_back(at + ": expects true or false, got " + shownValue(value) + ".");
      } else if (type == "COMBO") {
        // Without an option list, anything but text earns only a warning. An empty list accepts
        // all values. Otherwise the text forms are compared, so the number 8 matches the option
        // "8"; the message names at most 12 options.
        if (!in->options) {
          if (!value.is_string()) v.warnings.push_back(at + ": a list value is usually a file name.");
        } else if (!in->options->empty() && std::ranges::find(*in->options, shownValue(value)) == in->options->end()) {
          std::string first;
          for (std::size_t i = 0; i < in->options->size() && i < 12; ++i) first += (i ? ", " : "") + (*in->options)[i];
          v.errors.push_back(at + ": " + shownValue(value) + " isn't one of " + first + ".");
        }
      } else {
        v.errors.push_back(at + ": " + type + " must be a link [node, output], not a value.");
      }
    }
  }
  if (!graph.empty() && !saves) v.errors.push_back("Nothing saves a result: add SaveImage, SaveVideo or SaveAudio.");
  for (const auto& in : flow.inputs) {
    const bool used =
        std::ranges::any_of(graph, [&in](const auto& e) { return containsPlaceholder(e.second, in.key); });
    // A key that is also a param isn't reported. The warning leaves the flow's errors unchanged.
    if (!used && !params.contains(in.key)) v.warnings.push_back("Input " + in.key + " isn't used by any node.");
  }
  // Coming from a set, the classes are sorted and each is named once, however many nodes use it.
  v.unknownClasses.assign(unknown.begin(), unknown.end());
  return v;
}

Outcome apply(const std::vector<Json>& operations, const ComfyFlow& base, const std::vector<ModelFile>& models,
              const Classes& nodes) {
  Working w{base.graph.value_or(ApiGraph{}), base.inputs, models, {}, nodes};
  for (std::size_t i = 0; i < operations.size(); ++i) run(w, operations[i], i + 1);
  Outcome out;
  out.flow = base;
  // Copied and not moved, because w.graph is still read for the output kind below.
  out.flow.graph = w.graph;
  out.flow.inputs = w.inputs;
  Validation checked = validate(out.flow, nodes);
  // An empty graph has nothing to analyse, so the output of the base flow is kept.
  if (!w.graph.empty()) out.flow.output = WorkflowAnalysis::analyze(w.graph, nodes, {}, {}).output;
  out.models = std::move(w.models);
  out.errors = std::move(w.errors);
  // Errors of the operations come first, then those of the finished graph, so a cause tends to
  // precede its consequences.
  out.errors.insert(out.errors.end(), checked.errors.begin(), checked.errors.end());
  out.warnings = std::move(checked.warnings);
  out.unknownClasses = std::move(checked.unknownClasses);
  return out;
}

}  // namespace brevanto::FlowComposer
