#pragma once
// Thread: main. One open project's edit, below every window and tool that changes
// it: the manifest, the edit and the transcript as they are now, every change as
// one named undo step (or a step of the caller's macro), the lock check of changes
// that come from outside the window, and saving: edit.json written 500 ms after
// the last change, through the bundle's edit lock, merged with what other programs
// saved meanwhile; edit.json is watched, and a change saved by another program
// becomes the edit as one more undo step (Undo starts again only from an edit
// replaced whole). Each property has a signal that fires only
// when its value changed.
//
// The editor window's model is a view of its session: it follows editChanged to
// rebuild the picture, and calls the session for every change. Tools reach the
// session of an open project through the tool host, and submit their changes to it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUndoStack>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "model/edit/DocumentApplier.h"
#include "model/edit/DocumentChange.h"
#include "model/edit/DocumentMerge.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

class MemoryStore;

// Who a change comes from, as far as the edit is concerned: the person (through a
// window's controls, which may change what they locked) or anyone else.
enum class EditRights { all, unlocked };

// A change refused because it touches what the person locked.
class LockedChangeError : public Error {
 public:
  explicit LockedChangeError(const std::vector<std::string>& changes);
};

// A change refused because part of it no longer applies to the edit it lands on
// (its item or track went meanwhile): the applier's phrase for the first such part.
class StaleChangeError : public Error {
 public:
  explicit StaleChangeError(std::string reason) : Error(reason), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The refusal of a change from `before` to `after` for a caller without the right
// to change what is locked; none when it touches nothing locked.
std::optional<std::string> lockedChangeRefusal(const EditDocument& before, const EditDocument& after);

// A change made from `base` as it lands on `current`: as it is while `current` is
// still `base`, else carried onto `current` (when the two merge). Throws
// LockedChangeError when `rights` may not change what it changes of what is locked
// in `current`. Every holder of an edit (an open session, a draft) lands outside
// changes so.
EditDocument landedChange(const EditDocument& base, EditDocument changed, const EditDocument& current,
                          EditRights rights);

// A change to a project no window has open, landed on its saved edit: under the
// bundle's edit lock, merged with what edit.json holds now (see saveChange) and
// lock-checked against that, before anything is written. Blocks on file work; call
// it off the main thread. Throws LockedChangeError, or what saving throws.
ChangeSave saveLandedChange(const std::filesystem::path& bundleFolder, const Manifest& manifest,
                            const EditDocument& base, const EditDocument& changed, EditRights rights);

class ProjectSession : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSaveDelayMs = 500;
  static constexpr std::string_view kBeingMovedText =
      "This project is being moved to its storage location. Open it again once the move has finished.";

  explicit ProjectSession(ProjectBundle project, QObject* parent = nullptr);
  ~ProjectSession() override;

  const ProjectBundle& project() const { return project_; }
  // Taught what the person does with the edit (their caption style, their clean-up);
  // held weakly.
  void setMemory(MemoryStore* memory);
  // Where steps go; held weakly (the window's stack). None: changes are made but
  // cannot be undone.
  void setUndoStack(QUndoStack* stack) { undoStack_ = stack; }
  QUndoStack* undoStack() const { return undoStack_; }

  // ---- opening and closing --------------------------------------------------------

  // What opening gave: an error sentence (nothing else was done, nothing written),
  // or whether the edit was made new.
  struct Opened {
    std::optional<std::string> error;
    bool beingMoved = false;  // the error is kBeingMovedText: a move runs, nothing is wrong
    bool fresh = false;
  };
  // Opens the project: the manifest, the bundle's open lock, held shared until the
  // session goes so that no move takes the project away meanwhile, the edit (a new
  // one is given to `prepareNew` first and written at once), the transcript; then
  // watches edit.json.
  Opened open(const std::function<void(const Manifest&, EditDocument&)>& prepareNew = {});
  // Stops watching and writes the edit at once when it has changes not saved yet.
  void close();

  // ---- state ----------------------------------------------------------------------

  const std::optional<Manifest>& manifest() const { return manifest_; }
  const std::optional<EditDocument>& document() const { return document_; }
  // Stores without an undo step or save (a gesture's live steps are stored so).
  void setDocument(std::optional<EditDocument> document);
  const std::optional<Transcript>& transcript() const { return transcript_; }
  // Stores without an undo step.
  void setTranscript(std::optional<Transcript> transcript);
  // The operations the last apply refused.
  const std::vector<ApplyResult::Skipped>& lastSkipped() const { return lastSkipped_; }
  // Whether a gesture is open (between beginInteraction and endInteraction).
  bool inInteraction() const { return interactionStart_.has_value(); }

  // ---- the window's changes -------------------------------------------------------
  // Each with an undo stack (null: the change is made but cannot be undone). While
  // no edit is loaded they do nothing.

  // Applies the named changes to the edit (DocumentApplier) and commits the result
  // when it differs from the edit. None without an edit.
  std::optional<DocumentResult> edit(const QString& actionName, QUndoStack* undo,
                                     const std::vector<DocumentChange>& changes);
  // Applies the operations to the edit with the transcript's words; commits when at
  // least one applied. lastSkipped holds the refused ones. None without an edit.
  std::optional<ApplyResult> apply(const std::vector<EditOp>& ops, const QString& actionName, QUndoStack* undo);
  // A gesture: the edit at its start, and everything changed since as one step.
  void beginInteraction();
  // A live step of a gesture: the changed edit is stored, without an undo step or a
  // save, when it differs from the edit.
  void updateLive(const std::vector<DocumentChange>& changes);
  void endInteraction(const QString& actionName, QUndoStack* undo);
  // Corrects words first..last; one step "Correct Text", taught to the memory unless
  // `teach` is false (an outside agent's correction mends this project only).
  void correctTranscript(std::ptrdiff_t first, std::ptrdiff_t last, const std::string& text, QUndoStack* undo,
                         bool teach = true);
  void updateTranscript(Transcript transcript, const QString& actionName, QUndoStack* undo);
  // Makes the transcript current as one step and writes transcript.json.
  void commitTranscript(Transcript transcript, QUndoStack* undo, const QString& actionName);

