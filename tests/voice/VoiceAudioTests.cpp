// The voice features' shared audio steps: the take's microphone cut into 16 kHz
// mono 16-bit WAVE uploads, media lengths, and downloads rewritten as float PCM;
// each failure with its sentence and no half-written file left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/audio/PcmAudioFile.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "voice/VoiceAudio.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using VoiceAudio::VoiceAudioError;

// Makes real media files in a scratch folder, runs the VoiceAudio steps on them and reads the
// results back with PcmFileReader or ffprobe. Refusals by VoiceAudio itself are told apart through
// failureOf, while media that can't be read surfaces as the reader's AudioError. Several tests
// plant an older file at the output path to show that it is replaced, or check that a refused step
// leaves nothing there.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Catches VoiceAudioError alone; another exception passes through and fails the test. When nothing
// is thrown, the returned default may happen to equal the expected case, so the recorded failure
// is what counts.
VoiceAudioError::Case failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const VoiceAudioError& e) {
    return e.which();
  }
  ADD_FAILURE() << "no VoiceAudioError";
  return {};
}

TEST(VoiceAudio, TheSentencesAreThePersonsOwn) {
  EXPECT_STREQ(VoiceAudioError::noMicrophone().what(), "This project has no microphone recording.");
  EXPECT_STREQ(VoiceAudioError::cannotExport().what(), "Couldn't prepare the audio.");
  EXPECT_EQ(VoiceAudioError::noMicrophone(), VoiceAudioError::noMicrophone());
  EXPECT_FALSE(VoiceAudioError::noMicrophone() == VoiceAudioError::cannotExport());
}

TEST(VoiceAudio, AStretchOfTheMicrophoneBecomesASixteenKilohertzMonoUpload) {
  testing::ScratchFolder scratch;
  const fs::path project = scratch.path() / "Take.brevanto";
  fs::create_directories(project);
  // Both rate and channel count differ from the upload's, so the export has to resample and mix
  // down.
  testing::makeTone(project / "mic.mov", 3, 48000, 2);
  EXPECT_EQ(VoiceAudio::micFile(project), project / "mic.mov");

  struct Case {
    double fromMs, toMs;
    std::uint64_t frames;
  };
  const fs::path out = scratch.path() / "clip.wav";
  write(out, "an older upload");  // replaced
  // Frames are milliseconds times 16: 500 to 1500 gives 1000 × 16 = 16000. An end past the 3 s
  // take, infinity included, stops at the take's end, so 2500 to 10000 leaves 500 ms, or 8000
  // frames. Equal ends are allowed and give a valid file without frames.
  for (const Case c : {Case{500, 1500, 16000}, Case{0, 250, 4000}, Case{2500, 10000, 8000},
                       Case{0, std::numeric_limits<double>::infinity(), 48000}, Case{1000, 1000, 0}}) {
    SCOPED_TRACE(c.fromMs);
    VoiceAudio::exportClip(project, out, c.fromMs, c.toMs);
    PcmFileReader clip(out);
    EXPECT_EQ(clip.format(), (AudioFormat{16000, 1, AudioFormat::SampleType::int16, true}));
    EXPECT_NEAR(double(clip.frameCount()), double(c.frames), 2);
    // An empty clip has no samples to measure a peak from.
    if (c.frames == 0) continue;
    // The tone's sound survives the cut: amplitude 0.5 of full scale.
    std::vector<std::vector<float>> channels;
    // 4000 frames are the whole of the shortest clip with sound, so every remaining case can fill
    // the read.
    clip.readFloat(4000, channels);
    float peak = 0;
    for (float s : channels[0]) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5, 0.05);
  }

  // A stretch that ends before it starts is refused before anything is written.
  fs::remove(out);
  EXPECT_EQ(failureOf([&] { VoiceAudio::exportClip(project, out, 2000, 1000); }), VoiceAudioError::Case::cannotExport);
  // A start before zero is refused, not moved to zero, although an end beyond the take is simply
  // cut.
  EXPECT_EQ(failureOf([&] { VoiceAudio::exportClip(project, out, -5, 1000); }), VoiceAudioError::Case::cannotExport);
  EXPECT_FALSE(fs::exists(out));
}

TEST(VoiceAudio, AProjectWithoutAMicrophoneSoundIsRefusedBeforeAnythingIsWritten) {
  testing::ScratchFolder scratch;
  const fs::path out = scratch.path() / "clip.wav";
  const fs::path bare = scratch.path() / "Bare.brevanto";
  fs::create_directories(bare);
  EXPECT_EQ(failureOf([&] { VoiceAudio::micFile(bare); }), VoiceAudioError::Case::noMicrophone);
  EXPECT_EQ(failureOf([&] { VoiceAudio::exportClip(bare, out, 0, 1000); }), VoiceAudioError::Case::noMicrophone);
  EXPECT_FALSE(fs::exists(out));

  const fs::path silent = scratch.path() / "Silent.brevanto";
  fs::create_directories(silent);
  // The file exists but has no sound track, which counts the same as having no microphone file.
  testing::makeSilentVideo(silent / "mic.mov");
  EXPECT_EQ(failureOf([&] { VoiceAudio::exportClip(silent, out, 0, 1000); }), VoiceAudioError::Case::noMicrophone);
  EXPECT_FALSE(fs::exists(out));

  // A microphone file that is no media at all is the reader's own failure.
  const fs::path broken = scratch.path() / "Broken.brevanto";
  fs::create_directories(broken);
  write(broken / "mic.mov", "not a movie");
  // This is an AudioError, not a VoiceAudioError, so failureOf would not catch it.
  EXPECT_THROW(VoiceAudio::exportClip(broken, out, 0, 1000), AudioError);
  EXPECT_FALSE(fs::exists(out));
}

