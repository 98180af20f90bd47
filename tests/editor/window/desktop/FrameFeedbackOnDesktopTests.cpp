// `brevanto PROJECT.brevn` on a desktop session of its own, its feedback bar and frame
// comments driven with the pointer and the keys as a person would, a program start
// for each: the bar at rest, talking (synthetic speech played into a microphone of
// the test's own reaches the composer's draft as it is heard, the wave moving),
// drawing on the paused frame with its marked frame in the composer, a reference
// picture chosen, Escape taking each back, comment mode with a pin, the problem line
// when the microphone stays silent, and the transcript panel's clean-up review with
// a locked cut and with nothing left. No marked frame is left once the window has
// gone. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>
#include <cstdlib>

#include <sys/stat.h>

#include "foundation/Files.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <QImage>

#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/SpeechMicrophone.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;

constexpr int kWidth = 1200, kHeight = 900;

class FeedbackProgram : public testing::DesktopEditor {
 public:
  FeedbackProgram(const fs::path& scratch, const fs::path& runtime)
      : DesktopEditor(BV_PROGRAM, scratch, {"XDG_RUNTIME_DIR=" + runtime.string()}) {}
  // A photograph of the window once it is at rest, or (`still` false) as it is now.
  fs::path photograph(const std::string& name, bool still = true) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    if (still)
      testing::grabScreenAtRest(window(), png, windowId());
    else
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
  // The first word of the window holding `word`, read off a photograph.
  std::optional<testing::OcrWord> read(const std::string& word) const {
    const fs::path png = scratch() / "window.png";
    testing::grabScreen(window(), png);
    for (const auto& w : testing::readWords(png))
      if (testing::comparable(w.text).find(word) != std::string::npos) return w;
    return std::nullopt;
  }
  // The first word holding `word` inside another window of the program (a sheet),
  // read off a photograph of that window alone, placed as the window's own words are:
  // the video beside it would run into its lines.
  std::optional<testing::OcrWord> readIn(const std::string& word, const Geometry& area) const {
    const fs::path png = scratch() / "sheet.png";
    testing::grabScreen(area, png);
    for (auto w : testing::readWords(png))
      if (testing::comparable(w.text).find(word) != std::string::npos) {
        w.left += area.x - window().x;
        w.top += area.y - window().y;
        return w;
      }
    return std::nullopt;
  }
  // Where a word stands in the window (its middle), read off a photograph.
  std::optional<std::pair<int, int>> find(const std::string& word) const {
    const auto w = read(word);
    if (!w) return std::nullopt;
    return std::pair{w->left + w->width / 2, w->top + w->height / 2};
  }
  // The pixels of the warning orange (the problem line, a lock's rule) in a part of the
  // window, and the height of their middle: small orange words are more than
  // tesseract reads.
  struct Orange {
    int count = 0;
    int middle = 0;
  };
  Orange orangeIn(int left, int top, int right, int bottom) const {
    const fs::path png = scratch() / "window.png";
    testing::grabScreen(window(), png);
    const QImage image = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    Orange orange;
    long long heights = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
      for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 70) {
          ++orange.count;
          heights += y;
        }
      }
    if (orange.count > 0) orange.middle = int(heights / orange.count);
    return orange;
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
    for (auto& [x, y] : points) x += window().x, y += window().y;
    testing::hands::drag(points);
    handled();
  }
};

