/*
 * Turns an existing video file into a project bundle, or into an upright BT.709 movie, with
 * FFmpeg. makeProject() measures the source with facts(), claims a new folder, writes the screen
 * movie and, where wanted, the camera and microphone files, and writes the manifest last.
 * writeVideo() and writeSoundAsAac() each fill a MoviePlan for writeMovie(), which runs a
 * MovieCopy into a temporary file and then renames it. Inside MovieCopy a source packet is copied,
 * dropped, or passed through decoder, filter graph and encoder. Failures travel as exceptions, and
 * makeProject() removes its folder before passing one on.
 */
#include "library/VideoImporter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <QImage>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "foundation/Text.h"
#include "foundation/Version.h"
#include "log/Log.h"
#include "model/project/Manifest.h"
#include "platform/faces/FaceDetector.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"
#include "platform/video/VideoEncoding.h"

namespace brevanto::VideoImporter {

namespace fs = std::filesystem;

namespace {

constexpr int kAacRate = 48'000;
constexpr std::int64_t kAacStereoBitRate = 192'000;
constexpr std::int64_t kAacMonoBitRate = 128'000;
constexpr std::size_t kLongestBase = 80;

struct CloseInput {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;

struct FreeGraph {
  void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, FreeGraph>;

// Freeing the context does not close a file opened with avio_open, so that comes first. This
// matters when a copy throws half way; after a finished run() pb is already null and is not closed
// twice.
struct CloseOutput {
  void operator()(AVFormatContext* c) const {
    if (c == nullptr) return;
    if (c->pb != nullptr && (c->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, CloseOutput>;

[[noreturn]] void fail(const std::string& message) { throw ImportError::exportFailed(message); }

// FFmpeg reports errors as negative numbers, and zero or more is success. AVERROR(EAGAIN) and
// AVERROR_EOF are negative too, so loops that expect them must test for them before calling this.
void check(int result, std::string_view what) {
  if (result < 0) fail(fmt::format("{} ({})", what, ffmpegErrorText(result)));
}

InputPtr openSource(const fs::path& file) { return InputPtr(openMediaInput(file)); }

// The first video stream that holds moving pictures (not a cover picture).
int firstVideoStream(const AVFormatContext* input) {
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* s = input->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int firstAudioStream(const AVFormatContext* input) {
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  return -1;
}

// The result points into the stream's own side data, so it lives no longer than the stream. Null
// means there is no matrix, or one shorter than the nine 32-bit values callers index.
const std::int32_t* displayMatrix(const AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr || size < 9 * sizeof(std::int32_t)) return nullptr;
  return reinterpret_cast<const std::int32_t*>(data);
}

// The clockwise turn the display matrix asks for, in degrees within [0, 360).
double clockwiseTurn(const AVStream* stream) {
  const std::int32_t* matrix = displayMatrix(stream);
  if (matrix == nullptr) return 0;
  const double counterClockwise = av_display_rotation_get(matrix);
  // A matrix that cannot be inverted gives NaN, which is taken as no turn.
  if (!std::isfinite(counterClockwise)) return 0;
  // FFmpeg's angle runs counter-clockwise, hence the minus sign: -90 becomes 90, while 90 becomes
  // -90 and is lifted to 270 below.
  double turn = std::fmod(-std::round(counterClockwise), 360.0);
  if (turn < 0) turn += 360;
  return turn;
}

double seconds(std::int64_t ts, AVRational base) { return static_cast<double>(ts) * av_q2d(base); }

// The end of the last packet, for a file that states no length of its own.
double lengthFromPackets(AVFormatContext* input) {
  // Timestamps need not begin at zero. In a file that starts at 5 s and whose last packet ends at
  // 65 s, the length is 60 s.
  const double start = input->start_time == AV_NOPTS_VALUE ? 0 : seconds(input->start_time, AV_TIME_BASE_Q);
  ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!packet) return 0;
  double end = 0;
  // Reads packets of all streams until the end or the first error, so a damaged tail gives the
  // length up to the damage. The input is used up afterwards: nothing more can be read from it
  // without a seek.
  while (av_read_frame(input, packet.get()) >= 0) {
    const AVStream* s = input->streams[packet->stream_index];
    const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      const double at = seconds(ts + std::max<std::int64_t>(packet->duration, 0), s->time_base) - start;
      // The largest end is kept rather than the last one, because packets come in decoding order
      // and, with reordered frames, the last packet read need not be the last one shown.
      if (std::isfinite(at)) end = std::max(end, at);
    }
    av_packet_unref(packet.get());
  }
  return end;
}

// How far into the video the file holds its pictures when some that its index names
// lie past the file's end, as in a copy that stopped part way; none when every
// indexed picture is inside the file, or the format keeps no such index.
std::optional<double> videoCutAt(AVFormatContext* input, AVStream* stream) {
  // An input whose size is not known can't be tested, so it counts as whole.
  const std::int64_t size = input->pb ? avio_size(input->pb) : -1;
  if (size <= 0) return std::nullopt;
  const double start = stream->start_time == AV_NOPTS_VALUE ? 0 : seconds(stream->start_time, stream->time_base);
  const int count = avformat_index_get_entries_count(stream);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    // An entry is inside when its last byte is. In a file of 1000 bytes, a picture at 900 with 200
    // bytes would end at 1100, so the video is cut at that picture's time.
    if (entry == nullptr || entry->pos < 0 || entry->pos + entry->size <= size) continue;
    const double at = seconds(entry->timestamp, stream->time_base) - start;
    return std::isfinite(at) ? std::max(at, 0.0) : 0.0;
  }
  return std::nullopt;
}

bool movTakes(AVCodecID codec) {
  const AVOutputFormat* mov = av_guess_format("mov", nullptr, nullptr);
  // The query answers 1 for yes, 0 for no and a negative number when it can't tell. Only a clear
  // yes counts, so a doubtful codec is re-encoded.
  return mov != nullptr && avformat_query_codec(mov, codec, FF_COMPLIANCE_NORMAL) == 1;
}

// One decoder, its filter graph and its encoder: a stream of the source re-encoded.
struct Encoding {
  int input = -1;
  AVStream* output = nullptr;
  ffmpeg::CodecPtr decoder;
  ffmpeg::CodecPtr encoder;
  GraphPtr graph;
  // Both filter contexts belong to the graph and are freed with it, so they must not be freed or
  // used apart from it.
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

ffmpeg::CodecPtr openDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) fail(fmt::format("no decoder for {}", avcodec_get_name(stream->codecpar->codec_id)));
  ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) fail("out of memory");
  check(avcodec_parameters_to_context(decoder.get(), stream->codecpar), "decoder");
  // Tells the decoder the unit of the packets' timestamps, which stay in the source stream's time
  // base.
  decoder->pkt_timebase = stream->time_base;
  // Zero lets FFmpeg choose the number of threads.
  decoder->thread_count = 0;
  AVDictionary* options = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? boundedDecoderOptions() : nullptr;
  const int opened = avcodec_open2(decoder.get(), codec, &options);
  // Opening leaves the options it did not use in the dictionary. It is freed before check() can
  // throw, so a failed opening does not leak it.
  av_dict_free(&options);
  check(opened, "decoder");
  return decoder;
}

void buildGraph(Encoding& e, const std::string& sourceArgs, bool video, const std::string& description) {
  e.graph.reset(avfilter_graph_alloc());
  if (!e.graph) fail("out of memory");
  const AVFilter* source = avfilter_get_by_name(video ? "buffer" : "abuffer");
  const AVFilter* sink = avfilter_get_by_name(video ? "buffersink" : "abuffersink");
  if (source == nullptr || sink == nullptr) fail("no filters in this FFmpeg");
  check(avfilter_graph_create_filter(&e.source, source, "in", sourceArgs.c_str(), nullptr, e.graph.get()),
        "filter input");
  check(avfilter_graph_create_filter(&e.sink, sink, "out", nullptr, nullptr, e.graph.get()), "filter output");
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (outputs == nullptr || inputs == nullptr) {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    fail("out of memory");
  }
  // The names are seen from the described chain: the source filter's output feeds the chain's open
  // input, labelled "in", and the chain's open output, "out", feeds the sink. That is why the list
  // called outputs holds "in".
  outputs->name = av_strdup("in");
  outputs->filter_ctx = e.source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = e.sink;
  const int parsed = avfilter_graph_parse_ptr(e.graph.get(), description.c_str(), &inputs, &outputs, nullptr);
  // Parsing may leave unlinked entries in either list, so both are freed before its result is
  // checked.
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  check(parsed, "filters");
  check(avfilter_graph_config(e.graph.get(), nullptr), "filters");
}

// The order matters: the decoder describes the frames going into the graph, and the configured
// graph tells the encoder what comes out. A 1920x1080 source turned by 90 degrees leaves the graph
// as 1080x1920, so taking the encoder's size from the decoder would be wrong.
void setupVideoEncoding(Encoding& e, const AVStream* in, AVFormatContext* out, const std::string& filter, double fps) {
  e.decoder = openDecoder(in);
  const AVCodecContext* d = e.decoder.get();
  // A numerator of zero means the source does not state its pixel shape; square pixels are
  // assumed.
  const AVRational aspect = d->sample_aspect_ratio.num > 0 ? d->sample_aspect_ratio : AVRational{1, 1};
  std::string args =
      fmt::format("video_size={}x{}:pix_fmt={}:time_base={}/{}:pixel_aspect={}/{}", d->width, d->height,
                  static_cast<int>(d->pix_fmt), in->time_base.num, in->time_base.den, aspect.num, aspect.den);
  if (in->avg_frame_rate.num > 0 && in->avg_frame_rate.den > 0)
    args += fmt::format(":frame_rate={}/{}", in->avg_frame_rate.num, in->avg_frame_rate.den);
  buildGraph(e, args, true, filter);

  VideoEncoderSetup setup;
  setup.kind = VideoEncoderKind::hevc;
  setup.width = av_buffersink_get_w(e.sink);
  setup.height = av_buffersink_get_h(e.sink);
  setup.fps = static_cast<int>(wholeFrameRate(fps));
  // encode() hands over the sink's timestamps unscaled, so the encoder has to count in the sink's
  // time base. Another one would change the speed of the movie.
  setup.timeBase = av_buffersink_get_time_base(e.sink);
  try {
    e.encoder = makeVideoEncoder(setup);
  } catch (const Error& error) {
    fail(error.what());
  }
  AVCodecContext* c = e.encoder.get();
  const AVRational rate = av_buffersink_get_frame_rate(e.sink);
  if (rate.num > 0 && rate.den > 0) c->framerate = rate;
  // QuickTime keeps the codec's parameter sets in the file header instead of in the stream. The
  // flag works only when set before the encoder is opened, as do the options below.
  if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", kHevcPreset, 0);
  av_opt_set(c->priv_data, "crf", std::to_string(kHevcQuality).c_str(), 0);
  av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
  check(avcodec_open2(c, c->codec, nullptr), "HEVC encoder");

  e.output = avformat_new_stream(out, nullptr);
  if (e.output == nullptr) fail("out of memory");
  e.output->time_base = c->time_base;
  e.output->avg_frame_rate = c->framerate;
  // Done after opening, because the encoder's header data exists only from then on.
  check(avcodec_parameters_from_context(e.output->codecpar, c), "HEVC encoder");
  // Has to follow the copy of the parameters above, which overwrites the tag.
  e.output->codecpar->codec_tag = sampleEntryTag(setup);
}

void setupAacEncoding(Encoding& e, const AVStream* in, AVFormatContext* out) {
  e.decoder = openDecoder(in);
  const AVCodecContext* d = e.decoder.get();
  AVChannelLayout layout{};
  // The graph needs a definite layout. When the source gives only a number of channels, or a
  // layout that is not valid, FFmpeg's default for that number is used; two channels become
  // stereo. A count of zero is raised to one.
  if (d->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&d->ch_layout) == 0)
    av_channel_layout_default(&layout, std::max(d->ch_layout.nb_channels, 1));
  else
    av_channel_layout_copy(&layout, &d->ch_layout);
  std::array<char, 128> described{};
  av_channel_layout_describe(&layout, described.data(), described.size());
  av_channel_layout_uninit(&layout);
  // The sound comes out as mono or stereo: 0 or 1 channel gives mono, and 6 are mixed down to 2 by
  // the filter chain.
  const int channels = d->ch_layout.nb_channels <= 1 ? 1 : 2;
  const std::string args =
      fmt::format("time_base={}/{}:sample_rate={}:sample_fmt={}:channel_layout={}", 1, d->sample_rate, d->sample_rate,
                  av_get_sample_fmt_name(d->sample_fmt), described.data());
  buildGraph(e, args, false,
             fmt::format("aresample={},aformat=sample_fmts=fltp:sample_rates={}:channel_layouts={}", kAacRate, kAacRate,
                         channels == 1 ? "mono" : "stereo"));

  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (aac == nullptr) fail("no AAC encoder in this FFmpeg");
  e.encoder.reset(avcodec_alloc_context3(aac));
  if (!e.encoder) fail("out of memory");
  AVCodecContext* c = e.encoder.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = kAacRate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = channels == 1 ? kAacMonoBitRate : kAacStereoBitRate;
  c->time_base = {1, kAacRate};
  if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(c, aac, nullptr), "AAC encoder");
  // The AAC encoder takes a fixed number of samples per frame, known only once it is open. The
  // sink regroups the samples to that size; only the last frame may be shorter.
  av_buffersink_set_frame_size(e.sink, static_cast<unsigned>(c->frame_size));

