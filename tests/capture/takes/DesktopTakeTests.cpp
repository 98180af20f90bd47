// Whole takes on a desktop session of its own: the X server's screen, its sound
// server's microphone and output, and synthetic cameras; and the program's record
// command with the project it leaves, private data on a recorded window found and
// blurred included. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <set>
#include <thread>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScreen>

#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/session/DiskGuard.h"
#include "capture/session/RecordingSession.h"
#include "foundation/Files.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/FreePort.h"
#include "support/KeptFolder.h"
#include "support/MediaFiles.h"
#include "support/Ocr.h"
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

// A window of private data on the desktop, recorded by the record command: the
// program finds each item once, with its kind, a masked preview and the place it
// was drawn, and none of the look-alikes; blurred, the values are gone from a
// drawn frame and from an exported movie; and a zoom on the button's label centres
// on the button.
class SensitiveTake : public DesktopTake {
 protected:
  void SetUp() override {
    // The window must reach the X server: the capture tests' usual Qt is offscreen.
    if (QCoreApplication::instance() == nullptr) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    DesktopTake::SetUp();
    if (IsSkipped()) return;
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs Qt on the X display (run it through ctest)";
  }

  // The take of the page, recorded once by the first of these tests and kept in the
  // build folder for the others (CTest's fixture "sensitive_take").
  static const testing::KeptFolder& recordedPage() {
    static const testing::KeptFolder kept("sensitive-take.brevn");
    return kept;
  }

  // A copy of the recorded page's take in the scratch folder.
  fs::path copyOfThePage() {
    const fs::path project = scratch / "Page.brevn";
    if (!recordedPage().copyTo(project))
      ADD_FAILURE() << "no recorded page in " << recordedPage().path()
                    << ": SensitiveTake.APageOfPrivateDataIsRecordedWithEveryValueReadable keeps it";
    return project;
  }

  static testing::ProgramRun program(std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    return testing::runCommand(args, std::chrono::minutes(5));
  }

  // The tools' arguments for the project: found without a model.
  static std::string findArguments(const fs::path& project) {
    return nlohmann::json({{"project", project.string()}, {"use_model", false}}).dump();
  }

  static fs::path shots() {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    return folder;
  }
};

struct ShownLine {
  std::string kind;  // what the program should call it; empty for a look-alike
  std::string text;
  std::string value;  // what must not be readable once blurred
};

const std::vector<ShownLine>& shownLines() {
  static const std::vector<ShownLine> lines{
      {"api_key", "AWS_ACCESS_KEY_ID AKIAXMPLQWERTYZ23456", "AKIAXMPLQWERTYZ23456"},
      {"token", "Authorization: Bearer abcDEF234ghiJKL567", "abcDEF234ghiJKL567"},
      {"password", "Password: hunter2hunter", "hunter2hunter"},
      {"email", "Contact ada.lovelace@example.com", "ada.lovelace@example.com"},
      {"card", "Card 4242 4242 4242 4242", "4242 4242 4242 4242"},
      {"phone", "Phone +1 (555) 867-5309", "867-5309"},
      {"", "sha d41d8cd98f00b204e9800998ecf8427e", ""},
      {"", "id 123e4567-e89b-12d3-a456-426614174000", ""},
      {"", "Password: ******", ""},
      {"", "git@github.com:team/app.git", ""},
      {"", "Every change is saved", ""},
  };
  return lines;
}

constexpr int kLineLeft = 80, kLineTop = 60, kLineStep = 80, kLineHeight = 44;
const QRect kButton(1480, 880, 280, 80);

// The page, full screen: the lines one under the other and a blue button.
std::unique_ptr<QWidget> showPage(QRect screen) {
  auto page = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  page->setStyleSheet("background: white;");
  page->setGeometry(screen);
  QFont font("DejaVu Sans");
  font.setPixelSize(30);
  for (std::size_t i = 0; i < shownLines().size(); ++i) {
    auto* label = new QLabel(QString::fromStdString(shownLines()[i].text), page.get());
    label->setFont(font);
    label->setStyleSheet("color: black;");
    label->setGeometry(kLineLeft, kLineTop + static_cast<int>(i) * kLineStep, 1200, kLineHeight);
  }
  auto* button = new QLabel("Export", page.get());
  QFont bold = font;
  bold.setBold(true);
  button->setFont(bold);
  button->setAlignment(Qt::AlignCenter);
  button->setStyleSheet("background: #1a73e8; color: white;");
  button->setGeometry(kButton);
  page->show();
  return page;
}

std::string readBack(const fs::path& picture) { return testing::joined(testing::readWords(picture, "eng", 3)); }

// The screen the page fills, as it was recorded.
QRect pageArea() { return QGuiApplication::primaryScreen()->geometry(); }

// The screen shows the page over everything: its white margin and its blue button.
bool drawn(QScreen& screen) {
  const QImage shown = screen.grabWindow(0).toImage();
  return shown.pixelColor(kLineLeft / 2, kLineTop / 2) == QColor(Qt::white) &&
         shown.pixelColor(kButton.topLeft() + QPoint(8, 8)) == QColor(0x1a, 0x73, 0xe8);
}

