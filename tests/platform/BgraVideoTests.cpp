// Frame-by-frame reading and writing of videos in packed BGRA, and the sound of one
// file put under the pictures of another, on small movies made with ffmpeg here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/video/BgraVideo.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

// 64 × 48 black frames at 25 a second with a white box at (16, 8, 16, 16).
std::filesystem::path boxVideo(const std::filesystem::path& file, int frames = 10) {
  // Key frames come at most 5 frames apart, and the frames between them may be predicted from
  // others, so reading and skipping both have to respect those dependencies. The box lies on even
  // coordinates, where its edges line up with the 4:2:0 colour samples.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25", "-vf",
                   "drawbox=x=16:y=8:w=16:h=16:color=white:t=fill", "-frames:v", std::to_string(frames), "-c:v",
                   "libx264", "-pix_fmt", "yuv420p", "-g", "5", file.string()});
  return file;
}

std::uint8_t green(const BgraFrame& f, int x, int y) {
  // Rows follow one another without padding, 4 bytes a pixel in the order B, G, R, A: pixel (24,
  // 16) of a frame 64 wide has its green at (16 * 64 + 24) * 4 + 1 = 4193. For black, white and
  // grey, green alone gives the brightness.
  return f.bytes[(static_cast<std::size_t>(y) * f.width + x) * 4 + 1];
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BgraVideoReader, ReadsEveryFrameInOrderWithItsTimeAndPixels) {
  ScratchFolder dir;
  BgraVideoReader reader(boxVideo(dir / "box.mp4"));
  EXPECT_EQ(reader.width(), 64);
  EXPECT_EQ(reader.height(), 48);
  EXPECT_DOUBLE_EQ(reader.frameRate(), 25);
  int n = 0;
  while (auto timed = reader.next()) {
    EXPECT_NEAR(timed->time.seconds(), n * 0.04, 1e-6);
    ASSERT_EQ(timed->frame.bytes.size(), 64u * 48 * 4);
    // (24, 16) is the middle of the box. Limits of 230 and 25 instead of 255 and 0 leave room for
    // lossy coding.
    EXPECT_GT(green(timed->frame, 24, 16), 230);  // inside the box
    EXPECT_LT(green(timed->frame, 4, 40), 25);    // outside
    EXPECT_EQ(timed->frame.bytes[3], 255);
    ++n;
  }
  EXPECT_EQ(n, 10);
  EXPECT_FALSE(reader.next());
}

TEST(BgraVideoReader, SkippedFramesLeaveTheRestAsReadInTurn) {
  ScratchFolder dir;
  const auto file = boxVideo(dir / "box.mp4", 7);
  BgraVideoReader every(file), some(file);
  std::vector<BgraVideoReader::Timed> all;
  while (auto timed = every.next()) all.push_back(std::move(*timed));
  ASSERT_EQ(all.size(), 7u);
  // Frame 1 after skipping one, 4 after two more, 6 after one more; nothing after the last.
  const std::pair<int, std::size_t> steps[] = {{1, 1}, {2, 4}, {1, 6}};
  // Key frames are due at 0 and 5, so frames 1, 4 and 6 may be predicted from frames that were
  // skipped, and skip must keep what they need. Comparing the times as well catches a skip that
  // passes the wrong number of frames.
  for (const auto& [skips, wanted] : steps) {
    for (int i = 0; i < skips; ++i) EXPECT_TRUE(some.skip());
    const auto timed = some.next();
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->time, all[wanted].time);
    EXPECT_EQ(timed->frame, all[wanted].frame);
  }
  EXPECT_FALSE(some.skip());
  EXPECT_FALSE(some.next());
}

