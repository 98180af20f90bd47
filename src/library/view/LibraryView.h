#pragma once
// Thread: main. The Library window's content: the library's projects as a grid of
// cards, newest first (ProjectCards painted by ProjectCardDelegate), and "No
// recordings yet" while it lists none. A double-click or Return on a card opens its
// project; the library rescans each time the window is shown, and the card that was
// selected stays selected across a rescan. The cards grow from kStillWidth to fill
// the width in as many columns as fit.

#include <filesystem>
#include <functional>
#include <string_view>

#include <QWidget>

class QLabel;
class QListView;

namespace brevanto {

class LibraryModel;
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
  static constexpr std::string_view kEmptyText = "No recordings yet";
  static constexpr std::string_view kOpenRefusedTitle = "Can't Open Project";
  static constexpr int kStillWidth = 196;  // the narrowest
  static constexpr int kSpacing = 12;      // between cards

  LibraryView(LibraryModel& library, OpenProject open, QWidget* parent = nullptr);
  ~LibraryView() override;

  QListView* grid() const { return grid_; }
  QLabel* emptyNote() const { return empty_; }
  ProjectCards& cards() const { return *cards_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openRow(int row);
  void showCardsOrNote();
  void fitColumns();

  LibraryModel& library_;
  OpenProject open_;
  ProjectCards* cards_ = nullptr;
  ProjectCardDelegate* delegate_ = nullptr;
  QListView* grid_ = nullptr;
  QLabel* empty_ = nullptr;
  std::filesystem::path selected_;  // kept over a rescan
};

}  // namespace brevanto
