/*
 * Gives tools their view of the running program by forwarding to the models AppModel holds, and
 * builds two sets of callbacks: one for the brain pass, one for the tool registry. Editor calls
 * look the editor up by its project folder each time, so an absent one gives null, nothing or no
 * action. The callbacks capture the AppModel, and some the host, by reference, so both must
 * outlive whatever keeps them. They reach models, settings and keys when called, which lets the
 * environment be put together before the parts it names are used.
 */
#include "app/AppToolHost.h"

#include "director/DirectorModel.h"

#include "tools/Recipes.h"

#include <qcoro/qcorosignal.h>
#include <QDir>
#include <QPointer>
#include <QWindow>

#include "app/AppModel.h"
#include "app/PreRecording.h"
#include "app/RecordingTools.h"
#include "assistant/brain/BrainModel.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/pi/PiRunner.h"
#include "assistant/server/AgentServer.h"
#include "capture/TakeInProgress.h"
#include "capture/devices/Permissions.h"
#include "capture/recorder/CoachModel.h"
#include "compactor/ProjectCompactor.h"
#include "config/Settings.h"
#include "generate/ComfyServer.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"
#include "layouts/LayoutStore.h"
#include "library/LibraryModel.h"
#include "link/CompanionService.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "publishing/Loopback.h"
#include "publishing/PostScheduler.h"
#include "publishing/SocialProvider.h"
#include "session/ProjectSession.h"
#include "speech/TranscriptionService.h"
#include "storage/LocationStore.h"
#include "tools/AgentBudget.h"
#include "tools/ComfyTools.h"
#include "tools/ProjectContext.h"
#include "tools/PublishingTools.h"
#include "tools/RelayTools.h"
#include "tools/ThumbnailTools.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

std::vector<ProjectSummary> AppToolHost::projects() const { return app_.library().projects(); }

void AppToolHost::refreshLibrary() { app_.library().refresh(); }

// Makes the project list fit to read. A list already caught up returns at once, with a background
// refresh asked for; otherwise the caller waits for the scan. A return does not prove the list is
// current: the wait may have run out or the library may be gone.
QCoro::Task<> AppToolHost::currentLibrary() {
  // The first scan, or one a change asked for, ends in milliseconds on a local
  // drive; a drive that hangs is waited for no longer than this.
  constexpr auto kLongestWait = std::chrono::seconds(5);
  // Reading the list many times a second rescans it about once a second.
  constexpr auto kBackgroundQuiet = std::chrono::seconds(1);
  // The library can be destroyed while this coroutine is suspended. The guarded pointer turns null
  // then, and the loop tests it before each use.
  QPointer<LibraryModel> library = &app_.library();
  if (!library->isCatchingUp()) {
    library->refreshInBackground(kBackgroundQuiet);
    co_return;
  }
  library->refreshInBackground(std::chrono::milliseconds(0));  // the first scan, when none began
  // One fixed deadline covers the whole wait, however many scans end in between. If the first ends
  // after 3 seconds and another is still due, 2 seconds are left for it.
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  // The state is tested again after each signal, because the end of one scan need not mean the
  // library has caught up.
  while (library && library->isCatchingUp()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so 0.4 ms left counts as 0 and ends the loop.
    if (left.count() <= 0) break;
    co_await qCoro(library.data(), &LibraryModel::refreshEnded, left);
  }
}

std::optional<ProjectBundle> AppToolHost::lastRecording() const { return app_.recorder().lastRecording(); }

// The default folder comes first and is there even with no storage locations, so the list is never
// empty. A location whose folder cannot be resolved at the moment is left out.
std::vector<std::filesystem::path> AppToolHost::libraryRoots() const {
  std::vector<std::filesystem::path> roots{ProjectBundle::defaultFolder(videosFolder())};
  for (const auto& location : app_.storage().locations())
    if (const auto folder = app_.storage().url(location)) roots.push_back(*folder);
  return roots;
}

std::filesystem::path AppToolHost::videosFolder() const { return app_.videosFolder(); }

// Needs an open editor, a session and a loaded document. This is stricter than editorOpen, which
// is true as soon as the editor exists, so a caller can see an open editor and still get null
// here.
ProjectSession* AppToolHost::session(const std::filesystem::path& bundleFolder) const {
  const OpenEditor* editor = app_.editor(bundleFolder);
  return editor && editor->session && editor->session->document() ? editor->session.data() : nullptr;
}

