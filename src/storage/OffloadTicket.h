#pragma once
// Thread: any. A pending move of a staged take, stored as "offload.json" inside the
// bundle itself so that a quit or a crash loses nothing.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace brevanto {

struct OffloadTicket {
  // A ticket is a few lines; anything larger is not one.
  static constexpr std::uintmax_t largestFileBytes = 1'000'000;

  Uuid locationID;
  std::string destinationFolder;
  double createdAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
  // Set once a verified copy is in place, before the staged bundle is removed: a
  // later pass that still finds the bundle checks that copy and only removes.
  std::optional<std::string> movedTo;

  bool operator==(const OffloadTicket&) const = default;

  // Reads "locationID", "destinationFolder" and "createdAt" (all required) and
  // "movedTo"; other keys are ignored.
  static OffloadTicket fromJson(const Json& j);
  Json toJson() const;

  // The ticket in a bundle folder (a link out of it is refused); throws FileError
  // or DecodingError.
  static OffloadTicket read(const std::filesystem::path& bundleFolder);
  // Writes the ticket into a bundle folder, whole and atomically. Throws FileError.
  void write(const std::filesystem::path& bundleFolder) const;
};

// Dates in storage files: seconds since 2001-01-01 00:00:00 UTC (foundation/Dates.h).

}  // namespace brevanto
