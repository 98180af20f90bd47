#pragma once
// Thread: any; one writer (the builder) at a time, then read-only. A composition of
// media: numbered tracks of video or sound, each a list of segments laid end to end
// on the composition's time line, every segment either a range of a source file
// shown at some speed or an empty edit. Inserting into a track pushes everything
// after the insertion point later; inserting past the end leaves an empty edit;
// scaling a range stretches what lies in it, on every track at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/media/MediaInput.h"
#include "platform/video/MediaTime.h"

namespace brevanto {

enum class MediaType { video, audio };

// A file's path, kept once for the whole program: a build places thousands of
// pieces of a few files, and a sample is taken for every frame, so a copy is one
// pointer, not a fresh path with its characters and components, nor a count that
// every copy and every piece let go must change. Paths written alike are one path;
// the few a program meets are kept to its end. Compares as paths do.
class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(const std::filesystem::path& path) : path_(&kept(path)) {}
  SharedPath(const std::string& path) : SharedPath(std::filesystem::path(path)) {}
  SharedPath(const char* path) : SharedPath(std::filesystem::path(path)) {}

  const std::filesystem::path& path() const { return path_ ? *path_ : empty(); }
  operator const std::filesystem::path&() const { return path(); }
  std::filesystem::path filename() const { return path().filename(); }
  const std::string& native() const { return path().native(); }
  std::string string() const { return path().string(); }

  bool operator==(const SharedPath& o) const { return path_ == o.path_ || path() == o.path(); }
  // Whether both are the one path written alike (equal paths written otherwise,
  // as "a//b" and "a/b", are not).
  bool sharedWith(const SharedPath& o) const { return path_ == o.path_; }

 private:
  static const std::filesystem::path& empty();
  // The program's one copy of a path, as written.
  static const std::filesystem::path& kept(const std::filesystem::path& path);
  const std::filesystem::path* path_ = nullptr;
};

// Where a segment's pictures or sound come from: one track of a file. A reversed
// source plays the file backwards from reverseEnd: its time u shows the file at
// reverseEnd - u.
struct MediaSource {
  SharedPath file;
  int stream = 0;
  bool reversed = false;
  MediaTime reverseEnd;

  bool operator==(const MediaSource& o) const {
    return file == o.file && stream == o.stream && reversed == o.reversed && (!reversed || reverseEnd == o.reverseEnd);
  }
  // The file's time that source time t shows.
  MediaTime fileTime(MediaTime t) const;
};
// Copied for every piece placed and every frame shown: a copy is a few words.
static_assert(std::is_trivially_copyable_v<MediaSource>);

struct CompositionSegment {
  struct Source {
    MediaSource media;
    MediaTimeRange range;  // in the source's time
  };
  MediaTimeRange target;         // on the composition's time line
  std::optional<Source> source;  // none: an empty edit
};

struct CompositionTrack {
  std::int32_t trackID = 0;
  MediaType type = MediaType::video;
  std::vector<CompositionSegment> segments;  // in time order, end to end from zero

  MediaTime end() const;
  // What plays at a composition time: its source and the source's time; nothing in
  // an empty edit or outside the track.
  struct Sample {
    MediaSource media;
    MediaTime time;  // the source's time (see MediaSource::fileTime)
  };
  std::optional<Sample> sampleAt(MediaTime t) const;
};

class MediaComposition {
 public:
  // Adds an empty track. A preferred number of 0 lets the composition choose; a
  // number already in use (or negative) is refused with nothing.
  std::optional<std::int32_t> addTrack(MediaType type, std::int32_t preferredID = 0);

  // Inserts a range of a source into a track at a time (see above). Throws
  // MediaError for an unknown track, a range that is empty or negative, or a
  // negative time. The range is taken by reference: a build hands over thousands
  // it has just worked out, and a copy read back whole right after its parts were
  // written waits on the processor's stores.
  void insert(std::int32_t trackID, const MediaSource& source, const MediaTimeRange& sourceRange, MediaTime at);
  // Room for that many segments in a track, so a build that knows about how many
  // it places does not move them as the track grows. An unknown track is ignored.
  void reserve(std::int32_t trackID, std::size_t segments);

  // Stretches what lies in the range, on every track, to the new duration; what
  // comes after moves by the difference. An empty range or a duration not above
  // zero changes nothing.
  void scale(MediaTimeRange range, MediaTime toDuration);
  // Same, on one track only: the others keep their times.
  void scale(std::int32_t trackID, MediaTimeRange range, MediaTime toDuration);

  // The end of the longest track.
  MediaTime duration() const;

  const CompositionTrack* track(std::int32_t trackID) const;
  const std::vector<CompositionTrack>& tracks() const { return tracks_; }

 private:
  void scaleTracks(MediaTimeRange range, MediaTime toDuration, std::optional<std::int32_t> onlyTrack);
  std::vector<CompositionTrack> tracks_;
};

}  // namespace brevanto
