/*
 * Rewrites small generated movies in place through replaceCamera and replaceAudio, then inspects
 * them with ffprobe and ffmpeg. Both calls return a failure sentence, or nothing once the file has
 * been replaced, so success is asserted as false. Where a rewrite has to fail, the tests look at
 * the sentence, the original's bytes or the temporary file beside it. The file tests make their
 * own media in the fixture's scratch folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "compactor/ProjectCompactor.h"
#include "foundation/Files.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Range = ProjectCompactor::Range;
using testing::ScratchTest;

// A missing file reads as an empty string, which differs from the bytes of any generated movie.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A camera file of `seconds` at 10 frames a second, 160x96, with a moving test
// pattern and a sound track, as H.264 in MOV.
fs::path makeCamera(const fs::path& file, double seconds) {
  // Both lavfi sources run on without end, so -t alone sets the length.
  testing::ffmpeg({"-f",        "lavfi",
                   "-i",        "testsrc2=size=160x96:rate=10",
                   "-f",        "lavfi",
                   "-i",        "sine=frequency=300:sample_rate=48000",
                   "-t",        std::to_string(seconds),
                   "-c:v",      "libx264",
                   "-preset",   "ultrafast",
                   "-pix_fmt",  "yuv420p",
                   "-c:a",      "aac",
                   "-shortest", file.string()});
  return file;
}

// Times in seconds of the decoded frames of the first video stream. A held frame appears once,
// with a gap up to the next time, so the list shows directly which stretches became stills.
std::vector<double> frameTimes(const fs::path& file) {
  const auto j = testing::ffprobe(file, {"-select_streams", "v:0", "-show_entries", "frame=pts_time"});
  std::vector<double> out;
  for (const auto& f : j.at("frames")) out.push_back(std::stod(f.at("pts_time").get<std::string>()));
  return out;
}

// The container's length covers the time the last frame is held, which the frame times alone don't
// show.
double durationOf(const fs::path& file) {
  const auto j = testing::ffprobe(file, {"-show_entries", "format=duration"});
  return std::stod(j.at("format").at("duration").get<std::string>());
}

// The decoded sound as 32-bit samples, hashed by ffmpeg.
std::string soundMd5(const fs::path& file) {
  // Decoding to one sample format first makes the hash independent of codec and sample width, so
  // PCM and its lossless form compare equal.
  const auto run = testing::runCommand(
      {"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-c:a", "pcm_s32le", "-f", "md5", "-"});
  return run.out;
}

class CompactJobTest : public ScratchTest {};

// At 10 frames a second the ranges [0, 1.2] and [3, 4] keep 13 and 11 frames. The first frame
// after each range is stored too and held, which makes 26 in all.
TEST_F(CompactJobTest, KeptStretchesMoveAndCutStretchesHoldOneFrame) {
  const fs::path camera = makeCamera(dir / "camera.mov", 6);
  const std::vector<Range> keep{{0, 1.2}, {3, 4}};
  bool verified = false;
  // The check callback both records that it was called and agrees to the replacement.
  const auto failure = ProjectCompactor::replaceCamera(camera, keep, [&] { return verified = true; }, {});
  ASSERT_FALSE(failure) << *failure;
  EXPECT_TRUE(verified);
  EXPECT_FALSE(fs::exists(ProjectCompactor::temporaryFile(camera)));

  std::vector<double> expected;
  for (int i = 0; i <= 12; ++i) expected.push_back(i / 10.0);  // every frame of [0, 1.2], 1.2 included
  expected.push_back(1.3);                                     // held until 3.0
  for (int i = 30; i <= 40; ++i) expected.push_back(i / 10.0);
  expected.push_back(4.1);  // held to the end
  const auto times = frameTimes(camera);
  ASSERT_EQ(times.size(), expected.size());
  // Two milliseconds is a fiftieth of the frame spacing, so a neighbouring frame can't pass for
  // the expected one.
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 0.002) << i;
  // The last frame sits at 4.1, yet the file has to stay as long as it was or it would no longer
  // line up with the rest of the take.
  EXPECT_NEAR(durationOf(camera), 6, 0.15);

  const auto streams = testing::ffprobe(camera, {"-show_streams"}).at("streams");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].at("codec_name"), "hevc");
  EXPECT_EQ(streams[0].at("codec_tag_string"), "hvc1");
  EXPECT_EQ(streams[0].at("color_primaries"), "bt709");
  EXPECT_EQ(streams[1].at("codec_name"), "aac");  // copied as it was
}

TEST_F(CompactJobTest, ALongCutStretchIsSkippedAndTheNextKeptOneStillMatches) {
  const fs::path camera = dir / "camera.mov";
  // A key frame at least every 10 frames lets decoding start close to 9.0 instead of running
  // through the eight cut seconds.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "12", "-c:v", "libx264", "-preset",
                   "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", camera.string()});
  // The camera file is replaced in place, so the comparison below needs its own copy of the
  // source.
  fs::copy_file(camera, dir / "original.mov");
  // An empty function is accepted for the check: the rewrite then goes ahead without asking.
  ASSERT_FALSE(ProjectCompactor::replaceCamera(camera, {{0, 1}, {9, 10}}, {}, {}));
  const auto times = frameTimes(camera);
  ASSERT_EQ(times.size(), 11u + 1 + 11 + 1);
  EXPECT_NEAR(times[11], 1.1, 0.002);
  EXPECT_NEAR(times[12], 9.0, 0.002);
  // Both files are trimmed to 9 up to 10.05, the 11 frames from 9.0 to 10.0, and shifted to start
  // at zero so that psnr pairs equal moments. A kept stretch placed a frame off would pair
  // different pictures and lower the score.
  const auto run = testing::runCommand(
      {"ffmpeg", "-v", "info", "-nostats", "-i", (dir / "original.mov").string(), "-i", camera.string(), "-lavfi",
       "[0:v]trim=9:10.05,setpts=PTS-STARTPTS[a];[1:v]trim=9:10.05,setpts=PTS-STARTPTS[b];[a][b]psnr", "-f", "null",
       "-"});
  // psnr logs its result on the error stream at info level; the number follows the eight
  // characters of the label.
  const auto at = run.err.find("average:");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_GE(std::stod(run.err.substr(at + 8)), 35);
}

// The turn is stored as side data beside unrotated pictures, so a re-encode has to carry it over
// or the camera would show on its side.
TEST_F(CompactJobTest, ATurnedCameraStaysTurned) {
  const fs::path upright = makeCamera(dir / "upright.mov", 2);
  const fs::path camera = dir / "camera.mov";
  testing::ffmpeg({"-i", upright.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", camera.string()});
  ASSERT_FALSE(ProjectCompactor::replaceCamera(camera, {{0, 2}}, {}, {}));
  const auto streams = testing::ffprobe(camera, {"-show_streams"}).at("streams");
  ASSERT_TRUE(streams.at(0).contains("side_data_list"));
  EXPECT_EQ(streams.at(0).at("side_data_list").at(0).at("rotation"), 90);
}

TEST_F(CompactJobTest, AnUnusedAngleHoldsItsFirstFrameThroughout) {
  const fs::path camera = makeCamera(dir / "camera-2.mov", 4);
  // No ranges to keep means a still for the whole length: one frame at zero, in a file that still
  // lasts four seconds.
  ASSERT_FALSE(ProjectCompactor::replaceCamera(camera, {}, {}, {}));
  EXPECT_EQ(frameTimes(camera), std::vector<double>{0.0});
  EXPECT_NEAR(durationOf(camera), 4, 0.15);
}

TEST_F(CompactJobTest, EveryFailureLeavesTheOriginalByteForByte) {
  // setUp shapes the options to provoke one failure and verifies is the check callback's answer.
  // Sentences are compared by their start, because two of them go on with details.
  struct Case {
    const char* name;
    std::function<void(ProjectCompactor::JobOptions&)> setUp;
    bool verifies;
    std::string textStart;
  };
  const std::vector<Case> cases{
      {"an edit now needs more picture", [](auto&) {}, false,
       "An edit changed while it ran and now uses footage that would have become a still. [ProjectCompactor 3]"},
      {"a byte of the new file changed",
       [](auto& o) {
         // Runs on the finished temporary file before it is checked. XOR with a non-zero value
         // changes whatever byte is there, so the damage can't be a no-op.
         o.afterWrite = [](const fs::path& written) {
           const int fd = ::open(written.c_str(), O_RDWR);
           const auto size = fs::file_size(written);
           char byte = 0;
           ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(size / 2)), 1);
           byte = static_cast<char>(byte ^ 0x5a);
           ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(size / 2)), 1);
           ::close(fd);
         };
       },
       true, "The new file did not check out against the original: "},
      {"the device is full", [](auto& o) { o.writeLimit = 20'000; }, true, "Could not write the new file: "},
      {"stopped",
       [](auto& o) {
         static std::stop_source stop;
         // Requested before the job begins, so the result doesn't depend on timing.
         stop.request_stop();
         o.stop = stop.get_token();
       },
       true, "The rewrite was stopped. [ProjectCompactor 5]"},
  };
  // All cases share this camera, which works only while each of them leaves it intact; a case that
  // succeeded would spoil those after it.
  const fs::path camera = makeCamera(dir / "camera.mov", 3);
  const std::string original = bytesOf(camera);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectCompactor::JobOptions options;
    c.setUp(options);
    const auto failure = ProjectCompactor::replaceCamera(
        camera, {{0, 1}}, [&] { return c.verifies; }, options);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind(c.textStart, 0), 0u) << *failure;
    // Comparing inside EXPECT_TRUE keeps the movie's bytes out of the failure message.
    EXPECT_TRUE(bytesOf(camera) == original);
    EXPECT_FALSE(fs::exists(ProjectCompactor::temporaryFile(camera)));
  }
}

// Sound alone under a camera's name and pictures alone under a microphone's give the same
// sentence, so the track is looked for in the file and not assumed from its name.
TEST_F(CompactJobTest, AFileWithoutTheTrackIsLeftAsItWas) {
  const auto sound = testing::makeTone(dir / "camera.mov", 1, 48000, 1, "pcm_s16le");
  const auto failure = ProjectCompactor::replaceCamera(sound, {}, {}, {});
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "The file has no track to rewrite. [ProjectCompactor 2]");
  const auto silent = testing::makeSilentVideo(dir / "mic.mov");
  const std::string before = bytesOf(silent);
  EXPECT_EQ(ProjectCompactor::replaceAudio(silent, {}), "The file has no track to rewrite. [ProjectCompactor 2]");
  EXPECT_TRUE(bytesOf(silent) == before);
}

TEST_F(CompactJobTest, ALeftoverTemporaryFileIsReplaced) {
  const fs::path camera = makeCamera(dir / "camera.mov", 2);
  // The unnamed stream closes at the end of the statement, so the leftover is on disk before the
  // rewrite starts.
  std::ofstream(ProjectCompactor::temporaryFile(camera)) << "left by an interrupted run";
  ASSERT_FALSE(ProjectCompactor::replaceCamera(camera, {{0, 2}}, {}, {}));
  // The name is spelled out here to pin it: the original's stem, then .compacting, then its
  // extension, in the same folder.
  EXPECT_FALSE(fs::exists(dir / "camera.compacting.mov"));
}

TEST_F(CompactJobTest, RawSoundBecomesLosslessSampleForSample) {
  struct Case {
    const char* codec;
    int bits;
  };
  // ALAC has no 8-bit form, so pcm_u8 is widened to 16 bits; the other two keep their width.
  for (const auto& c : std::vector<Case>{{"pcm_s16le", 16}, {"pcm_s24le", 24}, {"pcm_u8", 16}}) {
    SCOPED_TRACE(c.codec);
    const auto mic = testing::makeTone(dir / (std::string(c.codec) + ".mov"), 2.5, 48000, 2, c.codec);
    const std::string before = soundMd5(mic);
    ASSERT_FALSE(ProjectCompactor::replaceAudio(mic, {}));
    const auto stream = testing::ffprobe(mic, {"-show_streams"}).at("streams").at(0);
    EXPECT_EQ(stream.at("codec_name"), "alac");
    EXPECT_EQ(stream.at("bits_per_raw_sample"), std::to_string(c.bits));
    EXPECT_EQ(soundMd5(mic), before);
    EXPECT_NEAR(durationOf(mic), 2.5, 0.15);
  }
}

TEST(CompactErrors, Sentences) {
  // Lengths show at least one decimal and more where needed: 12 becomes 12.0, while 12.25 stays
  // whole.
  EXPECT_STREQ(ProjectCompactor::CompactError::lengthChanged(12, 12.25).what(),
               "The new file's length changed (12.0 s \u2192 12.25 s).");
  EXPECT_STREQ(ProjectCompactor::CompactError::lengthChanged(0.1, 60).what(),
               "The new file's length changed (0.1 s \u2192 60.0 s).");
  // A lower rate factor spends more bits on the picture, so the values rise from best quality to
  // smallest file.
  EXPECT_EQ(ProjectCompactor::crf(CameraFiles::bestQuality), 20);
  EXPECT_EQ(ProjectCompactor::crf(CameraFiles::balanced), 23);
  EXPECT_EQ(ProjectCompactor::crf(CameraFiles::smallest), 28);
}

}  // namespace
}  // namespace brevanto
