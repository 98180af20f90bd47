#pragma once
// Thread: main. Where a filmed shoot stands before it is put together: per shot its
// status and takes, which shots have a usable take, which still lack one, which need
// no filming, the plan's problems, and the planned, estimated and asked-for
// lengths.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "director/Shoot.h"
#include "foundation/JsonFwd.h"

namespace brevanto::ShootAssembly {

struct Report {
  struct Row {
    std::string shot;
    std::string title;
    std::string status;
    std::int64_t takes = 0;
    std::int64_t phoneTakes = 0;
    std::optional<std::int64_t> picked;  // the kept take's number
    double plannedSeconds = 0;
    bool operator==(const Row&) const = default;
    static Row fromJson(const Json& j);  // every key but "picked" required
    Json toJson() const;
  };
  std::vector<Row> rows;
  std::vector<std::string> recorded;
  std::vector<std::string> missing;  // a skipped shot as "<id> (skipped)"
  std::vector<std::string> notNeeded;
  std::vector<std::string> problems;
  double plannedSeconds = 0;
  double estimatedSeconds = 0;  // to a tenth
  double targetSeconds = 0;
  std::int64_t phoneTakes = 0;
  bool operator==(const Report&) const = default;
  // Every key required. Throws DecodingError.
  static Report fromJson(const Json& j);
  Json toJson() const;
};

inline constexpr const char* kNoLockupLogo = "No logo for the lockup: it shows your name as a monogram";

// The report of the shoot; `spokenMs` says how long each recorded shot's lines last in
// its chosen take, by shot id (a shot without an entry counts its planned length).
Report statusReport(const Shoot& shoot, const std::map<std::string, double>& spokenMs);

// How long each shot's lines last in its chosen take, by shot id, for the takes whose
// manifest and transcript can be read.
std::map<std::string, double> spokenLengths(const Shoot& shoot);

}  // namespace brevanto::ShootAssembly
