// The drone treatments on clips made with ffmpeg whose answer is known: a dark clip
// that opens up at 4 s, a blue cast against a warm camera, a bright square moving
// right, and a horizon tilted down to the right; and the sentence of each failure.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "tools/DroneEditingOnFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Makes one short H.264 test file from a lavfi source. The -vf pair is added only when there is a
// filter, so an empty string never reaches ffmpeg as a filter chain. The picture has one input;
// the tests that need two inputs call ffmpeg directly.
void encode(const std::string& input, const std::string& filter, const fs::path& file) {
  std::vector<std::string> args{"-f", "lavfi", "-i", input};
  if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  testing::ffmpeg(args);
}

// The scratch folder plays the part of a project bundle: its path is handed to the calls as the
// bundle, the clips lie under assets, and the camera recording lies at its root.
class DroneFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder.path() / "assets"); }

  // An item that plays its whole file, since both durations are the same and the in point stays at
  // its default. The path is relative to the bundle, so the file must have been written through
  // asset() under the same name. fileFps is 60 whatever rate the file was encoded at.
  TrackItem clip(const std::string& name, double durationMs) const {
    TrackItem item;
    item.id = "drone";
    item.kind = TrackItem::Kind::video;
    item.file = "assets/" + name;
    item.title = "Over the lake";
    item.durationMs = durationMs;
    item.mediaDurationMs = durationMs;
    DroneInfo info;
    info.fileFps = 60;
    item.drone = info;
    return item;
  }
  fs::path asset(const std::string& name) const { return folder.path() / "assets" / name; }

  testing::ScratchFolder folder;
  DroneEditingOnFiles drone;
};

TEST_F(DroneFiles, TheRampSitsOnTheRevealOfADarkClip) {
  // Four seconds of near black are followed by four of a busy test picture, so the change lies at
  // exactly 4000 ms.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x080808:s=320x180:r=60:d=4", "-f", "lavfi", "-i",
                   "testsrc2=s=320x180:r=60:d=4", "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", asset("reveal.mp4").string()});
  const RevealRamp r = drone.revealRamp(clip("reveal.mp4", 8000), folder.path(), std::nullopt, 30);
  // The ramp has to sit a little ahead of the change: 3250 to 3750 ms is accepted, which is 250 to
  // 750 ms before the picture opens.
  EXPECT_NEAR(r.ramp.atMs, 3500, 250);
  EXPECT_DOUBLE_EQ(r.ramp.speed, 0.5);  // a 60 fps file in a 30 fps project
  EXPECT_EQ(r.description.rfind("the reveal at 3.", 0), 0u) << r.description;
  // Part of the 8 s of media now plays at half speed, so the same media fills a longer item.
  EXPECT_GT(r.item.durationMs, 8000);
}

TEST_F(DroneFiles, TheMatchWarmsABlueAerialTowardAWarmCamera) {
  // The aerial's strongest channel is blue (64, 90, 150) and the camera's is red (138, 112, 88).
  // The camera colour is also the lighter of the two, so the match must go up in both brightness
  // and yellow.
  encode("color=c=0x405a96:s=320x180:r=30:d=2", "", asset("blue.mp4"));
  encode("color=c=0x8a7058:s=320x180:r=30:d=2", "", folder.path() / "camera.mov");
  Manifest manifest;
  manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
  EditDocument document(manifest);
  document.timeline.segments = {Timeline::Segment{}};
  document.timeline.segments[0].id = "s1";
  document.timeline.segments[0].sourceEndMs = 2000;
  const auto reference = drone.cameraReference(folder.path(), manifest, document);
  EXPECT_EQ(reference.size(), 5u);  // five frames of the lone segment
  const SceneMatch match = drone.matchColour(clip("blue.mp4", 2000), folder.path(), reference, 0.6);
  EXPECT_GT(match.shift[2], 5);  // toward yellow
  EXPECT_DOUBLE_EQ(match.amount, 0.6);
  EXPECT_GT(match.shift[0], 5);  // brighter
  const std::string words = match.summary();
  EXPECT_EQ(words.rfind("brighter, ", 0), 0u) << words;
  EXPECT_NE(words.find("warmer (yellower)"), std::string::npos) << words;

  // Its failures, each with its sentence.
  Manifest noCamera = manifest;
  // The camera file still lies in the folder at this point, so the refusal comes from the track
  // list and not from a missing file.
  noCamera.tracks = {ProjectBundle::Track::screen};
  try {
    drone.cameraReference(folder.path(), noCamera, document);
    ADD_FAILURE();
  } catch (const DroneEditing::Failure& e) {
    EXPECT_STREQ(e.what(), "This project has no camera to match to; pass `reference` (a project with the A-camera).");
  }
  // A project made from a drone clip: its camera recording is the drone's own picture.
  writeFileAtomically(folder.path() / "drone.json", "{}");
  // Manifest and document are those of the call that succeeded above. The one difference is that
  // drone.json exists, and an empty object in it is enough.
  try {
    drone.cameraReference(folder.path(), manifest, document);
    ADD_FAILURE() << "the drone's own picture became the A-camera";
  } catch (const DroneEditing::Failure& e) {
    EXPECT_STREQ(e.what(),
                 "This project's camera recording is the drone clip itself; pass `reference` (a project with the "
                 "A-camera).");
  }
  // If the marker stayed, the blank camera further down would be refused with the sentence about
  // the drone clip instead of its own.
  fs::remove(folder.path() / "drone.json");
  TrackItem beyond = clip("blue.mp4", 2000);
  // The item claims 8 s of media and starts at 5 s, but the file ends at 2 s, so there is no
  // picture to read at the moments it plays.
  beyond.inMs = 5000;
  beyond.mediaDurationMs = 8000;
  try {
    drone.matchColour(beyond, folder.path(), reference, 0.6);
    ADD_FAILURE();
  } catch (const DroneEditing::Failure& e) {
    EXPECT_STREQ(e.what(), "Over the lake: no usable frames to match.");
  }
  // One 8 × 8 frame with its 256 bytes at 255. The reference isn't empty, yet pure white gives
  // nothing to measure, and the sentence must blame the camera rather than the clip.
  const DroneEditing::Reference white{RgbaFrame{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)}};
  try {
    drone.matchColour(clip("blue.mp4", 2000), folder.path(), white, 0.6);
    ADD_FAILURE();
  } catch (const DroneEditing::Failure& e) {
    EXPECT_STREQ(e.what(), "The A-camera has no usable frames to match to.");
  }
  // A camera with nothing in its frames to measure is no reference: callers go on
  // without the match instead of failing on every clip.
  encode("color=c=white:s=320x180:r=30:d=2", "", folder.path() / "camera.mov");
  try {
    drone.cameraReference(folder.path(), manifest, document);
    ADD_FAILURE() << "a blank camera became the reference";
  } catch (const DroneEditing::Failure& e) {
    EXPECT_STREQ(e.what(), "The A-camera has no usable frames to match to.");
  }
}

