/*
 * Moves one recipe run through its phases; a start while one is busy does nothing, and the setters
 * store a new value before they signal, so observers read the current state.
 */
#include "generate/RecipeKitchen.h"

namespace brevanto {

RecipeKitchen::RecipeKitchen(QObject* parent) : QObject(parent) {}

void RecipeKitchen::setPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void RecipeKitchen::setTask(Task task) {
  if (task == task_) return;
  task_ = std::move(task);
  emit taskChanged();
}

void RecipeKitchen::cancelTask() {
  // The run shares this flag, so it must be set before the pointer goes.
  if (task_) *task_ = true;
  setTask(nullptr);
}

void RecipeKitchen::start(const PreparedRecipe& prepared, const Run& run) {
  if (phase_.busy()) return;
  recipe_ = prepared.recipe;
  project_ = prepared.project;
  auto task = std::make_shared<std::atomic<bool>>(false);
  setTask(task);
  setPhase(Phase::running(0, int(prepared.plan.jobs.size()), "Starting"));
  if (run) run(*this, prepared, task);
}

}  // namespace brevanto
