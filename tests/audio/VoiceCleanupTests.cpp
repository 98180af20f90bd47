// The voice clean-up on speech over fan noise with key clicks (the noise between
// words falls, the voice keeps its level, clicks come out lower), its sample
// alignment with the microphone, the silence before a late track, other rates and
// channel counts, and the one render per project with its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numeric>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "audio/VoiceCleanup.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48'000;

// The first channel of a file's first audio track at its own rate, as floats.
std::vector<float> readChannel(const fs::path& file, int* channels = nullptr, int* rate = nullptr) {
  AudioTrackReader reader(file);
  const AudioFormat native = *reader.trackFormat();
  if (channels) *channels = native.channels;
  if (rate) *rate = static_cast<int>(native.sampleRate);
  reader.start(native);
  std::vector<float> out;
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  while (reader.next(samples, frames)) {
    const auto* f = reinterpret_cast<const float*>(samples.data());
    for (std::size_t i = 0; i < frames; ++i) out.push_back(f[i * static_cast<std::size_t>(native.channels)]);
  }
  return out;
}

void writeWave(const fs::path& file, const std::vector<float>& mono, int rate = kRate) {
  AudioFormat format;
  format.sampleRate = rate;
  format.channels = 1;
  format.sampleType = AudioFormat::SampleType::float32;
  PcmFileWriter writer(file, format);
  writer.append(mono.data(), mono.size());
  writer.finish();
}

double db(double rms) { return 20 * std::log10(std::max(rms, 1e-12)); }

double rmsOver(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(std::max<std::size_t>(1, to - from)));
}

// The lag (within ±range) at which `b` matches `a` best.
long bestLag(const std::vector<float>& a, const std::vector<float>& b, long range) {
  long best = 0;
  double top = -1e300;
  for (long lag = -range; lag <= range; ++lag) {
    double sum = 0;
    for (long i = range; i + range < long(std::min(a.size(), b.size())); ++i) sum += double(a[i]) * b[i + lag];
    if (sum > top) top = sum, best = lag;
  }
  return best;
}

// Speech, a fan (low rumble with a blade hum) and key clicks in the pauses.
struct NoisyVoice {
  std::vector<float> speech, noise, clicks;
  std::vector<std::size_t> clickAt;
  std::vector<float> mixed() const {
    std::vector<float> out(speech.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = speech[i] + noise[i] + clicks[i];
    return out;
  }
};

NoisyVoice makeNoisyVoice(const fs::path& dir) {
  NoisyVoice v;
  const fs::path spoken =
      testing::renderSpeech(dir / "speech.wav",
                            "The quarterly numbers look better than we hoped. Sales grew in every region. "
                            "Next we will look at the costs, and then at the plan for the spring.");
  AudioTrackReader reader(spoken);
  AudioFormat format;
  format.sampleRate = kRate;
  format.channels = 1;
  format.sampleType = AudioFormat::SampleType::float32;
  reader.start(format);
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  v.speech.assign(kRate, 0.0f);  // a second of room before the first word
  while (reader.next(samples, frames)) {
    const auto* f = reinterpret_cast<const float*>(samples.data());
    for (std::size_t i = 0; i < frames; ++i) v.speech.push_back(f[i] * 0.5f);
  }
  v.speech.resize(v.speech.size() + kRate, 0.0f);
  std::uint32_t state = 7;
  double brown = 0;
  for (std::size_t i = 0; i < v.speech.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double white = double(state >> 8) / double(1u << 24) * 2 - 1;
    brown = brown * 0.995 + white * 0.1;
    const double t = double(i) / kRate;
    v.noise.push_back(static_cast<float>(0.03 * brown + 0.004 * white + 0.01 * std::sin(2 * M_PI * 120 * t)));
  }
  v.clicks.assign(v.speech.size(), 0.0f);
  for (std::size_t at = kRate / 4; at + 200 < v.speech.size(); at += kRate / 3) {
    // Only where no one speaks for 30 ms around.
    if (rmsOver(v.speech, at > 720 ? at - 720 : 0, at + 720) > 1e-4) continue;
    v.clickAt.push_back(at);
    for (std::size_t k = 0; k < 96; ++k)
      v.clicks[at + k] = static_cast<float>(0.5 * std::exp(-double(k) / 12) * ((k % 2) ? -1 : 1));
  }
  return v;
}

class VoiceCleanupTest : public testing::ScratchTest {};

TEST_F(VoiceCleanupTest, TakesTheFanAndClicksAwayAndKeepsTheVoiceInLine) {
  const NoisyVoice v = makeNoisyVoice(dir);
  const std::vector<float> input = v.mixed();
  writeWave(dir / "noisy.wav", input);
  testing::makeTakeSound(dir / "mic.mov", dir / "noisy.wav", 0);
  const fs::path clean = VoiceCleanup::clean(dir);
  EXPECT_EQ(clean, dir / "mic-clean.caf");
  int channels = 0, rate = 0;
  const std::vector<float> out = readChannel(clean, &channels, &rate);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, kRate);
  ASSERT_EQ(out.size(), input.size());
  EXPECT_EQ(bestLag(input, out, 1200), 0) << "the cleaned voice lines up with the microphone";

