// The recorder's fields, its settings and their write-back, following a moved
// take, the capture source lists and the disk-space estimate and guard.
#include "capture/recorder/RecorderModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "capture/TakeInProgress.h"
#include "capture/camera/CameraHub.h"
#include "capture/session/RecordingSession.h"
#include "log/Log.h"
#include "storage/LocationStore.h"
#include "storage/VolumeInfo.h"

namespace brevanto {

namespace fs = std::filesystem;

// Stores the value first and emits afterwards, so a slot that reads the getter sees the new value.
// An equal value is stored too, but without a signal. That keeps a slot which writes the same
// value back from starting an endless round of notices.
template <class T>
void RecorderModel::assign(T& field, T value, void (RecorderModel::*changed)()) {
  if (field == value) {
    field = std::move(value);
    return;
  }
  field = std::move(value);
  emit(this->*changed)();
}

// Settings are read before the device lists, because refreshDevices() checks the chosen microphone
// and camera against those lists and may clear them. env_.makeSession has no fallback and must be
// supplied, whereas absent camera, audio and content hooks are tolerated.
RecorderModel::RecorderModel(LocationStore& storage, CameraHub& camera, Environment environment, QObject* parent)
    : QObject(parent), storage_(storage), camera_(camera), env_(std::move(environment)) {
  // The setters use env_.defaults without a null check, so it has to be filled before the first of
  // them runs below.
  if (!env_.defaults) env_.defaults = std::make_shared<MemoryDefaults>();
  auto& d = *env_.defaults;
  extraCameraIDs_ = d.texts(kExtraCameraIDsKey).value_or(std::vector<std::string>{});
  session_ = env_.makeSession();
  // An absent key is passed on as empty text. Whenever fromText gives no value, the best quality
  // is taken, so a stored word it doesn't know cannot stop the recorder from starting.
  cameraFiles_ = fromText<CameraFiles>(d.text(kCameraFilesKey).value_or("")).value_or(CameraFiles::bestQuality);
  // Registered before the reads below, so these three switches are on until something is stored.
  // With MemoryDefaults a stored value of another type hides the registered one and reads as none;
  // value_or(true) then still gives on. Transcription has no registered value and starts off.
  d.registerDefault(kCaptureMicrophoneKey, true);
  d.registerDefault(kCaptureSystemAudioKey, true);
  d.registerDefault(kCountdownEnabledKey, true);
  countdownEnabled_ = d.boolean(kCountdownEnabledKey).value_or(true);
  transcribeWhileRecording_ = d.boolean(kTranscribeWhileRecordingKey).value_or(false);
  preset_ = fromText<RecordingPreset>(d.text(kPresetKey).value_or("")).value_or(RecordingPreset::high);
  captureMicrophone_ = d.boolean(kCaptureMicrophoneKey).value_or(true);
  captureSystemAudio_ = d.boolean(kCaptureSystemAudioKey).value_or(true);
  // Going through the setter writes the value just read back to the settings, or removes the key
  // when there was none. Nobody can be connected to this object yet, so the change signals reach
  // no one.
  setMicrophoneID(d.text(kMicrophoneIDKey));
  setCameraID(d.text(kCameraIDKey));

  // The default location's volume may answer after start-up: the free space then
  // follows it rather than the staging folder's.
  connect(&storage_, &LocationStore::volumesChecked, this, &RecorderModel::updateFreeSpace);
  // The task gets a guarded pointer and its own hold on the session, so it does not keep the model
  // alive. It lasts until the destructor finishes the statistics stream.
  runStatsTask(QPointer<RecorderModel>(this), session_);
  refreshDevices();
  if (env_.cameraSystem) {
    // Device notices come on the thread that noticed them: the list is read anew here.
    const QPointer<RecorderModel> self(this);
    // The notice carries a device name that is ignored, since both lists are read whole. The call
    // is queued on the application object and the pointer is tested there, so a model destroyed
    // between notice and call is skipped.
    const auto refresh = [self](const std::string&) {
      QMetaObject::invokeMethod(
          qApp,
          [self] {
            if (self) self->refreshDevices();
          },
          Qt::QueuedConnection);
    };
    deviceTasks_.push_back(env_.cameraSystem->connected.subscribe(refresh));
    deviceTasks_.push_back(env_.cameraSystem->disconnected.subscribe(refresh));
  }
  if (env_.watchContent) {
    // Each content notice restarts this single-shot timer, so a burst of window changes leads to
    // one listing, kRelistDelay after the last notice. It is created before the watch because the
    // watch's callback uses it.
    relist_ = new QTimer(this);
    relist_->setSingleShot(true);
    relist_->setInterval(kRelistDelay);
    connect(relist_, &QTimer::timeout, this, [this] { refreshSources(); });
    // A QTimer may be started only from the thread it lives in, so watchContent has to call back
    // on the model's thread.
    contentWatch_ = env_.watchContent([self = QPointer<RecorderModel>(this)] {
      if (self) self->relist_->start();
    });
  }
}

// The subscriptions and the content watch go first, so that no further notices are asked for while
// the rest is taken down.
RecorderModel::~RecorderModel() {
  deviceTasks_.clear();
  contentWatch_.reset();
  // Ends the statistics task, which waits on the stream.
  session_->stats().finish();
  *alive_ = false;
}

// ---- setters ----

void RecorderModel::setDisplays(std::vector<DisplayOption> v) {
  assign(displays_, std::move(v), &RecorderModel::displaysChanged);
}
void RecorderModel::setWindows(std::vector<WindowOption> v) {
  assign(windows_, std::move(v), &RecorderModel::windowsChanged);
}
void RecorderModel::setTarget(std::optional<CaptureTarget> v) {
  assign(target_, std::move(v), &RecorderModel::targetChanged);
}
void RecorderModel::setCameras(std::vector<DeviceOption> v) {
  assign(cameras_, std::move(v), &RecorderModel::camerasChanged);
}
void RecorderModel::setMicrophones(std::vector<DeviceOption> v) {
  assign(microphones_, std::move(v), &RecorderModel::microphonesChanged);
}
void RecorderModel::setStats(RecordingStats v) { assign(stats_, std::move(v), &RecorderModel::statsChanged); }
void RecorderModel::setLastRecording(std::optional<ProjectBundle> v) {
  assign(lastRecording_, std::move(v), &RecorderModel::lastRecordingChanged);
}
void RecorderModel::setErrorMessage(std::optional<std::string> v) {
  assign(errorMessage_, std::move(v), &RecorderModel::errorMessageChanged);
}
void RecorderModel::setWarning(std::optional<std::string> v) {
  assign(warning_, std::move(v), &RecorderModel::warningChanged);
}
void RecorderModel::setMarkerCount(int v) { assign(markerCount_, v, &RecorderModel::markerCountChanged); }
void RecorderModel::setFreeBytes(std::optional<std::int64_t> v) {
  assign(freeBytes_, v, &RecorderModel::freeBytesChanged);
}
void RecorderModel::setMovingTo(std::optional<std::string> v) {
  assign(movingTo_, std::move(v), &RecorderModel::movingToChanged);
}

// The persisted ones write their stored form back on every assignment.
void RecorderModel::setPreset(RecordingPreset v) {
  assign(preset_, v, &RecorderModel::presetChanged);
  // The text is made from the stored field. MemoryDefaults counts this as a write even when the
  // preset did not change.
  env_.defaults->setText(kPresetKey, std::string(toText(preset_)));
}
void RecorderModel::setCaptureMicrophone(bool v) {
  assign(captureMicrophone_, v, &RecorderModel::captureMicrophoneChanged);
  env_.defaults->setBoolean(kCaptureMicrophoneKey, v);
}
void RecorderModel::setCaptureSystemAudio(bool v) {
  assign(captureSystemAudio_, v, &RecorderModel::captureSystemAudioChanged);
  env_.defaults->setBoolean(kCaptureSystemAudioKey, v);
}
void RecorderModel::setTranscribeWhileRecording(bool v) {
  assign(transcribeWhileRecording_, v, &RecorderModel::transcribeWhileRecordingChanged);
  env_.defaults->setBoolean(kTranscribeWhileRecordingKey, v);
}
void RecorderModel::setCountdownEnabled(bool v) {
  assign(countdownEnabled_, v, &RecorderModel::countdownEnabledChanged);
  env_.defaults->setBoolean(kCountdownEnabledKey, v);
}
// Choosing none removes the key instead of storing an empty text, so the next start reads "no
// choice" and not an identifier that matches no device.
void RecorderModel::setMicrophoneID(std::optional<std::string> v) {
  assign(microphoneID_, std::move(v), &RecorderModel::microphoneIDChanged);
  // The argument has been moved from by now, so the member is what must be tested and written.
  if (microphoneID_)
    env_.defaults->setText(kMicrophoneIDKey, *microphoneID_);
  else
    env_.defaults->remove(kMicrophoneIDKey);
}
void RecorderModel::setCameraID(std::optional<std::string> v) {
  assign(cameraID_, std::move(v), &RecorderModel::cameraIDChanged);
  if (cameraID_)
    env_.defaults->setText(kCameraIDKey, *cameraID_);
  else
    env_.defaults->remove(kCameraIDKey);
}
void RecorderModel::setExtraCameraIDs(std::vector<std::string> v) {
  assign(extraCameraIDs_, std::move(v), &RecorderModel::extraCameraIDsChanged);
  env_.defaults->setTexts(kExtraCameraIDsKey, extraCameraIDs_);
}
void RecorderModel::setCameraFiles(CameraFiles v) {
  assign(cameraFiles_, v, &RecorderModel::cameraFilesChanged);
  env_.defaults->setText(kCameraFilesKey, std::string(toText(cameraFiles_)));
}

// The new phase is stored before the signal. The take-in-progress flag is set last and on every
// call, even for an equal phase, so directly connected slots of phaseChanged run before it is
// updated.
void RecorderModel::setPhase(Phase phase) {
  const bool changed = phase != phase_;
  phase_ = phase;
  if (changed) emit phaseChanged(phase_);
  setTakeInProgress(!phase_.isIdle());
}

void RecorderModel::projectMoved(const fs::path& to) {
  const auto name = [](const fs::path& url) { return url.stem().string(); };
  // Folder and last extension are left out of the comparison, so a take "Demo" in the staging
  // folder matches "Demo" at its destination. While a move is being shown, the moved project
  // becomes the last recording whatever its name.
  if ((lastRecording_ && name(lastRecording_->url) == name(to)) || movingTo_) setLastRecording(ProjectBundle{to});
  if (onSaved) onSaved(ProjectBundle{to});
  setMovingTo(std::nullopt);
  // Bytes have just changed place, so the earlier free-space figure may no longer hold.
  updateFreeSpace();
}

// ---- capture sources ----

QCoro::Task<void> RecorderModel::refreshSources() {
  const QPointer<RecorderModel> self(this);
  updateFreeSpace();
  if (!env_.listContent) co_return;
  // The worker gets its own copy of the function and so never touches the model, which may be
  // destroyed while the listing runs.
  auto list = env_.listContent;
  // The worker hands back the content or the failure's sentence.
  using Listed = std::variant<SourceContent, std::string>;
  // The future is named and awaited as void: GCC 12 mishandles a temporary awaited in
  // place (seen as a double free).
  QFuture<Listed> listing = QtConcurrent::run([list]() -> Listed {
    try {
      return list();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  co_await QFuture<void>(listing);
  // Must stay ahead of any use of a member: the coroutine's frame outlives a model destroyed
  // during the await.
  if (!self) co_return;
  // Moves the result out of the future, so it can be taken just once.
  const Listed listed = listing.takeResult();
  if (const auto* failure = std::get_if<std::string>(&listed)) {
    qCCritical(Log::capture, "Listing displays failed: %s", failure->c_str());
    co_return;
  }
  const auto* content = &std::get<SourceContent>(listed);
  // The raw entries are kept beside the options because targetPixelSize() needs their bounds and
  // mode sizes, which a DisplayOption does not carry. The main display is remembered for
  // effectiveTarget().
  listedDisplays_ = content->displays;
  mainDisplay_ = content->mainDisplay;
  std::vector<DisplayOption> displays;
  for (const auto& d : content->displays) displays.push_back(displayOption(d));
  setDisplays(std::move(displays));
  setWindows(windowOptions(*content, std::string(kOwnBundleID)));

  // A chosen target is checked against the new lists. An area counts as present while its display
  // is listed. A window that has left the screen or shrunk below the smallest size is missing from
  // windows_, so choosing it no longer holds.
  if (!target_) co_return;
  const auto listedDisplay = [this](std::uint32_t id) {
    return std::any_of(displays_.begin(), displays_.end(), [id](const auto& d) { return d.id == id; });
  };
  const bool present = std::visit(
      [&](const auto& t) -> bool {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, CaptureTarget::Window>)
          return std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.id == t.id; });
        else if constexpr (std::is_same_v<T, CaptureTarget::Display>)
          return listedDisplay(t.id);
        else
          return listedDisplay(t.display);
      },
      target_->value);
  // With no explicit target, effectiveTarget() falls back to the main display or the first one
  // listed.
  if (!present) setTarget(std::nullopt);
}

RecorderModel::DisplayOption RecorderModel::displayOption(const SourceContent::Display& display) {
  // A mode counts only when both sides are positive; a mode of 2880 by 0 is passed over for the
  // display's plain pixel size.
  const bool hasMode = display.modePixels.width > 0 && display.modePixels.height > 0;
  return {display.id, display.name.value_or(std::string(kDisplayName)), hasMode ? display.modePixels : display.pixels};
}

// Keeps on-screen windows of layer 0 that are at least the smallest size (a window of exactly that
// size passes) and whose owner has a name.
bool RecorderModel::isRecordableWindow(const SourceContent::Window& w, const std::optional<std::string>& ownBundleID) {
  if (!w.onScreen || w.layer != 0) return false;
  if (w.width < kSmallestWindowWidth || w.height < kSmallestWindowHeight) return false;
  const std::optional<std::string> bundleID = w.owner ? w.owner->bundleID : std::nullopt;
  // Two absent identifiers compare equal. With no own identifier given, windows without one are
  // therefore dropped; with one given, they pass this test.
  if (bundleID == ownBundleID) return false;
  return w.owner && !w.owner->name.empty();
}

// Multiplies the window's size by the screen scale: 800 by 600 at scale 2 becomes 1600 by 1200
// pixels. A missing title becomes empty text, for which targetDescription() shows the
// application's name.
RecorderModel::WindowOption RecorderModel::windowOption(const SourceContent::Window& w, double scale) {
  return {w.id,
          w.title.value_or(""),
          w.owner ? w.owner->name : std::string(),
          w.owner ? w.owner->bundleID : std::nullopt,
          {w.width * scale, w.height * scale}};
}

namespace {

// The text's Unicode scalars in canonically composed form.
std::u32string composedScalars(const std::string& utf8) {
  // Composing makes an accented letter written as one scalar equal to the same letter written as
  // base plus accent, so both sort alike. If ICU reports a failure, the text is used uncomposed.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = composed;
  }
  // Sized by scalars, not UTF-16 units, so a character outside the basic plane takes one place.
  // There is no room for a terminator, which ICU reports as a mere warning; s2 is not looked at.
  std::u32string out(static_cast<std::size_t>(text.countChar32()), U'\0');
  UErrorCode s2 = U_ZERO_ERROR;
  text.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), s2);
  return out;
}

}  // namespace

