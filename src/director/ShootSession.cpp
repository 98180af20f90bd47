/*
 * Leads a person through filming a shoot shot by shot, driving the cameras, phones, prompter and
 * coach through ShootPorts. start picks the first shot and goToShot sets the devices up for it;
 * recordingStarted, addTake and keepTake then carry one take from ready through recording to
 * review, and moveToNextShot goes on or finishes. The shoot is looked up in the DirectorModel each
 * time, and edits are made on a copy that counts only once save has stored it. The set-up found at
 * the start waits in saved_, and end hands it to restoring_ until the recorder is idle.
 */
#include "director/ShootSession.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <QUuid>

#include "director/DirectorModel.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/project/CaptureEvent.h"

namespace brevanto {

namespace {

// Whether `text` holds `part`, compared case-folded.
bool containsFolded(std::string_view text, std::string_view part) {
  icu::UnicodeString folded = toUnicode(text);
  folded.foldCase();
  icu::UnicodeString wanted = toUnicode(part);
  wanted.foldCase();
  return folded.indexOf(wanted) >= 0;
}

// The length is passed along because a string_view need not end in a NUL.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// The switch has no default, so a compiler can warn about a kind that is added and not handled.
std::string_view stageName(ShootSession::Stage::Kind kind) {
  switch (kind) {
    case ShootSession::Stage::Kind::recording:
      return "recording";
    case ShootSession::Stage::Kind::review:
      return "review";
    case ShootSession::Stage::Kind::ready:
      return "ready";
    case ShootSession::Stage::Kind::done:
      break;
  }
  return "done";
}

// The limit of 255 counts bytes, not characters, so a letter that takes two bytes in UTF-8 counts
// twice.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::ranges::none_of(name, [](char c) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
    // control characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
  });
}

ShootSession::ShootSession(DirectorModel* director, QObject* parent) : QObject(parent), director_(director) {}

// ---- the observed fields -------------------------------------------------------------

void ShootSession::setShootID(std::optional<std::string> id) {
  // This setter and the ones below share one pattern: an equal value emits nothing, and the new
  // value is stored before the field's own signal and then changed() go out, so a listener already
  // reads the new state.
  if (shootID_ == id) return;
  shootID_ = std::move(id);
  emit shootIDChanged();
  emit changed();
}

void ShootSession::setOrder(Shoot::QueueOrder order) {
  if (order_ == order) return;
  order_ = order;
  emit orderChanged();
  emit changed();
}

void ShootSession::setShotID(std::optional<std::string> id) {
  if (shotID_ == id) return;
  shotID_ = std::move(id);
  emit shotIDChanged();
  emit changed();
}

void ShootSession::setStage(Stage stage) {
  if (stage_ == stage) return;
  stage_ = std::move(stage);
  emit stageChanged();
  emit changed();
}

void ShootSession::setAssignment(CameraAssignment assignment) {
  if (assignment_ == assignment) return;
  assignment_ = std::move(assignment);
  emit assignmentChanged();
  emit changed();
}

void ShootSession::setMessage(std::optional<std::string> message) {
  if (message_ == message) return;
  message_ = std::move(message);
  emit messageChanged();
  emit changed();
}

// ---- what is read of the shoot --------------------------------------------------------

std::optional<Shoot> ShootSession::shoot() const {
  // Returns a copy, so a caller may edit it freely; nothing reaches the stored shoot until save().
  if (!shootID_ || !director_) return std::nullopt;
  return director_->shoot(*shootID_);
}

std::optional<ShootShot> ShootSession::currentShot() const {
  if (!shotID_) return std::nullopt;
  const auto s = shoot();
  if (!s) return std::nullopt;
  const auto it = std::ranges::find(s->shots, *shotID_, &ShootShot::id);
  if (it == s->shots.end()) return std::nullopt;
  return *it;
}

// Counts from 1, as in shot 2 of 7. Empty when the shot is not in the queue, for example because
// it is skipped.
std::optional<std::pair<std::int64_t, std::int64_t>> ShootSession::position() const {
  if (!shotID_) return std::nullopt;
  const auto s = shoot();
  if (!s) return std::nullopt;
  return s->position(*shotID_, order_);
}

