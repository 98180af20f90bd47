/*
 * Wraps single Linux file calls and turns their failures into FileError. For a copy, openRead and
 * createFile give raw descriptors, which the caller owns and hands to close; copyRange, or read
 * with writeAll, moves the bytes, and sync flushes them. renameNoReplace can then put the result
 * in place and syncFolder flush the new name. The class keeps no state between calls.
 */
#include "storage/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;

void throwFileError(const char* what, const fs::path& path, int code) {
  std::string reason = std::strerror(code);
  // Lets the reason fit mid-sentence: "No space left on device" becomes "no space left on device".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  throw FileError(fmt::format("Could not {} {}: {}.", what, path.string(), reason), code);
}

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int code) { throwFileError(what, path, code); }

FileOps::Entry entryOf(const struct stat& st) {
  FileOps::Entry e;
  if (S_ISREG(st.st_mode))
    e.type = FileOps::Entry::Type::file;
  else if (S_ISDIR(st.st_mode))
    e.type = FileOps::Entry::Type::folder;
  else if (S_ISLNK(st.st_mode))
    e.type = FileOps::Entry::Type::link;
  else
    e.type = FileOps::Entry::Type::other;
  e.size = static_cast<std::int64_t>(st.st_size);
  e.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  e.mode = st.st_mode & 07777;
  return e;
}

}  // namespace

FileOps::Entry FileOps::status(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR counts as missing too: when "a" is a plain file, nothing can exist at "a/b".
    if (errno == ENOENT || errno == ENOTDIR) return {};
    fail("look at", path, errno);
  }
  return entryOf(st);
}

std::vector<std::string> FileOps::list(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("list", folder, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved first because close may overwrite errno. The descriptor is still ours here; after a
    // successful fdopendir, closedir releases it.
    const int code = errno;
    ::close(fd);
    fail("list", folder, code);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) fail("list", folder, code);
  std::sort(names.begin(), names.end());
  return names;
}

int FileOps::openRead(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("open", path, errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

int FileOps::createFile(const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) fail("create", path, errno);
  return fd;
}

std::size_t FileOps::read(int fd, char* buffer, std::size_t size, const fs::path& path) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail("read", path, errno);
  }
}

// write may take less than asked: of 10,000 bytes it may accept 4,096, and the next round offers
// the remaining 5,904. When this throws, part of the data may already be in the file.
void FileOps::writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The null offsets make the kernel advance both file positions, so after an empty result the
// caller can go on with read and writeAll from where the last copied range ended.
std::optional<std::size_t> FileOps::copyRange(int from, int to, std::size_t size, const fs::path& path) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
      return std::nullopt;
    fail("write", path, errno);
  }
}

// The flush comes first because the kernel does not drop pages that are still unwritten.
void FileOps::sync(int fd, const fs::path& path) {
  if (::fsync(fd) != 0) fail("write", path, errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

// Waits also for writes begun by startSync. sync_file_range does not flush metadata, so a finished
// file still needs sync. Where the call is unsupported, fdatasync flushes the whole file instead.
void FileOps::syncRange(int fd, std::int64_t offset, std::int64_t length, const fs::path& path) {
  if (::sync_file_range(fd, offset, length,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE) fail("write", path, errno);
    if (::fdatasync(fd) != 0) fail("write", path, errno);
  }
  ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}

void FileOps::startSync(int fd, std::int64_t offset, std::int64_t length) {
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

// Splits what entryOf joined: 3,000,000,250 gives 3 s and 250 ns. The access time stays as it is.
// Call it after the last write, since writing sets the time anew.
void FileOps::setModified(int fd, std::int64_t modifiedNs, const fs::path& path) {
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(modifiedNs / 1'000'000'000), static_cast<long>(modifiedNs % 1'000'000'000)}};
  if (::futimens(fd, times) != 0) fail("write", path, errno);
}

void FileOps::close(int fd) { ::close(fd); }

void FileOps::makeFolder(const fs::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) fail("create", path, errno);
}

void FileOps::makeLink(const std::string& target, const fs::path& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) fail("create", path, errno);
}

std::string FileOps::readLink(const fs::path& path) {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) fail("read", path, errno);
  // readlink cuts a long target without an error, so a full buffer may hold only part of it: 4,095
  // bytes are accepted, 4,096 are refused.
  if (static_cast<std::size_t>(n) == buffer.size()) fail("read", path, ENAMETOOLONG);
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// A move to another file system throws with EXDEV instead of returning false; the caller then has
// to copy.
bool FileOps::renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) fail("rename", from, errno);
  // File systems without the flag: look first, then rename.
  struct stat st {};
  // lstat rather than stat, so that a link whose target is gone still counts as something in the
  // way.
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) fail("rename", from, errno);
  return true;
}

void FileOps::removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) fail("remove", path, errno);
}

void FileOps::removeFolder(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) fail("remove", path, errno);
}

// Flushing a file does not cover its name in the folder, so this belongs after creating, renaming
// or removing entries that must survive a power cut.
void FileOps::syncFolder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open", path, errno);
  const int result = ::fsync(fd);
  const int code = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the files in it were flushed already.
  if (result != 0 && code != EINVAL && code != EROFS) fail("write", path, code);
}

}  // namespace brevanto
