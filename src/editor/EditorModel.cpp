/*
 * Ties an open project's session, which holds the edit and the transcript, to the player that
 * shows it. A changed edit leads to a build on a worker, which works on copies; its result is
 * queued back to this object's thread, where land gives it to the player and restores the
 * playhead. The search for retakes takes the same route. Generation counters decide whether a
 * result is still wanted, since a newer request may be made while an older one runs. The
 * destructor waits for the workers, because their tasks use this object.
 */
#include "editor/EditorModel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <QUndoStack>

#include "editor/EditorEnvironment.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/EditorLog.h"
#include "memory/MemoryStore.h"
#include "model/analysis/Cleanup.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CaptureEvent.h"
#include "model/project/CursorTrack.h"

namespace brevanto {

namespace {

// The working functions for a model made without an environment; the constructor also draws on
// them for whichever functions a given environment leaves empty.
EditorModel::Environment defaultEnvironment() {
  EditorModel::Environment environment;
  environment.build = [](const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                         std::stop_token stop) {
    BuildOptions options;
    // Passes the model's stop request on to the builder, so that a replaced build can end early.
    options.stop = std::move(stop);
    // The preview draws its first frame as soon as the build is in.
    options.drawCanvas = true;
    return buildComposition(bundle, manifest, document, options);
  };
  environment.findRetakes = [](const Script& script, std::vector<Word> words, std::vector<double> markers) {
    return brevanto::findRetakes(script, words, markers);
  };
  return environment;
}

std::string describe(const std::exception& e) { return printable(e.what()); }

}  // namespace

EditorModel::EditorModel(ProjectBundle project, QObject* parent)
    : EditorModel(std::move(project), defaultEnvironment(), parent) {}

// The session is made from the member project_, since the parameter has already been moved from.
EditorModel::EditorModel(ProjectBundle project, Environment environment, QObject* parent)
    : QObject(parent),
      project_(std::move(project)),
      environment_(std::make_unique<Environment>(std::move(environment))),
      session_(std::make_unique<ProjectSession>(project_)) {
  const Environment defaults = defaultEnvironment();
  // A caller may replace just one function; each one left empty gets its default here, so later
  // calls need no test.
  if (!environment_->build) environment_->build = defaults.build;
  if (!environment_->findRetakes) environment_->findRetakes = defaults.findRetakes;
  player_ = std::make_unique<Player>(environment_->player);
  // Starting a running single-shot timer begins its wait anew, so a burst of edits leads to one
  // build after the last of them.
  rebuildTimer_.setSingleShot(true);
  rebuildTimer_.setInterval(kRebuildDelayMs);
  rebuildTimer_.setTimerType(Qt::PreciseTimer);
  connect(&rebuildTimer_, &QTimer::timeout, this, &EditorModel::rebuild);
  // The session's signals are the model's; what changes the edit's picture rebuilds it.
  ProjectSession* session = session_.get();
  connect(session, &ProjectSession::manifestChanged, this, &EditorModel::manifestChanged);
  // The flag is set by load and used up by the first change of the document. Later changes of the
  // edit are built by way of editChanged below.
  connect(session, &ProjectSession::documentChanged, this, [this] {
    // Opening, the build starts as soon as the edit is read: the transcript is read
    // and the views take the edit while it runs.
    if (std::exchange(buildOnOpen_, false)) rebuild();
    emit documentChanged();
  });
  connect(session, &ProjectSession::transcriptChanged, this, &EditorModel::transcriptChanged);
  // Slots run in the order they were connected: listeners hear of the new transcript before the
  // search for retakes starts.
  connect(session, &ProjectSession::transcriptChanged, this, &EditorModel::refreshRetakes);
  connect(session, &ProjectSession::lastSkippedChanged, this, &EditorModel::lastSkippedChanged);
  connect(session, &ProjectSession::saveFailed, this, &EditorModel::saveFailed);
  connect(session, &ProjectSession::saveStateChanged, this, &EditorModel::saveStateChanged);
  connect(session, &ProjectSession::editChanged, this, &EditorModel::scheduleRebuild);
  connect(session, &ProjectSession::mediaFilesChanged, this, &EditorModel::scheduleRebuild);
  // A stepped transcript calls for a new build only while the edit has captions.
  connect(session, &ProjectSession::transcriptStepped, this, [this] {
    if (document() && document()->captions) scheduleRebuild();
  });
}

EditorModel::~EditorModel() {
  // Results of work still running are posted to this object and dropped with it; a
  // build writing a reversed copy stops instead of holding the close up.
  rebuildStop_.request_stop();
  // The tasks reach environment_ through `this`, so they must be finished before the members are
  // destroyed. The stop request above keeps this wait short for a build that heeds it.
  workers_.waitForDone();
  player_.reset();
}

// The store is not owned and has to outlive its use here. It may be null: cleanupOptions then
// keeps no extra words.
void EditorModel::setMemory(MemoryStore* memory) {
  memory_ = memory;
  session_->setMemory(memory);
}

std::string EditorModel::name() const {
  // A path with a slash at its end has no file name, so the parent is taken: /films/Take.x/
  // becomes /films/Take.x, and the stem is "Take".
  const auto folder = project_.url.has_filename() ? project_.url : project_.url.parent_path();
  return folder.stem().string();
}

// ---- opening and closing ------------------------------------------------------------

void EditorModel::load() {
  const auto& folder = project_.url;
  // Must be set before open, which can emit documentChanged while it runs; the slot then starts
  // the build.
  buildOnOpen_ = true;
  const ProjectSession::Opened opened = session_->open([this](const Manifest& manifest, EditDocument& document) {
    document.timeline.zooms = loadCursorZooms(manifest, document);
  });
  // Reads and clears the flag in one go. If it is still set, no document change came during open,
  // and load has to start the build itself further down.
  const bool building = !std::exchange(buildOnOpen_, false);
  if (opened.error) {
    setLoadError(*opened.error);
    // A project that is being moved shows its error but is not logged.
    if (!opened.beingMoved) logEditorError(fmt::format("Opening {} failed: {}", printable(name()), *opened.error));
    return;
  }
  if (isNew_ != opened.fresh) {
    isNew_ = opened.fresh;
    emit isNewChanged();
  }

  std::optional<Script> script;
  // The script is optional: if it cannot be read or parsed, the model has none, and refreshRetakes
  // then finds nothing to search.
  try {
    script = Script::parse(readFile(folder / ProjectBundle::scriptFile));
  } catch (const std::exception&) {
  }
  if (script != script_) {
    script_ = std::move(script);
    emit scriptChanged();
  }
  // Follows the script, because the search for retakes that runs once the markers are in needs it.
  readMarkers();
  if (!building) rebuild();
  startObservingPlayer();
}

void EditorModel::readMarkers() {
  // The markers are read from the whole event log (megabytes for an hour's take)
  // on a worker; the retakes are searched once they are in.
  workers_.start([this, folder = project_.url] {
    // Runs on the worker and touches no member; the result is stored only in the queued call
    // below, on the object's own thread.
    std::vector<double> markers = readRecordingMarkers(folder);
    QMetaObject::invokeMethod(
        this,
        [this, markers = std::move(markers)]() mutable {
          if (markers != markersMs_) {
            markersMs_ = std::move(markers);
            emit markersChanged();
          }
          // Called even when the markers are the same, because the script may have changed with
          // this load.
          refreshRetakes();
        },
        Qt::QueuedConnection);
  });
}

void EditorModel::close() {
  player_->pause();
  if (observing_) {
    // Ends time and play state updates from the player. With the flag cleared, a later load can
    // connect them again.
    disconnect(player_.get(), nullptr, this, nullptr);
    observing_ = false;
  }
  session_->close();
}

// Uses the clicks of the last plan if there is one and otherwise reads the event file. A file that
// cannot be read gives no clicks, not an error. The planner is given the length multiplied by
// 1000, so 12.5 is passed as 12500.
std::vector<Timeline::Zoom> EditorModel::loadCursorZooms(const Manifest& manifest, const EditDocument& document) const {
  std::vector<CursorTrack::Click> clicks;
  if (plan_) {
    clicks = plan_->cursor.clicks;
  } else {
    try {
      clicks = CursorTrack::load(project_.url / ProjectBundle::eventsFile, document.cursor.smoothing).clicks;
    } catch (const std::exception&) {
    }
  }
  return planAutoZooms(std::move(clicks), {}, static_cast<double>(manifest.screenSize.width),
                       static_cast<double>(manifest.screenSize.height), manifest.duration * 1000);
}

// ---- state --------------------------------------------------------------------------

void EditorModel::setDocument(std::optional<EditDocument> document) { session_->setDocument(std::move(document)); }

void EditorModel::setTranscript(std::optional<Transcript> transcript) {
  session_->setTranscript(std::move(transcript));
}

// Reaching `done` reads the transcript from the project's file, so the file must be in place
// before that status is set. Setting the same status again does not read it a second time.
void EditorModel::setTranscriptionStatus(std::optional<TranscriptionStatus> status) {
  if (status == transcriptionStatus_) return;
  transcriptionStatus_ = std::move(status);
  // The transcript first: views that follow the status then find it in place.
  if (transcriptionStatus_ && transcriptionStatus_->kind == TranscriptionStatus::Kind::done)
    setTranscript(EditDocument::transcript(ProjectBundle::transcriptFile, project_.url));
  emit transcriptionStatusChanged();
}

void EditorModel::setSelectionRequest(std::optional<std::string> id) {
  if (id == selectionRequest_) return;
  selectionRequest_ = std::move(id);
  emit selectionRequestChanged();
}

// Without a document the length is 0, which makes seek go to 0 whatever it is asked for.
double EditorModel::durationMs() const { return document() ? document()->timeline.durationMs() : 0; }

// Announces a message only when it differs from the last, so the same failure repeated is
// signalled once.
void EditorModel::setLoadError(std::string message) {
  if (loadError_ == message) return;
  loadError_ = std::move(message);
  emit loadErrorChanged();
}

// Written both by seek and by the player's ticks; a tick that repeats the time seek has just set
// emits nothing.
void EditorModel::setCurrentTime(double ms) {
  if (ms == currentTimeMs_) return;
  currentTimeMs_ = ms;
  emit currentTimeChanged(ms);
}

// Follows the player's rate alone. Starting and pausing do not set it directly, so it changes when
// the player reports.
void EditorModel::setPlaying(bool playing) {
  if (playing == isPlaying_) return;
  isPlaying_ = playing;
  emit isPlayingChanged(playing);
}

void EditorModel::refreshRetakes() {
  // Counted up before the early return as well: a search still running is then dropped when the
  // script or the transcript has gone.
  const std::uint64_t generation = ++retakeGeneration_;
  if (!script_ || !transcript()) {
    if (!retakes_.empty()) {
      retakes_.clear();
      emit retakesChanged();
    }
    return;
  }
  // Script, words and markers are copied into the task, so the members may change while it
  // searches.
  workers_.start([this, generation, script = *script_, words = transcript()->words, markers = markersMs_]() mutable {
    std::vector<Retake> found;
    // A failed search is logged and goes on with an empty list, which clears the retakes found
    // before.
    try {
      found = environment_->findRetakes(script, std::move(words), std::move(markers));
    } catch (const std::exception& e) {
      logEditorError(fmt::format("Finding the retakes failed: {}", describe(e)));
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, found = std::move(found)]() mutable {
          // A search that a newer transcript superseded is dropped.
          if (generation != retakeGeneration_ || found == retakes_) return;
          retakes_ = std::move(found);
          emit retakesChanged();
        },
        Qt::QueuedConnection);
  });
}

