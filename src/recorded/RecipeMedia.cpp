/*
 * Measures and cuts media with FFmpeg and Qt: the change between sampled frames, the screen quad
 * in a picture, a file's length and sound, single pictures, clips, and which face goes with which
 * speaker. `sample` is the decode loop under frameChanges and greySamples, while the functions
 * that need pictures at chosen moments use FrameGrabber or VideoDecoder. No state is kept between
 * calls. frameChanges, sceneInfo and mediaInfo turn a file they cannot read into an empty or
 * partial answer; the others let the error through. Output files are written under a partial name
 * and renamed once whole.
 */
#include "recorded/RecipeMedia.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

#include <QImage>
#include <QImageReader>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "export/MovieWriter.h"
#include "model/recipes/RecipePlan.h"
#include "model/timeline/Timeline.h"
#include "platform/faces/FaceDetector.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto::RecipeMedia {

namespace {

using Sample = std::array<std::uint8_t, kSampleSide * kSampleSide>;

// Decodes the first video stream and hands a 32 × 32 grey copy of a frame for each
// of the first `limit` sample times i / perSecond s to `take`, with that requested
// time: the first frame at or after it, at most half a sampling interval late. A
// time no frame comes that near to is passed over. Only pictures other pictures refer to are
// decoded: the one before stands in for the rest, which is close enough for a
// change measured a third of a second apart.
void sample(const std::filesystem::path& file, double perSecond, std::size_t limit,
            const std::function<void(double, const Sample&)>& take) {
  // Checked before the file is opened, while there is nothing to release. The negated comparison
  // also refuses a rate that is not a number.
  if (!(perSecond > 0) || !std::isfinite(perSecond)) throw Error("The sampling rate must be above 0.");
  AVFormatContext* format = openMediaInput(file);
  AVCodecContext* codec = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  auto close = [&] {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  };
  // Does not return: it releases everything and throws, and the code after each call relies on
  // that.
  auto fail = [&](const char* doing, int error) {
    close();
    throw MediaError(
        fmt::format("The pictures of {} could not be {} ({}).", file.string(), doing, ffmpegErrorText(error)));
  };
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || decoder == nullptr) {
    close();
    throw MediaError(fmt::format("{} holds no pictures.", file.string()));
  }
  // Packets of the other streams are of no use here, so the demuxer is told to drop them. The read
  // loop still compares the stream index, since a demuxer may hand some over.
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
  codec = avcodec_alloc_context3(decoder);
  if (codec == nullptr || frame == nullptr || packet == nullptr) fail("decoded", AVERROR(ENOMEM));
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  // 0 lets FFmpeg pick the number of threads.
  codec->thread_count = 0;
  codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  codec->skip_frame = AVDISCARD_NONREF;
  AVDictionary* options = boundedDecoderOptions();
  const int opened = avcodec_open2(codec, decoder, &options);
  av_dict_free(&options);
  if (opened < 0) fail("decoded", opened);
  const AVRational base = format->streams[stream]->time_base;
  const double step = 1000 / perSecond;
  std::size_t index = 0;  // of the next requested time
  Sample out{};
  std::int64_t lastPts = 0;

