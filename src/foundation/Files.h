#pragma once
// Thread: any. Whole-file reading and atomic whole-file writing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Error.h"

namespace brevanto {

// A file-system failure; code() is the errno value behind it (0 when unknown).
class FileError : public Error {
 public:
  FileError(const std::string& sentence, int code) : Error(sentence), code_(code) {}
  int code() const { return code_; }
  bool notFound() const;

 private:
  int code_;
};

// The bound of a reader that states none of its own.
inline constexpr std::uintmax_t kLargestFileBytes = 64'000'000;

// What a reader of outside files accepts. Anything that is not a regular file (a
// folder, a FIFO, a device, a socket) is refused without waiting on it, and so is a
// file larger than largestBytes: each kind of file states its own bound.
struct ReadBounds {
  ReadBounds() = default;
  ReadBounds(std::uintmax_t largest, std::filesystem::path folder = {})
      : largestBytes(largest), within(std::move(folder)) {}

  std::uintmax_t largestBytes = kLargestFileBytes;
  // When set, the file must lie inside this folder: neither ".." nor a symbolic
  // link may lead out of it (links that stay inside are followed).
  std::filesystem::path within;
};

// A regular file open for reading, closed with the object.
class ReadableFile {
 public:
  ReadableFile(int fd, std::uintmax_t size) : fd_(fd), size_(size) {}
  ~ReadableFile();
  ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  ReadableFile& operator=(ReadableFile&&) = delete;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  int fd() const { return fd_; }
  std::uintmax_t size() const { return size_; }  // when opened
  // The descriptor, now the caller's to close.
  int release();

 private:
  int fd_;
  std::uintmax_t size_;
};

// Opens a file for reading within the bounds. Throws FileError with one sentence
// naming the file; notFound() tells a missing file from one that is refused.
ReadableFile openForReading(const std::filesystem::path& path, const ReadBounds& bounds = {});

// Reads a whole file within the bounds (also a file that grows while it is read).
// Throws FileError.
std::string readFile(const std::filesystem::path& path, const ReadBounds& bounds = {});

// The path as the file system would take it: made absolute against the current
// folder, its symbolic links followed and its ".." taken for as far as it exists
// (also a link that leads nowhere yet), the rest made lexically normal, without a
// trailing separator. Empty when it can't be resolved (an empty path, a loop of
// links, a folder that can't be read).
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Whether `path` lies strictly below `folder`, by whole components, both resolved
// as above: the folder itself does not lie inside itself, "/a/bc" does not lie in
// "/a/b", and neither ".." nor a link that leads out lies inside. False when either
// can't be resolved.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether two paths resolve, as above, to the same place. False when either can't
// be resolved.
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether two files are very likely the same clip without reading them whole: the
// same size and the same first and last MiB. False when either can't be read; two
// empty files count as the same.
bool sameSizeAndEnds(const std::filesystem::path& a, const std::filesystem::path& b);

// An advisory lock (flock) on a file, made empty when missing, held until the object
// goes; a process that ends drops its locks. Only those that take the same lock wait
// for each other. Any number may hold it shared at once, one alone exclusive; each
// lock is its own open file, so two in one process conflict as two processes do.
class FileLock {
 public:
  enum class Kind { exclusive, shared };

  // Waits up to `patience` for the lock. Throws FileError when the file cannot be
  // opened as a regular file, or another holds the lock all that time.
  FileLock(const std::filesystem::path& file, std::chrono::milliseconds patience, Kind kind = Kind::exclusive);
  // Without waiting: nothing while another holds a lock this one conflicts with.
  // Throws FileError when the file cannot be opened as a regular file.
  static std::unique_ptr<FileLock> tryLock(const std::filesystem::path& file, Kind kind);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// Writes a whole file atomically: the bytes go to a temporary file in the same
// folder, are flushed to disk, and the temporary file then replaces the target in
// one rename. On any failure the temporary file is removed, the target is left as
// it was, and FileError is thrown. An existing file's permissions are kept.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brevanto
