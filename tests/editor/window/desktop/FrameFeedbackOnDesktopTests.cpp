// `brevanto PROJECT.brevn` on the shared desktop session, its feedback bar and frame
// comments driven with the pointer and the keys as a person would, in one program
// start: the bar at rest, talking (synthetic speech played into a microphone of the
// test's own reaches the composer's draft as it is heard, the wave moving), drawing
// on the paused frame with its marked frame in the composer, Escape taking it all
// back, and comment mode with a pin. No marked frame is left once the window has
// gone. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/Files.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "support/DesktopEditor.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/SpeechMicrophone.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1200, kHeight = 900;

class FeedbackProgram : public testing::DesktopEditor {
 public:
  FeedbackProgram(const fs::path& scratch, const fs::path& runtime)
      : DesktopEditor(BV_PROGRAM, scratch, {"XDG_RUNTIME_DIR=" + runtime.string()}) {}
  fs::path photograph(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreen(window(), png);
    return png;
  }
  // The words the window shows, read off a photograph.
  std::set<std::string> words() const {
    const fs::path png = scratch() / "window.png";
    testing::grabScreen(window(), png);
    std::set<std::string> all;
    for (const auto& w : testing::readWords(png)) all.insert(testing::comparable(w.text));
    return all;
  }
  // Where a word stands in the window (its middle), read off a photograph.
  std::optional<std::pair<int, int>> find(const std::string& word) const {
    const fs::path png = scratch() / "window.png";
    testing::grabScreen(window(), png);
    for (const auto& w : testing::readWords(png))
      if (testing::comparable(w.text).find(word) != std::string::npos)
        return std::pair{w.left + w.width / 2, w.top + w.height / 2};
    return std::nullopt;
  }
  std::optional<std::pair<int, int>> waitToFind(const std::string& word) const {
    std::optional<std::pair<int, int>> at;
    testing::waitFor(
        [&] {
          at = find(word);
          return at.has_value();
        },
        20s);
    return at;
  }
  void drag(std::vector<std::pair<int, int>> points) {
    const auto x = [&](int v) { return std::to_string(window().x + v); };
    const auto y = [&](int v) { return std::to_string(window().y + v); };
    testing::runTool({"xdotool", "mousemove", "--sync", x(points[0].first), y(points[0].second), "mousedown", "1"});
    for (std::size_t i = 1; i < points.size(); ++i) {
      testing::runTool({"xdotool", "mousemove", "--sync", x(points[i].first), y(points[i].second)});
      std::this_thread::sleep_for(30ms);
    }
    testing::runTool({"xdotool", "mouseup", "1"});
  }
};