  e.output = avformat_new_stream(out, nullptr);
  if (e.output == nullptr) fail("out of memory");
  e.output->time_base = c->time_base;
  check(avcodec_parameters_from_context(e.output->codecpar, c), "AAC encoder");
}

// What a written movie holds: each source stream copied, re-encoded, or left out.
struct MoviePlan {
  int video = -1;
  bool encodeVideo = false;
  std::string videoFilter;
  double fps = 1;
  std::vector<int> audio;   // copied when QuickTime takes the codec, else AAC
  bool audioAsAac = false;  // every audio stream as AAC
};

// Good for one run(): the constructor adds the streams and writes the header, and run() moves the
// packets and writes the trailer. The input is borrowed, must outlive the object and has to stand
// at its start. An exception from either leaves an unfinished file, so the caller must write to a
// name it can throw away.
class MovieCopy {
 public:
  MovieCopy(AVFormatContext* input, const MoviePlan& plan, const fs::path& file) : input_(input) {
    AVFormatContext* out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, "mov", file.c_str()), "QuickTime writer");
    // Ownership passes on at once, so a throw further down still frees the context; out stays as a
    // plain view of it.
    output_.reset(out);
    // Streams the plan doesn't name keep the empty route, and run() drops their packets.
    map_.assign(input->nb_streams, Route{});
    if (plan.video >= 0) {
      const AVStream* in = input->streams[plan.video];
      if (plan.encodeVideo) {
        addEncoding(plan.video);
        setupVideoEncoding(encodings_.back(), in, out, plan.videoFilter, plan.fps);
      } else {
        addCopy(plan.video, true);
      }
    }
    for (const int a : plan.audio) {
      if (!plan.audioAsAac && movTakes(input->streams[a]->codecpar->codec_id)) {
        addCopy(a, false);
      } else {
        addEncoding(a);
        setupAacEncoding(encodings_.back(), input->streams[a], out);
      }
    }
    check(avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE), "opening the movie");
    // Comes after the last stream is added, since the header lists them. Writing it may also
    // change the streams' time bases, which is why writeCopied() and encode() rescale to the
    // output's value at the time of each packet.
    check(avformat_write_header(out, nullptr), "writing the movie");
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    filtered_.reset(av_frame_alloc());
    if (!packet_ || !frame_ || !filtered_) fail("out of memory");
  }

  void run() {
    while (true) {
      const int read = av_read_frame(input_, packet_.get());
      // Only a true end of file finishes the loop quietly; another read error throws, so a broken
      // source does not pass as a shorter movie.
      if (read == AVERROR_EOF) break;
      check(read, "reading the video");
      const Route route = map_[static_cast<std::size_t>(packet_->stream_index)];
      if (route.copied != nullptr) {
        writeCopied(route.copied);
      } else if (route.encoding >= 0) {
        decode(encodings_[static_cast<std::size_t>(route.encoding)], packet_.get());
      }
      av_packet_unref(packet_.get());
    }
    // Decoder, graph and encoder may each hold back frames. They are emptied in that order, each
    // told of the end by a null, so that what one releases still passes through the next. Skipping
    // a step would lose the end of the stream.
    for (auto& e : encodings_) {
      decode(e, nullptr);
      check(av_buffersrc_add_frame_flags(e.source, nullptr, 0), "filters");
      drainFilter(e);
      encode(e, nullptr);
    }
    // Flushes the packets still waiting to be interleaved and writes the index, without which the
    // movie can't be played.
    check(av_write_trailer(output_.get()), "finishing the movie");
    // Closed here and not left to the destructor, which ignores the result: a disk that fills up
    // at the last write is reported this way.
    check(avio_closep(&output_->pb), "closing the movie");
  }

 private:
  struct Route {
    AVStream* copied = nullptr;
    // An index into encodings_ and not a pointer, because adding another encoding may move the
    // elements.
    int encoding = -1;
  };

  void addCopy(int index, bool video) {
    const AVStream* in = input_->streams[index];
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (out == nullptr) fail("out of memory");
    check(avcodec_parameters_copy(out->codecpar, in->codecpar), "copying a track");
    // The source's tag may belong to another container, so it is cleared for the writer to choose
    // one. HEVC is the exception below: QuickTime plays it under "hvc1".
    out->codecpar->codec_tag = 0;
    if (video && in->codecpar->codec_id == AV_CODEC_ID_HEVC) out->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    out->time_base = in->time_base;
    out->avg_frame_rate = in->avg_frame_rate;
    out->disposition = in->disposition;
    for (int i = 0; i < in->nb_side_data; ++i) {
      const AVPacketSideData& side = in->side_data[i];
      // The new stream allocates and owns this memory, so nothing points back into the source
      // after the copy.
      std::uint8_t* data = av_stream_new_side_data(out, side.type, side.size);
      if (data == nullptr) fail("out of memory");
      std::memcpy(data, side.data, side.size);
    }
    map_[static_cast<std::size_t>(index)].copied = out;
    copiedFrom_.emplace_back(out, input_->streams[index]);
  }

  void addEncoding(int index) {
    encodings_.emplace_back();
    encodings_.back().input = index;
    map_[static_cast<std::size_t>(index)].encoding = static_cast<int>(encodings_.size() - 1);
  }

  void writeCopied(AVStream* out) {
    const AVStream* in = input_->streams[packet_->stream_index];
    // A timestamp of 300 in units of 1/600 s becomes 24000 in units of 1/48000 s, both half a
    // second. The source stream must be looked up before stream_index is changed to the output's
    // numbering.
    av_packet_rescale_ts(packet_.get(), in->time_base, out->time_base);
    packet_->stream_index = out->index;
    // The byte position referred to the source file and means nothing in the new one; -1 says it
    // is unknown.
    packet_->pos = -1;
    // The writer takes over the packet's data and leaves the packet blank, so the unref in run()
    // afterwards does no harm.
    check(av_interleaved_write_frame(output_.get(), packet_.get()), "writing the movie");
  }

  // A null packet tells the decoder that no more will come and makes it give up the frames it
  // holds. Each call takes out all frames that are ready, so the decoder has room for the next
  // packet.
  void decode(Encoding& e, const AVPacket* packet) {
    const int sent = avcodec_send_packet(e.decoder.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF) check(sent, "decoding the video");
    while (true) {
      const int got = avcodec_receive_frame(e.decoder.get(), frame_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got, "decoding the video");
      // Some files leave presentation times out; FFmpeg's best estimate fills them in before the
      // graph sees the frame.
      frame_->pts = frame_->best_effort_timestamp;
      // The graph takes a reference of its own, so frame_ keeps its one and must be unreferenced
      // before it is used again.
      check(av_buffersrc_add_frame_flags(e.source, frame_.get(), AV_BUFFERSRC_FLAG_KEEP_REF), "filters");
      av_frame_unref(frame_.get());
      drainFilter(e);
    }
  }

  void drainFilter(Encoding& e) {
    while (true) {
      const int got = av_buffersink_get_frame(e.sink, filtered_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got, "filters");
      // Decoded frames carry the picture type they had in the source, and the encoder would take
      // it as an order. Clearing it leaves the choice of key frames to the encoder.
      filtered_->pict_type = AV_PICTURE_TYPE_NONE;
      if (e.encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Whatever the source was labelled, the frames now carry the matrix and limited range that
        // conformFilter() ends with. Old labels left in place would make players show wrong
        // colours.
        filtered_->color_primaries = AVCOL_PRI_BT709;
        filtered_->color_trc = AVCOL_TRC_BT709;
        filtered_->colorspace = AVCOL_SPC_BT709;
        filtered_->color_range = AVCOL_RANGE_MPEG;
      }
      encode(e, filtered_.get());
      av_frame_unref(filtered_.get());
    }
  }

  void encode(Encoding& e, const AVFrame* frame) {
    const int sent = avcodec_send_frame(e.encoder.get(), frame);
    if (sent < 0 && sent != AVERROR_EOF) check(sent, "encoding");
    // A packet of its own, since packet_ may still hold the source packet that run() is working
    // on.
    ffmpeg::PacketPtr out(av_packet_alloc());
    if (!out) fail("out of memory");
    while (true) {
      const int got = avcodec_receive_packet(e.encoder.get(), out.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got, "encoding");
      av_packet_rescale_ts(out.get(), e.encoder->time_base, e.output->time_base);
      out->stream_index = e.output->index;
      check(av_interleaved_write_frame(output_.get(), out.get()), "writing the movie");
    }
  }

  AVFormatContext* input_;
  OutputPtr output_;
  std::vector<Route> map_;
  std::vector<Encoding> encodings_;
  std::vector<std::pair<AVStream*, const AVStream*>> copiedFrom_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::FramePtr frame_;
  ffmpeg::FramePtr filtered_;
};

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Finds the same file behind links too, but needs the files to exist. For a destination not yet
  // written the resolved paths are compared instead, so "/v/x/../a.mov" still matches "/v/a.mov".
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

