// The assistant composing and editing the person's flows: a new flow empty or from a
// base, an edit of one of Yours, classes the catalogue lacks traced to packs, nothing
// saved when the graph isn't valid, an edit that lost a race with another change
// refused and a taken id picked again; save_flow's edits of a flow's details.
#include <gtest/gtest.h>

#include "ScriptedFetcher.h"
#include "foundation/Files.h"
#include "generate/FlowDependencies.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowService.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace WS = WorkflowService;

// Node id "1" is what kSave links to, so the two operations belong together and in this order.
// libraryFlow reuses the inputs, so a change here also changes the library's base graphs.
const Json kLoad = {{"op", "add_node"}, {"id", "1"}, {"class", "LoadImage"}, {"inputs", {{"image", "example.png"}}}};
// The pair {"1", 0} becomes the JSON array ["1", 0], a link to output 0 of node "1". Without that
// node in the graph the link dangles.
const Json kSave = {{"op", "add_node"},
                    {"id", "2"},
                    {"class", "SaveImage"},
                    {"inputs", {{"images", {"1", 0}}, {"filename_prefix", "x"}}}};
// Compared word for word, for a failed new flow as well as for a failed edit.
const std::string kFixedNext = "Fix the errors and call compose_flow again with the same id (nothing was saved).";

// With no value the input has no default at all, which is different from a null default;
// SaveFlowEditsDetailsInputsAndLinks depends on that when it hides an input.
ComfyFlow::Input input(std::string key, std::string label, std::optional<Json> value = {}) {
  ComfyFlow::Input in;
  in.key = std::move(key);
  in.label = std::move(label);
  in.defaultValue = std::move(value);
  return in;
}

ModelFile modelFile(std::string name, std::optional<std::string> folder, std::optional<std::string> url = {}) {
  ModelFile m;
  m.name = std::move(name);
  m.folder = std::move(folder);
  m.url = std::move(url);
  return m;
}

