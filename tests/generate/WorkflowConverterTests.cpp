// ComfyUI workflows into API prompts: format detection, widget values with seed
// controls, links followed through reroutes, primitives, get and set pairs, bypassed
// and muted nodes and subgraph borders, and the size limits.
#include <gtest/gtest.h>

#include "generate/WorkflowConverter.h"

namespace brevanto {
namespace {

namespace WC = WorkflowConverter;

// The catalogue all conversions here are checked against: it names the widget values of known
// classes and decides which classes count as unknown.
const ComfyNodeInfo& snapshot() { return ComfyNodeInfo::snapshot(); }

// A UI node: id, type, inputs as (name, type, link or null), widget values.
Json uiNode(int id, const std::string& type, std::vector<std::tuple<std::string, std::string, Json>> inputs = {},
            Json widgets = nullptr, int mode = 0) {
  // In these tests mode 0 is an ordinary node, 2 a muted one and 4 a bypassed one. Each input
  // refers to its link by the link's id, or holds null when nothing is connected.
  Json in = Json::array();
  for (auto& [name, t, link] : inputs) in.push_back({{"name", name}, {"type", t}, {"link", link}});
  Json node = {{"id", id}, {"type", type}, {"inputs", in}, {"mode", mode}};
  // Without widget values the key is left out altogether instead of being written as null.
  if (!widgets.is_null()) node["widgets_values"] = widgets;
  return node;
}

// The order is the one ComfyUI saves: link id, source node, source slot, target node, target slot,
// type.
Json link(int id, int from, int fromSlot, int to, int toSlot, const std::string& type) {
  return Json::array({id, from, fromSlot, to, toSlot, type});
}

// A checkpoint, two prompts, an empty latent, a sampler, a decoder and a saver.
Json textToImage() {
  // Each link number in an input must match an entry in links below. The sampler's model input
  // names link 3, which starts at node 4, slot 0, and so becomes ["4", 0] in the prompt.
  Json nodes = Json::array({
      uiNode(4, "CheckpointLoaderSimple", {}, Json::array({"sd_xl_base_1.0.safetensors"})),
      uiNode(6, "CLIPTextEncode", {{"clip", "CLIP", 1}}, Json::array({"a cat"})),
      uiNode(7, "CLIPTextEncode", {{"clip", "CLIP", 2}}, Json::array({"blurry"})),
      uiNode(5, "EmptyLatentImage", {}, Json::array({1024, 1024, 1})),
      uiNode(3, "KSampler",
             {{"model", "MODEL", 3},
              {"positive", "CONDITIONING", 4},
              {"negative", "CONDITIONING", 5},
              {"latent_image", "LATENT", 6}},
             Json::array({42, "randomize", 20, 8, "euler", "normal", 1})),
      uiNode(8, "VAEDecode", {{"samples", "LATENT", 7}, {"vae", "VAE", 8}}),
      uiNode(9, "SaveImage", {{"images", "IMAGE", 9}}, Json::array({"ComfyUI"})),
  });
  // The checkpoint loader's slots are told apart here: 0 gives the model, 1 the CLIP and 2 the
  // VAE.
  Json links = Json::array({link(1, 4, 1, 6, 0, "CLIP"), link(2, 4, 1, 7, 0, "CLIP"), link(3, 4, 0, 3, 0, "MODEL"),
                            link(4, 6, 0, 3, 1, "CONDITIONING"), link(5, 7, 0, 3, 2, "CONDITIONING"),
                            link(6, 5, 0, 3, 3, "LATENT"), link(7, 3, 0, 8, 0, "LATENT"), link(8, 4, 2, 8, 1, "VAE"),
                            link(9, 8, 0, 9, 0, "IMAGE")});
  return {{"nodes", nodes}, {"links", links}};
}

TEST(WorkflowConversion, DetectsTheFormatWhereverItLies) {
  const Json ui = textToImage();
  const Json api = {{"1", {{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  // The document has nodes of its own and also an embedded API prompt; the outer workflow must
  // win.
  Json both = ui;
  both["workflow"] = api;
  EXPECT_EQ(WC::detect(both)->first, WC::Format::ui);
  // An embedded workflow may be JSON written as a string. The second part of the result is the
  // parsed document, ready to convert.
  EXPECT_EQ(WC::detect(Json{{"workflow", ui.dump()}})->second, ui);
  // When both are embedded, the workflow is preferred to the prompt.
  EXPECT_EQ(WC::detect(Json{{"workflow", ui}, {"prompt", api}})->first, WC::Format::ui);
  EXPECT_EQ(WC::detect(Json{{"prompt", api.dump()}})->first, WC::Format::api);
  // One entry that isn't a node is enough for the document not to count as an API prompt.
  // convertAPI is more lenient and just skips such an entry.
  Json almost = api;
  almost["2"] = 3;
  EXPECT_FALSE(WC::detect(almost));
  // The last of these embeds a string that isn't JSON: the answer is no format, not an exception.
  for (const Json& nothing : {Json("text"), Json::array(), Json(3), Json::object(), Json{{"workflow", "{nope"}}})
    EXPECT_FALSE(WC::detect(nothing)) << nothing.dump();
}

TEST(WorkflowConversion, WidgetValuesStepOverSeedControls) {
  // The flag marks widgets whose value may have a control value saved behind it, which has no
  // widget of its own and must be stepped over.
  const std::vector<WC::Widget> seedFirst{{"seed", true}, {"steps", true}, {"cfg", false}};
  // assignWidgets takes a pointer, so that a node without any widget values can be told from one
  // with an empty list; the null case is checked separately below.
  const auto assign = [](const std::vector<WC::Widget>& w, const Json& v) { return WC::assignWidgets(w, &v); };
  const std::map<std::string, Json> expected{{"seed", 42}, {"steps", 20}, {"cfg", 7.5}};
  // 42 goes to seed, "randomize" is stepped over, 20 goes to steps and 7.5 to cfg. Without the
  // step every later value would land one widget too early.
  EXPECT_EQ(assign(seedFirst, Json::array({42, "randomize", 20, 7.5})), expected);
  EXPECT_EQ(assign(seedFirst, Json::array({42, true, 20, 7.5})), expected) << "an old toggle behind the seed";
  // The same flags under another name: a true behind width is an ordinary value and goes to steps,
  // since only a seed has the old toggle.
  const std::vector<WC::Widget> widthFirst{{"width", true}, {"steps", true}, {"cfg", false}};
  EXPECT_EQ(assign(widthFirst, Json::array({42, true, 20})),
            (std::map<std::string, Json>{{"width", 42}, {"steps", true}, {"cfg", 20}}));
  EXPECT_EQ(assign(seedFirst, Json::array({42, 1, 20})),
            (std::map<std::string, Json>{{"seed", 42}, {"steps", 1}, {"cfg", 20}}))
      << "a number is no toggle";
  // Behind a widget without the flag even a control word is a value, so "fixed" becomes the name.
  EXPECT_EQ(assign({{"cfg", false}, {"name", false}}, Json::array({1.5, "fixed"})),
            (std::map<std::string, Json>{{"cfg", 1.5}, {"name", "fixed"}}));
  // Once the control word is stepped over the list is used up, and the widgets left over are
  // absent rather than null.
  EXPECT_EQ(assign(seedFirst, Json::array({42, "fixed"})), (std::map<std::string, Json>{{"seed", 42}}));
  // "later" is no control word, so it is taken as the value of steps; the kind of value isn't
  // checked.
  EXPECT_EQ(assign(seedFirst, Json::array({42, "later", 3})),
            (std::map<std::string, Json>{{"seed", 42}, {"steps", "later"}, {"cfg", 3}}));
  // Values saved as an object are matched by name, and a key without a widget is dropped.
  EXPECT_EQ(assign({{"seed", true}}, Json{{"seed", 5}, {"other", 1}}), (std::map<std::string, Json>{{"seed", 5}}));
  EXPECT_TRUE(WC::assignWidgets(seedFirst, nullptr).empty());
  EXPECT_TRUE(assign(seedFirst, Json(nullptr)).empty());
  EXPECT_TRUE(assign({}, Json::array({1})).empty());
  // The largest unsigned 64-bit number, which neither a signed integer nor a double can hold
  // exactly. Comparing the dumped text shows any rounding.
  const Json huge = Json::array({Json(18446744073709551615ULL), "fixed"});
  EXPECT_EQ(assign({{"seed", true}}, huge).at("seed").dump(), "18446744073709551615") << "seeds stay exact";
}

TEST(WorkflowConversion, TextToImageBecomesAPrompt) {
  // The sampler has seven saved values for six widgets: 42, then "randomize" stepped over, then
  // 20, 8, "euler", "normal" and 1.
  const WC::Result r = WC::convertUI(textToImage(), snapshot());
  ASSERT_EQ(r.prompt.size(), 7u);
  // The result is const, and operator[] on const JSON requires the key to exist. Checks for a
  // missing key must therefore use contains, as elsewhere in these tests.
  const Json& sampler = r.prompt.at("3")["inputs"];
  EXPECT_EQ(sampler["seed"], 42);
  EXPECT_EQ(sampler["steps"], 20);
  EXPECT_EQ(sampler["cfg"], 8);
  EXPECT_EQ(sampler["sampler_name"], "euler");
  EXPECT_EQ(sampler["scheduler"], "normal");
  EXPECT_EQ(sampler["denoise"], 1);
  EXPECT_EQ(sampler["model"], Json::array({"4", 0}));
  EXPECT_EQ(sampler["latent_image"], Json::array({"5", 0}));
  // Link 8 starts at slot 2 of the loader; the slot number is carried over as it is.
  EXPECT_EQ(r.prompt.at("8")["inputs"]["vae"], Json::array({"4", 2}));
  // None of these nodes has a title, so no _meta is written.
  EXPECT_FALSE(r.prompt.at("3").contains("_meta"));
  EXPECT_TRUE(r.unknownClasses.empty());
  EXPECT_TRUE(r.notes.empty());
}

TEST(WorkflowConversion, MutedBypassedAndEditorOnlyNodes) {
  Json doc = textToImage();
  // A bypassed upscale between the decoder and the saver, a muted preview, a note, a
  // primitive feeding the latent's width and a label linked to nothing sent.
  doc["nodes"].push_back(uiNode(10, "ImageScale", {{"image", "IMAGE", 10}}, Json::array({"bilinear", 2, 2, "x"}), 4));
  // Muted, and also the producer for node 15 through link 14.
  doc["nodes"].push_back(uiNode(11, "PreviewImage", {{"images", "IMAGE", 11}}, nullptr, 2));
  doc["nodes"].push_back(uiNode(12, "SaveImage", {{"images", "IMAGE", 12}}, Json::array({"up"})));
  doc["nodes"].push_back(uiNode(13, "Note", {}, Json::array({"read me"})));
  // Only the first value, 512, is sent on; "fixed" is the primitive's own control word.
  doc["nodes"].push_back(uiNode(14, "PrimitiveNode", {}, Json::array({512, "fixed"})));
  // Index 3 is node 5, the empty latent. Its saved widget values still say 1024 for the width, so
  // the 512 expected below proves that the linked value replaces the saved one.
  doc["nodes"][3]["inputs"] =
      Json::array({{{"name", "width"}, {"type", "INT"}, {"link", 13}, {"widget", {{"name", "width"}}}}});
  doc["nodes"].push_back(uiNode(15, "SaveImage", {{"images", "IMAGE", 14}}, Json::array({"muted-source"})));
  doc["links"].push_back(link(10, 8, 0, 10, 0, "IMAGE"));
  doc["links"].push_back(link(11, 8, 0, 11, 0, "IMAGE"));
  doc["links"].push_back(link(12, 10, 0, 12, 0, "IMAGE"));
  doc["links"].push_back(link(13, 14, 0, 5, 0, "INT"));
  doc["links"].push_back(link(14, 11, 0, 15, 0, "IMAGE"));
  // Bypassed with nothing connected: there is no input to pass on, but the node still counts in
  // the note below.
  doc["nodes"].push_back(uiNode(16, "ImageScale", {{"image", "IMAGE", nullptr}}, nullptr, 4));
  const WC::Result r = WC::convertUI(doc, snapshot());
  EXPECT_FALSE(r.prompt.contains("10") || r.prompt.contains("11") || r.prompt.contains("13") ||
               r.prompt.contains("14"));
  // Node 12 follows link 12 to the bypassed node 10, whose image input leads over link 10 to node
  // 8, slot 0.
  EXPECT_EQ(r.prompt.at("12")["inputs"]["images"], Json::array({"8", 0})) << "the bypassed node passes its input";
  EXPECT_EQ(r.prompt.at("5")["inputs"]["width"], 512) << "the primitive's value as a literal";
  // The saver itself stays in the prompt; only the input is dropped, so no link points to a node
  // that was left out.
  EXPECT_FALSE(r.prompt.at("15")["inputs"].contains("images")) << "a muted producer feeds nothing";
  // Node 11 is the muted one, nodes 10 and 16 the bypassed ones. The note and the primitive are
  // left out without being mentioned.
  EXPECT_EQ(r.notes,
            (std::vector<std::string>{"1 muted node is left out.", "2 bypassed nodes pass its input through."}));
}

TEST(WorkflowConversion, ReroutesGetAndSetAndChainLimits) {
  // Lines up a loader, the given number of reroutes and a saver, so n reroutes make n + 1 links to
  // follow. With 63 the loader is still reached over 64 links; one more reroute passes the limit
  // and the input is dropped.
  const auto chain = [](int reroutes) {
    Json nodes = Json::array({uiNode(1, "LoadImage", {}, Json::array({"example.png"}))});
    Json links = Json::array();
    // The last node of the chain so far, from which the next link starts.
    int from = 1;
    for (int i = 0; i < reroutes; ++i) {
      nodes.push_back(uiNode(100 + i, "Reroute", {{"", "*", 1000 + i}}));
      links.push_back(link(1000 + i, from, 0, 100 + i, 0, "IMAGE"));
      from = 100 + i;
    }
    nodes.push_back(uiNode(2, "SaveImage", {{"images", "IMAGE", 9999}}, Json::array({"x"})));
    links.push_back(link(9999, from, 0, 2, 0, "IMAGE"));
    // The lambda returns a copy, which is needed because the converted result lives only to the
    // end of this statement.
    return WC::convertUI(Json{{"nodes", nodes}, {"links", links}}, snapshot()).prompt.at("2")["inputs"];
  };
  EXPECT_EQ(chain(63)["images"], Json::array({"1", 0})) << "64 links";
  EXPECT_FALSE(chain(64).contains("images")) << "65 links";

  // Reroutes 1 and 2 feed each other, so following the saver's link never meets a producer. The
  // search has to end by itself and leave the input out.
  Json ring = {
      {"nodes", Json::array({uiNode(1, "Reroute", {{"", "*", 1}}), uiNode(2, "Reroute", {{"", "*", 2}}),
                             uiNode(3, "SaveImage", {{"images", "IMAGE", 3}}, Json::array({"x"}))})},
      {"links", Json::array({link(1, 2, 0, 1, 0, "*"), link(2, 1, 0, 2, 0, "*"), link(3, 2, 0, 3, 0, "IMAGE")})}};
  EXPECT_FALSE(WC::convertUI(ring, snapshot()).prompt.at("3")["inputs"].contains("images"));

  // A SetNode and GetNode pair at the top level, and a GetNode of the same name
  // inside a subgraph that has no SetNode of its own.
  Json inner = {{"id", "sub"},
                {"inputs", Json::array()},
                {"nodes", Json::array({uiNode(1, "GetNode", {}, Json::array({"picture"})),
                                       uiNode(2, "SaveImage", {{"images", "IMAGE", 1}}, Json::array({"inner"}))})},
                {"links", Json::array({link(1, 1, 0, 2, 0, "IMAGE")})}};
  // Node 5 is an instance because its type is the definition's id. Both scopes use node ids 1 and
  // 2, which stay apart because inner nodes are prefixed with the instance's id, as in "5:2".
  Json doc = {
      {"nodes", Json::array({uiNode(1, "LoadImage", {}, Json::array({"example.png"})),
                             uiNode(2, "SetNode", {{"IMAGE", "IMAGE", 1}}, Json::array({"picture"})),
                             uiNode(3, "GetNode", {}, Json::array({"picture"})),
                             uiNode(4, "SaveImage", {{"images", "IMAGE", 2}}, Json::array({"x"})), uiNode(5, "sub")})},
      {"links", Json::array({link(1, 1, 0, 2, 0, "IMAGE"), link(2, 3, 0, 4, 0, "IMAGE")})},
      {"definitions", {{"subgraphs", Json::array({inner})}}}};
  const WC::Result r = WC::convertUI(doc, snapshot());
  // Followed from node 4 over link 2 to the GetNode, by the name "picture" to the SetNode, and
  // over link 1 to the loader.
  EXPECT_EQ(r.prompt.at("4")["inputs"]["images"], Json::array({"1", 0}));
  EXPECT_FALSE(r.prompt.at("5:2")["inputs"].contains("images")) << "a GetNode pairs only within its scope";
  EXPECT_FALSE(r.prompt.contains("5"));
}

// In a definition's links, source -10 stands for the subgraph's inputs and target -20 for its
// outputs, with the slot telling which one. Link ids count per scope, so link 1 inside and link 1
// outside are different links.
TEST(WorkflowConversion, SubgraphsAreExpandedAcrossTheirBorders) {
  // A subgraph that decodes a latent: input 0 (LATENT) and input 1 (an INT widget)
  // inside, its output 0 the decoded image.
  Json sub = {
      {"id", "decode"},
      {"inputs", Json::array({{{"name", "samples"}, {"type", "LATENT"}}, {{"name", "width"}, {"type", "INT"}}})},
      {"nodes", Json::array({uiNode(1, "VAEDecode", {{"samples", "LATENT", 1}, {"vae", "VAE", 2}}),
                             uiNode(2, "VAELoader", {}, Json::array({"ae.safetensors"})),
                             uiNode(3, "ImageScale", {{"image", "IMAGE", 3}, {"width", "INT", 4}},
                                    Json::array({"bilinear", 1, 64, "disabled"}))})},
      {"links", Json::array({link(1, -10, 0, 1, 0, "LATENT"), link(2, 2, 0, 1, 1, "VAE"), link(3, 1, 0, 3, 0, "IMAGE"),
                             link(4, -10, 1, 3, 1, "INT"), link(5, 3, 0, -20, 0, "IMAGE")})}};
  // Node 7 is the instance. Its samples come over a link, while width is unconnected and takes 300
  // from the instance's own widget values.
  Json doc = {
      {"nodes",
       Json::array({uiNode(5, "EmptyLatentImage", {}, Json::array({512, 512, 1})),
                    uiNode(7, "decode", {{"samples", "LATENT", 1}, {"width", "INT", nullptr}}, Json::array({300})),
                    uiNode(8, "SaveImage", {{"images", "IMAGE", 2}}, Json::array({"x"}))})},
      {"links", Json::array({link(1, 5, 0, 7, 0, "LATENT"), link(2, 7, 0, 8, 0, "IMAGE")})},
      {"definitions", {{"subgraphs", Json::array({sub})}}}};
  const WC::Result r = WC::convertUI(doc, snapshot());
  EXPECT_FALSE(r.prompt.contains("7"));
  // The inner link 1 starts at -10, slot 0, which is the instance's samples input; outer link 1
  // leads on from there to node 5.
  EXPECT_EQ(r.prompt.at("7:1")["inputs"]["samples"], Json::array({"5", 0}));
  // Both ends lie inside the subgraph, so the producer gets the instance's prefix as well.
  EXPECT_EQ(r.prompt.at("7:1")["inputs"]["vae"], Json::array({"7:2", 0}));
  // The inner node's saved width is 1; the value passed in over the border replaces it.
  EXPECT_EQ(r.prompt.at("7:3")["inputs"]["width"], 300) << "the instance's widget value";
  // Outer link 2 starts at the instance's slot 0, which inner link 5 ties to inner node 3.
  EXPECT_EQ(r.prompt.at("8")["inputs"]["images"], Json::array({"7:3", 0}));

  // Muted, an instance is not expanded; one that holds itself stops with one note.
  doc["nodes"][1]["mode"] = 2;
  EXPECT_FALSE(WC::convertUI(doc, snapshot()).prompt.contains("7:1"));
  // The definition holds itself twice, so two copies are left out while the note must appear only
  // once.
  Json self = {{"id", "self"}, {"nodes", Json::array({uiNode(1, "self"), uiNode(2, "self")})}};
  const WC::Result looped = WC::convertUI(
      Json{{"nodes", Json::array({uiNode(1, "self")})}, {"definitions", {{"subgraphs", Json::array({self})}}}},
      snapshot());
  EXPECT_EQ(looped.notes, std::vector<std::string>{"A subgraph contains itself; the repeated copy was left out."});
}

TEST(WorkflowConversion, NestingAndSizeLimits) {
  // Definitions d1 … d12, each holding an instance of the next.
  const auto nested = [](int levels) {
    Json defs = Json::array();
    for (int i = 1; i <= levels; ++i) {
      Json nodes = Json::array({uiNode(1, "SaveImage", {}, Json::array({"x"}))});
      // The last definition holds no further instance, so the nesting ends there and no definition
      // is missing.
      if (i < levels) nodes.push_back(uiNode(2, "d" + std::to_string(i + 1)));
      defs.push_back({{"id", "d" + std::to_string(i)}, {"nodes", nodes}});
    }
    return WC::convertUI(Json{{"nodes", Json::array({uiNode(1, "d1")})}, {"definitions", {{"subgraphs", defs}}}},
                         snapshot());
  };
  EXPECT_TRUE(nested(10).notes.empty()) << "11 levels with the top";
  const WC::Result deep = nested(11);
  EXPECT_EQ(deep.notes, std::vector<std::string>{"Subgraphs nest too deep; the innermost were left out."});

  Json many = Json::array();
  // One node over the limit. Notes never reach the prompt, yet they count, so the limit applies to
  // the nodes read and not to those sent.
  for (int i = 0; i < 20001; ++i) many.push_back(uiNode(i + 1, "Note"));
  const WC::Result full = WC::convertUI(Json{{"nodes", many}}, snapshot());
  EXPECT_EQ(full.notes, std::vector<std::string>{
                            "The workflow is too large to convert (over 20000 nodes once subgraphs are expanded); the "
                            "rest was left out."});
  // Exactly 20000 nodes remain, which is still allowed.
  many.erase(many.end() - 1);
  EXPECT_TRUE(WC::convertUI(Json{{"nodes", many}}, snapshot()).notes.empty());
}

TEST(WorkflowConversion, TitlesUnknownClassesPackHintsAndModels) {
  // The catalogue doesn't know this class, so it can't name the widgets. The widget entry added to
  // the input does, and the saved 5 becomes x.
  Json a = uiNode(10, "MysteryNode", {{"x", "INT", nullptr}}, Json::array({5}));
  a["inputs"][0]["widget"] = {{"name", "x"}};
  a["properties"] = {{"cnr_id", "mystery-pack"},
                     {"ver", "1.2"},
                     {"models", Json::array({{{"name", "m.safetensors"}, {"url", "https://huggingface.co/m"}}})}};
  a["title"] = "Mine";
  Json b = uiNode(9, "MysteryNode");
  // A node without cnr_id is traced by aux_id instead, and without ver its hint has no version.
  b["properties"] = {{"aux_id", "owner/repo"},
                     {"models", Json::array({{{"name", "m.safetensors"}, {"url", "https://huggingface.co/m"}}})}};
  // An empty title counts as none in a UI workflow, so only node 10 is expected among the titles.
  b["title"] = "";
  Json c = uiNode(11, "SaveImage", {}, Json::array({"x"}));
  // Nodes from ComfyUI's own core need no pack, so no hint is expected for this one.
  c["properties"] = {{"cnr_id", "comfy-core"}};
  // m.safetensors is named three times, by both nodes and by the document, and must be listed
  // once. The last entry has no name and is dropped.
  const Json doc = {{"nodes", Json::array({a, b, c})},
                    {"models", Json::array({{{"name", "m.safetensors"}, {"url", "https://huggingface.co/m"}},
                                            {{"name", "n.safetensors"}, {"directory", "loras"}},
                                            {{"url", "x"}}})}};
  const WC::Result r = WC::convertUI(doc, snapshot());
  EXPECT_EQ(r.unknownClasses.at("MysteryNode"), (std::vector<std::string>{"10", "9"}));
  EXPECT_EQ(r.prompt.at("10")["inputs"]["x"], 5);
  EXPECT_EQ(r.titles, (std::map<std::string, std::string>{{"10", "Mine"}}));
  EXPECT_EQ(r.prompt.at("10")["_meta"]["title"], "Mine");
  EXPECT_EQ(r.packHints.at("10"), (WC::PackHint{"mystery-pack", "1.2"}));
  EXPECT_EQ(r.packHints.at("9"), (WC::PackHint{"owner/repo", std::nullopt}));
  EXPECT_FALSE(r.packHints.contains("11"));
  EXPECT_EQ(r.models, (std::vector<WC::EmbeddedModel>{{"m.safetensors", "https://huggingface.co/m", std::nullopt},
                                                      {"n.safetensors", std::nullopt, "loras"}}));
  EXPECT_EQ(r.prompt.at("11")["inputs"]["filename_prefix"], "x");

  // Node 2 has no inputs and is given an empty object; entry 3 isn't a node and is skipped without
  // spoiling the other two.
  const Json api = {{"1", {{"class_type", "KSampler"}, {"inputs", {{"seed", 1}}}, {"_meta", {{"title", ""}}}}},
                    {"2", {{"class_type", "Mystery"}}},
                    {"3", 4}};
  // Only the node classes are passed, since API inputs are already named and there are no widget
  // values to assign.
  const WC::Result fromApi = WC::convertAPI(api, snapshot().nodes);
  EXPECT_EQ(fromApi.prompt.size(), 2u);
  EXPECT_EQ(fromApi.titles.at("1"), "") << "an empty title counts in the API format";
  EXPECT_EQ(fromApi.prompt.at("2")["inputs"], Json::object());
  EXPECT_EQ(fromApi.unknownClasses.at("Mystery"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace brevanto
