#pragma once
// Thread: main. The content of the "Setup Coach" window: on the left the setup
// recipes, the chosen one's placement diagram and steps; on the right the coach's
// state, a chip per camera to turn it on or off, a suggestion of a camera the
// recipe uses, a live tile per coached camera and the checks. It holds the coach
// as "window" while shown and lets every holder go when a take leaves idle; when
// the take is over and the window is still shown it holds the coach again.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "capture/checks/SetupChecks.h"
#include "capture/recorder/RecorderModel.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class CameraSystem;
class CameraTile;
class CoachModel;
class GalleryChip;
class PlacementDiagram;
class RecipeRow;

class CoachView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 760;
  static constexpr int kMinimumHeight = 520;
  static constexpr int kLeftWidth = 320;
  static constexpr int kRightMinimumWidth = 420;
  static constexpr int kPadding = 24;
  static constexpr int kDiagramHeight = 220;
  static constexpr const char* kOwner = "window";

  // The suggested camera: the first of the recorder's cameras not on in the coach
  // that the chosen recipe uses (a desk-view camera for a desk recipe, a phone for a
  // recipe that places one).
  static std::optional<DeviceOption> suggestedCamera(const CoachModel& coach, const RecorderModel& recorder,
                                                     CameraSystem& cameras);

  CoachView(CoachModel& coach, RecorderModel& recorder, CameraSystem& cameras, QWidget* parent = nullptr);
  explicit CoachView(AppModel& app, QWidget* parent = nullptr);
  ~CoachView() override;

  // What the window shows now, for tests and assistive technology.
  QString statusText() const;
  bool statusIsFix() const;
  std::vector<RecipeRow*> recipeRows() const { return rows_; }
  PlacementDiagram* diagram() const { return diagram_; }
  QStringList stepTexts() const;
  std::vector<GalleryChip*> chips() const;
  std::vector<CameraTile*> tiles() const;
  QStringList checkTitles() const;
  QAbstractButton* turnOnButton() const { return turnOn_; }
  bool showsSuggestion() const;
  bool showsNoCameraHint() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildLeft(QScrollArea* left);
  void buildRight(QWidget* right);
  void refreshRecipe();
  void refreshRecipeSelection();
  void refreshStatus();
  void refreshChips();
  void refreshSuggestion();
  void refreshTiles();
  void refreshChecks();
  void refreshLive();
  void phaseChanged();
  void startCoach();
  void stopCoach(bool all);

  CoachModel& coach_;
  RecorderModel& recorder_;
  CameraSystem& cameras_;
  bool shown_ = false;
  bool wasIdle_ = true;

  std::vector<RecipeRow*> rows_;
  QVBoxLayout* leftColumn_ = nullptr;
  QPointer<QWidget> detail_;
  PlacementDiagram* diagram_ = nullptr;
  std::string shownRecipe_;

  QWidget* dot_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* error_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  std::vector<std::pair<std::string, GalleryChip*>> chips_;
  QWidget* suggestion_ = nullptr;
  QLabel* suggestionText_ = nullptr;
  QAbstractButton* turnOn_ = nullptr;
  std::optional<std::string> suggested_;
  QHBoxLayout* tileRow_ = nullptr;
  QLabel* noCamera_ = nullptr;
  std::vector<std::pair<std::string, CameraTile*>> tiles_;
  QVBoxLayout* checkColumn_ = nullptr;
  std::vector<std::string> shownChecks_;
  std::vector<QWidget*> checkRows_;
  QStringList checkTitles_;
  bool fix_ = false;
};

}  // namespace brevanto
