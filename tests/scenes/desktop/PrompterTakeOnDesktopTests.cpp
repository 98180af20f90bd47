// The prompter through a take of the whole program on the desktop session: with a
// script opened from the recorder bar's Script menu in the Prompter window, the take starts it reading at once, M
// pressed in that window (through the X server) puts a retake marker named for its beat on the take, and a frame of the
// take's screen track, pulled with ffmpeg, shows no prompter where its window stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QAction>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QToolBar>

#include "DesktopProgram.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/recorder/RecorderModel.h"
#include "foundation/Files.h"
#include "model/project/ProjectBundle.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PrompterView.h"
#include "recorderbar/RecorderBar.h"
#include "recorderbar/RecorderMenus.h"
#include "scripts/views/ScriptEditorView.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/SpeechMicrophone.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;

constexpr std::string_view kScript =
    "# Launch\n\n## Hook\n\nWe saved forty hours with one button, and today I show you how.\n\n## Demo\n\nOpen the "
    "app and click record.\n";

class PrompterTakeOnDesktop : public DesktopProgramFixture {
 protected:
  // The program past onboarding, recording through the session with one camera.
  void startWithDeskCamera() {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto system = std::make_unique<SyntheticCameraSystem>();
    system->add({"cam-desk", "Desk Camera", {syntheticFormat(1280, 720)}});
    startRecording(std::move(system));
  }
};

TEST_F(PrompterTakeOnDesktop, MDuringATakeMarksItAndTheTakeShowsNoPrompter) {
  startWithDeskCamera();
  if (HasFatalFailure()) return;
  auto& recorder = app().recorder();
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty() && !recorder.cameras().empty(); }, 10s));
  recorder.setCameraID("cam-desk");

  // A recent script opened from the recorder bar's Script menu shows in the Prompter window.
  PrompterModel& prompter = app().prompter();
  const fs::path script = dir / "Launch.md";
  writeFileAtomically(script, kScript);
  auto* bar = mainWindow()->findChild<RecorderBar*>();
  ASSERT_NE(bar, nullptr);
  bar->scriptMenu().openRecent(script);
  EXPECT_EQ(bar->scriptMenu().error(), std::nullopt);
  QWidget* window = nullptr;
  ASSERT_TRUE(waitFor([&] {
    window = program->windows().window(SceneID::prompter);
    return window && window->isVisible();
  }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
  window->move(40, 40);
  ASSERT_TRUE(waitFor([&] { return prompter.blockFrames.size() >= 2; })) << "the text is laid out";

  // Another program's window beside it, which the take does show.
  QProcess other;
  other.start("xmessage", {"-geometry", "360x240+1400+700", "-bg", "white", "-fg", "white", "-name", "other",
                           "A window of another program"});
  ASSERT_TRUE(other.waitForStarted(5000));
  ASSERT_FALSE(testing::hands::waitForWindows({.name = "^(other|xmessage)$"}, 10s).empty());

  app().toggleRecording();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  EXPECT_TRUE(waitFor([&] { return prompter.isRecording() && prompter.isPlaying(); }, 5s))
      << "the take starts the prompter at once";
  testing::bringToFront(*window);
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }, 5s));
  const QRect shown = window->frameGeometry();
  testing::hands::key("m");
  ASSERT_TRUE(waitFor([&] { return recorder.markerCount() == 1; }, 5s)) << "M marks the take";
  ASSERT_TRUE(waitFor([&] { return recorder.stats().elapsed > 2s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s))
      << recorder.errorMessage().value_or("");
  EXPECT_FALSE(prompter.isRecording());
  const ProjectBundle take{recorder.lastRecording()->url};

  const std::string events = readFile(take.url / ProjectBundle::eventsFile);
  EXPECT_NE(events.find("retake: beat 1 Hook"), std::string::npos) << "the marker names the beat";

  // A frame a second in: where the prompter's window stood, none of its bright text.
  const fs::path frame = dir / "frame.png";
  testing::ffmpeg(
      {"-ss", "1", "-i", take.fileURL(ProjectBundle::Track::screen).string(), "-frames:v", "1", frame.string()});
  QImage picture(QString::fromStdString(frame.string()));
  ASSERT_FALSE(picture.isNull());
  testing::saveScreenshot(picture, "prompter-desktop-take-frame");
  const double scale = picture.width() / static_cast<double>(window->screen()->geometry().width());
  const QRect area = QRect(shown.topLeft() * scale, shown.size() * scale).intersected(picture.rect());
  int bright = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2)
      if (qGray(picture.pixel(x, y)) > 200) ++bright;
  EXPECT_LT(bright, 20) << "the prompter's white text is not in the take";
  EXPECT_GT(qGray(picture.pixel(static_cast<int>(1580 * scale), static_cast<int>(820 * scale))), 200)
      << "the other program's window is";
  other.kill();
  other.waitForFinished(5000);
}

