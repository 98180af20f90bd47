/*
 * Puts whole files at names callers give, so that a reader sees the finished bytes or what was
 * there before. An OutputName settles the name first: it checks it, leaves it alone, or holds a
 * numbered one with an empty placeholder. A writer then fills a PartialFile in the same folder and
 * hands it to OutputName::fill, which renames it through moveTo. The destructors undo what was not
 * finished: a partial file still hidden is unlinked, and so is a placeholder nothing replaced.
 * Failures travel as std::system_error with errno until the writers turn them into a FileError.
 */
#include "foundation/PartialFiles.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The most bytes a file name may hold (NAME_MAX on the file systems this runs on).
constexpr std::size_t kLongestName = 255;
// How far the numbers go before a writer gives up looking for a free name.
constexpr int kLastNumber = 100'000;

// The system's text is put after a colon in the middle of a sentence, so "No space left on device"
// becomes "no space left on device". Only ASCII capitals change, and empty text passes through.
std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string reason(int code) { return lowerFirst(std::strerror(code)); }

[[noreturn]] void cannotWrite(const fs::path& file, int code) {
  throw FileError(fmt::format("Could not write {}: {}.", printable(file.string()), reason(code)), code);
}

// The text cut to at most `bytes` bytes, between whole UTF-8 characters.
std::string_view cutToBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped: while it is a continuation byte the cut lies inside a
  // character and moves back. "aé" is 61 C3 A9; cut to 2 bytes, text[2] is A9, so end becomes 1
  // and "a" is left.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "stem" + the number's suffix (" 2" from the second on) + the ending, the stem
// cut short where the whole would not fit in a file name.
std::string numberedName(std::string_view stem, int number, std::string_view ending) {
  // Number 1 is the plain name with no cut, so a stem too long for the file system is reported
  // when the file is opened.
  if (number < 2) return std::string(stem) + std::string(ending);
  const std::string suffix = fmt::format(" {}", number);
  const std::size_t room =
      kLongestName > suffix.size() + ending.size() ? kLongestName - suffix.size() - ending.size() : 0;
  // The number and ending are kept whole and the stem pays for them. With a 255-byte stem, number
  // 2 and ".srt", room is 255 - 2 - 4 = 249 bytes.
  return std::string(cutToBytes(stem, room)) + suffix + std::string(ending);
}

// Makes the file empty, failing when anything is at the name: false then. Its
// device and inode go to the outputs.
bool reserve(const fs::path& file, std::uint64_t& device, std::uint64_t& inode) {
  // O_EXCL makes the look and the creation one step, so of two writers trying the same name just
  // one succeeds. It also fails on a symbolic link, even a dangling one.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    cannotWrite(file, errno);
  }
  struct stat st {};
  ::fstat(fd, &st);
  ::close(fd);
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// lstat looks at the link itself, so a symbolic link that leads nowhere still counts as something
// at the name.
bool somethingAt(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

[[noreturn]] void refuseTaken(const fs::path& file) { throw nameTaken(file); }

// The file must exist already, since there is no O_CREAT. The first failure is remembered rather
// than thrown at once, so that the descriptor is closed on that path too.
void writeAll(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int failure = 0;
  while (left > 0 && failure == 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write wrote nothing and is tried again with the same p and left. A short
      // write just moves both on.
      if (errno != EINTR) failure = errno;
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The bytes must reach the disk before the rename; otherwise a power cut could leave the final
  // name on an incomplete file.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) throw std::system_error(failure, std::generic_category(), "write");
}

}  // namespace

FileError nameTaken(const fs::path& file) {
  return FileError(fmt::format("Could not write the file: {}{}.", kFileThere, printable(file.string())), EEXIST);
}

PartialFile::PartialFile(const fs::path& destination) {
  // A bare name such as "talk.srt" has no parent path; the current folder then stands in, for the
  // pattern and for the later flush.
  folder_ = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  // A long destination name is cut so that the hidden name still fits.
  const std::size_t room = kLongestName - 1 - kInfix.size() - 6;
  const std::string name(cutToBytes(destination.filename().string(), room));
  // Beside the destination, because rename cannot move a file from one file system to another.
  // With the 9-byte infix, 239 bytes of the name are kept at most.
  std::string pattern = (folder_ / ("." + name + std::string(kInfix) + "XXXXXX")).string();
  // mkostemp writes the six characters into pattern itself and creates the file readable by its
  // owner alone; fchmod then sets 0644 whatever the umask is.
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
    // The kernel checks the name and renames in one step here; a separate check could be overtaken
    // by another writer.
    result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without the flag: a hard link fails as well when the name is taken.
      result = ::link(path_.c_str(), destination.c_str());
      if (result == 0) ::unlink(path_.c_str());
    }
  }
  if (result != 0) throw std::system_error(errno, std::generic_category(), "finish");
  // An empty path tells the destructor there is nothing left to unlink. It is cleared only after
  // success, so a failed move still cleans up.
  path_.clear();
  // The rename is an entry in the folder, which needs its own flush to last. The file is in place
  // by now, so a failure here is not reported.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// ---- names ---------------------------------------------------------------------------

