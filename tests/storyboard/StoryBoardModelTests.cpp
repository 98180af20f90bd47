// The storyboard sheet's model over a scene reader and a story_assemble of the tests'
// own: reading and its failures, the delayed ranking, beats moved and picks pruned,
// and the call that makes the cut.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "storyboard/StoryBoardModel.h"
#include "storyboard/views/StoryBoardView.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using StoryBoard::Scene;
using Beat = StoryBoardModel::Beat;
using namespace std::chrono_literals;

// The model is opened on this path and scene() falls back to it, so a scene belongs to this
// recording unless a test names another path.
constexpr const char* kProject = "/videos/Brevanto/Demo.brevn";

Scene scene(std::string title, double fromMs, double toMs, std::string project = kProject) {
  Scene s;
  s.project = std::move(project);
  s.fromMs = fromMs;
  s.toMs = toMs;
  s.track = "screen";
  s.title = title;
  s.frames = {fromMs + 500};
  s.text = {std::move(title)};
  return s;
}

// The id is left as Beat makes it. Picks and candidates are looked up by that id, so a test keeps
// the Beat itself and not just its text.
Beat beat(std::string text) {
  Beat b;
  b.text = std::move(text);
  return b;
}

// Each test builds a model whose scenes come from reader() and whose tools come from registry().
// Both work through lambdas that read this fixture's fields when called, so a test steers the next
// answer by setting scenes, failure, a delay or refuse, and then checks what the model sent in
// asked, assembled and calls.
class StoryBoardModelTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  // Built on first use and then kept, as the model is given a reference to it. The model is a
  // local of the test body, so it is gone before the fixture drops the registry.
  ToolRegistry& registry() {
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families["storyBoardTools"] = [this](ToolRegistry&) {
        AgentTool tool;
        tool.name = "story_assemble";
        tool.remote = true;
        tool.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
          assembled.push_back(arguments);
          calls.push_back(call);
          // The call is noted before this throw, so refused cuts are counted too. As the body is a
          // coroutine, the error is held in the task and comes out where the task is awaited.
          if (refuse) throw ToolError(*refuse);
          co_return Json{{"pieces", 1}};
        };
        return std::vector<AgentTool>{tool};
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return *registry_;
  }

  // A reader that answers after `delay` with `scenes`, or fails with `failure`.
  StoryBoardModel::SceneReader reader() {
    return [this](Json arguments) -> QCoro::Task<std::vector<Scene>> {
      asked.push_back(arguments);
      const bool library = arguments.value("library", false);
      // The wait, the scenes and the failure are copied before the pause. A test that changes the
      // fixture while a read is waiting therefore changes later reads, not that one.
      const auto wait = library ? libraryDelay : delay;
      const std::vector<Scene> answer = library ? libraryScenes : scenes;
      const std::optional<std::string> fails = failure;
      // Without a delay the coroutine never suspends, so its answer is ready when the call
      // returns.
      if (wait > 0ms) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(wait);
        co_await timer;
      }
      // Counted before the throw, so a failed read counts as answered.
      ++answered;
      if (fails) throw ToolError(*fails);
      co_return answer;
    };
  }

  std::unique_ptr<StoryBoardModel> model() { return std::make_unique<StoryBoardModel>(kProject, registry(), reader()); }

  // A time-out ends only this helper, since ASSERT returns from the function it stands in; the
  // calling test goes on with its own checks.
  static void loaded(StoryBoardModel& m) {
    m.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.loading(); }, 5000));
  }

  // "Dashboard" is in the first and third titles and "pricing" only in the second. The candidate
  // counts below rest on this, so new words here can change them.
  std::vector<Scene> scenes{scene("Open the dashboard", 0, 4000), scene("Pricing page", 4000, 8000),
                            scene("Dashboard settings", 8000, 12000)};
  // The library answer shares no scene with the plain one, so comparing the lists tells which read
  // was applied.
  std::vector<Scene> libraryScenes{scene("Drone over the lake", 0, 5000, "/videos/Brevanto/Lake.brevn")};
  std::optional<std::string> failure;
  // Two delays, so that a library read can be slow while a plain read started after it is quick.
  std::chrono::milliseconds delay = 0ms, libraryDelay = 0ms;
  std::vector<Json> asked;
  int answered = 0;
  std::vector<Json> assembled;
  std::vector<ToolCallContext> calls;
  // Empty lets the cut succeed; a sentence makes the tool throw it.
  std::optional<std::string> refuse;
  std::unique_ptr<ToolRegistry> registry_;
};

