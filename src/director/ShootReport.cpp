/*
 * Works out how far a shoot's filming has come and how long the result should run, and turns that
 * report into JSON and back. spokenLengths reads the manifest and transcript of each chosen take
 * and gives lengths in milliseconds by shot id. statusReport takes such a map, sorts the shots
 * into recorded, missing and not needed, and falls back on a shot's planned seconds where the map
 * has no entry. Reading JSON goes through required, so an absent key is reported by name.
 */
#include "director/ShootReport.h"

#include <cmath>

#include "director/ShootAssembly.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"

namespace brevanto::ShootAssembly {

namespace {

// A shot needs filming when it records something here, or is an aerial that no
// stock footage fills.
bool needsFilming(const ShootShot& shot) {
  if (shot.captureKind() != ShootShot::Capture::none) return true;
  // A drone shot without a spec, or whose spec names no fill, still has to be filmed; only a fill
  // of exactly "stock" lets it off.
  return shot.source == "drone" && (!shot.spec || !shot.spec->fill || *shot.spec->fill != "stock");
}

std::int64_t phoneTakes(const ShootShot& shot) {
  return std::ranges::count_if(shot.takes, [](const ShootShot::Take& t) { return t.phoneItem.has_value(); });
}

// The result refers into `j`, so `j` must outlive it. A key that is present but null counts as
// found, and the caller's conversion has to deal with it.
const Json& required(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) {
    DecodingError error = DecodingError::missing();
    error.prependKey(key);
    throw error;
  }
  return *it;
}

}  // namespace

Report::Row Report::Row::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  Row row;
  row.shot = required(j, "shot").get<std::string>();
  row.title = required(j, "title").get<std::string>();
  row.status = required(j, "status").get<std::string>();
  row.takes = required(j, "takes").get<std::int64_t>();
  row.phoneTakes = required(j, "phoneTakes").get<std::int64_t>();
  // A null "picked" reads the same as an absent one.
  if (const auto it = j.find("picked"); it != j.end() && !it->is_null()) row.picked = it->get<std::int64_t>();
  row.plannedSeconds = required(j, "plannedSeconds").get<double>();
  return row;
}

Json Report::Row::toJson() const {
  Json j{{"shot", shot}, {"title", title}, {"status", status}, {"takes", takes}, {"phoneTakes", phoneTakes}};
  // Left out, not written as null, when there is no number; fromJson accepts its absence.
  if (picked) j["picked"] = *picked;
  j["plannedSeconds"] = plannedSeconds;
  return j;
}

Report Report::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  // The try also covers the rows, so a wrong type inside Row::fromJson comes out as a
  // DecodingError here. Row::fromJson called on its own lets the JSON library's exception through.
  try {
    Report report;
    for (const auto& row : required(j, "rows")) report.rows.push_back(Row::fromJson(row));
    report.recorded = required(j, "recorded").get<std::vector<std::string>>();
    report.missing = required(j, "missing").get<std::vector<std::string>>();
    report.notNeeded = required(j, "notNeeded").get<std::vector<std::string>>();
    report.problems = required(j, "problems").get<std::vector<std::string>>();
    report.plannedSeconds = required(j, "plannedSeconds").get<double>();
    report.estimatedSeconds = required(j, "estimatedSeconds").get<double>();
    report.targetSeconds = required(j, "targetSeconds").get<double>();
    report.phoneTakes = required(j, "phoneTakes").get<std::int64_t>();
    return report;
  } catch (const Json::exception& e) {
    throw DecodingError::described(std::string("doesn't read as a report (") + e.what() + ")");
  }
}

Json Report::toJson() const {
  Json list = Json::array();
  for (const auto& row : rows) list.push_back(row.toJson());
  return {{"rows", std::move(list)},
          {"recorded", recorded},
          {"missing", missing},
          {"notNeeded", notNeeded},
          {"problems", problems},
          {"plannedSeconds", plannedSeconds},
          {"estimatedSeconds", estimatedSeconds},
          {"targetSeconds", targetSeconds},
          {"phoneTakes", phoneTakes}};
}

// Puts each shot in exactly one of the three lists. The order of the tests decides: a skipped shot
// that needs no filming goes to notNeeded without the "(skipped)" mark, and a skipped shot that
// has a chosen take counts as recorded.
Report statusReport(const Shoot& shoot, const std::map<std::string, double>& spokenMs) {
  Report report;
  double estimate = 0;
  for (const auto& shot : shoot.shots) {
    Report::Row row{shot.id,
                    shot.title,
                    std::string(shotStatusName(shot.status)),
                    static_cast<std::int64_t>(shot.takes.size()),
                    phoneTakes(shot),
                    std::nullopt,
                    shot.seconds.value_or(0)};
    // A picked take without a number leaves the row's `picked` empty, as if none were picked.
    if (const auto* picked = shot.pickedTake(); picked && picked->number) row.picked = *picked->number;
    report.rows.push_back(std::move(row));
    const double planned = shot.seconds.value_or(0);
    if (!needsFilming(shot)) {
      report.notNeeded.push_back(shot.id);
      estimate += planned;
    } else if (shot.chosenTake()) {
      report.recorded.push_back(shot.id);
      const auto spoken = spokenMs.find(shot.id);
      // The map is in milliseconds and the estimate in seconds: 3240 adds 3.24.
      estimate += spoken != spokenMs.end() ? spoken->second / 1000 : planned;
    } else {
      report.missing.push_back(shot.status == ShootShot::Status::skipped ? shot.id + " (skipped)" : shot.id);
      estimate += planned;
    }
  }
  // Rounded once, after the sum, so the shots' rounding errors don't add up: 5 planned and 3.24
  // spoken give 8.24, times ten is 82.4, rounded 82, so 8.2.
  report.estimatedSeconds = std::round(estimate * 10) / 10;
  // This assignment replaces the whole list, so it has to come before the logo problem is appended
  // below.
  report.problems = shoot.planWarnings();
  for (const auto& beat : shoot.beats)
    if (beat.graphic && beat.graphic->templateName == "backed-lockup") {
      // An absent logo and an empty one are the same problem. The loop stops at the first lockup
      // beat, so the line is added at most once.
      const auto logo = beat.graphic->vars.find("logo");
      if (logo == beat.graphic->vars.end() || logo->second.empty()) report.problems.push_back(kNoLockupLogo);
      break;
    }
  report.plannedSeconds = shoot.plannedSeconds();
  report.targetSeconds = shoot.seconds;
  report.phoneTakes = shoot.phoneTakeCount();
  return report;
}

std::map<std::string, double> spokenLengths(const Shoot& shoot) {
  std::map<std::string, double> lengths;
  for (const auto& shot : shoot.shots) {
    const ShootShot::Take* take = shot.chosenTake();
    if (!take) continue;
    const std::filesystem::path bundle = take->project;
    const auto manifest = Manifest::loadIfReadable(bundle);
    // A length that is not a number, infinite or negative would spoil the estimate, so such a take
    // gets no entry and its shot counts its planned seconds.
    if (!manifest || !std::isfinite(manifest->duration) || manifest->duration < 0) continue;
    const auto transcript = Transcript::load(bundle);
    if (!transcript) continue;
    // The cut keeps only where the lines are said, not the whole take.
    const auto [fromMs, toMs] = span(shot.lines, transcript->words, manifest->duration * 1000);
    // Keyed by shot, not by take, since a shot has one chosen take. A span from 1200 to 4440 ms is
    // stored as 3240.
    lengths[shot.id] = toMs - fromMs;
  }
  return lengths;
}

}  // namespace brevanto::ShootAssembly
