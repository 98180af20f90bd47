#pragma once
// Thread: any; an asset is an immutable value once opened. What a media file holds,
// read once with FFmpeg: its tracks with their time ranges, the time of their
// first sample, picture sizes and the display matrix.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/MediaComposition.h"
#include "platform/video/MediaTime.h"

namespace brevanto {

struct MediaTrack {
  int stream = 0;  // the file's stream index
  MediaType type = MediaType::video;
  // From zero to the end of the track's last sample, in the track's own timescale.
  MediaTimeRange timeRange;
  // The time of the first sample shown: later than zero when the file begins the
  // track with an empty edit.
  MediaTime mediaStart;
  // The display matrix's linear part (a, b, c, d), as a preferred transform:
  // x' = a x + c y, y' = b x + d y. The identity when the file has none.
  std::array<double, 4> transform{1, 0, 0, 1};
  int width = 0, height = 0;  // pictures only
  double frameRate = 0;       // pictures only; 0 when unknown
  // Whether a decoder for the track exists and reading the file's start decoded
  // something of it: false for a track without a single picture or sample.
  bool decodable = true;
};

class MediaAsset {
 public:
  // Opens a local file and reads its tracks (see openMediaInput: inside `within`
  // when that is given). Throws MediaError naming the file when it is missing, not
  // a regular file, outside the folder or cannot be read as media.
  static std::shared_ptr<const MediaAsset> open(const std::filesystem::path& file,
                                                const std::filesystem::path& within = {});

  // As open, but answers with the asset read before while the file keeps the size
  // and modification time it had then: an edit rebuilt on every change reads each
  // recording once. The file is checked (missing, outside `within`) on every call;
  // the assets kept are bounded, the least recently asked for leaving first.
  static std::shared_ptr<const MediaAsset> openReused(const std::filesystem::path& file,
                                                      const std::filesystem::path& within = {});
  // The asset openReused would answer with when that needs no reading: nothing
  // when the file was not read before or has changed since. Checks and throws as
  // openReused does.
  static std::shared_ptr<const MediaAsset> findReused(const std::filesystem::path& file,
                                                      const std::filesystem::path& within = {});

  // As findReused for the file `name` directly inside `folder` (the `within`), told
  // with a single look at it: nothing as well when the name is not a plain file
  // name or the file is not a regular one (a link), which findReused then checks.
  static std::shared_ptr<const MediaAsset> findReusedIn(const std::filesystem::path& folder, std::string_view name);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<MediaTrack>& tracks() const { return tracks_; }
  std::vector<MediaTrack> tracks(MediaType type) const;

 private:
  std::filesystem::path path_;
  std::vector<MediaTrack> tracks_;
};

}  // namespace brevanto