// The script window as a person first meets it: New Script in the recorder bar's
// Script menu opens it on a new file; a script typed over the template (through the
// X server) shows its beats with their times, is saved by itself (the file read
// back holds what is on screen), and Read in Prompter shows it in the prompter.
TEST_F(PrompterTakeOnDesktop, AScriptTypedInTheScriptWindowIsSavedAndReadInThePrompter) {
  startWithDeskCamera();
  if (HasFatalFailure()) return;
  auto* bar = mainWindow()->findChild<RecorderBar*>();
  ASSERT_NE(bar, nullptr);
  bar->scriptMenu().newScript();
  ASSERT_EQ(bar->scriptMenu().error(), std::nullopt);
  QWidget* window = nullptr;
  ASSERT_TRUE(waitFor([&] {
    const auto open = program->windows().windows(SceneID::script);
    window = open.size() == 1 ? open.front() : nullptr;
    return window && window->isVisible();
  })) << "New Script opens the script window";
  auto* view = window->findChild<ScriptEditorView*>();
  ASSERT_NE(view, nullptr);
  const fs::path file = view->url();
  EXPECT_EQ(file, fs::weakly_canonical(dir / "Videos") / "Brevanto" / "Scripts" / "Untitled video.md")
      << "in the program's own videos folder";
  EXPECT_EQ(window->windowTitle(), "Untitled video");
  // New Script shows the prompter too; closed here, it comes back by Read in Prompter.
  if (QWidget* prompterWindow = program->windows().window(SceneID::prompter)) prompterWindow->close();
  ASSERT_TRUE(waitFor([&] { return program->windows().window(SceneID::prompter) == nullptr; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
  testing::bringToFront(*window);
  testing::shownAtRest(*window);
  testing::clickHandled(*view->editor()->viewport());
  testing::keyHandled("ctrl+a");
  for (const std::string line : {"# Launch day", "", "## Hook", "We saved forty hours a month with one button.", "",
                                 "## Demo", "Press Record once, then talk for 30 seconds."}) {
    if (!line.empty()) testing::hands::type(line, 8ms);
    testing::keyHandled("Return");
  }
  const auto rows = [&] {
    std::vector<std::string> out;
    for (int k = 0; k < view->outline()->count(); ++k)
      out.push_back(view->outline()->item(k)->data(Qt::AccessibleTextRole).toString().toStdString());
    return out;
  };
  const std::vector<std::string> beats{"Beats", "01  Hook  0:03", "02  Demo  0:03"};
  ASSERT_TRUE(waitFor([&] { return rows() == beats; }, 20s)) << fmt::format("{}", fmt::join(rows(), " | "));
  EXPECT_EQ(window->windowTitle(), "Launch day");
  EXPECT_TRUE(view->subtitle().startsWith("~0:0") && view->subtitle().endsWith(" to read"))
      << view->subtitle().toStdString();
  // Saved by itself half a second after the typing stopped.
  ASSERT_TRUE(waitFor([&] { return readFile(file) == view->text().toStdString(); }, 10s)) << readFile(file);
  EXPECT_NE(readFile(file).find("## Demo\nPress Record once"), std::string::npos);
  testing::saveScreenshot(window->screen()->grabWindow(0).toImage().copy(window->frameGeometry()),
                          "desktop-script-window");

  auto* toolbar = view->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  QAction* read = view->findChild<QAction*>("readInPrompter");
  ASSERT_NE(read, nullptr);
  QWidget* readButton = toolbar->widgetForAction(read);
  ASSERT_NE(readButton, nullptr);
  testing::clickHandled(*readButton);
  ASSERT_TRUE(waitFor([&] {
    QWidget* shown = program->windows().window(SceneID::prompter);
    return shown && shown->isVisible();
  })) << "Read in Prompter shows the prompter";
  EXPECT_EQ(app().prompter().script(), file);
  EXPECT_EQ(app().prompter().scriptTitle(), "Launch day");
}

// Voice mode during a take: the take's own microphone feeds the follower, and the
// speech played into it moves the cursor, only forward.
TEST_F(PrompterTakeOnDesktop, DuringATakeTheTakesMicrophoneMovesTheVoiceCursor) {
  const SpeechMicrophone microphone("take_voice_speech", "take_voice_microphone");
  const fs::path speech =
      testing::renderClearSpeech(dir / "speech.wav", "We saved forty hours with one button, and today I show you how.");
  startWithDeskCamera();
  if (HasFatalFailure()) return;
  auto& recorder = app().recorder();
  ASSERT_TRUE(waitFor(
      [&] {
        return std::ranges::any_of(recorder.microphones(),
                                   [](const auto& m) { return m.id == "take_voice_microphone"; });
      },
      30s));
  recorder.setCaptureMicrophone(true);
  recorder.setMicrophoneID("take_voice_microphone");
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty() && !recorder.cameras().empty(); }, 10s));
  recorder.setCameraID("cam-desk");

  PrompterModel& prompter = app().prompter();
  // The program follows a take's voice where the US-English model is installed.
  if (!prompter.takeVoiceEngine) GTEST_SKIP() << "needs the US-English PocketSphinx model";
  const fs::path script = dir / "Launch.md";
  writeFileAtomically(script, kScript);
  auto* bar = mainWindow()->findChild<RecorderBar*>();
  ASSERT_NE(bar, nullptr);
  bar->scriptMenu().openRecent(script);
  ASSERT_TRUE(waitFor([&] {
    QWidget* window = program->windows().window(SceneID::prompter);
    return window && window->isVisible();
  }));
  prompter.setMode(PrompterModel::Mode::voice);
  std::vector<std::int64_t> cursors;
  QObject::connect(&prompter, &PrompterModel::changed, [&] {
    if (cursors.empty() || cursors.back() != prompter.cursor()) cursors.push_back(prompter.cursor());
  });

  app().toggleRecording();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(waitFor([&] { return prompter.isRecording() && prompter.isPlaying(); }, 5s));
  EXPECT_EQ(prompter.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::listening);
  // The model loads as the take starts; what is said before it is ready is not
  // heard, so the line is said again until the cursor gets there.
  std::atomic<bool> heardEnough{false};
  std::thread player([&] {
    for (int i = 0; i < 4 && !heardEnough; ++i) microphone.play(speech);
  });
  const bool reached = waitFor([&] { return prompter.cursor() >= 6; }, 25s);
  heardEnough = true;
  player.join();
  EXPECT_TRUE(reached) << "cursor " << prompter.cursor() << ", heard \"" << prompter.lastHeard() << "\"";
  for (std::size_t k = 1; k < cursors.size(); ++k) EXPECT_GE(cursors[k], cursors[k - 1]) << "never back";
  recorder.stop();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle(); }, 60s)) << recorder.errorMessage().value_or("");
  EXPECT_FALSE(prompter.isRecording());
}

}  // namespace
}  // namespace brevanto
