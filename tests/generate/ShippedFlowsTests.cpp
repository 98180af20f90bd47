// The flow catalogue that ships among the resources: every flow and model set the
// program asks for by name is in it, every model set installs something from an
// allowed host, and every graph (each choice, each fragment, the builders' switches)
// passes the graph check against the node catalogue of a pod set up for it, with
// links that reach an output of the right type, model files its sets download and
// node packs its sets install.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/ComfyServer.h"
#include "generate/FlowIDs.h"
#include "generate/FlowRunner.h"
#include "generate/GenerateCenter.h"
#include "generate/PodNodes.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The catalogue as a fresh installation reads it, with a Hugging Face token saved
// (so that gated flows count too).
struct Shipped {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, true, dir / "support", settings.get()};
  const FlowCatalog::Document& document() const { return center.catalog().catalogDocument(); }
  Shipped() { testing::ensureOffscreenApplication(); }
};

// The file a model of a set lands as.
std::string fileName(const FlowCatalog::Model& model) {
  if (model.name) return *model.name;
  const std::string url = model.url.substr(0, model.url.find('?'));
  return url.substr(url.rfind('/') + 1);
}

std::string packFolder(const FlowCatalog::Pack& pack) {
  std::string repo = pack.repo;
  if (repo.ends_with(".git")) repo.resize(repo.size() - 4);
  return repo.substr(repo.rfind('/') + 1);
}

// The type an object_info input takes: its type name, or "COMBO" for a list of choices.
std::string inputType(const Json& spec) {
  if (!spec.is_array() || spec.empty()) return "*";
  if (spec[0].is_array()) return "COMBO";
  return spec[0].is_string() ? spec[0].get<std::string>() : "*";
}

const Json* inputSpec(const Json& entry, const std::string& name) {
  for (const char* group : {"required", "optional"}) {
    const Json* inputs = entry.contains("input") ? findKey(entry.at("input"), group) : nullptr;
    if (inputs != nullptr && inputs->contains(name)) return &inputs->at(name);
  }
  return nullptr;
}

// Links that name no node, an output the class doesn't have, or one of another type
// than the input takes.
std::vector<std::string> wiringProblems(const ApiGraph& g, const Json& info) {
  std::vector<std::string> out;
  for (const auto& [id, node] : g) {
    const Json* entry = findKey(info, node.at("class_type").get<std::string>());
    if (entry == nullptr) continue;  // the graph check names it
    for (const auto& [input, value] : node.at("inputs").items()) {
      if (!value.is_array() || value.size() != 2 || !value[0].is_string()) continue;
      const auto source = g.find(value[0].get<std::string>());
      if (source == g.end()) {
        out.push_back(id + "." + input + " names no node " + value[0].get<std::string>());
        continue;
      }
      const Json& outputs = info.at(source->second.at("class_type").get<std::string>()).at("output");
      if (!value[1].is_number_integer() || value[1].get<int>() < 0 || value[1].get<std::size_t>() >= outputs.size()) {
        out.push_back(id + "." + input + " reads output " + value[1].dump() + " of " + source->first);
        continue;
      }
      const Json* spec = inputSpec(*entry, input);
      const std::string wanted = spec != nullptr ? inputType(*spec) : "*";
      const std::string given = outputs.at(value[1].get<std::size_t>()).get<std::string>();
      if (wanted != "*" && wanted != "COMBO" && wanted != given)
        out.push_back(id + "." + input + " takes " + wanted + " but gets " + given + " from " + source->first);
    }
  }
  return out;
}

// Every model file a graph names that its sets don't download.
std::vector<std::string> missingModels(const ApiGraph& g, const std::set<std::string>& downloaded) {
  std::vector<std::string> out;
  for (const auto& [id, node] : g)
    for (const auto& [input, value] : node.at("inputs").items())
      if (value.is_string() && value.get<std::string>().ends_with(".safetensors") &&
          !downloaded.contains(value.get<std::string>()))
        out.push_back(id + "." + input + " names " + value.get<std::string>());
  return out;
}