std::optional<std::string> ShootSession::takeLabel() const {
  if (stage_.kind == Stage::Kind::done) return std::nullopt;
  const auto shot = currentShot();
  if (!shot) return std::nullopt;
  std::optional<std::int64_t> take = stage_.take;
  // While ready no take has begun, so the label shows the number the next one would get. In
  // recording and review it is the number fixed by recordingStarted.
  if (stage_.kind == Stage::Kind::ready) take = shot->nextTakeNumber();
  if (!take) return std::nullopt;
  return shot->id + " \u00B7 take " + std::to_string(*take);
}

// Throws when there is no director or the write fails, so callers wrap it in a try. The reload
// makes the next shoot() read what was just stored.
void ShootSession::save(const Shoot& shoot) {
  if (!director_) throw Error("No Shoots folder.");
  shoot.save(director_->folder());
  director_->reload();
}

// ---- filming --------------------------------------------------------------------------

void ShootSession::start(const Shoot& shoot, Shoot::QueueOrder order, const std::optional<std::string>& first,
                         ShootPorts& ports) {
  // Runs before ports_ changes, so the earlier shoot is ended on the ports it was started with.
  if (shootID_ && *shootID_ != shoot.id) end();
  ports_ = &ports;
  if (!saved_ && restoring_) {
    // Ended while a take was still being saved: the set-up from before stays the one
    // to put back.
    saved_ = std::move(restoring_);
    // A moved-from optional still holds a value; without the reset recorderPhaseChanged would put
    // back an emptied set-up.
    restoring_.reset();
  }
  // Read only when nothing is held yet. Starting the same shoot again must not take the current
  // shot's cameras and lines for the person's own set-up.
  if (!saved_) {
    std::set<std::string> selected = ports.selectedPhones();
    saved_ = SavedSetup{ports.cameraID(), ports.extraCameraIDs(), std::move(selected), ports.script()};
  }
  setShootID(shoot.id);
  setOrder(order);
  setMessage(std::nullopt);

  // The first shot is the one asked for if it is in the queue, else the next one lacking a usable
  // take, else the head of the queue, so a shoot with every shot filmed can still be opened for
  // more takes.
  const std::vector<ShootShot> queue = shoot.orderedShots(order);
  std::optional<std::string> chosen;
  if (first && std::ranges::find(queue, *first, &ShootShot::id) != queue.end()) chosen = *first;
  if (!chosen) {
    if (const auto next = shoot.nextShot(order, std::nullopt))
      chosen = next->id;
    else if (!queue.empty())
      chosen = queue.front().id;
  }
  if (!chosen) {
    setMessage(kNothingToFilm);
    return;
  }
  goToShot(*chosen);
  // data() may go to %s because queueOrderName returns string literals, which end in a NUL.
  qCInfo(Log::app, "Shooting %s in %s order from %s", printable(shoot.id).c_str(), queueOrderName(order).data(),
         printable(*chosen).c_str());
}

// Makes a shot the current one and sets up the devices for it. Does nothing before start or for an
// id the shoot does not hold. `shot` refers into the local copy `s`, which lives to the end of the
// method.
void ShootSession::goToShot(const std::string& shotID) {
  if (!ports_) return;
  const auto s = shoot();
  if (!s) return;
  const auto it = std::ranges::find(s->shots, shotID, &ShootShot::id);
  if (it == s->shots.end()) return;
  const ShootShot& shot = *it;

  setShotID(shotID);
  setStage(Stage::ready());
  CameraAssignment assignment =
      CameraAssignment::make(shot.spec ? shot.spec->camera : std::nullopt, *s, availableCameras());
  setAssignment(assignment);
  // With the recorder busy the assignment is shown but the cameras are left alone, so a running
  // take keeps its own.
  if (ports_->recorderIdle()) putOnDevices(assignment);
  // Sets or clears the message for the new shot, so whatever was said before is gone. A failure to
  // load the lines, below, replaces this note.
  setMessage(assignment.missing.empty() ? std::nullopt : std::optional<std::string>(assignment.missing.front()));

  // Lines of nothing but whitespace count as no lines.
  if (!trimWhitespace(shot.lines).empty()) {
    try {
      const std::filesystem::path file = writeLinesFile(shot, *s);
      ports_->loadScript(file);
      if (!ports_->prompterShown()) ports_->showPill();
    } catch (const std::exception& e) {
      setMessage(std::string(kLinesNotLoaded) + e.what());
    }
  } else if (ports_->script()) {
    // The prompter shows only this shot's lines: none, rather than another shot's or
    // another plan's (one deleted since, maybe). The set-up's own script comes back at the end.
    ports_->closeScript();
  }
  ports_->holdCoach(kCoachOwner);
}

