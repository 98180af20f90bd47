#include "editor/EditorModel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include <QUndoCommand>
#include <QUndoStack>

#include "compositor/EditorLog.h"
#include "editor/EditorEnvironment.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "memory/MemoryStore.h"
#include "model/analysis/Cleanup.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/edit/DocumentMerge.h"
#include "model/edit/EditDelta.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CaptureEvent.h"
#include "model/project/CursorTrack.h"

namespace brevanto {

namespace {

EditorModel::Environment defaultEnvironment() {
  EditorModel::Environment environment;
  environment.build = [](const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                         std::stop_token stop) {
    BuildOptions options;
    options.stop = std::move(stop);
    return buildComposition(bundle, manifest, document, options);
  };
  environment.findRetakes = [](const Script& script, std::vector<Word> words, std::vector<double> markers) {
    return brevanto::findRetakes(script, words, markers);
  };
  return environment;
}

std::string describe(const std::exception& e) { return printable(e.what()); }

constexpr std::string_view kTakenInNotice = "The edit was changed by another program; its changes are shown.";
// Changes to the bundle come in bursts (a save writes and renames): looked at once
// they have settled.
constexpr int kOutsideSettleMs = 150;

}  // namespace

// One change, kept as what it changed: doing and undoing apply it to the value
// now current (which is the value before, or after, it) and install the result.
template <typename Value, typename Delta, const std::optional<Value> EditorModel::*Current,
          void (EditorModel::*Install)(const Value&)>
class EditorModel::Step : public QUndoCommand {
 public:
  Step(EditorModel* model, const Value& before, const Value& after, const QString& name)
      : QUndoCommand(name), model_(model), delta_(before, after) {}
  void redo() override { step(&Delta::redo); }
  void undo() override { step(&Delta::undo); }

 private:
  void step(void (Delta::*direction)(Value&) const) {
    if (!model_ || !(model_.data()->*Current)) return;
    Value value = *(model_.data()->*Current);
    (delta_.*direction)(value);
    (model_.data()->*Install)(value);
  }

  QPointer<EditorModel> model_;
  Delta delta_;
};

EditorModel::EditorModel(ProjectBundle project, QObject* parent)
    : EditorModel(std::move(project), defaultEnvironment(), parent) {}

EditorModel::EditorModel(ProjectBundle project, Environment environment, QObject* parent)
    : QObject(parent),
      project_(std::move(project)),
      environment_(std::make_unique<Environment>(std::move(environment))) {
  const Environment defaults = defaultEnvironment();
  if (!environment_->build) environment_->build = defaults.build;
  if (!environment_->findRetakes) environment_->findRetakes = defaults.findRetakes;
  player_ = std::make_unique<Player>(environment_->player);
  rebuildTimer_.setSingleShot(true);
  rebuildTimer_.setInterval(kRebuildDelayMs);
  rebuildTimer_.setTimerType(Qt::PreciseTimer);
  connect(&rebuildTimer_, &QTimer::timeout, this, &EditorModel::rebuild);
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  saveTimer_.setTimerType(Qt::PreciseTimer);
  connect(&saveTimer_, &QTimer::timeout, this, [this] { saveNow(); });
  outsideTimer_.setSingleShot(true);
  outsideTimer_.setInterval(kOutsideSettleMs);
  connect(&outsideTimer_, &QTimer::timeout, this, &EditorModel::lookForOutsideChange);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { outsideTimer_.start(); });
}

EditorModel::~EditorModel() {
  // Results of work still running are posted to this object and dropped with it; a
  // build writing a reversed copy stops instead of holding the close up.
  rebuildStop_.request_stop();
  workers_.waitForDone();
  player_.reset();
}

void EditorModel::setMemory(MemoryStore* memory) { memory_ = memory; }

std::string EditorModel::name() const {
  const auto folder = project_.url.has_filename() ? project_.url : project_.url.parent_path();
  return folder.stem().string();
}

// ---- opening and closing ------------------------------------------------------------

