/*
 * The arithmetic for refining a face through a clip: choose the face to follow, plan a steady
 * square crop for each frame, cut it out, and blend the refined crop back. A track of optional
 * face boxes goes into plan, which fills gaps and smooths the curves; its boxes drive crop, and
 * its face rectangles, heights and weights fit the arguments of paste. Boxes are in source pixels
 * while face rectangles are in canvas pixels, and mixing them up misplaces the blend. Nothing here
 * keeps state between calls.
 */
#include "generate/remix/FaceRefineMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace brevanto::FaceRefineMath {

namespace {

// A JSON number as a whole number, truncated toward zero; nothing for anything else,
// a number that is not finite, or one outside 64-bit integers.
std::optional<std::int64_t> wholeNumber(const std::optional<RunValues>& params, const std::string& key) {
  if (!params) return std::nullopt;
  const auto it = params->find(key);
  if (it == params->end() || !it->second.is_number()) return std::nullopt;
  if (it->second.is_number_integer()) {
    // An unsigned value above the signed maximum would turn negative in the conversion.
    if (it->second.is_number_unsigned() &&
        it->second.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return it->second.get<std::int64_t>();
  }
  const double v = std::trunc(it->second.get<double>());
  // The limit lies a little inside the 64-bit range, so the cast below is always defined.
  if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::uint8_t byteOf(double v) {
  const double r = roundHalfAway(v);
  // The negated test sends NaN to 0 along with negatives.
  if (!(r > 0)) return 0;
  return r >= 255 ? 255 : static_cast<std::uint8_t>(r);
}

// A bell curve of n weights that sum to 1, so smoothing a constant curve leaves it unchanged. With
// n = 9 the middle is index 4 and sigma 1.5. Callers pass an odd n; an even one would have its
// peak off centre and shift the result.
std::vector<double> gaussian(std::int64_t n) {
  const std::int64_t half = n / 2;
  const double sigma = std::max(0.5, static_cast<double>(n) / 6);
  std::vector<double> k(static_cast<std::size_t>(n));
  double sum = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const double d = static_cast<double>(j - half);
    k[j] = std::exp(-(d * d) / (2 * sigma * sigma));
    sum += k[j];
  }
  for (double& v : k) v /= sum;
  return k;
}

// The frames where the face is at least half present. When there are none, every frame is used, so
// the result is empty only for empty weights.
std::vector<std::size_t> sureFrames(const std::vector<double>& weights) {
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < weights.size(); ++i)
    if (weights[i] >= 0.5) picked.push_back(i);
  if (picked.empty()) {
    picked.resize(weights.size());
    std::iota(picked.begin(), picked.end(), 0);
  }
  return picked;
}

}  // namespace

double roundHalfAway(double v) { return std::round(v); }

// A canvas that is too large is refused, but one that is too small is raised: 10 becomes 64.
// Values that are no number keep the defaults of Tuning.
Tuning tuning(const ComfyFlow& flow) {
  Tuning t;
  if (const auto canvas = wholeNumber(flow.params, "canvas")) {
    if (*canvas > kLargestCanvas) throw FlowError::badInput("canvas", "should be 64 to 4096");
    t.canvas = std::max<std::int64_t>(64, *canvas);
  }
  if (const auto multiple = wholeNumber(flow.params, "frame_multiple"))
    t.frameMultiple = std::clamp<std::int64_t>(*multiple, 1, 1'000'000);
  return t;
}

// Without a previous face the largest wins, the first among equals. With one, the nearest centre
// wins, but only within 1.5 times the previous height: after a face 100 pixels high, one 160
// pixels away is not taken. The caller then gets nothing, a gap that plan can fill, rather than a
// jump to someone else.
std::optional<Rect> pickFace(const std::vector<Rect>& faces, const std::optional<Rect>& previous) {
  std::optional<Rect> chosen;
  if (!previous) {
    double best = 0;
    for (const Rect& f : faces) {
      const double area = f.width * f.height;
      if (!chosen || area > best) {
        chosen = f;
        best = area;
      }
    }
    return chosen;
  }
  const double reach = std::max(1.0, previous->height) * 1.5;
  double nearest = 0;
  for (const Rect& f : faces) {
    const double d = std::hypot(f.midX() - previous->midX(), f.midY() - previous->midY());
    // Written so that a NaN distance is skipped too.
    if (!(d <= reach)) continue;
    if (!chosen || d < nearest) {
      chosen = f;
      nearest = d;
    }
  }
  return chosen;
}

