/*
 * Measures sampled frames to judge whether a clip looks flat, remembers per drone model what a
 * flat look means, and keeps one colour table per model as a .cube file. sampleFrameStats()
 * decodes a few small frames, FrameStats::measure() reduces each to three numbers and looksFlat()
 * takes a vote over them. The settings entries and the table files both take their names from
 * LUTStore::modelKey(), so a change to that function orphans stored answers and tables.
 * approximateRec709() is plain arithmetic and uses neither store.
 */
#include "director/DroneColor.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <QStandardPaths>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "model/looks/CubeLUT.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::DroneColor {

namespace fs = std::filesystem;

namespace {

constexpr double kFlatLow = 0.06;
constexpr double kFlatRange = 0.62;
constexpr double kFlatSaturation = 0.2;
constexpr double kFlatShare = 0.6;
constexpr std::string_view kAnyDrone = "any-drone";
constexpr std::string_view kExtension = ".cube";

}  // namespace

// Counts grey levels in 256 bins, so the percentiles need no sorting of pixels. Trailing bytes
// short of a whole pixel are ignored.
FrameStats FrameStats::measure(std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return {};
  std::array<std::size_t, 256> histogram{};
  double saturation = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2];
    const long grey = std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b);
    ++histogram[static_cast<std::size_t>(std::clamp(grey, 0L, 255L))];
    // A pixel of 200, 150, 100 adds (200 − 100) ÷ 255, about 0.39; a grey one adds 0.
    saturation += (std::max({r, g, b}) - std::min({r, g, b})) / 255;
  }
  auto percentile = [&](double p) {
    // With 100 pixels and p = 0.02 the target is 2, so the result is the bin that holds the third
    // darkest pixel.
    const auto target = static_cast<std::size_t>(std::floor(double(pixels) * p));
    std::size_t running = 0;
    for (std::size_t bin = 0; bin < histogram.size(); ++bin) {
      running += histogram[bin];
      if (running > target) return double(bin) / 255;
    }
    return 1.0;
  };
  return {percentile(0.02), percentile(0.98), saturation / double(pixels)};
}

std::vector<FrameStats> sampleFrameStats(const fs::path& file, double seconds) {
  std::vector<FrameStats> out;
  try {
    FrameGrabber::Options options;
    options.largestSide = 160;
    FrameGrabber grabber(file, options);
    for (const double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      // A clip of 60 s is sampled at 6, 18, 30, 42 and 54 s; a length that is not finite gives 0
      // for every sample.
      const double at = std::isfinite(seconds) ? std::max(0.0, seconds * share) : 0.0;
      const std::optional<VideoFrame> frame = grabber.frame(at);
      if (!frame || frame->pixels == nullptr || frame->width <= 0 || frame->height <= 0) continue;
      std::vector<std::uint8_t> packed;
      const std::size_t row = static_cast<std::size_t>(frame->width) * 4;
      packed.reserve(row * static_cast<std::size_t>(frame->height));
      for (int y = 0; y < frame->height; ++y) {
        // Rows are copied one by one because bytesPerRow may exceed width × 4, and padding bytes
        // would be measured as pixels.
        const std::uint8_t* line = frame->pixels + static_cast<std::ptrdiff_t>(y) * frame->bytesPerRow;
        packed.insert(packed.end(), line, line + row);
      }
      out.push_back(FrameStats::measure(packed));
    }
  } catch (const std::exception&) {
    // A file that does not open has no frames to measure.
  }
  // Frames measured before an exception are still returned.
  return out;
}

// One frame must meet all three limits at once: 0.10 to 0.65 with saturation 0.15 counts, 0.02 to
// 0.50 fails on its blacks. Of five frames three must count, of two both. No frames means not
// flat.
bool looksFlat(const std::vector<FrameStats>& frames) {
  if (frames.empty()) return false;
  const auto flat = std::ranges::count_if(frames, [](const FrameStats& f) {
    return f.low >= kFlatLow && f.high - f.low <= kFlatRange && f.saturation <= kFlatSaturation;
  });
  return double(flat) >= kFlatShare * double(frames.size());
}

