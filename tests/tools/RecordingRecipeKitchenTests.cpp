// Preparing a recording recipe for a take of the library and starting it on the
// kitchen: what the plan needs of the take, the flows of the catalogue and what
// they cost, the refusals that keep a run from starting, and the run itself with
// the flows answered by a stand-in: outputs picked and copied into the project,
// a failed job alone, a stop cleaning up, and the placement as one change.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QThread>

#include "ToolsFixture.h"
#include "assistant/AgentTool.h"
#include "compositor/ProjectFixtures.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/PodManager.h"
#include "generate/writing/ProjectMetadata.h"
#include "support/MediaFiles.h"
#include "support/TaskTesting.h"
#include "support/Timelines.h"
#include "tools/RecordingRecipeKitchen.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using Track = ProjectBundle::Track;
namespace K = RecordingRecipeKitchen;

// Holds the objects these tests share. SetUp builds settings, a pod manager and a generate center
// in that order, and services() hands pointers to them to the code under test, so a setting
// changed through the fixture is seen by the next prepare or start.
class RecordingRecipeKitchenTest : public ToolsTest {
 protected:
  void SetUp() override {
    // The base class goes first, because the lines below build on members that this class does not
    // declare, such as dir.
    ToolsTest::SetUp();
    settings = std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
    // The manager gets a null PodAPI, an empty function and empty Secrets, so these tests bring no
    // cloud account of their own. Its record path differs from the pod-1.json, pod-2.json and so
    // on that the model set test writes.
    pods = std::make_unique<PodManager>(dir / "remix-pod.json", std::function<std::optional<std::string>()>{},
                                        std::vector<std::chrono::seconds>{}, std::shared_ptr<PodAPI>{}, settings.get(),
                                        PodManager::Secrets{}, PodManager::Timing{});
    center = std::make_unique<GenerateCenter>(*pods, true, dir / "support", settings.get());
  }

  // Writes a take of 60 seconds at 1920 by 1080 with one segment over its whole length. Without
  // media there are no movie files, which is enough for planning; tests that run jobs on the
  // footage or place clips pass true.
  fs::path take(const std::string& name, std::vector<Track> tracks, bool media = false) {
    const fs::path folder = dir / "Videos" / "Brevanto" / name;
    const Manifest m = takeManifest(1920, 1080, std::move(tracks), 60);
    writeProject(folder, m, plainEdit(m, {seg("s1", 0, 60000)}));
    Transcript t;
    const char* said[] = {"today", "we", "look", "at", "the", "new", "editor", "and", "its", "timeline"};
    // Word i starts at i seconds and lasts 600 ms, so "timeline", with i = 9, runs from 9000 to
    // 9600 ms. The ten words in this order are also the text the hook test expects after "About:".
    for (std::size_t i = 0; i < std::size(said); ++i)
      t.words.push_back(Word{said[i], 1000.0 * double(i), 1000.0 * double(i) + 600, 1.0, std::nullopt});
    t.save(folder);
    if (media) {
      makeMovie(folder / "screen.mov", quartersSource(320, 180), 60);
      // The camera file is a plain copy of the screen movie. Both files are written whatever the
      // track list says; the manifest alone tells which tracks the take has.
      fs::copy_file(folder / "screen.mov", folder / "camera.mov");
    }
    return folder;
  }

  // Returns a fresh set on each call with runFlow left unset, so a test that gets as far as
  // running must set it first. The struct points into the fixture and must not outlive it.
  K::Services services() {
    K::Services s;
    s.generate = center.get();
    // The lambda reads the flag when it is called, not now, so a test can switch recording on
    // after it has fetched its services.
    s.takeInProgress = [this] { return recording; };
    s.host = &host;
    s.settings = settings.get();
    s.workParent = dir / "work";
    // The parent folder must exist even if no run starts, since tests check that it is empty
    // afterwards and fs::is_empty throws on a missing path.
    fs::create_directories(s.workParent);
    return s;
  }

  // Blocks on the coroutine and returns its outcome as it is, either a prepared recipe or an error
  // text. Tests that expect a refusal call this one; the others use prepare() below.
  RecipePreparation preparation(const fs::path& project, RecordingRecipe recipe,
                                RecipePlanner::Options options = K::optionsFrom(Json::object())) {
    return QCoro::waitFor(
        K::prepare(host, services(), recipe, std::move(options), Json{{"project", project.string()}}, "you"));
  }
  PreparedRecipe prepare(const fs::path& project, RecordingRecipe recipe,
                         RecipePlanner::Options options = K::optionsFrom(Json::object())) {
    auto outcome = preparation(project, recipe, std::move(options));
    // A fatal assertion cannot be used in a function that returns a value, so a refusal is
    // recorded with its text and an empty recipe is returned. The caller goes on with that, which
    // is why tests assert on the number of jobs before they index into them.
    EXPECT_TRUE(outcome.prepared) << outcome.error;
    return outcome.prepared.value_or(PreparedRecipe{});
  }

