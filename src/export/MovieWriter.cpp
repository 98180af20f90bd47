/*
 * Encodes pictures and stereo sound through FFmpeg and muxes the packets into one MP4 or QuickTime
 * file. The constructor opens the encoders and adds their streams before it writes the container's
 * header, since the header describes the streams. A picture goes from appendVideo to
 * encodePicture, by way of fitInto when its layout or size is not the encoder's; sound waits in
 * left_ and right_ until encodeAudio can fill an encoder frame. Both paths end in encode, which
 * moves packets from a codec to the muxer through the shared packet_. finish drains the encoders,
 * writes the index and syncs the file.
 */
#include "export/MovieWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "export/ExportError.h"
#include "platform/video/MediaAsset.h"

namespace brevanto {

namespace {

[[noreturn]] void failWriting(const std::string& detail) { throw ExportError::cannotWrite(detail); }

// FFmpeg reports failure as a negative number, so zero and positive results pass. `doing` names
// the step and stands in front of FFmpeg's own words.
void check(int result, const char* doing) {
  if (result < 0) failWriting(std::string(doing) + ": " + ffmpegErrorText(result));
}

VideoEncoderKind encoderKind(ExportCodec codec) {
  switch (codec) {
    case ExportCodec::h264:
      return VideoEncoderKind::h264;
    case ExportCodec::hevc:
      return VideoEncoderKind::hevc;
    case ExportCodec::proRes422:
      return VideoEncoderKind::proRes;
  }
  // A value that no case names falls back to H.264.
  return VideoEncoderKind::h264;
}

// Wraps pixels someone else owns as a read-only frame buffer, so that swscale's
// threaded entry can take them without a copy.
AVBufferRef* borrowed(const std::uint8_t* data, std::size_t size) {
  // The free callback does nothing because the owner keeps the pixels, which must outlive the last
  // reference to this buffer. The read-only flag keeps FFmpeg from writing through the cast-away
  // const. The result is null when memory runs out.
  return av_buffer_create(
      const_cast<std::uint8_t*>(data), size, [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
}

// A quarter of the hardware threads, held between 1 and 8: 16 give 4 and 64 give 8. Two threads
// divide to 0 and are raised to 1, as is the 0 that hardware_concurrency returns when it cannot
// tell.
int scalerThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 8u)); }

}  // namespace

MovieWriter::MovieWriter(const std::filesystem::path& file, const Settings& settings)
    : file_(file), settings_(settings), packet_(av_packet_alloc()) {
  // Naming the muxer makes the container follow the settings, not the file's extension.
  const char* muxer = settings.container == ExportContainer::quickTime ? "mov" : "mp4";
  // "file:" keeps a colon in a folder's name from being read as a protocol; the
  // muxer reads its own file again to move the index to the front.
  const std::string url = "file:" + file.string();
  if (avformat_alloc_output_context2(&format_, nullptr, muxer, url.c_str()) < 0 || format_ == nullptr)
    failWriting("the movie muxer is missing");
  if (!packet_) failWriting("out of memory");
  openVideo();
  if (settings.audio) openAudio();

  // Opening truncates an existing file. It comes after the encoders have opened, so settings that
  // an encoder refuses leave that file as it was.
  check(avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE), "open");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  // The muxer may replace the streams' time bases here, which is why encode rescales packets when
  // it writes them and not before. The dictionary is freed ahead of check because check can throw.
  const int written = avformat_write_header(format_, &options);
  av_dict_free(&options);
  check(written, "start");
}

MovieWriter::~MovieWriter() { close(); }

// Can run twice: format_ is null after the first time, and pb is already null when finish has
// closed the file. Freeing the context frees its streams too, so videoStream_ and audioStream_
// must not be used afterwards. A failed close goes unreported here; finish therefore closes the
// file itself and checks the result.
void MovieWriter::close() {
  if (format_ == nullptr) return;
  if (format_->pb != nullptr) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
}

