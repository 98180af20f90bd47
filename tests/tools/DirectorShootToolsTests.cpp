// Filming a Director shoot through the tools: next_shot and shot_done with `shoot`
// on the guided-filming session (stand-in devices), shoot_status with its live and
// progress-only records, end_shooting, and shoot_report before assembly.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "director/DirectorModel.h"
#include "director/ShootReport.h"
#include "director/ShootSession.h"
#include "support/FakeShootPorts.h"
#include "tools/DirectorTools.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Builds one planned shot with no takes. The order of the moves matters: id goes into s.id before
// the title reads it back ("Shot s01"), and source is copied into s.source before the spec takes
// it by move.
ShootShot filmShot(std::string id, std::string source, std::string place, double seconds) {
  ShootShot s;
  s.id = std::move(id);
  s.title = "Shot " + s.id;
  s.source = source;
  s.seconds = seconds;
  s.lines = "Hello there, this is the line.";
  s.spec = ShotSpec{.source = std::move(source),
                    .size = ShotSize::mcu,
                    .eyeline = "lens",
                    .camera = "A",
                    .locationRole = std::move(place)};
  return s;
}

// The shoot these tools are tried on: three shots to film and one drone shot, which is why
// positions below count to three and not four. The result is only in memory until a caller saves
// it.
Shoot launch() {
  Shoot s;
  s.id = "launch";
  s.title = "Launch";
  s.seconds = 30;
  s.answers.devices = {"mac"};
  s.answers.url = "https://example.com";
  s.shots = {filmShot("s01", "camera", "couch", 5), filmShot("s02", "camera", "couch", 4),
             filmShot("s03", "screen", "desk", 6), filmShot("s04", "drone", "roof", 3)};
  s.shots[2].app = "Acme";
  return s;
}

class DirectorShootTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    folder = dir / "Shoots";
    // The callback answers nullopt whatever it is asked, so the model gets nothing from it.
    model = std::make_unique<DirectorModel>(folder, [](const auto&) { return std::nullopt; });
    session = std::make_unique<ShootSession>(model.get());
    ports.cameras = {{"cam1", "Integrated Camera"}};
    host.shootPlans = model.get();
    host.filming = session.get();
    host.filmingDevices = &ports;
    // The model was built before this file existed, so the reload after the save is what makes it
    // read the shoot.
    launch().save(folder);
    model->reload();
  }
  // Calls a tool as the person at the machine and expects success. A failure is recorded but does
  // not stop the test. A result without structured data comes back as its text in a JSON string.
  Json answer(const std::string& tool, Json arguments) {
    const ToolResult result = call(tool, std::move(arguments), ToolCallContext::person());
    EXPECT_TRUE(result.ok) << tool << ": " << result.text;
    return result.structured.value_or(Json(result.text));
  }
  std::string refusal(const std::string& tool, Json arguments) {
    const ToolResult result = call(tool, std::move(arguments), ToolCallContext::person());
    EXPECT_FALSE(result.ok) << tool;
    return result.text;
  }
  // Reads the shoot from disk again, so the checks see what a tool saved and not what the model
  // holds in memory. It needs launch.json to exist and load, since the result is dereferenced
  // unchecked.
  Shoot stored() const { return *Shoot::load(folder / "launch.json"); }

  fs::path folder;
  std::unique_ptr<DirectorModel> model;
  std::unique_ptr<ShootSession> session;
  FakeShootPorts ports;
};

