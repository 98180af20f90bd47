/*
 * Turns a ComfyUI prompt graph into what a runnable flow needs: the inputs a person fills in, the
 * kind of result, the model files and notes on problems. analyze() copies the graph into a Result
 * and sends it through a fixed series of passes that share one sorted list of node ids. The passes
 * edit that copy in place, putting {"$in": key} objects where literal values stood. Such an object
 * is neither text nor number, so a later pass leaves it alone, which makes the order of the passes
 * matter. Problems become notes and the analysis carries on.
 */
#include "generate/WorkflowAnalysis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace brevanto::WorkflowAnalysis {

namespace {

using Kind = ComfyFlow::Kind;
using Output = ComfyFlow::Output;

constexpr std::string_view kNoPrompt = "No prompt found: the flow runs with the workflow's own text.";
constexpr std::string_view kNoSave = "Nothing in it saves a result (no Save Image, Save Video or Save Audio node).";
constexpr std::string_view kNoFolder = "Some model files have no known folder; set one in the review.";
// Caps the maximum that takeNumbers() copies from a node's definition. It lies below 2^53, so
// whole numbers up to it are exact in a double.
constexpr double kLargestNumberLimit = 1e15;
// The number of nodes findPromptText() examines at most; whatever is still queued after that is
// dropped unread.
constexpr std::size_t kMostSearched = 199;

// `input` is the key in the node's inputs that holds the file, and `label` is the wording used
// when the node has no title of its own.
struct LoaderInput {
  std::string_view input;
  Kind kind;
  std::string_view label;
};

const std::map<std::string_view, LoaderInput>& loaderInputs() {
  static const std::map<std::string_view, LoaderInput> table{
      {"LoadImage", {"image", Kind::image, "Image"}},
      {"LoadImageMask", {"image", Kind::image, "Mask image"}},
      {"LoadImageOutput", {"image", Kind::image, "Image"}},
      {"LoadVideo", {"file", Kind::video, "Video"}},
      {"LoadAudio", {"audio", Kind::audio, "Audio"}},
      {"VHS_LoadVideo", {"video", Kind::video, "Video"}},
      {"VHS_LoadAudioUpload", {"audio", Kind::audio, "Audio"}},
      {"VHS_LoadImagesPath", {"directory", Kind::image, "Images"}},
  };
  return table;
}

// Each node's numbers are taken in this order, which also fixes the order of the inputs made from
// them. Both seed names lead to one shared input.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNumericInputs{{{"seed", "Seed"},
                                                                                       {"noise_seed", "Seed"},
                                                                                       {"width", "Width"},
                                                                                       {"height", "Height"},
                                                                                       {"length", "Frames"},
                                                                                       {"steps", "Steps"}}};

