// Films without a recording on the desktop session, as a new person meets them: an
// outside agent asks the whole program for new_film through its agent server with
// the official MCP client (tests/support/mcp/delete-request.mjs), the person allows
// it in the floating panel, and a draft is made with the voice on this computer and
// with an ElevenLabs voice (a stand-in on 127.0.0.1); the film opens from File ›
// Open…, its narration plays out of the speakers, and its banner re-times the draft
// onto a take recorded since. An imported phone clip opens the same way, upright.
// Clicks and keys go through the X server (xdotool); screenshots go to
// <build>/screenshots.
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "VoiceServicesOnDesktop.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "chatpanel/AgentApprovalView.h"
#include "compositor/ProjectFixtures.h"
#include "design/BVButton.h"
#include "editor/DraftBanner.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "foundation/Json.h"
#include "library/LibraryModel.h"
#include "model/transcript/Transcript.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kScript = "# Tour\n\n## Hook\n\nWelcome to the tour.\n\n[cue: logo]\n\n## End\n\nSee you soon.\n";
constexpr const char* kVoiceID = "21m00Tcm4TlvDq8ikWAM";

class FilmOnDesktop : public VoiceServicesOnDesktop {
 protected:
  // One call of `tool` as an outside agent; `allow` answers the floating panel when
  // the tool asks the person first. What the agent was told, parsed.
  Json agentCall(const QString& tool, const Json& arguments,
                 const std::function<void(AgentApprovalView&)>& allow = {}) {
    const AgentAnswer said = askAsAgent(app(), "-", tool.toStdString(), arguments, allow);
    if (said.isError) {
      ADD_FAILURE() << tool.toStdString() << " answered " << said.text;
      return Json::object();
    }
    return Json::parse(said.text, nullptr, false);
  }

  // File › Open… from the start screen, the project's path typed into the panel and
  // Return pressed, as a person does; the editor window that opens.
  QWidget* openFromFileMenu(const fs::path& project) {
    QWidget* main = mainWindow();
    if (!main) return nullptr;
    testing::bringToFront(*main);
    // The panel runs its own event loop: it is answered from a timer inside it.
    const QString typed = QString::fromStdString(project.string());
    int step = 0;
    QTimer driver;
    driver.setInterval(100);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!panel || !panel->isVisible()) return;
      auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return;
      const QAbstractItemView* completions = name->completer() ? name->completer()->popup() : nullptr;
      if (step == 0) {
        EXPECT_EQ(panel->windowTitle().toStdString(), "Open Project");
        const QPoint at = name->mapToGlobal(name->rect().center());
        testing::hands::click(at.x(), at.y());
        step = 1;
      } else if (step == 1 && name->hasFocus()) {
        testing::hands::type(typed.toStdString(), 5ms);
        step = 2;
      } else if (step == 2 && name->text() == typed) {
        if (completions && completions->isVisible()) {
          testing::hands::key("Escape");  // the completion list, not the panel
        } else {
          testing::saveScreenshot(*panel, "desktop-film-open-panel");
          testing::hands::key("Return");
          step = 3;
        }
      }
    });
    driver.start();
    testing::keyHandled("alt+f");
    if (!waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10s))
      return nullptr;
    testing::keyHandled("Down");  // Open…, below New Recording
    testing::hands::key("Return");
    QWidget* editor = nullptr;
    waitFor([&] { return (editor = program->windows().window(SceneID::editor, project)) != nullptr; }, 60s);
    driver.stop();
    if (editor) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(editor, 10000));
    }
    return editor;
  }

  // A take recorded after the draft at `draft`: screen, camera and microphone, with
  // `words` as its transcript. Manifests keep whole seconds and a take counts only
  // when later than the draft, so one made within the draft's second is dated at the
  // next.
  fs::path recordedTake(const fs::path& draft, const std::vector<Word>& words) {
    const fs::path take = dir / "Videos" / "Brevanto" / "Take 1.brevn";
    fs::create_directories(take);
    const double seconds = std::ceil(words.back().endMs / 1000.0) + 1;
    const int frames = int(seconds) * 30;
    testing::makeMovie(take / "screen.mov", testing::solidSource("203040", 640, 360), frames);
    testing::makeMovie(take / "camera.mov", testing::solidSource("c06030", 320, 180), frames);
    testing::makeTone(take / "mic.mov", seconds, 48000, 1, "aac");
    Manifest m = testing::takeManifest(
        640, 360, {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone},
        seconds);
    m.createdAt = std::max<Manifest::Date>(std::chrono::system_clock::now(), Manifest::load(draft).createdAt + 1s);
    m.cameraSize = Manifest::Size::truncating(320, 180);
    testing::writeProject(take, m, testing::plainEdit(m, {testing::seg("t1", 0, seconds * 1000)}));
    Transcript t;
    t.words = words;
    t.save(take);
    return take;
  }
};

