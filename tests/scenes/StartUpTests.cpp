#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include "ProgramFixture.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "capture/devices/Permissions.h"
#include "config/SandboxSettingsImport.h"
#include "design/BVButton.h"
#include "editor/EditorModel.h"
#include "foundation/Files.h"
#include "foundation/Version.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "ideas/views/IdeasButton.h"
#include "ideas/views/IdeasPanel.h"
#include "model/project/Manifest.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionStepView.h"
#include "onboarding/SurveyView.h"
#include "prompter/PrompterModel.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "scenes/RootView.h"
#include "support/MediaFiles.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using Program = testing::ProgramFixture;

RootView* rootOf(QWidget* window) { return window ? window->findChild<RootView*>() : nullptr; }

TEST_F(Program, StartsInItsOrderAndShowsTheMainWindow) {
  start();
  const std::vector<std::string> head{"updater", "delegate", "settingsImport", "fonts", "desktopCover"};
  const std::vector<std::string> tail{"windowWatchers", "appModel", "shared",      "modelCatalog",
                                      "flowCatalog",    "scenes",   "menuBarItem", "mainWindow"};
  ASSERT_GT(steps.size(), head.size() + tail.size());
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 5), head);
  EXPECT_EQ(std::vector<std::string>(steps.end() - 8, steps.end()), tail);
  EXPECT_EQ(AppModel::shared(), &app());

  QWidget* window = mainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowTitle(), "Brevanto");
  EXPECT_EQ(window->size(), QSize(1000, 680));
  EXPECT_TRUE(app().mainWindowVisible());
  EXPECT_TRUE(app().openMainWindow && app().openProject) << "the hooks are installed once it shows";
  testing::saveScreenshot(*window, "main-window-onboarding");
}

TEST_F(Program, TheMainWindowIsNeverSmallerThan760By500) {
  start();
  QWidget* window = mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->resize(400, 300);
  QApplication::processEvents();
  RootView* root = rootOf(window);
  ASSERT_NE(root, nullptr);
  EXPECT_GE(root->width(), 760);
  EXPECT_GE(root->height(), 500);
  EXPECT_EQ(root->minimumSize(), QSize(760, 500));
}

TEST_F(Program, ImportedSettingsReachEveryService) {
  const auto old = sandboxSettingsFile(dir / "home", "com.morvalen.Brevanto");
  std::filesystem::create_directories(old.parent_path());
  writeFileAtomically(old, "[General]\nagentServer.enabled=false\nhasCompletedOnboarding=true\n");
  start();
  EXPECT_FALSE(app().agentServer().isEnabled());
  EXPECT_TRUE(app().hasCompletedOnboarding());
  EXPECT_NE(qobject_cast<HomeView*>(rootOf(mainWindow())->content()), nullptr) << "onboarding was done before";
}