// What the screen shows of a window of another program.
QImage shownOf(const std::string& window) {
  const auto g = testing::windowGeometry(window);
  return QGuiApplication::primaryScreen()->grabWindow(0, g.x, g.y, g.width, g.height).toImage();
}

// Waits, up to `limit`, until the window's picture holds still for half a second;
// false when it kept changing.
bool waitUntilAtRest(const std::string& window, std::chrono::milliseconds limit) {
  QImage before = shownOf(window);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    testing::waitUntil([] { return false; }, 500ms);
    QImage now = shownOf(window);
    if (now == before) return true;
    before = std::move(now);
  }
  return false;
}

// The page recorded by the record command; the program draws every value readably
// before anything is blurred.
TEST_F(SensitiveTake, APageOfPrivateDataIsRecordedWithEveryValueReadable) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = pageArea();
  const auto page = showPage(area);
  QCursor::setPos(area.right() - 4, area.top() + 4);
  ASSERT_TRUE(testing::waitUntil([&] { return page->isVisible(); }, 10s));
  ASSERT_TRUE(testing::waitUntil([&] { return drawn(*screen); }, 10s)) << "the page is not drawn on top";

  testing::ProgramRun run;
  bool recorded = false;
  std::thread recorder([&] {
    run = testing::runCommand({"env", "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                               "XDG_DATA_HOME=" + (scratch / "data").string(), BV_PROGRAM, "record", "--seconds", "3",
                               "--no-mic", "--into", folder.string()});
    recorded = true;
  });
  testing::waitUntil([&] { return recorded; }, 180s);  // the window stays drawn meanwhile
  recorder.join();
  page->hide();
  ASSERT_EQ(run.status, 0) << run.err;
  const auto bundles = bundlesIn(folder);
  ASSERT_EQ(bundles.size(), 1u);
  const fs::path project = bundles[0];

  // A picture of the take before, for a person to look at.
  const fs::path before = shots() / "sensitive-take-before.png";
  fs::remove(before);  // from an earlier run: render-frame keeps what is there
  const auto unblurred = program({"render-frame", project.string(), "--at", "1500", "--out", before.string()});
  ASSERT_EQ(unblurred.status, 0) << unblurred.err;
  const std::string readable = readBack(before);
  for (const auto& line : shownLines())
    if (!line.value.empty()) {
      ASSERT_NE(readable.find(line.value), std::string::npos) << line.value << " in\n" << readable;
    }
  recordedPage().keep(project);
}

// The program finds each item once, with its kind, a masked preview and the place
// it was drawn, and none of the look-alikes; the values themselves never leave it.
TEST_F(SensitiveTake, EachItemIsFoundOnceWithItsKindPreviewAndPlace) {
  const fs::path project = copyOfThePage();
  const QRect area = pageArea();
  const auto found = program({"tool", "find_sensitive_text", findArguments(project)});
  ASSERT_EQ(found.status, 0) << found.err;
  const auto findings = nlohmann::json::parse(found.out);
  std::multiset<std::string> kinds;
  std::set<std::string> previews;
  for (const auto& f : findings["findings"]) {
    kinds.insert(f["kind"].get<std::string>());
    previews.insert(f["preview"].get<std::string>());
    const auto line = std::ranges::find(shownLines(), f["kind"].get<std::string>(), &ShownLine::kind);
    ASSERT_NE(line, shownLines().end()) << f.dump();
    // The box lies over the line it was drawn on, right of its label's start.
    const double top = kLineTop + (line - shownLines().begin()) * kLineStep;
    EXPECT_NEAR(f["box"]["y"].get<double>() * area.height(), top + kLineHeight / 2.0, kLineHeight / 2.0) << f.dump();
    EXPECT_GT(f["box"]["x"].get<double>() * area.width(), kLineLeft + 40) << f.dump();
    EXPECT_LT(f["box"]["x"].get<double>() * area.width(), kLineLeft + 1000) << f.dump();
  }
  EXPECT_EQ(kinds, (std::multiset<std::string>{"api_key", "token", "password", "email", "card", "phone"})) << found.out;
  EXPECT_EQ(previews,
            (std::set<std::string>{"AKI…3456", "abc…L567", "•••• (13 chars)", "a…@example.com", "…4242", "…5309"}))
      << found.out;
  for (const auto& line : shownLines())
    if (!line.value.empty()) {
      EXPECT_EQ(found.out.find(line.value), std::string::npos) << line.value;
    }
}