// Node class, then input name, then model folder. An input listed here counts as a model file
// whatever its extension; others are recognised by kModelExtensions.
const std::map<std::string_view, std::map<std::string_view, std::string_view>>& loaderFolders() {
  static const std::map<std::string_view, std::map<std::string_view, std::string_view>> table{
      {"CheckpointLoaderSimple", {{"ckpt_name", "checkpoints"}}},
      {"ImageOnlyCheckpointLoader", {{"ckpt_name", "checkpoints"}}},
      {"unCLIPCheckpointLoader", {{"ckpt_name", "checkpoints"}}},
      {"CheckpointLoader", {{"ckpt_name", "checkpoints"}}},
      {"UNETLoader", {{"unet_name", "diffusion_models"}}},
      {"UnetLoaderGGUF", {{"unet_name", "unet"}}},
      {"VAELoader", {{"vae_name", "vae"}}},
      {"CLIPLoader", {{"clip_name", "text_encoders"}}},
      {"DualCLIPLoader", {{"clip_name1", "text_encoders"}, {"clip_name2", "text_encoders"}}},
      {"TripleCLIPLoader",
       {{"clip_name1", "text_encoders"}, {"clip_name2", "text_encoders"}, {"clip_name3", "text_encoders"}}},
      {"QuadrupleCLIPLoader",
       {{"clip_name1", "text_encoders"},
        {"clip_name2", "text_encoders"},
        {"clip_name3", "text_encoders"},
        {"clip_name4", "text_encoders"}}},
      {"LoraLoader", {{"lora_name", "loras"}}},
      {"LoraLoaderModelOnly", {{"lora_name", "loras"}}},
      {"CLIPVisionLoader", {{"clip_name", "clip_vision"}}},
      {"UpscaleModelLoader", {{"model_name", "upscale_models"}}},
      {"ControlNetLoader", {{"control_net_name", "controlnet"}}},
      {"DiffControlNetLoader", {{"control_net_name", "controlnet"}}},
      {"StyleModelLoader", {{"style_model_name", "style_models"}}},
      {"AudioEncoderLoader", {{"audio_encoder_name", "audio_encoders"}}},
      {"ModelPatchLoader", {{"name", "model_patches"}}},
      {"GLIGENLoader", {{"gligen_name", "gligen"}}},
      {"HypernetworkLoader", {{"hypernetwork_name", "hypernetworks"}}},
      {"PhotoMakerLoader", {{"photomaker_model_name", "photomaker"}}},
      {"LatentUpscaleModelLoader", {{"model_name", "latent_upscale_models"}}},
  };
  return table;
}

// Compared with the lowercased extension, so these must stay lowercase and without the dot.
constexpr std::array<std::string_view, 8> kModelExtensions{"safetensors", "ckpt", "pt",   "pth",
                                                           "bin",         "gguf", "onnx", "sft"};
constexpr std::array<std::string_view, 3> kSamplerClasses{"KSampler", "KSamplerAdvanced", "SamplerCustom"};
// In order of preference: within one node the first of these that yields a text wins.
constexpr std::array<std::string_view, 7> kTextInputNames{"text",  "prompt", "positive_prompt", "string",
                                                          "value", "text_g", "caption"};
constexpr std::array<std::string_view, 4> kStringSourceNames{"value", "string", "text", "prompt"};
// Links under these names carry models or pictures rather than prompt text, so the search doesn't
// follow them.
constexpr std::array<std::string_view, 8> kUnfollowedInputs{"clip",          "vae",   "model",  "clip_vision",
                                                            "audio_encoder", "image", "images", "pixels"};
// Output types that can lead to a prompt; "*" is the wildcard type a node uses when it passes
// anything through.
constexpr std::array<std::string_view, 3> kFollowedOutputTypes{"CONDITIONING", "STRING", "*"};

template <class List>
bool among(const List& list, std::string_view v) {
  return std::ranges::find(list, v) != list.end();
}

std::string_view kindName(Kind k) { return toText(k); }

Json placeholder(const std::string& key) { return Json{{"$in", key}}; }

// A link is the source node's id and its output slot, as in ["4", 1]. Any other two-item list of a
// string and a number would be read as one too.
bool isLink(const Json& v) { return v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_number(); }

// Empty for a node that is absent, isn't an object or has no text as its class, so callers need a
// single test.
std::string classOf(const ApiGraph& graph, const std::string& id) {
  const auto it = graph.find(id);
  if (it == graph.end() || !it->second.is_object()) return {};
  const Json* c = findKey(it->second, "class_type");
  return c != nullptr && c->is_string() ? c->get<std::string>() : std::string();
}

// The node's "inputs" object, or none when it has no such object.
Json* inputsOf(ApiGraph& graph, const std::string& id) {
  const auto it = graph.find(id);
  if (it == graph.end() || !it->second.is_object()) return nullptr;
  const auto in = it->second.find("inputs");
  return in != it->second.end() && in->is_object() ? &*in : nullptr;
}

const Json* inputsOf(const ApiGraph& graph, const std::string& id) {
  // The cast is sound because the other overload only looks things up, and the result is const
  // again.
  return inputsOf(const_cast<ApiGraph&>(graph), id);
}

