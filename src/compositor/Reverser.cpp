#include "compositor/Reverser.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "foundation/EnumTable.h"
#include "log/EditorLog.h"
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

// Partials of this copy left by passes whose process ended (killed, say): no pass
// will finish them.
void removeAbandonedPartials(const fs::path& copy) {
  const std::string tail = fmt::format("-{}", copy.filename().string());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(copy.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".partial-") || !name.ends_with(tail)) continue;
    // ".partial-<pid>-<count>-<copy>"
    const char* digits = name.c_str() + 9;
    char* stop = nullptr;
    const long value = std::strtol(digits, &stop, 10);
    if (stop == digits || *stop != '-' || value <= 0) continue;
    if (::kill(static_cast<pid_t>(value), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

// Gives the partial the copy's name unless a copy is there already; false then.
bool takeName(const fs::path& partial, const fs::path& copy) {
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system without the flag: a hard link fails the same way on a name taken.
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(partial.c_str(), copy.c_str()) == 0) {
      ::unlink(partial.c_str());
      return true;
    }
    if (errno == EEXIST) return false;
  }
  throw MediaError(fmt::format("Couldn't write the reversed copy: {}", std::strerror(errno)));
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path copyPath(const ProjectBundle& bundle, ProjectBundle::Track track, double fromMs, double toMs) {
  return bundle.url / "assets" / fmt::format("reversed-{}-{}-{}.mov", toText(track), wholeMs(fromMs), wholeMs(toMs));
}

fs::path reversedCopy(ProjectBundle::Track track, const ProjectBundle& bundle, double fromMs, double toMs,
                      std::stop_token stop) {
  // An empty stretch has nothing to play backwards; an empty movie in its place
  // would only fail later, in the player.
  if (!std::isfinite(fromMs) || !std::isfinite(toMs) || !(toMs > fromMs)) throw MediaError(kReverseEmptyRange);
  const fs::path copy = copyPath(bundle, track, fromMs, toMs);
  std::error_code ec;
  if (fs::is_regular_file(copy, ec)) return copy;
  fs::create_directories(copy.parent_path(), ec);
  if (ec) throw MediaError(fmt::format("Couldn't write the reversed copy: {}", ec.message()));
  removeAbandonedPartials(copy);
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
    if (!synced(partial)) throw MediaError(kReverseCannotWrite);
    if (!takeName(partial, copy)) {
      // Another pass wrote the same copy meanwhile: it stays as it is.
      fs::remove(partial, ec);
      return copy;
    }
    syncFolder(copy.parent_path());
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
