#pragma once
// Thread: any. A video handed to the start screen as a copy the program made: the
// copies live in a private folder of this login (made 0700, owned by us, never a
// link), and only the copies the program itself made there are ever deleted.

#include <filesystem>
#include <string_view>

namespace brevanto {

struct PickedMovie {
  std::filesystem::path url;  // the copy

  static constexpr std::string_view kFolderName = "Brevanto-imports";
  static constexpr std::string_view kNotPrivate = "The folder for imported videos isn't private to you: ";

  // The login's runtime folder (or, without one, the cache) plus "Brevanto-imports".
  // Touches no disk; empty when the system names neither.
  static std::filesystem::path importsFolder();
  // Makes the folder when missing and checks it is ours alone: a folder, not a
  // link, owned by this user; its permissions are narrowed to 0700. Throws Error.
  static void prepareFolder(const std::filesystem::path& folder);
  // Copies a received video into the folder as "<8 random hex digits>-<name>" and
  // remembers the copy as the program's own. Throws Error.
  static PickedMovie copyIn(const std::filesystem::path& received, const std::filesystem::path& folder);
  // Whether the file is a copy this process made in the folder and has not let go of.
  static bool isOwnCopy(const std::filesystem::path& file, const std::filesystem::path& folder);
  // Deletes a copy the program made (nothing for any other file); failures are ignored.
  static void deleteOwnCopy(const std::filesystem::path& file, const std::filesystem::path& folder);
};

}  // namespace brevanto
