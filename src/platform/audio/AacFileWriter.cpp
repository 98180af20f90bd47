#include "platform/audio/AacFileWriter.h"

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
  std::vector<float> waiting;
  std::int64_t sent = 0, written = 0;
  bool finished = false;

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

  void drain() {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      check(av_interleaved_write_frame(format, packet));
    }
  }

  void send(const float* samples, std::size_t count) {
    check(av_frame_make_writable(frame));
    auto* plane = reinterpret_cast<float*>(frame->data[0]);
    std::copy_n(samples, count, plane);
    std::fill(plane + count, plane + size, 0.0F);
    frame->nb_samples = static_cast<int>(count);
    frame->pts = sent;
    sent += static_cast<std::int64_t>(count);
    check(avcodec_send_frame(codec, frame));
    drain();
  }
};

AacFileWriter::AacFileWriter(const fs::path& file, int sampleRate, int bitRate, const char* container,
                             std::string label)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file = file;
  s.partial = file.parent_path() / ("." + file.filename().string() + "." + randomUUID() + ".part");
  s.label = std::move(label);
  const std::string url = "file:" + s.partial.string();
  s.check(avformat_alloc_output_context2(&s.format, nullptr, container, url.c_str()));
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (aac == nullptr) throw AudioError(s.label + ": no AAC encoder");
  s.codec = avcodec_alloc_context3(aac);
  s.need(s.codec != nullptr);
  s.codec->sample_rate = sampleRate;
  s.codec->time_base = {1, sampleRate};
  av_channel_layout_default(&s.codec->ch_layout, 1);
  s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.codec->bit_rate = bitRate;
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
  s.size = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
  s.frame->format = s.codec->sample_fmt;
  s.frame->nb_samples = s.size;
  s.frame->sample_rate = s.codec->sample_rate;
  s.check(av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout));
  s.check(av_frame_get_buffer(s.frame, 0));
}

AacFileWriter::~AacFileWriter() = default;

void AacFileWriter::write(std::span<const float> samples) {
  State& s = *state_;
  s.written += static_cast<std::int64_t>(samples.size());
  const auto size = static_cast<std::size_t>(s.size);
  std::size_t at = 0;
  // Whole encoder frames straight from the caller's samples; the rest waits.
  if (!s.waiting.empty()) {
    const std::size_t take = std::min(samples.size(), size - s.waiting.size());
    s.waiting.insert(s.waiting.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    at = take;
    if (s.waiting.size() < size) return;
    s.send(s.waiting.data(), size);
    s.waiting.clear();
  }
  for (; samples.size() - at >= size; at += size) s.send(samples.data() + at, size);
  s.waiting.assign(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
}

void AacFileWriter::finish() {
  State& s = *state_;
  if (!s.waiting.empty()) s.send(s.waiting.data(), s.waiting.size());
  s.waiting.clear();
  s.check(avcodec_send_frame(s.codec, nullptr));
  s.drain();
  s.check(av_write_trailer(s.format));
  s.check(avio_closep(&s.format->pb));
  std::error_code error;
  fs::rename(s.partial, s.file, error);
  if (error) throw AudioError(s.label + ": " + error.message());
  s.finished = true;
}

std::int64_t AacFileWriter::written() const { return state_->written; }

}  // namespace brevanto
