/*
 * Works out where automatic sounds belong in an edit, generates their samples and stores them in
 * the project. cues() only reads the timeline: it gathers cuts, entrances and sounds already laid,
 * turns them into candidates and thins those out. Separately, writeAsset() returns early when the
 * kind's file is there and otherwise hands synthesize()'s samples to writeSoundAsset(), which
 * publishes them through a partial file. soundTrack() finds or adds the track but puts no item on
 * it. No state in memory outlives a call, so concurrent writers meet only on disk, where the first
 * file to take the name stands.
 */
#include "audio/SoundEffects.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "platform/audio/CafFileWriter.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = std::numbers::pi;

// One 32-bit xorshift generator, as every synthesised sound draws its noise.
class Xorshift {
 public:
  // The seed must not be zero: shifting and xoring zero gives zero again, so next() would return
  // -1 for ever.
  explicit Xorshift(std::uint32_t seed) : state_(seed) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_) / 4294967295.0 * 2 - 1;
  }

 private:
  std::uint32_t state_;
};

// Where an item starts in the edit, or nothing when it does not come in there.
std::optional<double> entrance(const Timeline& timeline, const TrackItem& item, double editMs) {
  const std::optional<double> start =
      item.anchor.isSource() ? timeline.outputMs(item.anchor.ms) : std::optional<double>(item.anchor.ms);
  // Written as a negated "less than" so that a NaN start is turned away too, along with one at or
  // past the end of the edit.
  if (!start || !(*start < editMs)) return std::nullopt;
  const double end = item.fillsEdit ? editMs : std::min(*start + item.durationMs, editMs);
  if (!(end > *start)) return std::nullopt;
  return start;
}

FileError fileError(const fs::path& file, const std::error_code& code) {
  return FileError("Couldn't write " + file.string() + ": " + code.message() + ".", code.value());
}

}  // namespace

std::string_view AutoSfx::rawValue(Kind kind) {
  switch (kind) {
    case Kind::whoosh:
      return "whoosh";
    case Kind::pop:
      return "pop";
    case Kind::riser:
      return "riser";
  }
  // Reached only by a value outside the enumerators; it is treated as a whoosh here, as in
  // durationMs() and volume().
  return "whoosh";
}

std::optional<AutoSfx::Kind> AutoSfx::kindNamed(std::string_view raw) {
  for (Kind kind : kKinds)
    if (rawValue(kind) == raw) return kind;
  return std::nullopt;
}

double AutoSfx::durationMs(Kind kind) {
  switch (kind) {
    case Kind::whoosh:
      return 600;
    case Kind::pop:
      return 160;
    case Kind::riser:
      return 1500;
  }
  return 600;
}

double AutoSfx::volume(Kind kind) {
  switch (kind) {
    case Kind::whoosh:
      return 0.35;
    case Kind::pop:
      return 0.45;
    case Kind::riser:
      return 0.3;
  }
  return 0.35;
}

double AutoSfx::gapMs(int density) {
  const int d = std::clamp(density, 1, 3);
  return d == 1 ? 3000 : d == 2 ? 1500 : 600;
}

