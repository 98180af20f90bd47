// `brevanto PROJECT.brevn` on a desktop session of its own, driven with keys and
// clicks as a person would: the space bar plays and pauses again and again and the
// picture moves each time, also while the sound output stands still; and after its
// sound has played the program quits on SIGTERM and on Ctrl+Q with status 0,
// keeping an edit it had not saved yet. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <QImage>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::spaceless;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where things are in the editor window at its default size, moved to the top left.
// The first word of the example's transcript, counted from the window's right edge
// (below the panel's language, speakers and clean-up rows).
constexpr int kFirstWordFromRight = 280, kFirstWordY = 337;
// The player area: left of the side panel, below the toolbar.
Area playerArea(const Area& window) {
  return {40, 90, std::max(100, window.width - 480), std::max(100, window.height - 400)};
}
// The transcript's first line.
Area firstLine(const Area& window) { return {window.width - 300, kFirstWordY - 15, 260, 30}; }

using testing::waitFor;

// The program on a copy of the example project, with a home of its own, in the
// editor window moved to the top left.
class EditorProgram {
 public:
  // `prepare` changes the copy of the project before the program opens it.
  explicit EditorProgram(const fs::path& scratch, const std::function<void(const fs::path&)>& prepare = {})
      : scratch_(scratch) {
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    project_ = scratch / "example.brevn";
    fs::copy(examples / "example.brevn", project_, fs::copy_options::recursive);
    fs::remove(project_ / ".made");
    if (prepare) prepare(project_);
    const fs::path home = scratch / "home";
    fs::create_directories(home);
    pid_ = testing::startCommand(
        {"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
         "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
         "QT_QPA_PLATFORM=xcb", BV_PROGRAM, project_.string()},
        scratch / "out.txt", scratch / "err.txt");
  }
  ~EditorProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  const fs::path& project() const { return project_; }
  const Area& window() const { return window_; }

  // Waits for the window, moves it to the top left and gives it the focus.
  bool open() {
    std::string id;
    // A window the search meets may be gone by the time it is moved (the window
    // manager's and the program's own come and go while it starts): search again.
    const bool found = waitFor(
        [&] {
          const auto windows = testing::hands::findWindows({.name = "^example \u2014 ", .pid = pid_, .all = true});
          if (windows.empty()) return false;
          id = windows.front();
          try {
            testing::hands::moveWindow(id, 0, 0);
            testing::hands::activateWindow(id);
            return true;
          } catch (const std::runtime_error&) {
            return false;
          }
        },
        60s);
    if (!found) return false;
    id_ = id;
    const testing::WindowGeometry g = testing::windowGeometry(id);
    window_ = {g.x, g.y, g.width, g.height};
    if (!testing::waitForFirstFrame(id)) return false;
    return window_.width >= 900 && window_.height >= 600;
  }

  void key(const std::vector<std::string>& keys) { testing::hands::key(keys); }
  // Clicks a point of the window once or more.
  void click(int x, int y, int times = 1) { testing::hands::click(window_.x + x, window_.y + y, times); }
  // Waits until the program has handled all it was sent and an area of the window is
  // at rest.
  void waitForRest(const Area& area) {
    testing::pixelsAtRest({window_.x + area.x, window_.y + area.y, area.width, area.height}, id_);
  }

  // The pixels of an area of the window (and the PNG of the whole window, when a name
  // is given).
  testing::ScreenPixels pixels(const Area& area, const std::string& shot = {}) {
    if (!shot.empty()) {
      const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (shot + ".png");
      fs::create_directories(png.parent_path());
      testing::grabScreen({window_.x, window_.y, window_.width, window_.height}, png);
    }
    return testing::grabPixels({window_.x + area.x, window_.y + area.y, area.width, area.height});
  }

  // Grabs an area of the window into a PNG file (and the whole window among the
  // screenshots).
  void grab(const Area& area, const fs::path& png) { testing::writePng(pixels(area, "editor-paused-caption"), png); }

  // Whether the player's picture changes within a second.
  bool pictureMoves() {
    const auto before = pixels(playerArea(window_));
    return waitFor([&] { return pixels(playerArea(window_)) != before; }, 1s);
  }
  // Waits until the player's picture holds still for half a second: the frame a pause
  // falls on is drawn (on a busy machine it may come late). False when it never does
  // within the limit.
  bool pictureStands(std::chrono::seconds limit = 10s) {
    auto last = pixels(playerArea(window_));
    auto since = std::chrono::steady_clock::now();
    return waitFor(
        [&] {
          auto now = pixels(playerArea(window_));
          if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - since >= 500ms;
        },
        limit);
  }

