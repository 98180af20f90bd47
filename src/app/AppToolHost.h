#pragma once
// Thread: main. The application model's services as the tool families reach them,
// and the tool registry's environment made from them.

#include "assistant/ToolRegistry.h"
#include "tools/BrainTools.h"
#include "tools/ToolHost.h"

namespace brevanto {

class AppModel;

class AppToolHost : public ToolHost {
 public:
  explicit AppToolHost(AppModel& app) : app_(app) {}

  std::vector<ProjectSummary> projects() const override;
  std::vector<Shoot> shoots() const override;
  DirectorModel* director() override;
  ShootSession* shooting() override;
  ShootPorts* shootPorts() override;
  void refreshLibrary() override;
  QCoro::Task<> currentLibrary() override;
  std::optional<ProjectBundle> lastRecording() const override;
  std::vector<std::filesystem::path> libraryRoots() const override;
  std::filesystem::path videosFolder() const override;
  ProjectSession* session(const std::filesystem::path& bundleFolder) const override;
  bool editorOpen(const std::filesystem::path& bundleFolder) const override;
  std::optional<double> playheadMs(const std::filesystem::path& bundleFolder) const override;
  void selectInEditor(const std::filesystem::path& bundleFolder, const std::string& itemId) override;
  void rebuildEditor(const std::filesystem::path& bundleFolder) override;
  bool openProject(const ProjectBundle& bundle) override;
  std::filesystem::path renameProject(const ProjectSummary& project, const std::string& name) override;
  bool rewritingCameraFiles(const std::filesystem::path& bundleFolder) const override;
  bool takeInProgress() const override;
  std::filesystem::path stagingFolder() const override;
  PrompterModel* prompter() override;
  CompanionService* companion() override;
  RecorderModel* recorder() override;
  CoachModel* coach() override;
  PermissionsModel* permissions() override;
  const LocationStore* locations() const override;
  std::string agentServerAddress() const override;
  BubbleLook bubbleLook() const override;
  CanvasStyle canvasStyle() const override;
  void setBubbleLook(const BubbleLook& look) override;
  void setCanvasStyle(const CanvasStyle& style) override;
  ScriptDrafts* scriptDrafts() override;
  std::filesystem::path sendScriptDraftToPrompter(bool showPill) override;
  std::filesystem::path supportFolder() const override;
  bool mainWindowFullScreen() const override;
  EditDrafts* drafts() override;
  RecipeKitchen* recipeKitchen() override;
  GenerateCenter* generateCenter() override;
  Settings* appSettings() override;
  PlanTable* videoPlans() override;
  std::optional<SkillFolders> skillFolders() const override;
  void reloadSkills() override;
  std::optional<std::filesystem::path> brainFile() const override;
  std::optional<TranscriptionService::Status> transcriptionStatus(
      const std::filesystem::path& bundleFolder) const override;
  void transcribeIfNeeded(const std::filesystem::path& bundleFolder) override;
  void transcribe(const std::filesystem::path& bundleFolder, std::optional<SpeechLanguageChoice> language) override;
  const TranscriptionService::Environment* speechEnvironment() override;
  LayoutStore* layoutStore() const override;
  std::vector<std::string> vocabulary() const override;
  void learnCorrection(std::string_view heard, std::string_view corrected) override;
  RecipeStore& recipes() override;
  CreatorMemory creatorMemory() const override;
  MemoryStore* memoryStore() override;
  bool applyProfile(const CreatorProfile& profile) override;

 private:
  AppModel& app_;
};

// The registry's environment: the tool families on the host, the take in progress,
// the GPU pod, the agents' budget with the cap from `settings`.
ToolRegistry::Environment toolEnvironment(AppModel& app, ToolHost& host);

// What the creator brain's pass reaches of the application: the brain's model
// (asked through an assistant of its own, made when first needed), the runtime
// setting, pi pointed at the agent server, the program's resources.
BrainServices appBrainServices(AppModel& app);

}  // namespace brevanto