TEST_F(FilmOnDesktop, AnAllowedFilmOpensFromFileOpenPlaysItsNarrationAndRetimesOntoATake) {
  startWithKeys();

  // The voice on this computer: no key, nothing sent anywhere.
  const Json computer =
      agentCall("new_film",
                {{"title", "Launch: day/one"},
                 {"script", kScript},
                 {"voice", "system"},
                 {"shape", "wide"},
                 {"placeholder", true}},
                [](AgentApprovalView& view) {
                  EXPECT_NE(view.titleText().toStdString().find("Make a film from a script"), std::string::npos)
                      << view.titleText().toStdString();
                  allowOnceAtRest(view, "desktop-film-new-film-request");
                });
  ASSERT_TRUE(computer.contains("project")) << computer.dump();
  const fs::path spoken = computer.at("project").get<std::string>();
  EXPECT_EQ(spoken.filename(), "Launch- day-one.brevn");
  EXPECT_EQ(run({"jq", "-c", ".", (spoken / "draft.json").string()}),
            R"({"stage":"dark","shape":"wide","placeholder":true})");
  const Json camera = testing::ffprobe(spoken / "camera.mov", {"-show_streams", "-show_format"});
  EXPECT_EQ(camera.at("streams").at(0).at("codec_type"), "video");
  EXPECT_GT(std::stod(camera.at("format").at("duration").get<std::string>()), 1.0) << "the narration's length";
  // The stage and the narration as ffprobe reads them, the manifest as jq does.
  const Json stage = testing::ffprobe(spoken / "screen.mov", {"-show_streams", "-show_format"});
  EXPECT_EQ(stage.at("streams").at(0).at("codec_name"), "h264");
  EXPECT_EQ(stage.at("streams").at(0).at("r_frame_rate"), "30/1");
  EXPECT_EQ(stage.at("streams").at(0).at("width"), 1920);
  EXPECT_EQ(stage.at("streams").at(0).at("height"), 1080);
  const Json mic = testing::ffprobe(spoken / "mic.mov", {"-show_streams", "-show_format"});
  EXPECT_EQ(mic.at("streams").at(0).at("codec_name"), "aac");
  EXPECT_EQ(mic.at("streams").at(0).at("channels"), 1);
  EXPECT_EQ(mic.at("streams").at(0).at("sample_rate"), "48000");
  EXPECT_EQ(
      run({"jq", "-c", "[.framesPerSecond, .screenSize, .displayName, .tracks]", (spoken / "manifest.json").string()}),
      R"([30,{"height":1080,"width":1920},"Film",["screen","microphone","camera"]])");
  EXPECT_NEAR(std::stod(run({"jq", ".duration", (spoken / "manifest.json").string()})),
              std::stod(mic.at("format").at("duration").get<std::string>()) + 0.6, 0.1);
  EXPECT_TRUE(voices->requests().empty());

  // An ElevenLabs voice, at the stand-in's address with the stored key.
  const Json eleven =
      agentCall("new_film", {{"title", "Tour"}, {"script", kScript}, {"voice", kVoiceID}, {"placeholder", true}},
                [](AgentApprovalView& view) { allowOnceAtRest(view, nullptr); });
  ASSERT_TRUE(eleven.contains("project")) << eleven.dump();
  const fs::path draft = eleven.at("project").get<std::string>();
  const auto asked = voices->requestsTo("with-timestamps");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].path.find(std::string("text-to-speech/") + kVoiceID), std::string::npos) << asked[0].path;
  EXPECT_EQ(asked[0].header("xi-api-key"), kElevenLabsKey);
  EXPECT_EQ(asked[0].json("text"), "Welcome to the tour.\n\nSee you soon.") << "headings and cues aren't read";
  EXPECT_EQ(run({"jq", "-r", ".placeholder", (draft / "draft.json").string()}), "true");
  const auto words = Transcript::load(draft);
  ASSERT_TRUE(words && words->words.size() == 7u) << "the voice's word timings are the transcript";

  // The person records the script since (a take read twice as slowly, from 1 s in).
  std::vector<Word> read = words->words;
  for (Word& w : read) {
    w.startMs = 1000 + 2 * w.startMs;
    w.endMs = 1000 + 2 * w.endMs;
  }
  const fs::path take = recordedTake(draft, read);
  app().library().refresh();
  ASSERT_TRUE(waitFor([&] {
    for (const auto& p : app().library().projects())
      if (p.url.filename() == take.filename()) return true;
    return false;
  })) << "the library lists the take";

  QWidget* window = openFromFileMenu(draft);
  ASSERT_NE(window, nullptr) << "File › Open… opened no editor";
  testing::bringToFront(*window);
  auto* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  DraftBanner* banner = editor->draftBanner();
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(waitFor([&] { return banner->isVisible(); }, 10s)) << "a draft shows its banner";

  // Its narration plays out of the speakers: what reaches the session's sink is heard.
  EditorModel& model = editor->model();
  QProcess listening;
  listening.start("parec", {"--device=null.monitor", "--latency-msec=50", "--format=s16le", "--rate=16000",
                            "--channels=1", "--raw"});
  ASSERT_TRUE(listening.waitForStarted(10000));
  // Listening once the sound server sends what its sink plays (silence till then).
  ASSERT_TRUE(waitFor([&] { return listening.bytesAvailable() > 0; }, 10s)) << "parec heard nothing at all";
  testing::clickHandled(*editor->playerSurface());
  testing::keyHandled("space");
  EXPECT_TRUE(waitFor([&] { return model.isPlaying(); }, 10s)) << "Space plays";
  const double from = model.currentTimeMs();
  waitFor([&] { return !model.isPlaying() || model.currentTimeMs() > from + 1500; }, 20s);
  listening.terminate();
  listening.waitForFinished(10000);
  if (model.isPlaying()) testing::keyHandled("space");
  ASSERT_TRUE(waitFor([&] { return !model.isPlaying(); }, 10s));
  testing::shownAtRest(*window);
  testing::saveScreenshot(*window, "desktop-film-draft-played");
  const QByteArray heard = listening.readAllStandardOutput();
  double sum = 0;
  const auto* samples = reinterpret_cast<const std::int16_t*>(heard.constData());
  const std::size_t count = std::size_t(heard.size()) / 2;
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  ASSERT_GT(count, 8000u) << "half a second listened to at least; parec said "
                          << listening.readAllStandardError().toStdString();
  EXPECT_GT(std::sqrt(sum / double(count)), 30.0) << "the narration was not heard";

  // The agent cuts the first sentence of the draft (the open editor takes it).
  const Json cutFirst = agentCall("cut_words", {{"project", draft.string()}, {"from", 0}, {"to", 3}});
  ASSERT_TRUE(waitFor([&] {
    return model.document() && !model.document()->timeline.segments.empty() &&
           model.document()->timeline.segments.front().sourceStartMs >= words->words[3].endMs;
  })) << "the draft's cut: "
      << cutFirst.dump();

  // Re-timed onto the take from the banner's menu; the take opens with the cut. The
  // menu runs its own event loop from the press: it is answered from a timer inside it.
  QMenu* menu = banner->retimeMenu();
  std::vector<std::string> offered;
  QTimer chooser;
  chooser.setInterval(100);
  // A click the menu does not take (one that comes as it opens) is given again, a few
  // times; then the menu closes and the test fails rather than waits on it.
  int clicks = 0;
  bool clicking = false;  // a click waited for runs events, this timer's among them
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    if (clicking || !menu->isVisible() || menu->actions().isEmpty()) return;
    clicking = true;
    // Inside the menu's loop: an exception must not pass, it becomes the test's failure.
    try {
      if (clicks == 3) throw std::runtime_error("the menu took none of three clicks");
      if (offered.empty()) {
        testing::shownAtRest(*menu);  // where it comes to rest, not where it first showed
        for (const QAction* action : menu->actions()) offered.push_back(action->text().toStdString());
        testing::saveScreenshot(menu->screen()->grabWindow(0).toImage(), "desktop-film-retime-menu");
      }
      ++clicks;
      testing::clickHandled(*menu, menu->actionGeometry(menu->actions().at(0)).center());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      chooser.stop();
      menu->close();
    }
    clicking = false;
  });
  chooser.start();
  testing::clickHandled(*banner->retimeButton());
  ASSERT_TRUE(waitFor([&] { return !offered.empty() && !menu->isVisible(); }, 20s)) << "the menu was not answered";
  chooser.stop();
  ASSERT_EQ(offered.size(), 1u) << "only the take: the other film is a draft too";
  EXPECT_EQ(offered[0].rfind("Take 1 \u00B7 ", 0), 0u) << offered[0];
  QWidget* taken = nullptr;
  ASSERT_TRUE(waitFor([&] { return (taken = program->windows().window(SceneID::editor, take)) != nullptr; }, 60s))
      << "the take did not open";
  const EditDocument cut = EditDocument::load(take, Manifest::load(take));
  ASSERT_FALSE(cut.timeline.segments.empty());
  EXPECT_NEAR(cut.timeline.segments.front().sourceStartMs, read[4].startMs, 300)
      << "from the take's first word after the cut";
  EXPECT_GE(cut.timeline.segments.back().sourceEndMs, read.back().endMs) << "to its last";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(taken, 10000));
  testing::bringToFront(*taken);
  testing::shownAtRest(*taken);
  testing::saveScreenshot(*taken, "desktop-film-retimed-take");
}