// Every class of a node pack that its sets don't install.
std::vector<std::string> missingPacks(const ApiGraph& g, const Json& info, const std::set<std::string>& installed) {
  std::vector<std::string> out;
  for (const auto& [id, node] : g) {
    const std::string cls = node.at("class_type").get<std::string>();
    const Json* entry = findKey(info, cls);
    if (entry == nullptr) continue;
    const std::string module = entry->value("python_module", "");
    if (!module.starts_with("custom_nodes.")) continue;
    const std::string pack = module.substr(std::string("custom_nodes.").size());
    if (!installed.contains(pack)) out.push_back(id + " " + cls + " comes with " + pack);
  }
  return out;
}

// The values of one case of a flow: a name for each file input and some value for
// each input a caller must give, the given values on top.
RunValues withFiles(const ComfyFlow& flow, RunValues values) {
  for (const ComfyFlow::Input& in : flow.inputs) {
    if (values.contains(in.key)) continue;
    using K = ComfyFlow::Kind;
    if (in.kind == K::video || in.kind == K::image || in.kind == K::audio || in.kind == K::mask)
      values[in.key] = in.key + ".file";
    else if (!in.defaultValue && in.required.value_or(true))
      values[in.key] = in.kind == K::number                                         ? Json(in.min.value_or(1))
                       : in.kind == K::toggle                                       ? Json(false)
                       : in.kind == K::choice && in.options && !in.options->empty() ? Json(in.options->front())
                                                                                    : Json("words");
  }
  return values;
}

// The cases of a flow: its defaults, each option of each choice, each fragment switched
// on, and for the builders their switches.
std::vector<std::pair<std::string, RunValues>> cases(const ComfyFlow& flow) {
  std::vector<std::pair<std::string, RunValues>> out{{"defaults", {}}};
  for (const ComfyFlow::Input& in : flow.inputs)
    if (in.kind == ComfyFlow::Kind::choice)
      for (const std::string& option : in.options.value_or(std::vector<std::string>{}))
        out.push_back({in.key + " " + option, {{in.key, option}}});
  RunValues everything;
  for (const ComfyFlow::Fragment& f : flow.fragments.value_or(std::vector<ComfyFlow::Fragment>{})) {
    const Json on = f.equals.value_or(Json(true));
    out.push_back({"fragment " + f.when, {{f.when, on}}});
    everything[f.when] = on;
  }
  if (!everything.empty()) out.push_back({"every fragment", everything});
  if (flow.builder)
    for (const RunValues& v : std::vector<RunValues>{{{"interpolate", true}},
                                                     {{"make_full_body", true}},
                                                     {{"tidy_photo", true}},
                                                     {{"passes", 3}, {"interpolate", true}, {"size", "720p"}}})
      out.push_back({"switches " + Json(v).dump(), v});
  return out;
}

TEST(ShippedFlows, EveryFlowAndModelSetTheProgramNamesIsThere) {
  Shipped shipped;
  const FlowCatalogStore& catalog = shipped.center.catalog();
  for (std::string_view id : flow_ids::named()) {
    const std::string name(id);
    const bool step = id == flow_ids::faceRefine || id == flow_ids::faceRefineWan;
    const auto flow = step ? catalog.stepFlow(name) : catalog.flow(name);
    ASSERT_TRUE(flow) << name << " is not a usable " << (step ? "post step" : "flow") << " of the shipped catalogue";
    EXPECT_EQ(flow->id, name);
  }
  for (std::string_view engine : {"wan", "scail"}) {
    const auto flow = catalog.flow(flow_ids::remixFlow(engine));
    ASSERT_TRUE(flow) << engine;
    EXPECT_EQ(flow->builder, flow_ids::remixFlow(engine)) << "a Remix flow is built by the builder of its name";
  }
  for (std::string_view set : model_sets::named) {
    const auto found = shipped.document().modelSets.find(std::string(set));
    ASSERT_NE(found, shipped.document().modelSets.end()) << set;
    EXPECT_FALSE(found->second.empty()) << set << " downloads nothing";
  }
}

