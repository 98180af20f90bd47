#pragma once
// Thread: any (no shared state). The small audio steps the voice features share:
// finding a take's microphone track in its project folder, cutting a stretch of it
// into the WAVE form voice services take for uploads (16 kHz, mono, 16-bit), the
// length of a media file, and rewriting a downloaded audio file as 32-bit float PCM
// that a project can hold.

#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "foundation/Error.h"

namespace brevanto::VoiceAudio {

// The upload form's sample rate; mono, 16-bit signed little-endian samples, WAVE.
inline constexpr int kUploadSampleRate = 16000;

// A failure of these steps; what() is the sentence the person reads.
class VoiceAudioError : public Error {
 public:
  enum class Case { noMicrophone, cannotExport };
  static VoiceAudioError noMicrophone();
  static VoiceAudioError cannotExport();
  Case which() const { return case_; }
  bool operator==(const VoiceAudioError& other) const { return case_ == other.case_; }

 private:
  VoiceAudioError(Case c, const std::string& sentence) : Error(sentence), case_(c) {}
  Case case_;
};

// The take's microphone track, "mic.mov" directly inside the project folder.
// Throws noMicrophone when there is no file there.
std::filesystem::path micFile(const std::filesystem::path& project);

// Writes the stretch fromMs...toMs of the take's microphone track (an end past the
// track's, or infinity, takes it to its end) to `out` in the upload form, replacing
// any file there. Throws noMicrophone without the track or when it has no sound,
// cannotExport for a stretch that ends before it starts, and AudioError when the
// track cannot be read or the file cannot be written; a failed write leaves no
// file at `out`. Blocks: callers run it off the main thread.
void exportClip(const std::filesystem::path& project, const std::filesystem::path& out, double fromMs,
                double toMs = std::numeric_limits<double>::infinity());

// Writes the stretch fromMs...toMs of the take's microphone track (an end past the
// track's, or infinity, takes it to its end) to `out` as AAC in an .m4a (48 kHz
// mono), the form a voice is cloned or isolated from, replacing any file there.
// Throws as exportClip does; a failed write leaves no file at `out`. Blocks.
inline constexpr int kSampleRate = 48000;
void exportSample(const std::filesystem::path& project, const std::filesystem::path& out, double fromMs,
                  double toMs = std::numeric_limits<double>::infinity());

// Writes 16 kHz mono samples (full scale 1.0, clipped beyond it) to `out` in the
// upload form, replacing any file there. Throws AudioError.
void writeClip(const std::filesystem::path& out, std::span<const float> samples);

// A media file's duration in milliseconds; nothing when it cannot be read or
// states none. Never throws.
std::optional<double> duration(const std::filesystem::path& media);

// Rewrites the sound of any audio file the readers open as 32-bit float PCM at the
// input's own sample rate and channel count, in the container the output's
// extension names (".caf" or ".wav"), replacing any file there. An input without
// samples gives an empty file. Throws AudioError when the input cannot be read or
// the output written, and cannotExport for another extension; a failed write
// leaves no file at `output`.
void convert(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace brevanto::VoiceAudio
