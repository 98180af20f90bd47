#pragma once
// Thread: one caller at a time. The sound of a composition as one stream: every
// audio track decoded from its source files, converted to 48 kHz stereo float,
// played faster or slower at its own pitch where a segment was scaled, set to the
// audio mix's volume over time, and summed unnormalised (tracks louder together
// stay louder). The composition must outlive the reader.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/video/AudioMix.h"
#include "platform/video/MediaComposition.h"

namespace brevanto {

class CompositionAudioReader {
 public:
  static constexpr int kSampleRate = 48'000;
  static constexpr int kChannels = 2;
  // A cut that joins two places of the sound fades out and back in over this
  // many frames on each side (5 ms), so running speech meets without a click.
  static constexpr std::int64_t kJoinFadeFrames = kSampleRate / 200;

  // Reads all audio tracks of the composition, with the mix's volumes when there is
  // one (unity otherwise). Where two pieces of a track meet and the second does
  // not go on from where the first stops in its source, each fades over
  // `joinFadeFrames` (at most half its length); none by default, every sample as
  // the source has it. Nothing is opened until the first buffer.
  explicit CompositionAudioReader(const MediaComposition& composition, std::optional<AudioMix> mix = std::nullopt,
                                  std::size_t framesPerBuffer = 4096, std::int64_t joinFadeFrames = 0);
  ~CompositionAudioReader();
  CompositionAudioReader(const CompositionAudioReader&) = delete;
  CompositionAudioReader& operator=(const CompositionAudioReader&) = delete;

  // Whether the composition has any audio track.
  bool hasAudio() const;

  // The next buffer of the mix: interleaved frames in `samples`, the first at
  // `startFrame` (48 kHz frames from the composition's zero). Buffers come in time
  // order and never overlap; stretches where no track has a source are skipped, not
  // filled, so a buffer after them starts later than the one before ended. False at
  // the end. Throws MediaError naming a file that cannot be read.
  bool next(std::vector<float>& samples, std::int64_t& startFrame);

  // Goes on from `frame` (48 kHz frames from the composition's zero) at the next
  // buffer, backwards or forwards: a player that starts from the middle. A segment
  // entered in its middle plays from its share of the source.
  void seek(std::int64_t frame);

  // The volume of one input of a mix at a time: the level or ramp set last at or
  // before it (a ramp holds its end level after its range), unity before any.
  static double volumeAt(const AudioMix::Input& input, MediaTime t);

 private:
  struct Track;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::vector<std::pair<std::int64_t, std::int64_t>> covered_;  // merged frame ranges that have a source
  std::size_t run_ = 0;                                         // the covered range being read
  std::int64_t position_ = 0;                                   // the next frame to give
  std::size_t framesPerBuffer_;
  std::vector<float> piece_;  // one track's samples of a buffer
};

}  // namespace brevanto
