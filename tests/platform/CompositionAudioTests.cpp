// The mixed sound of compositions: every sample in its place after cuts, seeks and
// gaps, tracks summed with their volumes, mono on both sides at its own level,
// scaled segments at their own pitch, resampled files without seams, and cuts
// inside running sound faded on both sides instead of clicking.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/audio/TempoChanger.h"
#include "platform/video/CompositionAudio.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

MediaTime ms(double v) { return MediaTime::fromMs(v); }

// A mono 48 kHz float file whose sample i is `value(i)`: exact through decoding, so a
// sample read back tells where in the file it came from.
fs::path numberedSound(const fs::path& file, double seconds, double (*value)(std::int64_t)) {
  PcmFileWriter writer(file, AudioFormat{48000, 1, AudioFormat::SampleType::float32, true});
  const auto n = static_cast<std::int64_t>(std::llround(seconds * 48000));
  std::vector<float> samples(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>(value(i));
  writer.append(samples.data(), samples.size());
  writer.finish();
  return file;
}

// Sample i of a file: i / 2^20, so every sample of 20 s is its own float.
double position(std::int64_t i) { return double(i) / (1 << 20); }
double constantQuarter(std::int64_t) { return 0.25; }

struct Mixed {
  std::vector<std::pair<std::int64_t, std::int64_t>> buffers;  // start frame and frames
  std::map<std::int64_t, std::pair<float, float>> at;          // every frame, both channels
};

Mixed readAll(CompositionAudioReader& reader) {
  Mixed out;
  std::vector<float> samples;
  std::int64_t start = 0;
  while (reader.next(samples, start)) {
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    if (!out.buffers.empty()) {
      EXPECT_GE(start, out.buffers.back().first + out.buffers.back().second);
    }
    out.buffers.emplace_back(start, frames);
    for (std::int64_t f = 0; f < frames; ++f)
      out.at[start + f] = {samples[static_cast<std::size_t>(2 * f)], samples[static_cast<std::size_t>(2 * f + 1)]};
  }
  return out;
}

TEST(CompositionAudio, EverySampleLandsInItsPlace) {
  ScratchFolder dir;
  const MediaSource voice{numberedSound(dir / "voice.wav", 4, position), 0, false, {}};
  MediaComposition c;
  const auto track = *c.addTrack(MediaType::audio);
  // Forward cuts read on without seeking, a cut back to an earlier part seeks, and
  // the second half second of the edit is an empty edit.
  c.insert(track, voice, {ms(0), ms(500)}, ms(0));
  c.insert(track, voice, {ms(700), ms(300)}, ms(500));
  c.insert(track, voice, {ms(3000), ms(250)}, ms(1300));
  c.insert(track, voice, {ms(100), ms(200)}, ms(1550));
  CompositionAudioReader reader(c, std::nullopt, 1000);
  const Mixed mixed = readAll(reader);

  struct Expect {
    std::int64_t frame;                  // of the mix
    std::optional<std::int64_t> source;  // the file's sample, none in the gap
  };
  const Expect cases[] = {
      {0, 0},      {23999, 23999},  {24000, 33600},  {38399, 47999}, {38400, {}},
      {62399, {}}, {62400, 144000}, {74399, 155999}, {74400, 4800},  {83999, 14399},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.frame);
    const auto it = mixed.at.find(e.frame);
    if (!e.source) {
      EXPECT_EQ(it, mixed.at.end());
      continue;
    }
    ASSERT_NE(it, mixed.at.end());
    EXPECT_EQ(it->second.first, static_cast<float>(position(*e.source)));
    EXPECT_EQ(it->second.second, it->second.first);  // mono plays on both sides at its level
  }
  // The gap is skipped, not filled; buffers never pass a cut into silence.
  ASSERT_GE(mixed.buffers.size(), 2u);
  EXPECT_EQ(mixed.buffers.front().first, 0);
  EXPECT_EQ(mixed.at.size(), 84000u - 24000u);
  EXPECT_TRUE(std::any_of(mixed.buffers.begin(), mixed.buffers.end(), [](auto& b) { return b.first == 62400; }));
  // Within a run the file's samples follow one another, seek or not.
  for (std::int64_t f = 1; f < 38400; ++f) {
    if (f == 24000) continue;
    EXPECT_EQ(mixed.at.at(f).first - mixed.at.at(f - 1).first, float(position(1))) << f;
  }
}

