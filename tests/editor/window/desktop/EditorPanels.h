#pragma once
// `brevanto PROJECT.brevn` on a desktop session of its own, its side panel and its
// windows photographed and read with tesseract as a person drives them with the
// pointer and the keys; stand-ins for the services it talks to, a keyring of the
// test's own, and the program as it is installed. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "config/SecretStore.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/PrivateKeyring.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/SseStandIn.h"
#include "support/VoiceStandIn.h"

namespace brevanto {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;
using testing::PrivateKeyring;

// The window is given this size, tall enough for the transcript panel's rows above
// its text. At it, the side panel's inspector and the timeline's lanes stand here
// (window coordinates; lanes counted from the window's bottom edge).
constexpr int kWidth = 1400, kHeight = 1000;
constexpr int kPanelWidth = 360, kPanelTop = 64, kPanelBottomGap = 402;
constexpr int kStyleTabFromRight = 136, kTabsY = 80;
constexpr int kRecordingFromBottom = 184, kOverlayFromBottom = 100, kSoundsFromBottom = 60;
// The time ruler over the lanes of an edit without tracks.
constexpr int kRulerFromBottom = 155;
// The lanes' first millisecond and points per millisecond, the 24 s edit fitting them.
constexpr double kLanesLeft = 153, kLanesScale = 0.051;
// Inside the Item section: the Animate picker's and the first key lane's diamonds'
// distance from the panel's left edge, and that lane's below the Keyframes group's title.
constexpr int kAnimateX = 140, kFirstDiamondX = 145, kFirstLaneBelowKeyframes = 29;

using testing::waitFor;

// The program with the side panel's helpers: where the inspector stands, its words
// read off a photograph, and the timeline's lanes.
class PanelProgram : public testing::DesktopEditor {
 public:
  explicit PanelProgram(const fs::path& scratch, const std::vector<std::string>& extra = {},
                        const std::string& program = BV_PROGRAM, const fs::path& projectFolder = {})
      : DesktopEditor(program, scratch, extra, projectFolder) {}

  // Runs one of the program's tools on the project.
  std::string tool(const std::string& name, const Json& arguments) {
    return DesktopEditor::tool(name, arguments.dump());
  }
  bool open() { return DesktopEditor::open(std::pair{kWidth, kHeight}); }

  // Turns the wheel over the side panel: up (4) or down (5).
  void wheel(const char* button, int steps) {
    testing::hands::wheel(window().x + window().width - kPanelWidth / 2, window().y + kPanelTop + 200,
                          std::string_view(button) == "4" ? -steps : steps);
    atRest(panel(), 2s);
  }
  // A click on the lanes at an edit time.
  void clickLane(double ms, int fromBottom) {
    click(static_cast<int>(kLanesLeft + ms * kLanesScale), window().height - fromBottom);
  }