TEST_F(StoryBoardModelTest, ANewModelShowsReadingAndReadsItsScenes) {
  const auto m = model();
  // True before load() is called, so a sheet over a new model starts out as reading and not as a
  // recording without scenes.
  EXPECT_TRUE(m->loading());
  ASSERT_EQ(m->beats().size(), 1u);
  EXPECT_EQ(m->beats()[0].text, "");
  EXPECT_TRUE(m->candidates().empty());
  EXPECT_TRUE(m->picks().empty());
  EXPECT_FALSE(m->hasStory());

  loaded(*m);
  EXPECT_EQ(asked.at(0), (Json{{"project", kProject}, {"library", false}}));
  EXPECT_EQ(m->scenes(), scenes);
  EXPECT_FALSE(m->problem());

  // A failed read is its sentence, and the scenes read before stay.
  failure = "No Brevanto project at /videos/Brevanto/Demo.brevn.";
  // Set up after the good read, so the single signal counted below belongs to the failed one.
  QSignalSpy problems(m.get(), &StoryBoardModel::problemChanged);
  loaded(*m);
  EXPECT_EQ(m->problem(), failure);
  EXPECT_EQ(m->scenes(), scenes) << "never an empty list in place of the failure";
  EXPECT_EQ(problems.count(), 1);
  failure.reset();
  loaded(*m);
  EXPECT_FALSE(m->problem()) << "a new read clears it";
}

TEST_F(StoryBoardModelTest, OnlyTheNewestReadApplies) {
  const auto m = model();
  loaded(*m);
  libraryDelay = 300ms;
  m->setIncludeLibrary(true);   // slow
  m->setIncludeLibrary(false);  // quick, started after
  // The three answers are the one from loaded(), the quick plain read and the library read 300 ms
  // later. Waiting for all of them makes sure the outdated answer has really come in before the
  // checks.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 3; }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(m->scenes(), scenes) << "the library read ended last and changed nothing";
  EXPECT_FALSE(m->loading());
  EXPECT_EQ(asked.at(1)["library"], true);
  EXPECT_EQ(asked.at(2)["library"], false);
  // One for load() and one for each turn of the switch, whether or not the read was applied.
  EXPECT_EQ(m->loadGeneration(), 3);

  // The same library read does apply when nothing newer follows it, so the check above is about
  // order and not about the library.
  libraryDelay = 0ms;
  m->setIncludeLibrary(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->scenes() == libraryScenes; }, 5000));
}