void MovieWriter::openVideo() {
  VideoEncoderSetup setup;
  setup.kind = encoderKind(settings_.codec);
  setup.width = settings_.width;
  setup.height = settings_.height;
  setup.fps = settings_.fps;
  // One tick is one frame, so a time stamp of 45 at 30 fps means 1.5 s. The lower bound keeps the
  // denominator from being zero.
  setup.timeBase = {1, std::max(settings_.fps, 1)};
  setup.proRes = ProResProfile::standard;
  // Callers are promised ExportError, so the encoder helpers' MediaError is translated here and
  // again below.
  try {
    video_ = makeVideoEncoder(setup);
  } catch (const MediaError& e) {
    failWriting(e.what());
  }
  AVCodecContext* c = video_.get();
  AVDictionary* options = nullptr;
  if (settings_.videoBitRate) {
    c->bit_rate = *settings_.videoBitRate;
    c->gop_size = 2 * settings_.fps;
    if (settings_.codec == ExportCodec::h264) {
      av_dict_set(&options, "preset", kH264Preset, 0);
      av_dict_set(&options, "profile", "high", 0);  // the level follows from size and rate
    } else if (settings_.codec == ExportCodec::hevc) {
      av_dict_set(&options, "preset", kHevcPreset, 0);
      av_dict_set(&options, "x265-params", "log-level=error", 0);
    }
  } else if (settings_.codec == ExportCodec::proRes422) {
    av_dict_set(&options, "profile", "standard", 0);
  } else {
    // H.264 or HEVC without a plan's rate is not a preset we make; keep the encoder's own rate control.
    av_dict_set(&options, "preset", settings_.codec == ExportCodec::h264 ? kH264Preset : kHevcPreset, 0);
  }
  // These containers keep the codec's parameter sets in the header instead of in the stream. The
  // encoder has to know that before it opens.
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, c->codec, &options);
  av_dict_free(&options);
  check(opened, "video encoder");

  videoStream_ = avformat_new_stream(format_, nullptr);
  if (videoStream_ == nullptr) failWriting("out of memory");
  videoStream_->time_base = c->time_base;
  videoStream_->avg_frame_rate = c->framerate;
  check(avcodec_parameters_from_context(videoStream_->codecpar, c), "video encoder");
  // Has to follow the parameter copy, which would overwrite it with the encoder's own tag.
  videoStream_->codecpar->codec_tag = sampleEntryTag(setup);

  // One frame serves each converted picture in turn; fitInto draws into it.
  picture_.reset(av_frame_alloc());
  if (!picture_) failWriting("out of memory");
  try {
    prepareVideoFrame(picture_.get(), c);
  } catch (const MediaError& e) {
    failWriting(e.what());
  }
}

void MovieWriter::openAudio() {
  const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
  if (encoder == nullptr) failWriting("no AAC encoder in this FFmpeg");
  audio_.reset(avcodec_alloc_context3(encoder));
  if (!audio_) failWriting("out of memory");
  AVCodecContext* c = audio_.get();
  c->sample_rate = kAudioRate;
  c->time_base = {1, kAudioRate};
  av_channel_layout_default(&c->ch_layout, kAudioChannels);
  // Planar float keeps each channel in its own plane, which is why waiting sound is split into
  // left_ and right_.
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = kAudioBitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(c, encoder, nullptr), "audio encoder");
  audioStream_ = avformat_new_stream(format_, nullptr);
  if (audioStream_ == nullptr) failWriting("out of memory");
  audioStream_->time_base = c->time_base;
  check(avcodec_parameters_from_context(audioStream_->codecpar, c), "audio encoder");

  sound_.reset(av_frame_alloc());
  if (!sound_) failWriting("out of memory");
  sound_->format = c->sample_fmt;
  // The encoder's frame length is known only once it is open. 1024 samples, the usual AAC-LC
  // frame, stand in when it reports none.
  sound_->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
  sound_->sample_rate = c->sample_rate;
  check(av_channel_layout_copy(&sound_->ch_layout, &c->ch_layout), "audio encoder");
  // The buffer's size comes from the format, sample count and channel layout, so those must be set
  // first.
  check(av_frame_get_buffer(sound_.get(), 0), "audio encoder");
}