// Writes a movie under a temporary name beside the destination, then renames it.
void writeMovie(const fs::path& source, const fs::path& destination, const MoviePlan& plan, AVFormatContext* input) {
  if (sameFile(source, destination)) fail("the destination is the source file itself");
  std::optional<PartialFile> partial;
  try {
    partial.emplace(destination);
  } catch (const std::system_error& e) {
    fail(fmt::format("can't write in {} ({})", printable(destination.parent_path().string()), e.code().message()));
  }
  {
    // The block ends the copy, and with it FFmpeg's hold on the temporary file, before the rename
    // below.
    MovieCopy copy(input, plan, partial->path());
    copy.run();
  }
  try {
    partial->moveTo(destination, true);
  } catch (const std::system_error& e) {
    fail(fmt::format("can't name the file {} ({})", printable(destination.filename().string()), e.code().message()));
  }
}

Manifest::Date creationDate(const fs::path& file) {
  struct statx sx {};
  // Not every file system records when a file was made; the mask tells whether the field was
  // filled in. Without a time after 1970 the present moment is used, in whole seconds.
  if (::statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec > 0)
    return Manifest::Date(std::chrono::seconds(sx.stx_btime.tv_sec));
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string withoutControlCharacters(std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  QString kept;
  // Goes by code points and not bytes: the UTF-8 form of "À" contains the byte 0x80, which a
  // bytewise test would take for a control character and so break the letter.
  for (const char32_t c : text.toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    kept += QString::fromUcs4(&c, 1);
  }
  return kept.toStdString();
}

// Spaces, tabs and the other space separators (a no-break space too): a name of
// them alone would make a folder that looks nameless.
std::string_view trimmedHorizontal(std::string_view text) { return trimHorizontalWhitespace(text); }

}  // namespace

