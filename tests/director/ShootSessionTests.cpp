// Guided filming on stand-in devices: start, takes, keep, retake, skip and end, the
// set-up saved and put back, the cameras listed, the lines file and the slate.
#include "director/ShootSession.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "director/DirectorModel.h"
#include "foundation/Files.h"
#include "support/FakeShootPorts.h"

namespace brevanto {
namespace {

using Stage = ShootSession::Stage;
const std::string kPhone = "8f0e4c2a-1111-4222-8333-944455556666";

ShootShot cameraShot(std::string id, std::string lines) {
  ShootShot s;
  s.id = std::move(id);
  s.title = s.id;
  s.source = "camera";
  s.lines = std::move(lines);
  s.spec = ShotSpec{.source = "camera", .size = ShotSize::mcu, .camera = "A"};
  return s;
}

Shoot threeShots(std::string id = "launch") {
  Shoot s;
  s.id = std::move(id);
  s.title = "Launch";
  s.answers.devices = {"mac"};
  s.shots = {cameraShot("s01", "Hello, I'm Ada."), cameraShot("s02", "It saves an hour."), cameraShot("s03", " \n ")};
  return s;
}

class ShootSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ports.cameras = {{"cam1", "Integrated Camera"}};
    ports.camera = "before";
    ports.extras = {"extra-before"};
    ports.selected = {"old-phone"};
    ports.prompterScript = folder() / "before.md";
    writeFileAtomically(*ports.prompterScript, "# Before\n");
  }
  std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()); }
  void save(const Shoot& shoot) {
    shoot.save(director.folder());
    director.reload();
  }
  Shoot stored(const std::string& id = "launch") const { return *Shoot::load(director.folder() / (id + ".json")); }
  // A take's folder with an event log of these lines.
  std::filesystem::path take(const std::string& name, const std::string& events = {}) {
    const auto bundle = folder() / (name + ".brevn");
    std::filesystem::create_directories(bundle);
    if (!events.empty()) writeFileAtomically(bundle / "events.jsonl", events);
    return bundle;
  }
  // Records one take of the current shot and saves it.
  std::filesystem::path record(const std::string& name) {
    ports.idle = false;
    ports.recording = true;
    session.recordingStarted();
    ports.idle = true;
    ports.recording = false;
    const auto bundle = take(name, "{\"t\":0.5,\"kind\":\"slate\",\"note\":\"x\"}\n");
    session.addTake(bundle);
    return bundle;
  }

  QTemporaryDir dir;
  DirectorModel director{std::filesystem::path(dir.path().toStdString()) / "Shoots", {}};
  ShootSession session{&director};
  testing::FakeShootPorts ports;
};

TEST_F(ShootSessionTest, StartPutsTheFirstShotOnTheDevicesAndItsLinesOnThePrompter) {
  save(threeShots());
  QSignalSpy stages(&session, &ShootSession::stageChanged);
  session.start(threeShots(), Shoot::QueueOrder::story, std::nullopt, ports);
  EXPECT_EQ(session.shootID(), "launch");
  EXPECT_EQ(session.shotID(), "s01");
  EXPECT_EQ(session.stage(), Stage::ready());
  EXPECT_EQ(stages.count(), 0) << "ready was ready already: nobody is told";
  EXPECT_EQ(session.takeLabel(), "s01 \u00B7 take 1");
  EXPECT_EQ(session.position(), (std::pair<std::int64_t, std::int64_t>{1, 3}));
  EXPECT_EQ(session.saved(),
            (ShootSession::SavedSetup{"before", {"extra-before"}, {"old-phone"}, folder() / "before.md"}));
  EXPECT_EQ(ports.camera, "cam1");
  EXPECT_TRUE(ports.extras.empty());
  EXPECT_TRUE(ports.selected.empty()) << "an assignment without phones drops every phone";
  const auto lines = director.folder() / "launch" / "s01.md";
  EXPECT_EQ(ports.prompterScript, lines);
  EXPECT_NE(readFile(lines).find("Hello, I'm Ada."), std::string::npos);
  EXPECT_EQ(readFile(lines).find("It saves an hour."), std::string::npos) << "only this shot's lines";
  EXPECT_EQ(ports.pills, 1);
  EXPECT_EQ(ports.calls.back(), "hold shoot");
  EXPECT_EQ(session.message(), std::nullopt);

  // A shot with only spaces for lines leaves nothing on the prompter, not the last shot's.
  session.goToShot("s03");
  EXPECT_EQ(ports.prompterScript, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(director.folder() / "launch" / "s03.md"));
  // A first shot that is not in the queue falls back to the next without a take.
  session.start(threeShots(), Shoot::QueueOrder::story, std::string("nope"), ports);
  EXPECT_EQ(session.shotID(), "s01");
}

