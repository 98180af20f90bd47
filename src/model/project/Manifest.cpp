/*
 * Turns a take's manifest into JSON text and back, and keeps that text in the bundle folder.
 * Tables pair each key with a member and drive reading as well as writing, so a changed entry
 * affects both directions. Writing runs from toJson through pretty-printed text to an atomic file
 * replacement. Reading runs the other way, and sizes, durations and camera shifts outside their
 * limits are refused on the way in, not when they are written by toJson.
 */
#include "model/project/Manifest.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

using namespace std::chrono;

// Casting NaN or a value outside the integer range is undefined in C++, so those cases are settled
// before the cast. Otherwise the fraction is dropped: 1919.9 gives 1919 and -0.5 gives 0.
std::int64_t truncateSide(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is the first double past the integer range.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // The lower test is strict because -2^63 itself fits the integer type, while +2^63 does not.
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Hundredths, halves away from zero, as the file has always held them.
double roundToHundredths(double seconds) { return std::round(seconds * 100) / 100; }

}  // namespace

namespace {

// Stalls are written rounded to hundredths of a second.
struct StallsCodec {
  static std::vector<Manifest::Stall> decode(const Json& j) { return decodeJson<std::vector<Manifest::Stall>>(j); }
  // Rounds a copy, so the manifest in memory keeps its full precision and may differ from the same
  // one read back: a start of 1.236 is stored as 1.24.
  static Json encode(const std::vector<Manifest::Stall>& stalls) {
    std::vector<Manifest::Stall> rounded;
    rounded.reserve(stalls.size());
    for (const auto& [start, end] : stalls) rounded.push_back({roundToHundredths(start), roundToHundredths(end)});
    return encodeJson(rounded);
  }
};

const auto kSizeFields = std::tuple{
    field("width", &Manifest::Size::width),
    field("height", &Manifest::Size::height),
};

// A take's length, and a camera's shift against it, as no recording could have
// them (Manifest::longestSeconds) are refused where they are read.
struct TakeLengths {
  static constexpr double lowest = 0.0;
  static constexpr double highest = Manifest::longestSeconds;
};
// A shift may go either way from the take's start, so its range is symmetric, while a take's
// length starts at 0.
struct CameraShifts {
  static constexpr double lowest = -Manifest::longestSeconds;
  static constexpr double highest = Manifest::longestSeconds;
};

const auto kCameraInfoFields = std::tuple{
    field("file", &Manifest::CameraInfo::file),
    field("name", &Manifest::CameraInfo::name),
    field("deviceID", &Manifest::CameraInfo::deviceID),
    field("size", &Manifest::CameraInfo::size),
    field("isMain", &Manifest::CameraInfo::isMain),
    field("isContinuity", &Manifest::CameraInfo::isContinuity),
    field("isDeskView", &Manifest::CameraInfo::isDeskView),
    field("stalls", &Manifest::CameraInfo::stalls, StallsCodec{}),
    field("startOffset", &Manifest::CameraInfo::startOffset, BoundedReal<CameraShifts>{}),
    field("companion", &Manifest::CameraInfo::companion),
};

// A member left out of this table would be neither written nor read, yet the defaulted comparison
// would still count it.
const auto kManifestFields = std::tuple{
    field("version", &Manifest::version),
    field("createdAt", &Manifest::createdAt, InternetDateCodec{}),
    field("appVersion", &Manifest::appVersion),
    field("preset", &Manifest::preset),
    field("framesPerSecond", &Manifest::framesPerSecond),
    field("screenSize", &Manifest::screenSize),
    field("displayName", &Manifest::displayName),
    field("cameraSize", &Manifest::cameraSize),
    field("cameraName", &Manifest::cameraName),
    field("geometry", &Manifest::geometry),
    field("bubble", &Manifest::bubble),
    field("canvas", &Manifest::canvas),
    field("tracks", &Manifest::tracks),
    field("duration", &Manifest::duration, BoundedReal<TakeLengths>{}),
    field("pauseCount", &Manifest::pauseCount),
    field("droppedFrames", &Manifest::droppedFrames),
    field("cameras", &Manifest::cameras),
};

}  // namespace

// ---- the records ----------------------------------------------------------------------

Manifest::Size Manifest::Size::truncating(double width, double height) {
  // Applies no pixel limits: a width of -5.7 becomes -5 here, and only fromJson refuses it.
  return Size{truncateSide(width), truncateSide(height)};
}

Manifest::Size Manifest::Size::fromJson(const Json& j) {
  const Size size = decodeFields<Size>(j, kSizeFields);
  // The side limits come first so that the product is formed only from sides of at most 16384 and
  // cannot overflow. The area limit is 35389440 pixels: 16384 x 2160 just passes, 16384 x 2161
  // does not. Zero sides are accepted.
  const bool held = size.width >= 0 && size.height >= 0 && size.width <= largestSide && size.height <= largestSide &&
                    size.width * size.height <= largestPixels;
  // The message shows the area limit as 8192 x 4320, dividing by the same 8192 that largestPixels
  // is built from; the two must change together.
  if (!held)
    throw DecodingError::described(fmt::format(
        "A size of {} x {} pixels lies outside what can be read: at most {} pixels a side and {} x {} pixels in all.",
        size.width, size.height, largestSide, 8192, largestPixels / 8192));
  return size;
}
Json Manifest::Size::toJson() const { return encodeFields(*this, kSizeFields); }

Manifest::CameraInfo Manifest::CameraInfo::fromJson(const Json& j) {
  return decodeFields<CameraInfo>(j, kCameraInfoFields);
}
Json Manifest::CameraInfo::toJson() const { return encodeFields(*this, kCameraInfoFields); }

Manifest Manifest::fromJson(const Json& j) { return decodeFields<Manifest>(j, kManifestFields); }
Json Manifest::toJson() const { return encodeFields(*this, kManifestFields); }

std::string Manifest::encoded() const { return dumpPretty(toJson()); }

Manifest Manifest::decode(std::string_view text) { return decodeJson<Manifest>(parseJson(text)); }

// The text is complete before the file writer is entered, so a failure to encode leaves the file
// on disk untouched.
void Manifest::write(const std::filesystem::path& bundleFolder) const {
  writeFileAtomically(bundleFolder / ProjectBundle::manifestFile, encoded());
}

Manifest Manifest::load(const std::filesystem::path& bundleFolder) {
  return readJsonFile<Manifest>(bundleFolder / ProjectBundle::manifestFile, {largestFileBytes, bundleFolder});
}

std::optional<Manifest> Manifest::loadIfReadable(const std::filesystem::path& bundleFolder) {
  // Only Error and types derived from it become an empty result; others, such as std::bad_alloc,
  // still reach the caller.
  try {
    return load(bundleFolder);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
