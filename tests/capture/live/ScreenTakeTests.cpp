/*
 * Records short takes from a real display and checks the files and pictures that come out. Most
 * tests go through the fixture: make() resolves a target and builds a source around an X11 stream,
 * the clock gives the take its time, and stop(end) finishes the files in the scratch folder, which
 * ffprobe and ffmpeg helpers then read. The blanking test drives X11ScreenStream directly and
 * looks at single pixels. A source needs its clock started before start(), and the end time is
 * read from that clock before it is paused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <thread>

#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/live/TestWindows.h"
#include "capture/screen/ScreenCaptureSource.h"
#include "capture/screen/X11ScreenStream.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;
using Track = ProjectBundle::Track;

// Process ids no real program has here: the privacy rules of these tests go by them.
constexpr std::uint32_t kHiddenPid = 4'000'001;
// No exclusion names this one, so its windows stay in the picture.
constexpr std::uint32_t kKeptPid = 4'000'002;
// Excluded as a program, while its windows can be kept one by one through their ids.
constexpr std::uint32_t kFollowedPid = 4'000'003;

// Take time counts nanoseconds.
double seconds(TakeTime t) { return static_cast<double>(t.count()) / 1e9; }

// How strong a frequency is in mono samples (Goertzel), relative to the signal.
double strength(const std::vector<float>& samples, double frequency, double rate) {
  // The angle the wave advances per sample: 440 Hz at 48,000 samples a second gives about 0.058
  // radians.
  const double w = 2 * M_PI * frequency / rate;
  double s1 = 0, s2 = 0, energy = 0;
  for (const float x : samples) {
    // Each step feeds the two previous states back in, so only the wanted frequency builds up over
    // the samples.
    const double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += double(x) * x;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  // Dividing by energy and length removes loudness and duration: a pure sine at the frequency
  // gives about 0.5 whatever its amplitude, other tones come near 0. Silent or empty input has no
  // energy and gives 0 instead of a division by zero.
  return energy > 0 ? power / (energy * samples.size()) : 0;
}

// A picture's pixel as 0xRRGGBB.
std::uint32_t pixel(const PixelBuffer& p, int x, int y) {
  // Bytes lie blue, green, red, unused. Rows are stride bytes apart, which may be more than four
  // times the width, so y is never multiplied by the width.
  const std::uint8_t* at = p.pixels() + y * p.stride() + x * 4;
  return (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[1]) << 8) | at[0];
}

// Skips without the desktop session. The members are handed to the sources the tests make; those
// are locals of the test body and so are gone before the fixture's members are destroyed.
class ScreenTake : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
  }

  std::shared_ptr<ScreenCaptureSource> make(const CaptureTarget& target, RecordingPreset preset, bool mic, bool system,
                                            ScreenCaptureSource::ExclusionsFor exclusions = {},
                                            std::chrono::milliseconds interval = 1500ms) {
    // With no rule given, nothing is left out. The same rule serves the resolve below and the
    // source's later passes, so the two start out agreeing.
    if (!exclusions) exclusions = [](const ShareableContent&) { return CaptureTarget::Exclusions{}; };
    const auto content = ShareableContent::fetch();
    // The callback notes the stream the factory makes, so tests can read its counters. The pointer
    // owns nothing and is null until the factory has run.
    ScreenCaptureSource::Environment environment{
        X11ScreenStream::factory(&audio, {}, [this](X11ScreenStream& s) { stream = &s; }),
        [] { return ShareableContent::fetch(); }, exclusions, interval};
    return ScreenCaptureSource::make({target, preset, mic, std::nullopt, system},
                                     target.resolve(content, exclusions(content)), scratch.path(), clock, environment);
  }

  // Records for `recording` take time; returns the end time.
  TakeTime record(ScreenCaptureSource& source, std::chrono::milliseconds recording) {
    // The clock starts before the source, so whatever start() waits for falls inside the take;
    // expected lengths are worked out from the returned end, not from the sleep.
    clock.start();
    EXPECT_TRUE(testing::waitFor(source.start()));
    std::this_thread::sleep_for(recording);
    const TakeTime end = clock.time();
    clock.pause();
    return end;
  }

  std::uint32_t displayID() { return ShareableContent::fetch().displays.at(0).displayID; }

  testing::ScratchFolder scratch;
  PulseAudioSystem audio;
  RecordingClock clock;
  X11ScreenStream* stream = nullptr;
};

TEST_F(ScreenTake, ATakeOfEsecondsHoldsEtimesFpsFramesEvenOfAStillScreen) {
  // Nothing on this area changes: the grid still gets a picture every interval.
  const CaptureTarget target{CaptureTarget::Area{displayID(), {1200, 700, 640, 360}}};
  auto source = make(target, RecordingPreset::high, false, false);
  const TakeTime end = record(*source, 3s);
  // Read before the stop, so it covers the take alone.
  const auto grabbed = stream->counts().grabbed;
  // Finishing the file can be slow on a loaded machine, hence the long limit.
  const auto stopped = testing::waitFor(source->stop(end), 60s);
  ASSERT_TRUE(stopped);
  ASSERT_EQ(stopped->written, std::vector<Track>{Track::screen});
  // With -count_frames ffprobe decodes the track and counts what is there, instead of relying on a
  // number in the header.
  const auto probe = testing::ffprobe(scratch / "screen.mov", {"-select_streams", "v", "-count_frames", "-show_entries",
                                                               "stream=nb_read_frames,width,height"});
  const auto& video = probe["streams"][0];
  EXPECT_EQ(video["width"], 640);
  EXPECT_EQ(video["height"], 360);
  // A loaded machine may drop frames: each is counted.
  const long frames = std::stol(video["nb_read_frames"].get<std::string>());
  const auto dropped = source->screenWriter().droppedSamples();
  // At 60 frames a second a take of 3.02 s should hold 181 frames; written and dropped together
  // may be off by one for the frame at the end.
  EXPECT_NEAR(frames + dropped, std::lround(seconds(end) * 60), 1) << "take of " << seconds(end) << " s";
  // Only a third of the 180 pictures a 3 s take asks for, so a slow machine still passes.
  EXPECT_GT(grabbed, 60) << "the grabber ran at the take's rate";
  EXPECT_EQ(stream->counts().copies, 0) << "pictures come through shared memory";
}

TEST_F(ScreenTake, ATwoSecondPauseShortensTheFileByTwoSeconds) {
  const CaptureTarget target{CaptureTarget::Area{displayID(), {0, 0, 320, 240}}};
  auto source = make(target, RecordingPreset::compact, false, false);
  // Written out instead of calling record(), because the pause has to fall in the middle of the
  // take.
  clock.start();
  ASSERT_TRUE(testing::waitFor(source->start()));
  std::this_thread::sleep_for(1500ms);
  clock.pause();
  // The clock stands still here while the source stays started; these two seconds must not reach
  // the file.
  std::this_thread::sleep_for(2s);
  clock.resume();
  std::this_thread::sleep_for(1500ms);
  const TakeTime end = clock.time();
  clock.pause();
  ASSERT_TRUE(testing::waitFor(source->stop(end), 60s));
  // Two stretches of 1.5 s; the margin takes up start-up time and sleeps that run long.
  EXPECT_NEAR(seconds(end), 3.0, 0.2);
  const auto times =
      testing::ffprobe(scratch / "screen.mov", {"-select_streams", "v", "-show_entries", "frame=pts_time"})["frames"];
  // A loaded machine may drop frames: each is counted, and only then may the last
  // frame written lie further before the end.
  const auto dropped = source->screenWriter().droppedSamples();
  // This preset is checked at 30 frames a second: 3.0 s gives 90. Had the pause been recorded,
  // there would be about 150.
  EXPECT_NEAR(static_cast<double>(times.size()) + static_cast<double>(dropped), std::round(seconds(end) * 30), 1);
  const double last = std::stod(times.back()["pts_time"].get<std::string>());
  // The last frame begins one frame before the end: for 3.0 s at about 2.967 s, give or take one
  // and a half frames.
  if (dropped == 0)
    EXPECT_NEAR(last, seconds(end) - 1.0 / 30, 1.5 / 30);
  else
    // As above, a frame grabbed between the end read off the clock and the pause may
    // lie just past it.
    EXPECT_LT(last, seconds(end) + 0.5 / 30);
}

TEST_F(ScreenTake, TheSystemTrackHoldsWhatPlaysAndTheMicTrackTheMicrophone) {
  const auto tone = scratch / "tone.wav";
  // A tone of 1000 Hz, apart from the microphone's 440 Hz, so each track can be told by its
  // frequency.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", tone.string()});
  const CaptureTarget target{CaptureTarget::Area{displayID(), {0, 0, 320, 240}}};
  auto source = make(target, RecordingPreset::high, true, true);
  std::vector<TakeTime> tapped;
  std::mutex tapMutex;
  // Set before the start so the tap hears the microphone from the beginning. It may run on another
  // thread than the test, so its list is kept under a mutex.
  source->microphoneTap = [&](const AudioBufferRef&, TakeTime t) {
    std::lock_guard lock(tapMutex);
    tapped.push_back(t);
  };
  clock.start();
  ASSERT_TRUE(testing::waitFor(source->start()));
  // Silence on both sides of the tone, so a small delay in either stream doesn't cut it off.
  std::this_thread::sleep_for(300ms);
  testing::runTool({"paplay", "--device=null", tone.string()});  // into the default output, 2 s
  std::this_thread::sleep_for(300ms);
  const TakeTime end = clock.time();
  clock.pause();
  const auto stopped = testing::waitFor(source->stop(end), 60s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->written, (std::vector<Track>{Track::screen, Track::systemAudio, Track::microphone}));

  const auto system = testing::monoSamples(scratch / "system.mov", scratch / "system.raw");
  const auto mic = testing::monoSamples(scratch / "mic.mov", scratch / "mic.raw");
  // More than one second at 48,000 samples a second. The take is longer than 2.6 s, which leaves
  // room for a late beginning.
  ASSERT_GT(system.size(), 48'000u);
  ASSERT_GT(mic.size(), 48'000u);
  // The two frequencies are compared within one track, so the result doesn't depend on the volume
  // or on losses from encoding.
  EXPECT_GT(strength(system, 1000, 48'000), 10 * strength(system, 440, 48'000)) << "the output's tone";
  EXPECT_GT(strength(mic, 440, 48'000), 10 * strength(mic, 1000, 48'000)) << "the microphone's sine";
  // The tap heard the microphone in order up to the end. (The session's null sinks
  // hand out nothing for their first second or two; the start waits for them.)
  std::lock_guard lock(tapMutex);
  ASSERT_FALSE(tapped.empty());
  EXPECT_TRUE(std::is_sorted(tapped.begin(), tapped.end()));
  EXPECT_NEAR(seconds(tapped.back()), seconds(end), 0.1);
}

TEST_F(ScreenTake, LeftOutWindowsAreBlankedWhereTheyShowAndWindowsAreTakenWhole) {
  // The hidden window lies wholly inside this one: 150 to 350 across and 150 to 270 down, within
  // 100 to 700 and 100 to 500. What shows around it is therefore white.
  TestWindow backdrop({.x = 100, .y = 100, .width = 600, .height = 400, .pixel = 0xffffff, .pid = kKeptPid});
  const auto back = testing::listedWindow(backdrop.id());
  ASSERT_TRUE(back);
  TestWindow hidden({.x = 150, .y = 150, .width = 200, .height = 120, .pixel = 0x00ff00, .pid = kHiddenPid});
  const auto front = testing::listedWindow(hidden.id());
  ASSERT_TRUE(front);
  // Brought to the front explicitly, since the window manager decides where a new window is
  // stacked; then given time to be drawn.
  hidden.raise();
  std::this_thread::sleep_for(300ms);

  SerialQueue queue("test.screen");
  std::mutex mutex;
  std::optional<ScreenSample> latest;
  // Throws away the last sample and waits for the next, so a check never reads a picture delivered
  // before the call. The lock is released while waiting, or the output could not store anything.
  const auto newest = [&] {
    {
      std::lock_guard lock(mutex);
      latest.reset();
    }
    EXPECT_TRUE(testing::waitUntil([&] {
      std::lock_guard lock(mutex);
      return latest.has_value();
    }));
    std::lock_guard lock(mutex);
    return *latest;
  };
  const CaptureTarget::Filter filter{CaptureTarget::Filter::Display{displayID(), {{std::int32_t(kHiddenPid)}, {}}}};
  X11ScreenStream display(filter, StreamConfiguration{.framesPerSecond = 30}, {}, nullptr);
  std::vector<std::string> notices;
  auto subscription = display.notices().subscribe([&](std::string n) { notices.push_back(std::move(n)); });
  display.addScreenOutput(queue, [&](const ScreenSample& s) {
    std::lock_guard lock(mutex);
    latest = s;
  });
  ASSERT_TRUE(testing::waitFor(display.startCapture()));
  // The middle of the hidden window, and a point 20 pixels in from the backdrop's lower left
  // corner, which the hidden window doesn't reach.
  const int hx = int(front->frame.x) + 100, hy = int(front->frame.y) + 60;
  const int bx = int(back->frame.x) + 20, by = int(back->frame.y) + back->frame.height - 20;
  {
    const auto s = newest();
    ASSERT_EQ(s.status, ScreenSample::Status::complete);
    EXPECT_EQ(s.picture->width(), 1920);
    EXPECT_EQ(pixel(*s.picture, hx, hy), 0u) << "the left-out window is blanked";
    EXPECT_EQ(pixel(*s.picture, bx, by), 0xffffffu) << "the window behind it stays";
  }
  // Kept although its application is left out: shown again once the filter says so.
  ASSERT_TRUE(testing::waitFor(display.updateContentFilter(
      {CaptureTarget::Filter::Display{displayID(), {{std::int32_t(kHiddenPid)}, {hidden.id()}}}})));
  // About three frames at 30 a second: a picture made under the old filter may still be on its
  // way, and newest() alone would accept it.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pixel(*newest().picture, hx, hy), 0x00ff00u);
  ASSERT_TRUE(testing::waitFor(display.stopCapture()));
  // One notice for the whole capture, although many pictures were blanked and the filter changed
  // in between.
  EXPECT_EQ(notices, std::vector<std::string>{std::string(kBlankedWindowsNotice)});

  // A window is recorded whole even where another covers it.
  X11ScreenStream window({CaptureTarget::Filter::Window{backdrop.id()}}, StreamConfiguration{.framesPerSecond = 30}, {},
                         nullptr);
  // The first stream has been stopped, so the same queue, mutex and sample can serve this one.
  window.addScreenOutput(queue, [&](const ScreenSample& s) {
    std::lock_guard lock(mutex);
    latest = s;
  });
  ASSERT_TRUE(testing::waitFor(window.startCapture()));
  const auto s = newest();
  EXPECT_EQ(s.picture->width(), 600);
  EXPECT_EQ(s.picture->height(), 400);
  // Coordinates count from the window's own corner here: 100,100 is about 200,200 on the screen,
  // which the green window covers. White proves the picture isn't cut from the screen.
  EXPECT_EQ(pixel(*s.picture, 100, 100), 0xffffffu) << "under the window in front";
  ASSERT_TRUE(testing::waitFor(window.stopCapture()));
}

TEST_F(ScreenTake, AWindowNewlyKeptInViewGivesExactlyOneFilterUpdate) {
  // Its program is left out; once the rule keeps its windows in view, the set of
  // kept windows changes. (The window is settled first: while the window manager
  // takes a new window on, it may leave the list for a moment.)
  TestWindow window({.pid = kFollowedPid});
  ASSERT_TRUE(testing::listedWindow(window.id()));
  std::this_thread::sleep_for(500ms);
  // Atomic, because the source calls the rule in its own passes while the test flips the flag.
  std::atomic<bool> keep{false};
  const auto exclusions = [&keep](const ShareableContent& content) {
    // The program stays excluded throughout; only the list of kept windows grows when the flag is
    // set.
    CaptureTarget::Exclusions e{{std::int32_t(kFollowedPid)}, {}};
    for (const auto& w : content.windows)
      if (keep && w.processID == std::int32_t(kFollowedPid)) e.keptWindows.push_back(w.windowID);
    return e;
  };
  const CaptureTarget target{CaptureTarget::Display{displayID()}};
  // Passes every 150 ms instead of 1500, so several fit into each of the short waits below.
  auto source = make(target, RecordingPreset::compact, false, false, exclusions, 150ms);
  clock.start();
  ASSERT_TRUE(testing::waitFor(source->start()));
  std::this_thread::sleep_for(500ms);
  // Some three passes have gone by with the same exclusions the target was resolved with, so none
  // may have caused an update.
  EXPECT_EQ(source->filterUpdates(), 0);
  keep = true;
  EXPECT_TRUE(testing::waitUntil([&] { return source->filterUpdates() >= 1; }));
  std::this_thread::sleep_for(600ms);  // several more passes see the same
  // About four more passes found the same kept window; only a change counts, not each pass.
  EXPECT_EQ(source->filterUpdates(), 1);
  const TakeTime end = clock.time();
  clock.pause();
  ASSERT_TRUE(testing::waitFor(source->stop(end), 60s));
}

}  // namespace
}  // namespace brevanto
