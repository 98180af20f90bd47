#pragma once
// Thread: main. make_instant_versions: the Clean, Kinetic and Story versions of a
// take, each built step by step from the registry's own tools in a throwaway edit
// session of the project and saved as a version named "Instant · " and the kind's
// title. The project's edit never changes. A step that fails (or whose tool this
// program does not have) only adds a note; the notes come back under "skipped".
// The take's moments come from the language model on this computer when one is set
// up, else from the fixed rules.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assistant/ToolRegistry.h"
#include "assistant/llm/LocalModel.h"
#include "foundation/JsonFwd.h"
#include "model/analysis/TakeMoments.h"
#include "model/planning/InstantVersions.h"

namespace brevanto {

class ToolHost;

namespace InstantVersionText {
inline constexpr std::string_view namePrefix = "Instant \u00b7 ";
inline constexpr std::string_view tooLittleSpeech = "There's too little speech in this take to build versions from.";
inline constexpr std::string_view sessionOpen = "An edit session is open on this project; apply or discard it first.";
inline constexpr std::string_view note = "Restore one with versions(action: restore, version: <name>).";
inline constexpr std::size_t noteCharacters = 160;
inline constexpr std::size_t leastWords = 8;
}  // namespace InstantVersionText

// "Clean", "Kinetic", "Story".
std::string instantTitle(InstantVersions::Kind kind);
// What the version gives, as the answer and the card describe it.
std::string_view instantWhat(InstantVersions::Kind kind);

// The taste a music bed is picked by for one kind's version.
struct InstantMusicTaste {
  std::vector<std::string> genres;
  std::vector<std::string> energies;
  std::vector<std::string> moods;
};
InstantMusicTaste instantMusicTaste(InstantVersions::Kind kind);

// Picks a track of the music catalogue for a taste, a seed (the same seed always
// gets the same track) and the least length in milliseconds; its id for add_music,
// none when nothing suits. Without a catalogue there is no music step.
using InstantMusicPicker =
    std::function<std::optional<std::string>(const InstantMusicTaste&, const std::string& seed, double leastMs)>;

// The add_composition arguments (without "project") of a Story card for one mention:
// a big number when its first word reads as one, else an accent title.
Json storyCard(const TakeMoments::Mention& mention, std::span<const Word> words, bool onStage);

// The note of a failed step: its tool, ": " and the first 160 characters of its text.
std::string stepNote(std::string_view tool, std::string_view text);

// The model asked for a take's moments; none: the one set up in the settings.
using InstantMomentsModel = std::function<LocalModel()>;

// make_instant_versions. Its steps go through `registry`, which owns the tool.
std::vector<AgentTool> instantVersionTools(ToolHost& host, ToolRegistry& registry, InstantMusicPicker music = {},
                                           InstantMomentsModel momentsModel = {});

}  // namespace brevanto
