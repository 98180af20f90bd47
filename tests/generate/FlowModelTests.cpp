// Flows without a server: their JSON form, the catalog document and its host check,
// graph assembly (values, fragments, placeholders, stages), the graph check against
// a node catalogue, and the readers of ComfyUI's queue, history and progress answers.
#include <gtest/gtest.h>

#include "generate/ComfyFlow.h"
#include "generate/ComfyServer.h"

namespace brevanto {
namespace {

// A complete flow that reads without error. Each call builds a new value, so a test can remove or
// damage one field and know that this field causes the failure. Both inputs lack a default, so
// building its graph needs a value for image and for mask.
Json flowJson() {
  return parseJson(R"({"id": "portrait", "title": "Portrait", "summary": "A portrait.", "category": "look",
    "symbol": "person", "licence": {"name": "MIT"}, "modelSets": ["base"], "output": "image",
    "estimatedSeconds": 60,
    "inputs": [{"key": "image", "label": "Photo", "kind": "image"},
               {"key": "mask", "label": "Mask", "kind": "mask", "paintOn": "image"}],
    "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "image"}}},
              "2": {"class_type": "LoadImageMask", "inputs": {"image": {"$in": "mask"}, "channel": "alpha"}}}})");
}

ComfyFlow flowFrom(const std::string& text) { return ComfyFlow::fromJson(parseJson(text)); }

