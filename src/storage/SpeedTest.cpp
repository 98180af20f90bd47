// The write-speed test of a storage location.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/Files.h"
#include "foundation/Uuid.h"
#include "storage/FileOps.h"
#include "storage/StorageNames.h"
#include "storage/VolumeInfo.h"

namespace brevanto {

namespace {

constexpr std::size_t kBlock = 8 * 1024 * 1024;
constexpr std::size_t kAlignment = 4096;

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int code) {
  throwFileError(what, file, code);
}

struct TestFile {
  std::filesystem::path path;
  int fd = -1;
  ~TestFile() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

double VolumeInfo::measureWriteSpeed(const std::filesystem::path& folder, std::int64_t bytes, std::stop_token stop) {
  const auto path = folder / (std::string(kSpeedTestPrefix) + Uuid::random().text());
  // One open both creates the file and refuses anything already there; the real
  // cause of a failure is reported (a full, read-only or missing volume is not a
  // question of permission).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("create", path, errno);
  TestFile file{path, fd};

  // Uncached writes so the device is measured, not memory. File systems without
  // direct I/O (older tmpfs, some FUSE) refuse the flag; they are written through
  // the cache, which the timed flush then empties.
  bool direct = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_DIRECT) == 0;

  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::aligned_alloc(kAlignment, kBlock)));
  if (!buffer) fail("write", path, ENOMEM);
  std::memset(buffer.get(), 0x5A, kBlock);

  const auto start = std::chrono::steady_clock::now();
  std::int64_t written = 0;
  while (written < bytes) {
    if (stop.stop_requested()) throw SpeedTestCancelled();
    std::size_t done = 0;
    while (done < kBlock) {
      const ssize_t n = ::write(fd, buffer.get() + done, kBlock - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL && direct) {
          // Took the flag but not the write: go on through the cache.
          direct = false;
          if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT) != 0) fail("write", path, errno);
          continue;
        }
        fail("write", path, errno);
      }
      done += static_cast<std::size_t>(n);
    }
    written += static_cast<std::int64_t>(kBlock);
  }
  if (::fsync(fd) != 0) fail("flush", path, errno);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!direct) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return static_cast<double>(written) / std::max(0.001, elapsed);
}

}  // namespace brevanto
