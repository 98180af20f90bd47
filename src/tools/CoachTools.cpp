// setup_recipes and check_setup: the built-in ways to set up the cameras, and a few
// seconds' look through the recorder's cameras with the setup coach, each camera's
// reading and the checks with their fixes.
#include <algorithm>
#include <cmath>

#include "assistant/AgentTool.h"
#include "capture/checks/SetupChecks.h"
#include "capture/recorder/CoachModel.h"
#include "capture/recorder/RecorderModel.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr double kDefaultLookSeconds = 3;
constexpr double kShortestLookSeconds = 1;
constexpr double kLongestLookSeconds = 10;

// `scale` sets the decimals kept: 10 keeps one, so 29.97 becomes 299.7, rounds to 300 and is given
// as 30; 100 keeps two.
double rounded(double value, double scale) { return std::round(value * scale) / scale; }

Json recipeJSON(const SetupRecipe& recipe) {
  Json places = Json::array();
  for (const auto& p : recipe.places)
    places.push_back(
        Json{{"role", p.role}, {"device", p.device}, {"angle", p.angle}, {"distance_m", p.distance}, {"note", p.note}});
  return Json{{"id", recipe.id},
              {"title", recipe.title},
              {"summary", recipe.summary},
              {"steps", recipe.steps},
              {"places", std::move(places)}};
}

// What the coach couldn't measure is left out of the object rather than written as null or 0, so a
// missing `face` means that none was found.
Json readingJSON(const CameraReading& r) {
  Json out{{"name", r.name},
           {"kind", std::string(toText(r.kind))},
           {"size", std::to_string(r.width) + "x" + std::to_string(r.height)},
           {"fps", rounded(r.framesPerSecond, 10)},
           {"frame_brightness", rounded(r.frameLuma, 100)},
           {"effects", r.effects}};
  if (r.face) {
    // The face is given by the centre of its box, not by its top left corner, with the height as
    // its size.
    const QRectF& box = r.face->rect;
    Json face{{"x", box.center().x()}, {"y", box.center().y()}, {"height", box.height()}};
    if (r.face->eyeY) face["eye_line"] = *r.face->eyeY;
    if (r.face->yaw) face["turn"] = *r.face->yaw;
    if (r.face->pitch) face["tilt"] = *r.face->pitch;
    out["face"] = std::move(face);
  }
  if (r.faceLuma) out["face_brightness"] = rounded(*r.faceLuma, 100);
  if (r.backgroundLuma) out["background_brightness"] = rounded(*r.backgroundLuma, 100);
  return out;
}

QCoro::Task<ToolValue> checkSetup(ToolHost* host, Json arguments) {
  // Either pointer can be null when the host has no camera window behind it, so both are tested
  // before anything is set or awaited.
  CoachModel* coach = host->coach();
  RecorderModel* recorder = host->recorder();
  if (!coach || !recorder) throw ToolError("The cameras can only be checked in the Brevanto app.");
  // An unknown id is refused before the coach's choice is touched. Without the argument the coach
  // goes on with the setup it already has.
  if (const auto recipe = stringArgument(arguments, "recipe")) {
    if (!SetupRecipe::named(*recipe)) throw ToolError("No setup " + *recipe + "; see setup_recipes.");
    coach->setRecipeID(*recipe);
  }
  if (!recorder->phase().isIdle()) throw ToolError("A recording is running; check the setup before or after it.");
  const double seconds = std::clamp(numberArgument(arguments, "seconds").value_or(kDefaultLookSeconds),
                                    kShortestLookSeconds, kLongestLookSeconds);
  // The call is suspended here while the coach looks. The summary, the checks and the readings
  // below all come from this one result, so they describe the same moment.
  const CoachModel::AgentResult seen = co_await coach->agentCheck(*recorder, seconds);
  Json checks = Json::array();
  // A check that belongs to no single camera is given as "all", so the caller finds a text in
  // `camera` each time.
  for (const auto& check : seen.checks)
    checks.push_back(Json{{"level", std::string(toText(check.level))},
                          {"title", check.title},
                          {"fix", check.fix},
                          {"camera", check.camera.value_or("all")}});
  Json cameras = Json::array();
  for (const auto& reading : seen.readings) cameras.push_back(readingJSON(reading));
  co_return Json{
      {"summary", SetupCheck::summary(seen.checks)}, {"checks", std::move(checks)}, {"cameras", std::move(cameras)}};
}

}  // namespace

// Each closure holds what it needs by value: the recipes are built in and need no host, while the
// check keeps the host pointer, which must stay valid as long as the tool is used.
std::vector<AgentTool> coachTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool recipes = coreFamilyTool(
      "setup_recipes", "Camera setups",
      "Ways to set up an iPhone (and its Desk View) with a webcam, light and mic: each with where every device goes "
      "(angle off straight-ahead in degrees, distance in metres, a note) and the steps. Pass `recipe` to check_setup "
      "to check against one.",
      true);
  recipes.run = [](Json) -> QCoro::Task<ToolValue> {
    Json out = Json::array();
    for (const auto& recipe : SetupRecipe::all()) out.push_back(recipeJSON(recipe));
    co_return out;
  };

  AgentTool check = coreFamilyTool(
      "check_setup", "Check the camera setup",
      "Looks through the recorder's cameras (main + Also record) for a few seconds and returns, per camera, what it "
      "sees (face box, eye line from the top, head turn/tilt, face and background brightness 0\u20131, fps, effects "
      "on) and the checks: level fix/tip, a title and a one-line fix (eyes low, backlit, dark, angles too similar to "
      "cut, colours apart, iPhone stalled, effects on\u2026). Coach the person through the fixes, then check again.",
      true, false);
  // The 3 declared here is only what the caller is told; checkSetup falls back to
  // kDefaultLookSeconds, so the two must be changed together.
  check.declare({param::string("recipe", "A setup id from setup_recipes (default: the coach's choice)"),
                 param::number("seconds", "How long to look").defaultsTo(3)});
  check.run = [h](Json arguments) { return checkSetup(h, std::move(arguments)); };
  return {std::move(recipes), std::move(check)};
}

}  // namespace brevanto
