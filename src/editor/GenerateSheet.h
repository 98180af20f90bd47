#pragma once
// Thread: main. The one container of the generation screens: the editor's sheet (the
// toolbar's Flows) and the Flows window's content. Its pages are the flows home, the
// form of one flow, whose results go on the timeline from its result panel, the Remix
// page and the Voiceover page. The Voiceover and Remix pages' models are made the
// first time their page opens and kept for as long as the sheet, so leaving a page and
// coming back keeps its choices. A flow picked on the home opens its form, a fresh one
// each time; an id the catalogue does not hold changes nothing, and any person-swap
// flow ("remix-…") opens the Remix page.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QKeySequence>
#include <QList>

#include "generate/FlowIDs.h"
#include "generatewindows/form/FlowFormModel.h"
#include "generatewindows/remixpage/RemixModel.h"
#include "generatewindows/views/DropSlot.h"
#include "library/ProjectSummary.h"
#include "model/recipes/RecipePlan.h"
#include "voice/VoiceoverMaker.h"

class QPushButton;
class QStackedWidget;

namespace brevanto {

class FlowFormView;
class GenerateCenter;
class RemixView;
class SecretStore;
class VoiceoverModel;
class VoiceoverView;

class GenerateSheet : public QDialog {
  Q_OBJECT
 public:
  // A recording offered to the person-swap screen as its source video.
  struct Take {
    std::string name;
    std::filesystem::path url;
    bool operator==(const Take&) const = default;
  };

  struct Environment {
    // Puts a result on the timeline; whether it was placed.
    std::function<QCoro::Task<bool>(std::filesystem::path file)> addToTimeline;
    // Opens the recording-recipe sheet for a recipe; empty: no recipes offered.
    std::function<void(RecordingRecipe)> openRecipe;
    // The flows home, the sheet's first page, made with the sheet's close and the
    // recipe opener; empty: a plain title with the Voiceover button.
    std::function<QWidget*(std::function<void()> close, std::function<void(RecordingRecipe)> openRecipe)> home;
    // Shows a file selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // Makes the voiceover page's model; empty: no Voiceover page.
    std::function<std::shared_ptr<VoiceoverModel>()> makeVoiceover;
    // Makes a new project narrated by a made voiceover; whether it was made. Empty:
    // no "Make a film".
    std::function<QCoro::Task<bool>(VoiceoverResult)> makeFilm;
    std::function<void()> openSettings;
    // Opens the GPU set-up sheet over `parent`; empty: the Voiceover page's GPU
    // actions open Settings.
    std::function<void(QWidget* parent)> showGPUSetup;
    // The key map's combinations of a command; empty: each page's own.
    std::function<QList<QKeySequence>(std::string_view command)> keys;
    // The generate center whose catalogue's flows open as forms; none: no forms.
    GenerateCenter* center = nullptr;
    // The project results are for; none in the Flows window.
    std::optional<std::filesystem::path> project;
    // What a form reaches beyond the center; the standard ones when empty.
    std::function<FlowFormModel::Services()> formServices;
    // The recordings offered to the person-swap screen.
    std::vector<Take> takes;
    // A form's drop slots' open panel; empty: the file dialog.
    std::function<std::vector<std::filesystem::path>(QWidget*, const std::vector<DropSlot::Kind>&, bool several)>
        chooseFiles;
    // Where the Remix page saves a copy of its result; empty: the save dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::filesystem::path& proposed,
                                                       const QString& filter)>
        chooseDestination;
    // What the Remix page's model reaches beyond the center; empty: the person's
    // settings and keyring with the real steps after a swap.
    std::function<RemixModel::Services()> remixServices;
  };

  enum class Page { home, flow, remix, voiceover };

  // A project's recording: its camera file, else its screen file (regular files only);
  // none without either.
  static std::optional<Take> recordingTake(const ProjectSummary& project);
  // The takes of the newest 12 projects, newest first; those without a recording give none.
  static std::vector<Take> recordingTakes(std::vector<ProjectSummary> projects);

  explicit GenerateSheet(Environment environment, QWidget* parent = nullptr);

  QWidget* home() const { return home_; }
  QPushButton* voiceoverButton() const { return voiceover_; }
  // The Voiceover page, made and shown; the home page again.
  VoiceoverView* openVoiceover();
  void showHome();
  // An item picked on the home: "voiceover", a person-swap flow ("remix-…") or a
  // flow of the catalogue.
  void open(const std::string& id);
  using QDialog::open;
  Page page() const { return page_; }
  FlowFormView* formView() const { return formView_; }
  FlowFormModel* formModel() const { return formModel_.get(); }
  VoiceoverView* voiceoverView() const { return voiceoverView_; }
  const std::shared_ptr<VoiceoverModel>& voiceoverModel() const { return voiceoverModel_; }
  // The Remix page, made and shown (none without a center).
  RemixView* openRemix(const std::string& id = std::string(flow_ids::remixWan));
  RemixView* remixView() const { return remixView_; }
  RemixModel* remixModel() const { return remixModel_.get(); }

 private:
  Environment environment_;
  QPushButton* voiceover_ = nullptr;
  QWidget* home_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* homePage_ = nullptr;
  VoiceoverView* voiceoverView_ = nullptr;
  std::shared_ptr<VoiceoverModel> voiceoverModel_;
  Page page_ = Page::home;
  FlowFormView* formView_ = nullptr;
  std::unique_ptr<FlowFormModel> formModel_;
  RemixView* remixView_ = nullptr;
  std::unique_ptr<RemixModel> remixModel_;
  SecretStore* remixSecrets_ = nullptr;
  void leavePage();
  void showPage(QWidget* page);
};

}  // namespace brevanto
