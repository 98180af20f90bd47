/*
 * Keeps one prepared plan in step with the recipe and options picked. The setters of those two go
 * through keyMayHaveChanged to restartTask, which raises the generation number and starts refresh,
 * at once or after the pause. refresh awaits the prepare callback and takes its answer only if
 * generation and key are still those it began with. Changes start no preparation before
 * startPreparing or after stopPreparing.
 */
#include "editor/RecipeSheetModel.h"

#include <charconv>

#include <QPointer>

#include "foundation/Error.h"

namespace brevanto {

namespace {

// The shortest text that reads back as the same number, with a digit after the point.
std::string decimal(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // 3000 is written as "3000" and becomes "3000.0"; 1e+30 already has an exponent, and ".0" after
  // it would no longer read back as a number.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

RecipePlanner::Options RecipeSheetModel::defaultOptions() { return RecipePlanner::defaultOptions(); }

RecipeSheetModel::RecipeSheetModel(std::vector<RecipeSuggestion> suggestions, RecordingRecipe selected, Prepare prepare,
                                   Run run, QObject* parent)
    : QObject(parent),
      suggestions_(std::move(suggestions)),
      selected_(selected),
      prepare_(std::move(prepare)),
      run_(std::move(run)) {
  // Single shot, and stopped and started again by each restart, so a burst of changes ends in one
  // refresh.
  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  connect(&pause_, &QTimer::timeout, this, [this] { refresh(); });
}

void RecipeSheetModel::setSelected(RecordingRecipe recipe) {
  if (recipe == selected_) return;
  selected_ = recipe;
  emit changed();
  keyMayHaveChanged();
}

void RecipeSheetModel::setOptions(RecipePlanner::Options options) {
  if (options == options_) return;
  options_ = std::move(options);
  emit changed();
  keyMayHaveChanged();
}

void RecipeSheetModel::setError(std::optional<std::string> error) {
  if (error == error_) return;
  error_ = std::move(error);
  emit changed();
}

// Neither the licence box nor the playhead is part of the key, so changing them redraws the sheet
// but prepares nothing.
void RecipeSheetModel::setAcceptLicence(bool accept) {
  if (accept == acceptLicence_) return;
  acceptLicence_ = accept;
  emit changed();
}

void RecipeSheetModel::setPlayhead(double sourceMs) {
  if (sourceMs == playheadSourceMs_) return;
  playheadSourceMs_ = sourceMs;
  emit changed();
}

std::string RecipeSheetModel::key() const {
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  return std::string(RecordingRecipes::rawValue(selected_)) + "|" + options_.device + "|" + options_.place + "|" +
         flag(options_.mockupAll) + "|" + options_.product + "|" +
         (options_.revealMs ? decimal(*options_.revealMs) : std::string("-1.0")) + "|" + flag(options_.withSound) +
         "|" + std::to_string(options_.topics) + "|" + options_.about.value_or("");
}

// Compares by value: picking another recipe and then the first one again within the pause makes
// the old plan current until refresh sets preparing_.
bool RecipeSheetModel::preparedIsCurrent() const {
  return prepared_ && preparedKey_ && *preparedKey_ == currentKey() && !preparing_;
}

void RecipeSheetModel::startPreparing(std::function<bool()> kitchenIdle) {
  kitchenIdle_ = std::move(kitchenIdle);
  active_ = true;
  restartTask();
}

// The raised generation makes a refresh still waiting drop its answer; a plan already accepted
// stays.
void RecipeSheetModel::stopPreparing() {
  active_ = false;
  ++generation_;
  pause_.stop();
}

void RecipeSheetModel::keyMayHaveChanged() {
  if (active_ && !(currentKey() == taskKey_)) restartTask();
}

// The key is noted before the idle check, so a busy kitchen uses it up: the same key starts again
// only through startPreparing or a direct refresh.
void RecipeSheetModel::restartTask() {
  taskKey_ = currentKey();
  ++generation_;
  pause_.stop();
  if (kitchenIdle_ && !kitchenIdle_()) return;
  // The first preparation, and the one after a failure, start at once.
  if (prepared_)
    pause_.start();
  else
    refresh();
}

QCoro::Task<> RecipeSheetModel::refresh() {
  const Key noted = currentKey();
  const int generation = generation_;
  preparing_ = true;
  error_.reset();
  emit changed();
  if (!prepare_) co_return;
  // The model may be destroyed during the wait. This guard lives in the coroutine, not in the
  // model, and has to be tested before any member is read.
  QPointer<RecipeSheetModel> self(this);
  const RecordingRecipe recipe = selected_;
  RecipePreparation outcome = co_await prepare_(recipe, options_);
  if (!self || generation != generation_ || !(currentKey() == noted)) co_return;
  if (!outcome.prepared) {
    // With no plan left, the next restart skips the pause.
    prepared_.reset();
    preparedKey_.reset();
    ++preparedVersion_;
    error_ = outcome.error;
    preparing_ = false;
    emit changed();
    co_return;
  }
  PreparedRecipe& plan = *outcome.prepared;
  if (plan.recipe != selected_) co_return;
  // Read before the plan is moved, and stored before preparedKey_ is taken, so the accepted plan
  // counts as current. A time already given is never overwritten, which also ends the repeat: the
  // second pass finds revealMs set and leaves the key alone.
  if (selected_ == RecordingRecipe::unboxingPolish && !options_.revealMs) options_.revealMs = plan.options.revealMs;
  prepared_ = std::move(plan);
  ++preparedVersion_;
  preparedKey_ = currentKey();
  preparing_ = false;
  emit changed();
  // A reveal time the planner chose is a new key: prepared once more with it given.
  keyMayHaveChanged();
}

// A standard exception from the run becomes the sheet's error, and the plan is kept.
void RecipeSheetModel::runPrepared() {
  if (!prepared_ || !preparedIsCurrent() || !run_) return;
  try {
    run_(*prepared_, acceptLicence_);
  } catch (const std::exception& e) {
    setError(std::string(e.what()));
  }
}

}  // namespace brevanto
