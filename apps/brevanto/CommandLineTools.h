#pragma once
// The tool registry as the command line makes it: the program without its windows
// (the library folder in the videos folder, no open editors, no recorder, and
// transcription as the application does it), shared by the commands that call
// tools.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "TaskWaiting.h"
#include "app/SpeechSetup.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "config/Settings.h"
#include "director/DirectorModel.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "generate/RecipeKitchen.h"
#include "model/plans/PlanTable.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptDrafts.h"
#include "session/EditDrafts.h"
#include "tools/ToolHost.h"

namespace brevanto::cli {

// Runs the task to its end on this thread's event loop; the failure's sentence, or
// none when it succeeded.
template <class T>
std::optional<std::string> failureOf(QCoro::Task<T> task) {
  try {
    awaited(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "The command failed without saying why.";
  }
  return std::nullopt;
}

// Runs a command's body inside a QCoreApplication (made here when there is none yet),
// for commands that need Qt's event loop or network access.
int makeApplication(int (*body)(const std::vector<std::string>&), const std::vector<std::string>& args);

// The folder of the program's own skills, the program's resources folder as the
// application finds it; none when there is none.
std::optional<std::filesystem::path> builtInSkillsFolder();

class CommandLineToolHost : public ToolHost {
 public:
  CommandLineToolHost();
  ~CommandLineToolHost() override;

  std::vector<ProjectSummary> projects() const override { return projects_; }
  void refreshLibrary() override;
  std::optional<ProjectBundle> lastRecording() const override { return std::nullopt; }
  std::vector<std::filesystem::path> libraryRoots() const override;
  std::filesystem::path videosFolder() const override { return videos_; }
  ProjectSession* session(const std::filesystem::path&) const override { return nullptr; }
  std::filesystem::path renameProject(const ProjectSummary& project, const std::string& name) override;
  EditDrafts* drafts() override { return &drafts_; }
  PlanTable* videoPlans() override { return &plans_; }
  std::optional<SkillFolders> skillFolders() const override;
  std::optional<std::filesystem::path> brainFile() const override;
  bool openedByPerson(const std::filesystem::path& bundleFolder) const override {
    return opened_ && *opened_ == bundleFolder;
  }
  // The project the person named for this run.
  void setOpenedProject(std::filesystem::path bundleFolder) { opened_ = std::move(bundleFolder); }
  std::optional<TranscriptionService::Status> transcriptionStatus(const std::filesystem::path& folder) const override;
  void transcribeIfNeeded(const std::filesystem::path& folder) override;
  void transcribe(const std::filesystem::path& folder, std::optional<SpeechLanguageChoice> language) override;
  const TranscriptionService::Environment* speechEnvironment() override { return &service().environment(); }
  std::vector<std::string> vocabulary() const override;
  void learnCorrection(std::string_view heard, std::string_view corrected) override;
  bool takeInProgress() const override;
  std::filesystem::path stagingFolder() const override;
  // A prompter of this run's own, with the saved mode and speed: the command line
  // shows no window, so only what its tools save lasts.
  PrompterModel* prompter() override { return prompter_.get(); }
  // The iPhone link of this run, where it runs one (brevanto serve).
  CompanionService* companion() override { return companion_; }
  void setCompanion(CompanionService* companion) { companion_ = companion; }
  Settings& settings() const { return *settings_; }
  std::filesystem::path supportFolder() const override { return support_; }
  // The plans of the Shoots folder, read anew.
  std::vector<Shoot> shoots() const override;
  // The Shoots folder's plans, made when first asked for; their lines are written by
  // an assistant of this run's own over `registry` (set by the environment).
  DirectorModel* director() override;
  void setLineRegistry(ToolRegistry* registry) { lineRegistry_ = registry; }
  // A script draft of this run's own: only what use_script_draft saves lasts.
  ScriptDrafts* scriptDrafts() override { return scriptDrafts_.get(); }
  // The person's saved designs in the support folder, read when first asked for.
  LayoutStore* layoutStore() const override;
  // The person's recipes in the support folder, read when first asked for.
  RecipeStore& recipes() override;
  CreatorMemory creatorMemory() const override;
  // The memory in the support folder, read when first asked for; none without one.
  MemoryStore* memoryStore() override;
  // The generate center of this run, made when first asked for: the flow catalog
  // (cached in the support folder), the runner of its flow jobs and the rented pod of
  // the state file in the support folder.
  GenerateCenter* generateCenter() override;
  FlowCatalogStore& flowCatalog() { return generateCenter()->catalog(); }
  FlowRunner& flowRunner() { return generateCenter()->runner(); }
  PodManager& pods() { return generateCenter()->pods(); }
  // This run's recipe kitchen: a recording recipe started here runs for as long as
  // the command does (all of `brevanto serve`).
  RecipeKitchen* recipeKitchen() override { return &kitchen_; }
  Settings* appSettings() override { return settings_.get(); }

 private:
  CompanionService* companion_ = nullptr;
  TranscriptionService& service();

  std::unique_ptr<Settings> settings_;
  std::unique_ptr<ScriptDrafts> scriptDrafts_;
  std::filesystem::path support_;
  std::filesystem::path videos_;
  std::vector<ProjectSummary> projects_;
  std::optional<std::filesystem::path> opened_;
  EditDrafts drafts_;
  PlanTable plans_;
  std::unique_ptr<TranscriptionService> transcription_;
  std::unique_ptr<PrompterModel> prompter_;
  mutable std::unique_ptr<LayoutStore> layouts_;
  std::unique_ptr<RecipeStore> recipes_;
  std::unique_ptr<PodManager> pods_;
  std::unique_ptr<GenerateCenter> generate_;
  RecipeKitchen kitchen_;
  std::unique_ptr<MemoryStore> memory_;
  ToolRegistry* lineRegistry_ = nullptr;
  std::shared_ptr<std::unique_ptr<ChatModel>> lineChat_ = std::make_shared<std::unique_ptr<ChatModel>>();
  std::unique_ptr<DirectorModel> director_;
};

ToolRegistry::Environment commandLineEnvironment(CommandLineToolHost& host);

// Text made safe for a terminal line by line, its line breaks kept.
std::string printableLines(std::string_view text);
// A tool's answer made safe for a terminal: JSON with its unsafe
// characters escaped, any other text line by line.
std::string terminalText(const std::string& text);

}  // namespace brevanto::cli
