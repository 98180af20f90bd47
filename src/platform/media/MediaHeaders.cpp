/*
 * Answers what a media file looks like and how long it runs from its headers. Pictures go through
 * Qt's QImageReader; sound and video go through openMediaInput with readStreamInfo off, so the
 * stream parameters are just what the container states. videoAspect and mediaFacts take a video's
 * size through the same steps in the same order: the stored size, or the codec header's where that
 * is absent, then the pixel shape, then the display matrix. A change to one belongs in the other
 * too, or the two will disagree about the same clip. A file refused with MediaError gives an empty
 * result, and no state is kept between calls.
 */
#include "platform/media/MediaHeaders.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <QImageReader>
#include <QString>

#include "platform/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Both tests are written as !(x > 0) so that NaN fails them as well as zero and negative values. A
// width of 0 gives an aspect of 0 and is refused too, so callers may pass sizes that were never
// found.
std::optional<double> usableAspect(double width, double height) {
  if (!(height > 0)) return std::nullopt;
  const double aspect = std::abs(width / height);
  if (!std::isfinite(aspect) || !(aspect > 0)) return std::nullopt;
  return aspect;
}

bool isRegularFile(const fs::path& file) {
  // The error_code form returns false for a missing or unreachable path, where the other overload
  // would throw.
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// FFmpeg's closing calls for formats and codecs take the address of a pointer and null it; here
// that is the closer's own parameter, which is enough because unique_ptr drops its copy anyway.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct ParserCloser {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// The pixel size that the stream's codec header (its extradata) states. Some
// containers leave the size of older codecs (MPEG-4 part 2, H.263) to the decoder;
// the codec's parser reads it from the header without decoding a picture.
std::pair<int, int> headerSize(const AVCodecParameters* parameters) {
  // Zeros are the answer for "not found"; usableAspect later turns them into nothing.
  if (parameters->extradata == nullptr || parameters->extradata_size <= 0) return {0, 0};
  const std::unique_ptr<AVCodecParserContext, ParserCloser> parser(av_parser_init(parameters->codec_id));
  const std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(nullptr));
  // The parser is null for codecs FFmpeg has no parser for.
  if (!parser || !codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) return {0, 0};
  // The extradata is handed over as one whole unit. Without this flag a parser may hold the bytes
  // back, waiting for the start of a next frame that never comes.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::uint8_t* out = nullptr;
  int outSize = 0;
  // The call matters for its side effect: the parser writes the size it finds into the codec
  // context. The out buffer isn't ours, so it is neither used nor freed.
  av_parser_parse2(parser.get(), codec.get(), &out, &outSize, parameters->extradata, parameters->extradata_size,
                   AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  return {codec->width, codec->height};
}

}  // namespace

std::optional<double> imageAspect(const fs::path& file) {
  if (!isRegularFile(file)) return std::nullopt;
  QImageReader reader(QString::fromStdString(file.string()));
  const QSize size = reader.size();  // from the header; the picture is not decoded
  // A valid QSize may still have a side of 0; usableAspect refuses that.
  if (!size.isValid()) return std::nullopt;
  return usableAspect(size.width(), size.height());
}

