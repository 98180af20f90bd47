#pragma once
// Thread: any. What the program learned of the person across projects, as far as
// the assistant's instructions read it: the indexed takes, the learned sentences
// and the noticed insights of brain.json. The file is read strictly; a file that
// is missing or does not decode reads as a new, empty brain.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

// What the creator brain's pass runs on: the program's own loop or pi. Stored as
// its raw value; any stored text other than "pi" means builtin.
enum class BrainRuntime { builtin, pi };

struct CreatorBrain {
  static constexpr std::string_view fileName = "brain.json";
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
  };

  int version = 1;
  std::vector<Take> takes;
  std::vector<std::string> learned;
  std::vector<std::string> insights;
  bool operator==(const CreatorBrain&) const = default;

  // "brain.json" in the program's application-support folder; touches no disk.
  static std::filesystem::path fileURL(const std::filesystem::path& supportFolder);
  // The brain in the file, or a new one when it is missing or does not decode.
  static CreatorBrain load(const std::filesystem::path& file);
  // Throws JsonError when a required key is missing, a value has the wrong type or
  // a date is not an internet date and time with whole seconds.
  static CreatorBrain fromJson(const Json& j);

  // What the person did that the brain learns from, kept in the file's "signals".
  struct Signal {
    enum class Kind { instantPicked, modelKept, versionRestored, versionsCombined, styleRated };
  };
  static constexpr std::size_t keptSignals = 500;
  static std::string_view rawValue(Signal::Kind kind);

  // Appends a signal stamped `at` to the brain's file (made when missing), keeping
  // the newest 500, in one atomic write. A file that exists but does not read as a
  // brain is left untouched, and nothing is recorded. Failures are logged, never
  // thrown.
  static void recordSignal(const std::filesystem::path& file, Signal::Kind kind, std::string_view value,
                           const std::optional<std::filesystem::path>& project,
                           std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

  // The brain as lines for an assistant's instructions ("Library: ",
  // "Learned from their choices: ", "Noticed: "); empty when there is nothing.
  std::string promptText() const;

  // The `limit` most frequent texts, highest count first, equal counts in text
  // order; canonically equivalent texts count as one.
  static std::vector<std::string> mostFrequent(const std::vector<std::string>& texts, std::size_t limit);
};

}  // namespace brevanto