ImportError ImportError::noVideo(std::string_view fileName) {
  return ImportError(std::string(fileName) + " has no video track Brevanto can read.");
}

ImportError ImportError::cutShort(std::string_view fileName, double presentSeconds, double wholeSeconds) {
  return ImportError(fmt::format(
      "{} is cut short: only {:.1f} s of its {:.1f} s of video are in the file. Copy it again from where it was "
      "recorded.",
      fileName, presentSeconds, wholeSeconds));
}

ImportError ImportError::exportFailed(std::string_view message) {
  return ImportError("Couldn't import the video: " + std::string(message));
}

// Joins the steps with commas into one FFmpeg filter chain, the turn first. For 90 degrees without
// HDR it gives "transpose=clock,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p". Angles
// not within one degree of 90, 180 or 270 add no turn.
std::string conformFilter(double rotationDegrees, bool hdr) {
  std::vector<std::string> steps;
  const auto near = [&](double d) { return std::abs(rotationDegrees - d) < 1; };
  if (near(90)) {
    steps.emplace_back("transpose=clock");
  } else if (near(180)) {
    steps.emplace_back("hflip,vflip");
  } else if (near(270)) {
    steps.emplace_back("transpose=cclock");
  }
  if (hdr) {
    // Light made linear at 100 nits, mapped to BT.709 primaries in floating point,
    // tone mapped to standard range, then the BT.709 transfer and matrix.
    steps.emplace_back(
        "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv,format=yuv420p");
  } else {
    steps.emplace_back("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");
  }
  std::string out;
  for (const auto& step : steps) out += (out.empty() ? "" : ",") + step;
  return out;
}