std::optional<double> videoAspect(const fs::path& file) {
  AVFormatContext* opened = nullptr;
  try {
    // The header's stream parameters only: reading the streams' would decode frames.
    opened = openMediaInput(file, {.within = {}, .readStreamInfo = false});
  } catch (const MediaError&) {
    return std::nullopt;
  }
  // openMediaInput hands over ownership, so the context is wrapped at once and closed on each
  // return below.
  const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);

  // The first video stream that isn't cover art decides the answer, even when its size turns out
  // unusable; later ones aren't tried.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art, not the video
    double width = stream->codecpar->width;
    double height = stream->codecpar->height;
    if (!(width > 0 && height > 0)) {
      const auto [w, h] = headerSize(stream->codecpar);
      width = w;
      height = h;
    }
    const AVRational pixel = av_guess_sample_aspect_ratio(format.get(), stream, nullptr);
    // An unknown pixel shape has a numerator of 0 and leaves the width as stored. With 16:15
    // pixels, 720 x 576 becomes 768 x 576, an aspect of 1.333.
    if (pixel.num > 0 && pixel.den > 0) width *= av_q2d(pixel);

    // The rectangle of the picture through the display matrix, as its bounding box:
    // p' = a p + c q, q' = b p + d q (16.16 fixed point, the same scale throughout).
    std::size_t bytes = 0;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &bytes));
    // The matrix has nine 32-bit values, so shorter side data is ignored. Only the four that turn
    // and scale are used; the shift doesn't change the box's size.
    if (matrix != nullptr && bytes >= 9 * sizeof(std::int32_t)) {
      const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
      // A quarter turn has a = d = 0 and b and c of ±65536, so 1920 x 1080 becomes 1080 x 1920,
      // each times 65536. The factor cancels in the division, giving 0.5625.
      const double shownWidth = std::abs(a * width) + std::abs(c * height);
      const double shownHeight = std::abs(b * width) + std::abs(d * height);
      return usableAspect(shownWidth, shownHeight);
    }
    return usableAspect(width, height);
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> imagePixelSize(const fs::path& file) {
  if (!isRegularFile(file)) return std::nullopt;
  QImageReader reader(QString::fromStdString(file.string()));
  if (!reader.canRead()) return std::nullopt;
  const QSize size = reader.size();
  // An unknown size is -1 x -1 in Qt. Zero passes here, unlike in imageAspect.
  if (size.width() < 0 || size.height() < 0) return std::nullopt;
  return std::pair<double, double>(size.width(), size.height());
}

// Each fact is filled in on its own, so a file without video still reports its length and tags.
MediaFacts mediaFacts(const fs::path& file) {
  MediaFacts facts;
  AVFormatContext* opened = nullptr;
  try {
    opened = openMediaInput(file, {.within = {}, .readStreamInfo = false});
  } catch (const MediaError&) {
    return facts;
  }
  const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
  // The container's duration counts in units of 1/AV_TIME_BASE second: 2,500,000 gives 2500 ms.
  if (format->duration != AV_NOPTS_VALUE && format->duration >= 0)
    facts.durationMs = double(format->duration) * 1000.0 / AV_TIME_BASE;
  // Without the header's total, the longest stream's own length.
  for (unsigned i = 0; i < format->nb_streams && !facts.durationMs; ++i) {
    const AVStream* stream = format->streams[i];
    // A stream counts in its own time base: 90,000 ticks of 1/90000 second give 1000 ms.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
      facts.durationMs = double(stream->duration) * av_q2d(stream->time_base) * 1000.0;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    double width = stream->codecpar->width;
    double height = stream->codecpar->height;
    if (!(width > 0 && height > 0)) {
      const auto [w, h] = headerSize(stream->codecpar);
      width = w;
      height = h;
    }
    const AVRational pixel = av_guess_sample_aspect_ratio(format.get(), stream, nullptr);
    if (pixel.num > 0 && pixel.den > 0) width *= av_q2d(pixel);
    std::size_t bytes = 0;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &bytes));
    if (matrix != nullptr && bytes >= 9 * sizeof(std::int32_t)) {
      // 16.16 fixed point: the picture's rectangle through the matrix, as its box.
      constexpr double kOne = 65536.0;
      // Here the size itself is wanted, not a ratio, so the fixed-point scale has to be divided
      // out: 65536 becomes 1.0.
      const double a = matrix[0] / kOne, b = matrix[1] / kOne, c = matrix[3] / kOne, d = matrix[4] / kOne;
      facts.displaySize = {std::abs(a * width) + std::abs(c * height), std::abs(b * width) + std::abs(d * height)};
    } else {
      facts.displaySize = {width, height};
    }
    // The average rate comes first; the stream's base rate stands in when no average is known. A
    // rate of 30000/1001 gives about 29.97.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) facts.framesPerSecond = av_q2d(rate);
    break;
  }
  // The maker's tags: plain "make" and "model", or the QuickTime keys.
  auto tag = [&](const char* plain, const char* quickTime) -> std::optional<std::string> {
    // The plain key wins over the QuickTime one. An empty value counts as absent, so the search
    // goes on to the next key.
    for (const char* key : {plain, quickTime})
      if (const AVDictionaryEntry* e = av_dict_get(format->metadata, key, nullptr, 0); e && e->value && *e->value)
        return std::string(e->value);
    return std::nullopt;
  };
  facts.make = tag("make", "com.apple.quicktime.make");
  facts.model = tag("model", "com.apple.quicktime.model");
  return facts;
}

}  // namespace brevanto