  auto convert = [&]() {
    // Made at the first frame that is wanted, because the size and pixel format are known only
    // from a decoded frame. Area scaling averages the pixels under each of the few output pixels,
    // which evens out noise.
    if (sws == nullptr) {
      checkVideoSize(file, frame->width, frame->height);
      sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), kSampleSide,
                           kSampleSide, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
      if (sws == nullptr) fail("converted", AVERROR(EINVAL));
    }
    std::uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int strides[4] = {kSampleSide, 0, 0, 0};
    if (const int e = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides); e < 0)
      fail("converted", e);
  };
  auto received = [&]() {
    // Without any timestamp a frame counts as one tick after the last, so that time still moves
    // forward.
    std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    if (pts == AV_NOPTS_VALUE) pts = lastPts + 1;
    lastPts = pts;
    const double ms = 1000.0 * static_cast<double>(pts) * base.num / base.den;
    // A time is answered by the first frame at or after it, up to half an interval
    // late; times no frame came that near to are passed over.
    while (index < limit && ms > (static_cast<double>(index) + 0.5) * step + 0.5) ++index;
    // At 3 samples a second the step is 333.3 ms. For index 1 a frame at 300 ms is too early and
    // one at 340 ms answers. A frame at 520 ms is past 500.5 ms, so index moves on to 2, whose
    // time of 666.7 ms is still to come. The 0.5 ms of slack accepts a frame that rounding puts
    // just before its time.
    if (index >= limit || ms + 0.5 < static_cast<double>(index) * step) return;
    convert();
    // `out` is overwritten by the next sample, so `take` has to copy what it wants to keep.
    take(static_cast<double>(index) * step, out);
    ++index;
  };

  // The decoder is emptied before it is fed: a packet is read only once it answers EAGAIN. At the
  // end of the file a null packet makes it release the frames it still holds, and EOF then ends
  // the loop.
  bool draining = false;
  while (index < limit) {
    const int got = avcodec_receive_frame(codec, frame);
    if (got == 0) {
      received();
      av_frame_unref(frame);
      continue;
    }
    if (got == AVERROR_EOF) break;
    if (got != AVERROR(EAGAIN)) fail("decoded", got);
    // Nothing more can be sent after the null packet, so waiting for input here would never end.
    if (draining) break;
    const int read = av_read_frame(format, packet);
    if (read == AVERROR_EOF) {
      avcodec_send_packet(codec, nullptr);
      draining = true;
      continue;
    }
    if (read < 0) fail("read", read);
    if (packet->stream_index == stream) {
      // A damaged packet is passed over and decoding goes on with the next one; other errors end
      // the sampling.
      const int sent = avcodec_send_packet(codec, packet);
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
        av_packet_unref(packet);
        fail("decoded", sent);
      }
    }
    av_packet_unref(packet);
  }
  close();
}

// A grey copy of a decoded RGBA frame.
std::vector<std::uint8_t> greyOf(const VideoFrame& f) {
  // The result is packed, `width` bytes to a row, whatever padding the frame's own rows have;
  // mouthMotion indexes it that way. The weights 77, 150 and 29 add up to 256, so the shift by 8
  // keeps white at 255. Alpha is ignored.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(y) * f.bytesPerRow;
    for (int x = 0; x < f.width; ++x)
      out[static_cast<std::size_t>(y) * f.width + x] =
          static_cast<std::uint8_t>((row[4 * x] * 77 + row[4 * x + 1] * 150 + row[4 * x + 2] * 29) >> 8);
  }
  return out;
}

// A face in top-left fractions of the picture.
struct Found {
  // x and y are the centre of the face, not a corner; w and h are its full width and height.
  double x, y, w, h;
};

// Flips the detector's vertical axis: a centre at 0.7 from the bottom becomes 0.3 from the top.
std::vector<Found> facesIn(const VideoFrame& f, FaceDetector& detector) {
  const QImage image(f.pixels, f.width, f.height, static_cast<qsizetype>(f.bytesPerRow), QImage::Format_RGBA8888);
  std::vector<Found> out;
  for (const auto& face : detector.faces(image)) {
    const QRectF& b = face.box;  // bottom-left origin
    out.push_back({b.center().x(), 1 - b.center().y(), b.width(), b.height()});
  }
  return out;
}

