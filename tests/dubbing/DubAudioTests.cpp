// The dub's audio steps: any file read as 48 kHz mono float in chunks, the files
// the dub writes (a failed render keeps the old one), speed changes of exact
// length, and the voiced part of a take.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "dubbing/DubAudio.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using DubAudio::AudioError;

std::vector<float> tone(std::size_t n, double hz = 440, float level = 0.5f) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = level * float(std::sin(2 * M_PI * hz * double(i) / 48000));
  return out;
}

// Reads until an empty chunk, which is how the reader marks its end, so chunk must be above zero:
// a read of 0 frames is empty as well and would end the count at once.
std::size_t drainedLength(DubAudio::Reader& reader, std::int64_t chunk) {
  std::size_t n = 0;
  for (auto c = reader.read(chunk); !c.empty(); c = reader.read(chunk)) {
    EXPECT_LE(std::int64_t(c.size()), chunk);
    n += c.size();
  }
  EXPECT_TRUE(reader.read(chunk).empty()) << "a read after the end";
  return n;
}

TEST(DubAudio, TheErrorsSayWhatHappened) {
  EXPECT_STREQ(AudioError::unreadable("/a/b/notes.txt").what(), "Couldn't read the audio in notes.txt.");
  EXPECT_STREQ(AudioError::renderFailed().what(), "Couldn't process the dubbed audio.");
}

TEST(DubAudio, AnyFileIsReadAsFortyEightKilohertzMonoInChunks) {
  testing::ScratchFolder scratch;
  const fs::path stereo = testing::makeTone(scratch.path() / "stereo.wav", 1, 44100, 2);
  DubAudio::Reader reader(stereo);
  EXPECT_EQ(reader.frames(), 48000);
  // Resampling 44,100 frames to 48,000 may leave a few frames more or fewer at the ends, so 64
  // frames, about 1.3 ms, are allowed.
  EXPECT_NEAR(double(drainedLength(reader, 48000)), 48000, 64);

  // The dub's own form round-trips exactly.
  const fs::path own = scratch.path() / "own.caf";
  const auto samples = tone(30000);
  {
    DubAudio::Writer writer(own);
    writer.write(samples);
    writer.finish();
  }
  EXPECT_EQ(DubAudio::readAll(own), samples);
  EXPECT_EQ(DubAudio::Reader(own).frames(), 30000);

  struct Case {
    double startMs;
    std::size_t expected;
  };
  // At 48 frames a millisecond, 250 ms skips 12,000 of the 30,000 frames and leaves 18,000; 2500
  // ms would skip 120,000, past the end, and gives an empty read, not an error.
  for (const Case c : {Case{0, 30000}, Case{250, 18000}, Case{2500, 0}}) {
    SCOPED_TRACE(c.startMs);
    DubAudio::Reader from(own, c.startMs);
    EXPECT_EQ(from.frames(), 30000) << "the whole file counts";
    EXPECT_EQ(drainedLength(from, 7000), c.expected);
  }
  DubAudio::Reader small(own);
  EXPECT_TRUE(small.read(0).empty());
}

TEST(DubAudio, AFileWithoutAudioIsRefusedByItsNameAlone) {
  testing::ScratchFolder scratch;
  const fs::path notes = scratch.path() / "notes.txt";
  std::ofstream(notes) << "not audio at all";
  for (const fs::path& file : {notes, scratch.path() / "missing.caf"}) {
    try {
      DubAudio::Reader reader(file);
      // The refusal must come from the constructor, before any read.
      ADD_FAILURE() << "read " << file;
    } catch (const AudioError& e) {
      EXPECT_EQ(e.which(), AudioError::Case::unreadable);
      EXPECT_EQ(std::string(e.what()), "Couldn't read the audio in " + file.filename().string() + ".");
    }
  }
}

