// Workflow links checked and rewritten, credits read from them, and found workflows
// made into drafts of the person's own flows.
#include <gtest/gtest.h>

#include "generate/ImportError.h"
#include "generate/WorkflowImporter.h"

namespace brevanto {
namespace {

namespace WI = WorkflowImporter;

// Gives the error a link is refused with, or nullopt when it is accepted; the rewritten address is
// dropped, as the table below checks it.
std::optional<ImportError> linkFailure(const std::string& link) {
  try {
    WI::workflowURL(link);
  } catch (const ImportError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(WorkflowImporter, LinksAreCheckedAndRewritten) {
  // GitHub's blob and raw pages both become the raw host, with branch and path kept, while a link
  // that names a branch but no file stays as it is. Hugging Face keeps its host, turns blob into
  // resolve and loses its query; Civitai's query stays, since the download depends on it. Spaces
  // around the link and capitals in the host don't matter.
  for (const auto& [link, url] : std::vector<std::pair<std::string, std::string>>{
           {"https://github.com/owner/repo/blob/main/flows/my_flow.json",
            "https://raw.githubusercontent.com/owner/repo/main/flows/my_flow.json"},
           {"https://github.com/owner/repo/raw/main/flow.json",
            "https://raw.githubusercontent.com/owner/repo/main/flow.json"},
           {"https://github.com/owner/repo/blob/main", "https://github.com/owner/repo/blob/main"},
           {"https://huggingface.co/org/repo/blob/main/workflow.json?download=1",
            "https://huggingface.co/org/repo/resolve/main/workflow.json"},
           {"https://civitai.com/api/download/1?type=x", "https://civitai.com/api/download/1?type=x"},
           {"  https://GITHUB.com/owner/repo/blob/main/a/b.json\n",
            "https://raw.githubusercontent.com/owner/repo/main/a/b.json"}})
    EXPECT_EQ(WI::workflowURL(link).toString().toStdString(), url) << link;
  EXPECT_EQ(linkFailure("hello"), ImportError::badURL("not a link"));
  // The host is allowed, so the scheme alone is what refuses this link.
  EXPECT_EQ(linkFailure("http://github.com/a/b"), ImportError::badURL("only https links"));
  EXPECT_EQ(linkFailure("https://Evil.example/flow.json")->message(),
            "Brevanto fetches workflows only from GitHub, Hugging Face, comfy.org and Civitai (not evil.example).");
  // An allowed host doesn't bring its subdomains with it: github.com is on the list and
  // sub.github.com isn't.
  EXPECT_EQ(linkFailure("https://sub.github.com/x"), ImportError::hostNotAllowed("sub.github.com"));
}

TEST(WorkflowImporter, CreditsFromLinks) {
  // Forty lower-case hex digits, the form of a full commit.
  const std::string commit(40, 'a');
  const auto raw = WI::credit(
      QUrl(QString::fromStdString("https://raw.githubusercontent.com/owner/repo/" + commit + "/dir/my_cool_flow.json")),
      "link");
  EXPECT_EQ(raw.author, "owner");
  // The title is the file's name without folder and extension, its underscores turned into spaces.
  EXPECT_EQ(raw.title, "my cool flow");
  EXPECT_EQ(raw.commit, commit);
  EXPECT_EQ(raw.via, "link");
  EXPECT_FALSE(raw.licence);
  // The same length in capitals is taken for a branch name, so no commit is recorded.
  EXPECT_FALSE(WI::credit(QUrl(QString::fromStdString("https://raw.githubusercontent.com/owner/repo/" +
                                                      std::string(40, 'A') + "/f.json")),
                          std::nullopt)
                   .commit);
  // Seven hex digits are enough after "blob". On the next line the same word is the repository's
  // name on another host and must not be taken for a commit.
  EXPECT_EQ(WI::credit(QUrl("https://github.com/o/r/blob/abcdef1/x.json"), std::nullopt).commit, "abcdef1");
  EXPECT_FALSE(WI::credit(QUrl("https://huggingface.co/o/abcdef1/x.json"), std::nullopt).commit);
  const auto other = WI::credit(QUrl("https://civitai.com/models/1"), "civitai");
  // For a page that isn't on a known code host nothing is guessed from the path; the credit keeps
  // the link.
  EXPECT_FALSE(other.author || other.title);
  EXPECT_EQ(other.url, "https://civitai.com/models/1");
}

// A UI node without links. Null widgets leave "widgets_values" out altogether, which differs from
// an empty list.
Json uiNode(int id, const std::string& type, Json widgets = nullptr, Json properties = Json::object()) {
  Json node = {{"id", id}, {"type", type}, {"inputs", Json::array()}, {"properties", std::move(properties)}};
  if (!widgets.is_null()) node["widgets_values"] = widgets;
  return node;
}

TEST(WorkflowImporter, DraftsFromBothFormats) {
  // Glow and Sparkle name one repository, by cnr_id and by aux_id, so they become one pack with
  // two classes, and its commit comes from Glow's "ver". Registry's cnr_id has no owner, so it
  // gives no repository and the class stays unresolved.
  const Json ui = {
      {"nodes", Json::array({uiNode(1, "LoadImage", Json::array({"photo.png", "image"})),
                             uiNode(2, "Glow", Json::array({3}), {{"cnr_id", "owner/glow"}, {"ver", "abcdef1"}}),
                             uiNode(3, "Sparkle", nullptr, {{"aux_id", "owner/glow"}}),
                             uiNode(4, "Registry", nullptr, {{"cnr_id", "registry-only"}}),
                             uiNode(5, "SaveImage", Json::array({"x"}))})},
      {"links", Json::array()},
      {"extra", {{"title", "Glow up"}}}};
  // The id made from the title is already taken, so "-2" is added. The last argument is a title
  // that would come before the workflow's own; without it "Glow up" is read from "extra".
  const WI::Draft d =
      WI::draftFrom(ui, WorkflowConverter::Format::ui, ComfyNodeInfo::snapshot(), {}, {"yours-glow-up"}, std::nullopt);
  const UserFlow& u = d.flow;
  EXPECT_EQ(u.flow.id, "yours-glow-up-2");
  EXPECT_EQ(u.flow.title, "Glow up");
  EXPECT_EQ(u.flow.summary, "Makes an image from your image.");
  EXPECT_EQ(u.flow.symbol, "photo");
  // The model set must follow the final id, suffix included, not the one first tried.
  EXPECT_EQ(u.flow.modelSets, std::vector<std::string>{"yours-glow-up-2"});
  EXPECT_EQ(u.flow.licence.name, "Your own");
  EXPECT_EQ(u.flow.source, "Your own workflow");
  ASSERT_EQ(u.packs.size(), 1u);
  EXPECT_EQ(u.packs[0].repo, "https://github.com/owner/glow");
  EXPECT_EQ(u.packs[0].commit, "abcdef1");
  EXPECT_EQ(u.packs[0].classes, (std::vector<std::string>{"Glow", "Sparkle"}));
  EXPECT_EQ(u.unresolved, std::vector<std::string>{"Registry"});
  EXPECT_EQ(u.originalFormat, "ui");
  // A draft starts with both confirmations off, even where a pack already has a commit.
  EXPECT_FALSE(u.packsConfirmed || u.modelsConfirmed);
  EXPECT_EQ(u.issues, std::vector<std::string>{"No prompt found: the flow runs with the workflow's own text."});
  EXPECT_EQ(parseJson(*d.original), ui);
  // The file name in the widget is replaced by a reference to the flow's input, so a run puts the
  // person's image there instead of photo.png.
  EXPECT_EQ(u.flow.graph->at("1")["inputs"]["image"], (Json{{"$in", "image"}}));
  EXPECT_EQ(UserFlow::fromJson(u.toJson()), u) << "the draft is a well-formed record";

  // The node that saves is written before the one it reads from: ["8", 0] is output 0 of node 8,
  // and the order of the keys carries no meaning.
  const Json api = {{"9", {{"class_type", "SaveAudio"}, {"inputs", {{"audio", Json::array({"8", 0})}}}}},
                    {"8", {{"class_type", "LoadAudio"}, {"inputs", {{"audio", "a.wav"}}}}}};
  UserFlow::Credit mit;
  mit.licence = "MIT";
  const WI::Draft a =
      WI::draftFrom(api, WorkflowConverter::Format::api, ComfyNodeInfo::snapshot(), mit, {}, std::string("Voice"));
  EXPECT_EQ(a.flow.flow.id, "yours-voice");
  EXPECT_EQ(a.flow.flow.output, ComfyFlow::Output::audio);
  EXPECT_EQ(a.flow.flow.symbol, "waveform");
  EXPECT_EQ(a.flow.flow.licence.name, "MIT");
  EXPECT_EQ(a.flow.originalFormat, "api");

  // Notes and reroutes don't run, so nothing is left of this graph and the draft is refused
  // instead of saved empty.
  const Json notes = {{"nodes", Json::array({uiNode(1, "Note"), uiNode(2, "Reroute")})}};
  EXPECT_THROW(WI::draftFrom(notes, WorkflowConverter::Format::ui, ComfyNodeInfo::snapshot(), {}, {}, std::nullopt),
               ImportError);
  EXPECT_THROW(WI::draft(R"({"nodes": [], "links": []})"), ImportError) << "no node to run";
  EXPECT_THROW(WI::draft("no workflow here"), ImportError);
  EXPECT_EQ(WI::draft(api.dump()).flow.flow.output, ComfyFlow::Output::audio);
}

}  // namespace
// Stands outside the unnamed namespace but still reaches its helpers, such as uiNode and WI, since
// they belong to the same source file.
TEST(WorkflowImporter, AModelFolderThePodWontTakeIsAnIssueAndTheFlowCantRun) {
  const Json ui = {{"nodes", Json::array({uiNode(1, "CheckpointLoaderSimple", Json::array({"base.safetensors"})),
                                          uiNode(2, "SaveImage", Json::array({"x"}))})},
                   {"links", Json::array()},
                   {"models", Json::array({{{"name", "base.safetensors"},
                                            {"url", "https://huggingface.co/o/r/resolve/main/base.safetensors"},
                                            {"directory", ".."}}})}};
  WI::Draft d = WI::draftFrom(ui, WorkflowConverter::Format::ui, ComfyNodeInfo::snapshot(), {}, {}, std::nullopt);
  ASSERT_EQ(d.flow.models.size(), 1u);
  // The folder is kept as the workflow wrote it, so that the issue and the record show the real
  // value; it isn't quietly replaced by another.
  EXPECT_EQ(d.flow.models[0].folder, "..");
  EXPECT_NE(
      std::ranges::find(d.flow.issues, "Model file \"base.safetensors\" has a name or folder the pod won't accept."),
      d.flow.issues.end())
      << ::testing::PrintToString(d.flow.issues);
  // Both confirmations are given so that they can't be what stops the run: the folder has to do
  // it.
  d.flow.modelsConfirmed = d.flow.packsConfirmed = true;
  EXPECT_FALSE(d.flow.isRunnable());
}

}  // namespace brevanto
