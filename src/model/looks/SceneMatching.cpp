/*
 * Measures pictures in L*a*b* and derives the correction that brings one shot's colours near
 * another's. Frames are shrunk and converted by labPixels, skyMask can mark pixels to leave out,
 * and labStatistics pools what remains into one mean and deviation per channel. Two such results
 * go into sceneMatch, whose outcome summary() puts into words. Apart from that path, graded runs a
 * grade's colour stage over a full frame.
 */
#include "model/looks/SceneMatching.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

constexpr int kMeasureWidth = 96;
constexpr std::size_t kFewestPixels = 16;
constexpr double kDarkest = 3, kBrightest = 97;
constexpr double kMostSky = 0.8;

// The sky: bright, and grey or blue, and no edge against the pixel above.
constexpr double kSkyLightness = 55, kSkyGrey = 12, kSkyBlue = -8, kSkyBlueRed = 20, kSkyStep = 12;

// How large a change must be to be named.
constexpr double kNamedShift = 1, kMoreContrast = 1.05, kSofterContrast = 0.95;

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The entries are L*, a* and b*: a* and b* near zero mean grey, a clearly negative b* means blue.
// (70, 3, 4) passes as grey with a hypot of 5, (70, 2, -20) as blue.
bool skyColour(const std::array<double, 3>& lab) {
  if (!(lab[0] > kSkyLightness)) return false;
  const bool grey = std::hypot(lab[1], lab[2]) < kSkyGrey;
  const bool blue = lab[2] < kSkyBlue && std::fabs(lab[1]) < kSkyBlueRed;
  return grey || blue;
}

// Running sums give mean and deviation without a second pass, and let several frames be pooled as
// if they were one picture.
struct Sums {
  std::array<double, 3> sum{0, 0, 0}, squares{0, 0, 0};
  std::size_t count = 0;
  void add(const std::array<double, 3>& lab) {
    for (int c = 0; c < 3; ++c) {
      sum[c] += lab[c];
      squares[c] += lab[c] * lab[c];
    }
    ++count;
  }
  std::optional<LabStatistics> statistics() const {
    if (count < kFewestPixels) return std::nullopt;
    LabStatistics s;
    const double n = static_cast<double>(count);
    for (int c = 0; c < 3; ++c) {
      s.mean[c] = sum[c] / n;
      // Mean of the squares less the square of the mean. Rounding can push this just below zero in
      // a flat channel, where the root would be NaN.
      s.deviation[c] = std::sqrt(std::max(squares[c] / n - s.mean[c] * s.mean[c], 0.0));
    }
    return s;
  }
};

void addPixels(Sums& sums, const LabPixels& pixels, const std::vector<bool>& mask) {
  for (std::size_t i = 0; i < pixels.lab.size(); ++i) {
    // A mask that is not empty must have an entry for every pixel, in the same order.
    if (!mask.empty() && mask[i]) continue;
    const double l = pixels.lab[i][0];
    if (l > kDarkest && l < kBrightest) sums.add(pixels.lab[i]);
  }
}

std::string signedWord(double value, const char* up, const char* down) { return value > 0 ? up : down; }

}  // namespace

std::optional<LabPixels> labPixels(const RgbaFrame& frame, int width) {
  if (frame.width <= 0 || frame.height <= 0 || width <= 0 ||
      frame.rgba.size() < static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
    return std::nullopt;
  LabPixels out;
  out.width = width;
  // 1920 by 1080 at width 96 gives 54 rows; a very flat frame that would round to 0 rows gets 1.
  out.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(frame.height) * width / frame.width)));
  out.lab.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // Each measured pixel is the mean of the source pixels it covers (at least one).
  for (int y = 0; y < out.height; ++y) {
    // Going from 1080 rows to 54, each covers 20 source rows and the next starts where it ends.
    // When enlarging, both bounds can come out equal, so y0 + 1 guarantees a row to read.
    const int y0 = y * frame.height / out.height, y1 = std::max(y0 + 1, (y + 1) * frame.height / out.height);
    for (int x = 0; x < out.width; ++x) {
      const int x0 = x * frame.width / out.width, x1 = std::max(x0 + 1, (x + 1) * frame.width / out.width);
      double r = 0, g = 0, b = 0;
      int n = 0;
      for (int sy = y0; sy < y1 && sy < frame.height; ++sy)
        for (int sx = x0; sx < x1 && sx < frame.width; ++sx) {
          const std::size_t at =
              (static_cast<std::size_t>(sy) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(sx)) * 4;
          r += frame.rgba[at];
          g += frame.rgba[at + 1];
          b += frame.rgba[at + 2];
          ++n;
        }
      // The mean is taken over the coded sRGB values, before the conversion; alpha has no weight
      // in it.
      const double k = 255.0 * std::max(n, 1);
      out.lab.push_back(srgbToLab({r / k, g / k, b / k}));
    }
  }
  return out;
}

