// Spoken line files joined into one AAC narration: their measured lengths placed
// after the lead-in with their pauses, over the room tone, with fades; a line that
// can't be read or has no sound fails the join with its number.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/audio/PcmAudioFile.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
namespace VM = VoiceoverMaker;

// A WAVE file of `frames` samples of a 440 Hz tone at `rate`.
fs::path toneFile(const fs::path& file, int rate, std::size_t frames) {
  PcmFileWriter writer(file, AudioFormat{double(rate), 1, AudioFormat::SampleType::int16, true});
  std::vector<std::int16_t> samples(frames);
  for (std::size_t i = 0; i < frames; ++i)
    samples[i] = std::int16_t(12000 * std::sin(2 * M_PI * 440 * double(i) / rate));
  writer.append(samples.data(), frames);
  writer.finish();
  return file;
}

std::vector<VoiceScript::Line> lines(std::vector<double> pauses) {
  std::vector<VoiceScript::Line> out;
  for (std::size_t i = 0; i < pauses.size(); ++i) out.push_back({"line " + std::to_string(i), {}, {}, pauses[i]});
  return out;
}

TEST(VoiceoverJoin, TheStreamedNarrationIsTheOneLaidWholeInMemory) {
  // Lines across several of the encoder's chunks, at three rates, the last overlapping
  // nothing and ending in the tail: written as they are read, the file is the same as
  // the narration laid whole and written at once.
  testing::ScratchFolder scratch;
  const std::vector<fs::path> files = {toneFile(scratch.path() / "line-0.wav", 48000, 150000),
                                       toneFile(scratch.path() / "line-1.wav", 24000, 50001),
                                       toneFile(scratch.path() / "line-2.wav", 44100, 70000)};
  const auto spoken = lines({0, 1234, 250});
  const auto timing = VM::join(files, spoken, scratch.path() / "streamed.m4a");
  std::vector<std::vector<float>> decoded;
  for (const auto& f : files) decoded.push_back(VM::readSamples(f));
  const auto bed = VM::lay(decoded, timing);
  EXPECT_EQ(bed.size(), std::size_t(std::ceil(timing.totalMs / 1000 * VM::kSampleRate)));
  VM::writeM4A(bed, scratch.path() / "whole.m4a");
  EXPECT_EQ(VM::readSamples(scratch.path() / "streamed.m4a"), VM::readSamples(scratch.path() / "whole.m4a"));
}

TEST(VoiceoverJoin, LinesArePlacedByTheirDecodedLengthAndWrittenAsMonoAAC) {
  testing::ScratchFolder scratch;
  const fs::path one = toneFile(scratch.path() / "line-0.wav", 48000, 48000);
  const fs::path out = scratch.path() / "voiceover.m4a";
  const std::vector<fs::path> single = {one};
  const auto timing = VM::join(single, lines({380}), out);
  ASSERT_EQ(timing.lines.size(), 1u);
  EXPECT_DOUBLE_EQ(timing.lines[0].startMs, 300);
  EXPECT_DOUBLE_EQ(timing.lines[0].endMs, 1300);
  EXPECT_DOUBLE_EQ(timing.totalMs, 1800);
  const auto probed = testing::probeAudio(out);
  EXPECT_EQ(probed.codec, "aac");
  EXPECT_EQ(probed.channels, 1);
  EXPECT_EQ(probed.sampleRate, 48000);
  EXPECT_NEAR(probed.seconds, 1.8, 0.03);
  const auto back = VM::readSamples(out);
  EXPECT_NEAR(double(back.size()), 86400, 1024);

  // A 24 kHz line (as Sarvam sends) is measured at 48 kHz; three lines in order.
  const std::vector<fs::path> three = {one, toneFile(scratch.path() / "line-1.wav", 24000, 12000),
                                       toneFile(scratch.path() / "line-2.wav", 44100, 22050)};
  const auto joined = VM::join(three, lines({200, 1000, 5000}), out);
  EXPECT_DOUBLE_EQ(joined.lines[1].startMs, 1500);
  EXPECT_NEAR(joined.lines[1].endMs, 2000, 1);
  EXPECT_NEAR(joined.lines[2].startMs, 3000, 1);
  EXPECT_NEAR(joined.totalMs, 4000, 1);
  EXPECT_EQ(fs::directory_iterator(scratch.path()) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(scratch.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST(VoiceoverJoin, LinesFadeAgainstARepeatableRoomTone) {
  EXPECT_EQ(VM::roomTone(4096), VM::roomTone(4096));
  const auto tone = VM::roomTone(48000);
  double sum = 0;
  for (float s : tone) sum += double(s) * s;
  const double dbfs = 10 * std::log10(sum / double(tone.size()));
  EXPECT_GT(dbfs, -80);  // never digital silence
  EXPECT_LT(dbfs, -60);  // and well under speech

  const std::vector<std::vector<float>> decoded = {std::vector<float>(2000, 0.5f), std::vector<float>(1000, 0.5f)};
  const VoiceScript::Timing timing = {{{0, "a", 10, 10 + 2000 / 48.0}, {1, "b", 1000, 1000 + 1000 / 48.0}}, 1020};
  const auto bed = VM::lay(decoded, timing);
  ASSERT_EQ(bed.size(), 48960u);
  const std::size_t start = 480;
  EXPECT_EQ(bed[start], tone[start]);                // the first sample is room tone
  EXPECT_EQ(bed[start + 1999], tone[start + 1999]);  // and so is the last
  EXPECT_FLOAT_EQ(bed[start + 576], 0.5f);           // from the 577th on, the line alone
  EXPECT_FLOAT_EQ(bed[start + 1999 - 576], 0.5f);
  EXPECT_FLOAT_EQ(bed[start + 288], 0.5f * 0.5f + 0.5f * tone[start + 288]);
  EXPECT_LT(bed[start + 1999 - 575], 0.5f);
  // A line of 1152 samples or fewer never reaches full weight; past the bed's end nothing lands.
  float loudest = 0;
  for (std::size_t j = 48000; j < 48960; ++j) loudest = std::max(loudest, bed[j]);
  EXPECT_LT(loudest, 0.5f);
  EXPECT_EQ(bed[47999], tone[47999]);  // the second line starts at sample 48000
}

TEST(VoiceoverJoin, ALineWithoutSoundOrUnreadableFailsWithItsNumberAndWritesNothing) {
  testing::ScratchFolder scratch;
  const fs::path good = toneFile(scratch.path() / "line-0.wav", 48000, 4800);
  const fs::path silent = toneFile(scratch.path() / "line-1.wav", 48000, 0);
  const fs::path garbage = scratch.path() / "line-2.mp3";
  std::ofstream(garbage) << "this is not audio";
  const fs::path out = scratch.path() / "voiceover.m4a";
  struct Case {
    std::vector<fs::path> files;
    std::string sentence;
  };
  for (const auto& c : std::vector<Case>{
           {{good, silent}, "Line 2 came back without sound."},
           {{good, good, garbage}, "Couldn't read line 3: "},
           {{scratch.path() / "gone.wav"}, "Couldn't read line 1: "},
       }) {
    try {
      VM::join(c.files, lines(std::vector<double>(c.files.size(), 300)), out);
      ADD_FAILURE() << "joined " << c.sentence;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.sentence.size()), c.sentence);
    }
    EXPECT_FALSE(fs::exists(out));
  }
  // An audio file that can't be written is an error, not a short file.
  EXPECT_THROW(VM::join(std::vector<fs::path>{good}, lines({300}), scratch.path() / "no" / "such" / "v.m4a"), Error);
}

}  // namespace
}  // namespace brevanto
