#pragma once
// `brevanto PROJECT.brevn` on a desktop session of its own, its side panel's inspector
// read and photographed, driven with the pointer and the keys as a person would.
// Screenshots go to <build>/screenshots.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;
using testing::waitFor;

// The editor window at its default size: the side panel's right part and the first
// overlay lane of the timeline, counted from the window's right and bottom edges.
constexpr int kStyleTabFromRight = 136, kTabsY = 81;
constexpr int kOverlayLaneFromBottom = 62, kClipX = 300;
constexpr int kPanelWidth = 360, kPanelTop = 95, kPanelHeight = 365;

inline bool onDesktop() { return std::getenv("BV_DESKTOP_SESSION") != nullptr; }

// The program with the side panel's helpers: its inspector photographed and read.
class InspectorProgram : public testing::DesktopEditor {
 public:
  explicit InspectorProgram(const fs::path& scratch) : DesktopEditor(BV_PROGRAM, scratch) {}

  // Runs one of the program's tools on the project, its answer as JSON.
  Json tool(const std::string& name, const Json& arguments) {
    return parseJson(DesktopEditor::tool(name, arguments.dump()));
  }

  void move(int x, int y) {
    testing::hands::moveTo(window().x + x, window().y + y);
    atRest(window(), 2s);  // past the hover animations
  }
  void button(bool down) {
    if (down)
      testing::hands::press();
    else
      testing::hands::release();
  }
  // The panel's word that reads `word`, in window coordinates.
  std::optional<testing::OcrWord> find(const std::string& word) const { return findIn(words(), word); }
  std::optional<testing::OcrWord> findIn(const std::vector<testing::OcrWord>& read, const std::string& word) const {
    for (auto w : read)
      if (testing::comparable(w.text) == word) {
        w.left += window().width - kPanelWidth;
        w.top += kPanelTop;
        return w;
      }
    return std::nullopt;
  }
  // Turns the wheel over the panel `clicks` steps down (up when negative).
  void wheel(int clicks) {
    testing::hands::wheel(window().x + window().width - kPanelWidth / 2, window().y + kPanelTop + kPanelHeight - 20,
                          clicks, 40ms);
    atRest(panel(), 2s);
  }
  // Changes the project's edit before the program opens it.
  void changeEdit(const std::function<void(Json&)>& change) {
    Json edit = parseJson(readFile(project() / "edit.json"));
    change(edit);
    writeFileAtomically(project() / "edit.json", edit.dump(2));
  }
  // The settings file the program wrote, as text.
  std::string settings() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(scratch() / "home" / ".config"))
      if (entry.is_regular_file()) all += readFile(entry.path());
    return all;
  }

  // The side panel's inspector as it shows now.
  Geometry panel() const {
    return {window().x + window().width - kPanelWidth, window().y + kPanelTop, kPanelWidth, kPanelHeight};
  }
  fs::path photograph(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreenAtRest(panel(), png, windowId());
    return png;
  }
  // The words the panel shows now, read off a photograph of it.
  std::vector<testing::OcrWord> words() const {
    // Read again and again while waited on: no need to wait for rest.
    const fs::path png = scratch() / "panel.png";
    testing::grabScreen(panel(), png);
    return testing::readWords(png);
  }
  static std::string saying(const std::vector<testing::OcrWord>& read) {
    return testing::comparable(testing::joined(read));
  }
  std::string says() const { return saying(words()); }
  // Clicks the first word of the panel that reads `word`, by its middle.
  bool clickWord(const std::string& word) {
    for (const auto& w : words())
      if (testing::comparable(w.text) == word) {
        click(window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2);
        return true;
      }
    return false;
  }
  // Turns the wheel over the panel until it shows the phrase and no longer shows
  // `above` (what comes before it), so that what follows the phrase shows too.
  // Upwards (`down` false) it stops once the phrase shows. While neither shows it
  // turns `burst` steps at a time (less than the panel's height), then one.
  bool scrollTo(const std::string& phrase, const std::string& above, bool down = true, int burst = 1) {
    for (int step = 0; step < 40; ++step) {
      const std::string shown = says();
      const bool showsPhrase = shown.find(phrase) != std::string::npos;
      const bool showsAbove = !above.empty() && shown.find(above) != std::string::npos;
      if (showsPhrase && !showsAbove) return true;
      const int clicks = showsPhrase || showsAbove ? 1 : burst;
      testing::hands::wheel(window().x + window().width - kPanelWidth / 2, window().y + kPanelTop + kPanelHeight / 2,
                            down ? clicks : -clicks);
      atRest(panel(), 2s);
    }
    return says().find(phrase) != std::string::npos;
  }
};

}  // namespace brevanto
