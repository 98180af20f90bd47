/*
 * Works out the texts and choices of the recorder page's statuses from plain values, keeping
 * nothing between calls. Where a function has two overloads, the one that takes the recorder or
 * the settings reads the values and passes them to the other, which holds the rule, so a rule can
 * be run without either object. For the idle notice, idleNoticeInputs first reduces the recorder's
 * error and warning to one failure with takeFailure, and idleNotice then picks a single notice
 * from the result.
 */
#include "recorder/RecorderStatus.h"

#include <cmath>
#include <filesystem>

#include "app/PrivacyMenuItems.h"
#include "config/Settings.h"
#include "foundation/Formatting.h"
#include "storage/LocationRowFacts.h"
#include "storage/LocationStore.h"

namespace brevanto {

std::string dataRateLine(double bytesPerSecond, std::optional<double> remainingSeconds) {
  // The fraction of a byte is cut off before formatting: 1000.51 bytes a second make 60030.6 a
  // minute, shown as 60030.
  const double perMinute = std::trunc(bytesPerSecond * 60);
  std::string line = "≈ " + formatByteCount(static_cast<std::int64_t>(perMinute)) + " per minute";
  if (remainingSeconds) line += " · " + formatRoughDuration(*remainingSeconds) + " of space left";
  return line;
}

// Each rule returns at once, so their order is their priority: with a camera not yet allowed and a
// Bluetooth microphone, only the camera is mentioned.
std::optional<IdleNotice> idleNotice(const IdleNoticeInputs& in) {
  if (in.errorMessage) return IdleNotice{*in.errorMessage, "exclamationmark.triangle.fill", true};
  // Every state but granted counts here, including a permission that was not yet asked for.
  if (in.cameraChosen && in.cameraPermission != PermissionState::granted)
    return IdleNotice{"Allow the camera in Settings › Permissions to record it.", "web.camera", true};
  if (in.cameraChosen && in.cameraEffect)
    return IdleNotice{*in.cameraEffect + " is on in the camera's settings and will be baked into the camera recording.",
                      "camera.filters", false};
  const RecordingRoute route = in.stagingReason;
  // With alwaysMoves and no bookmark the route has nothing to tell; the code then goes on to the
  // microphone rule instead of ending without a notice.
  const bool movesWithoutPlace = route == RecordingRoute::alwaysMoves && !in.defaultLocationHasBookmark;
  if (route != RecordingRoute::direct && !movesWithoutPlace)
    return IdleNotice{routeSentence(route), "arrow.triangle.turn.up.right.circle",
                      route == RecordingRoute::notConnected};
  if (in.captureMicrophone && in.microphonePermission == PermissionState::granted && in.selectedMicrophone &&
      in.selectedMicrophone->isBluetooth)
    return IdleNotice{
        in.selectedMicrophone->name + " records in low quality over Bluetooth. A built-in or USB mic sounds better.",
        "airpods", false};
  return std::nullopt;
}

std::optional<std::string> takeFailure(const std::optional<std::string>& errorMessage,
                                       const std::optional<std::string>& warning, bool showsSavedTake) {
  // An error hides a warning, and a warning without a saved take on show is dropped.
  if (errorMessage) return errorMessage;
  if (showsSavedTake) return warning;
  return std::nullopt;
}

std::optional<std::string> takeFailure(const RecorderModel& recorder) {
  // The idle test keeps a running take's warning out of this result even if an earlier take is
  // still held; RecordingStatus shows that warning itself.
  return takeFailure(recorder.errorMessage(), recorder.warning(),
                     recorder.phase().isIdle() && recorder.lastRecording().has_value());
}

IdleNoticeInputs idleNoticeInputs(const RecorderModel& recorder, PermissionState camera, PermissionState microphone,
                                  std::optional<std::string> cameraEffect) {
  IdleNoticeInputs in;
  in.errorMessage = takeFailure(recorder);
  in.cameraChosen = recorder.cameraID().has_value();
  in.cameraPermission = camera;
  in.cameraEffect = std::move(cameraEffect);
  in.stagingReason = recorder.stagingReason();
  in.defaultLocationHasBookmark = recorder.storage().defaultLocation().bookmark.has_value();
  in.captureMicrophone = recorder.captureMicrophone();
  in.microphonePermission = microphone;
  in.selectedMicrophone = recorder.selectedMicrophone();
  return in;
}

// Only the last extension goes: a bundle named "Talk 1.2.ext" shows as "Talk 1.2".
std::string takeName(const ProjectBundle& take) { return take.url.stem().string(); }

bool showsRecorderPage(const RecorderModel::Phase& phase, bool hasLastRecording, bool staged, bool failed) {
  return !phase.isIdle() || hasLastRecording || staged || failed;
}

int statusStage(const RecorderModel::Phase& phase) {
  using Kind = RecorderModel::Phase::Kind;
  switch (phase.kind) {
    case Kind::idle:
      return 0;
    case Kind::countdown:
      return 1;
    case Kind::recording:
    case Kind::paused:
      return 2;
    case Kind::saving:
      return 3;
  }
  // Reached only by a value outside the cases above, which then counts as idle.
  return 0;
}

RecordingRow recordingRow(const RecorderModel::Phase& phase, const RecordingStats& stats, int markerCount) {
  RecordingRow row;
  row.paused = phase.kind == RecorderModel::Phase::Kind::paused;
  row.elapsed = formatElapsed(stats.elapsed.count());
  row.state = std::string(row.paused ? RecorderText::kPaused : RecorderText::kRecording);
  row.bytes = formatByteCount(stats.bytesWritten);
  // Below one the text stays unset, which tells the view to hide the label rather than show a
  // zero.
  if (markerCount >= 1) row.markers = markerCount == 1 ? "1 marker" : std::to_string(markerCount) + " markers";
  if (stats.droppedFrames >= 1) row.dropped = std::to_string(stats.droppedFrames) + " dropped";
  return row;
}

std::vector<WindowGroup> windowGroups(const std::map<std::string, std::vector<RecorderModel::WindowOption>>& byApp) {
  // The map's order carries over, so the groups come sorted by application name.
  return {byApp.begin(), byApp.end()};
}

std::map<std::string, std::vector<RecorderModel::WindowOption>> windowsByApp(
    const std::vector<RecorderModel::WindowOption>& windows) {
  std::map<std::string, std::vector<RecorderModel::WindowOption>> out;
  // The first window of an application creates its group; within a group the windows keep the
  // order they came in.
  for (const auto& window : windows) out[window.appName].push_back(window);
  return out;
}

std::string countdownAccessibleName(int remaining) {
  return "Recording starts in " + std::to_string(remaining) + ". Activate to start now.";
}

PrivacyButtonFace privacyButtonFace(bool hideIcons, bool hideNotifications, std::string_view spotlight,
                                    std::string_view summary, const RecorderModel::Phase& phase) {
  PrivacyButtonFace face;
  face.active = hideIcons || hideNotifications || !spotlight.empty();
  face.symbol = face.active ? "eye.slash.fill" : "eye.slash";
  face.tooltip = face.active ? std::string(RecorderText::kPrivacyActivePrefix) + std::string(summary)
                             : std::string(RecorderText::kPrivacyIdleTip);
  // Independent of active: during a take the button can show that something is hidden and still be
  // disabled.
  face.enabled = phase.isIdle();
  return face;
}

PrivacyButtonFace privacyButtonFace(const Settings& settings, const RecorderModel::Phase& phase) {
  return privacyButtonFace(settings.boolean(PrivacyMenuItems::kIconsKey, false),
                           settings.boolean(PrivacyMenuItems::kNotificationsKey, false),
                           settings.text(PrivacyMenuItems::kSpotlightKey, {}), PrivacyMenuItems::summary(settings),
                           phase);
}

}  // namespace brevanto
