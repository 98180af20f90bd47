#pragma once
// Thread: main. The open project of one editor window: the edit, the manifest, the
// transcript, the script, the recording's markers and retakes, the preview player
// with its playhead, and the plan of the composition in the player. Every change
// goes through it as one named undo step, followed by a rebuild 60 ms and a save of
// edit.json 500 ms after the last change. Saves go through the bundle's edit lock
// and merge with what other programs saved meanwhile; edit.json is watched, and a
// change saved by another program becomes the edit as one more undo step. Each
// property has a signal that fires only when its value changed. The window
// registers the model with the application model under the project's
// standardised path while it is open.
//
// Composition builds and the retake search run on threads of the model's own, on
// copies; their results come back to the main thread, where stale ones are dropped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

#include "model/edit/CleanupReview.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/script/Script.h"
#include "model/transcript/Transcript.h"
#include "session/ProjectSession.h"

namespace brevanto {

class MemoryStore;
class Player;
struct CompositionPlan;
struct BuiltComposition;

// The names of the clean-up and word commands' undo steps.
namespace CleanupActions {
inline constexpr const char* removePauses = "Remove Pauses";
inline constexpr const char* removeFillers = "Remove Fillers";
inline constexpr const char* keepLastTakes = "Keep Last Takes";
inline constexpr const char* cleanUp = "Clean Up";
}  // namespace CleanupActions

// The names of the panels' edit steps.
namespace EditActions {
inline constexpr const char* clipSpeed = "Clip Speed";
inline constexpr const char* slowMotion = "Slow Motion";
inline constexpr const char* normalSpeed = "Normal Speed";
inline constexpr const char* removeRamp = "Remove Ramp";
inline constexpr const char* speedRamp = "Speed Ramp";
inline constexpr const char* removeColourMatch = "Remove Colour Match";
inline constexpr const char* removeReframe = "Remove Reframe";
inline constexpr const char* matchColour = "Match Colour";
inline constexpr const char* reframeAerial = "Reframe Aerial";
inline constexpr const char* levelHorizon = "Level Horizon";
inline constexpr const char* keepHorizon = "Keep Horizon";
inline constexpr const char* layout = "Layout";
inline constexpr const char* background = "Background";
inline constexpr const char* screenFit = "Screen Fit";
inline constexpr const char* lookFile = "Look File";
inline constexpr const char* cameraBackground = "Camera Background";
inline constexpr const char* captionLook = "Caption Look";
inline constexpr const char* resetCaptionLook = "Reset Caption Look";
inline constexpr const char* backToMyEdit = "Back to My Edit";
inline constexpr const char* remove = "Remove";
inline constexpr const char* clearAnimation = "Clear Animation";
inline constexpr const char* musicVolume = "Music Volume";
inline constexpr const char* stickerSize = "Sticker Size";
}  // namespace EditActions

namespace TranscriptActions {
inline constexpr const char* cutWord = "Cut Word";
inline constexpr const char* cutWords = "Cut Words";
inline constexpr const char* restoreWords = "Restore Words";
}  // namespace TranscriptActions

class EditorModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRebuildDelayMs = 60;
  static constexpr int kSaveDelayMs = ProjectSession::kSaveDelayMs;
  // Playing from here on starts again from the beginning.
  static constexpr double kEndSlackMs = 50;
  static constexpr std::string_view kBeingMovedText = ProjectSession::kBeingMovedText;

  // What the model works with besides the project; tests put stand-ins here.
  // Defined in editor/EditorEnvironment.h, which only those that make one include.
  struct Environment;

  // What the transcription queue says of the project, as the application passes it
  // on: working with a progress line, failed with the sentence, or done.
  struct TranscriptionStatus {
    enum class Kind { working, failed, done };
    Kind kind = Kind::working;
    std::string text;
    bool operator==(const TranscriptionStatus&) const = default;
  };

  explicit EditorModel(ProjectBundle project, QObject* parent = nullptr);
  EditorModel(ProjectBundle project, Environment environment, QObject* parent = nullptr);
  // Waits for the builds and searches under way; their results are dropped.
  ~EditorModel() override;

  const ProjectBundle& project() const { return project_; }
  // The project's name: its folder's name without the extension.
  std::string name() const;

  // The session under the model: what tools and other windows change the edit through.
  ProjectSession& session() const { return *session_; }