void MovieWriter::fitInto(int format, const std::uint8_t* const planes[3], const std::ptrdiff_t bytesPerRow[3],
                          int width, int height) {
  AVCodecContext* c = video_.get();
  AVFrame* out = picture_.get();
  // The encoder may still hold the previous picture's pixels. This gives the frame a buffer of its
  // own before anything is overwritten.
  check(av_frame_make_writable(out), "frame");
  // Where the picture goes: all of the frame when the shapes agree to a pixel or
  // two, else the largest rectangle of its shape in the middle, on black.
  const double scale = std::min(double(c->width) / width, double(c->height) / height);
  // For 1920 x 1080 in a 1080 x 1920 frame the scale is 0.5625, which gives 1080 x 608 after
  // rounding 607.5, and below that y = 656. By contrast, 1918 x 1080 in 1920 x 1080 is within two
  // pixels and is stretched to the full frame without bars.
  int w = static_cast<int>(std::lround(width * scale)), h = static_cast<int>(std::lround(height * scale));
  int x = 0, y = 0;
  if (std::abs(w - c->width) <= 2 && std::abs(h - c->height) <= 2) {
    w = c->width;
    h = c->height;
  } else {
    // Subsampled chroma has one sample for two pixels, so size and offset are rounded down to even
    // numbers; an odd offset would shift colour against brightness. The lower bound of 2 leaves a
    // very thin picture something to scale into.
    w = std::max(2, w & ~1);
    h = std::max(2, h & ~1);
    x = ((c->width - w) / 2) & ~1;
    y = ((c->height - h) / 2) & ~1;
    std::ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i) lines[i] = out->linesize[i];
    check(av_image_fill_black(out->data, lines, c->pix_fmt, c->color_range, c->width, c->height), "frame");
  }
  // The target size follows from the source size and the encoder's fixed size, so comparing the
  // source's size and format is enough to know whether the scaler still fits.
  if (!scaler_ || scalerWidth_ != width || scalerHeight_ != height || scalerFormat_ != format) {
    SwsContext* s = sws_alloc_context();
    if (s == nullptr) failWriting("out of memory");
    scaler_.reset(s);
    av_opt_set_int(s, "srcw", width, 0);
    av_opt_set_int(s, "srch", height, 0);
    av_opt_set_int(s, "src_format", format, 0);
    av_opt_set_int(s, "dstw", w, 0);
    av_opt_set_int(s, "dsth", h, 0);
    av_opt_set_int(s, "dst_format", c->pix_fmt, 0);
    av_opt_set_int(s, "sws_flags", w == width && h == height ? SWS_BILINEAR : SWS_BICUBIC, 0);
    av_opt_set_int(s, "threads", scalerThreads(), 0);
    check(sws_init_context(s, nullptr, nullptr), "frame conversion");
    // swscale takes YUV as BT.601 unless told: the picture's matrix is BT.709, in
    // video range, from full-range RGB or from YUV as the movie holds it.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The last three arguments are neutral: brightness 0, then contrast and saturation of 1.0 in
    // 16.16 fixed point.
    sws_setColorspaceDetails(s, bt709, format == AV_PIX_FMT_RGBA ? 1 : 0, bt709, 0, 0, 1 << 16, 1 << 16);
    scalerWidth_ = width;
    scalerHeight_ = height;
    scalerFormat_ = format;
  }

  ffmpeg::FramePtr src(av_frame_alloc());
  ffmpeg::FramePtr dst(av_frame_alloc());
  if (!src || !dst) failWriting("out of memory");
  src->format = format;
  src->width = width;
  src->height = height;
  const int count = format == AV_PIX_FMT_RGBA ? 1 : 3;
  for (int i = 0; i < count; ++i) {
    // Chroma rows round up for an odd height: 1081 rows of luma have 541 of chroma.
    const int rows = i == 0 ? height : (height + 1) / 2;
    src->data[i] = const_cast<std::uint8_t*>(planes[i]);
    src->linesize[i] = static_cast<int>(bytesPerRow[i]);
    src->buf[i] = borrowed(planes[i], static_cast<std::size_t>(bytesPerRow[i]) * rows);
    if (src->buf[i] == nullptr) failWriting("out of memory");
  }
  // A second reference to the same pixels, so that moving its plane pointers leaves picture_
  // pointing at the frame's corner.
  check(av_frame_ref(dst.get(), out), "frame");
  // The destination is the rectangle the picture goes into.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c->pix_fmt);
  // Chroma offsets shrink with the subsampling: y = 656 becomes row 328 in 4:2:0. The component's
  // step is the bytes from one sample to the next, so layouts with two bytes a sample work as
  // well.
  for (int plane = 0; plane < 3; ++plane) {
    const int sx = plane == 0 ? x : x >> d->log2_chroma_w, sy = plane == 0 ? y : y >> d->log2_chroma_h;
    dst->data[plane] += static_cast<std::ptrdiff_t>(sy) * dst->linesize[plane] + sx * d->comp[plane].step;
  }
  dst->width = w;
  dst->height = h;
  check(sws_scale_frame(scaler_.get(), dst.get(), src.get()), "frame conversion");
}

