#pragma once
// The tool families' surroundings in a test: a host that answers from fields the
// test sets, a registry made from the families as the application makes it, and
// copies of the example project.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QEventLoop>
#include <QTimer>
#include <QUndoStack>

#include "assistant/ToolTesting.h"
#include "assistant/decisions/DecisionClient.h"
#include "director/DirectorModel.h"
#include "editor/EditorModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "library/LibraryModel.h"
#include "memory/MemoryStore.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptDrafts.h"
#include "session/EditDrafts.h"
#include "stock/Lumasto.h"
#include "support/ScratchTest.h"
#include "support/Timelines.h"
#include "tools/AgentBudget.h"
#include "tools/CommunityBlockStore.h"
#include "tools/ProjectContext.h"
#include "tools/PublishingTools.h"
#include "tools/Recipes.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto::testing {

struct FakeToolHost : ToolHost {
  std::vector<ProjectSummary> projects() const override { return listed; }
  void refreshLibrary() override { ++refreshes; }
  std::optional<ProjectBundle> lastRecording() const override { return last; }
  std::vector<std::filesystem::path> libraryRoots() const override { return roots; }
  std::filesystem::path videosFolder() const override { return videos; }
  ProjectSession* session(const std::filesystem::path& folder) const override {
    const auto it = editors.find(folder);
    return it == editors.end() ? nullptr : &it->second->session();
  }
  std::optional<double> playheadMs(const std::filesystem::path& folder) const override {
    const auto it = editors.find(folder);
    return it == editors.end() ? std::nullopt : std::optional(it->second->currentTimeMs());
  }
  void selectInEditor(const std::filesystem::path& folder, const std::string& itemId) override {
    if (const auto it = editors.find(folder); it != editors.end()) it->second->setSelectionRequest(itemId);
  }
  void rebuildEditor(const std::filesystem::path& folder) override {
    if (const auto it = editors.find(folder); it != editors.end()) {
      it->second->scheduleRebuild();
      ++rebuilds;
    }
  }
  std::optional<TranscriptionService::Status> transcriptionStatus(const std::filesystem::path& folder) const override {
    const auto it = statuses.find(folder);
    return it == statuses.end() ? std::nullopt : std::optional(it->second);
  }
  void transcribeIfNeeded(const std::filesystem::path& folder) override { queued.push_back(folder); }
  void transcribe(const std::filesystem::path& folder, std::optional<SpeechLanguageChoice> language) override {
    transcribed.emplace_back(folder, std::move(language));
  }
  std::filesystem::path renameProject(const ProjectSummary& project, const std::string& name) override {
    const auto to = LibraryModel::renameFolder(project, name, editorOpen(project.url));
    for (auto& p : listed)
      if (p.url == project.url) {
        p.url = to;
        p.name = to.stem().string();
      }
    return to;
  }
  bool openProject(const ProjectBundle& bundle) override {
    opened.push_back(bundle.url);
    return true;
  }
  bool rewritingCameraFiles(const std::filesystem::path& folder) const override { return rewriting.contains(folder); }
  const TranscriptionService::Environment* speechEnvironment() override { return speech; }
  EditDrafts* drafts() override { return &editDrafts; }
  PlanTable* videoPlans() override { return plans; }
  std::optional<SkillFolders> skillFolders() const override { return skills; }
  void reloadSkills() override { ++skillReloads; }
  std::optional<std::filesystem::path> brainFile() const override { return brain; }
  PrompterModel* prompter() override { return &prompterModel; }
  ScriptDrafts* scriptDrafts() override { return &scriptDraftsModel; }
  std::filesystem::path supportFolder() const override { return support; }
  bool mainWindowFullScreen() const override { return fullScreen; }
  std::vector<std::string> vocabulary() const override { return words; }
  void learnCorrection(std::string_view heard, std::string_view corrected) override {
    learned.emplace_back(heard, corrected);
  }
  CommunityBlockStore& communityBlocks() override { return blocks ? *blocks : ToolHost::communityBlocks(); }
  LayoutStore* layoutStore() const override { return layouts; }
  // The recipes of `recipeFolder` (none: kept for the test only), read when first asked for.
  RecipeStore& recipes() override {
    if (!recipeStore) recipeStore = std::make_unique<RecipeStore>(recipeFolder);
    return *recipeStore;
  }
  CreatorMemory creatorMemory() const override { return memory; }
  MemoryStore* memoryStore() override { return memories; }
  CompanionService* companion() override { return link; }
  RecorderModel* recorder() override { return recording; }
  DirectorModel* director() override { return shootPlans; }
  ShootSession* shooting() override { return filming; }
  ShootPorts* shootPorts() override { return filmingDevices; }
  RecipeKitchen* recipeKitchen() override { return kitchen; }
  GenerateCenter* generateCenter() override { return generate; }
  bool takeInProgress() const override { return takeRecording; }
  Settings* appSettings() override { return settingsStore; }

