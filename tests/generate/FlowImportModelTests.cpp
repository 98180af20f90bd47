// The import model: pasted text, links and community items become drafts for review,
// their packs and models are looked up and merged, and the reviewed flow is saved into
// Yours; a newer import makes an older one count for nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include <QSettings>
#include <QTest>

#include "CommunityNet.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/FlowImportModel.h"
#include "generate/ImportError.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;
using Stage = FlowImportModel::Stage;

const char* kWorkflow = R"({
  "1": {"class_type": "LoadImage", "inputs": {"image": "photo.png"}},
  "2": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "sd_xl_base_1.0.safetensors"}},
  "3": {"class_type": "GlowKJ", "inputs": {"image": ["1", 0], "strength": 0.5}},
  "4": {"class_type": "SaveImage", "inputs": {"images": ["3", 0], "filename_prefix": "out"}}
})";

// Member order matters: members are built top to bottom and destroyed in reverse. The center takes
// pods and settings, and the model takes the center and the net's fetcher, so the model has to be
// last to be built and first to go.
struct Fixture {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  // Guards civitaiAuth, which answer() writes and the Civitai test reads. It is declared before
  // net, whose handler uses it, so it outlives the handler.
  std::mutex lock;
  std::vector<std::string> civitaiAuth;
  testing::CommunityNet net{[this](const TlsRequest& r) { return answer(r); }};
  std::optional<std::string> civitaiKey;
  // The shared pointer has an empty deleter because net owns the fetcher; a normal one would
  // delete a member. The key is passed as a function that reads civitaiKey on each call, so a test
  // can change the key between two imports without building a new model.
  FlowImportModel model{center,
                        {std::shared_ptr<LiveFetcher>(&net.fetcher, [](LiveFetcher*) {}), [this] { return civitaiKey; },
                         settings.get(), ServiceHosts::builtIn()}};

  // Answers by the end of the path first, whatever the host, so the same template can be fetched
  // from any address. Only the Civitai download looks at the host. What matches nothing gets a
  // 404, which a test uses to make a fetch fail.
  TlsAnswer answer(const TlsRequest& r) {
    const std::string host = r.header("host").value_or("");
    if (r.target.ends_with("/extension-node-map.json"))
      return TlsAnswer::json(R"({"https://github.com/kijai/ComfyUI-KJNodes": [["GlowKJ"], {}]})");
    // The size is text here, and the model has to turn it into bytes: "6.94GB" is expected as
    // 6,940,000,000, so a GB counts as 1000 to the third power, not 1024.
    if (r.target.ends_with("/model-list.json"))
      return TlsAnswer::json(R"({"models": [{"filename": "sd_xl_base_1.0.safetensors", "type": "checkpoint",
        "url": "https://huggingface.co/sdxl/resolve/main/sd_xl_base_1.0.safetensors", "save_path": "default", "size": "6.94GB"}]})");
    if (r.target.ends_with("/templates/glow.json")) return TlsAnswer::json(kWorkflow);
    if (host == "civitai.com" && r.target == "/api/download/models/9") {
      std::scoped_lock held(lock);
      // Recorded before the key is judged, so refused attempts are in the list too; a request
      // without the header is noted as "none".
      civitaiAuth.push_back(r.header("authorization").value_or("none"));
      return r.header("authorization") == "Bearer civ" ? TlsAnswer::json(kWorkflow) : TlsAnswer::json("{}", 401);
    }
    return TlsAnswer::json("{}", 404);
  }

  // Runs the event loop until both the import and the lookup after it are over; waiting for the
  // import alone could read a draft whose packs and models are not merged yet. Gives up after 20
  // seconds. A fatal failure here ends only this helper, and the calling test goes on.
  void settle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model.busy() && !model.resolving(); }, 20000));
  }
};

