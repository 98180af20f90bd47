#pragma once
// Thread: any; clean() and prepare() block their caller while the voice renders.
// A cleaned copy of a take's microphone track: "mic.mov" rendered through the
// speech-tuned noise suppressor into "mic-clean.caf" beside it (fans, hum and key
// clicks taken out, the voice kept), once per project. The copy lines up with the
// microphone's audio sample for sample: it opens with as much silence as that
// audio starts late in its movie, then holds exactly as many frames, at the same
// rate and channel count, as 32-bit float linear PCM. "mic.mov" is never changed.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

struct VoiceCleanup {
  static constexpr std::string_view kMicrophoneFile = "mic.mov";
  static constexpr std::string_view kCleanFile = "mic-clean.caf";
  // Turns of reading that may bring no sound before the render gives up.
  static constexpr int kMostIdleTurns = 10'000;

  class CleanupError : public Error {
   public:
    enum class Kind { failed, noMicrophone, unavailable };
    // "Voice clean-up failed: " + message; "This recording has no microphone
    // track."; "Voice isolation isn't available on this computer."
    CleanupError(Kind kind, const std::string& message = {});
    Kind kind() const { return kind_; }

   private:
    Kind kind_;
  };

  // The cleaned copy of the folder's microphone, rendered when missing: an existing
  // "mic-clean.caf" comes back at once, whatever the mix. Requests for one folder
  // while its render runs wait for that render and share its result or error. Mix
  // 0 … 1 (1 fully cleaned). Throws CleanupError, AudioError, MediaError or FileError.
  static std::filesystem::path clean(const std::filesystem::path& folder, double mix = 1);

  // Renders `microphone` into `output` under a hidden name beside it, forced to
  // disk and then given the output's name without replacing anything; a render
  // that finds the output made meanwhile returns it and leaves it. Every failure
  // removes the hidden file. Returns `output`.
  static std::filesystem::path prepare(const std::filesystem::path& microphone, const std::filesystem::path& output,
                                       double mix);

  // Where the audio of a movie starts in its own timeline, in seconds; 0 without
  // audio or when it starts at once.
  static double audioStartSeconds(const std::filesystem::path& movie);

  // The render itself into `output`, which the caller made: `leadSeconds` of
  // silence, then the microphone's audio cleaned, wet·mix + dry·(1 − mix).
  static void render(const std::filesystem::path& microphone, const std::filesystem::path& output, double mix,
                     double leadSeconds);

  // How many renders have started in this process (one per missing copy asked for).
  static std::uint64_t rendersStarted();
};

}  // namespace brevanto