// The prompter still holds the lines of a plan deleted since; filming shots without
// lines shows none of them, and the end puts the set-up's script back.
TEST_F(ShootSessionTest, ShotsWithoutLinesShowNoOtherPlansLines) {
  Shoot gone = threeShots("gone");
  save(gone);
  session.start(gone, Shoot::QueueOrder::story, std::nullopt, ports);
  const auto goneLines = director.folder() / "gone" / "s01.md";
  ASSERT_EQ(ports.prompterScript, goneLines);
  session.end();
  Shoot::remove("gone", director.folder());
  director.reload();
  ports.prompterScript = goneLines;  // as a shoot begun without a script leaves it

  Shoot quiet;
  quiet.id = "quiet";
  quiet.title = "Quiet";
  quiet.answers.devices = {"mac"};
  quiet.shots = {cameraShot("b01", ""), cameraShot("b02", "  ")};
  save(quiet);
  session.start(quiet, Shoot::QueueOrder::story, std::nullopt, ports);
  EXPECT_EQ(session.shotID(), "b01");
  EXPECT_EQ(ports.prompterScript, std::nullopt);
  session.goToShot("b02");
  EXPECT_EQ(ports.prompterScript, std::nullopt);
  session.end();
  EXPECT_EQ(ports.prompterScript, goneLines) << "the set-up from before the shoot";
}

TEST_F(ShootSessionTest, TakesKeepRetakeSkipAndDone) {
  Shoot shoot = threeShots();
  shoot.shots[0].takes = {{.project = "/old/1", .good = false, .number = 1},
                          {.project = "/old/4", .good = false, .number = 4}};
  save(shoot);
  ports.running = true;
  ports.faces["cam1"] = 0.6;
  session.start(shoot, Shoot::QueueOrder::story, std::nullopt, ports);
  EXPECT_EQ(session.takeLabel(), "s01 \u00B7 take 5");
  ASSERT_TRUE(session.framingNote());

  const auto first = record("one");
  EXPECT_EQ(ports.slates, (std::vector<std::string>{"s01 \u00B7 take 5"}));
  EXPECT_EQ(session.stage(), Stage::review(5, first.string()));
  EXPECT_EQ(ports.calls.back(), "release shoot");
  const ShootShot filed = stored().shots[0];
  ASSERT_EQ(filed.takes.size(), 3u);
  EXPECT_EQ(filed.takes[2].number, 5);
  EXPECT_EQ(filed.takes[2].camera, "cam1");
  EXPECT_EQ(filed.takes[2].slateMs, 500);
  EXPECT_EQ(filed.takes[2].roles, (std::map<std::string, std::string>{{"A", "Integrated Camera"}}));
  EXPECT_EQ(filed.takes[2].framing, framingCheck(ShotSize::mcu, 0.6));
  EXPECT_EQ(filed.status, ShootShot::Status::recorded);

  // Retake: marked not good, back to the same shot with the next number.
  session.keepTake(false);
  session.goToShot("s01");
  EXPECT_EQ(stored().shots[0].takes[2].good, false);
  EXPECT_EQ(session.takeLabel(), "s01 \u00B7 take 6");
  // A recording saved while ready is no take.
  session.addTake(take("stray"));
  EXPECT_EQ(stored().shots[0].takes.size(), 3u);

  // Keep, then Next.
  record("two");
  session.keepTake(true);
  session.moveToNextShot();
  EXPECT_EQ(stored().shots[0].status, ShootShot::Status::picked);
  EXPECT_EQ(session.shotID(), "s02");

  // Choosing a shot while a take records leaves the recorder alone, and that take
  // is not added when it is saved.
  ports.idle = false;
  ports.camera = "kept";
  session.recordingStarted();
  session.goToShot("s03");
  EXPECT_EQ(ports.camera, "kept");
  EXPECT_EQ(session.stage(), Stage::ready());
  session.addTake(take("dropped"));
  EXPECT_TRUE(stored().shots[2].takes.empty());
  ports.idle = true;

  session.goToShot("s02");
  session.skipShot();
  EXPECT_EQ(stored().shots[1].status, ShootShot::Status::skipped);
  EXPECT_EQ(stored().shots[1].note, "Skipped while shooting.");
  EXPECT_EQ(session.shotID(), "s03");
  record("three");
  session.moveToNextShot();
  EXPECT_EQ(session.stage(), Stage::done());
  EXPECT_EQ(session.shotID(), std::nullopt);
  EXPECT_EQ(session.shootID(), "launch");
  EXPECT_EQ(session.message(), ShootSession::kEveryShotHasATake);
  EXPECT_EQ(session.takeLabel(), std::nullopt);

  // Every shot has a take: a new start begins at the top, ready.
  session.start(stored(), Shoot::QueueOrder::story, std::nullopt, ports);
  EXPECT_EQ(session.shotID(), "s01");
  EXPECT_EQ(session.stage(), Stage::ready());

  session.end();
  EXPECT_EQ(session.shootID(), std::nullopt);
  EXPECT_EQ(stored().shots[0].takes.size(), 4u) << "the takes stay";
}

