#pragma once
// Thread: append() and appendAudio() on the writer's queue only; finish() and
// droppedSamples() from any thread. Encoding and muxing run on a thread of the
// writer's own, behind a queue of a few samples, so an append never waits: a
// sample that finds the queue full is dropped and counted, and a slow disk or
// encoder costs frames instead of stalling capture.
//
// One media track of a take in its own QuickTime movie: the screen, the system
// audio, the microphone, or a camera. The movie is written in fragments (about
// every 2 s, and at every key frame), its header first, so a file cut off by a
// crash stays readable up to its last fragment. Samples come on take time; the
// track's time starts at take time zero, so one that begins later starts with
// an empty stretch.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QFuture>

#include "capture/SerialQueue.h"
#include "capture/Timebase.h"
#include "capture/devices/PixelBuffer.h"
#include "capture/tracks/AudioSampleBuffer.h"
#include "foundation/Error.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

class TrackWriter {
 public:
  struct Video {
    VideoCodec codec = VideoCodec::hevc;
    PixelSize size;
    int fps = 30;
    double bitrate = 0;             // bits per second
    std::optional<double> quality;  // 0 to 1; HEVC takes it in place of the bit rate
    bool operator==(const Video&) const = default;
  };
  struct Audio {
    bool compressed = true;  // AAC; otherwise Apple Lossless
    double bitratePerChannel = kCompressedAudioBitRatePerChannel;
    bool operator==(const Audio&) const = default;
  };
  using Kind = std::variant<Video, Audio>;

  // What the video encoder is given. Colour is always BT.709 (primaries, transfer
  // and matrix, video range).
  struct VideoSettings {
    struct Compression {
      int expectedFrameRate = 0;
      int maxKeyFrameInterval = 0;  // frames
      bool allowFrameReordering = false;
      std::optional<double> quality;
      std::optional<std::int64_t> averageBitRate;
      bool operator==(const Compression&) const = default;
    };
    VideoCodec codec = VideoCodec::hevc;
    int width = 0;
    int height = 0;
    std::optional<Compression> compression;  // none for ProRes
    bool operator==(const VideoSettings&) const = default;
  };

  // What the audio encoder is given.
  struct AudioSettings {
    bool compressed = true;  // AAC; otherwise Apple Lossless
    double sampleRate = 0;
    int channels = 0;
    std::optional<std::int64_t> bitRate;  // AAC
    std::optional<int> bitDepth;          // Apple Lossless
    bool operator==(const AudioSettings&) const = default;
  };

  // A track file that failed; what() is the encoder's or muxer's text.
  class WriterError : public Error {
   public:
    explicit WriterError(const std::string& message) : Error(message) {}
  };

  static constexpr std::size_t kQueueDepth = 5;
  static constexpr std::chrono::seconds kFragmentInterval{2};

  // Nothing touches the disk until the first sample. `queue` outlives the writer.
  TrackWriter(std::filesystem::path url, Kind kind, SerialQueue& queue);
  ~TrackWriter();
  TrackWriter(const TrackWriter&) = delete;
  TrackWriter& operator=(const TrackWriter&) = delete;

  const std::filesystem::path& url() const;
  const Kind& kind() const;

  // A video frame at take time `t`, later than the last one taken. True when
  // taken. An audio writer, a time not later than the last, a failed or finished
  // writer refuse without counting; a full queue refuses and counts a drop. The
  // frame is shared, not copied.
  bool append(PixelBufferRef frame, TakeTime t);
  // An audio buffer whose first sample lies at take time `t`. The first buffer
  // fixes the track's format; later ones in another format are converted to it,
  // and one that cannot be converted is dropped and counted.
  bool appendAudio(AudioBufferRef buffer, TakeTime t);

  // Ends the file at take time `end` after every sample taken so far: true when
  // the file was completed and is on disk, false when nothing was ever written;
  // fails with WriterError when the file failed. Later calls give the same outcome.
  QFuture<bool> finish(TakeTime end);

  // Samples dropped so far; any thread.
  std::int64_t droppedSamples() const;

  static VideoSettings videoSettings(VideoCodec codec, PixelSize size, int fps, double bitrate,
                                     std::optional<double> quality);
  // From the first buffer's format: its rate and at most 2 channels; without a
  // format, 48 kHz mono.
  static AudioSettings audioSettings(const std::optional<CaptureAudioFormat>& sourceFormat, bool compressed,
                                     double bitratePerChannel);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brevanto
