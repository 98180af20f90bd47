// `brevanto PROJECT.brevn` on a desktop session of its own, driven with the pointer
// and the keys as a new person would on their first recording: the offer of their
// usual cut accepted, a recipe they saved picked from the Recipes menu and watched
// in the capsule at the top, Ctrl+Z taking the whole recipe back in one step, then
// instant versions made from the Versions menu and one watched. Screenshots go to
// <build>/screenshots.
#include "EditorPanels.h"
#include "memory/CreatorMemory.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

TEST(RecipesOnDesktop, TheUsualCutAndASavedRecipeRunInTheCapsuleAndOneCtrlZTakesARecipeBack) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // A recording the editor opens for the first time: no edit of its own yet.
  fs::remove(program.project() / "edit.json");
  // What the memory has learned of this person's clean-up, and a recipe they saved.
  const fs::path support = program.home() / ".local/share/Brevanto";
  fs::create_directories(support);
  CreatorMemory memory;
  memory.preferences.cleanup = CreatorMemory::Cleanup{true, true, 600, false};
  writeFileAtomically(support / "memory.json", memory.toJson().dump(2));
  writeFileAtomically(support / "recipes.json", R"([
  {
    "builtIn": false,
    "id": "graded-and-bold",
    "name": "Graded and bold",
    "steps": [
      {"arguments": {"look": "vintage"}, "tool": "set_grade"},
      {"arguments": {"look": "bold"}, "tool": "set_captions"}
    ],
    "summary": "Vintage colour, Bold captions"
  }
])");
  // The instant versions ask the model on this computer: a stand-in answers.
  testing::SseStandIn model;
  model.script({testing::SseFixture::chatAnswer(
                    R"({"hookSentence": 2, "keyPhrases": [{"sentence": 3, "words": "round bubble"}], "mentions": [],)"
                    R"( "sectionStarts": [4]})"),
                testing::SseFixture::chatAnswer(R"({"picks": []})")});
  const auto useModel = program.command({"llm", "use", "thisMac", "--base-url", model.address("/v1")});
  ASSERT_EQ(useModel.status, 0) << useModel.err;
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};
  const Geometry capsule{g.x + g.width / 2 - 320, g.y + kPanelTop - 16, 640, 80};  // under the toolbar
  const Geometry menus{g.x, g.y, 760, 900};
  const Geometry player{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop - 240};
  std::string said;
  // Waits for the capsule to say a phrase; the picture it was read off is kept
  // among the screenshots under `name`. Its small grey line is read off a copy three
  // times as large, in grey: tesseract misreads it at its own size.
  const auto capsuleSays = [&](const std::string& phrase, const std::string& name) {
    const fs::path shot = scratch.path() / "capsule.png", large = scratch.path() / "capsule-large.png";
    const bool seen = waitFor(
        [&] {
          testing::grabScreen(capsule, shot);
          testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", shot.string(), "-vf",
                            "format=gray,scale=iw*3:ih*3:flags=bicubic", large.string()});
          said = testing::comparable(testing::joined(testing::readWords(large)));
          return saidIn(said, phrase);
        },
        20s);
    if (seen)
      fs::copy_file(shot, fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png"),
                    fs::copy_options::overwrite_existing);
    return seen;
  };

  // The offer above the transcript; Apply runs the usual cut.
  const std::string panelSays = program.waitToSay("apply your usual cut");
  ASSERT_NE(panelSays.find("apply your usual cut"), std::string::npos) << panelSays;
  program.photograph("desktop-usual-cut-banner");
  // The banner read closer: the small line under its title (one line of text), and
  // the Apply button at its right end.
  const auto title = program.find("apply");
  ASSERT_TRUE(title) << panelSays;
  const Geometry panel = program.panel();
  const Geometry banner{panel.x, g.y + title->second - 20, panel.width, 64};
  const fs::path linePicture = scratch.path() / "banner-line.png";
  testing::grabScreen({panel.x + 30, g.y + title->second + 8, 240, 22}, linePicture);
  const std::string offer = testing::comparable(testing::joined(testing::readWords(linePicture, "eng", 7)));
  EXPECT_EQ(offer, "clean up") << "the usual cut's summary";
  const auto apply =
      findOnScreen({banner.x + banner.width - 120, banner.y, 120, banner.height}, "apply", scratch.path(), false, 11);
  ASSERT_TRUE(apply) << saysOnScreen(banner, scratch.path());
  // Not waiting for the window to come to rest: the capsule moves, and stays only
  // 3 seconds once the run is over.
  testing::hands::click(*apply);
  // The finished capsule (it stays 3 seconds): the recipe's name and the outcome.
  EXPECT_TRUE(capsuleSays("undoes it", "desktop-recipe-capsule-usual-cut")) << said;
  EXPECT_TRUE(saidIn(said, "my usual cut")) << said;
  EXPECT_EQ(program.says().find("apply your usual cut"), std::string::npos) << "the offer went";
  const auto settled = settledEdit(program.project());
  ASSERT_TRUE(settled) << program.errors();
  const EditDocument usual = *settled;
  EXPECT_FALSE(usual.captions) << "the memory knows no caption style";

  // The saved recipe, from the Recipes menu.
  program.key("Escape");
  const auto recipes = findOnScreen(toolbar, "recipes", scratch.path(), false, 11);
  ASSERT_TRUE(recipes) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *recipes);
  std::optional<std::pair<int, int>> mine;
  ASSERT_TRUE(
      waitFor([&] { return (mine = findOnScreen(menus, "graded", scratch.path(), false, 11)).has_value(); }, 10s))
      << saysOnScreen(menus, scratch.path());
  const std::string listed = saysOnScreen(menus, scratch.path());
  EXPECT_NE(listed.find("my usual cut"), std::string::npos) << listed;
  EXPECT_NE(listed.find("polished demo"), std::string::npos) << listed;
  EXPECT_TRUE(saidIn(listed, "agents can save new recipes")) << listed;
  shoot("desktop-recipes-menu", menus);
  testing::hands::click(*mine);
  EXPECT_TRUE(capsuleSays("undoes it", "desktop-recipe-capsule-saved")) << said;
  EXPECT_TRUE(saidIn(said, "graded and bold")) << said;
  ASSERT_TRUE(waitFor([&] { return savedEdit(program.project()).captions.has_value(); }, 20s)) << "captions on";
  // Both of its steps changed the edit.
  const auto graded = settledEdit(program.project());
  ASSERT_TRUE(graded);
  EXPECT_TRUE(graded->grade.has_value() && graded->captions.has_value()) << readFile(program.project() / "edit.json");
  EXPECT_FALSE(usual.grade.has_value());

  // One Ctrl+Z takes the whole recipe back: the edit as the usual cut left it.
  program.click(g.width / 3, kPanelTop + 200);  // the player has the keys
  program.key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return savedEdit(program.project()) == usual; }, 20s))
      << "Ctrl+Z left " << readFile(program.project() / "edit.json");

  // Versions › Make Instant Versions, and one of them watched.
  program.key("Escape");
  const auto versions = findOnScreen(toolbar, "versions", scratch.path(), false, 11);
  ASSERT_TRUE(versions) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *versions);
  std::optional<std::pair<int, int>> make;
  ASSERT_TRUE(waitFor([&] { return (make = findOnScreen(menus, "make", scratch.path(), false, 11)).has_value(); }, 10s))
      << saysOnScreen(menus, scratch.path());
  clickScreen(program, *make);
  const auto playerSays = [&](const std::string& phrase, std::chrono::seconds limit) {
    return waitFor(
        [&] {
          said = saysOnScreen(player, scratch.path());
          return said.find(phrase) != std::string::npos;
        },
        limit);
  };
  ASSERT_TRUE(playerSays("click one to watch", 60s)) << said;
  program.atRest(player);
  shoot("desktop-recipes-instant-versions", player);
  const auto kinetic = findOnScreen(player, "kinetic", scratch.path(), false, 11);
  ASSERT_TRUE(kinetic) << said;
  clickScreen(program, *kinetic);
  EXPECT_TRUE(playerSays("watching", 10s)) << said;
  shoot("desktop-recipes-instant-version-watching", player);
}

