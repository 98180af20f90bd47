// Whole takes on the shared desktop session: the X server's screen, its sound
// server's microphone and output, and synthetic cameras; and the program's record
// command with the project it leaves.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include <QElapsedTimer>
#include <QProcess>

#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/session/DiskGuard.h"
#include "capture/session/RecordingSession.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Track = ProjectBundle::Track;

Manifest readManifest(const fs::path& file) { return Manifest::decode(readFile(file)); }

double durationOf(const fs::path& file) {
  const auto probe = testing::ffprobe(file, {"-show_entries", "format=duration"});
  return std::stod(probe["format"]["duration"].get<std::string>());
}

// Where a track file starts and ends on the take's time, in seconds.
std::pair<double, double> spanOf(const fs::path& file) {
  const auto probe = testing::ffprobe(file, {"-show_entries", "stream=start_time,duration"});
  const auto& stream = probe["streams"].at(0);
  const double start = std::stod(stream["start_time"].get<std::string>());
  return {start, start + std::stod(stream["duration"].get<std::string>())};
}

// Every track of a take starts within a frame (60 a second) of the take's start,
// and its sound tracks last as long as its screen within one: nothing said as the
// take starts is lost.
void expectSoundFromTheStart(const fs::path& bundle) {
  const auto screen = spanOf(bundle / "screen.mov");
  EXPECT_LE(screen.first, 1.0 / 60 + 0.001);  // its first picture's slot, in the file's whole milliseconds
  for (const char* file : {"mic.mov", "system.mov"}) {
    SCOPED_TRACE(file);
    const auto sound = spanOf(bundle / file);
    EXPECT_GE(sound.first, 0);
    EXPECT_LE(sound.first, 1.0 / 60);
    EXPECT_NEAR(sound.second, screen.second, 1.0 / 60);
  }
}

std::vector<fs::path> bundlesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".brevn") found.push_back(e.path());
  return found;
}

class DesktopTake : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
  }

  testing::ScratchFolder scratch;
  fs::path folder = scratch / "Takes";
};

TEST_F(DesktopTake, AWholeTakeWithTheScreenCamerasMicrophoneAndSystemSound) {
  PulseAudioSystem audio;
  SyntheticCameraSystem cameras;
  cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
  cameras.add({"cam-b", "Side Camera", {syntheticFormat(640, 360)}});
  cameras.add({"cam-c", "Shelf Camera", {syntheticFormat(640, 360)}});
  const auto started = [&](const std::string& id) {
    auto feed = CameraFeed::make(cameras, id, 1080);
    EXPECT_TRUE(testing::waitFor(feed->start(), 10s));
    return feed;
  };
  auto failing = CameraFeed::make(cameras, "cam-b", 1080);
  cameras.unplug("cam-b");

  RecordingSession session(RecordingSession::x11(&audio));
  const std::uint32_t display = ShareableContent::fetch().displays.at(0).displayID;
  RecordingSession::Request request{
      .capture = {CaptureTarget{CaptureTarget::Display{display}}, RecordingPreset::high, true, std::nullopt, true},
      .camera = started("cam-a"),
      .extraCameras = {failing, started("cam-c")},
      .folder = folder};
  std::mutex mutex;
  std::vector<std::string> warnings;
  testing::finish(session.prepare(request, {},
                                  [&](const RecordingSession::Warning& w) {
                                    std::lock_guard lock(mutex);
                                    warnings.push_back(w.message);
                                  }),
                  60s);
  const fs::path bundle = session.bundle().value().url;
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Side Camera couldn't record: ")) << warnings[0];
  }

  // The recorder's countdown runs between preparing and starting; the sources run
  // meanwhile (and this desktop's null sinks hand out their first sound only after
  // a second or so).
  testing::waitUntil([] { return false; }, 3s);
  session.markStarted();
  QElapsedTimer clock;
  clock.start();
  const auto first = testing::waitFor(session.stats().next(), 1s);
  ASSERT_TRUE(first && *first) << "the figures come at once";
  EXPECT_LT((*first)->elapsed.count(), 0.25);
  EXPECT_TRUE((*first)->freeBytes && *(*first)->freeBytes > 0);

  // The marker while the take records: the values of a take's start.
  const Manifest marker = readManifest(bundle / "recording.json");
  EXPECT_EQ(marker.tracks, (std::vector<Track>{Track::screen, Track::microphone, Track::camera, Track::systemAudio}));
  EXPECT_EQ(marker.screenSize, (Manifest::Size{1920, 1080}));
  EXPECT_EQ(marker.framesPerSecond, 60);
  EXPECT_EQ(marker.preset, RecordingPreset::high);
  EXPECT_EQ(marker.cameraName, "Desk Camera");
  EXPECT_EQ(marker.cameraSize, (Manifest::Size{640, 360}));
  EXPECT_EQ(marker.duration, 0);
  EXPECT_EQ(marker.pauseCount, 0);
  EXPECT_EQ(marker.droppedFrames, 0);
  EXPECT_FALSE(marker.displayName);
  ASSERT_TRUE(marker.cameras);
  ASSERT_EQ(marker.cameras->size(), 2u);
  EXPECT_EQ((*marker.cameras)[0].file, "camera.mov");
  EXPECT_EQ((*marker.cameras)[1].file, "camera-3.mov");

  // About four figures a second after the first (a loaded machine may merge some).
  int figures = 0;
  while (clock.elapsed() < 3000)
    if (auto s = testing::waitFor(session.stats().next(), 1s); s && *s) ++figures;
  EXPECT_GE(figures, 7);
  EXPECT_LE(figures, 13);

  ASSERT_EQ(testing::finish(session.stop(), 120s).url, bundle);
  const Manifest m = readManifest(bundle / "manifest.json");
  EXPECT_EQ(m.tracks, (std::vector<Track>{Track::screen, Track::systemAudio, Track::microphone, Track::camera}));
  EXPECT_NEAR(m.duration, 3.0, 0.6);
  EXPECT_TRUE(m.displayName && !m.displayName->empty());
  ASSERT_TRUE(m.cameras);
  EXPECT_EQ(m.cameras->size(), 2u);
  EXPECT_FALSE(fs::exists(bundle / "recording.json"));
  EXPECT_FALSE(fs::exists(bundle / "camera-2.mov"));
  for (const char* file : {"screen.mov", "camera.mov", "camera-3.mov", "mic.mov", "system.mov"})
    EXPECT_NEAR(durationOf(bundle / file), m.duration, 0.6) << file;
  for (auto& feed : request.extraCameras) testing::waitFor(feed->stop(), 5s);
  testing::waitFor(request.camera->stop(), 5s);
}

