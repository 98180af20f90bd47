// Mastering take files end to end: ffmpeg-made takes decoded, mastered and written
// as AAC .m4a beside them, then measured by ffmpeg's own ebur128 filter (an
// outside meter), probed for their channels and rate and decoded again to count
// their frames; a take without frames, one too short to measure, silence, and a
// file that is not audio.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/audio/PcmAudioFile.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "voice/SongMaster.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;

struct Loudness {
  double integrated = 0;
  double truePeak = 0;
};

// The summary of ffmpeg's ebur128 filter with true peaks: "I: … LUFS" and, under
// "True peak:", "Peak: … dBFS".
Loudness ebur128(const fs::path& file) {
  const testing::ProgramRun run = testing::runCommand(
      {"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af", "ebur128=peak=true", "-f", "null", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string summary = run.err.substr(run.err.rfind("Summary:"));
  std::smatch m;
  Loudness l;
  EXPECT_TRUE(std::regex_search(summary, m, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS)"))) << summary;
  l.integrated = m[1] == "-inf" ? -HUGE_VAL : std::stod(m[1]);
  EXPECT_TRUE(std::regex_search(summary, m, std::regex(R"(True peak:\s+Peak:\s+(-?[0-9.]+|-inf) dBFS)"))) << summary;
  l.truePeak = m[1] == "-inf" ? -HUGE_VAL : std::stod(m[1]);
  return l;
}

// The frames ffmpeg decodes from a file.
long long decodedFrames(const fs::path& file, const fs::path& scratch) {
  const fs::path wav = scratch / (file.stem().string() + "-decoded.wav");
  ffmpeg({"-i", file.string(), "-c:a", "pcm_f32le", wav.string()});
  return static_cast<long long>(PcmFileReader(wav).frameCount());
}

// A song-like take: two tones under a 2 Hz swell with a noise floor, at `volume` dB.
fs::path makeTake(const fs::path& file, double seconds, int channels, double volumeDB, int rate = 48000) {
  const std::string len = std::to_string(seconds);
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=" + std::to_string(rate) + ":duration=" + len, "-f",
          "lavfi", "-i", "sine=frequency=331:sample_rate=" + std::to_string(rate) + ":duration=" + len, "-f", "lavfi",
          "-i", "anoisesrc=color=pink:amplitude=0.05:sample_rate=" + std::to_string(rate) + ":duration=" + len,
          "-filter_complex",
          "[0][1][2]amix=inputs=3:normalize=0,tremolo=f=2:d=0.4,volume=" + std::to_string(volumeDB) +
              "dB,pan=" + (channels == 1 ? std::string("mono|c0=c0") : std::string("stereo|c0=c0|c1=0.8*c0")),
          "-ar", std::to_string(rate), file.string()});
  return file;
}

// The frames an MPEG-4 audio track holds by its own account (the edit list's
// length: the encoder's priming and its last frame's padding are not the song's).
long long trackFrames(const fs::path& file) {
  return testing::ffprobe(file, {"-show_entries", "stream=duration_ts"})["streams"][0]["duration_ts"].get<long long>();
}

TEST(SongMasterFile, TakesReachTheTargetUnderTheCeilingMeasuredByFfmpeg) {
  testing::ScratchFolder dir;
  struct Case {
    const char* name;
    int channels;
    double volumeDB;
    const char* extension;
    int rate;
  };
  // A quiet stereo flac, a loud one that must come down, a mono wav at 44.1 kHz.
  for (const Case& c :
       {Case{"quiet", 2, -24, "flac", 48000}, Case{"loud", 2, 6, "flac", 48000}, Case{"mono", 1, -12, "wav", 44100}}) {
    SCOPED_TRACE(c.name);
    const fs::path take =
        makeTake(dir / (std::string("take-a_") + c.name + "." + c.extension), 8, c.channels, c.volumeDB, c.rate);
    const fs::path out = dir / (std::string("take-a_") + c.name + "-mastered.m4a");
    const SongMaster::Report report = SongMaster::master(take, out);
    const Loudness measured = ebur128(out);
    // Either on the target with room under the ceiling, or on the ceiling below the
    // target; AAC moves peaks by a few tenths of a dB.
    EXPECT_NEAR(measured.integrated, -14, 0.7) << report.toJson().dump();
    EXPECT_LE(measured.truePeak, -0.5) << report.toJson().dump();
    EXPECT_NEAR(report.outputLUFS, -14, 0.1);
    EXPECT_LE(report.outputTruePeak, -1 + 1e-3);
    const testing::AudioProbe probe = testing::probeAudio(out);
    EXPECT_EQ(probe.codec, "aac");
    EXPECT_EQ(probe.channels, c.channels);
    EXPECT_EQ(probe.sampleRate, c.rate);
    const auto bitRate = testing::ffprobe(out, {"-show_streams"})["streams"][0]["bit_rate"].get<std::string>();
    EXPECT_NEAR(std::stod(bitRate), c.channels == 1 ? 128000 : 256000, 40000);
    EXPECT_EQ(trackFrames(out), decodedFrames(take, dir.path())) << "the mastered take keeps its length";
    // Nothing but the mastered file is left beside the take: no hidden temporary.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST(SongMasterFile, AnExistingMasteredFileIsReplacedWhole) {
  testing::ScratchFolder dir;
  const fs::path take = makeTake(dir / "take-b_1.flac", 2, 2, -20);
  const fs::path out = dir / "take-b_1-mastered.m4a";
  std::ofstream(out) << "an older mastering";
  SongMaster::master(take, out);
  EXPECT_EQ(testing::probeAudio(out).codec, "aac");
}

TEST(SongMasterFile, TakesWithoutFramesOrSoundAreNeverRaised) {
  testing::ScratchFolder dir;
  // No frames at all: the take can't be mastered, and nothing is written.
  const fs::path empty = testing::makeWave(dir / "take-a_empty.wav", 48000, 0);
  try {
    SongMaster::master(empty, dir / "take-a_empty-mastered.m4a");
    ADD_FAILURE() << "an empty take was mastered";
  } catch (const SongMaster::MasterError& e) {
    EXPECT_STREQ(e.what(), "The take couldn't be read for mastering.");
  }
  EXPECT_FALSE(fs::exists(dir / "take-a_empty-mastered.m4a"));

  // Silence stays silence: no loudness, so no gain at all.
  const fs::path silent = dir / "take-b_silent.wav";
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "3", silent.string()});
  const SongMaster::Report quiet = SongMaster::master(silent, dir / "take-b_silent-mastered.m4a");
  EXPECT_FALSE(std::isfinite(quiet.inputLUFS));
  EXPECT_FALSE(std::isfinite(quiet.outputLUFS));
  EXPECT_LT(quiet.outputTruePeak, -200);
  EXPECT_LT(ebur128(dir / "take-b_silent-mastered.m4a").truePeak, -100);

  // 0.2 s has no loudness: its level is never raised past where it started.
  const fs::path blip = makeTake(dir / "take-c_blip.wav", 0.2, 2, -30);
  const SongMaster::Report shortOne = SongMaster::master(blip, dir / "take-c_blip-mastered.m4a");
  EXPECT_FALSE(std::isfinite(shortOne.inputLUFS));
  EXPECT_LE(shortOne.outputTruePeak, shortOne.inputTruePeak + 0.5);
}

