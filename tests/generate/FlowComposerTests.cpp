// The assistant's flow composer: operations applied one by one with a sentence for
// each that can't be carried out, and the finished graph checked against the node
// catalogue with one sentence per fault.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "generate/FlowComposer.h"

namespace brevanto {
namespace {

using FlowComposer::Classes;

// Sets only what every input needs; defaults, limits and options stay unset until a test adds
// them.
ComfyNodeInfo::Input input(std::string name, std::string type, bool optional = false) {
  ComfyNodeInfo::Input in;
  in.name = std::move(name);
  in.type = std::move(type);
  in.optional = optional;
  return in;
}

// A small catalogue that shows each check.
Classes classes() {
  Classes c;
  ComfyNodeInfo::Node sampler;
  sampler.name = "Sampler";
  auto seed = input("seed", "INT");
  // The limits make 3 too low and 5 acceptable. They are also what an exposed seed takes over as
  // its own limits, and the default 0 shows up in the sentence for a missing seed.
  seed.defaultValue = 0;
  seed.min = 4;
  seed.max = 10;
  auto sampler_name = input("sampler_name", "COMBO");
  // Thirty options, because the sentence for a wrong choice lists only the first twelve, s1 to
  // s12.
  sampler_name.options = std::vector<std::string>{};
  for (int i = 1; i <= 30; ++i) sampler_name.options->push_back("s" + std::to_string(i));
  // This input has no option list at all, while "anything" has an empty one. The difference
  // matters: a number given to "file" brings a warning, and one given to "anything" brings no
  // finding.
  auto file = input("file", "COMBO", true);
  auto any = input("anything", "COMBO", true);
  any.options = std::vector<std::string>{};
  // The sentence about an unknown input lists the names in this order, so a change here changes
  // the expected text.
  sampler.inputs = {seed,
                    input("cfg", "FLOAT", true),
                    input("text", "STRING", true),
                    input("flag", "BOOLEAN", true),
                    sampler_name,
                    file,
                    any,
                    input("image", "IMAGE", true),
                    input("model", "MODEL", true)};
  sampler.outputs = {"LATENT"};
  c["Sampler"] = sampler;
  ComfyNodeInfo::Node source;
  source.name = "Source";
  // The first slot offers two types at once, separated by a comma, so this node has two outputs
  // and not three: slot 0 is IMAGE or MASK, slot 1 is INT.
  source.outputs = {"IMAGE,MASK", "INT"};
  c["Source"] = source;
  ComfyNodeInfo::Node save;
  save.name = "SaveImage";
  save.inputs = {input("images", "IMAGE")};
  c["SaveImage"] = save;
  ComfyNodeInfo::Node loader;
  // A class the composer knows as a loader, so that set_model can work out the models folder
  // without being told.
  loader.name = "LoraLoaderModelOnly";
  loader.inputs = {input("lora_name", "COMBO")};
  loader.outputs = {"MODEL"};
  c["LoraLoaderModelOnly"] = loader;
  return c;
}

// Fills in only the id and the graph; inputs, params and output stay at their defaults for the
// test to set.
ComfyFlow flowWith(const char* graph) {
  ComfyFlow f;
  f.id = "yours-test";
  f.graph = Json::parse(graph).get<ApiGraph>();
  return f;
}

TEST(ComposedGraphValidation, EachFaultHasItsSentence) {
  // Nearly every value breaks one rule. In node 2 the link [4, 0] has a number where the node's id
  // must be text, so it counts as a plain value, and the dotted "seed.x" isn't reported as unknown
  // although "extra" is. In node 3 the slot 0.5 isn't a whole number, and the seed 12 gets no
  // sentence though it is above the maximum.
  ComfyFlow flow = flowWith(R"({
    "1": {"class_type": "Source", "inputs": {}},
    "2": {"class_type": "Sampler", "inputs": {"seed": 3, "cfg": "high", "text": 5, "flag": 1, "sampler_name": "nope",
          "file": 7, "anything": 1, "image": [4, 0], "model": ["1", 1], "extra": 1, "seed.x": 20.0}},
    "3": {"class_type": "Sampler", "inputs": {"seed": 12, "image": ["1", 1], "model": ["9", 0], "cfg": ["1", 0.5],
          "text": {"$in": "prompt"}, "sampler_name": {"$in": "missing"}}},
    "4": {"class_type": "Custom", "inputs": {}},
    "5": {"class_type": "Custom", "inputs": {}},
    "6": "junk",
    "10": {"class_type": "Sampler", "inputs": {"image": ["1", 0], "seed": 5, "sampler_name": "s2", "text": {"$in": "picture"}}}
  })");
  // Three inputs with different fates: "prompt" and "picture" are used by the graph, and "unused"
  // is there for the warning.
  flow.inputs.resize(3);
  flow.inputs[0].key = "prompt";
  flow.inputs[1].key = "picture";
  flow.inputs[1].kind = ComfyFlow::Kind::image;
  flow.inputs[2].key = "unused";
  // "kept" appears nowhere in the graph, but it has a value in params, and that spares it the
  // warning about unused inputs.
  flow.params = RunValues{{"kept", 1}};
  ComfyFlow::Input kept;
  kept.key = "kept";
  flow.inputs.push_back(kept);
  const auto v = FlowComposer::validate(flow, classes());
  // Node 10's image input feeds a STRING, which a file input may: no finding there.
  const std::vector<std::string> expected{
      "node 2 Sampler.cfg: expects a number (FLOAT), got high.",
      "node 2 Sampler: unknown input `extra`; it takes seed, cfg, text, flag, sampler_name, file, anything, image, "
      "model.",
      "node 2 Sampler.flag: expects true or false, got 1.",
      "node 2 Sampler.image: IMAGE must be a link [node, output], not a value.",
      "node 2 Sampler.model: wrong type, expects MODEL but node 1 Source output 1 is INT.",
      "node 2 Sampler.sampler_name: nope isn't one of s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12.",
      "node 2 Sampler.seed: 3 is below its minimum 4.0.",
      "node 2 Sampler.text: expects text, got 5.",
      "node 3 Sampler.cfg: node 1 Source has 2 output(s); slot 0.5 doesn't exist.",
      "node 3 Sampler.image: wrong type, expects IMAGE but node 1 Source output 1 is INT.",
      "node 3 Sampler.model: links to node 9, which doesn't exist.",
      "node 3 Sampler.sampler_name: `$in` missing isn't an input or param of the flow.",
      "node 4: Custom isn't a ComfyUI core node (or on the pod); it needs its node pack.",
      "node 5: Custom isn't a ComfyUI core node (or on the pod); it needs its node pack.",
      "node 6: not a node (needs class_type).",
      "Nothing saves a result: add SaveImage, SaveVideo or SaveAudio."};
  // The whole list is compared, so the order counts too: by node, within a node by input name, and
  // the finding about the graph as a whole at the end.
  EXPECT_EQ(v.errors, expected);
  EXPECT_EQ(v.warnings, (std::vector<std::string>{"node 2 Sampler.file: a list value is usually a file name.",
                                                  "Input unused isn't used by any node."}));
  // Two nodes use the class, and each has its own error above, but the class is listed once.
  EXPECT_EQ(v.unknownClasses, std::vector<std::string>{"Custom"});