TEST_F(ShootSessionTest, AFolderThatRefusesTheWriteKeepsTheFileAndSaysWhy) {
  save(threeShots());
  session.start(threeShots(), Shoot::QueueOrder::story, std::nullopt, ports);
  const std::string before = readFile(director.folder() / "launch.json");
  // The shoot's file can't be replaced (a folder stands in its way); the model
  // still lists the shoot as last read.
  const auto file = director.folder() / "launch.json";
  std::filesystem::rename(file, folder() / "aside.json");
  std::filesystem::create_directories(file / "inside");
  ::chmod(director.folder().c_str(), 0555);

  record("lost");
  ASSERT_TRUE(session.message());
  EXPECT_EQ(session.message()->rfind(ShootSession::kTakeNotAdded, 0), 0u) << *session.message();
  EXPECT_EQ(session.stage(), Stage::ready());

  session.skipShot();
  ASSERT_TRUE(session.message());
  EXPECT_EQ(session.message()->rfind(ShootSession::kSkipNotSaved, 0), 0u) << *session.message();
  EXPECT_EQ(session.shotID(), "s02") << "moves on all the same";
  ::chmod(director.folder().c_str(), 0755);
  EXPECT_EQ(readFile(folder() / "aside.json"), before);
}

TEST_F(ShootSessionTest, EndPutsTheSetUpBackOnceTheRecorderIsIdle) {
  EXPECT_NO_FATAL_FAILURE(session.end());
  EXPECT_EQ(ports.calls, std::vector<std::string>{}) << "an end before any start changes nothing";

  save(threeShots());
  save(threeShots("other"));
  session.start(threeShots(), Shoot::QueueOrder::story, std::nullopt, ports);
  // Starting the same shoot again keeps the set-up of the first start.
  session.start(threeShots(), Shoot::QueueOrder::shooting, std::nullopt, ports);
  EXPECT_EQ(session.saved()->cameraID, "before");
  EXPECT_EQ(session.order(), Shoot::QueueOrder::shooting);
  // Another shoot: the first one's set-up goes back before this one saves its own.
  session.start(threeShots("other"), Shoot::QueueOrder::story, std::nullopt, ports);
  EXPECT_EQ(session.saved()->cameraID, "before");
  EXPECT_EQ(session.saved()->companions, (std::set<std::string>{"old-phone"}));

  // Ended while a take is still being saved: nothing moves until the recorder is idle.
  ports.idle = false;
  session.end();
  EXPECT_EQ(session.shootID(), std::nullopt);
  EXPECT_EQ(ports.camera, "cam1");
  session.recorderPhaseChanged();
  EXPECT_EQ(ports.camera, "cam1") << "still not idle";
  ports.idle = true;
  session.recorderPhaseChanged();
  EXPECT_EQ(ports.camera, "before");
  EXPECT_EQ(ports.extras, (std::vector<std::string>{"extra-before"}));
  EXPECT_EQ(ports.selected, (std::set<std::string>{"old-phone"}));
  EXPECT_EQ(ports.prompterScript, folder() / "before.md");

  // A shoot begun without a script or main camera leaves the last lines and sets none.
  ports.prompterScript.reset();
  ports.camera.reset();
  session.start(threeShots(), Shoot::QueueOrder::story, std::nullopt, ports);
  session.end();
  EXPECT_EQ(ports.camera, std::nullopt);
  EXPECT_EQ(ports.prompterScript, director.folder() / "launch" / "s01.md");
}

