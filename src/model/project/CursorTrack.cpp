#include "model/project/CursorTrack.h"

#include <algorithm>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// Times that cannot be ordered or placed on the grid are dropped.
bool usableTime(double ms) { return std::isfinite(ms) && ms >= 0; }

// The largest event log read: far beyond any take's pointer events.
constexpr std::uintmax_t kLargestLogBytes = 512ull * 1024 * 1024;

}  // namespace

CursorTrack CursorTrack::load(const std::filesystem::path& file, double smoothing) {
  std::string text;
  try {
    text = readFile(file, {kLargestLogBytes, file.parent_path()});
  } catch (const Error&) {
    return {};
  }
  return parse(text, smoothing);
}

namespace {

// Takes the events in log order one at a time, so that a log is never held as a
// list of events: an hour's log is hundreds of thousands of them, some fifty MiB
// while the editor opens.
struct Gathered {
  CursorTrack track;
  std::vector<CursorTrack::Sample> raw;

  void add(const CaptureEvent& e) {
    const double ms = e.t * 1000;
    if (!usableTime(ms)) return;
    if (e.isPointer() && e.x && e.y) {
      raw.push_back({ms, *e.x, *e.y});
      track.moveTimes.push_back(ms);
      if (e.kind == CaptureEvent::Kind::down) track.clicks.push_back({ms, *e.x, *e.y});
    } else if (e.kind == CaptureEvent::Kind::cursor && e.cursor) {
      track.shapes.push_back(
          {ms, *e.cursor, e.hotX.value_or(0), e.hotY.value_or(0), e.width.value_or(0), e.height.value_or(0)});
    }
  }

  CursorTrack finish(double smoothing) && {
    using Sample = CursorTrack::Sample;
    // A log is written in time order: sorting it would only cost a copy of it.
    const auto earlier = [](const Sample& a, const Sample& b) { return a.t < b.t; };
    if (!std::is_sorted(raw.begin(), raw.end(), earlier)) std::stable_sort(raw.begin(), raw.end(), earlier);
    if (!raw.empty()) {
      const double last = raw.front().t + CursorTrack::kLongestSpanMs;
      raw.erase(std::upper_bound(raw.begin(), raw.end(), last, [](double t, const Sample& s) { return t < s.t; }),
                raw.end());
    }
    track.samples = CursorTrack::resample(raw, smoothing);
    return std::move(track);
  }
};

}  // namespace

CursorTrack CursorTrack::parse(std::string_view text, double smoothing) {
  Gathered gathered;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (auto plain = CaptureEvent::plainPointerLine(line)) {
      gathered.add(*plain);
      continue;
    }
    try {
      gathered.add(CaptureEvent::fromJson(parseJson(line)));
    } catch (const Error&) {
      // A line that does not decode is passed over.
    }
  }
  return std::move(gathered).finish(smoothing);
}

CursorTrack CursorTrack::build(const std::vector<CaptureEvent>& events, double smoothing) {
  Gathered gathered;
  for (const auto& e : events) gathered.add(e);
  return std::move(gathered).finish(smoothing);
}

CursorTrack::Path CursorTrack::resample(const std::vector<Sample>& raw, double smoothing) {
  Path out;
  if (raw.empty()) return out;
  const double sigma = std::clamp(std::isnan(smoothing) ? 0.0 : smoothing, 0.0, 1.0);
  const double omega = 80 - 68 * sigma;
  const double k = omega * omega, c = 2 * omega, dt = 1.0 / 120.0;
  const double endT = raw.back().t + kTailMs;
  // Far from zero a step added to the time can change nothing: the count of steps
  // the span holds ends the loop then.
  const auto steps = static_cast<std::size_t>(std::ceil((endT - raw.front().t) / kStepMs)) + 1;
  out.reserve(steps);
  std::size_t i = 0;
  double px = raw.front().x, py = raw.front().y, vx = 0, vy = 0;
  for (double tau = raw.front().t; tau <= endT && out.size() < steps; tau += kStepMs) {
    while (i + 1 < raw.size() && raw[i + 1].t <= tau) ++i;
    if (sigma < 0.01) {
      if (i + 1 >= raw.size()) {
        out.push_back({tau, raw[i].x, raw[i].y});
        continue;
      }
      const Sample& a = raw[i];
      const Sample& b = raw[i + 1];
      const double f = b.t == a.t ? 0.0 : std::clamp((tau - a.t) / (b.t - a.t), 0.0, 1.0);
      out.push_back({tau, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
      continue;
    }
    vx += ((raw[i].x - px) * k - c * vx) * dt;
    vy += ((raw[i].y - py) * k - c * vy) * dt;
    px += vx * dt;
    py += vy * dt;
    out.push_back({tau, px, py});
  }
  return out;
}

std::optional<CursorTrack::Point> CursorTrack::position(double atMs) const {
  if (samples.empty()) return std::nullopt;
  const double f = std::floor((atMs - samples.front().t) / kStepMs);
  if (!(f >= 0)) return Point{samples.front().x, samples.front().y};
  if (f < static_cast<double>(samples.size()) - 1) {
    const auto i = static_cast<std::size_t>(f);
    const Sample a = samples[i];
    const Sample b = samples[i + 1];
    const double u = (atMs - a.t) / kStepMs;
    return Point{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u};
  }
  return Point{samples.back().x, samples.back().y};
}

std::vector<CursorTrack::RecentClick> CursorTrack::recentClicks(double atMs, double windowMs) const {
  std::vector<RecentClick> out;
  for (const auto& c : clicks) {
    const double age = atMs - c.t;
    if (age >= 0 && age <= windowMs) out.push_back({c, windowMs > 0 ? age / windowMs : 0});
  }
  return out;
}

std::optional<CursorTrack::Shape> CursorTrack::shape(double atMs) const {
  if (shapes.empty()) return std::nullopt;
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
    if (it->t <= atMs) return *it;
  return shapes.front();
}

bool CursorTrack::isIdle(double atMs, double thresholdMs) const {
  for (auto it = moveTimes.rbegin(); it != moveTimes.rend(); ++it)
    if (*it <= atMs) return atMs - *it > thresholdMs;
  return true;
}

std::optional<CursorTrack::Span> CursorTrack::span() const {
  if (samples.empty()) return std::nullopt;
  return Span{samples.front().t, samples.back().t};
}

}  // namespace brevanto
