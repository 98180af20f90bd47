// `brevanto PROJECT.brevn` on a desktop session of its own, its side panel photographed
// as a person drives it with the pointer: the Style tab's Segment section for the
// first segment and for a later one with a callout and a transition, and its Item
// section for a clip, a picture in a phone, a graphic, a blur, a sound, a picture
// with its key editor open and two items selected at once; the transcript panel's speaker rows, the rename popover
// and Say It in My Voice, and the Voice menu and its prompt sheets with no, one and
// both voice keys in a keyring of the test's own, against a stand-in for the voice
// services; the Versions menu with a style version and its rating alert, and the
// instant versions card while a run from that menu waits on a stand-in for the
// language model on this computer, then offering and watching a version; the Music
// and sound section with the music and without, and the music browser without a
// library key; the browser listing the library catalogue the installed program
// carries, playing a track, refusing one it cannot fetch and adding one; and an
// outside agent's edit session card beside the instant versions card, opened over
// the running program's agent server; the Gallery's Media page, adding a Commons
// picture and sound, a KLIPY GIF, an archive 78 record and a film's shot from
// stand-ins of those services, and footage of the person's own takes and the lumasto
// library's pictures, sounds and stock clips.
// Screenshots go to <build>/screenshots.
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
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/SseStandIn.h"
#include "support/VoiceStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;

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
    testing::runTool({"xdotool", "mousemove", "--sync", std::to_string(window().x + window().width - kPanelWidth / 2),
                      std::to_string(window().y + kPanelTop + 200), "click", "--repeat", std::to_string(steps),
                      "--delay", "30", button});
    std::this_thread::sleep_for(400ms);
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
    testing::grabScreen(panel(), png);
    return png;
  }
  // The panel's words now, read off a photograph of it; and all of them as one text.
  std::vector<testing::OcrWord> words() const {
    const fs::path png = scratch() / "panel.png";
    testing::grabScreen(panel(), png);
    return testing::readWords(png);
  }
  std::string says() const { return testing::comparable(testing::joined(words())); }
  // The first word of the panel that holds `word` (tesseract may read a speck before
  // it), in window coordinates of its middle.
  std::optional<std::pair<int, int>> find(const std::string& word) const {
    for (const auto& w : words())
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

bool onDesktop() { return std::getenv("BV_DESKTOP_SESSION") != nullptr; }

// A picture of part of the screen among the screenshots.
fs::path shoot(const std::string& name, const Geometry& area) {
  const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
  fs::create_directories(png.parent_path());
  testing::grabScreen(area, png);
  return png;
}

// The middle of the first word (or the last) in that part of the screen that starts
// with `word` (comparable text), in screen coordinates.
// `layout` is tesseract's page segmentation mode (11: words scattered about).
std::optional<std::pair<int, int>> findOnScreen(const Geometry& area, const std::string& word, const fs::path& scratch,
                                                bool last = false, int layout = 6) {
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
std::string saysOnScreen(const Geometry& area, const fs::path& scratch) {
  const fs::path png = scratch / "area.png";
  testing::grabScreen(area, png);
  return testing::comparable(testing::joined(testing::readWords(png)));
}
// Whether a phrase is in what was read, spaces aside: tesseract may run a button's or
// a card's small words together ("tomy", "musicunderthe").
bool saidIn(std::string read, std::string phrase) {
  std::erase(read, ' ');
  std::erase(phrase, ' ');
  return read.find(phrase) != std::string::npos;
}
void clickScreen(const std::pair<int, int>& at) {
  testing::runTool(
      {"xdotool", "mousemove", "--sync", std::to_string(at.first), std::to_string(at.second), "click", "1"});
  std::this_thread::sleep_for(500ms);
}

void makeMedia(const fs::path& folder) {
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

TEST(EditorPanelsOnDesktop, TheSegmentAndItemSectionsShowForEachSelection) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // One item of each kind, one after another on the overlay lane, a sound below them;
  // the second segment held on a callout and entered with a wipe; the picture in a phone.
  makeMedia(scratch.path());
  const fs::path media = scratch.path();
  program.tool("add_clip", {{"file", (media / "clip.mp4").string()}, {"output_ms", 0}, {"placement", "center"}});
  program.tool("add_image", {{"file", (media / "shot.png").string()}, {"output_ms", 4000}, {"placement", "topRight"}});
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

  // Each selection made on the timeline with the pointer, the panel on the Style tab,
  // scrolled to its top where the selection's section comes first.
  const auto select = [&](double ms, int lane) {
    program.clickLane(ms, lane);
    program.click(program.window().width - kStyleTabFromRight, kTabsY);
    program.wheel("4", 20);
  };
  struct Shown {
    double ms;
    int lane;
    std::string screenshot, says;
  };
  const std::vector<Shown> shown{
      {2000, kRecordingFromBottom, "desktop-segment-first", "segment"},
      {10000, kRecordingFromBottom, "desktop-segment-callout-transition", "wipe left"},
      {1500, kOverlayFromBottom, "desktop-item-clip", "clip"},
      {5500, kOverlayFromBottom, "desktop-item-image-phone", "phone"},
      {9500, kOverlayFromBottom, "desktop-item-graphic", "graphic"},
      {13500, kOverlayFromBottom, "desktop-item-blur", "blur"},
      {2500, kSoundsFromBottom, "desktop-item-sound", "sound"},
  };
  for (const auto& s : shown) {
    SCOPED_TRACE(s.screenshot);
    select(s.ms, s.lane);
    const std::string said = program.waitToSay(s.says);
    EXPECT_NE(said.find(s.says), std::string::npos) << said;
    program.photograph(s.screenshot);
  }

  // The picture again: its lanes opened, slid in from the left, the first key of its
  // left-right lane clicked, and the panel scrolled down to the key's editor.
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

  // The clip added to the selection with Shift: a section for each, in the timeline's order.
  testing::runTool({"xdotool", "keydown", "shift"});
  program.clickLane(1500, kOverlayFromBottom);
  testing::runTool({"xdotool", "keyup", "shift"});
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

TEST(EditorPanelsOnDesktop, TheMusicSectionWithAndWithoutMusicAndTheBrowserWithoutAKey) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  makeMedia(scratch.path());
  const std::string added = program.tool("add_music", {{"file", (scratch.path() / "ding.wav").string()}});
  ASSERT_NE(added.find("Music: ding"), std::string::npos) << added;
  ASSERT_TRUE(program.open()) << program.errors();
  program.click(program.window().width - kStyleTabFromRight, kTabsY);
  program.wheel("4", 20);
  // Down the Style tab to the section, its ducking box in view.
  std::optional<std::pair<int, int>> quieter;
  for (int step = 0; step < 12 && !(quieter = program.find("quieter")); ++step) program.wheel("5", 3);
  ASSERT_TRUE(quieter) << program.says();
  program.wheel("5", 1);
  quieter = program.find("quieter");
  ASSERT_TRUE(quieter) << program.says();
  const std::string with = program.says();
  EXPECT_NE(with.find("ding"), std::string::npos) << with;
  EXPECT_NE(with.find("volume"), std::string::npos) << with;
  program.photograph("desktop-media-section-with-music");

  // The music's remove button ends its title's row, a row above Volume.
  const auto title = program.find("ding");
  ASSERT_TRUE(title) << with;
  program.click(program.window().width - 44, title->second);
  const std::string without = program.waitToSay("add music");
  ASSERT_NE(without.find("add music"), std::string::npos) << without;
  const auto beds = [&] {
    int count = 0;
    // Kept whole while its tracks are walked: a loop over a part of a temporary would
    // read a document already gone.
    const Json saved = parseJson(readFile(program.project() / "edit.json"));
    for (const Json& track : saved["timeline"]["tracks"])
      for (const Json& item : track["items"]) count += item.value("fillsEdit", false) ? 1 : 0;
    return count;
  };
  EXPECT_TRUE(waitFor([&] { return beds() == 0; }, 10s)) << "the music is not removed from the saved edit";
  program.photograph("desktop-media-section-without-music");

  // The browser opens over the window and says what is missing without a key.
  // "Add Music…" is the section's last word with "music", below its heading.
  std::optional<std::pair<int, int>> add;
  for (const auto& w : program.words())
    if (testing::comparable(w.text).find("music") != std::string::npos)
      add = std::pair{program.window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
  ASSERT_TRUE(add) << without;
  program.click(add->first, add->second);
  // Read off the middle of the window, where the sheet stands: the sentence, not its
  // footer (which names the library too).
  const Geometry& g = program.window();
  const Geometry middle{g.x + g.width / 4, g.y + g.height / 5, g.width / 2, g.height * 3 / 5};
  const bool refused =
      waitFor([&] { return saysOnScreen(middle, scratch.path()).find("image library") != std::string::npos; }, 15s);
  shoot("desktop-music-browser-without-key", program.window());
  EXPECT_TRUE(refused) << "the browser does not say the key is missing";
  program.key("Escape");
}

// A session bus of the test's own with GNOME Keyring on it, unlocked, keeping its
// keyrings in the program's home: the keys stored there by one run of the program
// are read by the next, and the person's own keyring is never touched.
class PrivateKeyring {
 public:
  PrivateKeyring(const fs::path& folder, const fs::path& home) {
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    const auto bus = testing::runCommand({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                                          "--address=unix:path=" + (folder / "bus").string()});
    std::istringstream lines(bus.out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    busPid_ = std::atoi(pid.c_str());
    const std::string environment = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' XDG_RUNTIME_DIR='" +
                                    (folder / "run").string() + "' HOME='" + home.string() + "' XDG_DATA_HOME='" +
                                    (home / ".local/share").string() + "'";
    testing::runCommand({"sh", "-c",
                         "printf %s test-keyring | env " + environment +
                             " gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1"});
  }
  ~PrivateKeyring() {
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);  // its keyring daemon leaves with it
  }
  bool ready() const { return busPid_ > 0 && !address_.empty(); }
  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  // Puts a key of the program's in the keyring from outside, as secret-tool does for
  // any program: an item with the attributes the program's own items carry.
  bool store(const std::string& key, const std::string& value) const {
    const std::string service(SecretStore::kService);
    return testing::runCommand({"sh", "-c",
                                "printf %s '" + value + "' | env DBUS_SESSION_BUS_ADDRESS='" + address_ +
                                    "' secret-tool store --label='" + service + "' user '" + key + "' server '" +
                                    service + "' type plaintext"})
               .status == 0;
  }

 private:
  std::string address_;
  int busPid_ = -1;
};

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

TEST(EditorPanelsOnDesktop, SpeakersSayItInMyVoiceAndTheVoiceMenuShowTheirStates) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  const fs::path& home = test.home;
  const PrivateKeyring& keyring = test.keyring;
  ASSERT_TRUE(keyring.ready());
  StandInThread voices;
  const auto urls = voices.with([](testing::VoiceStandIn& v) { return std::pair{v.elevenLabsURL(), v.sarvamURL()}; });
  // The services at the stand-in; cloning agreed to once before.
  fs::create_directories(home / ".config/Brevanto");
  writeFileAtomically(home / ".config/Brevanto/Brevanto.conf", "[General]\nvoice.elevenLabs.baseURL=" + urls.first +
                                                                   "\nvoice.sarvam.baseURL=" + urls.second +
                                                                   "\ndub.cloneConsent=true\n");
  PanelProgram program(scratch.path(), {keyring.variable()});
  const Geometry& g = program.window();
  // The side panel with the popovers beside it, and the Voice menu below the tool strip.
  const auto transcript = [&] {
    return Geometry{g.x + g.width - kPanelWidth, g.y + kPanelTop, kPanelWidth, g.height - kPanelTop - 240};
  };
  const auto side = [&] { return Geometry{g.x + g.width - 720, g.y + kPanelTop, 720, g.height - kPanelTop - 240}; };
  // The tool strip's Voice button, found by its word under the player, and the menu
  // that opens below it.
  std::pair<int, int> voice;
  const auto menuArea = [&] { return Geometry{voice.first - 60, voice.second - 25, 420, 1080 - (voice.second - 25)}; };
  const auto openVoiceMenu = [&] {
    program.key("Escape");
    const auto found =
        findOnScreen({g.x, g.y + g.height / 2, g.width, g.height / 2}, "voice", scratch.path(), false, 11);
    ASSERT_TRUE(found) << "no Voice button";
    voice = *found;
    clickScreen(voice);
  };
  const auto sheet = [&](const std::string& title) -> std::optional<Geometry> {
    const auto id = testing::waitForWindow(title, 10s);
    if (!id) return std::nullopt;
    std::this_thread::sleep_for(500ms);
    return testing::windowGeometry(*id);
  };

  // No keys: the rows as they open, labelled, and the rename popover; the menu.
  ASSERT_TRUE(program.open()) << program.errors();
  program.photograph("desktop-speech-rows-unlabelled");
  const auto label = program.find("label");
  ASSERT_TRUE(label) << program.says();
  program.click(label->first, label->second);
  const std::string labelled = program.waitToSay("rename");
  ASSERT_NE(labelled.find("speaker 1"), std::string::npos) << labelled;
  program.photograph("desktop-speech-rows-labelled");
  const auto rename = program.find("rename");
  ASSERT_TRUE(rename);
  program.click(rename->first, rename->second);
  shoot("desktop-speech-rename-popover", side());
  program.key("Escape");
  openVoiceMenu();
  EXPECT_NE(saysOnScreen(menuArea(), scratch.path()).find("add elevenlabs or sarvam keys"), std::string::npos);
  shoot("desktop-voice-menu-no-keys", menuArea());
  program.key("Escape");
  program.stop();

  // The ElevenLabs key: the menu, each sheet, a refused prompt, and a word re-spoken.
  ASSERT_EQ(program.command({"voice", "key", "elevenlabs"}, "stand-in-key").status, 0);
  ASSERT_TRUE(program.open()) << program.errors();
  openVoiceMenu();
  shoot("desktop-voice-menu-elevenlabs-key", menuArea());
  for (const std::string kind : {"voiceover", "sound", "music"}) {
    SCOPED_TRACE(kind);
    openVoiceMenu();
    const auto item = findOnScreen(menuArea(), kind, scratch.path());
    ASSERT_TRUE(item) << saysOnScreen(menuArea(), scratch.path());
    clickScreen(*item);
    const auto shown = sheet(kind == "voiceover" ? "Voiceover" : kind == "sound" ? "Sound" : "Music");
    ASSERT_TRUE(shown) << "no sheet";
    shoot("desktop-voice-sheet-" + kind, *shown);
    if (kind == "sound") {
      voices.with([](testing::VoiceStandIn& v) {
        v.refuse("sound-generation", 400,
                 R"({"detail":{"status":"invalid_prompt","message":"This prompt can't be made into a sound."}})");
        return 0;
      });
      program.type("a door slams shut");
      program.key("Return");
      std::this_thread::sleep_for(2s);
      const auto grown = sheet("Sound");  // taller by the error
      ASSERT_TRUE(grown);
      EXPECT_NE(saysOnScreen(*grown, scratch.path()).find("made into a sound"), std::string::npos);
      shoot("desktop-voice-sheet-error", *grown);
    }
    program.key("Escape");
  }
  // Say It in My Voice on the first word; the clone is slow to come, so its work shows.
  voices.with([](testing::VoiceStandIn& v) {
    v.answer("voices/add", [](const testing::VoiceRequest&) {
      return testing::VoiceAnswer{200, "application/json", R"({"voice_id":"clone-1"})", 4s};
    });
    return 0;
  });
  program.key("Escape");
  const auto word = program.find("welcome");
  ASSERT_TRUE(word) << program.says();
  program.click(word->first, word->second, 2);
  const auto correct = findOnScreen(transcript(), "correct", scratch.path());
  ASSERT_TRUE(correct) << program.says();
  clickScreen(*correct);
  program.type("Greetings");
  // The button, below the note that names it too.
  const auto sayIt = findOnScreen(side(), "say", scratch.path(), true);
  ASSERT_TRUE(sayIt) << saysOnScreen(side(), scratch.path());
  shoot("desktop-say-it-popover", side());
  clickScreen(*sayIt);
  shoot("desktop-say-it-respeaking", side());
  EXPECT_TRUE(waitFor([&] { return program.says().find("greetings") != std::string::npos; }, 30s)) << program.says();
  shoot("desktop-say-it-respoken", side());
  EXPECT_FALSE(voices.with([](testing::VoiceStandIn& v) { return v.requestsTo("with-timestamps").size(); }) == 0)
      << "nothing was re-spoken";
  program.stop();

  // Both keys: the menu, and the voiceover sheet with Sarvam's pickers.
  ASSERT_EQ(program.command({"voice", "key", "sarvam"}, "stand-in-key").status, 0);
  ASSERT_TRUE(program.open()) << program.errors();
  openVoiceMenu();
  shoot("desktop-voice-menu-both-keys", menuArea());
  const auto voiceover = findOnScreen(menuArea(), "voiceover", scratch.path());
  ASSERT_TRUE(voiceover);
  clickScreen(*voiceover);
  const auto shown = sheet("Voiceover");
  ASSERT_TRUE(shown);
  const auto picker = findOnScreen(*shown, "my", scratch.path());  // "My voice", the first voice
  ASSERT_TRUE(picker) << saysOnScreen(*shown, scratch.path());
  clickScreen(*picker);
  program.key("Down");
  program.key("Return");
  const auto again = sheet("Voiceover");
  ASSERT_TRUE(again);
  shoot("desktop-voice-sheet-sarvam", *again);
  program.key("Escape");
}

TEST(EditorPanelsOnDesktop, TheVersionsMenuItsRatingAlertAndTheInstantVersionsCard) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // The model on this computer thinks a while over the take's moments, as one does;
  // the run waits for it, and the card shows its progress meanwhile.
  testing::SseStandIn model;
  testing::SseFixture moments = testing::SseFixture::chatAnswer(
      R"({"hookSentence": 2, "keyPhrases": [{"sentence": 3, "words": "round bubble"}], "mentions": [],)"
      R"( "sectionStarts": [4]})");
  moments.stallAt = 1;  // the answer begins, then a pause
  moments.stall = 8s;
  // The reaction stickers of Kinetic and Story ask it too: none of them.
  model.script({moments, testing::SseFixture::chatAnswer(R"({"picks": []})")});
  const auto useModel = program.command({"llm", "use", "thisMac", "--base-url", model.address("/v1")});
  ASSERT_EQ(useModel.status, 0) << useModel.err;
  // A version tried in a style, as try_style leaves one; saved at a fixed moment, since
  // tesseract's reading of the menu row, time and all, varies with the clock.
  EditVersion::save(EditDocument::decode(readFile(program.project() / "edit.json")), "Style \u00b7 Calm",
                    program.project(), std::nullopt, std::chrono::system_clock::from_time_t(1780999200));
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};
  // The menus open below the toolbar's left half; the card sits over the player.
  const Geometry menus{g.x, g.y, 760, 420};
  const Geometry player{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop - 240};
  const auto openMenu = [&] {
    program.key("Escape");
    const auto versions = findOnScreen(toolbar, "versions", scratch.path(), false, 11);
    ASSERT_TRUE(versions) << saysOnScreen(toolbar, scratch.path());
    clickScreen(*versions);
  };

  openMenu();
  const std::string menu = saysOnScreen(menus, scratch.path());
  EXPECT_NE(menu.find("make instant versions"), std::string::npos) << menu;
  EXPECT_NE(menu.find("teach a style"), std::string::npos) << menu;
  auto style = findOnScreen(menus, "calm", scratch.path(), false, 11);
  if (!style) style = findOnScreen(menus, "calm", scratch.path());
  ASSERT_TRUE(style) << menu;
  testing::runTool({"xdotool", "mousemove", "--sync", std::to_string(style->first), std::to_string(style->second)});
  std::this_thread::sleep_for(800ms);  // the version's submenu
  shoot("desktop-versions-menu-style-version", menus);
  const auto rate = findOnScreen(menus, "rate", scratch.path(), false, 11);
  ASSERT_TRUE(rate) << saysOnScreen(menus, scratch.path());
  clickScreen(*rate);
  const auto alert = testing::waitForWindow("How is this take in its style?", 10s);
  ASSERT_TRUE(alert) << "no rating alert";
  std::this_thread::sleep_for(500ms);
  const Geometry rating = testing::windowGeometry(*alert);
  EXPECT_NE(saysOnScreen(rating, scratch.path()).find("your words go into the style"), std::string::npos);
  shoot("desktop-versions-rating-alert", rating);
  program.key("Escape");

  // Made from the menu: the card offers the three versions, then watches the one picked.
  openMenu();
  const auto make = findOnScreen(menus, "make", scratch.path(), false, 11);
  ASSERT_TRUE(make) << saysOnScreen(menus, scratch.path());
  clickScreen(*make);
  std::string says;
  // Whether the player comes to say the phrase within the limit; `says` holds what it said.
  const auto playerSays = [&](const std::string& phrase, std::chrono::seconds limit) {
    return waitFor(
        [&] {
          says = saysOnScreen(player, scratch.path());
          return says.find(phrase) != std::string::npos;
        },
        limit);
  };
  // The capsule's small words over the footage are read as scattered words.
  EXPECT_TRUE(waitFor([&] { return findOnScreen(player, "making", scratch.path(), false, 11).has_value(); }, 6s));
  std::this_thread::sleep_for(400ms);  // the capsule's fade
  shoot("desktop-instant-versions-capsule", player);
  // The card's own line, which the capsule never says.
  EXPECT_TRUE(playerSays("click one to watch", 60s)) << says;
  EXPECT_NE(says.find("three versions of this take"), std::string::npos) << says;
  // Asked once for the moments, then for each sticker style.
  ASSERT_FALSE(model.requests().empty());
  EXPECT_NE(model.requests()[0].body.find("You pick moments"), std::string::npos);
  std::this_thread::sleep_for(600ms);  // the card's fade
  shoot("desktop-instant-versions-offering", player);
  for (const char* kind : {"clean", "kinetic", "story"}) EXPECT_NE(says.find(kind), std::string::npos) << says;
  const auto kinetic = findOnScreen(player, "kinetic", scratch.path(), false, 11);
  ASSERT_TRUE(kinetic) << says;
  clickScreen(*kinetic);
  EXPECT_TRUE(playerSays("watching", 10s)) << says;
  shoot("desktop-instant-versions-watching", player);
  EXPECT_TRUE(saidIn(says, "back to my edit")) << says;
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The stand-ins of the Media page's outside sources, on a thread of their own: a
// Commons picture and sound, a KLIPY GIF, sticker and meme, an
// archive 78 record with its file and an archive film with three shots, each
// answered as the services answer, with a short clip and a picture made for the test.
void answerMediaSources(testing::VoiceStandIn& s, const fs::path& media) {
  using testing::VoiceAnswer;
  using testing::VoiceRequest;
  const std::string base = s.baseURL();
  const auto json = [](std::string body) {
    return [body = std::move(body)](const VoiceRequest&) { return VoiceAnswer{200, "application/json", body, {}}; };
  };
  const auto file = [](std::string type, std::string bytes) {
    return [type = std::move(type), bytes = std::move(bytes)](const VoiceRequest&) {
      return VoiceAnswer{200, type, bytes, {}};
    };
  };
  s.answer("/media/clip.mp4", file("video/mp4", readFile(media / "clip.mp4")));
  s.answer("/media/shot.png", file("image/png", readFile(media / "shot.png")));
  s.answer("/media/ding.wav", file("audio/wav", readFile(media / "ding.wav")));
  // Wikimedia Commons has a picture and a sound for every search but "rain".
  const std::string commons = R"({"query": {"pages": [
      {"index": 1, "title": "File:Harbour at dawn.png", "imageinfo": [{"url": ")" +
                              base + R"(/media/shot.png", "thumburl": ")" + base +
                              R"(/media/shot.png", "mime": "image/png", "extmetadata": {"License": {"value": "cc0"}}}]},
      {"index": 2, "title": "File:Soft ding.wav", "imageinfo": [{"url": ")" +
                              base + R"(/media/ding.wav", "mime": "audio/wav",
                              "extmetadata": {"License": {"value": "cc0"}}}]}]}})";
  s.answer("/w/api.php", [commons](const VoiceRequest& r) {
    return VoiceAnswer{200,
                       "application/json",
                       r.path.find("rain") != std::string::npos ? R"({"query": {"pages": []}})" : commons,
                       {}};
  });
  s.answer("gifs/search",
           json(R"({"data": {"data": [{"id": 1, "slug": "parrot-1", "title": "Party parrot", "file": {
      "md": {"mp4": {"url": ")" +
                base + R"(/media/clip.mp4"}}, "sm": {"webp": {"url": ")" + base + R"(/media/shot.png"}}}}]}})"));
  s.answer("stickers/search", json(R"({"data": {"data": [{"id": 2, "slug": "cat-2", "title": "Dancing cat", "file": {
      "md": {"png": {"url": ")" + base +
                                   R"(/media/shot.png"}}}}]}})"));
  s.answer("static-memes/search", json(R"({"data": {"data": [{"id": 3, "slug": "build-3", "title": "Build passes",
      "file": {"md": {"jpg": {"url": ")" +
                                       base + R"(/media/shot.png"}}}}]}})"));
  for (const char* shared : {"share/parrot-1", "share/cat-2", "share/build-3"}) s.answer(shared, json("{}"));
  const std::string record = testing::VoiceStandIn::toneMp3(3000);
  s.answer("advancedsearch.php", json(R"({"response": {"docs": [{"identifier": "78_dance",
      "title": "Dance of the Hours", "year": "1921", "creator": "Orchestra", "collection": "georgeblood"}]}})"));
  s.answer("metadata/78_dance",
           json(R"({"files": [{"name": "sidea.mp3", "size": ")" + std::to_string(record.size()) + R"("}]})"));
  s.answer("download/78_dance/sidea.mp3", file("audio/mpeg", record));
  s.answer("api/sources", json(R"({"sources": [{"slug": "trains-1952", "title": "Trains of Tomorrow", "year": 1952,
      "durationSeconds": 540, "shotCount": 3, "thumbnailUrl": ")" +
                               base + R"(/media/shot.png"}], "hasMore": false})"));
  std::string shots;
  for (int i = 0; i < 3; ++i)
    shots +=
        R"(<div>{"id":"aaaaaaaa-0000-0000-0000-00000000000)" + std::to_string(i) +
        R"(","sourceId":7,"sourceSlug":"trains-1952","sourceTitle":"Trains of Tomorrow","sourceYear":1952,"position":)" +
        std::to_string(i) + R"(,"durationSeconds":)" + std::to_string(2 + i) + R"(,"videoUrl":")" + base +
        R"(/media/clip.mp4","thumbnailUrl":")" + base + R"(/media/shot.png"}</div>)";
  s.answer("sources/trains-1952", [shots](const VoiceRequest&) { return VoiceAnswer{200, "text/html", shots, {}}; });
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
    clickScreen(*gallery);
    // The page chips scroll sideways in a narrow panel: the wheel over them brings Media in.
    std::this_thread::sleep_for(500ms);
    testing::runTool({"xdotool", "mousemove", "--sync", std::to_string(g.x + g.width - kPanelWidth / 2),
                      std::to_string(g.y + kTabsY + 42), "click", "--repeat", "8", "--delay", "30", "5"});
    // The program opens on the page it showed last: the Media page's kinds show at once.
    std::optional<std::pair<int, int>> media;
    bool shown = false;
    waitFor([&] { return (media = program_.find("media")).has_value() || (shown = program_.find("gifs").has_value()); },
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
  bool undoneTo(const std::string& before) {
    program_.key("ctrl+z");
    const auto tracks = [](const std::string& text) { return parseJson(text)["timeline"]["tracks"].dump(); };
    return waitFor([&] { return tracks(tracksNow()) == tracks(before); }, 10s);
  }
  // The playhead, put at an edit time by a press on the time ruler above the lanes.
  void seek(double ms) { program_.clickLane(ms, kRulerFromBottom); }
  // The kinds scroll sideways in a narrow panel: the wheel over them, towards their
  // end (5) or their start (4).
  void scrollKinds(const std::pair<int, int>& kinds, const char* button) {
    const Geometry& g = program_.window();
    testing::runTool({"xdotool", "mousemove", "--sync", std::to_string(g.x + g.width - kPanelWidth / 2),
                      std::to_string(g.y + kinds.second), "click", "--repeat", "8", "--delay", "30", button});
    std::this_thread::sleep_for(400ms);
  }

 private:
  PanelProgram& program_;
  StandInThread& sources_;
};

