#pragma once
// Thread: main. What the tool families reach of the program: the library, the
// recorder's last take, the open editors, the transcription service, the person's
// memory and folders. The application model offers its services through it; the
// command line offers what it has without windows.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "director/Shoot.h"
#include "library/ProjectSummary.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/LayoutDesign.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/SpeechLanguage.h"
#include "speech/TranscriptionService.h"

namespace brevanto {

class CoachModel;
class GenerateCenter;
class RecipeKitchen;
class Settings;
class DirectorModel;
class ShootSession;
class ShootPorts;
class CommunityBlockStore;
class CompanionService;
class EditDrafts;
class LayoutStore;
class LocationStore;
class MemoryStore;
class PermissionsModel;
class PlanTable;
class ProjectSession;
class PrompterModel;
class RecipeStore;
class RecorderModel;
class ScriptDrafts;
struct CreatorMemory;
struct CreatorProfile;

// Where the person's skills are kept and the program's own (built-in) ones.
struct SkillFolders {
  std::filesystem::path root;
  std::optional<std::filesystem::path> bundled;
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The library's projects as it shows them now, and a rescan that replaces them
  // (asked for by a tool that made, moved or removed a project).
  virtual std::vector<ProjectSummary> projects() const = 0;
  virtual void refreshLibrary() = 0;
  // Ends once projects() holds what this program changed, at once when it does;
  // what other programs changed comes with a later rescan. Here: a rescan is
  // asked for and nothing waited for.
  virtual QCoro::Task<> currentLibrary() {
    refreshLibrary();
    co_return;
  }
  // The take recorded last.
  virtual std::optional<ProjectBundle> lastRecording() const = 0;
  // Where remote callers may name projects: the library folder in the videos
  // folder and every storage location's folder.
  virtual std::vector<std::filesystem::path> libraryRoots() const = 0;
  // The person's videos folder; exports go to its Brevanto/Exports.
  virtual std::filesystem::path videosFolder() const = 0;

  // The session of a project open in an editor, with its edit loaded; none otherwise.
  virtual ProjectSession* session(const std::filesystem::path& bundleFolder) const = 0;
  // Whether an editor window has the project open, its edit loaded yet or not.
  virtual bool editorOpen(const std::filesystem::path& bundleFolder) const { return session(bundleFolder) != nullptr; }
  // Where the playhead of the project's open editor stands (edit ms); none without one.
  virtual std::optional<double> playheadMs(const std::filesystem::path&) const { return std::nullopt; }
  // Asks the project's open editor to select an item of the edit; nothing without one.
  virtual void selectInEditor(const std::filesystem::path&, const std::string& /*itemId*/) {}
  // Asks the project's open editor to draw its picture again (a graphic's page
  // changed on disk); nothing without one.
  virtual void rebuildEditor(const std::filesystem::path&) {}
  // Shows the project in an editor window; false where this program has no windows.
  virtual bool openProject(const ProjectBundle&) { return false; }
  // Renames a library project's folder as the library does (LibraryModel::rename,
  // told whether an editor has it open) and returns the folder's new place. Throws
  // Error with the library's refusal.
  virtual std::filesystem::path renameProject(const ProjectSummary& project, const std::string& name) = 0;
  // Whether the project's camera files are being rewritten to give space back now.
  virtual bool rewritingCameraFiles(const std::filesystem::path&) const { return false; }
  // Whether a take is being counted down, recorded or saved in this program, and
  // where takes wait for their move to a storage location (empty where none wait).
  virtual bool takeInProgress() const { return false; }
  virtual std::filesystem::path stagingFolder() const { return {}; }
  // The one recorder and its setup coach; none where this program records nothing.
  virtual RecorderModel* recorder() { return nullptr; }
  virtual CoachModel* coach() { return nullptr; }
  // The capture permissions as the system last gave them; none where unknown.
  virtual PermissionsModel* permissions() { return nullptr; }
  // The storage locations takes go to; none where this program keeps none.
  virtual const LocationStore* locations() const { return nullptr; }
  // The agent server's address on this computer ("http://127.0.0.1:PORT"): here the
  // one the settings give.
  virtual std::string agentServerAddress() const;
  // The look new recordings start with. Here it is read from and written to the
  // settings the application reads when it starts ("bubbleLook", "canvasStyle").
  virtual BubbleLook bubbleLook() const;
  virtual CanvasStyle canvasStyle() const;
  virtual void setBubbleLook(const BubbleLook& look);
  virtual void setCanvasStyle(const CanvasStyle& style);
  // The phone companion's side of the link; none where this program has none.
  virtual CompanionService* companion() { return nullptr; }
  // The program's one teleprompter; none where this program has none.
  virtual PrompterModel* prompter() { return nullptr; }
  // The program's one script draft; none where this program keeps none.
  virtual ScriptDrafts* scriptDrafts() { return nullptr; }
  // Saves the script draft to its file (ScriptDrafts::saveToFile, in the library's
  // Scripts folder), loads that file into the prompter and, when `showPill`, puts
  // it on the pill ready to record. Returns the file. Throws Error: no draft, no
  // prompter, or the save's or load's failure (a file written stays).
  virtual std::filesystem::path sendScriptDraftToPrompter(bool showPill);
  // The application-support folder (the person's directions, recipes, memory);
  // empty where this program keeps none.
  virtual std::filesystem::path supportFolder() const { return {}; }
  // Whether the main window fills the screen (a prompter window would cover it).
  virtual bool mainWindowFullScreen() const { return false; }
  // The open edit sessions' drafts; none where this program keeps none.
  virtual EditDrafts* drafts() { return nullptr; }
  // The one recipe kitchen that runs recording recipes, the generate center whose
  // GPU machine runs their flows, and the settings that keep accepted licences; none
  // where this program has none (the person's settings then).
  virtual RecipeKitchen* recipeKitchen() { return nullptr; }
  virtual GenerateCenter* generateCenter() { return nullptr; }
  virtual Settings* appSettings() { return nullptr; }
  // The projects' video plans as this program keeps them (read once, seen at once by
  // the storyboard card); none where plans are read from and written to plan.json
  // directly.
  virtual PlanTable* videoPlans() { return nullptr; }

