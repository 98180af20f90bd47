#include "model/project/Multicam.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "foundation/JsonFields.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace {

const auto kSwitchFields = std::tuple{
    field("sourceMs", &Multicam::Switch::sourceMs),
    field("camera", &Multicam::Switch::camera),
    field("partner", &Multicam::Switch::partner),
    field("pair", &Multicam::Switch::pair),
};

const auto kColorFixFields = std::tuple{
    field("red", &Multicam::ColorFix::red),
    field("green", &Multicam::ColorFix::green),
    field("blue", &Multicam::ColorFix::blue),
};

// A stored record without "offsets" reads as absent, not as the new record's empty map.
const auto kMulticamFields = std::tuple{
    field("switches", &Multicam::switches),
    field("color", &Multicam::color),
    field("offsets", &Multicam::offsets),
};

}  // namespace

Multicam::Switch Multicam::Switch::fromJson(const Json& j) { return decodeFields<Switch>(j, kSwitchFields); }
Json Multicam::Switch::toJson() const { return encodeFields(*this, kSwitchFields); }
void Multicam::Switch::writeJson(JsonWriter& out) const { writeFields(out, *this, kSwitchFields); }

Multicam::ColorFix Multicam::ColorFix::fromJson(const Json& j) { return decodeFields<ColorFix>(j, kColorFixFields); }
Json Multicam::ColorFix::toJson() const { return encodeFields(*this, kColorFixFields); }
void Multicam::ColorFix::writeJson(JsonWriter& out) const { writeFields(out, *this, kColorFixFields); }

Multicam Multicam::fromJson(const Json& j) {
  Multicam m = decodeFields<Multicam>(j, kMulticamFields);
  // Cuts are looked up by time: a file written out of order reads in order, equal
  // times keeping the order they were written in.
  std::stable_sort(m.switches.begin(), m.switches.end(),
                   [](const Switch& a, const Switch& b) { return a.sourceMs < b.sourceMs; });
  return m;
}
Json Multicam::toJson() const { return encodeFields(*this, kMulticamFields); }
void Multicam::writeJson(JsonWriter& out) const { writeFields(out, *this, kMulticamFields); }

namespace {
constexpr double kLongestOffsetMs = 365.0 * 24 * 3600 * 1000;
}  // namespace

// ---- queries --------------------------------------------------------------------------------

namespace {

// The first cut after a time; the switches are in ascending order, and an edit
// rebuilt on every change asks this for each of its segments.
std::vector<Multicam::Switch>::const_iterator firstAfter(const std::vector<Multicam::Switch>& switches, double atMs) {
  return std::upper_bound(switches.begin(), switches.end(), atMs,
                          [](double t, const Multicam::Switch& s) { return t < s.sourceMs; });
}

}  // namespace

Multicam::Switch Multicam::shot(double atMs) const {
  const auto after = firstAfter(switches, atMs);
  if (after != switches.begin()) return *std::prev(after);
  return Switch{0, std::string(mainFile), std::nullopt, std::nullopt};
}

std::string Multicam::camera(double atMs) const { return shot(atMs).camera; }

namespace {

// Consecutive runs of one value over [fromMs, toMs): the value in effect at the start,
// then a new run wherever a cut strictly inside the span changes it.
template <class Run, class Value, class Of>
std::vector<Run> runsOf(const std::vector<Multicam::Switch>& switches, double fromMs, double toMs, Value current,
                        Of valueOf) {
  std::vector<Run> runs;
  if (!(fromMs < toMs)) return runs;
  double runStart = fromMs;
  for (auto it = firstAfter(switches, fromMs); it != switches.end() && it->sourceMs < toMs; ++it) {
    const Multicam::Switch& s = *it;
    if (valueOf(s) == current) continue;
    runs.push_back({runStart, s.sourceMs, current});
    current = valueOf(s);
    runStart = s.sourceMs;
  }
  runs.push_back({runStart, toMs, std::move(current)});
  return runs;
}

}  // namespace

std::vector<Multicam::CameraRun> Multicam::cameraRuns(double fromMs, double toMs) const {
  return runsOf<CameraRun>(switches, fromMs, toMs, camera(fromMs),
                           [](const Switch& s) -> const std::string& { return s.camera; });
}

std::vector<Multicam::PartnerRun> Multicam::shotRuns(double fromMs, double toMs) const {
  // The partner of the last cut at or before the start; the main camera alone has none.
  std::optional<std::string> partner;
  if (const auto after = firstAfter(switches, fromMs); after != switches.begin()) partner = std::prev(after)->partner;
  return runsOf<PartnerRun>(switches, fromMs, toMs, std::move(partner),
                            [](const Switch& s) -> const std::optional<std::string>& { return s.partner; });
}