// Rounds to a whole rate from 1 to 1000: 29.97 gives 30, 0.4 gives 1 and 5000 gives 1000. The
// upper bound also keeps the cast to int in setupVideoEncoding() in range.
std::int64_t wholeFrameRate(double fps) {
  if (!std::isfinite(fps)) return 1;
  return static_cast<std::int64_t>(std::clamp(std::round(fps), 1.0, 1000.0));
}

Facts facts(const fs::path& file) {
  const InputPtr input = openSource(file);
  const int video = firstVideoStream(input.get());
  if (video < 0) throw ImportError::noVideo(file.filename().string());
  const AVStream* stream = input->streams[video];
  const AVCodecParameters* p = stream->codecpar;

  Facts f;
  f.size = {static_cast<double>(p->width), static_cast<double>(p->height)};
  std::array<double, 4> linear{1, 0, 0, 1};
  if (const std::int32_t* m = displayMatrix(stream)) {
    // 16.16 fixed point: x' = a x + c y, y' = b x + d y.
    linear = {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
    // 0x10000 is 1.0 in this format, so the test is for anything but the identity. A mirrored or
    // shifted picture therefore counts as rotated as well, not just a turned one.
    f.rotated = m[0] != 0x10000 || m[1] != 0 || m[3] != 0 || m[4] != 0x10000 || m[6] != 0 || m[7] != 0;
  }
  // For 1920x1080 with a quarter turn, linear is {0, 1, -1, 0}: the width is |-1 * 1080| = 1080
  // and the height |1 * 1920| = 1920. The absolute value is needed because turns bring negative
  // factors.
  f.displaySize = {std::abs(linear[0] * f.size.width + linear[2] * f.size.height),
                   std::abs(linear[1] * f.size.width + linear[3] * f.size.height)};
  f.hlg = p->color_trc == AVCOL_TRC_ARIB_STD_B67;
  // Only the transfer curve decides, HLG or PQ. A source with wide primaries but another curve
  // takes the standard-range path.
  f.hdr = f.hlg || p->color_trc == AVCOL_TRC_SMPTE2084;
  const AVRational rate = stream->avg_frame_rate;
  f.fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 1;
  f.hasAudio = firstAudioStream(input.get()) >= 0;
  // A length FFmpeg worked out from the bit rate is only a guess, so it is not accepted as stated
  // and the packets are read instead.
  const bool stated = input->duration != AV_NOPTS_VALUE && input->duration > 0 &&
                      input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  f.seconds = stated ? seconds(input->duration, AV_TIME_BASE_Q) : lengthFromPackets(input.get());
  if (!std::isfinite(f.seconds) || f.seconds < 0) f.seconds = 0;
  // Taken as whole, a cut copy would be imported at its stated length with the rest missing.
  if (const auto cut = videoCutAt(input.get(), input->streams[video]); cut && *cut < f.seconds)
    throw ImportError::cutShort(file.filename().string(), *cut, f.seconds);
  return f;
}

// The facts must come from this same source, because they decide between copying and re-encoding
// and choose the filter chain.
void writeVideo(const fs::path& source, const Facts& facts, const fs::path& destination) {
  InputPtr input;
  try {
    input = openSource(source);
  } catch (const MediaError& e) {
    fail(e.what());
  }
  MoviePlan plan;
  plan.video = firstVideoStream(input.get());
  if (plan.video < 0) throw ImportError::noVideo(source.filename().string());
  const AVStream* stream = input->streams[plan.video];
  // Copying passes the packets on unchanged and is quick, but can neither turn the picture nor
  // tone map it, so those cases are re-encoded, as is a codec QuickTime does not take.
  plan.encodeVideo = facts.rotated || facts.hdr || !movTakes(stream->codecpar->codec_id);
  plan.videoFilter = conformFilter(facts.rotated ? clockwiseTurn(stream) : 0, facts.hdr);
  plan.fps = facts.fps;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) plan.audio.push_back(static_cast<int>(i));
  writeMovie(source, destination, plan, input.get());
}

