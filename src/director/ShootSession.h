#pragma once
// Thread: main. Guided filming of a planned shoot, one shot at a time: which shoot
// is filmed, in which order, the current shot and where its take stands. Each
// finished recording becomes a numbered take of the current shot; the person keeps
// or redoes it, skips shots and moves on until every shot has a usable take. Every
// change to the shoot is written to its file at once.
//
// Around each take the session puts the shot's cameras on the recorder and the
// paired phones, its lines on the prompter, holds the setup coach, notes the
// framing when the take starts and slates the take; the recorder's cameras, the
// phones and the prompter's script are saved at the start and put back at the end.
// It reaches all of these through the ports handed to start(); without them (before
// the first start) it does nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "director/Shoot.h"
#include "director/ShootCameras.h"

namespace brevanto {

class DirectorModel;

// What the session drives around a take. The program's own goes to the recorder,
// the companion phones, the prompter and the setup coach; tests use fakes.
class ShootPorts {
 public:
  virtual ~ShootPorts() = default;

  // The recorder.
  virtual bool recorderIdle() const = 0;
  virtual bool recorderRecording() const = 0;
  virtual bool recorderSaving() const { return false; }
  struct Device {
    std::string id;
    std::string name;
  };
  virtual std::vector<Device> recorderCameras() const = 0;
  virtual std::optional<std::string> cameraID() const = 0;
  virtual std::vector<std::string> extraCameraIDs() const = 0;
  // Sets the main and extra cameras, kept as the recorder's settings.
  virtual void setCameras(std::optional<std::string> main, std::vector<std::string> extras) = 0;
  // Writes a slate with this note into the take being recorded.
  virtual void slate(std::string note) = 0;
  // Starts a take or stops the running one.
  virtual void toggleRecording() = 0;

  // The paired phones: every phone known, and the selection that films.
  virtual std::vector<Device> phones() const = 0;
  virtual std::set<std::string> selectedPhones() const = 0;
  // Selects or drops one phone: stores the selection, then attaches or detaches it.
  virtual void selectPhone(const std::string& id, bool selected) = 0;

  // The prompter.
  virtual std::optional<std::filesystem::path> script() const = 0;
  // Makes the file the prompter's script. Throws Error when it can't be read.
  virtual void loadScript(const std::filesystem::path& file) = 0;
  // Leaves the prompter without a script (nothing to read); its window or pill stays.
  virtual void closeScript() = 0;
  virtual bool prompterShown() const = 0;
  virtual void showPill() = 0;

  // The setup coach. The calls run one after another, each after the one before has
  // finished, so a camera the coach lets go is free before the next call needs it.
  // Restarts the coach for the cameras now on the recorder and holds it as `owner`.
  virtual void holdCoach(const std::string& owner) = 0;
  virtual void releaseCoach(const std::string& owner) = 0;
  virtual bool coachRunning() const = 0;
  // The latest reading of that camera: none without one; a reading without a face
  // gives an empty height.
  virtual std::optional<std::optional<double>> faceHeight(const std::string& cameraID) const = 0;
};

class ShootSession : public QObject {
  Q_OBJECT

 public:
  // Where the current shot's take stands.
  struct Stage {
    enum class Kind { recording, review, ready, done };
    Kind kind = Kind::ready;
    std::int64_t take = 0;  // recording and review
    std::string project;    // review: the take's recording
    bool operator==(const Stage&) const = default;
    static Stage recording(std::int64_t take) { return {Kind::recording, take, {}}; }
    static Stage review(std::int64_t take, std::string project) { return {Kind::review, take, std::move(project)}; }
    static Stage ready() { return {}; }
    static Stage done() { return {Kind::done, 0, {}}; }
  };
  // The recorder's cameras, the phones and the prompter's script before the shoot.
  struct SavedSetup {
    std::optional<std::string> cameraID;
    std::vector<std::string> extras;
    std::set<std::string> companions;
    std::optional<std::filesystem::path> script;
    bool operator==(const SavedSetup&) const = default;
  };
  // The coach's owner name while a shoot holds it.
  static constexpr const char* kCoachOwner = "shoot";

  // The shoots are those of the Director model; none without one.
  explicit ShootSession(DirectorModel* director = nullptr, QObject* parent = nullptr);

