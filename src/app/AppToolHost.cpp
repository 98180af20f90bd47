#include "app/AppToolHost.h"

#include "tools/Recipes.h"

#include <QWindow>

#include "app/AppModel.h"
#include "app/PreRecording.h"
#include "app/RecordingTools.h"
#include "capture/TakeInProgress.h"
#include "compactor/ProjectCompactor.h"
#include "config/Settings.h"
#include "generate/PodManager.h"
#include "layouts/LayoutStore.h"
#include "library/LibraryModel.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "session/ProjectSession.h"
#include "speech/TranscriptionService.h"
#include "storage/LocationStore.h"
#include "tools/AgentBudget.h"
#include "tools/ProjectContext.h"
#include "tools/RelayTools.h"
#include "tools/ThumbnailTools.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

std::vector<ProjectSummary> AppToolHost::projects() const { return app_.library().projects(); }

void AppToolHost::refreshLibrary() { app_.library().refresh(); }

std::optional<ProjectBundle> AppToolHost::lastRecording() const { return app_.recorder().lastRecording(); }

std::vector<std::filesystem::path> AppToolHost::libraryRoots() const {
  std::vector<std::filesystem::path> roots{ProjectBundle::defaultFolder(videosFolder())};
  for (const auto& location : app_.storage().locations())
    if (const auto folder = app_.storage().url(location)) roots.push_back(*folder);
  return roots;
}

std::filesystem::path AppToolHost::videosFolder() const { return app_.videosFolder(); }

ProjectSession* AppToolHost::session(const std::filesystem::path& bundleFolder) const {
  const OpenEditor* editor = app_.editor(bundleFolder);
  return editor && editor->session && editor->session->document() ? editor->session.data() : nullptr;
}

std::optional<double> AppToolHost::playheadMs(const std::filesystem::path& bundleFolder) const {
  if (!session(bundleFolder)) return std::nullopt;
  const OpenEditor* editor = app_.editor(bundleFolder);
  return editor->playheadMs ? std::optional(editor->playheadMs()) : std::nullopt;
}

void AppToolHost::selectInEditor(const std::filesystem::path& bundleFolder, const std::string& itemId) {
  if (const OpenEditor* editor = app_.editor(bundleFolder); editor && editor->select) editor->select(itemId);
}

bool AppToolHost::editorOpen(const std::filesystem::path& bundleFolder) const {
  return app_.editor(bundleFolder) != nullptr;
}

bool AppToolHost::openProject(const ProjectBundle& bundle) {
  if (!app_.openProject) return false;
  app_.openProject(bundle.url);
  return true;
}

std::filesystem::path AppToolHost::renameProject(const ProjectSummary& project, const std::string& name) {
  return app_.library().rename(project, name, editorOpen(project.url));
}

bool AppToolHost::rewritingCameraFiles(const std::filesystem::path& bundleFolder) const {
  return ProjectCompactorActivity::shared().contains(bundleFolder);
}

bool AppToolHost::takeInProgress() const { return brevanto::takeInProgress(); }

std::filesystem::path AppToolHost::stagingFolder() const { return app_.storage().stagingFolder(); }

PrompterModel* AppToolHost::prompter() { return &app_.prompter(); }
ScriptDrafts* AppToolHost::scriptDrafts() { return &app_.scriptDrafts(); }
std::filesystem::path AppToolHost::sendScriptDraftToPrompter(bool showPill) { return app_.sendToPrompter(showPill); }
std::filesystem::path AppToolHost::supportFolder() const { return app_.supportFolder(); }

bool AppToolHost::mainWindowFullScreen() const {
  const QWindow* window = app_.mainWindow();
  return window && (window->windowStates() & Qt::WindowFullScreen);
}

EditDrafts* AppToolHost::drafts() { return &app_.drafts(); }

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

LayoutStore* AppToolHost::layoutStore() const { return &app_.layouts(); }

std::vector<std::string> AppToolHost::vocabulary() const {
  std::vector<std::string> words;
  for (const auto& term : app_.memory().memory().vocabulary) words.push_back(term.text);
  return words;
}

void AppToolHost::learnCorrection(std::string_view heard, std::string_view corrected) {
  if (app_.memory().learns()) app_.memory().learnCorrection(heard, corrected);
}

RecipeStore& AppToolHost::recipes() { return app_.recipes(); }

CreatorMemory AppToolHost::creatorMemory() const { return app_.memory().memory(); }

ToolRegistry::Environment toolEnvironment(AppModel& app, ToolHost& host) {
  ToolRegistry::Environment e;
  // The voice tools use the program's own settings and keys, as the settings window does.
  e.families = toolFamilies(host, voiceServices(app.settings(), app.secrets()));
  e.families["relayTools"] = [&app](ToolRegistry&) {
    RelayTools relay;
    relay.client = [&app] { return &app.relay(); };
    relay.settings = &app.settings();
    relay.secrets = &app.secrets();
    return relayTools(std::move(relay));
  };
  // The thumbnail tools too: the image services' keys are read from the program's store.
  e.families["thumbnailTools"] = [&app, &host](ToolRegistry&) {
    return thumbnailTools(host, [&app] { return thumbnailEnvironment(app.settings(), app.secrets()); });
  };
  e.families["recordingPrivacyTools"] = [&app](ToolRegistry&) {
    return std::vector{recordingPrivacyTool(app.settings(), [] { return PrivacyMenuItems::runningApps(); })};
  };
  e.preRecordCheck = [&app](Json) -> QCoro::Task<ToolValue> {
    const PreRecordCheck check = co_await runPreRecordCheck(app);
    co_return preRecordCheckAnswer(check);
  };
  e.takeInProgress = [] { return takeInProgress(); };
  e.projectBusy = [](const std::filesystem::path& project) {
    return ProjectCompactorActivity::shared().contains(project);
  };
  e.podId = [&app]() -> std::optional<std::string> {
    const auto& record = app.generate().pods().record();
    if (!record) return std::nullopt;
    return record->id();
  };
  e.resolveProject = [&host](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  e.estimateCost = estimateCost;
  e.requireRoom = [&app](double cost) {
    AgentBudget::requireRoom(cost, app.settings().real(AgentBudget::kSpendCapKey, AgentBudget::kDefaultSpendCap));
  };
  e.spend = AgentBudget::spend;
  return e;
}

}  // namespace brevanto