  // The same file input feeds two places: a FLOAT, which is an error, and the "file" list, which
  // is allowed. Node 3 has no "inputs" at all, which is fine for a class that takes none.
  ComfyFlow fileFeed = flowWith(R"({"1": {"class_type": "Sampler", "inputs": {"seed": 5, "sampler_name": "s1",
      "cfg": {"$in": "picture"}, "file": {"$in": "picture"}}}, "2": {"class_type": "SaveImage", "inputs": {"images": ["3", 0]}},
      "3": {"class_type": "Source"}})");
  fileFeed.inputs = {flow.inputs[1]};
  EXPECT_EQ(FlowComposer::validate(fileFeed, classes()).errors,
            std::vector<std::string>{"node 1 Sampler.cfg: file input picture can't feed a FLOAT."});
}

TEST(ComposedGraphValidation, EmptyGraphsMissingInputsAndSaves) {
  ComfyFlow empty;
  empty.inputs.resize(2);
  empty.inputs[0].key = "a";
  empty.inputs[1].key = "b";
  // A value in params counts as a use, so only "a" is reported.
  empty.params = RunValues{{"b", 1}};
  const auto none = FlowComposer::validate(empty, classes());
  // For an empty graph this is the only error; the one about nothing being saved would add nothing
  // and isn't given.
  EXPECT_EQ(none.errors, std::vector<std::string>{"The graph is empty: add_node first."});
  EXPECT_EQ(none.warnings, std::vector<std::string>{"Input a isn't used by any node."});

  // Only the two required inputs are reported as missing, in the order of the catalogue, and the
  // default is shown where there is one.
  const auto missing = FlowComposer::validate(flowWith(R"({"1": {"class_type": "Sampler"},
      "2": {"class_type": "SaveCustomThing", "inputs": {}}})"),
                                              classes());
  EXPECT_EQ(missing.errors,
            (std::vector<std::string>{
                "node 1 Sampler: missing required input `seed` (INT, default 0).",
                "node 1 Sampler: missing required input `sampler_name` (COMBO).",
                "node 2: SaveCustomThing isn't a ComfyUI core node (or on the pod); it needs its node pack."}))
      << "a class named Save… counts as saving";
}

