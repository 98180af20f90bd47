#include "assistant/server/PasscodeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "foundation/Files.h"

namespace brevanto::passcode_file {

namespace fs = std::filesystem;

namespace {

// Far more than a passcode: anything longer is not one.
constexpr std::size_t kLongest = 256;

bool isPasscode(std::string_view text) {
  return !text.empty() && text.size() <= kLongest &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes all of `bytes` to the descriptor; false on any failure.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder, made for the owner alone when it is missing.
bool ensureFolder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::optional<std::string> read(const fs::path& file) {
  if (file.empty()) return std::nullopt;
  try {
    ReadableFile opened = openForReading(file, {kLongest + 1});
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
    std::string text(kLongest + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
      const ssize_t n = ::read(opened.fd(), text.data() + filled, text.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    if (text.ends_with('\n')) text.pop_back();
    if (!isPasscode(text)) return std::nullopt;
    return text;
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::optional<std::string> keep(const fs::path& file, std::string_view passcode, bool replace) {
  if (file.empty() || !isPasscode(passcode) || !ensureFolder(file.parent_path())) return std::nullopt;
  // mkostemp makes the file for its owner alone (0600).
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const bool written = writeAll(fd, std::string(passcode) + "\n") && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  // A link takes the name only where there is none: of two processes that keep one
  // at the same moment, both end up with the first one's.
  if (!replace) {
    if (::link(temporary.c_str(), file.c_str()) == 0) {
      ::unlink(temporary.c_str());
      return std::string(passcode);
    }
    if (errno == EEXIST)
      if (auto there = read(file)) {
        ::unlink(temporary.c_str());
        return there;
      }
  }
  if (::rename(temporary.c_str(), file.c_str()) == 0) return std::string(passcode);
  ::unlink(temporary.c_str());
  return std::nullopt;
}

void remove(const fs::path& file) {
  if (!file.empty()) ::unlink(file.c_str());
}

}  // namespace brevanto::passcode_file
