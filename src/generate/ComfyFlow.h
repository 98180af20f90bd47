#pragma once
// Thread: any. A generation flow that runs on a ComfyUI server: its typed inputs (the
// generate form shows them), the ComfyUI graph that does the work or the name of a
// built-in graph builder, and the kind of result. The catalog document carries its
// flows in exactly this JSON form; the person's own flows are turned into it too.
//
// Turning a flow and a run's values into the graph the server executes lives here
// as well: resolving the values, building the graph with its fragments and
// placeholders, and naming the stage each added node belongs to.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {

// A run's values (input key or other name to value) and a ComfyUI API graph (node id
// to {"class_type", "inputs"}) are both JSON objects.
using RunValues = std::map<std::string, Json>;
using ApiGraph = std::map<std::string, Json>;

// The error of flow assembly and of catalog checks, with the person's sentence.
class FlowError : public Error {
 public:
  enum class Case { missingInput, badInput, unknownFlow, unknownBuilder, noGraph, badGraph, hostNotAllowed };
  static FlowError missingInput(const std::string& key);
  static FlowError badInput(const std::string& key, const std::string& reason);
  static FlowError unknownFlow(const std::string& id);
  static FlowError unknownBuilder(const std::string& name);
  static FlowError noGraph(const std::string& id);
  static FlowError badGraph(const std::string& detail);
  static FlowError hostNotAllowed(const std::string& address);
  Case which() const { return case_; }
  // The key, id, name, detail or address the error is about.
  const std::string& subject() const { return subject_; }

 private:
  FlowError(Case c, std::string subject, const std::string& sentence)
      : Error(sentence), case_(c), subject_(std::move(subject)) {}
  Case case_;
  std::string subject_;
};

struct ComfyFlow {
  enum class Kind { video, image, audio, text, longText, number, choice, toggle, points, mask };
  enum class Category {
    remix,
    seasonal,
    scenes,
    effects,
    reframe,
    cleanUp,
    product,
    angle,
    camera,
    look,
    transition,
    sound,
    voice,
    music,
    finish,
    other
  };
  enum class Output { video, image, audio };

  struct Licence {
    std::string name;
    bool optIn = false;
    std::optional<std::string> note;
    bool operator==(const Licence&) const = default;
    static Licence fromJson(const Json& j);
    Json toJson() const;
  };

  struct Input {
    std::string key;
    std::string label;
    Kind kind = Kind::text;
    std::optional<bool> required;
    std::optional<Json> defaultValue;
    std::optional<std::string> help;
    std::optional<std::vector<std::string>> options;
    std::optional<double> min, max, step;
    std::optional<std::map<std::string, RunValues>> expands;
    std::optional<bool> advanced;
    std::optional<std::map<std::string, std::string>> optionImages;
    std::optional<std::string> paintOn;
    std::optional<std::vector<std::string>> examples;
    std::optional<Json> assist;
    bool operator==(const Input&) const = default;
    static Input fromJson(const Json& j);
    Json toJson() const;
  };

  struct Fragment {
    struct Rewire {
      std::string node;
      std::string input;
      Json value;
      bool operator==(const Rewire&) const = default;
      static Rewire fromJson(const Json& j);
      Json toJson() const;
    };
    std::string when;
    std::optional<Json> equals;
    std::optional<ApiGraph> nodes;
    std::optional<std::vector<Rewire>> rewire;
    std::optional<std::string> stage;
    bool operator==(const Fragment&) const = default;
    static Fragment fromJson(const Json& j);
    Json toJson() const;
    // Whether the fragment applies to these resolved values.
    bool matches(const RunValues& values) const;
  };

  std::string id;
  std::string title;
  std::string summary;
  Category category = Category::other;
  std::string symbol;
  Licence licence;
  std::vector<std::string> modelSets;
  std::vector<Input> inputs;
  Output output = Output::image;
  std::optional<bool> sound;
  double estimatedSeconds = 0;
  std::optional<bool> enabled;
  std::optional<bool> featured;
  std::optional<std::string> badge;
  std::optional<std::string> preview;
  std::optional<std::string> source;
  std::optional<std::string> minAppVersion;
  std::optional<RunValues> params;
  std::optional<ApiGraph> graph;
  std::optional<std::vector<Fragment>> fragments;
  std::optional<std::string> builder;
  std::optional<bool> postStep;

  bool operator==(const ComfyFlow&) const = default;
  // Throws DecodingError for a missing or mistyped required field, an input kind or
  // an output outside its list.
  static ComfyFlow fromJson(const Json& j);
  Json toJson() const;

  // The key of the first image input whose `assist` is "ingredients" (the input that
  // takes the reference sheet).
  std::optional<std::string> ingredientsInputKey() const;
  // The flow without the inputs of these keys: each one's default, when it has one,
  // becomes a fixed parameter under its key (no parameters at all: none).
  ComfyFlow hidingInputs(const std::set<std::string>& keys) const;

  // ---- assembly -------------------------------------------------------------------