// ---- editing ------------------------------------------------------------------------

std::optional<DocumentResult> EditorModel::edit(const QString& actionName, QUndoStack* undo,
                                                const std::vector<DocumentChange>& changes) {
  return session_->edit(actionName, undo, changes);
}

// Replaces the whole edit as a single change, under one action name.
void EditorModel::commit(EditDocument document, QUndoStack* undo, const QString& actionName) {
  session_->edit(actionName, undo, {DocumentChange::ReplaceEdit{std::move(document)}});
}

// Does nothing without a document: the changes are worked out from the current one and the
// function given.
void EditorModel::edit(const QString& actionName, QUndoStack* undo, const std::function<void(EditDocument&)>& change) {
  if (document()) session_->edit(actionName, undo, DocumentChange::made(*document(), change));
}

std::optional<ApplyResult> EditorModel::apply(const std::vector<EditOp>& ops, const QString& actionName,
                                              QUndoStack* undo) {
  return session_->apply(ops, actionName, undo);
}

// Opens a gesture: updateLive may then be called many times, and endInteraction closes it. Only
// the closing call takes an action name and an undo stack. While the gesture is open
// scheduleRebuild builds without the delay.
void EditorModel::beginInteraction() { session_->beginInteraction(); }

void EditorModel::updateLive(const std::vector<DocumentChange>& changes) { session_->updateLive(changes); }

