#include "foundation/Files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "foundation/Formatting.h"

namespace brevanto {

namespace {

std::string describe(int code) { return std::strerror(code); }

namespace fs = std::filesystem;

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string tooLarge(std::uintmax_t largest) {
  return fmt::format(
      "it is larger than {}, the most such a file may hold",
      formatByteCount(static_cast<std::int64_t>(std::min<std::uintmax_t>(largest, INT64_MAX)), icu::Locale::getRoot()));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

bool FileError::notFound() const { return code_ == ENOENT; }

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ReadableFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

[[noreturn]] void refuse(const fs::path& path, std::string_view why, int code) {
  throw FileError(fmt::format("Could not read {}: {}.", path.string(), why), code);
}

[[noreturn]] void failOpening(const fs::path& path, int code) {
  throw FileError(fmt::format("Could not open {}: {}.", path.string(), lowerFirst(describe(code))), code);
}

// O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused right after.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Where `path` lies below `folder`, both made absolute and normal: "edit.json",
// or a path starting with ".." when it lies elsewhere.
fs::path relativeTo(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec).lexically_normal();
  const fs::path f = fs::absolute(folder, ec).lexically_normal();
  return p.lexically_relative(f);
}

// Lexical on purpose: openat2 follows the links itself, beneath the folder, and the
// fallback below checks a path the kernel has already resolved.
bool leadsOut(const fs::path& relative) {
  return relative.empty() || relative.is_absolute() || *relative.begin() == "..";
}

// Opens `path` so that neither ".." nor a link leads out of `folder`; -1 and errno
// on failure, EXDEV when the path leads out.
int openWithin(const fs::path& path, const fs::path& folder) {
  const fs::path relative = relativeTo(path, folder);
  if (leadsOut(relative)) {
    errno = EXDEV;
    return -1;
  }
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return -1;
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir.get(), relative.c_str(), &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);

  // No openat2 (an old kernel or a filter): open, then see where the file really is.
  Fd opened(::openat(dir.get(), relative.c_str(), kReadFlags));
  if (opened.get() < 0) return -1;
  std::error_code ec;
  const fs::path real = fs::read_symlink(fmt::format("/proc/self/fd/{}", opened.get()), ec);
  const fs::path base = fs::canonical(folder, ec);
  if (ec || leadsOut(real.lexically_relative(base))) {
    errno = EXDEV;
    return -1;
  }
  return opened.release();
}

}  // namespace

ReadableFile openForReading(const fs::path& path, const ReadBounds& bounds) {
  const int opened = bounds.within.empty() ? ::open(path.c_str(), kReadFlags) : openWithin(path, bounds.within);
  if (opened < 0) {
    const int code = errno;
    if (code == EXDEV) refuse(path, "it leads out of its folder", code);
    failOpening(path, code);
  }
  ReadableFile file(opened, 0);
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) failOpening(path, errno);
  if (S_ISDIR(st.st_mode)) refuse(path, "it is a folder", EISDIR);
  if (!S_ISREG(st.st_mode)) refuse(path, "it is not a regular file", EINVAL);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > bounds.largestBytes) refuse(path, tooLarge(bounds.largestBytes), EFBIG);
  // Reads from here on may wait for the disk as usual.
  ::fcntl(file.fd(), F_SETFL, O_RDONLY);
  return ReadableFile(file.release(), size);
}

std::string readFile(const fs::path& path, const ReadBounds& bounds) {
  ReadableFile file = openForReading(path, bounds);
  std::string out;
  out.reserve(static_cast<std::size_t>(file.size()));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      throw FileError(fmt::format("Could not read {}: {}.", path.string(), lowerFirst(describe(code))), code);
    }
    if (n == 0) break;
    // Files that grow, and those of /proc and /sys that say they hold nothing.
    if (static_cast<std::uintmax_t>(n) > bounds.largestBytes - out.size())
      refuse(path, tooLarge(bounds.largestBytes), EFBIG);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

// The kernel's own bound on the links followed for one path.
constexpr int kMostLinks = 40;

fs::path withoutTrailingSeparator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

