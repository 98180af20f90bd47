#pragma once
// Thread: any (plain values and functions). What the recorder page's statuses
// say, worked out from the recorder's values so that tests read them without a
// screen: the idle status's data-rate line and its one notice, the stage that
// decides when the status area animates, the recording row's texts, the
// countdown's accessible name and the privacy button's face.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/devices/DeviceOption.h"
#include "capture/devices/Permissions.h"
#include "capture/recorder/RecorderModel.h"
#include "storage/RecordingRoute.h"

namespace brevanto {

class Settings;

namespace RecorderText {
inline constexpr std::string_view kNewRecording = "New recording";
inline constexpr std::string_view kSaveTo = "Save to";
inline constexpr std::string_view kSaved = "Saved";
inline constexpr std::string_view kMovingTo = "Moving to ";
inline constexpr std::string_view kNewRecordingButton = "New Recording";
inline constexpr std::string_view kShowInFolder = "Show in Folder";
inline constexpr std::string_view kOpenInEditor = "Open in Editor";
inline constexpr std::string_view kSaving = "Saving…";
inline constexpr std::string_view kBackToChat = "Back to chat";
inline constexpr std::string_view kCheckButton = "Check camera and mic";
inline constexpr std::string_view kListening = "Listening… say something";
inline constexpr std::string_view kLooksGood = "Looks and sounds good.";
inline constexpr std::string_view kBreathe = "Breathe out · shoulders down · smile at the lens";
inline constexpr std::string_view kClickToStart = "Click to start now";
inline constexpr std::string_view kPaused = "Paused";
inline constexpr std::string_view kRecording = "Recording";
inline constexpr std::string_view kPrivacyIdleTip =
    "Hide desktop icons, notifications, or everything but the apps you pick";
inline constexpr std::string_view kPrivacyActivePrefix = "Hiding from the recording: ";
}  // namespace RecorderText

// The data-rate line of the next take: its bytes a minute at `bytesPerSecond`,
// and how long the free space lasts when that is known.
std::string dataRateLine(double bytesPerSecond, std::optional<double> remainingSeconds);

struct IdleNotice {
  std::string text;
  std::string symbol;
  bool warning = false;
  bool operator==(const IdleNotice&) const = default;
};

// What went wrong with the last take, in one sentence, while the person is to be
// told: the recorder's error; else, while its saved take is on show, what the take
// warned of (a recording that failed and was left out of it, say). None when all
// went well. The recorder page tells it; the floating controls and the take's
// review card tell the same.
std::optional<std::string> takeFailure(const std::optional<std::string>& errorMessage,
                                       const std::optional<std::string>& warning, bool showsSavedTake);
std::optional<std::string> takeFailure(const RecorderModel& recorder);

// What the idle status's notice is decided from.
struct IdleNoticeInputs {
  std::optional<std::string> errorMessage;  // the take's failure (takeFailure)
  bool cameraChosen = false;
  PermissionState cameraPermission = PermissionState::notDetermined;
  std::optional<std::string> cameraEffect;  // a system effect on for the chosen camera
  RecordingRoute stagingReason = RecordingRoute::direct;
  bool defaultLocationHasBookmark = false;
  bool captureMicrophone = false;
  PermissionState microphonePermission = PermissionState::notDetermined;
  std::optional<DeviceOption> selectedMicrophone;
};

// The one line that warns about something that would spoil the next take, or
// explains where it will be written; the first rule that applies wins.
std::optional<IdleNotice> idleNotice(const IdleNoticeInputs& in);
// The inputs as the recorder holds them now, with the permissions and the chosen
// camera's active effect, which the recorder does not know.
IdleNoticeInputs idleNoticeInputs(const RecorderModel& recorder, PermissionState camera, PermissionState microphone,
                                  std::optional<std::string> cameraEffect);

// The name a saved take shows: its bundle's name without the extension.
std::string takeName(const ProjectBundle& take);

// The home screen shows the recorder page instead of the chat while a take is
// under way, the last take is on show, the recorder is staged, or a take failed
// (its sentence is on the page until the person goes back to the chat or records).
bool showsRecorderPage(const RecorderModel::Phase& phase, bool hasLastRecording, bool staged, bool failed = false);

// Only a change of stage animates the status area (countdown 3 to 2, or pausing,
// keeps the stage).
int statusStage(const RecorderModel::Phase& phase);

// The texts of the recording status's rows.
struct RecordingRow {
  bool paused = false;
  std::string elapsed;
  std::string state;  // "Recording" or "Paused"
  std::string bytes;
  std::optional<std::string> markers;
  std::optional<std::string> dropped;
  bool operator==(const RecordingRow&) const = default;
};
RecordingRow recordingRow(const RecorderModel::Phase& phase, const RecordingStats& stats, int markerCount);

// The recordable windows grouped by application, one pair per application for the
// source menu (which orders the pairs by name itself).
using WindowGroup = std::pair<std::string, std::vector<RecorderModel::WindowOption>>;
std::vector<WindowGroup> windowGroups(const std::map<std::string, std::vector<RecorderModel::WindowOption>>& byApp);
std::map<std::string, std::vector<RecorderModel::WindowOption>> windowsByApp(
    const std::vector<RecorderModel::WindowOption>& windows);

// "Recording starts in 3. Activate to start now."
std::string countdownAccessibleName(int remaining);

struct PrivacyButtonFace {
  bool active = false;
  std::string symbol;
  std::string tooltip;
  bool enabled = false;
  bool operator==(const PrivacyButtonFace&) const = default;
};
// The privacy button for the three privacy settings (the on-screen cover plays no
// part), the privacy summary and the phase: choices are made between takes.
PrivacyButtonFace privacyButtonFace(bool hideIcons, bool hideNotifications, std::string_view spotlight,
                                    std::string_view summary, const RecorderModel::Phase& phase);
// The same from the stored privacy settings.
PrivacyButtonFace privacyButtonFace(const Settings& settings, const RecorderModel::Phase& phase);

}  // namespace brevanto