// Draws a straight line between known frames and holds the first and last known values outwards.
// Known values 10 at frame 0 and 40 at frame 3 give 20 and 30 between them. With no known frame
// all values are 0.
std::vector<double> fillGaps(const std::vector<double>& values, const std::vector<bool>& found) {
  std::vector<double> out(values.size(), 0.0);
  std::vector<std::size_t> known;
  for (std::size_t i = 0; i < values.size() && i < found.size(); ++i)
    if (found[i]) known.push_back(i);
  if (known.empty()) return out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i <= known.front()) {
      out[i] = values[known.front()];
    } else if (i >= known.back()) {
      out[i] = values[known.back()];
    } else {
      // Since i lies strictly between the first and last known frames, the search always finds an
      // entry, and the one before it exists whenever i itself is unknown.
      const auto after = std::lower_bound(known.begin(), known.end(), i);
      if (*after == i) {
        out[i] = values[i];
      } else {
        const std::size_t b = *after, a = *(after - 1);
        out[i] = values[a] + (values[b] - values[a]) * static_cast<double>(i - a) / static_cast<double>(b - a);
      }
    }
  }
  return out;
}

// A Gaussian moving average that keeps the length. Windows under 2 and lists under 3 values come
// back unchanged.
std::vector<double> smooth(const std::vector<double>& values, std::int64_t window) {
  const auto count = static_cast<std::int64_t>(values.size());
  if (window < 2 || count < 3) return values;
  const std::int64_t w = std::min(window, count);
  // An even window grows by one to have a middle: 4 becomes 5 weights, two on each side.
  const std::int64_t n = w % 2 == 1 ? w : w + 1;
  const std::int64_t half = w / 2;
  const std::vector<double> k = gaussian(n);
  const std::int64_t period = 2 * count - 2;
  // Reflects an index at the ends without repeating the end value. With 4 values the period is 6,
  // so −1 reads index 1 and 4 reads index 2. The remainder of a negative number is negative in
  // C++, hence the added period.
  const auto mirrored = [&](std::int64_t i) {
    i %= period;
    if (i < 0) i += period;
    return i >= count ? period - i : i;
  };
  std::vector<double> out(values.size());
  for (std::int64_t l = 0; l < count; ++l) {
    double sum = 0;
    for (std::int64_t j = 0; j < n; ++j) sum += k[j] * values[mirrored(l + j - half)];
    out[l] = sum;
  }
  return out;
}