// Counts only from the ready stage. When the shot has no number to give, the stage stays ready and
// addTake will later pass that recording over.
void ShootSession::recordingStarted() {
  if (!ports_ || stage_.kind != Stage::Kind::ready) return;
  const auto shot = currentShot();
  if (!shot) return;
  const auto take = shot->nextTakeNumber();
  if (!take) {
    setMessage(std::string(kTakeNotAdded) + Shoot::TakeError::noNumber(shot->id).what());
    return;
  }
  // Read now because framingNote needs the coach running, and the coach is released at the end of
  // this method. addTake stores the note with the take.
  framingAtStart_ = framingNote();
  // Comes before the slate, since takeLabel reads the number from the stage.
  setStage(Stage::recording(*take));
  if (ports_->recorderRecording())
    if (const auto label = takeLabel()) ports_->slate(*label);
  ports_->releaseCoach(kCoachOwner);
}

// Files a finished recording under the current shot. It is ignored unless recordingStarted has put
// the session in the recording stage.
void ShootSession::addTake(const std::filesystem::path& bundle) {
  if (stage_.kind != Stage::Kind::recording || !shotID_) return;
  auto s = shoot();
  if (!s) return;
  // The number fixed when recording began, so the stored take agrees with the label on its slate.
  const std::int64_t number = stage_.take;
  ShootShot::Take take;
  take.project = bundle.string();
  // The main camera if there is one, else the first companion phone; with neither the take names
  // no camera.
  if (assignment_.mainID)
    take.camera = assignment_.mainID;
  else if (!assignment_.companionIDs.empty())
    take.camera = assignment_.companionIDs.front();
  take.number = number;
  if (!assignment_.roles.empty()) take.roles = assignment_.roles;
  take.slateMs = slateMs(bundle);
  // The time the take is filed, not the time its recording began.
  take.recorded = std::chrono::system_clock::now();
  take.framing = framingAtStart_;
  try {
    s->addTake(std::move(take), *shotID_);
    save(*s);
  } catch (const std::exception& e) {
    setMessage(std::string(kTakeNotAdded) + e.what());
    // The edited copy is dropped and the session returns to ready, so the shot can be filmed
    // again.
    setStage(Stage::ready());
    return;
  }
  setStage(Stage::review(number, bundle.string()));
  qCInfo(Log::app, "Take %lld of %s: %s", static_cast<long long>(number), printable(*shotID_).c_str(),
         printable(bundle.stem().string()).c_str());
}

// Records the verdict on the take under review. The stage does not change here; going on is a
// separate call to moveToNextShot.
void ShootSession::keepTake(bool good) {
  if (stage_.kind != Stage::Kind::review || !shotID_) return;
  auto s = shoot();
  if (!s) return;
  try {
    s->pickTake(*shotID_, stage_.take, good);
    save(*s);
  } catch (const std::exception& e) {
    setMessage(std::string(e.what()));
  }
}

// nextShot looks past the current shot, then from the start, and at the current one last. With A,
// B, C queued, B current and only C filmed, it gives A; if B alone lacks a usable take, B comes up
// again.
void ShootSession::moveToNextShot() {
  const auto s = shoot();
  if (!s) return;
  if (const auto next = s->nextShot(order_, shotID_)) {
    goToShot(next->id);
    return;
  }
  // The devices stay as the last shot left them until end() puts the earlier set-up back.
  setStage(Stage::done());
  setShotID(std::nullopt);
  setMessage(kEveryShotHasATake);
  if (ports_) ports_->releaseCoach(kCoachOwner);
}

