/*
 * Works out, without widgets or stored state, which permission steps the first run has and what
 * each one shows. steps() turns a profile into an ordered list, and content() maps one kind and
 * its current state to an illustration, texts and buttons; the buttons carry actions as plain
 * values for the caller to run. help() and helpKind() serve the help page, barScale() the
 * microphone meter and stepLabel() the spoken progress. The string views handed out point to
 * literals, so they stay valid after the call.
 */
#include "onboarding/PermissionSteps.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brevanto::PermissionSteps {

namespace {

using Kind = BVButtonStyle::Kind;

constexpr std::string_view kScreenTitle = "Record your screen";
constexpr std::string_view kCameraTitle = "Add your camera";
constexpr std::string_view kMicrophoneTitle = "Add your voice";
constexpr std::string_view kCameraText =
    "Show yourself in a bubble next to your screen. You can change its shape and background later.";
constexpr std::string_view kMicrophoneText =
    "Narrate as you go. Brevanto transcribes on this computer, so you can edit by editing text.";

constexpr std::string_view kAllow = "Allow";
constexpr std::string_view kNotNow = "Not now";
// The button reads "Show Me How" although its action is openSettings. PermissionStepView::button()
// finds a button by its text, so rewording this changes what that lookup matches.
constexpr std::string_view kOpenSettings = "Show Me How";

}  // namespace

std::vector<PermissionKind> steps(const CreatorProfile& profile) {
  std::vector<PermissionKind> out{PermissionKind::screen};
  // Screen and microphone are unconditional, so the list has two entries for a screen-only profile
  // and three otherwise, never none.
  if (profile.appearance != CreatorProfile::Appearance::screenOnly) out.push_back(PermissionKind::camera);
  out.push_back(PermissionKind::microphone);
  return out;
}

std::string_view badgeSymbol(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::screen:
      return "rectangle.dashed.badge.record";
    case PermissionKind::camera:
      return "web.camera";
    case PermissionKind::microphone:
      return "mic";
  }
  return {};
}

// The screen step has no "Not now": it offers no way to go on until access is granted. Camera and
// microphone share one branch because they differ only in words, symbol and the illustration shown
// once granted.
Content content(PermissionKind kind, PermissionState state) {
  switch (kind) {
    case PermissionKind::screen:
      switch (state) {
        case PermissionState::notDetermined:
          return {Illustration::mascot,
                  {},
                  kScreenTitle,
                  "Brevanto needs permission to capture your screen. Recordings stay on this computer.",
                  {{kAllow, Kind::primary, true, Action::allow}}};
        case PermissionState::denied:
          return {Illustration::mascot,
                  {},
                  kScreenTitle,
                  "Brevanto can't capture this screen yet. See what to change, then reopen Brevanto.",
                  {{kOpenSettings, Kind::secondary, false, Action::openSettings},
                   {"Reopen Brevanto", Kind::primary, true, Action::reopen}}};
        case PermissionState::granted:
          return {Illustration::badge,
                  badgeSymbol(kind),
                  kScreenTitle,
                  "You're all set. Brevanto can see your screen when you press Record, and never before.",
                  {{"Continue", Kind::primary, true, Action::proceed}}};
      }
      break;
    case PermissionKind::camera:
    case PermissionKind::microphone: {
      const bool camera = kind == PermissionKind::camera;
      Content out{Illustration::badge,
                  badgeSymbol(kind),
                  camera ? kCameraTitle : kMicrophoneTitle,
                  camera ? kCameraText : kMicrophoneText,
                  {}};
      switch (state) {
        case PermissionState::notDetermined:
          out.buttons = {{kNotNow, Kind::secondary, false, Action::notNow},
                         {kAllow, Kind::primary, true, Action::allow}};
          break;
        case PermissionState::denied:
          // Neither button is the default in this state, so none is marked to answer Return.
          out.buttons = {{kNotNow, Kind::secondary, false, Action::notNow},
                         {kOpenSettings, Kind::primary, false, Action::openSettings}};
          break;
        case PermissionState::granted:
          // The live views need access to the device, so the badge gives way to them only here;
          // the symbol set above stays in the result.
          out.illustration = camera ? Illustration::liveCamera : Illustration::liveMeter;
          // The last step ends onboarding on the start screen; no take starts, so
          // the button says only that it goes on.
          out.buttons = {{"Continue", Kind::primary, true, Action::proceed}};
          break;
      }
      return out;
    }
  }
  // A kind or screen state outside the enums ends here, with empty texts and no buttons.
  return {};
}

// With 24 bars the middle lies at 11.5. At full level bar 0 has weight 1 - 11.5 / 12.5 = 0.08 and
// scale 0.402, while bar 11 has weight 0.96 and scale 0.974. At level 0 both rest at 0.08.
double barScale(int index, int barCount, double level) {
  if (barCount < 1) return kLowestBar;
  const double mid = (barCount - 1) * 0.5;
  // The + 1 keeps the outermost bars above zero weight and avoids dividing by zero when there is a
  // single bar, whose middle is 0.
  const double weight = 1 - std::abs(index - mid) / (mid + 1);
  // std::clamp would let a NaN through, so a level that is not finite counts as silence, positive
  // infinity included.
  const double held = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
  return std::max(kLowestBar, (weight * 0.65 + 0.35) * held);
}

// `current` counts from zero, hence the + 1.
std::string stepLabel(int current, int count) {
  return "Step " + std::to_string(current + 1) + " of " + std::to_string(count);
}

Help help(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::screen:
      return {"Recording the screen",
              "Brevanto records the screen of an X11 session. If your desktop runs another kind of session, log out, "
              "choose an X11 session (often called \"Xorg\") on the login screen, log in again and reopen Brevanto."};
    case PermissionKind::camera:
      return {"Using a camera",
              "Brevanto uses the cameras this computer lists as video devices (/dev/video0 and on). If none opens, "
              "check that the camera is connected and not in use by another program, and that your account may use "
              "video devices (it is usually in the \"video\" group), then reopen Brevanto."};
    case PermissionKind::microphone:
      return {"Using a microphone",
              "Brevanto hears the microphone through this computer's sound server (PulseAudio or PipeWire). Check "
              "that the sound server runs and that the microphone is not muted in your desktop's sound settings, "
              "then come back and press Allow."};
  }
  return {};
}

// Compares whole strings with the addresses settingsURL() itself produces, so an address that
// differs in any character falls back to the screen.
PermissionKind helpKind(std::string_view url) {
  for (const PermissionKind kind : kPermissionKinds) {
    const std::string address = PermissionsModel::settingsURL(kind).toString().toStdString();
    if (address == url) return kind;
  }
  return PermissionKind::screen;
}

}  // namespace brevanto::PermissionSteps