std::optional<double> AppToolHost::playheadMs(const std::filesystem::path& bundleFolder) const {
  // This check also covers the lookup below: a session was found, so the editor for the same
  // folder exists and can be used without a null test.
  if (!session(bundleFolder)) return std::nullopt;
  const OpenEditor* editor = app_.editor(bundleFolder);
  // The playhead is a callback the editor may not have set; without it the answer is empty, not 0,
  // which would read as the start of the video.
  return editor->playheadMs ? std::optional(editor->playheadMs()) : std::nullopt;
}

void AppToolHost::selectInEditor(const std::filesystem::path& bundleFolder, const std::string& itemId) {
  // Does nothing when the editor is closed or has set no select callback, and the caller is not
  // told. The rebuild below works the same way.
  if (const OpenEditor* editor = app_.editor(bundleFolder); editor && editor->select) editor->select(itemId);
}

void AppToolHost::rebuildEditor(const std::filesystem::path& bundleFolder) {
  if (const OpenEditor* editor = app_.editor(bundleFolder); editor && editor->rebuild) editor->rebuild();
}

bool AppToolHost::editorOpen(const std::filesystem::path& bundleFolder) const {
  return app_.editor(bundleFolder) != nullptr;
}

bool AppToolHost::openProject(const ProjectBundle& bundle) {
  // Opening is a callback on AppModel that may be unset. True means only that it was called, not
  // that the project did open.
  if (!app_.openProject) return false;
  app_.openProject(bundle.url);
  return true;
}

std::filesystem::path AppToolHost::renameProject(const ProjectSummary& project, const std::string& name) {
  // The library is told whether an editor has the project open, looked up under the folder as it
  // is before the rename.
  return app_.library().rename(project, name, editorOpen(project.url));
}

bool AppToolHost::rewritingCameraFiles(const std::filesystem::path& bundleFolder) const {
  return ProjectCompactorActivity::shared().contains(bundleFolder);
}

// The namespace must stay: without it the name would find this member itself, and the call would
// recurse without end.
bool AppToolHost::takeInProgress() const { return brevanto::takeInProgress(); }

std::filesystem::path AppToolHost::stagingFolder() const { return app_.storage().stagingFolder(); }

PrompterModel* AppToolHost::prompter() { return &app_.prompter(); }
ScriptDrafts* AppToolHost::scriptDrafts() { return &app_.scriptDrafts(); }
std::filesystem::path AppToolHost::sendScriptDraftToPrompter(bool showPill) { return app_.sendToPrompter(showPill); }
std::filesystem::path AppToolHost::supportFolder() const { return app_.supportFolder(); }

CompanionService* AppToolHost::companion() { return &app_.companion(); }

RecorderModel* AppToolHost::recorder() { return &app_.recorder(); }

CoachModel* AppToolHost::coach() { return &app_.coach(); }

PermissionsModel* AppToolHost::permissions() { return &app_.permissions(); }

const LocationStore* AppToolHost::locations() const { return &app_.storage(); }

std::string AppToolHost::agentServerAddress() const { return app_.agentServer().localBaseAddress(); }

BubbleLook AppToolHost::bubbleLook() const { return app_.bubbleLook(); }

CanvasStyle AppToolHost::canvasStyle() const { return app_.canvasStyle(); }

void AppToolHost::setBubbleLook(const BubbleLook& look) { app_.setBubbleLook(look); }

void AppToolHost::setCanvasStyle(const CanvasStyle& style) { app_.setCanvasStyle(style); }

bool AppToolHost::mainWindowFullScreen() const {
  const QWindow* window = app_.mainWindow();
  // With no main window the answer is false, the same as for a window that is not full screen.
  return window && (window->windowStates() & Qt::WindowFullScreen);
}

EditDrafts* AppToolHost::drafts() { return &app_.drafts(); }

RecipeKitchen* AppToolHost::recipeKitchen() { return &app_.kitchen(); }

GenerateCenter* AppToolHost::generateCenter() { return &app_.generate(); }

Settings* AppToolHost::appSettings() { return &app_.settings(); }

PlanTable* AppToolHost::videoPlans() { return &app_.videoPlans(); }

std::optional<std::filesystem::path> AppToolHost::brainFile() const {
  return CreatorBrain::fileURL(app_.supportFolder());
}

std::optional<SkillFolders> AppToolHost::skillFolders() const {
  return SkillFolders{app_.skills().root(), app_.skills().builtInRoot()};
}

void AppToolHost::reloadSkills() { app_.skills().reload(); }

std::optional<TranscriptionService::Status> AppToolHost::transcriptionStatus(
    const std::filesystem::path& bundleFolder) const {
  return app_.transcription().status(bundleFolder);
}

