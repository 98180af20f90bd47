#pragma once
// Thread: one caller at a time (the export job's loop); the encoders run threads of
// their own. Writes one movie file for delivery: the picture encoded with the
// preset's codec in BT.709, the sound as AAC-LC at 48 kHz in stereo, muxed into
// MPEG-4 or QuickTime with the index before the data (fast start), so that a
// player can begin before the whole file has arrived.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "model/exportpresets/ExportPreset.h"
#include "platform/video/MediaTime.h"
#include "platform/video/VideoEncoding.h"

struct AVFormatContext;
struct AVFrame;
struct AVStream;

namespace brevanto {

class MovieWriter {
 public:
  // The speed presets chosen for the encoders: x264's default balance of speed and
  // quality at the plan's bit rate, and x265's "fast", which keeps 4K exports near
  // real time on a desktop's cores where "medium" halves the speed for a few
  // percent of size.
  static constexpr const char* kH264Preset = "medium";
  static constexpr const char* kHevcPreset = "fast";
  static constexpr int kAudioRate = 48'000;
  static constexpr int kAudioChannels = 2;
  static constexpr std::int64_t kAudioBitRate = 192'000;

  struct Settings {
    ExportCodec codec = ExportCodec::h264;
    ExportContainer container = ExportContainer::mpeg4;
    int width = 0;
    int height = 0;
    int fps = 0;
    std::optional<std::int64_t> videoBitRate;  // with a key frame at least every 2 x fps frames
    bool audio = false;
  };

  // Opens the file (replacing what it holds) and the encoders. Throws ExportError
  // (cannotWrite) with FFmpeg's words.
  MovieWriter(const std::filesystem::path& file, const Settings& settings);
  // A writer never finished closes its file as it stands, for its owner to remove.
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // A picture of 8-bit RGBA rows (sRGB, top row first) at a time of the movie. A
  // picture of another size is fitted in, keeping its shape, on black. Times must
  // rise. Throws ExportError (cannotWrite).
  void appendVideo(const std::uint8_t* rgba, std::ptrdiff_t bytesPerRow, int width, int height, MediaTime time);
  // A picture as 8-bit YUV 4:2:0 planes (BT.709, video range), kept by `owner`: handed
  // to an encoder of that layout and size as it is, without a copy; converted for
  // any other.
  struct Yuv420 {
    const std::uint8_t* y = nullptr;
    std::ptrdiff_t yBytesPerRow = 0;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    std::ptrdiff_t chromaBytesPerRow = 0;
    int width = 0;
    int height = 0;
  };
  void appendVideo(const Yuv420& planes, std::shared_ptr<const void> owner, MediaTime time);
  // Interleaved stereo frames at 48 kHz that follow the ones before. Throws.
  void appendAudio(const float* samples, std::size_t frames);
  // Empties the encoders, writes the index and closes the file, then flushes it to
  // the disk. Throws ExportError (cannotWrite) with "finish: " and the reason.
  void finish();

  std::int64_t audioFramesWritten() const { return audioFrames_; }

 private:
  void openVideo();
  void openAudio();
  void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  void encodeAudio(bool all);
  // Converts a picture of a pixel format (an AVPixelFormat) into the encoder's frame.
  void fitInto(int format, const std::uint8_t* const planes[3], const std::ptrdiff_t bytesPerRow[3], int width,
               int height);
  void encodePicture(AVFrame* frame, MediaTime time);
  void close();

  std::filesystem::path file_;
  Settings settings_;
  AVFormatContext* format_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  ffmpeg::CodecPtr video_;
  ffmpeg::CodecPtr audio_;
  ffmpeg::FramePtr picture_;
  ffmpeg::FramePtr sound_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::ScalerPtr scaler_;
  int scalerWidth_ = 0, scalerHeight_ = 0, scalerFormat_ = -1;
  std::optional<std::int64_t> lastPts_;
  std::vector<float> left_, right_;  // sound waiting for a whole encoder frame
  std::int64_t audioFrames_ = 0;     // the time of the next sound frame, in samples
  bool finished_ = false;
};

}  // namespace brevanto
