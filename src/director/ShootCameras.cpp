/*
 * Decides which connected cameras film a take, and judges from the height of a face whether the
 * live picture fits the planned shot size. CameraAssignment::make settles the main camera first
 * and then, if the shoot plans two, a second one; the ids already taken are passed along so that
 * no camera films both angles. The framing check stands apart from that: it reads the face height
 * as a size through kFaceBands and turns a mismatch into a sentence. Nothing is kept between
 * calls.
 */
#include "director/ShootCameras.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

std::optional<ShootCamera::Kind> ShootCamera::kindNamed(std::string_view word) {
  if (word == "mac") return Kind::mac;
  if (word == "continuity") return Kind::continuity;
  if (word == "companion") return Kind::companion;
  return std::nullopt;
}

std::string_view ShootCamera::kindName(Kind kind) {
  switch (kind) {
    case Kind::mac:
      return "mac";
    case Kind::continuity:
      return "continuity";
    case Kind::companion:
      break;
  }
  return "companion";
}

// These words are not the ones kindNamed reads: a companion phone is "iphone-angle" here and
// "companion" there, so the two functions can't replace each other.
std::optional<ShootCamera::Kind> ShootCamera::kindOfDevice(std::string_view deviceCode) {
  if (deviceCode == "mac") return Kind::mac;
  if (deviceCode == "continuity") return Kind::continuity;
  if (deviceCode == "iphone-angle") return Kind::companion;
  return std::nullopt;
}

std::optional<ShootCamera> CameraAssignment::plannedCamera(std::string_view letter, const std::set<std::string>& used,
                                                           const Shoot& shoot,
                                                           const std::vector<ShootCamera>& connected) {
  const auto device = shoot.device(letter);
  if (!device) return std::nullopt;
  const auto kind = ShootCamera::kindOfDevice(*device);
  if (!kind) return std::nullopt;
  const auto it = std::ranges::find_if(
      connected, [&](const ShootCamera& camera) { return camera.kind == *kind && !used.contains(camera.id); });
  if (it == connected.end()) return std::nullopt;
  return *it;
}

CameraAssignment CameraAssignment::make(const std::optional<std::string>& letter, const Shoot& shoot,
                                        const std::vector<ShootCamera>& connected) {
  std::string role = letter.value_or("A");
  if (role == "S" || role == "G") role = "A";
  CameraAssignment assignment;
  std::set<std::string> used;

  std::optional<ShootCamera> main = plannedCamera(role, used, shoot, connected);
  if (!main && !connected.empty()) {
    // When the planned kind isn't connected, the first camera that is no companion stands in; a
    // companion does so only when nothing else is connected.
    const auto computer = std::ranges::find_if(
        connected, [](const ShootCamera& camera) { return camera.kind != ShootCamera::Kind::companion; });
    main = computer != connected.end() ? *computer : connected.front();
  }
  if (!main) {
    assignment.missing.push_back("No camera is connected for camera " + role + ".");
  } else {
    used.insert(main->id);
    assignment.roles[role] = main->name;
    if (main->kind == ShootCamera::Kind::companion)
      assignment.companionIDs = {main->id};
    else
      assignment.mainID = main->id;
    if (const auto device = shoot.device(role)) {
      const auto kind = ShootCamera::kindOfDevice(*device);
      // A planned device without a kind, such as "iphone", is reported as stood in for as well. A
      // letter with no planned device adds no sentence.
      if (!kind || *kind != main->kind)
        assignment.missing.push_back("Camera " + role + " was planned on the " + ShootAnswers::deviceLabel(*device) +
                                     "; using " + main->name + ".");
    }
  }

  if (ShootAnswers::cameraCount(shoot.answers.devices) >= 2) {
    // The second angle is B, or A when the shot itself films as B. If its planned kind has no free
    // camera, the first unused camera of any kind takes it.
    const std::string second = role == "B" ? "A" : "B";
    std::optional<ShootCamera> other = plannedCamera(second, used, shoot, connected);
    if (!other) {
      const auto free =
          std::ranges::find_if(connected, [&](const ShootCamera& camera) { return !used.contains(camera.id); });
      if (free != connected.end()) other = *free;
    }
    if (other) {
      used.insert(other->id);
      assignment.roles[second] = other->name;
      if (other->kind == ShootCamera::Kind::companion)
        assignment.companionIDs.push_back(other->id);
      else
        assignment.extraIDs.push_back(other->id);
    } else {
      assignment.missing.push_back("Camera " + second + " isn't connected; this take records one angle.");
    }
  }
  return assignment;
}

ShotSize shotSizeFromFaceHeight(double height) {
  // The bands leave out their upper end, so a height of 1 or more matches none of them and is
  // caught by the return after the loop.
  const double h = height <= 0 ? 0.0 : std::min(height, 1.0);
  for (const auto& band : kFaceBands)
    if (band.from <= h && h < band.below) return band.size;
  return h >= 1 ? ShotSize::ecu : ShotSize::ews;
}

namespace {

std::string lowered(std::string_view label) {
  std::string out(label);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> framingCheck(ShotSize planned, std::optional<double> faceHeight) {
  if (faceHeight && !std::isfinite(*faceHeight)) faceHeight.reset();
  if (!faceHeight) {
    if (planned == ShotSize::ws || planned == ShotSize::ews) return std::nullopt;
    return "No face in view. Sit where the camera can see you.";
  }
  const double height = *faceHeight;
  const ShotSize measured = shotSizeFromFaceHeight(height);
  if (measured == planned) return std::nullopt;
  // The order of the ShotSize values matters here: neighbouring sizes must differ by one, and a
  // negative difference is answered with advice to move back.
  const int d = static_cast<int>(measured) - static_cast<int>(planned);
  if (d == 1 || d == -1) {
    // A neighbouring size is let through within 15 % of the planned band's width. For mcu, 0.17 to
    // 0.3, the margin is 0.0195: a face of 0.31 reads as cu but passes, while 0.33 is past 0.3195
    // and gets advice.
    const auto band = std::ranges::find(kFaceBands, planned, &FaceBand::size);
    const double margin = (band->below - band->from) * 0.15;
    if (band->from - margin <= height && height <= band->below + margin) return std::nullopt;
  }
  const long pct = std::lround(height * 100);
  return "This reads as a " + lowered(shotSizeLabel(measured)) + " (face " + std::to_string(pct) +
         " % of the frame); the shot is a " + lowered(shotSizeLabel(planned)) +
         (d < 0 ? ". Move the camera back." : ". Move the camera closer or zoom in.");
}

}  // namespace brevanto