TEST(VoiceAudio, SamplesInMemoryAreWrittenClippedToFullScale) {
  testing::ScratchFolder scratch;
  const fs::path out = scratch.path() / "clip-0.wav";
  const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 2.0f, -3.0f};
  VoiceAudio::writeClip(out, samples);
  PcmFileReader clip(out);
  EXPECT_EQ(clip.format().sampleRate, 16000);
  std::vector<std::int16_t> back(5);
  ASSERT_EQ(clip.readInt16(back.data(), 5), 5u);
  // 2.0 and -3.0 are held at full scale instead of wrapping around. The negative end is -32767,
  // not -32768, so both ends are the same size.
  EXPECT_EQ(back, (std::vector<std::int16_t>{0, 16384, -16384, 32767, -32767}));
}

TEST(VoiceAudio, LengthsAreMillisecondsOrNothing) {
  testing::ScratchFolder scratch;
  // AAC works in blocks of 1024 samples, about 23 ms at this rate, and adds padding, so the length
  // can't be exact.
  EXPECT_NEAR(VoiceAudio::duration(testing::makeTone(scratch.path() / "tone.m4a", 2, 44100, 1, "aac")).value_or(0),
              2000, 40);
  // A missing file and an unreadable one both give no value; neither throws, unlike the export and
  // the conversion.
  EXPECT_EQ(VoiceAudio::duration(scratch.path() / "missing.mp3"), std::nullopt);
  write(scratch.path() / "junk.mp3", "not audio");
  EXPECT_EQ(VoiceAudio::duration(scratch.path() / "junk.mp3"), std::nullopt);
}

TEST(VoiceAudio, DownloadsAreRewrittenAsFloatPcmAtTheirOwnRateAndChannels) {
  testing::ScratchFolder scratch;
  struct Case {
    std::string input, output;
    int rate, channels;
  };
  // The three inputs differ in codec, rate and channels, and the output has to keep each one's own
  // rate and channel count. The last name shows that the extension is matched whatever its case.
  for (const Case& c : {Case{"isolated.mp3", "clean.caf", 44100, 1}, Case{"stereo.wav", "clean.wav", 22050, 2},
                        Case{"voice.m4a", "CLEAN.CAF", 48000, 1}}) {
    SCOPED_TRACE(c.output);
    const std::string codec = c.input.ends_with(".mp3")   ? "libmp3lame"
                              : c.input.ends_with(".m4a") ? "aac"
                                                          : "pcm_s16le";
    const fs::path in = testing::makeTone(scratch.path() / c.input, 1.5, c.rate, c.channels, codec);
    const fs::path out = scratch.path() / c.output;
    write(out, "older");
    VoiceAudio::convert(in, out);
    const auto probe = testing::ffprobe(out, {"-show_streams"});
    EXPECT_EQ(probe["streams"][0]["codec_name"], "pcm_f32le");
    // ffprobe reports the sample rate as a string but the channel count as a number, hence the two
    // kinds of comparison.
    EXPECT_EQ(probe["streams"][0]["sample_rate"], std::to_string(c.rate));
    EXPECT_EQ(probe["streams"][0]["channels"], c.channels);
    // Compressed inputs carry encoder padding, so the length is only near 1.5 s.
    EXPECT_NEAR(testing::probeAudio(out).seconds, 1.5, 0.1);
  }

  // An input without samples gives an empty file.
  const fs::path empty = scratch.path() / "empty.wav";
  // Finished without a single frame written, which leaves a valid file with a header and no
  // samples.
  PcmFileWriter(empty, AudioFormat{24000, 1, AudioFormat::SampleType::int16, true}).finish();
  VoiceAudio::convert(empty, scratch.path() / "empty-out.wav");
  EXPECT_EQ(PcmFileReader(scratch.path() / "empty-out.wav").frameCount(), 0u);

  // Another container is refused; an unreadable input leaves no output behind.
  const fs::path tone = testing::makeTone(scratch.path() / "tone.wav", 0.5, 16000, 1);
  // The input is fine here; the output's .mp3 extension alone is refused, before a file is
  // created.
  EXPECT_EQ(failureOf([&] { VoiceAudio::convert(tone, scratch.path() / "out.mp3"); }),
            VoiceAudioError::Case::cannotExport);
  EXPECT_FALSE(fs::exists(scratch.path() / "out.mp3"));
  write(scratch.path() / "junk.mp3", "not audio");
  write(scratch.path() / "junk-out.caf", "older");
  EXPECT_THROW(VoiceAudio::convert(scratch.path() / "junk.mp3", scratch.path() / "junk-out.caf"), AudioError);
}

}  // namespace
}  // namespace brevanto
