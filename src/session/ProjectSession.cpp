#include "session/ProjectSession.h"

#include <system_error>
#include <variant>

#include <sys/stat.h>

#include <fmt/format.h>

#include <QUndoCommand>

#include "foundation/Text.h"
#include "log/EditorLog.h"
#include "memory/MemoryStore.h"
#include "model/edit/DocumentMerge.h"
#include "model/edit/EditDelta.h"

namespace brevanto {

namespace {

std::string describe(const std::exception& e) { return printable(e.what()); }

constexpr std::string_view kTakenInNotice = "The edit was changed by another program; its changes are shown.";
constexpr std::string_view kReplacedNotice =
    "The edit was replaced by another program; it is shown, and Undo starts again from it.";
// The undo step of a change another program saved.
constexpr const char* kOutsideStep = "Change by Another Program";

// Whether `after` keeps nothing of `before`'s cut: no segment of one is in the
// other, so the steps made on `before` have nothing to go on.
bool replacedWhole(const EditDocument& before, const EditDocument& after) {
  for (const auto& segment : before.timeline.segments)
    if (std::ranges::any_of(after.timeline.segments, [&](const auto& s) { return s.id == segment.id; })) return false;
  return !before.timeline.segments.empty();
}

// Changes to the bundle come in bursts (a save writes and renames): looked at once
// they have settled.
constexpr int kOutsideSettleMs = 150;

std::string lockedChangeSentence(const std::vector<std::string>& changes) {
  std::string joined;
  for (const auto& c : changes) joined += (joined.empty() ? "" : "; ") + c;
  return "That would change what the person locked: " + joined +
         ". Leave it as it is, or ask them to unlock it (\U0001F512 in the inspector).";
}

}  // namespace

LockedChangeError::LockedChangeError(const std::vector<std::string>& changes) : Error(lockedChangeSentence(changes)) {}

std::optional<std::string> lockedChangeRefusal(const EditDocument& before, const EditDocument& after) {
  const auto changes = Timeline::lockedChanges(before.timeline, after.timeline);
  if (changes.empty()) return std::nullopt;
  return lockedChangeSentence(changes);
}

namespace {

// Only the timeline holds what the person can lock.
void checkRights(const Timeline& current, const Timeline& landing, EditRights rights) {
  if (rights == EditRights::all) return;
  if (const auto changes = Timeline::lockedChanges(current, landing); !changes.empty())
    throw LockedChangeError(changes);
}

}  // namespace

EditDocument landedChange(const EditDocument& base, EditDocument changed, const EditDocument& current,
                          EditRights rights) {
  if (current != base)
    if (auto merged = EditDocument::merged(base, changed, current)) changed = std::move(*merged);
  checkRights(current.timeline, changed.timeline, rights);
  return changed;
}

ChangeSave saveLandedChange(const std::filesystem::path& bundleFolder, const Manifest& manifest,
                            const EditDocument& base, const EditDocument& changed, EditRights rights) {
  // What edit.json still holds the base of lands as it is; the merge is checked
  // against what it is merged with.
  checkRights(base.timeline, changed.timeline, rights);
  const DocumentMerger merge = [rights](const EditDocument& b, const EditDocument& mine, const EditDocument& theirs) {
    auto merged = mergeEdits(b, mine, theirs);
    checkRights(theirs.timeline, (merged ? merged->document : mine).timeline, rights);
    return merged;
  };
  return saveChange(bundleFolder, manifest, base, changed, std::chrono::system_clock::now(), merge);
}

// One change, kept as what it changed: doing and undoing apply it to the value
// now current (which is the value before, or after, it) and install the result.
template <typename Value, typename Delta, const std::optional<Value> ProjectSession::*Current,
          void (ProjectSession::*Install)(const Value&)>
class ProjectSession::Step : public QUndoCommand {
 public:
  Step(ProjectSession* session, const Value& before, const Value& after, const QString& name)
      : QUndoCommand(name), session_(session), delta_(before, after) {}
  void redo() override { step(&Delta::redo); }
  void undo() override { step(&Delta::undo); }

 private:
  void step(void (Delta::*direction)(Value&) const) {
    if (!session_ || !(session_.data()->*Current)) return;
    Value value = *(session_.data()->*Current);
    (delta_.*direction)(value);
    (session_.data()->*Install)(value);
  }