// Flows are asked for through the table, never by a name written where it is used:
// a name only there would be missed by the test above.
TEST(ShippedFlows, TheProgramAsksForFlowsOnlyThroughTheTable) {
  const std::regex literal(R"re(\b(flow|stepFlow|flowNeedingToken)\(\s*(std::string\()?"[^"]*")re");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(BV_SOURCE_DIR "/src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = readFile(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
      found.push_back(fs::relative(entry.path(), BV_SOURCE_DIR).string() + ": " + it->str());
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(ShippedFlows, EveryModelSetInstallsSomethingFromAnAllowedHost) {
  Shipped shipped;
  const FlowCatalog::Document& document = shipped.document();
  EXPECT_NO_THROW(document.checkHosts());
  EXPECT_TRUE(shipped.center.catalog().unavailableFlows().empty())
      << "with a token every shipped flow runs on this version";
  for (const ComfyFlow& flow : document.flows) {
    for (const std::string& set : flow.modelSets)
      EXPECT_TRUE(document.modelSets.contains(set)) << flow.id << " names the set " << set << " the catalogue lacks";
    const auto plan = FlowCatalogStore::installPlan(flow.modelSets, document, {});
    EXPECT_FALSE(plan.models.empty() && plan.packs.empty()) << flow.id << " would rent a pod that installs nothing";
  }
}

TEST(ShippedFlows, EveryGraphPassesTheGraphCheckOnAPodSetUpForIt) {
  Shipped shipped;
  const Json info = testing::podNodeCatalogue();
  const FlowCatalog::Document& document = shipped.document();
  for (const ComfyFlow& flow : document.flows) {
    for (const auto& [name, values] : cases(flow)) {
      SCOPED_TRACE(flow.id + ": " + name);
      // The sets a pod for this run installs: smoothing adds FILM's, as the center does.
      const auto smooth = values.find("interpolate");
      const bool smoothing = smooth != values.end() && smooth->second == true;
      const auto plan = FlowCatalogStore::installPlan(shipped.center.modelSets({flow.id}, smoothing), document, {});
      std::set<std::string> downloaded, installed;
      for (const FlowCatalog::Model& m : plan.models) downloaded.insert(fileName(m));
      for (const FlowCatalog::Pack& p : plan.packs) installed.insert(packFolder(p));
      ApiGraph graph;
      try {
        graph = flow.apiGraph(withFiles(flow, values));
      } catch (const std::exception& e) {
        ADD_FAILURE() << "no graph: " << e.what();
        continue;
      }
      EXPECT_EQ(ComfyServer::graphProblems(graph, info), std::vector<std::string>{});
      EXPECT_EQ(wiringProblems(graph, info), std::vector<std::string>{});
      EXPECT_EQ(missingModels(graph, downloaded), std::vector<std::string>{});
      EXPECT_EQ(missingPacks(graph, info, installed), std::vector<std::string>{});
    }
  }
}

// Each flow with its defaults, run by the flow runner on a ComfyUI that answers
// object_info from the pod's catalogue: its files uploaded, its graph through the
// runner's check and queued, what the server made fetched.
TEST(ShippedFlows, EveryFlowRunsOnAComfyUIOfThePodsCatalogue) {
  Shipped shipped;
  testing::ServiceStandIn service;
  testing::ComfyRunScript script;
  script.objectInfo = testing::podNodeCatalogue();
  script.historyMisses = 0;
  script.outputs = parseJson(R"({"9": {"images": [{"filename": "made.bin", "subfolder": "", "type": "output"}]}})");
  script.files["made.bin"] = "made";
  const FlowCatalog::Document& document = shipped.document();
  testing::scriptComfyRuns(service, "/pod", script);
  ComfyServer server;
  server.url = QUrl(QString::fromStdString(service.address("/pod")));
  std::size_t queued = 0;
  for (const ComfyFlow& flow : document.flows) {
    std::map<std::string, fs::path> files;
    RunValues values = withFiles(flow, {});
    for (const ComfyFlow::Input& in : flow.inputs)
      if (const auto v = values.find(in.key); v != values.end() && v->second == in.key + ".file") {
        const fs::path file = shipped.dir / (flow.id + "-" + in.key + ".bin");
        writeFileAtomically(file, "bytes");
        files[in.key] = file;
        values.erase(v);
      }
    if (flow.id == flow_ids::song) values = GenerateCenter::songTakeValues(flow, values);
    FlowRunner runner;
    runner.setApplicationSupport(shipped.dir / "support");
    runner.setPollInterval(std::chrono::milliseconds(10));
    runner.start(flow, values, files, server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.job() && runner.job()->ended(); }, 20000)) << flow.id;
    EXPECT_EQ(runner.job()->phase, FlowRunner::Job::Phase::done) << flow.id << ": " << runner.job()->message;
    EXPECT_FALSE(runner.job()->files.empty()) << flow.id;
    EXPECT_EQ(service.requestsTo("/pod/prompt").size(), ++queued) << flow.id;
  }
}

// What the steps and tools that run these flows rely on: the song's two takes under
// their markers, each with a seed of its own; the refiners' inputs and tuning; the
// open voices with their lines; the dance's files, choices and full-body picture.
TEST(ShippedFlows, TheFlowsTakeWhatTheirCallersSend) {
  Shipped shipped;
  const FlowCatalogStore& catalog = shipped.center.catalog();
  const auto saves = [](const ApiGraph& g, const char* cls) {
    std::map<std::string, std::string> out;  // prefix -> the sampler seed's source
    for (const auto& [id, node] : g)
      if (node.at("class_type") == cls) out[node.at("inputs").at("filename_prefix").get<std::string>()] = id;
    return out;
  };

  const ComfyFlow song = *catalog.flow(std::string(flow_ids::song));
  RunValues values = GenerateCenter::songTakeValues(song, {{"lyrics", "[Verse]\nla la"}, {"seed", 41}});
  const ApiGraph takes = song.apiGraph(values);
  const auto prefixes = saves(takes, "SaveAudio");
  ASSERT_EQ(prefixes.size(), 2u);
  std::set<Json> seeds;
  for (const auto& [id, node] : takes)
    if (node.at("class_type") == "KSampler") seeds.insert(node.at("inputs").at("seed"));
  EXPECT_EQ(seeds, (std::set<Json>{41, 42})) << "each take its own seed";
  EXPECT_NE(prefixes.begin()->first.find("take-a"), std::string::npos);
  EXPECT_NE(std::next(prefixes.begin())->first.find("take-b"), std::string::npos);
  for (const auto& [id, node] : takes)
    if (node.at("class_type") == "TextEncodeAceStepAudio1.5") {
      EXPECT_EQ(node.at("inputs").at("tags"), "pop, catchy, bright, polished radio mix, female vocal");
      EXPECT_EQ(node.at("inputs").at("lyrics"), "[Verse]\nla la");
      EXPECT_EQ(node.at("inputs").at("language"), "en");
      EXPECT_EQ(node.at("inputs").at("timesignature"), "4");
    }
  values["time_signature"] = "3";
  values["language"] = "Kannada (beta)";
  for (const auto& [id, node] : song.apiGraph(values))
    if (node.at("class_type") == "TextEncodeAceStepAudio1.5") {
      EXPECT_EQ(node.at("inputs").at("timesignature"), "3");
      EXPECT_EQ(node.at("inputs").at("language"), "unknown") << "a language ACE-Step has no code for";
    }

  for (std::string_view id : {flow_ids::faceRefine, flow_ids::faceRefineWan}) {
    const ComfyFlow refiner = *catalog.stepFlow(std::string(id));
    RunValues sent{{"denoise", 0.25}, {"clip", "crops.mp4"}};
    const bool identity = std::ranges::any_of(refiner.inputs, [](const auto& in) { return in.key == "identity"; });
    if (identity) sent["identity"] = "identity.png";
    const ApiGraph g = refiner.apiGraph(sent);
    EXPECT_EQ(saves(g, "SaveVideo").size(), 1u) << id;
    bool denoised = false;
    for (const auto& [_, node] : g)
      if (node.at("class_type") == "KSampler") denoised = node.at("inputs").at("denoise") == 0.25;
    EXPECT_TRUE(denoised) << id << " renders at the strength the step asks for";
    EXPECT_EQ(identity, id == flow_ids::faceRefine) << "only the LTX refiner takes the character's face";
    EXPECT_TRUE(refiner.params && refiner.params->contains("canvas") && refiner.params->contains("frame_multiple"));
  }
  EXPECT_TRUE(catalog.stepFlow(std::string(flow_ids::faceRefine))->licence.optIn)
      << "the LTX refiner waits for its licence, else Wan refines";

  const ComfyFlow voice = *catalog.flow(std::string(flow_ids::voiceover));
  const ComfyFlow::Input* voices = nullptr;
  for (const ComfyFlow::Input& in : voice.inputs)
    if (in.key == "voice") voices = &in;
  ASSERT_TRUE(voices && voices->options && !voices->options->empty());
  for (const std::string& option : *voices->options)
    EXPECT_TRUE(voices->expands->at(option).at("voice_sample").is_string()) << option;
  const RunValues line{{"script", "Hello."}, {"voice", voices->options->front()},
                       {"style", "warm"},    {"language", "English"},
                       {"pace", "Faster"},   {"seed", 3.0},
                       {"direction", "calm"}};
  EXPECT_NO_THROW(voice.apiGraph(line));
  RunValues mine = line;
  mine["use_my_voice"] = true;
  mine["my_voice"] = "me.wav";
  const ApiGraph own = voice.apiGraph(mine);
  EXPECT_TRUE(std::ranges::any_of(own, [](const auto& n) { return n.second.at("class_type") == "LoadAudio"; }))
      << "the person's recording is the voice";

  const ComfyFlow dance = *catalog.flow(std::string(flow_ids::danceToSong));
  std::map<std::string, const ComfyFlow::Input*> in;
  for (const ComfyFlow::Input& i : dance.inputs) in[i.key] = &i;
  EXPECT_EQ(in.at("song")->kind, ComfyFlow::Kind::audio);
  EXPECT_EQ(in.at("photo")->kind, ComfyFlow::Kind::image);
  EXPECT_EQ(in.at("style")->options,
            (std::vector<std::string>{"Latin", "K-pop", "Street", "Chinese classical", "Tap"}));
  EXPECT_EQ(in.at("length")->options->front(), "5 s");
  EXPECT_EQ(in.at("length")->options->back(), "30 s");
  EXPECT_EQ(in.at("start")->kind, ComfyFlow::Kind::number);
  EXPECT_TRUE(std::ranges::find(dance.modelSets, std::string(model_sets::fullBody)) != dance.modelSets.end())
      << "a selfie becomes a full-body picture first";
  const auto stages = dance.stageTexts(withFiles(dance, {{"make_full_body", true}}));
  EXPECT_EQ(stages.at("622"), kFullBodyStage);
  std::set<double> lengths;
  for (const std::string& option : *in.at("length")->options) {
    const ApiGraph g = dance.apiGraph(withFiles(dance, {{"length", option}}));
    const double seconds = g.at("10").at("inputs").at("duration").get<double>();
    lengths.insert(seconds);
    EXPECT_NEAR(seconds, std::stod(option), 1.5) << option;
  }
  EXPECT_EQ(lengths.size(), in.at("length")->options->size()) << "each length a length of its own";
}

}  // namespace
}  // namespace brevanto
