#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "capture/QtTestSupport.h"
#include "capture/screen/ScreenCaptureSource.h"
#include "capture/screen/ScreenSourceTestSupport.h"
#include "capture/tracks/TrackTestSupport.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::FakeStream;
using testing::frameTimes;
using testing::screenPicture;
using Type = ScreenStream::OutputType;
using Track = ProjectBundle::Track;

constexpr double kInterval = 1.0 / 60;  // the high preset's frame interval

HostTime at(double seconds) { return HostTime(static_cast<std::int64_t>(std::llround(seconds * 1e9))); }

const ShareableContent kContent{{{7, {0, 0, 1920, 1080}, {1920, 1080}}}, {}};

// A source over a stand-in stream, on a clock the test sets.
class ScreenSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureQtApplication(); }

  std::shared_ptr<ScreenCaptureSource> make(ScreenCaptureSource::Configuration configuration,
                                            CaptureTarget::Resolved resolved) {
    ScreenCaptureSource::Environment environment;
    environment.makeStream = FakeStream::factory(stream);
    // What is left out belongs to the content it was fetched with, as on a real
    // desktop: a change between a pass's fetch and its look at the exclusions waits
    // for the next pass.
    environment.fetchContent = [this] {
      std::lock_guard lock(contentMutex);
      fetchedExclusions = exclusions;
      ++fetches;
      if (!content) throw ScreenUnavailable();
      return *content;
    };
    environment.exclusions = [this](const ShareableContent&) {
      std::lock_guard lock(contentMutex);
      return fetchedExclusions;
    };
    environment.filterInterval = 20ms;
    return ScreenCaptureSource::make(std::move(configuration), std::move(resolved), scratch.path(), clock,
                                     std::move(environment));
  }

  // A 64 x 36 area of display 7.
  std::shared_ptr<ScreenCaptureSource> makeArea(RecordingPreset preset = RecordingPreset::high, bool mic = false,
                                                bool system = false) {
    const CaptureTarget target{CaptureTarget::Area{7, {10, 20, 64, 36}}};
    return make({target, preset, mic, std::nullopt, system}, target.resolve(kContent, {}));
  }

  template <class F>
  void onScreenQueue(ScreenCaptureSource& source, F fn) {
    source.screenQueue().run(std::move(fn)).waitForFinished();
  }

  static ScreenSample complete(PixelBufferRef picture, HostTime t) {
    return {ScreenSample::Status::complete, std::move(picture), t};
  }

  // The slots (whole intervals from the first frame) of the screen track's frames.
  std::vector<long> gridSlots() {
    const auto times = frameTimes(scratch / "screen.mov");
    std::vector<long> out;
    for (const double t : times) out.push_back(std::lround((t - times.front()) / kInterval));
    return out;
  }

  testing::ScratchFolder scratch;
  std::atomic<std::int64_t> nowNs{at(10).count()};
  RecordingClock clock{[this] { return HostTime(nowNs.load()); }};
  std::shared_ptr<FakeStream::Shared> stream = std::make_shared<FakeStream::Shared>();
  std::mutex contentMutex;
  std::optional<ShareableContent> content = kContent;
  CaptureTarget::Exclusions exclusions;
  CaptureTarget::Exclusions fetchedExclusions;  // as the last fetch found them
  std::atomic<int> fetches{0};
};

TEST_F(ScreenSourceTest, FramesLandOnTheGridWithGapsFilledFromTheHeldPicture) {
  auto source = makeArea();
  clock.start();  // take time zero at host 10 s
  const double origin = 0.0125;
  const auto a = screenPicture(64, 36, 40), b = screenPicture(64, 36, 120), c = screenPicture(64, 36, 200);
  onScreenQueue(*source, [&] {
    // Not complete, or no picture: neither held nor written.
    source->handleScreenSample({ScreenSample::Status::idle, a, at(10.005)});
    source->handleScreenSample({std::nullopt, a, at(10.006)});
    source->handleScreenSample({ScreenSample::Status::complete, nullptr, at(10.007)});
    source->holdLastFrame(at(1));
    // The first picture sets the grid's phase and is written at its own time.
    source->handleScreenSample(complete(a, at(10 + origin)));
    // The same slot again: held, not written.
    source->handleScreenSample(complete(b, at(10 + origin + 0.4 * kInterval)));
    source->holdLastFrame(at(origin + 3 * kInterval));
    // 301 slots passed over: only the first 120 are filled.
    source->handleScreenSample(complete(c, at(10 + origin + 305 * kInterval)));
  });
  const auto stopped = testing::waitFor(source->stop(at(origin + 310.5 * kInterval)), 20s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->written, std::vector<Track>{Track::screen});
  EXPECT_TRUE(stopped->failed.empty());

  std::vector<long> expected{0, 1, 2, 3};
  for (long k = 4; k < 124; ++k) expected.push_back(k);
  for (long k = 305; k <= 310; ++k) expected.push_back(k);  // up to 1 ms before the end
  EXPECT_EQ(gridSlots(), expected);
  EXPECT_NEAR(frameTimes(scratch / "screen.mov").front(), origin, 0.001);
}

