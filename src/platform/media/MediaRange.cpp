/*
 * Copies a stretch of a movie or sound file into a new file packet by packet, without decoding or
 * encoding anything. The container is chosen first, then an output stream is made for each wanted
 * input stream, and then packets are read from the key frame before the start, shifted in time and
 * written. All writing goes to a ".part" file beside the destination, which takes the
 * destination's name only after the trailer is written and the file closed. A failure while
 * writing removes that file and throws MediaError.
 */
#include "platform/media/MediaRange.h"

#include <cmath>
#include <memory>
#include <system_error>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/media/MediaInput.h"

namespace brevanto {

namespace fs = std::filesystem;

// Both times are on the source's own clock. A start of 0 or less copies from the beginning, and a
// packet lying exactly at toSeconds is still copied.
void copyMediaRange(const fs::path& source, double fromSeconds, double toSeconds, const fs::path& destination,
                    bool audioOnly) {
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
      openMediaInput(source), [](AVFormatContext* c) { avformat_close_input(&c); });
  // The same folder as the destination, so that the final rename stays within one file system.
  const fs::path part = destination.parent_path() / (destination.filename().string() + ".part");
  // Sound alone goes into an M4A file when its codec is one an M4A file carries;
  // any other sound stays in a movie.
  const char* container = "mov";
  if (audioOnly) {
    bool sound = false, carried = true;
    // One audio stream of another codec is enough to keep the movie container, since all of them
    // are copied.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      const AVCodecParameters* in = input->streams[i]->codecpar;
      if (in->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      sound = true;
      carried = carried && (in->codec_id == AV_CODEC_ID_AAC || in->codec_id == AV_CODEC_ID_ALAC);
    }
    if (sound && carried) container = "ipod";
  }
  AVFormatContext* made = nullptr;
  // The container is named outright because FFmpeg can't tell one from the ".part" ending.
  if (avformat_alloc_output_context2(&made, nullptr, container, part.c_str()) < 0 || !made)
    throw MediaError("Couldn't start a copy of " + source.filename().string() + ".");
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> output(made, [](AVFormatContext* c) {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  });
  // Input stream index to output stream index, -1 for streams left out. Video, data and audio map
  // to 0, -1, 1, or to -1, -1, 0 when only sound is wanted.
  std::vector<int> mapped(input->nb_streams, -1);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* in = input->streams[i]->codecpar;
    const bool wanted = in->codec_type == AVMEDIA_TYPE_AUDIO || (!audioOnly && in->codec_type == AVMEDIA_TYPE_VIDEO);
    if (!wanted) continue;
    AVStream* out = avformat_new_stream(output.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in) < 0)
      throw MediaError("Couldn't copy the streams of " + source.filename().string() + ".");
    // The tag belongs to the source's container; 0 lets the new container's muxer choose its own.
    out->codecpar->codec_tag = 0;
    out->time_base = input->streams[i]->time_base;
    mapped[i] = out->index;
  }
  if (output->nb_streams == 0)
    throw MediaError(source.filename().string() + (audioOnly ? " has no sound." : " has no picture or sound."));
  // Always throws. The output is closed before its file is removed.
  auto fail = [&](const std::string& what, int code) {
    output.reset();
    std::error_code ignored;
    fs::remove(part, ignored);
    throw MediaError("Couldn't " + what + " " + destination.filename().string() + ": " + ffmpegErrorText(code) + ".");
  };
  if (int e = avio_open(&output->pb, part.c_str(), AVIO_FLAG_WRITE); e < 0) fail("write", e);
  // This may replace the time base asked for above, which is why packets are rescaled to
  // out->time_base as it stands afterwards.
  if (int e = avformat_write_header(output.get(), nullptr); e < 0) fail("write", e);
  const auto start = std::int64_t(std::llround(fromSeconds * AV_TIME_BASE));
  if (fromSeconds > 0) av_seek_frame(input.get(), -1, start, AVSEEK_FLAG_BACKWARD);
  std::vector<std::int64_t> first(input->nb_streams, AV_NOPTS_VALUE);
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  std::size_t ended = 0, streams = output->nb_streams;
  std::vector<bool> done(input->nb_streams, false);
  // Stops early once each copied stream has passed the end, so the rest of a long source isn't
  // read.
  while (ended < streams && av_read_frame(input.get(), packet.get()) >= 0) {
    const int i = packet->stream_index;
    // The bounds check covers streams that FFmpeg first reports while reading, which have no entry
    // in these vectors.
    if (i < 0 || std::size_t(i) >= mapped.size() || mapped[std::size_t(i)] < 0 || done[std::size_t(i)]) {
      av_packet_unref(packet.get());
      continue;
    }
    const AVRational base = input->streams[i]->time_base;
    const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at != AV_NOPTS_VALUE && double(at) * av_q2d(base) > toSeconds) {
      done[std::size_t(i)] = true;
      ++ended;
      av_packet_unref(packet.get());
      continue;
    }
    std::int64_t& origin = first[std::size_t(i)];
    // The seek lands on the key frame at or before the start: the copy's time 0 is
    // the start itself, and the frames before it, which decoding needs, get times
    // below 0 that the movie's edit list leaves unshown.
    if (origin == AV_NOPTS_VALUE)
      origin = fromSeconds > 0 ? av_rescale_q(start, AV_TIME_BASE_Q, base)
                               : (packet->dts != AV_NOPTS_VALUE ? packet->dts : (at == AV_NOPTS_VALUE ? 0 : at));
    AVStream* out = output->streams[mapped[std::size_t(i)]];
    if (packet->pts != AV_NOPTS_VALUE) packet->pts = av_rescale_q(packet->pts - origin, base, out->time_base);
    if (packet->dts != AV_NOPTS_VALUE) packet->dts = av_rescale_q(packet->dts - origin, base, out->time_base);
    packet->duration = av_rescale_q(packet->duration, base, out->time_base);
    packet->stream_index = out->index;
    // The byte position in the source means nothing in the copy; -1 marks it unknown.
    packet->pos = -1;
    // Takes over the packet's data and leaves the packet blank, so no unref is needed on this
    // path.
    if (int e = av_interleaved_write_frame(output.get(), packet.get()); e < 0) fail("write", e);
  }
  if (int e = av_write_trailer(output.get()); e < 0) fail("finish", e);
  // Closes the file, so everything is written out before it gets its final name.
  output.reset();
  std::error_code error;
  fs::rename(part, destination, error);
  if (error) {
    fs::remove(part, error);
    throw MediaError("Couldn't write " + destination.filename().string() + ".");
  }
}

}  // namespace brevanto
