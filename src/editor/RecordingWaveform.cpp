/*
 * Picks a project's sound file and reduces a media file to one peak level per 20 ms. Decoded mono
 * floats arrive in chunks; the running peak and frame count carry over between chunks, so chunk
 * sizes don't affect the levels.
 */
#include "editor/RecordingWaveform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/audio/AudioTrackReader.h"

namespace brevanto {

namespace RecordingWaveform {

std::optional<std::filesystem::path> soundTrack(const ProjectBundle& project) {
  for (const auto track : {ProjectBundle::Track::microphone, ProjectBundle::Track::systemAudio}) {
    const auto path = project.fileURL(track);
    std::error_code error;
    // With an error_code a failed check yields false instead of throwing, so the loop moves on to
    // the system audio.
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

std::optional<Waveform> read(const std::filesystem::path& media, const std::atomic<bool>& cancelled) {
  // Peaks need no more than telephone quality.
  static constexpr double rate = 8000;
  // 8000 * 20 / 1000 gives 160 frames per level.
  const std::size_t perShare = static_cast<std::size_t>(rate * shareMs / 1000);
  try {
    AudioTrackReader reader(media);
    // On the take's time, as the timeline shows it.
    reader.start(AudioFormat{rate, 1, AudioFormat::SampleType::float32, true}, std::nullopt, 1,
                 AudioTrackReader::Placement::onTrackClock);
    Waveform wave;
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0, inShare = 0;
    float peak = 0;
    while (reader.next(bytes, frames)) {
      if (cancelled) return std::nullopt;
      for (std::size_t i = 0; i < frames; ++i) {
        float sample = 0;
        std::memcpy(&sample, bytes.data() + i * sizeof(float), sizeof(float));
        // NaN and infinite samples are skipped and loud ones capped, keeping levels within 0 to 1.
        if (std::isfinite(sample)) peak = std::max(peak, std::min(1.0f, std::abs(sample)));
        if (++inShare == perShare) {
          wave.levels.push_back(peak);
          peak = 0;
          inShare = 0;
        }
      }
    }
    // A short tail still counts as a whole share: 400 frames give 3 levels and 60 ms.
    if (inShare > 0) wave.levels.push_back(peak);
    wave.durationMs = static_cast<double>(wave.levels.size()) * shareMs;
    return wave;
  } catch (const std::exception&) {
    // A take without readable sound shows its blocks without a wave.
    return std::nullopt;
  }
}

}  // namespace RecordingWaveform

}  // namespace brevanto
