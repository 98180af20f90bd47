#include "compositor/Reverser.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "compositor/EditorLog.h"
#include "foundation/EnumTable.h"
#include "platform/media/MediaInput.h"
#include "platform/video/ReverseVideo.h"

namespace brevanto::Reverser {

namespace fs = std::filesystem;

namespace {

long long wholeMs(double ms) { return std::isfinite(ms) ? static_cast<long long>(std::trunc(ms)) : 0; }

// Flushes a written file to the disk before it takes its final name.
bool synced(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A partial name no other pass uses at the same time.
fs::path partialPath(const fs::path& copy) {
  static std::atomic<unsigned> counter{0};
  return copy.parent_path() / fmt::format(".partial-{}-{}-{}", ::getpid(), counter++, copy.filename().string());
}

}  // namespace

fs::path copyPath(const ProjectBundle& bundle, ProjectBundle::Track track, double fromMs, double toMs) {
  return bundle.url / "assets" / fmt::format("reversed-{}-{}-{}.mov", toText(track), wholeMs(fromMs), wholeMs(toMs));
}

fs::path reversedCopy(ProjectBundle::Track track, const ProjectBundle& bundle, double fromMs, double toMs,
                      std::stop_token stop) {
  const fs::path copy = copyPath(bundle, track, fromMs, toMs);
  std::error_code ec;
  if (fs::is_regular_file(copy, ec)) return copy;
  fs::create_directories(copy.parent_path(), ec);
  if (ec) throw MediaError(fmt::format("Couldn't write the reversed copy: {}", ec.message()));
  const fs::path partial = partialPath(copy);
  // The pass looks at a flag between pictures; the caller's stop sets it.
  std::atomic<bool> cancelled{false};
  const std::stop_callback stopping(stop, [&cancelled] { cancelled.store(true); });
  try {
    if (cancelled.load()) throw Cancelled();
    ReverseOptions options;
    options.within = bundle.url;
    options.cancelled = &cancelled;
    writeReversedVideo(bundle.fileURL(track), partial, fromMs, toMs, options);
    if (!synced(partial)) throw MediaError("Couldn't write the reversed copy.");
    fs::rename(partial, copy, ec);
    if (ec) throw MediaError(fmt::format("Couldn't write the reversed copy: {}", ec.message()));
  } catch (...) {
    fs::remove(partial, ec);
    // A pass the caller stopped ended because it was stopped, whatever it met.
    if (cancelled.load()) throw Cancelled();
    throw;
  }
  logEditorInfo(fmt::format("Reversed {} {}\u2013{} ms", toText(track), wholeMs(fromMs), wholeMs(toMs)));
  return copy;
}

}  // namespace brevanto::Reverser
