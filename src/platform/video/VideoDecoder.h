#pragma once
// Thread: one thread at a time per decoder (a track's worker). Pictures of one video
// track of a file, decoded with FFmpeg and converted to 8-bit RGBA with swscale.
// The decoder stays open between frames: asking for later times decodes onward,
// and only a step back or a jump far ahead seeks. While asked to, it keeps the last
// pictures it decoded on its way (bounded in count and bytes), so that a step back
// among them shows one of those instead of seeking to the key frame again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/video/MediaComposition.h"
#include "platform/video/MediaTime.h"

namespace brevanto {

// A decoded picture: 8-bit sRGB RGBA, straight alpha, top row first. The pixels
// live as long as any copy of the frame.
struct VideoFrame {
  int width = 0;
  int height = 0;
  std::ptrdiff_t bytesPerRow = 0;
  const std::uint8_t* pixels = nullptr;
  std::shared_ptr<const void> owner;
  MediaTime time;  // presentation time in the file
  // The stored picture's size, when it was converted smaller than that (0: the
  // picture is at its stored size).
  int storedWidth = 0;
  int storedHeight = 0;
};

class VideoDecoder {
 public:
  struct Options {
    int decodeThreads = 0;   // 0: as many as FFmpeg thinks fit
    int convertThreads = 1;  // swscale slices run side by side
    // Pictures no other picture refers to are not decoded: the one before stands in
    // for them. For scans that accept a frame near the time, at less cost.
    bool referencesOnly = false;
    // For pictures asked for far apart (a few a minute): it seeks whenever a key
    // frame lies between the picture held and the time, and passes over the
    // pictures no other refers to unless they lie just before the time. Each time
    // still shows the picture it shows without this.
    bool farApart = false;
    // Pictures are converted straight to the size that fits a square of this many
    // pixels (never enlarged), in one pass: for scans that look at small frames of
    // large footage. 0 keeps the stored size.
    int largestSide = 0;
    // false: the decoder's threads share the rows of each picture instead of running
    // pictures side by side, for a single picture, where threads on whole pictures
    // only add their start and a picture's delay.
    bool frameThreads = true;
  };

  // Opens the file's stream for decoding. Throws MediaError naming the file.
  VideoDecoder(const std::filesystem::path& file, int stream, Options options);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // The picture shown at a time of the file: the last frame presented at or before
  // it (the first frame for a time before it, the last one after the end). Null
  // when the stream has no frame at all. Throws MediaError when decoding fails.
  std::shared_ptr<const VideoFrame> frameAt(MediaTime t);

  // The key picture at or before a time, decoded alone (nothing after it is read
  // into the decoder): for a still where a picture near the time will do. Null when
  // the stream has none there. The next frameAt seeks afresh. Throws MediaError when
  // decoding fails.
  std::shared_ptr<const VideoFrame> keyPictureAt(MediaTime t);
  // The time of the key picture at or before a time, from the file's index; none
  // when the index does not say.
  std::optional<MediaTime> keyPictureTimeAt(MediaTime t) const;

  // Keeps up to `frames` of the decoded pictures just before the one held (never more
  // than kKeptBytes of them), for steps back; 0 lets them go. Not while pictures are
  // passed over (referencesOnly, farApart): the ones kept must follow each other.
  void keepFramesBehind(std::size_t frames);
  // The square the pictures are converted to fit from now on (as Options::largestSide;
  // 0: their stored size). Shrunk `sharp`ly with Lanczos, for pictures shown at that
  // size, else each pixel the average of those it covers, at a fraction of the cost.
  void setLargestSide(int side, bool sharp = true);
  static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

  // How often it had to seek, and how many frames it decoded (for tests and tuning).
  int seeks() const;
  long decodedFrames() const;
  // The decoded pictures kept behind the one held, and their bytes.
  std::size_t framesKept() const;
  std::size_t bytesKept() const;

 private:
  std::shared_ptr<const VideoFrame> onwardTo(MediaTime t);
  std::shared_ptr<const VideoFrame> farApartFrameAt(MediaTime t);
  struct State;
  std::unique_ptr<State> state_;
};

// The pictures of one track of a composition, from the decoders of its sources.
class TrackFrameSource {
 public:
  TrackFrameSource(CompositionTrack track, VideoDecoder::Options options);
  ~TrackFrameSource();
  TrackFrameSource(TrackFrameSource&&) noexcept;

  // The picture at a composition time; null in an empty edit or outside the track.
  // Throws MediaError naming the file that cannot be read.
  std::shared_ptr<const VideoFrame> frameAt(MediaTime t);
  // The same, converted to fit a square of `largestSide` pixels (0: the stored size),
  // sharply or averaged as VideoDecoder::setLargestSide.
  std::shared_ptr<const VideoFrame> frameAt(MediaTime t, int largestSide, bool sharp = true);
  // Keeps pictures behind for steps back in every decoder, those opened later too.
  void keepFramesBehind(std::size_t frames);

  const CompositionTrack& track() const { return track_; }

 private:
  CompositionTrack track_;
  VideoDecoder::Options options_;
  std::size_t keepBehind_ = 0;
  struct Open;
  std::vector<Open> decoders_;
};

}  // namespace brevanto
