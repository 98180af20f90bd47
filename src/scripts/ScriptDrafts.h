#pragma once
// Thread: main. The script draft being written, shared by the start screen, its
// saved chats and the script tools: none at start-up, with its checks. Also reads a
// script or notes from a text file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "foundation/Json.h"

namespace brevanto {

struct Script;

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

// The checks of a draft: its words and reading time, beat by beat with the cues
// the person acts on, the problems to fix before recording and the blanks
// ("[fill: …]") the person must fill in.
struct ScriptDraftReport {
  struct BeatSummary {
    std::string title;
    std::int64_t words = 0;
    double seconds = 0;
    std::vector<std::string> cues;
    bool operator==(const BeatSummary&) const = default;
    static BeatSummary fromJson(const Json& j);
    Json toJson() const;
  };
  std::int64_t wordCount = 0;
  double estimatedSeconds = 0;
  std::vector<BeatSummary> beats;
  std::vector<std::string> problems;
  std::optional<std::vector<std::string>> fills;  // none when the draft has no blanks

  bool operator==(const ScriptDraftReport&) const = default;
  static ScriptDraftReport fromJson(const Json& j);
  Json toJson() const;

  // The checks at `wordsPerMinute` (150 when not above 0): words and reading time
  // beat by beat, the hook, demo-beat, target-length and call-to-action checks,
  // then either the verbatim comparison with the person's own text or the wording
  // checks with the blanks.
  static ScriptDraftReport build(const ScriptDraft& draft, double wordsPerMinute);
};

// The one current draft of the program and its report, told to observers when they
// change (an equal value tells nothing).
class ScriptDrafts : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kNoDraft = "No script draft yet. Write one with propose_script.";
  static constexpr std::string_view kDefaultFileTitle = "Script";

  // `wordsPerMinute`: the reading pace of the report (the prompter's); none: 150.
  explicit ScriptDrafts(std::function<double()> wordsPerMinute = {}, QObject* parent = nullptr);
  ~ScriptDrafts() override;

  bool hasCurrent() const { return current_.has_value(); }
  const std::optional<ScriptDraft>& current() const { return current_; }
  const std::optional<ScriptDraftReport>& report() const { return report_; }
  // Makes the draft current with a fresh report, and returns the report.
  ScriptDraftReport setCurrent(ScriptDraft draft);
  // No draft and no report.
  void clear();

  // The current draft's Markdown written to its file: over the file it was saved
  // to when that is still a ".md" file inside the library's folder (a file named
  // from elsewhere, a restored conversation or a tool's arguments, is never written
  // over), else as a new script in the library (named after the title, "Script"
  // without one), which becomes the draft's file. Throws Error kNoDraft without a
  // draft or report, else FileError.
  std::filesystem::path saveToFile(const class ScriptLibrary& library);

 signals:
  void changed();

 private:
  std::function<double()> wordsPerMinute_;
  std::optional<ScriptDraft> current_;
  std::optional<ScriptDraftReport> report_;
};

// A script or notes read from a text file the person dropped or picked, and the
// comparison that keeps a verbatim draft to the person's own words.
struct ScriptImport {
  static constexpr std::uintmax_t kLargestBytes = 200'000;
  static constexpr std::string_view kEmpty = "The file is empty.";
  static constexpr std::string_view kNotUtf8 = "The file isn't UTF-8 text.";

  struct Loaded {
    std::string title;        // the first "# " line, else the file's name without its extension
    std::string text;         // without a byte-order mark
    bool needsBeats = false;  // no line begins with "## ": notes to turn into a script
    bool operator==(const Loaded&) const = default;
  };

  // Only ".md", ".markdown", ".txt" and ".text" regular files of at most 200,000
  // bytes of UTF-8 text that is not blank; at most 200,001 bytes are ever read, so
  // a growing file or a FIFO cannot hold it up. Throws Error with the sentence for
  // the person, or FileError.
  static Loaded load(const std::filesystem::path& file);
  // A text as load reads it; throws Error kEmpty for a blank one.
  static Loaded read(std::string_view text, std::string_view fallbackTitle);
  // The lines a person would say: headings, cue and note lines, comments dropped,
  // "//" pauses made a space.
  static std::string spokenText(std::string_view markdown);
  // Where the script's words first part from the source's, as one sentence; none
  // when they are the same words.
  static std::optional<std::string> verbatimProblem(const Script& script, std::string_view source);
};

}  // namespace brevanto