  // Turns a start into one string to compare: the message of the ToolError, or "(started)" when
  // nothing was thrown. Any other exception passes through and fails the test.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const ToolError& e) {
      return e.message();
    }
    return "(started)";
  }

  // A file a flow "made", in the generate center's own folder.
  fs::path made(const std::string& name, const std::string& colour = "336699") {
    const fs::path file = dir / "support" / "Generate" / "job" / name;
    fs::create_directories(file.parent_path());
    if (name.ends_with(".png")) {
      ffmpeg({"-f", "lavfi", "-i", solidSource(colour, 64, 36), "-frames:v", "1", file.string()});
    } else {
      makeMovie(file, solidSource(colour, 64, 36), 15);
    }
    return file;
  }

  // Runs the prepared recipe with `answer` standing in for the GPU, to its end.
  void run(RecipeKitchen& kitchen, const PreparedRecipe& prepared, K::RunFlow answer, bool accept = true) {
    K::Services s = services();
    s.runFlow = std::move(answer);
    K::start(kitchen, s, prepared, accept);
    // This ends when the phase is no longer busy, which is not quite the same as the run having
    // finished: a stop that sets a failed phase in the middle of a job ends the wait while the
    // coroutine still has cleaning up to do.
    waitUntil([&] { return !kitchen.phase().busy(); });
  }

  // Processes Qt events while waiting, because the run's coroutine goes on from the event loop and
  // a plain sleep would hold it up. After 20 seconds it gives up without failing, so the caller
  // has to check the state it waited for.
  static void waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }

  // Gives the names in the assets folder as a sorted set, so the order of the directory listing
  // does not matter. With the error_code overloads a missing folder yields an empty set instead of
  // an exception.
  std::set<std::string> assets(const fs::path& project) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(project / "assets", ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().filename().string());
    return names;
  }

  // The order of these three matters: members are destroyed in reverse, so the center goes before
  // the pod manager it was given, and both go before the settings they point to.
  std::unique_ptr<Settings> settings;
  std::unique_ptr<PodManager> pods;
  std::unique_ptr<GenerateCenter> center;
  // Answer of takeInProgress in services(): true makes the code under test believe that a take is
  // being recorded.
  bool recording = false;
};

TEST_F(RecordingRecipeKitchenTest, ToolOptionsTakeTheirDefaultsWhenMissingOrMistyped) {
  // Wraps the values under the "options" key, where optionsFrom looks for them. A test case then
  // names just the field it is about.
  const auto options = [](Json o) { return K::optionsFrom(Json{{"options", std::move(o)}}); };
  const RecipePlanner::Options defaults = K::optionsFrom(Json::object());
  EXPECT_EQ(defaults.device, "Laptop");
  EXPECT_EQ(defaults.place, "Desk by a window");
  EXPECT_FALSE(defaults.mockupAll);
  EXPECT_EQ(defaults.product, "the product");
  EXPECT_FALSE(defaults.revealMs);
  EXPECT_TRUE(defaults.withSound);
  EXPECT_TRUE(defaults.generateShots);
  EXPECT_EQ(defaults.topics, 3);
  EXPECT_TRUE(defaults.prompts.empty());
  EXPECT_FALSE(defaults.about);
  EXPECT_EQ(K::optionsFrom(Json{{"options", Json::array({1, 2})}}), defaults) << "options that are a list";
  EXPECT_EQ(options(Json::object()), defaults);

  // Whole numbers are brought into the range 0 to 6, so 9 becomes 6 and -2 becomes 0. A value of
  // another kind gives the default 3 instead: the text "4", the fraction 2.5 and true, which must
  // not count as 1.
  const struct {
    Json topics;
    int expected;
  } topicCases[] = {{9, 6}, {-2, 0}, {"4", 3}, {2.5, 3}, {true, 3}, {0, 0}, {5, 5}};
  for (const auto& c : topicCases) EXPECT_EQ(options({{"topics", c.topics}}).topics, c.expected) << c.topics.dump();

  // The product name is trimmed before it is judged, so one made of blanks counts as missing,
  // while " Mug " loses its blanks and is kept.
  EXPECT_EQ(options({{"product", "  "}}).product, "the product");
  EXPECT_EQ(options({{"product", " Mug "}}).product, "Mug");
  // JSON from a caller may carry a time as 4000 or as 4000.0, and both must give the same value.
  // Text is refused here as it is for the topics, and leaves the option unset.
  EXPECT_EQ(options({{"reveal_ms", 4000}}).revealMs, options({{"reveal_ms", 4000.0}}).revealMs);
  EXPECT_EQ(options({{"reveal_ms", 4000}}).revealMs, 4000);
  EXPECT_FALSE(options({{"reveal_ms", "4000"}}).revealMs);
  EXPECT_TRUE(options({{"sound", "false"}}).withSound) << "a text is no flag";
  EXPECT_TRUE(options({{"broll", 0}}).generateShots) << "a number is no flag";
  EXPECT_FALSE(options({{"sound", false}}).withSound);
  EXPECT_TRUE(options({{"whole_video", true}}).mockupAll);
  const auto mine = options({{"device", "Phone"}, {"prompts", {"a", "b"}}, {"about", "pasta"}});
  EXPECT_EQ(mine.device, "Phone");
  EXPECT_EQ(mine.prompts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mine.about, "pasta");
}

