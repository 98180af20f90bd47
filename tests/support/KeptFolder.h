#pragma once
// A folder that one test makes once in the build folder for the tests after it, as
// slow setup shared through disk (CTest's FIXTURES_SETUP on the test that keeps it,
// FIXTURES_REQUIRED on those that copy it): a real take, a real transcript. The
// folder is written and copied under a lock, so that a copy never meets one half
// written (a test run again with ctest --repeat may keep it anew meanwhile).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace brevanto::testing {

class KeptFolder {
 public:
  // <build>/fixtures/<name>.
  explicit KeptFolder(const std::string& name) : path_(std::filesystem::path(BV_BINARY_DIR) / "fixtures" / name) {}

  const std::filesystem::path& path() const { return path_; }

  // Replaces the kept folder with a copy of `from`.
  void keep(const std::filesystem::path& from) const {
    const Lock lock(*this, LOCK_EX);
    std::filesystem::remove_all(path_);
    std::filesystem::copy(from, path_, std::filesystem::copy_options::recursive);
  }

  // Copies the kept folder to `to` (its parent made); false when none is kept: the
  // test that keeps it has not run.
  bool copyTo(const std::filesystem::path& to) const {
    const Lock lock(*this, LOCK_SH);
    if (!std::filesystem::exists(path_)) return false;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy(path_, to, std::filesystem::copy_options::recursive);
    return true;
  }

 private:
  class Lock {
   public:
    Lock(const KeptFolder& folder, int how) {
      std::filesystem::create_directories(folder.path_.parent_path());
      fd_ = ::open((folder.path_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd_ >= 0) ::flock(fd_, how);
    }
    ~Lock() {
      if (fd_ >= 0) ::close(fd_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_ = -1;
  };

  std::filesystem::path path_;
};

}  // namespace brevanto::testing