// Rows asked for come out byte for byte as a whole frame's, frame after frame in
// one buffer, whichever their parity and whether or not the pictures are stored as
// 4:2:0 (BT.709 or untold); rows outside the picture are passed over.
TEST(BgraVideoReader, RowsAskedForAreAsTheWholeFrameGivesThem) {
  ScratchFolder dir;
  struct Case {
    const char* name;
    std::vector<std::string> storage;
  };
  const std::vector<Case> cases = {
      {"420.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
      {"420-709.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv"}},
      {"444.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}},
  };
  // -3 and 60 lie outside the 60 rows. In 4:2:0, rows 6 and 7 share a line of colour samples,
  // while 5 shares one with row 4, which is not asked for; 59 is the last row.
  const std::vector<int> rows = {-3, 0, 5, 6, 7, 30, 59, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=80x60:r=25", "-frames:v", "4"};
    args.insert(args.end(), c.storage.begin(), c.storage.end());
    args.push_back((dir / c.name).string());
    testing::ffmpeg(args);
    BgraVideoReader whole(dir / c.name), some(dir / c.name);
    int frames = 0;
    BgraVideoReader::Timed part;
    while (auto full = whole.next()) {
      ASSERT_TRUE(some.next(rows, part));
      EXPECT_EQ(part.time, full->time);
      ASSERT_EQ(part.frame.bytes.size(), full->frame.bytes.size());
      // Only rows that were asked for are compared; what the others hold is left open. Row 59
      // begins at byte 59 * 80 * 4 = 18880 of 19200.
      for (const int y : {0, 5, 6, 7, 30, 59}) {
        const auto from = static_cast<std::ptrdiff_t>(y) * 80 * 4;
        EXPECT_TRUE(std::equal(full->frame.bytes.begin() + from, full->frame.bytes.begin() + from + 80 * 4,
                               part.frame.bytes.begin() + from))
            << "row " << y;
      }
      ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_FALSE(some.next(rows, part));
  }
}

TEST(BgraVideoReader, TurnedRecordingsAreRefusedOrTurnedUpright) {
  ScratchFolder dir;
  boxVideo(dir / "box.mp4", 3);
  // Stream copy leaves the coded pictures at 64 × 48 and only records the turn in the file, so the
  // reader has to act on that record.
  testing::ffmpeg(
      {"-i", (dir / "box.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", (dir / "turned.mp4").string()});
  try {
    BgraVideoReader refused(dir / "turned.mp4");
    FAIL() << "a turned recording was opened";
  } catch (const VideoFileError& e) {
    EXPECT_EQ(e.which(), VideoFileError::Case::rotated);
    EXPECT_STREQ(e.what(), "The video is rotated; face refine needs an upright video.");
  }
  // A quarter turn makes width and height change places, and the frames must agree with the size
  // the reader reports.
  BgraVideoReader upright(dir / "turned.mp4", {.turned = BgraVideoReader::Turned::upright});
  EXPECT_EQ(upright.width(), 48);
  EXPECT_EQ(upright.height(), 64);
  const auto first = upright.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame.width, 48);
  EXPECT_EQ(first->frame.height, 64);
}

TEST(BgraVideoReader, RefusesMissingPicturesAndOversizedFramesBeforeDecoding) {
  ScratchFolder dir;
  const auto tone = testing::makeTone(dir / "tone.m4a", 0.5, 48000, 1, "aac");
  try {
    BgraVideoReader none(tone);
    FAIL();
  } catch (const VideoFileError& e) {
    EXPECT_EQ(e.which(), VideoFileError::Case::noVideo);
    EXPECT_STREQ(e.what(), "tone.m4a has no video track.");
  }
  boxVideo(dir / "box.mp4", 2);
  // The side of 64 is over the limit of 32, and the constructor itself throws, before any frame is
  // asked for.
  EXPECT_THROW(BgraVideoReader(dir / "box.mp4", {.largestSide = 32}), MediaError);
}

TEST(BgraVideoWriter, BitRateFollowsSizeAndRateWithAFloor) {
  struct Case {
    int w, h;
    double fps;
    // The expected values come to 0.4 bits per pixel and frame: 1920 * 1080 * 30 * 0.4 =
    // 24,883,200. 512 × 512 at 30 would give 3,145,728 and is raised to the floor of 6,000,000.
    // The rate of 1e300 needs the cap, since a product that large does not fit a 64-bit integer.
    std::int64_t bits;
  } cases[] = {{512, 512, 30, 6'000'000},
               {1920, 1080, 30, 24'883'200},
               {1280, 720, 25, 9'216'000},
               {1, 1, 30, 6'000'000},
               {5000, 5000, 1e300, std::numeric_limits<std::int64_t>::max() / 2}};
  for (const Case& c : cases) EXPECT_EQ(BgraVideoWriter::bitRate(c.w, c.h, c.fps), c.bits) << c.w << "x" << c.h;
  EXPECT_DOUBLE_EQ(usableFrameRate(0), 30);
  EXPECT_DOUBLE_EQ(usableFrameRate(241), 30);
  EXPECT_DOUBLE_EQ(usableFrameRate(std::nan("")), 30);
  EXPECT_DOUBLE_EQ(usableFrameRate(16), 16);
}

TEST(BgraVideoWriter, WritesHighProfileBt709AtTheTimesGiven) {
  ScratchFolder dir;
  {
    BgraVideoWriter writer(dir / "out.mp4", 64, 48, 16, 16);
    BgraFrame frame{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 200)};
    // Times are fractions of a second: frame i is due at i / 16 s, which agrees with the rate
    // given to the constructor.
    for (int i = 0; i < 12; ++i) writer.append(frame, {i, 16});
    writer.finish();
    EXPECT_EQ(writer.framesWritten(), 12);
  }
  // The file is probed once the writer has finished and gone out of scope. With -count_frames
  // ffprobe decodes the stream to count its frames, so each one must be readable.
  const auto probe = testing::ffprobe(dir / "out.mp4", {"-show_streams", "-count_frames"});
  const auto& s = probe["streams"][0];
  EXPECT_EQ(s["codec_name"], "h264");
  EXPECT_EQ(s["profile"], "High");
  EXPECT_EQ(s["color_primaries"], "bt709");
  EXPECT_EQ(s["color_transfer"], "bt709");
  EXPECT_EQ(s["color_space"], "bt709");
  EXPECT_EQ(s["width"], 64);
  EXPECT_EQ(s["height"], 48);
  EXPECT_EQ(s["nb_read_frames"], "12");
  EXPECT_EQ(s["r_frame_rate"], "16/1");
  // The grey comes back grey.
  BgraVideoReader reader(dir / "out.mp4");
  const auto first = reader.next();
  ASSERT_TRUE(first);
  // In limited range a grey of 200 is stored as luma 16 + 200 * 219 / 255, about 188, so a mix-up
  // of ranges between writer and reader would fall outside the tolerance of 3.
  EXPECT_NEAR(green(first->frame, 10, 10), 200, 3);
}

TEST(BgraVideoWriter, OddSidesRepeatTheEdgeAndSmallerFramesArePaddedBlack) {
  ScratchFolder dir;
  {
    // Both sides are rounded up to even, 33 × 17 becoming 34 × 18, as 4:2:0 pictures need. The
    // white frame covers only 16 columns, so x = 4 below lies in the picture and x = 28 in the
    // black padding.
    BgraVideoWriter writer(dir / "odd.mp4", 33, 17, 30);
    BgraFrame small{16, 17, std::vector<std::uint8_t>(16 * 17 * 4, 255)};
    writer.append(small, {0, 90000});
    writer.finish();
  }
  BgraVideoReader reader(dir / "odd.mp4");
  EXPECT_EQ(reader.width(), 34);
  EXPECT_EQ(reader.height(), 18);
  const auto f = reader.next();
  ASSERT_TRUE(f);
  EXPECT_GT(green(f->frame, 4, 4), 230);
  EXPECT_LT(green(f->frame, 28, 4), 25);
}

TEST(BgraVideoWriter, ACancelOrAnUnfinishedWriterLeavesNoFile) {
  ScratchFolder dir;
  // The writer is given this flag's address, so the flag is declared outside the writer's scope
  // and outlives it.
  std::atomic<bool> cancelled = false;
  BgraFrame frame{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 90)};
  {
    BgraVideoWriter writer(dir / "cancelled.mp4", 32, 32, 30, 30, &cancelled);
    writer.append(frame, {0, 30});
    writer.append(frame, {1, 30});
    cancelled = true;
    // The flag takes effect at the next append, which throws; the file is looked for only after
    // the writer is destroyed.
    EXPECT_THROW(writer.append(frame, {2, 30}), FramePassCancelled);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.mp4"));
  {
    BgraVideoWriter writer(dir / "dropped.mp4", 32, 32, 30);
    writer.append(frame, {0, 90000});
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "dropped.mp4"));
}