// The Gallery tab's Media page in the running program. Without a KLIPY key: the
// image categories, the sound kind's own, a search whose open-media sources cannot
// be reached (this machine reaches no outside service: silent under "All", told for
// one source alone), the GIF categories and the KLIPY key line; an archive 78 record
// playing and added as the edit's music; a film's shots, one added at the playhead.
// A Commons picture and sound go in at the playhead too. Then with the key in the
// test's own keyring: a KLIPY GIF, a sticker and a meme added at the playhead.
// Each addition is one step, which Ctrl+Z takes back out of the saved edit.
TEST(EditorPanelsOnDesktop, TheGalleryMediaPageShowsItsStatesAndAddsEachKindOfResult) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  const fs::path& home = test.home;
  const PrivateKeyring& keyring = test.keyring;
  ASSERT_TRUE(keyring.ready());
  makeMedia(scratch.path());
  StandInThread sources;
  sources.with([&](testing::VoiceStandIn& s) {
    answerMediaSources(s, scratch.path());
    return 0;
  });
  const std::string base = sources.with([](testing::VoiceStandIn& s) { return s.baseURL(); });
  // Commons, KLIPY and both archives at the stand-in; the other open-media sources keep their own addresses.
  fs::create_directories(home / ".config/Brevanto");
  writeFileAtomically(home / ".config/Brevanto/Brevanto.conf",
                      "[General]\nopenMedia.commonsURL=" + base + "\nklipy.baseURL=" + base +
                          "/api/v1/\narchive.baseURL=" + base + "\nmovingImageArchive.baseURL=" + base + "\n");
  PanelProgram program(scratch.path(), {keyring.variable()});
  const Geometry& g = program.window();
  MediaPage page(program, sources);
  std::string before;

  ASSERT_TRUE(program.open()) << program.errors();
  page.open();
  const std::string images = program.waitToSay("nature");
  EXPECT_NE(images.find("people"), std::string::npos) << images;
  EXPECT_NE(images.find("openverse"), std::string::npos) << images;
  program.photograph("desktop-gallery-media-image-categories");
  // A category's Commons picture goes in at the playhead.
  page.clickWord("nature");
  page.seek(2000);
  before = page.tracksNow();
  page.clickWord("harbour");
  const auto picture = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::image; });
  ASSERT_TRUE(picture) << page.tracksNow();
  EXPECT_NEAR(picture->anchor.ms, 2000, 60);
  EXPECT_EQ(picture->assetID, "commons:Harbour at dawn.png");
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();

  const auto sounds = program.find("sounds");
  ASSERT_TRUE(sounds) << images;
  program.click(sounds->first, sounds->second);
  const std::string said = program.waitToSay("whoosh");
  EXPECT_NE(said.find("pops"), std::string::npos) << said;
  program.photograph("desktop-gallery-media-sound-categories");
  // A category's Commons sound, added at the playhead by its row's Add button at the panel's right.
  page.clickWord("whoosh");
  program.waitToSay("soft ding");
  std::optional<std::pair<int, int>> ding;
  waitFor([&] { return (ding = page.wordBelow("soft", kPanelTop)).has_value(); }, 5s);
  ASSERT_TRUE(ding) << program.says();
  page.seek(4000);
  before = page.tracksNow();
  program.click(g.width - 53, ding->second + 8);
  const auto sound = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::audio; });
  ASSERT_TRUE(sound) << page.tracksNow();
  EXPECT_NEAR(sound->anchor.ms, 4000, 60);
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();

  // The search field is the row under the kinds (its prompt is too faint to read).
  const auto kinds = program.find("videos");
  ASSERT_TRUE(kinds) << said;
  const int kindsY = kinds->second;
  program.click(kinds->first, kindsY + 32);
  program.type("rain");
  program.key("Return");
  // Under "All" sources that fail are silent; one source chosen alone tells why.
  const std::string none = program.waitToSay("nothing matches");
  EXPECT_NE(none.find("nothing matches"), std::string::npos) << none;
  program.photograph("desktop-gallery-media-nothing-matches");
  const auto openverse = program.find("openverse");
  ASSERT_TRUE(openverse) << none;
  program.click(openverse->first, openverse->second);
  const std::string failed = program.waitToSay("reach");
  EXPECT_NE(failed.find("media service"), std::string::npos) << failed;
  program.photograph("desktop-gallery-media-search-failed");
  program.click(kinds->first, kindsY + 32);
  program.key("ctrl+a");
  program.key("BackSpace");
  program.key("Return");

  // GIFs: the categories; a category of KLIPY's GIFs alone, without a key, tells where the key goes.
  page.clickWord("gifs");
  const std::string categories = program.waitToSay("mind blown");
  EXPECT_NE(categories.find("laughing"), std::string::npos) << categories;
  program.photograph("desktop-gallery-media-gif-categories");
  page.clickWord("gifs", kindsY + 40);
  page.clickWord("laughing");
  const std::string keyLine = program.waitToSay("klipy key");
  EXPECT_NE(keyLine.find("settings"), std::string::npos) << keyLine;
  program.photograph("desktop-gallery-media-klipy-key");

  // Music's Archive 78s: the record plays from its file, then goes under the edit as its music.
  page.clickWord("music");
  page.clickWord("archive", kindsY + 40);
  const std::string records = program.waitToSay("dance of the hours");
  EXPECT_NE(records.find("1921"), std::string::npos) << records;
  std::optional<testing::OcrWord> title;
  for (const auto& w : program.words())
    if (!title && testing::comparable(w.text) == "dance") title = w;
  ASSERT_TRUE(title) << records;
  const Geometry button{program.panel().x + title->left - 36, program.panel().y + title->top + title->height / 2 - 14,
                        28, 28};
  const fs::path idle = scratch.path() / "play-before.png", busy = scratch.path() / "play-after.png";
  testing::grabScreen(button, idle);
  clickScreen({button.x + 14, button.y + 14});
  EXPECT_TRUE(waitFor(
      [&] {
        testing::grabScreen(button, busy);
        return readFile(idle) != readFile(busy);
      },
      10s))
      << "the record's play button does not turn into a stop button";
  program.photograph("desktop-gallery-media-archive-playing");
  EXPECT_GT(sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("download/78_dance/sidea.mp3").size(); }),
            0u)
      << "the record's file was not played";
  before = page.tracksNow();
  // Its Add button stands at the panel's right, level with the row's middle (tesseract misses its word).
  program.click(g.width - 53, kPanelTop + title->top + title->height / 2 + 8);
  const auto music = page.savedItem([](const TrackItem& i) { return i.title == "Dance of the Hours"; });
  ASSERT_TRUE(music) << page.tracksNow();
  EXPECT_TRUE(music->fillsEdit);
  ASSERT_TRUE(music->credit);
  EXPECT_NE(music->credit->find("Internet Archive (georgeblood)"), std::string::npos) << *music->credit;
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();

  // Videos' Archive: a decade's film opens to its shots; the second shot goes in at the playhead.
  page.clickWord("videos");
  page.clickWord("archive", kindsY + 40);
  page.clickWord("1950s");
  page.clickWord("trains");
  const std::string shots = program.waitToSay("pick a shot");
  EXPECT_NE(shots.find("shot 3"), std::string::npos) << shots;
  EXPECT_NE(shots.find("public domain"), std::string::npos) << shots;
  program.photograph("desktop-gallery-media-archive-film-shots");
  page.seek(6000);
  before = page.tracksNow();
  // "Shot 2" is the first tile of the right column; it is clicked on its title.
  std::optional<std::pair<int, int>> second;
  for (const auto& w : program.words())
    if (!second && testing::comparable(w.text) == "shot" && w.left > kPanelWidth / 2)
      second = std::pair{g.width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
  ASSERT_TRUE(second) << program.says();
  program.click(second->first, second->second);
  const auto shot = page.savedItem([](const TrackItem& i) { return i.assetID && i.assetID->starts_with("mia:"); });
  ASSERT_TRUE(shot) << page.tracksNow();
  EXPECT_EQ(shot->assetID, "mia:aaaaaaaa-0000-0000-0000-000000000001");
  EXPECT_EQ(shot->kind, TrackItem::Kind::video);
  EXPECT_NEAR(shot->anchor.ms, 6000, 60);
  ASSERT_TRUE(shot->credit);
  EXPECT_EQ(shot->credit->rfind("Trains of Tomorrow (1952). Moving Image Archive, ", 0), 0u) << *shot->credit;
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
  program.stop();

  // With the KLIPY key in the keyring: a category's GIF, added as a muted 2 s clip top right.
  ASSERT_TRUE(keyring.store(std::string(secret_keys::klipyApiKey), "stand-in-klipy-key"));
  ASSERT_TRUE(program.open()) << program.errors();
  page.open();
  page.clickWord("gifs");
  page.clickWord("mind");
  program.waitToSay("party parrot");
  std::this_thread::sleep_for(800ms);  // the pictures arrive
  program.photograph("desktop-gallery-media-klipy-results");
  const auto asked = sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("gifs/search"); });
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.front().path.find("/api/v1/stand-in-klipy-key/gifs/search"), std::string::npos) << asked.front().path;
  // A KLIPY item clicked by its title at an edit time: the saved edit's item of its kind.
  const auto addKlipy = [&](double ms, const std::string& word, TrackItem::Kind kind) {
    page.seek(ms);
    before = page.tracksNow();
    page.clickWord(word);
    return page.savedItem([kind](const TrackItem& i) { return i.kind == kind; });
  };
  // KLIPY is told of each use by the item's slug.
  const auto toldOfUse = [&](const std::string& slug) {
    return waitFor(
        [&] { return !sources.with([&](testing::VoiceStandIn& s) { return s.requestsTo("share/" + slug); }).empty(); },
        10s);
  };
  const auto gif = addKlipy(3000, "party", TrackItem::Kind::video);
  ASSERT_TRUE(gif) << page.tracksNow();
  EXPECT_NEAR(gif->anchor.ms, 3000, 60);
  EXPECT_EQ(gif->durationMs, 2000);
  EXPECT_EQ(gif->volume, 0);
  EXPECT_NEAR(gif->box.w, 0.32, 1e-6);
  EXPECT_GT(gif->box.x, 0.5);
  program.photograph("desktop-gallery-media-klipy-added");
  EXPECT_TRUE(toldOfUse("parrot-1")) << "KLIPY is not told the GIF was used";
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();

  // The sticker beside it: a 2.5 s picture top right at a quarter of the width.
  const auto sticker = addKlipy(5000, "dancing", TrackItem::Kind::image);
  ASSERT_TRUE(sticker) << page.tracksNow();
  EXPECT_NEAR(sticker->anchor.ms, 5000, 60);
  EXPECT_EQ(sticker->durationMs, 2500);
  EXPECT_NEAR(sticker->box.w, 0.25, 1e-6);
  EXPECT_GT(sticker->box.x, 0.5);
  EXPECT_LT(sticker->box.y, 0.5);
  EXPECT_TRUE(sticker->file.starts_with("assets/")) << sticker->file;
  program.photograph("desktop-gallery-media-klipy-sticker-added");
  EXPECT_TRUE(toldOfUse("cat-2")) << "KLIPY is not told the sticker was used";
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();

  // The meme under them: a 2.5 s picture in the middle at half the width.
  const auto meme = addKlipy(1000, "build", TrackItem::Kind::image);
  ASSERT_TRUE(meme) << page.tracksNow();
  EXPECT_NEAR(meme->anchor.ms, 1000, 60);
  EXPECT_EQ(meme->durationMs, 2500);
  EXPECT_NEAR(meme->box.w, 0.5, 1e-6);
  EXPECT_NEAR(meme->box.x, 0.5, 1e-6);
  EXPECT_NEAR(meme->box.y, 0.5, 1e-6);
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// The program as it is installed, in a folder of the test's own: its two parts in
// bin/ (hard links where they can be, else copies, since the program finds what it
// carries from where it runs) beside the resources it was built with, and in
// share/brevanto/lumasto a music catalogue of the test's own (and a stock one).
fs::path installedProgram(const fs::path& root, const std::string& musicCatalogue,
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
std::vector<testing::OcrWord> wordsOnScreen(const Geometry& area, const fs::path& scratch) {
  const fs::path png = scratch / "words.png";
  testing::grabScreen(area, png);
  auto words = testing::readWords(png);
  for (auto& w : words) w.left += area.x, w.top += area.y;
  return words;
}

TEST(EditorPanelsOnDesktop, TheMusicBrowserListsTheCarriedCataloguePlaysATrackAndAddsIt) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const Json catalogue = Json::array({{{"id", "t-morning"},
                                       {"title", "Morning Light"},
                                       {"artist", "Test Band"},
                                       {"moods", {"calm", "happy"}},
                                       {"genre", "acoustic"},
                                       {"energy", "low"},
                                       {"r2_key", "music/morning-light.mp3"},
                                       {"duration_ms", 75000},
                                       {"licence", "CC BY 4.0"},
                                       {"attribution", "Morning Light by Test Band (CC BY 4.0)"}},
                                      {{"id", "t-night"},
                                       {"title", "Night Drive"},
                                       {"artist", "Test Band"},
                                       {"moods", {"dark", "dramatic"}},
                                       {"genre", "synthwave"},
                                       {"energy", "high"},
                                       {"r2_key", "music/night-drive.mp3"},
                                       {"duration_ms", 3725000}},
                                      {{"id", "t-steps"},
                                       {"title", "Small Steps"},
                                       {"artist", "Other Trio"},
                                       {"moods", {"inspiring", "upbeat", "happy", "chill"}},
                                       {"genre", "piano"},
                                       {"energy", "medium"},
                                       {"r2_key", "music/small-steps.mp3"},
                                       {"duration_ms", 131000}}});
  PanelProgram program(scratch.path(), {}, installedProgram(scratch.path() / "installed", catalogue.dump()).string());
  makeMedia(scratch.path());
  // The first track was fetched before: it waits in the library's download cache.
  const fs::path cached = program.home() / ".cache/Brevanto/library/music/lumasto:t-morning.mp3";
  fs::create_directories(cached.parent_path());
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a",
                    "libmp3lame", cached.string()});
  ASSERT_TRUE(program.open()) << program.errors();
  program.click(program.window().width - kStyleTabFromRight, kTabsY);
  program.wheel("4", 20);
  // Down the Style tab to the section's "Add Music…", the section's last word with "music".
  for (int step = 0; step < 12 && program.says().find("add music") == std::string::npos; ++step) program.wheel("5", 3);
  program.wheel("5", 1);
  std::optional<std::pair<int, int>> add;
  for (const auto& w : program.words())
    if (testing::comparable(w.text).find("music") != std::string::npos)
      add = std::pair{program.window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
  ASSERT_TRUE(add) << program.says();
  program.click(add->first, add->second);
  const auto id = testing::waitForWindow("Music$", 10s);
  ASSERT_TRUE(id) << "no music browser";
  std::this_thread::sleep_for(800ms);
  const Geometry sheet = testing::windowGeometry(*id);

  // Opened without a key: the carried catalogue's tracks, each with its tags and length.
  std::string says;
  EXPECT_TRUE(waitFor(
      [&] {
        says = saysOnScreen(sheet, scratch.path());
        return says.find("small steps") != std::string::npos;
      },
      10s))
      << says;
  shoot("desktop-music-browser-results", sheet);
  // The rows' small print is checked on the screenshot; tesseract reads the titles
  // and the longest length.
  for (const char* shown : {"morning light", "small steps", "10205"})
    EXPECT_NE(says.find(shown), std::string::npos) << shown << " in: " << says;
  EXPECT_EQ(says.find("api key"), std::string::npos) << says;

  // The rows stand evenly, each with its Use button at the right, level with its play
  // button at the left of the title; read again when the status line moves them.
  std::pair<int, int> play;
  std::function<std::pair<int, int>(int)> useButton;
  const auto findRows = [&] {
    std::optional<testing::OcrWord> first, last, use;
    for (const auto& w : wordsOnScreen(sheet, scratch.path())) {
      const std::string word = testing::comparable(w.text);
      if (word.starts_with("morning") && !first) first = w;
      if (word.starts_with("small") && !last) last = w;
      if (word == "use" && !use) use = w;
    }
    if (!first || !last || !use) return false;
    const int pitch = (last->top - first->top) / 2;
    // The first Use read may be a later row's; its row is the title's nearest above it.
    const int useMiddle = use->top + use->height / 2;
    const int firstRow = useMiddle - (useMiddle - first->top) / pitch * pitch;
    useButton = [x = use->left + use->width / 2, firstRow, pitch](int row) {
      return std::pair{x, firstRow + row * pitch};
    };
    play = {first->left - 22, firstRow};
    return true;
  };
  ASSERT_TRUE(findRows()) << says;
  const Geometry button{play.first - 14, play.second - 14, 28, 28};
  const fs::path before = scratch.path() / "play-before.png", after = scratch.path() / "play-after.png";
  testing::grabScreen(button, before);
  clickScreen(play);
  testing::grabScreen(button, after);
  EXPECT_NE(readFile(before), readFile(after)) << "the first row's play button does not turn into a stop button";
  shoot("desktop-music-browser-playing", sheet);

  // A track that is not in the cache is fetched from the library, which this
  // computer cannot reach: the sheet says so over the list it keeps.
  clickScreen(useButton(1));
  EXPECT_TRUE(waitFor(
      [&] {
        says = saysOnScreen(sheet, scratch.path());
        return says.find("fetch the track") != std::string::npos || says.find("answered") != std::string::npos;
      },
      70s))
      << says;
  shoot("desktop-music-browser-error", sheet);
  EXPECT_NE(says.find("small steps"), std::string::npos) << "the list is not kept: " << says;
  ASSERT_TRUE(findRows()) << says;

  // The cached one goes in: the sheet closes and the section shows it with its credit.
  clickScreen(useButton(0));
  const auto browserShown = [] {
    return testing::runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Music$"}).status == 0;
  };
  EXPECT_TRUE(waitFor([&] { return !browserShown(); }, 30s)) << "the browser stays open";
  const auto assets = [&] {
    std::vector<std::string> ids;
    const Json saved = parseJson(readFile(program.project() / "edit.json"));
    for (const Json& track : saved["timeline"]["tracks"])
      for (const Json& item : track["items"])
        if (item.value("fillsEdit", false)) ids.push_back(item.value("assetID", ""));
    return ids;
  };
  EXPECT_TRUE(waitFor([&] { return assets() == std::vector<std::string>{"lumasto:t-morning"}; }, 10s))
      << "the track is not the saved edit's music: "
      << parseJson(readFile(program.project() / "edit.json"))["timeline"]["tracks"].dump();
  const std::string section = program.waitToSay("test band");
  EXPECT_NE(section.find("morning light"), std::string::npos) << section;
  program.photograph("desktop-media-section-library-music");
}