void EditorModel::load() {
  const auto& folder = project_.url;
  Manifest manifest;
  try {
    manifest = Manifest::load(folder);
  } catch (const std::exception& e) {
    setLoadError(describe(e));
    logEditorError(fmt::format("Opening {} failed: {}", printable(name()), describe(e)));
    return;
  }
  try {
    if (!openLock_) openLock_ = FileLock::tryLock(folder / ProjectBundle::openLockFile, FileLock::Kind::shared);
    if (!openLock_) {
      setLoadError(std::string(kBeingMovedText));
      return;
    }
  } catch (const FileError&) {
    // No lock file can be made here (a read-only folder): no move can take it either.
  }
  manifest_ = manifest;
  emit manifestChanged();

  EditDocument::Loaded loaded;
  try {
    loaded = EditDocument::loadReporting(folder, manifest);
  } catch (const std::exception& e) {
    // An edit.json that can be neither read nor set aside is never replaced.
    setLoadError(describe(e));
    logEditorError(fmt::format("Opening {} failed: {}", printable(name()), describe(e)));
    return;
  }
  const bool fresh = loaded.origin == EditDocument::Loaded::Origin::created;
  if (isNew_ != fresh) {
    isNew_ = fresh;
    emit isNewChanged();
  }
  EditDocument document = loaded.document;
  if (fresh) {
    document.timeline.zooms = loadCursorZooms(manifest, document);
    if (memory_ && memory_->memory().preferences.captions) document.captions = memory_->memory().preferences.captions;
  }
  if (loaded.origin == EditDocument::Loaded::Origin::file) {
    saved_ = document;
  } else {
    // A new edit is written at once, so the project has one from now on.
    try {
      ChangeSave written = saveChange(folder, manifest, EditDocument{}, document);
      document = std::move(written.document);
      saved_ = document;
    } catch (const std::exception&) {
      // Written again by the next save.
    }
  }
  document_ = std::move(document);
  emit documentChanged();
  setNotice(loaded.note());
  watchEdit();

  std::optional<Script> script;
  try {
    script = Script::parse(readFile(folder / ProjectBundle::scriptFile));
  } catch (const std::exception&) {
  }
  if (script != script_) {
    script_ = std::move(script);
    emit scriptChanged();
  }
  auto markers = readRecordingMarkers(folder);
  if (markers != markersMs_) {
    markersMs_ = std::move(markers);
    emit markersChanged();
  }
  // Read as every reader of the bundle reads it: bounded, and only from inside it.
  setTranscript(EditDocument::transcript(ProjectBundle::transcriptFile, folder));

  rebuild();
  startObservingPlayer();
}

void EditorModel::close() {
  player_->pause();
  if (observing_) {
    disconnect(player_.get(), nullptr, this, nullptr);
    observing_ = false;
  }
  watcher_.removePaths(watcher_.directories());
  outsideTimer_.stop();
  saveTimer_.stop();
  saveNow();
}

std::vector<double> EditorModel::readRecordingMarkers(const std::filesystem::path& bundleFolder) {
  std::vector<double> markers;
  std::string text;
  try {
    text = readFile(bundleFolder / ProjectBundle::eventsFile);
  } catch (const std::exception&) {
    return markers;
  }
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + from, end - from);
    from = end + 1;
    // Most lines are pointer events: only the ones that can be markers are decoded.
    if (line.find("marker") == std::string_view::npos) continue;
    try {
      const CaptureEvent event = CaptureEvent::fromJson(parseJson(line));
      if (event.kind == CaptureEvent::Kind::marker) markers.push_back(event.t * 1000);
    } catch (const std::exception&) {
      // A damaged line (the cut-off end of a take) is skipped.
    }
  }
  return markers;
}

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

void EditorModel::setDocument(std::optional<EditDocument> document) {
  if (document == document_) return;
  document_ = std::move(document);
  emit documentChanged();
}

void EditorModel::setTranscript(std::optional<Transcript> transcript) {
  if (transcript == transcript_) return;
  transcript_ = std::move(transcript);
  emit transcriptChanged();
  refreshRetakes();
}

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

double EditorModel::durationMs() const { return document_ ? document_->timeline.durationMs() : 0; }

void EditorModel::setLoadError(std::string message) {
  if (loadError_ == message) return;
  loadError_ = std::move(message);
  emit loadErrorChanged();
}

void EditorModel::setCurrentTime(double ms) {
  if (ms == currentTimeMs_) return;
  currentTimeMs_ = ms;
  emit currentTimeChanged(ms);
}

void EditorModel::setPlaying(bool playing) {
  if (playing == isPlaying_) return;
  isPlaying_ = playing;
  emit isPlayingChanged(playing);
}