TEST_F(FilmOnDesktop, AnImportedPhoneClipOpensUprightFromFileOpen) {
  // A phone clip filmed upright: stored wide, turned by its display matrix.
  const fs::path flat = dir / "flat.mp4", clip = dir / "IMG_0042.MOV";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                   "-shortest", flat.string()});
  testing::ffmpeg({"-i", flat.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", clip.string()});
  startWithKeys();

  const Json imported = agentCall("import_video", {{"files", {clip.string()}}});
  ASSERT_TRUE(imported.contains("imported") && imported.at("imported").size() == 1) << imported.dump();
  const fs::path project = imported.at("imported").at(0).value("project", std::string());
  ASSERT_FALSE(project.empty()) << imported.dump();
  const Json video = testing::ffprobe(project / "screen.mov", {"-show_streams", "-select_streams", "v:0"});
  EXPECT_EQ(video.at("streams").at(0).at("codec_tag_string"), "hvc1");
  EXPECT_EQ(video.at("streams").at(0).at("width"), 360);
  EXPECT_EQ(video.at("streams").at(0).at("height"), 640);

  QWidget* window = openFromFileMenu(project);
  ASSERT_NE(window, nullptr) << "File › Open… opened no editor";
  auto* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->draftBanner()->isVisible()) << "an import is no draft";
  ASSERT_TRUE(editor->model().manifest());
  EXPECT_EQ(editor->model().manifest()->screenSize.width, 360);
  EXPECT_EQ(editor->model().manifest()->screenSize.height, 640);
  testing::bringToFront(*window);
  testing::shownAtRest(*window);
  testing::saveScreenshot(*window, "desktop-film-import-open");
}

}  // namespace
}  // namespace brevanto
