#pragma once
// Thread: any; each call works on its own file. The track files of a take that was
// cut short: a fragmented movie whose writer never finished it has no seek index
// at its end and may end in a fragment torn mid-write. Repair copies the streams of
// the complete fragments into a new file beside it (no decoding, no guessing at
// bytes), checks that the copy reads back and decodes, and only then puts it in
// the original's place; on any failure the original stays as it was.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brevanto::TrackRepair {

// What the top-level boxes of a movie file say about it.
struct Layout {
  bool fragmented = false;  // holds movie fragments
  bool finished = false;    // a fragmented file that ends with its fragment index; a plain movie
  // The end of the last whole fragment (fragmented), else of the last whole box.
  std::int64_t completeEnd = 0;
};

// Nothing when the file can't be read or does not begin like a movie.
std::optional<Layout> layout(const std::filesystem::path& file);

// The file's duration in seconds as its container gives it (the longest stream
// when the container states none); nothing when it can't be opened or states no
// finite positive length.
std::optional<double> duration(const std::filesystem::path& file);

enum class Outcome {
  clean,     // nothing to repair
  repaired,  // the file now holds its complete fragments with an index
  failed,    // left as it was: unreadable, nothing complete, or the copy did not verify
};

// Repairs an unfinished fragmented movie in place.
Outcome repairIfUnfinished(const std::filesystem::path& file);

}  // namespace brevanto::TrackRepair