void EditorModel::refreshRetakes() {
  const std::uint64_t generation = ++retakeGeneration_;
  if (!script_ || !transcript_) {
    if (!retakes_.empty()) {
      retakes_.clear();
      emit retakesChanged();
    }
    return;
  }
  workers_.start([this, generation, script = *script_, words = transcript_->words, markers = markersMs_]() mutable {
    std::vector<Retake> found;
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

void EditorModel::install(const EditDocument& document) {
  if (!document_) return;
  if (memory_ && memory_->learns() && document.captions != document_->captions)
    memory_->learnCaptionStyle(document.captions);
  setDocument(document);
  scheduleRebuild();
  scheduleSave();
}

void EditorModel::commit(EditDocument document, QUndoStack* undo, const QString& actionName) {
  if (!document_ || document == *document_) return;
  if (!undo) {
    install(document);
    return;
  }
  // Pushing does the step; inside a caller's macro it joins that one step.
  undo->push(new Step<EditDocument, EditDelta, &EditorModel::document_, &EditorModel::install>(this, *document_,
                                                                                               document, actionName));
}

void EditorModel::edit(const QString& actionName, QUndoStack* undo, const std::function<void(EditDocument&)>& change) {
  if (!document_) return;
  EditDocument copy = *document_;
  change(copy);
  commit(std::move(copy), undo, actionName);
}

std::optional<ApplyResult> EditorModel::apply(const std::vector<EditOp>& ops, const QString& actionName,
                                              QUndoStack* undo) {
  if (!document_) return std::nullopt;
  static const std::vector<Word> none;
  const auto& words = transcript_ ? transcript_->words : none;
  std::optional<std::string_view> locale;
  if (transcript_) locale = transcript_->locale;
  ApplyResult result = EditApplier::apply(ops, document_->timeline, words, locale);
  if (result.skipped != lastSkipped_) {
    lastSkipped_ = result.skipped;
    emit lastSkippedChanged();
  }
  if (result.applied < 1) return result;
  learnCleanup(ops);
  EditDocument next = *document_;
  next.timeline = result.timeline;
  commit(std::move(next), undo, actionName);
  return result;
}

void EditorModel::learnCleanup(const std::vector<EditOp>& ops) {
  bool fillers = false, pauses = false;
  std::optional<double> gap;
  for (const auto& op : ops) {
    if (std::holds_alternative<EditOp::RemoveFillers>(op.kind)) fillers = true;
    if (const auto* silences = std::get_if<EditOp::RemoveSilences>(&op.kind)) {
      pauses = true;
      gap = silences->minGapMs;
    }
  }
  if (!fillers && !pauses) return;
  if (!memory_ || !memory_->learns()) return;
  CreatorMemory memory = memory_->memory();
  CreatorMemory::Cleanup cleanup = memory.preferences.cleanup.value_or(CreatorMemory::Cleanup{});
  cleanup.fillers = cleanup.fillers || fillers;
  cleanup.pauses = cleanup.pauses || pauses;
  if (gap) cleanup.minPauseMs = *gap;
  memory.preferences.cleanup = cleanup;
  if (memory == memory_->memory()) return;
  memory_->setMemory(std::move(memory));
  memory_->save();
}

void EditorModel::beginInteraction() {
  if (interactionStart_) return;
  interactionStart_ = document_;
}

void EditorModel::updateLive(const std::function<void(EditDocument&)>& change) {
  if (!document_) return;
  EditDocument copy = *document_;
  change(copy);
  if (copy == *document_) return;
  document_ = std::move(copy);
  emit documentChanged();
  scheduleRebuild();
}

void EditorModel::endInteraction(const QString& actionName, QUndoStack* undo) {
  if (!interactionStart_ || !document_) return;
  std::optional<EditDocument> start = std::move(interactionStart_);
  interactionStart_.reset();
  if (!start || *start == *document_) return;
  EditDocument final = *document_;
  setDocument(std::move(start));
  commit(std::move(final), undo, actionName);
}

void EditorModel::correctTranscript(std::ptrdiff_t first, std::ptrdiff_t last, const std::string& text,
                                    QUndoStack* undo) {
  if (!transcript_) return;
  auto corrected = transcript_->replaceWords(first, last, text);
  if (!corrected || *corrected == *transcript_) return;
  std::string heard;
  for (std::ptrdiff_t i = first; i <= last; ++i) {
    if (!heard.empty()) heard += ' ';
    heard += transcript_->words[static_cast<std::size_t>(i)].text;
  }
  commitTranscript(std::move(*corrected), undo, QStringLiteral("Correct Text"));
  if (memory_ && memory_->learns()) memory_->learnCorrection(heard, text);
}

void EditorModel::updateTranscript(Transcript transcript, const QString& actionName, QUndoStack* undo) {
  if (transcript_ && transcript == *transcript_) return;
  commitTranscript(std::move(transcript), undo, actionName);
}

void EditorModel::commitTranscript(Transcript transcript, QUndoStack* undo, const QString& actionName) {
  if (!transcript_) return;
  if (!undo) {
    installTranscript(transcript);
    return;
  }
  undo->push(new Step<Transcript, TranscriptDelta, &EditorModel::transcript_, &EditorModel::installTranscript>(
      this, *transcript_, transcript, actionName));
}

void EditorModel::installTranscript(const Transcript& transcript) {
  if (!transcript_) return;
  setTranscript(transcript);
  try {
    transcript.save(project_.url);
  } catch (const std::exception& e) {
    logEditorError(fmt::format("Saving the transcript failed: {}", describe(e)));
  }
  if (document_ && document_->captions) scheduleRebuild();
}

void EditorModel::autoZoom(QUndoStack* undo) {
  if (!manifest_ || !document_) return;
  auto zooms = loadCursorZooms(*manifest_, *document_);
  edit(QStringLiteral("Auto Zoom"), undo, [&](EditDocument& d) { d.timeline.zooms = std::move(zooms); });
}

void EditorModel::splitAtPlayhead(QUndoStack* undo) {
  if (!document_) return;
  const auto position = document_->timeline.sourcePosition(currentTimeMs_);
  if (!position) return;
  // The split point is the playhead's edit time.
  apply({EditOp::Split{document_->timeline.segments[position->segmentIndex].id, currentTimeMs_}},
        QStringLiteral("Split"), undo);
}

std::optional<std::string> EditorModel::addZoomAtPlayhead(QUndoStack* undo) {
  if (!document_) return std::nullopt;
  const double start = currentTimeMs_;
  const double length = document_->timeline.durationMs();
  std::set<std::string> before;
  for (const auto& zoom : document_->timeline.zooms) before.insert(zoom.id);
  apply({EditOp::AddZoom{start, std::min(start + 2500, length), 1.6, 0.5, 0.5}}, QStringLiteral("Add Zoom"), undo);
  // The zooms are kept in order of their start: the new one is found by its id.
  for (const auto& zoom : document_->timeline.zooms)
    if (!before.contains(zoom.id)) return zoom.id;
  return std::nullopt;
}

// ---- clean-up and word commands -----------------------------------------------------

void EditorModel::removeFillers(const CleanupReview::Options& options, QUndoStack* undo) {
  if (!transcript_ || !document_) return;
  const auto ops = removeFillersOperations(transcript_->words, document_->timeline, transcript_->locale, options);
  if (!ops.empty()) apply(ops, CleanupActions::removeFillers, undo);
}

void EditorModel::removePauses(QUndoStack* undo) {
  if (!transcript_ || !document_) return;
  const auto ops = removePausesOperations(transcript_->words, document_->timeline, transcript_->locale);
  if (!ops.empty()) apply(ops, CleanupActions::removePauses, undo);
}

void EditorModel::keepLastTakes(QUndoStack* undo) {
  if (!document_) return;
  const auto ops = keepLastTakesOperations(retakes_, document_->timeline);
  if (!ops.empty()) apply(ops, CleanupActions::keepLastTakes, undo);
}

void EditorModel::applyCleanupCuts(const std::vector<CleanupCut>& chosen, QUndoStack* undo) {
  if (!document_ || !transcript_) return;
  // A cut ending before it starts is no range of time: it is left out.
  std::vector<CleanupCut> ranges;
  for (const auto& cut : chosen)
    if (cut.toMs >= cut.fromMs) ranges.push_back(cut);
  // The slivers the cuts would leave go in the same step.
  const auto ops = chosenCutsOperations(ranges, transcript_->words, document_->timeline);
  if (!ops.empty()) apply(ops, CleanupActions::cleanUp, undo);
}

CleanupReview::Options EditorModel::cleanupOptions() const {
  CleanupReview::Options options = transcript_ ? brevanto::cleanupOptions(transcript_->words) : defaultCleanupOptions();
  options.earlierTakes = script_ ? retakes_ : std::vector<Retake>{};
  options.keepWords.clear();
  if (memory_)
    for (const auto& term : memory_->memory().vocabulary) options.keepWords.push_back(term.text);
  return options;
}

void EditorModel::cutWords(std::size_t first, std::size_t last, QUndoStack* undo) {
  if (!transcript_) return;
  const auto op = removeWordsOperation(transcript_->words, std::ptrdiff_t(first), std::ptrdiff_t(last));
  if (op) apply({*op}, first == last ? TranscriptActions::cutWord : TranscriptActions::cutWords, undo);
}

void EditorModel::restoreWords(std::size_t first, std::size_t last, QUndoStack* undo) {
  if (!transcript_) return;
  const auto op =
      restoreWordsOperation(transcript_->words, std::ptrdiff_t(first), std::ptrdiff_t(last), Cleanup::editorPadMs);
  if (op) apply({*op}, TranscriptActions::restoreWords, undo);
}

// ---- rebuilding and saving ---------------------------------------------------------

void EditorModel::scheduleRebuild() {
  if (!interactionStart_) {
    // The timer's build takes the latest edit; one waiting for a build is not needed.
    rebuildAfterBuild_ = false;
    rebuildTimer_.start();
    return;
  }
  // A gesture never waits for its end to be seen: one build at a time, each with
  // the latest edit.
  rebuildTimer_.stop();
  if (isBuilding()) {
    rebuildAfterBuild_ = true;
    return;
  }
  rebuild();
}

void EditorModel::scheduleSave() { saveTimer_.start(); }

void EditorModel::rebuild() {
  if (!manifest_ || !document_) return;
  const std::int64_t generation = ++rebuildGeneration_;
  // The build this one replaces would be dropped when done: it stops now, rather
  // than write a reversed copy beside this one or one the edit no longer holds.
  rebuildStop_.request_stop();
  rebuildStop_ = std::stop_source();
  workers_.start([this, generation, stop = rebuildStop_.get_token(), bundle = project_, manifest = *manifest_,
                  document = *document_] {
    std::shared_ptr<const BuiltComposition> built;
    std::string error;
    try {
      built = std::make_shared<const BuiltComposition>(environment_->build(bundle, manifest, document, stop));
    } catch (const BuildCancelled&) {
      return;  // replaced by a later build, or the model is closing
    } catch (const std::exception& e) {
      error = describe(e);
    }
    const double duration = document.timeline.durationMs();
    QMetaObject::invokeMethod(
        this,
        [this, generation, built = std::move(built), error, duration]() mutable {
          finishedGeneration_ = std::max(finishedGeneration_, generation);
          // A gesture moved on meanwhile: once this build is in, its latest edit is next.
          const bool again = rebuildAfterBuild_ && generation == rebuildGeneration_;
          rebuildAfterBuild_ = rebuildAfterBuild_ && !again;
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
    emit rebuilt();
    return;
  }
  if (generation != rebuildGeneration_) return;  // a later build installs itself
  const double playhead = currentTimeMs_;
  const bool playing = isPlaying_;
  player_->setItem(built);
  plan_ = std::shared_ptr<const CompositionPlan>(built, &built->plan());
  emit planChanged();
  seek(std::min(playhead, duration));
  if (playing) player_->play();
  emit rebuilt();
}

bool EditorModel::hasUnsavedChanges() const { return document_ && (!saved_ || *document_ != *saved_); }

void EditorModel::setSaveProblem(std::optional<std::string> problem) {
  if (problem == saveProblem_) return;
  saveProblem_ = std::move(problem);
  emit saveStateChanged();
}

void EditorModel::setNotice(std::string notice) {
  if (notice == notice_) return;
  notice_ = std::move(notice);
  emit saveStateChanged();
}

void EditorModel::clearNotice() { setNotice({}); }

void EditorModel::discardUnsavedChanges() {
  saveTimer_.stop();
  if (document_) saved_ = document_;
  setSaveProblem(std::nullopt);
}

bool EditorModel::saveNow() {
  saveTimer_.stop();
  if (!document_ || !manifest_ || !hasUnsavedChanges()) return true;
  // An edit never written has no base: whatever edit.json holds by now is another
  // program's, kept as a version when this one is saved over it.
  const EditDocument base = saved_ ? *saved_ : EditDocument{};
  try {
    ChangeSave result = saveChange(project_.url, *manifest_, base, *document_);
    saved_ = result.document;
    watchEdit();  // this save is no outside change
    const bool changed = result.document != *document_;
    setSaveProblem(std::nullopt);
    if (changed)
      takeIn(std::move(result.document), result.note);
    else if (!result.note.empty())
      setNotice(result.note);
    emit saveStateChanged();
    return true;
  } catch (const std::exception& e) {
    // The edit stays in memory and is written again after the next change.
    logEditorError(fmt::format("Saving edit failed: {}", describe(e)));
    std::error_code ec;
    const std::string problem =
        std::filesystem::is_directory(project_.url, ec)
            ? describe(e)
            : fmt::format("The project's folder is no longer at {}.", printable(project_.url.string()));
    setSaveProblem(problem);
    emit saveStateChanged();
    emit saveFailed(QString::fromStdString(problem));
    return false;
  }
}

void EditorModel::takeIn(EditDocument document, const std::string& notice) {
  // Steps made before would put back an edit without the other program's changes.
  if (undoStack_) undoStack_->clear();
  setDocument(std::move(document));
  scheduleRebuild();
  setNotice(notice.empty() ? std::string(kTakenInNotice) : notice);
}

namespace {

struct stat statOf(const std::filesystem::path& file, bool& exists) {
  struct stat info {};
  exists = ::stat(file.c_str(), &info) == 0;
  return info;
}

}  // namespace

void EditorModel::watchEdit() {
  const auto& folder = project_.url;
  if (!watcher_.directories().contains(QString::fromStdString(folder.string())))
    watcher_.addPath(QString::fromStdString(folder.string()));
  bool exists = false;
  const struct stat info = statOf(folder / ProjectBundle::editFile, exists);
  editStamp_ = exists ? FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                                  static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ino)}
                      : FileStamp{};
}

void EditorModel::lookForOutsideChange() {
  if (!document_ || !manifest_) return;
  if (interactionStart_) {  // taken in once the gesture is over
    outsideTimer_.start();
    return;
  }
  const FileStamp before = editStamp_;
  watchEdit();
  if (editStamp_ == before) return;

  const auto& folder = project_.url;
  EditDocument theirs;
  try {
    theirs = EditDocument::decode(readFile(folder / ProjectBundle::editFile, {EditDocument::largestFileBytes, folder}));
    theirs.seedCameraOffsets(*manifest_);
  } catch (const std::exception&) {
    return;  // gone or unreadable: the next save says so, or sets it aside
  }
  if (saved_ && theirs == *saved_) return;
  if (theirs == *document_) {
    saved_ = std::move(theirs);
    emit saveStateChanged();
    return;
  }
  if (!hasUnsavedChanges()) {
    saved_ = theirs;
    takeIn(std::move(theirs), {});
    return;
  }
  saveNow();  // merges this edit's changes with theirs and takes the result in
}

void EditorModel::saveCopy(const std::filesystem::path& newBundle) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(newBundle, ec)))
    throw FileError(fmt::format("{} exists already.", printable(newBundle.filename().string())), EEXIST);
  fs::create_directories(newBundle, ec);
  if (ec)
    throw FileError(fmt::format("The folder {} could not be made: {}.", printable(newBundle.string()), ec.message()),
                    ec.value());
  // Whatever of the project can still be read comes along; links and special files do not.
  const fs::path& from = project_.url;
  for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path to = newBundle / fs::relative(it->path(), from, ec);
    if (ec) break;
    const auto status = it->symlink_status(ec);
    if (fs::is_directory(status)) {
      fs::create_directories(to, ec);
    } else if (fs::is_regular_file(status) && it->path().extension() != ".lock") {
      std::error_code copyError;
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, copyError);
    }
    ec.clear();
  }
  if (manifest_ && !fs::exists(newBundle / ProjectBundle::manifestFile))
    writeFileAtomically(newBundle / ProjectBundle::manifestFile, manifest_->encoded());
  if (document_) document_->save(newBundle);
  if (transcript_) transcript_->save(newBundle);
}

// ---- playback ------------------------------------------------------------------------

void EditorModel::seek(double ms) {
  double t = std::isfinite(ms) && ms > 0 ? ms : 0;
  t = std::min(t, durationMs());
  setCurrentTime(t);
  player_->seek(t);
}

void EditorModel::togglePlayback() {
  if (isPlaying_) {
    player_->pause();
    return;
  }
  if (currentTimeMs_ >= durationMs() - kEndSlackMs) seek(0);
  player_->play();
}

void EditorModel::startObservingPlayer() {
  if (observing_) return;
  observing_ = true;
  connect(player_.get(), &Player::timeTick, this, [this](double ms) { setCurrentTime(ms); });
  connect(player_.get(), &Player::rateChanged, this, [this](double rate) { setPlaying(rate != 0); });
}

}  // namespace brevanto