void MovieWriter::appendVideo(const std::uint8_t* rgba, std::ptrdiff_t bytesPerRow, int width, int height,
                              MediaTime time) {
  if (rgba == nullptr || width <= 0 || height <= 0) failWriting("a picture without pixels");
  const std::uint8_t* planes[3] = {rgba, nullptr, nullptr};
  const std::ptrdiff_t lines[3] = {bytesPerRow, 0, 0};
  fitInto(AV_PIX_FMT_RGBA, planes, lines, width, height);
  encodePicture(picture_.get(), time);
}

void MovieWriter::appendVideo(const Yuv420& p, std::shared_ptr<const void> owner, MediaTime time) {
  if (p.y == nullptr || p.u == nullptr || p.v == nullptr || p.width <= 0 || p.height <= 0)
    failWriting("a picture without pixels");
  const AVCodecContext* c = video_.get();
  // On this route the pixels are copied into picture_, so the caller's planes are needed only
  // until the call returns.
  if (c->pix_fmt != AV_PIX_FMT_YUV420P || c->width != p.width || c->height != p.height) {
    const std::uint8_t* planes[3] = {p.y, p.u, p.v};
    const std::ptrdiff_t lines[3] = {p.yBytesPerRow, p.chromaBytesPerRow, p.chromaBytesPerRow};
    fitInto(AV_PIX_FMT_YUV420P, planes, lines, p.width, p.height);
    return encodePicture(picture_.get(), time);
  }
  // The planes as they are, kept alive by the frame for as long as the encoder
  // holds it.
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!frame) failWriting("out of memory");
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = p.width;
  frame->height = p.height;
  frame->color_range = c->color_range;
  frame->colorspace = c->colorspace;
  frame->color_primaries = c->color_primaries;
  frame->color_trc = c->color_trc;
  // An FFmpeg buffer can carry only a plain pointer, so the shared_ptr moves to the heap and is
  // deleted with the last reference. This one buffer stands for the lifetime of all three planes;
  // `owner` must therefore keep u and v alive as well as y.
  auto* keeper = new std::shared_ptr<const void>(std::move(owner));
  frame->buf[0] = av_buffer_create(
      const_cast<std::uint8_t*>(p.y), static_cast<std::size_t>(p.yBytesPerRow) * p.height,
      [](void* kept, std::uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(kept); }, keeper,
      AV_BUFFER_FLAG_READONLY);
  // The callback does not run when no buffer was made, so the keeper is deleted by hand.
  if (frame->buf[0] == nullptr) {
    delete keeper;
    failWriting("out of memory");
  }
  const std::uint8_t* planes[3] = {p.y, p.u, p.v};
  const std::ptrdiff_t lines[3] = {p.yBytesPerRow, p.chromaBytesPerRow, p.chromaBytesPerRow};
  for (int i = 0; i < 3; ++i) {
    frame->data[i] = const_cast<std::uint8_t*>(planes[i]);
    frame->linesize[i] = static_cast<int>(lines[i]);
  }
  encodePicture(frame.get(), time);
}

void MovieWriter::encodePicture(AVFrame* frame, MediaTime time) {
  std::int64_t pts = time.converted(settings_.fps).value;
  // Encoders need rising time stamps, and two times can fall into the same frame. Stamps 4, 4, 5
  // go out as 4, 5, 6.
  if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
  lastPts_ = pts;
  frame->pts = pts;
  encode(video_.get(), videoStream_, frame);
}

