#pragma once
// Two clearly different synthetic voices (espeak-ng) taking turns: speech for the
// speaker-labelling tests and benchmarks.

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

// One turn: where its voice is audible in the file.
struct VoiceTurn {
  int voice = 0;  // 0 or 1
  double startSeconds = 0;
  double endSeconds = 0;
  std::string text;
};

// Renders line i with voice i % 2 (a low man's voice, then a high woman's with
// another accent), joins the turns with `pauseSeconds` of digital silence and writes
// them to `file` as 16 kHz mono (the extension picks the container; `codec` the audio
// codec). Returns the turns in order. Throws std::runtime_error when espeak-ng or
// ffmpeg fail.
std::vector<VoiceTurn> makeConversation(const std::filesystem::path& file, const std::vector<std::string>& lines,
                                        double pauseSeconds, const std::string& codec = "pcm_s16le");

}  // namespace brevanto::testing
