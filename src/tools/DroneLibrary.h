#pragma once
// Thread: main. The person's drone projects as aerials for other projects: which
// library projects are drone clips and what each holds (its move, its reveal, its
// length, its conversion), the short list offered for a wanted move, and a chosen
// clip brought into another project's assets as a full-frame overlay item.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"
#include "library/ProjectSummary.h"
#include "model/edit/DroneEditing.h"
#include "model/timeline/DroneMove.h"
#include "model/timeline/Track.h"

namespace brevanto {

class ToolHost;
namespace DroneSlots {
struct Candidate;
}

namespace DroneLibrary {

// The hint that goes with a list of library aerials.
inline constexpr std::string_view kCandidatesNext = "add_drone_clip with one of drone_clips at source_ms";

// The drone projects among `projects`, in their order: each with drone.json, a
// readable manifest and its camera.mov. Never fails: a project that isn't one is left
// out; one whose frames can't be analysed has no move and no reveal; another
// project's edit.json is only read (an unreadable one means no grade).
QCoro::Task<std::vector<DroneEditing::LibraryClip>> clips(std::vector<ProjectSummary> projects);

// The clips as candidates of a slot ranking (id: the bundle's path).
std::vector<DroneSlots::Candidate> candidates(const std::vector<DroneEditing::LibraryClip>& clips);
// The clip whose bundle path is `id`; none when no clip has it.
const DroneEditing::LibraryClip* clipWithId(const std::vector<DroneEditing::LibraryClip>& clips, const std::string& id);

// A clip as the assistant is offered it: drone, seconds, move, place, reveal_s.
Json candidateEntry(const DroneEditing::LibraryClip& clip);
// At most `limit` of the library's clips, best first for the wanted move, after
// asking the library for a rescan.
QCoro::Task<Json> libraryCandidates(ToolHost& host, std::optional<DroneMove> wanted, std::size_t limit);

// The clip's picture and sidecars copied (a hard link where the disk allows) into
// the project at `project`'s "assets/" folder, and the muted full-frame video item
// showing it from `startMs` of the edited video. A file already there is used only
// when it is the same file; another takes the next free name ("drone-NAME-2.mov").
// Throws the file system's error.
TrackItem copyIntoAssets(const DroneEditing::LibraryClip& clip, const std::filesystem::path& project,
                         const std::string& id, double startMs);

// Thread: any. Whether the two files are one: the same inode, or the same size and
// the same first and last MiB.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace DroneLibrary

}  // namespace brevanto