OutputName OutputName::chosen(const fs::path& wanted, WhenTaken rule) {
  // A single numbered name is a group of one. The extension is the last one only: "talk.tar.gz" is
  // numbered as "talk.tar 2.gz".
  if (rule == WhenTaken::numbered)
    return std::move(
        together(wanted.parent_path(), wanted.stem().string(), {wanted.extension().string()}, rule).front());
  if (rule == WhenTaken::refused && somethingAt(wanted)) refuseTaken(wanted);
  return OutputName(wanted, rule, Chosen{});
}

OutputName::OutputName(const fs::path& wanted, WhenTaken rule) : OutputName(chosen(wanted, rule)) {}

// Exactly one object may own the placeholder. The source stops holding, so destroying it does not
// remove the file the new object relies on.
OutputName::OutputName(OutputName&& other) noexcept
    : path_(std::move(other.path_)),
      rule_(other.rule_),
      holding_(std::exchange(other.holding_, false)),
      device_(other.device_),
      inode_(other.inode_) {}

std::vector<OutputName> OutputName::together(const fs::path& folder, std::string_view stem,
                                             const std::vector<std::string>& endings, WhenTaken rule) {
  std::vector<OutputName> names;
  if (rule != WhenTaken::numbered) {
    for (const auto& ending : endings) {
      const fs::path file = folder / (std::string(stem) + ending);
      // An early answer before any work is done. The name can still be taken later, which fill
      // catches by moving without replacing.
      if (rule == WhenTaken::refused && somethingAt(file)) refuseTaken(file);
      names.push_back(OutputName(file, rule, Chosen{}));
    }
    return names;
  }
  // With ".mp4" and ".srt", if "Demo.srt" exists, "Demo.mp4" is reserved, the second fails, and
  // clear() removes the first placeholder before "Demo 2" is tried for both.
  for (int number = 1; number <= kLastNumber; ++number) {
    names.clear();  // what an earlier number held goes again
    bool free = true;
    for (const auto& ending : endings) {
      OutputName name(folder / numberedName(stem, number, ending), rule, Chosen{});
      if (!reserve(name.path_, name.device_, name.inode_)) {
        free = false;
        break;
      }
      // Set only after reserve succeeded, so that a name found taken is destroyed without touching
      // the other file.
      name.holding_ = true;
      names.push_back(std::move(name));
    }
    if (free) return names;
  }
  const fs::path first = folder / (std::string(stem) + (endings.empty() ? std::string() : endings.front()));
  throw FileError(fmt::format("Could not write {}: no free name is left beside it.", printable(first.string())),
                  EEXIST);
}

OutputName::~OutputName() {
  if (holding_ && stillHeld()) ::unlink(path_.c_str());
}

// Device and inode tell this placeholder from another file put at the same path, and size 0 shows
// that nobody wrote into it. When either differs, the file belongs to someone else and is left
// alone.
bool OutputName::stillHeld() const {
  struct stat st {};
  return ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == device_ && static_cast<std::uint64_t>(st.st_ino) == inode_;
}

void OutputName::fill(PartialFile& partial) {
  switch (rule_) {
    case WhenTaken::numbered:
      // A second fill ends here too, since the first one gave up the hold.
      if (!holding_ || !stillHeld()) throw std::system_error(EEXIST, std::generic_category(), "finish");
      // Replacing is needed even for a free number, because the placeholder occupies the name.
      partial.moveTo(path_, true);
      holding_ = false;
      return;
    case WhenTaken::refused:
      partial.moveTo(path_, false);
      return;
    case WhenTaken::replaced:
      partial.moveTo(path_, true);
      return;
  }
}

// ---- writers -------------------------------------------------------------------------

void writeOutputFile(OutputName& name, std::string_view bytes) {
  try {
    // Declared inside the try, so the partial file is already unlinked when the handler builds its
    // message.
    PartialFile partial(name.path());
    writeAll(partial.path(), bytes);
    name.fill(partial);
  } catch (const std::system_error& e) {
    if (e.code().value() == EEXIST) refuseTaken(name.path());
    cannotWrite(name.path(), e.code().value());
  }
}

fs::path writeOutputFile(const fs::path& wanted, std::string_view bytes, WhenTaken rule) {
  OutputName name(wanted, rule);
  writeOutputFile(name, bytes);
  return name.path();
}

void copyOutputFile(const fs::path& from, OutputName& name) {
  try {
    PartialFile partial(name.path());
    // The partial file exists, empty, from its constructor; without overwrite_existing the copy
    // would fail on it. Its filesystem_error is a system_error, so the handler below takes it.
    fs::copy_file(from, partial.path(), fs::copy_options::overwrite_existing);
    name.fill(partial);
  } catch (const std::system_error& e) {
    if (e.code().value() == EEXIST) refuseTaken(name.path());
    throw FileError(
        fmt::format("Couldn't copy {} ({}).", printable(name.path().filename().string()), e.code().message()),
        e.code().value());
  }
}

fs::path copyOutputFile(const fs::path& from, const fs::path& wanted, WhenTaken rule) {
  OutputName name(wanted, rule);
  copyOutputFile(from, name);
  return name.path();
}

void copyFileAtomically(const fs::path& from, const fs::path& to) { copyOutputFile(from, to, WhenTaken::replaced); }

}  // namespace brevanto