TEST(AddSourceAudio, CopiesSoundCutAtThePicturesEndAndPcmBecomesAac) {
  ScratchFolder dir;
  boxVideo(dir / "pictures.mp4", 25);  // one second
  struct Case {
    const char* name;
    const char* codec;
    bool reencoded;
  } cases[] = {{"aac.mov", "aac", false}, {"pcm.mov", "pcm_s16le", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:r=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-c:a", c.codec,
                     (dir / c.name).string()});
    const auto out = dir / (std::string(c.name) + "-out.mp4");
    // True means the sound was encoded anew: AAC is copied as it is, PCM is turned into AAC.
    EXPECT_EQ(addSourceAudio(dir / "pictures.mp4", dir / c.name, out), c.reencoded);
    const auto probe = testing::ffprobe(out, {"-show_streams", "-show_format"});
    ASSERT_EQ(probe["streams"].size(), 2u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
    // The source runs 3 s and the pictures 25 / 25 = 1 s, so the result has to end with the
    // pictures. ffprobe gives the duration as text, hence stod.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 0.1);
  }
  // Nothing hidden stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST(AddSourceAudio, WithoutSoundGivesACopyAndAFailureKeepsTheEarlierResult) {
  ScratchFolder dir;
  boxVideo(dir / "pictures.mp4", 5);
  const auto out = dir / "out.mp4";
  // The pictures are passed as their own sound source, which has no sound: the result is false and
  // a plain copy.
  EXPECT_FALSE(addSourceAudio(dir / "pictures.mp4", dir / "pictures.mp4", out));
  EXPECT_EQ(bytesOf(out), bytesOf(dir / "pictures.mp4"));
  const auto tone = testing::makeTone(dir / "tone.m4a", 0.5, 48000, 1, "aac");
  // With a sound-only file in place of the pictures the call throws, and `out` must still hold the
  // copy made by the first call.
  EXPECT_THROW(addSourceAudio(tone, dir / "pictures.mp4", out), VideoFileError);
  EXPECT_EQ(bytesOf(out), bytesOf(dir / "pictures.mp4"));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Every picture survives the sound's remux, B-frames and edit lists included.
TEST(AddSourceAudio, KeepsEveryPictureOfTheNewVideo) {
  ScratchFolder dir;
  {
    BgraVideoWriter writer(dir / "pictures.mp4", 160, 120, 25, 12800);
    // At 12800 ticks a second, 512 ticks are 1 / 25 s. The greys rise by 9 up to 24 * 9 = 216,
    // which still fits a byte, so no two frames are alike.
    for (int i = 0; i < 25; ++i) {
      BgraFrame frame{160, 120, std::vector<std::uint8_t>(160 * 120 * 4, static_cast<std::uint8_t>(i * 9))};
      writer.append(frame, {i * 512, 12800});
    }
    writer.finish();
  }
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-t", "1", "-c:a", "aac",
                   (dir / "tone.m4a").string()});
  addSourceAudio(dir / "pictures.mp4", dir / "tone.m4a", dir / "out.mp4");
  // Counting in both files tells a frame lost in writing from one lost when the sound was added.
  for (const char* name : {"pictures.mp4", "out.mp4"}) {
    const auto probe = testing::ffprobe(dir / name, {"-show_streams", "-count_frames", "-select_streams", "v"});
    EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "25") << name;
  }
}

}  // namespace
}  // namespace brevanto