// One long filming session in which each block starts from the state the one before left, both in
// the session and in the saved file, so blocks cannot be reordered.
TEST_F(DirectorShootTools, NextShotSetsTheShotUpAndShotDoneFilesJudgesAndMovesOn) {
  Json next = answer("next_shot", Json{{"shoot", "launch"}, {"order", "story"}});
  EXPECT_EQ(next["shot"]["id"], "s01");
  EXPECT_EQ(next["capture"], "camera");
  EXPECT_EQ(next["slate"], "s01 \u00B7 take 1");
  EXPECT_EQ(next["take"], 1);
  EXPECT_EQ(next["position"], "Shot 1 of 3");
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(next["cameras"], (Json{{"A", "Integrated Camera"}}));
  EXPECT_FALSE(next.contains("camera_notes"));
  EXPECT_TRUE(next["framing"].is_null());
  EXPECT_EQ(next["steps"][0],
            "The person sits or stands at the couch for medium close-up, looking into the lens. The prompter shows "
            "only this shot's lines.");
  EXPECT_EQ(next["steps"].back(),
            "shot_done with shoot launch and shot s01: good true keeps the take, false asks for a retake, nothing "
            "moves on. Then next_shot.");
  EXPECT_EQ(session->shootID(), "launch");
  EXPECT_EQ(session->shotID(), "s01");
  // Setting the shot up also chose the camera: the ports hold the id cam1, while the answer shows
  // its name.
  EXPECT_EQ(ports.camera, "cam1");

  // A take recorded with the recorder tools, then judged.
  const fs::path take = demo("Take 1.brevn");
  Json done =
      answer("shot_done", Json{{"shoot", "launch"}, {"shot", "s01"}, {"recording", take.string()}, {"good", false}});
  EXPECT_EQ(done["take"], 1);
  EXPECT_EQ(done["kept"], false);
  EXPECT_EQ(session->shotID(), "s01") << "a retake stays on the shot";
  EXPECT_EQ(stored().shots[0].takes.size(), 1u);
  // The same recording again adds nothing; it judges the take it is.
  done = answer("shot_done", Json{{"shoot", "launch"}, {"shot", "s01"}, {"recording", take.string()}, {"good", true}});
  EXPECT_EQ(done["take"], 1);
  EXPECT_EQ(done["kept"], true);
  EXPECT_EQ(stored().shots[0].takes.size(), 1u);
  EXPECT_EQ(stored().shots[0].status, ShootShot::Status::picked);
  EXPECT_EQ(session->shotID(), "s02") << "kept: on to the next shot";
  EXPECT_EQ(done["progress"]["kept"], 1);

  // Without a recording, the shot's last numbered take is judged; none: refused.
  EXPECT_EQ(
      refusal("shot_done", Json{{"shoot", "launch"}, {"shot", "s02"}}),
      "s02 has no take yet. Record it (recorder(action: start) / recorder(action: stop)) and pass `recording`, or "
      "skip: true.");
  // shot_done answers an unknown id with the same request it would make for an id to be passed,
  // while next_shot below names the id it could not find.
  EXPECT_EQ(refusal("shot_done", Json{{"shoot", "launch"}, {"shot", "zz"}}),
            "Pass `shot` (an id from director(action: list)).");
  EXPECT_EQ(refusal("next_shot", Json{{"shoot", "launch"}, {"shot", "zz"}}),
            "No shot zz in this shoot; see director(action: list).");
  EXPECT_EQ(refusal("next_shot", Json{{"shoot", "launch"}, {"shot", "s04"}}),
            "s04 is a drone shot: nothing to film. director(action: assemble) places it.");

  // A skip with a note; the shot the session stands on moves on.
  Json skipped = answer("shot_done", Json{{"shoot", "launch"}, {"shot", "s02"}, {"skip", true}, {"note", "No time"}});
  // Skipping needs no take: s02 was refused above for having none, yet goes through here, and the
  // session moves to s03.
  EXPECT_EQ(skipped["skipped"], "s02");
  EXPECT_EQ(skipped["next"], "s03");
  EXPECT_EQ(stored().shots[1].note, "No time");
  EXPECT_EQ(session->shotID(), "s03");

  // Not preparing leaves the session where it is; a screen shot's steps name the app.
  next = answer("next_shot", Json{{"shoot", "launch"}, {"shot", "s03"}, {"prepare", false}});
  EXPECT_EQ(next["steps"][0],
            "The walkthrough: the app on screen (Acme), the person in the corner card. One action per sentence.");
  // While a take records, nothing is prepared.
  ports.idle = false;
  // The call still succeeds while the devices are busy, but the session stays on s03 and the
  // answer has no cameras.
  next = answer("next_shot", Json{{"shoot", "launch"}, {"shot", "s01"}});
  EXPECT_EQ(session->shotID(), "s03");
  EXPECT_FALSE(next.contains("cameras"));
  EXPECT_EQ(refusal("end_shooting", Json::object()), "A take is being recorded; stop it first.");
  ports.idle = true;
  EXPECT_EQ(answer("end_shooting", Json::object())["message"], "Shooting ended.");
  // Ending again when nothing is being filmed is an answer, not a refusal.
  EXPECT_EQ(answer("end_shooting", Json::object())["message"], "No shoot is being filmed.");

  // Every shot filmed or skipped: done.
  Shoot all = stored();
  // With s01 kept, s02 skipped and s04 a drone shot, s03 is the last one open. Its take is saved
  // straight to the file with no verdict passed and no model reload, and next_shot must still find
  // the shoot done.
  all.addTake({.project = "/t/s03"}, "s03");
  all.save(folder);
  next = answer("next_shot", Json{{"shoot", "launch"}});
  EXPECT_EQ(next["done"], true);
  EXPECT_EQ(next["next"], "Every shot has a take. shoot_report to check, then assemble_shoot.");
}

