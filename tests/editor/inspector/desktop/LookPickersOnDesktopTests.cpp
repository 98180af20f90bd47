// `brevanto PROJECT.brevn` on a desktop session of its own, the look pickers of the
// side panel's Style tab driven with the pointer as a person would: each backdrop
// shelf with its chosen swatch centred, the caption looks in the edit's colours and
// both colour rows; and the sidebar's handle dragged to the narrowest and the widest
// panel. Screenshots go to <build>/screenshots.
#include "InspectorOnDesktop.h"

namespace brevanto {
namespace {

// The example project with captions in colours of its own, open in the editor on
// the Style tab, its backdrop shelves showing.
class LookPickersOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    program.changeEdit([](Json& edit) {
      edit["captions"] = {{"preset", "pill"},
                          {"size", 1.0},
                          {"textColor", {{"r", 1.0}, {"g", 0.88}, {"b", 0.3}, {"a", 1.0}}},
                          {"accentColor", {{"r", 0.3}, {"g", 0.75}, {"b", 1.0}, {"a", 1.0}}}};
    });
    ASSERT_TRUE(program.open()) << "no editor window; the program said:\n" << program.errors();
    program.click(program.window().width - kStyleTabFromRight, kTabsY);
    // The shelves' control: its first and last titles.
    ASSERT_TRUE(waitFor(
        [&] {
          const auto read = program.words();
          gradient = program.findIn(read, "gradient");
          plain = program.findIn(read, "plain");
          return gradient && plain;
        },
        10s))
        << "no backdrop shelves; the panel says: " << program.says();
  }

  testing::ScratchFolder scratch;
  InspectorProgram program{scratch.path()};
  std::optional<testing::OcrWord> gradient, plain;
};

TEST_F(LookPickersOnDesktop, EachBackdropShelfShowsItsChosenSwatchCentredAndTheEditKeepsItsOwn) {
  // Each shelf: a swatch picked, then the shelf shown anew, centred on it. The
  // segments are equally wide: the first and last titles place all four.
  const char* shelves[] = {"gradient", "patterns", "abstract", "plain"};
  const auto centreOf = [](const testing::OcrWord& w) { return w.left + w.width / 2; };
  const int step = (centreOf(*plain) - centreOf(*gradient)) / 3;
  const auto choose = [&](const std::string& shelf) {
    const int index = int(std::find(std::begin(shelves), std::end(shelves), shelf) - std::begin(shelves));
    program.click(centreOf(*gradient) + index * step, gradient->top + gradient->height / 2);
  };
  const testing::OcrWord& first = *gradient;
  for (const char* shelf : shelves) {
    SCOPED_TRACE(shelf);
    choose(shelf);
    // The row starts under the control; its third cell while nothing is centred.
    program.click(first.left - 10 + 2 + 2 * 92 + 42, first.top + first.height / 2 + 48);
    choose(std::string_view(shelf) == "plain" ? "gradient" : "plain");
    choose(shelf);
    program.photograph(std::string("look-pickers-desktop-shelf-") + shelf);
  }
  const std::string edit = readFile(program.project() / "edit.json");
  EXPECT_EQ(edit.find("\"dusk\""), std::string::npos) << "the picks reached the saved edit";
}

TEST_F(LookPickersOnDesktop, TheCaptionLooksShowInTheEditsColoursBesideBothColourRows) {
  // How far one wheel step moves the panel, read off the Shape row; then the
  // Captions section, looked for a few steps at a time and brought to the top.
  const auto before = program.find("shape");
  ASSERT_TRUE(before) << program.says();
  program.wheel(1);
  const auto after = program.find("shape");
  ASSERT_TRUE(after) << program.says();
  const int perStep = before->top - after->top;
  ASSERT_GT(perStep, 0);
  // Bursts shorter than the panel, so that the heading shows after one of them.
  const int burst = std::max(1, (kPanelHeight - 60) / perStep);
  std::optional<testing::OcrWord> header;
  for (int turn = 0; turn < 10 && !(header = program.find("captions")); ++turn) program.wheel(burst);
  ASSERT_TRUE(header) << program.says();
  const int steps = (header->top - kPanelTop) / perStep + 1;
  program.wheel(steps);
  // The first rows of looks, Spotlight (the chosen one) in the fourth, and Minimal,
  // the first row's second tile, hovered: the header stays 85 points above its middle.
  const Geometry& g = program.window();
  program.move(g.width - kPanelWidth / 4, header->top - steps * perStep + 85);
  program.photograph("look-pickers-desktop-caption-looks");
  // Both colour rows lie above the reset, some 600 points further down: the reset
  // brought to just above the panel's foot.
  program.wheel(550 / perStep);
  std::optional<testing::OcrWord> reset;
  for (int turn = 0; turn < 12 && !(reset = program.find("reset")); ++turn) program.wheel(burst);
  ASSERT_TRUE(reset) << program.says();
  const int foot = kPanelTop + kPanelHeight - perStep - reset->height;
  program.wheel((reset->top - foot) / perStep + 1);
  EXPECT_NE(program.says().find("reset to the look"), std::string::npos) << program.says();
  program.photograph("look-pickers-desktop-caption-colours");
}

// The program at its default size, the sidebar's handle between the player and the
// side panel.
TEST(SidebarOnDesktop, TheHandleDragsThePanelToItsNarrowestAndWidestAndTheWidthIsKept) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  InspectorProgram program(scratch.path());
  ASSERT_TRUE(program.open()) << "no editor window; the program said:\n" << program.errors();
  const Geometry& g = program.window();

  // The handle: hovered, then dragged to the narrowest and the widest panel.
  const fs::path shots = BV_BINARY_DIR "/screenshots";
  fs::create_directories(shots);
  const int handleX = g.width - kPanelWidth - 4, handleY = g.height / 3;
  program.move(handleX, handleY);
  testing::grabScreen(g, shots / "look-pickers-desktop-sidebar-hovered.png");
  program.button(true);
  program.move(handleX + 20, handleY);
  program.move(g.width - 40, handleY);
  testing::grabScreen(g, shots / "look-pickers-desktop-sidebar-narrowest.png");
  program.button(false);
  EXPECT_TRUE(waitFor([&] { return program.settings().find("editorSidebarWidth=300") != std::string::npos; }, 5s))
      << program.settings();
  const int narrowX = g.width - 300 - 4;
  program.move(narrowX, handleY);
  program.button(true);
  program.move(narrowX - 20, handleY);
  program.move(10, handleY);
  testing::grabScreen(g, shots / "look-pickers-desktop-sidebar-widest.png");
  program.button(false);
  const std::string widest = "editorSidebarWidth=" + std::to_string(g.width - 440);
  EXPECT_TRUE(waitFor([&] { return program.settings().find(widest) != std::string::npos; }, 5s)) << program.settings();
}

}  // namespace
}  // namespace brevanto