TEST(ComposedGraphValidation, HelpersByTable) {
  // A type may be a list of names separated by commas, and one name in common is enough; "*" fits
  // anything. INT and FLOAT are different names, so they don't fit.
  EXPECT_TRUE(FlowComposer::typesFit("IMAGE,MASK", "MASK"));
  EXPECT_TRUE(FlowComposer::typesFit("*", "LATENT"));
  EXPECT_FALSE(FlowComposer::typesFit("INT", "FLOAT"));
  EXPECT_FALSE(FlowComposer::typesFit("IMAGE, MASK", "MASK")) << "parts aren't trimmed";
  // Whole numbers lose their decimal part in the sentences, up to a size where the short exponent
  // form takes over.
  EXPECT_EQ(FlowComposer::shownValue(20.0), "20");
  EXPECT_EQ(FlowComposer::shownValue(0.5), "0.5");
  EXPECT_EQ(FlowComposer::shownValue(1e15), "1e+15");
  EXPECT_EQ(FlowComposer::shownValue(true), "true");
  // JSON may carry a slot as 1.0, which is accepted because it is whole. The valid slots for two
  // outputs are 0 and 1, so -1 and 2 give nothing.
  EXPECT_EQ(FlowComposer::slotIndex(1.0, 2), 1u);
  EXPECT_FALSE(FlowComposer::slotIndex(-1, 2));
  EXPECT_FALSE(FlowComposer::slotIndex(2, 2));
  // The next id is one more than the highest number in use. Of an id such as "9:2" the part before
  // the colon counts, so the answer is 10, and ids that aren't numbers are ignored. When the
  // highest is the largest 64-bit number, adding one would overflow, so the first free number is
  // taken: 1 and 3 are in use, which leaves 2.
  const std::pair<const char*, const char*> ids[] = {{"{}", "1"},
                                                     {R"({"5": 0, "9:2": 0})", "10"},
                                                     {R"({"3": 0, "12": 0, "12:4": 0})", "13"},
                                                     {R"({"a": 0})", "1"},
                                                     {R"({"9223372036854775807": 0, "1": 0, "3": 0})", "2"}};
  for (const auto& [graph, next] : ids)
    EXPECT_EQ(FlowComposer::nextNodeID(Json::parse(graph).get<ApiGraph>()), next) << graph;
}

