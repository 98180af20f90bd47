#pragma once
// Thread: any; the file operations block the calling thread. Named snapshots of a
// project's edit, one file each: versions/<id>.json in the bundle (keys sorted, not
// pretty-printed). Restoring a version, and the dialogs and tools around versions,
// belong to their callers.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

struct EditVersion {
  using Date = std::chrono::system_clock::time_point;

  static constexpr std::string_view folderName = ProjectBundle::versionsFolder;
  static constexpr std::size_t maxNameLength = 80;     // characters as the person sees them
  static constexpr std::size_t generatedIdLength = 8;  // leading hex digits of a random UUID

  std::string id;    // also the file name stem
  std::string name;  // shown to the person
  Date createdAt{};  // whole seconds
  EditDocument document;

  bool operator==(const EditVersion&) const = default;
  static EditVersion fromJson(const Json& j);  // all four keys required
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // Saves `document` as a version. A blank name becomes "Version N" (N = 1 + the
  // readable versions before this one); a longer one is cut to 80 characters. The
  // id is the given one when it is plain letters and digits, else a generated one
  // that no version file uses yet. A version with the same id is replaced.
  // Throws FileError or EncodingError; no partial file is left.
  static EditVersion save(const EditDocument& document, std::string_view name,
                          const std::filesystem::path& bundleFolder, std::optional<std::string_view> id,
                          Date createdAt);
  // Every readable version, newest first (equal times: the file written last first,
  // then in file-name order). Files that
  // cannot be read or decoded are left out; never fails.
  static std::vector<EditVersion> list(const std::filesystem::path& bundleFolder);
  // The version with this id, else the newest whose name matches ignoring case.
  static std::optional<EditVersion> load(std::string_view idOrName, const std::filesystem::path& bundleFolder);
  // A version as list and load find it, with the file it was read from.
  struct Stored;
  static std::vector<Stored> listStored(const std::filesystem::path& bundleFolder);
  static std::optional<Stored> find(std::string_view idOrName, const std::filesystem::path& bundleFolder);
  // Removes the version file of a plain letters-and-digits id; anything else, and
  // every failure, is ignored.
  static void remove(std::string_view id, const std::filesystem::path& bundleFolder);

  // "1:05 · 3 pieces · 1 item": the edit's length, segments and track items.
  std::string summary() const;

  // Non-empty, and only letters and digits (Unicode), so it can never name a path.
  static bool isValidIdentifier(std::string_view id);
  // Eight lower-case hexadecimal digits.
  static std::string generateIdentifier();
  // A generated id that no file in the bundle's versions folder uses yet; a
  // colliding one is generated again. Throws Error if none is found after many tries.
  static std::string unusedIdentifier(const std::filesystem::path& bundleFolder,
                                      const std::function<std::string()>& generate = generateIdentifier);
};

struct EditVersion::Stored {
  EditVersion version;
  std::filesystem::path file;
};

}  // namespace brevanto
