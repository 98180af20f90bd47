// The timeline's sound levels from files of known samples (32-bit float WAV at
// 12 kHz, so nothing is resampled): the square root of each bucket's peak, clamped
// to 1; sound past the length asked for piles into the last bucket, shorter sound
// leaves the last buckets silent, and a length of fewer samples than buckets fills
// one bucket per sample.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/TimelineMediaLoading.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

fs::path sound(const fs::path& folder, const std::string& name, const std::string& expression, double seconds) {
  const fs::path file = folder / (name + ".wav");
  testing::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expression + ":s=12000:d=" + std::to_string(seconds), "-c:a",
                   "pcm_f32le", file.string()});
  return file;
}

TEST(WaveformLevels, SquareRootsOfEachBucketsPeak) {
  testing::ScratchFolder scratch;
  const std::atomic<bool> running{false};
  struct Case {
    const char* name;
    std::string expression;
    double seconds;  // of sound
    double durationMs;
    int buckets;
    std::vector<float> levels;  // expected, all buckets
  };
  const std::vector<Case> cases = {
      {"a quarter gives a half", "0.25", 1, 1000, 4, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"full scale gives one", "-1", 1, 1000, 2, {1, 1}},
      {"louder than full scale is clamped", "1.5", 1, 1000, 2, {1, 1}},
      {"sound past the length piles into the last bucket", "if(lt(t\\,1)\\,0\\,0.25)", 2, 1000, 4, {0, 0, 0, 0.5f}},
      {"shorter sound leaves the last buckets silent", "0.25", 0.5, 1000, 4, {0.5f, 0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    const fs::path file = sound(scratch.path(), "case", c.expression, c.seconds);
    const auto wave = TimelineMediaLoading::loadWaveform(file, c.durationMs, c.buckets, running);
    ASSERT_TRUE(wave) << c.name;
    EXPECT_EQ(wave->durationMs, c.durationMs) << c.name;
    ASSERT_EQ(wave->levels.size(), c.levels.size()) << c.name;
    for (std::size_t i = 0; i < c.levels.size(); ++i)
      EXPECT_NEAR(wave->levels[i], c.levels[i], 0.01) << c.name << " " << i;
  }

  // 1 ms holds 12 samples: with 100 buckets each sample has a bucket of its own and
  // the others stay silent; longer sound goes on one sample a bucket, its surplus
  // past the 100th sample in the last.
  const fs::path blip = sound(scratch.path(), "blip", "0.25", 0.001);
  const auto fine = TimelineMediaLoading::loadWaveform(blip, 1, 100, running);
  ASSERT_TRUE(fine);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_NEAR(fine->levels[i], i < 12 ? 0.5f : 0.0f, 0.01) << i;
  const fs::path steady = sound(scratch.path(), "steady", "if(lt(t\\,0.01)\\,0\\,0.25)", 1);
  const auto piled = TimelineMediaLoading::loadWaveform(steady, 1, 100, running);
  ASSERT_TRUE(piled);
  EXPECT_NEAR(piled->levels[98], 0.0f, 0.01) << "the 99th sample is silent";
  EXPECT_NEAR(piled->levels[99], 0.5f, 0.01) << "the rest of the second is in the last bucket";

  // Nothing to read, or nothing asked: no wave.
  const fs::path silent = scratch.path() / "picture.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", silent.string()});
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(silent, 1000, 10, running)) << "no sound track";
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(steady, 1000, 0, running)) << "no buckets";
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(steady, -5, 10, running));
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(steady, std::numeric_limits<double>::infinity(), 10, running));
  const std::atomic<bool> cancelled{true};
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(steady, 1000, 10, cancelled));
}

}  // namespace
}  // namespace brevanto