// Its workflow address ends in the path that answer() serves the workflow for. Tests change single
// fields of the copy they get.
CommunityItem templateItem() {
  CommunityItem item;
  item.id = "templates:glow";
  item.title = "Glow";
  item.author = "Comfy-Org";
  item.licence = "MIT";
  item.pageURL = "https://github.com/Comfy-Org/workflow_templates/blob/abc/templates/glow.json";
  item.workflowURL = "https://raw.githubusercontent.com/Comfy-Org/workflow_templates/abc/templates/glow.json";
  item.commit = "abc";
  return item;
}

TEST(FlowImportModel, ACommunityItemBecomesAReviewedDraftWithItsPacksAndModels) {
  testing::ensureOffscreenApplication();
  Fixture f;
  f.model.importCommunity(templateItem());
  // Read before the event loop has run, so importCommunity must set the loading stage itself
  // before it returns.
  EXPECT_EQ(f.model.stage(), (Stage{Stage::Kind::loading, "Fetching “Glow”…"}));
  f.settle();
  ASSERT_EQ(f.model.stage().kind, Stage::Kind::review) << f.model.error().value_or("");
  const UserFlow& draft = *f.model.draft();
  EXPECT_EQ(draft.credit.via, "community:templates");
  EXPECT_EQ(draft.credit.licence, "MIT");
  EXPECT_EQ(f.model.fetchedFrom(), templateItem().workflowURL);
  // A class stays listed as unknown even when a pack is found for it; the draft's unresolved list
  // holds the ones no pack covers, and that one is empty here.
  EXPECT_EQ(f.model.unknownClasses(), std::vector<std::string>{"GlowKJ"});
  ASSERT_EQ(draft.packs.size(), 1u);
  EXPECT_EQ(draft.packs[0].repo, "https://github.com/kijai/ComfyUI-KJNodes");
  EXPECT_TRUE(draft.unresolved.empty());
  const auto model =
      std::ranges::find_if(draft.models, [](const ModelFile& m) { return m.name == "sd_xl_base_1.0.safetensors"; });
  ASSERT_NE(model, draft.models.end());
  EXPECT_EQ(model->sizeBytes, 6'940'000'000);
  EXPECT_TRUE(model->url);

  f.model.setLink("sd_xl_base_1.0.safetensors", "  https://huggingface.co/mine/x.safetensors \t", "");
  // Searched again rather than reusing the earlier iterator, since a change to the draft may leave
  // that one pointing at nothing.
  const auto linked = std::ranges::find_if(f.model.draft()->models,
                                           [](const ModelFile& m) { return m.name == "sd_xl_base_1.0.safetensors"; });
  EXPECT_EQ(linked->url, "https://huggingface.co/mine/x.safetensors");
  EXPECT_EQ(linked->folder, "checkpoints") << "an empty folder keeps the model's";
  EXPECT_EQ(linked->source, "person");
  // A link to a host outside the allowed ones is reported by its host alone. It doesn't block the
  // model's own save, which succeeds further down with this link set.
  f.model.setLink("sd_xl_base_1.0.safetensors", "https://elsewhere.example/x", "checkpoints");
  EXPECT_EQ(f.model.problems(), std::vector<std::string>{"elsewhere.example"});

  ASSERT_FALSE(f.model.draft()->flow.inputs.empty());
  // Copied, not referenced: a successful save drops the draft, and the key is still needed
  // afterwards to check the saved inputs.
  const std::string hiddenKey = f.model.draft()->flow.inputs.front().key;
  f.model.setHidden({hiddenKey});
  const auto saved = f.model.save();
  ASSERT_TRUE(saved) << f.model.error().value_or("");
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::idle);
  EXPECT_FALSE(f.model.draft());
  EXPECT_TRUE(std::ranges::none_of(saved->flow.inputs, [&](const ComfyFlow::Input& i) { return i.key == hiddenKey; }));
  ASSERT_TRUE(f.center.catalog().yours().flow(saved->flow.id));
  // Each saved flow has a folder named by its id, with the workflow it came from kept beside it.
  // This is why edit() must turn down an id that can't be a folder name.
  EXPECT_TRUE(std::filesystem::exists(f.center.catalog().yours().folder() / saved->flow.id / "original.json"));

  f.model.edit(saved->flow.id);
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::review);
  EXPECT_TRUE(f.model.original());
  // The id starts like one of Yours but climbs out of the folder. The draft opened just before
  // must still be the one held.
  f.model.edit("yours-/../../elsewhere");
  EXPECT_EQ(f.model.draft()->flow.id, saved->flow.id) << "an id that can't be a folder opens nothing";
  EXPECT_TRUE(f.net.proxy.refused().empty());
}

