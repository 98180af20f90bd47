// `brevanto PROJECT.brevn` on a desktop session of its own with a drone clip added to
// the example project by add_clip: the clip selected on the timeline with the
// pointer, its speed row read, the inspector scrolled down to the clip's Drone
// section, that section clicked as a person would, and the inspector photographed
// idle, while its job works, with the job's note and the speed row on "Ramp"; the
// whole window with the clip selected; the clip reframed; its colour matched to the
// camera, and its levelled frame turned back. Screenshots go to <build>/screenshots.
#include "InspectorOnDesktop.h"

namespace brevanto {
namespace {

// A 12 s 1080p60 clip named as a drone names its files, with the maker in its tags:
// dark for 4 s, then the picture opens up.
fs::path droneClip(const fs::path& folder) {
  const fs::path clip = folder / "DJI_0042.MP4";
  testing::runTool({"ffmpeg",
                    "-nostdin",
                    "-v",
                    "error",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=s=1920x1080:r=60",
                    "-t",
                    "12",
                    "-vf",
                    "eq=brightness='if(lt(t,4),-0.7,0)':eval=frame",
                    "-metadata",
                    "make=DJI",
                    "-metadata",
                    "model=FC3582",
                    "-movflags",
                    "use_metadata_tags",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    "-pix_fmt",
                    "yuv420p",
                    clip.string()});
  return clip;
}

// The example project with the drone clip added, open in the editor, the clip
// selected with the pointer and the inspector on the Style tab, scrolled down to
// the clip's Drone section below the clip's own.
class DroneSectionOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    const std::string added = program.DesktopEditor::tool(
        "add_clip", Json{{"file", droneClip(scratch.path()).string()}, {"output_ms", 0}}.dump());
    ASSERT_TRUE(added.starts_with("Added ")) << added;
    ASSERT_TRUE(program.open()) << "no editor window; the program said:\n" << program.errors();
    const Geometry& g = program.window();
    program.click(kClipX, g.height - kOverlayLaneFromBottom);
    program.click(g.width - kStyleTabFromRight, kTabsY);
    ASSERT_TRUE(waitFor([&] { return program.says().find("speed 1") != std::string::npos; }, 10s))
        << "no speed row for the selected clip; the panel says: " << program.says();
    ASSERT_TRUE(program.scrollTo("slow down on the reveal", "fade out", true, 3))
        << "no Drone section for the selected clip; the panel says: " << program.says();
  }

  testing::ScratchFolder scratch;
  InspectorProgram program{scratch.path()};
};

TEST_F(DroneSectionOnDesktop, TheRevealShowsItsJobThenItsNoteAndTheSpeedRowRamps) {
  program.photograph("drone-section-desktop-idle");

  // The reveal: its working text while the job runs, then its note and the ramp.
  ASSERT_TRUE(program.clickWord("reveal"));
  // Photographed at once and read from that photograph: the job takes a second or two
  // here, but a fast machine may finish it first, so its note counts too.
  const std::string working =
      testing::comparable(testing::joined(testing::readWords(program.photograph("drone-section-desktop-working"))));
  EXPECT_TRUE(working.find("finding the reveal") != std::string::npos ||
              working.find("the reveal at") != std::string::npos)
      << working;
  ASSERT_TRUE(waitFor([&] { return program.says().find("the reveal at") != std::string::npos; }, 60s))
      << "no note after the reveal's job; the panel says: " << program.says();
  program.photograph("drone-section-desktop-note");
  // The clip's speed row, above in its own section, now reads "Ramp".
  EXPECT_TRUE(program.scrollTo("ramp", "", false)) << program.says();
  program.photograph("drone-section-desktop-ramp");
  ASSERT_TRUE(program.scrollTo("slow down on the reveal", "fade out"));
  // The whole window: the selected clip on the timeline, longer by the ramp.
  testing::grabScreen(program.window(), fs::path(BV_BINARY_DIR "/screenshots") / "drone-section-desktop-window.png");
}

TEST_F(DroneSectionOnDesktop, ReframedTheOtherShapesFollowTheSubjectAndTheHorizonCanBeLevelled) {
  ASSERT_TRUE(program.clickWord("crop"));  // the picker, showing "Crop the middle"
  program.key("Down");
  program.key("Return");
  ASSERT_TRUE(waitFor([&] { return program.says().find("level the horizon") != std::string::npos; }, 60s))
      << "the clip was never reframed; the panel says: " << program.says();
  EXPECT_NE(program.says().find("follow the subject"), std::string::npos) << program.says();
  program.photograph("drone-section-desktop-reframed");
}

TEST_F(DroneSectionOnDesktop, TheColourMatchesTheCameraAndTheLevelledFrameCanBeTurnedBack) {
  // The match: its note names what changed.
  ASSERT_TRUE(program.clickWord("match"));
  ASSERT_TRUE(waitFor([&] { return program.says().find("matched") != std::string::npos; }, 60s))
      << "no note after the colour match; the panel says: " << program.says();
  program.photograph("drone-section-desktop-matched");
  // Reframed to follow the scene, levelled as it comes; then the level turned off.
  ASSERT_TRUE(program.clickWord("crop"));
  program.key("Down");
  program.key("Down");
  program.key("Return");
  ASSERT_TRUE(waitFor([&] { return program.says().find("level the horizon") != std::string::npos; }, 60s))
      << "the clip was never reframed; the panel says: " << program.says();
  EXPECT_NE(program.says().find("follow the scene"), std::string::npos) << program.says();
  program.photograph("drone-section-desktop-levelled");
  ASSERT_TRUE(program.clickWord("level"));
  program.photograph("drone-section-desktop-not-levelled");
}

}  // namespace
}  // namespace brevanto
