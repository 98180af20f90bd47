#pragma once
// Thread: any. A place where takes are saved, as it is stored in locations.json.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace brevanto {

// Opaque bytes that find a location's folder again (see FolderRef); stored as
// Base64 text.
struct BookmarkData {
  std::string bytes;

  static BookmarkData fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const BookmarkData&) const = default;
};

struct StorageLocation {
  // How takes reach the location; the route rule (RecordingRoute) says what each does.
  enum class Mode { automatic, direct, recordThenMove };

  Uuid id;
  std::string name;
  std::optional<BookmarkData> bookmark;  // none for the built-in location
  std::string path;
  std::optional<std::string> volumeUUID;
  std::optional<std::string> remountURL;
  Mode mode = Mode::automatic;
  std::optional<double> measuredBytesPerSecond;

  // The id of the built-in location, and the default id when none valid was saved.
  static const Uuid& builtInID();

  // Reads the eight keys and ignores any other; a missing or ill-typed required key
  // or an unknown mode fails with DecodingError.
  static StorageLocation fromJson(const Json& j);
  Json toJson() const;

  bool operator==(const StorageLocation&) const = default;
};

template <>
struct EnumTable<StorageLocation::Mode> {
  using M = StorageLocation::Mode;
  static constexpr std::array<std::pair<M, std::string_view>, 3> entries{{
      {M::automatic, "automatic"},
      {M::direct, "direct"},
      {M::recordThenMove, "recordThenMove"},
  }};
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::StorageLocation> {
  std::size_t operator()(const brevanto::StorageLocation& l) const noexcept;
};