// The plan's video stays at -1, which makes a movie with sound alone. Only the first audio stream
// is used, and it is encoded again even when it is AAC already.
void writeSoundAsAac(const fs::path& source, const fs::path& destination) {
  InputPtr input;
  try {
    input = openSource(source);
  } catch (const MediaError& e) {
    fail(e.what());
  }
  MoviePlan plan;
  const int audio = firstAudioStream(input.get());
  if (audio < 0) fail("the video has no sound");
  plan.audio = {audio};
  plan.audioAsAac = true;
  writeMovie(source, destination, plan, input.get());
}

bool showsFace(const fs::path& file, double seconds, FaceDetector& detector) {
  std::unique_ptr<FrameGrabber> grabber;
  try {
    FrameGrabber::Options options;
    options.largestSide = 640;
    grabber = std::make_unique<FrameGrabber>(file, options);
  } catch (const Error&) {
    return false;
  }
  // Looks at five places spread over the clip and stops at the first face: for 60 s these are 6,
  // 18, 30, 42 and 54 s. A length that is not finite puts all five at 0.
  for (const double fraction : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    const double at = std::isfinite(seconds) ? std::max(0.0, fraction * seconds) : 0.0;
    const auto frame = grabber->frame(at);
    // A place that gives no frame is passed over, so one bad spot does not settle the answer.
    if (!frame || frame->pixels == nullptr) continue;
    // QImage only wraps the pixels here and does not copy them, so frame has to stay alive until
    // the detector is done.
    const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                       QImage::Format_RGBA8888);
    const auto faces = detector.detect(image);
    if (!faces) continue;
    for (const auto& face : *faces)
      if (face.box.height() > 0.05) return true;
  }
  return false;
}