// Blurred, the values are gone from a drawn frame and from an exported movie, and
// the words around them stay readable.
TEST_F(SensitiveTake, OnceBlurredTheValuesAreGoneFromADrawnFrameAndTheExport) {
  const fs::path project = copyOfThePage();
  const auto found = program({"tool", "find_sensitive_text", findArguments(project)});
  ASSERT_EQ(found.status, 0) << found.err;
  const auto findings = nlohmann::json::parse(found.out);
  const auto blurred = program({"tool", "blur_sensitive_text", findArguments(project)});
  ASSERT_EQ(blurred.status, 0) << blurred.err;
  const auto masks = nlohmann::json::parse(blurred.out);
  EXPECT_EQ(masks["added"], findings["count"]) << blurred.out;
  EXPECT_EQ(masks["findings"].size(), findings["count"].get<std::size_t>()) << blurred.out;

  const fs::path drawn = shots() / "sensitive-take-blurred.png", movie = scratch / "take.mp4",
                 exported = shots() / "sensitive-take-exported.png";
  fs::remove(drawn);
  const auto frame = program({"render-frame", project.string(), "--at", "1500", "--out", drawn.string()});
  ASSERT_EQ(frame.status, 0) << frame.err;
  const auto out = program({"export", project.string(), "--out", movie.string()});
  ASSERT_EQ(out.status, 0) << out.err;
  testing::ffmpeg({"-ss", "1.5", "-i", movie.string(), "-frames:v", "1", exported.string()});
  for (const fs::path& picture : {drawn, exported}) {
    SCOPED_TRACE(picture.filename().string());
    const std::string seen = readBack(picture);
    for (const auto& line : shownLines())
      if (!line.value.empty()) {
        EXPECT_EQ(seen.find(line.value), std::string::npos) << line.value << " in\n" << seen;
      }
    for (const char* digits : {"4242", "5309", "23456", "hunter2"})
      EXPECT_EQ(seen.find(digits), std::string::npos) << seen;
    EXPECT_NE(seen.find("Every change is saved"), std::string::npos) << seen;
  }
}

// The editor window on the take before and after the blur, photographed once its
// player shows the page a second in (past the masks' fade), for a person to look at.
TEST_F(SensitiveTake, TheEditorIsPhotographedOnThePageBeforeAndAfterTheBlur) {
  const fs::path project = copyOfThePage();
  // The program's agent server on a port of the test's own: programs of tests side by
  // side would all take the default one.
  fs::create_directories(scratch / "config" / "Brevanto");
  writeFileAtomically(scratch / "config" / "Brevanto" / "Brevanto.conf",
                      "[General]\nagentServer.port=" + std::to_string(testing::freePort()) + "\n");
  const auto shootEditor = [&](const std::string& name) {
    const fs::path home = scratch / "home";
    fs::create_directories(home);
    const int pid = testing::startCommand(
        {"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (scratch / "config").string(),
         "XDG_DATA_HOME=" + (scratch / "data").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
         "QT_QPA_PLATFORM=xcb", BV_PROGRAM, project.string()},
        scratch / (name + ".out"), scratch / (name + ".err"));
    const auto window = testing::waitForWindow(".* \u2014 [0-9]+\u00D7[0-9]+ \u00B7 ", 60s);
    if (window) {
      testing::hands::moveWindow(*window, 0, 0);
      testing::hands::activateWindow(*window);
      // The project opened and its first frame drawn: the window holds still.
      waitUntilAtRest(*window, 20s);
      const QImage opened = shownOf(*window);
      // A second in, past the masks' fade: Shift+Right steps the playhead a second.
      testing::hands::key("shift+Right");
      EXPECT_TRUE(testing::waitUntil([&] { return shownOf(*window) != opened; }, 10s))
          << "the playhead did not move in " << name;
      waitUntilAtRest(*window, 10s);
      testing::grabScreen(testing::windowGeometry(*window), shots() / (name + ".png"));
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(testing::waitForCommand(pid), 0) << name;
    EXPECT_TRUE(window) << "no editor window for " << name;
  };
  shootEditor("sensitive-take-editor-before");
  const auto blurred = program({"tool", "blur_sensitive_text", findArguments(project)});
  ASSERT_EQ(blurred.status, 0) << blurred.err;
  shootEditor("sensitive-take-editor-blurred");
}

// A zoom on the button's white-on-blue label centres on the button.
TEST_F(SensitiveTake, AZoomOnTheButtonsLabelCentresOnTheButton) {
  const fs::path project = copyOfThePage();
  const QRect area = pageArea();
  const auto zoomed =
      program({"tool", "zoom_to_text", nlohmann::json({{"project", project.string()}, {"text", "Export"}}).dump()});
  ASSERT_EQ(zoomed.status, 0) << zoomed.err;
  const auto zoom = nlohmann::json::parse(zoomed.out);
  EXPECT_EQ(zoom["applied"], 1) << zoomed.out;
  const QPointF centre(static_cast<double>(kButton.center().x()) / area.width(),
                       static_cast<double>(kButton.center().y()) / area.height());
  EXPECT_NEAR(zoom["found"]["x"].get<double>(), centre.x(), 0.02) << zoomed.out;
  EXPECT_NEAR(zoom["found"]["y"].get<double>(), centre.y(), 0.02) << zoomed.out;
}

}  // namespace
}  // namespace brevanto
