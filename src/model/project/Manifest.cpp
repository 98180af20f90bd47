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

std::int64_t truncateSide(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is the first double past the integer range.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Hundredths, halves away from zero, as the file has always held them.
double roundToHundredths(double seconds) { return std::round(seconds * 100) / 100; }

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string encodeInternetDate(Manifest::Date date) {
  const auto secs = floor<seconds>(date);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss time{secs - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

namespace {

// The moment an internet date-time names, in whole seconds, which hold any year
// the text can name; nothing when the text has another form.
std::optional<sys_seconds> parseInternetDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z, +HH:MM or +HHMM (or -).
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (text.size() < 20 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

  std::string_view zone = text.substr(19);
  int offsetMinutes = 0;
  if (zone != "Z") {
    int oh = 0, om = 0;
    const bool colon = zone.size() == 6 && zone[3] == ':';
    const bool compact = zone.size() == 5;
    if ((zone[0] != '+' && zone[0] != '-') || !(colon || compact) || !digits(zone, 1, 2, oh) ||
        !digits(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  }
  const sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
  return local - minutes{offsetMinutes};
}

// Whether a moment lies within what Manifest::Date holds (nanoseconds from 1970 in
// 64 bits: from 1677 to 2262); converting one outside would wrap around.
bool holdable(sys_seconds moment) {
  return moment >= ceil<seconds>(Manifest::Date::min()) && moment <= floor<seconds>(Manifest::Date::max());
}

}  // namespace

std::optional<Manifest::Date> decodeInternetDate(std::string_view text) {
  const auto moment = parseInternetDate(text);
  if (!moment || !holdable(*moment)) return std::nullopt;
  return time_point_cast<Manifest::Date::duration>(*moment);
}

Manifest::Date InternetDateCodec::decode(const Json& j) {
  const auto text = JsonCodec<std::string>::decode(j);
  if (const auto date = decodeInternetDate(text)) return *date;
  if (parseInternetDate(text))
    throw DecodingError::described(
        fmt::format("\"{}\" lies outside the dates from 1678 to 2261 that can be stored.", printable(text)));
  throw DecodingError::described(
      fmt::format("\"{}\" is not an internet date-time such as 2026-03-05T13:07:09Z.", printable(text)));
}

Json InternetDateCodec::encode(Manifest::Date date) { return encodeJson(encodeInternetDate(date)); }

namespace {

// Stalls are written rounded to hundredths of a second.
struct StallsCodec {
  static std::vector<Manifest::Stall> decode(const Json& j) { return decodeJson<std::vector<Manifest::Stall>>(j); }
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
  return Size{truncateSide(width), truncateSide(height)};
}

Manifest::Size Manifest::Size::fromJson(const Json& j) {
  const Size size = decodeFields<Size>(j, kSizeFields);
  const bool held = size.width >= 0 && size.height >= 0 && size.width <= largestSide && size.height <= largestSide &&
                    size.width * size.height <= largestPixels;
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

void Manifest::write(const std::filesystem::path& bundleFolder) const {
  writeFileAtomically(bundleFolder / ProjectBundle::manifestFile, encoded());
}

Manifest Manifest::load(const std::filesystem::path& bundleFolder) {
  return readJsonFile<Manifest>(bundleFolder / ProjectBundle::manifestFile, {largestFileBytes, bundleFolder});
}

std::optional<Manifest> Manifest::loadIfReadable(const std::filesystem::path& bundleFolder) {
  try {
    return load(bundleFolder);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