// Splits a JSON array into the separate operations that apply() takes.
std::vector<Json> ops(const char* text) {
  std::vector<Json> list;
  for (const Json& j : Json::parse(text)) list.push_back(j);
  return list;
}

TEST(FlowComposer, OperationsAndTheirSentences) {
  ComfyFlow base;
  base.id = "yours-new";
  base.output = ComfyFlow::Output::video;
  // The operations run in order and a failed one doesn't stop the rest, so later ones can build on
  // earlier ones. The id 7 and the id "7" are the same node, and nodes added without an id get the
  // next number: SaveImage becomes 8, the loader 9 and the sampler 10.
  const auto outcome = FlowComposer::apply(ops(R"([
    {"op": "add_node", "class": "Source", "id": 7},
    {"op": "add_node", "class": "Source", "id": "7"},
    {"op": "add_node", "class": ""},
    {"op": "add_node", "class": "SaveImage", "inputs": {"images": ["7", 0]}},
    {"op": "set_input", "node": 99, "input": "x", "value": 1},
    {"op": "set_input", "node": "8"},
    {"op": "add_node", "class": "LoraLoaderModelOnly"},
    {"op": "set_model", "node": "9", "input": "lora_name", "file": "styles/anime.safetensors", "url": "https://huggingface.co/o/r/resolve/main/anime.safetensors"},
    {"op": "add_node", "class": "Sampler", "inputs": {"seed": 5, "sampler_name": "s1", "text": "a cat"}},
    {"op": "set_model", "node": "10", "input": "file", "file": "x.safetensors"},
    {"op": "expose", "node": "10", "input": "text", "key": "prompt"},
    {"op": "expose", "node": "10", "input": "text", "key": "prompt2"},
    {"op": "expose", "node": "10", "input": "image", "key": "picture", "kind": "image", "label": "Picture"},
    {"op": "unexpose", "key": "picture"},
    {"op": "unexpose", "key": "nope"},
    {"op": "remove_node", "node": "42"},
    {"op": "swap_class", "node": "42", "class": "X"},
    {"op": "frobnicate"},
    {"no": "op"}
  ])"),
                                           base, {}, classes());
  // The numbers count from 1 over all operations, including those that succeed. Taking "picture"
  // back fails because its node never had a value that could be put in its place.
  const std::vector<std::string> opErrors{
      "op 2 (add_node): node 7 already exists; use set_input or remove_node.",
      "op 3 (add_node): needs `class`.",
      "op 5 (set_input): no node 99.",
      "op 6 (set_input): needs `input`.",
      "op 10 (set_model): Sampler isn't a known loader; pass `folder` (loras, vae, diffusion_models…).",
      "op 14 (unexpose): picture has no value to keep; set_input it first.",
      "op 15 (unexpose): no input nope.",
      "op 16 (remove_node): no node 42.",
      "op 17 (swap_class): needs an existing `node` and `class`.",
      "op 18 (frobnicate): unknown op. Use add_node, set_input, remove_node, swap_class, set_model, expose or "
      "unexpose.",
      "op 19 (): unknown op. Use add_node, set_input, remove_node, swap_class, set_model, expose or unexpose."};
  // The checks on the finished graph add their own errors after these, so only the start of the
  // list is compared; the size is asserted first because the copy below would otherwise run past
  // the end.
  ASSERT_GE(outcome.errors.size(), opErrors.size());
  EXPECT_EQ(std::vector<std::string>(outcome.errors.begin(), outcome.errors.begin() + opErrors.size()), opErrors);
  const ApiGraph& graph = *outcome.flow.graph;
  EXPECT_TRUE(graph.contains("7"));
  EXPECT_EQ(graph.at("8")["class_type"], "SaveImage");
  // The operation gave "styles/anime.safetensors", and only the part after the last slash is kept.
  EXPECT_EQ(graph.at("9")["inputs"]["lora_name"], "anime.safetensors");
  EXPECT_EQ(graph.at("10")["inputs"]["text"], Json({{"$in", "prompt2"}}))
      << "exposing a placeholder again renames the placeholder and adds no input";
  EXPECT_EQ(graph.at("10")["inputs"]["image"], Json({{"$in", "picture"}}));
  ASSERT_EQ(outcome.models.size(), 2u);
  // The operation names no folder; it follows from the loader's class.
  EXPECT_EQ(outcome.models[0].folder, "loras");
  EXPECT_EQ(outcome.models[0].source, "agent");
  EXPECT_FALSE(outcome.models[1].folder) << "kept without a folder, with the loader message";
  // Exposing the text a second time added nothing, and the failed unexpose left "picture" where it
  // was.
  ASSERT_EQ(outcome.flow.inputs.size(), 2u);
  EXPECT_EQ(outcome.flow.inputs[0].key, "prompt");
  // No label was given, so it is made from the name of the node's input. The kind follows from the
  // catalogue's STRING, and the default is the value the node held before the placeholder took its
  // place.
  EXPECT_EQ(outcome.flow.inputs[0].label, "Text");
  EXPECT_EQ(outcome.flow.inputs[0].kind, ComfyFlow::Kind::longText);
  EXPECT_EQ(outcome.flow.inputs[0].defaultValue, Json("a cat"));
  EXPECT_EQ(outcome.flow.inputs[1].label, "Picture");
  EXPECT_EQ(outcome.flow.inputs[1].required, true);
  EXPECT_FALSE(outcome.flow.inputs[1].defaultValue);
  // The flow started out as a video, but what it now saves is an image, and that decides.
  EXPECT_EQ(outcome.flow.output, ComfyFlow::Output::image) << "the analysis sets the output";
}