std::array<double, 3> approximateRec709(double red, double green, double blue) {
  auto linear = [](double v) {
    // The log curve is undone: 0.09 and below give 0, and 0.90 gives (257 − 1) × 0.03125 = 8, so
    // highlights reach far above 1 here.
    return std::max((std::pow(2.0, (v - 0.09) / 0.81 * 8.005624549193879) - 1) * 0.03125, 0.0);
  };
  const std::array<double, 3> lin{linear(red), linear(green), linear(blue)};
  const double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Widens each channel's distance from the luminance y to restore colour; equal channels stay
    // equal, so greys stay grey.
    const double c = (lin[i] - y) * 1.5384615384615383 + y;
    // The exponential rolls highlights off below 1 instead of cutting them: 1 becomes about 0.70
    // and 8 almost 1. The sRGB curve then encodes the result.
    const double t = std::clamp(1 - std::exp(-1.2 * std::max(c, 0.0)), 0.0, 1.0);
    out[i] = t <= 0.0031308 ? t * 12.92 : 1.055 * std::pow(t, 0.4166666666666667) - 0.055;
  }
  return out;
}

std::string FlatAnswers::key(const std::optional<std::string>& model) {
  return "drone.flatIsLog." + LUTStore::modelKey(model);
}

std::optional<bool> FlatAnswers::flatIsLog(const std::optional<std::string>& model) const {
  const QVariant stored = settings_.value(key(model));
  if (!stored.isValid()) return std::nullopt;
  // A value can still be a real bool rather than text, so the type is tested before the text.
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  // The settings file keeps every value as text.
  const QString text = stored.toString();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

void FlatAnswers::set(const std::optional<std::string>& model, bool isLog) { settings_.set(key(model), isLog); }

LUTStore LUTStore::shared() {
  return LUTStore(fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
                  "Brevanto" / "DroneLUTs");
}

// Works on code points with the root locale, so the key does not change with the user's language.
// Only letters, marks, digits and "-" remain, which lets the key serve as one file name.
std::string LUTStore::modelKey(const std::optional<std::string>& model) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(model.value_or(""));
  text.toLower(icu::Locale::getRoot());
  std::vector<std::string> pieces;
  icu::UnicodeString piece;
  auto flush = [&] {
    // Skipping empty pieces keeps runs of separators from doubling the dash: "X-1 (Pro)" becomes
    // "x-1-pro".
    if (piece.isEmpty()) return;
    std::string utf8;
    piece.toUTF8String(utf8);
    pieces.push_back(std::move(utf8));
    piece.remove();
  };
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
      piece.append(c);
    else
      flush();
    i = text.moveIndex32(i, 1);
  }
  flush();
  if (pieces.empty()) return std::string(kAnyDrone);
  return fmt::format("{}", fmt::join(pieces, "-"));
}

std::optional<fs::path> LUTStore::luts(const std::optional<std::string>& model) const {
  std::error_code ec;
  for (const std::string& key : {modelKey(model), std::string(kAnyDrone)}) {
    const fs::path file = folder_ / (key + std::string(kExtension));
    if (fs::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::vector<std::string> LUTStore::storedModels() const {
  std::vector<std::string> keys;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The size test leaves out a file named just ".cube", whose key would be empty.
    if (name.size() > kExtension.size() && name.ends_with(kExtension))
      keys.push_back(name.substr(0, name.size() - kExtension.size()));
  }
  std::ranges::sort(keys);
  return keys;
}

fs::path LUTStore::add(const fs::path& cube, const std::optional<std::string>& model) const {
  const fs::path destination = folder_ / (modelKey(model) + std::string(kExtension));
  CubeLUT::storeFile(cube, destination);
  return destination;
}

void LUTStore::remove(const std::optional<std::string>& model) const {
  const fs::path file = folder_ / (modelKey(model) + std::string(kExtension));
  std::error_code ec;
  // fs::remove returns false without an error when the file does not exist, hence ENOENT in that
  // case. The table for every drone is not touched unless the model's key is "any-drone".
  if (!fs::remove(file, ec) || ec)
    throw FileError(fmt::format("There is no stored table for {}.", modelKey(model)), ec ? ec.value() : ENOENT);
}

std::string LUTStore::downloadPage(const std::optional<std::string>& model) {
  std::string lower = model.value_or("");
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("mini 5 pro") != std::string::npos) return "https://www.dji.com/mini-5-pro/downloads";
  return "https://www.dji.com/downloads";
}

}  // namespace brevanto::DroneColor