TEST(FlowImportModel, TheCivitaiKeyGoesOnlyToCivitai) {
  testing::ensureOffscreenApplication();
  Fixture f;
  CommunityItem item = templateItem();
  item.source = CommunityItem::Source::civitai;
  item.workflowURL = "https://civitai.com/api/download/models/9";
  f.civitaiKey = "civ";
  f.model.importCommunity(item);
  f.settle();
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::review) << f.model.error().value_or("");
  // The item still says its source is Civitai while the address is now GitHub's. The key must
  // follow the host of the request, not the source of the item.
  item.workflowURL = "https://raw.githubusercontent.com/Comfy-Org/workflow_templates/abc/templates/glow.json";
  f.model.importCommunity(item);
  f.settle();
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::review);
  for (const TlsRequest& r : f.net.standIn.requests()) {
    if (r.header("host") != "civitai.com") {
      EXPECT_FALSE(r.header("authorization")) << r.target;
    }
  }
  f.civitaiKey = "wrong";
  item.workflowURL = "https://civitai.com/api/download/models/9";
  f.model.importCommunity(item);
  f.settle();
  EXPECT_EQ(f.model.error(), ImportError::fetchFailed("Civitai answered 401").message());
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::review) << "the earlier draft stays";
  // An empty key must send no header at all, which answer() notes as "none", rather than a
  // "Bearer" with nothing after it.
  f.civitaiKey = "";
  f.model.importCommunity(item);
  f.settle();
  std::scoped_lock held(f.lock);
  // Three entries for four imports: the one from GitHub never reached the branch that records.
  EXPECT_EQ(f.civitaiAuth, (std::vector<std::string>{"Bearer civ", "Bearer wrong", "none"}));
}

TEST(FlowImportModel, PastesLinksAndTheirFailures) {
  testing::ensureOffscreenApplication();
  Fixture f;
  // Spaces around it and an upper-case scheme still make this a link: the error is the one for a
  // missing workflow, not the one that unreadable text gets next.
  f.model.importPasted("  HTTPS://example.com/x\n");
  f.settle();
  EXPECT_EQ(f.model.error(), ImportError::noEmbeddedWorkflow().message());
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::idle);
  f.model.importPasted("{ not json");
  f.settle();
  EXPECT_EQ(f.model.error(), ImportError::notJSON().message());
  f.model.importPasted("http://github.com/o/r/blob/main/flow.json");
  f.settle();
  EXPECT_EQ(f.model.error(), ImportError::badURL("only https links").message());
  // Not settled on purpose. The path would be answered with a 404, but the paste that follows
  // replaces this fetch, so no error from it may show.
  f.model.fetch("https://Raw.GitHubUserContent.com/Comfy-Org/x.json");
  EXPECT_EQ(f.model.stage().message, "Fetching Raw.GitHubUserContent.com…") << "the host as written";
  f.model.importPasted(" \nhttps://raw.githubusercontent.com/Comfy-Org/workflow_templates/abc/templates/glow.json\n");
  EXPECT_EQ(f.model.stage().message, "Fetching raw.githubusercontent.com…");
  f.settle();
  ASSERT_EQ(f.model.stage().kind, Stage::Kind::review) << f.model.error().value_or("");
  EXPECT_EQ(f.model.draft()->credit.via, "link");
  // Valid JSON but no graph, so it fails later than text that isn't JSON, with the earlier draft
  // still held.
  f.model.importPasted("[]");
  f.settle();
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::review) << "a failed paste goes back to the draft held";
  EXPECT_TRUE(f.model.error());

  // Without a workflow address there is nothing to fetch, so the error is set before
  // importCommunity returns and no settling is needed. The item's own note is shown if it has one,
  // else a general sentence.
  CommunityItem zip = templateItem();
  zip.workflowURL.reset();
  zip.note = "Packed as a zip on Civitai: download it there and drop the workflow .json here.";
  f.model.importCommunity(zip);
  EXPECT_EQ(f.model.error(), zip.note);
  zip.note.reset();
  f.model.importCommunity(zip);
  EXPECT_EQ(f.model.error(), "This one can't be imported directly.");
}

