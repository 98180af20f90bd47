#include "foundation/PartialFiles.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

PartialFile::PartialFile(const fs::path& destination) {
  folder_ = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  std::string pattern = (folder_ / ("." + destination.filename().string() + std::string(kInfix) + "XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create");
  ::fchmod(fd, 0644);
  ::close(fd);
  path_ = pattern;
}

PartialFile::~PartialFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void PartialFile::moveTo(const fs::path& destination, bool replace) {
  int result = 0;
  if (replace) {
    result = ::rename(path_.c_str(), destination.c_str());
  } else {
    result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without the flag: a hard link fails as well when the name is taken.
      result = ::link(path_.c_str(), destination.c_str());
      if (result == 0) ::unlink(path_.c_str());
    }
  }
  if (result != 0) throw std::system_error(errno, std::generic_category(), "finish");
  path_.clear();
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
  try {
    PartialFile partial(to);
    std::filesystem::copy_file(from, partial.path(), std::filesystem::copy_options::overwrite_existing);
    partial.moveTo(to, true);
  } catch (const std::system_error& e) {
    throw FileError(fmt::format("Couldn't copy {} ({}).", printable(to.filename().string()), e.code().message()),
                    e.code().value());
  }
}

}  // namespace brevanto
