#pragma once
// Thread: any. What the skill library's file work shares: a descriptor closed when
// it goes, and the one sentence of a failed file step.

#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "foundation/Files.h"

namespace brevanto::skillfiles {

// "Could not <doing> <path>: <reason>."
[[noreturn]] inline void failWith(const std::string& doing, const std::filesystem::path& path, int code) {
  throw FileError("Could not " + doing + " " + path.string() + ": " + std::strerror(code) + ".", code);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The descriptor, no longer closed here (its closing is the caller's, to check).
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace brevanto::skillfiles