TEST_F(ShootSessionTest, CamerasPhonesAndTheLinesThatCannotLoad) {
  ports.cameras = {
      {"d1", "Desk View Camera"}, {"d2", "Ada's iPhone desk view"}, {"d3", "IPHONE 15"}, {"d4", "Integrated Camera"}};
  ports.phoneList = {{"p-a", "alpha"}, {kPhone, "Bravo"}};
  save(threeShots());
  session.start(threeShots(), Shoot::QueueOrder::story, std::nullopt, ports);
  const std::vector<ShootCamera> expected{{"d3", "IPHONE 15", ShootCamera::Kind::continuity},
                                          {"d4", "Integrated Camera", ShootCamera::Kind::mac},
                                          {kPhone, "Bravo", ShootCamera::Kind::companion},
                                          {"p-a", "alpha", ShootCamera::Kind::companion}};
  EXPECT_EQ(session.availableCameras(), expected);

  // A phone on the plan's angle A is selected; an id that is no UUID never is.
  Shoot phones = threeShots();
  phones.answers.devices = {"iphone-angle"};
  ports.cameras.clear();
  ports.phoneList = {{kPhone, "Bravo"}};
  save(phones);
  session.goToShot("s02");
  EXPECT_EQ(session.assignment().companionIDs, (std::vector<std::string>{kPhone}));
  EXPECT_EQ(ports.selected, (std::set<std::string>{kPhone}));
  ports.phoneList = {{"not-a-uuid", "Odd"}};
  session.goToShot("s02");
  EXPECT_TRUE(ports.selected.empty());

  ports.loadFails = true;
  session.goToShot("s01");
  EXPECT_EQ(session.message(), std::string(ShootSession::kLinesNotLoaded) + "The file is gone.");

  // Ids that would name a file outside the shoot's folder are refused.
  ports.loadFails = false;
  Shoot escaping = threeShots();
  escaping.shots[0].id = "../../evil";
  EXPECT_THROW(session.writeLinesFile(escaping.shots[0], escaping), Error);
  EXPECT_FALSE(std::filesystem::exists(director.folder() / ".." / "evil.md"));
  EXPECT_FALSE(isPlainFileName(".."));
  EXPECT_FALSE(isPlainFileName("a/b"));
  EXPECT_FALSE(isPlainFileName("a\nb"));
  EXPECT_TRUE(isPlainFileName("s01"));
}

TEST_F(ShootSessionTest, TheSlateIsTheFirstSlateEventOfARegularLog) {
  const struct {
    const char* name;
    std::string events;
    std::optional<double> ms;
  } cases[] = {
      {"a marker that mentions a slate is passed over",
       "{\"t\":0.2,\"kind\":\"marker\",\"note\":\"slate here\"}\nnot json slate\n"
       "{\"t\":1.2345,\"kind\":\"slate\",\"note\":\"s01 \u00B7 take 1\"}\n{\"t\":9,\"kind\":\"slate\"}\n",
       1234.5},
      {"no slate", "{\"t\":0.2,\"kind\":\"marker\"}\n", std::nullopt},
      {"no log", "", std::nullopt},
      {"a last line without a line break", "{\"t\":2,\"kind\":\"slate\"}", 2000},
  };
  for (const auto& c : cases) EXPECT_EQ(ShootSession::slateMs(take(c.name, c.events)), c.ms) << c.name;
  // A FIFO in its place is refused without waiting on it.
  const auto fifo = take("fifo");
  ASSERT_EQ(::mkfifo((fifo / "events.jsonl").c_str(), 0600), 0);
  EXPECT_EQ(ShootSession::slateMs(fifo), std::nullopt);
}

}  // namespace
}  // namespace brevanto