double Multicam::offset(std::string_view file) const {
  if (file == mainFile || !offsets) return 0;
  const auto found = offsets->find(std::string(file));
  // A shift that is no number would place the angle's pictures at no time at all.
  if (found == offsets->end() || !std::isfinite(found->second)) return 0;
  // Beyond a year the angle covers nothing anyway; held there, times stay countable.
  return std::clamp(found->second, -kLongestOffsetMs, kLongestOffsetMs);
}

// ---- cutting ----------------------------------------------------------------------------------

void Multicam::switchAngle(double atMs, const std::string& cameraFile, std::optional<double> untilMs,
                           std::optional<std::string> partner, std::optional<Pair> pair) {
  std::optional<Switch> restore;
  if (untilMs) restore = shot(*untilMs);

  std::erase_if(switches, [&](const Switch& s) {
    return s.sourceMs == atMs || (untilMs && atMs < s.sourceMs && s.sourceMs < *untilMs);
  });

  Switch cut{atMs, cameraFile, std::nullopt, std::nullopt};
  if (partner && *partner != cameraFile) {
    cut.partner = std::move(partner);
    cut.pair = pair.value_or(Pair::sideBySide);
  }
  switches.push_back(std::move(cut));
  if (untilMs &&
      std::none_of(switches.begin(), switches.end(), [&](const Switch& s) { return s.sourceMs == *untilMs; })) {
    restore->sourceMs = *untilMs;
    switches.push_back(std::move(*restore));
  }
  std::stable_sort(switches.begin(), switches.end(),
                   [](const Switch& a, const Switch& b) { return a.sourceMs < b.sourceMs; });

  // A cut to the shot already in effect changes nothing on screen.
  std::vector<Switch> kept;
  kept.reserve(switches.size());
  Switch previous{0, std::string(mainFile), std::nullopt, std::nullopt};
  for (auto& s : switches) {
    const bool samePartner =
        (!s.partner && !previous.partner) ||
        (s.partner && previous.partner && *s.partner == *previous.partner && s.pair == previous.pair);
    if (s.camera == previous.camera && samePartner) continue;
    previous = s;
    kept.push_back(std::move(s));
  }
  switches = std::move(kept);
}

Multicam::ColorFix Multicam::ColorFix::matching(const Mean& main, const Mean& angle) {
  auto gain = [](double m, double a) { return std::min(1.6, std::max(0.6, m / std::max(a, 0.02))); };
  return ColorFix{gain(main[0], angle[0]), gain(main[1], angle[1]), gain(main[2], angle[2])};
}

// ---- angles and presets ------------------------------------------------------------------------

std::vector<Multicam::Angle> Multicam::angles(const Manifest& manifest) {
  std::vector<Angle> out;
  if (!manifest.cameras || manifest.cameras->empty()) {
    const bool recordedCamera = std::find(manifest.tracks.begin(), manifest.tracks.end(),
                                          ProjectBundle::Track::camera) != manifest.tracks.end();
    if (recordedCamera) out.push_back(Angle{std::string(mainFile), true, false, {}});
    return out;
  }
  for (const auto& camera : *manifest.cameras) {
    Angle angle{camera.file, camera.isMain, camera.isDeskView, {}};
    if (camera.stalls)
      for (const auto& [start, end] : *camera.stalls)
        // A stall ending before it starts is no stretch of time at all.
        if (start <= end) angle.stalls.push_back({start, end});
    out.push_back(std::move(angle));
  }
  // The main camera first, the others in the manifest's order.
  const auto main = std::find_if(out.begin(), out.end(), [](const Angle& a) { return a.isMain; });
  if (main != out.end()) std::rotate(out.begin(), main, main + 1);
  return out;
}

std::string Multicam::referenceFile(const Manifest& manifest) {
  const std::vector<Angle> listed = angles(manifest);
  if (listed.empty() || std::any_of(listed.begin(), listed.end(), [](const Angle& a) { return a.file == mainFile; }))
    return std::string(mainFile);
  return listed.front().file;  // main first
}

std::optional<Multicam::AutoCutPreset> Multicam::AutoCutPreset::named(std::string_view name) {
  static const AutoCutPreset presets[] = {
      {"calm", 4, 16, 5},
      {"lively", 2.5, 8, 3.5},
      {"tutorial", 3, 12, 6},
  };
  for (const auto& p : presets)
    if (p.name == name) return p;
  return std::nullopt;
}

const std::set<std::string, std::less<>>& Multicam::deskCueWords() {
  static const std::set<std::string, std::less<>> words{
      "here",     "this",  "these",  "look", "see",   "watch", "hand",    "hands", "desk", "product", "box",
      "notebook", "paper", "sketch", "draw", "write", "hold",  "holding", "unbox", "plug", "cable",
  };
  return words;
}

}  // namespace brevanto