// The example project, whose opening sentence has a stutter ("Welcome to to this …",
// which the hook keeps), open in the editor with the program's microphone hearing
// what the test plays; the feedback bar's status line found.
class FrameFeedbackOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    microphone.emplace("feedback_speech", "feedback_microphone");
    // Dictation hears the default microphone: the program's is the test's own.
    ::setenv("PULSE_SOURCE", "feedback_microphone", 1);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::create_directories(scratch.path() / "program");
    program = std::make_unique<FeedbackProgram>(scratch.path() / "program", runtime);
    const fs::path transcript = program->project() / "transcript.json";
    std::string words = readFile(transcript);
    const std::string to = R"({"confidence":0.95,"endMs":1626,"startMs":1468,"text":"to"})";
    const auto at = words.find(to);
    ASSERT_NE(at, std::string::npos) << "the example's second word";
    words.replace(at, to.size(),
                  R"({"confidence":0.95,"endMs":1540,"startMs":1468,"text":"to"},)"
                  R"({"confidence":0.95,"endMs":1626,"startMs":1556,"text":"to"})");
    writeFileAtomically(transcript, words);
    fs::create_directories(program->home() / ".config/Brevanto");
    writeFileAtomically(program->home() / ".config/Brevanto/Brevanto.conf",
                        "[General]\nmicrophoneID=feedback_microphone\n");
    ASSERT_TRUE(program->open(std::pair{kWidth, kHeight})) << program->errors();
    const auto shown = program->waitToFind("show");
    ASSERT_TRUE(shown) << "the bar's status line";
    status = *shown;
  }

  // Somewhere away from the chat panel: the timeline's empty lane at its start.
  void clickAway() { program->click(160, kHeight - 25); }
  // Drawing: the pencil clicked, and the paused frame grabbed, which the drawing layer
  // then shows over the player (a still a little unlike the picture it covers).
  void beginDrawing() {
    const Geometry& g = program->window();
    const Geometry middle{g.x + midX - 100, g.y + midY - 80, 200, 160};
    const auto live = testing::grabPixels(middle);
    program->click(pencilX(), status.second);
    ASSERT_TRUE(testing::waitFor([&] { return testing::grabPixels(middle) != live; }, 20s))
        << "the grabbed frame is not shown to draw on";
    program->atRest();
  }
  // Just left of the bar's first button, past the bar's end while it waits: the bar
  // reaches over it once it has grown by its wave and Cancel.
  Geometry leftOfBar() const {
    const Geometry& g = program->window();
    return {g.x + microphoneX() - 58, g.y + status.second - 8, 20, 16};
  }
  // Listening, after a click on the microphone.
  void waitUntilListening(const testing::ScreenPixels& before) {
    ASSERT_TRUE(testing::waitFor([&] { return testing::grabPixels(leftOfBar()) != before; }, 20s))
        << "the bar does not show that it listens";
    // Grown in full: the microphone has moved to its place at the bar's new start.
    ASSERT_TRUE(testing::pixelsAtRest(leftOfBar())) << "the bar keeps growing";
    program->handled();
  }
  // The bar's buttons, left of its status line.
  int pencilX() const { return status.first - 72; }
  int microphoneX() const { return pencilX() - 84; }
  bool marked() const {
    std::error_code error;
    return fs::exists(marks, error) && !fs::is_empty(marks, error);
  }

  testing::ScratchFolder scratch;
  const fs::path runtime = scratch.path() / "run";
  const fs::path marks = runtime / "brevanto-marks";
  // The program's microphone, which hears what the test plays.
  std::optional<SpeechMicrophone> microphone;
  std::unique_ptr<FeedbackProgram> program;
  std::pair<int, int> status;
  static constexpr int midX = 420, midY = 300;
};

TEST_F(FrameFeedbackOnDesktop, TalkingPutsTheWordsHeardInTheDraftAndEscapeTakesThemBack) {
  program->photograph("feedback-desktop-idle");
  // flite's kal16 voice: the recogniser hears espeak-ng's voices too poorly over the
  // sound server to settle on their words.
  const std::vector<std::string> said{"please make the title bigger", "and move it to the left"};
  const fs::path speech = scratch.path() / "said.wav";
  const auto spoken =
      testing::runCommand({"flite", "-voice", "kal16", "-t", said[0] + ". " + said[1], "-o", speech.string()});
  ASSERT_EQ(spoken.status, 0) << spoken.err;
  const std::set<std::string> before = program->words();

  // Talk: the microphone stands two buttons left of the pencil; the words come into
  // the draft while the phrase plays.
  const testing::ScreenPixels idle = testing::grabPixels(leftOfBar());
  program->click(microphoneX(), status.second);
  ASSERT_NO_FATAL_FAILURE(waitUntilListening(idle));
  std::thread speaking([&] { microphone->play(speech); });
  std::set<std::string> heard;
  const auto hears = [&](std::size_t count) {
    heard.clear();
    for (const auto& word : program->words())
      if (!before.contains(word))
        for (const auto& line : said)
          if (word.size() > 2 && (" " + line + " ").find(" " + word + " ") != std::string::npos) heard.insert(word);
    return heard.size() >= count;
  };
  // Photographed as the first words come in, the wave moving.
  testing::waitFor([&] { return hears(1); }, 20s);
  program->photograph("feedback-desktop-listening", false);
  speaking.join();
  testing::waitFor([&] { return hears(2); }, 20s);
  program->photograph("feedback-desktop-dictated");
  std::string came;
  for (const auto& word : heard) came += word + " ";
  std::cout << "[ dictated ] " << came << "\n";
  EXPECT_GE(heard.size(), 2u) << "the phrase's words reach the composer's draft: " << came;
  clickAway();
  program->key("Escape");
  EXPECT_TRUE(testing::waitFor([&] { return !program->find("bigger"); }, 10s))
      << "Escape takes the dictated words back out of the draft";
}