// Orders by application, then title, comparing scalar values without regard to language or case:
// "Zoom" comes before "apple" because Z is U+005A and a is U+0061.
bool RecorderModel::windowOrder(const WindowOption& a, const WindowOption& b) {
  const auto appA = composedScalars(a.appName), appB = composedScalars(b.appName);
  if (appA != appB) return appA < appB;
  return composedScalars(a.title) < composedScalars(b.title);
}

std::vector<RecorderModel::WindowOption> RecorderModel::windowOptions(const SourceContent& content,
                                                                      const std::optional<std::string>& ownBundleID) {
  const double scale = content.mainScreenScale.value_or(kFallbackScale);
  std::vector<WindowOption> out;
  for (const auto& w : content.windows)
    if (isRecordableWindow(w, ownBundleID)) out.push_back(windowOption(w, scale));
  // Stable, so windows with the same application and title keep the order in which they were
  // listed.
  std::stable_sort(out.begin(), out.end(), windowOrder);
  return out;
}

// Both lists are replaced before the choices are checked against them. Without a camera or audio
// system its list is empty, so the checks below then find no chosen device in it.
void RecorderModel::refreshDevices() {
  setCameras(env_.cameraSystem ? DeviceOption::cameras(*env_.cameraSystem) : std::vector<DeviceOption>{});
  setMicrophones(env_.audioSystem ? DeviceOption::microphones(*env_.audioSystem) : std::vector<DeviceOption>{});
  const auto listed = [](const std::vector<DeviceOption>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&id](const auto& o) { return o.id == id; });
  };
  // Applies during a take as well, unlike the camera's rule. Clearing through the setter also
  // removes the stored choice, so a microphone that comes back is not chosen again by itself.
  if (microphoneID_ && !listed(microphones_, *microphoneID_)) setMicrophoneID(std::nullopt);
  // During a take a vanished main camera stays chosen.
  if (phase_.isIdle() && cameraID_ && !listed(cameras_, *cameraID_)) setCameraID(std::nullopt);
}