fs::path resolvedPath(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path current = fs::absolute(path, ec);
  if (ec) return {};
  for (int links = 0; links <= kMostLinks; ++links) {
    current = withoutTrailingSeparator(fs::weakly_canonical(withoutTrailingSeparator(current), ec));
    if (ec || current.empty()) return {};
    // weakly_canonical keeps what follows the first missing part as written. A link
    // there still leads somewhere (one that leads nowhere yet, or one reached
    // through ".." after a missing folder): a file made through it lands where the
    // link points.
    fs::path prefix;
    auto part = current.begin();
    for (; part != current.end(); ++part) {
      prefix /= *part;
      const fs::file_status status = fs::symlink_status(prefix, ec);
      if (status.type() == fs::file_type::not_found) return current;  // nothing below it exists
      if (ec) return {};
      if (fs::is_symlink(status)) break;
    }
    if (part == current.end()) return current;
    const fs::path target = fs::read_symlink(prefix, ec);
    if (ec) return {};
    fs::path next = prefix.parent_path() / target;  // an absolute target replaces the folder
    for (++part; part != current.end(); ++part) next /= *part;
    current = std::move(next);
  }
  return {};  // a loop of links
}

bool liesInside(const fs::path& path, const fs::path& folder) {
  const fs::path inner = resolvedPath(path);
  const fs::path outer = resolvedPath(folder);
  if (inner.empty() || outer.empty()) return false;
  const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end() && i != inner.end();
}

bool samePlace(const fs::path& a, const fs::path& b) {
  const fs::path first = resolvedPath(a);
  return !first.empty() && first == resolvedPath(b);
}

namespace {

// The first and last MiB of a file of `size` bytes (all of it when smaller); none when
// it can't be read.
std::optional<std::string> endsOf(const fs::path& file, std::uintmax_t size) {
  constexpr std::uintmax_t kMiB = 1 << 20;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(static_cast<std::size_t>(std::min(size, kMiB)), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (size > kMiB) {
    std::string tail(static_cast<std::size_t>(std::min(size - kMiB, kMiB)), '\0');
    in.seekg(static_cast<std::streamoff>(size - tail.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    out += tail;
  }
  if (!in) return std::nullopt;
  return out;
}

}  // namespace

bool sameSizeAndEnds(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(a, ec);
  if (ec) return false;
  const std::uintmax_t other = fs::file_size(b, ec);
  if (ec || other != size) return false;
  const auto first = endsOf(a, size);
  if (!first) return false;
  const auto second = endsOf(b, size);
  return second && *first == *second;
}

namespace {

// Never through a link, never waiting on a FIFO: a lock file is in a folder anyone
// may have shaped. The descriptor is the caller's to close.
int openLockFile(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (fd.get() < 0) {
    const int code = errno;
    throw FileError(fmt::format("Could not lock {}: {}.", file.string(), lowerFirst(describe(code))), code);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw FileError(fmt::format("Could not lock {}: it is not a regular file.", file.string()), EINVAL);
  return fd.release();
}

// True once locked, false while another holds a conflicting lock.
bool lockNow(int fd, FileLock::Kind kind, const fs::path& file) {
  const int operation = (kind == FileLock::Kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    if (code == EWOULDBLOCK) return false;
    throw FileError(fmt::format("Could not lock {}: {}.", file.string(), lowerFirst(describe(code))), code);
  }
  return true;
}

}  // namespace

FileLock::FileLock(const fs::path& file, std::chrono::milliseconds patience, Kind kind) : fd_(-1) {
  Fd fd(openLockFile(file));
  const auto deadline = std::chrono::steady_clock::now() + patience;
  constexpr auto kStep = std::chrono::milliseconds(10);
  while (!lockNow(fd.get(), kind, file)) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw FileError(fmt::format("Could not lock {}: another program has held it for too long.", file.string()),
                      EWOULDBLOCK);
    std::this_thread::sleep_for(kStep);
  }
  fd_ = fd.release();
}

std::unique_ptr<FileLock> FileLock::tryLock(const fs::path& file, Kind kind) {
  Fd fd(openLockFile(file));
  if (!lockNow(fd.get(), kind, file)) return nullptr;
  return std::unique_ptr<FileLock>(new FileLock(fd.release()));
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();

  auto fail = [&](const char* what, int code) {
    throw FileError(fmt::format("Could not {} {}: {}.", what, path.string(), lowerFirst(describe(code))), code);
  };

  Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) fail("write", errno);

  // From here on the temporary file goes away on every failure.
  struct Cleanup {
    const std::string& name;
    bool armed = true;
    ~Cleanup() {
      if (armed) ::unlink(name.c_str());
    }
  } cleanup{pattern};

  struct stat st {};
  mode_t mode = 0644;
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (::fchmod(fd.get(), mode) != 0) fail("write", errno);

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail("write", errno);
  if (::close(fd.release()) != 0) fail("write", errno);
  if (::rename(pattern.c_str(), path.c_str()) != 0) fail("replace", errno);
  cleanup.armed = false;

  // Make the rename itself durable; a failure here does not undo the write.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace brevanto
