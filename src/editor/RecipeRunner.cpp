/*
 * Runs one recipe at a time and turns its progress into a state that others display. run() starts
 * a job on the board, sets Running and launches the perform() coroutine; the steps call back into
 * stepStarted(), and finish() turns their outcome into a Done. The job and the state are updated
 * side by side. After Done a scheduled callback returns the state to idle, unless dismiss() or a
 * new run comes first; both raise hideTimer_, which makes the older callback void.
 */
#include "editor/RecipeRunner.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "foundation/Json.h"

namespace brevanto {

QString recipeStepLabel(std::string_view tool) {
  static constexpr std::pair<std::string_view, const char*> kLabels[] = {
      {"clean_up", "Cleaning up"},
      {"keep_last_takes", "Keeping last takes"},
      {"set_captions", "Captions"},
      {"set_project_style", "Look"},
      {"auto_zoom", "Zooms"},
      {"write_metadata", "Title and chapters"},
      {"translate_subtitles", "Translating"},
      {"export_project", "Exporting"},
      {"apply_edit", "Editing"},
      {"cut_words", "Editing"},
      {"restore_words", "Editing"},
      {"set_audio_lead", "Smoothing cuts"},
      {"punch_ins", "Punch-ins"},
      {"set_grade", "Colour"},
      {"set_layout", "Layout"},
      {"auto_sfx", "Sound effects"},
      {"voice_cleanup", "Cleaning your voice"},
      {"timeline_check", "Checking the edit"},
  };
  for (const auto& [name, label] : kLabels)
    if (name == tool) return QString::fromUtf8(label);
  // A tool without a label shows under its own name.
  return QString::fromUtf8(tool.data(), qsizetype(tool.size()));
}

namespace RecipeHUDText {

QString stepLine(const RecipeRunner::Running& running) {
  // Step 2 of 5 with the tool set_captions gives "2 of 5 · Captions".
  return QStringLiteral("%1 of %2 \u00b7 %3")
      .arg(running.step)
      .arg(running.count)
      .arg(recipeStepLabel(running.tool.toStdString()));
}

}  // namespace RecipeHUDText

namespace {

// The first `count` Unicode scalars of a text (a broken sequence counts as one).
QString firstScalars(const std::string& text, int count) {
  // Counting in UCS-4 keeps a character outside the basic plane whole, where cutting the UTF-16
  // text could split its surrogate pair.
  const QList<uint> scalars = QString::fromStdString(text).toUcs4();
  if (scalars.size() <= count) return QString::fromStdString(text);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), count);
}

