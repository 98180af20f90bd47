#pragma once
// Thread: main. The style teacher's tools: teach_style measures example videos and
// stores the style as a skill of the skill library (SKILL.md and style.json in the
// person's skills folder), try_style re-edits takes with it in throwaway sessions and saves each as
// the version "Style · " and its name, rate_style keeps the person's review of a
// take and revise_style moves the settings by the reviews' words.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/ToolRegistry.h"
#include "model/recipes/StyleTeacher.h"
#include "tools/ReferenceAnalyzer.h"
#include "tools/ToolHost.h"
#include "tools/skills/Skill.h"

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

// The skill a style's name or skill name is kept as (a name beginning "style-" is
// taken as the skill's own), in the skill-name alphabet; none when it makes none.
std::optional<std::string> styleSkillName(std::string_view name);
// The style a name or skill name names: its skill and its profile. Throws ToolError
// or SkillError.
// A style.json that does not read is set aside in the skill's folder: the ToolError
// says where, and so does `setAside` when given.
std::pair<Skill, StyleTeacher::Profile> loadStyle(const SkillFolders& folders, std::string_view name,
                                                  std::string* setAside = nullptr);
// Saves the style through the skill library: its SKILL.md and style.json in one
// save, put in place together. Blocks on other writes to the skills folder: call it
// off the main thread. Throws ToolError, SkillError or FileError.
Skill saveStyle(const SkillFolders& folders, const StyleTeacher::Profile& profile);
// saveStyle off the main thread, then the program's skills rescanned.
QCoro::Task<Skill> saveStyleOffMainThread(ToolHost& host, const SkillFolders& folders, StyleTeacher::Profile profile);

// teach_style, try_style, rate_style, revise_style.
// The examples are measured with what `readers` makes (on first use of teach_style).
std::vector<AgentTool> styleTeacherTools(ToolHost& host, ToolRegistry& registry,
                                         std::function<ReferenceAnalyzer::Readers()> readers = {});

}  // namespace brevanto