TEST(CompositionAudio, ASeekGoesOnWithTheSamplesOfReadingThrough) {
  ScratchFolder dir;
  const MediaSource voice{numberedSound(dir / "voice.wav", 4, position), 0, false, {}};
  MediaComposition c;
  const auto track = *c.addTrack(MediaType::audio);
  c.insert(track, voice, {ms(0), ms(500)}, ms(0));
  c.insert(track, voice, {ms(700), ms(300)}, ms(500));
  c.insert(track, voice, {ms(3000), ms(250)}, ms(1300));
  AudioMix mix;
  mix.inputs.push_back({track, {}, {{{ms(0), ms(1550)}, 1.0f, 0.0f}}});
  CompositionAudioReader through(c, mix, 1000);
  const Mixed all = readAll(through);

  CompositionAudioReader reader(c, mix, 1000);
  struct Case {
    std::int64_t seek;
    std::int64_t lands;  // the first frame given
  };
  // Into a piece's middle, back, into the gap (the next sound is given), and forward.
  const Case cases[] = {{12000, 12000}, {30000, 30000}, {5, 5}, {50000, 62400}, {70000, 70000}, {20000, 20000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.seek);
    reader.seek(k.seek);
    std::vector<float> samples;
    std::int64_t start = -1;
    ASSERT_TRUE(reader.next(samples, start));
    EXPECT_EQ(start, k.lands);
    for (std::size_t f = 0; f < samples.size() / 2; f += 97)
      ASSERT_EQ(samples[2 * f], all.at.at(start + static_cast<std::int64_t>(f)).first) << f;
  }
  reader.seek(90000);
  std::vector<float> samples;
  std::int64_t start = 0;
  EXPECT_FALSE(reader.next(samples, start)) << "past the end";
}

TEST(CompositionAudio, TracksSumWithTheirVolumes) {
  ScratchFolder dir;
  const MediaSource a{numberedSound(dir / "a.wav", 2, constantQuarter), 0, false, {}};
  MediaComposition c;
  const auto t1 = *c.addTrack(MediaType::audio), t2 = *c.addTrack(MediaType::audio);
  c.insert(t1, a, {ms(0), ms(1000)}, ms(0));
  c.insert(t2, a, {ms(0), ms(1000)}, ms(500));
  AudioMix mix;
  // Track 2: silent, then a ramp from 0 to 2 over 200 ms, holding 2 after it.
  mix.inputs.push_back({t2, {{ms(0), 0.0f}}, {{{ms(600), ms(200)}, 0.0f, 2.0f}}});
  CompositionAudioReader reader(c, mix);
  const Mixed mixed = readAll(reader);
  struct Expect {
    double ms;
    double level;
  };
  // Unnormalised: two tracks at full level sum to more than either.
  const Expect cases[] = {{0, 0.25},         {499, 0.25}, {550, 0.25}, {700, 0.25 + 0.25 * 1.0},
                          {900, 0.25 + 0.5}, {1000, 0.5}, {1499, 0.5}};
  for (const auto& e : cases) {
    SCOPED_TRACE(e.ms);
    EXPECT_NEAR(mixed.at.at(std::llround(e.ms * 48)).first, e.level, 1e-4);
  }
  EXPECT_EQ(mixed.at.size(), 72000u);

  // The volume rule itself: the last level or ramp at or before a time.
  AudioMix::Input in{7, {{ms(0), 0.5f}, {ms(3000), 0.25f}}, {{{ms(1000), ms(1000)}, 0.0f, 1.0f}}};
  EXPECT_DOUBLE_EQ(CompositionAudioReader::volumeAt(AudioMix::Input{}, ms(5)), 1.0);
  EXPECT_DOUBLE_EQ(CompositionAudioReader::volumeAt(in, ms(500)), 0.5);
  EXPECT_DOUBLE_EQ(CompositionAudioReader::volumeAt(in, ms(1500)), 0.5);
  EXPECT_DOUBLE_EQ(CompositionAudioReader::volumeAt(in, ms(2500)), 1.0);
  EXPECT_DOUBLE_EQ(CompositionAudioReader::volumeAt(in, ms(3500)), 0.25);
}

