/*
 * Checks how CoachModel opens, shares and gives back cameras, and how it turns camera readings
 * into checks. FakeHub stands in for the camera hub and notes what is asked of it, while the
 * fixture supplies the recorder, the defaults and a clock that moves only by hand. A test sets the
 * recorder's camera choice, starts the coach for a named owner, pushes readings in through
 * receive() and stops it again. Since feeds here deliver no frames, those pushed readings are the
 * coach's only input. Tests with a table of cases swap in a new hub and a new coach per case but
 * keep the same recorder and defaults.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>
#include <QPromise>

#include "RecorderTestSupport.h"
#include "capture/recorder/CoachModel.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Level = SetupCheck::Level;
using Position = CameraFeed::Position;

// The hub as the coach sees it, over synthetic cameras: feeds are made but never
// started, the coach's one claim is a flag as the hub's user set keeps it, and a
// main-feed request can be held until the test lets it go.
class FakeHub : public CoachCameras {
 public:
  explicit FakeHub(SyntheticCameraSystem& system) : system_(system) {}

  QCoro::Task<std::shared_ptr<CameraFeed>> feed(std::string id, std::int32_t height) override {
    // Noted before the wait, so a test can watch this list to learn that a request has arrived and
    // is being held.
    asked.emplace_back(id, height);
    if (gate) {
      // Kept in a local so that the future lives in the coroutine across the suspension.
      auto waiting = gate->future();
      co_await waiting;
    }
    // Thrown after the wait and before the claim, so a failed request leaves the claim and main
    // feed as they were.
    if (failing.contains(id)) throw Error(id + " is busy.");
    auto made = CameraFeed::make(system_, id, height);
    // A flag and not a count: two successful requests are undone by one release(). The tests of
    // overtaken starts depend on this.
    claimed = true;
    mainFeed = made;
    co_return made;
  }
  QCoro::Task<void> release() override {
    // Counted even when nothing is claimed, so tests can tell a superfluous release from none.
    ++releases;
    claimed = false;
    mainFeed.reset();
    co_return;
  }
  QCoro::Task<CameraHub::Extras> startExtras(std::vector<std::string> ids, std::int32_t height) override {
    // One entry per call, also for an empty list, so the size tells how often the extras were
    // asked for.
    extrasAsked.push_back(ids);
    CameraHub::Extras out;
    for (const auto& id : ids) {
      if (failing.contains(id)) {
        // A camera that fails is reported and skipped; the others in the list still start.
        out.failures.push_back(id + " didn't start: busy");
        continue;
      }
      // An extra that is already open keeps its feed, and the caller gets the same object back.
      if (!extras.contains(id)) extras[id] = CameraFeed::make(system_, id, height);
      out.feeds.push_back(extras[id]);
    }
    co_return out;
  }
  QCoro::Task<void> stopExtras() override {
    ++extrasStops;
    extras.clear();
    co_return;
  }
  CameraSystem& system() override { return system_; }

  std::vector<std::pair<std::string, std::int32_t>> asked;
  std::vector<std::vector<std::string>> extrasAsked;
  std::set<std::string> failing;
  std::shared_ptr<QPromise<void>> gate;  // while set, main-feed requests wait for it
  bool claimed = false;
  std::shared_ptr<CameraFeed> mainFeed;
  std::map<std::string, std::shared_ptr<CameraFeed>> extras;
  int releases = 0;
  int extrasStops = 0;

 private:
  SyntheticCameraSystem& system_;
};

// Owns the hub and the coach on top of the recorder fixture. Tests go through rec(), makeCoach(),
// start() and stop(), which run the coach's tasks to their end; a test that needs a start in
// flight calls the coach directly.
class CoachTest : public testing::RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    // Gives the cases a camera for a second extra beside a main one and a first extra.
    cameras.add({"cam-c", "Top Camera", {syntheticFormat(640, 360)}});
    fake = std::make_shared<FakeHub>(cameras);
  }
  void TearDown() override {
    // The coach goes before the base fixture tears down, since it works with the recorder and the
    // defaults from there.
    coach.reset();
    RecorderTest::TearDown();
  }

  CoachModel& makeCoach() {
    CoachModel::Environment e;
    e.defaults = defaults;
    // Reads the member at the time of the call, so a hub swapped in by a test is the one handed
    // out from then on.
    e.cameras = [this](RecorderModel&) { return fake; };
    // Reads the fixture's clock each time, so moving it moves the coach's time without any
    // sleeping.
    e.now = [this] { return clock; };
    // The new coach is built before the assignment destroys the one it replaces.
    coach = std::make_unique<CoachModel>(std::move(e));
    return *coach;
  }
  RecorderModel& rec() {
    // Made on first use and then kept, so settings from one case carry over into the next unless
    // that case sets them again.
    if (!recorder) make();
    return *recorder;
  }
  void start(const std::string& owner) { testing::finish(coach->start(rec(), owner)); }
  // With all set, the run ends for every owner and the owner's name no longer matters.
  void stop(const std::string& owner, bool all = false) { testing::finish(coach->stop(owner, all)); }

  // Without a face the reading brings up the check "face-" plus the camera's ID; with one, that
  // check goes away. The rest of the values are the same either way.
  CameraReading reading(const std::string& id, bool face = false) const {
    CameraReading r;
    r.deviceID = id;
    r.name = id + " name";
    r.width = 1280;
    r.height = 720;
    r.framesPerSecond = 30;
    r.frameLuma = 0.5;
    if (face) {
      // The box is centred across the picture: 0.35 + 0.3 / 2 = 0.5.
      r.face = CameraReading::Face{QRectF(0.35, 0.15, 0.3, 0.45), 0.35, 0.0, 0.0};
      r.faceLuma = 0.55;
      r.backgroundLuma = 0.4;
      r.faceLab = std::array<double, 3>{60, 15, 20};
    }
    // Stamped with the fixture's clock, so set the clock before making the reading.
    r.at = clock;
    return r;
  }
  static std::vector<std::string> ids(const std::vector<SetupCheck>& checks) {
    std::vector<std::string> out;
    for (const auto& c : checks) out.push_back(c.id);
    return out;
  }
  // Whether the coach's analyzer sits in the feed's analysis slot.
  bool analyzed(const std::string& id) const {
    // An open extra answers for its ID by itself; the main feed is looked at only when no extra
    // has that ID.
    if (const auto it = fake->extras.find(id); it != fake->extras.end())
      return it->second->consumer(Position::analysis) != nullptr;
    return fake->mainFeed && fake->mainFeed->deviceID() == id &&
           fake->mainFeed->consumer(Position::analysis) != nullptr;
  }

  std::shared_ptr<FakeHub> fake;
  std::unique_ptr<CoachModel> coach;
  // A fixed instant, so results don't depend on when the tests run.
  std::chrono::system_clock::time_point clock = std::chrono::system_clock::time_point(std::chrono::hours(500'000));
};

TEST_F(CoachTest, StartsOnTheRecordersCameras) {
  // The expected columns are the main-feed requests with their heights, the IDs passed on as
  // extras, the cameras that end up coached, main first, and the message left over.
  struct Case {
    const char* name;
    std::optional<std::string> main;
    std::vector<std::string> extras;
    RecordingPreset preset;
    std::set<std::string> failing;
    std::vector<std::pair<std::string, std::int32_t>> asked;
    std::vector<std::string> extrasAsked;
    std::vector<std::string> coached;
    std::optional<std::string> error;
  };
  // With no main camera and extras cam-b and cam-c, cam-b is asked for as the main feed and only
  // cam-c goes to the extras, so no camera is opened twice. When everything fails, the two extras'
  // messages, joined by a space, take the place of "cam-a is busy."
  const Case cases[] = {
      {"main and one extra, high",
       "cam-a",
       {"cam-b"},
       RecordingPreset::high,
       {},
       {{"cam-a", 1080}},
       {"cam-b"},
       {"cam-a", "cam-b"},
       std::nullopt},
      {"compact asks for 720",
       "cam-a",
       {},
       RecordingPreset::compact,
       {},
       {{"cam-a", 720}},
       {},
       {"cam-a"},
       std::nullopt},
      {"master asks for 1080",
       "cam-b",
       {},
       RecordingPreset::master,
       {},
       {{"cam-b", 1080}},
       {},
       {"cam-b"},
       std::nullopt},
      {"no main: the first extra is main and opened once",
       std::nullopt,
       {"cam-b", "cam-c"},
       RecordingPreset::high,
       {},
       {{"cam-b", 1080}},
       {"cam-c"},
       {"cam-b", "cam-c"},
       std::nullopt},
      {"an unplugged extra is skipped without a word",
       "cam-a",
       {"cam-gone", "cam-c"},
       RecordingPreset::high,
       {},
       {{"cam-a", 1080}},
       {"cam-c"},
       {"cam-a", "cam-c"},
       std::nullopt},
      {"the main camera fails: the extras run",
       "cam-a",
       {"cam-b"},
       RecordingPreset::high,
       {"cam-a"},
       {{"cam-a", 1080}},
       {"cam-b"},
       {"cam-b"},
       "cam-a is busy."},
      {"failed extras are joined and replace the main's message",
       "cam-a",
       {"cam-b", "cam-c"},
       RecordingPreset::high,
       {"cam-a", "cam-b", "cam-c"},
       {{"cam-a", 1080}},
       {"cam-b", "cam-c"},
       {},
       "cam-b didn't start: busy cam-c didn't start: busy"},
      {"no camera at all", std::nullopt, {}, RecordingPreset::high, {}, {}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = std::make_shared<FakeHub>(cameras);
    fake->failing = c.failing;
    // The recorder outlives the case, so all three choices are written every time, empty ones
    // included.
    rec().setCameraID(c.main);
    rec().setExtraCameraIDs(c.extras);
    rec().setPreset(c.preset);
    makeCoach();
    start("window");
    // Holds for the failing cases and the one without cameras too: a run needs an owner, not a
    // working camera.
    EXPECT_TRUE(coach->isRunning());
    EXPECT_EQ(fake->asked, c.asked);
    // The extras are asked for once even when there are none. This must be an ASSERT, as the next
    // line reads the first element.
    ASSERT_EQ(fake->extrasAsked.size(), 1u);
    EXPECT_EQ(fake->extrasAsked[0], c.extrasAsked);
    EXPECT_EQ(coach->cameraIDs(), c.coached);
    EXPECT_EQ(coach->analyzers().size(), c.coached.size());
    for (const auto& id : c.coached) EXPECT_TRUE(analyzed(id)) << id;
    EXPECT_EQ(coach->startError(), c.error);
    // True both when no camera was chosen and when every chosen one failed.
    if (c.coached.empty()) {
      EXPECT_EQ(ids(coach->visibleChecks()), std::vector<std::string>{"no-cameras"});
    }
    stop("window");
    EXPECT_FALSE(fake->claimed);
    EXPECT_TRUE(fake->extras.empty());
  }
}

TEST_F(CoachTest, RunsWhileAnyOwnerHoldsIt) {
  struct Step {
    // Any other word would be run as a stop for one owner, so spell "start" exactly.
    std::string op;  // "start", "stop", "stop-all"
    std::string owner;
    bool running;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"window then agent, agent lets go",
       {{"start", "window", true}, {"start", "agent", true}, {"stop", "agent", true}, {"stop", "window", false}}},
      {"stopping an owner that never held it changes nothing",
       {{"start", "shoot", true}, {"stop", "window", true}, {"stop", "shoot", false}}},
      {"stop for all ends it whoever holds it",
       {{"start", "window", true}, {"start", "agent", true}, {"start", "shoot", true}, {"stop-all", "window", false}}},
      {"a stop with nobody running is harmless", {{"stop", "agent", false}, {"start", "agent", true}}},
  };
  rec().setCameraID("cam-a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = std::make_shared<FakeHub>(cameras);
    makeCoach();
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.op + " " + s.owner);
      if (s.op == "start")
        start(s.owner);
      else
        stop(s.owner, s.op == "stop-all");
      EXPECT_EQ(coach->isRunning(), s.running);
      // Claim and running can be compared directly because cam-a opens without failing in all
      // these cases.
      EXPECT_EQ(fake->claimed, s.running) << "the hub's claim follows the running coach";
    }
    // Each case goes from idle to running once; owners that join later share the open feed.
    EXPECT_EQ(fake->asked.size(), 1u) << "only the first start opens the camera";
  }
}

TEST_F(CoachTest, AStopWhileAStartWaitsInstallsNothingAndGivesTheFeedsBack) {
  rec().setCameraID("cam-a");
  rec().setExtraCameraIDs({"cam-b"});
  makeCoach();
  fake->gate = std::make_shared<QPromise<void>>();
  // The promise has to be started before it can be finished below.
  fake->gate->start();
  auto starting = coach->start(rec(), "window");
  // From here on the start is suspended inside the hub, which is the state this test needs before
  // it stops the coach.
  ASSERT_TRUE(testing::waitUntil([&] { return !fake->asked.empty(); }));
  // Taken while the start waits, so the rise seen below comes from the stop.
  const auto before = coach->generation();
  stop("window");
  EXPECT_FALSE(coach->isRunning());
  EXPECT_GT(coach->generation(), before);

  // The held request now succeeds and sets the claim after the stop has already run. The overtaken
  // start must hand it back itself, as no later stop would.
  fake->gate->finish();
  testing::finish(starting);
  EXPECT_TRUE(coach->analyzers().empty());
  EXPECT_TRUE(coach->cameraIDs().empty());
  EXPECT_FALSE(fake->claimed) << "the main feed obtained after the stop is released";
  EXPECT_TRUE(fake->extras.empty()) << "the recorder is idle: the extras stop";
}

TEST_F(CoachTest, AStopDuringATakeLeavesTheExtraCamerasToTheTake) {
  rec().setCameraID("cam-a");
  rec().setExtraCameraIDs({"cam-b"});
  makeCoach();
  start("window");
  // Set after the start and before the stop: the phase at the time of the stop decides whether the
  // extras are closed.
  rec().setPhase(RecorderModel::Phase::recording());
  stop("window", true);
  EXPECT_FALSE(fake->claimed) << "the take keeps the main feed through its own claim";
  // Stopping them here would take the pictures away from the running take, even though this was a
  // stop for all owners.
  EXPECT_EQ(fake->extrasStops, 0);
  EXPECT_EQ(fake->extras.size(), 1u);
  EXPECT_TRUE(coach->cameraIDs().empty());
  // Leaves the recorder idle before the fixture tears it down.
  rec().setPhase(RecorderModel::Phase::idle());
}

TEST_F(CoachTest, AStartOvertakenByAnotherStartLeavesTheClaimToTheNewRun) {
  struct Case {
    const char* name;
    std::optional<std::string> nextMain;  // the camera choice of the second start
    bool nextFails;
  };
  const Case cases[] = {
      {"the new run opens a main feed: it holds the claim", "cam-b", false},
      {"the new run has no main camera: the claim goes back", std::nullopt, false},
      {"the new run's main camera fails: the claim goes back", "cam-b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = std::make_shared<FakeHub>(cameras);
    rec().setCameraID("cam-a");
    rec().setExtraCameraIDs({});
    makeCoach();
    fake->gate = std::make_shared<QPromise<void>>();
    fake->gate->start();
    auto first = coach->start(rec(), "window");
    // The first request must be inside the hub before the stop, or there would be nothing to
    // overtake.
    ASSERT_TRUE(testing::waitUntil([&] { return fake->asked.size() == 1; }));
    stop("window");
    rec().setCameraID(c.nextMain);
    // Set while the first request is held. That one is for cam-a, so it still succeeds and raises
    // the claim even in the case where the new run fails.
    if (c.nextFails) fake->failing = {"cam-b"};
    auto second = coach->start(rec(), "shoot");
    // Lets go of both starts if the second is waiting too; a request made later passes straight
    // through the finished gate.
    fake->gate->finish();
    testing::finish(first);
    testing::finish(second);

    EXPECT_TRUE(coach->isRunning());
    // The claim should stay only when the new run has a main feed of its own. Otherwise the claim
    // raised late by the first start belongs to nobody and must be released.
    const bool holds = c.nextMain && !c.nextFails;
    EXPECT_EQ(fake->claimed, holds);
    EXPECT_EQ(coach->cameraIDs().size(), holds ? 1u : 0u);
    EXPECT_EQ(coach->analyzers().size(), holds ? 1u : 0u);
    stop("shoot");
    EXPECT_FALSE(fake->claimed) << "no claim outlives the coach";
  }
}

TEST_F(CoachTest, RestartStartsAgainForEveryOwnerAndOpensCamerasOnce) {
  rec().setCameraID("cam-a");
  makeCoach();
  // Without owners a restart has nobody to start for, so it must not open a camera.
  testing::finish(coach->restart(rec()));
  EXPECT_FALSE(coach->isRunning()) << "nobody held it";
  EXPECT_TRUE(fake->asked.empty());

  start("window");
  start("agent");
  testing::finish(coach->restart(rec()));
  EXPECT_TRUE(coach->isRunning());
  EXPECT_EQ(coach->owners(), (std::set<std::string>{"window", "agent"}));
  // One opening for the first start and one for the restart. The second owner adds none, neither
  // when joining nor when the restart brings both back.
  EXPECT_EQ(fake->asked.size(), 2u);
  EXPECT_EQ(fake->releases, 1);
  EXPECT_TRUE(fake->claimed);
}

TEST_F(CoachTest, TogglingACameraWritesTheRecordersChoiceAndRestarts) {
  struct Case {
    const char* name;
    std::optional<std::string> main;
    std::vector<std::string> extras;
    std::string toggled;
    std::optional<std::string> mainAfter;
    std::vector<std::string> extrasAfter;
    bool extrasWritten;
    std::vector<std::string> coachedAfter;
  };
  // Turning off the main camera passes over cam-gone, which isn't there, and promotes cam-b. The
  // absent camera keeps its place in the saved list, which becomes cam-gone, cam-c, while cam-b
  // and cam-c are coached.
  const Case cases[] = {
      {"off: an extra leaves the extras",
       "cam-a",
       {"cam-b", "cam-c"},
       "cam-b",
       "cam-a",
       {"cam-c"},
       true,
       {"cam-a", "cam-c"}},
      {"off: the main camera gives way to the first present extra",
       "cam-a",
       {"cam-gone", "cam-b", "cam-c"},
       "cam-a",
       "cam-b",
       {"cam-gone", "cam-c"},
       true,
       {"cam-b", "cam-c"}},
      {"off: the only camera leaves none", "cam-a", {}, "cam-a", std::nullopt, {}, true, {}},
      {"on: with a main camera it becomes an extra",
       "cam-a",
       {},
       "cam-c",
       "cam-a",
       {"cam-c"},
       true,
       {"cam-a", "cam-c"}},
      {"on: without a main camera it becomes the main", std::nullopt, {}, "cam-b", "cam-b", {}, false, {"cam-b"}},
      {"on: already among the extras but not running: nothing written",
       "cam-a",
       {"cam-c"},
       "cam-c",
       "cam-a",
       {"cam-c"},
       false,
       {"cam-a", "cam-c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = std::make_shared<FakeHub>(cameras);
    rec().setCameraID(c.main);
    rec().setExtraCameraIDs(c.extras);
    makeCoach();
    // Makes cam-c a chosen extra that isn't running, so that toggling it means turning it on. The
    // set is cleared after the start, so the restart can open it.
    if (std::string(c.name).starts_with("on: already")) fake->failing = {"cam-c"};
    start("window");
    fake->failing.clear();
    // Counted after the case has set up its own choice, because that may write the key as well.
    const int writes = defaults->writes(RecorderModel::kExtraCameraIDsKey);
    testing::finish(coach->toggleCamera(c.toggled, rec()));
    EXPECT_EQ(rec().cameraID(), c.mainAfter);
    EXPECT_EQ(rec().extraCameraIDs(), c.extrasAfter);
    EXPECT_EQ(defaults->text(RecorderModel::kCameraIDKey), c.mainAfter);
    // A key that was not written counts as an empty list.
    EXPECT_EQ(defaults->texts(RecorderModel::kExtraCameraIDsKey).value_or(std::vector<std::string>{}), c.extrasAfter);
    // Compares the number of writes, not the value: with a single camera the list is empty before
    // and after, yet a write is expected.
    EXPECT_EQ(defaults->writes(RecorderModel::kExtraCameraIDsKey) > writes, c.extrasWritten);
    EXPECT_EQ(coach->cameraIDs(), c.coachedAfter) << "the coach restarted on the new choice";
    EXPECT_TRUE(coach->isRunning());
    stop("window");
  }
}

TEST_F(CoachTest, AProblemShowsOnlyAfterItLastedASecondAndNoCamerasAtOnce) {
  rec().setCameraID(std::nullopt);
  makeCoach();
  start("window");
  EXPECT_EQ(ids(coach->visibleChecks()), std::vector<std::string>{"no-cameras"}) << "before any reading";
  stop("window");

  rec().setCameraID("cam-a");
  start("window");
  // No face in the picture: "face-cam-a" from the first reading on.
  struct Step {
    std::chrono::milliseconds after;
    bool face;
    bool visible;
  };
  // The face is missing from 0 ms, so the check is still hidden at 999 and shown at exactly 1000.
  // The face at 1500 ends that count; the next begins at 1700 and has reached only 600 ms at 2300,
  // when the face returns.
  const Step steps[] = {
      {0ms, false, false},    {500ms, false, false}, {999ms, false, false},
      {1000ms, false, true},  {1500ms, true, false},  // the face came back: the check is gone
      {1700ms, false, false}, {2300ms, true, false},  // only 0.6 s: never shown
      {3600ms, true, false},
  };
  const auto t0 = clock;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.after.count()) + " ms");
    // The steps are offsets from the same start, not from one another. The clock moves first, so
    // the reading's stamp and the coach's time agree.
    clock = t0 + s.after;
    coach->receive(reading("cam-a", s.face), std::nullopt);
    const auto shown = ids(coach->visibleChecks());
    EXPECT_EQ(std::ranges::find(shown, "face-cam-a") != shown.end(), s.visible);
  }
  // Readings after a stop are dropped.
  stop("window");
  // Brings a picture too, so both the reading and the thumbnail are shown to be dropped.
  coach->receive(reading("cam-a"), QImage(8, 8, QImage::Format_RGB32));
  EXPECT_TRUE(coach->readings().empty());
  EXPECT_TRUE(coach->thumbnails().empty());
}

TEST_F(CoachTest, AReadingKeepsTheThumbnailItCameWithOrTheOneBefore) {
  rec().setCameraID("cam-a");
  makeCoach();
  start("window");
  QImage first(16, 9, QImage::Format_RGB32);
  first.fill(Qt::red);
  coach->receive(reading("cam-a"), first);
  // The second reading has a face but no picture: it replaces the first reading, while the red
  // thumbnail stays.
  coach->receive(reading("cam-a", true), std::nullopt);
  ASSERT_EQ(coach->thumbnails().count("cam-a"), 1u);
  EXPECT_EQ(coach->thumbnails().at("cam-a"), first);
  EXPECT_TRUE(coach->readings().at("cam-a").face.has_value());
}

TEST_F(CoachTest, TheAgentGetsEveryCheckAndLetsGoOfItsHold) {
  rec().setCameraID("cam-a");
  makeCoach();
  start("window");
  coach->receive(reading("cam-a"), std::nullopt);
  EXPECT_TRUE(coach->visibleChecks().empty()) << "the window waits a second";
  // The clock stands still, so the missing face has lasted no time at all and stays hidden in the
  // window. The agent's result lists it nevertheless.
  const auto result = testing::finish(coach->agentCheck(rec(), 0.05));
  ASSERT_EQ(result.readings.size(), 1u);
  EXPECT_EQ(result.readings[0].deviceID, "cam-a");
  const auto got = ids(result.checks);
  EXPECT_NE(std::ranges::find(got, "face-cam-a"), got.end());
  EXPECT_TRUE(coach->isRunning()) << "the window still holds it";
  EXPECT_EQ(coach->owners(), std::set<std::string>{"window"});

  stop("window");
  // With the window gone, the agent has to start the coach itself and end it again. The earlier
  // reading must not turn up here, since it belonged to the stopped run.
  const auto alone = testing::finish(coach->agentCheck(rec(), 0.05));
  EXPECT_FALSE(coach->isRunning()) << "the agent alone held it";
  EXPECT_FALSE(fake->claimed);
  EXPECT_TRUE(alone.readings.empty()) << "no reading arrives from a feed that never starts";
}

TEST_F(CoachTest, TheRecipeIsReadAndWrittenOnEveryAssignment) {
  makeCoach();
  // The value used while the defaults hold none.
  EXPECT_EQ(coach->recipeID(), "monitor-tripod");
  int changes = 0;
  QObject::connect(coach.get(), &CoachModel::recipeIDChanged, [&] { ++changes; });
  coach->setRecipeID("hands");
  // Assigning the same recipe again is written to the defaults but not announced: two writes, one
  // signal.
  coach->setRecipeID("hands");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(defaults->writes(CoachModel::kRecipeKey), 2);
  // A second coach over the same defaults shows that the choice is read back from there and not
  // kept in the old object.
  makeCoach();
  EXPECT_EQ(coach->recipeID(), "hands");
}

}  // namespace
}  // namespace brevanto
