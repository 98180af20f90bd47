/*
 * Turns queued pictures or sound buffers into a fragmented movie file on a thread of its own. The
 * open functions build encoder, muxer and thread; after that the offers only touch the queue,
 * under mutex_, and run() takes items out in order. Pictures are scaled and sent to the encoder,
 * sound is first resampled and cut into encoder frames in a fifo, and both leave through
 * sendFrame(), writePacket() and mux(). An exception on the thread becomes the track's failure,
 * after which offers are refused and waiting samples dropped. finish() queues the closing item,
 * and complete() settles the future from it.
 */
#include "capture/tracks/MovieTrack.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "capture/EncoderQuality.h"
#include "log/Log.h"
#include "platform/video/MediaComposition.h"

namespace brevanto {

namespace {

constexpr AVRational kNanoseconds{1, 1'000'000'000};
// Frames land on a grid whose origin lies anywhere within the first interval, so
// video keeps a fine clock of its own rather than one tick per frame.
constexpr AVRational kVideoTimeBase{1, 90'000};
constexpr const char* kInterFrameFlags = "+frag_keyframe+empty_moov+delay_moov+default_base_moof";
// Every frame of an intra-only codec is a key frame: fragments go by time alone.
constexpr const char* kIntraFrameFlags = "+empty_moov+delay_moov+default_base_moof";

// Take times count nanoseconds. 1.5 s is 1,500,000,000, which gives 135,000 ticks at 1/90,000 and
// 72,000 at 1/48,000. The rescale works without overflowing in between, which a plain 64-bit
// multiplication would not for long takes.
std::int64_t toTicks(TakeTime t, AVRational base) { return av_rescale_q(t.count(), kNanoseconds, base); }

// The files are named by us; FFmpeg's texts are its own.
void logFailure(const std::filesystem::path& url, const std::string& reason) {
  // Only the file's name goes to the log, without its folder.
  qCCritical(Log::capture, "Track writer failed for %s: %s", url.filename().c_str(), reason.c_str());
}

}  // namespace

// The promise is started here, before there is a thread, so that doneFuture_ is valid from the
// beginning and each finish() can hand out the same future.
MovieTrack::MovieTrack(std::filesystem::path url) : url_(std::move(url)), done_(std::make_shared<QPromise<bool>>()) {
  done_->start();
  doneFuture_ = done_->future();
}

MovieTrack::~MovieTrack() {
  // Not joinable when opening threw before startThread(); then only the promise and the FFmpeg
  // objects are left to clean up. Otherwise the thread has to be joined before anything below is
  // freed, since it uses the fifo and the muxer until it returns.
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      // A finish already asked for still runs to its end: the caller may let go of
      // the writer as soon as it asked.
      if (!finishing_) {
        // Without a finish, the samples still waiting are given up so that the join waits for no
        // more than the item being encoded. media_ counts those samples and goes back to zero with
        // them.
        items_.clear();
        media_ = 0;
      }
      items_.push_back(StopItem{});
    }
    wake_.notify_one();
    thread_.join();
  }
  // Still open when no finish was asked for. Whoever waits on the future then gets an error
  // instead of waiting forever; after complete() it is finished and must not be settled twice.
  if (!doneFuture_.isFinished()) {
    done_->setException(
        std::make_exception_ptr(TrackWriter::WriterError("The track was closed before it was finished.")));
    done_->finish();
  }
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  if (format_ != nullptr) {
    // Still open here when the track failed or was never finished, as complete() clears pb once it
    // has closed the file.
    if (format_->pb != nullptr) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
}

std::unique_ptr<MovieTrack> MovieTrack::openVideo(const std::filesystem::path& url,
                                                  const TrackWriter::VideoSettings& settings, int fps) {
  VideoEncoderSetup setup;
  // Any codec other than HEVC and H.264 is set up as ProRes.
  setup.kind = settings.codec == VideoCodec::hevc   ? VideoEncoderKind::hevc
               : settings.codec == VideoCodec::h264 ? VideoEncoderKind::h264
                                                    : VideoEncoderKind::proRes;
  setup.width = settings.width;
  setup.height = settings.height;
  setup.fps = fps;
  setup.timeBase = kVideoTimeBase;
  setup.proRes = ProResProfile::proxy;

  // From here on the track owns what has been built, so a throw further down frees it through the
  // destructor.
  std::unique_ptr<MovieTrack> track(new MovieTrack(url));
  track->isVideo_ = true;
  track->fps_ = fps;
  try {
    track->codec_ = makeVideoEncoder(setup);
  } catch (const MediaError& e) {
    throw OpenError(e.what());
  }
  AVCodecContext* c = track->codec_.get();

  AVDictionary* options = nullptr;
  const char* flags = kInterFrameFlags;
  if (const auto& compression = settings.compression) {
    c->gop_size = compression->maxKeyFrameInterval;
    // -1 leaves the number of B-frames to the encoder; 0 forbids them, so that packets come out in
    // the order the pictures went in.
    c->max_b_frames = compression->allowFrameReordering ? -1 : 0;
    // Quality wins over the bit rate: averageBitRate is looked at only when no quality is set.
    if (compression->quality) {
      if (const auto crf = constantRateFactor(settings.codec, *compression->quality))
        av_dict_set_int(&options, "crf", *crf, 0);
    } else if (compression->averageBitRate) {
      c->bit_rate = *compression->averageBitRate;
    }
    if (settings.codec == VideoCodec::hevc) {
      // The fastest preset keeps 1080p60 in real time on a laptop's cores; closed
      // groups of pictures let each fragment decode from its own key frame.
      av_dict_set(&options, "preset", "ultrafast", 0);
      av_dict_set(&options, "x265-params", "log-level=error:open-gop=0:repeat-headers=0", 0);
    } else {
      av_dict_set(&options, "preset", "veryfast", 0);
    }
  } else {
    av_dict_set(&options, "profile", "proxy", 0);
    // Goes with settings that have no compression part. If every frame is a key frame, a fragment
    // cut at each key frame would hold a single picture.
    flags = kIntraFrameFlags;
  }
  // The file is opened before the thread starts, because the thread uses the encoder, muxer, frame
  // and packets without a lock.
  track->openFile(&options, flags, sampleEntryTag(setup));
  track->startThread();
  return track;
}

std::unique_ptr<MovieTrack> MovieTrack::openAudio(const std::filesystem::path& url,
                                                  const TrackWriter::AudioSettings& settings,
                                                  const CaptureAudioFormat& source) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(settings.compressed ? "aac" : "alac");
  if (encoder == nullptr) throw OpenError("No audio encoder in this FFmpeg");
  const int rate = static_cast<int>(std::lround(settings.sampleRate));
  // Checked after rounding, since the rate becomes the denominator of the time base: a rate of 0.4
  // rounds to 0 and is refused here.
  if (rate <= 0 || settings.channels <= 0 || source.channels <= 0) throw OpenError("The audio format is not valid");