// Footage of the person's own recordings, found through their footage indexes: the
// open take (in the library's folder) shows "Dashboard home" at a moment its edit
// keeps, another take "Dashboard pricing" on its screen and a dashboard on its
// camera. The open take's moment only moves the playhead; the other take's comes in
// at the playhead one second wider at each end. Each moment's still is cut once per
// recording, track and second. Then the lumasto library, with a key, through a
// stand-in: a picture found and added at the playhead, a sound likewise, and a stock clip of
// the catalogue the program carries (fetched before, in the library's cache), cut
// to 6 s and filling the frame. Each addition is one step that Ctrl+Z takes back.
TEST(EditorPanelsOnDesktop, TheGalleryMediaPageAddsFootageAndLumastoLibraryItems) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  const fs::path& home = test.home;
  const PrivateKeyring& keyring = test.keyring;
  ASSERT_TRUE(keyring.ready());
  ASSERT_TRUE(keyring.store(std::string(secret_keys::lumastoApiKey), "stand-in-lumasto-key"));
  makeMedia(scratch.path());
  StandInThread sources;
  const std::string base = sources.with([&](testing::VoiceStandIn& s) {
    const std::string at = s.baseURL();
    const auto json = [](std::string body) {
      return [body = std::move(body)](const testing::VoiceRequest&) {
        return testing::VoiceAnswer{200, "application/json", body, {}};
      };
    };
    const auto file = [](std::string type, std::string bytes) {
      return [type = std::move(type), bytes = std::move(bytes)](const testing::VoiceRequest&) {
        return testing::VoiceAnswer{200, type, bytes, {}};
      };
    };
    s.answer("/media/shot.png", file("image/png", readFile(scratch.path() / "shot.png")));
    s.answer("/media/ding.wav", file("audio/wav", readFile(scratch.path() / "ding.wav")));
    // The library's pictures and sound effects, as the service answers a search.
    s.answer("/v1/videos/search",
             json(R"({"items": [{"id": "img-harbour", "url": ")" + at + R"(/media/shot.png", "thumbUrl": ")" + at +
                  R"(/media/shot.png", "category": "harbour-lights", "credit": "Test Studio"}]})"));
    s.answer("/v1/sfx", json(R"({"items": [{"id": "sfx-chime", "url": ")" + at +
                             R"(/media/ding.wav", "title": "Soft chime", "category": "bells"}]})"));
    return at;
  });
  // The stock clip was fetched before: it waits in the library's download cache, 10 s long.
  const std::string stock = Json::array({{{"id", "v-tunnel"},
                                          {"r2_key", "stock/v-tunnel.mp4"},
                                          {"kind", "video"},
                                          {"category", "night-tunnel"},
                                          {"duration_ms", 9000},
                                          {"credit", "Test Studio"}}})
                                .dump();
  const fs::path cachedClip = home / ".cache/Brevanto/library/video/lumasto:v-tunnel.mp4";
  fs::create_directories(cachedClip.parent_path());
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30", "-t",
                    "10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", cachedClip.string()});
  fs::create_directories(home / ".config/Brevanto");
  writeFileAtomically(home / ".config/Brevanto/Brevanto.conf", "[General]\nlumasto.baseURL=" + base + "\n");
  // The open take and another one, both in the library's folder.
  fs::create_directories(home / "Videos");
  const fs::path library = fs::weakly_canonical(home / "Videos") / "Brevanto";
  PanelProgram program(scratch.path(), {keyring.variable()},
                       installedProgram(scratch.path() / "installed", "[]", stock).string(), library);
  const fs::path other = library / "other-take.brevn";
  fs::copy(program.project(), other, fs::copy_options::recursive);
  MediaPage page(program, sources);
  // The open take's moment: a second of the recording its edit keeps, past the edit's start.
  std::optional<double> keptMs, keptInEdit;
  for (double ms = 2000; ms < 20000 && !keptMs; ms += 1000)
    if (const auto at = page.document().timeline.outputMs(ms); at && *at >= 1500) keptMs = ms, keptInEdit = at;
  ASSERT_TRUE(keptMs) << "the example's edit keeps no second to find";
  const auto frame = [](double ms, const char* track, std::vector<std::string> labels, std::vector<std::string> text) {
    FootageIndex::Frame f;
    f.ms = ms;
    f.track = track;
    f.labels = std::move(labels);
    f.text = std::move(text);
    return f;
  };
  FootageIndex own, others;
  own.frames = {frame(*keptMs, "screen", {}, {"Dashboard home"})};
  others.frames = {frame(5000, "screen", {}, {"Dashboard pricing"}), frame(6000, "screen", {}, {"Dashboard pricing"}),
                   frame(5400, "camera", {"dashboard"}, {})};
  writeFileAtomically(program.project() / FootageIndex::kFileName, own.toJson().dump());
  writeFileAtomically(other / FootageIndex::kFileName, others.toJson().dump());

  ASSERT_TRUE(program.open()) << program.errors();
  page.open();
  // The page may still be coming in after the click that shows it.
  std::optional<std::pair<int, int>> kinds;
  waitFor([&] { return (kinds = program.find("videos")).has_value(); }, 10s);
  ASSERT_TRUE(kinds) << program.says();
  page.scrollKinds(*kinds, "5");
  page.clickWord("footage");
  // The empty search looks for "dashboard": the three moments, each with its still.
  const fs::path stills = home / ".cache/Brevanto/footage-thumbs";
  const auto stillFiles = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(stills, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".jpg") names.push_back(it->path().filename().string());
    std::ranges::sort(names);
    return names;
  };
  const std::string found = program.waitToSay("pricing");
  EXPECT_NE(found.find("home"), std::string::npos) << found;
  EXPECT_TRUE(waitFor([&] { return stillFiles().size() == 3; }, 30s)) << stillFiles().size() << " stills";
  const std::vector<std::string> cut = stillFiles();
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(std::ranges::count_if(cut, [](const std::string& n) { return n.starts_with("example-"); }), 1);
  EXPECT_EQ(std::ranges::count_if(cut, [](const std::string& n) { return n.starts_with("other-take-"); }), 2);
  std::this_thread::sleep_for(800ms);  // the stills are drawn
  program.photograph("desktop-gallery-media-footage-results");

  // The open take's moment plays in this edit already: the playhead goes to it, nothing is added.
  page.seek(500);
  const std::string before = page.tracksNow();
  page.clickWord("home", kinds->second + 60);
  // The other take's screen moment comes in at that playhead, from 4 s to 8 s of that take.
  page.clickWord("pricing", kinds->second + 60);
  const auto footage = page.savedItem([](const TrackItem& i) { return i.file.starts_with("assets/other-take-"); });
  ASSERT_TRUE(footage) << program.says();
  EXPECT_EQ(footage->file, "assets/other-take-screen-40-80.mov");
  EXPECT_EQ(footage->kind, TrackItem::Kind::video);
  EXPECT_NEAR(footage->anchor.ms, *keptInEdit, 60) << "the playhead did not move to the open take's moment";
  EXPECT_NEAR(footage->durationMs, 4000, 100);
  EXPECT_EQ(footage->box, Box::full());
  program.photograph("desktop-gallery-media-footage-added");
  // One step: undone, the edit is as it was before both clicks, so the first added nothing.
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
  // Searched again by another word, the same moments keep their stills.
  page.search(*kinds, "pricing");
  program.waitToSay("pricing");
  EXPECT_EQ(stillFiles(), cut);

  // The lumasto library's pictures, alone, asked of the service with the key.
  page.scrollKinds(*kinds, "4");
  page.clickWord("images");
  page.clickWord("lumasto", kinds->second + 40);
  page.search(*kinds, "lights");
  program.waitToSay("harbour");
  std::this_thread::sleep_for(800ms);  // the picture arrives
  program.photograph("desktop-gallery-media-lumasto-images");
  const auto asked = sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("/v1/videos/search"); });
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().path.find("kind=image"), std::string::npos) << asked.back().path;
  EXPECT_NE(asked.back().path.find("q=lights"), std::string::npos) << asked.back().path;
  std::string now;

  // A picture tile puts the picture at the playhead, its file copied into the project.
  // The playhead still stands at the open take's moment, its add button on the ruler
  // there: the press that moves it must land elsewhere, or it opens the add menu.
  ASSERT_GT(std::abs(*keptInEdit - 3000), 500);
  page.seek(3000);
  now = page.tracksNow();
  page.clickWord("harbour", kinds->second + 60);
  const auto picture = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::image; });
  ASSERT_TRUE(picture) << program.says();
  EXPECT_EQ(picture->title, "Harbour Lights");
  EXPECT_EQ(picture->assetID, "img-harbour");
  EXPECT_EQ(picture->credit, "Test Studio");
  EXPECT_NEAR(picture->anchor.ms, 3000, 60);
  EXPECT_TRUE(picture->file.starts_with("assets/image-img-harbour")) << picture->file;
  EXPECT_EQ(readFile(program.project() / picture->file), readFile(scratch.path() / "shot.png"));
  std::this_thread::sleep_for(800ms);  // the player shows it
  program.photograph("desktop-gallery-media-lumasto-image-added");
  testing::grabScreen(program.window(),
                      fs::path(BV_BINARY_DIR "/screenshots/desktop-gallery-media-lumasto-image-edit.png"));
  EXPECT_TRUE(page.undoneTo(now)) << "Ctrl+Z leaves " << page.tracksNow();

  // Its sound effects: the row's Add button, at the panel's right, puts the sound at the playhead.
  page.clickWord("sounds");
  page.clickWord("lumasto", kinds->second + 40);
  page.search(*kinds, "chime");
  program.waitToSay("soft chime");
  program.photograph("desktop-gallery-media-lumasto-sounds");
  std::optional<std::pair<int, int>> chime;
  waitFor([&] { return (chime = page.wordBelow("soft", kinds->second + 60)).has_value(); }, 5s);
  ASSERT_TRUE(chime) << program.says();
  page.seek(4000);
  now = page.tracksNow();
  program.click(program.window().width - 53, chime->second + 8);
  const auto sound = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::audio; });
  ASSERT_TRUE(sound) << program.says();
  EXPECT_NEAR(sound->anchor.ms, 4000, 60);
  EXPECT_EQ(sound->assetID, "sfx-chime");
  EXPECT_TRUE(page.undoneTo(now)) << "Ctrl+Z leaves " << page.tracksNow();

  // Its stock videos, from the carried catalogue: the 9 s clip comes in as 6 s filling the frame.
  page.clickWord("videos");
  page.clickWord("lumasto", kinds->second + 40);
  page.search(*kinds, "tunnel");
  program.waitToSay("night tunnel");
  program.photograph("desktop-gallery-media-lumasto-videos");
  page.seek(6000);
  now = page.tracksNow();
  page.clickWord("night", kinds->second + 60);
  const auto clip = page.savedItem([](const TrackItem& i) { return i.assetID == "lumasto:v-tunnel"; });
  ASSERT_TRUE(clip) << program.says();
  EXPECT_EQ(clip->kind, TrackItem::Kind::video);
  EXPECT_NEAR(clip->anchor.ms, 6000, 60);
  EXPECT_NEAR(clip->durationMs, 6000, 1);
  EXPECT_EQ(clip->box, Box::full());
  EXPECT_EQ(clip->fit, TrackItem::Fit::cover);
  program.photograph("desktop-gallery-media-lumasto-video-added");
  EXPECT_TRUE(page.undoneTo(now)) << "Ctrl+Z leaves " << page.tracksNow();
}