TEST_F(FrameFeedbackOnDesktop, DrawingOnThePausedFrameMarksItAndEscapeTakesTheMarkedFrameBack) {
  // Draw: the pencil stands left of the status line.
  ASSERT_NO_FATAL_FAILURE(beginDrawing());
  program->photograph("feedback-desktop-drawing");
  program->drag({{midX - 60, midY - 40}, {midX + 40, midY - 50}, {midX + 60, midY + 30}, {midX - 50, midY + 40}});
  ASSERT_TRUE(testing::waitFor([&] { return marked(); }, 10s)) << "a marked frame is written";
  std::optional<testing::OcrWord> chip;
  EXPECT_TRUE(testing::waitFor([&] { return (chip = program->read("marked")).has_value(); }, 10s))
      << "the chip's label";
  program->photograph("feedback-desktop-marked-frame");

  // Escape outside the chat panel takes it all back.
  clickAway();
  program->key("Escape");
  EXPECT_TRUE(testing::waitFor([&] { return !program->find("marked"); }, 10s)) << "Escape takes the chip back";
  EXPECT_TRUE(fs::is_empty(marks)) << "taking back deletes the marked frame";
  program->photograph("feedback-desktop-taken-back");
}

// Show: the program's own file chooser picks a picture, which joins the draft as a
// reference; Escape takes it back.
TEST_F(FrameFeedbackOnDesktop, APictureShownFromTheFileChooserJoinsTheDraftAsAReference) {
  const fs::path reference = scratch.path() / "look.png";
  testing::runTool({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=teal:s=320x180", "-frames:v", "1",
                    reference.string()});
  program->click(pencilX() - 42, status.second);
  const auto chooser = testing::waitForWindow("Show a Reference", 20s);
  ASSERT_TRUE(chooser) << "the file chooser opens";
  testing::hands::activateWindow(*chooser);
  testing::grabScreenAtRest(testing::windowGeometry(*chooser),
                            fs::path(BV_BINARY_DIR "/screenshots") / "feedback-desktop-show-chooser.png", *chooser);
  // The chooser and its message box are both titled "Show a Reference".
  const bool chosen = testing::chooseInFileDialog("Show a Reference", reference);
  ASSERT_TRUE(chosen) << "the chooser takes the picture";
  ASSERT_TRUE(program->waitToFind("reference")) << "the reference's chip in the composer";
  program->photograph("feedback-desktop-reference");
  clickAway();
  program->key("Escape");
  EXPECT_TRUE(testing::waitFor([&] { return !program->find("reference"); }, 10s)) << "Escape takes the reference back";
}

// Comment mode: a click on the video opens the popover, Return commits.
TEST_F(FrameFeedbackOnDesktop, InCommentModeAClickOnTheVideoOpensAPopoverThatPinsTheComment) {
  program->key("c");
  program->click(midX + 30, midY - 20);
  program->type("Make this bigger");
  EXPECT_TRUE(testing::waitFor([&] { return program->read("bigger").has_value(); }, 10s)) << "the popover's text";
  program->photograph("feedback-desktop-comment-popover");
  program->key("Return");
  ASSERT_TRUE(program->waitToFind("comment")) << "the comment bar";
  program->photograph("feedback-desktop-comment-mode");
  program->key("c");
}