TEST_F(RecordingRecipeKitchenTest, TheSummaryShowsStepsEstimateCloseUpsLicencesAndBlockedReasons) {
  // The recipe is filled in by hand, without the planner, so each number below is known and the
  // summary is tested alone.
  PreparedRecipe p;
  p.recipe = RecordingRecipe::podcastMulticam;
  RecipePlan::Job timed;
  timed.id = "broll1";
  timed.flow = "ltxVideoText";
  timed.title = "B-roll: pasta";
  timed.lane = RecipePlan::Lane::overlay;
  // The fractions show that times are cut and not rounded: 1234.9 appears as 1234 and 5000.7 as
  // 5000.
  timed.sourceMs = 1234.9;
  timed.durationMs = 5000.7;
  RecipePlan::Job untimed = timed;
  untimed.id = "broll2";
  untimed.durationMs.reset();
  p.plan.jobs = {timed, untimed};
  p.plan.notes = {"a note"};
  // Minutes are rounded up: 61 seconds are a little over one minute and show as 2. Dollars go to
  // the nearest cent, so 0.0049 shows as 0.
  p.estimateSeconds = 61;
  p.estimateDollars = 0.0049;
  Json s = K::summary(p);
  EXPECT_EQ(s["recipe"], "podcastMulticam");
  EXPECT_EQ(s["title"], "Podcast multicam");
  EXPECT_EQ(s["steps"][0], (Json{{"id", "broll1"},
                                 {"flow", "ltxVideoText"},
                                 {"what", "B-roll: pasta"},
                                 {"lane", "overlay"},
                                 {"atMs", 1234},
                                 {"durationMs", 5000}}));
  // A job without a duration keeps the key with a null value, so all steps have the same shape.
  // The optional lists below are treated differently: with nothing in them, their keys are left
  // out.
  EXPECT_TRUE(s["steps"][1]["durationMs"].is_null());
  EXPECT_EQ(s["notes"], Json({"a note"}));
  EXPECT_EQ(s["estimate"], (Json{{"minutes", 2}, {"dollars", 0}}));
  EXPECT_FALSE(s.contains("closeUps"));
  EXPECT_FALSE(s.contains("speakersFramed"));
  EXPECT_FALSE(s.contains("licences"));
  EXPECT_FALSE(s.contains("blocked"));

  // Half a cent goes up: 0.125 is exact in binary and shows as 0.13. The 0.1229 shows that the
  // rest is not rounded up as the minutes are, since it gives 0.12.
  const struct {
    double dollars;
    double shown;
  } cents[] = {{0.005, 0.01}, {0.0049, 0}, {0.125, 0.13}, {0.1229, 0.12}, {1.0, 1.0}};
  for (const auto& c : cents) {
    p.estimateDollars = c.dollars;
    EXPECT_DOUBLE_EQ(K::summary(p)["estimate"]["dollars"].get<double>(), c.shown) << c.dollars;
  }

  p.plan.shots = {{0, 3000, std::nullopt}, {3000, 9000, std::nullopt}};
  EXPECT_EQ(K::summary(p)["closeUps"], 0) << "shots that name no speaker";
  // This shot names speaker 1, who is among the faces, so it is the one close-up counted out of
  // three shots. The faces are given as 1 before 0 to show that the summary sorts them by index.
  p.plan.shots.push_back({9000, 12000, 1});
  p.faces = {{1, {}}, {0, {}}};
  p.speakerNames = {"Ana"};
  p.licences = {{"Shot with sound", "LTX", "for research"}};
  p.blocked = {"B-roll: no flow."};
  s = K::summary(p);
  EXPECT_EQ(s["closeUps"], 1);
  // One name is known for two speakers. Index 0 finds "Ana"; index 1 has no name and falls back to
  // its index plus one, "Speaker 2".
  EXPECT_EQ(s["speakersFramed"], Json({"Ana", "Speaker 2"})) << "by index, named";
  EXPECT_EQ(s["licences"], Json::array({{{"flow", "Shot with sound"}, {"licence", "LTX"}, {"note", "for research"}}}));
  EXPECT_EQ(s["blocked"], Json({"B-roll: no flow."}));
  EXPECT_EQ(K::speakerName(p, 0), "Ana");
  EXPECT_EQ(K::speakerName(p, 2), "Speaker 3");
  // A negative index must not reach into the list of names. It takes the same fallback, and -1
  // plus one gives "Speaker 0".
  EXPECT_EQ(K::speakerName(p, -1), "Speaker 0");
}