// Maps face height linearly between the small-face and large-face strengths, then smooths over
// time. With bounds of 100 and 300 a height of 200 lies halfway; heights outside take the nearer
// end's strength.
std::vector<double> denoiseCurve(const std::vector<double>& faceHeights, const Tuning& tuning) {
  std::vector<double> values;
  values.reserve(faceHeights.size());
  const double span = tuning.largeFace - tuning.smallFace;
  for (const double h : faceHeights) {
    // Bounds that coincide or are reversed would break the division, so every face then counts as
    // small.
    double t = span > 1e-6 ? (h - tuning.smallFace) / span : 0;
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    values.push_back(tuning.smallFaceDenoise + t * (tuning.largeFaceDenoise - tuning.smallFaceDenoise));
  }
  std::vector<double> out = smooth(values, tuning.denoiseWindow);
  for (double& v : out) v = std::clamp(v, 0.0, 1.0);
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Gives one crop box, face rectangle, height, weight and strength per track entry, all under the
// same index. Returns nothing when no frame has a face or the frame has no size.
std::optional<Plan> plan(const std::vector<std::optional<Rect>>& track, Size frameSize, const Tuning& tuning) {
  const std::size_t n = track.size();
  std::vector<bool> found(n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) any |= found[i] = track[i].has_value();
  if (!any || !(frameSize.width > 0) || !(frameSize.height > 0)) return std::nullopt;
  std::vector<double> cx(n), cy(n), hs(n), ws(n), presence(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!track[i]) continue;
    cx[i] = track[i]->midX();
    cy[i] = track[i]->midY();
    hs[i] = track[i]->height;
    ws[i] = track[i]->width;
    presence[i] = 1;
  }
  // The gaps have to be filled before smoothing; otherwise the zeros of missing frames would pull
  // the crop towards the corner and shrink it.
  cx = smooth(fillGaps(cx, found), tuning.centerWindow);
  cy = smooth(fillGaps(cy, found), tuning.centerWindow);
  hs = smooth(fillGaps(hs, found), tuning.sizeWindow);
  ws = smooth(fillGaps(ws, found), tuning.sizeWindow);
  Plan p;
  // Presence is deliberately smoothed without filling, so the weight fades out towards stretches
  // without a face and back in after them.
  p.weights = smooth(presence, std::max<std::int64_t>(9, tuning.centerWindow / 2));
  for (double& w : p.weights) w = std::clamp(w, 0.0, 1.0);
  const double W = frameSize.width, H = frameSize.height;
  for (std::size_t i = 0; i < n; ++i) {
    const double h = hs[i], w = ws[i];
    // The square side is the face height times cropScale, limited by the frame's shorter side; a
    // height of 1 or less counts as 1. With a scale of 2 in a 1920 × 1080 frame, a height of 300
    // gives 600, while 700 would give 1400 and is held at 1080.
    const double side =
        h > 1 ? std::min(H, std::min(W, tuning.cropScale * h)) : std::min(H, std::min(W, tuning.cropScale));
    // At the border the box is moved, not shrunk: with a width of 1920, a side of 600 and a centre
    // at 1800, x would be 1500 and becomes 1320.
    const double x = std::min(std::max(W - side, 0.0), std::max(cx[i] - side / 2, 0.0));
    const double y = std::min(std::max(H - side, 0.0), std::max(cy[i] - side / 2, 0.0));
    const double s = static_cast<double>(tuning.canvas) / side;
    p.boxes.push_back({x, y, side, side});
    // The face relative to the box's corner, scaled to canvas pixels. It may lie off centre where
    // the box was moved.
    p.faceRects.push_back({(cx[i] - w / 2 - x) * s, (cy[i] - h / 2 - y) * s, w * s, h * s});
    // Worked back from the limited side, so a face too large for its crop reports less than its
    // own height: 1080 / 2 = 540 for the 700 above.
    p.faceHeights.push_back(side / tuning.cropScale);
  }
  p.denoise = denoiseCurve(p.faceHeights, tuning);
  p.canvas = tuning.canvas;
  p.frameSize = frameSize;
  return p;
}

// Each of the four numbers has its own median, so the result need not be the rectangle of any
// single frame.
Rect Plan::medianFaceRect() const {
  std::vector<double> xs, ys, ws, hs;
  for (const std::size_t i : sureFrames(weights)) {
    if (i >= faceRects.size()) continue;
    xs.push_back(faceRects[i].x);
    ys.push_back(faceRects[i].y);
    ws.push_back(faceRects[i].width);
    hs.push_back(faceRects[i].height);
  }
  return {median(xs), median(ys), median(ws), median(hs)};
}

double Plan::strength(double maxDenoise) const {
  const std::vector<std::size_t> picked = sureFrames(weights);
  std::vector<double> values;
  for (const std::size_t i : picked)
    if (i < denoise.size()) values.push_back(denoise[i]);
  if (values.empty()) return std::min(maxDenoise, 1.0);
  const double m = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  const double c = std::max(0.1, roundHalfAway(m * 20) / 20);
  return std::min(maxDenoise, c);
}