// The graph uses the stored form, with class_type, while the operations say class. Without
// withGraph the flow has no graph set, which makes it unusable as a base.
ComfyFlow libraryFlow(std::string id, std::optional<std::string> source, bool withGraph) {
  ComfyFlow f;
  f.id = std::move(id);
  f.title = "Relight";
  f.source = std::move(source);
  f.licence = {"Apache 2.0", true, std::string("Check the model card.")};
  f.output = ComfyFlow::Output::video;
  f.inputs = {input("prompt", "Prompt")};
  if (withGraph)
    f.graph = ApiGraph{{"1", Json{{"class_type", "LoadImage"}, {"inputs", kLoad.at("inputs")}}},
                       {"2", Json{{"class_type", "SaveImage"}, {"inputs", kSave.at("inputs")}}}};
  return f;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch folder,
// an empty script of answers and no change waiting in meanwhile.
struct Composing : ::testing::Test {
  void SetUp() override { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder dir;
  // Built from dir, so it must stay declared after it: members are constructed in order of
  // declaration and destroyed in reverse.
  UserFlowStore store{dir / "Yours"};
  testing::ScriptedFetcher fetcher;
  // One base with a source, one without, and one that is listed but has no graph to start from.
  std::vector<ComfyFlow> library = {libraryFlow("relight", "Comfy-Org templates", true),
                                    libraryFlow("plain", std::nullopt, true), libraryFlow("built", "x", false)};
  // Runs while the catalogue is asked for, as another call would meanwhile.
  std::function<void()> meanwhile;

  // The bindings point into the fixture and their lambdas capture this, so they must not outlive
  // it. The library is copied on each request.
  WS::Bindings bindings() {
    WS::Bindings b;
    b.store = &store;
    b.fetcher = &fetcher;
    b.library = [this] { return library; };
    // The hook runs before the catalogue is handed over, so its change lands after composeFlow has
    // started and before it can save. The races below rely on that moment.
    b.info = [this]() -> QCoro::Task<ComfyNodeInfo> {
      if (meanwhile) meanwhile();
      co_return ComfyNodeInfo::snapshot();
    };
    return b;
  }
  // Runs the task to its end. The string alternative is a refusal; a graph that isn't valid still
  // comes back as a Json report, with saved set to false.
  std::variant<Json, std::string> compose(std::optional<std::string> id, std::optional<std::string> base,
                                          std::optional<std::string> title, std::vector<Json> ops) {
    return testing::runTask(
        WS::composeFlow(bindings(), std::move(id), std::move(base), std::move(title), std::move(ops)));
  }
  // Reads the file straight from the flow's folder, so the tests see what was written and not what
  // the store makes of it.
  std::string original(const std::string& id) { return readFile(store.folder() / id / UserFlowStore::kOriginalFile); }
};

// A refusal is recorded with its text and null is returned. A caller that then uses at() on it
// throws, which ends the test. A report with saved false passes through here.
Json ok(std::variant<Json, std::string> result) {
  if (auto* e = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<Json>(std::move(result));
}
// The placeholder makes an unexpected success show up as a readable mismatch in the caller's
// comparison.
std::string failure(std::variant<Json, std::string> result) {
  if (auto* e = std::get_if<std::string>(&result)) return *e;
  return "(no failure)";
}

TEST_F(Composing, ANewFlowTakesTheDefaultsAndItsGraphAsItsOriginal) {
  // This must leave the default id free: had the failed attempt taken it, the flow made next would
  // get an id with a number behind it.
  const Json empty = ok(compose({}, {}, {}, {}));
  EXPECT_EQ(empty.at("saved"), false) << "an empty graph isn't valid";
  EXPECT_EQ(empty.at("next"), kFixedNext);
  EXPECT_FALSE(empty.contains("id")) << "a new flow that failed leaves no trace";
  EXPECT_TRUE(store.flows().empty());

  // No flow has this id, so the call makes a new one instead of editing. The assertion is fatal
  // because the following lines read the flow part of the report.
  const Json made = ok(compose("yours-not-there", {}, {}, {kLoad, kSave}));
  ASSERT_EQ(made.at("saved"), true) << made.dump();
  EXPECT_EQ(made.at("errors"), Json::array());
  EXPECT_FALSE(made.contains("packsFound"));
  const std::string id = made.at("flow").at("id");
  EXPECT_EQ(id, "yours-agent-flow") << "the id comes from the title, not from the id asked for";
  EXPECT_EQ(made.at("flow").at("nodes"), Json::array({"1: LoadImage", "2: SaveImage"}));
  EXPECT_EQ(made.at("next"), "Ready: test_flow for a cheap check, then generate_run with flow yours-agent-flow.");
  // Read back from the store, so the defaults are checked as saved and not as reported.
  const UserFlow f = *store.flow(id);
  EXPECT_EQ(f.flow.title, "Agent flow");
  EXPECT_EQ(f.flow.summary, "Built by an agent.");
  EXPECT_EQ(f.flow.category, ComfyFlow::Category::other);
  EXPECT_EQ(f.flow.symbol, "wand.and.stars");
  EXPECT_EQ(f.flow.licence,
            (ComfyFlow::Licence{"Your own", false, "Your own flow: the models' licences are yours to check."}));
  // The flow's own id serves as its only model set, so the set can't be filled in before the id is
  // settled.
  EXPECT_EQ(f.flow.modelSets, std::vector<std::string>{id});
  EXPECT_EQ(f.flow.estimatedSeconds, 60);
  EXPECT_EQ(f.flow.source, "Composed in Brevanto");
  EXPECT_EQ(f.credit.title, "Agent flow");
  EXPECT_EQ(f.credit.via, "agent");
  EXPECT_EQ(f.originalFormat, "api");
  // Both sides are compared as JSON, so spacing and key order in the file don't matter.
  EXPECT_EQ(Json::parse(original(id)), Json(*f.flow.graph));
}

TEST_F(Composing, BasesFromTheLibraryAndFromYours) {
  // With no operations the base's graph is taken as it is, and being valid already it is saved.
  const Json relit = ok(compose({}, "relight", "My relight", {}));
  ASSERT_EQ(relit.at("saved"), true) << relit.dump();
  const UserFlow fromLibrary = *store.flow(relit.at("flow").at("id").get<std::string>());
  // Put together from the base's title and its source in brackets: "Relight" and "Comfy-Org
  // templates".
  EXPECT_EQ(fromLibrary.flow.source, "From Relight (Comfy-Org templates)");
  EXPECT_EQ(fromLibrary.flow.licence, library[0].licence);
  EXPECT_EQ(fromLibrary.flow.inputs, library[0].inputs);
  EXPECT_EQ(fromLibrary.credit.title, "Relight");
  EXPECT_EQ(fromLibrary.credit.author, "Brevanto catalog");
  EXPECT_EQ(fromLibrary.credit.licence, "Apache 2.0");
  EXPECT_EQ(fromLibrary.credit.via, "agent");

  // A base without a source gives a flow without one, rather than a text with empty brackets.
  const Json plain = ok(compose({}, "plain", "Plain copy", {}));
  EXPECT_FALSE(store.flow(plain.at("flow").at("id").get<std::string>())->flow.source);

  // Being a copy of the flow above, it still carries the Apache licence and the "From Relight"
  // source. The checks on fromYours therefore show that a copy of one of Yours has both reset.
  UserFlow mine = fromLibrary;
  mine.flow.id = "yours-mine";
  mine.models = {modelFile("m.safetensors", "loras", "https://huggingface.co/a/b")};
  // Cleared first so that nothing of the library's credit remains. The author set here must carry
  // over to the copy, while via must change from "import" to "agent".
  mine.credit = {};
  mine.credit.title = "Mine";
  mine.credit.author = "Me";
  mine.credit.via = "import";
  store.save(mine);
  const Json copied = ok(compose({}, "yours-mine", "Copy of mine", {}));
  const UserFlow fromYours = *store.flow(copied.at("flow").at("id").get<std::string>());
  EXPECT_EQ(fromYours.models, mine.models);
  EXPECT_EQ(fromYours.credit.author, "Me");
  EXPECT_EQ(fromYours.credit.via, "agent");
  EXPECT_EQ(fromYours.flow.licence.name, "Your own");
  EXPECT_EQ(fromYours.flow.source, "Composed in Brevanto");

  // "built" exists without a graph and "nowhere" doesn't exist; both get the same refusal, and the
  // unchanged count shows neither left a flow behind.
  const std::size_t count = store.flows().size();
  for (const char* base : {"built", "nowhere"})
    EXPECT_EQ(failure(compose({}, base, {}, {})), std::string("That link can't be used: no flow ") + base +
                                                      " to start from (a Library flow with a graph, or one of Yours).");
  EXPECT_EQ(store.flows().size(), count);
}

TEST_F(Composing, EditingOneOfYoursReplacesAUiOriginalWithItsApiGraph) {
  UserFlow imported;
  imported.flow.id = "yours-imported";
  imported.flow.title = "Imported";
  imported.flow.graph = ApiGraph{{"1", Json{{"class_type", "LoadImage"}, {"inputs", {{"image", "example.png"}}}}}};
  imported.originalFormat = "ui";
  // Both approvals start as given, so the checks after the edit tell which one it withdraws.
  imported.packsConfirmed = true;
  imported.modelsConfirmed = true;
  store.save(imported, std::string(R"({"nodes": [], "links": []})"));
  // The added node links to node "1", which the imported graph already holds, so the result is
  // valid with two nodes. Naming a base as well must have no effect.
  const Json edited = ok(compose("yours-imported", "relight", "Renamed", {kSave}));
  ASSERT_EQ(edited.at("saved"), true) << edited.dump();
  const UserFlow f = *store.flow("yours-imported");
  EXPECT_EQ(f.flow.title, "Renamed");
  EXPECT_FALSE(f.flow.source) << "the base is ignored for an edit";
  EXPECT_EQ(f.originalFormat, "api") << "the original is an API graph now";
  EXPECT_EQ(Json::parse(original("yours-imported")), Json(*f.flow.graph));
  EXPECT_FALSE(original("yours-imported").empty());
  EXPECT_FALSE(f.modelsConfirmed);
  EXPECT_TRUE(f.packsConfirmed) << "no new packs: their approval stays";

  // Removing node 1 leaves the saver's link without a producer, so the graph isn't valid. Unlike a
  // failed new flow, a failed edit reports its id, and the stored graph keeps both nodes.
  const Json failed = ok(compose("yours-imported", {}, {}, {Json{{"op", "remove_node"}, {"node", "1"}}}));
  EXPECT_EQ(failed.at("saved"), false);
  EXPECT_EQ(failed.at("id"), "yours-imported");
  EXPECT_EQ(store.flow("yours-imported")->flow.graph->size(), 2u) << "nothing saved";
}

TEST_F(Composing, ClassesTheCatalogueLacksAreTracedToPacks) {
  // Answers are keyed by method and full URL. The registry names the repository and version for
  // the class.
  fetcher.answer("GET " + FlowDependencies::registryURL("GlowNode").toString(QUrl::FullyEncoded).toStdString(), 200,
                 R"({"id": "glow", "name": "Glow", "repository": "https://github.com/o/glow",
                     "latest_version": {"version": "1.0"}})");
  // The registry's version "1.0" is looked up as the tag v1.0, and the commit it points to is what
  // the pack is pinned to.
  fetcher.answer("GET https://api.github.com/repos/o/glow/git/ref/tags/v1.0", 200,
                 R"({"object": {"type": "commit", "sha": "abcdef12"}})");
  // Not found in the registry and absent from the empty node map, this class has no pack anywhere.
  fetcher.answer("GET " + FlowDependencies::registryURL("Nowhere").toString(QUrl::FullyEncoded).toStdString(), 404);
  fetcher.answer("GET " + FlowDependencies::extensionNodeMapURL(), 200, "{}");
  const Json glow = {{"op", "add_node"}, {"id", "3"}, {"class", "GlowNode"}, {"inputs", Json::object()}};
  const Json made = ok(compose({}, {}, "Glow", {kLoad, kSave, glow}));
  ASSERT_EQ(made.at("saved"), true) << made.dump();
  EXPECT_EQ(made.at("packsFound"),
            Json::parse(R"([{"repo": "https://github.com/o/glow", "commit": "abcdef12", "classes": ["GlowNode"]}])"));
  EXPECT_FALSE(made.contains("noPackFor"));
  const UserFlow f = *store.flow("yours-glow");
  ASSERT_EQ(f.packs.size(), 1u);
  EXPECT_FALSE(f.packsConfirmed);
  EXPECT_TRUE(f.unresolved.empty());
  // The new pack isn't approved yet, so the advice is approval first and not the test run offered
  // for a flow without packs.
  EXPECT_EQ(made.at("next"),
            "Show the person the packs (they run on the pod only), the downloads and licences, then "
            "approve_flow_install.");

  const Json nowhere = {{"op", "swap_class"}, {"node", "3"}, {"class", "Nowhere"}};
  // Clears the first composition's requests, so that calls() below holds only those of the edit.
  fetcher.log.clear();
  const Json failed = ok(compose("yours-glow", {}, {}, {nowhere}));
  EXPECT_EQ(failed.at("saved"), false);
  EXPECT_EQ(failed.at("noPackFor"), Json::array({"Nowhere"}));
  EXPECT_EQ(failed.at("next"), kFixedNext);
  EXPECT_EQ(failed.at("id"), "yours-glow");
  // The whole list is compared in order: the registry is asked first and the node map only
  // afterwards. An extra request would fail this too.
  EXPECT_EQ(fetcher.calls(),
            (std::vector<std::string>{
                "GET " + FlowDependencies::registryURL("Nowhere").toString(QUrl::FullyEncoded).toStdString(),
                "GET " + FlowDependencies::extensionNodeMapURL()}))
      << "GlowNode is the flow's pack's: not asked again";
}

TEST_F(Composing, AChangeMadeMeanwhileIsNeverOverwritten) {
  // Made while meanwhile is still unset, so the first flow is saved undisturbed.
  const Json made = ok(compose({}, {}, "Race", {kLoad, kSave}));
  const std::string id = made.at("flow").at("id");
  meanwhile = [&] {
    // save_flow, an approval or an import lands while the catalogue is asked for.
    UserFlow f = *store.flow(id);
    f.flow.summary = "Changed by the person.";
    store.save(f);
  };
  // A lost race is refused with a text, not reported with saved false. The other change touched
  // only the summary, so the old title afterwards proves that nothing of this edit was written.
  EXPECT_EQ(failure(compose(id, {}, "Race again", {})),
            "That link can't be used: " + id +
                " changed while this edit was being made, so nothing was saved; call compose_flow again to edit it "
                "as it is now.");
  EXPECT_EQ(store.flow(id)->flow.summary, "Changed by the person.");
  EXPECT_EQ(store.flow(id)->flow.title, "Race");

  // A new flow whose id another call took meanwhile gets the next free one.
  meanwhile = [&] {
    // "yours-twin" is the id the title "Twin" leads to, so the hook takes it just before the
    // composed flow is saved.
    UserFlow other;
    other.flow.id = "yours-twin";
    other.flow.title = "Taken first";
    store.save(other);
  };
  const Json twin = ok(compose({}, {}, "Twin", {kLoad, kSave}));
  EXPECT_EQ(twin.at("flow").at("id"), "yours-twin-2");
  EXPECT_EQ(store.flow("yours-twin")->flow.title, "Taken first");
  // The model set follows the final id; a set filled from the first choice would name the other
  // flow.
  EXPECT_EQ(store.flow("yours-twin-2")->flow.modelSets, std::vector<std::string>{"yours-twin-2"});
}

TEST_F(Composing, SaveFlowEditsDetailsInputsAndLinks) {
  UserFlow f;
  f.flow.id = "yours-details";
  f.flow.title = "Details";
  // Only seed has a default. That decides below what is left of each input once it is hidden.
  f.flow.inputs = {input("prompt", "Prompt"), input("seed", "Seed", Json(7)), input("style", "Style")};
  f.models = {modelFile("m.safetensors", "loras")};
  f.packs = {PackRef{std::nullopt, "https://github.com/o/p", "abcdef1", std::nullopt, {"P"}, std::nullopt}};
  f.packsConfirmed = true;
  f.modelsConfirmed = true;
  // The original is a marker and not a graph, so any rewriting of it by save_flow would show at
  // the end.
  store.save(f, std::string(R"({"kept": true})"));
  // Unlike compose, this needs no task to be run: saveFlow returns its report directly and throws
  // when it refuses.
  const auto save = [&](const Json& arguments) { return WS::saveFlow(bindings(), "yours-details", arguments); };

  EXPECT_EQ(save(Json::object()).at("id"), "yours-details") << "only the id: nothing changes, the report comes";
  EXPECT_EQ(*store.flow("yours-details"), f);
  // Three bad arguments in one call, and the comparison of the whole flow shows that each is
  // passed over without an error.
  save({{"category", "bogus"},
        {"model_urls", {{"other.safetensors", "https://huggingface.co/x"}}},
        {"inputs", Json::array({{{"key", "nope"}, {"label", "Gone"}}})}});
  EXPECT_EQ(*store.flow("yours-details"), f) << "an unknown category, file name or input key changes nothing";

  const Json report =
      save({{"title", "New title"},
            {"summary", "One line."},
            {"symbol", "sparkles"},
            {"category", "cleanUp"},
            {"inputs", Json::array({{{"key", "prompt"}, {"label", "What to make"}, {"advanced", true}},
                                    {{"key", "seed"}, {"hidden", true}},
                                    {{"key", "style"}, {"default", "noir"}, {"hidden", false}}})},
            {"model_urls", {{"m.safetensors", "https://huggingface.co/o/r/resolve/main/m.safetensors"}}}});
  const UserFlow saved = *store.flow("yours-details");
  EXPECT_EQ(saved.flow.title, "New title");
  EXPECT_EQ(saved.flow.summary, "One line.");
  EXPECT_EQ(saved.flow.symbol, "sparkles");
  EXPECT_EQ(saved.flow.category, ComfyFlow::Category::cleanUp);
  // Seed has left the form, so prompt is at index 0 and style has moved up to index 1.
  ASSERT_EQ(saved.flow.inputs.size(), 2u);
  EXPECT_EQ(saved.flow.inputs[0].label, "What to make");
  EXPECT_EQ(saved.flow.inputs[0].advanced, true);
  EXPECT_EQ(saved.flow.inputs[1].defaultValue, Json("noir"));
  EXPECT_EQ(saved.flow.params, (RunValues{{"seed", 7}})) << "a hidden input keeps its value";
  EXPECT_EQ(saved.models[0].url, "https://huggingface.co/o/r/resolve/main/m.safetensors");
  // Setting a link also records who gave it.
  EXPECT_EQ(saved.models[0].source, "agent");
  EXPECT_FALSE(saved.modelsConfirmed) << "a new link needs the person again";
  EXPECT_TRUE(saved.packsConfirmed);
  EXPECT_EQ(report.at("next"),
            "Show the person the packs (they run on the pod only), the downloads and licences, then "
            "approve_flow_install.");
  EXPECT_EQ(original("yours-details"), R"({"kept": true})") << "the original stays";

  // Params add up over the calls: seed keeps its 7 from the first one, style brings the "noir" set
  // there, and prompt has no value to keep.
  save({{"inputs", Json::array({{{"key", "style"}, {"hidden", true}}, {{"key", "prompt"}, {"hidden", true}}})}});
  EXPECT_TRUE(store.flow("yours-details")->flow.inputs.empty());
  EXPECT_EQ(store.flow("yours-details")->flow.params, (RunValues{{"seed", 7}, {"style", "noir"}}))
      << "an input without a default just leaves the form";

  // Caught by hand because the text of the refusal is compared, not only the fact that something
  // is thrown.
  try {
    WS::saveFlow(bindings(), "yours-gone", Json::object());
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "That link can't be used: no flow yours-gone in Yours (list_my_flows).");
  }
}

}  // namespace
}  // namespace brevanto
