#pragma once
// Thread: offer() and finish() from the owning writer's queue; everything else
// on the track's own encoding thread. One open track file: the encoder, the
// fragmented QuickTime muxer and the thread that feeds them from a short queue.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <QFuture>
#include <QPromise>

#include "capture/tracks/FfmpegSupport.h"
#include "capture/tracks/TrackWriter.h"

namespace brevanto {

class MovieTrack {
 public:
  // Opening failed: the file, the encoder or the header. what() is the reason.
  class OpenError : public Error {
   public:
    using Error::Error;
  };

  enum class Offer { taken, full, failed };

  // Open the file, set up the encoder and start the thread. Throw OpenError.
  static std::unique_ptr<MovieTrack> openVideo(const std::filesystem::path& url,
                                               const TrackWriter::VideoSettings& settings, int fps);
  // `source` is the format every buffer comes in (the guard keeps it so).
  static std::unique_ptr<MovieTrack> openAudio(const std::filesystem::path& url,
                                               const TrackWriter::AudioSettings& settings,
                                               const CaptureAudioFormat& source);
  // A track never finished keeps what its fragments hold.
  ~MovieTrack();
  MovieTrack(const MovieTrack&) = delete;
  MovieTrack& operator=(const MovieTrack&) = delete;

  Offer offer(PixelBufferRef frame, TakeTime t);
  Offer offer(AudioBufferRef buffer, TakeTime t);
  // Ends the file at `end` after what was offered; true once it is complete and
  // on disk, WriterError when it failed. Called again, the same outcome.
  QFuture<bool> finish(TakeTime end);
  bool failed() const;

 private:
  // One picture at one or more times: a picture written again (a gap filled with
  // the last frame) joins the item still waiting with it, so a run of repeats
  // takes one place in the queue.
  struct VideoItem {
    PixelBufferRef frame;
    std::vector<TakeTime> times;
  };
  struct AudioItem {
    AudioBufferRef buffer;
    TakeTime t;
  };
  struct FinishItem {
    TakeTime end;
  };
  struct StopItem {};
  using Item = std::variant<VideoItem, AudioItem, FinishItem, StopItem>;

  explicit MovieTrack(std::filesystem::path url);
  void openFile(AVDictionary** encoderOptions, const char* muxerFlags, std::uint32_t tag);
  void startThread();
  Offer push(Item item);
  void run();
  void encode(const VideoItem& item);
  void convertCamera(const PixelBuffer& picture);
  void convertScreen(const PixelBuffer& picture);
  void encode(const AudioItem& item);
  void complete(TakeTime end);
  void sendFrame(AVFrame* frame);
  void writePacket(AVPacket* packet);
  void writeHeld(std::optional<std::int64_t> nextDts, std::optional<TakeTime> end);
  void mux(AVPacket* packet);
  void drainAudio(bool all);
  // Queues `frames` of silence after the last sample queued.
  void queueSilence(std::int64_t frames);
  void fail(const std::string& reason);

  const std::filesystem::path url_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  ffmpeg::CodecPtr codec_;
  bool isVideo_ = false;
  int fps_ = 0;

  // The encoding thread's.
  ffmpeg::FramePtr frame_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::PacketPtr held_;  // video: written once the next packet's time gives its duration
  static constexpr int kScreenConversionThreads = 4;
  ffmpeg::ScalerPtr scaler_;
  int scalerWidth_ = 0, scalerHeight_ = 0;  // the screen converter's input size
  ffmpeg::FramePtr screenInput_;
  ffmpeg::ResamplerPtr resampler_;
  AVAudioFifo* fifo_ = nullptr;
  int sourceChannels_ = 0;
  std::size_t sourceBytesPerFrame_ = 0;
  std::optional<std::int64_t> lastPts_;
  std::optional<std::int64_t> fifoEndPts_;  // audio: the track time after the last sample queued
  std::int64_t fifoStartPts_ = 0;           // audio: the track time of the fifo's first sample

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;
  std::size_t media_ = 0;  // items_ that are samples
  bool failed_ = false;
  std::string failure_;
  bool finishing_ = false;
  std::shared_ptr<QPromise<bool>> done_;
  QFuture<bool> doneFuture_;
  std::thread thread_;
};

}  // namespace brevanto