TEST_F(ScreenSourceTest, ATickBeforeAnyFrameWritesTheHeldPictureAtZeroAndPausesLeaveNoGap) {
  auto source = makeArea();
  const auto before = screenPicture(64, 36, 60), during = screenPicture(64, 36, 180);
  // Before the take: held only.
  onScreenQueue(*source, [&] { source->handleScreenSample(complete(before, at(9.9))); });
  clock.start();
  nowNs = at(10.5).count();
  onScreenQueue(*source, [&] { source->holdLastFrame(*clock.sampleTime(at(10.05))); });
  clock.pause();  // at take time 0.5 s
  nowNs = at(12.5).count();
  // Inside the pause: becomes the held picture, nothing is written.
  onScreenQueue(*source, [&] { source->handleScreenSample(complete(during, at(11))); });
  clock.resume();
  onScreenQueue(*source, [&] { source->holdLastFrame(*clock.sampleTime(at(12.5 + 4 * kInterval))); });
  const auto stopped = testing::waitFor(source->stop(clock.time(at(12.5 + 5.5 * kInterval))), 20s);
  ASSERT_TRUE(stopped);
  ASSERT_EQ(stopped->written, std::vector<Track>{Track::screen});

  const auto times = frameTimes(scratch / "screen.mov");
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(times.front(), 0, 0.001);
  // 0.5 s before the pause and 5.5 intervals after it, with no hole between.
  std::vector<long> expected;
  for (long k = 0; k <= 35; ++k) expected.push_back(k);
  EXPECT_EQ(gridSlots(), expected);
}