TEST_F(Program, OnboardingAndTheStartScreenFollowOnboardingAndTheScreen) {
  start();
  RootView* root = rootOf(mainWindow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
  auto* onboarding = qobject_cast<OnboardingView*>(root->content());
  ASSERT_NE(onboarding, nullptr);
  ASSERT_NE(onboarding->survey(), nullptr) << "the first run starts with the survey";
  QTest::mouseClick(onboarding->survey()->skipButton(), Qt::LeftButton);
  ASSERT_EQ(onboarding->phase(), OnboardingView::Phase::permissions);
  // Every permission is given here: each step offers its way on.
  for (const char* next : {"Continue", "Continue", "Continue"}) {
    ASSERT_NE(onboarding->stepView(), nullptr);
    BVButton* button = onboarding->stepView()->button(next);
    ASSERT_NE(button, nullptr) << next;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_TRUE(app().hasCompletedOnboarding());
  EXPECT_NE(qobject_cast<HomeView*>(root->content()), nullptr);

  screenAccess->granted = false;
  app().permissions().refresh();
  auto* again = qobject_cast<OnboardingView*>(root->content());
  ASSERT_NE(again, nullptr) << "the screen left granted: back to onboarding";
  EXPECT_EQ(again->phase(), OnboardingView::Phase::survey) << "from the survey again";
  testing::shownAtRest(*mainWindow());
  testing::saveScreenshot(*mainWindow(), "main-window-no-screen");

  screenAccess->granted = true;
  app().permissions().refresh();
  EXPECT_NE(qobject_cast<HomeView*>(root->content()), nullptr);
}

TEST_F(Program, TheBackgroundIsLiveWhileATakeRecords) {
  start();
  RootView* root = rootOf(mainWindow());
  EXPECT_FALSE(root->isLive());
  const std::pair<RecorderModel::Phase, bool> phases[] = {
      {RecorderModel::Phase::countdown(3), false}, {RecorderModel::Phase::recording(), true},
      {RecorderModel::Phase::paused(), false},     {RecorderModel::Phase::saving(), false},
      {RecorderModel::Phase::idle(), false},
  };
  for (const auto& [phase, live] : phases) {
    app().recorder().setPhase(phase);
    EXPECT_EQ(root->model().isLive(), live);
    EXPECT_EQ(root->isLive(), live);
  }
}

TEST_F(Program, ClosingTheMainWindowAndOpeningItAgain) {
  start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
  const auto firstHook = app().openProject.target<void (*)(const std::filesystem::path&)>();
  mainWindow()->close();
  QApplication::processEvents();
  EXPECT_EQ(mainWindow(), nullptr);
  EXPECT_FALSE(app().mainWindowVisible());
  EXPECT_EQ(terminations, 0) << "closing the last window does not quit";
  app().openMainWindow();
  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_TRUE(app().mainWindowVisible());
  EXPECT_TRUE(app().openProject) << "the hooks are installed again";
  (void)firstHook;
}

TEST_F(Program, OneEditorWindowPerProject) {
  start();
  const auto project = dir / "Videos" / "Talk.brevn";
  app().openProject(project);
  app().openProject(dir / "Videos" / "." / "Talk.brevn");
  const auto editors = program->windows().windows(SceneID::editor);
  ASSERT_EQ(editors.size(), 1U);
  EXPECT_EQ(editors[0]->windowTitle(), "Talk") << "the project's name; no subtitle without a manifest";
  EXPECT_EQ(editors[0]->size(), QSize(1180, 760));
  QApplication::processEvents();  // the window registers its editor as it opens
  ASSERT_NE(app().editor(project), nullptr);
  EXPECT_EQ(qobject_cast<EditorModel*>(app().editor(project)->window.data())->name(), "Talk");
  app().openProject(dir / "Videos" / "Other.brevn");
  EXPECT_EQ(program->windows().windows(SceneID::editor).size(), 2U);
  testing::saveScreenshot(*editors[0], "editor-window");
  editors[0]->close();
  QApplication::processEvents();
  EXPECT_EQ(app().editor(project), nullptr) << "a closed editor is no longer found";
  EXPECT_EQ(program->windows().windows(SceneID::editor).size(), 1U);
}

TEST_F(Program, OneScriptWindowPerFileHoweverItsPathIsWritten) {
  start();
  const auto folder = dir / "Scripts";
  std::filesystem::create_directories(folder);
  const auto script = folder / "Launch.md";
  writeFileAtomically(script, "# Launch day\n\n## Hook\nWe saved forty hours.\n");
  std::filesystem::create_directory_symlink(folder, dir / "Linked");
  QWidget* window = program->windows().open(SceneID::script, script);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(program->windows().open(SceneID::script, folder / "." / "Launch.md"), window);
  EXPECT_EQ(program->windows().open(SceneID::script, dir / "Linked" / "Launch.md"), window) << "through a link";
  EXPECT_EQ(program->windows().windows(SceneID::script).size(), 1U);
  EXPECT_EQ(window->windowTitle(), "Launch day") << "the script's title";
  writeFileAtomically(folder / "Other.md", "# Other\n");
  EXPECT_NE(program->windows().open(SceneID::script, folder / "Other.md"), window);
  EXPECT_EQ(program->windows().windows(SceneID::script).size(), 2U);
}

TEST_F(Program, SingleWindowsExistOnce) {
  start();
  QWidget* library = program->windows().open(SceneID::library);
  EXPECT_EQ(program->windows().open(SceneID::library), library);
  EXPECT_EQ(library->windowTitle(), "Library");
  EXPECT_EQ(program->windows().open("no such scene"), nullptr);
  app().prompter().openWindow();
  ASSERT_NE(program->windows().window(SceneID::prompter), nullptr);
  EXPECT_EQ(program->windows().window(SceneID::prompter)->windowTitle(), "Prompter");
}

TEST_F(Program, ShortcutsOpenTheirWindowsFromAnyWindow) {
  start();
  QWidget* window = mainWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  QWidget* posts = program->windows().window(SceneID::posts);
  ASSERT_NE(posts, nullptr) << "Ctrl+Alt+Shift+P";
  EXPECT_EQ(posts->windowTitle(), "Calendar");
  ASSERT_TRUE(QTest::qWaitForWindowActive(posts));
  QTest::keyClick(posts, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_NE(program->windows().window(SceneID::library), nullptr) << "Ctrl+Shift+L, from the Calendar window";
  EXPECT_EQ(program->command("compressVideo")->shortcut(), QKeySequence("Ctrl+Shift+K"));
  EXPECT_EQ(program->command("openSettings")->shortcut(), QKeySequence("Ctrl+,"));
  EXPECT_EQ(program->command("help")->shortcut(), QKeySequence(Qt::Key_F1));

  const auto titles = [](QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out.push_back(a->text().toStdString());
    return out;
  };
  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  const auto menus = bar->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(titles(menus[0]->menu()),
            (std::vector<std::string>{"New Recording", "Open…", "Compress a Video…", "Settings…", "Quit"}));
  EXPECT_EQ(program->command("openProject")->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(titles(menus[2]->menu()),
            (std::vector<std::string>{"Brevanto Help", "Check for Updates…", "About Brevanto"}));
  EXPECT_FALSE(program->command("checkForUpdates")->isEnabled()) << "the package manager updates the program";
}

TEST_F(Program, NewRecordingStagesTheRecorderPageInTheMainWindow) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  start();
  auto& recorder = app().recorder();
  recorder.setLastRecording(ProjectBundle{dir / "Videos" / "Brevanto" / "Take.brevn"});
  recorder.setErrorMessage("Recording stopped: the display went away. What was recorded is saved.");
  mainWindow()->close();
  QApplication::processEvents();

  program->command("newRecording")->trigger();
  QWidget* window = mainWindow();
  ASSERT_NE(window, nullptr) << "the main window opens for it";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(app().recorderStaged());
  EXPECT_EQ(recorder.lastRecording(), std::nullopt) << "the last take makes way for the next";
  EXPECT_EQ(recorder.errorMessage(), std::nullopt);
  auto* home = qobject_cast<HomeView*>(rootOf(window)->content());
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->recorderPage()->isVisible());
  ASSERT_NE(home->recorderPage()->idleStatus(), nullptr);
  EXPECT_FALSE(home->recorderPage()->idleStatus()->showsSavedTake());
}

TEST_F(Program, OpenShowsTheChosenProjectInItsEditorAndRefusesOtherFolders) {
  std::vector<std::filesystem::path> startedIn;
  std::optional<std::filesystem::path> chosen;
  auto o = options();
  o.chooseProject = [&](const std::filesystem::path& folder) {
    startedIn.push_back(folder);
    return chosen;
  };
  program = std::make_unique<BrevantoApp>(std::move(o));
  const auto editors = [&] { return program->windows().windows(SceneID::editor).size(); };

  program->command("openProject")->trigger();
  ASSERT_EQ(startedIn.size(), 1U);
  EXPECT_EQ(startedIn[0], dir / "Videos" / "Brevanto") << "where new takes are saved";
  EXPECT_EQ(editors(), 0U) << "cancelled";

  chosen = dir / "Notes";
  std::filesystem::create_directories(*chosen);
  program->command("openProject")->trigger();
  EXPECT_EQ(editors(), 0U);
  auto* refused = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "openRefused" && w->isVisible()) return qobject_cast<QMessageBox*>(w);
    return static_cast<QMessageBox*>(nullptr);
  }();
  ASSERT_NE(refused, nullptr) << "the refusal is told";
  EXPECT_EQ(refused->text(), "“Notes” is not a Brevanto project.");
  refused->close();

  const auto project = dir / "Elsewhere" / "Talk.brevn";
  Manifest manifest;
  manifest.duration = 3;
  manifest.tracks = {ProjectBundle::Track::screen};
  std::filesystem::create_directories(project);
  manifest.write(project);
  chosen = project;
  program->command("openProject")->trigger();
  program->command("openProject")->trigger();
  ASSERT_EQ(editors(), 1U) << "one editor per project";
  EXPECT_NE(program->windows().window(SceneID::editor, project), nullptr);
}

