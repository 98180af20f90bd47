#pragma once
// Thread: any (blocks its caller; the dub jobs run it off the main thread). The
// dub's sound: the project's background bed (the microphone less the person's
// voice, once per project) and the mix of one language, every current take at its
// line's time over the bed, written block by block and put in place by a move.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "dubbing/DubScript.h"

namespace brevanto::DubMix {

// One take made ready: where it begins in the mix and its samples.
struct Rendered {
  std::int64_t start = 0;
  std::vector<float> samples;
};

// A time as the nearest frame at 48 kHz (halves away from zero).
std::int64_t frameOf(double ms);

// Frames (within ±2400) by which the voice runs behind the microphone: one loud
// second of the voice found in its first 30 s and matched against the microphone.
int measureLag(std::span<const float> mic, std::span<const float> voice, std::int64_t startFrame);

// bundle/dub/bed.caf, made when missing from the cleaned voice ("mic-clean.caf",
// made by the voice clean-up when missing) taken off the microphone. Throws.
std::filesystem::path prepareBed(const std::filesystem::path& bundle);

// One line's current take: trimmed to its speech, stretched by its rate, matched
// to the recorded voice's loudness, cut with a 60 ms fade 80 ms before the next line.
Rendered render(const DubLine& line, std::string_view voiceModel, double nextStartMs, bool isLast,
                const std::optional<std::filesystem::path>& cleanMic, const std::filesystem::path& bundle);

// Renders the language's mix.caf for `lengthMs`; the previous mix stays until the
// new one is whole. `cancelled` is asked once a second of sound. Throws.
std::filesystem::path mix(const DubScript& script, const std::filesystem::path& bundle, double lengthMs,
                          const std::function<void()>& checkCancelled = {});

}  // namespace brevanto::DubMix