// The first node, in id order, through which the links lead back to a node already
// on the way (a node linked to itself among them); none when the graph has no loop.
// ComfyUI refuses such a prompt, so the import says so.
std::optional<std::string> loopingNode(const ApiGraph& graph, const std::vector<std::string>& ids) {
  // The nodes this one takes values from. Links to ids the graph doesn't have are left out, so
  // each id on the path exists.
  const auto sources = [&graph](const std::string& id) {
    std::vector<std::string> out;
    if (const Json* inputs = inputsOf(graph, id))
      for (const auto& value : *inputs)
        if (isLink(value) && graph.contains(value[0].get<std::string>())) out.push_back(value[0].get<std::string>());
    return out;
  };
  // A node without a mark hasn't been reached yet.
  enum class Mark { onTheWay, done };
  std::map<std::string, Mark> marks;
  for (const std::string& start : ids) {
    if (marks.contains(start)) continue;
    // Depth first without recursion: a graph may be deep.
    std::vector<std::pair<std::string, std::vector<std::string>>> path{{start, sources(start)}};
    marks[start] = Mark::onTheWay;
    // Each entry on the path is a node with the sources it still has to follow. For 1 linked to 2
    // and 2 linked to 1, the path grows to 1, 2; then source 1 is found still on the way and is
    // returned.
    while (!path.empty()) {
      auto& [id, next] = path.back();
      if (next.empty()) {
        marks[id] = Mark::done;
        path.pop_back();
        continue;
      }
      // Moved out before the path grows: `id` and `next` refer into the path, and emplace_back()
      // may move its entries.
      std::string source = std::move(next.back());
      next.pop_back();
      const auto mark = marks.find(source);
      if (mark != marks.end() && mark->second == Mark::onTheWay) return source;
      // Already done, so no loop runs through it. This is the ordinary case of two nodes sharing a
      // source, and skipping it keeps each node to one visit.
      if (mark != marks.end()) continue;
      marks[source] = Mark::onTheWay;
      std::vector<std::string> further = sources(source);
      path.emplace_back(std::move(source), std::move(further));
    }
  }
  return std::nullopt;
}

// Accepts Windows separators as well: "SDXL\base.safetensors" gives "base.safetensors". A text
// that ends in a separator gives an empty name.
std::string lastComponent(std::string text) {
  std::ranges::replace(text, '\\', '/');
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The first non-empty piece between slashes: "/loras/style" gives an empty piece, then "loras".
// Empty when there is none. Backslashes don't separate here.
std::string firstPart(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) return part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return {};
}

