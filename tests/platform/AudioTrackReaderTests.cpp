/*
 * Reads small media files, made in a scratch folder, through AudioTrackReader and checks what
 * comes out: the number of samples, their level, and the sentence of the AudioError when a file is
 * refused. A reader is constructed on a path, started with a format, then asked for buffers with
 * next until it returns false; each of the three steps can throw. readAll runs that whole path and
 * gathers the first channel as floats, and rms measures the level over a stretch of them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/Files.h"
#include "platform/audio/AudioTrackReader.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Type = AudioFormat::SampleType;

struct Decoded {
  std::vector<float> samples;  // the first channel
  int buffers = 0;
};

Decoded readAll(const fs::path& media, const AudioFormat& format,
                AudioTrackReader::Placement placement = AudioTrackReader::Placement::asDecoded) {
  AudioTrackReader reader(media);
  // nullopt names no track, so the first is taken, and a lowest rate of 1 Hz turns no file away
  // for its rate.
  reader.start(format, std::nullopt, 1, placement);
  Decoded out;
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;
  while (reader.next(bytes, frames)) {
    EXPECT_EQ(bytes.size(), frames * format.bytesPerFrame());
    ++out.buffers;
    for (std::size_t i = 0; i < frames; ++i) {
      // A frame holds one sample per channel with the first channel's in front, so reading at the
      // frame's start picks that channel.
      const std::uint8_t* at = bytes.data() + i * format.bytesPerFrame();
      if (format.sampleType == Type::int16) {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        // Scaled to the range of float samples, 16384 giving 0.5, so both sample types meet the
        // same expectations.
        out.samples.push_back(static_cast<float>(v) / 32768.0f);
      } else {
        float v;
        std::memcpy(&v, at, 4);
        out.samples.push_back(v);
      }
    }
  }
  EXPECT_FALSE(reader.next(bytes, frames));  // stays at the end
  return out;
}

// The range is half open. It must not be empty, which would divide zero by zero, nor run past the
// samples, so callers assert the count first. A sine of amplitude 0.5 gives 0.5 / √2, about 0.354.
double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(AudioTrackReader, ConvertsTheFirstAudioTrackToTheAskedFormat) {
  ScratchFolder folder;
  struct Case {
    std::string name;
    int rate;
    int channels;
    std::string codec;
    bool exactLength;  // lossy codecs may differ by a few samples at the ends
  } cases[] = {
      {"a.wav", 44100, 2, "pcm_s16le", true},
      {"b.wav", 16000, 1, "pcm_s16le", true},
      {"c.mov", 48000, 2, "aac", false},
      {"d.mkv", 22050, 1, "flac", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto media = testing::makeTone(folder / c.name, 2.0, c.rate, c.channels, c.codec);
    for (auto type : {Type::int16, Type::float32}) {
      // Two seconds at the asked 16000 Hz are 32000 frames whatever the file's own rate: 88200
      // frames at 44100 Hz and 44100 at 22050 Hz both end there.
      const auto decoded = readAll(media, AudioFormat{16000, 1, type, true});
      if (c.exactLength)
        EXPECT_EQ(decoded.samples.size(), 32000u);
      else
        EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 32000, 400);
      ASSERT_GT(decoded.samples.size(), 16000u);
      // A sine of amplitude 0.5 in every channel, mixed down to one.
      EXPECT_NEAR(rms(decoded.samples, 4000, 12000), 0.5 / std::sqrt(2.0), 0.02);
    }
  }
}

TEST(AudioTrackReader, TakesTheFirstOfSeveralAudioTracksAfterAVideoTrack) {
  ScratchFolder folder;
  const auto media = folder / "two.mkv";
  // The streams are mapped as video, tone, silence. FFmpeg's sine source has amplitude 1/8, so the
  // tone's level is about 0.088, and the limit of 0.05 below tells it from the silent track's 0.
  testing::ffmpeg({"-f",          "lavfi", "-i",   "testsrc=size=64x48:rate=10",
                   "-f",          "lavfi", "-i",   "sine=frequency=440:sample_rate=16000",
                   "-f",          "lavfi", "-i",   "anullsrc=r=16000:cl=mono",
                   "-map",        "0:v",   "-map", "1:a",
                   "-map",        "2:a",   "-t",   "1",
                   "-c:v",        "mpeg4", "-c:a", "pcm_s16le",
                   media.string()});
  AudioTrackReader reader(media);
  EXPECT_EQ(reader.audioTrackCount(), 2);
  const auto decoded = readAll(media, AudioFormat{});
  ASSERT_GE(decoded.samples.size(), 15000u);
  EXPECT_GT(rms(decoded.samples, 1000, 15000), 0.05);  // the tone, not the silence
}

TEST(AudioTrackReader, APathIsAlwaysAFileNeverAProtocol) {
  ScratchFolder folder;
  testing::makeTone(folder / "concat:tone.wav", 0.5, 16000, 1);
  const fs::path before = fs::current_path();
  // The name has to be relative, as a path with a folder in front would not begin with the
  // protocol's prefix. The working folder belongs to the whole process and is put back at the end;
  // an AudioError is caught so that it cannot skip that step.
  fs::current_path(folder.path());
  try {
    AudioTrackReader reader("concat:tone.wav");  // FFmpeg would read "tone.wav" through its concat protocol
    EXPECT_EQ(reader.audioTrackCount(), 1);
    EXPECT_EQ(readAll("concat:tone.wav", AudioFormat{}).samples.size(), 8000u);
  } catch (const AudioError& e) {
    ADD_FAILURE() << e.what();
  }
  fs::current_path(before);
}

TEST(AudioTrackReader, AVideoWithoutSoundHasNoAudioTrack) {
  ScratchFolder folder;
  const auto media = testing::makeSilentVideo(folder / "video.mp4");
  AudioTrackReader reader(media);
  EXPECT_EQ(reader.audioTrackCount(), 0);
  EXPECT_THROW(reader.start(AudioFormat{}), AudioError);
}

TEST(AudioTrackReader, FilesThatAreNotMediaFailWithASentenceNamingThem) {
  ScratchFolder folder;
  writeFileAtomically(folder / "notes.mov", std::string(5000, 'x'));
  // One file exists without being media, the other does not exist; both must fail in the
  // constructor and name the full path.
  for (const auto& file : {folder / "notes.mov", folder / "missing.mov"}) {
    try {
      AudioTrackReader reader(file);
      ADD_FAILURE() << file << " was opened";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
}

// A track that declares a rate far below speech would turn a few kilobytes into
// hours of converted audio: the reader refuses it when asked for speech.
TEST(AudioTrackReader, RatesBelowTheAskedLowestAreRefused) {
  ScratchFolder folder;
  struct Case {
    std::uint32_t rate;
    bool refused;
  };
  // 7999 and 8000 pin the limit: the lowest rate itself is still accepted.
  for (const auto& c : {Case{1, true}, Case{4000, true}, Case{7999, true}, Case{8000, false}, Case{44100, false}}) {
    SCOPED_TRACE(c.rate);
    const auto wave = testing::makeWave(folder / ("rate-" + std::to_string(c.rate) + ".wav"), c.rate, 200);
    AudioTrackReader reader(wave);
    try {
      reader.start(AudioFormat{}, std::nullopt, AudioTrackReader::lowestSpeechSampleRate);
      EXPECT_FALSE(c.refused) << "started";
    } catch (const AudioError& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_EQ(std::string(e.what()), "The audio of " + wave.string() + " has a sample rate of " +
                                           std::to_string(c.rate) + " Hz, below the 8000 Hz that speech needs.");
    }
  }
  // Without a lowest rate the reader takes what it is given.
  AudioTrackReader any(folder / "rate-1.wav");
  EXPECT_NO_THROW(any.start(AudioFormat{}));
}

// A FIFO or a device where a recording is expected is refused at once.
TEST(AudioTrackReader, SpecialFilesAreRefusedWithoutWaiting) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
  for (const fs::path& file : {folder / "fifo.wav", fs::path("/dev/zero")}) {
    SCOPED_TRACE(file.string());
    // Opening a FIFO for reading normally blocks until a writer comes, so each attempt runs in a
    // child that can time out instead of hanging the tests. Its status tells the outcome: 0 for
    // refused with the right sentence, 1 for opened, 2 for another error.
    const auto run = testing::runInChild([&] {
      try {
        AudioTrackReader reader(file);
        return 1;
      } catch (const AudioError& e) {
        return std::string(e.what()).find("it is not a regular file") != std::string::npos ? 0 : 2;
      }
    });
    EXPECT_FALSE(run.timedOut) << "opening waited";
    EXPECT_EQ(run.status, 0);
  }
}

// On the track's clock a sample's place in what is read is its time in the take:
// silence before a late start and in a gap, and a clock too far off to count from
// zero joined as it comes.
TEST(AudioTrackReader, OnTheTrackClockSoundLiesWhereThePlayerPlaysIt) {
  ScratchFolder folder;
  const std::string second = "sine=frequency=440:sample_rate=16000:duration=1";
  const auto late = [&](const std::string& name, double start) {
    // -itsoffset moves the timestamps, not the samples, so the one second of sound begins at
    // `start`. volume=4 lifts the sine source's 1/8 to the amplitude of 0.5 expected below.
    testing::ffmpeg({"-itsoffset", std::to_string(start), "-f", "lavfi", "-i", second, "-af", "volume=4", "-ar",
                     "48000", "-c:a", "alac", (folder / name).string()});
    return folder / name;
  };
  // Sound stamped at 0.5 s or later is moved on by another 0.5 s, so one second of samples spans
  // 1.5 s with a hole in it. The comma is escaped because a bare one would end the filter.
  testing::ffmpeg({"-f", "lavfi", "-i", second, "-af", "volume=4,asetpts=PTS+gte(T\\,0.5)*0.5/TB", "-c:a", "flac",
                   (folder / "gap.mka").string()});
  struct Case {
    fs::path media;
    double seconds;                                   // what is read
    std::vector<std::pair<double, double>> silences;  // inside these stretches
    std::pair<double, double> sound;                  // and sound inside this one
  } cases[] = {
      {late("late.mov", 1.25), 2.25, {{0, 1.24}}, {1.26, 2.24}},
      {testing::makeTone(folder / "aac.mov", 1.0, 48000, 1, "aac"), 1.0, {}, {0.01, 0.99}},
      {folder / "gap.mka", 1.5, {{0.58, 1.07}}, {1.08, 1.49}},
      {late("far.mov", 5000), 1.0, {}, {0.01, 0.99}},
  };
  // late.mov is padded to 1.25 + 1 = 2.25 s, or 36000 samples, while far.mov stays at 1 s:
  // counting it from zero would take 5000 * 16000 = 80 million samples of silence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media.filename().string());
    const auto decoded =
        readAll(c.media, AudioFormat{16000, 1, Type::float32, true}, AudioTrackReader::Placement::onTrackClock);
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), c.seconds * 16000, 400);
    ASSERT_GE(decoded.samples.size(), static_cast<std::size_t>(c.sound.second * 16000));
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * 16000); };
    for (const auto& [from, to] : c.silences) EXPECT_EQ(rms(decoded.samples, at(from), at(to)), 0) << from;
    EXPECT_NEAR(rms(decoded.samples, at(c.sound.first), at(c.sound.second)), 0.5 / std::sqrt(2.0), 0.02);
  }
}

TEST(AudioTrackReader, ADamagedPacketFailsInsteadOfBeingSkipped) {
  ScratchFolder folder;
  const auto media = testing::makeTone(folder / "tone.mp3", 4.0, 44100, 1, "libmp3lame");
  std::string bytes = readFile(media);
  // Multiplying by 7 and adding 13, modulo 256, changes every byte: 0 becomes 13, 255 becomes 6,
  // and no value maps to itself. Starting halfway leaves good packets in front, which `before`
  // counts below.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) * 7 + 13);
  writeFileAtomically(media, bytes);

  AudioTrackReader reader(media);
  reader.start(AudioFormat{});
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  std::size_t before = 0;
  try {
    while (reader.next(samples, frames)) before += frames;
    ADD_FAILURE() << "the damage went unnoticed";
  } catch (const AudioError& e) {
    EXPECT_NE(std::string(e.what()).find("could not be decoded"), std::string::npos) << e.what();
  }
  EXPECT_GT(before, 0u);  // it failed part-way, not at the start
}

}  // namespace
}  // namespace brevanto