// The person's choice wins and is returned unchecked, as refreshSources() drops one that has
// vanished. Next come the main display, if it is listed, and the first display. None comes back
// only when no target is chosen and no display is listed.
std::optional<CaptureTarget> RecorderModel::effectiveTarget() const {
  if (target_) return target_;
  if (mainDisplay_) {
    const auto main =
        std::find_if(displays_.begin(), displays_.end(), [this](const auto& d) { return d.id == *mainDisplay_; });
    if (main != displays_.end()) return CaptureTarget{CaptureTarget::Display{main->id}};
  }
  if (!displays_.empty()) return CaptureTarget{CaptureTarget::Display{displays_.front().id}};
  return std::nullopt;
}

namespace {

// A whole number of an area's side; sizes that are not real screen sizes give 0.
long long wholeSide(double side) {
  const double a = std::fabs(side);
  if (!std::isfinite(a) || a >= 9.2e18) return 0;
  return static_cast<long long>(a);
}

}  // namespace

// Names what effectiveTarget() gives, so a fallback display is named too. A display or window that
// is no longer listed gets the general word for its kind, and an area of 1280.7 by 720 reads "Area
// 1280×720".
std::string RecorderModel::targetDescription() const {
  const auto target = effectiveTarget();
  if (!target) return std::string(kDisplayName);
  return std::visit(
      [this](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, CaptureTarget::Display>) {
          for (const auto& d : displays_)
            if (d.id == t.id) return d.name;
          return std::string(kDisplayName);
        } else if constexpr (std::is_same_v<T, CaptureTarget::Window>) {
          for (const auto& w : windows_)
            if (w.id == t.id) return w.title.empty() ? w.appName : w.title;
          return std::string(kWindowName);
        } else {
          return "Area " + std::to_string(wholeSide(t.rect.width)) + "\u00D7" +
                 std::to_string(wholeSide(t.rect.height));
        }
      },
      target->value);
}