TEST_F(ScreenSourceTest, SoundGoesToItsOwnTracksAndTheTapHearsWhatMicMovTook) {
  const struct {
    bool mic, system;
    std::vector<Type> outputs;
  } cases[] = {
      {false, false, {Type::screen}},
      {true, false, {Type::screen, Type::microphone}},
      {true, true, {Type::screen, Type::audio, Type::microphone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mic " << c.mic << ", system " << c.system);
    stream = std::make_shared<FakeStream::Shared>();
    testing::ScratchFolder folder;
    const CaptureTarget target{CaptureTarget::Display{7}};
    ScreenCaptureSource::Environment environment{FakeStream::factory(stream), [] { return kContent; },
                                                 [](const ShareableContent&) { return CaptureTarget::Exclusions{}; }};
    auto source = ScreenCaptureSource::make({target, RecordingPreset::compact, c.mic, std::nullopt, c.system},
                                            target.resolve(kContent, {}), folder.path(), clock, environment);
    EXPECT_EQ(source->systemWriter() != nullptr, c.system);
    EXPECT_EQ(source->micWriter() != nullptr, c.mic);
    std::atomic<int> tapped{0};
    source->microphoneTap = [&](const AudioBufferRef&, TakeTime) { ++tapped; };
    clock.start();
    ASSERT_TRUE(testing::waitFor(source->start()));
    EXPECT_EQ(stream->outputs, c.outputs);
    const CaptureAudioFormat format{48'000, 1, CaptureSampleType::float32};
    if (c.mic) {
      auto first = std::make_shared<AudioSampleBuffer>(*testing::tone(format, 480));
      first->presentationTime = at(10.1);
      FakeStream::push(*stream, Type::microphone, first);
      // Not later than the last: mic.mov refuses it, so the tap never hears it.
      FakeStream::push(*stream, Type::microphone, first);
      auto early = std::make_shared<AudioSampleBuffer>(*first);
      early->presentationTime = at(9);  // before the take
      FakeStream::push(*stream, Type::microphone, early);
    }
    if (c.system) {
      auto sound = std::make_shared<AudioSampleBuffer>(*testing::tone({48'000, 2, CaptureSampleType::float32}, 480));
      sound->presentationTime = at(10.2);
      FakeStream::push(*stream, Type::audio, sound);
    }
    onScreenQueue(*source, [&] { source->handleScreenSample(complete(screenPicture(1920, 1080, 90), at(10.01))); });
    const auto stopped = testing::waitFor(source->stop(TakeTime(300ms)), 30s);
    ASSERT_TRUE(stopped);
    std::vector<Track> written{Track::screen};
    if (c.system) written.push_back(Track::systemAudio);
    if (c.mic) written.push_back(Track::microphone);
    EXPECT_EQ(stopped->written, written);
    EXPECT_EQ(tapped.load(), c.mic ? 1 : 0);
    EXPECT_EQ(folder.entries().size(), written.size());
  }
}

// Sound that began before the take's start, or before a resume, keeps the samples
// from that moment on: what is said as the take starts is recorded.
TEST_F(ScreenSourceTest, ABufferThatStraddlesTheStartOrAResumeKeepsItsPartInTheTake) {
  auto source = makeArea(RecordingPreset::high, true);
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, TakeTime>> tapped;
  source->microphoneTap = [&](const AudioBufferRef& buffer, TakeTime t) {
    std::lock_guard lock(mutex);
    tapped.emplace_back(buffer->frameCount(), t);
  };
  clock.start();  // take time zero at host 10 s
  nowNs = at(10.5).count();
  clock.pause();
  nowNs = at(11).count();
  clock.resume();
  ASSERT_TRUE(testing::waitFor(source->start()));
  const CaptureAudioFormat format{48'000, 1, CaptureSampleType::float32};
  for (const double host : {9.98, 9.996, 10.1, 10.7, 10.998}) {
    auto buffer = std::make_shared<AudioSampleBuffer>(*testing::tone(format, 480));  // 10 ms
    buffer->presentationTime = at(host);
    FakeStream::push(*stream, Type::microphone, buffer);
  }
  ASSERT_TRUE(testing::waitFor(source->stop(TakeTime(700ms)), 30s));
  std::lock_guard lock(mutex);
  EXPECT_EQ(tapped, (std::vector<std::pair<std::int64_t, TakeTime>>{
                        {288, TakeTime(0)},      // the last 6 ms of the buffer begun 4 ms early
                        {480, TakeTime(100ms)},  // wholly in the take
                        {384, TakeTime(500ms)},  // the 8 ms after the resume
                    }));
}

// A source heard before the take began was running at its start: when its stamps
// jump across the start, its track still begins with the take, with silence up to
// the first sample, as a gap anywhere in a track. One first heard after the start
// begins where it was first heard.
TEST_F(ScreenSourceTest, ASoundHeardBeforeTheTakeBeginsWithItWhenItsStampsJumpAcrossTheStart) {
  const struct {
    const char* name;
    std::vector<double> hosts;
    std::vector<std::pair<std::int64_t, TakeTime>> tapped;
  } cases[] = {
      {"heard before", {9.97, 10.03}, {{1440, TakeTime(0)}, {480, TakeTime(30ms)}}},
      {"first heard after", {10.03}, {{480, TakeTime(30ms)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream = std::make_shared<FakeStream::Shared>();
    auto source = makeArea(RecordingPreset::high, true);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, TakeTime>> tapped;
    source->microphoneTap = [&](const AudioBufferRef& buffer, TakeTime t) {
      std::lock_guard lock(mutex);
      tapped.emplace_back(buffer->frameCount(), t);
    };
    nowNs = at(10).count();
    clock.start();
    ASSERT_TRUE(testing::waitFor(source->start()));
    for (const double host : c.hosts) {
      auto buffer = std::make_shared<AudioSampleBuffer>(*testing::tone({48'000, 1, CaptureSampleType::float32}, 480));
      buffer->presentationTime = at(host);
      FakeStream::push(*stream, Type::microphone, buffer);
    }
    ASSERT_TRUE(testing::waitFor(source->stop(TakeTime(100ms)), 30s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(tapped, c.tapped);
  }
}

TEST_F(ScreenSourceTest, TheStreamIsConfiguredFromThePresetAndTarget) {
  const CaptureTarget display{CaptureTarget::Display{7}};
  const CaptureTarget area{CaptureTarget::Area{7, {100, 50, 1001, 501}}};
  const ShareableContent retina{{{7, {0, 0, 1920, 1080}, {3840, 2160}}}, {}};
  const struct {
    const char* name;
    CaptureTarget target;
    RecordingPreset preset;
    int width, height, fps;
    StreamConfiguration::PixelFormat format;
    std::optional<CaptureGeometry::Rect> sourceRect;
  } cases[] = {
      {"compact caps at 1080p", display, RecordingPreset::compact, 1920, 1080, 30,
       StreamConfiguration::PixelFormat::yuv420, std::nullopt},
      {"high keeps the pixels", display, RecordingPreset::high, 3840, 2160, 60,
       StreamConfiguration::PixelFormat::yuv420, std::nullopt},
      {"master takes BGRA for ProRes", display, RecordingPreset::master, 3840, 2160, 60,
       StreamConfiguration::PixelFormat::bgra, std::nullopt},
      {"an area sets the source rectangle; odd sides drop a pixel", area, RecordingPreset::high, 2002, 1002, 60,
       StreamConfiguration::PixelFormat::yuv420, CaptureGeometry::Rect{100, 50, 1001, 501}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = make({c.target, c.preset, true, std::string("mic-2"), true}, c.target.resolve(retina, {}));
    const auto s = source->streamConfiguration();
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.framesPerSecond, c.fps);
    EXPECT_EQ(s.pixelFormat, c.format);
    EXPECT_EQ(s.sourceRect, c.sourceRect);
    EXPECT_EQ(s.queueDepth, 5);
    EXPECT_FALSE(s.showsCursor);
    EXPECT_TRUE(s.capturesAudio && s.captureMicrophone && s.excludesCurrentProcessAudio);
    EXPECT_EQ(s.microphoneID, "mic-2");
    EXPECT_EQ(source->geometry().videoSize, (PixelSize{double(c.width), double(c.height)}));
  }
}

TEST(ExclusionSignatureTest, SortsProcessesThenWindowsAsText) {
  const auto signature = [](std::vector<std::int32_t> pids, std::vector<std::uint32_t> windows) {
    return ScreenCaptureSource::exclusionSignature(kContent, [=](const ShareableContent&) {
      return CaptureTarget::Exclusions{pids, windows};
    });
  };
  EXPECT_EQ(signature({99, 100, 7}, {12, 3}), (std::vector<std::string>{"a100", "a7", "a99", "w12", "w3"}));
  EXPECT_EQ(signature({}, {}), std::vector<std::string>{});
  EXPECT_EQ(ScreenCaptureSource::exclusionSignature(std::nullopt,
                                                    [](const ShareableContent&) {
                                                      return CaptureTarget::Exclusions{{1}, {}};
                                                    }),
            std::vector<std::string>{});
}

// Our own windows starting or ceasing to be left out (the program put in the
// spotlight mid-take) is a change the running stream must be given.
TEST(ExclusionSignatureTest, SaysWhetherOurOwnWindowsAreLeftOut) {
  CaptureTarget::Exclusions exclusions{{7}, {12}};
  exclusions.excludedWindows = {5};
  exclusions.excludedTypes = {ShareableContent::WindowType::notification};
  const auto signature = [&] {
    return ScreenCaptureSource::exclusionSignature(kContent, [&](const ShareableContent&) { return exclusions; });
  };
  EXPECT_EQ(signature(), (std::vector<std::string>{"a7", "t3", "w12", "x5"}));
  exclusions.ownWindows = true;
  EXPECT_EQ(signature(), (std::vector<std::string>{"a7", "o", "t3", "w12", "x5"}));
}

TEST_F(ScreenSourceTest, AChangeOfWhatIsLeftOutGivesExactlyOneFilterUpdate) {
  testing::LogCapture log("com.morvalen.Brevanto.capture");
  auto source = make({CaptureTarget{CaptureTarget::Display{7}}, RecordingPreset::high, false, std::nullopt, false},
                     CaptureTarget{CaptureTarget::Display{7}}.resolve(kContent, {}));
  clock.start();
  ASSERT_TRUE(testing::waitFor(source->start()));
  const auto passes = [&](int n) {
    const int from = fetches.load();
    ASSERT_TRUE(testing::waitUntil([&] { return fetches.load() >= from + n; }));
  };
  const auto change = [&](auto fn) {
    std::lock_guard lock(contentMutex);
    fn();
  };
  passes(3);
  EXPECT_EQ(source->filterUpdates(), 0) << "nothing changed";

  change([&] { exclusions = {{4321}, {88}}; });
  passes(4);
  EXPECT_EQ(source->filterUpdates(), 1);
  ASSERT_EQ(stream->filters.size(), 1u);
  EXPECT_EQ(std::get<CaptureTarget::Filter::Display>(stream->filters[0].value).exclusions, exclusions);

  // Windows moving while the same ones are left out and kept: no update.
  change([&] { content->windows.push_back({88, {5, 5, 100, 100}, 4321}); });
  passes(3);
  EXPECT_EQ(source->filterUpdates(), 1);

  // The display has gone: the changed signature finds nothing to resolve, silently.
  change([&] {
    content->displays.clear();
    exclusions = {{4321, 5000}, {88}};
  });
  passes(3);
  EXPECT_EQ(source->filterUpdates(), 1);
  // Back, with the stream refusing the first try: logged, then applied once.
  stream->failUpdates = 1;
  change([&] { content = kContent; });
  passes(4);
  EXPECT_EQ(source->filterUpdates(), 2);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Capture filter update failed: refused") == 0; }),
            1);

  ASSERT_TRUE(testing::waitFor(source->stop(TakeTime(1s)), 20s));
  const int atStop = fetches.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fetches.load(), atStop) << "the loop ended with the stop";
}

TEST_F(ScreenSourceTest, ASourceLetGoWithoutAStopEndsItsLoopAndStream) {
  std::weak_ptr<ScreenCaptureSource> gone;
  {
    auto source = makeArea();
    ASSERT_TRUE(testing::waitFor(source->start()));
    ASSERT_TRUE(testing::waitUntil([&] { return fetches.load() >= 2; }));
    gone = source;
  }
  // The fill timer and the filter loop hold it only while a pass runs: it goes when
  // the pass under way ends, and the stream stops with it.
  EXPECT_TRUE(testing::waitUntil([&] { return gone.expired(); }, 5s)) << "the filter loop does not keep it alive";
  EXPECT_TRUE(testing::waitUntil([&] { return stream->stops.load() == 1; }, 5s));
  EXPECT_EQ(stream->stops.load(), 1);
  const int atEnd = fetches.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fetches.load(), atEnd);
}

TEST_F(ScreenSourceTest, AWindowIsFollowedWithoutLookingAtWhatIsLeftOut) {
  const ShareableContent withWindow{kContent.displays, {{55, {10, 10, 300, 200}, 12}}};
  const CaptureTarget target{CaptureTarget::Window{55}};
  auto source = make({target, RecordingPreset::high, false, std::nullopt, false}, target.resolve(withWindow, {}));
  ASSERT_TRUE(testing::waitFor(source->start()));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fetches.load(), 0);
  ASSERT_TRUE(testing::waitFor(source->stop(TakeTime(0)), 20s));
}

TEST_F(ScreenSourceTest, AFailedStartIsThrownAndStopStillEndsTheStream) {
  stream->failStart = true;
  auto source = makeArea(RecordingPreset::high, true, false);
  std::string stoppedWith;
  source->onStop = [&](const std::string& reason) { stoppedWith = reason; };
  EXPECT_THROW(testing::waitFor(source->start()), Error);
  // The stream reports stopping by itself through onStop.
  stream->didStop("The screen can no longer be reached.");
  EXPECT_EQ(stoppedWith, "The screen can no longer be reached.");
  const auto stopped = testing::waitFor(source->stop(TakeTime(1s)), 20s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stream->stops.load(), 1);
  // Writers that never had a sample: no files, in neither list.
  EXPECT_TRUE(stopped->written.empty());
  EXPECT_TRUE(stopped->failed.empty());
  EXPECT_TRUE(scratch.entries().empty());
  EXPECT_THROW(testing::waitFor(source->start()), CaptureFailure) << "a source serves one take";
}

}  // namespace
}  // namespace brevanto