TEST_F(DroneFiles, TheSubjectIsFollowedAndTheSceneStandsInWhenNothingMoves) {
  // The 60 px square starts with its centre at 70 of 640 px (0.11) and would reach 550 px (0.86)
  // at 4 s. The limits 0.25 and 0.6 below leave room for smoothing.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x203020:s=640x360:r=30:d=4", "-f", "lavfi", "-i",
                   "color=c=0xf0f0f0:s=60x60:r=30:d=4", "-filter_complex", "[0][1]overlay=x='40+t*120':y=150", "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", asset("subject.mp4").string()});
  const auto followed = drone.reframe(clip("subject.mp4", 4000), folder.path(), AerialFrame::Follow::subject, true, {});
  EXPECT_EQ(followed.used, AerialFrame::Follow::subject);
  EXPECT_EQ(followed.frame.follow, AerialFrame::Follow::subject);
  // This must stop the test when there are too few points, because front() and back() are
  // undefined on an empty vector.
  ASSERT_GE(followed.frame.points.size(), 10u);
  EXPECT_LT(followed.frame.points.front().x, 0.25);
  EXPECT_GT(followed.frame.points.back().x, 0.6);

  encode("color=c=0x406080:s=320x180:r=30:d=2", "", asset("plain.mp4"));
  const auto plain = drone.reframe(clip("plain.mp4", 2000), folder.path(), AerialFrame::Follow::subject, false, {});
  EXPECT_EQ(plain.used, AerialFrame::Follow::scene);
  EXPECT_EQ(plain.frame.follow, AerialFrame::Follow::scene);
  EXPECT_FALSE(plain.frame.level);
}

TEST_F(DroneFiles, ALevelledHorizonTurnsAgainstItsTilt) {
  // Sky over dark ground, turned 3° clockwise (down to the right), the corners cut off.
  encode("color=c=0x8cc8f0:s=960x540:r=30:d=2",
         "drawbox=x=0:y=270:w=960:h=270:color=0x303a28:t=fill,rotate=3*PI/180,crop=iw*0.7:ih*0.7", asset("tilted.mp4"));
  const auto levelled = drone.reframe(clip("tilted.mp4", 2000), folder.path(), AerialFrame::Follow::scene, true, {});
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(levelled.frame.points.empty());
  EXPECT_TRUE(levelled.frame.level);
  for (const auto& p : levelled.frame.points) {
    // The sign is the point here: a tilt of 3° clockwise is answered by a roll near −3°, with a
    // degree of room either way.
    EXPECT_LT(p.roll, -2);
    EXPECT_GT(p.roll, -4);
  }
}

TEST_F(DroneFiles, AClipThatCannotBeReadGivesASentence) {
  writeFileAtomically(asset("broken.mp4"), "not a video at all");
  // Both entry points get the same broken file. Only the Failure type is caught, so another
  // exception would fail the test, and the sentence must name the file and not just the clip's
  // title.
  for (const auto& run : std::vector<std::function<void()>>{
           [&] { drone.revealRamp(clip("broken.mp4", 2000), folder.path(), std::nullopt, 30); },
           [&] { drone.reframe(clip("broken.mp4", 2000), folder.path(), AerialFrame::Follow::scene, true, {}); }}) {
    try {
      run();
      ADD_FAILURE();
    } catch (const DroneEditing::Failure& e) {
      EXPECT_NE(std::string(e.what()).find("broken.mp4"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace brevanto