// Rounds up to a multiple plus one: with a multiple of 4, 10 frames become 13, while 9 stay 9.
std::int64_t cropFrameCount(std::int64_t count, std::int64_t multiple, std::int64_t extra) {
  const std::int64_t n = std::max<std::int64_t>(1, count + extra);
  if (multiple < 2) return n;
  return ((n - 1 + multiple - 1) / multiple) * multiple + 1;
}

// Samples the box into a square with bilinear mixing and makes it opaque. Relies on four bytes per
// pixel and rows without padding; the length of the byte buffer isn't checked.
Frame crop(const Frame& frame, const Rect& box, std::int64_t side) {
  Frame out;
  if (side <= 0 || frame.width <= 0 || frame.height <= 0) return out;
  out.width = static_cast<int>(side);
  out.height = static_cast<int>(side);
  out.bytes.assign(static_cast<std::size_t>(side) * side * 4, 0);
  const double sx = box.width / static_cast<double>(side), sy = box.height / static_cast<double>(side);
  const int W = frame.width, H = frame.height;
  std::vector<int> x0s(side), x1s(side);
  std::vector<double> fxs(side);
  for (std::int64_t c = 0; c < side; ++c) {
    // The half-pixel terms line up pixel centres: a box at x 100, 400 wide, cut to 200 pixels,
    // reads its first column at 1 + 100 − 0.5 = 100.5, an even mix of columns 100 and 101.
    // Clamping repeats the edge pixels outside the frame. Columns are worked out once, as they are
    // the same for each row.
    const double x = std::clamp((static_cast<double>(c) + 0.5) * sx + box.x - 0.5, 0.0, W - 1.0);
    x0s[c] = static_cast<int>(x);
    x1s[c] = std::min(x0s[c] + 1, W - 1);
    fxs[c] = x - x0s[c];
  }
  const std::uint8_t* p = frame.bytes.data();
  for (std::int64_t r = 0; r < side; ++r) {
    const double y = std::clamp((static_cast<double>(r) + 0.5) * sy + box.y - 0.5, 0.0, H - 1.0);
    const int y0 = static_cast<int>(y), y1 = std::min(y0 + 1, H - 1);
    const double fy = y - y0;
    std::uint8_t* row = out.bytes.data() + static_cast<std::size_t>(r) * side * 4;
    for (std::int64_t c = 0; c < side; ++c) {
      const double fx = fxs[c];
      const std::size_t a = (static_cast<std::size_t>(y0) * W + x0s[c]) * 4,
                        b = (static_cast<std::size_t>(y0) * W + x1s[c]) * 4;
      const std::size_t d = (static_cast<std::size_t>(y1) * W + x0s[c]) * 4,
                        e = (static_cast<std::size_t>(y1) * W + x1s[c]) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        const double top = p[a + ch] * (1 - fx) + p[b + ch] * fx;
        const double bottom = p[d + ch] * (1 - fx) + p[e + ch] * fx;
        row[c * 4 + ch] = byteOf(top * (1 - fy) + bottom * fy);
      }
      row[c * 4 + 3] = 255;
    }
  }
  return out;
}

std::array<double, 3> colorOf(const Frame& frame, std::size_t offset) {
  return {frame.bytes[offset] / 255.0, frame.bytes[offset + 1] / 255.0, frame.bytes[offset + 2] / 255.0};
}