std::string lowered(std::string text) {
  // std::tolower() is undefined for negative values, which a plain char above 127 may be; hence
  // the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Where a prompt text stands, by node id and input name, with a copy of the text. The search only
// reads the graph; the caller uses the names to write the placeholder.
struct Spot {
  std::string node;
  std::string input;
  std::string text;
};

// Walks breadth first from the sampler's link back through the sources, so the text fewest links
// away is found first. `avoiding` names the opposite side: a node that takes both "positive" and
// "negative" would otherwise lead the search for one into the other's text.
std::optional<Spot> findPromptText(const Json* start, const ApiGraph& graph,
                                   const std::map<std::string, ComfyNodeInfo::Node>& nodes, std::string_view avoiding) {
  if (start == nullptr || !isLink(*start)) return std::nullopt;
  std::deque<std::string> queue{(*start)[0].get<std::string>()};
  std::set<std::string> visited;
  while (!queue.empty()) {
    const std::string id = queue.front();
    queue.pop_front();
    // The visited set also ends the walk in a graph that loops, since loops are only looked for
    // after this pass.
    if (!visited.insert(id).second || visited.size() > kMostSearched) continue;
    const std::string classType = classOf(graph, id);
    const Json* inputs = inputsOf(graph, id);
    if (classType.empty() || inputs == nullptr) continue;
    const auto known = nodes.find(classType);
    for (const std::string_view name : kTextInputNames) {
      const Json* value = findKey(*inputs, name);
      if (value == nullptr) continue;
      // When the class is known, its definition decides whether the input is text, so a "value"
      // that takes a number is passed over. For an unknown class the name alone has to do.
      if (known != nodes.end()) {
        const ComfyNodeInfo::Input* in = known->second.input(name);
        if (in == nullptr || in->type != "STRING") continue;
      }
      if (value->is_string()) return Spot{id, std::string(name), value->get<std::string>()};
      // A text fed by another node, such as a string primitive: look one link further and take the
      // literal there, so that the placeholder goes to the source.
      if (isLink(*value)) {
        const std::string source = (*value)[0].get<std::string>();
        if (const Json* sourceInputs = inputsOf(graph, source))
          for (const std::string_view s : kStringSourceNames)
            if (const Json* t = findKey(*sourceInputs, s); t != nullptr && t->is_string())
              return Spot{source, std::string(s), t->get<std::string>()};
      }
    }
    for (auto it = inputs->begin(); it != inputs->end(); ++it) {  // keys in ascending order
      if (!isLink(*it) || it.key() == avoiding || among(kUnfollowedInputs, it.key())) continue;
      const std::string source = (*it)[0].get<std::string>();
      const std::string sourceClass = classOf(graph, source);
      // With a known source class, the type of the linked output shows whether the link can carry
      // a prompt. If its outputs are MODEL, CLIP and VAE, a link to slot 1 is CLIP and isn't
      // followed.
      if (const auto sourceKnown = nodes.find(sourceClass); !sourceClass.empty() && sourceKnown != nodes.end()) {
        const Json& slot = (*it)[1];
        // JSON may hold the slot as 1.0, so a whole-valued float counts as an index as well.
        if (slot.is_number_integer() ||
            (slot.is_number_float() && slot.get<double>() == std::floor(slot.get<double>()))) {
          const long long n =
              slot.is_number_integer() ? slot.get<long long>() : static_cast<long long>(slot.get<double>());
          const auto& outs = sourceKnown->second.outputs;
          // A slot outside the known outputs proves nothing, so that link is still followed.
          if (n >= 0 && static_cast<std::size_t>(n) < outs.size() && !among(kFollowedOutputTypes, outs[n])) continue;
        }
      }
      queue.push_back(source);
    }
  }
  return std::nullopt;
}

}  // namespace

// Both names are needed: "clip_name" means "text_encoders" on a CLIPLoader but "clip_vision" on a
// CLIPVisionLoader.
std::optional<std::string> loaderFolder(std::string_view classType, std::string_view input) {
  const auto loader = loaderFolders().find(classType);
  if (loader == loaderFolders().end()) return std::nullopt;
  const auto folder = loader->second.find(input);
  if (folder == loader->second.end()) return std::nullopt;
  return std::string(folder->second);
}

