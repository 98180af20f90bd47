#pragma once
// Thread: any. The facts of one take, stored as "manifest.json" in its bundle (and,
// in the same form, as the in-progress marker "recording.json"): when and how it
// was recorded, the sizes of its screen and cameras, the looks chosen at record
// time, its tracks and its length. Other programs read this file: the keys, the
// rounding of stalls and the date form are fixed.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Dates.h"  // the internet dates of its files
#include "foundation/JsonFwd.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/ProjectBundle.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

struct Manifest {
  using Date = std::chrono::system_clock::time_point;

  // A pixel size.
  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // The largest size read: at most this many pixels a side (a row of screens),
    // and at most as many pixels in all as 8K. Larger sizes (or negative ones) are
    // refused when read, since frames of that size could not be held.
    static constexpr std::int64_t largestSide = 16384;
    static constexpr std::int64_t largestPixels = std::int64_t{8192} * 4320;

    bool operator==(const Size&) const = default;
    // From a measured size, each side truncated toward zero (not finite counts 0;
    // beyond the integer range is clamped).
    static Size truncating(double width, double height);
    static Size fromJson(const Json& j);
    Json toJson() const;
  };

  // A stretch in seconds from the take's start during which a camera sent no frames.
  using Stall = std::array<double, 2>;

  // One recorded camera angle.
  struct CameraInfo {
    std::string file;  // a plain file name in the bundle; resolve with ProjectBundle::fileURL
    std::string name;
    std::string deviceID;
    Size size;
    bool isMain = false;
    bool isContinuity = false;
    bool isDeskView = false;
    std::optional<std::vector<Stall>> stalls;  // written rounded to hundredths
    std::optional<double> startOffset;         // seconds
    std::optional<bool> companion;

    bool operator==(const CameraInfo&) const = default;
    static CameraInfo fromJson(const Json& j);
    Json toJson() const;
  };

  // The largest manifest read: many cameras with many stalls fit in far less.
  static constexpr std::uintmax_t largestFileBytes = 16'000'000;

  std::int64_t version = 1;
  Date createdAt{};
  std::string appVersion = "0";
  RecordingPreset preset = RecordingPreset::high;
  std::int64_t framesPerSecond = 60;
  Size screenSize;
  std::optional<std::string> displayName;
  std::optional<Size> cameraSize;
  std::optional<std::string> cameraName;
  std::optional<CaptureGeometry> geometry;
  std::optional<BubbleLook> bubble;
  std::optional<CanvasStyle> canvas;
  std::vector<ProjectBundle::Track> tracks;
  double duration = 0;  // seconds
  // The longest a take (and a camera's shift against it) may be read as: a year,
  // far beyond any recording; a file claiming more is refused, naming the key.
  static constexpr double longestSeconds = 365.0 * 24 * 3600;
  std::int64_t pauseCount = 0;
  std::int64_t droppedFrames = 0;
  std::optional<std::vector<CameraInfo>> cameras;

  bool operator==(const Manifest&) const = default;
  static Manifest fromJson(const Json& j);
  Json toJson() const;

  // The file's text: pretty-printed, keys sorted. Throws EncodingError.
  std::string encoded() const;
  // Parses and decodes a file's text. Throws DecodingError naming the failing key.
  static Manifest decode(std::string_view text);

  // Writes "manifest.json" into the bundle folder, replacing any earlier one
  // atomically. Throws EncodingError or FileError; an earlier file stays intact.
  void write(const std::filesystem::path& bundleFolder) const;
  // Reads "manifest.json" from the bundle folder (a link out of it is refused).
  // Throws FileError or DecodingError.
  static Manifest load(const std::filesystem::path& bundleFolder);
  // The same, with a missing or unreadable file counting as no manifest.
  static std::optional<Manifest> loadIfReadable(const std::filesystem::path& bundleFolder);
};

}  // namespace brevanto