void ShootSession::skipShot() {
  if (!shotID_) return;
  auto s = shoot();
  if (!s) return;
  // Kept aside because moveToNextShot sets the message itself. The session moves on even when the
  // skip could not be stored.
  std::optional<std::string> failure;
  try {
    s->skipShot(*shotID_, std::string("Skipped while shooting."));
    save(*s);
  } catch (const std::exception& e) {
    failure = std::string(kSkipNotSaved) + e.what();
  }
  moveToNextShot();
  // Said after moving on, so the next shot's own note does not hide it.
  if (failure) setMessage(failure);
}

void ShootSession::toggleRecording() {
  if (!ports_ || !currentShot()) return;
  // In review and done the button does nothing: a take waiting for its verdict is not recorded
  // over.
  if (stage_.kind == Stage::Kind::recording || stage_.kind == Stage::Kind::ready) ports_->toggleRecording();
}

// Leaves filming. ports_ stays set, because putting the set-up back may have to wait for a later
// recorderPhaseChanged. A second call finds saved_ empty and leaves a waiting restoring_
// untouched.
void ShootSession::end() {
  if (!ports_) return;
  ports_->releaseCoach(kCoachOwner);
  if (saved_) {
    // The cameras of a take still being recorded or saved are not pulled from
    // under it: they go back once the recorder is idle.
    restoring_ = std::move(saved_);
    saved_.reset();
    if (ports_->recorderIdle()) recorderPhaseChanged();
  }
  setShootID(std::nullopt);
  setShotID(std::nullopt);
  setStage(Stage::ready());
  setAssignment({});
  setMessage(std::nullopt);
}

// To be called at each change of the recorder's phase. Listeners are told every time; the set-up
// is put back only once end() has left one and the recorder is idle.
void ShootSession::recorderPhaseChanged() {
  emit recorderChanged();
  if (!ports_ || !restoring_ || !ports_->recorderIdle()) return;
  // Taken out and cleared before the ports are touched, so a phase change reported while the
  // cameras are being switched finds nothing left to restore.
  const SavedSetup setup = std::move(*restoring_);
  restoring_.reset();
  ports_->setCameras(setup.cameraID, setup.extras);
  selectPhones(setup.companions);
  if (setup.script) {
    try {
      ports_->loadScript(*setup.script);
    } catch (const std::exception&) {
      // The prompter keeps the last shot's lines.
    }
  }
}

void ShootSession::takeAbandoned() {
  // Only a take being recorded can be abandoned; one already in review is stored and stays there.
  if (stage_.kind == Stage::Kind::recording) setStage(Stage::ready());
}

// ---- the devices around a take --------------------------------------------------------

std::vector<ShootCamera> ShootSession::availableCameras() const {
  // Lists the recorder's own cameras first, then the phones by name. A camera whose name contains
  // "iPhone" in any case is taken as a continuity camera.
  std::vector<ShootCamera> cameras;
  if (!ports_) return cameras;
  for (const auto& device : ports_->recorderCameras()) {
    if (containsFolded(device.name, "Desk View")) continue;
    cameras.push_back({device.id, device.name,
                       containsFolded(device.name, "iPhone") ? ShootCamera::Kind::continuity : ShootCamera::Kind::mac});
  }
  std::vector<ShootPorts::Device> phones = ports_->phones();
  // The sort is stable, so phones with the same name keep the order the ports gave them.
  std::ranges::stable_sort(phones, {}, &ShootPorts::Device::name);
  for (const auto& phone : phones) cameras.push_back({phone.id, phone.name, ShootCamera::Kind::companion});
  return cameras;
}

// Changes only what differs: with A and B selected and B and C wanted, A goes off, C comes on and
// B is not touched. The caller must have checked ports_.
void ShootSession::selectPhones(const std::set<std::string>& wanted) {
  for (const auto& id : ports_->selectedPhones())
    if (!wanted.contains(id)) ports_->selectPhone(id, false);
  // Read again after the deselecting, so the second loop compares with the selection as it now is.
  const std::set<std::string> selected = ports_->selectedPhones();
  for (const auto& id : wanted)
    if (!selected.contains(id)) ports_->selectPhone(id, true);
}

