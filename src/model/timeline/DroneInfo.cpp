/*
 * Turns the stored record of a drone clip into JSON and back, names the colour profile of its
 * footage, and works out how far the clip can be slowed for a given timeline. Reading splits a
 * record into typed fields and a remainder of unknown keys; writing starts from that remainder and
 * lays the typed fields over it, so both directions must agree on the same key list. Loading and
 * saving on disk use the same decoder. The slow-motion factor and the sentence describing it come
 * from one shared calculation that prefers the captured rate over the stored one.
 */
#include "model/timeline/DroneInfo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// Lower bound for the slow-motion factor: a 240 fps clip on a 30 fps timeline gives 30 / 240 =
// 0.125, rounded to 0.13, and is raised to 0.25.
constexpr double kSlowestFactor = 0.25;

// The keys this record reads itself; everything else travels in `other`.
constexpr std::array<const char*, 14> kKeys{"maker",      "model",        "evidence",      "profile",  "fileFps",
                                            "captureFps", "conformed",    "telemetryFile", "srtFile",  "summary",
                                            "place",      "originalName", "parts",         "flatIsLog"};

// A rate as a whole number, the fraction cut off ("59.94" reads "59").
// Cut towards zero; held within a 64-bit integer's reach before it becomes one.
std::string wholeRate(double fps) {
  // clamp lets NaN through, and casting NaN to an integer is undefined, so a rate that is not
  // finite is written as "0".
  if (!std::isfinite(fps)) return "0";
  return std::to_string(static_cast<long long>(std::clamp(std::trunc(fps), -1e15, 1e15)));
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
  // The half frame of tolerance lets 59.94 fps count as double a 30 fps timeline (59.94 against
  // 59.5), giving 0.5. The negated comparison also turns away a NaN timeline rate.
  if (!(timelineFps > 0) || !std::isfinite(clipFps) || clipFps < 2 * timelineFps - 0.5) return std::nullopt;
  return std::max(roundToHundredth(timelineFps / clipFps), kSlowestFactor);
}

}  // namespace

DroneInfo DroneInfo::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  DroneInfo info;
  info.maker = readOptional<std::string>(j, "maker");
  info.model = readOptional<std::string>(j, "model");
  info.evidence = readOptionalOr<std::vector<Evidence>>(j, "evidence", {});
  info.profile = readOptionalOr<DroneProfile>(j, "profile", DroneProfile::normal);
  info.fileFps = readOptional<double>(j, "fileFps");
  info.captureFps = readOptional<double>(j, "captureFps");
  info.conformed = readOptionalOr<bool>(j, "conformed", false);
  info.telemetryFile = readOptional<std::string>(j, "telemetryFile");
  info.srtFile = readOptional<std::string>(j, "srtFile");
  // A null summary counts as absent. Another type fails the record, and the error is given the key
  // because it is raised outside the read helpers.
  if (const Json* summary = findKey(j, "summary"); summary && !summary->is_null()) {
    if (!summary->is_object()) {
      auto e = DecodingError::typeMismatch("an object");
      e.prependKey("summary");
      throw e;
    }
    info.summary = StoredJson(*summary);
  }
  info.place = readOptional<std::string>(j, "place");
  info.originalName = readOptionalOr<std::string>(j, "originalName", {});
  info.parts = readOptionalOr<int>(j, "parts", 1);
  info.flatIsLog = readOptional<bool>(j, "flatIsLog");
  Json rest = JsonCodec<Json>::decode(j);
  // A new field needs its key in kKeys as well as in both conversions. Left out here, it would
  // also stay in `other`, and an old value could be written back after the field was cleared.
  for (const char* key : kKeys) rest.erase(key);
  info.other = std::move(rest);
  return info;
}

Json DroneInfo::toJson() const {
  // The unknown keys go in first, so a typed field wins when `other` holds the same key.
  Json j = JsonCodec<Json>::encode(other.get());
  if (!j.is_object()) j = Json::object();
  putOptional<std::string>(j, "maker", maker);
  putOptional<std::string>(j, "model", model);
  put<std::vector<Evidence>>(j, "evidence", evidence);
  put<DroneProfile>(j, "profile", profile);
  putOptional<double>(j, "fileFps", fileFps);
  putOptional<double>(j, "captureFps", captureFps);
  put<bool>(j, "conformed", conformed);
  putOptional<std::string>(j, "telemetryFile", telemetryFile);
  putOptional<std::string>(j, "srtFile", srtFile);
  if (summary) j["summary"] = summary->get();
  putOptional<std::string>(j, "place", place);
  put<std::string>(j, "originalName", originalName);
  put<int>(j, "parts", parts);
  putOptional<bool>(j, "flatIsLog", flatIsLog);
  return j;
}

namespace {

DroneInfo decodeInfo(const std::string& bytes) { return DroneInfo::fromJson(parseJson(bytes)); }

}  // namespace

void DroneInfo::save(const DroneInfo& info, const std::filesystem::path& folder) {
  const std::string text = dumpPretty(info.toJson());
  OwnFileReading how;
  how.within = folder;
  (void)writeOwnFile(folder / fileName, ownFile, decodeInfo, text, how);
}

OwnFile<DroneInfo> DroneInfo::load(const std::filesystem::path& folder) {
  OwnFileReading how;
  how.within = folder;
  return readOwnFile<DroneInfo>(folder / fileName, ownFile, decodeInfo, how);
}

DroneProfile DroneInfo::effectiveProfile() const {
  // The person's answer only settles a flat look. A profile recognised as anything else ignores
  // it, and a flat look without an answer stays looksFlat.
  if (profile != DroneProfile::looksFlat || !flatIsLog) return profile;
  return *flatIsLog ? DroneProfile::dLogM : DroneProfile::normal;
}

namespace DroneProfiles {

bool isLog(DroneProfile profile) { return profile == DroneProfile::dLogM || profile == DroneProfile::dLog; }

std::optional<DroneProfile> detect(const std::optional<std::string>& colorMode,
                                   const std::optional<std::string>& model) {
  if (!colorMode) return std::nullopt;
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  std::string mode = lower(*colorMode);
  // Underscores become hyphens so that "D_LOG_M" and "d-log-m" meet the same tests below.
  std::ranges::replace(mode, '_', '-');
  // HLG is tested first because "hlg" does not contain "log" and would fall into the normal
  // profile on the next line.
  if (mode.find("hlg") != std::string::npos) return DroneProfile::hlg;
  if (mode.find("log") == std::string::npos) return DroneProfile::normal;
  // An explicit M, or a log mode without a model to decide by, means D-Log M. Only a plain "log"
  // with a known model goes on to the model words.
  if (mode.ends_with('m') || mode.find("log-m") != std::string::npos || !model) return DroneProfile::dLogM;
  const std::string m = lower(*model);
  for (const char* word : {"inspire", "cine", "mavic 4"})
    if (m.find(word) != std::string::npos) return DroneProfile::dLog;
  return DroneProfile::dLogM;
}

}  // namespace DroneProfiles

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
  // At a timeline rate of 0.5 a clip of 0.5 fps passes factorFor with a factor of 1, which slows
  // nothing, so the note needs this extra check.
  if (const auto factor = factorFor(clip, timelineFps); factor && *factor < 1)
    return "captured at " + wholeRate(clip) + " fps: every frame once at " + wholeRate(timelineFps) + " fps is " +
           shortest(*factor) + "\u00D7";
  return "captured at " + wholeRate(clip) + " fps: not fast enough to slow cleanly";
}

}  // namespace brevanto