TEST_F(StoryBoardModelTest, RankingKeepsToBeatsWithTextAndPrunesPicks) {
  const auto m = model();
  loaded(*m);
  const Beat spaces = beat("   "), broken = beat("dashboard\n"), pricing = beat("pricing");
  // No-break and em spaces are horizontal space too.
  const Beat wide = beat("\u00A0\t\u2003");
  m->setBeats({spaces, broken, pricing, wide});
  m->rank();
  EXPECT_FALSE(m->candidates().contains(spaces.id));
  EXPECT_FALSE(m->candidates().contains(wide.id));
  EXPECT_TRUE(StoryBoardView::isBlankLine(wide.text)) << "the sheet counts blank beats as the ranking does";
  ASSERT_TRUE(m->candidates().contains(broken.id)) << "a line break is not blank";
  EXPECT_EQ(m->candidates().at(broken.id).size(), 2u);
  EXPECT_EQ(m->candidates().at(pricing.id).at(0).scene.title, "Pricing page");
  EXPECT_TRUE(m->hasStory());

  m->setPick(scenes[1], pricing.id);
  m->setPick(scenes[0], broken.id);
  // setBeats() leaves the picks alone; it is rank() that drops those whose beat is gone.
  m->setBeats({spaces, broken});  // the pricing beat deleted
  EXPECT_TRUE(m->picks().contains(pricing.id)) << "kept until the next ranking";
  m->rank();
  EXPECT_FALSE(m->picks().contains(pricing.id));
  EXPECT_TRUE(m->picks().contains(broken.id));
  EXPECT_FALSE(m->candidates().contains(pricing.id));

  // At most eight candidates.
  std::vector<Scene> many;
  for (int i = 0; i < 20; ++i) many.push_back(scene("Dashboard " + std::to_string(i), i * 1000, i * 1000 + 900));
  scenes = many;
  // No rank() is called here: the candidates go from two to eight because a finished read ranks
  // the beats again.
  loaded(*m);
  EXPECT_EQ(m->candidates().at(broken.id).size(), 8u);
}

TEST_F(StoryBoardModelTest, TypingRanksOnceAQuarterSecondAfterTheLastKey) {
  const auto m = model();
  loaded(*m);
  // Set up after loading, so that a ranking made by the read is not counted.
  QSignalSpy ranked(m.get(), &StoryBoardModel::candidatesChanged);
  const QUuid id = m->beats()[0].id;
  QElapsedTimer sinceLast;
  for (const char* typed : {"d", "da", "dashboard"}) {
    m->setBeatText(id, typed);
    m->scheduleRank();
    // Restarted at each key, so the time measured runs from the last one.
    sinceLast.start();
  }
  EXPECT_TRUE(m->rankPending());
  EXPECT_TRUE(m->candidates().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m->candidates().empty(); }, 5000));
  // Slightly under 250 ms, to allow for a timer that fires a little early.
  EXPECT_GE(sinceLast.elapsed(), 240);
  EXPECT_EQ(ranked.count(), 1) << "one ranking for three keys";
  EXPECT_EQ(m->candidates().at(id).size(), 2u);
}

TEST_F(StoryBoardModelTest, BeatsStartMoveAndPick) {
  const auto m = model();
  loaded(*m);
  m->startBeat(scenes[1]);
  ASSERT_EQ(m->beats().size(), 1u) << "the blank beat is replaced";
  const QUuid first = m->beats()[0].id;
  EXPECT_EQ(m->beats()[0].text, "Pricing page");
  EXPECT_EQ(m->picks().at(first), scenes[1]);
  EXPECT_TRUE(m->candidates().contains(first)) << "ranked at once";
  m->startBeat(scenes[0]);
  ASSERT_EQ(m->beats().size(), 2u) << "no blank beat: appended";

  // Picking the same scene twice un-picks it; another replaces it.
  m->togglePick(scenes[1], first);
  EXPECT_FALSE(m->picks().contains(first));
  m->togglePick(scenes[1], first);
  m->togglePick(scenes[2], first);
  EXPECT_EQ(m->picks().at(first), scenes[2]);
  // Same recording, track and start millisecond: the same scene.
  Scene twin = scenes[2];
  twin.title = "Another title";
  // 8000.4 ms and 8000 ms give the same id, so toggling the twin un-picks the stored scene, and
  // looking up its id gives the stored scene with the old title.
  twin.fromMs += 0.4;
  m->togglePick(twin, first);
  EXPECT_FALSE(m->picks().contains(first));
  EXPECT_EQ(m->scene(twin.id()), scenes[2]);
  EXPECT_FALSE(m->scene("nothing#screen#0"));

  const Beat a = beat("a"), b = beat("b"), c = beat("c");
  struct Case {
    std::string name;
    QUuid moving;
    std::optional<QUuid> before;
    std::vector<QUuid> order;
  };
  // An absent or unknown "before" puts the beat last, while an unknown moving beat leaves the
  // order as it was. Each case starts again from a, b, c.
  const std::vector<Case> cases{
      {"third before first", c.id, a.id, {c.id, a.id, b.id}},
      {"before a beat not there", a.id, QUuid::createUuid(), {b.id, c.id, a.id}},
      {"to the end", a.id, std::nullopt, {b.id, c.id, a.id}},
      {"a moving beat not there", QUuid::createUuid(), a.id, {a.id, b.id, c.id}},
  };
  for (const Case& k : cases) {
    m->setBeats({a, b, c});
    m->moveBeat(k.moving, k.before);
    std::vector<QUuid> order;
    for (const Beat& x : m->beats()) order.push_back(x.id);
    EXPECT_EQ(order, k.order) << k.name;
  }
}