TEST_F(RecordingRecipeKitchenTest, APreparedRecipeChecksItsFlowsAndEstimatesTheGpuTime) {
  const fs::path screenOnly = take("Screen.brevn", {Track::screen, Track::microphone});
  RecipePlanner::Options options = K::optionsFrom(Json::object());
  // Both values are set wrong on purpose. Preparing has to replace them with what the canvas and
  // the catalogue say, whatever the caller passed in.
  options.aspect = "9:16";
  options.shotWithSound = false;
  const PreparedRecipe mockup = prepare(screenOnly, RecordingRecipe::deviceMockup, options);
  EXPECT_EQ(mockup.project, screenOnly);
  EXPECT_EQ(mockup.caller, "you");
  EXPECT_EQ(mockup.durationMs, 60000);
  EXPECT_EQ(mockup.options.aspect, "16:9") << "from the canvas";
  EXPECT_TRUE(mockup.options.shotWithSound) << "the shot-with-sound flow is in the catalogue";
  EXPECT_DOUBLE_EQ(mockup.cameraAspect, 16.0 / 9.0) << "no camera";
  ASSERT_EQ(mockup.plan.jobs.size(), 1u);
  EXPECT_TRUE(mockup.plan.jobs.front().inputs.contains("seed"));
  EXPECT_TRUE(mockup.blocked.empty());
  EXPECT_TRUE(mockup.licences.empty()) << "the scene's licence is not opt-in";
  EXPECT_EQ(mockup.flowTitles, (std::map<std::string, std::string>{{"mockupScene", "Device mockup scene"}}));
  // 35 s of the flow, 240 to install its models and 390 to set up a pod, at the
  // secure cloud's rate.
  EXPECT_DOUBLE_EQ(mockup.estimateSeconds, 35 + 240 + 390);
  // 665 seconds at 0.59 an hour come to about 0.109 dollars. The estimate keeps the exact amount;
  // rounding to cents is left to the summary.
  EXPECT_DOUBLE_EQ(mockup.estimateDollars, 665.0 / 3600 * 0.59);
  // The rate is looked up when a recipe is prepared, so the change shows in the next one: the same
  // 665 seconds at 0.44 come to about 0.081 dollars.
  pods->setSecureCloud(false);
  EXPECT_DOUBLE_EQ(prepare(screenOnly, RecordingRecipe::deviceMockup).estimateDollars, 665.0 / 3600 * 0.44);

  // Two jobs on opt-in flows of one licence name: one licence entry; an accepted
  // licence is not listed again.
  options = K::optionsFrom(Json::object());
  // With a moment for the reveal the unboxing plans three jobs.
  options.revealMs = 4000;
  const PreparedRecipe unboxing = prepare(screenOnly, RecordingRecipe::unboxingPolish, options);
  ASSERT_EQ(unboxing.plan.jobs.size(), 3u);
  EXPECT_EQ(unboxing.options.revealMs, 4000);
  ASSERT_EQ(unboxing.licences.size(), 1u);
  EXPECT_EQ(unboxing.licences[0].name, "Stability AI Community License");
  EXPECT_EQ(unboxing.licences[0].flow, "Sound effect");
  // The three flows add up to 90 seconds, while the model install and the pod set-up count once
  // for the whole recipe: 90 + 240 + 390 = 720.
  EXPECT_DOUBLE_EQ(unboxing.estimateSeconds, 40 + 30 + 20 + 240 + 390);
  // Acceptance is stored in the same settings that services() hands out, so the next preparation
  // finds it.
  FlowLicences{*settings}.accept("Stability AI Community License");
  EXPECT_TRUE(prepare(screenOnly, RecordingRecipe::unboxingPolish, options).licences.empty());

  // Without a Hugging Face token the gated flows are held back, and say why.
  center->catalog().setHasHuggingFaceToken(false);
  const PreparedRecipe hook = prepare(screenOnly, RecordingRecipe::hookIntro);
  // Without the token the shot with sound is no longer on offer and the planner falls back to the
  // camera move. That flow is gated as well, so the recipe is prepared but blocked, and a blocked
  // recipe is given no time or cost.
  EXPECT_FALSE(hook.options.shotWithSound);
  ASSERT_EQ(hook.plan.jobs.size(), 1u);
  EXPECT_EQ(hook.plan.jobs[0].flow, "cameraMoves");
  EXPECT_EQ(hook.blocked,
            std::vector<std::string>{"Opening camera move: needs a Hugging Face token (Settings \u203A AI)."});
  EXPECT_EQ(hook.estimateSeconds, 0);
  EXPECT_EQ(hook.estimateDollars, 0);
  // A catalogue without the flow at all.
  center->catalog().setCatalogDocument({});
  EXPECT_EQ(prepare(screenOnly, RecordingRecipe::hookIntro).blocked,
            std::vector<std::string>{"Opening camera move: this app's flow catalog has no \u201ccameraMoves\u201d."});

  // What a recipe needs of the take, as sentences; an unknown project fails too.
  const fs::path cameraOnly = take("Camera.brevn", {Track::camera, Track::microphone});
  // Reduces an outcome to one string: the error, or "(prepared)" when there is none, so the
  // refusals and the one success can be compared alike.
  const auto failure = [&](const fs::path& project, RecordingRecipe recipe) {
    const auto outcome = preparation(project, recipe);
    return outcome.prepared ? std::string("(prepared)") : outcome.error;
  };
  EXPECT_EQ(failure(cameraOnly, RecordingRecipe::deviceMockup),
            "Device mockup needs a screen recording; this take has none.");
  EXPECT_EQ(failure(screenOnly, RecordingRecipe::podcastMulticam), "Podcast multicam needs a camera recording.");
  // Just the fact of a failure is checked for a project that does not exist; its wording is left
  // open.
  EXPECT_NE(failure(dir / "Videos" / "Brevanto" / "Gone.brevn", RecordingRecipe::hookIntro), "(prepared)");
  EXPECT_EQ(failure(cameraOnly, RecordingRecipe::hookIntro), "(prepared)");
}

TEST_F(RecordingRecipeKitchenTest, TheHookIsAboutTheMetadataTitleOrTheFolderUnlessItsNameIsAutomatic) {
  // A folder name chosen by a person is used without its extension. A name of the form "Recording,
  // date, time" says nothing about the content, so the spoken words take its place, and a title in
  // the metadata goes before those words.
  const struct {
    std::string folder;
    std::optional<std::string> metadataTitle;
    std::string about;
  } cases[] = {
      {"Pasta night.brevn", std::nullopt, "About: Pasta night"},
      {"Recording 2026-12-31 at 10.00.brevn", std::nullopt, "About: today we look at the new editor and its timeline"},
      {"Recording 2026-12-30 at 09.00.brevn", "Ten knots", "About: Ten knots"},
  };
  for (const auto& c : cases) {
    const fs::path project = take(c.folder, {Track::screen});
    if (c.metadataTitle) {
      ProjectMetadata m;
      m.title = *c.metadataTitle;
      m.write(project);
    }
    const PreparedRecipe hook = prepare(project, RecordingRecipe::hookIntro);
    ASSERT_FALSE(hook.plan.notes.empty());
    // The subject is expected as the last note; the notes before it may vary with the plan.
    EXPECT_EQ(hook.plan.notes.back(), c.about) << c.folder;
  }
}