  // The draft open under the key (the test fails without one).
  const EditSession& draftAt(const std::string& key) const {
    const EditSession* draft = editDrafts.find(key);
    EXPECT_TRUE(draft) << key;
    static const EditSession none;
    return draft ? *draft : none;
  }
  // Changes a draft as another caller would have meanwhile.
  void changeDraft(const std::string& key, const std::function<void(EditSession&)>& change) {
    std::optional<EditSession> draft = editDrafts.end(key);
    ASSERT_TRUE(draft) << key;
    change(*draft);
    editDrafts.begin(key, std::move(*draft));
  }

  std::vector<ProjectSummary> listed;
  bool takeRecording = false;
  std::optional<ProjectBundle> last;
  std::vector<std::filesystem::path> roots;
  std::filesystem::path videos;
  std::map<std::filesystem::path, EditorModel*> editors;
  std::map<std::filesystem::path, TranscriptionService::Status> statuses;
  std::vector<std::filesystem::path> queued;
  std::vector<std::pair<std::filesystem::path, std::optional<SpeechLanguageChoice>>> transcribed;
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> learned;
  std::vector<std::filesystem::path> opened;
  std::set<std::filesystem::path> rewriting;
  EditDrafts editDrafts;
  PlanTable* plans = nullptr;  // none: plans read and written as plan.json
  std::optional<SkillFolders> skills;
  TranscriptionService::Environment* speech = nullptr;  // none: nothing transcribes here
  CommunityBlockStore* blocks = nullptr;                // none: the program's
  LayoutStore* layouts = nullptr;                       // none: no saved designs
  std::optional<std::filesystem::path> brain;
  std::filesystem::path recipeFolder;
  std::unique_ptr<RecipeStore> recipeStore;
  CreatorMemory memory;
  MemoryStore* memories = nullptr;      // none: no memory store
  CompanionService* link = nullptr;     // none: no phone link
  RecorderModel* recording = nullptr;   // none: no recorder
  DirectorModel* shootPlans = nullptr;  // none: no shoot plans kept
  ShootSession* filming = nullptr;      // none: no guided filming
  ShootPorts* filmingDevices = nullptr;
  RecipeKitchen* kitchen = nullptr;    // none: recording recipes only plan
  GenerateCenter* generate = nullptr;  // none: no flow catalogue, no GPU machine
  Settings* settingsStore = nullptr;   // none: the person's
  int refreshes = 0;
  int rebuilds = 0;  // editor rebuilds asked for
  int skillReloads = 0;
  PrompterModel prompterModel;
  ScriptDrafts scriptDraftsModel;
  std::filesystem::path support;  // none: no directions of the person's own
  bool fullScreen = false;
};

template <class T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, std::optional<T>& out, std::string& error) {
  try {
    out = co_await std::move(task);
  } catch (const std::exception& e) {
    error = e.what();
  }
}

// Runs a task on an event loop to its end; a failure fails the test. The loop runs
// throughout rather than in slices with sleeps between, so a tool that takes many
// turns of the loop (a join, then each tool it calls) is not slowed by the sleeps; the
// patience is for a loaded machine, the task ends as soon as it is done.
template <class T>
T awaitTask(QCoro::Task<T> task) {
  std::optional<T> out;
  std::string error = "no result";
  awaitInto(std::move(task), out, error);
  const auto done = [&] { return out.has_value() || error != "no result"; };
  if (!done()) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    patience.start(120000);
    loop.exec();
  }
  EXPECT_TRUE(done()) << "the task ends within two minutes";
  if (!out) throw std::runtime_error(error);
  return std::move(*out);
}

// The picture "i1" (assets/card.png, 2 s from the start) on a new overlay track "t1".
inline void addCardPicture(EditDocument& edit) {
  TrackItem image;
  image.id = "i1";
  image.kind = TrackItem::Kind::image;
  image.file = "assets/card.png";
  image.durationMs = 2000;
  edit.timeline.tracks.push_back(track("t1", Track::Kind::overlay, {std::move(image)}));
}

// The edit's first segment cut into three of equal length, "s1" to "s3".
inline void cutIntoThirds(EditDocument& edit) {
  const auto whole = edit.timeline.segments.front();
  edit.timeline.segments.clear();
  const double third = (whole.sourceEndMs - whole.sourceStartMs) / 3;
  for (int i = 0; i < 3; ++i) {
    auto s = whole;
    s.id = "s" + std::to_string(i + 1);
    s.sourceStartMs = whole.sourceStartMs + i * third;
    s.sourceEndMs = s.sourceStartMs + third;
    edit.timeline.segments.push_back(s);
  }
}