  const std::optional<std::string>& shootID() const { return shootID_; }
  Shoot::QueueOrder order() const { return order_; }
  const std::optional<std::string>& shotID() const { return shotID_; }
  const Stage& stage() const { return stage_; }
  const CameraAssignment& assignment() const { return assignment_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<SavedSetup>& saved() const { return saved_; }
  const std::optional<std::string>& framingAtStart() const { return framingAtStart_; }
  // Whether a guided shoot is under way.
  bool isActive() const { return shootID_.has_value(); }

  // The shoot being filmed as its file or the model's list has it now.
  std::optional<Shoot> shoot() const;
  // The current shot of that shoot.
  std::optional<ShootShot> currentShot() const;
  // The current shot's place in the queue of the order: (from 1, count).
  std::optional<std::pair<std::int64_t, std::int64_t>> position() const;
  // "intro · take 3": the take being recorded or reviewed, or the next one while
  // ready; none when done or without a current shot. Also the take's slate.
  std::optional<std::string> takeLabel() const;

  // Begins or resumes filming the shoot in that order, at `first` when it is in the
  // queue, else at the next shot without a usable take (the first when all have one).
  void start(const Shoot& shoot, Shoot::QueueOrder order, const std::optional<std::string>& first, ShootPorts& ports);
  // Makes any shot of the shoot current and the stage ready, its cameras on the
  // recorder (only while idle), its lines on the prompter and the coach held.
  void goToShot(const std::string& shotID);
  // A take started: ready becomes recording with the next take number.
  void recordingStarted();
  // A saved recording: while recording, a take of the current shot, then review.
  void addTake(const std::filesystem::path& bundle);
  // In review: marks the take good (picked) or not good.
  void keepTake(bool good);
  // The next shot without a usable take, or done when there is none.
  void moveToNextShot();
  // Marks the current shot skipped and moves on.
  void skipShot();
  // Starts or stops a take while ready or recording.
  void toggleRecording();
  // Ends filming and puts the set-up back; the takes stay on their shots.
  void end();
  // The recorder went back to idle without a saved recording.
  void takeAbandoned();
  // The recorder's phase changed: those who show the session hear of it, and once
  // it is idle a set-up that end() could not put back yet goes back.
  void recorderPhaseChanged();

  // The cameras a take can use: the recorder's (not a Desk View; an iPhone's as
  // continuity), then the paired phones by name.
  std::vector<ShootCamera> availableCameras() const;
  // How well the live picture of the main camera matches the shot's planned size.
  std::optional<std::string> framingNote() const;
  // Milliseconds of the first slate in the bundle's event log; none without one.
  static std::optional<double> slateMs(const std::filesystem::path& bundle);
  // Writes the shot's lines for the prompter to <shoots>/<shoot>/<shot>.md. Throws
  // Error for an id that is not a plain file name and FileError.
  std::filesystem::path writeLinesFile(const ShootShot& shot, const Shoot& shoot) const;

  // What a failure leaves in `message`.
  static constexpr const char* kTakeNotAdded = "The take couldn't be added to the shot: ";
  static constexpr const char* kLinesNotLoaded = "The prompter couldn't load the lines: ";
  static constexpr const char* kSkipNotSaved = "The skip couldn't be saved: ";
  static constexpr const char* kNothingToFilm = "Nothing in this shoot needs filming.";
  static constexpr const char* kEveryShotHasATake =
      "Every shot has a take. Assemble the cut, or pick a shot to record another take.";

 signals:
  void shootIDChanged();
  void orderChanged();
  void shotIDChanged();
  void stageChanged();
  void assignmentChanged();
  void messageChanged();
  // Any of the above.
  void changed();
  // The recorder's phase changed (what may be done now changed with it).
  void recorderChanged();

 private:
  void setShootID(std::optional<std::string> id);
  void setOrder(Shoot::QueueOrder order);
  void setShotID(std::optional<std::string> id);
  void setStage(Stage stage);
  void setAssignment(CameraAssignment assignment);
  void setMessage(std::optional<std::string> message);
  // Writes the shoot and reads the folder again. Throws.
  void save(const Shoot& shoot);
  void putOnDevices(const CameraAssignment& assignment);
  void selectPhones(const std::set<std::string>& wanted);

  DirectorModel* director_;
  ShootPorts* ports_ = nullptr;
  std::optional<std::string> shootID_;
  Shoot::QueueOrder order_ = Shoot::QueueOrder::shooting;
  std::optional<std::string> shotID_;
  Stage stage_;
  CameraAssignment assignment_;
  std::optional<std::string> message_;
  std::optional<SavedSetup> saved_;
  std::optional<SavedSetup> restoring_;  // ended during a take: put back once idle
  std::optional<std::string> framingAtStart_;
};

std::string_view stageName(ShootSession::Stage::Kind kind);

// Whether a shoot or shot id can name a file: not empty, at most 255 bytes, no "/"
// or "\", no control characters, and neither "." nor "..".
bool isPlainFileName(std::string_view name);

}  // namespace brevanto
