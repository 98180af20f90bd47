#pragma once
// Thread: main. The recording-recipe sheet: the recipe cards suggested for the
// recording, the picked recipe's options and plan (what it makes, where it goes,
// what blocks it, the estimate), and once a run is going on, its progress and
// outcome in the application's recipe kitchen.

#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "editor/RecipeSheetModel.h"
#include "generatewindows/flows/RecipeCard.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace brevanto {

class RecordingRecipeSheet : public QDialog {
  Q_OBJECT
 public:
  enum class StepMark { waiting, working, finished, problem, symbol };

  struct Inputs {
    RecipeSheetModel* model = nullptr;  // owned by the caller for as long as the sheet shows
    RecipeKitchen* kitchen = nullptr;
    // The one line about the GPU work; none to show nothing.
    std::function<std::optional<QString>()> status;
    std::function<void()> stop;
    std::function<void()> close;
  };

  static constexpr const char* kSubtitle = "Generated shots made from this recording, placed where they belong";
  static constexpr const char* kReading = "Reading your recording\u2026";
  static constexpr const char* kKeepEditing = "You can keep editing; the GPU deletes itself when idle.";

  explicit RecordingRecipeSheet(Inputs inputs, QWidget* parent = nullptr);
  ~RecordingRecipeSheet() override;

  // The rules of the footer and the run view.
  static QString estimateText(const PreparedRecipe& prepared);
  static QString runTitle(const RecipeSheetModel& model);
  static bool runEnabled(const RecipeSheetModel& model);
  static StepMark mark(const RecipeKitchen::Phase& phase, std::size_t jobIndex);
  static QString recipeTitle(RecordingRecipe recipe);

  QPushButton* runButton() const { return run_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* statusLine() const { return status_; }
  QLabel* errorLine() const { return error_; }
  QAbstractButton* card(RecordingRecipe recipe) const;

 protected:
  void reject() override;

 private:
  void rebuild();
  void rebuildOptions();
  void refreshStatus();
  QWidget* planSection(const PreparedRecipe& prepared);
  QWidget* kitchenSection();

  Inputs inputs_;
  QPointer<RecipeSheetModel> guard_;  // the model may go before the sheet
  QVBoxLayout* cards_ = nullptr;
  QWidget* choice_ = nullptr;
  QWidget* kitchenView_ = nullptr;
  QVBoxLayout* kitchenColumn_ = nullptr;
  QWidget* optionsRow_ = nullptr;
  QVBoxLayout* choiceColumn_ = nullptr;
  QWidget* plan_ = nullptr;
  QWidget* reading_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* estimate_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* done_ = nullptr;
  std::optional<RecordingRecipe> optionsFor_;
  std::string planKey_;
  bool closing_ = false;
};

}  // namespace brevanto