// Gives none for a chosen camera that is not in the list, which can happen during a take because
// the choice outlives the device.
std::optional<DeviceOption> RecorderModel::selectedCamera() const {
  if (!cameraID_) return std::nullopt;
  for (const auto& c : cameras_)
    if (c.id == *cameraID_) return c;
  return std::nullopt;
}

// With nothing chosen, the audio system's preferred microphone stands in. That one too has to be
// in the list, so the answer can be none although an identifier is known.
std::optional<DeviceOption> RecorderModel::selectedMicrophone() const {
  std::optional<std::string> id = microphoneID_;
  if (!id && env_.audioSystem) id = DeviceOption::preferredMicrophoneID(*env_.audioSystem);
  if (!id) return std::nullopt;
  for (const auto& m : microphones_)
    if (m.id == *id) return m;
  return std::nullopt;
}

// ---- disk space ----

RecordedSources RecorderModel::captureSpec() const {
  // The camera counts as soon as one is chosen, listed or not, so the size estimate does not fall
  // when it vanishes during a take.
  return {cameraID_.has_value(), captureMicrophone_, captureSystemAudio_};
}

// The size feeds the bit-rate estimate. Displays and windows already carry pixels; one that is no
// longer listed gets the fallback size.
PixelSize RecorderModel::targetPixelSize() const {
  const auto target = effectiveTarget();
  if (!target) return kFallbackPixelSize;
  return std::visit(
      [this](const auto& t) -> PixelSize {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, CaptureTarget::Display>) {
          for (const auto& d : displays_)
            if (d.id == t.id) return d.pixels;
        } else if constexpr (std::is_same_v<T, CaptureTarget::Window>) {
          for (const auto& w : windows_)
            if (w.id == t.id) return w.pixels;
        } else {
          // An area is measured in the units of its display's bounds and has to be scaled. A
          // display 1440 wide in bounds with a 2880-pixel mode gives 2, so an area of 400 by 300
          // counts as 800 by 600 pixels. The lower limit of 1 keeps a zero width from being a
          // divisor.
          double modeWidth = 0, boundsWidth = 0;
          for (const auto& d : listedDisplays_)
            if (d.id == t.display) {
              modeWidth = d.modePixels.width > 0 ? d.modePixels.width : d.pixels.width;
              boundsWidth = d.boundsWidth;
            }
          const double scale = modeWidth / std::max(1.0, boundsWidth);
          return {t.rect.width * scale, t.rect.height * scale};
        }
        return kFallbackPixelSize;
      },
      target->value);
}