  // The run's values with defaults, fixed parameters and choice expansions; throws
  // FlowError missingInput for a required input without value or default.
  RunValues resolvedValues(const RunValues& given) const;
  // The API graph of the run: the built-in builder's, or `graph` with the matching
  // fragments and every placeholder filled. Throws FlowError (or a builder's error).
  ApiGraph apiGraph(const RunValues& given) const;
  // For a flow with a builder: builds its graph once with each of `fileKeys` standing
  // in by name, so that values the builder refuses (a malformed point, too many
  // passes) fail with its FlowError before anything is sent anywhere. Nothing for a
  // flow without one.
  void checkBuilderValues(const RunValues& given, const std::vector<std::string>& fileKeys) const;
  // Node id to the stage text shown while it runs; empty when the values don't resolve.
  std::map<std::string, std::string> stageTexts(const RunValues& given) const;
  // Replaces every {"$in": K} inside `value` with values[K]; throws FlowError
  // missingInput for an absent K, badGraph past kDeepestPlaceholders levels.
  static Json fillPlaceholders(const Json& value, const RunValues& values);
  static constexpr int kDeepestPlaceholders = 64;

  // The built-in graph builders by name. A builder makes the whole graph from the
  // resolved values or throws its own error.
  using Builder = std::function<ApiGraph(const RunValues&)>;
  static const std::map<std::string, Builder>& builders();
};

// The stage texts of the picture pre-step a builder flow may run first.
inline constexpr std::string_view kFullBodyStage = "Making a full-body picture\u2026";
inline constexpr std::string_view kTidyPhotoStage = "Cleaning up the photo\u2026";
// The node ids the picture pre-step adds to a builder flow's graph: "610" … "622",
// then "600", "601", "602".
const std::vector<std::string>& preStepNodeIDs();

// Whether the values ask for the picture pre-step: "make_full_body" or "tidy_photo"
// is the flag true or a number other than zero.
bool builderSwitches(const RunValues& values);
// A flag that is true, or a number other than zero.
bool isSwitchOn(const Json* value);

// Sets graph[id] to {"class_type": classType, "inputs": inputs}, replacing any node.
void addGraphNode(long long id, const std::string& classType, Json inputs, ApiGraph& graph);

// The display title of each category, in category order.
std::string_view categoryTitle(ComfyFlow::Category category);
// The shorter title of the category's filter chip ("Product" for "Product shots").
std::string_view categoryChipTitle(ComfyFlow::Category category);

template <>
struct EnumTable<ComfyFlow::Kind> {
  using K = ComfyFlow::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 10> entries{{{K::video, "video"},
                                                                           {K::image, "image"},
                                                                           {K::audio, "audio"},
                                                                           {K::text, "text"},
                                                                           {K::longText, "longText"},
                                                                           {K::number, "number"},
                                                                           {K::choice, "choice"},
                                                                           {K::toggle, "toggle"},
                                                                           {K::points, "points"},
                                                                           {K::mask, "mask"}}};
};

template <>
struct EnumTable<ComfyFlow::Category> {
  using C = ComfyFlow::Category;
  static constexpr std::array<std::pair<C, std::string_view>, 16> entries{{{C::remix, "remix"},
                                                                           {C::seasonal, "seasonal"},
                                                                           {C::scenes, "scenes"},
                                                                           {C::effects, "effects"},
                                                                           {C::reframe, "reframe"},
                                                                           {C::cleanUp, "cleanUp"},
                                                                           {C::product, "product"},
                                                                           {C::angle, "angle"},
                                                                           {C::camera, "camera"},
                                                                           {C::look, "look"},
                                                                           {C::transition, "transition"},
                                                                           {C::sound, "sound"},
                                                                           {C::voice, "voice"},
                                                                           {C::music, "music"},
                                                                           {C::finish, "finish"},
                                                                           {C::other, "other"}}};
};

template <>
struct EnumTable<ComfyFlow::Output> {
  using O = ComfyFlow::Output;
  static constexpr std::array<std::pair<O, std::string_view>, 3> entries{
      {{O::video, "video"}, {O::image, "image"}, {O::audio, "audio"}}};
};

// The flow catalog document: the flows, the model files of each model set, the
// custom-node packs each set needs and the ComfyUI release pods install.
namespace FlowCatalog {

struct Model {
  std::string folder;
  std::string url;
  std::optional<bool> gated;        // a value of the wrong type reads as absent
  std::optional<std::string> name;  // likewise
  bool operator==(const Model&) const = default;
  static Model fromJson(const Json& j);
  Json toJson() const;
};

struct Pack {
  std::string repo;
  std::optional<std::string> commit;
  bool operator==(const Pack&) const = default;
  static Pack fromJson(const Json& j);
  Json toJson() const;
};

struct Document {
  long long version = 0;
  std::optional<std::string> updatedAt;
  std::optional<std::string> comfyTag;
  std::map<std::string, std::vector<Model>> modelSets;
  std::optional<std::map<std::string, std::vector<Pack>>> packs;
  std::vector<ComfyFlow> flows;
  bool operator==(const Document&) const = default;
  // A flow that can't be read is skipped; the document fails as a whole only for
  // its own fields.
  static Document fromJson(const Json& j);
  Json toJson() const;
  // Throws FlowError hostNotAllowed with the first model or pack address that is not
  // https on one of allowedHosts().
  void checkHosts() const;
};

// The download hosts a catalog may point at: Hugging Face, GitHub and GitHub's raw
// content, exactly (no subdomains).
const std::vector<std::string>& allowedHosts();

}  // namespace FlowCatalog

}  // namespace brevanto