void EditorModel::updateLive(const std::function<void(EditDocument&)>& change) {
  if (document()) session_->updateLive(DocumentChange::made(*document(), change));
}

void EditorModel::endInteraction(const QString& actionName, QUndoStack* undo) {
  session_->endInteraction(actionName, undo);
}

void EditorModel::correctTranscript(std::ptrdiff_t first, std::ptrdiff_t last, const std::string& text,
                                    QUndoStack* undo) {
  session_->correctTranscript(first, last, text, undo);
}

void EditorModel::updateTranscript(Transcript transcript, const QString& actionName, QUndoStack* undo) {
  session_->updateTranscript(std::move(transcript), actionName, undo);
}

void EditorModel::commitTranscript(Transcript transcript, QUndoStack* undo, const QString& actionName) {
  session_->commitTranscript(std::move(transcript), undo, actionName);
}

// Plans the zooms again from the recorded clicks and hands the whole list over as one change.
void EditorModel::autoZoom(QUndoStack* undo) {
  if (!manifest() || !document()) return;
  auto zooms = loadCursorZooms(*manifest(), *document());
  edit(QStringLiteral("Auto Zoom"), undo, {DocumentChange::SetZooms{std::move(zooms)}});
}

void EditorModel::splitAtPlayhead(QUndoStack* undo) {
  if (!document()) return;
  const auto position = document()->timeline.sourcePosition(currentTimeMs_);
  // With no segment under the playhead there is nothing to split.
  if (!position) return;
  // The split point is the playhead's edit time.
  apply({EditOp::Split{document()->timeline.segments[position->segmentIndex].id, currentTimeMs_}},
        QStringLiteral("Split"), undo);
}