// Zero crossings of the left channel over frames [from, to).
int crossings(const Mixed& m, std::int64_t from, std::int64_t to) {
  int n = 0;
  for (std::int64_t f = from + 1; f < to; ++f)
    if ((m.at.at(f - 1).first < 0) != (m.at.at(f).first < 0)) ++n;
  return n;
}

TEST(CompositionAudio, ScaledSegmentsKeepTheirPitchAndLength) {
  ScratchFolder dir;
  const fs::path tone = dir / "tone.wav";
  testing::makeTone(tone, 3, 48000, 1);
  const MediaSource source{tone, 0, false, {}};
  for (const double speed : {2.0, 0.5, 1.5}) {
    SCOPED_TRACE(speed);
    MediaComposition c;
    const auto t = *c.addTrack(MediaType::audio);
    c.insert(t, source, {ms(0), ms(1200)}, ms(0));
    c.scale({ms(0), ms(1200)}, ms(1200 / speed));
    CompositionAudioReader reader(c);
    const Mixed m = readAll(reader);
    const auto frames = static_cast<std::int64_t>(std::llround(1.2 / speed * 48000));
    EXPECT_EQ(static_cast<std::int64_t>(m.at.size()), frames);
    // 440 Hz still: two crossings a cycle over the middle of the piece.
    const std::int64_t from = frames / 4, to = 3 * frames / 4;
    EXPECT_NEAR(crossings(m, from, to), 2 * 440.0 * double(to - from) / 48000, 4);
  }
}

TEST(CompositionAudio, ASeekIntoAScaledSegmentKeepsItsEnd) {
  ScratchFolder dir;
  const fs::path tone = dir / "tone.wav";
  testing::makeTone(tone, 3, 48000, 1);
  MediaComposition c;
  const auto t = *c.addTrack(MediaType::audio);
  c.insert(t, MediaSource{tone, 0, false, {}}, {ms(0), ms(1200)}, ms(0));
  c.scale({ms(0), ms(1200)}, ms(600));
  CompositionAudioReader reader(c);
  reader.seek(9000);
  const Mixed m = readAll(reader);
  EXPECT_EQ(m.at.begin()->first, 9000);
  EXPECT_EQ(static_cast<std::int64_t>(m.at.size()), 28800 - 9000);
  EXPECT_NEAR(crossings(m, 12000, 24000), 2 * 440.0 * 12000 / 48000, 4);
}

// The largest step between neighbouring frames of the left channel over [from, to).
double largestStep(const Mixed& m, std::int64_t from, std::int64_t to) {
  double largest = 0;
  for (std::int64_t f = from + 1; f < to; ++f)
    largest = std::max(largest, double(std::fabs(m.at.at(f).first - m.at.at(f - 1).first)));
  return largest;
}

TEST(CompositionAudio, ResampledSoundHasNoSeams) {
  ScratchFolder dir;
  const fs::path tone = dir / "tone.m4a";
  testing::makeTone(tone, 2, 44100, 2, "aac");
  MediaComposition c;
  const auto t = *c.addTrack(MediaType::audio);
  c.insert(t, MediaSource{tone, 0, false, {}}, {ms(200), ms(1500)}, ms(0));
  CompositionAudioReader reader(c, std::nullopt, 777);
  const Mixed m = readAll(reader);
  EXPECT_EQ(m.at.size(), 72000u);
  // A 440 Hz sine of amplitude 0.5 moves at most 2 pi 440 0.5 / 48000 a sample: a
  // dropped or repeated stretch at a buffer's join would jump further.
  EXPECT_LT(largestStep(m, 0, 72000), 2 * std::numbers::pi * 440 * 0.5 / 48000 * 1.3);
  EXPECT_NEAR(crossings(m, 4800, 67200), 2 * 440.0 * 1.3, 4);
}