// The example project shipped with the sources: 6.4 s, fourteen words.
// The item id an add tool's sentence names: "Added … (id i4) for 5.0 s.".
inline std::string addedItemID(const ToolResult& result) {
  const auto at = result.text.rfind("(id ");
  if (at == std::string::npos) return {};
  const auto end = result.text.find(')', at);
  return end == std::string::npos ? std::string() : result.text.substr(at + 4, end - at - 4);
}

inline const std::filesystem::path kDemoProject = BV_SOURCE_DIR "/examples/demo.brevn";

class ToolsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ensureOffscreenApplication();
    host.videos = dir / "Videos";
    host.roots = {dir / "Videos" / "Brevanto"};
  }

  // A copy of the example project under this name in the library folder.
  std::filesystem::path demo(const std::string& name = "Demo.brevn") {
    const auto folder = dir / "Videos" / "Brevanto" / name;
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::copy(kDemoProject, folder, std::filesystem::copy_options::recursive);
    return folder;
  }

  ToolRegistry& registry() {
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      // The publishing tools as the program adds them, here without a scheduler.
      e.families["publishingTools"] = [](ToolRegistry&) { return publishingTools({}); };
      e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
        return resolveProject(host, arguments, call).url;
      };
      // Recording recipes as the program answers them, with a spending room the test sets.
      e.recipeStatus = [this](Json, ToolCallContext) { return recordingRecipeStatus(host); };
      e.estimateCost = [this](std::string tool, Json arguments) -> QCoro::Task<double> {
        if (tool != "run_recipe") co_return 0.0;
        co_return co_await recordingRecipeCost(host, std::move(arguments));
      };
      e.requireRoom = [this](double cost) {
        if (cost > spendingRoom) throw ToolError("Over the agents' budget.");
      };
      e.spend = [this](double dollars) { spent += dollars; };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return *registry_;
  }
  double spendingRoom = 1e9;
  double spent = 0;

  // The registry, with the media tools reaching the lumasto library the test sets up
  // (made anew for each call, as the program makes it).
  ToolRegistry& registryWithLibrary(std::function<LumastoLibrary::Environment()> library) {
    return registryWithMedia(std::move(library), {});
  }
  // The same, with the open media sources the test sets up too (none: the program's own).
  ToolRegistry& registryWithMedia(std::function<LumastoLibrary::Environment()> library,
                                  std::function<OpenMedia::Client::Environment()> openMedia) {
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      e.families["mediaTools"] = [this, library, openMedia](ToolRegistry& r) {
        std::function<std::unique_ptr<LumastoLibrary>()> made;
        if (library) made = [library] { return std::make_unique<LumastoLibrary>(library()); };
        return mediaTools(host, &r, made, openMedia);
      };
      if (openMedia) {
        auto gallery = e.families["galleryTools"];
        e.families["galleryTools"] = [this, gallery, openMedia](ToolRegistry& r) {
          std::vector<AgentTool> tools = gallery(r);
          std::erase_if(tools, [](const AgentTool& t) { return t.name == "media_search"; });
          tools.insert(tools.begin(), mediaSearchTool(host, &r, openMedia));
          return tools;
        };
      }
      e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
        return resolveProject(host, arguments, call).url;
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return *registry_;
  }

  // The registry as the program makes it, its shorts tools (condense, make_shorts)
  // asking the decision service at `address`, a scripted stand-in.
  ToolRegistry& registryWithDecisionService(const std::string& address) {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.families["shortsTools"] = [this, address](ToolRegistry&) {
      return shortsTools(host, [address] {
        DecisionClient client;
        client.provider = DecisionProvider::teyo;
        client.apiKey = "local";
        client.model = "tiny";
        client.endpoint = QUrl(QString::fromStdString(address));
        return std::optional(client);
      });
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    return *registry_;
  }

  // The registry as the program makes it but for one family, built by the test.
  ToolRegistry& registryWithFamily(const std::string& family, ToolRegistry::Builder builder) {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.families[family] = std::move(builder);
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    return *registry_;
  }

  // One call as the person, unless another caller is given.
  ToolResult call(const std::string& name, Json arguments, ToolCallContext context = ToolCallContext::person()) {
    return callTool(registry(), name, std::move(arguments), std::move(context));
  }

  // The project open in an editor with this undo stack, as the tools find it; the
  // test keeps the editor while the host lists it.
  std::unique_ptr<EditorModel> openedEditor(const std::filesystem::path& project, QUndoStack& undo) {
    auto editor = std::make_unique<EditorModel>(ProjectBundle{project});
    editor->setUndoStack(&undo);
    editor->load();
    host.editors[project] = editor.get();
    return editor;
  }

  static EditDocument savedEdit(const std::filesystem::path& project) {
    return EditDocument::load(project, Manifest::load(project));
  }

  FakeToolHost host;
  std::unique_ptr<ToolRegistry> registry_;
};

}  // namespace brevanto::testing
