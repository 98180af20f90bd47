// The storyboard sheet of the program on a desktop session of its own, driven as a
// person would: Story Board pressed in the example project's editor, three beats
// written, a scene clicked under each, Make the Edit, the cut played, and Ctrl+Z
// taking the cut back in one step. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1200, kHeight = 900;

class StoryBoardProgram : public testing::DesktopEditor {
 public:
  explicit StoryBoardProgram(const fs::path& scratch) : DesktopEditor(BV_PROGRAM, scratch) {}

  fs::path photograph(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreenAtRest(window(), png, windowId());
    return png;
  }
  // The words the window shows now (a sheet over it included), read off a photograph.
  std::vector<testing::OcrWord> words() const {
    const fs::path png = scratch() / "window.png";
    testing::grabScreen(window(), png);
    return testing::readWords(png);
  }
  // The first word holding `word` right of `fromX` (window coordinates).
  std::optional<testing::OcrWord> read(const std::string& word, int fromX = 0) const {
    for (const auto& w : words())
      if (w.left >= fromX && testing::comparable(w.text).find(word) != std::string::npos) return w;
    return std::nullopt;
  }
  std::optional<testing::OcrWord> waitToRead(const std::string& word, std::chrono::seconds limit, int fromX = 0) const {
    std::optional<testing::OcrWord> found;
    testing::waitFor(
        [&] {
          found = read(word, fromX);
          return found.has_value();
        },
        limit);
    return found;
  }
  void clickWord(const testing::OcrWord& w) { click(w.left + w.width / 2, w.top + w.height / 2); }
  Json segments() const { return parseJson(readFile(project() / "edit.json")).at("timeline").at("segments"); }
};

TEST(StoryBoardOnDesktop, ThreeBeatsWithAPickEachCutTheRecordingAndCtrlZTakesItBack) {
  testing::ScratchFolder scratch;
  StoryBoardProgram program(scratch.path());
  ASSERT_TRUE(program.open(std::pair{kWidth, kHeight}));
  ASSERT_TRUE(testing::waitForFirstFrame(program.windowId()));
  const Json before = program.segments();

  const auto button = program.waitToRead("story", 20s);
  ASSERT_TRUE(button) << "the toolbar's Story Board";
  program.clickWord(*button);
  const auto sheet = testing::waitForWindow("Story Board", 20s);
  ASSERT_TRUE(sheet) << "the sheet opens over the editor";
  const testing::WindowGeometry board = testing::windowGeometry(*sheet);
  // The scene pane starts right of the story column, in window coordinates.
  const int paneX = board.x - program.window().x + 281;
  // The recording is read (its footage index made first), then the contact sheet.
  ASSERT_TRUE(program.waitToRead("scene", 90s, paneX)) << "the contact sheet's introduction";
  program.photograph("storyboard-desktop-contact-sheet");

  // The first beat's field has the keyboard; Return starts the next.
  program.type("Welcome tour");
  program.key("Return");
  program.type("Place a zoom on the timeline");
  program.key("Return");
  program.type("Export the video");
  program.atRest();
  for (const char* word : {"welcome", "zoom", "export"}) {
    // The beat group's line in the pane, and its first candidate under it.
    const auto line = program.waitToRead(word, 10s, paneX);
    ASSERT_TRUE(line) << word << ": the beat's group";
    program.click(paneX + 16 + 8 + 88, line->top + line->height + 8 + 2 + 50);
    program.atRest();
  }
  program.photograph("storyboard-desktop-picked");

  // Make the Edit, at the footer's trailing end (its small words are more than the
  // reader takes in reliably).
  program.click(board.x - program.window().x + board.width - 16 - 56, board.y - program.window().y + board.height - 34);
  ASSERT_TRUE(testing::waitFor([&] { return !testing::waitForWindow("Story Board", 0s); }, 30s))
      << "the cut closes the sheet";
  ASSERT_TRUE(testing::waitFor([&] { return program.segments() != before; }, 30s)) << "the edit is cut to the picks";
  const Json cut = program.segments();
  EXPECT_GE(cut.size(), 1u);
  EXPECT_EQ(cut.size(), 3u) << "one piece a beat: " << cut.dump();
  program.photograph("storyboard-desktop-cut");

  // The cut plays: the picture moves on from the paused frame.
  const testing::WindowGeometry window = program.window();
  const testing::WindowGeometry player{window.x + 40, window.y + 90, 700, 450};
  const testing::ScreenPixels paused = testing::grabPixels(player);
  program.key("space");
  EXPECT_TRUE(testing::waitFor([&] { return testing::grabPixels(player) != paused; }, 20s)) << "the cut plays";
  program.key("space");

  program.key("ctrl+z");
  EXPECT_TRUE(testing::waitFor([&] { return program.segments() == before; }, 30s))
      << "one Ctrl+Z takes the whole cut back: " << program.segments().dump();
}

}  // namespace
}  // namespace brevanto
