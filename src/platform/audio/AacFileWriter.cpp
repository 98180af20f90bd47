/*
 * Encodes float PCM to AAC through FFmpeg and gives the file its final name only once it is
 * complete. Samples pass from writePlanar() into send(), directly or by way of the waiting
 * buffers, and drain() then moves the encoder's packets into the container. The constructor opens
 * the encoder and writes the container header; finish() must come last, since it flushes what is
 * held and renames the hidden partial file. FFmpeg failures surface as AudioError starting with
 * the label, and a writer destroyed before finish() succeeds removes its partial file.
 */
#include "platform/audio/AacFileWriter.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "foundation/Uuid.h"
#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace fs = std::filesystem;

struct AacFileWriter::State {
  fs::path file, partial;
  std::string label;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int size = 1024;
  int channels = 1;
  std::vector<std::vector<float>> waiting;  // per channel, fewer than `size` frames
  // Both count samples per channel: `sent` supplies the next frame's timestamp, while `written`
  // also includes what is still waiting.
  std::int64_t sent = 0, written = 0;
  bool finished = false;

  // Also runs when the constructor throws halfway: FFmpeg's free functions accept null pointers.
  // The output is closed before the partial file is removed.
  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    if (!finished) {
      std::error_code ignored;
      fs::remove(partial, ignored);
    }
  }

  void check(int result) const {
    if (result >= 0) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw AudioError(label + ": " + text);
  }
  void need(bool made) const {
    if (!made) throw AudioError(label + ": out of memory");
  }

  // Needing more input (EAGAIN) and the end after a flush (EOF) are both normal exits. Emptying
  // the encoder after each frame leaves it ready to accept the next.
  void drain() {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got);
      // The muxer may have replaced the stream's time base while writing the header. With 1/48000
      // in the codec and 1/90000 in the stream, timestamp 1024 becomes 1920.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      check(av_interleaved_write_frame(format, packet));
    }
  }

  // One encoder frame of `count` frames, plane c of channel c starting at `at`.
  void send(std::span<const float* const> planes, std::size_t at, std::size_t count) {
    // The encoder may still hold a reference to the last frame's buffer, so writing into it
    // unchecked could alter queued audio.
    check(av_frame_make_writable(frame));
    for (int c = 0; c < channels; ++c) {
      auto* plane = reinterpret_cast<float*>(frame->data[c]);
      std::copy_n(planes[static_cast<std::size_t>(c)] + at, count, plane);
      std::fill(plane + count, plane + size, 0.0F);
    }
    frame->nb_samples = static_cast<int>(count);
    frame->pts = sent;
    sent += static_cast<std::int64_t>(count);
    check(avcodec_send_frame(codec, frame));
    drain();
  }
  void sendWaiting() {
    std::vector<const float*> planes;
    for (const auto& w : waiting) planes.push_back(w.data());
    send(planes, 0, waiting.front().size());
    for (auto& w : waiting) w.clear();
  }
};

AacFileWriter::AacFileWriter(const fs::path& file, int sampleRate, int bitRate, const char* container,
                             std::string label, int channels)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.channels = std::clamp(channels, 1, 8);
  s.waiting.assign(static_cast<std::size_t>(s.channels), {});
  s.file = file;
  // Hidden, in the same folder (so the rename is atomic), with the extension the
  // container is known by.
  s.partial = file.parent_path() / ("." + randomUUID() + file.extension().string());
  s.label = std::move(label);
  const std::string url = "file:" + s.partial.string();
  s.check(avformat_alloc_output_context2(&s.format, nullptr, container, url.c_str()));
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (aac == nullptr) throw AudioError(s.label + ": no AAC encoder");
  s.codec = avcodec_alloc_context3(aac);
  s.need(s.codec != nullptr);
  s.codec->sample_rate = sampleRate;
  s.codec->time_base = {1, sampleRate};
  av_channel_layout_default(&s.codec->ch_layout, s.channels);
  s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.codec->bit_rate = bitRate;
  // Must be set before the encoder opens, so that its configuration lands in the extradata copied
  // to the stream below.
  if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  s.check(avcodec_open2(s.codec, aac, nullptr));
  s.stream = avformat_new_stream(s.format, nullptr);
  s.need(s.stream != nullptr);
  s.stream->time_base = s.codec->time_base;
  s.check(avcodec_parameters_from_context(s.stream->codecpar, s.codec));
  s.check(avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE));
  s.check(avformat_write_header(s.format, nullptr));
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  s.need(s.frame != nullptr && s.packet != nullptr);
  // Known only once the encoder is open; zero means it sets no fixed size.
  s.size = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
  s.frame->format = s.codec->sample_fmt;
  s.frame->nb_samples = s.size;
  s.frame->sample_rate = s.codec->sample_rate;
  s.check(av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout));
  s.check(av_frame_get_buffer(s.frame, 0));
}

AacFileWriter::~AacFileWriter() = default;

void AacFileWriter::write(std::span<const float> samples) {
  const float* plane = samples.data();
  writePlanar(std::span<const float* const>(&plane, 1), samples.size());
}

// Each plane must hold at least `frames` samples. With a size of 1024 and 300 waiting, 3000 new
// frames give 724 to complete the first block, two direct blocks, and 228 left waiting.
void AacFileWriter::writePlanar(std::span<const float* const> planes, std::size_t frames) {
  State& s = *state_;
  if (planes.size() != static_cast<std::size_t>(s.channels)) throw AudioError(s.label + ": wrong channel count");
  s.written += static_cast<std::int64_t>(frames);
  const auto size = static_cast<std::size_t>(s.size);
  std::size_t at = 0;
  // Whole encoder frames straight from the caller's samples; the rest waits.
  if (!s.waiting.front().empty()) {
    const std::size_t take = std::min(frames, size - s.waiting.front().size());
    for (std::size_t c = 0; c < planes.size(); ++c)
      s.waiting[c].insert(s.waiting[c].end(), planes[c], planes[c] + take);
    at = take;
    // Returning here also keeps the final assign from overwriting the samples just appended.
    if (s.waiting.front().size() < size) return;
    s.sendWaiting();
  }
  for (; frames - at >= size; at += size) s.send(planes, at, size);
  for (std::size_t c = 0; c < planes.size(); ++c) s.waiting[c].assign(planes[c] + at, planes[c] + frames);
}

void AacFileWriter::finish() {
  State& s = *state_;
  if (!s.waiting.front().empty()) s.sendWaiting();
  // A null frame tells the encoder to release its delayed packets, which must reach the container
  // before the trailer.
  s.check(avcodec_send_frame(s.codec, nullptr));
  s.drain();
  s.check(av_write_trailer(s.format));
  // Closing flushes buffered output, so a failed write is caught before the rename.
  s.check(avio_closep(&s.format->pb));
  std::error_code error;
  fs::rename(s.partial, s.file, error);
  if (error) throw AudioError(s.label + ": " + error.message());
  s.finished = true;
}

std::int64_t AacFileWriter::written() const { return state_->written; }

}  // namespace brevanto