  // ---- changes from outside the window ---------------------------------------------
  // Each is one step on the session's undo stack, checked against the edit it is
  // committed to: refused with LockedChangeError when the caller may not change what
  // it would change of what is locked, and then nothing is committed.

  // The operations applied to the edit as it is now. None without an edit.
  std::optional<ApplyResult> submit(const std::vector<EditOp>& ops, const QString& actionName, EditRights rights);
  // The named changes applied to the edit as it is now, all or none: refused with
  // StaleChangeError when one of them no longer applies; committed when the edit
  // changed. None without an edit.
  std::optional<DocumentResult> submit(const std::vector<DocumentChange>& changes, const QString& actionName,
                                       EditRights rights);
  // `changed`, made from `base`: committed as it is when the edit is still `base`,
  // else carried onto the edit as it is now (when the two merge).
  void submit(const EditDocument& base, EditDocument changed, const QString& actionName, EditRights rights);
  // The project's media files changed under the same edit (a voice replaced, a
  // sound made): whoever shows the edit builds it again.
  void mediaChanged();

  // ---- saving ---------------------------------------------------------------------

  // The edit holds changes that edit.json does not (not saved yet, or the save failed).
  bool hasUnsavedChanges() const;
  // Why the last save failed, until a save succeeds.
  const std::optional<std::string>& saveProblem() const { return saveProblem_; }
  // What the person should know about the edit's file: an unreadable edit.json set
  // aside, changes of another program taken in or merged. Empty when nothing.
  const std::string& notice() const { return notice_; }
  void clearNotice();
  void scheduleSave();
  // Saves now when there are unsaved changes; whether everything is saved afterwards.
  bool saveNow();
  // Forgets the changes that could not be saved: closing writes nothing of them.
  void discardUnsavedChanges();
  // Writes a copy of the project to a new bundle folder (which must not exist yet)
  // with the edit as it is now: whatever of the project can still be read, then
  // the edit and the transcript. Throws FileError with a sentence.
  void saveCopy(const std::filesystem::path& newBundle) const;

 signals:
  void manifestChanged();
  void documentChanged();
  void transcriptChanged();
  void lastSkippedChanged();
  // The edit changed in a way its picture must follow: a step done or undone, a live
  // step of a gesture, another program's change taken in.
  void editChanged();
  // A transcript step was done or undone (captions follow the words).
  void transcriptStepped();
  // A clean-up made here is about to be remembered as the person's way (the memory
  // changes right after).
  void teachingCleanup();
  // The project's media files changed (see mediaChanged).
  void mediaFilesChanged();
  // A delayed save could not write edit.json: the sentence for the person. The edit
  // stays in memory and is written again after the next change or on closing.
  void saveFailed(const QString& message);
  // hasUnsavedChanges, saveProblem or notice changed.
  void saveStateChanged();

 private:
  template <typename Value, typename Delta, const std::optional<Value> ProjectSession::*Current,
            void (ProjectSession::*Install)(const Value&)>
  class Step;
  void install(const EditDocument& document);  // what a step does and undoes
  // The one step that makes `document` the edit; nothing when it is the edit.
  void commit(EditDocument document, QUndoStack* undo, const QString& actionName);
  void learnCleanup(const std::vector<DocumentChange>& changes);
  void installTranscript(const Transcript& transcript);
  // An applied list's result: the skipped ones kept, the rest committed as one step.
  void land(const std::vector<EditOp>& ops, const ApplyResult& result, const QString& actionName, QUndoStack* undo);
  void learnCleanup(const std::vector<EditOp>& ops);
  void setSaveProblem(std::optional<std::string> problem);
  void setNotice(std::string notice);
  void watchEdit();
  void lookForOutsideChange();
  // A document another program saved (or the merge with it) becomes the edit.
  void takeIn(EditDocument document, const std::string& notice);

  ProjectBundle project_;
  QPointer<QUndoStack> undoStack_;
  QPointer<MemoryStore> memory_;
  std::optional<Manifest> manifest_;
  std::optional<EditDocument> document_;
  std::optional<Transcript> transcript_;
  std::vector<ApplyResult::Skipped> lastSkipped_;
  std::optional<EditDocument> interactionStart_;
  bool takingIn_ = false;  // another program's change is being made a step
  // What edit.json holds as far as this session knows (the base of merges); none
  // while the edit has never been written.
  std::optional<EditDocument> saved_;
  std::optional<std::string> saveProblem_;
  std::string notice_;
  QFileSystemWatcher watcher_;
  QTimer outsideTimer_;
  QTimer saveTimer_;
  // The last look at edit.json: a change of any of these is read.
  struct FileStamp {
    std::int64_t modified = 0, size = -1, inode = 0;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp editStamp_;
  std::unique_ptr<FileLock> openLock_;
};

}  // namespace brevanto