  std::unique_ptr<MovieTrack> track(new MovieTrack(url));
  track->codec_.reset(avcodec_alloc_context3(encoder));
  AVCodecContext* c = track->codec_.get();
  c->sample_rate = rate;
  // One tick is one sample, so the fifo's sample counts can be used directly as timestamps.
  c->time_base = {1, rate};
  av_channel_layout_default(&c->ch_layout, settings.channels);
  if (settings.compressed) {
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->bit_rate = settings.bitRate.value_or(0);
  } else {
    // Lossless samples travel in 32-bit planes whatever their depth; bits_per_raw_sample tells the
    // encoder how many of those bits count.
    c->sample_fmt = AV_SAMPLE_FMT_S32P;
    c->bits_per_raw_sample = settings.bitDepth.value_or(kLosslessAudioBitDepth);
  }
  AVDictionary* options = nullptr;
  // Has to come before the fifo is allocated, because the encoder sets frame_size only when it is
  // opened. Tag 0 leaves the choice of the sample entry to the muxer.
  track->openFile(&options, kIntraFrameFlags, 0);

  track->sourceBytesPerFrame_ = source.bytesPerFrame();
  track->resampler_ =
      ffmpeg::makeResampler(static_cast<int>(std::lround(source.sampleRate)), source.channels,
                            ffmpeg::sampleFormat(source.sampleType), rate, settings.channels, c->sample_fmt);
  if (!track->resampler_) throw OpenError("The audio can't be converted for its encoder");
  // Room for four encoder frames to begin with, and for 4,096 samples at least. A write that needs
  // more makes the fifo grow, so this is no limit.
  track->fifo_ = av_audio_fifo_alloc(c->sample_fmt, settings.channels, std::max(c->frame_size, 1024) * 4);
  if (track->fifo_ == nullptr) throw OpenError("Out of memory for the audio");
  track->startThread();
  return track;
}

void MovieTrack::openFile(AVDictionary** encoderOptions, const char* muxerFlags, std::uint32_t tag) {
  AVCodecContext* c = codec_.get();
  if (avformat_alloc_output_context2(&format_, nullptr, "mov", nullptr) < 0 || format_ == nullptr)
    throw OpenError("The movie muxer is missing");
  // The encoder reads this flag while opening, so it must be set before avcodec_open2(). Its
  // parameter sets then go to the stream's header data, where the movie format looks for them.
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  int err = avcodec_open2(c, c->codec, encoderOptions);
  av_dict_free(encoderOptions);
  if (err < 0) throw OpenError("The encoder didn't start: " + ffmpeg::errorText(err));

  stream_ = avformat_new_stream(format_, nullptr);
  if (stream_ == nullptr) throw OpenError("Out of memory for the track");
  // Only a wish: writing the header may choose another time base, which is why writePacket()
  // rescales each packet to the stream's.
  stream_->time_base = c->time_base;
  if (avcodec_parameters_from_context(stream_->codecpar, c) < 0)
    throw OpenError("The encoder's parameters are invalid");
  // Replaces the tag that the copied encoder parameters brought along, so it must follow that copy
  // and precede the header.
  if (tag != 0) stream_->codecpar->codec_tag = tag;

  // "file:" keeps a colon in a folder's name from being read as a protocol.
  err = avio_open(&format_->pb, ("file:" + url_.string()).c_str(), AVIO_FLAG_WRITE);
  if (err < 0) throw OpenError(ffmpeg::errorText(err));

  AVDictionary* muxer = nullptr;
  av_dict_set(&muxer, "movflags", muxerFlags, 0);
  // The muxer takes this length in microseconds.
  av_dict_set_int(&muxer, "frag_duration",
                  std::chrono::duration_cast<std::chrono::microseconds>(TrackWriter::kFragmentInterval).count(), 0);
  err = avformat_write_header(format_, &muxer);
  av_dict_free(&muxer);
  if (err < 0) throw OpenError(ffmpeg::errorText(err));

  // These are empty shells. The sample memory of frame_ is allocated when the first item is
  // encoded, which is why data[0] is tested for null there.
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  held_.reset(av_packet_alloc());
  if (!frame_ || !packet_ || !held_) throw OpenError("Out of memory for the track");
}

void MovieTrack::startThread() {
  thread_ = std::thread([this] { run(); });
  // Linux takes thread names of at most 15 characters plus the terminator and refuses longer ones
  // outright, so the name is cut.
  const std::string name = "enc " + url_.stem().string();
  ::pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

MovieTrack::Offer MovieTrack::offer(PixelBufferRef frame, TakeTime t) {
  {
    std::lock_guard lock(mutex_);
    if (failed_ || finishing_) return Offer::failed;
    if (!items_.empty()) {
      // Compares the picture's identity, not its pixels. Only the last item may be joined,
      // otherwise times would get out of order. A joined time does not raise media_, so repeats
      // are taken even when the queue is full. If the thread has already removed the item, the
      // repeat goes in as a new one.
      if (auto* last = std::get_if<VideoItem>(&items_.back()); last != nullptr && last->frame == frame) {
        last->times.push_back(t);
        return Offer::taken;
      }
    }
  }
  return push(VideoItem{std::move(frame), {t}});
}

MovieTrack::Offer MovieTrack::offer(AudioBufferRef buffer, TakeTime t) { return push(AudioItem{std::move(buffer), t}); }

// media_ counts waiting samples only, since run() lowers it when it takes one out; the item being
// encoded no longer uses up a place. Offer::full changes nothing in the track, so the caller
// decides what becomes of the sample.
MovieTrack::Offer MovieTrack::push(Item item) {
  {
    std::lock_guard lock(mutex_);
    if (failed_ || finishing_) return Offer::failed;
    if (media_ >= TrackWriter::kQueueDepth) return Offer::full;
    ++media_;
    items_.push_back(std::move(item));
  }
  wake_.notify_one();
  return Offer::taken;
}

QFuture<bool> MovieTrack::finish(TakeTime end) {
  {
    std::lock_guard lock(mutex_);
    if (!finishing_) {
      // Set in the same lock as the item is queued, so no sample can get in behind it. A second
      // call adds nothing, and its `end` is ignored.
      finishing_ = true;
      items_.push_back(FinishItem{end});
    }
  }
  wake_.notify_one();
  return doneFuture_;
}

bool MovieTrack::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void MovieTrack::fail(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // The first failure is the one kept and logged; later ones are usually its consequences.
    if (failed_) return;
    failed_ = true;
    failure_ = reason;
  }
  logFailure(url_, reason);
}

// Encoding runs outside the lock, so an offer waits at most for a queue operation, never for the
// encoder. The loop ends at the first finish or stop item; a stop queued behind a finish is simply
// left in the queue.
void MovieTrack::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !items_.empty(); });
      item = std::move(items_.front());
      items_.pop_front();
      if (std::holds_alternative<VideoItem>(item) || std::holds_alternative<AudioItem>(item)) --media_;
    }
    if (std::holds_alternative<StopItem>(item)) return;
    if (const auto* end = std::get_if<FinishItem>(&item)) {
      complete(end->end);
      return;
    }
    // After a failure the samples are still taken out and thrown away, so that the finish item is
    // reached and the future gets its error.
    if (failed()) continue;
    try {
      if (const auto* video = std::get_if<VideoItem>(&item))
        encode(*video);
      else
        encode(std::get<AudioItem>(item));
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
}

