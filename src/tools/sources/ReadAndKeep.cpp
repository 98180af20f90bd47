/*
 * Reads one source through read() and then stores it in one of two places: the project's bundle
 * when one is given, the cache folder otherwise.
 */
#include "foundation/Files.h"
#include "tools/sources/SourceReader.h"

namespace brevanto::SourceReader {

namespace fs = std::filesystem;

QCoro::Task<Kept> readAndKeep(std::optional<std::string> url, std::optional<fs::path> file,
                              std::optional<fs::path> bundle, Environment environment, fs::path cache) {
  const fs::path frames = bundle ? *bundle / "assets" : cache / "frames";
  auto reading = read(std::move(url), std::move(file), frames, std::move(environment));
  Kept kept;
  kept.read = co_await std::move(reading);
  if (bundle) {
    // Snapshots inside the bundle travel with it, so they are named from it.
    for (std::string& frame : kept.read.frames)
      if (liesInside(frame, *bundle)) frame = fs::path(frame).lexically_relative(*bundle).generic_string();
    // Saved after the frames were renamed, so the stored record holds the relative names.
    saveToProject(kept.read, *bundle);
    kept.savedIn = *bundle / "sources.json";
  } else {
    // Qualified because the parameter `cache` hides the function.
    SourceReader::cache(kept.read, cache);
    kept.savedIn = cacheURL(kept.read.source, cache);
  }
  co_return kept;
}

}  // namespace brevanto::SourceReader
