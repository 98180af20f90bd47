#pragma once
// Thread: main, unless a function says otherwise. The drone treatment of an aerial
// just laid into a project: how fast it plays, which part of it plays, a slow ramp on
// its reveal, the colour match to the project's camera, the project's look and a
// level reframe. It changes no project; callers put the treated item in place.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "model/edit/DroneEditing.h"
#include "model/looks/Grade.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneMove.h"
#include "model/timeline/Track.h"

namespace brevanto::DroneTreatment {

inline constexpr double kRevealPosition = 0.6;
inline constexpr double kRampHoldMs = 700;
inline constexpr double kRampEaseMs = 1000;
inline constexpr double kColourAmount = 0.6;

// Thread: any. The speed for the drone's slow motion from its capture rate: the
// project rate over the clip's when that is at least twice as fast, to the
// hundredth; else 1.
double baseSpeed(const std::optional<DroneInfo>& drone, double projectFps);

// Thread: any. The part of the clip that plays in a slot of `slotMs`, at what speed,
// with a ramp centred on the reveal when `useReveal`; the steps it took in words.
struct Fit {
  double inMs = 0;
  double durationMs = 0;  // edited-video ms, before the 100 ms floor
  double speed = 1;
  std::optional<ClipRamp> ramp;
  std::vector<std::string> steps;
};
Fit fit(const TrackItem& item, const std::optional<RevealFinder::Reveal>& reveal, bool useReveal, double slotMs,
        double projectFps);

// Thread: any. The item as fitted: in point, length (at least 100 ms), speed (none
// at 1), ramp, muted, no stored time map.
TrackItem fitted(TrackItem item, const Fit& fit);

// Thread: any. Whether the treatment ramps the reveal: a strong one, on a clip the
// caller wants (else detects) as a reveal move.
bool usesReveal(const std::optional<RevealFinder::Reveal>& reveal, std::optional<DroneMove> wanted, DroneMove detected);

struct Inputs {
  std::optional<DroneMove> wanted;
  std::filesystem::path bundle;
  std::optional<DroneEditing::Reference> reference;  // the A-camera's frames; none: no colour match
  std::optional<Grade::Look> look;                   // the project's look
  double lengthMs = 0;                               // the slot
  double projectFps = 30;
  double lookIntensity = 1;
};

struct Treated {
  TrackItem item;
  std::vector<std::string> steps;
};

// The whole treatment, the frame reading on a worker. Throws ToolError with the
// analysis's, the colour match's or the reframing's sentence.
QCoro::Task<Treated> treat(TrackItem item, Inputs inputs, std::shared_ptr<DroneEditing> editing);

}  // namespace brevanto::DroneTreatment