  // The exit status once the program ends, -1 when a signal ended it; none when it
  // is still running after the limit.
  std::optional<int> exitStatus(std::chrono::seconds limit) {
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  // What the program shows and where its threads stand, for a program that would not
  // end: the titles of its windows (a question left open names itself) and, where
  // gdb is installed, every thread's stack.
  std::string stillRunning() const {
    if (pid_ <= 0) return {};
    std::string said = "its windows:\n";
    for (const auto& window : testing::hands::findWindows({.pid = pid_}))
      said += testing::hands::windowName(window) + "\n";
    const auto stacks = testing::runCommand({"sh", "-c",
                                             "command -v gdb >/dev/null && gdb -p " + std::to_string(pid_) +
                                                 " -batch -ex 'thread apply all bt 12' 2>/dev/null"});
    return said + stacks.out;
  }
  std::string errors() const {
    std::ifstream err(scratch_ / "err.txt");
    return std::string(std::istreambuf_iterator<char>(err), {});
  }

 private:
  fs::path scratch_;
  fs::path project_;
  Area window_;
  std::string id_;
  int pid_ = -1;
};

// Whether a stream plays into the sound server (the session's own).
bool soundPlays() {
  const auto run = testing::runCommand({"pactl", "list", "short", "sink-inputs"});
  return run.out.find("protocol-native.c") != std::string::npos;
}

Json timelineOf(const fs::path& project) { return parseJson(readFile(project / "edit.json")).at("timeline"); }

bool onDesktop() { return std::getenv("BV_DESKTOP_SESSION") != nullptr; }

// Whether the session's null sink, where the program plays, is suspended.
bool outputSuspended() {
  const auto run = testing::runCommand({"pactl", "list", "short", "sinks"});
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\tnull\t") != std::string::npos) return line.find("SUSPENDED") != std::string::npos;
  return false;
}

TEST(PlayingOnDesktop, SpacePlaysAndPausesAgainAndAgainAndThePictureMovesEvenWithoutSound) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  EditorProgram program(scratch.path());
  ASSERT_TRUE(program.open()) << program.errors();

  // The sound output stops taking sound: the picture goes on all the same.
  program.key({"space"});
  ASSERT_TRUE(waitFor(soundPlays, 10s)) << "the sound plays";
  {
    ASSERT_EQ(testing::runCommand({"pactl", "suspend-sink", "null", "1"}).status, 0);
    struct Resume {
      ~Resume() { testing::runCommand({"pactl", "suspend-sink", "null", "0"}); }
    } resume;
    ASSERT_TRUE(waitFor(outputSuspended, 10s)) << "the sound output is not suspended";
    EXPECT_TRUE(program.pictureMoves()) << "the picture moves while the sound output stands still";
    program.pixels(playerArea(program.window()), "editor-playing-output-suspended");
  }

  for (int cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE(cycle);
    program.key({"space"});
    // The exact frame of the pause, drawn late on a busy machine, then nothing more.
    EXPECT_TRUE(program.pictureStands()) << "the picture does not come to stand";
    EXPECT_FALSE(program.pictureMoves()) << "the picture stands while paused";
    program.key({"space"});
    EXPECT_TRUE(waitFor(soundPlays, 10s)) << "the sound plays";
    EXPECT_TRUE(program.pictureMoves()) << "the picture moves while playing";
  }
}

// How the program is asked to quit: the person's Ctrl+Q, or the system's SIGTERM.
class QuitAfterPlaying : public ::testing::TestWithParam<std::string> {};

TEST_P(QuitAfterPlaying, ItQuitsCleanlyAndKeepsAnEditNotYetSaved) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  const std::string how = GetParam();
  testing::ScratchFolder scratch;
  EditorProgram program(scratch.path());
  ASSERT_TRUE(program.open()) << program.errors();
  const Json before = timelineOf(program.project());

  program.key({"space"});
  ASSERT_TRUE(waitFor(soundPlays, 10s)) << "the sound plays";
  EXPECT_TRUE(program.pictureMoves()) << "the picture moves while playing";
  const int wordX = program.window().width - kFirstWordFromRight;
  if (how == "CtrlQ") {
    // Cutting a word and quitting in one go, while playing: the edit waits for its
    // delayed save when the quit comes.
    program.click(wordX, kFirstWordY, 2);
    program.pixels(firstLine(program.window()), "editor-word-selected-to-cut");
    program.key({"Delete", "ctrl+q"});
  } else {
    // The signal and the keys travel apart: the cut is seen on screen first, with
    // playback paused so that nothing else moves there, then playing goes on.
    program.key({"space"});
    program.click(wordX, kFirstWordY, 2);
    program.waitForRest(firstLine(program.window()));
    const auto selected = program.pixels(firstLine(program.window()));
    program.key({"Delete"});
    ASSERT_TRUE(waitFor([&] { return program.pixels(firstLine(program.window())) != selected; }, 10s))
        << "the cut is not drawn";
    program.key({"space"});
    ASSERT_TRUE(waitFor(soundPlays, 10s)) << "the sound plays again";
    program.signal(SIGTERM);
  }
  auto status = program.exitStatus(how == "CtrlQ" ? 20s : 60s);
  if (!status && how == "CtrlQ") {
    // Now and then, on a loaded machine, the keys sent in one go lose the Ctrl+Q:
    // the program then stands idle with the cut saved. What the screen shows is
    // kept for a look, and the person's second Ctrl+Q must still end it cleanly.
    std::cout << "The first Ctrl+Q was not taken; pressing it again.\n" << program.stillRunning();
    program.pixels(firstLine(program.window()), "editor-first-quit-not-taken");
    program.key({"ctrl+q"});
    status = program.exitStatus(60s);
  }
  EXPECT_EQ(status, std::optional(0)) << "the program said:\n"
                                      << program.errors() << (status ? "" : program.stillRunning());
  EXPECT_NE(timelineOf(program.project()), before) << "the cut is saved";
}