// Turns a throw into its message, so one comparison checks both that the call failed and what it
// said. Any standard exception is caught, so the type isn't checked; where it matters the tests
// use EXPECT_THROW.
std::string failure(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(FlowModel, FlowsReadAndWriteBackTheirPresentFieldsOnly) {
  const ComfyFlow f = ComfyFlow::fromJson(flowJson());
  EXPECT_EQ(f.category, ComfyFlow::Category::look);
  EXPECT_FALSE(f.licence.optIn);
  EXPECT_FALSE(f.licence.note);
  const Json back = f.toJson();
  // optIn is missing in the source but written as false: it has a default and is always a value,
  // while the licence's note is optional and stays out.
  EXPECT_EQ(back["licence"], parseJson(R"({"name": "MIT", "optIn": false})"));
  EXPECT_FALSE(back.contains("sound")) << "absent optional fields are left out";
  // Compares flows rather than JSON, because the written form has the added optIn and would not
  // equal the source.
  EXPECT_EQ(ComfyFlow::fromJson(back), f);
  EXPECT_EQ(back["inputs"][1]["paintOn"], "image");

  Json odd = flowJson();
  // An unknown category is no error. It falls back to "other" and is written back as that, so the
  // original word is lost.
  odd["category"] = "holidays";
  odd["badge"] = nullptr;
  const ComfyFlow other = ComfyFlow::fromJson(odd);
  EXPECT_EQ(other.category, ComfyFlow::Category::other);
  EXPECT_EQ(other.toJson()["category"], "other");
  EXPECT_FALSE(other.badge) << "null is absent";

  // Unreadable flows.
  for (const char* key : {"licence", "estimatedSeconds", "output", "id"}) {
    // A new copy each round, so exactly one required key is missing at a time.
    Json broken = flowJson();
    broken.erase(key);
    EXPECT_THROW(ComfyFlow::fromJson(broken), JsonError) << key;
  }
  // Unlike the category, an unknown input kind or output has no fallback, and the whole flow is
  // refused.
  Json badKind = flowJson();
  badKind["inputs"][0]["kind"] = "hologram";
  EXPECT_THROW(ComfyFlow::fromJson(badKind), JsonError);
  Json badOutput = flowJson();
  badOutput["output"] = "text";
  EXPECT_THROW(ComfyFlow::fromJson(badOutput), JsonError);
}

TEST(FlowModel, ErrorsSpeakInTheirOwnWords) {
  EXPECT_STREQ(FlowError::missingInput("image").what(), "The flow needs \u201Cimage\u201D.");
  // The reason is passed without a full stop, and the error puts the quoted key before it and the
  // stop after it. The message for a refused host ends without a stop, so the address stays the
  // last thing in it.
  EXPECT_STREQ(FlowError::badInput("points", "should be pixel points like [[416, 240]]").what(),
               "\u201Cpoints\u201D should be pixel points like [[416, 240]].");
  EXPECT_STREQ(FlowError::unknownFlow("x").what(), "There's no flow called \u201Cx\u201D.");
  EXPECT_STREQ(FlowError::unknownBuilder("b").what(), "This flow needs a newer Brevanto (builder \u201Cb\u201D).");
  EXPECT_STREQ(FlowError::noGraph("x").what(), "The flow \u201Cx\u201D has no graph.");
  EXPECT_STREQ(FlowError::badGraph("d").what(), "The flow's graph is broken: d.");
  EXPECT_STREQ(FlowError::hostNotAllowed("http://a").what(),
               "The flow catalog points at a download Brevanto doesn't allow: http://a");
  EXPECT_EQ(categoryTitle(ComfyFlow::Category::cleanUp), "Clean up");
  EXPECT_EQ(categoryTitle(ComfyFlow::Category::other), "More");

  Json sheet = flowJson();
  // The assist value marks this input, and ingredientsInputKey returns its key, here "sheet". A
  // flow without such an input gives nothing.
  sheet["inputs"].push_back({{"key", "sheet"}, {"label", "Sheet"}, {"kind", "image"}, {"assist", "ingredients"}});
  EXPECT_EQ(ComfyFlow::fromJson(sheet).ingredientsInputKey(), "sheet");
  EXPECT_FALSE(ComfyFlow::fromJson(flowJson()).ingredientsInputKey());
}

TEST(FlowCatalogDocument, ReadingIsLenientPerFlowAndStrictForTheDocument) {
  // The extra braces round the model make a list holding one object. Its gated and name have the
  // wrong type on purpose.
  Json doc = {{"version", 3},
              {"modelSets",
               {{"base",
                 {{{"folder", "checkpoints"},
                   {"url", "https://huggingface.co/a/b.safetensors"},
                   {"gated", "yes"},
                   {"name", 7}}}}}},
              {"flows", Json::array({flowJson(), flowJson(), flowJson()})}};
  // One flow loses a required field and a plain text is added below, so two of the four entries
  // are unreadable. Those are skipped and the other two keep their order.
  doc["flows"][1].erase("output");
  doc["flows"][2]["id"] = "third";
  doc["flows"].push_back("not a flow");
  const auto d = FlowCatalog::Document::fromJson(doc);
  ASSERT_EQ(d.flows.size(), 2u);
  EXPECT_EQ(d.flows[0].id, "portrait");
  EXPECT_EQ(d.flows[1].id, "third");
  EXPECT_FALSE(d.modelSets.at("base")[0].gated) << "a text reads as absent";
  EXPECT_FALSE(d.modelSets.at("base")[0].name);
  EXPECT_FALSE(d.toJson().contains("packs"));
  EXPECT_EQ(FlowCatalog::Document::fromJson(d.toJson()), d);

  // Copies the document and removes one key. The copy still holds the two unreadable flows, but
  // these are only skipped, so the throw can come only from the missing key.
  const auto without = [&](const char* key) {
    Json broken = doc;
    broken.erase(key);
    return broken;
  };
  EXPECT_THROW(FlowCatalog::Document::fromJson(without("version")), JsonError);
  EXPECT_THROW(FlowCatalog::Document::fromJson(without("modelSets")), JsonError);
  EXPECT_THROW(FlowCatalog::Document::fromJson(without("flows")), JsonError);
  // The version has to be a whole number; 3.5 is refused, not rounded.
  Json real = doc;
  real["version"] = 3.5;
  EXPECT_THROW(FlowCatalog::Document::fromJson(real), JsonError);
  // Packs are stricter than models: a commit of the wrong type refuses the whole document, where a
  // model's wrong name merely reads as absent.
  Json badPack = doc;
  badPack["packs"] = {{"base", {{{"repo", "https://github.com/a/b"}, {"commit", 5}}}}};
  EXPECT_THROW(FlowCatalog::Document::fromJson(badPack), JsonError);
  // The tag may be missing, as in the document read above, but if it is there it has to be text.
  Json badTag = doc;
  badTag["comfyTag"] = 1;
  EXPECT_THROW(FlowCatalog::Document::fromJson(badTag), JsonError);
}

TEST(FlowCatalogDocument, DownloadsGoOnlyToTheThreeHostsOverHttps) {
  // Builds a document with one model and one pack and returns the refusal, if any. The default
  // pack address is allowed, so with one argument the result depends on the model's address alone.
  const auto check = [](const std::string& modelURL, const std::string& packURL = "https://github.com/o/pack") {
    FlowCatalog::Document d;
    d.modelSets["a"] = {{"checkpoints", modelURL, std::nullopt, std::nullopt}};
    d.packs = std::map<std::string, std::vector<FlowCatalog::Pack>>{{"a", {{packURL, std::nullopt}}}};
    return failure([&] { d.checkHosts(); });
  };
  EXPECT_EQ(check("https://huggingface.co/x/y"), "(no failure)");
  // The port plays no part in the check; only the scheme and the host count.
  EXPECT_EQ(check("https://raw.githubusercontent.com:8443/x/y"), "(no failure)");
  const std::string refused = "The flow catalog points at a download Brevanto doesn't allow: ";
  // In turn: the wrong scheme, a subdomain of an allowed host, another host, no scheme, and no
  // host. The subdomain shows that hosts must match in full, not just by their ending.
  for (const std::string bad : {"http://huggingface.co/x", "https://cdn.huggingface.co/x", "https://civitai.com/m/1",
                                "huggingface.co/x", "https://"})
    EXPECT_EQ(check(bad), refused + bad) << bad;
  // Both addresses are bad, yet only the first one found is reported.
  EXPECT_EQ(check("http://civitai.com/a", "http://github.com/b"), refused + "http://civitai.com/a")
      << "models are checked before packs";
  EXPECT_EQ(check("https://huggingface.co/x", "https://gitlab.com/b"), refused + "https://gitlab.com/b");
  // A document without models or packs has nothing to refuse.
  EXPECT_EQ(failure([] { FlowCatalog::Document{}.checkHosts(); }), "(no failure)");
}

TEST(FlowAssembly, ValuesComeFromParamsInputsDefaultsAndExpansions) {
  // cfg has a value in two places, 7 in params and 4 as its input's default, and choosing "warm"
  // for style brings in lut and tone. The checks below show which source wins.
  const ComfyFlow f = flowFrom(R"({"id": "v", "title": "V", "summary": "", "category": "look", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 1,
    "params": {"steps": 20, "cfg": 7},
    "inputs": [{"key": "prompt", "label": "P", "kind": "text"},
               {"key": "cfg", "label": "C", "kind": "number", "defaultValue": 4},
               {"key": "extra", "label": "E", "kind": "text", "required": false},
               {"key": "style", "label": "S", "kind": "choice", "defaultValue": "warm",
                "expands": {"warm": {"lut": "warm.cube", "tone": 1}}}],
    "graph": {"1": {"class_type": "T", "inputs": {"text": {"$in": "prompt"}, "n": [{"$in": "cfg"}, 2],
                                                   "kept": {"$in": "prompt", "x": 1}}}}})");
  // An input that says nothing about being required is required, so prompt fails here while extra
  // does not.
  EXPECT_EQ(failure([&] { f.resolvedValues({}); }), "The flow needs \u201Cprompt\u201D.");
  // lut is given by the caller and also set by the expansion of "warm", the default style. The
  // expansion wins, so "mine.cube" is lost. steps has no such rival, so 30 replaces the 20 from
  // params.
  const RunValues r = f.resolvedValues({{"prompt", "hi"}, {"lut", "mine.cube"}, {"steps", 30}, {"free", true}});
  EXPECT_EQ(r.at("cfg"), 4) << "a default replaces a params value";
  EXPECT_EQ(r.at("steps"), 30) << "a given value replaces a params value";
  EXPECT_EQ(r.at("lut"), "warm.cube") << "an expansion stays";
  EXPECT_EQ(r.at("free"), true) << "undeclared names reach the values";
  // An optional input without a value is left out altogether, not stored as null.
  EXPECT_FALSE(r.contains("extra"));

  const ApiGraph g = f.apiGraph({{"prompt", "hi"}});
  EXPECT_EQ(g.at("1")["inputs"]["text"], "hi");
  // The placeholder is replaced by the value itself, found inside a list too. Putting it in as
  // text would give "4", which is a different JSON value.
  EXPECT_EQ(g.at("1")["inputs"]["n"], parseJson("[4, 2]")) << "a number stays a number";
  // Only an object whose single key is "$in" is a placeholder. This one has a second key, so
  // "prompt" stays plain text.
  EXPECT_EQ(g.at("1")["inputs"]["kept"], parseJson(R"({"$in": "prompt", "x": 1})"))
      << "an object with more keys is filled entry by entry";

  Json optional = f.toJson();
  // Optional means only that resolving the values passes. Once the graph refers to the input,
  // filling that placeholder still needs a value.
  optional["graph"]["1"]["inputs"]["e"] = {{"$in", "extra"}};
  EXPECT_EQ(failure([&] {
              ComfyFlow::fromJson(optional).apiGraph({{"prompt", "hi"}});
            }),
            "The flow needs \u201Cextra\u201D.");
}