TEST_F(DirectorShootTools, StatusLiveAndProgressOnly) {
  Shoot other = launch();
  other.id = "other";
  other.title = "Other";
  other.save(folder);
  model->reload();
  session->start(launch(), Shoot::QueueOrder::shooting, std::string("s02"), ports);

  // Two shoots are stored and none is named, so the answer is about the one the session is
  // filming.
  const Json live = answer("shoot_status", Json::object());
  EXPECT_EQ(live["shoot"], "launch");
  EXPECT_EQ(live["shooting"], true);
  EXPECT_EQ(live["order"], "shooting");
  EXPECT_EQ(live["stage"], (Json{{"stage", "ready"}}));
  EXPECT_EQ(live["slate"], "s02 \u00B7 take 1");
  EXPECT_TRUE(live["framing"].is_null());
  // The key has to be there: live is const, and operator[] on a const Json may not be used with a
  // missing key.
  EXPECT_TRUE(live["message"].is_null()) << "null, not missing";
  EXPECT_EQ(live["shot"]["id"], "s02");
  EXPECT_EQ(live["position"], "Shot 2 of 3");
  EXPECT_EQ(live["to_record"], 3);
  EXPECT_EQ(answer("shoot_status", Json{{"shoot", "launch"}}), live) << "the same shoot named";

  const Json progress = answer("shoot_status", Json{{"shoot", "other"}});
  EXPECT_EQ(progress["shooting"], false);
  for (const char* key : {"order", "stage", "slate", "framing", "cameras", "message", "shot", "position"})
    EXPECT_FALSE(progress.contains(key)) << key;

  // A take under review offers its three choices; the takes list names it.
  ports.idle = false;
  // The steps of a real take in order: the devices are busy and recording, the session hears that
  // it started, then the finished project is handed over and the stage becomes review.
  ports.recording = true;
  session->recordingStarted();
  const fs::path take = demo("Take 2.brevn");
  session->addTake(take);
  const Json review = answer("shoot_status", Json::object());
  // The number comes from the shot's own takes, not from the file name: "Take 2.brevn" is the
  // first take of s02, so it is take 1.
  EXPECT_EQ(
      review["stage"],
      (Json{{"stage", "review"}, {"take", 1}, {"project", take.string()}, {"choices", {"keep", "retake", "next"}}}));
  EXPECT_EQ(review["takes"],
            (Json::array(
                {{{"shot", "s02"},
                  {"takes",
                   Json::array({{{"number", 1}, {"project", take.string()}, {"good", nullptr}, {"from", "mac"}}})}}})));
  // Without `recording`, shot_done judges the take under review.
  ports.idle = true;
  const Json kept = answer("shot_done", Json{{"shoot", "launch"}, {"shot", "s02"}, {"good", true}});
  EXPECT_EQ(kept["take"], 1);
  const Json after = answer("shoot_status", Json::object());
  // The couch has two shots, s01 and s02. Only s02 has a kept take, so one of two is done and the
  // place cannot be left yet.
  EXPECT_EQ(after["places"][0], (Json{{"location", "couch"}, {"kept", 1}, {"shots", 2}, {"can_leave", false}}));
}

