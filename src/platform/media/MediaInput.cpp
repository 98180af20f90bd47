#include "platform/media/MediaInput.h"

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "foundation/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The demuxers read, by their FFmpeg names: QuickTime and MP4 (recordings, exports,
// most imports), Matroska and WebM, and the plain sound files. Anything else (a
// playlist, a concatenation list, an image sequence, a raw stream) is refused,
// since some of them open further files of their own.
constexpr std::array<std::string_view, 10> kReadFormats{
    "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "wav", "w64", "mp3", "flac", "ogg", "aac", "caf", "aiff"};

// The same list in the form FFmpeg checks itself before reading a header.
std::string formatWhitelist() {
  std::string out;
  for (auto name : kReadFormats) out += (out.empty() ? "" : ",") + std::string(name);
  return out;
}

bool isReadFormat(const AVInputFormat* format) {
  if (format == nullptr) return false;
  for (auto name : kReadFormats)
    if (format->name == name) return true;
  return false;
}

struct Dictionary {
  AVDictionary* d = nullptr;
  ~Dictionary() { av_dict_free(&d); }
};

// Only local files, from this path: neither the name nor anything inside the file
// may pick another protocol.
void restrictProtocols(AVDictionary** options) { av_dict_set(options, "protocol_whitelist", "file", 0); }

std::string urlOf(const fs::path& file) {
  std::error_code ec;
  return "file:" + fs::absolute(file, ec).string();
}

}  // namespace

// The regular file checked as every reader checks one, with the media's own words.
void checkMediaFile(const fs::path& file, const fs::path& within) {
  try {
    openForReading(file, {std::numeric_limits<std::uintmax_t>::max(), within});
  } catch (const FileError& e) {
    if (e.notFound()) throw MediaError(fmt::format("The media file {} is missing.", file.string()));
    if (e.code() == EXDEV) throw MediaError(fmt::format("The media file {} leads out of its project.", file.string()));
    if (e.code() == EINVAL || e.code() == EISDIR)
      throw MediaError(fmt::format("The media file {} is not a regular file.", file.string()));
    throw MediaError(fmt::format("The media file {} could not be opened ({}).", file.string(), e.what()));
  }
}

namespace {

// The container's format told from the file's first bytes (and its name), without
// letting any demuxer read further.
const AVInputFormat* probedFormat(const fs::path& file, const std::string& url) {
  Dictionary options;
  restrictProtocols(&options.d);
  AVIOContext* io = nullptr;
  if (const int e = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options.d); e < 0)
    throw MediaError(fmt::format("The media file {} could not be opened ({}).", file.string(), ffmpegErrorText(e)));
  const AVInputFormat* format = nullptr;
  const int score = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
  avio_closep(&io);
  if (score < 0 || !isReadFormat(format))
    throw MediaError(
        fmt::format("The media file {} is not a movie or sound file of a kind Brevanto reads.", file.string()));
  return format;
}

void checkVideoStreams(const fs::path& file, const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) checkVideoSize(file, p->width, p->height);
  }
}

}  // namespace

std::string ffmpegErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

void checkVideoSize(const fs::path& file, std::int64_t width, std::int64_t height) {
  if (width <= kLargestVideoSide && height <= kLargestVideoSide && width * height <= kLargestVideoPixels) return;
  throw MediaError(fmt::format(
      "The video {} is {} x {} pixels; Brevanto reads videos of at most {} pixels a side and {} x {} pixels in all.",
      file.string(), width, height, kLargestVideoSide, 8192, kLargestVideoPixels / 8192));
}

AVDictionary* boundedDecoderOptions() {
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "max_pixels", kLargestVideoPixels, 0);
  return options;
}

AVFormatContext* openMediaInput(const fs::path& file, const MediaInputOptions& options) {
  checkMediaFile(file, options.within);
  const std::string url = urlOf(file);
  const AVInputFormat* format = probedFormat(file, url);

  Dictionary open;
  restrictProtocols(&open.d);
  av_dict_set(&open.d, "format_whitelist", formatWhitelist().c_str(), 0);
  // QuickTime's references to media in other files stay unfollowed.
  av_dict_set(&open.d, "enable_drefs", "0", 0);
  AVFormatContext* context = nullptr;
  if (const int e = avformat_open_input(&context, url.c_str(), format, &open.d); e < 0)
    throw MediaError(fmt::format("The media file {} could not be opened ({}).", file.string(), ffmpegErrorText(e)));
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owned(
      context, [](AVFormatContext* c) { avformat_close_input(&c); });

  // Sizes the header states are checked before anything is decoded; reading the
  // streams' parameters decodes a little, with decoders that refuse larger pictures
  // whatever the header said.
  checkVideoStreams(file, context);
  if (options.readStreamInfo) {
    const unsigned streams = context->nb_streams;
    std::vector<AVDictionary*> perStream(streams, nullptr);
    for (auto& d : perStream) d = boundedDecoderOptions();
    const int e = avformat_find_stream_info(context, perStream.data());
    for (auto& d : perStream) av_dict_free(&d);
    if (e < 0)
      throw MediaError(fmt::format("The tracks of {} could not be read ({}).", file.string(), ffmpegErrorText(e)));
    checkVideoStreams(file, context);
  }
  return owned.release();
}

}  // namespace brevanto
