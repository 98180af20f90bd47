#pragma once
// Thread: main for the tools; the functions: any. A project's decision log: what
// changed the project and why, one JSON line per entry in decisions.jsonl in the
// bundle, oldest first. The dispatch appends one entry after every successful call
// of a tool that changes a project; the assistant notes its reasons with
// note_decision; decision_log reads the log back. Writing is best effort: logging
// never fails a tool call, and a damaged line is skipped when read.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct DecisionEntry {
  using Date = std::chrono::system_clock::time_point;

  Date date{};
  std::string tool;
  std::string summary;
  std::string by = "assistant";
  std::optional<std::string> why;
  std::optional<std::vector<std::string>> alternatives;

  bool operator==(const DecisionEntry&) const = default;

  // The entry as decision_log gives it: "date" (ISO 8601 in UTC, whole seconds,
  // "Z"), "tool", "summary", "by", and "why" and "alternatives" when present.
  Json json() const;
  // Reads that form; nothing when a key is missing or of the wrong type.
  static std::optional<DecisionEntry> fromJson(const Json& j);
};

namespace DecisionLog {

inline constexpr std::array<std::string_view, 3> omittedKeys{"project", "html", "script"};
// Enough for years of entries; a larger file reads as an empty log.
inline constexpr std::uintmax_t largestFileBytes = 64'000'000;

// The line of one entry: keys sorted, compact, "/" written as "\/", a line feed.
std::string line(const DecisionEntry& entry);
// Appends the entry to the bundle's log, creating it when missing. Never fails: a
// log that cannot be written (or is not a regular file) stays as it is.
void append(const DecisionEntry& entry, const std::filesystem::path& bundleFolder) noexcept;
// The last `limit` lines' entries, oldest first; a line that does not read still
// counts toward the limit. A missing or unreadable log is empty.
std::vector<DecisionEntry> read(const std::filesystem::path& bundleFolder, std::size_t limit);
// One line about a call's arguments: up to six of them by key, "key: value" joined
// with " · ", the hidden and bulky keys left out.
std::string summary(const Json& arguments);
std::string valueText(std::string_view key, const Json& value);

}  // namespace DecisionLog

}  // namespace brevanto