std::vector<AutoSfx::Placement> AutoSfx::cues(const Timeline& timeline, int density, bool whooshes, bool pops,
                                              bool riser) {
  const double editMs = timeline.durationMs();
  const std::vector<double> starts = timeline.segmentStartsMs();
  // The first segment's start is the opening of the edit, not a cut. With one segment or none the
  // range is empty.
  const std::vector<double> cuts(starts.size() > 1 ? starts.begin() + 1 : starts.end(), starts.end());

  std::vector<double> graphics;
  std::vector<double> sounds;
  for (const Track& track : timeline.tracks) {
    for (const TrackItem& item : track.items) {
      if (track.kind == Track::Kind::music) continue;
      if (track.kind == Track::Kind::overlay && item.kind != TrackItem::Kind::composition &&
          item.kind != TrackItem::Kind::image)
        continue;
      // Whatever passed the filters above and is not on a sound-effects track counts as a graphic,
      // which includes items of any track kind not named here.
      if (const auto start = entrance(timeline, item, editMs))
        (track.kind == Track::Kind::sfx ? sounds : graphics).push_back(*start);
    }
  }
  // The tracks were walked one after another, so the times are out of order; the riser's search
  // below needs the earliest first.
  std::ranges::sort(graphics);

  std::vector<Placement> candidates;
  // A whoosh is centred on its cut: a cut at 5000 gives start 4700 and mark 5000. A cut at 200
  // would start at -100, so it starts at 0 and keeps its mark at 200.
  if (whooshes)
    for (double c : cuts) candidates.push_back({Kind::whoosh, std::max(0.0, c - durationMs(Kind::whoosh) / 2), c});
  if (pops)
    for (double s : graphics) candidates.push_back({Kind::pop, s, s});
  // The hook is the first graphic at 1000 ms or later, or failing that the first cut at 1500 ms or
  // later; with neither there is no riser. A hook at 4000 starts the riser at 2500.
  if (riser) {
    std::optional<double> hook;
    if (const auto g = std::ranges::find_if(graphics, [](double s) { return s >= 1000; }); g != graphics.end())
      hook = *g;
    else if (const auto c = std::ranges::find_if(cuts, [](double t) { return t >= 1500; }); c != cuts.end())
      hook = *c;
    if (hook) candidates.push_back({Kind::riser, std::max(0.0, *hook - durationMs(Kind::riser)), *hook});
  }
  // The order decides who wins below, because an earlier candidate can push out a later one. Where
  // a whoosh and a pop start together, the stable sort leaves the whoosh first, as it was added
  // first.
  std::ranges::stable_sort(candidates, [](const Placement& a, const Placement& b) {
    const bool ar = a.kind == Kind::riser, br = b.kind == Kind::riser;
    if (ar != br) return ar;
    return a.startMs < b.startMs;
  });

  const double gap = gapMs(density);
  std::vector<Placement> kept;
  for (const Placement& c : candidates) {
    // This compares starts, not marks, and holds for risers too. A cue exactly 300 ms from a laid
    // sound stays.
    if (std::ranges::any_of(sounds, [&](double s) { return std::abs(s - c.startMs) < kClearOfSoundsMs; })) continue;
    // Whooshes and pops share one spacing, measured between marks. At density 2, a cut and a
    // graphic both at 5000 give a whoosh starting at 4700 and a pop at 5000; the marks are 0 ms
    // apart, under 1500, so the pop is dropped.
    if (c.kind != Kind::riser && std::ranges::any_of(kept, [&](const Placement& k) {
          return k.kind != Kind::riser && std::abs(k.markMs - c.markMs) < gap;
        }))
      continue;
    kept.push_back(c);
  }
  // Risers were moved to the front for the selection, so the result has to be put back in time
  // order.
  std::ranges::stable_sort(kept, {}, &Placement::startMs);
  return kept;
}