TEST(FlowAssembly, FragmentsMatchByJsonKindAndRewireWhatIsThere) {
  // The first fragment replaces node 1, adds node 5 and rewires two nodes. The second adds a node
  // if mode equals 2. The third rewires a node that doesn't exist, which does no harm until its
  // condition holds.
  const ComfyFlow f = flowFrom(R"({"id": "frag", "title": "F", "summary": "", "category": "effects", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": [], "output": "video", "estimatedSeconds": 1,
    "inputs": [],
    "graph": {"1": {"class_type": "A", "inputs": {"x": 1}}, "2": {"class_type": "B", "inputs": {"in": ["1", 0]}}},
    "fragments": [
      {"when": "upscale", "nodes": {"1": {"class_type": "A2", "inputs": {}}, "5": {"class_type": "Up", "inputs": {}}},
       "rewire": [{"node": "1", "input": "y", "value": 3}, {"node": "2", "input": "in", "value": ["5", 0]}],
       "stage": "Upscaling\u2026"},
      {"when": "mode", "equals": 2, "nodes": {"6": {"class_type": "M", "inputs": {}}}, "stage": "Mode two"},
      {"when": "broken", "rewire": [{"node": "9", "input": "a", "value": 1}]}]})");
  struct Case {
    RunValues values;
    std::vector<std::string> nodes;
  };
  // Without "equals" only the JSON value true switches a fragment on; 1 and "true" don't. With
  // "equals": 2, the number 2.0 matches because numbers compare by value, while the text "2"
  // doesn't.
  const std::vector<Case> cases = {
      {{}, {"1", "2"}},
      {{{"upscale", true}}, {"1", "2", "5"}},
      {{{"upscale", 1}}, {"1", "2"}},
      {{{"upscale", "true"}}, {"1", "2"}},
      {{{"mode", 2.0}}, {"1", "2", "6"}},
      {{{"mode", "2"}}, {"1", "2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const auto& [id, _] : f.apiGraph(c.values)) ids.push_back(id);
    EXPECT_EQ(ids, c.nodes) << Json(c.values).dump();
  }
  // Nodes are put in before rewiring. Node 1 becomes A2 with empty inputs and then gains y, so the
  // old x is gone; the other order would lose y instead.
  const ApiGraph up = f.apiGraph({{"upscale", true}});
  EXPECT_EQ(up.at("1")["class_type"], "A2") << "the fragment's node replaces the graph's";
  EXPECT_EQ(up.at("1")["inputs"], parseJson(R"({"y": 3})")) << "the rewire sees the replaced node";
  // Node 2 took its input from node 1 and now takes it from node 5, which the same fragment added.
  EXPECT_EQ(up.at("2")["inputs"]["in"], parseJson(R"(["5", 0])"));
  EXPECT_EQ(failure([&] {
              f.apiGraph({{"broken", true}});
            }),
            "The flow's graph is broken: frag: fragment re-wires missing node 9.");

  // The stage text goes to each node a fragment brings in. Node 2 is only rewired, so it has none.
  const auto stages = f.stageTexts({{"upscale", true}, {"mode", 2}});
  EXPECT_EQ(stages, (std::map<std::string, std::string>{
                        {"1", "Upscaling\u2026"}, {"5", "Upscaling\u2026"}, {"6", "Mode two"}}));
  // The added input is required and gets no value. Building the graph would throw for this, but
  // stageTexts returns an empty map.
  Json needsValue = f.toJson();
  needsValue["inputs"] = parseJson(R"([{"key": "p", "label": "P", "kind": "text"}])");
  EXPECT_TRUE(ComfyFlow::fromJson(needsValue).stageTexts({}).empty()) << "unresolvable values give no stages";
}

TEST(FlowAssembly, BuildersPlaceholdersDepthAndPreSteps) {
  // The flow still has a graph of its own. An unknown builder is an error even so, and the graph
  // isn't used in its place.
  Json builder = flowJson();
  builder["builder"] = "remix-future";
  EXPECT_EQ(failure([&] {
              ComfyFlow::fromJson(builder).apiGraph({{"image", "a.png"}, {"mask", "m.png"}});
            }),
            "This flow needs a newer Brevanto (builder \u201Cremix-future\u201D).");
  Json none = flowJson();
  none.erase("graph");
  EXPECT_EQ(failure([&] {
              ComfyFlow::fromJson(none).apiGraph({{"image", "a"}, {"mask", "m"}});
            }),
            "The flow \u201Cportrait\u201D has no graph.");

  // Uses the flow with the unknown builder, which shows that stage texts for the pre-steps don't
  // depend on the builder being known.
  const ComfyFlow b = ComfyFlow::fromJson(builder);
  const RunValues files{{"image", "a"}, {"mask", "m"}};
  auto with = files;
  // The switches for pre-steps are read more loosely than a fragment's "when": 0 counts as off,
  // and the 2 set further down counts as on. Here only the tidying runs, so all 16 nodes share one
  // text.
  with["tidy_photo"] = true;
  with["make_full_body"] = 0;
  const auto tidy = b.stageTexts(with);
  EXPECT_EQ(tidy.size(), 16u);
  for (const auto& [_, text] : tidy) EXPECT_EQ(text, "Cleaning up the photo\u2026");
  with["make_full_body"] = 2;
  EXPECT_EQ(b.stageTexts(with).at("600"), "Making a full-body picture\u2026");
  with["make_full_body"] = false;
  with["tidy_photo"] = false;
  EXPECT_TRUE(b.stageTexts(with).empty());
  // The ids aren't in number order, since the list starts at 610 and ends at 602. Sorting it would
  // change both ends.
  EXPECT_EQ(preStepNodeIDs().front(), "610");
  EXPECT_EQ(preStepNodeIDs().back(), "602");

  // Placeholders nest at most 64 deep.
  const auto nested = [](int depth) {
    // Wraps one placeholder in the given number of lists.
    Json v = {{"$in", "image"}};
    for (int i = 0; i < depth; ++i) v = Json::array({v});
    return v;
  };
  // 63 lists and the placeholder object inside them make 64 levels, the deepest that is still
  // allowed. The expected value has the same 63 lists round the filled-in "a".
  EXPECT_EQ(ComfyFlow::fillPlaceholders(nested(63), {{"image", "a"}}), [] {
    Json v = "a";
    for (int i = 0; i < 63; ++i) v = Json::array({v});
    return v;
  }());
  EXPECT_EQ(failure([&] {
              ComfyFlow::fillPlaceholders(nested(200), {{"image", "a"}});
            }),
            "The flow's graph is broken: values nest more than 64 levels deep.");

  ApiGraph g;
  // The id is given as a number but becomes a text key, as in graphs read from JSON.
  addGraphNode(7, "KSampler", {{"seed", 1}}, g);
  EXPECT_EQ(g.at("7"), parseJson(R"({"class_type": "KSampler", "inputs": {"seed": 1}})"));
}

TEST(GraphCheck, EveryProblemOfEveryNodeInNodeOrder) {
  // The catalogue the graphs are checked against. KSampler and Loader have required and optional
  // inputs, Bare has no input section at all, and Text has an entry of the wrong type.
  const Json info = parseJson(R"({
    "KSampler": {"input": {"required": {"seed": [], "steps": []}, "optional": {"denoise": []}}, "output": []},
    "Loader": {"input": {"required": {"cfg": []}, "optional": {"model": [], "denoise": []}}},
    "Bare": {"category": "x"},
    "Text": "not an object"})");
  // Copies the nodes over one by one and unchecked, so an entry that isn't an object still reaches
  // graphProblems and is reported there.
  const auto problems = [&](const std::string& graph) {
    ApiGraph g;
    const Json parsed = parseJson(graph);
    for (auto it = parsed.begin(); it != parsed.end(); ++it) g[it.key()] = it.value();
    return ComfyServer::graphProblems(g, info);
  };
  EXPECT_TRUE(problems("{}").empty());
  // A required input only has to be present; null counts as given. The optional denoise may be
  // missing.
  EXPECT_TRUE(problems(R"({"1": {"class_type": "KSampler", "inputs": {"seed": 1, "steps": null}}})").empty());
  EXPECT_EQ(problems(R"({"7": "text"})"), std::vector<std::string>{"7: not a node"});
  EXPECT_EQ(problems(R"({"7": {"inputs": {}}})"), std::vector<std::string>{"7: not a node"});
  EXPECT_EQ(problems(R"({"7": {"class_type": "FooNode"}})"), std::vector<std::string>{"7: no node FooNode"});
  // The name is in the catalogue, but its entry is no object, so it is treated as if the node
  // didn't exist.
  EXPECT_EQ(problems(R"({"7": {"class_type": "Text"}})"), std::vector<std::string>{"7: no node Text"});
  EXPECT_EQ(problems(R"({"3": {"class_type": "KSampler", "inputs": {"seed": 1}}})"),
            std::vector<std::string>{"3 KSampler: missing required steps"});
  // A dotted name is judged by the part before the dot: "model.lora" passes because model is
  // known, "x.lora" fails, and "..." has nothing before its first dot. "cfg_scale" merely starts
  // like cfg, so it fails too. The problems are sorted by input name, and the known names list
  // required and optional ones together.
  EXPECT_EQ(problems(R"({"3": {"class_type": "Loader", "inputs": {"cfg_scale": 1, "cfg": 2, "model.lora": 1,
                                                                  "x.lora": 2, "...": 3}}})"),
            (std::vector<std::string>{R"(3 Loader: unknown input ... (has ["cfg", "denoise", "model"]))",
                                      R"(3 Loader: unknown input cfg_scale (has ["cfg", "denoise", "model"]))",
                                      R"(3 Loader: unknown input x.lora (has ["cfg", "denoise", "model"]))"}));
  // Without an input section no input is known and none is required, so both are reported, against
  // an empty list.
  EXPECT_EQ(problems(R"({"2": {"class_type": "Bare", "inputs": {"b": 1, "a": 2}}})"),
            (std::vector<std::string>{"2 Bare: unknown input a (has [])", "2 Bare: unknown input b (has [])"}));
  // A node without inputs is checked as if they were empty: one problem for each required input.
  EXPECT_EQ(problems(R"({"4": {"class_type": "KSampler"}})"),
            (std::vector<std::string>{"4 KSampler: missing required seed", "4 KSampler: missing required steps"}));
  // Node order: by value as a whole number (text counts 0), then as text.
  EXPECT_EQ(problems(R"({"10": 1, "9": 1, "2": 1, "a": 1, "-1": 1, "01": 1, "1": 1})"),
            (std::vector<std::string>{"-1: not a node", "a: not a node", "01: not a node", "1: not a node",
                                      "2: not a node", "9: not a node", "10: not a node"}));
  // The number doesn't fit a whole number type, so it sorts before 1, in the same place as an id
  // that is plain text.
  EXPECT_TRUE(nodeIDOrder("99999999999999999999", "1")) << "out of range counts 0";
}

