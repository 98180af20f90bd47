// Preparing a recording recipe for a take of the library and starting it on the
// kitchen: what the plan needs of the take, the jobs whose flows cannot run, and
// the refusals that keep a run from starting.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "ToolsFixture.h"
#include "assistant/AgentTool.h"
#include "compositor/ProjectFixtures.h"
#include "generate/PodManager.h"
#include "support/Timelines.h"
#include "tools/RecordingRecipeKitchen.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using Track = ProjectBundle::Track;

class RecordingRecipeKitchenTest : public ToolsTest {
 protected:
  fs::path take(const std::string& name, std::vector<Track> tracks) {
    const fs::path folder = dir / "Videos" / "Brevanto" / name;
    const Manifest m = takeManifest(1920, 1080, std::move(tracks), 60);
    writeProject(folder, m, plainEdit(m, {seg("s1", 0, 60000)}));
    Transcript t;
    const char* said[] = {"today", "we", "look", "at", "the", "new", "editor", "and", "its", "timeline"};
    for (std::size_t i = 0; i < std::size(said); ++i)
      t.words.push_back(Word{said[i], 1000.0 * double(i), 1000.0 * double(i) + 600, 1.0, std::nullopt});
    t.save(folder);
    return folder;
  }

  RecipePreparation preparation(const fs::path& project, RecordingRecipe recipe, RecipePlanner::Options options = {}) {
    return QCoro::waitFor(RecordingRecipeKitchen::prepare(host, {}, recipe, std::move(options),
                                                          Json{{"project", project.string()}}, "you"));
  }
  PreparedRecipe prepare(const fs::path& project, RecordingRecipe recipe, RecipePlanner::Options options = {}) {
    auto outcome = preparation(project, recipe, std::move(options));
    EXPECT_TRUE(outcome.prepared) << outcome.error;
    return outcome.prepared.value_or(PreparedRecipe{});
  }

  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const ToolError& e) {
      return e.message();
    }
    return "(started)";
  }
};

TEST_F(RecordingRecipeKitchenTest, APreparedRecipeNamesWhatBlocksItsJobsAndWhatItNeedsOfTheTake) {
  const fs::path screenOnly = take("Screen.brevn", {Track::screen, Track::microphone});
  RecipePlanner::Options options;
  options.device = "Laptop";
  options.place = "Studio";
  options.aspect = "9:16";
  options.shotWithSound = true;
  const PreparedRecipe mockup = prepare(screenOnly, RecordingRecipe::deviceMockup, options);
  EXPECT_EQ(mockup.recipe, RecordingRecipe::deviceMockup);
  EXPECT_EQ(mockup.project, screenOnly);
  EXPECT_EQ(mockup.caller, "you");
  EXPECT_EQ(mockup.durationMs, 60000);
  EXPECT_EQ(mockup.options.aspect, "16:9") << "from the canvas";
  EXPECT_FALSE(mockup.options.shotWithSound) << "the flow is not in the catalogue";
  EXPECT_DOUBLE_EQ(mockup.cameraAspect, 16.0 / 9.0) << "no camera";
  ASSERT_FALSE(mockup.plan.jobs.empty());
  EXPECT_TRUE(mockup.plan.jobs.front().inputs.contains("seed"));
  ASSERT_EQ(mockup.blocked.size(), mockup.plan.jobs.size()) << "one reason a job";
  const auto& job = mockup.plan.jobs.front();
  EXPECT_EQ(mockup.blocked.front(), job.title + ": this app's flow catalog has no \u201c" + job.flow + "\u201d.");
  EXPECT_EQ(mockup.estimateSeconds, 0);
  EXPECT_EQ(mockup.estimateDollars, 0);

  // What a recipe needs of the take, as sentences; an unknown project fails too.
  const fs::path cameraOnly = take("Camera.brevn", {Track::camera, Track::microphone});
  const auto failure = [&](const fs::path& project, RecordingRecipe recipe) {
    const auto outcome = preparation(project, recipe);
    return outcome.prepared ? std::string("(prepared)") : outcome.error;
  };
  EXPECT_EQ(failure(cameraOnly, RecordingRecipe::deviceMockup),
            "Device mockup needs a screen recording; this take has none.");
  EXPECT_EQ(failure(screenOnly, RecordingRecipe::podcastMulticam), "Podcast multicam needs a camera recording.");
  EXPECT_NE(failure(dir / "Videos" / "Brevanto" / "Gone.brevn", RecordingRecipe::hookIntro), "(prepared)");
  // An unboxing with its reveal given needs neither track.
  options.revealMs = 4000;
  const PreparedRecipe unboxing = prepare(cameraOnly, RecordingRecipe::unboxingPolish, options);
  EXPECT_EQ(unboxing.options.revealMs, 4000);
}

TEST_F(RecordingRecipeKitchenTest, StartingRefusesWhatCannotRunAndAPlanWithoutJobsEndsSayingWhy) {
  RecipeKitchen kitchen;
  PodManager pods(dir / "remix-pod.json", {}, {}, {}, {});
  GenerateCenter center(pods);
  bool recording = false;
  RecordingRecipeKitchen::Services services{&center, [&recording] { return recording; }};
  PreparedRecipe prepared;
  prepared.recipe = RecordingRecipe::podcastMulticam;
  prepared.project = dir / "P.brevn";
  prepared.plan.shots = {RecipePlan::Shot{0, 5000, 0}};
  const auto start = [&](bool accept) {
    return refusal([&] { RecordingRecipeKitchen::start(kitchen, services, prepared, accept); });
  };

  prepared.blocked = {"A: no flow.", "B: no flow."};
  prepared.licences = {{"Video flow", "Open", "for research"}};
  EXPECT_EQ(start(true), "A: no flow. B: no flow.") << "blocked before licences";
  prepared.blocked.clear();
  EXPECT_EQ(start(false),
            "This recipe uses opt-in licences: Open (Video flow): for research Ask the person; with their agreement "
            "call again with accept_licence: true.");
  prepared.licences.clear();

  // Jobs wait for a generation under way and for a take; a plan of close-ups only does not.
  prepared.plan.jobs = {RecipePlan::Job{}};
  FlowRunner::Job queued;
  queued.phase = FlowRunner::Job::Phase::queued;
  center.runner().setJob(queued);
  recording = true;
  EXPECT_EQ(start(false), "A generation is running; wait for it (generate_status).");
  center.runner().setJob(std::nullopt);
  EXPECT_EQ(start(false), "Not while a take is recording.");
  prepared.plan.jobs.clear();

  std::vector<RecipeKitchen::Phase> phases;
  QObject::connect(&kitchen, &RecipeKitchen::phaseChanged, [&] { phases.push_back(kitchen.phase()); });
  EXPECT_EQ(start(false), "(started)");
  EXPECT_EQ(kitchen.recipe(), RecordingRecipe::podcastMulticam);
  EXPECT_EQ(kitchen.project(), prepared.project);
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases[0], RecipeKitchen::Phase::running(0, 0, "Starting"));
  EXPECT_EQ(phases[1], RecipeKitchen::Phase::failed(std::string(RecordingRecipeKitchen::kCannotRunYet)));
  EXPECT_EQ(kitchen.task(), nullptr);

  kitchen.setPhase(RecipeKitchen::Phase::placing());
  EXPECT_EQ(start(false), "A recipe is already running; see recipe_status.");
  kitchen.setPhase(RecipeKitchen::Phase::placing());
  EXPECT_EQ(phases.size(), 3u) << "the same phase again tells nobody";
}

}  // namespace
}  // namespace brevanto::testing
