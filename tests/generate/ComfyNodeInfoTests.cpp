// The ComfyUI node catalogue: object_info entries read into inputs and outputs, the
// wrapper form with its tag, and the built-in snapshot.
#include <gtest/gtest.h>

#include "generate/ComfyNodeInfo.h"
#include "generate/ImportError.h"

namespace brevanto {
namespace {

using Node = ComfyNodeInfo::Node;

// Every entry gets the same name N, since the tests that use this look at the contents alone.
Node entry(const char* json) { return Node::fromObjectInfo("N", parseJson(json)); }

std::vector<std::string> names(const Node& n) {
  std::vector<std::string> out;
  // The question mark lets one list comparison check both the order and which section an input
  // came from.
  for (const auto& in : n.inputs) out.push_back(in.name + (in.optional ? "?" : ""));
  return out;
}

TEST(ComfyNodeCatalogue, InputsInDeclaredOrElseByName) {
  // Without input_order each section is sorted by name, with the required inputs ahead of the
  // optional ones.
  EXPECT_EQ(
      names(entry(R"({"input": {"required": {"b": ["INT"], "a": ["FLOAT"]}, "optional": {"d": ["X"], "c": ["Y"]}}})")),
      (std::vector<std::string>{"a", "b", "c?", "d?"}));
  EXPECT_EQ(names(entry(R"({"input": {"required": {"b": ["INT"], "a": ["FLOAT"]}},
                            "input_order": {"required": ["b", "ghost", "a"]}})")),
            (std::vector<std::string>{"b", "a"}))
      << "a named input without a definition records nothing";
  EXPECT_EQ(names(entry(R"({"input": {"required": {"a": [], "b": "INT", "c": ["INT"]}}})")),
            (std::vector<std::string>{"c"}))
      << "definitions that aren't non-empty arrays are skipped";
  const Node twice = entry(R"({"input": {"required": {"x": ["INT"]}, "optional": {"x": ["FLOAT"]}}})");
  EXPECT_EQ(twice.input("x")->type, "INT") << "the first of two with one name";
  // input gives a pointer, null for an unknown name, so a caller must check it unless the name is
  // known to be there.
  EXPECT_EQ(twice.input("y"), nullptr);
}

TEST(ComfyNodeCatalogue, TypesChoicesDefaultsAndBounds) {
  // Choices come in two spellings: a list in the place of the type, or "COMBO" with an options
  // list. Both end up with the type COMBO.
  const Node n = entry(R"({"input": {"required": {
      "plain": ["INT"],
      "files": [["a.safetensors", "b.safetensors"], {"default": "a.safetensors"}],
      "numbers": [[1, 2.5]],
      "combo_empty": ["COMBO", {"options": []}],
      "combo_bare": ["COMBO", {}],
      "odd": [7],
      "seed": ["INT", {"default": 0, "min": 0, "max": 18446744073709551615, "control_after_generate": true}],
      "flag": ["BOOLEAN", {"default": null, "control_after_generate": "yes"}],
      "latent": ["LATENT"]}},
      "output": ["IMAGE", ["x", "y"]], "category": "c", "python_module": 4})");
  const auto* plain = n.input("plain");
  EXPECT_EQ(plain->type, "INT");
  EXPECT_FALSE(plain->min || plain->max || plain->defaultValue || plain->controlAfterGenerate);
  EXPECT_EQ(n.input("files")->type, "COMBO");
  EXPECT_EQ(n.input("files")->options, (std::vector<std::string>{"a.safetensors", "b.safetensors"}));
  EXPECT_EQ(n.input("files")->defaultValue, Json("a.safetensors"));
  // Choices are kept as text, so numbers are written out: 1 gives "1", not "1.0".
  EXPECT_EQ(n.input("numbers")->options, (std::vector<std::string>{"1", "2.5"}));
  // An empty list of options differs from none at all: combo_empty holds a list without entries,
  // combo_bare below holds no list.
  EXPECT_EQ(n.input("combo_empty")->options, std::vector<std::string>{});
  EXPECT_EQ(n.input("combo_bare")->type, "COMBO");
  EXPECT_FALSE(n.input("combo_bare")->options);
  // A type that is neither text nor a list, here the number 7, becomes the wildcard.
  EXPECT_EQ(n.input("odd")->type, "*");
  EXPECT_TRUE(n.input("seed")->controlAfterGenerate);
  // 2^64 - 1 has no exact double; the literal rounds to 2^64, so the bound is compared at that
  // precision.
  EXPECT_EQ(n.input("seed")->max, 18446744073709551615.0);
  // The text "yes" isn't the boolean true, so it doesn't switch the control on.
  EXPECT_FALSE(n.input("flag")->controlAfterGenerate);
  EXPECT_EQ(n.input("flag")->defaultValue, Json(nullptr)) << "a null default is still a default";
  // An output given as a list of values is named COMBO, just as for inputs.
  EXPECT_EQ(n.outputs, (std::vector<std::string>{"IMAGE", "COMBO"}));
  EXPECT_EQ(n.category, "c");
  // python_module is a number in this entry; the wrong type leaves the module empty and the rest
  // of the node readable.
  EXPECT_EQ(n.module, "");
  std::vector<std::string> widgets;
  for (const auto* in : n.widgetInputs()) widgets.push_back(in->name);
  EXPECT_EQ(widgets,
            (std::vector<std::string>{"combo_bare", "combo_empty", "files", "flag", "numbers", "plain", "seed"}))
      << "without input_order, by name; the link input is no widget";
}