TEST(ComfyReaders, QueueHistoryAndProgressAreReadLeniently) {
  // The id is the second item of a running entry, so [6] has none and is skipped. Pending entries
  // are only counted, so [1] counts as one although it has no id either.
  const auto q = ComfyServer::parseQueue(R"({"queue_running": [[5, "abc", {}], [6]], "queue_pending": [[1]]})");
  EXPECT_EQ(q.running, std::vector<std::string>{"abc"});
  EXPECT_EQ(q.pending, 1);
  // An answer that isn't JSON gives an empty state and no error.
  EXPECT_EQ(ComfyServer::parseQueue("<html>"), ComfyServer::QueueState{});

  using Outcome = ComfyServer::HistoryOutcome;
  const auto history = [](const std::string& text) { return ComfyServer::parseHistory(parseJson(text), "p1"); };
  // No entry for the prompt, or one that isn't an object, gives no outcome at all. An empty object
  // does give one, with default values, so callers can tell the two apart.
  EXPECT_FALSE(history(R"({"p2": {}})"));
  EXPECT_FALSE(history(R"({"p1": 3})"));
  EXPECT_EQ(history(R"({"p1": {}})"), Outcome{});
  // The error status decides, and the output listed next to it doesn't make this a success. The
  // text is the status object written out with its keys sorted, so messages comes first.
  const auto failed = history(R"({"p1": {"status": {"status_str": "error", "messages": []},
                                          "outputs": {"9": {"images": [{"filename": "a.png"}]}}}})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, Outcome::Kind::failed);
  EXPECT_EQ(failed->text, R"({"messages":[],"status_str":"error"})");
  const std::string longText(3000, 'x');
  const auto cut = history(R"({"p1": {"status": {"status_str": "error", "m": ")" + longText + R"("}}})");
  // The limit holds for the whole written status, with its braces and keys, not just for the long
  // message in it.
  EXPECT_EQ(cut->text.size(), 1500u);
  // Node 10 comes before node 9, since ids are ordered as text here. Within a node images come
  // first, though node 9 lists its videos first. The entry with a number for its filename and the
  // plain text are skipped. A subfolder of the wrong type reads as empty, and a missing type as
  // "output".
  const auto done = history(R"({"p1": {"status": {"status_str": "success"}, "outputs": {
      "9": {"videos": [{"filename": "v.mp4", "subfolder": "s", "type": "temp"}], "images": [{"filename": "a.png"}]},
      "10": {"images": [{"filename": 5}, "x", {"filename": "b.png", "subfolder": 1}], "audio": [{"filename": "c.wav"}]}}}})");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->files,
            (std::vector<ComfyServer::OutputFile>{
                {"b.png", "", "output"}, {"c.wav", "", "output"}, {"a.png", "", "output"}, {"v.mp4", "s", "temp"}}));

  using P = ComfyServer::Progress;
  EXPECT_EQ(ComfyServer::parseProgress(R"({"type": "progress", "data": {"value": 3, "max": 20, "node": "12"}})"),
            (P{"12", 3, 20}));
  // A node id that isn't text is dropped, but the progress itself is still used.
  EXPECT_EQ(ComfyServer::parseProgress(R"({"type": "progress", "data": {"value": 3, "max": 20, "node": 12}})"),
            (P{std::nullopt, 3, 20}));
  // A max of 0, another message type, a value given as text and plain text each yield no progress.
  for (const char* nothing : {R"({"type": "progress", "data": {"value": 3, "max": 0}})",
                              R"({"type": "executing", "data": {"value": 3, "max": 20}})",
                              R"({"type": "progress", "data": {"value": "3", "max": 20}})", "not json"})
    EXPECT_FALSE(ComfyServer::parseProgress(nothing)) << nothing;
}