std::string bundleBaseName(const fs::path& source, const std::optional<std::string>& name) {
  // The added ".mov" protects a given name from the extension cut below: "Take 2.1" becomes "Take
  // 2.1.mov" and comes back as "Take 2.1" instead of losing its ".1".
  const fs::path nameSource = name ? fs::path("/" + *name + ".mov") : source;
  std::string base = nameSource.filename().string();
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  std::ranges::replace(base, '/', '-');
  std::ranges::replace(base, ':', '-');
  base = withoutControlCharacters(base);
  // From here on kept is a view into base, so base must not be changed any more. Leading dots go
  // next, because a dot in front hides the folder and ProjectSummary::bundles() leaves hidden ones
  // out.
  std::string_view kept = trimmedHorizontal(base);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  // Trimmed once more, as the cut to kLongestBase may fall just after a space. A given name of
  // "..." has nothing left by now and becomes "Imported video".
  kept = trimmedHorizontal(firstCharacters(trimmedHorizontal(kept), kLongestBase));
  return kept.empty() ? std::string("Imported video") : std::string(kept);
}

ProjectBundle createBundle(const fs::path& folder, const std::string& base) {
  for (int n = 1; n < 100'000; ++n) {
    const std::string name =
        base + (n == 1 ? "" : " " + std::to_string(n)) + "." + std::string(ProjectBundle::extension);
    const fs::path url = folder / name;
    // Making the folder is also the test whether the name is free, so two imports at the same
    // moment can't both get it. With "Clip" taken, "Clip 2" and then "Clip 3" are tried; an error
    // other than an existing name ends the search at once.
    if (::mkdir(url.c_str(), 0755) == 0) return ProjectBundle{url};
    if (errno != EEXIST)
      throw FileError(
          fmt::format("Couldn't make the project folder {} ({}).", printable(url.string()), std::strerror(errno)),
          errno);
  }
  throw FileError(fmt::format("Couldn't find a free name for {} in {}.", printable(base), printable(folder.string())),
                  EEXIST);
}

