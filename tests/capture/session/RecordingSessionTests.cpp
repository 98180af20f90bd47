/*
 * Runs whole takes through RecordingSession with synthetic cameras, a controlled screen stream and
 * a transcriber that notes its calls. make() builds the session from the fixture's fields; a test
 * then goes through prepare(), the start, and stop() or discard(), and judges the take by the
 * files in its bundle, the warnings collected and the log. Limits are handed over in make() and
 * must be set before it, while `content`, `control` and the live flags are consulted when the
 * session calls its environment, so a test can change them between takes. The last test checks the
 * sentences for lost tracks without a session.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "capture/QtTestSupport.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/session/FolderLock.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SessionTestSupport.h"
#include "foundation/Files.h"
#include "foundation/Version.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Feeder;
using testing::StreamControl;
using Track = ProjectBundle::Track;
using Type = ScreenStream::OutputType;

constexpr std::int64_t kFreeBytes = 5'000'000'000;
const char* const kCaptureLog = "com.morvalen.Brevanto.capture";

// A folder that doesn't exist gives an empty list, since the error goes into `ec`. The names are
// sorted because a directory iterator promises no order.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Manifest readManifest(const fs::path& file) { return Manifest::decode(readFile(file)); }

bool containsLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureQtApplication();
    cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
    cameras.add({"cam-b", "Side Camera", {syntheticFormat(640, 360)}});
    cameras.add({"cam-c", "Shelf Camera", {syntheticFormat(640, 360)}});
    // The type matters: as the only camera of a take this one still gets a camera list in the
    // manifest, where cam-a alone gets none.
    cameras.add({"phone", "Phone", {syntheticFormat(640, 360)}, DeviceBus::usb, CameraDeviceType::continuity});
  }
  void TearDown() override {
    // Hung streams and a held transcriber let go, so that their threads end.
    control->release();
    releaseLive();
    // Reset by hand: members are destroyed in reverse order, so `mutex`, `warnings` and
    // `stopReasons`, declared after `session`, would otherwise go first while its callbacks may
    // still use them.
    session.reset();
    for (auto& feed : feeds) testing::waitFor(feed->stop(), 5s);
  }

  // Calling it again replaces the session. The environment's functions capture `this`, so the
  // session must not outlive the fixture.
  RecordingSession& make() {
    RecordingSession::Environment e;
    e.screen = [this](std::function<void(const std::string&)> notice) {
      // Kept so that a test can speak as the stream and send a notice through the session.
      streamNotice = std::move(notice);
      ScreenCaptureSource::Environment screen;
      // The control is captured by shared pointer, not through `this`, so a stream that ends late
      // still has it.
      screen.makeStream = [c = control](const CaptureTarget::Filter&, const StreamConfiguration&,
                                        std::function<void(const std::string&)> didStop) {
        c->didStop = std::move(didStop);
        return std::make_unique<testing::ControlledStream>(c);
      };
      screen.fetchContent = [this] {
        if (!content) throw ScreenUnavailable();
        return *content;
      };
      screen.exclusions = [](const ShareableContent&) { return CaptureTarget::Exclusions{}; };
      return screen;
    };
    e.makeLiveTranscription = [this]() -> std::unique_ptr<LiveTranscription> {
      // Counted before the wait and before the failure, so the number says how often a transcriber
      // was asked for, not how many were made.
      ++livesMade;
      {
        // Waits on whatever thread the session makes the transcriber on, which lets a test outlast
        // transcriberStart.
        std::unique_lock lock(liveMutex);
        liveGate.wait(lock, [this] { return !liveHeld; });
      }
      if (liveFails) throw Error("The speech model isn't installed.");
      return std::make_unique<testing::NotingLiveTranscription>(live);
    };
    e.makePointerSource = [] { return std::make_unique<testing::StillPointer>(); };
    e.displayName = [](std::uint32_t id) -> std::optional<std::string> {
      if (id == 7) return "Studio Display";
      return std::nullopt;
    };
    e.freeBytes = [this](const fs::path&) -> std::optional<std::int64_t> {
      ++freeBytesReads;
      return kFreeBytes;
    };
    e.limits = limits;
    session = std::make_unique<RecordingSession>(e);
    return *session;
  }

  // The area is 64 by 36 on display 7, which is where the marker's screenSize in the first test
  // comes from.
  RecordingSession::Request request(bool mic = true, bool system = true) {
    return RecordingSession::Request{.capture = {CaptureTarget{CaptureTarget::Area{7, {10, 20, 64, 36}}},
                                                 RecordingPreset::high, mic, std::nullopt, system},
                                     .folder = folder};
  }

  // With `start` false the camera is left for the session to start, which is how a test makes a
  // camera fail during prepare(). Each feed is remembered so that TearDown() can stop it.
  std::shared_ptr<CameraFeed> feed(const std::string& id, bool start = true) {
    auto f = CameraFeed::make(cameras, id, 720);
    if (start) {
      EXPECT_TRUE(testing::waitFor(f->start(), 10s));
    }
    feeds.push_back(f);
    return f;
  }

  // Blocks until preparation ends and throws what it failed with; prepareFailure() turns that into
  // text.
  void prepare(RecordingSession::Request r) {
    testing::finish(session->prepare(std::move(r), onStop(), warner()), 60s);
  }
  // The sentence prepare() failed with; empty when it succeeded.
  std::string prepareFailure(RecordingSession::Request r) {
    try {
      prepare(std::move(r));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  ProjectBundle stop() { return testing::finish(session->stop(), 90s); }
  std::string stopFailure() {
    try {
      stop();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  RecordingSession::OnStop onStop() {
    return [this](const std::string& reason) {
      std::lock_guard lock(mutex);
      stopReasons.push_back(reason);
    };
  }
  // Keeps the sentence only. The lock lets warned() copy the list while a warning arrives from
  // another thread.
  RecordingSession::Warn warner() {
    return [this](const RecordingSession::Warning& w) {
      std::lock_guard lock(mutex);
      warnings.push_back(w.message);
    };
  }
  std::vector<std::string> warned() {
    std::lock_guard lock(mutex);
    return warnings;
  }

  // Records with the feeder running for about `length`.
  void record(std::chrono::milliseconds length) {
    // The clock starts before the first picture is pushed, and the feeder lives only to the end of
    // this function, so nothing is fed while a test goes on to stop().
    session->markStarted();
    Feeder feeder(control);
    std::this_thread::sleep_for(length);
  }

  // value() throws once the take is over, so tests read the folder between prepare() and stop().
  fs::path bundleFolder() const { return session->bundle().value().url; }
  // Only names ending in .brevn count, so anything else kept in the folder doesn't disturb the
  // tests.
  std::vector<std::string> bundlesInFolder() const {
    std::vector<std::string> names;
    for (const auto& name : entries(folder))
      if (name.ends_with(".brevn")) names.push_back(name);
    return names;
  }

  testing::ScratchFolder scratch;
  fs::path folder = scratch / "Takes";
  SyntheticCameraSystem cameras;
  std::vector<std::shared_ptr<CameraFeed>> feeds;
  std::shared_ptr<StreamControl> control = std::make_shared<StreamControl>();
  // One display, numbered 7 to match request(). The test of a failing screen empties or renumbers
  // it.
  std::optional<ShareableContent> content = ShareableContent{{{7, {0, 0, 1920, 1080}, {1920, 1080}}}, {}};
  std::function<void(const std::string&)> streamNotice;
  RecordingSession::Limits limits;
  std::shared_ptr<testing::LiveNotes> live = std::make_shared<testing::LiveNotes>();
  // While held, a transcriber being made waits for releaseLive().
  bool liveHeld = false;
  // Guards `liveHeld` alone; `mutex` below guards what the callbacks collect.
  std::mutex liveMutex;
  std::condition_variable liveGate;
  // Harmless to call twice, as TearDown() does after a test has called it. The flag changes under
  // the lock so that a maker about to wait can't miss the wake-up.
  void releaseLive() {
    {
      const std::lock_guard lock(liveMutex);
      liveHeld = false;
    }
    liveGate.notify_all();
  }
  bool liveFails = false;
  std::atomic<int> livesMade{0};
  std::atomic<int> freeBytesReads{0};
  std::unique_ptr<RecordingSession> session;
  std::mutex mutex;
  std::vector<std::string> warnings;
  std::vector<std::string> stopReasons;
};

// The main road: a bundle with every source, the marker while recording, the
// statistics at once, and on stop a manifest of what was recorded.
TEST_F(SessionTest, ATakeIsPreparedStartedAndSavedWithItsMarkerAndManifest) {
  make();
  auto r = request();
  r.camera = feed("cam-a");
  r.extraCameras = {feed("cam-b")};
  r.scriptMarkdown = "# Intro\nHello there.";
  r.bubble = BubbleLook{};
  r.canvas = CanvasStyle{};
  prepare(r);

  ASSERT_TRUE(session->isPrepared());
  const fs::path bundle = bundleFolder();
  EXPECT_EQ(bundle.parent_path(), folder);
  EXPECT_EQ(readFile(bundle / "script.md"), "# Intro\nHello there.");
  EXPECT_FALSE(fs::exists(bundle / "recording.json")) << "the marker comes with the start";
  EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(bundle / "events.jsonl"); }, 10s)) << "made on its queue";

  session->markStarted();
  const auto first = testing::waitFor(session->stats().next(), 1s);
  ASSERT_TRUE(first && *first) << "the first figures come at once";
  // Figures come every quarter of a second, so a value below 0.2 shows that the first was not held
  // back to the next tick.
  EXPECT_LT((*first)->elapsed.count(), 0.2);
  EXPECT_EQ((*first)->freeBytes, kFreeBytes);

  const Manifest marker = readManifest(bundle / "recording.json");
  // The comparison includes order. The marker lists the tracks expected, the manifest those
  // written, and the two use different orders: system audio is last here and second there.
  EXPECT_EQ(marker.tracks, (std::vector<Track>{Track::screen, Track::microphone, Track::camera, Track::systemAudio}));
  // The length isn't known at the start, and the display's name, also absent below, arrives with
  // the manifest.
  EXPECT_EQ(marker.duration, 0);
  EXPECT_EQ(marker.screenSize, (Manifest::Size{64, 36}));
  EXPECT_EQ(marker.framesPerSecond, 60);
  EXPECT_EQ(marker.cameraName, "Desk Camera");
  EXPECT_EQ(marker.cameraSize, (Manifest::Size{640, 360}));
  EXPECT_TRUE(marker.bubble && marker.canvas);
  EXPECT_FALSE(marker.displayName);
  ASSERT_TRUE(marker.cameras);
  // The extra camera shows up only in this list: `tracks` has a single camera entry, for the main
  // one.
  ASSERT_EQ(marker.cameras->size(), 2u);
  EXPECT_EQ((*marker.cameras)[0].file, "camera.mov");
  EXPECT_TRUE((*marker.cameras)[0].isMain);
  EXPECT_EQ((*marker.cameras)[1].file, "camera-2.mov");
  EXPECT_EQ((*marker.cameras)[1].name, "Side Camera");
  EXPECT_FALSE((*marker.cameras)[1].isMain);

  {
    Feeder feeder(control);
    std::this_thread::sleep_for(600ms);
    testing::finish(session->addMarker("intro"));
    testing::finish(session->addSlate("scene 1"));
    std::this_thread::sleep_for(600ms);
  }
  const ProjectBundle saved = stop();
  EXPECT_EQ(saved.url, bundle);
  EXPECT_FALSE(session->isPrepared());
  EXPECT_FALSE(session->bundle());

  const Manifest manifest = readManifest(bundle / "manifest.json");
  EXPECT_EQ(manifest.tracks, (std::vector<Track>{Track::screen, Track::systemAudio, Track::microphone, Track::camera}));
  // Two waits of 600 ms, with room for a slow machine.
  EXPECT_NEAR(manifest.duration, 1.2, 0.5);
  EXPECT_EQ(manifest.displayName, "Studio Display");
  EXPECT_EQ(manifest.pauseCount, 0);
  ASSERT_TRUE(manifest.cameras);
  EXPECT_EQ(manifest.cameras->size(), 2u);
  // The creation time is carried over from the marker, not taken again at the stop.
  EXPECT_EQ(manifest.createdAt, marker.createdAt);
  EXPECT_EQ(manifest.appVersion, programVersion()) << "the build's version, never \"0\"";
  EXPECT_FALSE(fs::exists(bundle / "recording.json"));
  for (const char* file : {"screen.mov", "mic.mov", "system.mov", "camera.mov", "camera-2.mov", "events.jsonl"})
    EXPECT_TRUE(fs::exists(bundle / file)) << file;
  const std::string events = readFile(bundle / "events.jsonl");
  EXPECT_NE(events.find("\"note\":\"intro\""), std::string::npos);
  EXPECT_NE(events.find("\"kind\":\"slate\""), std::string::npos);
  EXPECT_TRUE(warned().empty());
  EXPECT_EQ(bundlesInFolder().size(), 1u);
}

TEST_F(SessionTest, OperationsOutOfOrderAreRefusedWithTheirSentences) {
  make();
  const std::string notReady = "The recorder isn't ready yet.";
  EXPECT_THROW(session->markStarted(), CaptureFailure);
  EXPECT_EQ(stopFailure(), notReady);
  testing::finish(session->addMarker("nothing"));  // idle: nothing, and no failure
  testing::finish(session->addSlate("nothing"));

  prepare(request());
  const fs::path bundle = bundleFolder();
  // The refusal must leave nothing behind: the running bundle and the number of bundles are
  // checked right after.
  EXPECT_EQ(prepareFailure(request()), "A recording is already in progress.");
  EXPECT_EQ(bundleFolder(), bundle) << "the running take is untouched";
  EXPECT_EQ(bundlesInFolder().size(), 1u);
  record(300ms);
  stop();

  // The same session takes the next take, and its figures come on the same stream.
  prepare(request());
  session->markStarted();
  const auto next = testing::waitFor(session->stats().next(), 1s);
  ASSERT_TRUE(next && *next);
  // A clock carried over from the first take would already stand at 0.3 s or more.
  EXPECT_LT((*next)->elapsed.count(), 0.2);
  testing::finish(session->discard());
}

// A failed preparation leaves nothing behind and the session takes the next one.
TEST_F(SessionTest, AFailedScreenLeavesNoBundle) {
  // Each row spoils one thing just before prepare(); the loop puts it back afterwards and proves
  // the session still usable with a prepare that must succeed.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string sentence;
  } cases[] = {
      {"the screen can't be reached", [this] { content.reset(); }, "The screen can't be reached."},
      {"the display is gone", [this] { content->displays[0].displayID = 8; }, std::string(kDisplayNotFoundText)},
      {"the stream fails to start", [this] { control->failStart = true; }, "The screen can't be reached."},
      {"the stream never answers", [this] { control->hangStart = true; }, "It took too long to start."},
  };
  limits.sourceStart = 400ms;
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows alter `content`, so a copy is put back before the second prepare.
    const auto saved = content;
    c.arrange();
    auto r = request();
    r.scriptMarkdown = "never kept";
    EXPECT_EQ(prepareFailure(r), c.sentence);
    EXPECT_TRUE(bundlesInFolder().empty());
    EXPECT_FALSE(session->isPrepared());
    content = saved;
    control->failStart = false;
    control->hangStart = false;
    control->release();
    // The next prepare works.
    EXPECT_EQ(prepareFailure(request()), "");
    testing::finish(session->discard());
    EXPECT_TRUE(bundlesInFolder().empty());
  }
}

TEST_F(SessionTest, AMainCameraThatFailsAfterTheScreenStartedEndsTheScreenFirst) {
  make();
  auto r = request();
  r.camera = feed("cam-a", false);
  cameras.unplug("cam-a");  // its start finds no device
  EXPECT_NE(prepareFailure(r), "");
  EXPECT_EQ(control->starts, 1);
  EXPECT_GE(control->stops, 1) << "the screen source was finished";
  EXPECT_TRUE(bundlesInFolder().empty());
  EXPECT_FALSE(session->isPrepared());
}

TEST_F(SessionTest, ExtraCamerasAreNumberedFromTwoAndOneThatFailsIsLeftOutWithAWarning) {
  make();
  auto r = request(false, false);
  // The number follows the place in this list, not the count of cameras that work: cam-a is 2,
  // cam-b would be 3, cam-c is 4, and the failure of cam-b leaves a gap.
  r.extraCameras = {feed("cam-a"), feed("cam-b", false), feed("cam-c")};
  cameras.unplug("cam-b");
  prepare(r);
  const auto sentences = warned();
  ASSERT_EQ(sentences.size(), 1u);
  EXPECT_TRUE(sentences[0].starts_with("Side Camera couldn't record: ")) << sentences[0];

  record(800ms);
  const fs::path bundle = bundleFolder();
  const Manifest marker = readManifest(bundle / "recording.json");
  // The marker lists system audio even though this request turned it off; the manifest checked
  // below keeps only what was written.
  EXPECT_EQ(marker.tracks, (std::vector<Track>{Track::screen, Track::systemAudio}));
  EXPECT_FALSE(marker.cameraName || marker.cameraSize || marker.bubble);
  stop();
  EXPECT_TRUE(fs::exists(bundle / "camera-2.mov"));
  EXPECT_TRUE(fs::exists(bundle / "camera-4.mov"));
  EXPECT_FALSE(fs::exists(bundle / "camera.mov"));
  EXPECT_FALSE(fs::exists(bundle / "camera-3.mov"));
  const Manifest manifest = readManifest(bundle / "manifest.json");
  EXPECT_EQ(manifest.tracks, std::vector<Track>{Track::screen}) << "no sound asked, none reported missing";
  ASSERT_TRUE(manifest.cameras);
  ASSERT_EQ(manifest.cameras->size(), 2u);
  EXPECT_EQ((*manifest.cameras)[1].file, "camera-4.mov");
  EXPECT_FALSE((*manifest.cameras)[0].isMain || (*manifest.cameras)[1].isMain);
  EXPECT_EQ(warned().size(), 1u);
}

TEST_F(SessionTest, WhichCamerasTheManifestLists) {
  const struct {
    const char* name;
    std::optional<std::string> main;
    std::vector<std::string> extras;
    std::vector<std::pair<std::string, bool>> listed;  // file, isMain; empty: no list
  } cases[] = {
      {"one camera", "cam-a", {}, {}},
      // Nothing else names an extra camera's file: it is always listed.
      {"one extra camera, no main", std::nullopt, {"cam-a"}, {{"camera-2.mov", false}}},
      {"a phone alone", "phone", {}, {{"camera.mov", true}}},
      {"main and extra", "cam-a", {"cam-b"}, {{"camera.mov", true}, {"camera-2.mov", false}}},
  };
  make();
  // All four takes run on one session, so each also checks that the last one left nothing over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request(false, false);
    if (c.main) r.camera = feed(*c.main);
    for (const auto& id : c.extras) r.extraCameras.push_back(feed(id));
    prepare(r);
    record(400ms);
    const fs::path bundle = bundleFolder();
    stop();
    const Manifest m = readManifest(bundle / "manifest.json");
    // An empty `listed` means that the manifest must have no camera list at all, not an empty one.
    if (c.listed.empty()) {
      EXPECT_FALSE(m.cameras);
    } else {
      ASSERT_TRUE(m.cameras);
      ASSERT_EQ(m.cameras->size(), c.listed.size());
      for (std::size_t i = 0; i < c.listed.size(); ++i) {
        EXPECT_EQ((*m.cameras)[i].file, c.listed[i].first);
        EXPECT_EQ((*m.cameras)[i].isMain, c.listed[i].second);
        EXPECT_FALSE((*m.cameras)[i].stalls) << "no stall, no list";
      }
    }
    EXPECT_EQ(m.cameraName.has_value(), c.main.has_value());
    // Stopped and dropped before the next row, which may make a feed on the same camera.
    for (auto& f : feeds) testing::waitFor(f->stop(), 5s);
    feeds.clear();
  }
}

// Cameras still finishing when their limit runs out are left to recovery: the
// saved manifest names no file that may not be complete, and the marker stays
// with every camera of the take.
TEST_F(SessionTest, CamerasThatOverranTheirStopAreNamedOnlyByTheMarker) {
  // Too short for a camera to finish, so both overrun.
  limits.cameraStop = 1ms;
  make();
  auto r = request(false, false);
  r.camera = feed("cam-a");
  r.extraCameras = {feed("cam-b")};
  prepare(r);
  record(400ms);
  const fs::path bundle = bundleFolder();
  stop();
  const Manifest m = readManifest(bundle / "manifest.json");
  // The main camera is dropped from the tracks as well as from the list, though its file may turn
  // out whole.
  EXPECT_EQ(m.tracks, std::vector<Track>{Track::screen});
  EXPECT_FALSE(m.cameras);
  const Manifest marker = readManifest(bundle / "recording.json");
  ASSERT_TRUE(marker.cameras);
  EXPECT_EQ(marker.cameras->size(), 2u);
  for (auto& f : feeds) testing::waitFor(f->stop(), 5s);
  feeds.clear();
}

TEST_F(SessionTest, AFrozenCameraIsReportedStalledAndItsStallReachesTheManifest) {
  make();
  auto r = request(false, false);
  r.camera = feed("cam-a");
  prepare(r);
  session->markStarted();
  // Lives to the end of the test, so pictures keep coming and the camera is the only thing that
  // stands still.
  Feeder feeder(control);
  std::this_thread::sleep_for(500ms);
  cameras.freeze("cam-a", true);
  // take() doesn't wait and may return nothing, hence the polling until a set of figures names the
  // camera.
  const bool reported = testing::waitUntil(
      [&] {
        const auto s = session->stats().take();
        return s && s->stalledCameras == std::vector<std::string>{"Desk Camera"};
      },
      5s);
  EXPECT_TRUE(reported);
  cameras.freeze("cam-a", false);
  std::this_thread::sleep_for(500ms);
  const fs::path bundle = bundleFolder();
  stop();
  const Manifest m = readManifest(bundle / "manifest.json");
  EXPECT_FALSE(m.cameras) << "one camera that is no phone: no list";
}

TEST_F(SessionTest, LiveTranscriptionGetsTheMicrophoneAndLeavesItsTranscript) {
  make();
  // What the fake hands back when the take finishes; the session has to write it out as
  // transcript.json.
  live->transcript = Transcript{};
  live->transcript->words = Word::spread("hello there", 0.9, 100, 600);
  std::atomic<int> listened{0};
  auto r = request(true, false);
  r.liveTranscription = true;
  r.micListener = [&](const AudioBufferRef&, TakeTime) { ++listened; };
  prepare(r);
  record(500ms);
  const fs::path bundle = bundleFolder();
  stop();
  // Both hear the microphone (a loaded machine may deliver few buffers in the time).
  EXPECT_GE(live->appends.load(), 3);
  EXPECT_GE(listened.load(), 3);
  // Every buffer holds 480 frames, so the totals agree only if each is passed on whole.
  EXPECT_EQ(live->frames.load(), live->appends.load() * 480L);
  EXPECT_TRUE(live->finished);
  ASSERT_TRUE(fs::exists(bundle / "transcript.json"));
  EXPECT_NE(readFile(bundle / "transcript.json").find("\"there\""), std::string::npos);
}

TEST_F(SessionTest, WithoutTheMicrophoneNeitherTheTranscriberNorTheListenerIsAttached) {
  testing::LogCapture log(kCaptureLog);
  make();
  std::atomic<int> listened{0};
  auto r = request(false, true);
  r.liveTranscription = true;
  r.micListener = [&](const AudioBufferRef&, TakeTime) { ++listened; };
  prepare(r);
  record(300ms);
  stop();
  // Not even asked for: the maker counts a request before it can fail.
  EXPECT_EQ(livesMade.load(), 0);
  EXPECT_EQ(listened.load(), 0);
  // Leaving the transcriber out by choice is no failure and must not be logged as one.
  for (const auto& line : log.lines()) EXPECT_FALSE(line.starts_with("Live transcription unavailable")) << line;

  // The listener alone, with the microphone: it hears every buffer.
  auto alone = request(true, false);
  alone.micListener = [&](const AudioBufferRef&, TakeTime) { ++listened; };
  prepare(alone);
  record(300ms);
  stop();
  EXPECT_GE(listened.load(), 3);
  EXPECT_EQ(livesMade.load(), 0);
}

TEST_F(SessionTest, ALateTranscriberIsLoggedAndTornDownWhileTheTakeRecordsWithoutIt) {
  testing::LogCapture log(kCaptureLog);
  liveHeld = true;  // made only after the take has given up on it
  // prepare() gives up after this and returns while the maker still waits, so the order below is
  // certain: the log line first, then releaseLive(), then the late transcriber's cancellation.
  limits.transcriberStart = 300ms;
  make();
  auto r = request(true, false);
  r.liveTranscription = true;
  prepare(r);
  EXPECT_TRUE(containsLine(log.lines(), "Live transcription unavailable: It took too long to start."));
  releaseLive();
  record(300ms);
  EXPECT_TRUE(testing::waitUntil([&] { return live->cancelled.load(); }, 5s)) << "the late one is torn down";
  EXPECT_EQ(live->appends.load(), 0);
  const fs::path bundle = bundleFolder();
  stop();
  EXPECT_FALSE(fs::exists(bundle / "transcript.json"));
  EXPECT_TRUE(fs::exists(bundle / "manifest.json"));

  // One that fails to start is logged with its own sentence.
  liveFails = true;
  // The gate stays open after releaseLive(), so the maker throws at once and doesn't run into the
  // time limit.
  prepare(r);
  EXPECT_TRUE(containsLine(log.lines(), "Live transcription unavailable: The speech model isn't installed."));
  testing::finish(session->discard());
}

// The microphone's writer fails while everything else is fine: the take is kept
// without it, the person is told, and no transcript is waited for.
TEST_F(SessionTest, AFailedMicrophoneTrackIsLeftOutOfASavedTake) {
  testing::LogCapture log(kCaptureLog);
  make();
  auto r = request(true, true);
  r.liveTranscription = true;
  prepare(r);
  const fs::path bundle = bundleFolder();
  // The link has to wait for prepare(), which makes the folder, and be there before record()
  // brings the first sound. Every write to /dev/full fails with no space left.
  fs::create_symlink("/dev/full", bundle / "mic.mov");  // the microphone's file fills up at once
  record(500ms);
  stop();
  const Manifest m = readManifest(bundle / "manifest.json");
  EXPECT_EQ(m.tracks, (std::vector<Track>{Track::screen, Track::systemAudio}));
  EXPECT_EQ(warned(),
            std::vector<std::string>{"The microphone recording failed and was left out; everything else was saved."});
  int lines = 0;
  for (const auto& line : log.lines()) lines += line.starts_with("microphone track failed, take kept without it: ");
  EXPECT_EQ(lines, 1);
  EXPECT_FALSE(fs::exists(bundle / "transcript.json"));
  EXPECT_FALSE(live->finished) << "no microphone track: the transcriber is dropped";
  // After a failure, unlike a timeout, the marker goes: the next test checks that it stays when
  // the screen is late.
  EXPECT_FALSE(fs::exists(bundle / "recording.json"));
}

TEST_F(SessionTest, AScreenThatDoesNotStopInTimeKeepsTheMarkerAndTheCameraTake) {
  limits.screenStop = 500ms;
  make();
  auto r = request(true, true);
  r.camera = feed("cam-a");
  prepare(r);
  record(500ms);
  const fs::path bundle = bundleFolder();
  // Set only now, so that start and recording run normally and the stop alone hangs.
  control->hangStop = true;
  QElapsedTimer waited;
  waited.start();
  stop();
  // The screen's limit is 500 ms; the rest is room for the camera to finish on a slow machine.
  EXPECT_LT(waited.elapsed(), 20'000) << "the session did not wait for the screen";
  const Manifest m = readManifest(bundle / "manifest.json");
  // The microphone and system sound come through the screen source, so they are lost with it.
  EXPECT_EQ(m.tracks, std::vector<Track>{Track::camera});
  EXPECT_TRUE(fs::exists(bundle / "recording.json")) << "recovery adds the late screen";
  EXPECT_EQ(warned(), std::vector<std::string>{
                          "The screen, microphone, and system audio recordings didn't finish in time and were left "
                          "out; everything else was saved. Brevanto adds them back next time it starts if the files "
                          "play."});
  // The late stop keeps the take locked until it ends; the folder is free for the next take.
  EXPECT_TRUE(FolderLock::isHeld(bundle));
  EXPECT_FALSE(FolderLock::isHeld(folder));
  control->release();
  EXPECT_TRUE(testing::waitUntil([&] { return !FolderLock::isHeld(bundle); }, 10s));
}

TEST_F(SessionTest, SoundTheTakeNeverAskedForIsNotReportedMissingWhenTheScreenFails) {
  limits.screenStop = 500ms;
  make();
  auto r = request(false, false);
  r.camera = feed("cam-a");
  prepare(r);
  record(400ms);
  control->hangStop = true;
  stop();
  // Compare the test above: with sound turned off in the request, the same timeout names one track
  // and the sentence is in the singular.
  EXPECT_EQ(warned(), std::vector<std::string>{
                          "The screen recording didn't finish in time and was left out; everything else was saved. "
                          "Brevanto adds it back next time it starts if the file plays."});
}

TEST_F(SessionTest, ATakeWithNothingWrittenIsNotSaved) {
  limits.screenStop = 500ms;
  make();
  // The screen times out and there is no camera: its failure is the take's.
  prepare(request(false, false));
  record(300ms);
  const fs::path timedOut = bundleFolder();
  control->hangStop = true;
  // With no camera to keep the take going, stop() throws the screen's own failure, and the marker
  // stays so that the files can still be recovered.
  EXPECT_EQ(stopFailure(), "It didn't finish stopping in time.");
  EXPECT_TRUE(fs::exists(timedOut / "recording.json"));
  EXPECT_FALSE(fs::exists(timedOut / "manifest.json"));
  EXPECT_FALSE(session->isPrepared());
  // The first take's stop has to end and the flag be cleared, or the next take's stop would hang
  // too.
  control->release();
  control->hangStop = false;

  // No picture ever came and nothing failed: no take, and no empty bundle left.
  prepare(request(false, false));
  // No Feeder runs, so the stream starts and stops properly without a single picture.
  session->markStarted();
  const fs::path empty = bundleFolder();
  EXPECT_EQ(stopFailure(), RecordingSession::kNothingRecordedText);
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(timedOut)) << "only the empty take went";
}

TEST_F(SessionTest, PausesFollowTheTakeClock) {
  std::atomic<std::int64_t> now{std::int64_t{1'000} * 1'000'000'000};
  // Rounded because 1000.01 s has no exact double, and cutting off the fraction could miss by a
  // nanosecond.
  const auto at = [](double s) { return HostTime(static_cast<std::int64_t>(std::llround(s * 1e9))); };
  RecordingSession::Environment unused;
  make();
  // The same session with a clock the test moves.
  auto e = session->environment();
  e.hostClock = [&] { return HostTime(now.load()); };
  session = std::make_unique<RecordingSession>(e);
  const auto set = [&](double s) { now = at(s).count(); };

  prepare(request(false, false));
  set(1000);
  session->markStarted();
  // One picture is needed, or the stop would fail as a take with nothing recorded.
  control->pushPicture(at(1000.01));
  set(1001);
  session->pause();
  set(1001.5);
  session->pause();  // a second pause keeps the first one's start
  EXPECT_EQ(session->clock().timebase().pausedAt, at(1001));
  set(1002);
  session->resume();
  session->resume();  // without a pause: nothing
  set(1002.5);
  session->pause();
  session->resume();  // at the same host time: no span
  // Of the pauses so far only 1001 to 1002 leaves a span: the call at 1001.5 fell inside it, and
  // the one at 1002.5 ended at the instant it began.
  EXPECT_EQ(session->clock().timebase().pauses, (std::vector<Timebase::Pause>{{at(1001), at(1002)}}));
  EXPECT_FALSE(session->clock().timebase().pausedAt);
  set(1003);
  session->pause();  // still paused when the take stops
  set(1010);
  // Cleared so that next() can't return figures from before the last pause.
  session->stats().take();  // the figures of the start
  const auto figures = testing::waitFor(session->stats().next(), 2s);
  ASSERT_TRUE(figures && *figures);
  // From 1000 to the pause at 1003 is 3 s, less the 1 s paused, so 2.0, even though the host clock
  // stands at 1010.
  EXPECT_DOUBLE_EQ((*figures)->elapsed.count(), 2.0) << "a paused take's time stands still";
  const fs::path bundle = bundleFolder();
  stop();
  const Manifest m = readManifest(bundle / "manifest.json");
  EXPECT_DOUBLE_EQ(m.duration, 2.0);
  EXPECT_EQ(m.pauseCount, 1) << "the pause open at the stop is not counted";
}

TEST_F(SessionTest, FiguresComeFourTimesASecondWithTheFreeSpaceEveryEighth) {
  make();
  prepare(request(false, false));
  session->markStarted();
  std::vector<RecordingStats> seen;
  QElapsedTimer timer;
  timer.start();
  {
    Feeder feeder(control);
    while (timer.elapsed() < 2100) {
      if (auto s = testing::waitFor(session->stats().next(), 1s); s && *s) seen.push_back(**s);
    }
  }
  // About nine in 2.1 s; a loaded machine may merge a few, never add any.
  EXPECT_GE(seen.size(), 6u);
  // Ticks fall at 0, 0.25 and so on to 2.0 s, which makes nine. The last wait may begin just
  // before 2.1 s and bring in the tick at 2.25 s, so ten is the most.
  EXPECT_LE(seen.size(), 10u);
  EXPECT_LE(freeBytesReads.load(), 2) << "measured at the first tick and the ninth";
  EXPECT_GE(freeBytesReads.load(), 1);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].elapsed, seen[i - 1].elapsed);
  EXPECT_GT(seen.back().bytesWritten, 0);
  EXPECT_EQ(seen.back().freeBytes, kFreeBytes);
  EXPECT_TRUE(seen.back().stalledCameras.empty());
  stop();
}

TEST_F(SessionTest, DiscardDeletesTheBundleAndNothingElse) {
  make();
  fs::create_directories(folder / "Earlier take.brevn");
  writeFileAtomically(folder / "Earlier take.brevn" / "manifest.json", "{}");
  writeFileAtomically(scratch / "outside.txt", "keep me");
  auto r = request();
  r.camera = feed("cam-a");
  prepare(r);
  const fs::path bundle = bundleFolder();
  // Both links sit inside the bundle and lead out of it: deleting must remove the links
  // themselves, not the file or the earlier take they lead to.
  fs::create_symlink(scratch / "outside.txt", bundle / "link.txt");
  fs::create_directory_symlink(folder / "Earlier take.brevn", bundle / "earlier");
  testing::finish(session->discard());  // right after prepare, before the start
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(session->isPrepared());
  EXPECT_GE(control->stops, 1) << "the sources were finished";
  EXPECT_EQ(readFile(scratch / "outside.txt"), "keep me");
  // The exact list also shows that the lock on the folder leaves no file behind.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"Earlier take.brevn"});
  EXPECT_TRUE(fs::exists(folder / "Earlier take.brevn" / "manifest.json"));
  EXPECT_FALSE(FolderLock::isHeld(folder));
}

TEST_F(SessionTest, TheMarkerIsWrittenWholeOrNotAtAll) {
  testing::LogCapture log(kCaptureLog);
  make();
  prepare(request(true, false));
  const fs::path bundle = bundleFolder();
  // Something in the marker's place: it can't be written, and the take goes on.
  fs::create_directory(bundle / "recording.json");
  session->markStarted();
  int lines = 0;
  for (const auto& line : log.lines()) lines += line.starts_with("Recovery marker not written: ");
  EXPECT_EQ(lines, 1);
  const auto figures = testing::waitFor(session->stats().next(), 1s);
  EXPECT_TRUE(figures && *figures) << "the take started";
  // A temporary file left after the failed write would show up here.
  for (const auto& name : entries(bundle)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  EXPECT_TRUE(fs::is_directory(bundle / "recording.json"));
  testing::finish(session->discard());

  // Written: it decodes whole, and nothing half-written is left beside it.
  prepare(request(true, false));
  session->markStarted();
  const fs::path next = bundleFolder();
  EXPECT_NO_THROW(readManifest(next / "recording.json"));
  const std::vector<std::string> expected{"cursors", "events.jsonl", "recording.json"};
  // Waited for because events.jsonl is made on its own queue. `expected` is in sorted order, as
  // entries() returns it.
  EXPECT_TRUE(testing::waitUntil([&] { return entries(next) == expected; }, 10s)) << "found " << entries(next).size();
  testing::finish(session->discard());
}

TEST_F(SessionTest, OneSessionAtATimeRecordsIntoAFolder) {
  make();
  prepare(request());
  // Shares the first session's environment, so it would succeed but for the folder being in use.
  RecordingSession other(session->environment());
  std::string refused;
  try {
    testing::finish(other.prepare(request(), {}, {}), 30s);
  } catch (const std::exception& e) {
    refused = e.what();
  }
  EXPECT_EQ(refused, RecordingSession::kFolderBusyText);
  EXPECT_FALSE(other.isPrepared());
  EXPECT_EQ(bundlesInFolder().size(), 1u);
  // Another folder is free.
  auto elsewhere = request();
  elsewhere.folder = scratch / "Elsewhere";
  testing::finish(other.prepare(elsewhere, {}, {}), 30s);
  testing::finish(other.discard());
  testing::finish(session->discard());
  // Once the take is over the folder is free again.
  testing::finish(other.prepare(request(), {}, {}), 30s);
  testing::finish(other.discard());
}

TEST_F(SessionTest, TheStreamsNoticesAndTheMainCamerasInterruptionsBecomeWarnings) {
  make();
  auto r = request(false, false);
  r.camera = feed("cam-a");
  prepare(r);
  session->markStarted();
  // Filled in when the session asks for its screen environment; calling it empty would throw.
  ASSERT_TRUE(streamNotice);
  streamNotice("Hidden windows show as black areas in this recording.");
  cameras.setBusy("cam-a", true);
  // The notice was sent first, so it is expected in front; the camera's report takes its own time
  // to arrive.
  EXPECT_TRUE(testing::waitUntil([&] { return warned().size() >= 2; }, 5s));
  const auto sentences = warned();
  EXPECT_EQ(sentences.front(), "Hidden windows show as black areas in this recording.");
  EXPECT_EQ(sentences.back(), kCameraInUseNotice);
  cameras.setBusy("cam-a", false);
  testing::finish(session->discard());
}

TEST(SessionSentences, MissingTracksAndTheirSentence) {
  // Rows for missingTracks() and leftOutMessage(). A track that is only absent isn't missing:
  // something must have failed. A failed screen takes the sound with it, but sound that was
  // written, as in the last row, stays off the list. Missing tracks keep the order of `expected`,
  // and a failed one that wasn't expected is added at the end.
  const struct {
    const char* name;
    std::vector<Track> expected, written, failed;
    bool timedOut;
    std::vector<Track> missing;
    std::string sentence;
  } cases[] = {
      {"all written",
       {Track::screen, Track::microphone, Track::systemAudio},
       {Track::screen, Track::microphone, Track::systemAudio},
       {},
       false,
       {},
       ""},
      {"absent sound without a failure",
       {Track::screen, Track::microphone, Track::camera, Track::systemAudio},
       {Track::screen, Track::camera},
       {},
       false,
       {},
       ""},
      {"the microphone failed",
       {Track::screen, Track::microphone, Track::systemAudio},
       {Track::screen, Track::systemAudio},
       {Track::microphone},
       false,
       {Track::microphone},
       "The microphone recording failed and was left out; everything else was saved."},
      {"the screen timed out, taking the sound with it",
       {Track::screen, Track::microphone, Track::camera, Track::systemAudio},
       {Track::camera},
       {Track::screen},
       true,
       {Track::screen, Track::microphone, Track::systemAudio},
       "The screen, microphone, and system audio recordings didn't finish in time and were left out; everything else "
       "was saved. Brevanto adds them back next time it starts if the files play."},
      {"a failed track not expected comes last",
       {Track::screen, Track::systemAudio},
       {Track::systemAudio},
       {Track::screen, Track::camera},
       false,
       {Track::screen, Track::camera},
       "The screen and camera recordings failed and were left out; everything else was saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto missing = RecordingSession::missingTracks(c.expected, c.written, c.failed);
    EXPECT_EQ(missing, c.missing);
    // An empty list has no sentence, so `sentence` in the first two rows isn't compared.
    if (!missing.empty()) {
      EXPECT_EQ(RecordingSession::leftOutMessage(missing, c.timedOut), c.sentence);
    }
  }
  // One track takes the singular, "it" and "the file plays", against "them" and "the files play"
  // in the timed-out row above.
  EXPECT_EQ(RecordingSession::leftOutMessage({Track::camera}, true),
            "The camera recording didn't finish in time and was left out; everything else was saved. Brevanto adds "
            "it back next time it starts if the file plays.");
}

}  // namespace
}  // namespace brevanto