  // Set by the window before load; held weakly.
  void setUndoStack(QUndoStack* stack) { session_->setUndoStack(stack); }
  QUndoStack* undoStack() const { return session_->undoStack(); }
  void setMemory(MemoryStore* memory);

  // ---- opening and closing --------------------------------------------------------

  // Opens the project: the manifest (else loadError and nothing more, nothing
  // written), the bundle's open lock, held shared until the model goes so that no
  // move takes the project away meanwhile (else loadError: a move runs), the edit
  // (a new one gets its planned zooms and the remembered caption style and is
  // written at once), the transcript, the script; builds the composition into the
  // player from the moment the edit is read, and follows the player's time and
  // rate. The markers are read on a worker and come with markersChanged; the
  // retakes are searched once they are in.
  void load();
  // Pauses, stops following the player and writes the edit at once when it has
  // changes that are not saved yet.
  void close();

  // Zooms planned from the take's clicks (of the last build's cursor, else of the
  // event log).
  std::vector<Timeline::Zoom> loadCursorZooms(const Manifest& manifest, const EditDocument& document) const;

  // ---- state ----------------------------------------------------------------------

  const std::optional<Manifest>& manifest() const { return session_->manifest(); }
  const std::optional<EditDocument>& document() const { return session_->document(); }
  // Stores without an undo step, rebuild or save (a gesture's live steps).
  void setDocument(std::optional<EditDocument> document);
  const std::optional<std::string>& loadError() const { return loadError_; }
  const std::vector<ApplyResult::Skipped>& lastSkipped() const { return session_->lastSkipped(); }
  const std::optional<Transcript>& transcript() const { return session_->transcript(); }
  // Stores without an undo step; a different transcript searches the retakes again.
  void setTranscript(std::optional<Transcript> transcript);
  const std::optional<TranscriptionStatus>& transcriptionStatus() const { return transcriptionStatus_; }
  // Follows the queue: when the status turns done the model takes the transcript
  // the queue wrote (none when the file cannot be read).
  void setTranscriptionStatus(std::optional<TranscriptionStatus> status);
  const std::optional<Script>& script() const { return script_; }
  const std::vector<double>& markersMs() const { return markersMs_; }
  const std::vector<Retake>& retakes() const { return retakes_; }
  bool isNew() const { return isNew_; }
  const std::optional<std::string>& selectionRequest() const { return selectionRequest_; }
  void setSelectionRequest(std::optional<std::string> id);
  const std::shared_ptr<const CompositionPlan>& plan() const { return plan_; }
  Player& player() { return *player_; }
  double currentTimeMs() const { return currentTimeMs_; }
  bool isPlaying() const { return isPlaying_; }
  // The edit's length in ms (0 without an edit).
  double durationMs() const;

  // ---- saving ---------------------------------------------------------------------
  // The session's (session/ProjectSession.h).

  bool hasUnsavedChanges() const;
  const std::optional<std::string>& saveProblem() const { return session_->saveProblem(); }
  const std::string& notice() const { return session_->notice(); }
  void clearNotice();
  bool saveNow();
  void discardUnsavedChanges();
  void saveCopy(const std::filesystem::path& newBundle) const;

  // ---- editing --------------------------------------------------------------------
  // The session's changes (session/ProjectSession.h), each with an undo stack (null:
  // the change is made but cannot be undone); nothing while no edit is loaded. A
  // change of the edit rebuilds the picture.

  std::optional<DocumentResult> edit(const QString& actionName, QUndoStack* undo,
                                     const std::vector<DocumentChange>& changes);
  std::optional<ApplyResult> apply(const std::vector<EditOp>& ops, const QString& actionName, QUndoStack* undo);
  void beginInteraction();
  void updateLive(const std::vector<DocumentChange>& changes);
  // The same for a whole edit, handed on as one ReplaceEdit, and for a change done
  // to a copy of the edit, handed on as the named changes it makes
  // (DocumentChange::made).
  void commit(EditDocument document, QUndoStack* undo, const QString& actionName);
  void edit(const QString& actionName, QUndoStack* undo, const std::function<void(EditDocument&)>& change);
  void updateLive(const std::function<void(EditDocument&)>& change);
  void endInteraction(const QString& actionName, QUndoStack* undo);
  void correctTranscript(std::ptrdiff_t first, std::ptrdiff_t last, const std::string& text, QUndoStack* undo);
  void updateTranscript(Transcript transcript, const QString& actionName, QUndoStack* undo);
  void commitTranscript(Transcript transcript, QUndoStack* undo, const QString& actionName);
  // Replaces the zooms by planned ones, one step "Auto Zoom".
  void autoZoom(QUndoStack* undo);
  // Gives the frame another shape: the overlay pictures are measured off the main
  // thread, then the new aspect and the refitted items land as one step "Shape". A
  // later call supersedes one still measuring. Nothing without an edit or manifest.
  void changeAspect(CanvasStyle::Aspect aspect, QUndoStack* undo);