TEST_F(RecordingRecipeKitchenTest, StartingChecksInOrderAndKeepsAcceptedLicencesSorted) {
  RecipeKitchen kitchen;
  K::Services s = services();
  // Stands in for the GPU and makes nothing. A start that gets through every check can therefore
  // end without a pod.
  s.runFlow = [](ComfyFlow, RunValues, std::map<std::string, fs::path>, std::vector<std::string>,
                 std::function<bool()>) -> QCoro::Task<std::vector<fs::path>> { co_return std::vector<fs::path>{}; };
  PreparedRecipe prepared;
  prepared.recipe = RecordingRecipe::podcastMulticam;
  prepared.project = take("P.brevn", {Track::camera, Track::screen});
  // One close-up and no jobs: the plan needs no GPU until a job is added further down.
  prepared.plan.shots = {RecipePlan::Shot{0, 5000, 0}};
  const auto start = [&](bool accept) { return refusal([&] { K::start(kitchen, s, prepared, accept); }); };

  prepared.blocked = {"A: no flow.", "B: no flow."};
  prepared.licences = {{"Video flow", "Zeta", "for research"}, {"Sound flow", "Alpha", ""}};
  EXPECT_EQ(start(true), "A: no flow. B: no flow.") << "blocked before licences";
  prepared.blocked.clear();
  // The licences are listed in the recipe's order, Zeta first, each as name, flow and note. The
  // empty note of Alpha leaves a colon followed by two spaces, so the expected text has to keep
  // both.
  EXPECT_EQ(start(false),
            "This recipe uses opt-in licences: Zeta (Video flow): for research Alpha (Sound flow):  Ask the person; "
            "with their agreement call again with accept_licence: true.");

  // Jobs wait for a generation under way and for a take; a plan of close-ups only does not.
  prepared.plan.jobs = {RecipePlan::Job{}};
  // A job that merely waits in the queue already counts as a generation under way. Recording is
  // switched on as well, so the message shows which of the two checks comes first.
  FlowRunner::Job queued;
  queued.phase = FlowRunner::Job::Phase::queued;
  center->runner().setJob(queued);
  recording = true;
  EXPECT_EQ(start(true), "A generation is running; wait for it (generate_status).");
  center->runner().setJob(std::nullopt);
  EXPECT_EQ(start(true), "Not while a take is recording.");
  EXPECT_TRUE(FlowLicences{*settings}.accepted().empty()) << "a refused start accepts nothing";
  // Recording stays on from here. The start further down succeeds all the same, because without
  // jobs neither the generation nor the take is in its way.
  prepared.plan.jobs.clear();

  // A licence accepted earlier must survive. The start adds Zeta and Alpha to it, and the stored
  // list comes out sorted, not in the order of acceptance.
  FlowLicences{*settings}.accept("Middle");
  std::vector<RecipeKitchen::Phase> phases;
  // Connected before the start, so that the first phase, set while starting, is not missed.
  QObject::connect(&kitchen, &RecipeKitchen::phaseChanged, [&] { phases.push_back(kitchen.phase()); });
  EXPECT_EQ(start(true), "(started)");
  EXPECT_EQ(FlowLicences{*settings}.accepted(), (std::vector<std::string>{"Alpha", "Middle", "Zeta"}));
  EXPECT_EQ(kitchen.recipe(), RecordingRecipe::podcastMulticam);
  EXPECT_EQ(kitchen.project(), prepared.project);
  waitUntil([&] { return !kitchen.phase().busy(); });
  ASSERT_GE(phases.size(), 2u);
  EXPECT_EQ(phases[0], RecipeKitchen::Phase::running(0, 0, "Starting"));
  EXPECT_EQ(phases[1], RecipeKitchen::Phase::placing());

  // Sets a busy phase by hand, which is enough for the start to be refused; no second run has to
  // be kept alive for it.
  kitchen.setPhase(RecipeKitchen::Phase::placing());
  EXPECT_EQ(start(true), "A recipe is already running; see recipe_status.");
}

