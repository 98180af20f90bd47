// The sound of compositions, on a ramp whose level tells the time it was recorded at
// (a tenth of its seconds), so that every sample shows which moment of the source
// plays.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/video/CompositionAudio.h"
#include "platform/video/MediaAsset.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

MediaTime ms(double v) { return MediaTime::fromMs(v); }

// Ten seconds whose level is t / 10, mono 44.1 kHz: resampled on reading.
std::filesystem::path makeRamp(const ScratchFolder& folder) {
  const auto file = folder / "ramp.wav";
  testing::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=exprs='t/10':s=44100:d=10", "-c:a", "pcm_f32le", file.string()});
  return file;
}

std::vector<float> mixed(CompositionAudio& audio, std::int64_t from, std::size_t frames) {
  std::vector<float> out(frames * kMixChannels);
  audio.read(from, out.data(), frames);
  return out;
}

// The source second a sample plays, read from its level.
double sourceSecond(const std::vector<float>& samples, std::size_t frame) { return samples[frame * kMixChannels] * 10.0; }

struct RampComposition {
  ScratchFolder folder;
  MediaComposition composition;
  std::int32_t track = 0;
  MediaSource source;
  RampComposition() {
    const auto file = makeRamp(folder);
    const auto asset = MediaAsset::open(file);
    source = MediaSource{file, asset->tracks(MediaType::audio).front().stream, false, {}};
    track = *composition.addTrack(MediaType::audio);
  }
};

TEST(CompositionAudio, EachSegmentPlaysItsStretchOfTheSourceOnBothSides) {
  RampComposition r;
  // 0-1 s of the edit plays 2-3 s of the source, then 1-2 s plays 6-7 s.
  r.composition.insert(r.track, r.source, {ms(2000), ms(1000)}, ms(0));
  r.composition.insert(r.track, r.source, {ms(6000), ms(1000)}, ms(1000));
  CompositionAudio audio(r.composition, std::nullopt);
  ASSERT_TRUE(audio.hasSound());
  EXPECT_EQ(audio.endSample(), 2 * kMixRate);

  const auto all = mixed(audio, 0, 2 * kMixRate + 100);
  struct Probe {
    std::size_t frame;
    double second;
  } probes[] = {{100, 2.0 + 100.0 / kMixRate}, {kMixRate / 2, 2.5}, {kMixRate + 10, 6.0 + 10.0 / kMixRate}, {kMixRate * 3 / 2, 6.5}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.frame);
    EXPECT_NEAR(sourceSecond(all, p.frame), p.second, 1e-3);
    EXPECT_EQ(all[p.frame * 2], all[p.frame * 2 + 1]) << "mono at its own level on both sides";
  }
  EXPECT_EQ(all[(2 * kMixRate + 50) * 2], 0.0f) << "silence after the end";

  // Reading in small steps and jumping back gives the same samples.
  CompositionAudio stepped(r.composition, std::nullopt);
  std::vector<float> joined;
  for (std::int64_t at = 0; at < 2 * kMixRate; at += 4800) {
    const auto part = mixed(stepped, at, 4800);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  const auto again = mixed(stepped, kMixRate / 2, 1);
  for (std::size_t i = 0; i < joined.size(); i += 997) ASSERT_NEAR(joined[i], all[i], 1e-6) << i;
  EXPECT_NEAR(again[0], all[kMixRate / 2 * 2], 1e-6);
}

TEST(CompositionAudio, AFasterSegmentKeepsItsLengthOnTheTimeLine) {
  RampComposition r;
  // 4 s of the source over 2 s of the edit, then 1 s at normal speed.
  r.composition.insert(r.track, r.source, {ms(1000), ms(4000)}, ms(0));
  r.composition.scale({ms(0), ms(4000)}, ms(2000));
  r.composition.insert(r.track, r.source, {ms(8000), ms(1000)}, ms(2000));
  CompositionAudio audio(r.composition, std::nullopt);
  const auto all = mixed(audio, 0, 3 * kMixRate);
  // The tempo filter moves in windows of a few tens of milliseconds.
  EXPECT_NEAR(sourceSecond(all, kMixRate / 2), 1.0 + 2 * 0.5, 0.1);
  EXPECT_NEAR(sourceSecond(all, kMixRate * 3 / 2), 1.0 + 2 * 1.5, 0.1);
  EXPECT_NEAR(sourceSecond(all, kMixRate * 5 / 2), 8.5, 1e-3) << "the next segment starts on time";
}

TEST(CompositionAudio, TheMixSetsLevelsAndRamps) {
  RampComposition r;
  r.composition.insert(r.track, r.source, {ms(5000), ms(4000)}, ms(0));
  AudioMix mix;
  mix.inputs.push_back({r.track, {{ms(3000), 0.25f}}, {{{ms(1000), ms(1000)}, 1.0f, 0.0f}}});
  CompositionAudio audio(r.composition, mix);
  const auto all = mixed(audio, 0, 4 * kMixRate);
  struct Probe {
    double second;
    double gain;
  } probes[] = {{0.5, 1.0}, {1.5, 0.5}, {2.5, 0.0}, {3.5, 0.25}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.second);
    const auto frame = static_cast<std::size_t>(p.second * kMixRate);
    EXPECT_NEAR(all[frame * 2], p.gain * (5.0 + p.second) / 10.0, 2e-3);
  }
}

TEST(TempoFilter, KeepsThePitchAndChangesTheLength) {
  ScratchFolder folder;
  const auto file = testing::makeTone(folder / "tone.wav", 2, 48000, 2);
  AudioDecoder decoder(file, 0);
  std::vector<float> tone(2 * kMixRate * kMixChannels);
  decoder.read(0, tone.data(), 2 * kMixRate);
  for (const double tempo : {0.5, 2.0, 0.25}) {
    SCOPED_TRACE(tempo);
    TempoFilter filter(tempo);
    std::vector<float> out(8 * kMixRate * kMixChannels);
    std::size_t got = 0;
    // Fed as a player feeds it, a block at a time: it hands out what each block completes.
    for (std::size_t at = 0; at < 2 * kMixRate; at += 1024) {
      filter.push(tone.data() + at * kMixChannels, std::min<std::size_t>(1024, 2 * kMixRate - at));
      got += filter.pull(out.data() + got * kMixChannels, 8 * kMixRate - got);
    }
    // What the filter holds back until more comes is a window of a few tens of ms.
    EXPECT_NEAR(static_cast<double>(got) / kMixRate, 2.0 / tempo, 0.3);
    // 440 Hz still: rising zero crossings over the middle half.
    int crossings = 0;
    const std::size_t start = got / 4, length = got / 2;
    for (std::size_t i = start + 1; i < start + length; ++i)
      if (out[(i - 1) * 2] < 0 && out[i * 2] >= 0) ++crossings;
    EXPECT_NEAR(crossings * static_cast<double>(kMixRate) / static_cast<double>(length), 440, 10);
  }
}

}  // namespace
}  // namespace brevanto