std::optional<std::string> EditorModel::addZoomAtPlayhead(QUndoStack* undo) {
  if (!document()) return std::nullopt;
  const double start = currentTimeMs_;
  const double length = document()->timeline.durationMs();
  // The ids from before the edit are needed to recognise the new zoom afterwards.
  std::set<std::string> before;
  for (const auto& zoom : document()->timeline.zooms) before.insert(zoom.id);
  // The zoom lasts 2500 ms but ends with the edit at the latest: started at 9000 in an edit of
  // 10000 it ends at 10000, not 11500.
  apply({EditOp::AddZoom{start, std::min(start + 2500, length), 1.6, 0.5, 0.5}}, QStringLiteral("Add Zoom"), undo);
  // The zooms are kept in order of their start: the new one is found by its id.
  for (const auto& zoom : document()->timeline.zooms)
    if (!before.contains(zoom.id)) return zoom.id;
  // No new id means that no zoom was added; the caller gets nothing to select.
  return std::nullopt;
}

// ---- clean-up and word commands -----------------------------------------------------

void EditorModel::removeFillers(const CleanupReview::Options& options, QUndoStack* undo) {
  if (!transcript() || !document()) return;
  const auto ops = removeFillersOperations(transcript()->words, document()->timeline, transcript()->locale, options);
  // Without operations nothing is applied, so a clean-up that finds nothing makes no edit.
  if (!ops.empty()) apply(ops, CleanupActions::removeFillers, undo);
}

void EditorModel::removePauses(QUndoStack* undo) {
  if (!transcript() || !document()) return;
  const auto ops = removePausesOperations(transcript()->words, document()->timeline, transcript()->locale);
  if (!ops.empty()) apply(ops, CleanupActions::removePauses, undo);
}

