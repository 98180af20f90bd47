/*
 * Turns a just-placed aerial clip into a finished timeline item and a list of the steps taken, in
 * words. The clip's frames and flight log are read first, because the move and reveal found there
 * decide whether the reveal is ramped. From that come the speed and in point, then colour, then
 * the level reframe, each working on the item the step before left. The fitting functions are
 * plain calculations on their arguments; the coroutine at the end joins them and sends the colour
 * match and reframe to a worker.
 */
#include "tools/DroneTreatment.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "model/timeline/ClipRamp.h"
#include "model/timeline/Timeline.h"
#include "platform/async/OffMainThread.h"
#include "tools/DroneClips.h"

namespace brevanto::DroneTreatment {

namespace {

// Thirty halvings narrow a 10,000 ms range to about 0.00001 ms, far below one frame.
constexpr int kSearchSteps = 30;
constexpr double kSpeedTolerance = 0.0001;
constexpr double kShortOfSlotMs = 100;

double heldSpeed(double speed) { return std::clamp(speed, Timeline::slowestSpeed, Timeline::fastestSpeed); }

// The edited-video length of `mediaMs` of media at 1× with the ramp.
double rampedLength(const ClipRamp& ramp, double mediaMs) {
  // The last point's `from` is where the ramped media ends in edited time. Without a map, or with
  // an empty one, the media plays 1:1 and keeps its length.
  const auto map = ClipRamp::timemap(ramp, 1, mediaMs);
  return map && !map->points.empty() ? map->points.back().from : mediaMs;
}

bool isRevealMove(DroneMove move) { return move == DroneMove::riseReveal || move == DroneMove::pushReveal; }

bool strong(const std::optional<RevealFinder::Reveal>& reveal) {
  return reveal && reveal->strength >= RevealFinder::kStrong;
}

std::string tenthsText(double value) { return fmt::format("{:.1f}", value); }

}  // namespace

double baseSpeed(const std::optional<DroneInfo>& drone, double projectFps) {
  // Written as a negated comparison so that a NaN rate also ends at speed 1.
  if (!drone || drone->conformed || !(projectFps > 0)) return 1;
  const std::optional<double> rate = drone->captureFps ? drone->captureFps : drone->fileFps;
  // The half frame of slack lets 59.94 fps count as twice 30: 59.94 is at least 59.5, and 30 /
  // 59.94 rounds to 0.5. A 48 fps clip falls short and stays at 1.
  if (!rate || !(*rate >= 2 * projectFps - 0.5)) return 1;
  return heldSpeed(std::round(projectFps / *rate * 100) / 100);
}

bool usesReveal(const std::optional<RevealFinder::Reveal>& reveal, std::optional<DroneMove> wanted,
                DroneMove detected) {
  return strong(reveal) && isRevealMove(wanted.value_or(detected));
}

Fit fit(const TrackItem& item, const std::optional<RevealFinder::Reveal>& reveal, bool useReveal, double slotMs,
        double projectFps) {
  Fit out;
  const double media = item.mediaDurationMs.value_or(item.durationMs);
  const double base = baseSpeed(item.drone, projectFps);
  // With no media or no slot the length stays 0, and the item gets its shortest length later in
  // `fitted`.
  if (!(media > 0) || !(slotMs > 0)) {
    out.speed = base;
  } else if (useReveal && reveal) {
    const double rampSpeed = revealRampSpeed(item.drone, projectFps);
    const double at = reveal->ms;
    const auto rampAt = [&](double ms) { return ClipRamp{ms, rampSpeed, kRampHoldMs, kRampEaseMs}; };
    // How far into the played part the reveal may sit so that it is reached 60 %
    // into the slot, found by halving.
    double low = 0, high = std::max(std::min(media, at), 0.0);
    // `low` holds a position whose arrival is still before 60 % of the slot, `high` one at or past
    // it. For a reveal near the clip's start no position is late enough, so `low` climbs to the
    // reveal itself and the clip plays from its beginning.
    for (int i = 0; i < kSearchSteps; ++i) {
      const double middle = (low + high) / 2;
      const double arrival = middle <= 0.001 ? 0 : rampedLength(rampAt(middle), middle - 0.001);
      (arrival < kRevealPosition * slotMs ? low : high) = middle;
    }
    out.inMs = std::max(at - low, 0.0);
    // The ramp's time counts from the in point, not from the start of the media; the step text
    // below adds the in point back.
    out.ramp = rampAt(at - out.inMs);
    out.speed = 1;
    out.durationMs = std::min(rampedLength(*out.ramp, media - out.inMs), slotMs);
    out.steps.push_back("ramp to " + fmt::format("{}", rampSpeed) + "\u00D7 on the reveal at " +
                        tenthsText((out.inMs + out.ramp->atMs) / 1000) + " s");
  } else {
    double speed = std::max(base, Timeline::slowestSpeed);
    // Media too short for the slot is slowed to fill it: 3000 ms in a 4000 ms slot plays at 0.75.
    // The slowest speed still holds, so a very short clip can end before the slot does.
    if (media / speed < slotMs) speed = std::max(media / slotMs, Timeline::slowestSpeed);
    const double used = std::min(slotMs * speed, media);
    const double spare = media - used;
    // With 10,000 ms of media, a 4000 ms slot and speed 0.5, 2000 ms are used. A strong reveal at
    // 6000 starts the clip at 4800, so it is reached after 1200 / 0.5 = 2400 ms, 60 % of the slot.
    // Without one the middle plays, from 4000.
    double start = strong(reveal) ? reveal->ms - kRevealPosition * used : spare / 2;
    // NaN is caught first because clamp would let it through.
    start = std::isnan(start) ? 0 : std::clamp(start, 0.0, std::max(spare, 0.0));
    out.inMs = start;
    out.speed = speed;
    out.durationMs = std::min((media - start) / speed, slotMs);
    if (speed < 1) out.steps.push_back("slow motion " + fmt::format("{}", speed) + "\u00D7");
  }
  if (out.durationMs < slotMs - kShortOfSlotMs)
    out.steps.push_back("the clip is " + tenthsText((slotMs - out.durationMs) / 1000) + " s short of the slot");
  return out;
}

TrackItem fitted(TrackItem item, const Fit& fit) {
  item.durationMs = std::max(fit.durationMs, TrackItem::shortestMs);
  item.inMs = fit.inMs;
  item.volume = 0;
  item.warp.reset();
  item.speed = std::fabs(fit.speed - 1) < kSpeedTolerance ? std::nullopt : std::optional(fit.speed);
  item.ramp = fit.ramp;
  return item;
}

QCoro::Task<Treated> treat(TrackItem item, Inputs inputs, std::shared_ptr<DroneEditing> editing) {
  const std::vector<DroneFrameSample> samples = co_await DroneClips::analysis(item, inputs.bundle);
  const std::optional<DroneTelemetry> log =
      item.drone ? DroneClips::telemetry(*item.drone, inputs.bundle) : std::nullopt;
  const DroneClipReading reading = readDroneClip(samples, log);
  std::vector<std::string> steps{"move " + std::string(droneMoveValue(reading.move.move)) + " (" + reading.move.reason +
                                 ")"};
  const bool ramped = usesReveal(reading.reveal, inputs.wanted, reading.move.move);
  const Fit placed = fit(item, reading.reveal, ramped, inputs.lengthMs, inputs.projectFps);
  steps.insert(steps.end(), placed.steps.begin(), placed.steps.end());
  TrackItem treated = fitted(std::move(item), placed);

  Grade grade = treated.grade.value_or(Grade{});
  if (inputs.reference) {
    // The closure runs on a worker, so it takes copies of the item and inputs and shares ownership
    // of `editing`.
    auto matching = [editing, treated, bundle = inputs.bundle, reference = *inputs.reference] {
      try {
        return editing->matchColour(treated, bundle, reference, kColourAmount);
      } catch (const DroneEditing::Failure& e) {
        throw ToolError(e.what());
      }
    };
    const SceneMatch match = co_await offMainThread(std::move(matching));
    grade.match = match;
    steps.push_back("matched to the A-camera: " + match.summary());
  }
  if (inputs.look) {
    grade.look = inputs.look;
    grade.intensity = inputs.lookIntensity;
  }
  // Stored before the reframing closure copies the item, so the reframe works on the graded clip.
  // A neutral grade is stored as none.
  treated.grade = grade.isNeutral() ? std::nullopt : std::optional(grade);

  auto reframing = [editing, treated, bundle = inputs.bundle] {
    try {
      return editing->reframe(treated, bundle, AerialFrame::Follow::scene, true, std::nullopt);
    } catch (const DroneEditing::Failure& e) {
      throw ToolError(e.what());
    }
  };
  DroneEditing::Reframed reframed = co_await offMainThread(std::move(reframing));
  double steepest = 0;
  // Keeps the sign of the largest roll, so a clip tilted most at -3.2 reports -3.2.
  for (const auto& p : reframed.frame.points)
    if (std::fabs(p.roll) > std::fabs(steepest)) steepest = p.roll;
  if (steepest != 0) steps.push_back("horizon levelled (up to " + tenthsText(steepest) + "\u00B0)");
  treated.aerial = std::move(reframed.frame);
  co_return Treated{std::move(treated), std::move(steps)};
}

}  // namespace brevanto::DroneTreatment
