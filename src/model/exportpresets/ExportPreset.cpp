/*
 * Turns a preset and a source picture into an export plan: even pixel sides, a video bitrate and
 * an estimated file size. The fixed presets start from a target short side, scale the picture down
 * to it and derive the bitrate from the resulting area. The size-limited kind works the other way
 * round: it derives the bitrate from the byte budget and duration, then picks a picture size that
 * this bitrate can keep sharp. Neither path enlarges the source, and input that gives no usable
 * picture yields no plan.
 */
#include "model/exportpresets/ExportPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace brevanto {

namespace {

constexpr double kFullHDPixels = 2'073'600;         // 1920 x 1080
constexpr double kHD720Share = 0.4444444444444444;  // 1280 x 720 relative to 1920 x 1080
constexpr double kProResBitsPerPixel = 0.94;
constexpr double kBudgetShare = 0.97;          // of the budget left for the streams
constexpr double kLowestFitBitrate = 100'000;  // bits per second
constexpr double kSharpBitsPerPixel = 0.03;    // per frame
constexpr double kShortestFitSeconds = 0.1;
// Must stay in descending order: the fit search takes the first size that is sharp enough and
// falls back to the last one.
constexpr int kFitShortSides[] = {1080, 720, 540, 360};
// Sides beyond this are no picture anyone exports, and their products would leave
// the range the rounding can hold.
constexpr double kLargestSide = 1e7;

constexpr const char* kFitTitle = "Fit under ";
constexpr const char* kFitTitleUnit = " MB";
constexpr const char* kLoweredNote = "Lowered to ";
constexpr const char* kLoweredNoteEnd = "p to stay sharp at this size.";

// The finite check also turns away NaN, so later divisions by a side have a positive divisor.
bool usableSide(double side) { return std::isfinite(side) && side > 0 && side <= kLargestSide; }

long long wholeBytes(double seconds, double bitsPerSecond) {
  return static_cast<long long>(std::trunc(seconds * bitsPerSecond * 0.125));
}

}  // namespace

// Clearing the lowest bit rounds odd results down: 1366 at scale 0.9375 is 1280.625, rounds to
// 1281 and becomes 1280. A side that rounds to 1 becomes 0, which is why callers check the result.
double evenSide(double side, double scale) {
  const auto rounded = static_cast<std::int64_t>(std::round(side * scale));  // halves away from zero
  return static_cast<double>(rounded & ~std::int64_t{1});
}

// Built once, on first use, and shared by reference afterwards. Size-limited presets are absent
// because each depends on its megabyte count.
const std::vector<ExportPreset>& ExportPreset::standard() {
  static const std::vector<ExportPreset> presets{Kind::universal1080, Kind::youtube4K, Kind::small1080, Kind::tiny720,
                                                 Kind::proRes};
  return presets;
}

std::optional<ExportPreset> ExportPreset::withID(const std::string& id) {
  for (const auto& p : standard())
    if (p.id() == id) return p;
  constexpr std::string_view fit = "fit";
  // At most six digits are accepted, so the sum below stays within 999999 and cannot overflow.
  // "fit50" gives a 50 MB preset, while "fit0" and "fit5x" give none.
  if (id.size() > fit.size() && id.compare(0, fit.size(), fit) == 0 && id.size() <= fit.size() + 6) {
    int megabytes = 0;
    for (std::size_t i = fit.size(); i < id.size(); ++i) {
      if (id[i] < '0' || id[i] > '9') return std::nullopt;
      megabytes = megabytes * 10 + (id[i] - '0');
    }
    if (megabytes > 0) return fitUnder(megabytes);
  }
  return std::nullopt;
}

// These strings are the keys withID compares against, so changing one stops the old identifier
// from being found.
std::string ExportPreset::id() const {
  switch (kind_) {
    case Kind::fitUnder:
      return "fit" + std::to_string(megabytes_);
    case Kind::youtube4K:
      return "youtube4K";
    case Kind::universal1080:
      return "universal1080";
    case Kind::small1080:
      return "small1080";
    case Kind::tiny720:
      return "tiny720";
    case Kind::proRes:
      return "proRes";
  }
  return {};
}

std::string ExportPreset::title() const {
  switch (kind_) {
    case Kind::fitUnder:
      return kFitTitle + std::to_string(megabytes_) + kFitTitleUnit;
    case Kind::youtube4K:
      return "4K for YouTube";
    case Kind::universal1080:
      return "1080p, plays everywhere";
    case Kind::small1080:
      return "1080p, smaller file";
    case Kind::tiny720:
      return "720p, tiny";
    case Kind::proRes:
      return "ProRes for editing";
  }
  return {};
}

ExportCodec ExportPreset::codec() const {
  switch (kind_) {
    case Kind::fitUnder:
    case Kind::universal1080:
      return ExportCodec::h264;
    case Kind::youtube4K:
    case Kind::small1080:
    case Kind::tiny720:
      return ExportCodec::hevc;
    case Kind::proRes:
      return ExportCodec::proRes422;
  }
  return ExportCodec::h264;
}