// Mean grey difference over the lower half of the face's box: a talking mouth.
double mouthMotion(const Found& face, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                   int height) {
  // A face may reach over the picture's edge, so the bounds are clamped to keep the indexing
  // inside both copies. The rows start at the face's centre: y 0.4 and height 0.2 in a picture
  // 1000 high give rows 400 to 499.
  const int x0 = std::clamp(static_cast<int>((face.x - face.w / 2) * width), 0, width);
  const int x1 = std::clamp(static_cast<int>((face.x + face.w / 2) * width), 0, width);
  const int y0 = std::clamp(static_cast<int>(face.y * height), 0, height);
  const int y1 = std::clamp(static_cast<int>((face.y + face.h / 2) * height), 0, height);
  double sum = 0;
  long count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      sum += std::abs(int(a[i]) - int(b[i]));
      ++count;
    }
  // A box with no pixels in the picture counts as no motion. Dividing by 255 brings the result
  // into 0 to 1.
  return count == 0 ? 0 : sum / static_cast<double>(count) / 255;
}

}  // namespace

// Each change carries the time of the later of its two samples, so n samples give n - 1 changes.
// Where a time was passed over, the change spans the longer gap.
std::vector<RecipeMoments::Motion> frameChanges(const std::filesystem::path& file, double durationMs,
                                                double perSecond) {
  const double seconds = durationMs / 1000;
  // Also refuses a length or rate that is not a number, before any conversion.
  if (!(seconds > 0) || !std::isfinite(seconds) || !(perSecond > 0)) return {};
  // A long file gets a lower rate instead of being cut short, so that the capped number of samples
  // still spreads over its whole length.
  const double rate = std::min(static_cast<double>(kMostFrameSamples) / seconds, perSecond);
  const double wanted = std::floor(seconds * rate);
  // A change needs two samples: 0.5 s at 3 a second gives floor(1.5) = 1, hence nothing.
  if (!(wanted >= 2)) return {};
  const auto count = static_cast<std::size_t>(std::min(wanted, static_cast<double>(kMostFrameSamples)));
  std::vector<RecipeMoments::Motion> out;
  Sample previous{};
  bool first = true;
  try {
    sample(file, rate, count, [&](double ms, const Sample& s) {
      if (!first) out.push_back({ms, meanByteDifference(previous, s)});
      previous = s;
      first = false;
    });
  } catch (const std::exception&) {
    // What could be read is kept: a file that cannot be read gives no changes.
  }
  return out;
}

// Samples to the end of the file and, unlike frameChanges, lets a failure through. The sample
// times are dropped, so after a time that was passed over an entry's position no longer tells its
// time.
std::vector<std::vector<std::uint8_t>> greySamples(const std::filesystem::path& file, double perSecond) {
  std::vector<std::vector<std::uint8_t>> out;
  sample(file, perSecond, SIZE_MAX, [&](double, const Sample& s) { out.emplace_back(s.begin(), s.end()); });
  return out;
}

// Goes by the file's name alone; the file is not opened.
bool isPicture(const std::filesystem::path& file) { return RecipePlacer::isPicture(file.filename().string()); }

// The size is asked for before the pixels are decoded, so that an oversized picture is refused
// without being loaded.
Scene scene(const std::filesystem::path& picture) {
  QImageReader reader(QString::fromStdString(picture.string()));
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kLargestVideoSide || size.height() > kLargestVideoSide)
    throw Error(fmt::format("{} is not a picture that can be read.", picture.string()));
  QImage image = reader.read();
  if (image.isNull()) throw Error(fmt::format("{} is not a picture that can be read.", picture.string()));
  Scene out;
  // Taken before the shrinking below, so the scene keeps the picture's full size although the quad
  // is searched on a smaller copy.
  out.size = {static_cast<double>(image.width()), static_cast<double>(image.height())};
  if (std::max(image.width(), image.height()) > kSceneSearchSide)
    image = image.scaled(kSceneSearchSide, kSceneSearchSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  image = image.convertToFormat(QImage::Format_RGBA8888);
  const std::size_t row = static_cast<std::size_t>(image.width()) * 4;
  std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) std::copy_n(image.constScanLine(y), row, pixels.data() + row * y);
  out.quad = RecipePlacer::screenQuad(pixels, image.width(), image.height(), kSceneGrow);
  return out;
}

