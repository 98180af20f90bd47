// GIFs of a fixture edit: frame times, delays with their rounding carried, sizes
// and the endless loop as ffprobe and gifsicle read them, the pictures themselves,
// and failures that leave no file.
#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

#include "compositor/ProjectFixtures.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using T = ProjectBundle::Track;
using testing::seg;

// Checks GIF export at two levels. The plan functions are called with plain numbers, so frame
// times, delays and sizes are tested without any media. The fixture then makes a small two-colour
// take with ffmpeg, exports it through Exporter::exportGIF, and decodes the result with outside
// tools to compare counts, timing and pixels. Because the colour changes at exactly 1000 ms, one
// pixel of a frame tells which side of that moment it was taken from. The failure cases share one
// scratch folder, whose final listing shows what they left behind.
TEST(GifPlan, FrameTimesRatesAndDelays) {
  struct Case {
    const char* name;
    double duration;
    GIFOptions options;
    // Interval times rate gives the count: 1500 ms at 12 fps is 18 frames, and the 30 s limit at
    // 30 fps is 900.
    std::size_t frames;
    // Milliseconds between frames after the rate is held to 1 to 30 fps, so 60 expects 1000/30 and
    // 0.5 expects 1000.
    double interval;
  } cases[] = {
      {"a second at 10 fps", 5000, {640, 10, 1000, 2000}, 10, 100},
      {"60 fps is 30", 5000, {640, 60, 0, 1000}, 30, 1000.0 / 30},
      {"half a frame a second is one", 5000, {640, 0.5, 0, 3000}, 3, 1000},
      {"to the end of the edit", 1500, {640, 12, 0, std::nullopt}, 18, 1000.0 / 12},
      {"a toMs beyond the end", 1500, {640, 12, 0, 90000}, 18, 1000.0 / 12},
      {"never more than 30 s", 120000, {640, 30, 1000, std::nullopt}, 900, 1000.0 / 30},
      {"a start at the end", 1500, {640, 12, 1500, std::nullopt}, 0, 1000.0 / 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto times = GIF::frameTimes(c.duration, c.options);
    EXPECT_EQ(times.size(), c.frames);
    EXPECT_DOUBLE_EQ(GIF::intervalMs(c.options.fps), c.interval);
    // With no frames there is no front() to read, and the remaining checks have nothing to
    // measure.
    if (times.empty()) continue;
    EXPECT_EQ(times.front(), c.options.fromMs);
    // The delays add up to the frame times within 5 ms at every frame.
    const auto delays = GIF::delaysCentiseconds(times, c.interval);
    ASSERT_EQ(delays.size(), times.size());
    long running = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Before delay i is added, running is the moment frame i appears, in hundredths of a second;
      // times 10 it is milliseconds. Half a hundredth, 5 ms, is the most that rounding to the
      // nearest one can be off, so errors must not pile up.
      EXPECT_LE(std::fabs(running * 10.0 - (times[i] - times.front())), 5.0) << i;
      running += delays[i];
    }
    // The last frame has no successor, so its delay is checked against the end of its own
    // interval.
    EXPECT_LE(std::fabs(running * 10.0 - times.size() * c.interval), 5.0);
  }
  // The running ends 33.3, 66.7, 100 and 133.3 ms round to 3, 7, 10 and 13 hundredths, and their
  // differences are 3, 4, 3, 3. Rounding each interval alone would give 3 every time and drift.
  EXPECT_EQ(GIF::delaysCentiseconds({0, 33.3, 66.7, 100}, 1000.0 / 30), (std::vector<int>{3, 4, 3, 3}));
  EXPECT_EQ(GIF::frameSize(1920, 1080, 320), (std::pair{320, 180}));
  // A requested width larger than the picture does not enlarge it.
  EXPECT_EQ(GIF::frameSize(640, 360, 1920), (std::pair{640, 360}));
}

class GifExport : public testing::ScratchTest {
 protected:
  // A 320 x 180 take of 3 s: red for the first second, blue after it.
  void SetUp() override {
    bundle = ProjectBundle{dir / "take.brevn"};
    fs::create_directories(bundle.url);
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:r=30:d=1", "-f", "lavfi", "-i",
                     "color=c=blue:s=320x180:r=30:d=2", "-filter_complex", "[0][1]concat=n=2:v=1,format=rgb24", "-c:v",
                     "png", (bundle.url / "screen.mov").string()});
    manifest = testing::takeManifest(320, 180, {T::screen}, 3);
    // One segment from 0 at normal speed makes edit time equal to recording time, so the colour
    // change stays at 1000 ms in the edit.
    edit = testing::plainEdit(manifest, {seg("s1", 0, 3000)});
    testing::writeProject(bundle.url, manifest, edit);
  }
  ProjectBundle bundle;
  Manifest manifest;
  EditDocument edit;
};