void AppToolHost::transcribeIfNeeded(const std::filesystem::path& bundleFolder) {
  app_.transcription().transcribeIfNeeded(bundleFolder);
}

void AppToolHost::transcribe(const std::filesystem::path& bundleFolder, std::optional<SpeechLanguageChoice> language) {
  app_.transcription().transcribe(bundleFolder, std::move(language));
}

const TranscriptionService::Environment* AppToolHost::speechEnvironment() {
  return &app_.transcription().environment();
}

LayoutStore* AppToolHost::layoutStore() const { return &app_.layouts(); }

std::vector<std::string> AppToolHost::vocabulary() const {
  std::vector<std::string> words;
  // Only the text of each term is copied; a caller that needs the rest of a term goes through
  // creatorMemory or memoryStore.
  for (const auto& term : app_.memory().memory().vocabulary) words.push_back(term.text);
  return words;
}

void AppToolHost::learnCorrection(std::string_view heard, std::string_view corrected) {
  // A correction is dropped silently while learning is off, so callers need not ask first.
  if (app_.memory().learns()) app_.memory().learnCorrection(heard, corrected);
}

RecipeStore& AppToolHost::recipes() { return app_.recipes(); }

CreatorMemory AppToolHost::creatorMemory() const { return app_.memory().memory(); }

MemoryStore* AppToolHost::memoryStore() { return &app_.memory(); }

bool AppToolHost::applyProfile(const CreatorProfile& profile) { return app_.applyProfile(profile); }

std::vector<Shoot> AppToolHost::shoots() const { return app_.director().shoots(); }
DirectorModel* AppToolHost::director() { return &app_.director(); }
ShootSession* AppToolHost::shooting() { return &app_.shooting(); }
ShootPorts* AppToolHost::shootPorts() { return &app_.shootPorts(); }

// Called before the registry exists, so nothing here may ask for app.tools() directly; that
// happens inside the model callback. The AppModel is captured by reference and must outlive the
// services.
BrainServices appBrainServices(AppModel& app) {
  BrainServices services;
  // The assistant the brain asks through needs the registry, which is made after
  // the pass: both are made at the first question.
  struct Asker {
    // Declared before the model, which is built from this chat. Members are destroyed in reverse
    // order, so the model goes first and never outlasts the chat.
    std::unique_ptr<ChatModel> chat;
    std::unique_ptr<BrainModel> model;
  };
  // Shared by the model and runPi callbacks, so a model made by one is seen by the other, and the
  // pair lives as long as either callback does.
  auto asker = std::make_shared<Asker>();
  services.model = [&app, asker]() -> const BrainModel* {
    // Only the first question builds the pair; later ones get the same model. The pointer returned
    // stays owned by the asker, so the caller must not delete it.
    if (!asker->model) {
      // The assistant's provider as the program's own settings hold it, as its windows read it.
      Settings* settings = &app.settings();
      ChatModel::Environment environment;
      environment.loadSettings = [settings] { return LLMProviderSettings::load(*settings); };
      // The referer is read once, when the chat is made, while the provider settings go in as a
      // loader and can be read afresh.
      environment.referer = settings->text(ChatModel::kRefererKey, "");
      asker->chat = std::make_unique<ChatModel>(app.tools(), std::nullopt, std::move(environment));
      asker->model = std::make_unique<BrainModel>(BrainModel::standard(app.settings(), *asker->chat));
    }
    return asker->model.get();
  };
  services.runtimeSetting = [&app] { return app.settings().text(CreatorBrain::kRuntimeKey, ""); };
  services.resources = app.resourcesFolder();
  // The application's own store, which its accounts window changes.
  services.youtube = connectedYouTube(
      [&app] { return std::shared_ptr<AccountStore>(std::shared_ptr<void>(), &app.accounts()); }, app.settings());
  // Builds a new runner for each call, so the server address and provider settings are those of
  // the moment, not of when the services were assembled.
  services.runPi = [&app, asker](std::string prompt, std::filesystem::path skill) -> QCoro::Task<std::string> {
    PiRunner::Environment environment;
    environment.baseAddress = app.agentServer().localBaseAddress();
    environment.token = [&app] { return app.agentServer().localToken(); };
    environment.workFolder = app.supportFolder() / "Brain";
    Settings* settings = &app.settings();
    environment.loadSettings = [settings] { return LLMProviderSettings::load(*settings); };
    environment.readKey = [](std::string_view account) { return KeychainService::read(account); };
    environment.home = QDir::homePath().toStdString();
    const PiRunner runner(std::move(environment));
    // The provider from the settings is the starting point, with no model id. It is replaced only
    // if the brain's model already exists and names a cloud client; before the first question
    // there is none, so the settings' provider stands.
    LLMProviderPreset preset = LLMProviderSettings::load(app.settings()).preset;
    std::optional<std::string> model;
    if (asker->model)
      if (const auto cloud = asker->model->clientSettings()) {
        // Provider and model id are taken together, since a model id means something only to its
        // own provider.
        preset = cloud->preset;
        model = cloud->modelId;
      }
    // Awaited here, not handed back as a task, because the runner is a local of this coroutine and
    // must live until its run has ended.
    co_return co_await runner.run(std::move(prompt), std::move(skill), preset, std::move(model), "creator-brain");
  };
  return services;
}

