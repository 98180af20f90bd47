#pragma once
// Thread: any; the builder asks for its copies one after another. Reversed copies of
// stretches of a take's recorded tracks, written once into the project's "assets"
// folder and found again by name on every later build. A copy is written under a
// partial name of its own and renamed when it is complete, so a copy that exists
// is always whole, and two builds writing the same copy never share a file.

#include <filesystem>
#include <stop_token>

#include "foundation/Error.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::Reverser {

// A pass stopped by its caller; it leaves nothing behind, under either name.
class Cancelled : public Error {
 public:
  Cancelled() : Error("Writing the reversed copy was stopped.") {}
};

// "assets/reversed-<track>-<from>-<to>.mov" in the project, the times truncated to
// whole milliseconds.
std::filesystem::path copyPath(const ProjectBundle& bundle, ProjectBundle::Track track, double fromMs, double toMs);

// The copy of [fromMs, toMs] of the track's recording, written first when it does
// not exist. Throws MediaError (the recording's, or "Couldn't write the reversed
// copy.") or FileError, and Cancelled once `stop` asks while the copy is written;
// nothing is left under the copy's name or the partial one then.
std::filesystem::path reversedCopy(ProjectBundle::Track track, const ProjectBundle& bundle, double fromMs, double toMs,
                                   std::stop_token stop = {});

}  // namespace brevanto::Reverser
