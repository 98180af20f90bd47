// An API prompt analysed into a flow's inputs, result kind, model files and notes,
// with its values replaced by placeholders.
#include <gtest/gtest.h>

#include "generate/WorkflowAnalysis.h"

namespace brevanto {
namespace {

namespace WA = WorkflowAnalysis;

// Hands out a reference into the snapshot, so it relies on the snapshot outliving the call.
const std::map<std::string, ComfyNodeInfo::Node>& catalogue() { return ComfyNodeInfo::snapshot().nodes; }

Json node(const std::string& classType, Json inputs) {
  return {{"class_type", classType}, {"inputs", std::move(inputs)}};
}
// A link in an API prompt: the source node's id as text, then the number of its output.
Json in(const std::string& id, int slot = 0) { return Json::array({id, slot}); }
// The object that analyze() leaves in the graph where an input's value stood; the key names the
// input that fills it.
Json placeholder(const std::string& key) { return {{"$in", key}}; }

// Joins key and label, so one comparison checks the names, the labels and the order of the inputs.
std::vector<std::string> keys(const WA::Result& r) {
  std::vector<std::string> out;
  for (const auto& i : r.inputs) out.push_back(i.key + "=" + i.label);
  return out;
}

// Ids are compared part by part as numbers: 5 comes before 12, though as text it would come after.
// "12:3" falls between 12 and 13. No id precedes itself, which sorting requires.
TEST(WorkflowAnalysis, NodeIdOrder) {
  EXPECT_TRUE(WA::nodeIDPrecedes("5", "12"));
  EXPECT_TRUE(WA::nodeIDPrecedes("12", "12:3"));
  EXPECT_TRUE(WA::nodeIDPrecedes("12:3", "13"));
  EXPECT_FALSE(WA::nodeIDPrecedes("12", "12"));
  EXPECT_EQ(WA::sortedNodeIDs({{"12", {}}, {"5", {}}, {"12:3", {}}, {"13", {}}}),
            (std::vector<std::string>{"5", "12", "12:3", "13"}));
}

TEST(WorkflowAnalysis, AnEmptyPromptSaysWhatIsMissing) {
  const WA::Result r = WA::analyze({}, catalogue(), {}, {});
  EXPECT_TRUE(r.inputs.empty() && r.models.empty());
  // With nothing that saves a result, the kind falls back to image and a note tells the person.
  EXPECT_EQ(r.output, ComfyFlow::Output::image);
  EXPECT_EQ(r.notes,
            (std::vector<std::string>{"No prompt found: the flow runs with the workflow's own text.",
                                      "Nothing in it saves a result (no Save Image, Save Video or Save Audio node)."}));
}

TEST(WorkflowAnalysis, LoadersPromptsNumbersAndOutputs) {
  // Node ids decide the numbering, not the map's text order, which puts "12" before "5". So node 5
  // gives "image", node 6 "image_2" and node 12 "image_3". The three seeds differ and still have
  // to end up as one input, while the two widths differ and must stay apart.
  ApiGraph g{
      {"12", node("LoadImage", {{"image", "b.png"}})},
      {"5", node("LoadImage", {{"image", "a.png"}})},
      {"6", node("LoadImageMask", {{"image", "m.png"}, {"channel", "alpha"}})},
      {"7", node("LoadImage", {{"image", in("5")}})},
      {"20", node("CLIPTextEncode", {{"text", "a cat"}, {"clip", in("30", 1)}})},
      {"21", node("CLIPTextEncode", {{"text", in("22")}, {"clip", in("30", 1)}})},
      {"22", node("PrimitiveString", {{"value", "blurry"}})},
      {"30", node("CheckpointLoaderSimple", {{"ckpt_name", "SDXL\\base.safetensors"}})},
      {"40", node("KSampler", {{"seed", 1},
                               {"steps", 20},
                               {"positive", in("20")},
                               {"negative", in("21")},
                               {"model", in("30")},
                               {"latent_image", in("50")}})},
      {"41", node("KSampler", {{"seed", 2}, {"steps", 20}, {"positive", in("20")}, {"negative", in("21")}})},
      {"42", node("RandomNoise", {{"noise_seed", 3}})},
      {"50", node("EmptyLatentImage", {{"width", 1024}, {"height", 1024}})},
      {"51", node("EmptyLatentImage", {{"width", 768}, {"height", 1024}})},
      {"60", node("SaveImage", {{"images", in("40")}})},
      {"61", node("VHS_VideoCombine", {{"images", in("40")}})},
      {"70", node("MysteryLoader", {{"file", "photo.png"}, {"weights", "dir/extra.safetensors"}})},
  };
  // The third argument gives a known link and folder for a file name, the fourth the nodes'
  // titles. "Face" and "Small" end up in labels; "Load Image" is only the node's stock title, so
  // node 12 becomes "Image 3".
  const WA::Result r = WA::analyze(g, catalogue(), {{"extra.safetensors", "https://huggingface.co/x", "loras/styles"}},
                                   {{"6", "Face"}, {"12", "Load Image"}, {"51", "Small"}});
  // Node 51's height equals node 50's 1024 and shares its input, but its width of 768 doesn't, so
  // it gets "width_2", with the title added to tell the two apart. The photo.png in the unknown
  // node makes no input.
  EXPECT_EQ(keys(r), (std::vector<std::string>{"image=Image", "image_2=Face", "image_3=Image 3", "prompt=Prompt",
                                               "negative=Avoid", "seed=Seed", "steps=Steps", "width=Width",
                                               "height=Height", "width_2=Width (Small)"}));
  EXPECT_EQ(r.graph.at("5")["inputs"]["image"], placeholder("image"));
  EXPECT_EQ(r.graph.at("7")["inputs"]["image"], in("5")) << "a linked loader makes no input";
  EXPECT_EQ(r.graph.at("20")["inputs"]["text"], placeholder("prompt"));
  EXPECT_EQ(r.graph.at("22")["inputs"]["value"], placeholder("negative")) << "found through the source's value";
  for (const char* id : {"40", "41"}) EXPECT_EQ(r.graph.at(id)["inputs"]["seed"], placeholder("seed"));
  EXPECT_EQ(r.graph.at("42")["inputs"]["noise_seed"], placeholder("seed"));
  EXPECT_EQ(r.graph.at("51")["inputs"]["height"], placeholder("height")) << "equal numbers share an input";
  // Index 5 follows the list of keys above. The default is 1, from node 40, the first of the three
  // nodes with a seed. The upper limit lies below 2^53, so a double still holds each whole number
  // up to it.
  const auto& seed = r.inputs[5];
  EXPECT_EQ(seed.defaultValue, Json(1));
  EXPECT_EQ(seed.max, 1e15);
  EXPECT_EQ(seed.step, 1);
  EXPECT_EQ(r.inputs[7].step, std::nullopt);
  // The graph saves both an image and a video, and the video decides.
  EXPECT_EQ(r.output, ComfyFlow::Output::video);
  // The folder in front is dropped, also when it is written with a backslash, so that the graph
  // and the model list use the same bare name.
  EXPECT_EQ(r.graph.at("30")["inputs"]["ckpt_name"], "base.safetensors");
  ASSERT_EQ(r.models.size(), 2u);
  EXPECT_EQ(r.models[0].name, "base.safetensors");
  EXPECT_EQ(r.models[0].folder, "checkpoints");
  EXPECT_EQ(r.models[1].name, "extra.safetensors");
  // The class is unknown, so the file is recognised by its name and matched to the link by its
  // last part. Of "loras/styles" only the first part is kept.
  EXPECT_EQ(r.models[1].folder, "loras");
  EXPECT_EQ(r.models[1].source, "workflow");
  EXPECT_TRUE(r.notes.empty());
}

TEST(WorkflowAnalysis, PreviewsBecomeSavesAndFoldersMayBeMissing) {
  // Node 4 takes its text from node 9, which isn't in the graph. The analysis has to pass over
  // such a link and report that there is no prompt.
  ApiGraph g{{"1", node("PreviewImage", {{"images", in("2")}})},
             {"2", node("UnetLoaderGGUF", {{"unet_name", "a.gguf"}})},
             {"3", node("Mystery", {{"weights", "extra.safetensors"}})},
             {"4", node("CLIPTextEncode", {{"text", in("9")}})}};
  const WA::Result r = WA::analyze(g, catalogue(), {}, {});
  // The link to the images is kept and a file name prefix is added. As the node now saves, the
  // note about nothing being saved must not appear.
  EXPECT_EQ(r.graph.at("1"), node("SaveImage", {{"images", in("2")}, {"filename_prefix", "Brevanto"}}));
  EXPECT_EQ(r.output, ComfyFlow::Output::image);
  EXPECT_EQ(r.models[0].folder, "unet");
  // Neither a known loader class nor a given link says where this file belongs, so the folder
  // stays empty and leads to the second note.
  EXPECT_FALSE(r.models[1].folder);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"No prompt found: the flow runs with the workflow's own text.",
                                               "Some model files have no known folder; set one in the review."}));
}

