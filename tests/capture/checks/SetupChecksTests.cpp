/*
 * Checks the rules that turn camera readings into advice: those about one camera, those that
 * compare two, the spread of frame rates, and the sorting and summary of the result. The tests
 * start from a reading that passes the camera rules and change only what a case is about. Time is
 * handed to evaluate() as an argument, so staleness is exact and nothing waits. Results are mostly
 * compared as whole lists of check IDs, so an extra check or another order fails as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "capture/checks/SetupChecks.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Kind = CameraReading::Kind;
using Level = SetupCheck::Level;

// A fixed moment lets a reading be exactly 3 s or 3001 ms old, which the real clock could not
// promise.
const auto kNow = std::chrono::system_clock::time_point{} + 1'000'000s;

// A webcam that passes every rule: a live 30 fps picture, eyes on the upper third,
// a face of good size and light.
CameraReading good(std::string id = "cam", std::string name = "Webcam") {
  CameraReading r;
  r.deviceID = std::move(id);
  r.name = std::move(name);
  r.kind = Kind::webcam;
  r.width = 1920;
  r.height = 1080;
  r.framesPerSecond = 30;
  // The values keep clear of the limits tested below: the top at 0.2 is past 0.02, the height of
  // 0.3 lies between 0.14 and 0.6, and the eye line of 0.35 between 0.2 and 0.45.
  r.face = CameraReading::Face{QRectF(0.4, 0.2, 0.2, 0.3), 0.35, 0.0, 0.0};
  r.faceLuma = 0.5;
  // Equal to the face's light, so the reading is not backlit.
  r.backgroundLuma = 0.5;
  r.at = kNow;
  return r;
}

// Keeps the order of the checks, so comparisons with its result pin the order too.
std::vector<std::string> ids(const std::vector<SetupCheck>& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks) out.push_back(c.id);
  return out;
}

TEST(SetupChecks, CameraRulesAndTheirStrictThresholds) {
  const std::optional<SetupRecipe> vertical = SetupRecipe::named("vertical");
  // Values exactly on a limit pass and the next step beyond it fails, which is why many cases come
  // in pairs. The expected IDs are the complete result, not just the ones of interest.
  const struct {
    const char* name;
    std::function<void(CameraReading&)> change;
    std::optional<SetupRecipe> recipe;
    std::vector<std::string> expected;
  } cases[] = {
      {"all good", [](CameraReading&) {}, std::nullopt, {}},
      {"stale wins over everything",
       [](CameraReading& r) {
         // One millisecond past the 3 s limit. The slow rate and the missing face set below would
         // each raise a check on a live camera, but a stale one reports only that it has stalled.
         r.at = kNow - 3001ms;
         r.framesPerSecond = 10;
         r.face.reset();
       },
       std::nullopt,
       {"stalled-cam"}},
      {"exactly 3 s old is live", [](CameraReading& r) { r.at = kNow - 3s; }, std::nullopt, {}},
      {"below 1 fps", [](CameraReading& r) { r.framesPerSecond = 0.5; }, std::nullopt, {"stalled-cam"}},
      {"exactly 1 fps is slow only", [](CameraReading& r) { r.framesPerSecond = 1; }, std::nullopt, {"slow-cam"}},
      {"exactly 20 fps", [](CameraReading& r) { r.framesPerSecond = 20; }, std::nullopt, {}},
      {"19.5 fps", [](CameraReading& r) { r.framesPerSecond = 19.5; }, std::nullopt, {"slow-cam"}},
      {"effects",
       [](CameraReading& r) {
         // Two effects still make a single check, which names both in its title.
         r.effects = {"Portrait", "Studio Light"};
       },
       std::nullopt,
       {"effects-cam"}},
      {"no face: nothing about framing or light",
       [](CameraReading& r) {
         r.face.reset();
         // Dark enough for the dark check, but light is not judged without a face.
         r.faceLuma = 0.1;
       },
       std::nullopt,
       {"face-cam"}},
      {"eyes exactly 0.45", [](CameraReading& r) { r.face->eyeY = 0.45; }, std::nullopt, {}},
      {"eyes low", [](CameraReading& r) { r.face->eyeY = 0.46; }, std::nullopt, {"eyes-low-cam"}},
      {"eyes exactly 0.2", [](CameraReading& r) { r.face->eyeY = 0.2; }, std::nullopt, {}},
      {"eyes high", [](CameraReading& r) { r.face->eyeY = 0.19; }, std::nullopt, {"eyes-high-cam"}},
      {"top exactly 0.02", [](CameraReading& r) { r.face->rect.moveTop(0.02); }, std::nullopt, {}},
      {"head cut off", [](CameraReading& r) { r.face->rect.moveTop(0.01); }, std::nullopt, {"headroom-cam"}},
      {"height exactly 0.14", [](CameraReading& r) { r.face->rect.setHeight(0.14); }, std::nullopt, {}},
      {"small", [](CameraReading& r) { r.face->rect.setHeight(0.13); }, std::nullopt, {"small-cam"}},
      {"height exactly 0.6", [](CameraReading& r) { r.face->rect.setHeight(0.6); }, std::nullopt, {}},
      {"close", [](CameraReading& r) { r.face->rect.setHeight(0.61); }, std::nullopt, {"close-cam"}},
      {"pitch exactly 0.3", [](CameraReading& r) { r.face->pitch = -0.3; }, std::nullopt, {}},
      {"steep", [](CameraReading& r) { r.face->pitch = -0.31; }, std::nullopt, {"angle-cam"}},
      {"no face luma: no light checks",
       [](CameraReading& r) {
         r.faceLuma.reset();
         // The brightest possible background, and still no backlit check, because there is no face
         // luma to compare it with.
         r.backgroundLuma = 1;
       },
       std::nullopt,
       {}},
      {"face luma exactly 0.3", [](CameraReading& r) { r.faceLuma = r.backgroundLuma = 0.3; }, std::nullopt, {}},
      {"dark", [](CameraReading& r) { r.faceLuma = r.backgroundLuma = 0.29; }, std::nullopt, {"dark-cam"}},
      {"face luma exactly 0.85", [](CameraReading& r) { r.faceLuma = r.backgroundLuma = 0.85; }, std::nullopt, {}},
      {"washed out", [](CameraReading& r) { r.faceLuma = r.backgroundLuma = 0.86; }, std::nullopt, {"bright-cam"}},
      {"no background luma: no backlit check",
       [](CameraReading& r) {
         r.faceLuma = 0.2;
         r.backgroundLuma.reset();
       },
       std::nullopt,
       {"dark-cam"}},
      {"backlit by difference", [](CameraReading& r) { r.backgroundLuma = 0.75; }, std::nullopt, {"backlit-cam"}},
      {"backlit by ratio",
       [](CameraReading& r) {
         // The difference is only 0.09, far below the 0.25 of the case before, but the background
         // is 1.9 times as bright as the face. The face is also below 0.3, so dark comes first and
         // backlit after it.
         r.faceLuma = 0.1;
         r.backgroundLuma = 0.19;
       },
       std::nullopt,
       {"dark-cam", "backlit-cam"}},
      {"portrait rule off without the portrait recipe",
       [](CameraReading& r) { r.kind = Kind::iPhone; },
       SetupRecipe::named("talking-head"),
       {}},
      {"landscape iPhone for a portrait recipe",
       [](CameraReading& r) { r.kind = Kind::iPhone; },
       vertical,
       {"portrait-cam"}},
      {"square iPhone is landscape too",
       [](CameraReading& r) {
         r.kind = Kind::iPhone;
         // Width and height are both 1920: only a picture taller than wide counts as portrait.
         r.height = r.width;
       },
       vertical,
       {"portrait-cam"}},
      {"portrait iPhone",
       [](CameraReading& r) {
         r.kind = Kind::iPhone;
         std::swap(r.width, r.height);
       },
       vertical,
       {}},
      {"webcams never get the portrait rule", [](CameraReading&) {}, vertical, {}},
      {"desk view: only stalled, slow, effects",
       [](CameraReading& r) {
         // A desk view shows no face by design, so the missing face and the very low luma below
         // raise nothing, while 12 fps and the effect still do.
         r.kind = Kind::deskView;
         r.framesPerSecond = 12;
         r.effects = {"Portrait"};
         r.face.reset();
         r.faceLuma = 0.01;
       },
       std::nullopt,
       {"slow-cam", "effects-cam"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reading for each case, so no change carries over to the next one.
    CameraReading r = good();
    c.change(r);
    EXPECT_EQ(ids(SetupCheck::evaluate({r}, c.recipe, kNow)), c.expected);
  }
}

TEST(SetupChecks, TextsOfTheChecks) {
  CameraReading phone = good("p1", "iPhone");
  phone.kind = Kind::iPhone;
  phone.framesPerSecond = 14.5;
  phone.effects = {"Portrait", "Studio Light"};
  // The last argument says whether the camera is stale, so this call needs no time. The rate of
  // 14.5 is below 20 and appears rounded as 15 in the title, and an iPhone gets its own advice.
  const auto checks = SetupCheck::cameraChecks(phone, std::nullopt, false);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0], (SetupCheck{"slow-p1", "iPhone", Level::fix, "iPhone is at 15 fps",
                                   "Lock the iPhone and keep it still; uneven frames come from an unlocked or moving "
                                   "phone."}));
  EXPECT_EQ(checks[1].title, "Portrait, Studio Light on for iPhone");

  // The reading itself is good and recent by kNow; the flag alone makes it stalled and replaces
  // the other checks.
  const auto stalled = SetupCheck::cameraChecks(good(), std::nullopt, true);
  ASSERT_EQ(stalled.size(), 1u);
  EXPECT_EQ(stalled[0], (SetupCheck{"stalled-cam", "Webcam", Level::fix, "Webcam isn't sending video",
                                    "Check its cable, or choose it again in the camera menu."}));
}

TEST(SetupChecks, PairsFrameRatesAndOrder) {
  // Three live cameras: pairs (1,2), (1,3), (2,3), keyed by sorted ids.
  CameraReading a = good("zed", "A"), b = good("alpha", "B"), c = good("mid", "C");
  // A and B are 0.1 apart in yaw and count as similar; C is 1.0 and 0.9 away from them and does
  // not.
  a.face->yaw = 0.0;
  b.face->yaw = 0.1;  // close to A, same size: similar
  c.face->yaw = 1.0;
  // Exactly on the limit for dark, so C raises no check of its own and only its pairs differ.
  c.faceLuma = 0.3;
  c.backgroundLuma = 0.3;  // darker than A and B by 0.2
  a.faceLab = std::array<double, 3>{60, 10, 10};
  // C has no Lab value, so colour is compared for A and B alone.
  b.faceLab = std::array<double, 3>{60, 10, 21};  // 11 from A
  auto checks = SetupCheck::evaluate({a, b, c}, std::nullopt, kNow);
  // Pairs follow the order of the cameras, while each ID sorts its two names: A and C are "zed"
  // and "mid" but give "mid+zed". The pair of A and B comes first with two checks, then C against
  // A, then C against B.
  EXPECT_EQ(ids(checks), (std::vector<std::string>{"similar-alpha+zed", "color-alpha+zed", "exposure-mid+zed",
                                                   "exposure-alpha+mid"}));
  EXPECT_EQ(checks[0].title, "A and B see you from almost the same angle");
  EXPECT_EQ(checks[1].title, "Skin colour differs between A and B");
  EXPECT_EQ(checks[2].title, "C is darker than A");
  // A check on a pair belongs to no single camera, so the field stays empty.
  EXPECT_FALSE(checks[0].camera.has_value());
  EXPECT_EQ(ids(SetupCheck::pairChecks(b, a))[0], "similar-alpha+zed") << "the key ignores argument order";

  // A stale camera and a desk view take no part in pairs.
  CameraReading old = good("old", "Old");
  old.at = kNow - 10s;
  // Live, this face would be washed out and 0.4 brighter than the first camera's, giving a check
  // of its own and one for the pair. The desk view below has the same luma for the same reason.
  old.faceLuma = 0.9;
  CameraReading desk = good("desk", "Desk");
  desk.kind = Kind::deskView;
  desk.faceLuma = 0.9;
  EXPECT_EQ(ids(SetupCheck::evaluate({good(), old, desk}, std::nullopt, kNow)),
            std::vector<std::string>{"stalled-old"});

  // A difference of 4 fps still passes and 4.5 does not. The unrounded rates are compared: 26 and
  // 25.5 both read as 26 in a title, but only 25.5 raises the check. The row with 4 fps shows that
  // a very low rate is left out, although it is 26 away from 30.
  const struct {
    double first, second;
    const char* title;  // none: no check
  } rates[] = {{24, 30, "Frame rates differ (24–30 fps)"},
               {27, 30, nullptr},
               {26, 30, nullptr},
               {25.5, 30, "Frame rates differ (26–30 fps)"},
               {4, 30, nullptr}};
  for (const auto& r : rates) {
    SCOPED_TRACE(std::to_string(r.first) + " and " + std::to_string(r.second));
    CameraReading x = good("x", "X"), y = good("y", "Y");
    // Without faces the two cameras cannot raise pair checks about angle, light or colour.
    x.face.reset();
    y.face.reset();
    x.framesPerSecond = r.first;
    y.framesPerSecond = r.second;
    if (r.first < 20) x.kind = Kind::deskView;
    const auto all = SetupCheck::evaluate({x, y}, std::nullopt, kNow);
    // Looked up by its ID because the list also holds other checks, such as the one for each
    // missing face.
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& found) { return found.id == "fps-mismatch"; });
    if (r.title == nullptr) {
      EXPECT_EQ(it, all.end());
    } else {
      ASSERT_NE(it, all.end());
      EXPECT_EQ(it->title, r.title);
      EXPECT_EQ(it->level, Level::tip);
    }
  }
  // A stale camera is left out of the spread; a desk view counts.
  CameraReading slowStale = good("s", "S");
  slowStale.framesPerSecond = 15;
  slowStale.at = kNow - 5s;
  EXPECT_EQ(ids(SetupCheck::evaluate({good(), slowStale}, std::nullopt, kNow)), std::vector<std::string>{"stalled-s"});
  CameraReading deskSlow = good("d", "D");
  deskSlow.kind = Kind::deskView;
  // Above the limit for slow and 6 fps below the other camera, so the mismatch is the only check
  // expected.
  deskSlow.framesPerSecond = 24;
  EXPECT_EQ(ids(SetupCheck::evaluate({good(), deskSlow}, std::nullopt, kNow)),
            std::vector<std::string>{"fps-mismatch"});

  // Sorted fix before tip, stable within a level, camera by camera.
  CameraReading one = good("1", "One"), two = good("2", "Two");
  one.face->rect.setHeight(0.1);            // tip
  // Face and background are set alike, so the picture is dark without being backlit. It is also
  // 0.3 darker than the second camera, which adds the exposure check for the pair.
  one.faceLuma = one.backgroundLuma = 0.2;  // fix
  two.face->eyeY = 0.1;                     // tip
  // Steepness counts in both directions; the table above used a negative pitch.
  two.face->pitch = 0.5;                    // fix
  // Unsorted, the checks would run camera by camera with the pair last. Sorting moves both fixes
  // to the front and leaves the rest in that order. The two faces share a yaw but are 0.1 and 0.3
  // high, so they do not count as similar.
  EXPECT_EQ(ids(SetupCheck::evaluate({one, two}, std::nullopt, kNow)),
            (std::vector<std::string>{"dark-1", "angle-2", "small-1", "eyes-high-2", "exposure-1+2"}));
}

TEST(SetupChecks, NoCamerasAndSummaries) {
  // An empty list of cameras is not "nothing to complain about": it gives one fix, so the summary
  // cannot say ready.
  const auto none = SetupCheck::evaluate({}, std::nullopt, kNow);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (SetupCheck{"no-cameras", std::nullopt, Level::fix, "No camera is on",
                                 "Choose cameras in the recorder's camera menu."}));
  EXPECT_EQ(SetupCheck::summary(none), "1 thing to fix before recording.");

  // Only the level matters to the summary; the texts are fillers.
  const auto check = [](Level level) { return SetupCheck{"x", std::nullopt, level, "t", "f"}; };
  // Any fix decides the sentence and hides the tips: three fixes and one tip read as 3 things to
  // fix. Good checks are not counted, and one item takes the singular.
  const struct {
    std::vector<SetupCheck> checks;
    const char* summary;
  } cases[] = {
      {{}, "Ready to record."},
      {{check(Level::good)}, "Ready to record."},
      {{check(Level::tip)}, "Ready. 1 tip to make it better."},
      {{check(Level::tip), check(Level::tip), check(Level::good)}, "Ready. 2 tips to make it better."},
      {{check(Level::fix), check(Level::fix), check(Level::fix), check(Level::tip)},
       "3 things to fix before recording."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(SetupCheck::summary(c.checks), c.summary);
  }
}

TEST(SetupChecks, RecipesAndLevels) {
  const auto& all = SetupRecipe::all();
  std::vector<std::string> recipeIDs;
  for (const auto& r : all) recipeIDs.push_back(r.id);
  // Pins the order of the recipes as well as their IDs.
  EXPECT_EQ(recipeIDs, (std::vector<std::string>{"monitor-tripod", "talking-head", "wide-tight", "hands", "screen-demo",
                                                 "vertical"}));
  EXPECT_EQ(SetupRecipe::named("hands")->desk, true);
  EXPECT_EQ(SetupRecipe::named("vertical")->portrait, true);
  EXPECT_EQ(SetupRecipe::named("monitor-tripod")->places.size(), 4u);
  EXPECT_EQ(SetupRecipe::named("monitor-tripod")->steps.size(), 5u);
  // The lookup minds upper and lower case, so a near match finds nothing.
  EXPECT_EQ(SetupRecipe::named("Hands"), std::nullopt);
  EXPECT_EQ(SetupRecipe::named("studio"), std::nullopt);
  EXPECT_EQ(fromText<Level>("fix"), Level::fix);
  EXPECT_EQ(fromText<Level>("urgent"), std::nullopt);
  // The levels compare in rising urgency, with fix the highest; evaluate() lists fixes before
  // tips.
  EXPECT_LT(Level::good, Level::tip);
  EXPECT_LT(Level::tip, Level::fix);
}

}  // namespace
}  // namespace brevanto