// A list of ones from `from` up to but not including `to`, zeros elsewhere, with both edges
// blurred. Of 10 entries, 3 to 7 sets indices 3, 4, 5 and 6.
std::vector<double> ramp(std::int64_t count, std::int64_t feather, double from, double to) {
  if (count < 1) return {};
  std::vector<double> list(static_cast<std::size_t>(count), 0.0);
  const double a = roundHalfAway(from), b = roundHalfAway(to);
  // A bound that isn't finite leaves the range empty, so the whole list is 0.
  const std::int64_t lo = std::isfinite(a) ? static_cast<std::int64_t>(std::clamp(a, 0.0, double(count))) : count;
  const std::int64_t hi = std::isfinite(b) ? static_cast<std::int64_t>(std::clamp(b, 0.0, double(count))) : 0;
  for (std::int64_t i = lo; i < hi; ++i) list[i] = 1;
  if (feather < 1) return list;
  std::int64_t n = 2 * feather + 1;
  // A kernel as long as the list is cut to about half of it, kept odd by the lowest bit: 10
  // entries and a feather of 8 want 17 weights and get 5.
  if (n >= count) n = std::max<std::int64_t>(3, (count / 2) | 1);
  const std::int64_t half = n / 2;
  const std::vector<double> k = gaussian(n);
  std::vector<double> out(list.size());
  for (std::int64_t i = 0; i < count; ++i) {
    double sum = 0;
    // Indices past the ends read the end value, so a plateau that reaches the border stays at 1
    // there.
    for (std::int64_t j = 0; j < n; ++j) sum += k[j] * list[std::clamp<std::int64_t>(i + j - half, 0, count - 1)];
    out[i] = std::clamp(sum, 0.0, 1.0);
  }
  return out;
}

// Weighted mean and standard deviation per channel; both lists are empty when there are no
// colours.
std::pair<std::vector<double>, std::vector<double>> weightedStats(const std::vector<std::array<double, 3>>& colours,
                                                                  const std::vector<double>& weights) {
  const std::size_t d = colours.empty() ? 0 : 3;
  double total = 0;
  for (const double w : weights) total += w;
  total = std::max(total, 1e-6);
  const std::size_t used = std::min(colours.size(), weights.size());
  std::vector<double> mean(d, 0.0), sd(d, 0.0);
  for (std::size_t i = 0; i < used; ++i)
    for (std::size_t j = 0; j < d; ++j) mean[j] += weights[i] * colours[i][j];
  for (double& m : mean) m /= total;
  for (std::size_t i = 0; i < used; ++i)
    for (std::size_t j = 0; j < d; ++j) {
      const double e = colours[i][j] - mean[j];
      sd[j] += weights[i] * e * e;
    }
  // The lower limit lets paste divide by the deviation of a flat colour.
  for (double& s : sd) s = std::max(std::sqrt(s / total), 1e-6);
  return {mean, sd};
}