// The unboxing recipe picked from the Recipes menu measures the camera's picture
// changes: a camera that is black until 12 s and white after it gets its reveal
// there, which the recipe sheet shows.
TEST(RecipesOnDesktop, TheUnboxingRecipeFromTheMenuPutsTheRevealWhereTheCameraChanges) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  const fs::path camera = program.project() / "camera.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=1280x720:r=30:d=12", "-f", "lavfi", "-i",
                   "color=c=white:s=1280x720:r=30:d=18", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map",
                   "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   (scratch.path() / "camera.mov").string()});
  fs::rename(scratch.path() / "camera.mov", camera);
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};
  const Geometry menus{g.x, g.y, 760, 900};
  program.key("Escape");
  const auto recipes = findOnScreen(toolbar, "recipes", scratch.path(), false, 11);
  ASSERT_TRUE(recipes) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *recipes);
  std::optional<std::pair<int, int>> unboxing;
  ASSERT_TRUE(
      waitFor([&] { return (unboxing = findOnScreen(menus, "unboxing", scratch.path(), false, 11)).has_value(); }, 10s))
      << saysOnScreen(menus, scratch.path());
  shoot("desktop-recipes-menu-unboxing", menus);
  clickScreen(program, *unboxing);
  // The sheet over the window, its plan read from the camera.
  std::string said;
  const bool shown = waitFor(
      [&] {
        said = saysOnScreen(g, scratch.path());
        // "Reveal at 0:11" or "0:12", read without its colon.
        return saidIn(said, "revealat011") || saidIn(said, "revealat012");
      },
      60s);
  ASSERT_TRUE(shown) << said << program.errors();
  program.atRest(g);
  shoot("desktop-recipe-sheet-unboxing-reveal", g);
  program.key("Escape");
}

}  // namespace
}  // namespace brevanto