// A running pod set up for other flows cannot run the recipe's: the start says which
// model sets it lacks and starts nothing; one that has them goes on to the next check.
TEST_F(RecordingRecipeKitchenTest, AStartOnAPodWithoutTheRecipesModelSetsIsRefused) {
  // The pod needs the set "sdxl" and may have others besides. A pod with an empty list is refused
  // like one with the wrong set. In the last case the recording message serves as proof that the
  // check of the sets was passed.
  const struct {
    std::vector<std::string> sets;
    std::string said;
  } cases[] = {
      {{"wan"},
       "The running GPU pod doesn't have this recipe's models (sdxl). Delete it (generate_cancel with delete_pod) and "
       "run again; a new pod installs them."},
      {{},
       "The running GPU pod doesn't have this recipe's models (sdxl). Delete it (generate_cancel with delete_pod) "
       "and run again; a new pod installs them."},
      {{"wan", "sdxl"}, "Not while a take is recording."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The pod an earlier run of the program left, found from its record.
    const fs::path state = dir / ("pod-" + std::to_string(++n) + ".json");
    writeFileAtomically(state, Json{{"id", "podSets" + std::to_string(n)},
                                    {"ratePerHour", 0.59},
                                    {"createdAt", 800'000'000.0},
                                    {"lastActivity", 800'000'000.0},
                                    {"sets", c.sets},
                                    {"secure", true},
                                    {"loaded", Json::array()}}
                                   .dump());
    PodManager found(state, {}, {}, {}, settings.get(), PodManager::Secrets{}, PodManager::Timing{});
    // Without a record there would be no running pod to refuse, and the cases below would test
    // something else.
    ASSERT_TRUE(found.record()) << "the record reads";
    GenerateCenter other(found, true, dir / "support", settings.get());
    RecipeKitchen kitchen;
    K::Services s = services();
    s.generate = &other;
    bool ran = false;
    s.runFlow = [&](ComfyFlow, RunValues, std::map<std::string, fs::path>, std::vector<std::string>,
                    std::function<bool()>) -> QCoro::Task<std::vector<fs::path>> {
      ran = true;
      co_return std::vector<fs::path>{};
    };
    PreparedRecipe prepared;
    prepared.recipe = RecordingRecipe::deviceMockup;
    prepared.project = take("Sets" + std::to_string(n) + ".brevn", {Track::screen});
    RecipePlan::Job scene;
    scene.flow = "mockupScene";
    prepared.plan.jobs = {scene};
    // Stops the last case right after the check of the sets, so that it does not start either and
    // the two checks after the refusal hold for all three cases.
    recording = true;
    EXPECT_EQ(refusal([&] { K::start(kitchen, s, prepared, true); }), c.said) << ::testing::PrintToString(c.sets);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(kitchen.phase().busy()) << "nothing started";
  }
}

TEST_F(RecordingRecipeKitchenTest, TheOutputKeptIsTheLastOfTheKindTheFlowMakes) {
  using O = ComfyFlow::Output;
  // The last file of the wanted kind wins, judged by its extension in either case. If there is
  // none, the last file of all is taken: for a video, "a.png" and "b.png" give "b.png". For audio,
  // "a.m4a", "b.ogg" and "c.txt" give "b.ogg", since the text file is passed over.
  const struct {
    std::vector<std::string> files;
    O made;
    std::string picked;
  } cases[] = {
      {{"a.png", "b.mp4"}, O::video, "b.mp4"},  {{"a.mp4", "b.png"}, O::video, "a.mp4"},
      {{"a.png", "b.png"}, O::video, "b.png"},  {{"a.mp4", "b.PNG"}, O::image, "b.PNG"},
      {{"a.wav", "b.mp4"}, O::audio, "a.wav"},  {{"a.m4a", "b.ogg", "c.txt"}, O::audio, "b.ogg"},
      {{"a.webm", "b.xyz"}, O::video, "b.xyz"}, {{"a.txt", "b.png"}, O::image, "b.png"},
      {{"only.mkv"}, O::image, "only.mkv"},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> files(c.files.begin(), c.files.end());
    EXPECT_EQ(K::pickOutput(files, c.made), c.picked) << c.files.front();
  }
}

TEST_F(RecordingRecipeKitchenTest, ResultPathsAreJudgedResolvedAndNothingOutsideTheProjectIsDeleted) {
  const fs::path project = dir / "P.brevn";
  fs::create_directories(project / "assets");
  // The same project is now reachable by two paths. Comparing them as text would take a file
  // reached through the link for one outside the project.
  fs::create_symlink(project, dir / "Link.brevn");
  writeFileAtomically(project / "assets" / "kept.png", "k");
  writeFileAtomically(project / "assets" / "gone.png", "g");
  writeFileAtomically(dir / "outside.png", "o");
  EXPECT_EQ(K::relativePath(dir / "Link.brevn" / "assets" / "kept.png", project), "assets/kept.png");
  EXPECT_EQ(K::relativePath(project / "assets" / ".." / "assets" / "kept.png", dir / "Link.brevn"), "assets/kept.png");
  EXPECT_FALSE(K::relativePath(dir / "outside.png", project));
  // Begins with the project's path as text but leaves it through "..", so it has to be resolved
  // before it is judged.
  EXPECT_FALSE(K::relativePath(project / ".." / "outside.png", project));
  // The second argument lists the files a run made and the third the relative paths in use. Of the
  // four, just gone.png may go: kept.png is in use, outside.png is not in the project, and the
  // last one does not exist, which must not be an error.
  K::discardUnused(project,
                   {dir / "Link.brevn" / "assets" / "kept.png", project / "assets" / "gone.png", dir / "outside.png",
                    project / "assets" / "never-there.png"},
                   {"assets/kept.png"});
  EXPECT_TRUE(fs::exists(project / "assets" / "kept.png")) << "kept through the link";
  EXPECT_FALSE(fs::exists(project / "assets" / "gone.png"));
  EXPECT_TRUE(fs::exists(dir / "outside.png"));

  // The work folder: private, new every time, beside no other's.
  const fs::path a = K::makeWorkFolder(dir), b = K::makeWorkFolder(dir);
  EXPECT_NE(a, b);
  struct stat info {};
  // lstat does not follow links, so a link to a folder would fail the next check, where stat would
  // let it pass.
  ASSERT_EQ(::lstat(a.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type bits and leaves the permissions: full access for the owner and
  // none for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A run of the hook (one job on the shot-with-sound flow): the video output is
// copied into the assets beside a file of that name from before, placed as one
// change, and the earlier file is left as it was.
TEST_F(RecordingRecipeKitchenTest, ARunCopiesThePickedOutputIntoTheProjectAndPlacesIt) {
  const fs::path project = take("Hook.brevn", {Track::screen, Track::microphone}, true);
  const PreparedRecipe prepared = prepare(project, RecordingRecipe::hookIntro);
  ASSERT_EQ(prepared.plan.jobs.size(), 1u);
  ASSERT_EQ(prepared.plan.jobs[0].flow, "ltxVideoText");
  fs::create_directories(project / "assets");
  // Takes the name that the copy of shot_00001_.mov would get, so the run has to find another one.
  writeFileAtomically(project / "assets" / "generated-shot_00001_.mov", "an earlier take's shot");
  const std::string before = readFile(project / "edit.json");

  const fs::path still = made("preview_00001_.png"), shot = made("shot_00001_.mov");
  std::vector<std::vector<std::string>> furthers;
  std::vector<RunValues> given;
  RecipeKitchen kitchen;
  std::vector<RecipeKitchen::Phase> phases;
  QObject::connect(&kitchen, &RecipeKitchen::phaseChanged, [&] { phases.push_back(kitchen.phase()); });
  run(kitchen, prepared,
      [&](ComfyFlow flow, RunValues values, std::map<std::string, fs::path> files, std::vector<std::string> further,
          std::function<bool()>) -> QCoro::Task<std::vector<fs::path>> {
        EXPECT_EQ(flow.id, "ltxVideoText");
        EXPECT_TRUE(files.empty()) << "the hook shot takes no file";
        furthers.push_back(further);
        given.push_back(values);
        co_return std::vector<fs::path>{shot, still};
      });
  ASSERT_EQ(kitchen.phase().kind, RecipeKitchen::Phase::Kind::done) << kitchen.phase().message;
  EXPECT_TRUE(kitchen.phase().failedLines.empty());
  EXPECT_FALSE(kitchen.phase().placed.empty());
  // Starting, the one job, placing and done. The count is exact, so an extra change of phase would
  // fail here.
  ASSERT_EQ(phases.size(), 4u);
  EXPECT_EQ(phases[1], RecipeKitchen::Phase::running(1, 1, "Opening shot with sound"));
  EXPECT_EQ(phases[2], RecipeKitchen::Phase::placing());
  // The inner braces stand for one call with an empty list, so this also shows that the flow was
  // called once.
  EXPECT_EQ(furthers, std::vector<std::vector<std::string>>{{}}) << "its own flow is never a further one";
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].at("aspect"), "16:9");

  // The copy is named "generated-" plus the output's own name, and a name already taken gets "-2"
  // before the extension. The preview still is not copied.
  EXPECT_EQ(assets(project), (std::set<std::string>{"generated-shot_00001_.mov", "generated-shot_00001_-2.mov"}));
  EXPECT_EQ(readFile(project / "assets" / "generated-shot_00001_.mov"), "an earlier take's shot");
  const std::string after = readFile(project / "edit.json");
  EXPECT_NE(after, before);
  // The edit names the file relative to the project, so the folder can be moved without breaking
  // it.
  EXPECT_NE(after.find("assets/generated-shot_00001_-2.mov"), std::string::npos);
  EXPECT_EQ(kitchen.task(), nullptr);
  EXPECT_TRUE(fs::is_empty(dir / "work")) << "the work folder goes with the run";
}

// The unboxing's three jobs (a clip, a frame, a sound): one fails alone; a stop
// during the third deletes the copies of the first two and places nothing.
TEST_F(RecordingRecipeKitchenTest, AFailedJobFailsAloneAndAStopCleansUp) {
  const fs::path project = take("Unboxing.brevn", {Track::screen, Track::camera, Track::microphone}, true);
  RecipePlanner::Options options = K::optionsFrom(Json::object());
  options.revealMs = 1000;
  const PreparedRecipe prepared = prepare(project, RecordingRecipe::unboxingPolish, options);
  ASSERT_EQ(prepared.plan.jobs.size(), 3u);
  const fs::path clip = made("slowmo_00001.mov"), hero = made("hero_00001_.png"), sound = made("sound_00001_.mov");
  const std::string before = readFile(project / "edit.json");

  std::vector<std::map<std::string, fs::path>> inputs;
  std::vector<std::string> inputProbes;
  RecipeKitchen failing;
  run(failing, prepared,
      [&](ComfyFlow flow, RunValues, std::map<std::string, fs::path> files, std::vector<std::string> further,
          std::function<bool()>) -> QCoro::Task<std::vector<fs::path>> {
        inputs.push_back(files);
        // The inputs are probed during the call, while they are sure to exist; the checks after
        // the run need just the stored text.
        for (const auto& [_, f] : files) inputProbes.push_back(ffprobe(f, {"-show_streams"}).dump());
        if (flow.id == "slowMotion") {
          // The first job is told the flows still to come, in the order of the plan.
          EXPECT_EQ(further, (std::vector<std::string>{"product", "soundEffect"}));
        }
        // The exception travels through the task to whoever awaits it. The run turns it into one
        // line, the job's title and this message, and goes on with the sound.
        if (flow.id == "product") throw Error("The GPU said no.");
        co_return std::vector<fs::path>{flow.id == "slowMotion" ? clip : sound};
      });
  ASSERT_EQ(inputs.size(), 3u);
  ASSERT_TRUE(inputs[0].contains("video"));
  EXPECT_EQ(inputs[0]["video"].filename(), "replay.mov");
  ASSERT_TRUE(inputs[1].contains("image"));
  EXPECT_EQ(inputs[1]["image"].filename(), "hero.png");
  EXPECT_TRUE(inputs[2].empty());
  // Three calls but two probes, since the sound job takes no file.
  ASSERT_EQ(inputProbes.size(), 2u);
  EXPECT_NE(inputProbes[0].find("h264"), std::string::npos) << "the clip is a movie of its own";
  EXPECT_NE(inputProbes[1].find("png"), std::string::npos);
  ASSERT_EQ(failing.phase().kind, RecipeKitchen::Phase::Kind::done) << failing.phase().message;
  EXPECT_EQ(failing.phase().failedLines, std::vector<std::string>{"Hero shot of the product: The GPU said no."});
  EXPECT_EQ(assets(project), (std::set<std::string>{"generated-slowmo_00001.mov", "generated-sound_00001_.mov"}));
  EXPECT_NE(readFile(project / "edit.json"), before);

  // Stopped during the third job: the copies it made go, the earlier run's stay.
  const std::string placed = readFile(project / "edit.json");
  // New names and colours, so that copies from this run could not be mistaken for those the first
  // run left in the assets.
  const fs::path otherClip = made("slowmo_00002.mov", "aa3311"), otherHero = made("hero_00002_.png", "11aa33");
  RecipeKitchen stopping;
  run(stopping, prepared,
      [&](ComfyFlow flow, RunValues, std::map<std::string, fs::path>, std::vector<std::string>,
          std::function<bool()> cancelled) -> QCoro::Task<std::vector<fs::path>> {
        if (flow.id == "soundEffect") {
          // Does from inside a job what a stop does from outside: cancel the task, then set the
          // phase. The cancelled function has to report it at once, as a long flow would ask it
          // while it waits.
          stopping.cancelTask();
          stopping.setPhase(RecipeKitchen::Phase::failed("Stopped."));
          EXPECT_TRUE(cancelled());
          throw Error("Stopped.");
        }
        co_return std::vector<fs::path>{flow.id == "slowMotion" ? otherClip : otherHero};
      });
  // run() has already returned, because the failed phase is not a busy one. The coroutine may
  // still be cleaning up, so the test waits for the work folder to go before it looks at the
  // assets.
  waitUntil([&] { return fs::is_empty(dir / "work"); });
  EXPECT_EQ(stopping.phase(), RecipeKitchen::Phase::failed("Stopped.")) << "the phase is the stopper's";
  EXPECT_EQ(assets(project), (std::set<std::string>{"generated-slowmo_00001.mov", "generated-sound_00001_.mov"}));
  EXPECT_EQ(readFile(project / "edit.json"), placed) << "nothing placed";
}

TEST_F(RecordingRecipeKitchenTest, EveryJobFailingFailsTheRunWithOneLineEach) {
  const fs::path project = take("Fails.brevn", {Track::screen, Track::microphone}, true);
  RecipePlanner::Options options = K::optionsFrom(Json::object());
  options.revealMs = 1000;
  PreparedRecipe prepared = prepare(project, RecordingRecipe::unboxingPolish, options);
  // Changed after preparing, which would have listed the flow as blocked. This way the run itself
  // meets a flow that it cannot find.
  prepared.plan.jobs[1].flow = "notAFlow";
  int runs = 0;
  RecipeKitchen kitchen;
  run(kitchen, prepared,
      [&](ComfyFlow flow, RunValues, std::map<std::string, fs::path>, std::vector<std::string>,
          std::function<bool()>) -> QCoro::Task<std::vector<fs::path>> {
        ++runs;
        // An empty list is no success: it becomes a failure line of its own, worded by the run.
        // Together with the unknown flow and the exception, the three jobs cover three ways to
        // fail.
        if (flow.id == "slowMotion") co_return std::vector<fs::path>{};
        throw Error("Out of memory.");
      });
  EXPECT_EQ(runs, 2) << "a flow the catalogue lacks never reaches the GPU";
  // With all jobs failed the phase is failed and not done, and its message holds one line for each
  // job in the order of the plan.
  EXPECT_EQ(kitchen.phase(),
            RecipeKitchen::Phase::failed("Slow-motion replay of the reveal: The flow made nothing.\n"
                                         "Hero shot of the product: This catalog has no \u201cnotAFlow\u201d "
                                         "flow.\nUnboxing sound under the reveal: Out of memory."));
  EXPECT_FALSE(fs::exists(project / "assets")) << "nothing was copied";
}

// One labelled speaker: no faces are looked for, so the close-ups the plan names
// are not counted as placed and a run that could place nothing says so.
TEST_F(RecordingRecipeKitchenTest, CloseUpsWithoutAFramedSpeakerAreNeitherCountedNorReportedDone) {
  const fs::path project = take("Solo.brevn", {Track::camera, Track::screen, Track::microphone});
  // The transcript is changed and saved before preparing, which reads it from the project. All the
  // words go to speaker 0, the one with a label.
  Transcript t = *Transcript::load(project);
  t.speakers = std::vector<std::string>{"Ana"};
  for (auto& w : t.words) w.speaker = 0;
  t.save(project);
  RecipePlanner::Options options = K::optionsFrom(Json::object());
  options.generateShots = false;
  const PreparedRecipe prepared = prepare(project, RecordingRecipe::podcastMulticam, options);
  // Makes sure that the plan does name a speaker. The zero close-ups below then come from the
  // missing faces and not from an empty plan.
  ASSERT_TRUE(std::ranges::any_of(prepared.plan.shots, [](const auto& s) { return s.speaker.has_value(); }));
  EXPECT_TRUE(prepared.faces.empty());
  EXPECT_EQ(K::summary(prepared)["closeUps"], 0);

  const std::string before = readFile(project / "edit.json");
  RecipeKitchen kitchen;
  run(kitchen, prepared,
      [](ComfyFlow, RunValues, std::map<std::string, fs::path>, std::vector<std::string>,
         std::function<bool()>) -> QCoro::Task<std::vector<fs::path>> { co_return std::vector<fs::path>{}; });
  EXPECT_EQ(kitchen.phase(), RecipeKitchen::Phase::failed("Nothing was placed: close-ups need two or more labelled "
                                                          "speakers whose faces the camera recording shows, and "
                                                          "none were found."));
  // A run that placed nothing leaves the edit byte for byte as it was.
  EXPECT_EQ(readFile(project / "edit.json"), before);
}

TEST_F(RecordingRecipeKitchenTest, TheStatusFollowsTheKitchensPhase) {
  RecipeKitchen kitchen;
  // Before any start the recipe is null and the status idle, so a caller can tell this from a run
  // that is over.
  EXPECT_EQ(K::status(kitchen, center.get()), (Json{{"recipe", nullptr}, {"status", "idle"}}));
  PreparedRecipe p;
  p.recipe = RecordingRecipe::unboxingPolish;
  p.plan.jobs = {RecipePlan::Job{}, RecipePlan::Job{}, RecipePlan::Job{}};
  // Started on the kitchen directly, past the checks of K::start and without a run. This gives the
  // status a recipe to name, and the phases are then set by hand.
  kitchen.start(p, {});
  using Phase = RecipeKitchen::Phase;
  // A finished run has "placed" even when it is empty, while "failed" appears if there are failed
  // lines. The comparison is for the whole object, so a key too many fails as well, such as "flow"
  // while the runner has no job.
  const struct {
    Phase phase;
    Json expected;
  } cases[] = {
      {Phase::running(0, 3, "Starting"), {{"status", "running"}, {"step", "0 of 3: Starting"}}},
      {Phase::running(2, 3, "Hero shot"), {{"status", "running"}, {"step", "2 of 3: Hero shot"}}},
      {Phase::placing(), {{"status", "placing"}}},
      {Phase::done({"Replay at 0:02"}, {}), {{"status", "done"}, {"placed", {"Replay at 0:02"}}}},
      {Phase::done({}, {"Hero: no"}), {{"status", "done"}, {"placed", Json::array()}, {"failed", {"Hero: no"}}}},
      {Phase::failed("Stopped."), {{"status", "failed"}, {"error", "Stopped."}}},
  };
  for (const auto& c : cases) {
    kitchen.setPhase(c.phase);
    Json expected = c.expected;
    expected["recipe"] = "unboxingPolish";
    EXPECT_EQ(K::status(kitchen, center.get()), expected) << expected.dump();
  }
  // The job is given to the runner and not to the kitchen, whose phase is still the last one from
  // the loop. The status adds the flow from the center all the same.
  FlowRunner::Job rendering;
  rendering.id = "0a1b2c3d";
  rendering.flowID = "product";
  rendering.phase = FlowRunner::Job::Phase::rendering;
  center->runner().setJob(rendering);
  const Json withFlow = K::status(kitchen, center.get());
  ASSERT_TRUE(withFlow.contains("flow"));
  EXPECT_EQ(withFlow["flow"]["id"], "0a1b2c3d");
  EXPECT_EQ(withFlow["flow"]["running"], true);
  center->runner().setJob(std::nullopt);
}

}  // namespace
}  // namespace brevanto::testing