void MovieTrack::encode(const VideoItem& item) {
  AVCodecContext* c = codec_.get();
  const PixelBuffer& picture = *item.frame;
  if (frame_->data[0] == nullptr) prepareVideoFrame(frame_.get(), c);
  // The encoder may still hold the last picture; a held one is replaced, not overwritten.
  if (av_frame_make_writable(frame_.get()) < 0) throw Error("Out of memory for a frame");
  if (picture.format() == PixelBuffer::Format::bgra)
    convertScreen(picture);
  else
    convertCamera(picture);

  for (const TakeTime t : item.times) {
    // A picture the encoder still holds is copied before its time changes.
    if (av_frame_make_writable(frame_.get()) < 0) throw Error("Out of memory for a frame");
    std::int64_t pts = toTicks(t, c->time_base);
    // Encoders want strictly rising timestamps. Should two times fall on the same tick, say 90,000
    // twice, the second becomes 90,001.
    if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
    lastPts_ = pts;
    frame_->pts = pts;
    sendFrame(frame_.get());
  }
}

void MovieTrack::convertCamera(const PixelBuffer& picture) {
  AVCodecContext* c = codec_.get();
  // Both converters share scaler_. With the remembered size at zero, the next screen picture
  // builds its own context instead of using this one.
  scalerWidth_ = scalerHeight_ = 0;  // not the screen converter any more
  // FFmpeg takes the old context over: it returns it when the sizes and formats still match and
  // otherwise frees it and makes a new one. Hence release() before the call and reset() with the
  // result.
  scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width(), picture.height(), AV_PIX_FMT_NV12, c->width,
                                     c->height, c->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_) throw Error("The frame can't be converted for the encoder");
  const std::uint8_t* planes[4] = {picture.luma(), picture.chroma(), nullptr, nullptr};
  const int strides[4] = {picture.lumaStride(), picture.chromaStride(), 0, 0};
  sws_scale(scaler_.get(), planes, strides, 0, picture.height(), frame_->data, frame_->linesize);
}