  // The skills folders; none where this program keeps no skills.
  virtual std::optional<SkillFolders> skillFolders() const { return std::nullopt; }
  // After a tool saved a skill: the program's list of skills is scanned again.
  virtual void reloadSkills() {}
  // The creator brain's file, where what the person did is recorded; none here.
  virtual std::optional<std::filesystem::path> brainFile() const { return std::nullopt; }

  // A project the person opened for the assistant without an editor (the command
  // line's assistant on a project it is given): it counts as open for the tools.
  virtual bool openedByPerson(const std::filesystem::path&) const { return false; }

  virtual std::optional<TranscriptionService::Status> transcriptionStatus(
      const std::filesystem::path& bundleFolder) const = 0;
  virtual void transcribeIfNeeded(const std::filesystem::path& bundleFolder) = 0;
  virtual void transcribe(const std::filesystem::path& bundleFolder, std::optional<SpeechLanguageChoice> language) = 0;
  // What the transcription service works with (the person's speech-language choice,
  // the Indian-language model's folder, language identification); none where this
  // program transcribes nothing.
  virtual const TranscriptionService::Environment* speechEnvironment() { return nullptr; }

  // The person's saved layout designs, shared by every project; none where this
  // program keeps none.
  virtual LayoutStore* layoutStore() const { return nullptr; }
  // The layout designs the layout store knows, built-in ones first, then the saved
  // (the built-in ones alone without a store).
  virtual std::vector<LayoutDesign> layoutDesigns() const;

  // The spellings of the person's vocabulary, in memory order.
  virtual std::vector<std::string> vocabulary() const = 0;
  // Teaches the person's memory, when it learns, that recognition heard `heard`
  // where `corrected` was said, and saves it.
  virtual void learnCorrection(std::string_view heard, std::string_view corrected) = 0;
  // Where community blocks are downloaded and kept: the program's store unless told otherwise.
  virtual CommunityBlockStore& communityBlocks();
  // The Director shoots kept on this computer, newest first; none until shoot
  // planning keeps them.
  virtual std::vector<Shoot> shoots() const { return {}; }
  // The saved shoot plans the Director's windows show, which the planning tools
  // change; none where this program keeps none.
  virtual DirectorModel* director() { return nullptr; }
  // Guided filming of a shoot and what it drives around a take; none where this
  // program films nothing.
  virtual ShootSession* shooting() { return nullptr; }
  virtual ShootPorts* shootPorts() { return nullptr; }
  // The person's saved recipes: the program's store in the generic data folder
  // unless told otherwise.
  virtual RecipeStore& recipes();
  // The person's creator memory as it stands: memory.json of the generic data
  // folder unless told otherwise.
  virtual CreatorMemory creatorMemory() const;
  // The person's memory as this program holds it, the one way the memory tools
  // change it; none where this program keeps none.
  virtual MemoryStore* memoryStore() { return nullptr; }
  // Makes the survey's answers the working defaults (AppModel::applyProfile); here
  // only the memory store takes the profile with its clean-up and export preset.
  // False when memory.json could not be saved.
  virtual bool applyProfile(const CreatorProfile& profile);
};

}  // namespace brevanto