// Blends a refined crop back over its box in two passes: the first gathers weights and both
// colours for every pixel concerned, the second writes. They can't be merged, because colour
// matching needs statistics over all the pixels, taken before any is overwritten.
void paste(const Frame& refined, Frame& into, const Tuning& tuning, const Rect& box, const Rect& faceRect,
           double faceHeight, double alpha) {
  const int cw = refined.width, ch = refined.height;
  if (!(alpha > 0) || !(box.width > 0) || !(box.height > 0) || cw <= 0 || ch <= 0) return;
  if (into.width <= 0 || into.height <= 0) return;
  const double fSource = std::min(tuning.featherMax, std::max(tuning.featherMin, faceHeight * tuning.featherShare));
  // The feather is chosen in source pixels and used in refined ones: 20 pixels for a box 500 high
  // and a crop 1000 high become 40. A third of the crop's height is the limit.
  double scaled = roundHalfAway(fSource * ch / box.height);
  if (!std::isfinite(scaled)) scaled = 1;
  const std::int64_t feather = std::min<std::int64_t>(
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::clamp(scaled, 1.0, 1e9))), ch / 3);
  // The face rectangle is in canvas pixels, so it is rescaled in case the refined picture came
  // back at another size.
  const double kx = cw / static_cast<double>(tuning.canvas), ky = ch / static_cast<double>(tuning.canvas);
  const Rect face{faceRect.x * kx, faceRect.y * ky, faceRect.width * kx, faceRect.height * ky};
  const std::vector<double> columns = ramp(cw, feather, face.x - tuning.margin, face.maxX() + tuning.margin);
  const std::vector<double> rows = ramp(ch, feather, face.y - tuning.margin, face.maxY() + tuning.margin);
  // Reads as 0 outside the ramp, so the weight fades where a sample falls past the crop's edge.
  const auto at = [](const std::vector<double>& r, std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(r.size()) ? r[i] : 0.0;
  };
  const int W = into.width, H = into.height;
  const auto clampIndex = [](double v, int limit) {
    // Infinite bounds go to the matching frame edge and NaN to 0, since casting them to int is
    // undefined.
    if (!std::isfinite(v)) return v > 0 ? limit : 0;
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const int xFrom = clampIndex(std::floor(box.x), W), xTo = clampIndex(std::ceil(box.maxX()), W);
  const int yFrom = clampIndex(std::floor(box.y), H), yTo = clampIndex(std::ceil(box.maxY()), H);
  struct Touch {
    std::size_t offset;
    double w;
  };
  std::vector<Touch> touched;
  std::vector<std::array<double, 3>> refinedColours, sourceColours;
  std::vector<double> ws;
  const auto sample = [&](int x, int y, int c) -> double {
    if (x < 0 || y < 0 || x >= cw || y >= ch) return 0;
    return refined.bytes[(static_cast<std::size_t>(y) * cw + x) * 4 + c];
  };
  for (int y = yFrom; y < yTo; ++y) {
    // The reverse of the mapping in crop, again between pixel centres.
    const double v = (y + 0.5 - box.y) * (ch / box.height) - 0.5;
    const auto y0 = static_cast<std::int64_t>(std::floor(v));
    const double fy = v - static_cast<double>(y0);
    const double rowWeight = at(rows, y0) * (1 - fy) + at(rows, y0 + 1) * fy;
    if (!(rowWeight > 0)) continue;
    for (int x = xFrom; x < xTo; ++x) {
      const double u = (x + 0.5 - box.x) * (cw / box.width) - 0.5;
      const auto x0 = static_cast<std::int64_t>(std::floor(u));
      const double fx = u - static_cast<double>(x0);
      const double w = (at(columns, x0) * (1 - fx) + at(columns, x0 + 1) * fx) * rowWeight;
      if (!(w > 0.0001)) continue;
      const std::size_t offset = (static_cast<std::size_t>(y) * W + x) * 4;
      std::array<double, 3> colour{};
      const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
      for (int c = 0; c < 3; ++c)
        colour[c] = ((sample(ix, iy, c) * (1 - fx) + sample(ix + 1, iy, c) * fx) * (1 - fy) +
                     (sample(ix, iy + 1, c) * (1 - fx) + sample(ix + 1, iy + 1, c) * fx) * fy) /
                    255.0;
      touched.push_back({offset, w});
      refinedColours.push_back(colour);
      sourceColours.push_back(colorOf(into, offset));
      ws.push_back(w);
    }
  }
  if (touched.empty()) return;
  const auto [refinedMean, refinedSd] = weightedStats(refinedColours, ws);
  const auto [sourceMean, sourceSd] = weightedStats(sourceColours, ws);
  for (std::size_t i = 0; i < touched.size(); ++i) {
    const double a = touched[i].w * alpha;
    for (int c = 0; c < 3; ++c) {
      double s = refinedColours[i][c];
      if (tuning.colorMatch > 0) {
        // Shifts the refined colours to the source's mean and spread, in part as colorMatch says.
        // With refined mean 0.6 and deviation 0.2, source 0.5 and 0.1, a value of 0.8 matches to
        // 0.6; a colorMatch of 0.5 stops halfway at 0.7.
        s = ((sourceSd[c] / refinedSd[c]) * (s - refinedMean[c]) + sourceMean[c] - s) * tuning.colorMatch + s;
        if (!(s > 0)) s = 0;
        if (s > 1) s = 1;
      }
      // Mixes with the stored source colour; only three channels are written, so the fourth byte
      // stays as it was.
      into.bytes[touched[i].offset + c] = byteOf((s * a + sourceColours[i][c] * (1 - a)) * 255);
    }
  }
}

}  // namespace brevanto::FaceRefineMath