void ShootSession::putOnDevices(const CameraAssignment& assignment) {
  ports_->setCameras(assignment.mainID, assignment.extraIDs);
  std::set<std::string> wanted;
  for (const auto& id : assignment.companionIDs) {
    // Ids that don't parse as a UUID are passed over. The id is kept as it was written, since
    // selectPhones compares plain strings. With none left, all phones are deselected.
    const QUuid uuid = QUuid::fromString(q(id));
    if (!uuid.isNull()) wanted.insert(id);
  }
  selectPhones(wanted);
}

// Compares the planned shot size with the face height on the main camera. There is a note only
// when the shot has a size, is filmed by camera or voice, has a main camera, and the running coach
// has a reading.
std::optional<std::string> ShootSession::framingNote() const {
  if (!ports_) return std::nullopt;
  const auto shot = currentShot();
  if (!shot || !shot->spec || !shot->spec->size) return std::nullopt;
  const auto capture = shot->captureKind();
  if (capture != ShootShot::Capture::camera && capture != ShootShot::Capture::voice) return std::nullopt;
  if (!assignment_.mainID || !ports_->coachRunning()) return std::nullopt;
  const auto reading = ports_->faceHeight(*assignment_.mainID);
  if (!reading) return std::nullopt;
  return framingCheck(*shot->spec->size, *reading);
}

std::filesystem::path ShootSession::writeLinesFile(const ShootShot& shot, const Shoot& shoot) const {
  if (!director_) throw Error("No Shoots folder.");
  // Both ids become parts of a path, so they are checked before anything is created; an id such as
  // "../x" is refused for its slash.
  if (!isPlainFileName(shoot.id) || !Shoot::isValidID(shoot.id))
    throw Error(printable(shoot.id) + " isn't a shoot id that can name a folder.");
  // front() has a character to read because isPlainFileName has already refused an empty id.
  if (!isPlainFileName(shot.id) || shot.id.front() == '.')
    throw Error(printable(shot.id) + " isn't a shot id that can name a file.");
  const std::filesystem::path folder = director_->folder() / shoot.id;
  std::error_code error;
  // A folder that already exists is no error here, so going back to a shot works.
  std::filesystem::create_directories(folder, error);
  if (error)
    throw FileError("Couldn't make the folder " + printable(folder.string()) + " (" + error.message() + ").",
                    error.value());
  const std::filesystem::path file = folder / (shot.id + ".md");
  // Written anew on each visit to the shot, so lines edited in the plan reach the prompter.
  writeFileAtomically(file, shoot.scriptText(std::vector<ShootShot>{shot}));
  return file;
}

// Gives the first slate's time in milliseconds, or nothing when the log cannot be opened or holds
// no slate.
std::optional<double> ShootSession::slateMs(const std::filesystem::path& bundle) {
  // The log of a long take is large, and the slate comes near its start: read it a
  // piece at a time and stop at the first slate.
  try {
    ReadableFile file = openForReading(bundle / "events.jsonl");
    std::string pending;
    char buffer[64 * 1024];
    std::uintmax_t total = 0;
    const auto look = [](std::string_view line) -> std::optional<double> {
      // A plain text search spares parsing the many lines that cannot be a slate; the kind is
      // still checked after parsing, as the word may stand elsewhere in a line.
      if (line.empty() || line.find("slate") == std::string_view::npos) return std::nullopt;
      try {
        const CaptureEvent event = CaptureEvent::fromJson(parseJson(line));
        // Event times are in seconds: 1.25 becomes 1250.
        if (event.kind == CaptureEvent::Kind::slate) return event.t * 1000;
      } catch (const std::exception&) {
        // A line that is not an event is passed over.
      }
      return std::nullopt;
    };
    while (total < kLargestFileBytes) {
      const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
      // A read interrupted by a signal is tried again; any other error ends the loop like the end
      // of the file.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      total += static_cast<std::uintmax_t>(got);
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t from = 0;
      for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
        if (const auto ms = look(std::string_view(pending).substr(from, end - from))) return ms;
      // Drops the lines already looked at and keeps the unfinished one, so a line split between
      // two reads is joined: after "ab\ncd" only "cd" stays.
      pending.erase(0, from);
    }
    // The last line may have no newline, so what remains is looked at too.
    return look(pending);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
