#pragma once
// Thread: any; the operations hold no state. A project on disk: one folder whose name
// ends in ".brevn". The files inside are read and written whole by their owners;
// every file name other programs look for is fixed here.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

struct ProjectBundle {
  // The recorded media tracks of a take.
  enum class Track { screen, camera, microphone, systemAudio };

  static constexpr std::string_view extension = "brevn";

  // Entries of a bundle, relative to its folder.
  static constexpr std::string_view manifestFile = "manifest.json";
  static constexpr std::string_view recordingMarkerFile = "recording.json";
  static constexpr std::string_view editFile = "edit.json";
  static constexpr std::string_view unreadableEditPrefix = "edit-unreadable-";  // + Unix seconds + ".json"
  // Locked (flock) by whoever reads, merges and replaces edit.json; holds nothing.
  static constexpr std::string_view editLockFile = ".edit.lock";
  // Locked shared (flock) by each editor while it has the project open, and
  // exclusive, without waiting, by whatever takes the whole bundle away (a move), so
  // that neither pulls the project from under the other; holds nothing.
  static constexpr std::string_view openLockFile = ".open.lock";
  static constexpr std::string_view versionsFolder = "versions";
  static constexpr std::string_view facesFolder = "faces";
  static constexpr std::string_view transcriptFile = "transcript.json";
  static constexpr std::string_view eventsFile = "events.jsonl";
  static constexpr std::string_view cursorsFolder = "cursors";
  static constexpr std::string_view scriptFile = "script.md";
  static constexpr std::string_view reviewFile = "review.json";
  static constexpr std::string_view decisionsFile = "decisions.jsonl";
  static constexpr std::string_view draftFile = "draft.json";
  static constexpr std::string_view thumbsFolder = "thumbs";
  static constexpr std::string_view posterFile = "thumbs/poster.jpg";
  static constexpr std::string_view assetsFolder = "assets";
  static constexpr std::string_view dubFolder = "dub";
  static constexpr std::string_view cleanVoiceFile = "mic-clean.caf";

  // How the time of day is written into a new bundle's name: an ICU locale
  // identifier ("de_DE", "en_US@hours=h23") and an IANA time zone ("Europe/Berlin").
  // The person's own comes from the application shell (app/NameStyle.h).
  struct NameStyle {
    std::string locale;
    std::string timeZone;
  };

  std::filesystem::path url;

  bool operator==(const ProjectBundle&) const = default;

  // The person's videos folder (app/Folders.h), symbolic links resolved, then
  // "Brevanto". Creates nothing.
  static std::filesystem::path defaultFolder(const std::filesystem::path& videosFolder);

  // Creates a new, empty bundle in `parent` (made with its missing parents) named
  // after the take's date, "Recording 2026-03-05 at 14.07.09.brevn", with " 2",
  // " 3" ... before the extension when that name is taken. Throws FileError.
  static ProjectBundle create(const std::filesystem::path& parent, std::chrono::system_clock::time_point date,
                              const NameStyle& style);

  // "Recording " + the UTC calendar date + " at " + the local time of day, with
  // every ":" turned into ".". Throws Error when the locale's patterns fail.
  static std::string baseName(std::chrono::system_clock::time_point date, const NameStyle& style);

  // The total size in bytes of the items directly inside a folder; subfolders and
  // unreadable items count 0, and a folder that cannot be listed gives 0.
  static std::int64_t byteSize(const std::filesystem::path& folder);

  static std::string_view fileName(Track track);
  std::filesystem::path fileURL(Track track) const { return url / fileName(track); }

  // A file named by outside data (a manifest's camera file): only a plain name whose
  // entry, when it exists, resolves inside this bundle; nothing otherwise.
  std::optional<std::filesystem::path> fileURL(std::string_view name) const;

  // The file of the n-th camera of a take: "camera.mov" for the first, then
  // "camera-2.mov", "camera-3.mov" ...
  static std::string cameraFileName(int number);

  // The folder's name less its extension ("Recording 2026-03-05 at 14.07.09").
  std::string name() const;
};

template <>
struct EnumTable<ProjectBundle::Track> {
  using T = ProjectBundle::Track;
  static constexpr std::array<std::pair<T, std::string_view>, 4> entries{{
      {T::screen, "screen"},
      {T::camera, "camera"},
      {T::microphone, "microphone"},
      {T::systemAudio, "systemAudio"},
  }};
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::ProjectBundle> {
  std::size_t operator()(const brevanto::ProjectBundle& b) const noexcept { return std::filesystem::hash_value(b.url); }
};