TEST(FrameFeedbackOnDesktop, TheBarDrawsOnTheFrameTakesItBackAndCommentsPinToIt) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", BV_BINARY_DIR "/examples"});
  testing::ScratchFolder scratch;
  const fs::path runtime = scratch.path() / "run";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const fs::path marks = runtime / "brevanto-marks";
  fs::create_directories(scratch.path() / "program");
  // The program's microphone hears what the test plays.
  const SpeechMicrophone microphone("feedback_speech", "feedback_microphone");
  // flite's kal16 voice: the recogniser hears espeak-ng's voices too poorly over the
  // sound server to settle on their words.
  const std::vector<std::string> said{"please make the title bigger", "and move it to the left"};
  const fs::path speech = scratch.path() / "said.wav";
  const auto spoken =
      testing::runCommand({"flite", "-voice", "kal16", "-t", said[0] + ". " + said[1], "-o", speech.string()});
  ASSERT_EQ(spoken.status, 0) << spoken.err;
  {
    FeedbackProgram program(scratch.path() / "program", runtime);
    fs::create_directories(program.home() / ".config/Brevanto");
    writeFileAtomically(program.home() / ".config/Brevanto/Brevanto.conf",
                        "[General]\nmicrophoneID=feedback_microphone\n");
    ASSERT_TRUE(program.open(std::pair{kWidth, kHeight})) << program.errors();
    std::this_thread::sleep_for(3s);
    program.photograph("feedback-desktop-idle");
    const auto status = program.waitToFind("show");
    ASSERT_TRUE(status) << "the bar's status line";
    const std::set<std::string> before = program.words();

    // Talk: the microphone stands two buttons left of the pencil; the words come into
    // the draft while the phrase plays.
    program.click(status->first - 72 - 84, status->second);
    std::thread speaking([&] {
      std::this_thread::sleep_for(500ms);
      microphone.play(speech);
    });
    std::this_thread::sleep_for(2500ms);
    program.photograph("feedback-desktop-listening");
    speaking.join();
    std::set<std::string> heard;
    testing::waitFor(
        [&] {
          heard.clear();
          for (const auto& word : program.words())
            if (!before.contains(word))
              for (const auto& line : said)
                if (word.size() > 2 && (" " + line + " ").find(" " + word + " ") != std::string::npos)
                  heard.insert(word);
          return heard.size() >= 2;
        },
        20s);
    program.photograph("feedback-desktop-dictated");
    std::string came;
    for (const auto& word : heard) came += word + " ";
    std::cout << "[ dictated ] " << came << "\n";
    EXPECT_GE(heard.size(), 2u) << "the phrase's words reach the composer's draft: " << came;
    program.click(kWidth / 3, kHeight - 60);  // the timeline, away from the panel
    program.key("Escape");
    ASSERT_TRUE(testing::waitFor([&] { return !program.find("cancel"); }, 10s)) << "Escape takes the words back";
    EXPECT_FALSE(program.find("bigger")) << "the dictated words are gone from the draft";

    // Draw: the pencil stands left of the status line.
    const int pencilX = status->first - 72;
    program.click(pencilX, status->second);
    std::this_thread::sleep_for(2500ms);  // the frame is grabbed
    program.photograph("feedback-desktop-drawing");
    const int midX = 420, midY = 300;
    program.drag({{midX - 60, midY - 40}, {midX + 40, midY - 50}, {midX + 60, midY + 30}, {midX - 50, midY + 40}});
    ASSERT_TRUE(testing::waitFor(
        [&] {
          std::error_code error;
          return fs::exists(marks, error) && !fs::is_empty(marks, error);
        },
        10s))
        << "a marked frame is written";
    std::this_thread::sleep_for(600ms);
    program.photograph("feedback-desktop-marked-frame");
    EXPECT_TRUE(program.find("marked")) << "the chip's label";

    // Escape outside the chat panel takes it all back.
    program.click(kWidth / 3, kHeight - 60);  // the timeline, away from the panel
    program.key("Escape");
    ASSERT_TRUE(testing::waitFor([&] { return !program.find("cancel"); }, 10s));
    EXPECT_TRUE(fs::is_empty(marks)) << "taking back deletes the marked frame";
    program.photograph("feedback-desktop-taken-back");

    // Show: the program's own file chooser picks a picture, which joins the draft as a
    // reference; Escape takes it back.
    const fs::path reference = scratch.path() / "look.png";
    testing::runTool({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=teal:s=320x180", "-frames:v", "1",
                      reference.string()});
    program.click(pencilX - 42, status->second);
    const auto chooser = testing::waitForWindow("Show a Reference", 20s);
    ASSERT_TRUE(chooser) << "the file chooser opens";
    testing::runTool({"xdotool", "windowactivate", "--sync", *chooser});
    std::this_thread::sleep_for(500ms);
    testing::grabScreen(testing::windowGeometry(*chooser),
                        fs::path(BV_BINARY_DIR "/screenshots") / "feedback-desktop-show-chooser.png");
    program.type(reference.string());
    program.key("Return");
    ASSERT_TRUE(program.waitToFind("reference")) << "the reference's chip in the composer";
    program.photograph("feedback-desktop-reference");
    program.click(kWidth / 3, kHeight - 60);
    program.key("Escape");
    EXPECT_TRUE(testing::waitFor([&] { return !program.find("reference"); }, 10s)) << "Escape takes the reference back";

    // Comment mode: a click on the video opens the popover, Return commits.
    program.key("c");
    std::this_thread::sleep_for(400ms);
    program.click(midX + 30, midY - 20);
    std::this_thread::sleep_for(400ms);
    program.type("Make this bigger");
    program.photograph("feedback-desktop-comment-popover");
    program.key("Return");
    ASSERT_TRUE(program.waitToFind("comment")) << "the comment bar";
    program.photograph("feedback-desktop-comment-mode");

    // A marked frame staged when the program ends goes with it.
    program.key("c");
    program.click(pencilX, status->second);
    std::this_thread::sleep_for(2500ms);
    program.drag({{midX - 30, midY}, {midX + 30, midY + 20}});
    ASSERT_TRUE(testing::waitFor([&] { return !fs::is_empty(marks); }, 10s));
    program.stop();
  }
  std::error_code error;
  EXPECT_TRUE(!fs::exists(marks, error) || fs::is_empty(marks, error)) << "no marked frame is left";
}

}  // namespace
}  // namespace brevanto