std::string ExportPreset::codecName() const {
  switch (codec()) {
    case ExportCodec::h264:
      return "H.264";
    case ExportCodec::hevc:
      return "HEVC";
    default:
      return "ProRes 422";
  }
}

ExportContainer ExportPreset::container() const {
  return kind_ == Kind::proRes ? ExportContainer::quickTime : ExportContainer::mpeg4;
}

std::optional<double> ExportPreset::videoBitrate(double width, double height) const {
  // Bitrate follows the picture's area relative to Full HD and is capped at the preset's full
  // rate. With the 4K preset, 3840 x 2160 gives r = 4 and the full 20,000,000, while 1920 x 1080
  // gives a quarter of it, 5,000,000.
  const double r = width * height / kFullHDPixels;
  switch (kind_) {
    case Kind::youtube4K:
      return std::min(r * 0.25, 1.0) * 20'000'000;
    case Kind::universal1080:
      return std::min(r, 1.0) * 8'000'000;
    case Kind::small1080:
      return std::min(r, 1.0) * 5'000'000;
    case Kind::tiny720:
      return std::min(r / kHD720Share, 1.0) * 2'500'000;
    case Kind::proRes:
    case Kind::fitUnder:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ExportPlan> ExportPreset::plan(ExportSize size, int fps, double seconds) const {
  if (kind_ == Kind::fitUnder) return ExportPlan::fitUnder(megabytes_, size.width, size.height, fps, seconds);
  if (fps <= 0 || !usableSide(size.width) || !usableSide(size.height) || !std::isfinite(seconds)) return std::nullopt;
  double target = 0;
  switch (kind_) {
    case Kind::youtube4K:
      target = 2160;
      break;
    case Kind::universal1080:
    case Kind::small1080:
      target = 1080;
      break;
    case Kind::tiny720:
      target = 720;
      break;
    default:
      break;
  }
  // Scaling goes by the shorter side, so portrait and landscape are treated alike: 3840 x 2160
  // with a target of 1080 halves to 1920 x 1080, and 1080 x 1920 stays as it is. ProRes keeps the
  // source size apart from the rounding to even sides.
  const double scale = kind_ == Kind::proRes ? 1.0 : std::min(target / std::min(size.width, size.height), 1.0);
  ExportPlan plan;
  plan.size = {evenSide(size.width, scale), evenSide(size.height, scale)};
  if (plan.size.width <= 0 || plan.size.height <= 0) return std::nullopt;
  plan.fps = fps;
  plan.videoBitrate = videoBitrate(plan.size.width, plan.size.height);
  // ProRes has no set bitrate, so only its estimate uses bits per pixel: 1920 x 1080 at 30 fps
  // comes to 58,475,520 bits per second.
  const double videoRate = plan.videoBitrate.value_or(fps * plan.size.width * plan.size.height * kProResBitsPerPixel);
  plan.estimatedBytes = wholeBytes(seconds, videoRate + kAudioBitrate);
  return plan;
}

std::optional<ExportPlan> ExportPlan::fitUnder(int megabytes, double width, double height, int fps, double seconds) {
  if (fps <= 0 || !usableSide(width) || !usableSide(height) || !std::isfinite(seconds)) return std::nullopt;
  // Keeps the division below away from zero for an empty or very short recording.
  seconds = std::max(seconds, kShortestFitSeconds);
  // Megabytes are decimal. For 50 MB over 60 seconds, 97% of the budget allows about 6,466,667
  // bits per second, from which the audio rate is taken. The lower limit keeps the rate positive
  // when audio would use up everything.
  const double rate =
      std::max(megabytes * 1'000'000.0 * 8 * kBudgetShare / seconds - ExportPreset::kAudioBitrate, kLowestFitBitrate);
  const double shortSide = std::min(width, height);
  ExportSize out;
  for (const int candidate : kFitShortSides) {
    const double scale = std::min(candidate / shortSide, 1.0);
    out = {evenSide(width, scale), evenSide(height, scale)};
    if (candidate == kFitShortSides[std::size(kFitShortSides) - 1]) break;  // taken without the test
    // At 30 fps, 1920 x 1080 needs 1,866,240 bits per second to pass and 1280 x 720 needs 829,440,
    // so a rate of 1,000,000 settles on 720.
    if (rate / (out.width * out.height * fps) >= kSharpBitsPerPixel) break;
  }
  if (out.width <= 0 || out.height <= 0) return std::nullopt;
  ExportPlan plan;
  plan.size = out;
  plan.fps = fps;
  plan.videoBitrate = rate;
  const double smaller = std::min(out.width, out.height);
  // The note compares against 1080 at most, so a 4K source brought down to 1080 carries none, but
  // one brought down to 720 does.
  if (smaller < std::min(shortSide, 1080.0))
    plan.note = kLoweredNote + std::to_string(static_cast<long long>(smaller)) + kLoweredNoteEnd;
  plan.estimatedBytes = wholeBytes(seconds, ExportPreset::kAudioBitrate + rate);
  return plan;
}

}  // namespace brevanto
