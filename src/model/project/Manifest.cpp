#include "model/project/Manifest.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/Files.h"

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

Manifest::Stall decodeStall(const Json& j) {
  if (!j.is_array() || j.size() != 2) throw DecodingError::typeMismatch("an array of two numbers");
  auto pair = decodeJson<std::vector<double>>(j);
  return {pair[0], pair[1]};
}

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

std::optional<Manifest::Date> decodeInternetDate(std::string_view text) {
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
  return Manifest::Date{local - minutes{offsetMinutes}};
}

// ---- Size ---------------------------------------------------------------------------

Manifest::Size Manifest::Size::truncating(double width, double height) {
  return Size{truncateSide(width), truncateSide(height)};
}

Manifest::Size Manifest::Size::fromJson(const Json& j) {
  return Size{readRequired<std::int64_t>(j, "width"), readRequired<std::int64_t>(j, "height")};
}

Json Manifest::Size::toJson() const {
  Json j = Json::object();
  put(j, "width", width);
  put(j, "height", height);
  return j;
}

// ---- CameraInfo ----------------------------------------------------------------------

Manifest::CameraInfo Manifest::CameraInfo::fromJson(const Json& j) {
  CameraInfo c;
  c.file = readRequired<std::string>(j, "file");
  c.name = readRequired<std::string>(j, "name");
  c.deviceID = readRequired<std::string>(j, "deviceID");
  c.size = readRequired<Size>(j, "size");
  c.isMain = readRequired<bool>(j, "isMain");
  c.isContinuity = readRequired<bool>(j, "isContinuity");
  c.isDeskView = readRequired<bool>(j, "isDeskView");
  if (auto raw = readOptional<Json>(j, "stalls")) {
    try {
      if (!raw->is_array()) throw DecodingError::typeMismatch("an array");
      std::vector<Stall> stalls;
      for (std::size_t i = 0; i < raw->size(); ++i) {
        try {
          stalls.push_back(decodeStall((*raw)[i]));
        } catch (JsonError& e) {
          e.prependIndex(i);
          throw;
        }
      }
      c.stalls = std::move(stalls);
    } catch (JsonError& e) {
      e.prependKey("stalls");
      throw;
    }
  }
  c.startOffset = readOptional<double>(j, "startOffset");
  c.companion = readOptional<bool>(j, "companion");
  return c;
}

Json Manifest::CameraInfo::toJson() const {
  Json j = Json::object();
  put(j, "file", file);
  put(j, "name", name);
  put(j, "deviceID", deviceID);
  put(j, "size", size);
  put(j, "isMain", isMain);
  put(j, "isContinuity", isContinuity);
  put(j, "isDeskView", isDeskView);
  if (stalls) {
    std::vector<std::vector<double>> rounded;
    rounded.reserve(stalls->size());
    for (const auto& [start, end] : *stalls) rounded.push_back({roundToHundredths(start), roundToHundredths(end)});
    put(j, "stalls", rounded);
  }
  putOptional(j, "startOffset", startOffset);
  putOptional(j, "companion", companion);
  return j;
}

// ---- Manifest -------------------------------------------------------------------------

Manifest Manifest::fromJson(const Json& j) {
  Manifest m;
  m.version = readRequired<std::int64_t>(j, "version");
  const auto created = readRequired<std::string>(j, "createdAt");
  auto date = decodeInternetDate(created);
  if (!date) {
    auto e = DecodingError::described(
        fmt::format("\"{}\" is not an internet date-time such as 2026-03-05T13:07:09Z.", created));
    e.prependKey("createdAt");
    throw e;
  }
  m.createdAt = *date;
  m.appVersion = readRequired<std::string>(j, "appVersion");
  m.preset = readRequired<RecordingPreset>(j, "preset");
  m.framesPerSecond = readRequired<std::int64_t>(j, "framesPerSecond");
  m.screenSize = readRequired<Size>(j, "screenSize");
  m.displayName = readOptional<std::string>(j, "displayName");
  m.cameraSize = readOptional<Size>(j, "cameraSize");
  m.cameraName = readOptional<std::string>(j, "cameraName");
  m.geometry = readOptional<CaptureGeometry>(j, "geometry");
  m.bubble = readOptional<BubbleLook>(j, "bubble");
  m.canvas = readOptional<CanvasStyle>(j, "canvas");
  m.tracks = readRequired<std::vector<ProjectBundle::Track>>(j, "tracks");
  m.duration = readRequired<double>(j, "duration");
  m.pauseCount = readRequired<std::int64_t>(j, "pauseCount");
  m.droppedFrames = readRequired<std::int64_t>(j, "droppedFrames");
  m.cameras = readOptional<std::vector<CameraInfo>>(j, "cameras");
  return m;
}

Json Manifest::toJson() const {
  Json j = Json::object();
  put(j, "version", version);
  put(j, "createdAt", encodeInternetDate(createdAt));
  put(j, "appVersion", appVersion);
  put(j, "preset", preset);
  put(j, "framesPerSecond", framesPerSecond);
  put(j, "screenSize", screenSize);
  putOptional(j, "displayName", displayName);
  putOptional(j, "cameraSize", cameraSize);
  putOptional(j, "cameraName", cameraName);
  putOptional(j, "geometry", geometry);
  putOptional(j, "bubble", bubble);
  putOptional(j, "canvas", canvas);
  put(j, "tracks", tracks);
  put(j, "duration", duration);
  put(j, "pauseCount", pauseCount);
  put(j, "droppedFrames", droppedFrames);
  putOptional(j, "cameras", cameras);
  return j;
}

std::string Manifest::encoded() const { return dumpPretty(toJson()); }

Manifest Manifest::decode(std::string_view text) { return decodeJson<Manifest>(parseJson(text)); }

void Manifest::write(const std::filesystem::path& bundleFolder) const {
  writeFileAtomically(bundleFolder / ProjectBundle::manifestFile, encoded());
}

Manifest Manifest::load(const std::filesystem::path& bundleFolder) {
  return decode(readFile(bundleFolder / ProjectBundle::manifestFile));
}

std::optional<Manifest> Manifest::loadIfReadable(const std::filesystem::path& bundleFolder) {
  try {
    return load(bundleFolder);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