std::vector<bool> skyMask(const LabPixels& pixels) {
  std::vector<bool> sky(pixels.lab.size(), false);
  // Walking down one column at a time lets a break end the sky there: a pale wall below a dark
  // roof is not marked, however much its colour resembles sky.
  for (int x = 0; x < pixels.width; ++x)
    for (int y = 0; y < pixels.height; ++y) {
      const std::size_t at =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) + static_cast<std::size_t>(x);
      const auto& lab = pixels.lab[at];
      if (!skyColour(lab)) break;
      // Compared with the direct neighbour only, so a sky that changes gradually passes even when
      // its top and bottom differ by far more than the step.
      if (y > 0 && distance(lab, pixels.lab[at - static_cast<std::size_t>(pixels.width)]) >= kSkyStep) break;
      sky[at] = true;
    }
  return sky;
}

std::optional<LabStatistics> labStatistics(const LabPixels& pixels, const std::vector<bool>& mask) {
  Sums sums;
  addPixels(sums, pixels, mask);
  return sums.statistics();
}

std::optional<LabStatistics> labStatistics(const std::vector<RgbaFrame>& frames, bool excludingSky) {
  std::vector<LabPixels> measured;
  // With the sky excluded, masks grows in step with measured, so one index fits both; a frame that
  // cannot be measured enters neither.
  std::vector<std::vector<bool>> masks;
  std::size_t all = 0, sky = 0;
  for (const RgbaFrame& frame : frames) {
    auto pixels = labPixels(frame, kMeasureWidth);
    if (!pixels) continue;
    all += pixels->lab.size();
    if (excludingSky) {
      masks.push_back(skyMask(*pixels));
      sky += static_cast<std::size_t>(std::ranges::count(masks.back(), true));
    }
    measured.push_back(std::move(*pixels));
  }
  // A picture that is nearly all sky is measured whole: there is nothing else.
  const bool useMasks = excludingSky && static_cast<double>(sky) <= kMostSky * static_cast<double>(all);
  Sums sums;
  for (std::size_t i = 0; i < measured.size(); ++i)
    addPixels(sums, measured[i], useMasks ? masks[i] : std::vector<bool>{});
  return sums.statistics();
}

SceneMatch sceneMatch(const LabStatistics& drone, const LabStatistics& reference, double amount) {
  SceneMatch m;
  m.pivot = drone.mean;
  for (int c = 0; c < 3; ++c) {
    const bool lightness = c == 0;
    const double lowGain = lightness ? 0.75 : 0.6, highGain = lightness ? 1.35 : 1.5;
    const double shiftLimit = lightness ? 18 : 12;
    // A channel with almost no spread keeps gain 1, since dividing by it would give a huge ratio.
    // Otherwise a reference of 10 against 20 gives 0.5, held at 0.75 for lightness and at 0.6 for
    // the colour channels.
    m.gain[c] =
        drone.deviation[c] <= 0.5 ? 1.0 : std::clamp(reference.deviation[c] / drone.deviation[c], lowGain, highGain);
    m.shift[c] = std::clamp(reference.mean[c] - drone.mean[c], -shiftLimit, shiftLimit);
  }
  // std::clamp would hand a NaN through, so it is caught first and means no match.
  m.amount = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
  return m;
}

RgbaFrame graded(const RgbaFrame& frame, const Grade& grade, const CubeLUT* table, const CubeLUT* input) {
  RgbaFrame out = frame;
  // Steps by whole pixels and leaves out an incomplete one at the end; the alpha byte stays as
  // copied.
  for (std::size_t at = 0; at + 3 < out.rgba.size(); at += 4) {
    const Rgb c =
        grade.colorStage({out.rgba[at] / 255.0, out.rgba[at + 1] / 255.0, out.rgba[at + 2] / 255.0}, table, input);
    for (int k = 0; k < 3; ++k)
      out.rgba[at + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(std::lround(std::clamp(c[static_cast<std::size_t>(k)], 0.0, 1.0) * 255));
  }
  return out;
}

std::string SceneMatch::summary() const {
  std::vector<std::string> words;
  if (std::fabs(shift[0]) >= kNamedShift) words.push_back(signedWord(shift[0], "brighter", "darker"));
  // Weighed by the amount in use: a shift of 1.5 at amount 0.5 counts as 0.75 and goes unnamed.
  if (std::fabs(shift[1] * amount) >= kNamedShift) words.push_back(signedWord(shift[1], "warmer (redder)", "greener"));
  if (std::fabs(shift[2] * amount) >= kNamedShift)
    words.push_back(signedWord(shift[2], "warmer (yellower)", "cooler (bluer)"));
  if (gain[0] > kMoreContrast) words.emplace_back("more contrast");
  if (gain[0] < kSofterContrast) words.emplace_back("softer contrast");
  if (words.empty()) return "already close";
  std::string out = words.front();
  for (std::size_t i = 1; i < words.size(); ++i) out += ", " + words[i];
  return out;
}

}  // namespace brevanto
