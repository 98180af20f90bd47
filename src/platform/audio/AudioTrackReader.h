#pragma once
// Thread: one object per thread. Reads an audio track of a media file (the first
// unless told which), decoded and converted to a chosen linear PCM format buffer by
// buffer (FFmpeg), from its start or from a time sought; as decoded, or laid out on
// the track's own clock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

class AudioTrackReader {
 public:
  // The lowest sample rate that can hold speech (telephone audio); a track declaring
  // less would only stretch a small file into hours of audio.
  static constexpr int lowestSpeechSampleRate = 8000;

  // How next() lays the sound out in time.
  enum class Placement {
    // The decoded samples back to back, whatever their time stamps say.
    asDecoded,
    // Sample n of what next() gives lies at n / rate on the track's own clock (the
    // clock the player and the exporter place the sound by): silence before a track
    // that starts late and in a gap, an overlap's samples given once. A clock that
    // jumps further than the silence allowed (kMostSilenceSeconds in all) is joined
    // as decoded: no take starts that late, so such a clock does not count from zero.
    onTrackClock,
  };
  static constexpr double kMostSilenceSeconds = 3600;

  // Opens a media file and loads its tracks. Throws AudioError, also when the path
  // is not a regular file (a FIFO is refused, not waited on).
  explicit AudioTrackReader(const std::filesystem::path& media);
  ~AudioTrackReader();
  AudioTrackReader(const AudioTrackReader&) = delete;
  AudioTrackReader& operator=(const AudioTrackReader&) = delete;

  int audioTrackCount() const;

  // The first audio track's length as the file declares it; nothing when unknown.
  std::optional<double> declaredSeconds() const;
  // Where the first audio track starts on the file's timeline (an edit that holds
  // its sound back), in seconds, never below 0; 0 when unstated or without audio.
  double trackStartSeconds() const;
  // The first audio track's own sample rate and channel count as its header
  // states them; nothing without an audio track or when either is unknown.
  std::optional<AudioFormat> trackFormat() const;

  // Starts decoding the first audio track, or the file's stream of that index,
  // converting to `format`: to one channel by averaging all of them, and one channel
  // to several by giving each the same samples. Throws AudioError, also when there
  // is no audio track or the stream is not one, and when the track (or any of its
  // frames) declares a sample rate below `lowestSourceRate`.
  void start(const AudioFormat& format, std::optional<int> stream = std::nullopt, int lowestSourceRate = 1,
             Placement placement = Placement::asDecoded);

  // After start(): decoding goes on from the last point at or before a time of the
  // track (seconds on the track's own clock, as bufferTrackSeconds() gives them).
  // The caller drops what comes before the time; on the track's clock, the first
  // buffer after a seek is placed where it lies, without silence before it. Throws
  // AudioError.
  void seek(double trackSeconds);

  // The next buffer: `frames` interleaved frames in the format, in `samples`.
  // False once the track has ended. A packet that cannot be decoded or a buffer
  // that cannot be converted throws AudioError: skipping it would shift the time
  // of everything after it.
  bool next(std::vector<std::uint8_t>& samples, std::size_t& frames);

  // The file's duration in seconds, when its header states one.
  std::optional<double> durationSeconds() const;
  // Where the buffer next() returned last starts on the file's timeline, in seconds
  // (a track whose sound starts late starts after 0), when the decoder stamps it.
  std::optional<double> bufferStartSeconds() const;
  // The same on the track's own clock, which seek() takes (a file whose tracks all
  // start late counts from its first one above, from zero here).
  std::optional<double> bufferTrackSeconds() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