// `frames` counts left and right pairs, so `samples` holds twice as many floats. Without a sound
// track the call does nothing.
void MovieWriter::appendAudio(const float* samples, std::size_t frames) {
  if (!audio_) return;
  for (std::size_t i = 0; i < frames; ++i) {
    left_.push_back(samples[2 * i]);
    right_.push_back(samples[2 * i + 1]);
  }
  encodeAudio(false);
}

// Sends whole encoder frames and, with `all`, the short rest too. Of 2500 waiting samples at 1024
// a frame, two frames go out and 452 samples stay; with `all` they follow as a third frame.
void MovieWriter::encodeAudio(bool all) {
  const auto size = static_cast<std::size_t>(sound_->nb_samples);
  std::size_t at = 0;
  while (left_.size() - at >= size || (all && at < left_.size())) {
    const std::size_t n = std::min(size, left_.size() - at);
    check(av_frame_make_writable(sound_.get()), "audio");
    auto* l = reinterpret_cast<float*>(sound_->data[0]);
    auto* r = reinterpret_cast<float*>(sound_->data[1]);
    std::copy_n(left_.begin() + static_cast<std::ptrdiff_t>(at), n, l);
    std::copy_n(right_.begin() + static_cast<std::ptrdiff_t>(at), n, r);
    // The encoder's last frame may be short; the container knows its length.
    std::fill(l + n, l + size, 0.0f);
    std::fill(r + n, r + size, 0.0f);
    // The count is cut down only for sending. The full length has to come back, because the next
    // av_frame_make_writable sizes a new buffer by it.
    const int whole = sound_->nb_samples;
    sound_->nb_samples = static_cast<int>(n);
    // The time base is one sample, so the stamp is the number of samples sent so far.
    sound_->pts = audioFrames_;
    audioFrames_ += static_cast<std::int64_t>(n);
    encode(audio_.get(), audioStream_, sound_.get());
    sound_->nb_samples = whole;
    at += n;
  }
  left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(at));
  right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Sends one frame, or null to start draining, then writes out each packet that is ready. Emptying
// the codec every time means that the next send is not refused for a full output.
void MovieWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int e = avcodec_send_frame(codec, frame);
  // End of file here means that the codec is already draining, as when finish runs again after a
  // failure; the packets that remain are still collected.
  if (e < 0 && e != AVERROR_EOF) check(e, "encoding");
  for (;;) {
    e = avcodec_receive_packet(codec, packet_.get());
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
    check(e, "encoding");
    // The last picture lasts one frame like the others.
    if (packet_->duration <= 0 && codec == video_.get()) packet_->duration = 1;
    packet_->stream_index = stream->index;
    // The codec counts in its own time base and the stream in the muxer's: with a stream base of
    // 1/15360, tick 1 at 30 fps becomes 512.
    av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
    e = av_interleaved_write_frame(format_, packet_.get());
    // Comes before the check so that packet_ is empty again even when writing failed.
    av_packet_unref(packet_.get());
    check(e, "writing");
  }
}

// The order matters: both encoders must give up their last packets before the index is written,
// and the leftover sound must be sent before the AAC encoder is drained. After a success further
// calls return at once.
void MovieWriter::finish() {
  if (finished_) return;
  try {
    encode(video_.get(), videoStream_, nullptr);
    if (audio_) {
      encodeAudio(true);
      encode(audio_.get(), audioStream_, nullptr);
    }
    // A null packet makes the muxer write what it held back to interleave sound and picture.
    check(av_interleaved_write_frame(format_, nullptr), "writing");
    check(av_write_trailer(format_), "index");
    // Closing writes the last buffered bytes, so a full disk may show only here.
    check(avio_closep(&format_->pb), "closing");
  } catch (const ExportError& e) {
    failWriting("finish: " + e.detail());
  }
  // Finished means on the disk, not in the cache.
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // Kept at once, since close may change errno.
    const int code = errno;
    if (fd >= 0) ::close(fd);
    failWriting(std::string("finish: ") + std::strerror(code));
  }
  ::close(fd);
  // Set only after the sync, so a failure anywhere above leaves the writer unfinished.
  finished_ = true;
  close();
}

}  // namespace brevanto