TEST(WorkflowAnalysis, ThePromptSearchStaysOffModelsAndClips) {
  // The positive conditioning comes through a combining node; the text reached
  // through the model input is never taken.
  ApiGraph g{{"1", node("KSampler", {{"positive", in("2")}, {"negative", in("2")}, {"model", in("5")}})},
             {"2", node("ConditioningCombine", {{"conditioning_1", in("3")}, {"conditioning_2", in("4")}})},
             {"3", node("CLIPTextEncode", {{"text", "found"}, {"clip", in("6")}})},
             {"4", node("CLIPTextEncode", {{"text", in("3")}})},
             {"5", node("ModelMaker", {{"text", "model text"}})},
             {"6", node("ClipMaker", {{"text", "clip text"}})},
             {"9", node("SaveImage", {{"images", in("1")}})}};
  // The search goes from the sampler through node 2 to node 3 and takes "found". Node 4 links back
  // to node 3 and adds nothing new. The negative side reaches the same text, which is already the
  // prompt, so no "negative" input is made.
  const WA::Result r = WA::analyze(g, catalogue(), {}, {});
  EXPECT_EQ(keys(r), std::vector<std::string>{"prompt=Prompt"}) << "both searches reach one text: only the prompt";
  EXPECT_EQ(r.inputs[0].defaultValue, Json("found"));
  EXPECT_EQ(r.graph.at("5")["inputs"]["text"], "model text");
}

