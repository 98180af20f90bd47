#pragma once
// Thread: any (pure). The archival footage a script asks for: its note lines
// "[note: archive: what to show]", each paired with the spoken line it goes over
// and timed against the take's transcript, so that a shot can be put in where that
// line was said.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/script/Script.h"
#include "model/transcript/Transcript.h"

namespace brevanto::ArchiveCues {

struct Cue {
  std::string what;                  // the note's text after "archive:", trimmed, its letter case kept
  std::string line;                  // the plain text of the spoken line the note goes over
  std::optional<double> sourceMs;    // when that line starts in the take; none when unmatched
  std::optional<double> durationMs;  // how long it lasts; none when its end is not after its start
  bool operator==(const Cue&) const = default;
};

// The archive notes of the script in script order. A note goes over the nearest
// spoken line before it in its beat, else the first one after it; a note with
// nothing after its prefix, or in a beat with no spoken line, is left out. The
// transcript is only read when there is a note.
std::vector<Cue> find(const Script& script, std::span<const Word> words);

}  // namespace brevanto::ArchiveCues