  // ---- the panels' edits (EditorModelEdits.cpp) ------------------------------------
  // Each is one step under its EditActions name. An item or segment id that matches
  // nothing, or a value the edit already has, changes nothing: no step, build or save.

  // Re-timed clips go back through Timeline::replaceItem, so the later items of
  // their track follow a change of length. Speeds that are not finite or not above
  // zero are refused.
  void setClipSpeed(std::string_view itemId, double speed, QUndoStack* undo);
  void setSlowMotion(std::string_view itemId, double speed, QUndoStack* undo);
  void setNormalSpeed(std::string_view itemId, QUndoStack* undo);
  void removeRamp(std::string_view itemId, QUndoStack* undo);
  // The ramp replaces the clip's speed (1× around it).
  void setSpeedRamp(std::string_view itemId, const ClipRamp& ramp, QUndoStack* undo);
  // A grade left changing nothing is dropped with the match.
  void removeColourMatch(std::string_view itemId, QUndoStack* undo);
  void removeReframe(std::string_view itemId, QUndoStack* undo);
  // Every segment follows the chosen design.
  void chooseDesign(const LayoutDesign& design, QUndoStack* undo);
  // Every segment follows the chosen classic layout: the whole video's designs go
  // (the bubble is what follows no layout at all).
  void chooseLayout(SegmentLayout layout, QUndoStack* undo);
  // How the screen fills a frame of another shape.
  void setScreenFit(CanvasStyle::ScreenFit fit, QUndoStack* undo);
  void setBackground(const CanvasStyle::Backdrop& backdrop, QUndoStack* undo);
  // `path` is the copy imported into the project, relative to it; a path that
  // leaves the project (or is absolute) is refused.
  void setLookFile(const std::string& path, QUndoStack* undo);
  // Nothing without a camera bubble.
  void setCameraBackground(const CameraBackground& background, QUndoStack* undo);
  // Nothing while captions are off.
  void setCaptionLook(const std::string& preset, QUndoStack* undo);
  // Captions of this look with every other setting at its default; turns them on.
  void resetCaptionLook(const std::string& preset, QUndoStack* undo);
  // The edit kept before versions were tried comes back.
  void backToMyEdit(EditDocument kept, QUndoStack* undo);
  // Takes the item off its track; the later items stay where they are.
  void removeItem(std::string_view itemId, QUndoStack* undo);
  void clearAnimation(std::string_view itemId, QUndoStack* undo);

  // Live steps of gestures, between beginInteraction and endInteraction.
  void setItemVolumeLive(std::string_view itemId, double volume);
  void setItemBoxLive(std::string_view itemId, const Box& box);
  // A size within 0.01 of 1 is stored as none; nothing for a segment without a sticker.
  void setStickerSizeLive(std::string_view segmentId, double scale);

  // One step of dragging the screen or the camera of a segment on the player: the
  // rectangle (centre and size, shares of the frame) becomes the slot of the design
  // the segment shows, for the arrangement this output uses; items that sat exactly
  // on the camera go with it. A classic layout becomes its design (the small corner
  // camera excepted). Live: the drag's endInteraction makes the step.
  enum class LayoutSlot { screen, camera };
  void setSegmentLayout(LayoutSlot slot, const LayoutDesign::Area& rect, std::ptrdiff_t segment, double width,
                        double height, double split);
  // One step of dragging the captions: their place (share of the picture's height
  // from the top) is stored by hand, replacing a top, middle or bottom choice. Live,
  // like the other drags. Nothing while captions are off or for a place that is no number.
  void setCaptionY(double y);
  // The captions go back where their look puts them, as one step; nothing when they
  // are there already or captions are off.
  void resetCaptionPosition(QUndoStack* undo, const QString& actionName);

  // Splits the segment under the playhead there, one step "Split"; nothing on an
  // empty edit.
  void splitAtPlayhead(QUndoStack* undo);
  // Adds a zoom of 2.5 s (less at the end of the edit) at the playhead, one step
  // "Add Zoom"; the id of the zoom added, none when the applier refused it or no
  // edit is loaded.
  std::optional<std::string> addZoomAtPlayhead(QUndoStack* undo);