// A port nobody listens on now.
int freePort() {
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

TEST(EditorPanelsOnDesktop, AnAgentsEditSessionCardBesideTheInstantVersionsCard) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  // A keyring keeps the agent server's passcode, so that `brevanto agents` gives the
  // running program's; the server listens on a port of the test's own.
  PrivateKeyring keyring(scratch.path() / "keyring", home);
  ASSERT_TRUE(keyring.ready());
  const int port = freePort();
  ASSERT_GT(port, 0);
  fs::create_directories(home / ".config/Brevanto");
  writeFileAtomically(home / ".config/Brevanto/Brevanto.conf",
                      "[General]\nagentServer.port=" + std::to_string(port) + "\n");
  PanelProgram program(scratch.path(), {keyring.variable()});
  makeMedia(scratch.path());
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};
  const Geometry menus{g.x, g.y, 760, 420};
  const Geometry player{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop - 240};
  // The session card stands right of the instant versions card, at the player's foot.
  const Geometry corner{player.x + 580, player.y + player.height - 140, player.width - 580, 140};
  std::string says;
  // Whether that part of the player comes to say one of the phrases within the limit.
  const auto playerSays = [&](const std::vector<std::string>& phrases, std::chrono::seconds limit,
                              const Geometry& area) {
    return waitFor(
        [&] {
          says = saysOnScreen(area, scratch.path());
          return std::ranges::any_of(phrases, [&](const std::string& p) { return saidIn(says, p); });
        },
        limit);
  };

  // The instant versions, made from the Versions menu.
  const auto versions = findOnScreen(toolbar, "versions", scratch.path(), false, 11);
  ASSERT_TRUE(versions) << saysOnScreen(toolbar, scratch.path());
  clickScreen(*versions);
  const auto make = findOnScreen(menus, "make", scratch.path(), false, 11);
  ASSERT_TRUE(make) << saysOnScreen(menus, scratch.path());
  clickScreen(*make);
  ASSERT_TRUE(playerSays({"three versions of this take"}, 60s, player)) << says;

  // An outside agent opens a session on the project and adds music to its draft,
  // over the running program's own agent server.
  const auto agents = program.command({"agents"});
  const auto at = agents.out.find("/mcp/");
  ASSERT_NE(at, std::string::npos) << agents.out << agents.err;
  const std::string passcode = agents.out.substr(at + 5, 48);
  const auto call = [&](const std::string& tool, Json arguments) {
    arguments["project"] = program.project().string();
    const auto run =
        testing::runCommand({"curl", "-sS", "-m", "60", "-X", "POST", "-H", "Authorization: Bearer " + passcode, "-H",
                             "Content-Type: application/json", "--data-binary", arguments.dump(),
                             "http://127.0.0.1:" + std::to_string(port) + "/tools/" + tool});
    return run.out;
  };
  const std::string begun = call("begin_edit_session", {{"title", "Music under the talk"}, {"agent", "Claude"}});
  ASSERT_NE(begun.find("\"ok\":true"), std::string::npos) << begun;
  EXPECT_TRUE(playerSays({"not applied", "discard", "music under"}, 10s, corner)) << says;
  const std::string added = call("add_music", {{"file", (scratch.path() / "ding.wav").string()}});
  ASSERT_NE(added.find("\"ok\":true"), std::string::npos) << added;
  EXPECT_TRUE(playerSays({"1 step"}, 10s, corner)) << says;
  std::this_thread::sleep_for(600ms);  // the card's spring
  shoot("desktop-session-card-beside-instant-versions", player);
  for (const char* shown : {"music under the talk", "claude", "discard", "added music"})
    EXPECT_TRUE(saidIn(says, shown)) << shown << " in: " << says;
  const std::string offered = saysOnScreen(player, scratch.path());
  for (const char* kind : {"clean", "kinetic", "story"}) EXPECT_NE(offered.find(kind), std::string::npos) << offered;

  // Discard takes the card away at once and leaves the project as it was.
  // Read in both of tesseract's layouts until one finds the button's word.
  std::optional<std::pair<int, int>> discard;
  waitFor(
      [&] {
        for (const int layout : {6, 11})
          if (!discard) discard = findOnScreen(corner, "discard", scratch.path(), false, layout);
        return discard.has_value();
      },
      5s);
  ASSERT_TRUE(discard) << says;
  clickScreen(*discard);
  EXPECT_TRUE(
      waitFor([&] { return saysOnScreen(player, scratch.path()).find("not applied") == std::string::npos; }, 5s));
  EXPECT_EQ(readFile(program.project() / "edit.json").find("ding.wav"), std::string::npos)
      << "the draft reached the project";
}
}  // namespace
}  // namespace brevanto
