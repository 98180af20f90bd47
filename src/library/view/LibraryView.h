#pragma once
// Thread: main. The Library window's content: a search field ("Search recordings")
// over the library's projects as a grid of cards, newest first (ProjectCards
// painted by ProjectCardDelegate), and, once a scan has found nothing at all, "No
// recordings yet" with a Record button that brings the main window forward. A
// click selects a card; a double-click or Return opens the selected project (also
// one the search hides), Delete moves it to the Trash at once, and a card's menu
// opens it, shows it in Files, starts Zure Vavar (after its confirmation) or moves
// it to the Trash, each only while its folder is there. The library rescans each
// time the window is shown. The cards grow from kStillWidth to fill the width in
// as many columns as fit.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "compactor/ProjectCompactor.h"
#include "library/LibraryModel.h"
#include "library/ProjectSummary.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QStackedWidget;

namespace brevanto {

class ProjectCards;
class ProjectCardDelegate;

// Opens a project's editor window (BrevantoApp::openProject).
using OpenProject = std::function<void(const std::filesystem::path& project)>;

// Opens the project in `folder` through `open` when the library reads one there (a
// folder inside a project names that project). Else tells why in a sentence over
// `front`'s window, rescans the library (a listed project may have gone) and
// returns false.
bool openIfProject(LibraryModel& library, const std::filesystem::path& folder, const OpenProject& open, QWidget* front);

class LibraryView : public QWidget {
  Q_OBJECT
 public:
  // What the view reaches of the program around it. Unset members do nothing (the
  // compactor's own plan and run stand in for unset ones).
  struct Environment {
    OpenProject open;
    std::function<void(const std::filesystem::path&)> showInFiles;
    std::function<void()> showMainWindow;
    // Why Zure Vavar may not start on the project now (a take recording, its
    // editor open), or nothing.
    std::function<std::optional<std::string>(const std::filesystem::path&)> makeSpaceRefusal;
    // Run on a worker; throws Error with a sentence.
    std::function<ProjectCompactor::Plan(const std::filesystem::path&)> plan;
    // Asked on this thread when the person confirms; the job it returns runs on a
    // worker and throws Error with a sentence.
    std::function<std::function<ProjectCompactor::Outcome()>(const std::filesystem::path&)> makeSpace;
  };

  static constexpr std::string_view kEmptyText = "No recordings yet";
  static constexpr std::string_view kEmptyDetailText = "Everything you record shows up here, from every drive.";
  static constexpr std::string_view kRecordText = "Record";
  static constexpr std::string_view kSearchPrompt = "Search recordings";
  static constexpr std::string_view kOpenRefusedTitle = "Can't Open Project";
  static constexpr std::string_view kOpenText = "Open";
  static constexpr std::string_view kShowInFilesText = LibraryModel::kShowInFilesText;
  static constexpr std::string_view kMakeSpaceText = "Zure Vavar…";
  static constexpr std::string_view kMakingSpaceText = "Making Space…";
  static constexpr std::string_view kMakeSpaceHelp =
      "Shrink the camera files to what your edits use, and lossless-compress raw audio";
  static constexpr std::string_view kTrashText = LibraryModel::kTrashText;
  static constexpr std::string_view kConfirmTitle = "Zure vavar in “{}”?";
  static constexpr std::string_view kConfirmButton = "Zure Vavar";
  static constexpr std::string_view kGaveBackText = "Gave back {}.";
  static constexpr std::string_view kLeftAsTheyWereText = " Left as they were: {}.";
  static constexpr int kStillWidth = 220;  // the narrowest
  static constexpr int kSpacing = 24;      // between cards

  LibraryView(LibraryModel& library, Environment environment, QWidget* parent = nullptr);
  LibraryView(LibraryModel& library, OpenProject open, QWidget* parent = nullptr);
  ~LibraryView() override;

  QListView* grid() const { return grid_; }
  QLineEdit* searchField() const { return search_; }
  // The empty state (its title is the label named "libraryEmpty").
  QWidget* emptyState() const { return emptyState_; }
  QLabel* emptyNote() const { return empty_; }
  ProjectCards& cards() const { return *cards_; }
  const std::optional<std::filesystem::path>& selection() const { return selection_; }
  void select(const std::filesystem::path& project);

  // Opens the project when its folder is there.
  void open(const std::filesystem::path& project);
  // A card's menu for the project, built now (what it offers is tested on disk).
  QMenu* menu(const ProjectSummary& project, QWidget* parent);
  // Zure Vavar: the refusal, or the plan and its confirmation; then the run.
  void askToMakeSpace(const ProjectSummary& project);
  void makeSpace();
  // The sentence a Zure Vavar run ends with.
  static std::string outcomeText(const ProjectCompactor::Outcome& outcome);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeSearch();
  void makeGrid();
  void makeEmptyState();
  void followGrid();
  std::optional<ProjectSummary> selectedProject() const;
  void trashSelected();
  void showCardsOrNote();
  void fitColumns();
  void showMessage(const std::string& text);

  LibraryModel& library_;
  Environment env_;
  ProjectCards* cards_ = nullptr;
  ProjectCardDelegate* delegate_ = nullptr;
  QLineEdit* search_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QListView* grid_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QLabel* empty_ = nullptr;
  std::optional<std::filesystem::path> selection_;  // kept over a rescan and a search
  std::optional<ProjectSummary> makingSpace_;       // waiting for its confirmation
  std::optional<ProjectCompactor::Plan> plan_;
};

}  // namespace brevanto
