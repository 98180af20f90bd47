#pragma once
// Thread: one object per thread. Converts buffers of linear PCM from one format to
// another (rate, channels, sample type, layout) with FFmpeg's resampler. A stream
// of buffers keeps the resampler's state from one call to the next, so that
// consecutive buffers join without a seam.

#include <array>
#include <cstddef>

#include "platform/audio/AudioFormat.h"

struct SwrContext;

namespace brevanto {

// A buffer of linear PCM: `frames` frames in `format`, in one plane when the
// format is interleaved, else one plane per channel.
struct AudioBuffer {
  static constexpr int maxChannels = 8;
  AudioFormat format;
  std::size_t frames = 0;
  std::array<const void*, maxChannels> planes{};
};

class AudioConverter {
 public:
  // Many channels are mixed down to one by their average. Throws AudioError.
  AudioConverter(const AudioFormat& from, const AudioFormat& to);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  const AudioFormat& from() const { return from_; }
  const AudioFormat& to() const { return to_; }

  // The most frames convert() can give for `frames` input frames.
  std::size_t capacityFor(std::size_t frames) const;

  // Converts a buffer in the input format into `out` (interleaved, room for
  // `capacity` frames); returns the frames written, which may be fewer than the
  // input gives while the resampler fills. Past the first buffers of a size it
  // allocates nothing. Throws AudioError.
  std::size_t convert(const AudioBuffer& buffer, void* out, std::size_t capacity);
  // After the last buffer: what the resampler still holds, into `out` as above;
  // returns the frames written, 0 once nothing is left. Throws AudioError.
  std::size_t drain(void* out, std::size_t capacity);

 private:
  AudioFormat from_;
  AudioFormat to_;
  SwrContext* context_ = nullptr;
};

}  // namespace brevanto