// Without a countdown the take starts as soon as it is prepared, as the recorder
// does with its countdown off; this desktop's null sinks hand out their first
// sound only a second or two after they are opened.
TEST_F(DesktopTake, WithoutACountdownTheSoundStartsWithTheTake) {
  PulseAudioSystem audio;
  RecordingSession session(RecordingSession::x11(&audio));
  const std::uint32_t display = ShareableContent::fetch().displays.at(0).displayID;
  RecordingSession::Request request{
      .capture = {CaptureTarget{CaptureTarget::Display{display}}, RecordingPreset::high, true, std::nullopt, true},
      .folder = folder};
  testing::finish(session.prepare(request, {}, {}), 60s);
  session.markStarted();
  testing::waitUntil([] { return false; }, 3s);
  const fs::path bundle = testing::finish(session.stop(), 120s).url;
  expectSoundFromTheStart(bundle);
}

TEST_F(DesktopTake, TheRecordCommandsSoundStartsWithTheTake) {
  const auto run = testing::runCommand({"env", "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                                        "XDG_DATA_HOME=" + (scratch / "data").string(), BV_PROGRAM, "record",
                                        "--seconds", "3", "--system-audio", "--into", folder.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto bundles = bundlesIn(folder);
  ASSERT_EQ(bundles.size(), 1u);
  expectSoundFromTheStart(bundles[0]);
}

// The record command on this desktop: a take of N seconds that the info command
// reads and the transcribe command transcribes. The take's microphone is a source
// of its own that hears recorded speech.
TEST_F(DesktopTake, TheRecordCommandLeavesAProjectThatInfoReadsAndTranscribeTranscribes) {
  const std::string sink = "bv_speech_" + std::to_string(::getpid());
  const std::string microphone = sink + "_mic";
  const auto load = testing::runCommand({"pactl", "load-module", "module-null-sink", "sink_name=" + sink});
  ASSERT_EQ(load.status, 0) << load.err;
  const auto remap = testing::runCommand(
      {"pactl", "load-module", "module-remap-source", "master=" + sink + ".monitor", "source_name=" + microphone});
  ASSERT_EQ(remap.status, 0) << remap.err;
  // The person's settings name the microphone.
  fs::create_directories(scratch / "config" / "Brevanto");
  writeFileAtomically(scratch / "config" / "Brevanto" / "Brevanto.conf",
                      "[General]\nmicrophoneID=" + microphone + "\n");

  std::thread speaker([&] {
    testing::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                         testing::kSpeechShort.string(), "-t", "10", "-f", "pulse", "-device", sink, "speech"});
  });
  const auto run = testing::runCommand({"env", "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                                        "XDG_DATA_HOME=" + (scratch / "data").string(), BV_PROGRAM, "record",
                                        "--seconds", "5", "--into", folder.string()});
  speaker.join();
  testing::runCommand({"pactl", "unload-module", remap.out.substr(0, remap.out.find('\n'))});
  testing::runCommand({"pactl", "unload-module", load.out.substr(0, load.out.find('\n'))});

  ASSERT_EQ(run.status, 0) << run.err;
  const auto bundles = bundlesIn(folder);
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(run.out, bundles[0].string() + "\n") << "the project folder, alone on stdout";

  const auto info = testing::runCommand({BV_PROGRAM, "info", bundles[0].string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Tracks:     screen, microphone"), std::string::npos) << info.out;
  const Manifest m = readManifest(bundles[0] / "manifest.json");
  EXPECT_NEAR(m.duration, 5.0, 0.5);

  const auto words = testing::runCommand({BV_PROGRAM, "transcribe", (bundles[0] / "mic.mov").string()});
  ASSERT_EQ(words.status, 0) << words.err;
  const auto transcript = nlohmann::json::parse(words.out);
  EXPECT_GE(transcript["words"].size(), 3u) << words.out;
}

// Ctrl+C and SIGTERM stop and save; meanwhile a second process can't record into
// the same folder.
TEST_F(DesktopTake, ASignalStopsAndSavesAndOneProcessAtATimeRecordsIntoAFolder) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "Ctrl+C" : "SIGTERM");
    const fs::path into = scratch / (signal == SIGINT ? "interrupted" : "terminated");
    QProcess recorder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((scratch / "config").string()));
    recorder.setProcessEnvironment(environment);
    recorder.start(BV_PROGRAM, {"record", "--no-mic", "--into", QString::fromStdString(into.string())});
    ASSERT_TRUE(recorder.waitForStarted(10'000));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains("Recording into") && waited.elapsed() < 60'000) {
      recorder.waitForReadyRead(200);
      said += recorder.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("press Ctrl+C to stop and save")) << said.toStdString();

    const auto second = testing::runCommand({BV_PROGRAM, "record", "--seconds", "1", "--into", into.string()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, std::string(RecordingSession::kFolderBusyText) + "\n");

    std::this_thread::sleep_for(1500ms);
    ::kill(static_cast<pid_t>(recorder.processId()), signal);
    ASSERT_TRUE(recorder.waitForFinished(120'000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0) << said.toStdString() << recorder.readAllStandardError().toStdString();
    const auto bundles = bundlesIn(into);
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(recorder.readAllStandardOutput().toStdString(), bundles[0].string() + "\n");
    const Manifest m = readManifest(bundles[0] / "manifest.json");
    EXPECT_EQ(m.tracks, std::vector<Track>{Track::screen});
    EXPECT_GT(m.duration, 1.0);
  }
}

// A disk about to fill stops the record command and saves the take while there is
// room for its manifest, as the recorder page does. A small file system stands for
// the full disk: a tmpfs mounted in a mount namespace of the command's own, so
// nothing outlives it; the take is copied out before the namespace goes.
TEST_F(DesktopTake, ANearlyFullDiskStopsTheRecordCommandAndSavesTheTake) {
  const fs::path small = scratch / "small";
  const fs::path kept = scratch / "kept";
  fs::create_directories(small);
  const auto inNamespace = [&](const std::string& script) {
    return testing::runCommand({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o size=64m tmpfs \"$1\" && " + script, "sh", small.string(),
                                BV_PROGRAM, kept.string(), (scratch / "config").string()},
                               std::chrono::minutes(3));
  };
  if (inNamespace("true").status != 0) GTEST_SKIP() << "no file system can be mounted in a namespace here";

  const auto run = inNamespace(
      "XDG_CONFIG_HOME=\"$4\" \"$2\" record --no-mic --preset compact --seconds 90 --into \"$1/Takes\"; "
      "status=$?; cp -a \"$1/Takes\" \"$3\"; exit $status");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(std::string(DiskGuard::kDiskFullText)), std::string::npos) << run.err;
  const auto bundles = bundlesIn(kept);
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(run.out, (small / "Takes" / bundles[0].filename()).string() + "\n");
  const Manifest m = readManifest(bundles[0] / "manifest.json");
  EXPECT_EQ(m.tracks, std::vector<Track>{Track::screen});
  EXPECT_GT(m.duration, DiskGuard::kSettleSeconds);
  EXPECT_LT(m.duration, 60) << "stopped by the guard, not by the time asked for";
  EXPECT_FALSE(fs::exists(bundles[0] / ProjectBundle::recordingMarkerFile));
}

}  // namespace
}  // namespace brevanto