  // The clean-up and word commands: each one step, with the same cuts as the
  // assistant's tools and the command line make for the same request
  // (model/edit/CleanupSuggestions.h). Nothing without an edit and a transcript.
  void removeFillers(const CleanupReview::Options& options, QUndoStack* undo);
  void removePauses(QUndoStack* undo);
  void keepLastTakes(QUndoStack* undo);
  // The review's chosen proposals, one step "Clean Up".
  void applyCleanupCuts(const std::vector<CleanupCut>& chosen, QUndoStack* undo);
  // The clean-up finder's options for this project: fillers and pauses over 600 ms,
  // the earlier takes while it has a script, the person's vocabulary kept and the
  // take's hook and key phrases protected.
  CleanupReview::Options cleanupOptions() const;
  // Words first..last (indices into the transcript).
  void cutWords(std::size_t first, std::size_t last, QUndoStack* undo);
  void restoreWords(std::size_t first, std::size_t last, QUndoStack* undo);

  // ---- rebuilding and saving -------------------------------------------------------

  // A rebuild 60 ms after the last change; while a gesture is open, at once when no
  // build is running, else as soon as the running one is done (with the edit as it
  // is by then), so that the player keeps showing the gesture as it goes.
  void scheduleRebuild();
  // Whether a build started and has not come back yet.
  bool isBuilding() const { return finishedGeneration_ < rebuildGeneration_; }
  // Builds the edit now and installs it in the player unless a later build started.
  void rebuild();
  void scheduleSave();
  // How many builds were started (each bumps the generation).
  std::int64_t rebuildGeneration() const { return rebuildGeneration_; }

  // ---- playback ---------------------------------------------------------------------

  // Clamps to 0..duration, sets the playhead and moves the player there exactly.
  void seek(double ms);
  // Pauses when playing; else plays, from 0 when within kEndSlackMs of the end.
  void togglePlayback();
  void startObservingPlayer();

 signals:
  void manifestChanged();
  void documentChanged();
  void loadErrorChanged();
  void lastSkippedChanged();
  void transcriptChanged();
  void transcriptionStatusChanged();
  void scriptChanged();
  void markersChanged();
  void retakesChanged();
  void isNewChanged();
  void selectionRequestChanged();
  void planChanged();
  void currentTimeChanged(double ms);
  void isPlayingChanged(bool playing);
  // A delayed save could not write edit.json: the sentence for the person. The edit
  // stays in memory and is written again after the next change or on closing.
  void saveFailed(const QString& message);
  // hasUnsavedChanges, saveProblem or notice changed.
  void saveStateChanged();
  // A build finished and was installed (or failed): for views and tests.
  void rebuilt();

 private:
  // A build came back: installed in the player unless a later one started.
  void land(std::int64_t generation, std::shared_ptr<const BuiltComposition> built, const std::string& error,
            double duration);
  void setCurrentTime(double ms);
  void setPlaying(bool playing);
  void setLoadError(std::string message);
  void refreshRetakes();
  void readMarkers();

  ProjectBundle project_;
  std::unique_ptr<Environment> environment_;
  std::unique_ptr<ProjectSession> session_;
  QPointer<MemoryStore> memory_;

  std::optional<std::string> loadError_;
  std::optional<TranscriptionStatus> transcriptionStatus_;
  std::optional<Script> script_;
  std::vector<double> markersMs_;
  bool buildOnOpen_ = false;  // load() is reading the edit: its first build starts with it
  std::vector<Retake> retakes_;
  bool isNew_ = false;
  std::optional<std::string> selectionRequest_;
  std::shared_ptr<const CompositionPlan> plan_;
  double currentTimeMs_ = 0;
  bool isPlaying_ = false;
  std::unique_ptr<Player> player_;
  bool observing_ = false;
  QTimer rebuildTimer_;
  std::int64_t rebuildGeneration_ = 0;
  // The newest build that came back (installed, failed or dropped as stale).
  std::int64_t finishedGeneration_ = 0;
  // A gesture changed the edit while a build was running.
  bool rebuildAfterBuild_ = false;
  std::stop_source rebuildStop_;  // of the latest build
  std::uint64_t retakeGeneration_ = 0;
  std::uint64_t aspectGeneration_ = 0;
  QThreadPool workers_;
};

}  // namespace brevanto
