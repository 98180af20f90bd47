// A drone clip's frame analysis kept beside it: made once from a movie made with
// ffmpeg, read back while the clip is unchanged, made again once it changes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/EditorLog.h"
#include "platform/media/MediaInput.h"
#include "recorded/DroneFootage.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class DroneFootageTest : public testing::ScratchTest {};

void makeClip(const fs::path& file, const std::string& seconds) {
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x54:r=25", "-t", seconds, "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

TEST_F(DroneFootageTest, APanIsMeasuredAsTheCamerasShiftPerSecond) {
  // The picture slides left by 48 of its 384 pixels a second: an eighth of a width.
  const fs::path clip = dir / "pan.mp4";
  // A still random field of cells, textured everywhere.
  testing::ffmpeg({"-f", "lavfi", "-i", "life=s=80x18:r=25:ratio=0.5:seed=7,loop=loop=-1:size=1:start=0", "-t", "2",
                   "-vf", "scale=960:216:flags=neighbor,format=yuv420p,crop=384:216:x=t*48:y=0", "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip.string()});
  const auto samples = DroneFootage::analyse(clip, 0, 2000);
  ASSERT_GE(samples.size(), 8U);
  EXPECT_EQ(samples[0].flow, BlockFlow::Motion{}) << "nothing to compare the first with";
  // Whole grid pixels over short spans are coarse: each sample moves the right way,
  // and on average by the pan.
  double tx = 0, ty = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    EXPECT_LT(samples[i].flow.tx, -0.06) << "sample " << i;
    EXPECT_NEAR(samples[i].flow.zoom, 0, 0.1) << "sample " << i;
    tx += samples[i].flow.tx / double(samples.size() - 1);
    ty += samples[i].flow.ty / double(samples.size() - 1);
  }
  EXPECT_NEAR(tx, -0.125, 0.025);
  EXPECT_NEAR(ty, 0, 0.02);
  const auto kept = DroneFootage::clipAnalysis(clip);
  EXPECT_EQ(parseJsonFile(DroneFootage::cacheFile(clip)).at("samples").at(3).at("flow").size(), 4U);
  EXPECT_EQ(DroneFootage::clipAnalysis(clip).at(3).flow, kept.at(3).flow) << "the flow comes back from the cache";
}

TEST_F(DroneFootageTest, NoSampleLiesAtOrAfterTheClipsEnd) {
  // 75 frames at 25 a second: the last one starts at 2960 ms, the clip ends at 3000.
  const fs::path clip = dir / "three.mp4";
  makeClip(clip, "3");
  ASSERT_NEAR(DroneFootage::durationMs(clip), 3000, 1);
  const auto samples = DroneFootage::analyse(clip, 0, 10000);
  ASSERT_EQ(samples.size(), 15U);
  EXPECT_EQ(samples.back().ms, 2800);
  EXPECT_EQ(DroneFootage::analyse(clip, 0, 2000).back().ms, 2000) << "a range inside the clip keeps its end";
}

TEST_F(DroneFootageTest, ChangesAreMeasuredAgainstTheFrameASecondEarlier) {
  // Black for half a second, then white: the samples at 600 to 1400 ms each still
  // look back on a black frame (the first while there are fewer than five before,
  // then the one five samples back); from 1800 ms on they look back on white.
  const fs::path clip = dir / "cut.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=96x54:r=25", "-t", "2.4", "-vf",
                   "geq=lum='if(lt(T\\,0.5)\\,16\\,235)':cb=128:cr=128", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", clip.string()});
  const auto samples = DroneFootage::analyse(clip, 0, 2400);
  ASSERT_GE(samples.size(), 12U);
  const std::vector<bool> changed{false, false, false, true, true, true, true, true, false, false, false, false};
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SCOPED_TRACE(samples[i].ms);
    EXPECT_EQ(samples[i].change > 0.5, changed[i]) << samples[i].change;
    if (!changed[i]) {
      EXPECT_LT(samples[i].change, 0.05);
    }
  }
  EXPECT_EQ(samples[0].saliencyChange, 0);
  EXPECT_NEAR(samples[0].luma, 0, 0.03) << "video black";
  EXPECT_NEAR(samples[5].luma, 1, 0.03) << "video white";
}

// A light blue sky over dark green land, its edge tilted by `degrees` (right side up > 0).
RgbaFrame skyOverLand(int width, int height, double degrees) {
  RgbaFrame frame;
  frame.width = width;
  frame.height = height;
  frame.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  const double slope = std::tan(degrees * 3.14159265358979 / 180);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool sky = y < height * 0.5 - slope * (x - width * 0.5);
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
      frame.rgba[at] = sky ? 150 : 40;
      frame.rgba[at + 1] = sky ? 190 : 70;
      frame.rgba[at + 2] = sky ? 235 : 30;
      frame.rgba[at + 3] = 255;
    }
  return frame;
}