// The screen's full-range RGB becomes the track's video-range BT.709 (the scaler's
// own default would be BT.601). RGB to YUV is the costly conversion of a screen
// track, so it runs in slices over a few threads, keeping this thread free to feed
// the encoder at 60 fps.
void MovieTrack::convertScreen(const PixelBuffer& picture) {
  AVCodecContext* c = codec_.get();
  // Building the converter with its threads is expensive, so it is kept until the picture size
  // changes or a camera picture has used scaler_.
  if (!scaler_ || scalerWidth_ != picture.width() || scalerHeight_ != picture.height()) {
    scaler_.reset(sws_alloc_context());
    if (!scaler_) throw Error("Out of memory for the frame converter");
    SwsContext* s = scaler_.get();
    av_opt_set_int(s, "srcw", picture.width(), 0);
    av_opt_set_int(s, "srch", picture.height(), 0);
    av_opt_set_int(s, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(s, "dstw", c->width, 0);
    av_opt_set_int(s, "dsth", c->height, 0);
    av_opt_set_int(s, "dst_format", c->pix_fmt, 0);
    av_opt_set_int(s, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(s, "threads", kScreenConversionThreads, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) {
      scaler_.reset();
      throw Error("The frame can't be converted for the encoder");
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range and the first 0 the target as video range. Then come
    // brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point: no
    // change.
    sws_setColorspaceDetails(s, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    scalerWidth_ = picture.width();
    scalerHeight_ = picture.height();
  }
  if (!screenInput_) screenInput_.reset(av_frame_alloc());
  if (!screenInput_) throw Error("Out of memory for a frame");
  // The picture itself, not a copy: the frame only points at it.
  AVFrame* in = screenInput_.get();
  in->format = AV_PIX_FMT_BGR0;
  in->width = picture.width();
  in->height = picture.height();
  in->data[0] = const_cast<std::uint8_t*>(picture.pixels());
  in->linesize[0] = picture.stride();
  const int result = sws_scale_frame(scaler_.get(), frame_.get(), in);
  // The pixels belong to the queue item and may be gone after this call, so the pointer is dropped
  // before the error check, on success and failure alike.
  in->data[0] = nullptr;
  if (result < 0) throw Error("The frame can't be converted for the encoder");
}

void MovieTrack::encode(const AudioItem& item) {
  AVCodecContext* c = codec_.get();
  const AudioSampleBuffer& buffer = *item.buffer;
  std::int64_t frames = static_cast<std::int64_t>(buffer.data.size() / sourceBytesPerFrame_);
  if (frames <= 0) return;
  const std::int64_t pts = toTicks(item.t, c->time_base);
  // The first buffer sets both ends of the fifo's time. The track starts at that buffer's time,
  // with no silence put before it.
  if (!fifoEndPts_) fifoStartPts_ = *(fifoEndPts_ = pts);

  // Buffers follow one another within a little jitter. A gap (samples the source
  // lost) becomes silence, so what follows stays in time with the other tracks;
  // an overlap loses the samples already covered.
  const std::int64_t tolerance = c->sample_rate / 100;
  std::int64_t skip = 0;
  if (pts > *fifoEndPts_ + tolerance) {
    queueSilence(pts - *fifoEndPts_);
  } else if (pts < *fifoEndPts_ - tolerance) {
    skip = std::min(frames, *fifoEndPts_ - pts);
  }
  frames -= skip;
  if (frames <= 0) return;

  std::uint8_t** out = nullptr;
  if (av_samples_alloc_array_and_samples(&out, nullptr, c->ch_layout.nb_channels, static_cast<int>(frames),
                                         c->sample_fmt, 0) < 0)
    throw Error("Out of memory for the audio");
  const std::uint8_t* in[] = {buffer.data.data() + skip * static_cast<std::int64_t>(sourceBytesPerFrame_)};
  const int converted = swr_convert(resampler_.get(), out, static_cast<int>(frames), in, static_cast<int>(frames));
  // The resampler may keep some samples back, so the fifo and its end time advance by what came
  // out, not by what went in.
  const int written = converted > 0 ? av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), converted) : 0;
  // The first call frees the samples, the second the array of plane pointers. Both come before the
  // checks below, so that a throw leaks nothing.
  av_freep(&out[0]);
  av_freep(&out);
  if (converted < 0) throw Error("The audio conversion failed: " + ffmpeg::errorText(converted));
  if (written < converted) throw Error("Out of memory for the audio");
  *fifoEndPts_ += converted;
  drainAudio(false);
}

void MovieTrack::queueSilence(std::int64_t frames) {
  AVCodecContext* c = codec_.get();
  const int chunk = 4096;
  std::uint8_t** data = nullptr;
  if (av_samples_alloc_array_and_samples(&data, nullptr, c->ch_layout.nb_channels, chunk, c->sample_fmt, 0) < 0)
    throw Error("Out of memory for the audio");
  av_samples_set_silence(data, 0, chunk, c->ch_layout.nb_channels, c->sample_fmt);
  // The silence is drained piece by piece, so a long gap doesn't pile up in the fifo. 10,000
  // samples go in as 4,096, 4,096 and 1,808.
  while (frames > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(frames, chunk));
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(data), n) < n) {
      av_freep(&data[0]);
      av_freep(&data);
      throw Error("Out of memory for the audio");
    }
    frames -= n;
    *fifoEndPts_ += n;
    drainAudio(false);
  }
  av_freep(&data[0]);
  av_freep(&data);
}