TEST(ComfyReaders, RefusalsAreCutAtACharacterAndSocketsFollowTheScheme) {
  // Returns the message checkResponse throws for a status and body on the path "prompt".
  const auto refusal = [](int status, const std::string& body) {
    return failure([&] { ComfyServer::checkResponse(status, "prompt", QByteArray::fromStdString(body)); });
  };
  EXPECT_EQ(refusal(200, "x"), "(no failure)");
  // Only a 400 quotes the body. Other failures, like the 500 below, name just the status and the
  // path.
  EXPECT_EQ(refusal(400, R"({"error": "bad"})"), R"(ComfyUI refused the job: {"error": "bad"})");
  EXPECT_EQ(refusal(400, ""), "ComfyUI refused the job: ");
  EXPECT_EQ(refusal(500, "text"), "ComfyUI answered 500 on /prompt.");
  // 1999 bytes, then a two-byte character across the cut: the character is left out.
  const std::string across = std::string(1999, 'a') + "\u00E9" + "tail";
  // The cut is at 2000 bytes, which falls between the two bytes of the character. Keeping its
  // first byte would leave broken text, so the result is 1999 bytes long.
  EXPECT_EQ(refusal(400, across), "ComfyUI refused the job: " + std::string(1999, 'a'));
  // These bytes aren't valid UTF-8 and can't be shown as text, so even a 400 falls back to the
  // message without a body.
  EXPECT_EQ(refusal(400, "\xFF\xFE"), "ComfyUI answered 400 on /prompt.");

  // http becomes ws. The port and the path stay and "/ws" is added to the path, while the
  // address's own query is dropped and replaced by the client id.
  const ComfyServer plain{QUrl("http://127.0.0.1:8188/base?x=1"), std::nullopt, ""};
  EXPECT_EQ(plain.progressURL("brevanto-1").toString(), "ws://127.0.0.1:8188/base/ws?clientId=brevanto-1");
  // https becomes wss. With no path in the address, "/ws" is the whole path.
  const ComfyServer pod{QUrl("https://pod-8188.proxy.runpod.net"), std::nullopt, ""};
  EXPECT_EQ(pod.progressURL("c").toString(), "wss://pod-8188.proxy.runpod.net/ws?clientId=c");
}

}  // namespace
}  // namespace brevanto
