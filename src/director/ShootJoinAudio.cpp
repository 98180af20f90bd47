// The audio pass of the shoot join: each span's sound read from its take with a
// seek, laid on the joined track at its start for its length, silence (zeros)
// wherever a span has no file, its file no sound or its sound ends early, then
// encoded as AAC at 48 kHz in one channel into a QuickTime movie.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "director/ShootJoin.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"

namespace fs = std::filesystem;

namespace brevanto::ShootJoin {

std::int64_t sampleAt(double ms) {
  // 48 samples a millisecond, to the nearest sample, halves away from zero.
  return std::llround(ms * (kAudioRate / 1000));
}

void writeAudio(const std::vector<Span>& spans, const fs::path& to, double totalMs, std::stop_token stop) {
  std::error_code ignored;
  fs::remove(to, ignored);
  AacFileWriter out(to, kAudioRate, kAudioBitRate, "mov", "the sound");
  std::int64_t written = 0;  // samples on the joined track so far
  const std::vector<float> zeros(static_cast<std::size_t>(kAudioRate / 10), 0.0f);
  const auto silence = [&](std::int64_t until) {
    while (written < until) {
      if (stop.stop_requested()) throw JoinError::cancelled();
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(until - written, std::ssize(zeros)));
      out.write({zeros.data(), n});
      written += static_cast<std::int64_t>(n);
    }
  };

  AudioFormat format;
  format.sampleRate = kAudioRate;
  format.channels = 1;
  format.sampleType = AudioFormat::SampleType::float32;
  std::vector<std::uint8_t> bytes;
  std::vector<float> samples;
  for (const Span& span : spans) {
    const std::int64_t first = sampleAt(span.startMs), end = sampleAt(span.startMs + span.durationMs);
    if (end <= written) continue;
    silence(first);
    std::error_code error;
    if (span.file && fs::is_regular_file(*span.file, error)) {
      AudioTrackReader reader(*span.file);
      if (reader.audioTrackCount() > 0) {
        reader.start(format, std::nullopt, 1, AudioTrackReader::Placement::onTrackClock);
        if (span.fromMs > 0) reader.seek(span.fromMs / 1000);
        double running = 0;  // where the next buffer starts on the track's clock, in seconds
        std::size_t frames = 0;
        while (written < end && reader.next(bytes, frames)) {
          if (stop.stop_requested()) throw JoinError::cancelled();
          const double at = reader.bufferTrackSeconds().value_or(running);
          running = at + static_cast<double>(frames) / kAudioRate;
          // Sound that starts after fromMs starts as much after the span's start:
          // never ahead of the picture.
          const std::int64_t begin = first + sampleAt(at * 1000 - span.fromMs);
          const auto count = static_cast<std::int64_t>(frames);
          if (begin + count <= written) continue;  // before the stretch
          silence(std::min(begin, end));
          const std::int64_t skip = written - begin;
          const std::int64_t take = std::min(count - skip, end - written);
          if (take <= 0) continue;
          samples.resize(static_cast<std::size_t>(take));
          std::memcpy(samples.data(), bytes.data() + static_cast<std::size_t>(skip) * sizeof(float),
                      static_cast<std::size_t>(take) * sizeof(float));
          out.write(samples);
          written += take;
        }
      }
    }
    silence(end);
  }
  silence(sampleAt(totalMs));
  out.finish();
}

}  // namespace brevanto::ShootJoin
