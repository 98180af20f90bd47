/*
 * Checks that a guard set up for one track format hands matching buffers through as they are,
 * converts others to that format, and returns null for buffers it cannot convert. Sine buffers
 * from `tone` go through `conform`, and `convertersMade` shows how often a converter had to be
 * built. That count adds up over a guard's life, so each test makes a guard of its own.
 */
#include <gtest/gtest.h>

#include "capture/tracks/AudioFormatGuard.h"
#include "capture/tracks/TrackTestSupport.h"

namespace brevanto {
namespace {

using testing::tone;

constexpr CaptureAudioFormat kTrack{48'000, 2, CaptureSampleType::float32};
constexpr CaptureAudioFormat kOther{44'100, 1, CaptureSampleType::int16};

TEST(AudioFormatGuardTest, BuffersInTheTracksFormatPassUntouched) {
  auto guard = AudioFormatGuard::make(kTrack);
  ASSERT_TRUE(guard);
  for (int i = 0; i < 3; ++i) {
    const auto buffer = tone(kTrack, 480, i * 480);
    EXPECT_EQ(guard->conform(buffer), buffer) << "the same buffer, not a copy";
  }
  EXPECT_EQ(guard->convertersMade(), 0);
}

TEST(AudioFormatGuardTest, AForeignBufferIsConvertedKeepingItsTime) {
  auto guard = AudioFormatGuard::make(kTrack);
  // 441 frames at 44.1 kHz are 441 * 48 000 / 44 100 = 480 frames at 48 kHz; the capacity leaves
  // room for 64 more, and the loop below holds every converted buffer to it.
  EXPECT_EQ(AudioFormatGuard::outputCapacity(441, 44'100, 48'000), 544);

  std::int64_t in = 0, out = 0;
  for (int i = 0; i < 100; ++i) {
    const auto buffer = tone(kOther, 441, in);
    in += 441;
    const auto converted = guard->conform(buffer);
    if (!converted) continue;  // the converter may hold the first samples back
    EXPECT_EQ(converted->format, kTrack);
    EXPECT_EQ(converted->presentationTime, buffer->presentationTime);
    EXPECT_LE(converted->frameCount(), 544);
    out += converted->frameCount();
  }
  // One second at 44.1 kHz comes out as about one second at 48 kHz.
  EXPECT_NEAR(double(out), 48'000, 100);
}

TEST(AudioFormatGuardTest, AConverterIsMadeOncePerChangeOfFormat) {
  auto guard = AudioFormatGuard::make(kTrack);
  guard->conform(tone(kOther, 441));
  guard->conform(tone(kOther, 441, 441));
  guard->conform(tone(kTrack, 480));  // back to the track's own: no converter touched
  // The foreign sound goes on at frame 882 after a buffer in the track's own format; the earlier
  // converter still serves it, so the count stays at 1.
  guard->conform(tone(kOther, 441, 882));
  EXPECT_EQ(guard->convertersMade(), 1);
  guard->conform(tone({32'000, 2, CaptureSampleType::int32}, 320));
  EXPECT_EQ(guard->convertersMade(), 2);
}

TEST(AudioFormatGuardTest, GivesNothingForWhatCannotBeConverted) {
  auto guard = AudioFormatGuard::make(kTrack);
  auto noFormat = std::make_shared<AudioSampleBuffer>(*tone(kOther, 441));
  noFormat->format.reset();
  const struct {
    const char* name;
    AudioBufferRef buffer;
  } cases[] = {
      {"no samples", tone(kOther, 0)},
      {"no format", noFormat},
      {"no channels", tone({44'100, 0, CaptureSampleType::int16}, 441)},
      {"no sample rate", tone({0, 2, CaptureSampleType::float32}, 441)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guard->conform(c.buffer), nullptr);
  }
  // Still usable afterwards.
  const auto own = tone(kTrack, 480);
  EXPECT_EQ(guard->conform(own), own);
  // A track format needs a positive sample rate: zero and negative rates give no guard.
  EXPECT_FALSE(AudioFormatGuard::make({0, 2, CaptureSampleType::float32}));
  EXPECT_FALSE(AudioFormatGuard::make({-48'000, 2, CaptureSampleType::float32}));
}

}  // namespace
}  // namespace brevanto
