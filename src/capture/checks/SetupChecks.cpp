/*
 * Turns camera readings into a ranked list of advice by comparing each measurement with a fixed
 * threshold. evaluate() runs cameraChecks() on each reading, pairChecks() on each pair of fresh
 * readings that show a face, then compares frame rates across the set and sorts the result.
 * summary() reduces such a list to one sentence. Nothing is kept between calls except the constant
 * recipe table, so the same readings, recipe and time give the same checks.
 */
#include "capture/checks/SetupChecks.h"

#include <algorithm>
#include <cmath>

namespace brevanto {
namespace {

using Level = SetupCheck::Level;
using Kind = CameraReading::Kind;

// Rounds to the nearest whole number for display only, so 19.6 fps is shown as 20 although it
// still counts as below 20.
std::string whole(double value) { return std::to_string(std::lround(value)); }

// The id is the prefix plus the device id, so the same problem on the same camera keeps its id
// from one evaluation to the next. The prefixes must stay distinct, or two checks of one camera
// would share an id.
SetupCheck cameraCheck(const CameraReading& r, std::string_view prefix, Level level, std::string title,
                       std::string_view fix) {
  return {std::string(prefix) + r.deviceID, r.name, level, std::move(title), std::string(fix)};
}

bool isWebcam(const CameraReading& r) { return r.kind == Kind::webcam; }

}  // namespace

const std::vector<SetupRecipe>& SetupRecipe::all() {
  // Built once on first use and shared by reference for the rest of the program. The entries are
  // filled by position, so a field added or moved in SetupRecipe or Place changes what these
  // values mean; the two closing flags are portrait, then desk.
  static const std::vector<SetupRecipe> recipes{
      {"monitor-tripod",
       "Webcam on the monitor + iPhone on a tripod",
       "The most common desk: the webcam straight on, the iPhone on a tripod to one side for a second angle.",
       {{"Main", "Webcam", 0, 0.75, "On top of the monitor, centred, at eye level"},
        {"Side", "iPhone", 35, 1.0, "On a tripod 30–45° to one side, lens at eye level, 1x"},
        {"Light", "Key light", 40, 1.0, "On the iPhone's side, a little above your eyes"},
        {"Mic", "Mic", -10, 0.2, "Just below the frame"}},
       {"Keep the webcam on top of the monitor, centred: it's your straight-on shot when you read the screen.",
        "Put the iPhone on a tripod 30–45° to one side, lens at eye level, landscape, locked and plugged in.",
        "Anywhere works; the further apart the two are (30° or more), the cleaner cuts between them look.",
        "Light from the iPhone's side, a little above your eyes; avoid a window behind you.",
        "Use one good mic; the iPhone and webcam mics are backups."},
       false,
       false},
      {"talking-head",
       "Talking head: iPhone on the monitor + webcam",
       "iPhone straight on for the main shot, the webcam to one side to cut to.",
       {{"Main", "iPhone", 0, 0.8, "On top of the monitor, centred, lens at eye level, 1x"},
        {"Side", "Webcam", 35, 0.9, "30–45° to one side, same height"},
        {"Light", "Key light", 40, 1.0, "Same side as the webcam, a little above your eyes"},
        {"Mic", "Mic", -10, 0.2, "Just below the frame"}},
       {"Put the iPhone on top of the monitor, centred, landscape, locked and plugged in.",
        "Put the recording or script window right under the iPhone, so reading it looks like eye contact.",
        "Put the webcam 30–45° to one side at the same height. Less than 30° and cuts look like jump cuts.",
        "Light from the webcam's side, a little above your eyes. Never a window behind you.",
        "Use one good mic; the iPhone and webcam mics are backups."},
       false,
       false},
      {"wide-tight",
       "Wide + close: iPhone + webcam",
       "Both in front: the webcam wide, the iPhone close, for cuts that feel like two shots.",
       {{"Close", "iPhone", 0, 0.6, "Close: face fills about a third of the frame"},
        {"Wide", "Webcam", -8, 1.1, "Widest view, shows the desk and you"},
        {"Light", "Key light", 35, 1.0, "45° to one side, above eye level"}},
       {"iPhone close and straight on; webcam at its widest, a little further back.",
        "Make one shot at least twice as wide as the other, or the cut jars.",
        "Same light for both: turn off other lamps of a different colour."},
       false,
       false},
      {"hands",
       "Hands + face: Desk View",
       "The iPhone's Desk View shows your hands or a product; the webcam carries your face.",
       {{"Hands", "iPhone (Desk View)", 0, 0.5, "On top of the monitor, tilted to see the desk"},
        {"Face", "Webcam", 20, 0.8, "Your face shot"},
        {"Light", "Key light", 0, 0.8, "Even light on the desk from above or behind the monitor"}},
       {"Mount the iPhone on top of the monitor so its ultra-wide sees the desk (Desk View).",
        "Clear the desk; avoid glossy surfaces that reflect the light.",
        "The webcam carries your face; keep it at eye level."},
       false,
       true},
      {"screen-demo",
       "Screen demo + face",
       "Your screen plus the iPhone as the face camera; the webcam is a cut-away.",
       {{"Face", "iPhone", 0, 0.8, "On top of the monitor, centred"},
        {"Cut-away", "Webcam", 35, 0.9, "Optional side angle"},
        {"Light", "Key light", 35, 1.0, "Above eye level, to one side"}},
       {"iPhone on top of the monitor, centred; the app you're demoing right under it.",
        "Keep the face bubble in one corner for the whole video.",
        "Turn on Do Not Disturb so notifications stay out of the recording."},
       false,
       false},
      {"vertical",
       "Vertical short: portrait iPhone",
       "A portrait iPhone gives a full-resolution 9:16 shot, no cropping.",
       {{"Main", "iPhone (portrait)", 0, 0.7, "Portrait, eyes about a third from the top"},
        {"Side", "Webcam", 35, 0.9, "Optional, cropped to 9:16"},
        {"Light", "Key light", 30, 0.9, "Soft, above eye level"}},
       {"Turn the iPhone to portrait on its mount; eyes about a third of the way down.",
        "Keep your face and key text out of the top 15% and bottom 35% (the apps' buttons sit there).",
        "Hook in the first second: start talking straight away."},
       true,
       false},
  };
  return recipes;
}

std::optional<SetupRecipe> SetupRecipe::named(std::string_view id) {
  // Returns a copy, so the caller may change its recipe without touching the shared table.
  for (const auto& recipe : all())
    if (recipe.id == id) return recipe;
  return std::nullopt;
}

std::vector<SetupCheck> SetupCheck::cameraChecks(const CameraReading& r, const std::optional<SetupRecipe>& recipe,
                                                 bool stale) {
  std::vector<SetupCheck> out;
  // Without live video the other measurements say nothing about the present, so this is then the
  // camera's only check.
  if (stale || r.framesPerSecond < 1) {
    out.push_back(cameraCheck(r, "stalled-", Level::fix, r.name + " isn't sending video",
                              isWebcam(r) ? "Check its cable, or choose it again in the camera menu."
                                          : "Lock the iPhone, keep it still on its mount, and plug it in."));
    return out;
  }
  // Covers 1 up to but not including 20 fps; a slow camera still gets the checks below.
  if (r.framesPerSecond < 20)
    out.push_back(cameraCheck(
        r, "slow-", Level::fix, r.name + " is at " + whole(r.framesPerSecond) + " fps",
        isWebcam(r) ? "Webcams slow down in low light: add light in front of you."
                    : "Lock the iPhone and keep it still; uneven frames come from an unlocked or moving phone."));
  if (!r.effects.empty()) {
    // Joins the effects with commas into one check, so a camera with several gets a single entry.
    std::string names;
    for (const auto& effect : r.effects) names += (names.empty() ? "" : ", ") + effect;
    out.push_back(cameraCheck(
        r, "effects-", Level::fix, names + " on for " + r.name,
        "Turn it off in the camera's settings: it reframes or restyles the shot, so angles stop matching."));
  }
  // Applies to the iPhone kind only, and a square picture counts as landscape. It stands before
  // the face checks so that it appears even when no face is seen.
  if (recipe && recipe->portrait && r.kind == Kind::iPhone && r.width >= r.height)
    out.push_back(cameraCheck(r, "portrait-", Level::tip, r.name + " is landscape",
                              "Turn it to portrait for a full-resolution 9:16 short."));
  // The remaining checks all need a face, and the analyzer does not look for one in Desk View;
  // going on would report a missing face every time.
  if (r.kind == Kind::deskView) return out;
  // Position, size and light are all measured on the face, so without one this check replaces
  // them.
  if (!r.face) {
    out.push_back(cameraCheck(r, "face-", Level::fix, r.name + " can't see your face",
                              "Point it at you and sit where you'll record."));
    return out;
  }
  const auto& face = *r.face;
  // eyeY grows downward from the top of the frame, so a larger value means lower eyes: 0.5 is low,
  // 0.33 passes and 0.1 is very high. A face without found eyes skips both tests.
  if (face.eyeY && *face.eyeY > 0.45)
    out.push_back(cameraCheck(r, "eyes-low-", Level::fix, "Eyes are low in " + r.name,
                              "Raise the camera, or tilt it down, so your eyes sit on the upper third."));
  else if (face.eyeY && *face.eyeY < 0.2)
    out.push_back(cameraCheck(r, "eyes-high-", Level::tip, "Eyes are very high in " + r.name,
                              "Lower or tilt the camera up a little; leave a little room above your head."));
  // A box that starts within the top 2 % of the frame is taken as cut off. This is separate from
  // the eye test, so both can appear for one camera.
  if (face.rect.top() < 0.02)
    out.push_back(cameraCheck(r, "headroom-", Level::fix, r.name + " cuts off the top of your head",
                              "Move back a little or tilt the camera up."));
  // Size is the box's height as a share of the frame: in a 1080-line picture, below about 151
  // lines is small and above 648 is close.
  if (face.rect.height() < 0.14)
    out.push_back(cameraCheck(r, "small-", Level::tip, "You're small in " + r.name,
                              "Move closer (about 0.8 m) or narrow the view, unless it's meant as the wide shot."));
  else if (face.rect.height() > 0.6)
    out.push_back(cameraCheck(r, "close-", Level::tip, "You're very close in " + r.name,
                              "Move back a little; at arm's length lenses flatter faces."));
  // The sign is ignored, so a camera that is too low and one that is too high get the same check.
  if (face.pitch && std::abs(*face.pitch) > 0.3)
    out.push_back(cameraCheck(r, "angle-", Level::fix, r.name + " looks at you from a steep angle",
                              "Put the lens at eye level: a low camera looks up your nose, a high one down on you."));
  // The light checks compare against the face's brightness, so they end here when it was not
  // measured.
  if (!r.faceLuma) return out;
  const double faceLuma = *r.faceLuma;
  if (faceLuma < 0.3)
    out.push_back(cameraCheck(r, "dark-", Level::fix, "Your face is dark in " + r.name,
                              "Add light in front of you, a little above your eyes."));
  else if (faceLuma > 0.85)
    out.push_back(cameraCheck(r, "bright-", Level::fix, "Your face is washed out in " + r.name,
                              "Move the light back or turn it down."));
  // The analyzer leaves the background empty when the face box fills 90 % or more of the frame.
  if (!r.backgroundLuma) return out;
  const double background = *r.backgroundLuma;
  // Either test is enough. The difference catches bright scenes: 0.75 behind a face at 0.5 is 0.25
  // more. The ratio catches dim ones: 0.2 behind 0.1 differs by only 0.1 but is twice as bright.
  // The ratio is skipped for a nearly black face, where dividing would give huge or undefined
  // values.
  if (background - faceLuma > 0.2 || (faceLuma > 0.02 && background / faceLuma > 1.8))
    out.push_back(cameraCheck(r, "backlit-", Level::fix, "The background is brighter than your face in " + r.name,
                              "Add light in front of you (a little above your eyes), or face the window: a bright "
                              "window or wall behind you darkens your face."));
  return out;
}

std::vector<SetupCheck> SetupCheck::pairChecks(const CameraReading& a, const CameraReading& b) {
  std::vector<SetupCheck> out;
  // Angle, colour and exposure are all compared on the face, so both cameras must see one.
  if (!a.face || !b.face) return out;
  // The ids are put in order, so the pair (a, b) and the pair (b, a) give the same key.
  const std::string key = std::min(a.deviceID, b.deviceID) + "+" + std::max(a.deviceID, b.deviceID);
  const auto pairCheck = [&](std::string_view prefix, std::string title, std::string_view fix) {
    // No camera is named, since the advice belongs to two of them, and every pair check is a tip.
    out.push_back({std::string(prefix) + key, std::nullopt, Level::tip, std::move(title), std::string(fix)});
  };
  const auto &fa = *a.face, &fb = *b.face;
  // Similar angles matter only when the sizes are close as well, because a clearly wider shot also
  // makes a good cut.
  if (fa.yaw && fb.yaw && std::abs(*fa.yaw - *fb.yaw) < 0.35) {
    const double larger = std::max(fa.rect.height(), fb.rect.height());
    // Heights of 0.30 and 0.25 give 1.2 and are reported; 0.45 and 0.25 give 1.8 and are not. The
    // floor keeps a box of no height from dividing by zero.
    const double smaller = std::max(std::min(fa.rect.height(), fb.rect.height()), 0.001);
    if (larger / smaller < 1.5)
      pairCheck("similar-", a.name + " and " + b.name + " see you from almost the same angle",
                "If you can, move one 30–45° to the side or make one clearly wider: cuts between them will look "
                "smoother.");
  }
  if (a.faceLab && b.faceLab) {
    // Straight-line distance between the two L*a*b* colours: differences of 6, 6 and 6 give about
    // 10.4 and are reported, while 3, 4 and 5 give about 7.1 and are not. Lightness is part of it,
    // so a pure exposure difference can trigger this check too.
    double sum = 0;
    for (std::size_t i = 0; i < a.faceLab->size() && i < b.faceLab->size(); ++i)
      sum += std::pow((*a.faceLab)[i] - (*b.faceLab)[i], 2);
    if (std::sqrt(sum) > 10)
      pairCheck("color-", "Skin colour differs between " + a.name + " and " + b.name,
                "Use lights of one colour (all daylight or all warm); the editor's colour match evens out the rest.");
  }
  if (a.faceLuma && b.faceLuma && std::abs(*a.faceLuma - *b.faceLuma) > 0.15) {
    // Decides both names in the title, so the darker camera comes first whichever way the pair was
    // passed.
    const bool aDarker = *a.faceLuma < *b.faceLuma;
    pairCheck("exposure-", (aDarker ? a.name : b.name) + " is darker than " + (aDarker ? b.name : a.name),
              "Give the darker camera more light on your face, or angle the key light between them.");
  }
  return out;
}

std::vector<SetupCheck> SetupCheck::evaluate(const std::vector<CameraReading>& readings,
                                             const std::optional<SetupRecipe>& recipe,
                                             std::chrono::system_clock::time_point now) {
  // A reading exactly kStaleAfter old still counts as fresh, here and in the filters below. The
  // time is passed in, so one evaluation judges all readings against the same moment.
  const auto cutoff = now - kStaleAfter;
  std::vector<SetupCheck> out;
  for (const auto& r : readings) {
    auto checks = cameraChecks(r, recipe, r.at < cutoff);
    out.insert(out.end(), checks.begin(), checks.end());
  }
  // Holds pointers into readings, which stay valid because that vector is not changed during the
  // call.
  std::vector<const CameraReading*> live;
  for (const auto& r : readings)
    if (r.kind != Kind::deskView && r.face && r.at >= cutoff) live.push_back(&r);
  // Starting j after i visits each pair once and never pairs a camera with itself: three live
  // cameras give three pairs.
  for (std::size_t i = 0; i < live.size(); ++i)
    for (std::size_t j = i + 1; j < live.size(); ++j) {
      auto checks = pairChecks(*live[i], *live[j]);
      out.insert(out.end(), checks.begin(), checks.end());
    }
  std::optional<double> lowest, highest;
  for (const auto& r : readings) {
    // Stalled or barely running cameras have their own checks and would only distort the spread.
    // Desk View cameras do count here. Written as a negation, the test also drops a rate that is
    // not a number.
    if (r.at < cutoff || !(r.framesPerSecond > 5)) continue;
    lowest = std::min(lowest.value_or(r.framesPerSecond), r.framesPerSecond);
    highest = std::max(highest.value_or(r.framesPerSecond), r.framesPerSecond);
  }
  // Both values are set together, so testing one is enough. 24 and 30 fps differ by 6 and are
  // reported; 28 and 30 are not, and neither is a single camera.
  if (lowest && *highest - *lowest > 4)
    out.push_back({"fps-mismatch", std::nullopt, Level::tip,
                   "Frame rates differ (" + whole(*lowest) + "–" + whole(*highest) + " fps)",
                   "Brevanto evens them out to 30 fps; for the smoothest cuts keep the iPhone locked and plugged in."});
  if (readings.empty())
    out.push_back(
        {"no-cameras", std::nullopt, Level::fix, "No camera is on", "Choose cameras in the recorder's camera menu."});
  // Relies on Level being declared from good to fix. The sort must be stable to keep the order
  // built above within a level: cameras in input order, then pairs, then the frame rates.
  std::stable_sort(out.begin(), out.end(), [](const SetupCheck& a, const SetupCheck& b) { return a.level > b.level; });
  return out;
}

std::vector<SetupCheck> SetupCheck::evaluate(const std::vector<CameraReading>& readings,
                                             const std::optional<SetupRecipe>& recipe) {
  return evaluate(readings, recipe, std::chrono::system_clock::now());
}

// Fixes take precedence: one fix and three tips read "1 thing to fix before recording." and the
// tips go unmentioned. Two tips alone read "Ready. 2 tips to make it better." Checks at the good
// level are not counted, so a list of only those, like an empty one, is "Ready to record."
std::string SetupCheck::summary(const std::vector<SetupCheck>& checks) {
  const auto fixes = std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.level == Level::fix; });
  const auto tips = std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.level == Level::tip; });
  if (fixes > 0) return std::to_string(fixes) + (fixes == 1 ? " thing" : " things") + " to fix before recording.";
  if (tips == 0) return "Ready to record.";
  return "Ready. " + std::to_string(tips) + (tips == 1 ? " tip" : " tips") + " to make it better.";
}

}  // namespace brevanto