// `file` is what gets read, `nameInEdit` is what the result calls it. A picture without a quad is
// still described, with its size and an empty quad; sceneInfo gives nothing for it.
RecipePlacer::Result describe(const std::filesystem::path& file, std::string nameInEdit) {
  RecipePlacer::Result r;
  r.file = std::move(nameInEdit);
  if (isPicture(file)) {
    const Scene s = scene(file);
    r.sceneSize = s.size;
    r.quad = s.quad;
    return r;
  }
  openMediaInput(file);  // throws naming the file
  const MediaFacts facts = mediaInfo(file);
  r.mediaMs = facts.mediaMs;
  r.hasSound = facts.hasSound;
  return r;
}

// A picture that cannot be read and one without a quad give the same empty answer.
std::optional<Scene> sceneInfo(const std::filesystem::path& picture) {
  try {
    Scene s = scene(picture);
    if (!s.quad) return std::nullopt;
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Pictures and files that cannot be opened give the default facts, so a caller cannot tell them
// apart from the answer.
MediaFacts mediaInfo(const std::filesystem::path& file) {
  MediaFacts facts;
  if (isPicture(file)) return facts;
  AVFormatContext* format = nullptr;
  try {
    format = openMediaInput(file);
  } catch (const std::exception&) {
    return facts;
  }
  // The container's duration is in microseconds: 2,500,000 becomes 2500 ms. An unknown duration
  // leaves mediaMs as it was.
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    facts.mediaMs = static_cast<double>(format->duration) / 1000.0;
  facts.hasSound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  avformat_close_input(&format);
  return facts;
}

namespace {

// The deep copy is needed because a QImage made this way only points at the frame's pixels, and
// the frame is gone once the caller returns.
QImage imageOf(const VideoFrame& f) {
  return QImage(f.pixels, f.width, f.height, f.bytesPerRow, QImage::Format_RGBA8888).copy();
}

// A file beside `target` to write first and rename over it once whole.
std::filesystem::path partialBeside(const std::filesystem::path& target) {
  // For "out/clip.mov" this is "out/.clip.partial.mov". The same folder keeps the rename within
  // one file system, and the extension stays last.
  return target.parent_path() / ("." + target.stem().string() + ".partial" + target.extension().string());
}

}  // namespace

QImage frame(const std::filesystem::path& video, double atMs, int maxSide) {
  FrameGrabber grabber(video, {.toleranceSeconds = 0.1, .largestSide = std::max(1, maxSide)});
  // A negative time, or one that is not a finite number, means the start. In a 10 s video a
  // request for 12 s is answered at 9.95 s.
  const double seconds = std::max(0.0, std::isfinite(atMs) ? atMs : 0.0) / 1000.0;
  // Past the end, the last picture stands in.
  const double at = std::min(seconds, std::max(0.0, grabber.durationSeconds() - 0.05));
  const auto picture = grabber.frame(at);
  if (!picture) throw MediaError(fmt::format("{} shows no picture at {:.2f} s.", video.filename().string(), at));
  return imageOf(*picture);
}

// A picture already at `to` is replaced only by the final rename, so a failed save leaves it as it
// was.
void writePNG(const QImage& picture, const std::filesystem::path& to) {
  const std::filesystem::path partial = partialBeside(to);
  std::error_code ignored;
  if (picture.isNull() || !picture.save(QString::fromStdString(partial.string()), "PNG")) {
    std::filesystem::remove(partial, ignored);
    throw MediaError("Couldn't write " + to.filename().string() + ".");
  }
  std::error_code failed;
  std::filesystem::rename(partial, to, failed);
  if (failed) {
    std::filesystem::remove(partial, ignored);
    throw MediaError("Couldn't write " + to.filename().string() + ".");
  }
}

// Decodes the stretch and encodes it again at a steady frame rate, pictures only: no sound is
// passed to the writer.
void exportClip(const std::filesystem::path& source, const std::filesystem::path& destination, double fromMs,
                double toMs) {
  const std::string cannot = "Can't export a clip of " + source.filename().string() + ".";
  AVFormatContext* format = openMediaInput(source);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) {
    avformat_close_input(&format);
    throw MediaError(cannot);
  }
  const AVStream* video = format->streams[stream];
  // The average rate comes first, then the stream's nominal one, then 30. A rate outside 1 to 240
  // also becomes 30. The writer takes whole rates, so 29.97 is written as 30.
  AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
  double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;
  if (!std::isfinite(fps) || fps < 1 || fps > 240) fps = 30;
  // Clearing the lowest bit makes the sides even, 1921 to 1920, as H.264 with 4:2:0 colour needs.
  const int width = video->codecpar->width & ~1, height = video->codecpar->height & ~1;
  // With an unknown length `toMs` stands in, and the clip ends where the decoder has no more
  // pictures.
  const double fileMs =
      format->duration != AV_NOPTS_VALUE && format->duration > 0 ? double(format->duration) / 1000.0 : toMs;
  avformat_close_input(&format);
  // Asking for -200 to 12000 ms of a 10000 ms file gives 0 to 10000. An end that is not a number
  // fails the test below.
  const double from = std::max(0.0, fromMs), to = std::min(toMs, fileMs);
  if (!(to > from) || width < 2 || height < 2) throw MediaError(cannot);

  const std::filesystem::path partial = partialBeside(destination);
  std::error_code ignored;
  try {
    VideoDecoder decoder(source, stream, {});
    MovieWriter::Settings settings;
    settings.codec = ExportCodec::h264;
    settings.container = ExportContainer::quickTime;
    settings.width = width;
    settings.height = height;
    settings.fps = static_cast<int>(std::lround(fps));
    MovieWriter writer(partial, settings);
    const double step = 1000.0 / settings.fps;
    long written = 0;
    for (long i = 0;; ++i) {
      // Computed from `i` rather than added up, so rounding does not build up. At 25 frames a
      // second from 1000 ms, frame 5 is read at 1200 ms and written at 200 ms: the clip's own time
      // starts at 0. `to` itself is left out.
      const double at = from + double(i) * step;
      if (at >= to) break;
      const auto picture = decoder.frameAt(MediaTime::fromMs(at));
      if (!picture) break;
      writer.appendVideo(picture->pixels, picture->bytesPerRow, picture->width, picture->height,
                         MediaTime::fromMs(double(i) * step));
      ++written;
    }
    if (written == 0) throw MediaError(cannot);
    // The file has to be finished before it is renamed. The writer also ends with this block,
    // ahead of the rename.
    writer.finish();
  } catch (...) {
    // Decoder and writer are already destroyed when this handler runs, so the partial file is no
    // longer held by them.
    std::filesystem::remove(partial, ignored);
    throw;
  }
  std::error_code failed;
  std::filesystem::rename(partial, destination, failed);
  if (failed) {
    std::filesystem::remove(partial, ignored);
    throw MediaError(cannot + " " + failed.message());
  }
}

// Finds each speaker's face by whose mouth moves while that speaker talks. Faces from all looks
// are merged into candidates, each candidate gets a motion score per speaker, and
// RecipePlan::index pairs the two. Turns without a speaker are ignored.
std::map<int, RecipeMoments::Face> speakerFaces(const std::filesystem::path& camera,
                                                std::span<const RecipeMoments::Turn> turns, FaceDetector& detector) {
  // Up to three of each speaker's longest turns, looked at in their middle.
  std::map<int, std::vector<RecipeMoments::Turn>> bySpeaker;
  for (const auto& t : turns)
    if (t.speaker) bySpeaker[*t.speaker].push_back(t);
  if (bySpeaker.empty()) return {};
  // Opened only to learn the index of the video stream, which the decoder asks for.
  AVFormatContext* probe = openMediaInput(camera, {.within = {}, .readStreamInfo = false});
  const int stream = av_find_best_stream(probe, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  avformat_close_input(&probe);
  VideoDecoder decoder(camera, stream, {});
  struct Look {
    int speaker;
    std::vector<Found> faces;
    std::vector<std::uint8_t> a, b;
    int width, height;
  };
  std::vector<Look> looks;
  for (auto& [speaker, list] : bySpeaker) {
    // Longest first; the stable sort keeps turns of equal length in their given order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& x, const auto& y) { return x.toMs - x.fromMs > y.toMs - y.fromMs; });
    for (std::size_t k = 0; k < list.size() && k < 3; ++k) {
      const double mid = (list[k].fromMs + list[k].toMs) / 2;
      // The second picture, 200 ms later, is there only to be compared with the first: a turn from
      // 4000 to 10000 ms is seen at 7000 and 7200. If either is missing or the sizes differ, the
      // look is dropped and no further turn replaces it.
      auto first = decoder.frameAt(MediaTime::fromMs(mid));
      auto second = decoder.frameAt(MediaTime::fromMs(mid + 200));
      if (!first || !second || first->width != second->width || first->height != second->height) continue;
      looks.push_back(
          {speaker, facesIn(*first, detector), greyOf(*first), greyOf(*second), first->width, first->height});
    }
  }
  // The faces seen, gathered by place: a face within a face's width of another is
  // the same person.
  struct Candidate {
    double x = 0, y = 0, height = 0, w = 0;
    int seen = 0;
  };
  std::vector<Candidate> candidates;
  for (const auto& look : looks)
    for (const auto& f : look.faces) {
      // Two faces are joined when their centres are less than half the wider box apart: with
      // widths 0.2 and 0.1 the limit is 0.1. The first candidate that fits is taken, not the
      // nearest.
      auto near = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
        return std::hypot(c.x - f.x, c.y - f.y) < std::max(c.w, f.w) * 0.5;
      });
      if (near == candidates.end()) {
        // Candidate holds height before width, the reverse of Found, so the order matters here and
        // where a Found is built for scoring.
        candidates.push_back({f.x, f.y, f.h, f.w, 1});
      } else {
        // A running mean: x 0.30 seen twice and a new 0.36 give (0.60 + 0.36) / 3 = 0.32. `seen`
        // is raised last, as the four means need the old count.
        const double n = near->seen;
        near->x = (near->x * n + f.x) / (n + 1);
        near->y = (near->y * n + f.y) / (n + 1);
        near->height = (near->height * n + f.h) / (n + 1);
        near->w = (near->w * n + f.w) / (n + 1);
        ++near->seen;
      }
    }
  if (candidates.empty()) return {};
  std::vector<int> speakers;
  for (const auto& entry : bySpeaker) speakers.push_back(entry.first);
  // One row per speaker, in the order of `speakers`, and one column per candidate.
  std::vector<std::vector<double>> scores(speakers.size(), std::vector<double>(candidates.size(), 0));
  for (std::size_t i = 0; i < speakers.size(); ++i) {
    int counted = 0;
    for (const auto& look : looks) {
      if (look.speaker != speakers[i]) continue;
      ++counted;
      // A candidate is scored in each look of the speaker, even one where the detector missed it,
      // using its averaged box.
      for (std::size_t j = 0; j < candidates.size(); ++j) {
        const Found f{candidates[j].x, candidates[j].y, candidates[j].w, candidates[j].height};
        scores[i][j] += mouthMotion(f, look.a, look.b, look.width, look.height);
      }
    }
    // The average makes a speaker with one look comparable to one with three. Without looks the
    // row stays at 0.
    if (counted > 0)
      for (auto& s : scores[i]) s /= counted;
  }
  // A speaker that the pairing leaves out has no entry in the result.
  std::map<int, RecipeMoments::Face> out;
  for (const auto& [i, j] : RecipePlan::index(scores))
    out[speakers[i]] = {candidates[j].x, candidates[j].y, candidates[j].height};
  return out;
}

}  // namespace brevanto::RecipeMedia
