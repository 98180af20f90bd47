#pragma once
// Thread: main. The story board: scenes of the person's own footage gathered for a
// paper edit (of one recording and, on request, of the newest recordings and the
// drone clips of the library), the tools story_board (scenes ranked for each beat
// of a story, or the recording's contact sheet) and story_assemble (the picks made
// the edit in story order, as one undo step, with picks from other recordings as
// clips over it), shared by the storyboard sheet's model.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/ToolRegistry.h"
#include "assistant/decisions/DecisionClient.h"
#include "model/analysis/StoryBoard.h"
#include "model/project/ProjectBundle.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace StoryBoardText {
inline constexpr std::string_view passPicks = "Pass `picks` from story_board, in story order.";
inline constexpr std::string_view pickThisRecording =
    "Pick at least one scene from this recording; the others come in as clips over it.";
inline constexpr std::string_view undoTitle = "Story Board Cut";
// How many newest recordings and drone clips the library search adds at most.
inline constexpr std::size_t newestRecordings = 5;
inline constexpr std::size_t droneClips = 10;
// The pads of a scene around its frames, screen and camera.
inline constexpr double screenPadMs = 4000;
inline constexpr double cameraPadMs = 2000;
}  // namespace StoryBoardText

// Whether the folder is a drone clip's project not already among `notIn`: its
// "drone.json" reads as a drone record.
bool isDroneClip(const std::filesystem::path& folder, std::span<const ProjectBundle> notIn);

// The scenes of the project the arguments name ("project", resolved for the caller,
// "latest" by default) and, with "library" true (a boolean, or a number not 0),
// of the five newest recordings and up to ten drone clips of the library, project
// by project; a drone clip's scenes carry its camera move and place. Indexes that
// are missing or outdated are built first, through the program's one shared build.
// For a remote caller, the library's projects pass the same rule the caller's own
// project does; those that don't are left out. Throws what resolveProject throws.
QCoro::Task<std::vector<StoryBoard::Scene>> storyBoardScenes(ToolHost& host, Json arguments, ToolCallContext call);

// How the story board ranks words against labels: the distances the decision model
// gave (asked about the beats' words and the scenes' label words when a decision
// client is set up), none otherwise.
FootageIndex::WordSimilarity storyBoardWordDistance();
// The words of the scenes' labels (split at "_"), sorted and each once: what the word
// distances are asked about beside a beat's words.
std::vector<std::string> storyBoardLabelWords(const std::vector<StoryBoard::Scene>& scenes);

// story_board, story_assemble. The word distances are asked of the decision client
// that `decisionClient` gives (the person's settings' when empty; none asks nothing).
std::vector<AgentTool> storyBoardTools(ToolHost& host, ToolRegistry& registry,
                                       std::function<std::optional<DecisionClient>()> decisionClient = {});

}  // namespace brevanto
