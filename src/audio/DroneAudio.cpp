/*
 * Plans and lays the sound under aerial clips. The plan is plain data computed without touching
 * the timeline or disk; laying it turns each placement into an item, first making sure its sound
 * file exists. The air bed is synthesised from noise whose seed is fixed, so the same sample rate
 * gives the same loop.
 */
#include "audio/DroneAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <fmt/format.h>

#include "audio/SoundEffects.h"

namespace brevanto {

std::vector<DroneAudio::Placement> DroneAudio::placements(const std::vector<Aerial>& aerials, bool quiet) {
  std::vector<Placement> out;
  const double whoosh = AutoSfx::durationMs(AutoSfx::Kind::whoosh);
  for (const Aerial& a : aerials) {
    // Written as a negated test so that a NaN length is skipped too.
    if (!(a.durationMs > 0)) continue;
    // Quiet drops only the bed under speech; a reveal's whoosh stays. The fade is a third of the
    // clip up to 400 ms: 900 ms gives 300, 3000 gives 400.
    if (!(quiet && a.voiced))
      out.push_back(
          {Placement::Kind::ambience, a.startMs, a.durationMs, quiet ? 0.2 : 0.35, std::min(a.durationMs / 3, 400.0)});
    // Starting half its length early puts the whoosh's middle on the cut; for a clip near 0 the
    // start is held at 0 and the middle falls later.
    if (a.move && droneMoveFamily(*a.move) == "reveal")
      out.push_back({Placement::Kind::whoosh, std::max(0.0, a.startMs - 0.5 * whoosh), whoosh, 0.3, 0});
  }
  return out;
}

std::vector<std::string> DroneAudio::lay(Timeline& timeline, const std::vector<Placement>& placements,
                                         const std::filesystem::path& projectFolder) {
  std::vector<std::string> lines;
  for (const Placement& p : placements) {
    const bool bed = p.kind == Placement::Kind::ambience;
    TrackItem item;
    item.id = timeline.nextItemID();
    item.kind = TrackItem::Kind::audio;
    item.file = bed ? writeAirAsset(projectFolder) : AutoSfx::writeAsset(AutoSfx::Kind::whoosh, projectFolder);
    item.title = bed ? "Air (aerial)" : "Whoosh (reveal)";
    item.anchor = Anchor::output(p.startMs);
    item.durationMs = p.durationMs;
    item.mediaDurationMs = bed ? kLoopSeconds * 1000 : AutoSfx::durationMs(AutoSfx::Kind::whoosh);
    item.loops = bed;
    item.volume = p.volume;
    item.fadeInMs = item.fadeOutMs = p.fadeMs;
    // Built before the item is moved from, as it reads the title.
    lines.push_back(fmt::format("{} at {:.1f} s", item.title, p.startMs / 1000));
    soundTrack(timeline).items.push_back(std::move(item));
  }
  return lines;
}

std::pair<std::vector<float>, std::vector<float>> DroneAudio::airSamples(int sampleRate) {
  const double rate = sampleRate;
  const auto loop = static_cast<std::size_t>(kLoopSeconds * rate);
  const auto overlap = static_cast<std::size_t>(0.5 * rate);
  // Must not be zero, or the shifts below would yield zero for ever. Both channels draw from this
  // one state, so the right continues the left's sequence and their order shapes the result.
  std::uint32_t state = 0x2545F491u;
  auto channel = [&](double p1, double p2) {
    std::vector<float> s(loop + overlap);
    double a = 0, b = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const double white = double(state) / 4294967295.0 * 2 - 1;
      a += white * 0.02;
      // The leak keeps the running sum of noise from drifting without bound.
      a *= 0.998;
      b += (a - b) * 0.05;
      const double u = double(i) / rate / kLoopSeconds;
      // The sines make one and three whole turns per loop, so the swell meets itself at the seam;
      // it stays between 0.1 and 1.
      const double swell =
          0.55 + 0.3 * std::sin(2 * std::numbers::pi * u + p2) + 0.15 * std::sin(6 * std::numbers::pi * u + p1);
      s[i] = static_cast<float>(swell * b * 0.25);
    }
    // The head starts where the tail would go on and blends into itself.
    for (std::size_t i = 0; i < overlap; ++i) {
      const float w = float(i) / float(overlap);
      // At i = 0 this is s[loop], the sample that follows the loop's last one.
      s[i] = (1 - w) * s[loop + i] + w * s[i];
    }
    s.resize(loop);
    return s;
  };
  std::vector<float> left = channel(0, 0);
  std::vector<float> right = channel(3.4, 1.7);
  return {std::move(left), std::move(right)};
}

std::string DroneAudio::writeAirAsset(const std::filesystem::path& projectFolder) {
  // Only existence is checked, so a change to the synthesis does not reach a project that already
  // has the file.
  if (std::filesystem::exists(projectFolder / kAirAsset)) return std::string(kAirAsset);
  const auto [left, right] = airSamples(AutoSfx::kSampleRate);
  return writeSoundAsset(projectFolder, kAirAsset, left, right);
}

}  // namespace brevanto