TEST_F(GifExport, WritesALoopingGifOfTheEdit) {
  const fs::path gif = dir / "out.gif";
  GIFOptions options;
  options.width = 160;
  options.fps = 10;
  options.fromMs = 500;
  options.toMs = 1500;
  const GIFResult result = Exporter::exportGIF(bundle, manifest, edit, options, gif);
  // Frames fall at 500, 600 and so on to 1400 ms; the end at 1500 is not itself a frame.
  EXPECT_EQ(result.frames, 10);
  EXPECT_EQ(result.bytes, std::int64_t(fs::file_size(gif)));

  const auto probe = testing::ffprobe(gif, {"-count_frames", "-show_streams"});
  const auto& stream = probe["streams"][0];
  EXPECT_EQ(stream["codec_name"], "gif");
  EXPECT_EQ(stream["width"], 160);
  EXPECT_EQ(stream["height"], 90);
  // ffprobe's JSON gives this count as a string, and it is filled in only because -count_frames
  // decodes the stream.
  EXPECT_EQ(stream["nb_read_frames"], "10");

  const auto info = testing::runCommand({"gifsicle", "--info", gif.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("loop forever"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("10 images"), std::string::npos) << info.out;
  const std::regex delay("delay ([0-9.]+)s");
  std::vector<std::string> delays;
  for (auto it = std::sregex_iterator(info.out.begin(), info.out.end(), delay); it != std::sregex_iterator(); ++it)
    delays.push_back((*it)[1]);
  EXPECT_EQ(delays, std::vector<std::string>(10, "0.10")) << info.out;

  // The fifth frame (at 900 ms) is still red, the sixth (at 1000 ms) blue.
  for (const auto& [index, colour] : {std::pair{4, 0xff0000}, std::pair{5, 0x0000ff}}) {
    SCOPED_TRACE(index);
    const fs::path rgb = dir / fmt::format("frame{}.rgb", index);
    // The backslash keeps the comma inside eq() from being read as the separator between two
    // filters.
    testing::ffmpeg({"-i", gif.string(), "-vf", fmt::format("select=eq(n\\,{})", index), "-frames:v", "1", "-pix_fmt",
                     "rgb24", "-f", "rawvideo", rgb.string()});
    const std::string raw = readFile(rgb);
    ASSERT_GE(raw.size(), 3u * 160 * 90);
    // Three bytes a pixel, row 45 and column 80 of a 160 x 90 picture: the centre, away from any
    // edge.
    const std::size_t middle = 3 * (45 * 160 + 80);
    // The shift runs 16, 8, 0, taking red, green and blue in the order rgb24 stores them.
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(std::uint8_t(raw[middle + channel]), (colour >> (16 - 8 * channel)) & 0xff, 6) << channel;
  }
}

TEST_F(GifExport, ItsFramesComeOutInOrderAsTheProgressClimbsToTheEnd) {
  // Mapped onto the palette on several threads, the frames are still written in
  // time order: the colour changes at 1 s of the edit, between frames 19 and 20.
  const fs::path gif = dir / "ordered.gif";
  GIFOptions options;
  options.width = 64;
  options.fps = 20;
  options.toMs = 2000;
  std::vector<double> progress;
  const GIFResult result =
      Exporter::exportGIF(bundle, manifest, edit, options, gif, [&](double p) { progress.push_back(p); });
  ASSERT_EQ(result.frames, 40);
  // Two reports are expected for each of the 40 frames.
  ASSERT_EQ(progress.size(), 80u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  const fs::path rgb = dir / "frames.rgb";
  // Passthrough stops ffmpeg from repeating or dropping frames to even out the timing, so the raw
  // size gives the GIF's own frame count.
  testing::ffmpeg(
      {"-i", gif.string(), "-fps_mode", "passthrough", "-pix_fmt", "rgb24", "-f", "rawvideo", rgb.string()});
  const std::string raw = readFile(rgb);
  const std::size_t frameBytes = 3u * 64 * 36;
  ASSERT_EQ(raw.size(), 40 * frameBytes);
  std::string reds;
  // Reads only the red byte of the centre pixel, row 18 and column 32: high in a red frame, low in
  // a blue one.
  for (std::size_t f = 0; f < 40; ++f) reds += std::uint8_t(raw[f * frameBytes + 3 * (18 * 64 + 32)]) > 128 ? 'r' : '.';
  EXPECT_EQ(reds, std::string(20, 'r') + std::string(20, '.'));
}

TEST_F(GifExport, FailuresLeaveNoFileAndHarmNone) {
  GIFOptions past;
  // The edit is 3000 ms long, so this start leaves no frame times at all.
  past.fromMs = 3000;
  try {
    Exporter::exportGIF(bundle, manifest, edit, past, dir / "none.gif");
    ADD_FAILURE() << "a start at the end exported";
  } catch (const ExportError& e) {
    EXPECT_EQ(std::string(e.what()), "Couldn't write the video: GIF");
  }
  writeFileAtomically(dir / "kept.gif", "mine");
  // No ExportOptions are passed, so an existing file at the destination is refused.
  EXPECT_THROW(Exporter::exportGIF(bundle, manifest, edit, GIFOptions{}, dir / "kept.gif"), ExportError);
  EXPECT_EQ(readFile(dir / "kept.gif"), "mine");
  // Cancelled before it starts: nothing is written.
  std::stop_source stop;
  stop.request_stop();
  ExportOptions cancelling;
  cancelling.stop = stop.get_token();
  try {
    Exporter::exportGIF(bundle, manifest, edit, GIFOptions{}, dir / "cancelled.gif", {}, cancelling);
    ADD_FAILURE() << "a cancelled export went on";
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kind(), ExportError::Kind::cancelled);
  }
  // A recording that cannot be read fails the build and leaves the existing file.
  fs::remove(bundle.url / "screen.mov");
  ExportOptions replacing;
  // Gets past the refusal tested above, so the failure comes from the lost recording and the old
  // file is really at stake.
  replacing.replaceExisting = true;
  EXPECT_ANY_THROW(Exporter::exportGIF(bundle, manifest, edit, GIFOptions{}, dir / "kept.gif", {}, replacing));
  EXPECT_EQ(readFile(dir / "kept.gif"), "mine");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing. The exact list also
  // catches a leftover temporary file under any name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kept.gif", "take.brevn"}));
}

}  // namespace
}  // namespace brevanto