double RecorderModel::rateFor(const RecordedSources& spec) const {
  // Bits to bytes: an estimate of 8,000,000 bits per second is 1,000,000 bytes per second.
  return estimatedBitRate(preset_, spec, cameraFiles_, targetPixelSize()) * 0.125;
}

double RecorderModel::bytesPerSecond() const { return rateFor(captureSpec()); }

// The route depends on the estimated rate, so changing the preset, target or sources can change
// it, and with it the folder whose free space is shown.
RecordingRoute RecorderModel::stagingReason() const {
  return storage_.route(storage_.defaultLocation(), bytesPerSecond());
}

void RecorderModel::updateFreeSpace() {
  const StorageLocation& location = storage_.defaultLocation();
  const fs::path folder = storage_.destinationFolder(location, stagingReason());
  std::error_code ignored;
  // Created before measuring so that the path exists when its volume is asked about. A failure is
  // ignored here and the measurement is still tried.
  fs::create_directories(folder, ignored);
  // A supplied measuring function replaces the volume probe entirely.
  if (env_.freeBytes) {
    setFreeBytes(env_.freeBytes(folder));
    return;
  }
  const auto volume = VolumeInfo::probe(folder);
  // An unreadable volume gives none, meaning unknown, and not zero bytes left.
  setFreeBytes(volume ? volume->freeBytes : std::nullopt);
}

