// The filming bookkeeping of a shoot: take numbers, picks, skips, progress carried
// into a rewritten plan, the filming queue in both orders, the cameras that film a
// shot, and the framing advice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "director/ShootCameras.h"
#include "foundation/Error.h"

namespace brevanto {
namespace {

// Builds a shot with one take per entry in numbers, where nullopt makes a take without a number.
// The title is copied from s.id because the parameter has been moved from by then.
ShootShot shot(std::string id, std::string source = "camera", std::vector<std::optional<std::int64_t>> numbers = {}) {
  ShootShot s;
  s.id = std::move(id);
  s.title = s.id;
  s.source = std::move(source);
  for (const auto& n : numbers) s.takes.push_back({.project = "/takes/" + s.id, .number = n});
  return s;
}

// Returns the error's text so that a test can compare the exact sentence. A call that does not
// throw gives "no error", which fails the comparison readably; an exception that is not an Error
// passes through.
std::string sentence(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(ShootTakes, NextNumbersChosenTakesAndWhatAShotRecords) {
  // The highest number plus one, not the count plus one: three takes numbered up to 5 give 6, not
  // 4.
  EXPECT_EQ(shot("a", "camera", {1, 2, 5}).nextTakeNumber(), 6);
  // Takes without numbers still use up numbers by their count, so three of them make the next one
  // 4.
  EXPECT_EQ(shot("a", "camera", {std::nullopt, std::nullopt, std::nullopt}).nextTakeNumber(), 4);
  EXPECT_EQ(shot("a").nextTakeNumber(), 1);
  EXPECT_EQ(shot("a", "camera", {std::numeric_limits<std::int64_t>::max()}).nextTakeNumber(), std::nullopt)
      << "refused, never wrapped";

  ShootShot s = shot("a", "camera", {1, 2, 3});
  // The list has three takes, so index 7 points at none and chosenTake falls back. Going from the
  // end it passes the bad third take and settles on the second.
  s.picked = 7;
  s.takes[2].good = false;
  EXPECT_EQ(s.chosenTake(), &s.takes[1]) << "a pick past the end: the latest take not marked bad";
  for (auto& t : s.takes) t.good = false;
  EXPECT_EQ(s.chosenTake(), nullptr);

  // A graphic records a voice only if its spec plans words and its lines hold more than white
  // space. The first case fails on words = 0, the second on blank lines, and the third meets both.
  ShootShot graphic = shot("g", "graphic");
  graphic.spec = ShotSpec{.source = "graphic", .words = 0};
  graphic.lines = "Words.";
  ShootShot spaces = graphic;
  spaces.spec->words = 12;
  spaces.lines = "  \n ";
  ShootShot voice = spaces;
  voice.lines = "Read this.";
  const struct {
    ShootShot shot;
    ShootShot::Capture capture;
  } cases[] = {
      {graphic, ShootShot::Capture::none},
      {spaces, ShootShot::Capture::none},
      {voice, ShootShot::Capture::voice},
      {shot("d", "drone"), ShootShot::Capture::none},
      {shot("x", "generate"), ShootShot::Capture::none},
      {shot("b", "broll"), ShootShot::Capture::camera},
      {shot("s", "screen"), ShootShot::Capture::screen},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shot.captureKind(), c.capture) << c.shot.id;
}

TEST(ShootTakes, AddPickSkipAndMergeIntoARewrittenPlan) {
  Shoot s;
  s.shots = {shot("a", "camera", {1, 2}), shot("b"), shot("c")};
  EXPECT_EQ(s.addTake({.project = "/p/3", .number = 3}, "a"), 3);
  EXPECT_EQ(s.shots[0].takes.back().number, 3);

  // Take 2 is at index 1, and the index is what picked stores.
  s.pickTake("a", 2, true);
  EXPECT_EQ(s.shots[0].picked, 1);
  EXPECT_EQ(s.shots[0].status, ShootShot::Status::picked);
  s.addTake({.project = "/p/4"}, "a");
  EXPECT_EQ(s.shots[0].status, ShootShot::Status::picked) << "a picked shot stays picked";
  EXPECT_EQ(s.shots[0].recording, "/p/4");
  // The pick is on take 2, so a bad verdict on take 1 must leave it alone. The same verdict on
  // take 2 just below clears it.
  s.pickTake("a", 1, false);
  EXPECT_EQ(s.shots[0].picked, 1) << "marking another take changes only its mark";
  s.pickTake("a", 2, false);
  EXPECT_EQ(s.shots[0].picked, std::nullopt);
  EXPECT_EQ(s.shots[0].status, ShootShot::Status::recorded);
  EXPECT_EQ(sentence([&] { s.pickTake("a", 9, true); }), "a has no take 9.");
  EXPECT_EQ(sentence([&] { s.addTake({.project = "x"}, "zz"); }), "No shot zz in this shoot.");

  s.shots[1].note = "old";
  s.skipShot("b", std::string());
  EXPECT_EQ(s.shots[1].status, ShootShot::Status::skipped);
  EXPECT_EQ(s.shots[1].note, "old") << "an empty note keeps the old one";
  s.skipShot("b", std::string("no time"));
  EXPECT_EQ(s.shots[1].note, "no time");
  s.addTake({.project = "/p/b1"}, "b");
  EXPECT_EQ(s.shots[1].status, ShootShot::Status::recorded) << "a take un-skips a shot";

  s.project = "/cut.brevn";
  // The new plan keeps "a", drops "b" and "c", and adds a shot the old one did not have.
  Shoot rewritten;
  rewritten.shots = {shot("a"), shot("new")};
  rewritten.shots[0].lines = "New lines.";
  rewritten.project = "/other.brevn";
  // Called on the new plan with the old shoot as the source. Progress is matched by shot id: "a"
  // gets its takes and status back but keeps the new lines, and "new" stays empty.
  const Shoot merged = rewritten.mergedProgress(s);
  EXPECT_EQ(merged.shots[0].takes, s.shots[0].takes);
  EXPECT_EQ(merged.shots[0].status, s.shots[0].status);
  EXPECT_EQ(merged.shots[0].lines, "New lines.");
  EXPECT_TRUE(merged.shots[1].takes.empty());
  EXPECT_EQ(merged.project, "/cut.brevn") << "the stored project link wins";
}

// Four camera shots at two places: A and C at the couch, B and D in the street.
Shoot queueShoot() {
  Shoot s;
  s.id = "q";
  // The places alternate, so story order changes place at every shot and only a real regrouping
  // can put the two shots of a place side by side.
  for (const auto& [id, place] : {std::pair{"A", "couch"}, {"B", "street"}, {"C", "couch"}, {"D", "street"}}) {
    ShootShot one = shot(id);
    one.spec = ShotSpec{.source = "camera", .locationRole = place};
    s.shots.push_back(one);
  }
  return s;
}

std::vector<std::string> ids(const std::vector<ShootShot>& shots) {
  std::vector<std::string> out;
  for (const auto& s : shots) out.push_back(s.id);
  return out;
}

TEST(ShootQueue, OrdersNextShotPositionAndProgress) {
  Shoot s = queueShoot();
  // A drone shot and a skipped one join the list, and neither may appear in the filming queue,
  // which stays at four.
  s.shots.push_back(shot("drone", "drone"));
  s.shots.push_back(shot("skip"));
  s.shots.back().status = ShootShot::Status::skipped;
  EXPECT_EQ(ids(s.orderedShots(Shoot::QueueOrder::story)), (std::vector<std::string>{"A", "B", "C", "D"}));
  const auto shooting = ids(s.orderedShots(Shoot::QueueOrder::shooting));
  ASSERT_EQ(shooting.size(), 4u);
  // The shots of one place follow each other.
  const auto at = [&](const char* id) { return std::ranges::find(shooting, id) - shooting.begin(); };
  EXPECT_EQ(std::abs(at("A") - at("C")), 1);
  EXPECT_EQ(std::abs(at("B") - at("D")), 1);

  // B and C have usable takes; A and D lack one (A's only take is bad).
  s.shots[0].takes = {{.project = "/a", .good = false, .number = 1}};
  s.shots[1].takes = {{.project = "/b", .number = 1}};
  s.shots[2].takes = {{.project = "/c", .number = 1}};
  const auto story = Shoot::QueueOrder::story;
  // The search starts after the given shot and wraps round. After C comes D; after D it wraps to
  // A; after A it passes B and C, which have usable takes, and reaches D. With no shot given, or
  // an unknown one, it starts at the top.
  const struct {
    std::optional<std::string> after;
    std::optional<std::string> next;
  } cases[] = {
      {"C", "D"}, {"D", "A"}, {std::nullopt, "A"}, {"nowhere", "A"}, {"A", "D"},
  };
  for (const auto& c : cases) {
    const auto next = s.nextShot(story, c.after);
    EXPECT_EQ(next ? std::optional<std::string>(next->id) : std::nullopt, c.next) << c.after.value_or("none");
  }
  Shoot onlyD = s;
  // With A's take now good, D is the only shot still lacking one, so the search from D goes all
  // the way round and returns to it.
  onlyD.shots[0].takes[0].good = true;
  EXPECT_EQ(onlyD.nextShot(story, "D")->id, "D") << "the current shot is looked at last";
  // A take with no verdict and no number is enough to finish a shot, so nothing is left to film.
  onlyD.shots[3].takes = {{.project = "/d"}};
  EXPECT_EQ(onlyD.nextShot(story, "D"), std::nullopt);

  // Positions count from 1, and the total covers the queue rather than the whole shot list: C is 3
  // of 4 although the shoot has six shots.
  EXPECT_EQ(s.position("C", story), (std::pair<std::int64_t, std::int64_t>{3, 4}));
  EXPECT_EQ(s.position("skip", story), std::nullopt);

  s.pickTake("B", 1, true);
  const Shoot::Progress p = s.progress();
  // A and D still need a take, while B and C have one. The picked shot B is counted among the
  // recorded too, and the drone shot does not add to what is left to record.
  EXPECT_EQ(p.toRecord, 2);
  EXPECT_EQ(p.recorded, 2);
  EXPECT_EQ(p.picked, 1) << "C's unjudged take counts as recorded, not picked";
  EXPECT_EQ(p.skipped, 1);
  ASSERT_EQ(p.places.size(), 2u);
  for (const auto& place : p.places) {
    EXPECT_EQ(place.total, 2) << place.location;
    // A place's done count follows picks, not recordings. B is picked, so the street has 1 of 2; C
    // has only an unjudged take, so the couch has 0.
    EXPECT_EQ(place.done, place.location == "street" ? 1 : 0) << place.location;
  }
}

TEST(ShootCameras, AssignmentMissingAndReplacedCameras) {
  const ShootCamera mac{"mac1", "Built-in", ShootCamera::Kind::mac};
  const ShootCamera mac2{"mac2", "USB Cam", ShootCamera::Kind::mac};
  const ShootCamera phone{"8F0E4C2A-1111-4222-8333-944455556666", "Phone", ShootCamera::Kind::companion};
  // A shoot that carries nothing but the planned devices. Their order matters: the first is camera
  // A, the second camera B.
  const auto planned = [](std::vector<std::string> devices) {
    Shoot s;
    s.answers.devices = std::move(devices);
    return s;
  };
  const struct Case {
    const char* name;
    std::optional<std::string> letter;
    std::vector<std::string> devices;
    std::vector<ShootCamera> connected;
    CameraAssignment expected;
  } cases[] = {
      {"nothing connected, two planned",
       "A",
       {"mac", "iphone-angle"},
       {},
       {.missing = {"No camera is connected for camera A.", "Camera B isn't connected; this take records one angle."}}},
      {"continuity planned, a computer camera stands in",
       "A",
       {"continuity"},
       {mac},
       {.mainID = "mac1",
        .roles = {{"A", "Built-in"}},
        .missing = {"Camera A was planned on the " + ShootAnswers::deviceLabel("continuity") + "; using Built-in."}}},
      {"S films as A", "S", {"mac"}, {mac}, {.mainID = "mac1", .roles = {{"A", "Built-in"}}}},
      {"G films as A, no letter too", std::nullopt, {"mac"}, {mac}, {.mainID = "mac1", .roles = {{"A", "Built-in"}}}},
      {"a phone for A",
       "A",
       {"iphone-angle", "mac"},
       {mac, phone},
       {.extraIDs = {"mac1"}, .companionIDs = {phone.id}, .roles = {{"A", "Phone"}, {"B", "Built-in"}}}},
      {"B takes A as its second angle",
       "B",
       {"mac", "continuity"},
       {mac, mac2},
       {.mainID = "mac1", .extraIDs = {"mac2"}, .roles = {{"A", "USB Cam"}, {"B", "Built-in"}}, .missing = {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are compared one at a time so a failure shows which differs. A field left out of
    // a case's expected value must come back empty.
    const CameraAssignment got = CameraAssignment::make(c.letter, planned(c.devices), c.connected);
    EXPECT_EQ(got.mainID, c.expected.mainID);
    EXPECT_EQ(got.extraIDs, c.expected.extraIDs);
    EXPECT_EQ(got.companionIDs, c.expected.companionIDs);
    EXPECT_EQ(got.roles, c.expected.roles);
    EXPECT_EQ(got.missing, c.expected.missing);
  }
}

TEST(ShootCameras, FramingAdvice) {
  // An optional holding NaN does have a value, so testing for presence alone would let it through.
  // It must give the same advice as no face at all.
  const double nan = std::nan("");
  // No advice means that the framing fits, or that a wide shot has no face, which is accepted. A
  // face larger than planned asks for moving back: 0.36 against a medium close-up. A smaller one
  // asks for coming closer: 0.02 against a medium.
  const struct {
    ShotSize planned;
    std::optional<double> height;
    std::optional<std::string> advice;
  } cases[] = {
      {ShotSize::mcu, 0.31, std::nullopt},
      {ShotSize::mcu, 0.36,
       "This reads as a close-up (face 36 % of the frame); the shot is a medium close-up. Move the "
       "camera back."},
      {ShotSize::ws, std::nullopt, std::nullopt},
      {ShotSize::ms, std::nullopt, "No face in view. Sit where the camera can see you."},
      {ShotSize::ms, nan, "No face in view. Sit where the camera can see you."},
      {ShotSize::ms, 0.02,
       "This reads as a extreme wide (face 2 % of the frame); the shot is a medium. Move the camera "
       "closer or zoom in."},
      {ShotSize::ms, 0.35,
       "This reads as a close-up (face 35 % of the frame); the shot is a medium. Move the camera "
       "back."},
      {ShotSize::ecu, 1.0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(framingCheck(c.planned, c.height), c.advice) << c.height.value_or(-1);
  // Heights outside 0 to 1 fall into the end sizes: -3 reads as the widest and 4 as the closest.
  EXPECT_EQ(shotSizeFromFaceHeight(-3), ShotSize::ews);
  EXPECT_EQ(shotSizeFromFaceHeight(4), ShotSize::ecu);
}

}  // namespace
}  // namespace brevanto