void EditorModel::keepLastTakes(QUndoStack* undo) {
  if (!document()) return;
  // Works from the retakes of the last finished search, so no transcript is needed here.
  const auto ops = keepLastTakesOperations(retakes_, document()->timeline);
  if (!ops.empty()) apply(ops, CleanupActions::keepLastTakes, undo);
}

void EditorModel::applyCleanupCuts(const std::vector<CleanupCut>& chosen, QUndoStack* undo) {
  if (!document() || !transcript()) return;
  // A cut ending before it starts is no range of time: it is left out.
  std::vector<CleanupCut> ranges;
  // A cut of no length is kept: 500 to 500 passes, 500 to 400 does not.
  for (const auto& cut : chosen)
    if (cut.toMs >= cut.fromMs) ranges.push_back(cut);
  // The slivers the cuts would leave go in the same step.
  const auto ops = chosenCutsOperations(ranges, transcript()->words, document()->timeline);
  if (!ops.empty()) apply(ops, CleanupActions::cleanUp, undo);
}

CleanupReview::Options EditorModel::cleanupOptions() const {
  // The qualifier is needed because this method hides the free function of the same name.
  CleanupReview::Options options =
      transcript() ? brevanto::cleanupOptions(transcript()->words) : defaultCleanupOptions();
  // Retakes count only while there is a script.
  options.earlierTakes = script_ ? retakes_ : std::vector<Retake>{};
  // The words to keep come from the memory's vocabulary alone; whatever the defaults brought is
  // cleared first.
  options.keepWords.clear();
  if (memory_)
    for (const auto& term : memory_->memory().vocabulary) options.keepWords.push_back(term.text);
  return options;
}

// Both ends belong to the range: equal indices mean one word, and the action's name is chosen to
// suit. If no operation comes out, nothing is changed.
void EditorModel::cutWords(std::size_t first, std::size_t last, QUndoStack* undo) {
  if (!transcript()) return;
  const auto op = removeWordsOperation(transcript()->words, std::ptrdiff_t(first), std::ptrdiff_t(last));
  if (op) apply({*op}, first == last ? TranscriptActions::cutWord : TranscriptActions::cutWords, undo);
}

// The counterpart of cutWords, with the same inclusive range; it also passes on the editor's
// padding.
void EditorModel::restoreWords(std::size_t first, std::size_t last, QUndoStack* undo) {
  if (!transcript()) return;
  const auto op =
      restoreWordsOperation(transcript()->words, std::ptrdiff_t(first), std::ptrdiff_t(last), Cleanup::editorPadMs);
  if (op) apply({*op}, TranscriptActions::restoreWords, undo);
}

// ---- rebuilding and saving ---------------------------------------------------------

void EditorModel::scheduleRebuild() {
  if (!session_->inInteraction()) {
    // The timer's build takes the latest edit; one waiting for a build is not needed.
    rebuildAfterBuild_ = false;
    // Restarts the wait if it is already running.
    rebuildTimer_.start();
    return;
  }
  // A gesture never waits for its end to be seen: one build at a time, each with
  // the latest edit.
  rebuildTimer_.stop();
  if (isBuilding()) {
    // A flag is enough, not a queue: ten changes during one build lead to a single further build,
    // which takes the edit as it is then.
    rebuildAfterBuild_ = true;
    return;
  }
  rebuild();
}

void EditorModel::scheduleSave() { session_->scheduleSave(); }

