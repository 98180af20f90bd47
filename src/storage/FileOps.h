#pragma once
// Thread: any. The file operations a move is made of, one virtual call each, so
// that tests can make any single step fail (a full disk on the third write, a read
// error, a rename that is refused) and check what is left on disk. Every call
// throws FileError with a sentence for the person, except where it says otherwise.
// Nothing here follows a symbolic link.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

class FileOps {
 public:
  struct Entry {
    enum class Type { missing, file, folder, link, other };
    Type type = Type::missing;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
    mode_t mode = 0;
    bool operator==(const Entry&) const = default;
  };

  virtual ~FileOps() = default;

  // lstat: Type::missing when nothing is there.
  virtual Entry status(const std::filesystem::path& path);
  // The names in a folder, sorted.
  virtual std::vector<std::string> list(const std::filesystem::path& folder);

  virtual int openRead(const std::filesystem::path& path);
  // A new file; fails when anything is already there.
  virtual int createFile(const std::filesystem::path& path, mode_t mode);
  // Up to `size` bytes; 0 at the end of the file.
  virtual std::size_t read(int fd, char* buffer, std::size_t size, const std::filesystem::path& path);
  virtual void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path);
  // Copies up to `size` bytes inside the kernel; 0 at the end of the file; nothing
  // when the two files cannot be copied that way (then read and write instead).
  virtual std::optional<std::size_t> copyRange(int from, int to, std::size_t size, const std::filesystem::path& path);
  // Flushes a file to its device, then lets its pages go from the cache so that a
  // later read comes from the device.
  virtual void sync(int fd, const std::filesystem::path& path);
  // Writes a range of a file to its device and waits for it, then lets the range's
  // pages go from the cache.
  virtual void syncRange(int fd, std::int64_t offset, std::int64_t length, const std::filesystem::path& path);
  // Starts writing a range to its device without waiting; a hint, never fails.
  virtual void startSync(int fd, std::int64_t offset, std::int64_t length);
  virtual void setModified(int fd, std::int64_t modifiedNs, const std::filesystem::path& path);
  virtual void close(int fd);

  virtual void makeFolder(const std::filesystem::path& path, mode_t mode);
  virtual void makeLink(const std::string& target, const std::filesystem::path& path);
  virtual std::string readLink(const std::filesystem::path& path);
  // Renames without replacing: false when something is already at `to`.
  virtual bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual void removeFile(const std::filesystem::path& path);
  virtual void removeFolder(const std::filesystem::path& path);  // an empty one
  virtual void syncFolder(const std::filesystem::path& path);
};

// Throws FileError: "Could not <what> <path>: <the system's reason>."
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path, int code);

}  // namespace brevanto
