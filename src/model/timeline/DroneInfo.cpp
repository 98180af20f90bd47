#include "model/timeline/DroneInfo.h"

#include <charconv>
#include <cmath>

#include "foundation/Json.h"

namespace brevanto {

namespace {

constexpr double kSlowestFactor = 0.25;

// The keys this record reads itself; everything else travels in `other`.
constexpr const char* kFileFps = "fileFps";
constexpr const char* kCaptureFps = "captureFps";
constexpr const char* kConformed = "conformed";
constexpr const char* kPlace = "place";

// A rate as a whole number, the fraction cut off ("59.94" reads "59").
std::string wholeRate(double fps) {
  if (!std::isfinite(fps)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(fps)));
}

// The shortest decimal that reads back as the value (0.5, 0.25).
std::string shortest(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

double roundToHundredth(double value) { return std::round(value * 100) / 100; }

// The factor before the check that it slows the clip: none without a usable rate.
std::optional<double> factorFor(double clipFps, double timelineFps) {
  if (!(timelineFps > 0) || !std::isfinite(clipFps) || clipFps < 2 * timelineFps - 0.5) return std::nullopt;
  return std::max(roundToHundredth(timelineFps / clipFps), kSlowestFactor);
}

}  // namespace

DroneInfo DroneInfo::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  DroneInfo info;
  info.fileFps = readOptional<double>(j, kFileFps);
  info.captureFps = readOptional<double>(j, kCaptureFps);
  info.conformed = readOptional<bool>(j, kConformed).value_or(false);
  info.place = readOptional<std::string>(j, kPlace);
  Json rest = JsonCodec<Json>::decode(j);
  // "conformed" stays among the rest too, so that a record that never said it is
  // written back without it.
  for (const char* key : {kFileFps, kCaptureFps, kPlace}) rest.erase(key);
  info.other = std::move(rest);
  return info;
}

Json DroneInfo::toJson() const {
  Json j = JsonCodec<Json>::encode(other.get());
  if (!j.is_object()) j = Json::object();
  putOptional<double>(j, kFileFps, fileFps);
  putOptional<double>(j, kCaptureFps, captureFps);
  if (conformed || j.contains(kConformed)) put<bool>(j, kConformed, conformed);
  putOptional<std::string>(j, kPlace, place);
  return j;
}

std::optional<std::string> DroneInfo::telemetryFile() const {
  const Json& rest = other.get();
  if (!rest.is_object()) return std::nullopt;
  const auto it = rest.find("telemetryFile");
  if (it == rest.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> DroneInfo::slowMotionFactor(double timelineFps) const {
  if (conformed) return std::nullopt;
  const std::optional<double> rate = captureFps ? captureFps : fileFps;
  if (!rate) return std::nullopt;
  return factorFor(*rate, timelineFps);
}

std::string DroneInfo::frameRateNote(double timelineFps) const {
  if (conformed)
    return "the drone already slowed it (captured at " + wholeRate(captureFps.value_or(0)) + " fps, stored at " +
           wholeRate(fileFps.value_or(0)) + "): played as it is";
  const std::optional<double> rate = captureFps ? captureFps : fileFps;
  const double clip = rate.value_or(timelineFps);
  if (const auto factor = factorFor(clip, timelineFps); factor && *factor < 1)
    return "captured at " + wholeRate(clip) + " fps: every frame once at " + wholeRate(timelineFps) + " fps is " +
           shortest(*factor) + "\u00D7";
  return "captured at " + wholeRate(clip) + " fps: not fast enough to slow cleanly";
}

}  // namespace brevanto
