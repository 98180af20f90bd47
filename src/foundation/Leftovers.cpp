#include "foundation/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "foundation/PartialFiles.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPartialRandomLength = 6;  // mkostemp's XXXXXX
constexpr std::size_t kUuidLength = 36;

bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "." + a destination's name + ".partial-" + six letters or digits.
bool isPartialName(std::string_view name) {
  const std::string_view infix = PartialFile::kInfix;
  if (name.size() < 2 + infix.size() + kPartialRandomLength || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kPartialRandomLength);
  return name.substr(name.size() - kPartialRandomLength - infix.size(), infix.size()) == infix &&
         std::ranges::all_of(random, isAlphanumeric);
}

// "brevanto-stt-" + a UUID in capitals ("8-4-4-4-12" hexadecimal digits) + ".wav".
bool isTranscriptionSoundName(std::string_view name) {
  if (!name.starts_with(kTranscriptionSoundPrefix) || !name.ends_with(kTranscriptionSoundExtension)) return false;
  name.remove_prefix(kTranscriptionSoundPrefix.size());
  name.remove_suffix(kTranscriptionSoundExtension.size());
  if (name.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::optional<pid_t> adaptationFolderOwner(std::string_view name) {
  if (!name.starts_with(kAdaptationFolderPrefix)) return std::nullopt;
  name.remove_prefix(kAdaptationFolderPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != kPartialRandomLength)
    return std::nullopt;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return pid;
}

int removeLeftovers(const fs::path& folder, std::chrono::system_clock::time_point now) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return 0;
  }
  const std::time_t cutoff = std::chrono::system_clock::to_time_t(now - kLeftoverLifetime);
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    const bool written = isPartialName(name) || isTranscriptionSoundName(name);
    const std::optional<pid_t> owner = written ? std::nullopt : adaptationFolderOwner(name);
    if (!written && !owner) continue;
    struct stat st {};
    // Only this user's, never through a link, and only what is of the kind its name says.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
    if (written) {
      // Once no writer has touched it for the whole lifetime.
      if (!S_ISREG(st.st_mode) || st.st_mtime >= cutoff) continue;
      if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
      continue;
    }
    // A process that is gone: not one still running, nor one of another user (EPERM).
    if (!S_ISDIR(st.st_mode) || ::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    // Links inside are removed as links, never followed.
    if (fs::remove_all(folder / entry->d_name, ignored) > 0) ++removed;
  }
  ::closedir(listing);  // closes fd too
  return removed;
}

}  // namespace brevanto