TEST(WorkflowAnalysis, AGraphThatLoopsBackOnItselfSaysWhere) {
  const struct {
    const char* name;
    ApiGraph graph;
    // The node the note has to name, or none when the graph has no loop.
    std::optional<std::string> looping;
  } cases[] = {
      {"a node linked to itself",
       {{"1", node("ImageBlend", {{"image1", in("1")}})}, {"2", node("SaveImage", {{"images", in("1")}})}},
       "1"},
      {"two nodes feeding each other",
       {{"2", node("SaveImage", {{"images", in("3")}})},
        {"3", node("ImageBlend", {{"image1", in("4")}})},
        {"4", node("ImageBlend", {{"image1", in("3")}, {"image2", in("9")}})}},
       "3"},
      {"one source used twice is no loop",
       {{"2", node("SaveImage", {{"images", in("3")}})},
        {"3", node("ImageBlend", {{"image1", in("4")}, {"image2", in("4")}})},
        {"4", node("LoadImage", {{"image", "a.png"}})}},
       std::nullopt},
  };
  // In the second case node 4 also links to a node 9 that isn't there, which must not hide the
  // loop. In the third, node 4 is reached twice without any way back; a search that took every
  // node seen before for a loop would wrongly report it.
  for (const auto& c : cases) {
    const WA::Result r = WA::analyze(c.graph, catalogue(), {}, {});
    // Looks for the word alone, so the case without a loop fails on such a note whichever node it
    // names.
    const auto loopNote = std::ranges::find_if(r.notes, [](const std::string& n) { return n.find("loops") != n.npos; });
    if (c.looping) {
      // The exact sentence is searched for among the notes, because these graphs also get the one
      // about the missing prompt.
      const std::string note = "The graph loops back on itself at node " + *c.looping + ", so ComfyUI won't run it.";
      EXPECT_NE(std::ranges::find(r.notes, note), r.notes.end()) << c.name << ": " << ::testing::PrintToString(r.notes);
    } else {
      EXPECT_EQ(loopNote, r.notes.end()) << c.name;
    }
  }
}

}  // namespace
}  // namespace brevanto