TEST(SongMasterFile, AFileThatIsNotAudioFailsAndLeavesNothing) {
  testing::ScratchFolder dir;
  std::ofstream(dir / "take-a_1.flac") << "not a flac file";
  EXPECT_THROW(SongMaster::master(dir / "take-a_1.flac", dir / "take-a_1-mastered.m4a"), Error);
  EXPECT_FALSE(fs::exists(dir / "take-a_1-mastered.m4a"));
  EXPECT_EQ(SongMaster::mediaSeconds(dir / "take-a_1.flac"), 0);
  EXPECT_NEAR(SongMaster::mediaSeconds(makeTake(dir / "take-b_1.flac", 2.5, 2, -20)), 2.5, 0.05);
}

TEST(SongMasterFile, AStopAskedForLeavesNoOutput) {
  testing::ScratchFolder dir;
  const fs::path take = makeTake(dir / "take-a_1.flac", 2, 2, -20);
  std::stop_source stop;
  stop.request_stop();
  try {
    SongMaster::master(take, dir / "take-a_1-mastered.m4a", stop.get_token());
    ADD_FAILURE() << "a stopped pass went on";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Mastering was stopped.");
  }
  EXPECT_FALSE(fs::exists(dir / "take-a_1-mastered.m4a"));
}

}  // namespace
}  // namespace brevanto