  QPointer<ProjectSession> session_;
  Delta delta_;
};

ProjectSession::ProjectSession(ProjectBundle project, QObject* parent) : QObject(parent), project_(std::move(project)) {
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  saveTimer_.setTimerType(Qt::PreciseTimer);
  connect(&saveTimer_, &QTimer::timeout, this, [this] { saveNow(); });
  outsideTimer_.setSingleShot(true);
  outsideTimer_.setInterval(kOutsideSettleMs);
  connect(&outsideTimer_, &QTimer::timeout, this, &ProjectSession::lookForOutsideChange);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { outsideTimer_.start(); });
}

ProjectSession::~ProjectSession() = default;

void ProjectSession::setMemory(MemoryStore* memory) { memory_ = memory; }

// ---- opening and closing ------------------------------------------------------------

ProjectSession::Opened ProjectSession::open(const std::function<void(const Manifest&, EditDocument&)>& prepareNew) {
  const auto& folder = project_.url;
  Opened opened;
  Manifest manifest;
  try {
    manifest = Manifest::load(folder);
  } catch (const std::exception& e) {
    opened.error = describe(e);
    return opened;
  }
  try {
    if (!openLock_) openLock_ = FileLock::tryLock(folder / ProjectBundle::openLockFile, FileLock::Kind::shared);
    if (!openLock_) {
      opened.error = std::string(kBeingMovedText);
      opened.beingMoved = true;
      return opened;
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
    opened.error = describe(e);
    return opened;
  }
  opened.fresh = loaded.origin == EditDocument::Loaded::Origin::created;
  EditDocument document = loaded.document;
  if (opened.fresh) {
    if (prepareNew) prepareNew(manifest, document);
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
  // Read as every reader of the bundle reads it: bounded, and only from inside it.
  setTranscript(EditDocument::transcript(ProjectBundle::transcriptFile, folder));
  return opened;
}

void ProjectSession::close() {
  watcher_.removePaths(watcher_.directories());
  outsideTimer_.stop();
  saveTimer_.stop();
  saveNow();
}

// ---- state --------------------------------------------------------------------------

void ProjectSession::setDocument(std::optional<EditDocument> document) {
  if (document == document_) return;
  document_ = std::move(document);
  emit documentChanged();
}

void ProjectSession::setTranscript(std::optional<Transcript> transcript) {
  if (transcript == transcript_) return;
  transcript_ = std::move(transcript);
  emit transcriptChanged();
}

// ---- the window's changes -------------------------------------------------------------

void ProjectSession::install(const EditDocument& document) {
  if (!document_) return;
  // Another program's change is not the person's style. Learnt once the edit holds
  // the change, so that whoever hears of the memory sees the edit it was learnt from.
  const bool learnsCaptions = memory_ && memory_->learns() && !takingIn_ && document.captions != document_->captions;
  setDocument(document);
  if (learnsCaptions) memory_->learnCaptionStyle(document_->captions);
  emit editChanged();
  scheduleSave();
}

void ProjectSession::commit(EditDocument document, QUndoStack* undo, const QString& actionName) {
  if (!document_ || document == *document_) return;
  if (!undo) {
    install(document);
    return;
  }
  // Pushing does the step; inside a caller's macro it joins that one step.
  undo->push(new Step<EditDocument, EditDelta, &ProjectSession::document_, &ProjectSession::install>(
      this, *document_, document, actionName));
}

std::optional<DocumentResult> ProjectSession::edit(const QString& actionName, QUndoStack* undo,
                                                   const std::vector<DocumentChange>& changes) {
  if (!document_) return std::nullopt;
  DocumentResult result = DocumentApplier::apply(changes, *document_, transcript_);
  if (result.document != *document_) {
    learnCleanup(changes);
    commit(result.document, undo, actionName);
  }
  return result;
}

std::optional<ApplyResult> ProjectSession::apply(const std::vector<EditOp>& ops, const QString& actionName,
                                                 QUndoStack* undo) {
  if (!document_) return std::nullopt;
  ApplyResult result = EditApplier::apply(ops, document_->timeline, transcript_);
  land(ops, result, actionName, undo);
  return result;
}

void ProjectSession::land(const std::vector<EditOp>& ops, const ApplyResult& result, const QString& actionName,
                          QUndoStack* undo) {
  if (result.skipped != lastSkipped_) {
    lastSkipped_ = result.skipped;
    emit lastSkippedChanged();
  }
  if (result.applied < 1) return;
  learnCleanup(ops);
  EditDocument next = *document_;
  next.timeline = result.timeline;
  commit(std::move(next), undo, actionName);
}

void ProjectSession::learnCleanup(const std::vector<DocumentChange>& changes) {
  for (const auto& change : changes)
    if (const auto* ops = std::get_if<DocumentChange::Ops>(&change.kind)) learnCleanup(ops->ops);
}

void ProjectSession::learnCleanup(const std::vector<EditOp>& ops) {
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
  emit teachingCleanup();
  memory_->update([&](CreatorMemory& memory) {
    CreatorMemory::Cleanup cleanup = memory.preferences.cleanup.value_or(CreatorMemory::Cleanup{});
    cleanup.fillers = cleanup.fillers || fillers;
    cleanup.pauses = cleanup.pauses || pauses;
    if (gap) cleanup.minPauseMs = *gap;
    memory.preferences.cleanup = cleanup;
  });
}

void ProjectSession::beginInteraction() {
  if (interactionStart_) return;
  interactionStart_ = document_;
}

void ProjectSession::updateLive(const std::vector<DocumentChange>& changes) {
  if (!document_) return;
  EditDocument copy = DocumentApplier::apply(changes, *document_, transcript_).document;
  if (copy == *document_) return;
  document_ = std::move(copy);
  emit documentChanged();
  emit editChanged();
}

void ProjectSession::endInteraction(const QString& actionName, QUndoStack* undo) {
  if (!interactionStart_ || !document_) return;
  std::optional<EditDocument> start = std::move(interactionStart_);
  interactionStart_.reset();
  if (!start || *start == *document_) return;
  EditDocument final = *document_;
  setDocument(std::move(start));
  commit(std::move(final), undo, actionName);
}

void ProjectSession::correctTranscript(std::ptrdiff_t first, std::ptrdiff_t last, const std::string& text,
                                       QUndoStack* undo, bool teach) {
  if (!transcript_) return;
  auto corrected = transcript_->replaceWords(first, last, text);
  if (!corrected || *corrected == *transcript_) return;
  std::string heard;
  for (std::ptrdiff_t i = first; i <= last; ++i) {
    if (!heard.empty()) heard += ' ';
    heard += transcript_->words[static_cast<std::size_t>(i)].text;
  }
  commitTranscript(std::move(*corrected), undo, QStringLiteral("Correct Text"));
  if (teach && memory_ && memory_->learns()) memory_->learnCorrection(heard, text);
}

void ProjectSession::updateTranscript(Transcript transcript, const QString& actionName, QUndoStack* undo) {
  if (transcript_ && transcript == *transcript_) return;
  commitTranscript(std::move(transcript), undo, actionName);
}

void ProjectSession::commitTranscript(Transcript transcript, QUndoStack* undo, const QString& actionName) {
  if (!transcript_) return;
  if (!undo) {
    installTranscript(transcript);
    return;
  }
  undo->push(new Step<Transcript, TranscriptDelta, &ProjectSession::transcript_, &ProjectSession::installTranscript>(
      this, *transcript_, transcript, actionName));
}

void ProjectSession::installTranscript(const Transcript& transcript) {
  if (!transcript_) return;
  setTranscript(transcript);
  try {
    transcript.save(project_.url);
  } catch (const std::exception& e) {
    logEditorError(fmt::format("Saving the transcript failed: {}", describe(e)));
  }
  emit transcriptStepped();
}

// ---- changes from outside the window ----------------------------------------------------

std::optional<ApplyResult> ProjectSession::submit(const std::vector<EditOp>& ops, const QString& actionName,
                                                  EditRights rights) {
  if (!document_) return std::nullopt;
  ApplyResult result = EditApplier::apply(ops, document_->timeline, transcript_);
  // Refused before anything of it lands: no step, no skipped list, nothing learned.
  checkRights(document_->timeline, result.timeline, rights);
  land(ops, result, actionName, undoStack_);
  return result;
}

std::optional<DocumentResult> ProjectSession::submit(const std::vector<DocumentChange>& changes,
                                                     const QString& actionName, EditRights rights) {
  if (!document_) return std::nullopt;
  DocumentResult result = DocumentApplier::apply(changes, *document_, transcript_);
  // Refused before anything of it lands: rather than the rest of it unasked, and
  // what is locked, as operations are.
  if (!result.skipped.empty()) throw StaleChangeError(result.skipped.front().reason);
  checkRights(document_->timeline, result.document.timeline, rights);
  if (result.document != *document_) {
    learnCleanup(changes);
    commit(result.document, undoStack_, actionName);
  }
  return result;
}

void ProjectSession::submit(const EditDocument& base, EditDocument changed, const QString& actionName,
                            EditRights rights) {
  if (!document_) return;
  commit(landedChange(base, std::move(changed), *document_, rights), undoStack_, actionName);
}

void ProjectSession::mediaChanged() { emit mediaFilesChanged(); }

// ---- saving -----------------------------------------------------------------------------

void ProjectSession::scheduleSave() { saveTimer_.start(); }

bool ProjectSession::hasUnsavedChanges() const { return document_ && (!saved_ || *document_ != *saved_); }

void ProjectSession::setSaveProblem(std::optional<std::string> problem) {
  if (problem == saveProblem_) return;
  saveProblem_ = std::move(problem);
  emit saveStateChanged();
}

void ProjectSession::setNotice(std::string notice) {
  if (notice == notice_) return;
  notice_ = std::move(notice);
  emit saveStateChanged();
}

void ProjectSession::clearNotice() { setNotice({}); }

void ProjectSession::discardUnsavedChanges() {
  saveTimer_.stop();
  if (document_) saved_ = document_;
  setSaveProblem(std::nullopt);
}

bool ProjectSession::saveNow() {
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

void ProjectSession::takeIn(EditDocument document, const std::string& notice) {
  const bool whole = replacedWhole(*document_, document);
  if (undoStack_ && !whole) {
    // One step on top of the person's: Undo takes the other program's change back
    // and then goes on through their own steps.
    takingIn_ = true;
    undoStack_->push(new Step<EditDocument, EditDelta, &ProjectSession::document_, &ProjectSession::install>(
        this, *document_, document, QString::fromUtf8(kOutsideStep)));
    takingIn_ = false;
    setNotice(notice.empty() ? std::string(kTakenInNotice) : notice);
    return;
  }
  // Steps made on an edit that is gone would make nonsense of the new one.
  if (undoStack_) undoStack_->clear();
  setDocument(std::move(document));
  emit editChanged();
  setNotice(!notice.empty() ? notice : std::string(whole ? kReplacedNotice : kTakenInNotice));
}

namespace {

struct stat statOf(const std::filesystem::path& file, bool& exists) {
  struct stat info {};
  exists = ::stat(file.c_str(), &info) == 0;
  return info;
}

}  // namespace

void ProjectSession::watchEdit() {
  const auto& folder = project_.url;
  if (!watcher_.directories().contains(QString::fromStdString(folder.string())))
    watcher_.addPath(QString::fromStdString(folder.string()));
  bool exists = false;
  const struct stat info = statOf(folder / ProjectBundle::editFile, exists);
  editStamp_ = exists ? FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                                  static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ino)}
                      : FileStamp{};
}

void ProjectSession::lookForOutsideChange() {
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
    theirs.seedAngleOffsets(*manifest_);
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

void ProjectSession::saveCopy(const std::filesystem::path& newBundle) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(newBundle, ec)))
    throw FileError(fmt::format("{} exists already.", printable(newBundle.filename().string())), EEXIST);
  if (newBundle.has_parent_path()) fs::create_directories(newBundle.parent_path(), ec);
  // Made here or refused: a folder that appeared meanwhile is someone else's.
  if (!ec && !fs::create_directory(newBundle, ec) && !ec)
    throw FileError(fmt::format("{} exists already.", printable(newBundle.filename().string())), EEXIST);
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

}  // namespace brevanto