void EditorModel::rebuild() {
  if (!manifest() || !document()) return;
  // Makes results of earlier builds outdated from this moment, even those already queued for
  // delivery.
  const std::int64_t generation = ++rebuildGeneration_;
  // The build this one replaces would be dropped when done: it stops now, rather
  // than write a reversed copy beside this one or one the edit no longer holds.
  rebuildStop_.request_stop();
  // A stop request cannot be taken back, so the new build needs a fresh source. The old build's
  // token stays tied to the old one.
  rebuildStop_ = std::stop_source();
  // The task gets copies of bundle, manifest and edit, so editing can go on while it builds.
  workers_.start([this, generation, stop = rebuildStop_.get_token(), bundle = project_, manifest = *manifest(),
                  document = *document()] {
    std::shared_ptr<const BuiltComposition> built;
    std::string error;
    try {
      built = std::make_shared<const BuiltComposition>(environment_->build(bundle, manifest, document, stop));
    } catch (const BuildCancelled&) {
      // Posts nothing back. The build that replaced it moves finishedGeneration_ past this one: if
      // 4 is cancelled and 5 completes, the value goes to 5.
      return;  // replaced by a later build, or the model is closing
    } catch (const std::exception& e) {
      error = describe(e);
    }
    // The length of the edit that was built, as the document may have changed by the time the
    // result lands.
    const double duration = document.timeline.durationMs();
    QMetaObject::invokeMethod(
        this,
        [this, generation, built = std::move(built), error, duration]() mutable {
          // The larger number wins, so an older result arriving after a newer one does not set the
          // count back: 5 followed by 4 stays 5.
          finishedGeneration_ = std::max(finishedGeneration_, generation);
          // A gesture moved on meanwhile: once this build is in, its latest edit is next.
          const bool again = rebuildAfterBuild_ && generation == rebuildGeneration_;
          // The wish for another build is used up only by the newest build; an older one leaves it
          // standing.
          rebuildAfterBuild_ = rebuildAfterBuild_ && !again;
          // Must come before the next rebuild, which raises the generation: the other way round
          // land would take this result for outdated, and a long gesture would not show its
          // finished builds.
          land(generation, std::move(built), error, duration);
          if (again) rebuild();
        },
        Qt::QueuedConnection);
  });
}

void EditorModel::land(std::int64_t generation, std::shared_ptr<const BuiltComposition> built, const std::string& error,
                       double duration) {
  if (!built) {
    // The player keeps its item; the edit stays editable.
    setLoadError(error);
    logEditorError(fmt::format("Building the composition failed: {}", error));
    // Emitted after a failure too, so whoever waits for a build to end is not left waiting.
    emit rebuilt();
    return;
  }
  if (generation != rebuildGeneration_) return;  // a later build installs itself
  // Both are read before the new item is set, since ticks and rate changes from the player write
  // to these members.
  const double playhead = currentTimeMs_;
  const bool playing = isPlaying_;
  player_->setItem(built);
  // Shares ownership with `built` but points at the plan inside it: as long as someone holds the
  // plan, the whole composition stays alive.
  plan_ = std::shared_ptr<const CompositionPlan>(built, &built->plan());
  emit planChanged();
  // If the edit became shorter the playhead moves to its end: at 9000 with a new length of 8000 it
  // goes to 8000.
  seek(std::min(playhead, duration));
  if (playing) player_->play();
  emit rebuilt();
}

bool EditorModel::hasUnsavedChanges() const { return session_->hasUnsavedChanges(); }

void EditorModel::clearNotice() { session_->clearNotice(); }

void EditorModel::discardUnsavedChanges() { session_->discardUnsavedChanges(); }

bool EditorModel::saveNow() { return session_->saveNow(); }

void EditorModel::saveCopy(const std::filesystem::path& newBundle) const { session_->saveCopy(newBundle); }

// ---- playback ------------------------------------------------------------------------

void EditorModel::seek(double ms) {
  // Anything that is not a positive finite number becomes 0, infinity included; only then is the
  // upper limit applied.
  double t = std::isfinite(ms) && ms > 0 ? ms : 0;
  t = std::min(t, durationMs());
  // Set without waiting for the player's tick, so views follow at once and currentTimeMs_ is right
  // for an edit made straight after.
  setCurrentTime(t);
  player_->seek(t);
}

void EditorModel::togglePlayback() {
  if (isPlaying_) {
    player_->pause();
    return;
  }
  // At the end, or within kEndSlackMs of it, playing starts over from 0; otherwise there would be
  // next to nothing left to play.
  if (currentTimeMs_ >= durationMs() - kEndSlackMs) seek(0);
  player_->play();
}

void EditorModel::startObservingPlayer() {
  // Guards against a second load without a close, which would connect the signals twice and handle
  // each tick twice.
  if (observing_) return;
  observing_ = true;
  connect(player_.get(), &Player::timeTick, this, [this](double ms) { setCurrentTime(ms); });
  // A rate other than 0 counts as playing, whatever its speed or direction.
  connect(player_.get(), &Player::rateChanged, this, [this](double rate) { setPlaying(rate != 0); });
}

}  // namespace brevanto
