#include "foundation/OwnFiles.h"

#include <new>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "foundation/UnreadableFile.h"

namespace brevanto {

namespace fs = std::filesystem;

fs::path ownFileLock(const fs::path& file) { return file.parent_path() / ("." + file.stem().string() + ".lock"); }

std::string OwnFileState::note() const {
  if (state != State::setAside) return {};
  return fmt::format("The unreadable {} was kept as {}.", printable(fileName), printable(setAside.filename().string()));
}

namespace own_files_detail {

OwnFileState read(const fs::path& file, const OwnFileKind& kind, const std::function<void(const std::string&)>& decodes,
                  const OwnFileReading& how) {
  OwnFileState out;
  out.fileName = file.filename().string();
  std::optional<std::string> bytes;
  // Whether the file as it is now reads; nothing when it is not there.
  auto attempt = [&]() -> std::optional<bool> {
    bytes.reset();
    try {
      bytes = readFile(file, {kind.largestBytes, how.within});
    } catch (const FileError& e) {
      // Only a file that is not there is absent. One that is there but cannot be
      // read may hold the person's work.
      if (e.notFound()) return std::nullopt;
      if (kind.leavesUnreadable) throw;
      out.problem = e.what();
      return false;
    }
    try {
      decodes(*bytes);
      return true;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      out.problem = e.what();
    }
    return false;
  };
  auto settle = [&](std::optional<bool> reads) {
    out.state = !reads ? OwnFileState::State::absent : OwnFileState::State::read;
    return out;
  };

  if (const auto reads = attempt(); !reads || *reads) return settle(reads);
  // Looked at again under the lock: a save may have replaced it since it was read.
  std::optional<FileLock> lock;
  if (!how.lockHeld) {
    lock.emplace(how.lock.empty() ? ownFileLock(file) : how.lock, ownFileLockPatience);
    if (const auto reads = attempt(); !reads || *reads) return settle(reads);
  }
  const std::int64_t seconds = how.unixSeconds.value_or(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // What could not be read at all is only moved; what was read is copied when the
  // move fails.
  out.setAside = setAsideUnreadableFile(file, kind.unreadablePrefix,
                                        bytes ? std::optional<std::string_view>(*bytes) : std::nullopt, seconds);
  out.state = OwnFileState::State::setAside;
  return out;
}

OwnFileState write(const fs::path& file, const OwnFileKind& kind,
                   const std::function<void(const std::string&)>& decodes, std::string_view bytes,
                   const OwnFileReading& how) {
  // The lock is taken only when what is there must be set aside first.
  OwnFileState before = read(file, kind, decodes, how);
  writeFileAtomically(file, bytes);
  return before;
}

}  // namespace own_files_detail

FileStamp fileStamp(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uintmax_t>(st.st_dev);
  stamp.inode = static_cast<std::uintmax_t>(st.st_ino);
  stamp.size = static_cast<std::uintmax_t>(st.st_size);
  stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

SharedFile::SharedFile(fs::path file, OwnFileKind kind, fs::path within)
    : file_(std::move(file)), kind_(kind), within_(std::move(within)) {}

FileLock SharedFile::takeLock() const {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec)
    throw FileError(fmt::format("The folder {} could not be made ({}).", file_.parent_path().string(), ec.message()),
                    ec.value());
  return FileLock(ownFileLock(file_), ownFileLockPatience);
}

OwnFileReading SharedFile::reading(bool lockHeld) const {
  OwnFileReading how;
  how.within = within_;
  how.lockHeld = lockHeld;
  if (clock_) how.unixSeconds = clock_();
  return how;
}

void SharedFile::write(const std::string& bytes) const { writeFileAtomically(file_, bytes); }

}  // namespace brevanto