  // 20 ms frames: speech where the spoken track is loud, a pause where it is silent
  // for 100 ms around (the suppressor's tail lives beside words).
  const std::size_t hop = kRate / 50;
  double speechIn = 0, speechOut = 0, gapIn = 0, gapOut = 0;
  std::size_t speechFrames = 0, gapFrames = 0;
  for (std::size_t f = 5 * hop; f + 6 * hop < input.size(); f += hop) {
    // Skip the first half second: the suppressor learns the noise there.
    if (f < kRate / 2) continue;
    const double s = rmsOver(v.speech, f, f + hop);
    if (db(s) > -30) {
      speechIn += s * s;
      speechOut += std::pow(rmsOver(out, f, f + hop), 2);
      ++speechFrames;
    } else if (rmsOver(v.speech, f - 5 * hop, f + 6 * hop) < 1e-5 && rmsOver(v.clicks, f - 2 * hop, f + 3 * hop) == 0) {
      gapIn += std::pow(rmsOver(input, f, f + hop), 2);
      gapOut += std::pow(rmsOver(out, f, f + hop), 2);
      ++gapFrames;
    }
  }
  ASSERT_GT(speechFrames, 50u);
  ASSERT_GT(gapFrames, 20u);
  const double voiceChange = 10 * std::log10(speechOut / speechIn);
  const double noiseFall = 10 * std::log10(gapIn / gapOut);
  EXPECT_LT(std::abs(voiceChange), 2.0) << "speech level changed by " << voiceChange << " dB";
  EXPECT_GE(noiseFall, 10.0) << "the noise between words fell by " << noiseFall << " dB";

  ASSERT_GE(v.clickAt.size(), 3u);
  double clicksIn = 0, clicksOut = 0;
  for (std::size_t at : v.clickAt) {
    clicksIn += std::pow(rmsOver(input, at, at + 96), 2);
    clicksOut += std::pow(rmsOver(out, at, at + 96), 2);
  }
  EXPECT_LT(clicksOut, clicksIn / 2) << "key clicks come out lower";
}

TEST_F(VoiceCleanupTest, OpensWithTheTracksOffsetInSilenceAndKeepsRateAndChannels) {
  const NoisyVoice v = makeNoisyVoice(dir);
  writeWave(dir / "noisy.wav", v.mixed());
  testing::makeTakeSound(dir / "mic.mov", dir / "noisy.wav", 0.5);
  const std::vector<float> out = readChannel(VoiceCleanup::clean(dir));
  ASSERT_EQ(out.size(), v.speech.size() + kRate / 2);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + kRate / 2, [](float s) { return s == 0; }));
  const Json probe = testing::ffprobe(dir / "mic-clean.caf", {"-show_streams", "-show_format"});
  const Json& stream = probe["streams"][0];
  EXPECT_EQ(probe["format"]["format_name"], "caf");
  EXPECT_EQ(stream["codec_name"], "pcm_f32le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channels"], 1);

  // A stereo microphone at 44.1 kHz keeps both, frame for frame and in line.
  const fs::path other = dir / "other";
  fs::create_directories(other);
  testing::ffmpeg({"-i", (dir / "noisy.wav").string(), "-af", "aresample=44100,pan=stereo|c0=c0|c1=0.5*c0", "-c:a",
                   "pcm_s16le", (other / "mic.mov").string()});
  int channels = 0, rate = 0;
  const std::vector<float> in = readChannel(other / "mic.mov", &channels, &rate);
  ASSERT_EQ(channels, 2);
  const std::vector<float> cleaned = readChannel(VoiceCleanup::clean(other), &channels, &rate);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44'100);
  EXPECT_EQ(cleaned.size(), in.size());
  EXPECT_EQ(bestLag(in, cleaned, 1200), 0);
}