TEST(FlowComposer, AModelPathOutsideTheModelsFoldersIsRefused) {
  ComfyFlow base = flowWith(R"({"1": {"class_type": "LoraLoaderModelOnly", "inputs": {"lora_name": "a.safetensors"}},
      "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})");
  // The first operation tries to leave the models folders through the folder. The second does it
  // through the file: "loras/.." is cut to its last part, "..", which is then refused.
  const auto outcome = FlowComposer::apply(ops(R"([
    {"op": "set_model", "node": "1", "input": "lora_name", "file": "b.safetensors", "folder": ".."},
    {"op": "set_model", "node": "1", "input": "lora_name", "file": "loras/..", "folder": "loras"}
  ])"),
                                           base, {}, classes());
  ASSERT_GE(outcome.errors.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(outcome.errors.begin(), outcome.errors.begin() + 2),
            (std::vector<std::string>{"op 1 (set_model): the folder \"..\" isn't one the pod accepts; pass a ComfyUI "
                                      "models folder (loras, vae, diffusion_models…).",
                                      "op 2 (set_model): the file name \"..\" isn't one the pod accepts."}));
  // Unlike a loader that isn't known, a refused path records no model either, so nothing is asked
  // of the pod.
  EXPECT_TRUE(outcome.models.empty());
  EXPECT_EQ(outcome.flow.graph->at("1")["inputs"]["lora_name"], "a.safetensors") << "the node keeps its file";
}

