/*
 * Pins how a Multicam record is read from and written to JSON, how its list of cuts tells which
 * camera shows at a time, and how a new cut is merged into that list. Queries rest on the list
 * being ascending by time. Decoding sorts it and switchAngle keeps it so, while tests that assign
 * switches directly have to write the cuts in order themselves. The last tests cover static
 * helpers for colour gains, camera angles taken from a manifest and auto-cut presets, which work
 * without a cut list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/project/Manifest.h"
#include "model/project/Multicam.h"

namespace brevanto {
namespace {

TEST(Multicam, ANewRecordHasNoCutsNoColoursAndEmptyOffsets) {
  const Multicam fresh;
  EXPECT_TRUE(fresh.switches.empty());
  EXPECT_TRUE(fresh.color.empty());
  // Has to stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(fresh.offsets);
  EXPECT_TRUE(fresh.offsets->empty());
  EXPECT_EQ(fresh.toJson(), parseJson(R"({"switches": [], "color": {}, "offsets": {}})"));
}

TEST(Multicam, ReadsAndWritesItsJsonForm) {
  const std::string text = R"({"switches": [{"sourceMs": 0, "camera": "camera.mov"},
      {"sourceMs": 1500.5, "camera": "camera-2.mov", "partner": "camera.mov", "pair": "inset"}],
      "color": {"camera-2.mov": {"red": 1.1, "green": 1, "blue": 0.9}},
      "offsets": {"camera-2.mov": -250}})";
  const auto m = decodeJson<Multicam>(parseJson(text));
  ASSERT_EQ(m.switches.size(), 2u);
  // Absent keys must read as empty optionals. The comparison at the end would also fail if they
  // were written back as null.
  EXPECT_FALSE(m.switches[0].partner || m.switches[0].pair);
  EXPECT_EQ(m.switches[1], (Multicam::Switch{1500.5, "camera-2.mov", "camera.mov", Multicam::Pair::inset}));
  EXPECT_EQ(m.color.at("camera-2.mov"), (Multicam::ColorFix{1.1, 1, 0.9}));
  EXPECT_EQ(m.offsets, (std::map<std::string, double>{{"camera-2.mov", -250}}));
  EXPECT_EQ(m.toJson(), parseJson(text));
}

// Decoding has to sort by sourceMs without swapping equal times. The text holds 3000, 1000, 3000
// and comes out as 1000 camera-2.mov, 3000 camera.mov, 3000 camera-3.mov. A lookup takes the last
// cut at or before the time asked for, so 2000 still shows the cut made at 1000.
TEST(Multicam, CutsStoredOutOfOrderReadInOrder) {
  const auto m = decodeJson<Multicam>(parseJson(R"({"switches": [{"sourceMs": 3000, "camera": "camera.mov"},
      {"sourceMs": 1000, "camera": "camera-2.mov"}, {"sourceMs": 3000, "camera": "camera-3.mov"}],
      "color": {}})"));
  ASSERT_EQ(m.switches.size(), 3u);
  EXPECT_EQ(m.switches[0].camera, "camera-2.mov");
  EXPECT_EQ(m.switches[1].camera, "camera.mov");
  EXPECT_EQ(m.camera(2000), "camera-2.mov");
  // Of two cuts at one time, the one written last holds.
  EXPECT_EQ(m.camera(3000), "camera-3.mov");
}

// The difference has to survive a round trip: no key read, no key written. A decoder that filled
// in an empty map by default would fail all three checks.
TEST(Multicam, MissingOffsetsStayAbsentAndDifferFromEmpty) {
  const auto absent = decodeJson<Multicam>(parseJson(R"({"switches": [], "color": {}})"));
  EXPECT_FALSE(absent.offsets);
  EXPECT_FALSE(absent.toJson().contains("offsets"));
  EXPECT_NE(absent, Multicam{});
}

// Each text breaks one rule: switches and color are both required, color must be an object, a cut
// needs sourceMs and camera, pair must be a known name, a colour needs all three gains, and an
// offset must be a number. Leaving out offsets is no error, as the test above shows.
TEST(Multicam, RefusesMissingKeysWrongTypesAndUnknownPairs) {
  const std::vector<std::string> bad = {
      R"({"color": {}})",
      R"({"switches": []})",
      R"({"switches": [], "color": []})",
      R"({"switches": [{"camera": "camera.mov"}], "color": {}})",
      R"({"switches": [{"sourceMs": 0}], "color": {}})",
      R"({"switches": [{"sourceMs": 0, "camera": "c", "partner": "d", "pair": "overlap"}], "color": {}})",
      R"({"switches": [], "color": {"c": {"red": 1, "green": 1}}})",
      R"({"switches": [], "color": {}, "offsets": {"c": "late"}})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJson<Multicam>(parseJson(text)), DecodingError);
  }
}

using Switch = Multicam::Switch;
using Runs = std::vector<Multicam::CameraRun>;
using PartnerRuns = std::vector<Multicam::PartnerRun>;
// The main camera's name in cuts, and also the answer when no cut applies.
const std::string kMain = "camera.mov";
const std::string kTwo = "camera-2.mov";

// With an empty list the shot in effect is one at time 0 with the main camera and no partner,
// whatever time is asked for, even a negative one. A span of no length (5000 to 5000) or a
// reversed one (6000 to 5000) gives no runs at all.
TEST(MulticamShots, WithoutCutsTheMainCameraShowsThroughout) {
  const Multicam m;
  EXPECT_EQ(m.camera(-5), kMain);
  EXPECT_EQ(m.camera(1e9), kMain);
  EXPECT_EQ(m.shot(100), (Switch{0, kMain, std::nullopt, std::nullopt}));
  EXPECT_EQ(m.cameraRuns(0, 5000), (Runs{{0, 5000, kMain}}));
  EXPECT_EQ(m.shotRuns(0, 5000), (PartnerRuns{{0, 5000, std::nullopt}}));
  EXPECT_TRUE(m.cameraRuns(5000, 5000).empty());
  EXPECT_TRUE(m.shotRuns(6000, 5000).empty());
}

// Camera runs and partner runs divide the same list by different fields. The camera changes once,
// at 1000, so there are two camera runs. The partner first appears at 3000, and the cut at 4000
// changes only the pair, which starts no partner run.
TEST(MulticamShots, RunsOfCamerasAndPartners) {
  Multicam m;
  m.switches = {{1000, kTwo, std::nullopt, std::nullopt},
                {3000, kTwo, kMain, Multicam::Pair::sideBySide},
                {4000, kTwo, kMain, Multicam::Pair::inset}};
  // A cut holds from its own time on: 999.9 is still before it, 1000 already belongs to it.
  EXPECT_EQ(m.camera(999.9), kMain);
  EXPECT_EQ(m.camera(1000), kTwo);
  EXPECT_EQ(m.shot(4500).pair, Multicam::Pair::inset);
  EXPECT_EQ(m.cameraRuns(0, 5000), (Runs{{0, 1000, kMain}, {1000, 5000, kTwo}}));
  EXPECT_EQ(m.shotRuns(0, 5000), (PartnerRuns{{0, 3000, std::nullopt}, {3000, 5000, kMain}}));
  // Cuts exactly at either end of the span start no run.
  EXPECT_EQ(m.cameraRuns(1000, 3000), (Runs{{1000, 3000, kTwo}}));
  EXPECT_EQ(m.shotRuns(1000, 3000), (PartnerRuns{{1000, 3000, std::nullopt}}));
  // The span begins between cuts, so its run takes the partner from the cut at 3000 but starts at
  // 3500, where the span does.
  EXPECT_EQ(m.shotRuns(3500, 6000), (PartnerRuns{{3500, 6000, kMain}}));
}

// An entry stored for the main camera is ignored: 500 is set here, yet 0 comes back. A camera
// without an entry has offset 0 too, and so has one looked up while the whole map is absent.
TEST(MulticamShots, OffsetsNeverShiftTheMainCamera) {
  Multicam m;
  m.offsets = std::map<std::string, double>{{kMain, 500}, {kTwo, -120}};
  EXPECT_EQ(m.offset(kMain), 0);
  EXPECT_EQ(m.offset(kTwo), -120);
  EXPECT_EQ(m.offset("camera-3.mov"), 0);
  m.offsets.reset();
  EXPECT_EQ(m.offset(kTwo), 0);
}

// Each case makes one switchAngle call on a starting list and compares the whole result. A cut
// that shows the same shot as the one before it is dropped, and so is one that matches the opening
// shot. A cut with an end adds a second cut there, restoring what showed at that time before the
// call.
TEST(MulticamCuts, SwitchAngleKeepsTheListAscendingWithoutRepeats) {
  struct Case {
    const char* name;
    // Goes into switches as it is, without sorting, so each list has to be written in ascending
    // order.
    std::vector<Switch> start;
    std::function<void(Multicam&)> cut;
    std::vector<Switch> expected;
  };
  // Traced for the span from 1000 to 4000: camera-3.mov showed at 4000, so that is restored there.
  // The old cuts at 1000, 2500 and 4000 go, leaving camera-3.mov at 1000, camera-3.mov again at
  // 4000 and the main camera at 6000. The second repeats the first and is dropped, so two cuts
  // remain. Shots are equal only if camera, partner and pair all match.
  const std::vector<Case> cases = {
      {"a cut to the opening shot changes nothing", {}, [](Multicam& m) { m.switchAngle(1000, kMain); }, {}},
      {"a cut with an end restores what showed there",
       {},
       [](Multicam& m) { m.switchAngle(2000, kTwo, 4000.0); },
       {{2000, kTwo, std::nullopt, std::nullopt}, {4000, kMain, std::nullopt, std::nullopt}}},
      {"an end before the start repeats the shot in effect",
       {},
       [](Multicam& m) { m.switchAngle(2000, kTwo, 1000.0); },
       {{2000, kTwo, std::nullopt, std::nullopt}}},
      {"a partner equal to the camera goes with its pair",
       {},
       [](Multicam& m) { m.switchAngle(2000, kTwo, std::nullopt, kTwo, Multicam::Pair::inset); },
       {{2000, kTwo, std::nullopt, std::nullopt}}},
      {"a partner without a pair is side by side",
       {},
       [](Multicam& m) { m.switchAngle(2000, kTwo, std::nullopt, kMain); },
       {{2000, kTwo, kMain, Multicam::Pair::sideBySide}}},
      {"a pair without a partner is dropped",
       {},
       [](Multicam& m) { m.switchAngle(2000, kTwo, std::nullopt, std::nullopt, Multicam::Pair::inset); },
       {{2000, kTwo, std::nullopt, std::nullopt}}},
      {"cuts at the same time and inside the span are replaced",
       {{1000, kTwo, std::nullopt, std::nullopt},
        {2500, kMain, std::nullopt, std::nullopt},
        {4000, "camera-3.mov", std::nullopt, std::nullopt},
        {6000, kMain, std::nullopt, std::nullopt}},
       [](Multicam& m) { m.switchAngle(1000, "camera-3.mov", 4000.0); },
       {{1000, "camera-3.mov", std::nullopt, std::nullopt}, {6000, kMain, std::nullopt, std::nullopt}}},
      {"a different pair is a different shot",
       {{1000, kTwo, kMain, Multicam::Pair::sideBySide}},
       [](Multicam& m) { m.switchAngle(3000, kTwo, std::nullopt, kMain, Multicam::Pair::inset); },
       {{1000, kTwo, kMain, Multicam::Pair::sideBySide}, {3000, kTwo, kMain, Multicam::Pair::inset}}},
      {"the same pair again is dropped",
       {{1000, kTwo, kMain, Multicam::Pair::sideBySide}},
       [](Multicam& m) { m.switchAngle(3000, kTwo, std::nullopt, kMain); },
       {{1000, kTwo, kMain, Multicam::Pair::sideBySide}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Multicam m;
    m.switches = c.start;
    c.cut(m);
    EXPECT_EQ(m.switches, c.expected);
  }
}

TEST(MulticamColour, GainsAreHeldBetweenPointSixAndOnePointSix) {
  // Each gain is the first colour's channel divided by the second's: 0.5 / 0.5 = 1, 0.4 / 0.5 =
  // 0.8 and 0.3 / 0.25 = 1.2.
  EXPECT_EQ(Multicam::ColorFix::matching({0.5, 0.4, 0.3}, {0.5, 0.5, 0.25}), (Multicam::ColorFix{1, 0.8, 1.2}));
  // A zero divisor does not simply give the upper limit. Red, 0.5 over 0, is held at 1.6, but
  // blue, 0.01 over 0, comes out at 0.6, so the divisor has to be kept off zero before dividing.
  EXPECT_EQ(Multicam::ColorFix::matching({0.5, 0.0, 0.01}, {0.0, 0.5, 0.0}), (Multicam::ColorFix{1.6, 0.6, 0.6}));
}

TEST(MulticamAngles, FromTheManifestMainFirstAndValidStallsOnly) {
  Manifest m;
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
  // With a camera track but no camera list, or an empty one, there is a single plain main angle.
  // Without the track there is none.
  EXPECT_EQ(Multicam::angles(m), (std::vector<Multicam::Angle>{{kMain, true, false, {}}}));
  m.cameras = std::vector<Manifest::CameraInfo>{};
  EXPECT_EQ(Multicam::angles(m).size(), 1u);
  m.tracks = {ProjectBundle::Track::screen};
  EXPECT_TRUE(Multicam::angles(m).empty());

  Manifest::CameraInfo desk;
  desk.file = "camera-desk.mov";
  desk.isDeskView = true;
  // The second stall ends before it starts and is left out. The third has no length but is kept,
  // so an end equal to the start is valid.
  desk.stalls = std::vector<Manifest::Stall>{{1.5, 2.0}, {4.0, 3.0}, {5.0, 5.0}};
  Manifest::CameraInfo main;
  main.file = kMain;
  main.isMain = true;
  Manifest::CameraInfo side;
  side.file = kTwo;
  // The main camera is listed last and must come out first, while the other two keep their order.
  // tracks still holds only the screen here, so a filled camera list is used even without a camera
  // track.
  m.cameras = std::vector<Manifest::CameraInfo>{desk, side, main};
  EXPECT_EQ(Multicam::angles(m),
            (std::vector<Multicam::Angle>{{kMain, true, false, {}},
                                          {"camera-desk.mov", false, true, {{1.5, 2.0}, {5.0, 5.0}}},
                                          {kTwo, false, false, {}}}));
}

TEST(MulticamPresets, ThreeNamedExactly) {
  EXPECT_EQ(Multicam::AutoCutPreset::named("calm"), (Multicam::AutoCutPreset{"calm", 4, 16, 5}));
  EXPECT_EQ(Multicam::AutoCutPreset::named("lively"), (Multicam::AutoCutPreset{"lively", 2.5, 8, 3.5}));
  EXPECT_EQ(Multicam::AutoCutPreset::named("tutorial"), (Multicam::AutoCutPreset{"tutorial", 3, 12, 6}));
  // Names are matched with their case, so a capital letter finds nothing.
  EXPECT_FALSE(Multicam::AutoCutPreset::named("Calm"));
  // The default has to stay one of the names that can be looked up.
  EXPECT_TRUE(Multicam::AutoCutPreset::named(Multicam::defaultPreset));
  EXPECT_EQ(Multicam::deskCueWords().size(), 21u);
}

}  // namespace
}  // namespace brevanto