TEST(FlowImportModel, ANewerImportReplacesTheOlder) {
  testing::ensureOffscreenApplication();
  Fixture f;
  f.model.importCommunity(templateItem());
  // Starts while the community fetch is still under way. The draft must say "paste";
  // "community:templates" would mean the older answer had won.
  f.model.importPasted(kWorkflow);
  f.settle();
  EXPECT_EQ(f.model.draft()->credit.via, "paste");
  EXPECT_FALSE(f.model.error());
  f.model.fetch("https://raw.githubusercontent.com/Comfy-Org/missing.json");
  // Drops the held draft as well as the running fetch: the stage ends at idle, where a plain
  // failure would have gone back to review.
  f.model.reset();
  f.settle();
  EXPECT_EQ(f.model.stage().kind, Stage::Kind::idle);
  EXPECT_FALSE(f.model.error()) << "a replaced import's failure shows nowhere";
}

TEST(FlowImportModel, DroppedFilesAndSharedPackages) {
  testing::ensureOffscreenApplication();
  Fixture f;
  // The title comes from the file name, without the extension and with underscores as spaces.
  const auto file = f.dir / "my_glow_flow.json";
  writeFileAtomically(file, kWorkflow);
  f.model.read(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  f.settle();
  ASSERT_EQ(f.model.stage().kind, Stage::Kind::review) << f.model.error().value_or("");
  EXPECT_EQ(f.model.draft()->credit.title, "my glow flow");
  EXPECT_EQ(f.model.draft()->credit.via, "file");
  const UserFlow saved = *f.model.save();

  // A package whose flow id is already one of Yours gets a fresh id, its own model set,
  // and no lookup.
  const auto package = f.dir / "shared.BVFLOW";
  writeFileAtomically(package, UserFlowStore::package(saved, std::string(kWorkflow)));
  // Counted after the first import has settled, so any request above this number would come from
  // reading the package.
  const std::size_t asked = f.net.standIn.requests().size();
  f.model.read(QUrl::fromLocalFile(QString::fromStdString(package.string())));
  f.settle();
  ASSERT_EQ(f.model.stage().kind, Stage::Kind::review) << f.model.error().value_or("");
  EXPECT_NE(f.model.draft()->flow.id, saved.flow.id);
  // The set has to move to the fresh id together with the flow, or the copy would share the set of
  // the flow already saved.
  EXPECT_EQ(f.model.draft()->flow.modelSets, std::vector<std::string>{f.model.draft()->flow.id});
  EXPECT_EQ(f.net.standIn.requests().size(), asked);

  // A folder with a workflow's extension, whatever the variable is called: the name alone would
  // pass, so the refusal has to come from what it is on disk.
  const auto fifo = f.dir / "not-a-file.json";
  std::filesystem::create_directory(fifo);
  f.model.read(QUrl::fromLocalFile(QString::fromStdString(fifo.string())));
  f.settle();
  EXPECT_TRUE(f.model.error()) << "a folder is no workflow file";
  // Neither is a folder named as a package: the same sentence either way.
  for (const char* name : {"folder.json", "folder.bvflow"}) {
    std::filesystem::create_directory(f.dir / name);
    f.model.read(QUrl::fromLocalFile(QString::fromStdString((f.dir / name).string())));
    f.settle();
    EXPECT_EQ(f.model.error(), "That link can't be used: not a file on this computer.") << name;
  }
}

TEST(FlowImportModel, MergingALookup) {
  UserFlow flow;
  // The fields go by position: registry id, repo, commit, version and classes come first. This
  // pack has no commit, so it isn't pinned and the lookup's entry may take its place.
  flow.packs = {{"id1", "https://github.com/b/b", std::nullopt, std::nullopt, {"B"}, std::nullopt}};
  // The first model has a folder but no link, the second a link but no folder, so the merge must
  // choose field by field rather than take a whole model from one side.
  flow.models.resize(2);
  flow.models[0].name = "a.safetensors";
  flow.models[0].folder = "loras";
  flow.models[1].name = "b.safetensors";
  flow.models[1].url = "https://huggingface.co/own";
  flow.models[1].gated = false;
  flow.issues = {"z", "a"};
  WorkflowService::Dependencies found;
  found.packs = {{std::nullopt, "https://github.com/a/a", "abc1234", std::nullopt, {"A"}, std::nullopt},
                 {"id1", "https://github.com/b/b", std::nullopt, std::nullopt, {"B", "C"}, std::nullopt}};
  found.unresolved = {"D"};
  found.models.resize(2);
  found.models[0].name = "a.safetensors";
  found.models[0].url = "https://x/a";
  found.models[0].source = "manager";
  found.models[0].folder = "checkpoints";
  found.models[0].sizeBytes = 5;
  found.models[1].name = "b.safetensors";
  found.models[1].url = "https://x/b";
  found.models[1].licence = "MIT";
  found.models[1].source = "manager";
  found.notes = {"a", "m"};
  // The lookup comes first and the flow second. The merge needs no running model and returns a new
  // flow.
  const UserFlow merged = FlowImportModel::merge(found, flow);
  EXPECT_EQ(merged.packs, found.packs) << "the lookup's packs are the flow's";
  EXPECT_EQ(merged.unresolved, std::vector<std::string>{"D"});
  ASSERT_EQ(merged.models.size(), 2u);
  EXPECT_EQ(merged.models[0].url, "https://x/a");
  EXPECT_EQ(merged.models[0].source, "manager");
  EXPECT_EQ(merged.models[0].folder, "loras") << "a folder the person gave stays";
  EXPECT_EQ(merged.models[0].sizeBytes, 5);
  EXPECT_EQ(merged.models[1].url, "https://huggingface.co/own") << "so does a link";
  EXPECT_EQ(merged.models[1].licence, "MIT");
  EXPECT_EQ(merged.models[1].source, std::nullopt) << "the source goes with the link";
  EXPECT_EQ(merged.models[1].gated, false) << "a gate the flow knows stays known";
  EXPECT_EQ(merged.issues, (std::vector<std::string>{"a", "m", "z"})) << "notes added once, sorted";

  // A pack the flow pins keeps its pin and gains the classes the lookup adds to it.
  UserFlow pinned;
  // Has no registry id, so it can be matched with the lookup's pack only by its repo. The id and
  // version are then filled in, while commit abc1234 wins over def5678.
  pinned.packs = {{std::nullopt, "https://github.com/b/b", "abc1234", std::nullopt, {"B"}, std::nullopt}};
  WorkflowService::Dependencies later;
  later.packs = {{"id1", "https://github.com/b/b", "def5678", "1.0", {"C", "B"}, "MIT"}};
  // C is unresolved here yet also listed by the pack above, so after the merge only E is left.
  later.unresolved = {"C", "E"};
  const UserFlow kept = FlowImportModel::merge(later, pinned);
  ASSERT_EQ(kept.packs.size(), 1u);
  EXPECT_EQ(kept.packs[0].commit, "abc1234");
  EXPECT_EQ(kept.packs[0].registryID, "id1");
  EXPECT_EQ(kept.packs[0].version, "1.0");
  EXPECT_EQ(kept.packs[0].classes, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(kept.unresolved, std::vector<std::string>{"E"}) << "a class a pack now lists is resolved";
}

}  // namespace
}  // namespace brevanto