// The file an export step's answer names, when it is a JSON object with a text
// under "file".
std::optional<std::filesystem::path> exportedFile(const std::string& answer) {
  // An answer that is not JSON only means that no file is known; the export still counts as the
  // step reported it.
  try {
    const Json parsed = parseJson(answer);
    if (!parsed.is_object()) return std::nullopt;
    const auto file = parsed.find("file");
    if (file == parsed.end() || !file->is_string()) return std::nullopt;
    return std::filesystem::path(file->get<std::string>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RecipeRunner::RecipeRunner(Scheduler scheduler, QObject* parent) : QObject(parent), scheduler_(std::move(scheduler)) {
  if (!scheduler_)
    scheduler_ = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
      // The context object ties the timer to its life: if it is destroyed first, the callback does
      // not run.
      QTimer::singleShot(delay, context, std::move(run));
    };
}

void RecipeRunner::setState(State state) {
  // An equal state emits nothing, so listeners hear only real changes.
  if (state == state_) return;
  state_ = std::move(state);
  emit stateChanged();
}

void RecipeRunner::run(const QString& name, std::vector<std::string> stepTools, Steps steps, HandOff handOff,
                       std::string key) {
  // A run asked for during another is dropped, not queued, and its handOff is never called.
  if (isRunning()) return;
  // Voids the hide callback of the last result, which would otherwise clear the new run's state.
  ++hideTimer_;
  hidePending_ = false;
  stepTools_ = std::move(stepTools);
  const QString first = stepTools_.empty() ? QString() : QString::fromStdString(stepTools_.front());
  const Running running{name, 1, int(stepTools_.size()), first};
  job_ = (board_ ? *board_ : JobBoard::shared())
             .start(std::string(kJobKind), name.toStdString(), std::move(key),
                    RecipeHUDText::stepLine(running).toStdString());
  // Without step tools there is no count to measure against, so the fraction is left unset.
  if (running.count > 0) job_.setFraction(0.0);
  // This must come before perform(), which reads the name from state_ as a Running and starts at
  // once, before its first wait.
  setState(running);
  perform(std::move(steps), std::move(handOff));
}

void RecipeRunner::run(const RecipeEntry& recipe, const std::filesystem::path& project, HandOff handOff) {
  Steps steps;
  // An entry without a run function leaves steps empty; perform() then skips them and goes on with
  // an empty outcome. The project path is captured by value because the steps may outlive this
  // call.
  if (recipe.run)
    steps = [run = recipe.run, project](std::function<void(int)> stepStarted, std::stop_token stop) {
      return run(project, std::move(stepStarted), std::move(stop));
    };
  run(QString::fromStdString(recipe.name), recipe.stepTools, std::move(steps), std::move(handOff), project.string());
}

QCoro::Task<> RecipeRunner::perform(Steps steps, HandOff handOff) {
  // The runner can be destroyed while the coroutine waits, so after the wait self is checked
  // before a member is touched.
  QPointer<RecipeRunner> self(this);
  const QString name = std::get<Running>(state_).name;
  const auto reported = [self](int index) {
    if (self) self->stepStarted(index);
  };
  RecipeStepsOutcome outcome;
  std::optional<std::string> thrown;
  try {
    if (steps) outcome = co_await steps(reported, job_.stopToken());
  } catch (const std::exception& error) {
    thrown = error.what();
  } catch (...) {
    thrown = "Something went wrong.";
  }
  // The window went while the steps ran: there is nothing left to show (its job
  // ended with the runner).
  if (!self) co_return;
  // Steps that broke off count as a failure of the step under way, so the capsule
  // never stays on a run that ended and the menu opens again.
  if (thrown) {
    const auto* running = std::get_if<Running>(&state_);
    outcome.steps.push_back({running ? running->tool.toStdString() : std::string(), false, *thrown});
    // A run that broke off hands nothing to the assistant.
    outcome.prompts.clear();
  }
  Done done = finish(name, outcome, bool(handOff));
  if (outcome.stopped) {
    job_.cancelled(done.message.toStdString());
  } else if (done.ok) {
    job_.succeed({{"message", done.message.toStdString()}, {"file", done.file ? Json(done.file->string()) : Json()}});
  } else {
    job_.fail(done.message.toStdString());
  }
  // Both flags are worked out before done is moved into the state.
  const bool handsOff = handOff && done.ok && !outcome.prompts.empty();
  const bool long_ = !done.ok || done.file.has_value();
  stepTools_.clear();
  setState(std::move(done));
  const unsigned timer = ++hideTimer_;
  hidePending_ = true;
  scheduler_(long_ ? kLongStay : kShortStay, this, [self, timer] {
    // Each ending takes its own number. If a run ends with 7 and another starts, hideTimer_ is 8
    // and the callback holding 7 does nothing.
    if (!self || self->hideTimer_ != timer || !self->hidePending_) return;
    self->hidePending_ = false;
    self->setState(std::monostate{});
  });
  // Comes last, when the job is closed and the result is on show.
  if (handsOff) handOff(QString::fromStdString(outcome.handOffText));
}

RecipeRunner::Done RecipeRunner::finish(const QString& name, const RecipeStepsOutcome& outcome, bool canHandOff) {
  Done done;
  done.name = name;
  if (outcome.stopped) {
    // What the steps before the stop did stays; nothing goes on to the assistant.
    done.ok = false;
    done.message = QString::fromUtf8(kStoppedSentence.data(), qsizetype(kStoppedSentence.size()));
    return done;
  }
  // Searching from the end finds the last export that worked: after a.mp4 and then b.mp4 the file
  // is b.mp4. It is set even if another step failed, so the file can still be shown.
  for (auto step = outcome.steps.rbegin(); step != outcome.steps.rend(); ++step)
    if (step->tool == "export_project" && step->ok) {
      done.file = exportedFile(step->text);
      break;
    }
  // Only the first failure is told, with its text cut to kMessageScalars.
  const auto failed =
      std::find_if(outcome.steps.begin(), outcome.steps.end(), [](const RecipeStepOutcome& step) { return !step.ok; });
  if (failed != outcome.steps.end()) {
    done.ok = false;
    done.message =
        recipeStepLabel(failed->tool) + QStringLiteral(" didn't work: ") + firstScalars(failed->text, kMessageScalars);
  } else if (!outcome.prompts.empty() && canHandOff) {
    done.message = outcome.steps.empty() ? QStringLiteral("Handed to the Assistant.")
                                         : QStringLiteral("Done; the Assistant is doing the rest.");
  } else {
    done.message = QStringLiteral("Done. Ctrl+Z undoes it.");
  }
  return done;
}

void RecipeRunner::stepStarted(int index) {
  auto* running = std::get_if<Running>(&state_);
  // A report that arrives after the run has ended, or with a negative index, is ignored.
  if (!running || index < 0) return;
  Running next = *running;
  next.step = index + 1;
  next.tool =
      std::size_t(index) < stepTools_.size() ? QString::fromStdString(stepTools_[std::size_t(index)]) : QString();
  // The index counts from 0 and the line from 1, so the fraction covers the steps already behind:
  // index 2 of 5 reads "3 of 5" at 0.4.
  job_.report(RecipeHUDText::stepLine(next).toStdString(),
              next.count > 0 ? std::optional<double>(double(index) / next.count) : std::nullopt);
  setState(std::move(next));
}

void RecipeRunner::dismiss() {
  // Only a finished result can be dismissed; a run under way stays on show.
  if (!std::holds_alternative<Done>(state_)) return;
  ++hideTimer_;
  hidePending_ = false;
  setState(std::monostate{});
}

}  // namespace brevanto