void MovieTrack::drainAudio(bool all) {
  AVCodecContext* c = codec_.get();
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  for (;;) {
    const int available = av_audio_fifo_size(fifo_);
    // With frames of 1,024 samples and 2,500 in the fifo, two frames go out and 452 samples wait
    // for the next buffer. With `all` set they follow as a short frame, which an encoder accepts
    // only as its last.
    if (available <= 0 || (!all && available < frameSize)) return;
    if (frame_->data[0] == nullptr) {
      frame_->format = c->sample_fmt;
      frame_->nb_samples = frameSize;
      frame_->sample_rate = c->sample_rate;
      if (av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame_.get(), 0) < 0)
        throw Error("Out of memory for the audio");
    }
    // The encoder may still refer to the samples sent last; the frame then gets fresh memory
    // before it is filled again.
    if (av_frame_make_writable(frame_.get()) < 0) throw Error("Out of memory for the audio");
    const int n = std::min(available, frameSize);
    frame_->nb_samples = n;
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n);
    frame_->pts = fifoStartPts_;
    fifoStartPts_ += n;
    sendFrame(frame_.get());
  }
}

// A null frame tells the encoder that the input has ended and brings out the packets it was
// holding back. Taking out every ready packet after each send leaves the encoder room, so the next
// send isn't turned away. EAGAIN on receiving only means that it wants more input.
void MovieTrack::sendFrame(AVFrame* frame) {
  int err = avcodec_send_frame(codec_.get(), frame);
  if (err < 0 && err != AVERROR_EOF) throw Error("The encoder refused a sample: " + ffmpeg::errorText(err));
  for (;;) {
    err = avcodec_receive_packet(codec_.get(), packet_.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
    if (err < 0) throw Error("The encoder failed: " + ffmpeg::errorText(err));
    writePacket(packet_.get());
  }
}

void MovieTrack::writePacket(AVPacket* packet) {
  packet->stream_index = stream_->index;
  av_packet_rescale_ts(packet, codec_->time_base, stream_->time_base);
  if (!isVideo_) {
    mux(packet);
    return;
  }
  // A frame lasts until the next one; the last one until the end of the take.
  writeHeld(packet->dts, std::nullopt);
  av_packet_move_ref(held_.get(), packet);
}

void MovieTrack::writeHeld(std::optional<std::int64_t> nextDts, std::optional<TakeTime> end) {
  if (held_->size == 0) return;
  // One frame's length is the fallback, for instance 1,500 ticks for 60 fps at 1/90,000. The next
  // packet's time overrides it, or at the end the take's own: a last picture at 180,000 in a take
  // of 2.5 s lasts 45,000 ticks, up to 225,000.
  const std::int64_t frame = av_rescale_q(1, {1, fps_}, stream_->time_base);
  held_->duration = frame;
  if (nextDts && *nextDts > held_->dts) {
    held_->duration = *nextDts - held_->dts;
  } else if (end && end->count() > 0) {
    const std::int64_t endTicks = toTicks(*end, stream_->time_base);
    if (endTicks > held_->pts) held_->duration = endTicks - held_->pts;
  }
  mux(held_.get());
  av_packet_unref(held_.get());
}

void MovieTrack::mux(AVPacket* packet) {
  const int err = av_write_frame(format_, packet);
  av_packet_unref(packet);
  if (err < 0) throw Error("Writing the track failed: " + ffmpeg::errorText(err));
  // A finished fragment goes to the file at once: a crash then loses only the
  // fragment under way.
  avio_flush(format_->pb);
  // Flushing returns no result, so a full disk shows up only in the context's error field.
  if (format_->pb->error < 0) throw Error("Writing the track failed: " + ffmpeg::errorText(format_->pb->error));
}

void MovieTrack::complete(TakeTime end) {
  try {
    // After an earlier failure nothing more is written, not even the trailer; the stored reason
    // goes straight into the future.
    if (!failed()) {
      try {
        if (isVideo_) {
          // The encoder is emptied first: this writes every packet but the last, which then gets
          // its duration from the end of the take.
          sendFrame(nullptr);
          writeHeld(std::nullopt, end);
        } else {
          // The sound ends with the take, as the pictures do: what the sound server
          // had not handed out by then is silence, as a gap anywhere in the track.
          if (fifoEndPts_ && end.count() > 0)
            if (const std::int64_t endPts = toTicks(end, codec_->time_base); endPts > *fifoEndPts_)
              queueSilence(endPts - *fifoEndPts_);
          drainAudio(true);
          sendFrame(nullptr);
        }
        int err = av_write_trailer(format_);
        if (err < 0) throw Error("Finishing the track failed: " + ffmpeg::errorText(err));
        // Sets pb to null, so the destructor won't close the file again.
        err = avio_closep(&format_->pb);
        if (err < 0) throw Error("Closing the track failed: " + ffmpeg::errorText(err));
        // Complete means on the disk, not in the cache.
        const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
          // Saved first, because close() may change errno.
          const int code = errno;
          if (fd >= 0) ::close(fd);
          throw Error(std::string("Saving the track failed: ") + std::strerror(code));
        }
        ::close(fd);
      } catch (const std::exception& e) {
        // Goes through fail(), so that a late error is logged and reported in the same way as one
        // during encoding.
        fail(e.what());
      }
    }
    std::string failure;
    {
      std::lock_guard lock(mutex_);
      if (failed_) failure = failure_.empty() ? "Unknown writer error" : failure_;
    }
    if (!failure.empty()) throw TrackWriter::WriterError(failure);
    done_->addResult(true);
  } catch (...) {
    done_->setException(std::current_exception());
  }
  // Reached on success and failure alike; it is what releases those waiting on the future.
  done_->finish();
}

}  // namespace brevanto
