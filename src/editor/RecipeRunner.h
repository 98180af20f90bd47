#pragma once
// Thread: main. The editor window's runner of saved recipes: runs one recipe's tool
// steps on the window's project, says which step is under way and how the run ended
// (what the recipe capsule at the top of the window shows), passes the recipe's
// assistant steps to the project's chat, and clears the finished capsule after a
// while. One runner per window; a second run is never queued behind the first.
// Each run is a job on the board (kind "recipe", keyed by the project's folder): the
// capsule's step line as its phase with the share of steps begun, then the run's
// message (and exported file) or its failure. A cancel there stops the run before its
// next step; what the steps did so far stays, one undo step.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "foundation/Jobs.h"

namespace brevanto {

// What one run of a recipe's steps gave: the tool steps in the order they ran, and
// the assistant's instructions (none once a step failed).
struct RecipeStepOutcome {
  std::string tool;
  bool ok = false;
  std::string text;
};
struct RecipeStepsOutcome {
  std::vector<RecipeStepOutcome> steps;
  std::vector<std::string> prompts;
  // The one message that hands `prompts` to the assistant.
  std::string handOffText;
  bool stopped = false;  // asked to stop, the steps after `steps` did not run
};

// A recipe as the editor offers and runs it: what the menu shows, the tools of its
// steps in order ("assistant" for an instruction to the assistant), and how its
// steps run on a project (one undo step in the project's open editor), telling
// each step's zero-based index before it runs and starting no step once `stop` is
// requested.
struct RecipeEntry {
  using Run = std::function<QCoro::Task<RecipeStepsOutcome>(
      std::filesystem::path project, std::function<void(int index)> stepStarted, std::stop_token stop)>;
  std::string id;
  std::string name;
  std::string summary;
  std::vector<std::string> stepTools;
  Run run;
};

// The short name of a tool step that the capsule and the failure message show; a
// tool without one shows its own name.
QString recipeStepLabel(std::string_view tool);

class RecipeRunner : public QObject {
  Q_OBJECT
 public:
  struct Running {
    QString name;
    int step = 1;  // from 1
    int count = 0;
    QString tool;
    bool operator==(const Running&) const = default;
  };
  struct Done {
    QString name;
    bool ok = true;
    QString message;
    std::optional<std::filesystem::path> file;  // what the run exported
    bool operator==(const Done&) const = default;
  };
  using State = std::variant<std::monostate, Running, Done>;

  // Runs `run` after `delay` unless `context` is gone first.
  using Scheduler = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> run)>;
  // Runs the tool steps in order, calling `stepStarted` with each one's zero-based
  // index before it runs; starts no step once `stop` is requested.
  using Steps =
      std::function<QCoro::Task<RecipeStepsOutcome>(std::function<void(int index)> stepStarted, std::stop_token stop)>;
  using HandOff = std::function<void(const QString& text)>;

  // How long a finished run stays on screen.
  static constexpr std::chrono::milliseconds kShortStay{3000};  // a plain success
  static constexpr std::chrono::milliseconds kLongStay{8000};   // a failure or an exported file
  static constexpr int kMessageScalars = 140;                   // of a failed step's answer

  static constexpr std::string_view kJobKind = "recipe";
  static constexpr std::string_view kStoppedSentence = "The recipe was stopped.";

  // Without a scheduler, a single-shot timer on the main thread.
  explicit RecipeRunner(Scheduler scheduler = {}, QObject* parent = nullptr);

  const State& state() const { return state_; }
  bool isRunning() const { return std::holds_alternative<Running>(state_); }

  // Starts a run of the recipe named `name` whose steps call `stepTools` in order
  // ("assistant" for an instruction); returns at once. Nothing while a run is under
  // way. Without `handOff` the assistant's steps are left out. `key` names the run's
  // job for look-ups (the project's folder).
  void run(const QString& name, std::vector<std::string> stepTools, Steps steps, HandOff handOff = {},
           std::string key = {});
  // Runs the recipe on the project.
  void run(const RecipeEntry& recipe, const std::filesystem::path& project, HandOff handOff = {});

  // The step with this zero-based index is about to run.
  void stepStarted(int index);
  // The finished capsule's close button: back to idle (a run under way stays).
  void dismiss();
  // Where runs are listed; null: the process's board.
  void setBoard(JobBoard* board) { board_ = board; }
  // The record of the latest run's job (an empty record before the first).
  Job job() const { return job_.record(); }

  // What a finished run says, from the steps and prompts it gave: the state it ends
  // in and whether the assistant is handed the rest.
  static Done finish(const QString& name, const RecipeStepsOutcome& outcome, bool canHandOff);

 signals:
  void stateChanged();

 private:
  QCoro::Task<> perform(Steps steps, HandOff handOff);
  void setState(State state);

  Scheduler scheduler_;
  State state_;
  std::vector<std::string> stepTools_;  // of the run under way
  // The pending hide timer is the one whose number matches; a newer run or a
  // dismissal moves the number on, so an old timer never clears a newer run.
  unsigned hideTimer_ = 0;
  bool hidePending_ = false;
  JobBoard* board_ = nullptr;
  JobHandle job_;  // the run under way's, or the last one's
};

// The capsule's lines.
namespace RecipeHUDText {
// "2 of 5 · Captions".
QString stepLine(const RecipeRunner::Running& running);
}  // namespace RecipeHUDText

}  // namespace brevanto
