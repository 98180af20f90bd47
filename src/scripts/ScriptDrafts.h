#pragma once
// Thread: main. The script draft being written, shared by the start screen and its
// saved chats: none at start-up. Also reads a script or notes from a text file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace brevanto {

// A script being written by the assistant or imported from a file: Markdown with
// its beats under "## " headings.
struct ScriptDraft {
  std::string title;
  std::string markdown;
  std::optional<std::string> directionID;
  std::string brief;
  std::optional<double> targetSeconds;
  std::optional<std::string> aspect;
  std::optional<bool> cameraOn;
  std::vector<std::string> assumptions;
  bool verbatim = false;
  std::optional<std::string> sourceText;
  std::optional<std::string> fileURL;

  static ScriptDraft fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const ScriptDraft&) const = default;
};

class ScriptDrafts {
 public:
  ScriptDrafts();
  bool hasCurrent() const { return current_.has_value(); }
  const std::optional<ScriptDraft>& current() const { return current_; }
  void setCurrent(ScriptDraft draft) { current_ = std::move(draft); }
  void clear() { current_.reset(); }

 private:
  std::optional<ScriptDraft> current_;
};

// A script or notes read from a text file the person dropped or picked.
struct ScriptImport {
  static constexpr std::uintmax_t kLargestBytes = 200'000;
  static constexpr std::string_view kEmpty = "The file is empty.";
  static constexpr std::string_view kNotUtf8 = "The file isn't UTF-8 text.";

  std::string title;     // the first "# " line, else the file's name without its extension
  std::string text;      // without a byte-order mark
  bool isNotes = false;  // no line begins with "## ": notes to turn into a script

  // Only ".md", ".markdown", ".txt" and ".text" regular files up to 200 KB of UTF-8
  // text that is not blank. Throws Error with the sentence for the person.
  static ScriptImport load(const std::filesystem::path& file);
};

}  // namespace brevanto