TEST_F(StoryBoardModelTest, TheCutIsAskedOfStoryAssembleInStoryOrderAsTheEditor) {
  const auto m = model();
  loaded(*m);
  const Beat one = beat("one"), two = beat("two"), three = beat("three");
  m->setBeats({one, two, three});
  const Scene other = scene("Lake", 10000, 12000, "/videos/Brevanto/Lake.brevn");
  // The last beat is picked first, so story order and picking order differ.
  m->setPick(other, three.id);
  m->setPick(scene("Intro", 1000, 4500), one.id);
  // 3500 ms of "Intro" and 2000 ms of "Lake"; the second beat has no pick and adds nothing.
  EXPECT_EQ(m->pickedMs(), 5500);
  ASSERT_EQ(m->orderedPicks().size(), 2u);
  EXPECT_EQ(m->orderedPicks()[0].first.id, one.id) << "the story's order, not the picking order";
  EXPECT_TRUE(m->isFromThisRecording(scene("x", 0, 1, "/videos/Brevanto/../Brevanto/Demo.brevn")));
  EXPECT_TRUE(m->isFromThisRecording(scene("x", 0, 1, "/videos/Brevanto/./Demo.brevn/")))
      << "a folder's path with its closing slash names the same folder";
  EXPECT_FALSE(m->isFromThisRecording(other));

  QSignalSpy assembling(m.get(), &StoryBoardModel::assemblingChanged);
  // The outer optional says whether the cut has finished, the inner one holds its failure sentence
  // and is empty on success.
  std::optional<std::optional<std::string>> outcome;
  // The lambda is a named local because the coroutine reaches its captures through the lambda
  // object, which has to live until the task ends.
  auto run = [&]() -> QCoro::Task<> { outcome = co_await m->assemble(); };
  run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
  EXPECT_FALSE(*outcome);
  EXPECT_FALSE(m->assembling());
  EXPECT_EQ(assembling.count(), 2) << "on while the cut is made, off after";
  ASSERT_EQ(assembled.size(), 1u);
  // Milliseconds become seconds, 4500 to 4.5, and the beat without a pick leaves no entry.
  const Json expected{
      {"project", kProject},
      {"picks",
       {{{"project", kProject}, {"from_s", 1.0}, {"to_s", 4.5}, {"track", "screen"}},
        {{"project", "/videos/Brevanto/Lake.brevn"}, {"from_s", 10.0}, {"to_s", 12.0}, {"track", "screen"}}}}};
  EXPECT_EQ(assembled[0], expected);
  EXPECT_EQ(calls[0].caller, "editor");
  // The tool is marked as remote, but the model's own call to it is not a remote one.
  EXPECT_FALSE(calls[0].remote);

  refuse = "Pick at least one scene from this recording; the others come in as clips over it.";
  // Without this the wait below would pass at once on the first cut's outcome.
  outcome.reset();
  run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
  EXPECT_EQ(*outcome, refuse);
  EXPECT_FALSE(m->assembling());
}

}  // namespace
}  // namespace brevanto