std::optional<ComfyFlow::Output> outputKind(std::string_view classType) {
  static const std::map<std::string_view, Output> table{
      {"SaveImage", Output::image},          {"ImageSave", Output::image},        {"Image Save", Output::image},
      {"SaveImageWebsocket", Output::image}, {"SaveVideo", Output::video},        {"VHS_VideoCombine", Output::video},
      {"SaveWEBM", Output::video},           {"SaveAnimatedWEBP", Output::video}, {"SaveAnimatedPNG", Output::video},
      {"SaveAudio", Output::audio},          {"SaveAudioMP3", Output::audio},     {"SaveAudioOpus", Output::audio}};
  const auto it = table.find(classType);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Compares ids number by number between the colons, so "9" comes before "10" and "9" before "9:1".
// Ids whose numbers are equal precede neither way.
bool nodeIDPrecedes(std::string_view a, std::string_view b) {
  const auto parts = [](std::string_view id) {
    std::vector<long long> out;
    std::size_t start = 0;
    // A trailing colon leaves start equal to the size; that last round sees an empty part, adds
    // nothing and stops.
    while (start <= id.size()) {
      const std::size_t colon = id.find(':', start);
      const std::string_view part = id.substr(start, colon == std::string_view::npos ? id.npos : colon - start);
      if (!part.empty()) {
        long long v = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The whole part must be a number that fits; "12a" or one too large counts as 0.
        out.push_back(error == std::errc() && end == part.data() + part.size() ? v : 0);
      }
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    return out;
  };
  return std::ranges::lexicographical_compare(parts(a), parts(b));
}

std::vector<std::string> sortedNodeIDs(const ApiGraph& graph) {
  std::vector<std::string> ids;
  for (const auto& [id, _] : graph) ids.push_back(id);
  // Stable, so ids that compare equal, such as two without numbers, keep the graph's own order and
  // the result is repeatable.
  std::ranges::stable_sort(ids, [](const std::string& a, const std::string& b) { return nodeIDPrecedes(a, b); });
  return ids;
}

// For the base "image" the keys run "image", "image_2", "image_3". Only keys already in `inputs`
// are seen, so each new input must be appended before the next key is asked for.
std::string uniqueKey(const std::string& base, const std::vector<ComfyFlow::Input>& inputs) {
  const auto used = [&](const std::string& key) {
    return std::ranges::any_of(inputs, [&](const ComfyFlow::Input& in) { return in.key == key; });
  };
  if (!used(base)) return base;
  for (int n = 2;; ++n)
    if (std::string key = base + "_" + std::to_string(n); !used(key)) return key;
}

namespace {

// The title the person gave a node in the editor, where it has one.
std::optional<std::string> titleIn(const std::map<std::string, std::string>& titles, const std::string& id) {
  const auto it = titles.find(id);
  return it == titles.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Each loader's file becomes a required input of its kind, labelled with the node's title where it has one.
void takeLoaderFiles(Result& r, const std::vector<std::string>& ids, const std::map<std::string, std::string>& titles) {
  ApiGraph& graph = r.graph;
  std::map<Kind, int> counts;
  for (const std::string& id : ids) {
    const std::string classType = classOf(graph, id);
    const auto loader = loaderInputs().find(classType);
    Json* inputs = inputsOf(graph, id);
    if (loader == loaderInputs().end() || inputs == nullptr) continue;
    const auto value = inputs->find(loader->second.input);
    // A file that comes over a link is made by another node, so there is nothing for the person to
    // supply.
    if (value == inputs->end() || !value->is_string()) continue;
    // Counted per kind, not per class: a LoadImage followed by a LoadImageMask, both without
    // titles of their own, gives "Image" and "Mask image 2".
    const int count = ++counts[loader->second.kind];
    ComfyFlow::Input in;
    in.key = uniqueKey(std::string(kindName(loader->second.kind)), r.inputs);
    const auto title = titleIn(titles, id);
    // A title equal to the class or beginning with "Load " is taken for a standard one that tells
    // the person nothing, so the table's label is used.
    if (title && *title != classType && !title->starts_with("Load "))
      in.label = *title;
    else
      in.label = std::string(loader->second.label) + (count != 1 ? " " + std::to_string(count) : "");
    in.kind = loader->second.kind;
    // No default is set: the file name in the workflow is overwritten below, and the person has to
    // choose a file.
    in.required = true;
    *value = placeholder(in.key);
    r.inputs.push_back(std::move(in));
  }
}

// The prompt and the text to avoid, from the sampler's conditioning (or its guider's), else the first text encoder.
void takePrompts(Result& r, const std::vector<std::string>& ids,
                 const std::map<std::string, ComfyNodeInfo::Node>& nodes) {
  ApiGraph& graph = r.graph;
  const Json* positive = nullptr;
  const Json* negative = nullptr;
  // Copies, so that the links to start from stay valid whatever is written into the graph
  // afterwards.
  Json positiveValue, negativeValue;
  for (const std::string& id : ids) {
    const std::string classType = classOf(graph, id);
    const Json* inputs = inputsOf(graph, id);
    if (classType.empty() || inputs == nullptr) continue;
    if (among(kSamplerClasses, classType)) {
      if (const Json* p = findKey(*inputs, "positive")) positiveValue = *p, positive = &positiveValue;
      if (const Json* n = findKey(*inputs, "negative")) negativeValue = *n, negative = &negativeValue;
      // The first sampler in id order decides, even when it lacks one of the two; later samplers
      // aren't consulted.
      break;
    }
    // This sampler has no conditioning of its own; it comes through the guider node it links to.
    // Without a usable guider the next sampler is tried.
    if (classType == "SamplerCustomAdvanced") {
      const Json* guider = findKey(*inputs, "guider");
      if (guider == nullptr || !isLink(*guider)) continue;
      const Json* guiderInputs = inputsOf(graph, (*guider)[0].get<std::string>());
      if (guiderInputs == nullptr) continue;
      // Guider classes name their main conditioning differently; the first of these names present
      // is taken.
      for (const char* name : {"positive", "conditioning", "cond1"})
        if (const Json* p = findKey(*guiderInputs, name)) {
          positiveValue = *p;
          positive = &positiveValue;
          break;
        }
      if (const Json* n = findKey(*guiderInputs, "negative")) negativeValue = *n, negative = &negativeValue;
      break;
    }
  }
  bool prompted = false;
  const auto makeText = [&](const std::string& key, const std::string& text) {
    ComfyFlow::Input in;
    in.key = key;
    if (key == "prompt") {
      in.label = "Prompt";
      in.kind = Kind::longText;
      in.required = true;
    } else {
      in.label = "Avoid";
      in.kind = Kind::text;
      in.required = false;
      in.advanced = true;
    }
    // The workflow's own text is the default, so a run without changes uses the same words as
    // before.
    in.defaultValue = Json(text);
    r.inputs.push_back(std::move(in));
  };
  if (const auto spot = findPromptText(positive, graph, nodes, "negative")) {
    makeText("prompt", spot->text);
    (*inputsOf(graph, spot->node))[spot->input] = placeholder("prompt");
    prompted = true;
  } else {
    // No text was reached from a sampler. Only the first CLIPTextEncode is considered: if its text
    // comes over a link, no prompt is made and the note below says so.
    for (const std::string& id : ids) {
      if (classOf(graph, id) != "CLIPTextEncode") continue;
      if (Json* inputs = inputsOf(graph, id))
        if (const auto text = inputs->find("text"); text != inputs->end() && text->is_string()) {
          makeText("prompt", text->get<std::string>());
          *text = placeholder("prompt");
          prompted = true;
        }
      break;
    }
  }
  if (!prompted) r.notes.emplace_back(kNoPrompt);
  // Runs after the prompt's placeholder is in place: a text that both sides share is then an
  // object, which the search doesn't take for text, so it can't become a second input.
  if (const auto spot = findPromptText(negative, graph, nodes, "positive")) {
    Json& at = (*inputsOf(graph, spot->node))[spot->input];
    if (!at.is_object()) {
      makeText("negative", spot->text);
      at = placeholder("negative");
    }
  }
}

// The numbers the nodes take become advanced inputs; a seed, or the same number again, shares the first one's.
void takeNumbers(Result& r, const std::vector<std::string>& ids,
                 const std::map<std::string, ComfyNodeInfo::Node>& nodes,
                 const std::map<std::string, std::string>& titles) {
  ApiGraph& graph = r.graph;
  std::map<std::string, std::pair<std::string, Json>> made;  // base key to (key, first number)
  for (const std::string& id : ids) {
    Json* inputs = inputsOf(graph, id);
    if (inputs == nullptr) continue;
    const std::string classType = classOf(graph, id);
    for (const auto& [name, label] : kNumericInputs) {
      const auto value = inputs->find(name);
      if (value == inputs->end() || !value->is_number()) continue;
      const std::string base = name == "noise_seed" ? "seed" : std::string(name);
      // With widths 1024, 1024 and 512 on three nodes, the first makes "width", the second shares
      // it and the third makes "width_2". Only the first number is remembered, so another 512
      // would make "width_3". Seeds share one input even when their numbers differ.
      if (const auto earlier = made.find(base);
          earlier != made.end() && (earlier->second.second == *value || base == "seed")) {
        *value = placeholder(earlier->second.first);
        continue;
      }
      const std::string key = made.contains(base) ? uniqueKey(base, r.inputs) : base;
      if (!made.contains(base)) made[base] = {key, *value};
      ComfyFlow::Input in;
      in.key = key;
      in.label = std::string(label);
      // A further input of the same name needs telling apart, so the node's title, or else its
      // class, follows in brackets: "Width (Upscale)".
      if (key != base) in.label += " (" + titleIn(titles, id).value_or(classType) + ")";
      in.kind = Kind::number;
      in.required = false;
      in.advanced = true;
      // Limits come from the node's definition; for an unknown class the input has none.
      if (const auto known = nodes.find(classType); known != nodes.end())
        if (const ComfyNodeInfo::Input* def = known->second.input(name)) {
          in.min = def->min;
          if (def->max) in.max = std::min(*def->max, kLargestNumberLimit);
        }
      if (base == "seed") in.step = 1;
      // Must precede the next line: `value` points into the graph, where the placeholder then
      // replaces the number.
      in.defaultValue = *value;
      *value = placeholder(key);
      r.inputs.push_back(std::move(in));
    }
  }
}

// The kind of result: what the graph saves, else what it previews, saved instead.
void findOutput(Result& r, const std::vector<std::string>& ids) {
  ApiGraph& graph = r.graph;
  std::set<Output> saved;
  for (const std::string& id : ids)
    if (const auto kind = outputKind(classOf(graph, id))) saved.insert(*kind);
  if (!saved.empty()) {
    // A flow has one kind of result, and video outranks images and images outrank sound: a graph
    // that saves both frames and a clip counts as video.
    r.output = saved.contains(Output::video)   ? Output::video
               : saved.contains(Output::image) ? Output::image
                                               : Output::audio;
  } else {
    // Reached only when nothing is saved, so previews aren't turned into extra files beside a real
    // result.
    bool images = false, sounds = false;
    for (const std::string& id : ids) {
      const std::string classType = classOf(graph, id);
      const Json* inputs = inputsOf(graph, id);
      if (inputs == nullptr) continue;
      if (classType == "PreviewImage" && inputs->contains("images")) {
        // The node keeps its id, so the list of ids still holds, and its link to the pictures is
        // carried over. `inputs` points into the node replaced here and mustn't be used
        // afterwards.
        graph[id] = {{"class_type", "SaveImage"},
                     {"inputs", {{"images", inputs->at("images")}, {"filename_prefix", "Brevanto"}}}};
        images = true;
      }
    }
    for (const std::string& id : ids) {
      const std::string classType = classOf(graph, id);
      const Json* inputs = inputsOf(graph, id);
      if (inputs == nullptr) continue;
      if (classType == "PreviewAudio" && inputs->contains("audio")) {
        graph[id] = {{"class_type", "SaveAudio"},
                     {"inputs", {{"audio", inputs->at("audio")}, {"filename_prefix", "Brevanto"}}}};
        sounds = true;
      }
    }
    // With both kinds of preview, both nodes now save but the flow counts as an image flow. With
    // neither, image is the fallback and the note tells the person.
    r.output = images ? Output::image : sounds ? Output::audio : Output::image;
    if (!images && !sounds) r.notes.emplace_back(kNoSave);
  }
}

// The model files the graph names, with their folders and where the workflow says they come from.
void listModelFiles(Result& r, const std::vector<std::string>& ids,
                    const std::vector<WorkflowConverter::EmbeddedModel>& embedded) {
  ApiGraph& graph = r.graph;
  for (const std::string& id : ids) {
    Json* inputs = inputsOf(graph, id);
    if (inputs == nullptr) continue;
    const auto folders = loaderFolders().find(classOf(graph, id));
    // The loop assigns to values but adds and removes no keys, so the iterator stays valid.
    for (auto it = inputs->begin(); it != inputs->end(); ++it) {
      if (!it->is_string()) continue;
      const std::string text = it->get<std::string>();
      std::optional<std::string_view> tableFolder;
      if (folders != loaderFolders().end())
        if (const auto f = folders->second.find(it.key()); f != folders->second.end()) tableFolder = f->second;
      // An input the table doesn't know counts only by its extension: "styles/Ink.SafeTensors" is
      // a model file, while a text without a listed extension is skipped.
      if (!tableFolder) {
        const std::size_t dot = text.rfind('.');
        if (dot == std::string::npos || !among(kModelExtensions, lowered(text.substr(dot + 1)))) continue;
        const std::string last = lastComponent(text);
        if (last.find('.') == std::string::npos) continue;
      }
      const std::string file = lastComponent(text);
      const WorkflowConverter::EmbeddedModel* match = nullptr;
      // The workflow's list may name the file with or without its sub-folder, so the last
      // components are compared too; the first match is taken.
      for (const auto& m : embedded)
        if (m.name == text || lastComponent(m.name) == file) {
          match = &m;
          break;
        }
      std::string folder;
      // What the workflow says about this file goes before the table's folder for the loader. Only
      // the top folder is kept: "loras/portraits" gives "loras".
      if (match != nullptr && match->directory && !match->directory->empty())
        folder = firstPart(*match->directory);
      else if (tableFolder)
        folder = firstPart(std::string(*tableFolder));
      // The node now names the bare file, as the list of models does. This comes before the check
      // for duplicates, so later uses of a listed file are rewritten as well.
      if (file != text) *it = file;
      // One entry per file name: the folder and link found at its first use stay.
      if (std::ranges::any_of(r.models, [&](const ModelFile& m) { return m.name == file; })) continue;
      ModelFile model;
      model.name = file;
      if (!folder.empty()) model.folder = folder;
      if (match != nullptr) model.url = match->url;
      // The source is recorded only together with a link; a match without one adds no origin.
      if (match != nullptr && match->url) model.source = "workflow";
      r.models.push_back(std::move(model));
    }
  }
}

}  // namespace

// Leaves `prompt` as it is and returns the edited copy. `nodes` may lack classes the graph uses:
// the passes then go by input names and set no limits.
Result analyze(const ApiGraph& prompt, const std::map<std::string, ComfyNodeInfo::Node>& nodes,
               const std::vector<WorkflowConverter::EmbeddedModel>& embedded,
               const std::map<std::string, std::string>& titles) {
  Result r;
  r.graph = prompt;
  ApiGraph& graph = r.graph;
  // Taken once for the whole run, which holds because the passes rewrite nodes but never add or
  // remove one.
  const std::vector<std::string> ids = sortedNodeIDs(graph);
  takeLoaderFiles(r, ids, titles);
  takePrompts(r, ids, nodes);
  takeNumbers(r, ids, nodes, titles);
  findOutput(r, ids);
  // Last of the passes that edit: input files and prompts are placeholders by now, so a prompt
  // that happens to end in ".pt" isn't listed as a model.
  listModelFiles(r, ids, embedded);
  // One note, however many files lack a folder.
  if (std::ranges::any_of(r.models, [](const ModelFile& m) { return !m.folder; })) r.notes.emplace_back(kNoFolder);
  // The edits replaced literals and kept the links between nodes, so a loop in the given graph
  // still shows here. It is reported as a note and the result is returned all the same.
  if (const auto looping = loopingNode(graph, ids))
    r.notes.push_back("The graph loops back on itself at node " + *looping + ", so ComfyUI won't run it.");
  return r;
}

}  // namespace brevanto::WorkflowAnalysis