TEST_F(VoiceCleanupTest, RendersOncePerProjectAndLeavesNothingWhenItFails) {
  // A copy already there comes back untouched, with no microphone to read.
  writeFileAtomically(dir / "mic-clean.caf", "kept");
  EXPECT_EQ(VoiceCleanup::clean(dir), dir / "mic-clean.caf");
  EXPECT_EQ(readFile(dir / "mic-clean.caf"), "kept");

  const fs::path none = dir / "none";
  fs::create_directories(none);
  try {
    VoiceCleanup::clean(none);
    ADD_FAILURE() << "cleaned a project without a microphone";
  } catch (const VoiceCleanup::CleanupError& e) {
    EXPECT_STREQ(e.what(), "This recording has no microphone track.");
  }

  // Two requests at once: one render, one answer.
  const fs::path take = dir / "take";
  fs::create_directories(take);
  testing::makeTone(dir / "tone.wav", 3, kRate, 1);
  testing::makeTakeSound(take / "mic.mov", dir / "tone.wav", 0);
  const std::uint64_t before = VoiceCleanup::rendersStarted();
  auto first = std::async(std::launch::async, [&] { return VoiceCleanup::clean(take); });
  auto second = std::async(std::launch::async, [&] { return VoiceCleanup::clean(take); });
  EXPECT_EQ(first.get(), take / "mic-clean.caf");
  EXPECT_EQ(second.get(), take / "mic-clean.caf");
  EXPECT_EQ(VoiceCleanup::rendersStarted() - before, 1u);

  // A microphone that can't be read leaves no hidden file, and a later ask tries again.
  const fs::path broken = dir / "broken";
  fs::create_directories(broken);
  writeFileAtomically(broken / "mic.mov", "not a movie");
  EXPECT_ANY_THROW(VoiceCleanup::clean(broken));
  auto leftovers = [&] { return std::distance(fs::directory_iterator(broken), fs::directory_iterator()) - 1; };
  EXPECT_EQ(leftovers(), 0);
  fs::copy_file(take / "mic.mov", broken / "mic.mov", fs::copy_options::overwrite_existing);
  EXPECT_EQ(VoiceCleanup::clean(broken), broken / "mic-clean.caf");

  // A movie without sound fails once the hidden file was made: it goes too.
  const fs::path soundless = dir / "soundless";
  fs::create_directories(soundless);
  testing::makeSilentVideo(soundless / "mic.mov");
  try {
    VoiceCleanup::clean(soundless);
    ADD_FAILURE() << "cleaned a movie without sound";
  } catch (const VoiceCleanup::CleanupError& e) {
    EXPECT_EQ(e.kind(), VoiceCleanup::CleanupError::Kind::noMicrophone);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(soundless), fs::directory_iterator()), 1);
}

TEST_F(VoiceCleanupTest, AFolderThatTakesNoNewFileGivesTheErrorAndNoFile) {
  testing::makeTone(dir / "tone.wav", 1, kRate, 1);
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  testing::makeTakeSound(locked / "mic.mov", dir / "tone.wav", 0);
  ::chmod(locked.c_str(), 0555);
  if (::access(locked.c_str(), W_OK) == 0) {
    ::chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "running as a user who writes anywhere";
  }
  EXPECT_THROW(VoiceCleanup::clean(locked), FileError);
  ::chmod(locked.c_str(), 0755);
  EXPECT_FALSE(fs::exists(locked / "mic-clean.caf"));
}

}  // namespace
}  // namespace brevanto
