#pragma once
// Thread: main. The style teacher's tools: teach_style measures example videos and
// stores the style as a skill (SKILL.md and style.json in the person's skills
// folder), try_style re-edits takes with it in throwaway sessions and saves each as
// the version "Style · " and its name, rate_style keeps the person's review of a
// take and revise_style moves the settings by the reviews' words.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assistant/ToolRegistry.h"
#include "model/recipes/StyleTeacher.h"
#include "tools/ReferenceAnalyzer.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace StyleText {
inline constexpr std::string_view nameIt = "Name the style.";
inline constexpr std::string_view examplesCount = "Give 1\u20138 example video files (4\u20135 is best).";
inline constexpr std::string_view noneMeasured = "Couldn't measure any example: ";
inline constexpr std::string_view noTakes = "No transcribed takes to try it on.";
inline constexpr std::string_view sessionClosed = "The session closed before the style finished.";
inline constexpr std::string_view badFolder = "Name the skill with letters, digits and dashes.";
inline constexpr std::string_view notTaught = " isn't a taught style (no style.json). teach_style makes one.";
inline constexpr std::size_t mostExamples = 8;
// An example is read only as a regular file of a video's size: a pipe or a device
// would keep the measuring waiting for bytes that never end.
inline constexpr std::string_view notAFile = ": not a video file";
inline constexpr std::string_view tooLarge = ": larger than 64 GB";
inline constexpr std::uintmax_t largestExampleBytes = std::uintmax_t(64) << 30;
}  // namespace StyleText

// The folder a skill name is kept in; none for a name that cannot be one.
std::optional<std::string> skillFolderName(std::string_view skillName);
// The style a name or skill name names. Throws ToolError.
std::pair<std::filesystem::path, StyleTeacher::Profile> loadStyle(const SkillFolders& folders, std::string_view name);
// Writes the style's SKILL.md, then its style.json; the skill's folder. Throws
// ToolError or FileError.
std::filesystem::path saveStyle(const SkillFolders& folders, const StyleTeacher::Profile& profile);

// teach_style, try_style, rate_style, revise_style.
// The examples are measured with what `readers` makes (on first use of teach_style).
std::vector<AgentTool> styleTeacherTools(ToolHost& host, ToolRegistry& registry,
                                         std::function<ReferenceAnalyzer::Readers()> readers = {});

}  // namespace brevanto
