#pragma once
// Thread: any. The one way a media file is opened for FFmpeg: a regular file (inside
// a folder when one is given), named as a local file only, in one of the container
// formats the recorder, the export and imports write, and with pictures of a size
// the program can hold. Files made by someone else (a playlist that names other
// files, a picture posing as a movie, a stream of enormous pictures) are refused
// with one sentence before any of their content is decoded.

#include <cstdint>
#include <filesystem>

#include "foundation/Error.h"

struct AVFormatContext;
struct AVDictionary;

namespace brevanto {

class MediaError : public Error {
 public:
  using Error::Error;
};

// The largest pictures a video may have: at most this many pixels a side (a row of
// screens), and at most as many pixels in all as 8K (H.264's largest level).
inline constexpr int kLargestVideoSide = 16384;
inline constexpr std::int64_t kLargestVideoPixels = std::int64_t{8192} * 4320;

struct MediaInputOptions {
  // When set, the file must lie inside this folder: neither ".." nor a link may
  // lead out of it.
  std::filesystem::path within;
  // Reads the streams' parameters (avformat_find_stream_info, which may decode a
  // few packets); without it only the container's header is read.
  bool readStreamInfo = true;
};

// Throws the MediaError openMediaInput would when the file is missing, not a
// regular file or outside `within` (when that is given); reads nothing of it.
void checkMediaFile(const std::filesystem::path& file, const std::filesystem::path& within = {});

// Opens the file and returns its FFmpeg format context (the caller's, closed with
// avformat_close_input). Throws MediaError naming the file when it is missing, not
// a regular file, outside the folder, not in a container format that is read, or
// holds pictures larger than the bounds above, or when FFmpeg cannot read it.
AVFormatContext* openMediaInput(const std::filesystem::path& file, const MediaInputOptions& options = {});

// Options for a decoder of one of the file's streams: pictures beyond the bounds
// above are refused by the decoder itself, whatever the headers said. The caller
// frees the dictionary (av_dict_free).
AVDictionary* boundedDecoderOptions();

// Throws MediaError when a picture of this size is beyond the bounds.
void checkVideoSize(const std::filesystem::path& file, std::int64_t width, std::int64_t height);

// FFmpeg's words for one of its error codes.
std::string ffmpegErrorText(int error);

}  // namespace brevanto
