/*
 * Encodes interleaved 32-bit floats as a Core Audio Format file through FFmpeg's muxer. The
 * constructor sets up one stream, opens the output and writes the header; append cuts its input
 * into packets stamped from the running count frames_; finish writes the trailer, closes the
 * output and syncs the file. Silence goes through append too, so it shares that count. finish
 * comes once and last, because it closes the output that append writes to.
 */
#include "platform/audio/CafFileWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/audio/PcmAudioFile.h"
#include "platform/media/MediaInput.h"

namespace brevanto {

namespace {
// Frames per packet: the muxer writes each packet as it comes.
constexpr std::size_t kPacketFrames = 4096;
}  // namespace

CafFileWriter::CafFileWriter(const std::filesystem::path& path, int sampleRate, int channels)
    : path_(path), channels_(channels) {
  if (sampleRate <= 0 || channels <= 0 || channels > 8)
    throw AudioError(fmt::format("Couldn't write {}: {} channels at {} Hz is not a sound Brevanto writes.",
                                 path.string(), channels, sampleRate));
  int e = avformat_alloc_output_context2(&format_, nullptr, "caf", path.c_str());
  if (e < 0 || !format_) fail("prepare", e);
  stream_ = avformat_new_stream(format_, nullptr);
  if (!stream_) fail("prepare", AVERROR(ENOMEM));
  AVCodecParameters* p = stream_->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = AV_CODEC_ID_PCM_F32LE;
  p->sample_rate = sampleRate;
  p->format = AV_SAMPLE_FMT_FLT;
  av_channel_layout_default(&p->ch_layout, channels);
  p->bits_per_coded_sample = 32;
  p->block_align = 4 * channels;
  // The 64-bit factor comes first so that the product is not computed in int: stereo at 48,000 Hz
  // gives 3,072,000 bits a second.
  p->bit_rate = std::int64_t{32} * channels * sampleRate;
  stream_->time_base = AVRational{1, sampleRate};
  e = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (e < 0) fail("open", e);
  e = avformat_write_header(format_, nullptr);
  if (e < 0) fail("start", e);
  packet_ = av_packet_alloc();
  if (!packet_) fail("prepare", AVERROR(ENOMEM));
}

CafFileWriter::~CafFileWriter() {
  av_packet_free(&packet_);
  if (format_) {
    // finish leaves pb null, so only an unfinished writer still has an output to close here;
    // freeing the context would not close it.
    if (format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
}

void CafFileWriter::fail(const char* doing, int error) {
  throw AudioError(fmt::format("Couldn't {} the sound file {}: {}.", doing, path_.string(), ffmpegErrorText(error)));
}

void CafFileWriter::append(const float* interleaved, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, kPacketFrames);
    // At most 4096 frames of 4 bytes in 8 channels, 131,072 bytes, so an int holds it.
    const int bytes = static_cast<int>(n * 4 * static_cast<std::size_t>(channels_));
    int e = av_new_packet(packet_, bytes);
    if (e < 0) fail("write", e);
    std::memcpy(packet_->data, interleaved, static_cast<std::size_t>(bytes));
    packet_->stream_index = stream_->index;
    packet_->pts = packet_->dts = static_cast<std::int64_t>(frames_);
    packet_->duration = static_cast<std::int64_t>(n);
    // Writing the header may change the stream's time base, so the frame counts are converted to
    // the one now in force.
    av_packet_rescale_ts(packet_, AVRational{1, stream_->codecpar->sample_rate}, stream_->time_base);
    e = av_write_frame(format_, packet_);
    // av_write_frame leaves the packet with its caller; releasing it before the check frees the
    // data on failure too.
    av_packet_unref(packet_);
    if (e < 0) fail("write", e);
    frames_ += n;
    frames -= n;
    interleaved += n * static_cast<std::size_t>(channels_);
  }
}

void CafFileWriter::appendSilence(std::size_t frames) {
  // One packet's worth of zeros is reused: 10,000 frames go out as 4096, 4096 and 1808.
  const std::vector<float> zeros(std::min(frames, kPacketFrames) * static_cast<std::size_t>(channels_), 0.0f);
  while (frames > 0) {
    const std::size_t n = std::min(frames, kPacketFrames);
    append(zeros.data(), n);
    frames -= n;
  }
}

void CafFileWriter::finish() {
  int e = av_write_trailer(format_);
  if (e < 0) fail("finish", e);
  avio_flush(format_->pb);
  e = avio_closep(&format_->pb);
  if (e < 0) fail("finish", e);
  // The muxer's output is closed by now, and fsync needs a descriptor, so the file is opened again
  // just for that.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // Saved first, as close may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    fail("finish", AVERROR(error));
  }
  ::close(fd);
}

}  // namespace brevanto
