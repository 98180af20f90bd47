// `brevanto PROJECT.brevn` on a desktop session of its own, its side panel photographed
// as a person drives it with the pointer: the Style tab's Segment section for the
// first segment and for a later one with a callout and a transition, and its Item
// section for a clip, a picture in a phone, a graphic, a blur and a sound; a picture
// with its key editor open, and two items selected at once. Screenshots go to
// <build>/screenshots.
#include "EditorPanels.h"

namespace brevanto {
namespace {

// The example project with one item of each kind, one after another on the overlay
// lane, a sound below them; the second segment held on a callout and entered with a
// wipe; the picture in a phone. Open in the editor.
class SelectionSectionsOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    makeMedia(scratch.path());
    const fs::path media = scratch.path();
    program.tool("add_clip", {{"file", (media / "clip.mp4").string()}, {"output_ms", 0}, {"placement", "center"}});
    program.tool("add_image",
                 {{"file", (media / "shot.png").string()}, {"output_ms", 4000}, {"placement", "topRight"}});
    program.tool("add_composition", {{"template", "lower-third"}, {"output_ms", 8000}, {"duration_ms", 3000}});
    program.tool("add_mask", {{"style", "blur"}, {"output_ms", 12000}, {"x", 0.3}, {"y", 0.3}, {"w", 0.2}, {"h", 0.1}});
    program.tool("add_sound", {{"file", (media / "ding.wav").string()}, {"output_ms", 2000}});
    {
      Json edit = parseJson(readFile(program.project() / "edit.json"));
      Json& second = edit["timeline"]["segments"][1];
      second["callout"] = {{"background", "color"}, {"color", "#FFD60A"}, {"outline", 0}};
      second["transitionIn"] = {{"kind", "wipe-left"}, {"durationMs", 800}};
      for (Json& track : edit["timeline"]["tracks"])
        for (Json& item : track["items"])
          if (item["kind"] == "image") item["device"] = {{"kind", "phone"}};
      writeFileAtomically(program.project() / "edit.json", edit.dump());
    }
    ASSERT_TRUE(program.open()) << "no editor window of " << kWidth << "x" << kHeight << "; the program said:\n"
                                << program.errors();
    for (const auto& file : fs::directory_iterator(program.project()))
      ASSERT_EQ(file.path().filename().string().find("unreadable"), std::string::npos) << "the edit was not read";
  }

  // A selection made on the timeline with the pointer, the panel on the Style tab,
  // scrolled to its top where the selection's section comes first.
  void select(double ms, int lane) {
    program.clickLane(ms, lane);
    program.click(program.window().width - kStyleTabFromRight, kTabsY);
    program.wheel("4", 20);
  }

  testing::ScratchFolder scratch;
  PanelProgram program{scratch.path()};
};

// Where a selection is clicked, the screenshot of the panel then, and what its
// section says.
struct Shown {
  double ms;
  int lane;
  std::string screenshot, says;
};

// Named by its screenshot.
void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.screenshot; }

class EachSelection : public SelectionSectionsOnDesktop, public ::testing::WithParamInterface<Shown> {};

TEST_P(EachSelection, ShowsItsOwnSectionFirstOnTheStyleTab) {
  const Shown& s = GetParam();
  select(s.ms, s.lane);
  const std::string said = program.waitToSay(s.says);
  EXPECT_NE(said.find(s.says), std::string::npos) << said;
  program.photograph(s.screenshot);
}

INSTANTIATE_TEST_SUITE_P(SelectionSectionsOnDesktop, EachSelection,
                         ::testing::Values(Shown{2000, kRecordingFromBottom, "desktop-segment-first", "segment"},
                                           Shown{10000, kRecordingFromBottom, "desktop-segment-callout-transition",
                                                 "wipe left"},
                                           Shown{1500, kOverlayFromBottom, "desktop-item-clip", "clip"},
                                           Shown{5500, kOverlayFromBottom, "desktop-item-image-phone", "phone"},
                                           Shown{9500, kOverlayFromBottom, "desktop-item-graphic", "graphic"},
                                           Shown{13500, kOverlayFromBottom, "desktop-item-blur", "blur"},
                                           Shown{2500, kSoundsFromBottom, "desktop-item-sound", "sound"}));

// The picture: its lanes opened, slid in from the left, the first key of its
// left-right lane clicked, and the panel scrolled down to the key's editor.
TEST_F(SelectionSectionsOnDesktop, APictureSlidInShowsTheEditorOfItsFirstKeyAndSavesItsKeys) {
  select(5500, kOverlayFromBottom);
  const auto keyframes = program.find("keyframes");
  ASSERT_TRUE(keyframes) << program.says();
  program.click(keyframes->first, keyframes->second);
  const auto animate = program.find("animate");
  ASSERT_TRUE(animate) << program.says();
  program.click(program.window().width - kPanelWidth + kAnimateX, animate->second);
  // The picker's menu reaches past the panel: it is read off the whole window.
  const fs::path menu = scratch.path() / "menu.png";
  testing::grabScreen(program.window(), menu);
  std::optional<std::pair<int, int>> slide;
  for (const auto& w : testing::readWords(menu))
    if (testing::comparable(w.text).find("slide") != std::string::npos)
      slide = std::pair{w.left + w.width / 2, w.top + w.height / 2};
  ASSERT_TRUE(slide) << "no Slide in the Animate menu";
  program.click(slide->first, slide->second);
  program.click(program.window().width - kPanelWidth + kFirstDiamondX, keyframes->second + kFirstLaneBelowKeyframes);
  program.wheel("5", 4);
  const std::string said = program.waitToSay("at 0 00");
  EXPECT_NE(said.find("smooth"), std::string::npos) << said;
  program.photograph("desktop-item-key-editor");
  EXPECT_TRUE(
      waitFor([&] { return readFile(program.project() / "edit.json").find("keyframes") != std::string::npos; }, 10s))
      << "the keys are not saved";
}

// The clip added to the picture's selection with Shift: a section for each, in the
// timeline's order.
TEST_F(SelectionSectionsOnDesktop, ShiftAddsAnItemToTheSelectionAndEachShowsItsSectionInTheTimelinesOrder) {
  select(5500, kOverlayFromBottom);
  ASSERT_NE(program.waitToSay("phone").find("phone"), std::string::npos) << "the picture is not selected";
  testing::hands::keyDown("shift");
  program.clickLane(1500, kOverlayFromBottom);
  testing::hands::keyUp("shift");
  program.wheel("4", 20);
  const std::string first = program.waitToSay("clip");
  EXPECT_NE(first.find("clip"), std::string::npos) << first;
  program.photograph("desktop-items-several");
  // Below the clip's section, the picture's.
  bool image = false;
  for (int step = 0; step < 12 && !image; ++step) {
    program.wheel("5", 2);
    image = program.says().find("image") != std::string::npos;
  }
  EXPECT_TRUE(image) << "no Image section below the clip's";
  program.photograph("desktop-items-several-second");
}

}  // namespace
}  // namespace brevanto