// None means the free space is unknown. Otherwise 90,000,000,000 free bytes at 1,000,000 bytes per
// second give 90,000 seconds, or 25 hours. A rate of zero gives zero seconds and avoids the
// division.
std::optional<std::chrono::duration<double>> RecorderModel::remainingRecordingTime() const {
  if (!freeBytes_) return std::nullopt;
  const double rate = bytesPerSecond();
  if (rate > 0) return std::chrono::duration<double>(static_cast<double>(*freeBytes_) / rate);
  return std::chrono::duration<double>(0);
}

void RecorderModel::checkDiskSpace(const RecordingStats& s) {
  // Statistics that arrive outside a running or paused take can neither warn nor stop anything.
  if (phase_.kind != Phase::Kind::recording && phase_.kind != Phase::Kind::paused) return;
  const DiskGuard::Verdict verdict = DiskGuard::judge(s);
  switch (verdict.kind) {
    case DiskGuard::Verdict::Kind::none:
      return;
    case DiskGuard::Verdict::Kind::warn:
      // A warning already shown is kept, so repeated verdicts do not replace it or signal again.
      if (!warning_) setWarning(verdict.warning);
      return;
    case DiskGuard::Verdict::Kind::stop:
      // Stored before stop() is called, so whatever the stop sets off can already read the reason.
      setErrorMessage(std::string(kDiskFullText));
      stop();
      return;
  }
}

}  // namespace brevanto
