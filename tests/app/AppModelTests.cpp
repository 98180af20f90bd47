/*
 * Builds the app's model on a throwaway folder and checks how its services are wired together:
 * what starts and in which order, what is read back from disk, and which changes are passed on.
 * The usual path is to put files or settings in place, call makeModel(), act through one service
 * and look at another. Because start-up does the reading, anything a test wants found at start has
 * to be written before makeModel(). Tests of a relaunch sync the settings, let the first model go
 * and build a second one. Work that finishes later is awaited by running the event loop until a
 * flag, signal count or phase shows it is done.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include "app/DailyScheduler.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "capture/TakeInProgress.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "editor/EditorModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/PodManager.h"
#include "library/LibraryModel.h"
#include "link/CompanionService.h"
#include "memory/CreatorBrain.h"
#include "model/plans/PlanTable.h"
#include "model/project/Manifest.h"
#include "prompter/PrompterModel.h"
#include "publishing/PostScheduler.h"
#include "publishing/SocialAccounts.h"
#include "scenes/EditorLink.h"
#include "speech/TranscriptionService.h"
#include "storage/LocationStore.h"
#include "support/FakeShootPorts.h"
#include "support/SseStandIn.h"
#include "support/qt/AppFixture.h"
#include "tools/BrainTools.h"
#include "tools/ToolHost.h"

namespace brevanto {
namespace {

using testing::AppFixture;

// Runs a tool of the registry as the assistant and waits for its result.
ToolResult callTool(AppModel& model, std::string name, Json arguments) {
  // Tool calls are coroutines, so this starts one and runs the event loop until it has stored its
  // result. That lets a test use the returned value on the next line as if the call were
  // synchronous.
  ToolResult result;
  bool done = false;
  // The lambda captures nothing and takes everything as parameters. The lambda object is a
  // temporary that is gone after this statement, while parameters live in the coroutine's frame;
  // captures would dangle once the coroutine resumes later. Name and arguments go in by value for
  // the same reason.
  [](ToolRegistry& tools, std::string tool, Json args, ToolResult& out, bool& finished) -> QCoro::Task<> {
    out = co_await tools.call(std::move(tool), std::move(args), ToolCallContext::assistant());
    finished = true;
  }(model.tools(), std::move(name), std::move(arguments), result, done);
  // An EXPECT and not an ASSERT, because ASSERT returns without a value and this function has to
  // return a ToolResult.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
  return result;
}

// Start-up order is part of the contract here: a new service needs its name in this list at the
// place where it starts.
TEST_F(AppFixture, MakesEveryServiceInItsOrder) {
  const auto model = makeModel();
  const std::vector<std::string> order{"desktopCover",      "permissions",    "transcription",
                                       "prompter",          "memory",         "recipes",
                                       "layouts",           "publisher",      "coach",
                                       "generate",          "kitchen",        "skills",
                                       "scriptDrafts",      "shooting",       "hud",
                                       "storage",           "camera",         "recorder",
                                       "library",           "looks",          "onProjectMoved",
                                       "launchRecovery",    "settings",       "takeCallbacks",
                                       "brainScheduler",    "prompterWiring", "tools",
                                       "agentServer",       "relay",          "companion",
                                       "publisherStarted",  "shortcuts",      "phaseObservation",
                                       "bubbleObservation", "lookHooks",      "windowWatchers"};
  // The whole lists are compared, so a missing, extra or swapped step fails, not just an absent
  // one.
  EXPECT_EQ(steps, order);
  EXPECT_TRUE(model->publisher().isStarted());
  EXPECT_TRUE(model->tools().contains("compress_video"));
  EXPECT_TRUE(model->tools().contains("set_captions"));
  EXPECT_TRUE(model->agentServer().isEnabled()) << "on unless its setting says otherwise";
  EXPECT_TRUE(model->agentServer().isRunning()) << model->agentServer().error().value_or("");
  EXPECT_TRUE(secrets.string("agentServer.localToken")) << "a passcode exists from the first start on";
  EXPECT_EQ(model->skills().root(), dir / "support" / "skills");
  ASSERT_NE(model->brainScheduler(), nullptr);
  EXPECT_EQ(model->brainScheduler()->identifier(), "com.morvalen.Brevanto.brain");
  // 86400 s is one day and 14400 s is four hours, so the pass is asked for daily with four hours
  // of leeway.
  EXPECT_EQ(model->brainScheduler()->interval(), std::chrono::seconds(86400));
  EXPECT_EQ(model->brainScheduler()->tolerance(), std::chrono::seconds(14400));
  EXPECT_TRUE(model->brainScheduler()->isScheduled());
  EXPECT_EQ(model->library().scanFolders(),
            (std::vector<std::filesystem::path>{dir / "Videos" / "Brevanto", model->storage().stagingFolder()}))
      << "the staging folder last";
}

TEST_F(AppFixture, GuidedFilmingAndTheToolsFindTheSavedShoots) {
  ShootAnswers answers;
  answers.product = "Acme";
  // Saved before the model exists, and no reload is called before the checks below, so the shoot
  // has to be picked up during start-up.
  Shoot::plan("walk-talk", answers, nullptr, "walk1").save(dir / "support" / "Shoots");
  const auto model = makeModel();
  EXPECT_EQ(model->director().folder(), dir / "support" / "Shoots");
  ASSERT_EQ(model->toolHost().shoots().size(), 1u);
  testing::FakeShootPorts ports;
  // Kept as a copy, so the reload further down can't pull the shoot out from under this test.
  const Shoot walk = model->toolHost().shoots().front();
  model->shooting().start(walk, Shoot::QueueOrder::story, "s02", ports);
  EXPECT_EQ(model->shooting().shotID(), "s02");
  EXPECT_TRUE(model->shooting().position());
  // The shoot's file gone, the session finds nothing to film.
  std::filesystem::remove(dir / "support" / "Shoots" / "walk1.json");
  // Only the director is told to reload, yet the check is on the shooting session: the two are
  // linked through the model, and the session lets go of a shoot that is no longer in the folder.
  model->director().reload();
  EXPECT_EQ(model->shooting().shoot(), std::nullopt);
}

// What a killed export left in the videos folder and a killed transcription in the
// temporary folder, a day old, goes when the program starts; what is newer stays.
TEST_F(AppFixture, AStartClearsWhatKilledExportsAndTranscriptionsLeft) {
  const std::filesystem::path temporary = dir / "tmp";
  std::filesystem::create_directories(temporary);
  std::filesystem::create_directories(dir / "Videos");
  // TMPDIR belongs to the whole process, so its value is kept and put back at the end; otherwise
  // later tests would use a folder of this one.
  const QByteArray before = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(temporary.string()));
  // One hour past a full day, so the files given this time are over the age limit with room to
  // spare.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
  const std::vector<std::filesystem::path> killed = {
      dir / "Videos" / ".talk.mp4.partial-Ab12Cd", temporary / "brevanto-stt-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.wav"};
  // Two of these have the same name pattern as the killed ones but are fresh; notes.wav is made
  // old below but has an ordinary name. Together they show that both the name and the age must fit
  // before a file is removed.
  const std::vector<std::filesystem::path> kept = {dir / "Videos" / ".talk.mp4.partial-Xy34Zw",
                                                   temporary / "brevanto-stt-11111111-2222-3333-4444-555555555555.wav",
                                                   temporary / "notes.wav"};
  for (const auto& file : killed) {
    writeFileAtomically(file, "half");
    // Set after the write, since writing gives the file the current time.
    std::filesystem::last_write_time(file, old);
  }
  for (const auto& file : kept) writeFileAtomically(file, "half");
  std::filesystem::last_write_time(temporary / "notes.wav", old);

  const auto model = makeModel();
  // The clearing may still be going on when makeModel() returns, so the test waits for both files
  // to go before it looks at the ones to be kept.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return std::ranges::none_of(killed, [](const auto& file) { return std::filesystem::exists(file); }); }));
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  // A null value means the variable was not set at all, which differs from set but empty; putting
  // back an empty string would leave TMPDIR defined.
  if (before.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", before);
}

TEST_F(AppFixture, AFirstLaunchHasTheDefaults) {
  const auto model = makeModel();
  EXPECT_EQ(model->bubbleLook(), defaultBubbleLook());
  EXPECT_EQ(model->bubbleLook().corner, BubbleCorner::bottomRight);
  EXPECT_EQ(model->canvasStyle(), CanvasStyle{});
  EXPECT_FALSE(model->hasCompletedOnboarding());
  EXPECT_TRUE(model->hidesWindowWhileRecording());
  EXPECT_FALSE(model->mainWindowVisible());
  // The hooks are checked as empty functions, so code that calls one has to test it first.
  EXPECT_FALSE(model->openMainWindow) << "the hooks do nothing until the main window has been shown";
  EXPECT_FALSE(model->openProject);
  EXPECT_FALSE(model->saveBeforeQuit);
  // Defaults are supplied on reading and not stored, so the settings can still tell an untouched
  // look from a chosen one.
  EXPECT_FALSE(settings->contains(AppModel::kBubbleLookKey)) << "nothing is written at start";
  EXPECT_FALSE(settings->contains(AppModel::kCanvasStyleKey));
  EXPECT_EQ(model->generate().pods().phase().kind, PodManager::Phase::Kind::none);
}

TEST_F(AppFixture, LookSettingsThatDoNotDecodeGiveTheDefaultsAndStayUntilTheLookChanges) {
  // Two kinds of damage: this value is not valid JSON, as squircle has no quotes, while the next
  // is valid JSON but an array where an object is needed. Both must end in the defaults.
  settings->set(AppModel::kBubbleLookKey, QByteArray("{\"shape\": squircle"));
  settings->set(AppModel::kCanvasStyleKey, QByteArray("[1, 2, 3]"));
  // The checks read the settings file itself, so pending values have to be on disk first.
  settings->sync();
  const std::string before = readFile(settingsFile());
  {
    auto model = makeModel();
    EXPECT_EQ(model->bubbleLook(), defaultBubbleLook());
    EXPECT_EQ(model->canvasStyle(), CanvasStyle{});
    // Writing an unrelated setting makes the file change, which would expose a model that also
    // wrote its default looks over the damaged ones.
    model->setHasCompletedOnboarding(true);  // another setting is written
    settings->sync();
  }
  const std::string after = readFile(settingsFile());
  EXPECT_NE(after.find("squircle"), std::string::npos) << "the damaged look is left as it was:\n" << after;
  EXPECT_NE(after.find("[1, 2, 3]"), std::string::npos) << after;

  auto model = makeModel();
  BubbleLook round = defaultBubbleLook();
  round.shape = BubbleShape::circle;
  model->setBubbleLook(round);
  settings->sync();
  // The file stores quotes with a backslash before them, hence the doubled escapes. The search is
  // for the damaged text as a whole, not for the word squircle alone.
  EXPECT_EQ(readFile(settingsFile()).find("{\\\"shape\\\": squircle"), std::string::npos) << "replaced by the new look";
  // A second model is built while the first still lives, so the look must come from the settings
  // and not from the first model's memory.
  EXPECT_EQ(makeModel()->bubbleLook(), round);
  // Guards the test itself: unless the damaged text had reached the file at the start, finding it
  // there later would prove little.
  EXPECT_TRUE(before.find("squircle") != std::string::npos);
}

TEST_F(AppFixture, ALookSavedByAnEarlierBuildKeepsWhatReads) {
  // Decoding goes field by field: the circle and the top left corner are taken, while the size
  // given as 2 has no effect on the result. The expected look names just the two fields and leaves
  // the rest at their initial values.
  settings->set(AppModel::kBubbleLookKey, QByteArray(R"({"shape": "circle", "corner": "topLeft", "size": 2})"));
  settings->sync();
  const auto model = makeModel();
  EXPECT_EQ(model->bubbleLook(), (BubbleLook{.shape = BubbleShape::circle, .corner = BubbleCorner::topLeft}));
}

TEST_F(AppFixture, SettingALookSavesItAndTellsOfRealChangesOnly) {
  auto model = makeModel();
  QSignalSpy bubbleChanges(model.get(), &AppModel::bubbleLookChanged);
  // Saving and announcing are separate: an equal look is still written to the settings, but no
  // signal goes out.
  model->setBubbleLook(model->bubbleLook());
  EXPECT_EQ(bubbleChanges.count(), 0) << "the same look: no notice";
  EXPECT_TRUE(settings->contains(AppModel::kBubbleLookKey)) << "but it is saved";

  // The step above stored the look, so it is removed here; without that, the check that nothing is
  // written could not tell an old value from a new one.
  settings->remove(AppModel::kBubbleLookKey);
  model->setPersistsBubbleLook(false);
  BubbleLook mirrored = defaultBubbleLook();
  mirrored.mirrored = false;
  model->setBubbleLook(mirrored);
  EXPECT_EQ(bubbleChanges.count(), 1);
  EXPECT_EQ(model->bubbleLook(), mirrored) << "what the program shows changes";
  EXPECT_FALSE(settings->contains(AppModel::kBubbleLookKey)) << "but the setting stays as it was";

  CanvasStyle wide;
  wide.aspect = CanvasStyle::Aspect::wide;
  wide.padding = 0.1;
  QSignalSpy canvasChanges(model.get(), &AppModel::canvasStyleChanged);
  model->setCanvasStyle(wide);
  // The second call passes an equal style, so the count must stay at one.
  model->setCanvasStyle(wide);
  EXPECT_EQ(canvasChanges.count(), 1);
  settings->sync();
  // The first model is gone before the next is made, so the style can only come back through the
  // settings.
  model.reset();
  EXPECT_EQ(makeModel()->canvasStyle(), wide) << "read back at the next start";
}

TEST_F(AppFixture, TheProjectsPlansAreSharedAndEveryChangeIsAnnounced) {
  auto model = makeModel();
  QSignalSpy changes(model.get(), &AppModel::videoPlanChanged);
  const auto bundle = dir / "Videos" / "Launch.brevn";
  std::filesystem::create_directories(bundle);
  VideoPlan plan;
  plan.id = "ab12cd34";
  plan.brief = VideoBrief{"Launch", "Developers", 30, std::nullopt, {}, {}, std::nullopt};
  plan.storyboard.title = "Tour";
  // Saving through the shared store is enough to raise the model's signal, whose first argument is
  // the path of the project's bundle.
  model->videoPlans().save(plan, bundle);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toString().toStdString(), bundle.string());
  EXPECT_EQ(model->videoPlans().plan(bundle), plan);
  EXPECT_EQ(changes.count(), 1) << "reading what is kept changes nothing";

  // The file is removed behind the store's back. The next read notices that the plan is gone,
  // gives none, and announces this as a second change.
  std::filesystem::remove(bundle / "plan.json");
  EXPECT_EQ(model->videoPlans().plan(bundle), std::nullopt);
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(AppFixture, FlagsAreKeptInTheSettings) {
  {
    auto model = makeModel();
    QSignalSpy onboarding(model.get(), &AppModel::hasCompletedOnboardingChanged);
    model->setHasCompletedOnboarding(true);
    // Repeated on purpose: the setter signals on a change of value, not on every call.
    model->setHasCompletedOnboarding(true);
    EXPECT_EQ(onboarding.count(), 1);
    model->setHidesWindowWhileRecording(false);
    QSignalSpy visible(model.get(), &AppModel::mainWindowVisibleChanged);
    model->setMainWindowVisible(true);
    model->setMainWindowVisible(true);
    EXPECT_EQ(visible.count(), 1);
    settings->sync();
  }
  // The settings are opened anew from the file, after the first model has gone, so nothing held in
  // memory can make the checks below pass.
  settings = openSettings();
  auto model = makeModel();
  EXPECT_TRUE(model->hasCompletedOnboarding());
  EXPECT_FALSE(model->hidesWindowWhileRecording()) << "a stored false beats the registered true";
}

TEST_F(AppFixture, RecentScriptsAndPickedPhoneCamerasSurviveARelaunch) {
  const auto script = dir / "talk.md";
  writeFileAtomically(script, "# Talk\nHello");
  {
    auto model = makeModel();
    // Loading a script is what puts it among the recent ones; the test adds it to no list itself.
    model->prompter().load(script);
    model->companion().setCamera("6F1C2A9E-3B4D-4C5E-8F70-112233445566", true);
    settings->sync();
  }
  settings = openSettings();
  auto model = makeModel();
  EXPECT_EQ(model->prompter().recentScripts(), std::vector<std::filesystem::path>{script});
  EXPECT_EQ(model->companion().selectedCameras(), std::set<std::string>{"6F1C2A9E-3B4D-4C5E-8F70-112233445566"});
}

TEST_F(AppFixture, ThePrompterKeepsItsModeAndSpeedAndHasItsMarkSound) {
  {
    auto model = makeModel();
    // Voice mode and the default speed come first, so the values set next are known to differ from
    // the defaults and a lost setting would show.
    EXPECT_EQ(model->prompter().mode(), PrompterModel::Mode::voice);
    EXPECT_EQ(model->prompter().speed(), PrompterModel::kDefaultSpeed);
    model->prompter().setMode(PrompterModel::Mode::automatic);
    model->prompter().setSpeed(140);
    settings->sync();
  }
  settings = openSettings();
  auto model = makeModel();
  EXPECT_EQ(model->prompter().mode(), PrompterModel::Mode::automatic);
  EXPECT_EQ(model->prompter().speed(), 140);
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/sounds/prompter-mark.wav")));
  // The sound has two halves: the file is built into the program as a Qt resource, and the model
  // gives the prompter a function to play it.
  EXPECT_TRUE(model->prompter().markSound);
}

TEST_F(AppFixture, FindsAnOpenEditorByItsProject) {
  auto model = makeModel();
  const auto project = dir / "Videos" / "Talk.brevn";
  auto editor = std::make_unique<EditorModel>(ProjectBundle{project});
  model->addEditor(project, openEditor(*editor));
  // Four spellings of one project: plain, with a "." step, with a detour through "x/..", and with
  // a slash at the end. This test creates none of these folders, so the lookup has to work for
  // paths that do not exist.
  for (const auto& asked : {project, dir / "Videos" / "." / "Talk.brevn", dir / "Videos" / "x" / ".." / "Talk.brevn",
                            std::filesystem::path(project.string() + "/")}) {
    SCOPED_TRACE(asked.string());
    EXPECT_EQ(model->editor(asked)->window, editor.get());
  }
  EXPECT_EQ(model->editor(dir / "Videos" / "Other.brevn"), nullptr);

  auto newer = std::make_unique<EditorModel>(ProjectBundle{project});
  model->addEditor(project, openEditor(*newer));
  // Removal names both the project and the editor. The entry now belongs to the newer editor, so a
  // request naming the older one leaves it alone.
  model->removeEditor(project, editor.get());
  EXPECT_EQ(model->editor(project)->window, newer.get()) << "a late close does not remove a newer editor";
  // Destroyed without removeEditor(): the lookup has to notice by itself that the window no longer
  // exists and give nothing, not a stale pointer.
  newer.reset();
  EXPECT_EQ(model->editor(project), nullptr) << "its window closed: no editor";
}

TEST_F(AppFixture, TheOpenEditorHearsWhatTheTranscriptionQueueSaysOfItsProject) {
  auto model = makeModel();
  const auto project = dir / "Videos" / "Talk.brevn";
  std::filesystem::create_directories(project);
  // A manifest that can't be parsed makes the job fail straight away, without a speech model or
  // any audio.
  writeFileAtomically(project / "manifest.json", "{ broken");
  auto editor = std::make_unique<EditorModel>(ProjectBundle{project});
  model->addEditor(project, openEditor(*editor));
  EXPECT_FALSE(editor->transcriptionStatus()) << "never queued";

  // A job that cannot read the take fails at once, with the queue's sentence.
  model->transcription().transcribeIfNeeded(project);
  // No event loop runs between the request and this read, so the failure must be known when
  // transcribeIfNeeded() returns, and must have reached the open editor by then too.
  const auto failed = model->transcription().status(project);
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->kind, TranscriptionService::Status::Kind::failed);
  ASSERT_TRUE(editor->transcriptionStatus());
  EXPECT_EQ(editor->transcriptionStatus()->kind, EditorModel::TranscriptionStatus::Kind::failed);
  EXPECT_EQ(editor->transcriptionStatus()->text, failed->text);

  // An editor that opens later hears the status at once; another project's stays apart.
  auto later = std::make_unique<EditorModel>(ProjectBundle{project});
  // Registered with a slash at the end, so the status has to be found under the project's path in
  // either spelling.
  model->addEditor(std::filesystem::path(project.string() + "/"), openEditor(*later));
  EXPECT_EQ(later->transcriptionStatus(), editor->transcriptionStatus());
  auto other = std::make_unique<EditorModel>(ProjectBundle{dir / "Videos" / "Other.brevn"});
  model->addEditor(dir / "Videos" / "Other.brevn", openEditor(*other));
  EXPECT_FALSE(other->transcriptionStatus());
}

// The tool has two routes: with an open editor it changes that editor's document as undoable
// steps; without one it rewrites the project's edit.json.
TEST_F(AppFixture, SetCaptionsChangesTheOpenEditorOneStepEachAndElseTheSavedEdit) {
  auto model = makeModel();
  const auto project = dir / "Videos" / "Talk.brevn";
  std::filesystem::create_directories(project);
  // A bare manifest is enough for the folder to count as a project.
  Manifest{}.write(project);
  auto editor = std::make_unique<EditorModel>(ProjectBundle{project});
  QUndoStack undo;
  editor->setUndoStack(&undo);
  // The editor is given its document by hand, so the tool has something to change without a
  // recording being loaded.
  editor->setDocument(EditDocument{});
  model->addEditor(project, openEditor(*editor));
  const auto call = [&](Json arguments) { return callTool(*model, "set_captions", std::move(arguments)); };
  EXPECT_TRUE(call(Json{{"project", project.string()}, {"on", true}}).ok);
  EXPECT_EQ(editor->document()->captions, CaptionStyle{});
  EXPECT_EQ(undo.undoText(), "Captions");
  // A style of its own is kept: turning on again changes nothing.
  editor->edit("Style", &undo, [](EditDocument& d) { d.captions->preset = "bold"; });
  EXPECT_TRUE(call(Json{{"project", project.string()}, {"on", true}}).ok);
  EXPECT_EQ(editor->document()->captions->preset, "bold");
  // Two steps so far: captions on, then the bold style. Turning on captions that are already on
  // adds none and keeps "bold".
  EXPECT_EQ(undo.count(), 2);
  EXPECT_TRUE(call(Json{{"project", project.string()}, {"on", false}}).ok);
  EXPECT_FALSE(editor->document()->captions);
  EXPECT_EQ(undo.count(), 3);
  // Undoing brings back the captions together with their bold style, so turning them off has to
  // record the style and not just a flag.
  undo.undo();
  EXPECT_EQ(editor->document()->captions->preset, "bold");
  EXPECT_FALSE(std::filesystem::exists(project / "edit.json")) << "the open editor saves in its own time";

  // `on` that is no boolean leaves the captions on as they are.
  EXPECT_TRUE(call(Json{{"project", project.string()}, {"on", "yes"}}).ok);
  EXPECT_EQ(editor->document()->captions->preset, "bold");
  EXPECT_EQ(undo.count(), 3);
  EXPECT_FALSE(call(Json{{"on", true}}).ok) << "no project yet to be the latest";
  const ToolResult missing = call(Json{{"project", (dir / "Videos" / "None.brevn").string()}, {"on", true}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No Brevanto project at " + (dir / "Videos" / "None.brevn").string() + ".");

  // A project in the library that no editor has open: its saved edit changes.
  const auto closed = dir / "Videos" / "Brevanto" / "Other.brevn";
  std::filesystem::create_directories(closed);
  Manifest{}.write(closed);
  // No `on` is passed: naming a look is enough to turn captions on. The look is asked for by its
  // id, "pill", while the answer uses its display name, "Spotlight".
  const ToolResult saved = call(Json{{"project", closed.string()}, {"look", "pill"}});
  EXPECT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "Captions on: Spotlight.");
  EXPECT_EQ(EditDocument::decode(readFile(closed / "edit.json")).captions->preset, "pill");
  EXPECT_EQ(undo.count(), 3);
}

TEST_F(AppFixture, ARescanReplacesTheLibrarysProjectsWhenItEnds) {
  auto model = makeModel();
  const auto folder = dir / "Videos" / "Brevanto";
  // Makes the least that the library lists as a project: a folder with a default manifest.
  const auto made = [&](const std::string& name) {
    std::filesystem::create_directories(folder / name);
    Manifest{}.write(folder / name);
  };
  made("One.brevn");
  QSignalSpy changed(&model->library(), &LibraryModel::projectsChanged);
  model->library().refresh();
  // Added between the two scans, so the second one is sure to see two projects, whatever the first
  // managed to read.
  made("Two.brevn");
  model->library().refresh();  // overtakes the first
  // Waits for at least one notice and not exactly one, so that a surplus notice fails the count
  // below and does not end in a time-out here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 1; }, 30000));
  // Gives the overtaken scan time to report late; without this pause a second notice could arrive
  // after the count was checked.
  QTest::qWait(100);
  EXPECT_EQ(changed.count(), 1) << "the overtaken scan is dropped";
  EXPECT_EQ(model->library().projects().size(), 2U);
}

TEST_F(AppFixture, AMovedProjectReachesTheRecorderAndTheLibrary) {
  auto model = makeModel();
  const ProjectBundle old{dir / "Videos" / "Brevanto" / "Take.brevn"};
  // Sets the recorder up as if its last take were being moved to the drive; no file is moved in
  // this test.
  model->recorder().setLastRecording(old);
  model->recorder().setMovingTo("Drive");
  std::vector<std::filesystem::path> saved;
  model->recorder().onSaved = [&](const ProjectBundle& take) { saved.push_back(take.url); };
  QSignalSpy refreshed(&model->library(), &LibraryModel::refreshed);
  const ProjectBundle moved{dir / "Drive" / "Take.brevn"};
  // An ASSERT, since calling an empty std::function throws and would hide the real failure.
  ASSERT_TRUE(model->storage().onProjectMoved);
  // One call has three effects, all there when it returns: the recorder's last take points to the
  // new place, onSaved is called once with the new path, and the library refreshes.
  model->storage().onProjectMoved(moved);
  EXPECT_EQ(model->recorder().lastRecording(), moved);
  EXPECT_EQ(saved, std::vector<std::filesystem::path>{moved.url}) << "the pending move is reported as saved";
  EXPECT_EQ(refreshed.count(), 1);
}

TEST_F(AppFixture, TheSharedModelIsTheOnePublished) {
  EXPECT_EQ(AppModel::shared(), nullptr);
  {
    auto model = makeModel();
    EXPECT_EQ(AppModel::shared(), nullptr) << "empty until published";
    // Building a model does not publish it, so tests can make several without one replacing
    // another as the shared model.
    AppModel::setShared(model.get());
    EXPECT_EQ(AppModel::shared(), model.get());
  }
  EXPECT_EQ(AppModel::shared(), nullptr) << "a weak reference";
}

TEST_F(AppFixture, AdoptsAGpuMachineLeftByAnEarlierRun) {
  std::filesystem::create_directories(dir / "support");
  const auto state = dir / "support" / "remix-pod.json";
  // One complete record and three that must be refused: one that is valid JSON but lacks both
  // times, the sets and the loaded list, one whose id is a number, and one that is not JSON.
  const std::pair<const char*, bool> files[] = {
      {R"({"id": "pod-7", "ratePerHour": 0.44, "createdAt": 757000000, "lastActivity": 757000100,
          "sets": ["wan"], "gpu": "RTX 4090", "secure": false, "loaded": []})",
       true},
      {R"({"id": "pod-7", "ratePerHour": 0.44, "gpu": "RTX 4090", "secure": false})", false},
      {R"({"id": 7})", false},
      {"{ damaged", false},
  };
  for (const auto& [text, adopted] : files) {
    SCOPED_TRACE(text);
    writeFileAtomically(state, text);
    // A new model for each row, because the state file is taken up at start-up.
    auto model = makeModel();
    const PodManager& pods = model->generate().pods();
    EXPECT_EQ(pods.record().has_value(), adopted);
    EXPECT_EQ(pods.phase().kind, adopted ? PodManager::Phase::Kind::found : PodManager::Phase::Kind::none);
    // The clock runs just when a machine was adopted; a refused record must not start it.
    EXPECT_EQ(pods.isClockRunning(), adopted);
    if (adopted) {
      EXPECT_EQ(pods.record()->id, "pod-7");
    }
    EXPECT_EQ(readFile(state), text) << "the state file is not changed here";
  }
}

TEST_F(AppFixture, TheCompressToolChecksItsFile) {
  auto model = makeModel();
  const auto call = [&](Json arguments) { return callTool(*model, "compress_video", std::move(arguments)); };
  EXPECT_EQ(call(Json::object()).text, "Pass `file`.");
  const auto missing = call(Json{{"file", (dir / "none.mov").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No file at " + (dir / "none.mov").string() + ".");
  // An argument of the wrong type gives a failed result like a missing one, and no exception
  // reaches the caller.
  EXPECT_FALSE(call(Json{{"file", 7}}).ok);
  // An unknown name must also end in a result, as callTool() waits for the call to finish.
  EXPECT_FALSE(callTool(*model, "no_such_tool", Json::object()).ok);
}

TEST_F(AppFixture, AStopPassesThroughSavingToIdle) {
  auto model = makeModel();
  RecorderModel& recorder = model->recorder();
  using Phase = RecorderModel::Phase;
  // Pairs of the phase before the stop and the one right after it. Recording, paused and a
  // countdown all pass through saving; a stop while saving or idle changes nothing.
  const std::pair<Phase, Phase> cases[] = {
      {Phase::recording(), Phase::saving()}, {Phase::paused(), Phase::saving()}, {Phase::countdown(2), Phase::saving()},
      {Phase::saving(), Phase::saving()},    {Phase::idle(), Phase::idle()},
  };
  for (const auto& [before, right] : cases) {
    SCOPED_TRACE(static_cast<int>(before.kind));
    recorder.setPhase(before);
    recorder.stop();
    EXPECT_EQ(recorder.phase(), right) << "right after the stop";
    // A stop during a save does not bring the recorder back to idle, as that save has its own end.
    // The test plays that end, or the wait below would run out.
    if (before.kind == Phase::Kind::saving) recorder.setPhase(Phase::idle());  // a save under way ends by itself
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.phase().isIdle(); }, 1000));
    // The flag is shared by the whole program and holds back the daily brain pass, so it has to be
    // clear once the recorder is idle.
    EXPECT_FALSE(takeInProgress());
  }
}

TEST_F(AppFixture, TheDailyBrainPassWaitsOutATakeAndLogsItsRun) {
  const auto model = makeModel();
  const auto brain = CreatorBrain::fileURL(dir / "support");
  QSignalSpy finished(model.get(), &AppModel::brainPassFinished);
  // Set by hand through the same program-wide flag that the pass consults; no recorder is running
  // here. It has to be cleared again before the second call.
  setTakeInProgress(true);
  model->runBrainPass();
  EXPECT_EQ(finished.count(), 0) << "deferred while a take records";
  EXPECT_FALSE(std::filesystem::exists(brain));
  setTakeInProgress(false);
  // The deferred pass is asked for again here, so this part does not depend on whether it would
  // have started by itself.
  model->runBrainPass();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
  const CreatorBrain stored = CreatorBrain::load(brain);
  ASSERT_EQ(stored.runLog.size(), 1u);
  // Only the end of the log line is compared; what stands before " builtin" is left open.
  EXPECT_NE(stored.runLog[0].find(" builtin: indexed 0; Nothing indexed yet."), std::string::npos) << stored.runLog[0];
  EXPECT_FALSE(CreatorBrainPass::running());
}

TEST_F(AppFixture, TheBrainPassReadsTheChannelOfTheAppsConnectedAccount) {
  testing::SseStandIn youtube;
  // The replies are served in the order of the requests: the channel's uploads list "UU1", the
  // video "v1" in it, that video's title and views, then a refusal of the analytics. A change in
  // the order of requests in the pass needs a change here.
  youtube.script({
      testing::SseFixture::file(R"({"items": [{"contentDetails": {"relatedPlaylists": {"uploads": "UU1"}}}]})", 200,
                                "application/json"),
      testing::SseFixture::file(R"({"items": [{"contentDetails": {"videoId": "v1"}}]})", 200, "application/json"),
      testing::SseFixture::file(
          R"({"items": [{"id": "v1", "snippet": {"title": "Bread"}, "statistics": {"viewCount": "77"}}]})", 200,
          "application/json"),
      testing::SseFixture::file(R"({"error": {"message": "no analytics scope"}})", 403, "application/json"),
  });
  for (const char* name : {"youtube.api", "youtube.analytics"})
    settings->set(std::string(publishing_settings::endpointPrefix) + name, QString::fromStdString(youtube.address("")));
  const auto model = makeModel();
  SocialAccount channel;
  channel.id = "C1";
  channel.platform = SocialPlatform::youtube;
  channel.remoteID = "UC1";
  SocialCredential credential;
  credential.accessToken = "ya29.app";
  // An hour ahead, so the token is still valid throughout the pass.
  credential.expiresAt = std::chrono::system_clock::now() + std::chrono::hours(1);
  ASSERT_TRUE(model->accounts().upsert(channel, credential));

  QSignalSpy finished(model.get(), &AppModel::brainPassFinished);
  model->runBrainPass();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
  const CreatorBrain stored = CreatorBrain::load(CreatorBrain::fileURL(dir / "support"));
  // The refused analytics must not cost the rest: the channel's data is stored all the same. If it
  // is absent, the last log line is shown as the reason.
  ASSERT_TRUE(stored.youtube) << stored.runLog.back();
  // The service sends the count as the text "77"; it is stored as a number.
  EXPECT_EQ(stored.youtube->get().at(0).at("views"), 77);
  // Shows where the token came from: the account added through the model's own accounts, not a
  // setting of the pass.
  EXPECT_EQ(youtube.requests().at(0).header("authorization"), "Bearer ya29.app");
}

}  // namespace
}  // namespace brevanto