TEST_F(Program, AboutTellsTheProgramsVersion) {
  start();
  program->command("about")->trigger();
  QMessageBox* box = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "aboutBox" && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "About Brevanto");
  EXPECT_EQ(box->text().toStdString(), "Brevanto " + std::string(programVersion()));
  EXPECT_NE(box->informativeText().indexOf("version 3 or later"), -1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  testing::saveScreenshot(*box, "about-box");
  box->close();
}

TEST_F(Program, HelpOpensTheSettingsAtTheHelp) {
  start();
  program->command("help")->trigger();
  EXPECT_EQ(program->settings().text("helpTopic", {}), "start");
  EXPECT_EQ(program->settings().text("settingsTab", {}), "help");
  ASSERT_NE(program->windows().window(SceneID::settings), nullptr);
}

TEST_F(Program, CompressAVideo) {
  start();
  int calls = 0;
  Json reply = Json{{"file", (dir / "Talk-compressed.mp4").string()}, {"bytesBefore", 10}, {"bytesAfter", 5}};
  ASSERT_TRUE(
      app().tools().replaceRun("compress_video", [&](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
        ++calls;
        EXPECT_EQ(arguments.at("file"), (dir / "Talk #1.mov").string()) << "the plain path, not percent-encoded";
        EXPECT_EQ(call.caller, "you") << "the person's own command";
        co_return Json(reply);
      }));

  program->command("compressVideo")->trigger();
  ASSERT_EQ(panelMessages.size(), 1U);
  EXPECT_EQ(panelMessages[0], "Choose a video to compress (1080p, plays everywhere, YouTube loudness).");
  QTest::qWait(10);
  EXPECT_EQ(calls, 0) << "a cancelled panel starts nothing";

  chosenMovie = dir / "Talk #1.mov";
  QSignalSpy finished(&program->compress(), &CompressCommand::finished);
  program->command("compressVideo")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 1000));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{dir / "Talk-compressed.mp4"});

  reply = Json{{"bytesAfter", 5}};
  program->command("compressVideo")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 1000));
  EXPECT_FALSE(finished.last().at(0).toBool()) << "a success without a file reveals nothing";
  EXPECT_EQ(revealed.size(), 1U);
}