TEST(ComfyNodeCatalogue, CatalogueBytesAndTheSnapshot) {
  // The second entry isn't an object and is left out without an error, so one node is counted
  // below.
  const std::string nodes = R"({"A": {"input": {}}, "skipped": 3})";
  // The second argument is the source to record when the data has no comfyTag; here the tag wins
  // over "x".
  const ComfyNodeInfo tagged = ComfyNodeInfo::fromData(R"({"nodes": )" + nodes + R"(, "comfyTag": "v0.3.1"})", "x");
  EXPECT_EQ(tagged.source, "v0.3.1");
  EXPECT_EQ(tagged.nodes.size(), 1u);
  EXPECT_EQ(ComfyNodeInfo::fromData(R"({"nodes": )" + nodes + "}", "snapshot").source, "snapshot");
  // The map of nodes is also accepted bare, without the "nodes" wrapper.
  EXPECT_TRUE(ComfyNodeInfo::fromData(nodes, "pod").node("A"));
  // Two kinds of failure: bytes that parse but hold no object throw ImportError, while bytes that
  // don't parse, further down, throw DecodingError. A caller has to expect both.
  try {
    ComfyNodeInfo::fromData("[1]", "x");
    ADD_FAILURE();
  } catch (const ImportError& e) {
    EXPECT_EQ(e.message(), "That isn't JSON.");
  }
  EXPECT_THROW(ComfyNodeInfo::fromData("{", "x"), DecodingError);

  const ComfyNodeInfo& snapshot = ComfyNodeInfo::snapshot();
  EXPECT_EQ(snapshot.source, "snapshot");
  for (const char* name : {"CheckpointLoaderSimple", "KSampler", "LoadImage", "SaveImage", "CLIPTextEncode",
                           "LoraLoader", "SaveVideo", "LoadAudio", "SaveAudio", "UNETLoader"})
    EXPECT_TRUE(snapshot.node(name)) << name;
  const Node& sampler = *snapshot.node("KSampler");
  EXPECT_TRUE(sampler.input("seed")->controlAfterGenerate);
  EXPECT_EQ(sampler.inputs[0].name, "model") << "the declared order";
  EXPECT_EQ(snapshot.node("CheckpointLoaderSimple")->outputs, (std::vector<std::string>{"MODEL", "CLIP", "VAE"}));
}

}  // namespace
}  // namespace brevanto
