#pragma once
// Thread: main. The Remix page's earlier results of one project, kept in the
// settings under "remix.history." and the project's path ("none" outside a
// project): a JSON array of {"output", "reference", "created"}, both files as
// absolute file URLs, the date in seconds since 1 January 2001 UTC.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace brevanto {

class Settings;

namespace RemixHistory {

struct Result {
  std::filesystem::path output;     // the finished video
  std::filesystem::path reference;  // the video it was made from
  std::chrono::system_clock::time_point created;
  bool operator==(const Result&) const = default;
  Json toJson() const;
  // None unless both are local file URLs and the date a finite number.
  static std::optional<Result> fromJson(const Json& j);
};

inline constexpr std::string_view kKeyPrefix = "remix.history.";

std::string key(const std::optional<std::filesystem::path>& project);
// The stored results whose output file still exists (what was dropped is not
// written back); empty when nothing readable is stored.
std::vector<Result> load(const Settings& settings, const std::optional<std::filesystem::path>& project);
void save(Settings& settings, const std::vector<Result>& history, const std::optional<std::filesystem::path>& project);

}  // namespace RemixHistory

}  // namespace brevanto