  Geometry panel() const {
    return {window().x + window().width - kPanelWidth, window().y + kPanelTop, kPanelWidth,
            window().height - kPanelTop - kPanelBottomGap};
  }
  fs::path photograph(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreenAtRest(panel(), png, windowId());
    return png;
  }
  // The panel's words now, read off a photograph of it; and all of them as one text.
  std::vector<testing::OcrWord> words() const {
    // Read again and again while waited on: no need to wait for rest.
    const fs::path png = scratch() / "panel.png";
    testing::grabScreen(panel(), png);
    return testing::readWords(png);
  }
  std::string says() const { return testing::comparable(testing::joined(words())); }
  // The first word of the panel that holds `word` (tesseract may read a speck before
  // it), in window coordinates of its middle.
  std::optional<std::pair<int, int>> find(const std::string& word) const { return findIn(words(), word); }
  // The same in words read before.
  std::optional<std::pair<int, int>> findIn(const std::vector<testing::OcrWord>& read, const std::string& word) const {
    for (const auto& w : read)
      if (testing::comparable(w.text).find(word) != std::string::npos)
        return std::pair{window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
    return std::nullopt;
  }
  // Waits for the panel to say a phrase; what it says then.
  std::string waitToSay(const std::string& phrase) const {
    std::string said;
    waitFor(
        [&] {
          said = says();
          return said.find(phrase) != std::string::npos;
        },
        10s);
    return said;
  }
};

inline bool onDesktop() { return std::getenv("BV_DESKTOP_SESSION") != nullptr; }

// A picture of part of the screen among the screenshots.
inline fs::path shoot(const std::string& name, const Geometry& area) {
  const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
  fs::create_directories(png.parent_path());
  testing::grabScreen(area, png);
  return png;
}

// The middle of the first word (or the last) in that part of the screen that starts
// with `word` (comparable text), in screen coordinates.
// `layout` is tesseract's page segmentation mode (11: words scattered about).
inline std::optional<std::pair<int, int>> findOnScreen(const Geometry& area, const std::string& word,
                                                       const fs::path& scratch, bool last = false, int layout = 6) {
  const fs::path png = scratch / "area.png";
  testing::grabScreen(area, png);
  std::optional<std::pair<int, int>> found;
  for (const auto& w : testing::readWords(png, "eng", layout))
    if (testing::comparable(w.text).rfind(word, 0) == 0) {
      found = std::pair{area.x + w.left + w.width / 2, area.y + w.top + w.height / 2};
      if (!last) break;
    }
  return found;
}
inline std::string saysOnScreen(const Geometry& area, const fs::path& scratch) {
  const fs::path png = scratch / "area.png";
  testing::grabScreen(area, png);
  return testing::comparable(testing::joined(testing::readWords(png)));
}
// Whether a phrase is in what was read, spaces aside: tesseract may run a button's or
// a card's small words together ("tomy", "musicunderthe").
inline bool saidIn(std::string read, std::string phrase) {
  std::erase(read, ' ');
  std::erase(phrase, ' ');
  return read.find(phrase) != std::string::npos;
}
// A click on the screen; returns once the program has taken it and its window
// (with what the click opened over it) is at rest.
inline void clickScreen(const testing::DesktopEditor& program, const std::pair<int, int>& at) {
  testing::hands::click(at);
  program.atRest(program.window(), 3s);
}

inline void makeMedia(const fs::path& folder) {
  const std::vector<std::string> ff{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  const auto run = [&](std::vector<std::string> arguments) {
    std::vector<std::string> command = ff;
    command.insert(command.end(), arguments.begin(), arguments.end());
    testing::runTool(command);
  };
  run({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
       "yuv420p", (folder / "clip.mp4").string()});
  run({"-f", "lavfi", "-i", "color=c=0x3366cc:s=600x900", "-frames:v", "1", (folder / "shot.png").string()});
  run({"-f", "lavfi", "-i", "sine=f=660:d=1", (folder / "ding.wav").string()});
}

// The program run in a mount namespace of its own whose system certificate folder
// also holds the https stand-in's authority: the program keeps every check of its
// own and trusts that one server besides the usual ones.
inline std::string trustingProgram(const fs::path& folder, const std::string& pem) {
  return testing::trustingProgram(folder, pem, BV_PROGRAM).string();
}

// The voice services' stand-in, serving on a thread of its own while the test waits
// on the program; everything asked of it runs there.
class StandInThread {
 public:
  StandInThread() {
    thread_.start();
    context_.moveToThread(&thread_);
    run([this] { standIn_ = std::make_unique<testing::VoiceStandIn>(); });
  }
  ~StandInThread() {
    QThread* here = QThread::currentThread();
    run([this, here] {
      standIn_.reset();
      context_.moveToThread(here);
    });
    thread_.quit();
    thread_.wait();
  }
  void run(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }
  template <class F>
  auto with(F&& f) {
    decltype(f(*standIn_)) result{};
    run([&] { result = f(*standIn_); });
    return result;
  }

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<testing::VoiceStandIn> standIn_;
};

// The Qt application a stand-in's thread needs, with a scratch folder, the program's
// home in it and a keyring of the test's own.
struct KeyringScratch {
  static inline int argc = 1;
  static inline char name[] = "test_editor_window_desktop";
  static inline char* argv[] = {name, nullptr};
  QCoreApplication app{argc, argv};
  testing::ScratchFolder scratch;
  fs::path home = scratch.path() / "home";
  PrivateKeyring keyring{scratch.path() / "keyring", home};
};

// The program as it is installed, in a folder of the test's own: its two parts in
// bin/ (hard links where they can be, else copies, since the program finds what it
// carries from where it runs) beside the resources it was built with, and in
// share/brevanto/lumasto a music catalogue of the test's own (and a stock one).
inline fs::path installedProgram(const fs::path& root, const std::string& musicCatalogue,
                                 const std::string& stockCatalogue = "[]") {
  const fs::path built = fs::path(BV_PROGRAM).parent_path();
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  for (const char* part : {"brevanto", "brevanto-full"}) {
    std::error_code linked;
    fs::create_hard_link(built / part, bin / part, linked);
    if (linked) fs::copy_file(built / part, bin / part);
  }
  fs::create_symlink(built / "brevanto-web", bin / "brevanto-web");
  fs::create_directory_symlink(built / "resources", bin / "resources");
  fs::create_directories(root / "share/brevanto/lumasto");
  writeFileAtomically(root / "share/brevanto/lumasto/lumasto-music.json", musicCatalogue);
  writeFileAtomically(root / "share/brevanto/lumasto/lumasto-stock.json", stockCatalogue);
  return bin / "brevanto";
}

// The words of a part of the screen, in screen coordinates.
inline std::vector<testing::OcrWord> wordsOnScreen(const Geometry& area, const fs::path& scratch) {
  const fs::path png = scratch / "words.png";
  testing::grabScreen(area, png);
  auto words = testing::readWords(png);
  for (auto& w : words) w.left += area.x, w.top += area.y;
  return words;
}

// The Gallery tab's Media page of the running program, driven with the pointer and
// read with tesseract, and the saved edit it changes.
class MediaPage {
 public:
  MediaPage(PanelProgram& program, StandInThread& sources) : program_(program), sources_(sources) {}

  // The Gallery tab's Media page, brought into view.
  void open() {
    const Geometry& g = program_.window();
    const Geometry tabs{g.x + g.width - kPanelWidth, g.y + kTabsY - 16, kPanelWidth, 32};
    const auto gallery = findOnScreen(tabs, "gallery", program_.scratch(), false, 11);
    ASSERT_TRUE(gallery) << saysOnScreen(tabs, program_.scratch());
    clickScreen(program_, *gallery);
    // The page chips scroll sideways in a narrow panel: the wheel over them brings Media in.
    testing::hands::wheel(g.x + g.width - kPanelWidth / 2, g.y + kTabsY + 42, 8);
    // The program opens on the page it showed last: the Media page's kinds show at once.
    std::optional<std::pair<int, int>> media;
    bool shown = false;
    waitFor(
        [&] {
          const auto read = program_.words();
          media = program_.findIn(read, "media");
          shown = program_.findIn(read, "gifs").has_value();
          return media || shown;
        },
        10s);
    ASSERT_TRUE(media || shown) << program_.says();
    if (!shown) program_.click(media->first, media->second);
  }
  // The panel's first word that starts with `word` (comparable text) below a height
  // of the window, read in both of tesseract's layouts (a block of pictures can
  // scramble the one that reads the panel as one block).
  std::optional<std::pair<int, int>> wordBelow(const std::string& word, int below) const {
    const fs::path png = program_.scratch() / "panel-words.png";
    testing::grabScreen(program_.panel(), png);
    for (const int layout : {6, 11})
      for (const auto& w : testing::readWords(png, "eng", layout)) {
        const std::pair<int, int> at{program_.window().width - kPanelWidth + w.left + w.width / 2,
                                     kPanelTop + w.top + w.height / 2};
        if (testing::comparable(w.text).starts_with(word) && at.second > below) return at;
      }
    return std::nullopt;
  }
  void clickWord(const std::string& word, int below = 0) {
    std::optional<std::pair<int, int>> at;
    waitFor([&] { return (at = wordBelow(word, below)).has_value(); }, 10s);
    if (!at)  // what the stand-ins were asked, to tell a missing answer from a misread panel
      for (const auto& r : sources_.with([](testing::VoiceStandIn& s) { return s.requests(); }))
        std::cerr << r.path << "\n";
    ASSERT_TRUE(at) << word << " not in: " << program_.says();
    program_.click(at->first, at->second);
  }
  // The search field, the row under the kinds (its prompt is too faint to read), given
  // a term and submitted.
  void search(const std::pair<int, int>& kinds, const std::string& term) {
    program_.click(kinds.first, kinds.second + 32);
    program_.key("ctrl+a");
    program_.type(term);
    program_.key("Return");
  }
  std::string tracksNow() const { return readFile(program_.project() / "edit.json"); }
  EditDocument document() const { return EditDocument::decode(tracksNow()); }
  // The saved edit's item the condition picks, waited for.
  std::optional<TrackItem> savedItem(const std::function<bool(const TrackItem&)>& picks) const {
    std::optional<TrackItem> found;
    waitFor(
        [&] {
          for (const auto& track : document().timeline.tracks)
            for (const auto& item : track.items)
              if (picks(item)) found = item;
          return found.has_value();
        },
        30s);
    return found;
  }
  // Ctrl+Z takes the one step back: the saved edit's tracks are as they were.
  bool undoneTo(const std::string& before) { return afterKeys("ctrl+z", before); }
  // Ctrl+Shift+Z brings the step back again.
  bool redoneTo(const std::string& after) { return afterKeys("ctrl+shift+z", after); }
  // The keys pressed, the saved edit's tracks come to be as in `edit`.
  bool afterKeys(const std::string& keys, const std::string& edit) {
    program_.key(keys);
    const auto tracks = [](const std::string& text) { return parseJson(text)["timeline"]["tracks"].dump(); };
    return waitFor([&] { return tracks(tracksNow()) == tracks(edit); }, 10s);
  }
  // The playhead, put at an edit time by a press on the time ruler above the lanes.
  void seek(double ms) { program_.clickLane(ms, kRulerFromBottom); }
  // The kinds scroll sideways in a narrow panel: the wheel over them, towards their
  // end (5) or their start (4).
  void scrollKinds(const std::pair<int, int>& kinds, const char* button) {
    const Geometry& g = program_.window();
    testing::hands::wheel(g.x + g.width - kPanelWidth / 2, g.y + kinds.second,
                          std::string_view(button) == "4" ? -8 : 8);
    program_.atRest(program_.panel(), 2s);
  }

 private:
  PanelProgram& program_;
  StandInThread& sources_;
};

// An outside agent on this computer calling the open program's tools on its project
// with the official MCP client (tests/support/mcp/delete-request.mjs), the program's
// agent address read from `brevanto agents` the first time.
class OutsideAgent {
 public:
  // The calls ([tool, arguments] pairs), in one session of their own: each answer's
  // text, and whether it failed.
  std::vector<std::pair<std::string, bool>> calls(PanelProgram& program, const Json& calls) {
    if (address_.empty()) {
      const auto agents = program.command({"agents"});
      std::istringstream words(agents.out);
      for (std::string w; words >> w;)
        if (w.starts_with("http") && w.find("/mcp/") != std::string::npos) address_ = w;
      if (address_.empty()) return {{"no MCP address in: " + agents.out + agents.err, true}};
    }
    const auto run = testing::runCommand({BV_NODE, BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs", address_,
                                          program.project().string(), "+", calls.dump()},
                                         90s);
    std::vector<std::pair<std::string, bool>> answers;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      const Json said = Json::parse(line, nullptr, false);
      if (said.is_object()) answers.emplace_back(said.value("text", ""), said.value("isError", true));
    }
    if (answers.size() != calls.size()) answers.assign(calls.size(), {run.out + run.err, true});
    return answers;
  }
  std::pair<std::string, bool> call(PanelProgram& program, const std::string& tool, const Json& arguments) {
    return calls(program, Json::array({Json::array({tool, arguments})})).front();
  }

 private:
  std::string address_;
};

// The edit as the program saved it last.
inline EditDocument savedEdit(const fs::path& project) { return EditDocument::decode(readFile(project / "edit.json")); }

// The edit once the program has saved it and then left the file alone for a while
// (it saves half a second after the last change); none when it never settles.
inline std::optional<EditDocument> settledEdit(const fs::path& project) {
  std::string last;
  auto since = std::chrono::steady_clock::now();
  std::optional<EditDocument> settled;
  waitFor(
      [&] {
        std::error_code error;
        const std::string now = fs::exists(project / "edit.json", error) ? readFile(project / "edit.json") : "";
        if (now != last) {
          last = now;
          since = std::chrono::steady_clock::now();
          return false;
        }
        if (now.empty() || std::chrono::steady_clock::now() - since < 1500ms) return false;
        settled = EditDocument::decode(now);
        return true;
      },
      20s);
  return settled;
}

// A port nobody listens on now.
inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

}  // namespace brevanto
