/*
 * Runs track writers into a scratch folder and reads the finished files back with ffprobe,
 * covering codecs, timing, refused and dropped samples, and writes that fail. Samples are appended
 * on the fixture's serial queue through `onQueue`, which blocks until the appending is over; the
 * test thread then calls `finish` with the take time at which the track ends, and waits for its
 * result before it probes the file. That result has three outcomes here: true for a finished file,
 * false where no file was made, and an exception where writing failed. The settings tests need no
 * file and compare computed settings alone.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>

#include "capture/QtTestSupport.h"
#include "capture/tracks/TrackTestSupport.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace testing;
using Json = nlohmann::json;

constexpr CaptureAudioFormat kStereo48k{48'000, 2, CaptureSampleType::float32};

// The queue belongs to the fixture, so it outlives the writers that the test bodies make on it.
// Both write helpers append with `appendPatiently`, which retries while the writer's queue is
// full, so a slow encoder does not cost them samples.
class TrackWriterTest : public ScratchTest {
 protected:
  SerialQueue queue{"test-track"};

  // Writes `count` frames at `fps` from take time `start`, all of them, and finishes at the
  // end of the last frame.
  bool writeFrames(TrackWriter& writer, int width, int height, int fps, int count, double start = 0) {
    const bool all = onQueue(queue, [&] {
      for (int k = 0; k < count; ++k) {
        const auto picture = movingPicture(width, height, k);
        if (!appendPatiently(writer, [&] { return writer.append(picture, seconds(start + double(k) / fps)); }))
          return false;
      }
      return true;
    });
    // Finishes only if every frame was taken. The end is one frame length after the last frame's
    // time: 30 frames at 30 fps from 1.5 s end at 2.5 s.
    return all && writer.finish(seconds(start + double(count) / fps)).result();
  }

  // `seconds` of 10 ms buffers of `format`, from take time `start`.
  bool writeTone(TrackWriter& writer, const CaptureAudioFormat& format, double length, double start = 0) {
    // Leaves the writer unfinished, so a caller can append a second stretch in another format or
    // pick an end later than the sound.
    return onQueue(queue, [&] {
      // 10 ms is 480 frames at 48 kHz and 441 at 44.1 kHz. Buffers are always whole, so a length
      // that is no multiple of 10 ms would run over its end.
      const auto per = static_cast<std::int64_t>(format.sampleRate / 100);
      const auto total = static_cast<std::int64_t>(length * format.sampleRate);
      for (std::int64_t at = 0; at < total; at += per) {
        const auto buffer = tone(format, per, at);
        // The tone's own times count from its frame 0, so the stretch's place in the take has to
        // be added: with `start` 1.0, the second 10 ms buffer goes in at 1.01 s.
        const TakeTime t = seconds(start) + buffer->presentationTime;
        if (!appendPatiently(writer, [&] { return writer.appendAudio(buffer, t); })) return false;
      }
      return true;
    });
  }

  // The video stream's description and its frames.
  static Json videoStream(const std::filesystem::path& file) {
    // Two ffprobe runs are merged into one object, so that a test finds the stream under "streams"
    // and its pictures under "frames".
    Json probe = ffprobe(file, {"-select_streams", "v", "-show_streams"});
    probe["frames"] =
        ffprobe(file, {"-select_streams", "v", "-show_entries", "frame=key_frame,pict_type,pts_time"})["frames"];
    return probe;
  }
};

TEST(TrackSettingsTest, VideoSettingsFollowTheCodec) {
  // The fractions show that values are cut, not rounded: 1279.7 becomes 1279 wide, and the bit
  // rate of 7'464'960.9 passed below becomes 7'464'960.
  const PixelSize size{1279.7, 720};
  using C = TrackWriter::VideoSettings::Compression;
  // The second number of each compression is two seconds of frames: 120 at 60 fps, 60 at 30 fps.
  // Quality and bit rate exclude each other: HEVC drops the rate when a quality is given, while
  // H.264 drops the quality.
  const struct {
    const char* name;
    VideoCodec codec;
    int fps;
    std::optional<double> quality;
    std::optional<C> compression;
  } cases[] = {
      {"HEVC at a bit rate", VideoCodec::hevc, 60, std::nullopt, C{60, 120, false, std::nullopt, 7'464'960}},
      {"HEVC with a quality takes no bit rate", VideoCodec::hevc, 30, 0.8, C{30, 60, false, 0.8, std::nullopt}},
      {"H.264 always takes the bit rate", VideoCodec::h264, 30, 0.8, C{30, 60, false, std::nullopt, 7'464'960}},
      {"ProRes takes nothing but its size", VideoCodec::proRes422Proxy, 60, 0.8, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = TrackWriter::videoSettings(c.codec, size, c.fps, 7'464'960.9, c.quality);
    EXPECT_EQ(s.codec, c.codec);
    EXPECT_EQ(s.width, 1279);
    EXPECT_EQ(s.height, 720);
    EXPECT_EQ(s.compression, c.compression);
  }
}

TEST(TrackSettingsTest, AudioSettingsFollowTheFirstBuffer) {
  using S = TrackWriter::AudioSettings;
  // The compressed rate grows with the channels that are written, not those of the source: one
  // channel gets 96 000, and six channels cut to two get 2 * 96 000 = 192 000. Lossless has no bit
  // rate and carries a bit depth instead.
  const struct {
    const char* name;
    std::optional<CaptureAudioFormat> source;
    bool compressed;
    S expected;
  } cases[] = {
      {"compact stereo", kStereo48k, true, S{true, 48'000, 2, 192'000, std::nullopt}},
      {"six channels become two", CaptureAudioFormat{44'100, 6, CaptureSampleType::int16}, true,
       S{true, 44'100, 2, 192'000, {}}},
      {"no format: 48 kHz mono", std::nullopt, true, S{true, 48'000, 1, 96'000, std::nullopt}},
      {"lossless keeps 24 bits", kStereo48k, false, S{false, 48'000, 2, std::nullopt, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrackWriter::audioSettings(c.source, c.compressed, kCompressedAudioBitRatePerChannel), c.expected);
  }
}

TEST_F(TrackWriterTest, EachPresetsScreenTrackHasItsCodecColourAndKeyFrames) {
  const PixelSize size{320, 180};
  for (const auto preset : {RecordingPreset::compact, RecordingPreset::high, RecordingPreset::master}) {
    SCOPED_TRACE(toText(preset));
    const int fps = framesPerSecond(preset);
    const bool intra = codec(preset) == VideoCodec::proRes422Proxy;
    // At 30 fps this makes 130 frames, with key frames due at 0, 60 and 120; the ten extra frames
    // carry the track past the third one. ProRes codes each frame by itself, so 30 frames are
    // enough there.
    const int count = intra ? 30 : 4 * fps + 10;  // three key frames for HEVC
    const auto file = dir / (std::string(toText(preset)) + ".mov");
    TrackWriter writer(file, TrackWriter::Video{codec(preset), size, fps, screenBitRate(preset, size), std::nullopt},
                       queue);
    ASSERT_TRUE(writeFrames(writer, 320, 180, fps, count));

    const Json probe = videoStream(file);
    const Json& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_name"], intra ? "prores" : "hevc");
    EXPECT_EQ(stream["codec_tag_string"], intra ? "apco" : "hvc1");
    EXPECT_EQ(stream["color_primaries"], "bt709");
    EXPECT_EQ(stream["color_transfer"], "bt709");
    EXPECT_EQ(stream["color_space"], "bt709");
    EXPECT_EQ(stream["has_b_frames"], 0);
    EXPECT_EQ(stream["width"], 320);
    if (intra) {
      EXPECT_EQ(stream["profile"], "Proxy");
      EXPECT_EQ(stream["pix_fmt"], "yuv422p10le");
    }
    // The last frame lasts until the end the writer was given.
    EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), double(count) / fps, 0.002);

    const Json& frames = probe["frames"];
    // An exact count: each appended frame has to be in the file, also those the encoder still held
    // when `finish` was called.
    ASSERT_EQ(frames.size(), std::size_t(count));
    std::vector<int> keys;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NE(frames[i]["pict_type"], "B") << i;
      if (frames[i]["key_frame"] == 1) keys.push_back(int(i));
    }
    if (intra)
      EXPECT_EQ(keys.size(), frames.size());
    else
      EXPECT_EQ(keys, (std::vector<int>{0, 2 * fps, 4 * fps}));  // one every 2 s, none between
  }
}

TEST_F(TrackWriterTest, CameraQualityBecomesARateFactorAndTheTrackStartsAtTakeZero) {
  const auto file = dir / "camera.mov";
  TrackWriter writer(file, TrackWriter::Video{VideoCodec::hevc, {320, 180}, 30, 4e6, 0.8}, queue);
  // Frames run from 1.5 s to 2.5 s of take time, so nothing covers the first second and a half.
  ASSERT_TRUE(writeFrames(writer, 320, 180, 30, 30, 1.5));

  const Json probe = ffprobe(file, {"-show_streams"});
  const Json& stream = probe["streams"][0];
  // A first sample after zero leaves an empty stretch before it: the track keeps
  // its place on the take's time.
  EXPECT_NEAR(std::stod(stream["start_time"].get<std::string>()), 1.5, 0.001);
  EXPECT_EQ(stream["codec_tag_string"], "hvc1");

  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "AAC" : "Apple Lossless");
    const auto mic = dir / "mic.mov";
    TrackWriter audio(mic, TrackWriter::Audio{compressed, kCompressedAudioBitRatePerChannel}, queue);
    ASSERT_TRUE(writeTone(audio, kStereo48k, 1.0, 1.5));
    ASSERT_TRUE(audio.finish(seconds(2.5)).result());
    const Json sound = ffprobe(mic, {"-show_streams"})["streams"][0];
    // AAC's first packet holds the encoder's 1024 samples of priming, just before the sound.
    const double priming = compressed ? 1024 / 48'000.0 : 0;
    // For AAC this is 1.5 - 1024 / 48 000 = about 1.479 s, for Apple Lossless 1.5 s.
    EXPECT_NEAR(std::stod(sound["start_time"].get<std::string>()), 1.5 - priming, 0.001);
  }
}

TEST_F(TrackWriterTest, AudioTracksTakeThePresetsCodecAndAtMostTwoChannels) {
  const struct {
    const char* name;
    CaptureAudioFormat source;
    bool compressed;
    std::string codec;
    int channels;
  } cases[] = {
      {"compact: AAC", kStereo48k, true, "aac", 2},
      {"high: Apple Lossless", kStereo48k, false, "alac", 2},
      {"six channels are mixed down", {48'000, 6, CaptureSampleType::float32}, true, "aac", 2},
      {"mono 16-bit stays mono", {44'100, 1, CaptureSampleType::int16}, false, "alac", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same name. The codec changes from each case to the next, so a file
    // left over from the case before would fail the codec check.
    const auto file = dir / "mic.mov";
    TrackWriter writer(file, TrackWriter::Audio{c.compressed, kCompressedAudioBitRatePerChannel}, queue);
    ASSERT_TRUE(writeTone(writer, c.source, 1.0));
    ASSERT_TRUE(writer.finish(seconds(1)).result());
    const Json stream = ffprobe(file, {"-show_streams"})["streams"][0];
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["channels"], c.channels);
    EXPECT_EQ(stream["sample_rate"], std::to_string(int(c.source.sampleRate)));
    // Lossless tracks hold 24 bits whatever the source delivers, the 16-bit mono case included.
    if (!c.compressed) {
      EXPECT_EQ(stream["bits_per_raw_sample"], "24");
    }
    EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 1.0, 0.05);
  }
}

// A sound track ends with the take, as a screen track does: sound the source had
// not handed out by then is silence.
TEST_F(TrackWriterTest, ASoundTrackEndsWithTheTakeItsMissingEndSilent) {
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "lossless");
    const auto file = dir / (compressed ? "aac.mov" : "alac.mov");
    TrackWriter writer(file, TrackWriter::Audio{compressed, kCompressedAudioBitRatePerChannel}, queue);
    ASSERT_TRUE(writeTone(writer, kStereo48k, 1.0));
    // Half a second more than was appended, which the writer has to fill.
    ASSERT_TRUE(writer.finish(seconds(1.5)).result());
    const Json stream = ffprobe(file, {"-show_streams"})["streams"][0];
    EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 1.5, 0.03);

    const auto raw = dir / "tail.raw";
    const std::vector<float> tail = testing::monoSamples(file, raw, 1.1);
    // At least a quarter of a second at 48 kHz, 12 000 samples, must be there: an empty tail would
    // leave `loudest` at 0 and pass the silence check without having tested anything.
    ASSERT_GT(tail.size(), 48'000u / 4);
    float loudest = 0;
    for (const float v : tail) loudest = std::max(loudest, std::abs(v));
    EXPECT_LT(loudest, 1e-3f);
  }
}

TEST_F(TrackWriterTest, ASwitchTo44kHzKeepsTheTracksFirstFormat) {
  const auto file = dir / "mic.mov";
  TrackWriter writer(file, TrackWriter::Audio{false, kCompressedAudioBitRatePerChannel}, queue);
  ASSERT_TRUE(writeTone(writer, kStereo48k, 1.0));
  // The device changes: 44.1 kHz mono 16-bit from take time 1 s on.
  ASSERT_TRUE(writeTone(writer, {44'100, 1, CaptureSampleType::int16}, 1.0, 1.0));
  ASSERT_TRUE(writer.finish(seconds(2)).result());

  // The first buffer settles the track's format. The 44.1 kHz mono sound that follows goes into
  // the same single stream as 48 kHz stereo.
  const Json probe = ffprobe(file, {"-show_streams"});
  ASSERT_EQ(probe["streams"].size(), 1u);
  const Json& stream = probe["streams"][0];
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channels"], 2);
  EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 2.0, 0.03);
}

// A refusal differs from a drop: `droppedSamples` counts only what found the queue full.
// `appendPatiently` depends on this, since it tries again when the count has moved and gives up at
// once when it has not.
TEST_F(TrackWriterTest, RefusesWhatItCannotTakeWithoutCountingIt) {
  TrackWriter video(dir / "screen.mov", TrackWriter::Video{VideoCodec::hevc, {64, 64}, 30, 1e6, {}}, queue);
  TrackWriter audio(dir / "mic.mov", TrackWriter::Audio{true, kCompressedAudioBitRatePerChannel}, queue);
  const auto picture = movingPicture(64, 64, 0);
  const auto sound = tone(kStereo48k, 480);
  onQueue(queue, [&] {
    EXPECT_TRUE(video.append(picture, TakeTime(0))) << "the first frame at take time zero";
    // Times must rise strictly within a track, so an equal time is refused just as an earlier one
    // is.
    EXPECT_FALSE(video.append(picture, TakeTime(0))) << "the same time again";
    EXPECT_FALSE(video.append(picture, seconds(-1))) << "an earlier time";
    EXPECT_FALSE(video.appendAudio(sound, seconds(1))) << "sound for a video track";
    EXPECT_FALSE(audio.append(picture, seconds(1))) << "a picture for an audio track";
    EXPECT_TRUE(audio.appendAudio(sound, TakeTime(0)));
    EXPECT_FALSE(audio.appendAudio(sound, TakeTime(0)));
  });
  EXPECT_EQ(video.droppedSamples(), 0);
  EXPECT_EQ(audio.droppedSamples(), 0);
  EXPECT_TRUE(video.finish(seconds(1)).result());
  EXPECT_FALSE(onQueue(queue, [&] { return video.append(picture, seconds(2)); })) << "after the finish";
  // Asking again gives the same outcome.
  EXPECT_TRUE(video.finish(seconds(1)).result());
  EXPECT_TRUE(audio.finish(seconds(1)).result());
}

TEST_F(TrackWriterTest, AWriterWithoutSamplesMakesNoFile) {
  TrackWriter writer(dir / "system.mov", TrackWriter::Audio{true, kCompressedAudioBitRatePerChannel}, queue);
  // Having had no samples is no error: the result is false, and no exception is thrown.
  EXPECT_FALSE(writer.finish(seconds(3)).result());
  EXPECT_FALSE(std::filesystem::exists(dir / "system.mov"));
}

TEST_F(TrackWriterTest, ASetupFailureIsLoggedOnceAndFinishesWithoutAFile) {
  LogCapture log("com.morvalen.Brevanto.capture");
  // The folder "gone" is never made, so the file cannot be created in it. The constructor still
  // succeeds; the failure shows in the refused appends, the log and the result of `finish`.
  TrackWriter writer(dir / "gone" / "screen.mov", TrackWriter::Video{VideoCodec::hevc, {64, 64}, 30, 1e6, {}}, queue);
  onQueue(queue, [&] {
    EXPECT_FALSE(writer.append(movingPicture(64, 64, 0), TakeTime(0)));
    EXPECT_FALSE(writer.append(movingPicture(64, 64, 1), seconds(0.1))) << "no second attempt";
  });
  ASSERT_EQ(log.lines().size(), 1u);
  // `rfind` with position 0 matches only at the start of the line, so this tests the prefix and
  // leaves the reason after it open.
  EXPECT_EQ(log.lines()[0].rfind("Track writer setup failed for screen.mov: ", 0), 0u) << log.lines()[0];
  EXPECT_FALSE(writer.finish(seconds(1)).result());
}

// A source that appends faster than the encoder can take never waits: what finds
// the queue full is dropped and counted, and everything taken reaches the file.
TEST_F(TrackWriterTest, AFullQueueDropsAndCountsInsteadOfWaiting) {
  const auto file = dir / "screen.mov";
  TrackWriter writer(file, TrackWriter::Video{VideoCodec::proRes422Proxy, {1920, 1080}, 60, 0, {}}, queue);
  // Two pictures by turns: a picture repeated would wait as one.
  const PixelBufferRef pictures[] = {movingPicture(1920, 1080, 0), movingPicture(1920, 1080, 1)};
  constexpr int kFrames = 120;
  const int taken = onQueue(queue, [&] {
    int n = 0;
    // Appends directly, without `appendPatiently`, because a retry would hide the drops this test
    // is about.
    for (int k = 0; k < kFrames; ++k) n += writer.append(pictures[k % 2], seconds(k / 60.0)) ? 1 : 0;
    return n;
  });
  EXPECT_GT(writer.droppedSamples(), 0);
  // The sum leaves no room for a refusal of another kind: if 50 of the 120 frames are taken, 70
  // must have been counted as dropped, and the file must then hold 50 packets.
  EXPECT_EQ(taken + writer.droppedSamples(), kFrames);
  ASSERT_TRUE(writer.finish(seconds(2)).result());
  const Json probe =
      ffprobe(file, {"-select_streams", "v", "-count_packets", "-show_entries", "stream=nb_read_packets"});
  EXPECT_EQ(probe["streams"][0]["nb_read_packets"], std::to_string(taken));
}

// The file system refuses to let the file grow (a full disk): the writer reports
// the failure, once, and never a finished file.
TEST_F(TrackWriterTest, AFileThatCouldNotBeWrittenIsNeverReportedFinished) {
  // Fragments close every 2 s. At 30 fps, 20 frames last 0.67 s, so the media is written at the
  // finish; 100 frames last 3.33 s, so a fragment is written while frames still arrive.
  for (const int count : {20, 100}) {  // all at the end; and a fragment on the way
    SCOPED_TRACE(count);
    LogCapture log("com.morvalen.Brevanto.capture");
    TrackWriter writer(dir / "screen.mov", TrackWriter::Video{VideoCodec::hevc, {320, 180}, 30, 2e6, {}}, queue);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered, so the process may raise it again afterwards. It holds for
    // every file the process writes, which is why it is put back right after the finish.
    small.rlim_cur = 2048;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The results of the appends are not checked, because with 100 frames the writer may fail
    // midway and refuse the rest.
    onQueue(queue, [&] {
      for (int k = 0; k < count; ++k)
        appendPatiently(writer, [&] { return writer.append(movingPicture(320, 180, k), seconds(k / 30.0)); });
    });
    // The writer's exception travels in the future and is thrown again by `waitForFinished`.
    EXPECT_THROW(writer.finish(seconds(count / 30.0)).waitForFinished(), TrackWriter::WriterError);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    int failures = 0;
    // Each line with this prefix adds 1 and other lines add 0. The log capture is made anew in
    // each round, so the first round's failure is not counted in the second.
    for (const auto& line : log.lines()) failures += line.rfind("Track writer failed for screen.mov: ", 0) == 0;
    EXPECT_EQ(failures, 1);
  }
}

}  // namespace
}  // namespace brevanto
