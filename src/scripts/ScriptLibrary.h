#pragma once
// Thread: main. Where new scripts are written: Markdown files in the scripts
// folder (handed in; the shell passes Videos/Brevanto/Scripts), named after their
// titles, never over an existing file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

class ScriptLibrary {
 public:
  struct EmptyClipboard : Error {
    EmptyClipboard() : Error(std::string(kEmptyClipboardText)) {}
  };
  static constexpr std::string_view kEmptyClipboardText = "The clipboard doesn't have any text. Copy a script first.";
  static constexpr std::string_view kPastedTitle = "Pasted script";
  static constexpr std::string_view kChooseMessage = "Choose a script: Markdown with ## beats.";

  explicit ScriptLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The scripts folder of a videos folder: its "Brevanto/Scripts", with the videos
  // folder's links resolved.
  static std::filesystem::path folderIn(const std::filesystem::path& videosFolder);
  const std::filesystem::path& folder() const { return folder_; }

  static constexpr std::string_view kUntitled = "Untitled";
  // The file name a title is saved under, without its extension: separators and
  // control characters made "-", trimmed, leading dots dropped, at most 200 bytes
  // (whole characters); "Untitled" when nothing is left.
  static std::string fileName(std::string_view title);
  // Writes the Markdown atomically under fileName(title) plus ".md", or with " 2",
  // " 3" ... before the extension when taken; creates the folder. Throws FileError.
  std::filesystem::path save(std::string_view title, std::string_view markdown) const;
  // Saves the clipboard's text unchanged, titled by its first "# " line. Throws
  // EmptyClipboard when there is no text but white space.
  std::filesystem::path saveFromClipboard(const std::optional<std::string>& clipboard) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace brevanto
