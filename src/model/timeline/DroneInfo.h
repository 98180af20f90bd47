#pragma once
// Thread: any. The facts kept about an imported drone clip: maker and model, why it
// counts as drone footage, its colour profile, its frame rates, its flight log and
// place, and how many files it was joined from. Stored as "drone.json" in a drone
// project and under "drone" in a track item. Keys this record does not know are kept
// as read and written back unchanged, so a record from a newer import loses nothing.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
#include "foundation/StoredJson.h"

namespace brevanto {

namespace DroneImport {
struct Candidate;
}

// A clip's colour profile.
enum class DroneProfile { normal, hlg, dLogM, dLog, looksFlat };

template <>
struct EnumTable<DroneProfile> {
  static constexpr std::array<std::pair<DroneProfile, std::string_view>, 5> entries{{
      {DroneProfile::normal, "normal"},
      {DroneProfile::hlg, "hlg"},
      {DroneProfile::dLogM, "d-log-m"},
      {DroneProfile::dLog, "d-log"},
      {DroneProfile::looksFlat, "looks-flat"},
  }};
};

namespace DroneProfiles {
// D-Log M and D-Log; a flat look is not log until the person says so.
bool isLog(DroneProfile profile);
// The profile a flight log's colour mode names ("D_LOG_M", "HLG", "default"), the
// drone's model deciding between D-Log and D-Log M for a plain "log"; none without a
// colour mode.
std::optional<DroneProfile> detect(const std::optional<std::string>& colorMode,
                                   const std::optional<std::string>& model);
}  // namespace DroneProfiles

struct DroneInfo {
  // Why a file counts as drone footage, in the order recognition finds them.
  enum class Evidence { srt, lrf, name, metadata, marked };

  std::optional<std::string> maker;
  std::optional<std::string> model;
  std::vector<Evidence> evidence;
  DroneProfile profile = DroneProfile::normal;
  std::optional<double> fileFps;             // frames per second stored in the file
  std::optional<double> captureFps;          // frames per second the camera captured
  bool conformed = false;                    // the drone itself already slowed the file
  std::optional<std::string> telemetryFile;  // project-relative path of the parsed flight log
  std::optional<std::string> srtFile;        // project-relative path of the copied .SRT sidecar
  std::optional<StoredJson> summary;         // the flight log's summary, as written
  std::optional<std::string> place;          // where it was flown, in words
  std::string originalName;                  // the file name of the clip's first part
  int parts = 1;                             // the files it was joined from
  std::optional<bool> flatIsLog;             // the person's answer for a flat-looking clip
  StoredJson other;                          // every other key of the record, as read

  bool operator==(const DroneInfo&) const = default;
  // A wrong type or an unknown evidence or profile text fails the whole record. The
  // keys "evidence", "profile", "conformed", "originalName" and "parts" are always
  // written; a record stored before they were (a track item's partial facts) reads
  // with no evidence, the normal profile, no name and one part.
  static DroneInfo fromJson(const Json& j);
  Json toJson() const;

  // The record of a drone candidate imported into the bundle at `bundle`, its
  // sidecars written to "assets/drone/": the flight log as "<stem>.telemetry.json"
  // and each part's SRT copied as "<stem>.srt" (one part) or "<stem>-part<N>.srt".
  // `stem` must be a plain file name. Files are written under temporary names and
  // renamed when whole; on a failure what this call wrote is removed again and
  // FileError is thrown. Built by the drone import (director).
  static DroneInfo make(const DroneImport::Candidate& candidate, const std::filesystem::path& bundle,
                        const std::string& stem);

  // "drone.json" of a drone clip's project folder; one that does not read is kept
  // as "drone-unreadable-" + Unix seconds + ".json".
  static constexpr std::string_view fileName = "drone.json";
  static constexpr OwnFileKind ownFile{"drone-unreadable-", 64'000'000};
  // Writes the record to "drone.json" in `folder`, pretty printed with sorted keys,
  // replacing an older one atomically; an older one that does not decode is set
  // aside first (writeOwnFile). Throws the writing error; nothing is written then.
  static void save(const DroneInfo& info, const std::filesystem::path& folder);
  // The folder's drone.json, read only inside the folder: absent when missing; one
  // that does not decode is set aside and the answer says where
  // (foundation/OwnFiles.h). Throws FileError when it is there but cannot be read.
  static OwnFile<DroneInfo> load(const std::filesystem::path& folder);

  // The profile after the person's answer: a flat look they called log is D-Log M,
  // one they called normal colour is normal.
  DroneProfile effectiveProfile() const;

  // The factor that shows every captured frame once on a timeline of `timelineFps`:
  // timeline rate ÷ clip rate to the hundredth, at least 0.25. None for a conformed
  // clip, without a rate, or when the clip is not at least about twice as fast.
  std::optional<double> slowMotionFactor(double timelineFps) const;
  // One line naming the rates ("captured at 60 fps: every frame once at 30 fps is 0.5×").
  std::string frameRateNote(double timelineFps) const;
};

template <>
struct EnumTable<DroneInfo::Evidence> {
  static constexpr std::array<std::pair<DroneInfo::Evidence, std::string_view>, 5> entries{{
      {DroneInfo::Evidence::srt, "srt"},
      {DroneInfo::Evidence::lrf, "lrf"},
      {DroneInfo::Evidence::name, "name"},
      {DroneInfo::Evidence::metadata, "metadata"},
      {DroneInfo::Evidence::marked, "marked"},
  }};
};

}  // namespace brevanto