// Fills the registry's environment with callbacks. Each family is a function that makes its tools
// when called, so nothing in a family's body runs while this function does.
ToolRegistry::Environment toolEnvironment(AppModel& app, ToolHost& host) {
  ToolRegistry::Environment e;
  // The voice tools use the program's own settings and keys, as the settings window does.
  e.families = toolFamilies(host, voiceServices(app.settings(), app.secrets()));
  // Entries set by name must follow the assignment of the whole map above, which would wipe out
  // any made earlier. A name already in the map has its maker replaced.
  e.families["relayTools"] = [&app](ToolRegistry&) {
    RelayTools relay;
    relay.client = [&app] { return &app.relay(); };
    relay.settings = &app.settings();
    relay.secrets = &app.secrets();
    return relayTools(std::move(relay));
  };
  // The publishing tools work on the program's scheduler, its stores and its sign-ins.
  e.families["publishingTools"] = [&app, &host](ToolRegistry&) {
    PublishingTools services;
    services.scheduler = [&app] { return &app.publisher(); };
    services.settings = &app.settings();
    services.secrets = &app.secrets();
    // Asked of the host at each call, so a storage location added later is included without making
    // the tools again.
    services.libraryRoots = [&host] { return host.libraryRoots(); };
    services.project = [&host](const Json& arguments,
                               const ToolCallContext& call) -> std::optional<std::filesystem::path> {
      return resolveProject(host, arguments, call).url;
    };
    // Both sign-in callbacks hold a share of this opener, because they run long after this
    // function body has returned and build their contexts from it.
    auto browser = std::make_shared<DesktopBrowserOpener>();
    services.connect = [&app, browser](SocialPlatform platform, std::map<std::string, std::string> values) {
      return connectAccount(PublishingContext{app.settings(), *browser, realSleeper(), realClock(), &app.secrets()},
                            platform, std::move(values));
    };
    services.connectMeta = [&app, browser] {
      return app.publisher().connectMeta(
          PublishingContext{app.settings(), *browser, realSleeper(), realClock(), &app.secrets()});
    };
    return publishingTools(std::move(services));
  };
  // The thumbnail tools too: the image services' keys are read from the program's store.
  e.families["thumbnailTools"] = [&app, &host](ToolRegistry&) {
    // The inner callback builds the thumbnail environment anew at each call, so it uses the
    // settings and keys as they are then.
    return thumbnailTools(host, [&app] { return thumbnailEnvironment(app.settings(), app.secrets()); });
  };
  // And the ComfyUI and RunPod tools: RunPod's key and hosts, and the pods' address, are the program's.
  e.families["comfyTools"] = [&app, &host](ToolRegistry&) {
    ComfyToolServices services;
    services.runPod = [&app] { return RunPod::standard(app.settings(), app.secrets()); };
    services.podAddressForm = [&app] { return ComfyServer::podAddressForm(app.settings()); };
    services.takeInProgress = [] { return takeInProgress(); };
    // A pod runpod_stop_pod stops or deletes is told to the program's pod manager.
    services.pods = [&app] { return &app.generate().pods(); };
    return comfyTools(host, std::move(services));
  };
  // The flow tools run on the program's flow catalog, runner and generate center, with its settings.
  e.families["generateTools"] = [&app, &host](ToolRegistry&) {
    // Takes the pod access of the ComfyUI family and adds the catalog, runner, settings and
    // generate center that running a flow needs.
    ComfyToolServices services;
    services.runPod = [&app] { return RunPod::standard(app.settings(), app.secrets()); };
    services.podAddressForm = [&app] { return ComfyServer::podAddressForm(app.settings()); };
    services.catalog = [&app] { return &app.generate().catalog(); };
    services.runner = [&app] { return &app.generate().runner(); };
    services.settings = [&app] { return &app.settings(); };
    services.pods = [&app] { return &app.generate().pods(); };
    // Runs on the pod go through the generate center.
    services.center = [&app] { return &app.generate(); };
    // remix_setup rents nothing while a take is recording.
    services.takeInProgress = [] { return takeInProgress(); };
    return generateTools(host, std::move(services));
  };
  e.families["workflowTools"] = [&app](ToolRegistry&) {
    ComfyToolServices services;
    // The same catalog, runner and center as the generate family, so both families work on one set
    // of flows and one pod manager.
    services.catalog = [&app] { return &app.generate().catalog(); };
    services.settings = [&app] { return &app.settings(); };
    services.center = [&app] { return &app.generate(); };
    // test_flow tests on the program's pod and renders with its runner.
    services.pods = [&app] { return &app.generate().pods(); };
    services.runner = [&app] { return &app.generate().runner(); };
    services.takeInProgress = [] { return takeInProgress(); };
    return workflowTools(std::move(services));
  };
  e.families["recordingPrivacyTools"] = [&app](ToolRegistry&) {
    // The list of running apps is passed as a function, so it can be taken when the tool needs it
    // and not when the tool is made.
    return std::vector{recordingPrivacyTool(app.settings(), [] { return PrivacyMenuItems::runningApps(); })};
  };
  // The brain pass is fetched when the family is made, not when this environment is built.
  e.families["brainTools"] = [&app, &host](ToolRegistry&) { return brainTools(host, app.brainPass()); };
  // The decision model the Settings window chooses, with the keys of the program's store.
  e.families["decisionTools"] = [&app, &host](ToolRegistry&) {
    DecisionToolServices services;
    // A shared pointer with an empty owner: it points at the program's settings but counts no
    // references and deletes nothing. An ordinary one would destroy the settings when its last
    // copy went. They must therefore outlive each copy.
    services.settings = [&app] { return std::shared_ptr<Settings>(std::shared_ptr<void>(), &app.settings()); };
    services.secrets = [&app] { return &app.secrets(); };
    return decisionTools(host, std::move(services));
  };
  // The arguments are ignored; the check looks at the program itself. It is awaited, so the state
  // may have changed by the time the answer is read.
  e.preRecordCheck = [&app](Json) -> QCoro::Task<ToolValue> {
    const PreRecordCheck check = co_await runPreRecordCheck(app);
    co_return preRecordCheckAnswer(check);
  };
  e.takeInProgress = [] { return takeInProgress(); };
  // The same test as rewritingCameraFiles, so the registry and the tools agree on when a project
  // is busy.
  e.projectBusy = [](const std::filesystem::path& project) {
    return ProjectCompactorActivity::shared().contains(project);
  };
  // Empty when the pod manager has no record. Otherwise the id is returned by value, so it stays
  // valid after the record changes.
  e.podId = [&app]() -> std::optional<std::string> {
    const auto& record = app.generate().pods().record();
    if (!record) return std::nullopt;
    return record->id;
  };
  // Uses the same resolution as the publishing tools above, so the same arguments and call context
  // lead to the same project.
  e.resolveProject = [&host](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  // A recording recipe costs its GPU estimate once the spend is confirmed.
  e.estimateCost = [&host, &app](std::string tool, Json arguments) -> QCoro::Task<double> {
    // Recording recipes have their own estimate and return here; other tools go on to the general
    // one, which needs the pods and the catalog.
    if (tool == "run_recipe") co_return co_await recordingRecipeCost(host, std::move(arguments));
    PricingSources sources;
    // Handed over as read-only pointers: working out a price must not change a pod or a flow.
    sources.pods = [&app]() -> const PodManager* { return &app.generate().pods(); };
    sources.catalog = [&app]() -> const FlowCatalogStore* { return &app.generate().catalog(); };
    co_return co_await estimateCost(host, std::move(tool), std::move(arguments), std::move(sources));
  };
  // Takes neither arguments nor context into account: the status is that of the host's recording
  // recipe, whoever asks.
  e.recipeStatus = [&host](Json, ToolCallContext) { return recordingRecipeStatus(host); };
  // Room is checked against the program's settings as they are at each call, so a changed budget
  // counts from the next check. Spending needs nothing from the program, so that function is
  // passed on directly.
  e.requireRoom = [&app](double cost) { AgentBudget::requireRoom(cost, app.settings()); };
  e.spend = AgentBudget::spend;
  return e;
}

}  // namespace brevanto