TEST_F(DroneFootageTest, BothHorizonMeasuresAgreeOnATiltEitherWay) {
  for (double degrees : {-6.0, -2.5, 0.0, 3.0, 7.0}) {
    SCOPED_TRACE(degrees);
    const RgbaFrame large = skyOverLand(640, 360, degrees);
    std::vector<std::uint8_t> grey;
    for (std::size_t i = 0; i < large.rgba.size(); i += 4)
      grey.push_back(
          static_cast<std::uint8_t>((large.rgba[i] * 299 + large.rgba[i + 1] * 587 + large.rgba[i + 2] * 114) / 1000));
    const auto lines = DroneFootage::measureHorizon(grey, large.width, large.height);
    const auto sky = DroneFootage::skyLineOf(skyOverLand(320, 180, degrees));
    ASSERT_TRUE(lines.tilt);
    ASSERT_TRUE(sky);
    EXPECT_NEAR(*lines.tilt, degrees, 1);
    EXPECT_NEAR(*sky, degrees, 1);
    EXPECT_NEAR(*lines.tilt, *sky, 1);
    EXPECT_GE(*lines.confidence, 0.3);
  }
  // All land: no sky to measure.
  RgbaFrame land = skyOverLand(320, 180, 0);
  for (std::size_t i = 0; i < land.rgba.size(); i += 4) land.rgba[i] = 40, land.rgba[i + 1] = 70, land.rgba[i + 2] = 30;
  EXPECT_FALSE(DroneFootage::skyLineOf(land));
}

