// brevanto record [--seconds N] [--screen ID] [--camera ID]... [--no-mic] [--system-audio]
//                 [--preset P] [--into FOLDER]
// One take through the recording session, without a window: for people who script
// their recordings. It records until N seconds have passed, until Ctrl+C or SIGTERM,
// or until the disk is almost full, saves the take and prints its project folder.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "app/Folders.h"
#include "app/LiveTranscriptionMaker.h"
#include "app/NameStyle.h"
#include "app/PrivacyMenuItems.h"
#include "app/RecorderSettings.h"
#include "app/RecordingSettings.h"
#include "app/SignalPipe.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/V4l2Cameras.h"
#include "capture/screen/PipeWireScreenStream.h"
#include "capture/session/DiskGuard.h"
#include "capture/session/RecordingSession.h"
#include "config/Settings.h"

namespace brevanto::cli {

namespace {

using namespace std::chrono_literals;

// Makes one take as a single coroutine, from arguments to saved project. Options come from parse,
// record checks them and the display, and recordTake prepares the session, marks it started,
// waits, and then stops or discards it. Signals and the session's own stop callback set one shared
// flag, which the waiting loop watches. A failure text is carried from step to step, so that a
// failed step skips the later ones but still reaches the release of the cameras. Messages go to
// standard error and the saved folder's path to standard output, where a script can read it.
constexpr std::string_view kUsage =
    "Usage: brevanto record [--seconds N] [--screen ID] [--camera ID]... [--no-mic] [--system-audio] "
    "[--preset compact|high|master] [--into FOLDER]";
// The person's recording choices this command follows.
constexpr std::string_view kLiveTranscriptionKey = RecorderModel::kTranscribeWhileRecordingKey;
constexpr std::string_view kMicrophoneKey = RecorderModel::kMicrophoneIDKey;
// A day: longer takes are stopped by hand.
constexpr double kLongestSeconds = 86'400;

// What the arguments ask for. An empty optional means "not given": no time limit, a screen picked
// by recordTake, or the default folder.
struct Options {
  std::optional<double> seconds;
  std::optional<std::uint32_t> screen;
  // The order counts: the first is the take's camera and the others are recorded as extras.
  std::vector<std::string> cameras;
  bool microphone = true;
  bool systemAudio = false;
  RecordingPreset preset = RecordingPreset::high;
  std::optional<std::filesystem::path> folder;
};

// Accepts "90" and "1.5", but not "90s", "0", "-5", "inf" or "86401".
std::optional<double> parseSeconds(const std::string& text) {
  char* end = nullptr;
  // strtod reports a number out of range through errno and doesn't clear it on success, so an old
  // value would spoil the check below.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0 ||
      value > kLongestSeconds)
    return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parseScreen(const std::string& text) {
  // Digits only, so signs and spaces are refused. At most ten of them keeps stoull from
  // overflowing: 9999999999 fits in 64 bits and is then turned down by the 32-bit limit below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long long value = std::stoull(text);
  if (value > 0xffffffffULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Nothing when the arguments can't be used.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--no-mic") {
      o.microphone = false;
    } else if (a == "--system-audio") {
      o.systemAudio = true;
    } else if (a == "--seconds" && hasValue && !o.seconds) {
      // Moves past the value as it reads it, so the loop's next turn starts at the following
      // option.
      o.seconds = parseSeconds(args[++i]);
      if (!o.seconds) return std::nullopt;
    } else if (a == "--screen" && hasValue && !o.screen) {
      o.screen = parseScreen(args[++i]);
      if (!o.screen) return std::nullopt;
    } else if (a == "--camera" && hasValue && !args[i + 1].empty()) {
      o.cameras.push_back(args[++i]);
    } else if (a == "--preset" && hasValue) {
      const auto preset = fromText<RecordingPreset>(args[++i]);
      if (!preset) return std::nullopt;
      // May be repeated, and the last one counts, unlike --seconds, --screen and --into.
      o.preset = *preset;
    } else if (a == "--into" && hasValue && !o.folder && !args[i + 1].empty()) {
      o.folder = std::filesystem::path(args[++i]);
    } else {
      // Reached by an unknown word, an option without its value, an empty camera or folder, and a
      // second --seconds, --screen or --into.
      return std::nullopt;
    }
  }
  return o;
}

// A variable that is set but empty counts as no display.
bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

void say(const std::string& sentence) {
  const std::string line = sentence + "\n";
  std::fputs(line.c_str(), stderr);
}

QCoro::Task<int> recordTake(Options options) {
  auto settings = Settings::standard();
  PrivacyMenuItems::applyToRecordings(*settings);
  // These stand before the hub and the session that use them. Locals are destroyed in reverse
  // order, so they outlive both.
  PulseAudioSystem audio;
  V4l2CameraSystem cameraSystem;
  CameraHub cameras(cameraSystem);

  auto environment = RecordingSession::desktop(&audio, screenCastTokens(*settings));
  environment.makeLiveTranscription = liveTranscriptionMaker(*settings, applicationSupportFolder());
  environment.cameraFiles = [&settings] { return currentCameraFiles(*settings); };
  environment.nameStyle = currentNameStyle();
  RecordingSession session(environment);

  // Set by a signal or by the session, and read by the loop. Being atomic, it can be set from
  // another thread as well.
  std::atomic<bool> stopRequested = false;
  SignalPipe termination;
  // Connected before the session is prepared, so that a Ctrl+C during the preparation is
  // remembered and checked afterwards. The handler only sets the flag; saving is left to the code
  // after the loop.
  QObject::connect(&termination, &SignalPipe::received, [&stopRequested](int) { stopRequested = true; });

  // Empty as long as nothing has gone wrong. C++ allows no co_await inside a catch block, so the
  // handlers just note the text here and the cleaning up is done after them.
  std::string failure;
  try {
    // On Wayland the desktop's portal asks which screen; the first monitor otherwise.
    const std::uint32_t display = options.screen ? *options.screen
                                  : PortalScreenCast::waylandSession()
                                      ? kPortalDisplayID
                                      : ShareableContent::fetch().displays.at(0).displayID;
    const std::string microphone = settings->text(kMicrophoneKey, {});
    // An empty microphone setting is passed as no choice at all, not as a device with an empty
    // name.
    RecordingSession::Request request{
        .capture = {CaptureTarget{CaptureTarget::Display{display}}, options.preset, options.microphone,
                    microphone.empty() ? std::nullopt : std::optional<std::string>(microphone), options.systemAudio}};
    request.liveTranscription = settings->boolean(kLiveTranscriptionKey, false);
    request.folder = options.folder ? *options.folder : ProjectBundle::defaultFolder(videosFolder());

    // Limits the camera's height: 720 for the compact preset, 1080 for the other two.
    const std::int32_t maxHeight = options.preset == RecordingPreset::compact ? 720 : 1080;
    if (!options.cameras.empty()) {
      request.camera = co_await cameras.feed(options.cameras.front(), maxHeight, CameraHub::User::recording);
      const std::vector<std::string> extras(options.cameras.begin() + 1, options.cameras.end());
      if (!extras.empty()) {
        auto started = co_await cameras.startExtras(extras, maxHeight);
        request.extraCameras = std::move(started.feeds);
        // An extra camera that fails to start is reported and left out, and the take goes on with
        // the rest.
        for (const auto& sentence : started.failures) say(sentence);
      }
    }

    co_await session.prepare(
        request,
        [&stopRequested](const std::string& reason) {
          say(std::string(RecorderModel::kStoppedPrefix) + reason);
          stopRequested = true;
        },
        [](const RecordingSession::Warning& warning) { say(warning.message); });
  } catch (const std::exception& e) {
    failure = e.what();
  }

  // Stopped before it began: nothing is kept.
  if (failure.empty() && stopRequested) {
    // The session was prepared by now, so it has to be discarded to leave nothing behind.
    co_await session.discard();
    failure = "The take was stopped before it started.";
  }
  if (failure.empty()) {
    try {
      session.markStarted();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Done here and not in the handler above, which can't wait for a coroutine.
    if (!failure.empty()) co_await session.discard();
  }
  if (failure.empty()) {
    say("Recording into " + session.bundle()->url.string() +
        (options.seconds ? "" : "; press Ctrl+C to stop and save."));
    // Started after the take is marked as begun, so the time spent on preparing doesn't count
    // towards --seconds.
    QElapsedTimer elapsed;
    elapsed.start();
    // 1.5 seconds become 1500 ms. The 0 without a limit is not compared, because the loop tests
    // for a limit first.
    const auto limitMs = options.seconds ? std::llround(*options.seconds * 1000) : 0;
    bool warned = false;
    while (!stopRequested && (!options.seconds || elapsed.elapsed() < limitMs)) {
      // Gives the event loop its turn, in which signals and timers are handled. A stop or the time
      // limit is noticed about 20 ms late at most.
      co_await QCoro::sleepFor(20ms);
      // The recorder page's disk guard: a disk about to fill ends the take while the
      // rest of it can still be saved.
      const auto stats = session.stats().take();
      if (!stats) continue;
      const DiskGuard::Verdict verdict = DiskGuard::judge(*stats);
      if (verdict.kind == DiskGuard::Verdict::Kind::stop) {
        say(std::string(DiskGuard::kDiskFullText));
        // Leaves the loop for the ordinary stop below, so the take is saved and not thrown away.
        break;
      }
      if (verdict.kind == DiskGuard::Verdict::Kind::warn && !warned) {
        say(verdict.warning);
        // The disk stays low once it is low; without this the warning would be repeated many times
        // a second.
        warned = true;
      }
    }
    try {
      const ProjectBundle saved = co_await session.stop();
      const std::string line = saved.url.string() + "\n";
      std::fputs(line.c_str(), stdout);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  int status = 0;
  if (!failure.empty()) {
    say(failure);
    status = 1;
  }
  // Runs after success and failure alike, once the session is finished with the feeds.
  co_await cameras.release(CameraHub::User::recording);
  co_await cameras.stopExtras();
  co_return status;
}

}  // namespace

// Bad arguments and a missing desktop are both reported before the application is created.
int record(const std::vector<std::string>& args) {
  const auto options = parse(args);
  if (!options) return fail(std::string(kUsage));
  if (!hasDisplay()) return fail("brevanto record needs a desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.");

  // Has to exist before the coroutine starts and until it ends, since its timers and signals
  // depend on the running application.
  const CommandApplication application;
  return awaited(recordTake(*options));
}

}  // namespace brevanto::cli