TEST_F(Program, CompressAVideoWritesTheSmallerFileBesideIt) {
  start();
  chosenMovie = dir / "Talk.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=24:duration=1", "-c:v", "mpeg4", "-q:v", "1",
                   chosenMovie->string()});
  QSignalSpy finished(&program->compress(), &CompressCommand::finished);
  program->command("compressVideo")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
  EXPECT_TRUE(finished.last().at(0).toBool());
  const auto beside = dir / "Talk (compressed).mp4";
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{beside});
  ASSERT_TRUE(std::filesystem::is_regular_file(beside));
  EXPECT_EQ(testing::ffprobe(beside, {"-show_streams"})["streams"][0]["codec_name"], "h264");
  EXPECT_LT(std::filesystem::file_size(beside), std::filesystem::file_size(*chosenMovie));
}

TEST_F(Program, AnIdleQuitIsImmediate) {
  start();
  int saved = 0;
  app().saveBeforeQuit = [&] { ++saved; };
  QWidget* window = mainWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(terminations, 1) << "Ctrl+Q, nothing to wait for";
  EXPECT_EQ(saved, 1);
}

TEST_F(Program, TheStartScreenPutsAnIdeaIntoTheDraft) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  start();
  QWidget* window = mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* home = qobject_cast<HomeView*>(rootOf(window)->content());
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(app().homeModel.get(), &home->model()) << "the model is kept by the application";
  testing::saveScreenshot(*window, "main-window-home");
  // The main window as the AppStream metainfo shows it (packaging/linux).
  testing::saveScreenshot(*window, "appstream/main");

  QTest::keyClicks(home->draftBox(), "  Something about my app  ");
  QTest::mouseClick(home->ideasButton(), Qt::LeftButton);
  ASSERT_NE(home->ideasPanel(), nullptr);
  EXPECT_TRUE(home->ideasButton()->isOpen());
  QTest::qWait(450);
  testing::saveScreenshot(*window, "main-window-home-ideas");
  QTest::mouseClick(home->ideasPanel()->phrases()[1], Qt::LeftButton);
  EXPECT_EQ(home->draftBox()->toPlainText().toStdString(), "Something about my app\nA 2-minute tutorial on how to …");
  EXPECT_EQ(home->ideasPanel(), nullptr) << "the start screen closes the panel after a pick";
  EXPECT_TRUE(home->draftBox()->hasFocus());

  home->model().setDraft("   ");
  home->model().pickIdea("Record");
  EXPECT_EQ(home->model().draft(), "Record") << "a blank draft is replaced";

  QTest::mouseClick(home->ideasButton(), Qt::LeftButton);
  ASSERT_NE(home->ideasPanel(), nullptr);
  home->ideasPanel()->phrases()[0]->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(home->model().ideasOpen()) << "Escape closes the panel";
}

}  // namespace
}  // namespace brevanto
