#pragma once
// Thread: main. What the recording-recipe sheet shows and runs: the recipes
// suggested for the recording, the one picked, the planning options, the plan the
// kitchen prepared for them, whether a preparation is under way, the last error and
// the licence box. A change of the recipe or of an option that shapes the plan
// prepares it again (held back 350 ms while a plan is shown); a plan that no longer
// matches the choices when it arrives is dropped.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include "generate/RecipeKitchen.h"
#include "model/recipes/RecipeSuggestion.h"

namespace brevanto {

class RecipeSheetModel : public QObject {
  Q_OBJECT
 public:
  // A failure's `error` is a sentence for the person.
  using Prepare = std::function<QCoro::Task<RecipePreparation>(RecordingRecipe, RecipePlanner::Options)>;
  using Run = std::function<void(const PreparedRecipe&, bool acceptLicence)>;

  static constexpr int kPauseMs = 350;

  // The options a sheet starts with, whatever the recipe.
  static RecipePlanner::Options defaultOptions();

  RecipeSheetModel(std::vector<RecipeSuggestion> suggestions, RecordingRecipe selected, Prepare prepare, Run run,
                   QObject* parent = nullptr);

  const std::vector<RecipeSuggestion>& suggestions() const { return suggestions_; }
  RecordingRecipe selected() const { return selected_; }
  void setSelected(RecordingRecipe recipe);
  const RecipePlanner::Options& options() const { return options_; }
  void setOptions(RecipePlanner::Options options);
  const std::optional<PreparedRecipe>& prepared() const { return prepared_; }
  // Counts the plans accepted (and cleared), so that views know when to draw anew.
  int preparedVersion() const { return preparedVersion_; }
  bool preparing() const { return preparing_; }
  const std::optional<std::string>& error() const { return error_; }
  void setError(std::optional<std::string> error);
  bool acceptLicence() const { return acceptLicence_; }
  void setAcceptLicence(bool accept);
  double playheadSourceMs() const { return playheadSourceMs_; }
  void setPlayhead(double sourceMs);

  // The recipe and the options that shape a plan, nine parts joined by "|", for
  // reading; plans are matched to the choices by value (currentKey), since free
  // text may hold "|".
  std::string key() const;
  struct Key {
    RecordingRecipe recipe = RecordingRecipe::deviceMockup;
    RecipePlanner::Options options;
    bool operator==(const Key&) const = default;
  };
  Key currentKey() const { return {selected_, options_}; }
  bool preparedIsCurrent() const;
  // A prepared plan for the picked recipe.
  bool preparedForSelected() const { return prepared_ && prepared_->recipe == selected_; }

  // While the sheet is shown: prepares now and again whenever the key changes,
  // unless `kitchenIdle` says a run is going on or its outcome is shown.
  void startPreparing(std::function<bool()> kitchenIdle);
  void stopPreparing();
  // One preparation of the picked recipe with the current options.
  QCoro::Task<> refresh();
  // Hands the prepared plan to the kitchen while it still matches the choices.
  void runPrepared();

 signals:
  void changed();

 private:
  void keyMayHaveChanged();
  void restartTask();

  std::vector<RecipeSuggestion> suggestions_;
  RecordingRecipe selected_;
  RecipePlanner::Options options_ = defaultOptions();
  std::optional<PreparedRecipe> prepared_;
  std::optional<Key> preparedKey_;
  int preparedVersion_ = 0;
  bool preparing_ = false;
  std::optional<std::string> error_;
  bool acceptLicence_ = false;
  double playheadSourceMs_ = 0;
  Prepare prepare_;
  Run run_;

  std::function<bool()> kitchenIdle_;
  bool active_ = false;
  Key taskKey_;
  int generation_ = 0;  // of the preparation task; a newer one cancels the older
  QTimer pause_;
};

}  // namespace brevanto