ProjectBundle makeProject(const fs::path& source, const fs::path& folder, const Options& options) {
  // Comes before any folder is made, so a source without video or one cut short leaves nothing
  // behind.
  const Facts f = facts(source);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    throw FileError(fmt::format("Couldn't make the folder {} ({}).", printable(folder.string()), ec.message()),
                    ec.value());
  const ProjectBundle bundle = createBundle(folder, bundleBaseName(source, options.name));
  try {
    const bool reencoded = f.hdr || f.rotated;
    const fs::path screen = bundle.fileURL(ProjectBundle::Track::screen);
    writeVideo(source, f, screen);

    bool person = options.asCamera;
    if (!person) {
      // A detector passed in by the caller goes before the shared one. Without either, the video
      // counts as having no person.
      std::shared_ptr<FaceDetector> detector = options.faces ? options.faces : HaarFaceDetector::shared();
      person = detector && showsFace(source, f.seconds, *detector);
    }
    if (person) {
      // The camera is the same picture: one file under both names, so the clip is
      // stored once; copied only where the file system cannot link.
      const fs::path camera = bundle.fileURL(ProjectBundle::Track::camera);
      std::error_code linked;
      fs::create_hard_link(screen, camera, linked);
      if (linked) copyFileAtomically(screen, camera);
    }
    // With asCamera set no separate microphone file is made, though the screen movie still carries
    // the source's sound.
    const bool sound = f.hasAudio && !options.asCamera;
    if (sound) writeSoundAsAac(source, bundle.fileURL(ProjectBundle::Track::microphone));

    Manifest m;
    m.version = 1;
    m.createdAt = creationDate(source);
    m.appVersion = std::string(programVersion());
    if (m.appVersion.empty()) m.appVersion = "0";
    m.preset = RecordingPreset::high;
    m.framesPerSecond = wholeFrameRate(f.fps);
    m.screenSize = Manifest::Size::truncating(f.displaySize.width, f.displaySize.height);
    m.displayName = "Imported";
    // No backdrop, padding, rounding or shadow, and the source's own aspect, so the imported
    // picture fills the canvas as it is.
    CanvasStyle canvas;
    canvas.backdrop.value = CanvasStyle::Backdrop::None{};
    canvas.padding = 0;
    canvas.cornerRadius = 0;
    canvas.shadow = false;
    canvas.aspect = CanvasStyle::Aspect::source;
    canvas.screenFit = CanvasStyle::ScreenFit::fill;
    m.tracks = {ProjectBundle::Track::screen};
    if (person) {
      m.cameraSize = m.screenSize;
      m.cameraName = source.filename().string();
      BubbleLook look;
      look.shape = BubbleShape::squircle;
      look.size = BubbleSize::medium;
      look.corner = BubbleCorner::bottomRight;
      look.mirrored = false;
      look.background.value = CameraBackground::None{};
      m.bubble = look;
      canvas.defaultLayout = SegmentLayout::camera;
      m.tracks.push_back(ProjectBundle::Track::camera);
    }
    m.canvas = canvas;
    if (sound) m.tracks.push_back(ProjectBundle::Track::microphone);
    m.duration = f.seconds;
    m.pauseCount = 0;
    m.droppedFrames = 0;
    // Written after all the media files. ProjectSummary::read() refuses a bundle whose manifest
    // does not load, so a half-made import is not listed as a project.
    m.write(bundle.url);

    qCInfo(Log::app(), "Imported %s: %s, %s", printable(source.filename().string()).c_str(),
           person ? "person" : "screen", reencoded ? "re-encoded" : "remuxed");
    return bundle;
  } catch (...) {
    // The error goes into ec because a throwing removal would replace the exception that tells why
    // the import failed.
    fs::remove_all(bundle.url, ec);
    throw;
  }
}

// False means the video is already upright and not HDR, and nothing was written to the
// destination; the caller can go on with the source. True means the destination holds the
// converted movie.
bool conformToRec709(const fs::path& source, const fs::path& destination) {
  const Facts f = facts(source);
  if (!f.rotated && !f.hdr) return false;
  writeVideo(source, f, destination);
  qCInfo(Log::app(), "Conformed %s to Rec. 709 (%s)", printable(source.filename().string()).c_str(),
         f.hdr ? "HDR" : "rotated");
  return true;
}

}  // namespace brevanto::VideoImporter