TEST(DubAudio, AFailedRenderKeepsTheOldFileAndLeavesNoHiddenOne) {
  testing::ScratchFolder scratch;
  const fs::path mix = scratch.path() / "mix.caf";
  {
    DubAudio::Writer first(mix);
    first.write(tone(4800));
    first.finish();
  }
  {
    DubAudio::Writer abandoned(mix);
    // Far longer than the 4,800 frames already in place, so the size read back below tells the old
    // file from a partial new one.
    abandoned.write(tone(96000));
    // destroyed before finish(): a render that failed part way
  }
  EXPECT_EQ(DubAudio::readAll(mix).size(), 4800u);
  {
    DubAudio::Writer second(mix);
    second.writeSilence(100);
    second.write(tone(200));
    EXPECT_EQ(second.framesWritten(), 300);
    second.finish();
  }
  EXPECT_EQ(DubAudio::readAll(mix).size(), 300u) << "replaced, not appended";
  std::size_t files = 0;
  // The iterator lists names that begin with a dot too, so a leftover temporary file would be
  // counted.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path())) ++files;
  EXPECT_EQ(files, 1u) << "no hidden render left behind";

  try {
    DubAudio::Writer nowhere(scratch.path() / "no-such-folder" / "mix.caf");
    ADD_FAILURE() << "a writer without its folder";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.which(), AudioError::Case::renderFailed);
  }
}

TEST(DubAudio, AStretchGivesExactlyTheLengthItsRateAsksFor) {
  const auto second = tone(48000);
  struct Case {
    double rate;
    std::size_t length;
    bool unchanged;
  };
  // The length is 48000 / rate, rounded to the nearest frame: 48000 / 1.006 is 47713.7 and gives
  // 47714. At 1.004 the same sum would give 47809, but a rate that close to 1 returns the samples
  // as they came.
  for (const Case c : {Case{1.12, 42857, false}, Case{0.8, 60000, false}, Case{1.004, 48000, true},
                       Case{1.006, 47714, false}, Case{2.5, 19200, false}}) {
    SCOPED_TRACE(c.rate);
    const auto out = DubAudio::stretch(second, c.rate);
    EXPECT_EQ(out.size(), c.length);
    if (c.unchanged) {
      EXPECT_EQ(out, second);
    }
  }
  EXPECT_TRUE(DubAudio::stretch({}, 1.3).empty());
  // The pitch stays: the tone's zero crossings keep their spacing.
  const auto faster = DubAudio::stretch(second, 1.12);
  int crossings = 0;
  // Counts sign changes between neighbours, away from the ends. 440 Hz crosses zero 880 times a
  // second, so 20,000 frames hold about 366; plain resampling at 1.12 would raise that to about
  // 410, well outside the tolerance of 6.
  for (std::size_t i = 10000; i < 30000; ++i) crossings += (faster[i - 1] < 0) != (faster[i] < 0);
  EXPECT_NEAR(crossings, 2 * 440 * 20000 / 48000, 6);
  EXPECT_THROW(DubAudio::stretch(second, 0), AudioError);
}

TEST(DubAudio, TheVoicedSpanTrimsSilenceInTenMillisecondSteps) {
  std::vector<float> take(9600, 0.0f);
  const auto voice = tone(48000);
  take.insert(take.end(), voice.begin(), voice.end());
  take.insert(take.end(), 9600, 0.0f);
  // The pair is a start and an exclusive end, not a length: 9,600 frames of silence, then 48,000
  // of voice up to 57,600. Both edges lie on a 480-frame step, so the trim is exact here.
  EXPECT_EQ(DubAudio::voicedSpan(take), (std::pair<std::size_t, std::size_t>{9600, 57600}));
  EXPECT_EQ(DubAudio::voicedSpan(std::vector<float>(480, 0.3f)), (std::pair<std::size_t, std::size_t>{0, 480}));
  // Silence throughout gives back the whole take rather than an empty span, and the end is the
  // true length, though 20,000 is no multiple of 480.
  EXPECT_EQ(DubAudio::voicedSpan(std::vector<float>(20000, 0.0f)), (std::pair<std::size_t, std::size_t>{0, 20000}));
}

}  // namespace
}  // namespace brevanto