// Talk with the microphone silent: stopping says why no words came, over Cancel.
TEST_F(FrameFeedbackOnDesktop, TalkingIntoASilentMicrophoneSaysWhyNoWordsCame) {
  const auto problemLine = [&] { return program->orangeIn(0, status.second - 50, kWidth, status.second - 14).count; };
  const int orangeBefore = problemLine();
  const testing::ScreenPixels idle = testing::grabPixels(leftOfBar());
  program->click(microphoneX(), status.second);
  ASSERT_NO_FATAL_FAILURE(waitUntilListening(idle));
  // The bar has grown by its wave and Cancel about its middle: the microphone, still
  // its first button, stands 38 points further left.
  program->click(microphoneX() - 38, status.second);
  ASSERT_TRUE(testing::waitFor([&] { return problemLine() > orangeBefore + 200; }, 10s))
      << "the problem line over the bar";
  program->photograph("feedback-desktop-problem");  // once it has risen
  clickAway();
  program->key("Escape");
  EXPECT_TRUE(testing::waitFor([&] { return problemLine() < orangeBefore + 50; }, 10s)) << "Escape clears it";
}

// The clean-up review from the transcript panel: the pauses ticked, the hook's
// stutter locked; ticking it too and cutting leaves nothing to review.
TEST_F(FrameFeedbackOnDesktop, TheCleanUpReviewLocksTheHooksStutterAndCuttingItLeavesNothingToReview) {
  const auto transcriptTab = program->waitToFind("transcript");
  ASSERT_TRUE(transcriptTab);
  program->click(transcriptTab->first, transcriptTab->second);
  const auto review = program->waitToFind("review");
  ASSERT_TRUE(review) << "the panel's Review button";
  program->click(review->first, review->second);
  const auto sheet = testing::waitForWindow("Review Cleanup", 20s);
  ASSERT_TRUE(sheet) << "the review sheet opens";
  const Geometry sheetArea = testing::windowGeometry(*sheet);
  // The sheet's title, "Review Cleanup", at the left of its text (its small grey
  // subtitle is more than tesseract reads).
  std::optional<testing::OcrWord> title;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        title = program->readIn("review", sheetArea);
        return title.has_value();
      },
      20s))
      << "the review sheet over the window";
  const int sheetLeft = title->left;
  const auto locked = program->orangeIn(sheetLeft, title->top, sheetLeft + 420, title->top + 420);
  EXPECT_GT(locked.count, 30) << "a cut with its lock and the rule that keeps it";
  program->photograph("feedback-desktop-review-sheet");
  // The locked cut's tick, at the left of its row, ticked.
  const Geometry& g = program->window();
  const Geometry tick{g.x + sheetLeft, g.y + locked.middle - 12, 24, 24};
  const auto unticked = testing::grabPixels(tick);
  program->click(sheetLeft + 10, locked.middle);
  EXPECT_TRUE(testing::waitFor([&] { return testing::grabPixels(tick) != unticked; }, 5s)) << "the tick is not drawn";
  program->key("Return");
  ASSERT_TRUE(testing::waitFor([&] { return testing::hands::findWindows({.name = "^Review Cleanup"}).empty(); }, 10s))
      << "Cut closes the sheet";
  program->click(review->first, review->second);
  ASSERT_TRUE(program->waitToFind("nothing")) << "Nothing left to clean up";
  program->photograph("feedback-desktop-review-empty");
  program->key("Escape");
  EXPECT_TRUE(testing::waitFor([&] { return !program->find("nothing"); }, 10s)) << "Escape closes the sheet";
}

// A marked frame staged when the program ends goes with it.
TEST_F(FrameFeedbackOnDesktop, AMarkedFrameStagedWhenTheProgramEndsGoesWithIt) {
  ASSERT_NO_FATAL_FAILURE(beginDrawing());
  program->drag({{midX - 30, midY}, {midX + 30, midY + 20}});
  ASSERT_TRUE(testing::waitFor([&] { return marked(); }, 10s)) << "a marked frame is written";
  program->stop();
  program.reset();
  std::error_code error;
  EXPECT_TRUE(!fs::exists(marks, error) || fs::is_empty(marks, error)) << "no marked frame is left";
}

}  // namespace
}  // namespace brevanto