TEST_F(DirectorShootTools, TheReportBeforeAssembly) {
  Shoot s = launch();
  s.shots[0].takes = {{.project = "/gone", .number = 1, .phoneItem = "p1"},
                      {.project = demo("Kept.brevn").string(), .number = 2}};
  // picked is an index into takes, while the report gives the take's number: index 1 is the second
  // take, reported below as picked 2.
  s.shots[0].picked = 1;
  s.shots[0].status = ShootShot::Status::picked;
  s.shots[1].takes = {{.project = "/bad", .good = false, .number = 1}};
  s.shots[2].status = ShootShot::Status::skipped;
  s.shots[3].spec->fill = "stock";
  s.save(folder);
  const Json report = answer("shoot_report", Json{{"shoot", "launch"}});
  EXPECT_EQ(report["recorded"], (Json{"s01"}));
  // s02 does have a take, but it is marked not good, so the shot still counts as missing. A
  // skipped shot is listed too, with its reason after the id.
  EXPECT_EQ(report["missing"], (Json{"s02", "s03 (skipped)"}));
  EXPECT_EQ(report["notNeeded"], (Json{"s04"}));
  EXPECT_EQ(report["rows"][0]["picked"], 2);
  EXPECT_EQ(report["rows"][0]["phoneTakes"], 1);
  EXPECT_FALSE(report["rows"][1].contains("picked"));
  EXPECT_EQ(report["ready"], false);
  EXPECT_TRUE(report["assembled"].is_null());
  EXPECT_EQ(report["shoot"], "launch");

  // The estimate: how long the kept take's lines last where it reads, else the planned seconds.
  const auto lengths = ShootAssembly::spokenLengths(s);
  // The estimate below reads this entry with at(), which throws if the kept take's project gave no
  // length.
  ASSERT_TRUE(lengths.contains("s01"));
  // Spoken lengths are in milliseconds, hence the division. The planned 4, 6 and 3 seconds of s02,
  // s03 and s04 count even though those shots are missing, skipped or not needed. The sum is
  // rounded to one decimal.
  EXPECT_DOUBLE_EQ(report["estimatedSeconds"].get<double>(),
                   std::round((lengths.at("s01") / 1000 + 4 + 6 + 3) * 10) / 10);
}

TEST(ShootAssemblyReport, RowsListsEstimateAndTheLockupLogo) {
  Shoot s;
  s.seconds = 20;
  ShootShot screen;
  screen.id = "a";
  screen.source = "screen";
  screen.seconds = 3;
  screen.status = ShootShot::Status::picked;
  screen.takes = {{.project = "/1", .number = 1, .phoneItem = "x"}, {.project = "/2", .number = 2}};
  screen.picked = 1;
  ShootShot graphic;
  graphic.id = "g";
  graphic.source = "graphic";
  graphic.seconds = 2.25;
  ShootShot recorded;
  recorded.id = "r";
  recorded.source = "camera";
  recorded.seconds = 1.5;
  // A single take with no number, verdict or pick is enough for "r" to be listed as recorded.
  recorded.takes = {{.project = "/r"}};
  s.shots = {screen, graphic, recorded};
  Shoot::Beat first{.role = "close",
                    .graphic = GraphicCue{.templateName = "backed-lockup", .vars = {{"logo", "/l.png"}}}};
  Shoot::Beat later{.role = "end", .graphic = GraphicCue{.templateName = "backed-lockup"}};
  // The lockup with a logo comes first and the one without second, so a check that looked at both
  // would report a problem.
  s.beats = {first, later};
  const auto report = ShootAssembly::statusReport(s, {{"a", 8500}});
  // Two takes, one of them from the phone, and number 2 picked. The row keeps the planned 3
  // seconds; the spoken 8500 ms counts only towards the estimate.
  EXPECT_EQ(report.rows[0], (ShootAssembly::Report::Row{"a", "", "picked", 2, 1, 2, 3}));
  EXPECT_EQ(report.recorded, (std::vector<std::string>{"a", "r"}));
  EXPECT_EQ(report.notNeeded, (std::vector<std::string>{"g"}));
  // 12.25 is exact in binary, so this is a true tie: 122.5 tenths round to 123, where rounding to
  // even would give 12.2.
  EXPECT_DOUBLE_EQ(report.estimatedSeconds, 12.3) << "8.5 + 2.25 + 1.5 = 12.25, halves away from zero";
  EXPECT_EQ(std::ranges::count(report.problems, std::string(ShootAssembly::kNoLockupLogo)), 0)
      << "only the first lockup is looked at";
  EXPECT_EQ(ShootAssembly::Report::fromJson(report.toJson()), report);
  Json lacking = report.toJson();
  lacking.erase("notNeeded");
  // A missing list is an error when decoding, unlike a row's absent picked, which the round trip
  // above accepts.
  EXPECT_THROW(ShootAssembly::Report::fromJson(lacking), DecodingError);
  EXPECT_FALSE(report.toJson()["rows"][1].contains("picked"));
}

}  // namespace
}  // namespace brevanto::testing
