#pragma once
// Thread: main. The application's one running recording recipe: where it stands,
// which recipe and project it is, and the task that runs it; and a recipe prepared
// for one project (its plan, estimate, licences and what blocks it), a plain value
// held by whoever asked for it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "model/recipes/RecipeMoments.h"
#include "model/recipes/RecipePlan.h"

namespace brevanto {

struct PreparedRecipe {
  struct Licence {
    std::string flow;  // the flow's title
    std::string name;
    std::string note;  // empty when the flow has none
    bool operator==(const Licence&) const = default;
  };
  struct Canvas {
    double width = 0, height = 0;
    bool operator==(const Canvas&) const = default;
  };

  RecordingRecipe recipe = RecordingRecipe::hookIntro;
  RecipePlan plan;
  std::filesystem::path project;
  double durationMs = 0;  // the source duration of the edit's timeline
  double estimateSeconds = 0;
  double estimateDollars = 0;
  std::vector<Licence> licences;  // opt-in licences not accepted yet
  std::vector<std::string> blocked;
  std::map<int, RecipeMoments::Face> faces;  // by speaker index
  std::vector<std::string> speakerNames;
  double cameraAspect = 16.0 / 9.0;
  Canvas canvas;
  RecipePlanner::Options options;  // as planned
  std::string caller = "assistant";
  std::map<std::string, std::string> flowTitles;  // flow id to title

  bool operator==(const PreparedRecipe&) const = default;
};

// What a preparation gives: the prepared recipe, or the sentence saying why not.
struct RecipePreparation {
  std::optional<PreparedRecipe> prepared;
  std::string error;
};

class RecipeKitchen : public QObject {
  Q_OBJECT
 public:
  struct Phase {
    enum class Kind { running, done, failed, idle, placing };
    Kind kind = Kind::idle;
    int step = 0, of = 0;                  // running: job `step` (from 1; 0 before the first) of `of`
    std::string title;                     // running: the job's
    std::vector<std::string> placed;       // done
    std::vector<std::string> failedLines;  // done: what failed or was skipped
    std::string message;                   // failed

    static Phase running(int step, int of, std::string title) {
      Phase p;
      p.kind = Kind::running;
      p.step = step;
      p.of = of;
      p.title = std::move(title);
      return p;
    }
    static Phase done(std::vector<std::string> placed, std::vector<std::string> failed) {
      Phase p;
      p.kind = Kind::done;
      p.placed = std::move(placed);
      p.failedLines = std::move(failed);
      return p;
    }
    static Phase failed(std::string message) {
      Phase p;
      p.kind = Kind::failed;
      p.message = std::move(message);
      return p;
    }
    static Phase idle() { return {}; }
    static Phase placing() {
      Phase p;
      p.kind = Kind::placing;
      return p;
    }
    bool busy() const { return kind == Kind::running || kind == Kind::placing; }
    bool operator==(const Phase&) const = default;
  };

  // What cancelling the running task reaches: the run checks it between steps.
  using Task = std::shared_ptr<std::atomic<bool>>;

  explicit RecipeKitchen(QObject* parent = nullptr);

  const Phase& phase() const { return phase_; }
  // Tells observers only of a change.
  void setPhase(Phase phase);
  const std::optional<RecordingRecipe>& recipe() const { return recipe_; }
  const std::optional<std::filesystem::path>& project() const { return project_; }
  const Task& task() const { return task_; }
  void setTask(Task task);
  // Cancels the running task, if there is one, and clears it.
  void cancelTask();

  // Starts the prepared recipe with `run` as its task, unless one is running or
  // placing: the recipe and project noted, the phase running(0, jobs, "Starting").
  // `run` is called at once with the kitchen and the task's cancel flag.
  using Run = std::function<void(RecipeKitchen&, const PreparedRecipe&, Task)>;
  void start(const PreparedRecipe& prepared, const Run& run);

 signals:
  void phaseChanged();
  void taskChanged();

 private:
  Phase phase_;
  std::optional<RecordingRecipe> recipe_;
  std::optional<std::filesystem::path> project_;
  Task task_;
};

}  // namespace brevanto