std::vector<float> AutoSfx::synthesize(Kind kind, int sampleRate) {
  const double rate = sampleRate;
  const double seconds = durationMs(kind) / 1000;
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(n);
  Xorshift noise(0x9E3779B9u);
  // Filter memory and oscillator phase carry over from sample to sample; resetting them inside the
  // loop would break the sound into clicks.
  double low = 0, band = 0, phase = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const double t = double(j) / rate / seconds;
    const double w = noise.next();
    double y = 0;
    switch (kind) {
      // Noise through a resonant band filter whose centre climbs from 400 Hz to 3000 Hz at the
      // midpoint and falls back. The squared envelope puts the loudest part around the middle,
      // where cues() places the cut.
      case Kind::whoosh: {
        const double env = std::sin(kPi * t);
        const double f = 2 * std::sin(kPi * (400 + 2600 * env) / rate);
        low += f * band;
        band += f * (w - low - 0.6 * band);
        y = env * env * band * 0.9;
        break;
      }
      // A tone falling from 900 towards 400 Hz with a short burst of noise. The linear attack
      // lasts 0.5 ms, 24 samples at 48 kHz, so the sound doesn't open with a jump.
      case Kind::pop: {
        phase += 2 * kPi * (900 - 500 * t) / rate;
        const double tone = std::sin(phase);
        y = std::min(double(j) / rate * 2000, 1.0) * std::exp(-9 * t) * (0.15 * w * std::exp(-40 * t) + 0.8 * tone);
        break;
      }
      // Low-passed noise and a tone both climb while the level grows. The factor 40 * (1 - t)
      // drops below 1 after t = 0.975, fading the last 37.5 ms so the end doesn't click.
      case Kind::riser: {
        const double f = 2 * std::sin(kPi * std::min(500 + 6000 * t, 8000.0) / rate);
        phase += 2 * kPi * (200 + 1400 * t * t) / rate;
        const double tone = std::sin(phase);
        low += f * (w - low);
        y = std::min(40 * (1 - t), 1.0) * std::pow(t, 2.2) * (0.25 * tone + 0.6 * low);
        break;
      }
    }
    out[j] = static_cast<float>(y);
  }
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::abs(s));
  if (out.empty()) peak = 1;
  // Scales the loudest sample to 0.9: a peak of 0.3 triples everything. The floor on the divisor
  // keeps silent output from dividing by zero.
  for (float& s : out) s = s / std::max(peak, 0.000001f) * 0.9f;
  return out;
}

std::string AutoSfx::writeAsset(Kind kind, const fs::path& projectFolder) {
  const std::string relative = "assets/sfx/" + std::string(rawValue(kind)) + ".caf";
  if (fs::exists(projectFolder / relative)) return relative;
  const std::vector<float> mono = synthesize(kind, kSampleRate);
  return writeSoundAsset(projectFolder, relative, mono, mono);
}

// The reference points into timeline.tracks, so take it again after adding or removing tracks.
Track& soundTrack(Timeline& timeline) {
  const auto found = std::ranges::find(timeline.tracks, Track::Kind::sfx, &Track::kind);
  if (found != timeline.tracks.end()) return *found;
  Track sounds;
  sounds.id = timeline.nextTrackID();
  sounds.kind = Track::Kind::sfx;
  sounds.name = "Sounds";
  timeline.tracks.push_back(std::move(sounds));
  return timeline.tracks.back();
}

std::string writeSoundAsset(const fs::path& projectFolder, std::string_view relative, std::span<const float> left,
                            std::span<const float> right) {
  const fs::path file = projectFolder / relative;
  std::error_code code;
  // symlink_status looks at the name itself, so a link whose target is gone also counts as
  // existing.
  if (fs::exists(fs::symlink_status(file, code))) return std::string(relative);
  fs::create_directories(file.parent_path(), code);
  if (code) throw fileError(file.parent_path(), code);
  std::optional<PartialFile> partial;
  try {
    partial.emplace(file);
  } catch (const std::system_error& e) {
    throw fileError(file, e.code());
  }
  {
    CafFileWriter writer(partial->path(), AutoSfx::kSampleRate, 2);
    // The shorter channel sets the length; extra samples of the longer one are left out.
    const std::size_t frames = std::min(left.size(), right.size());
    std::vector<float> interleaved(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    writer.append(interleaved.data(), frames);
    writer.finish();
  }
  // The writer's scope has closed by now, so the file is complete before it gets its final name.
  try {
    partial->moveTo(file, false);
  } catch (const std::system_error& e) {
    // Written meanwhile by another call: that file stands.
    if (e.code().value() != EEXIST) throw fileError(file, e.code());
  }
  return std::string(relative);
}

}  // namespace brevanto
