#pragma once
// Thread: main. The creator brain's tools (creator_context, index_library,
// save_insights, youtube_results, run_brain) and the pass they share with the daily
// background run: new library takes indexed, the channel's YouTube results fetched,
// then insights noticed by the built-in step or by pi. What the pass reaches of the
// program comes in BrainServices; brain.json is changed only through
// CreatorBrain::update, on what the file holds at that moment.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "memory/CreatorBrain.h"
#include "publishing/youtube/YouTubeResults.h"

namespace brevanto {

class AccountStore;
class BrainModel;
class Settings;
class ToolHost;

// The person's YouTube channel as the social accounts give it. Unset where no
// accounts are kept, and the refresh says no channel is connected.
struct YouTubeSource {
  // The connected channel's latest uploads (at most 50) with their numbers, read
  // with the first usable YouTube account, its sign-in renewed (and kept) first
  // when it must be. Throws the platform's sentence.
  std::function<QCoro::Task<std::vector<youtube_results::Video>>()> fetch;
  // The posts made from projects: the platform's id of each video and the project
  // it was made from, in the post store's order.
  std::function<std::vector<std::pair<std::string, std::string>>()> posted;
};

// The channel of the first usable YouTube account of the store `accounts` gives at
// each refresh (kept until the fetch ends), read with the settings' addresses; no
// posts linked.
// The summary lines of the YouTube results the brain holds, with its takes' kinds:
// the last part of the brain's text for an assistant's instructions.
std::vector<std::string> brainYouTubeLines(const CreatorBrain& brain);

YouTubeSource connectedYouTube(std::function<std::shared_ptr<AccountStore>()> accounts, Settings& settings);

// What the brain's pass reaches of the program.
struct BrainServices {
  // The brain's model: digests takes and notices insights. None: takes are indexed
  // by rules and the built-in step has no model.
  std::function<const BrainModel*()> model;
  // The stored "brain.runtime" setting; empty when none.
  std::function<std::string()> runtimeSetting;
  // Runs the pass through pi with the prompt and the skill file; answers pi's text.
  // None where pi cannot reach this program's tools.
  std::function<QCoro::Task<std::string>(std::string prompt, std::filesystem::path skill)> runPi;
  // The program's resources, where creator-brain.skill.md lies; empty when unknown.
  std::filesystem::path resources;
  YouTubeSource youtube;
  // The moment the pass stamps its dates with.
  std::function<std::chrono::system_clock::time_point()> now;
};

namespace BrainText {
inline constexpr std::string_view noYouTube = "No YouTube channel connected: connect one in Settings \u203A Accounts.";
inline constexpr std::string_view passRunning = "The brain's pass is already running.";
inline constexpr std::string_view skillMissing = "The creator-brain skill is missing.";
inline constexpr std::string_view nothingIndexed = "Nothing indexed yet.";
inline constexpr std::string_view noModel =
    "The on-device model isn't available here, so no insights this time (Pi or a later run can add them).";
inline constexpr std::string_view notSaved = "Brevanto couldn't save the brain (brain.json); the log says why.";
inline constexpr std::string_view noBrainFile = "The creator brain isn't kept here.";
inline constexpr std::string_view piFromAfar =
    "Pi runs the brain's pass only when asked on this computer; pass runtime builtin.";
inline constexpr std::string_view skillFile = "creator-brain.skill.md";
inline constexpr std::string_view piPrompt = "Run the creator brain's pass now, following the creator-brain skill.";
inline constexpr std::string_view insightsSchemaName = "brain_insights";
inline constexpr std::string_view insightsSchema =
    R"({"type":"object","additionalProperties":false,"required":["insights"],)"
    R"("properties":{"insights":{"type":"array","items":{"type":"string"}}}})";
}  // namespace BrainText

// The pass and its steps, over the host's library and brain file.
class CreatorBrainPass {
 public:
  static constexpr std::size_t kLongestInsight = 240;
  static constexpr std::size_t kMostInsights = 3;
  static constexpr std::size_t kKeptRunLines = 20;
  static constexpr std::size_t kLoggedAnswer = 200;
  static constexpr int kPassTakes = 50;

  CreatorBrainPass(ToolHost& host, BrainServices services);

  // Library projects the brain lacks, at most limit (held to 1...100), digested one
  // after another while no take records, and added (a take digested meanwhile by
  // another step replaced). Never fails.
  QCoro::Task<std::vector<CreatorBrain::Take>> indexNewTakes(int limit);
  // Fetches the channel's uploads, links them to their projects and stores them.
  // Throws ToolError, or the platform's error; the brain is then unchanged.
  QCoro::Task<void> refreshYouTubeResults();
  // The whole pass, one at a time in the process. `fromAfar`: the caller came
  // through a tunnel, so pi is not started for it.
  QCoro::Task<std::string> runBrainPass(std::optional<BrainRuntime> runtime, bool fromAfar = false);
  // The built-in insight step: the brain's model asked for 1-3 insights, the first
  // three kept. Answers one sentence or throws.
  QCoro::Task<std::string> builtinBrainInsights();
  // Digests one saved take into the brain; a take that cannot be digested is left out.
  QCoro::Task<void> indexTake(std::filesystem::path bundle);

  // Whether a pass is running in this process.
  static bool running();

  const BrainServices& services() const { return services_; }
  std::optional<std::filesystem::path> file() const;

 private:
  std::chrono::system_clock::time_point now() const;
  ToolHost& host_;
  BrainServices services_;
};

// Adds a successful pass's line to the run log (the newest 20 kept) and stamps lastRun.
void logBrainRun(CreatorBrain& brain, BrainRuntime runtime, std::size_t added, std::string_view output,
                 std::chrono::system_clock::time_point now);
// Adds a failed pass's line; nothing else changes.
void logBrainRunFailure(CreatorBrain& brain, BrainRuntime runtime, std::string_view error,
                        std::chrono::system_clock::time_point now);
// The takes by recording date, newest first, equal dates in their order.
void takesNewestFirst(std::vector<CreatorBrain::Take>& takes);

// creator_context, index_library, save_insights, youtube_results, run_brain, all
// on the one pass they are given.
std::vector<AgentTool> brainTools(ToolHost& host, std::shared_ptr<CreatorBrainPass> pass);

}  // namespace brevanto