// A small test pattern gliding right over a grey field for `seconds`, shown for the
// first `shownSeconds` only.
fs::path glidingSubject(const fs::path& file, double seconds, double shownSeconds) {
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=320x180:r=25", "-f", "lavfi", "-i", "testsrc2=s=48x48:r=25",
                   "-t", std::to_string(seconds), "-filter_complex",
                   "[0][1]overlay=x='40+t*30':y=66:enable='lt(t," + std::to_string(shownSeconds) + ")':shortest=1",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

TEST_F(DroneFootageTest, TheSubjectIsFollowedFromItsBoxAndCountedLostWhenItGoes) {
  std::vector<std::string> lines;
  setEditorLogSink([&](const std::string& line) { lines.push_back(line); });
  const Box box{40 / 320.0, 66 / 180.0, 48 / 320.0, 48 / 180.0};
  const auto followed = DroneFootage::trackSubject(glidingSubject(dir / "glide.mp4", 3, 9), 0, 3000, box);
  ASSERT_GE(followed.size(), 14U);
  EXPECT_EQ(followed.front().ms, 0);
  EXPECT_NEAR(followed.front().x, (40 + 24) / 320.0, 1e-9) << "the box's centre";
  for (const auto& p : followed) {
    EXPECT_NEAR(p.x, (40 + p.ms / 1000 * 30 + 24) / 320.0, 0.04) << p.ms;
    EXPECT_NEAR(p.y, (66 + 24) / 180.0, 0.05) << p.ms;
  }
  EXPECT_TRUE(lines.empty());

  // Gone after a second: the frames after count as lost, more than were held.
  const auto gone = DroneFootage::trackSubject(glidingSubject(dir / "gone.mp4", 4, 1), 0, 4000, box);
  EXPECT_GE(gone.size(), 3U);
  EXPECT_LE(gone.size(), 7U);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("Subject tracking lost the subject in ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" of 20 frames")) << lines[0] << ": none at the clip's end, after its last frame";
  setEditorLogSink({});
}

TEST_F(DroneFootageTest, TheAnalysisIsKeptBesideTheClipWhileTheClipIsUnchanged) {
  const fs::path clip = dir / "clip7.mov";
  makeClip(clip, "2");
  const fs::path kept = DroneFootage::cacheFile(clip);
  EXPECT_EQ(kept, dir / "drone" / "clip7.analysis.json");

  const auto first = DroneFootage::clipAnalysis(clip);
  EXPECT_NEAR(double(first.size()), 10, 1) << "one sample every 200 ms";
  ASSERT_TRUE(fs::is_regular_file(kept));
  const Json record = parseJsonFile(kept);
  EXPECT_EQ(record.at("version"), 5);
  EXPECT_EQ(record.at("file"), "clip7.mov");
  EXPECT_EQ(record.at("fileSize"), static_cast<std::int64_t>(fs::file_size(clip)));
  EXPECT_NEAR(record.at("durationMs").get<double>(), 2000, 100);
  EXPECT_DOUBLE_EQ(record.at("fps").get<double>(), 25);
  EXPECT_EQ(readFile(kept).find('\n'), std::string::npos) << "written compactly";

  // What is kept is what is read while it matches the clip; each stamp that no
  // longer matches has the clip measured again.
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    bool read;
  };
  const std::vector<Case> cases{
      {"unchanged", [](Json&) {}, true},
      {"change time 0.9 s off", [](Json& j) { j["modified"] = j["modified"].get<double>() + 0.9; }, true},
      {"change time 1.0 s off", [](Json& j) { j["modified"] = j["modified"].get<double>() + 1.0; }, false},
      {"one byte more", [](Json& j) { j["fileSize"] = j["fileSize"].get<std::int64_t>() + 1; }, false},
      {"version 3", [](Json& j) { j["version"] = 3; }, false},
      {"another clip of the stem", [](Json& j) { j["file"] = "clip7.mp4"; }, false},
  };
  for (const Case& c : cases) {
    Json marked = record;
    marked["samples"][0]["luma"] = 0.123;
    c.change(marked);
    writeFileAtomically(kept, marked.dump());
    EXPECT_EQ(DroneFootage::clipAnalysis(clip).at(0).luma == 0.123, c.read) << c.what;
    if (!c.read) {
      EXPECT_EQ(parseJsonFile(kept).at("version"), 5) << c.what << ": kept anew";
    }
  }

  // A clip changed since is analysed again.
  fs::remove(clip);
  makeClip(clip, "3");
  const auto again = DroneFootage::clipAnalysis(clip);
  EXPECT_NEAR(double(again.size()), 15, 1);
  EXPECT_NE(again.at(0).luma, 0.123);

  EXPECT_THROW(DroneFootage::clipAnalysis(dir / "missing.mov"), MediaError);
  writeFileAtomically(dir / "broken.mov", "not a movie");
  EXPECT_THROW(DroneFootage::clipAnalysis(dir / "broken.mov"), MediaError);
  const fs::path sound = dir / "sound.m4a";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", sound.string()});
  try {
    DroneFootage::clipAnalysis(sound);
    ADD_FAILURE() << "a sound was analysed";
  } catch (const MediaError& e) {
    EXPECT_STREQ(e.what(), "sound.m4a has no picture.");
  }
  EXPECT_FALSE(fs::exists(DroneFootage::cacheFile(sound))) << "nothing is kept for a failure";
}

}  // namespace
}  // namespace brevanto