TEST(FlowComposer, UnexposeFixesTheValueEverywhere) {
  // The placeholder stands once as a direct input and once deep inside a list, and both have to be
  // replaced.
  ComfyFlow base = flowWith(R"({"1": {"class_type": "Sampler", "inputs": {"seed": {"$in": "seed"}, "sampler_name": "s1",
      "text": [{"deep": {"$in": "seed"}}]}}, "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})");
  ComfyFlow::Input seed;
  seed.key = "seed";
  // This default is what unexpose writes in place of the placeholder.
  seed.defaultValue = 6;
  base.inputs = {seed};
  const auto outcome = FlowComposer::apply(ops(R"([{"op": "unexpose", "key": "seed"}])"), base, {}, classes());
  EXPECT_TRUE(outcome.flow.inputs.empty());
  EXPECT_EQ(outcome.flow.graph->at("1")["inputs"]["seed"], 6);
  EXPECT_EQ(outcome.flow.graph->at("1")["inputs"]["text"][0]["deep"], 6);
  // The way back, applied to the flow that came out above: the node may be given as a number, the
  // limits 4 and 10 come from the catalogue, and the 6 in the node becomes the default again.
  const auto exposed = FlowComposer::apply(ops(R"([{"op": "expose", "node": 1, "input": "seed", "key": "s"}])"),
                                           outcome.flow, {}, classes());
  ASSERT_EQ(exposed.flow.inputs.size(), 1u);
  EXPECT_EQ(exposed.flow.inputs[0].kind, ComfyFlow::Kind::number);
  EXPECT_EQ(exposed.flow.inputs[0].min, 4);
  EXPECT_EQ(exposed.flow.inputs[0].max, 10);
  EXPECT_EQ(exposed.flow.inputs[0].defaultValue, Json(6));
}

TEST(FlowComposer, NoOperationsRecomputeOnlyTheOutput) {
  ComfyFlow base =
      flowWith(R"({"1": {"class_type": "Source"}, "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})");
  base.output = ComfyFlow::Output::video;
  // Even with no operations the output is worked out again from the graph, here from SaveImage,
  // while the graph itself must come back unchanged.
  const auto outcome = FlowComposer::apply({}, base, {}, classes());
  EXPECT_EQ(outcome.flow.output, ComfyFlow::Output::image);
  EXPECT_EQ(outcome.flow.graph, base.graph);
  EXPECT_TRUE(outcome.errors.empty());
  // Without nodes there is nothing to work the output out from.
  ComfyFlow empty;
  empty.output = ComfyFlow::Output::audio;
  const auto none = FlowComposer::apply({}, empty, {}, classes());
  EXPECT_EQ(none.flow.output, ComfyFlow::Output::audio) << "an empty graph keeps its output";
  EXPECT_EQ(none.errors, std::vector<std::string>{"The graph is empty: add_node first."});
}

TEST(FlowComposer, InferredKindsByTable) {
  // Two list inputs that differ only in their options: without any, the input becomes free text;
  // with them, a choice.
  ComfyNodeInfo::Input combo = input("c", "COMBO");
  ComfyNodeInfo::Input options = input("c", "COMBO");
  options.options = std::vector<std::string>{"a"};
  const ComfyNodeInfo::Input types[] = {input("i", "INT"), input("b", "BOOLEAN"), input("s", "STRING"),
                                        input("m", "MODEL")};
  using K = ComfyFlow::Kind;
  // A null pointer means that the catalogue doesn't describe the input, so the value decides; with
  // no value either, it is text.
  EXPECT_EQ(FlowComposer::inferredKind(nullptr, Json(3)), K::number);
  EXPECT_EQ(FlowComposer::inferredKind(nullptr, std::nullopt), K::text);
  // A known type outranks the value: an INT stays a number even when it holds text. MODEL has no
  // kind of its own, so there the value 2 decides.
  EXPECT_EQ(FlowComposer::inferredKind(&types[0], Json("x")), K::number);
  EXPECT_EQ(FlowComposer::inferredKind(&types[1], std::nullopt), K::toggle);
  EXPECT_EQ(FlowComposer::inferredKind(&types[2], std::nullopt), K::longText);
  EXPECT_EQ(FlowComposer::inferredKind(&types[3], Json(2)), K::number);
  EXPECT_EQ(FlowComposer::inferredKind(&combo, Json("x")), K::text);
  EXPECT_EQ(FlowComposer::inferredKind(&options, Json("x")), K::choice);
}

}  // namespace
}  // namespace brevanto