TEST(CompositionAudio, ACutInRunningSoundFadesInsteadOfClicking) {
  ScratchFolder dir;
  const fs::path tone = dir / "tone.wav";
  testing::makeTone(tone, 3, 48000, 1);
  const MediaSource source{tone, 0, false, {}};
  // The first piece stops near the sine's crest and the second starts at a zero,
  // half a second further on: played as they are, the sound steps at the cut.
  // The third goes on from where the second stops, which is no cut at all.
  MediaComposition c;
  const auto t = *c.addTrack(MediaType::audio);
  c.insert(t, source, {ms(0), ms(500.5)}, ms(0));
  c.insert(t, source, {ms(1000), ms(400)}, ms(500.5));
  c.insert(t, source, {ms(1400), ms(400)}, ms(900.5));
  const std::int64_t cut = 24024, seam = 43224, end = 62424;
  const double sineStep = 2 * std::numbers::pi * 440 * 0.5 / 48000;

  CompositionAudioReader plain(c);
  const Mixed raw = readAll(plain);
  ASSERT_GT(largestStep(raw, cut - 10, cut + 10), 0.2);

  CompositionAudioReader reader(c, std::nullopt, 1000, CompositionAudioReader::kJoinFadeFrames);
  const Mixed m = readAll(reader);
  ASSERT_EQ(static_cast<std::int64_t>(m.at.size()), end);
  EXPECT_LT(largestStep(m, 1, end), sineStep * 1.3);
  // Silent at the cut itself, full away from it, and the sound that goes on
  // untouched where the second piece meets the third.
  const std::int64_t fade = CompositionAudioReader::kJoinFadeFrames;
  EXPECT_LT(std::fabs(m.at.at(cut - 1).first), 0.01);
  EXPECT_LT(std::fabs(m.at.at(cut).first), 0.01);
  for (const std::int64_t f : {std::int64_t(0), cut - fade - 1, cut + fade, seam - 3, seam, seam + 3, end - 1}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(m.at.at(f).first, raw.at.at(f).first);
  }
  // A seek into the fade gives what reading through gives.
  CompositionAudioReader sought(c, std::nullopt, 1000, CompositionAudioReader::kJoinFadeFrames);
  sought.seek(cut + 40);
  const Mixed after = readAll(sought);
  for (const std::int64_t f : {cut + 40, cut + 100, cut + fade + 5}) EXPECT_EQ(after.at.at(f).first, m.at.at(f).first);
}

TEST(AudioTrackReader, ReadsTheAskedStreamFromASoughtTime) {
  ScratchFolder dir;
  const fs::path two = dir / "two.mka";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                   "sine=frequency=1000:sample_rate=48000", "-t", "2", "-map", "0:a", "-map", "1:a", "-c:a",
                   "pcm_f32le", two.string()});
  AudioTrackReader reader(two);
  EXPECT_THROW(reader.start(AudioFormat{48000, 1, AudioFormat::SampleType::float32, true}, 7), AudioError);
  AudioTrackReader second(two);
  second.start(AudioFormat{48000, 1, AudioFormat::SampleType::float32, true}, 1);
  second.seek(1.5);
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;
  ASSERT_TRUE(second.next(bytes, frames));
  ASSERT_TRUE(second.bufferTrackSeconds().has_value());
  EXPECT_LE(*second.bufferTrackSeconds(), 1.5);
  EXPECT_GT(*second.bufferTrackSeconds(), 1.0);
  // The second stream's tone: 1000 Hz, about 2000 crossings a second.
  std::vector<float> s(frames);
  std::memcpy(s.data(), bytes.data(), frames * 4);
  int n = 0;
  for (std::size_t i = 1; i < frames; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  EXPECT_NEAR(n, 2000.0 * double(frames) / 48000, 3);
}

}  // namespace
}  // namespace brevanto
