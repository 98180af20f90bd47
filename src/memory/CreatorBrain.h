#pragma once
// Thread: any. What the program learned of the person across projects: the indexed
// takes, the choices made while editing and the sentences learned from them, the
// noticed insights, the channel's statistics and the log of the brain's pass, all
// kept in brain.json. The file is read strictly; a file that is missing or does not
// decode reads as a new, empty brain. Writers change it only through update(),
// under a lock on a file beside it, so that no change of another writer is lost.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"

namespace brevanto {

// What the creator brain's pass runs on: the program's own loop or pi. Stored as
// its raw value; any stored text other than "pi" means builtin.
enum class BrainRuntime { builtin, pi };

struct CreatorBrain {
  static constexpr std::string_view fileName = "brain.json";
  // Beside brain.json: the file every writer locks while it loads, changes and saves.
  static constexpr std::string_view lockFileName = "brain.lock";
  // A brain.json that does not read is kept beside it under this prefix.
  static constexpr std::string_view unreadablePrefix = "brain-unreadable-";
  // The settings the pass reads: the runtime ("builtin" or "pi", default builtin)
  // and the model (empty: the assistant's; else a model choice's id, the preset's
  // raw value, "/" and the model id).
  static constexpr std::string_view kRuntimeKey = "brain.runtime";
  static constexpr std::string_view kModelKey = "brain.model";
  static constexpr std::string_view rawValue(BrainRuntime runtime) {
    return runtime == BrainRuntime::pi ? "pi" : "builtin";
  }
  static BrainRuntime runtime(std::string_view stored) {
    return stored == "pi" ? BrainRuntime::pi : BrainRuntime::builtin;
  }
  // A brain larger than this is not read (counts as none).
  static constexpr std::uintmax_t largestFileBytes = 32'000'000;
  // How long a writer waits for another to finish with the file.
  static constexpr std::chrono::milliseconds lockPatience{10'000};

  // The longest stored texts, in characters: what reaches the assistant's
  // instructions stays one short line each.
  static constexpr std::size_t longestSummary = 300;
  static constexpr std::size_t longestTopic = 60;
  static constexpr std::size_t longestKind = 40;
  static constexpr std::size_t longestInsight = 300;
  static constexpr std::size_t longestLearnedValue = 80;

  struct Take {
    std::string id;
    std::string name;
    std::string recordedAt;  // ISO 8601, UTC, whole seconds: orders as text
    double seconds = 0;
    std::string summary;
    std::vector<std::string> topics;
    std::string indexedAt;
    std::optional<std::string> kind;
    std::optional<std::string> kept;
    bool operator==(const Take&) const = default;
    // The take as it is stored: summary, topics and kind each one line, cut to
    // their longest.
    Take tidied() const;
  };

  // What the person did that the brain learns from, kept in the file's "signals".
  struct Signal {
    enum class Kind { instantPicked, modelKept, versionRestored, versionsCombined, styleRated };
    Kind kind = Kind::versionRestored;
    std::string value;
    std::optional<std::string> project;  // the project folder's path, as it is
    std::string at;                      // ISO 8601, UTC, whole seconds
    bool operator==(const Signal&) const = default;
  };
  static constexpr std::size_t keptSignals = 500;
  static std::string_view rawValue(Signal::Kind kind);

  int version = 1;
  std::vector<Take> takes;
  // The file's "signals", oldest first (Qt keeps the word "signals" for itself).
  std::vector<Signal> choiceSignals;
  std::vector<std::string> learned;
  std::vector<std::string> insights;
  // The channel's recent uploads with their statistics, kept as fetched (a list of
  // objects); absent until they were fetched.
  std::optional<StoredJson> youtube;
  std::optional<std::string> youtubeFetchedAt;  // ISO 8601, UTC, whole seconds
  std::optional<std::string> lastRun;
  std::vector<std::string> runLog;
  bool operator==(const CreatorBrain&) const = default;

  // "brain.json" in the program's application-support folder; touches no disk.
  static std::filesystem::path fileURL(const std::filesystem::path& supportFolder);
  // The brain in the file, or a new one when it is missing or cannot be read; one
  // that does not decode is set aside first (and that is logged).
  static CreatorBrain load(const std::filesystem::path& file);
  // Throws JsonError when a required key is missing, a value has the wrong type or
  // a date is not an internet date and time with whole seconds.
  static CreatorBrain fromJson(Json j);
  // Throws EncodingError (text that is not UTF-8).
  Json toJson() const;
  // The text of brain.json for the brain, as dumpPretty would write toJson(), made
  // straight from the record (no value tree) with ill-formed UTF-8 replaced.
  std::string fileText() const;

  // Writes the brain whole and atomically under the file's lock, its stored texts
  // tidied; a brain.json there that does not read is first kept beside it. A
  // failure is logged ("ai"), never thrown; the file then keeps what it held.
  static void save(const std::filesystem::path& file, const CreatorBrain& brain);
  // The one way to change the file: under its lock, loads it fresh, applies
  // `change` and saves. A writer that waited for something (a model's answer) makes
  // its change here, on what the file holds by then. Returns whether it saved.
  static bool update(const std::filesystem::path& file, const std::function<void(CreatorBrain&)>& change,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // Appends a signal stamped `at` (the newest 500 kept) and learns anew from the
  // signals, through update(). A project path that is not UTF-8 is left out and
  // logged. Failures are logged, never thrown.
  static void recordSignal(const std::filesystem::path& file, Signal::Kind kind, std::string_view value,
                           const std::optional<std::filesystem::path>& project,
                           std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

  // Adds the take, or replaces the one with its id, in place.
  void storeTake(const Take& take);

  // The sentences learned from the signals (oldest first): at most one for the
  // picked instant versions, then one for the agents whose edits were kept.
  static std::vector<std::string> learnedLines(const std::vector<Signal>& recorded);

  // The lines the stored YouTube results give for this brain's takes; kept where
  // the uploads are read (publishing), which the brain does not reach.
  using YouTubeLines = std::function<std::vector<std::string>(const CreatorBrain&)>;
  // The brain as lines for an assistant's instructions ("Library: ",
  // "Learned from their choices: ", "Noticed: ", then the lines of `youtubeLines` when
  // the brain holds YouTube results); empty when there is nothing.
  std::string promptText(const YouTubeLines& youtubeLines = {}) const;

  // The `limit` most frequent texts, highest count first, equal counts in text
  // order; canonically equivalent texts count as one.
  static std::vector<std::string> mostFrequent(const std::vector<std::string>& texts, std::size_t limit);

  // Text as the brain stores it: ill-formed UTF-8 replaced, each run of white
  // space, line breaks and control or format characters made one space, trimmed,
  // and cut to `longest` characters.
  static std::string oneLine(std::string_view text, std::size_t longest);
};

}  // namespace brevanto