INSTANTIATE_TEST_SUITE_P(PlayingOnDesktop, QuitAfterPlaying, ::testing::Values("CtrlQ", "Sigterm"));

// Where a picture shows the Headline look's opaque yellow box: the rows and columns
// with a run of its colour (a speck of it elsewhere is no box).
QRect captionBox(const fs::path& png) {
  const QImage image = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
  const QRgb yellow = qRgb(255, 219, 26);
  std::vector<int> rows(static_cast<std::size_t>(image.height())), columns(static_cast<std::size_t>(image.width()));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (std::abs(qRed(c) - qRed(yellow)) + std::abs(qGreen(c) - qGreen(yellow)) + std::abs(qBlue(c) - qBlue(yellow)) <
          30) {
        ++rows[static_cast<std::size_t>(y)];
        ++columns[static_cast<std::size_t>(x)];
      }
    }
  const auto span = [](const std::vector<int>& counts, int least) {
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i)
      if (counts[static_cast<std::size_t>(i)] >= least) {
        if (first < 0) first = i;
        last = i;
      }
    return std::pair{first, last};
  };
  const auto [top, bottom] = span(rows, 40);
  const auto [left, right] = span(columns, 8);
  if (top < 0 || left < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST(PlayingOnDesktop, ThePausedPreviewShowsTheCaptionOnScreen) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  EditorProgram program(scratch.path(), [](const fs::path& project) {
    Json edit = parseJson(readFile(project / "edit.json"));
    edit["captions"] = Json{{"preset", "headline"}, {"size", 1}};
    writeFileAtomically(project / "edit.json", edit.dump());
  });
  const auto srt = testing::runCommand({BV_PROGRAM, "captions", program.project().string(), "--srt"});
  ASSERT_EQ(srt.status, 0) << srt.err;
  std::vector<std::string> cues;  // each cue's text, spaceless
  {
    std::istringstream in(srt.out);
    std::string line, text;
    bool inText = false;
    while (std::getline(in, line)) {
      if (line.find(" --> ") != std::string::npos) {
        inText = true;
        text.clear();
      } else if (inText && line.empty()) {
        cues.push_back(spaceless(text));
        inText = false;
      } else if (inText) {
        text += line + " ";
      }
    }
    if (inText) cues.push_back(spaceless(text));
  }
  ASSERT_GE(cues.size(), 6u) << srt.out;
  ASSERT_TRUE(program.open()) << program.errors();

  // Play a little and pause, until the pause falls on a cue (a pause may fall in a
  // gap between them): the picture then reads as that cue's words, on the look's
  // yellow box, which sets the caption apart from the busy picture around it.
  const Area player = playerArea(program.window());
  const fs::path png = scratch.path() / "player.png";
  std::string read;
  bool shown = false;
  for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
    program.key({"space"});
    // Played for a while, so that the pause falls at another moment each time.
    std::this_thread::sleep_for(attempt == 0 ? 2000ms : 700ms);
    program.key({"space"});
    // The exact frame of the pause, drawn late on a busy machine.
    if (!program.pictureStands()) continue;
    program.grab(player, png);
    const QRect box = captionBox(png);
    if (box.isEmpty()) continue;
    QImage(QString::fromStdString(png.string())).copy(box).save(QString::fromStdString(png.string()));
    read = spaceless(testing::joined(testing::readWords(png, "eng", 7)));
    shown = std::any_of(cues.begin(), cues.end(),
                        [&](const std::string& cue) { return !cue.empty() && read.find(cue) != std::string::npos; });
  }
  EXPECT_TRUE(shown) << "the paused preview reads as \"" << read << "\", which holds no cue";
}

}  // namespace
}  // namespace brevanto
