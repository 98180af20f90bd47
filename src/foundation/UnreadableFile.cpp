#include "foundation/UnreadableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Files.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Far more than two loads in one second can ever need; it bounds the search when the
// folder holds a strange number of earlier copies.
constexpr int kMaxCandidates = 1000;

fs::path candidate(const fs::path& folder, std::string_view prefix, std::int64_t seconds, int n) {
  std::string name =
      n == 1 ? fmt::format("{}{}.json", prefix, seconds) : fmt::format("{}{}-{}.json", prefix, seconds, n);
  return folder / name;
}

// Renames without ever replacing `to`; 0 or an errno value.
int moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int code = errno;
  if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;
  // The file system cannot refuse to replace on rename: a hard link can.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());  // if this fails, the copy is kept all the same
  return 0;
}

// Creates `to` (refusing an existing name) holding `bytes`; 0 or an errno value.
int writeNewFile(const fs::path& to, std::string_view bytes, mode_t mode) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int code = 0;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && code == 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno != EINTR) code = errno;
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) ::unlink(to.c_str());
  return code;
}

}  // namespace

fs::path setAsideUnreadableFile(const fs::path& file, std::string_view prefix, std::optional<std::string_view> bytes,
                                std::int64_t unixSeconds) {
  const fs::path folder = file.parent_path();

  int moveError = 0;
  for (int n = 1; n <= kMaxCandidates; ++n) {
    const fs::path to = candidate(folder, prefix, unixSeconds, n);
    moveError = moveWithoutReplacing(file, to);
    if (moveError == 0) return to;
    if (moveError != EEXIST) break;
  }

  // The file stays where it is; keep what was read from it instead.
  int copyError = 0;
  if (bytes) {
    struct stat st {};
    const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    for (int n = 1; n <= kMaxCandidates; ++n) {
      const fs::path to = candidate(folder, prefix, unixSeconds, n);
      copyError = writeNewFile(to, *bytes, mode);
      if (copyError == 0) return to;
      if (copyError != EEXIST) break;
    }
  }
  const int code = copyError != 0 ? copyError : moveError;
  std::string reason = std::strerror(code);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  throw FileError(
      fmt::format("{} cannot be read and could not be set aside ({}), so it was left as it is.", file.string(), reason),
      code);
}

}  // namespace brevanto
