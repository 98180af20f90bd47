#pragma once
// Thread: any. The one reader of the program's own files, a project's (edit.json,
// dub.json, plan.json, ...) and the program's (recipes.json, posts.json,
// memory.json, ...). A file that is there but does not read as what it should hold
// is moved aside beside itself ("<prefix><unix seconds>.json", see
// setAsideUnreadableFile), is never read again by itself, and the caller is told
// where it went: nothing saved in its place afterwards loses what it held. So is a
// file that is there but cannot be read at all (no rights, a folder, a FIFO, too
// large, a link that leads out of its folder), moved as it is, unless its kind
// leaves such a file where it is: the reading then throws, and nothing may be
// written in its place.
//
// SharedFile adds what a store needs when other programs (another copy of the
// program, `brevanto tool`, a hand edit) change the same file: every change is made
// under the file's lock on what the file holds at that moment, never on an earlier
// copy, and the store can tell that the file changed since it last read or wrote it.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Files.h"

namespace brevanto {

// One kind of the program's files.
struct OwnFileKind {
  std::string_view unreadablePrefix;  // "dub-unreadable-"
  std::uintmax_t largestBytes = kLargestFileBytes;
  // A file that cannot be read at all stays where it is and the reading throws
  // (edit.json: a project whose edit is out of reach is not opened anew).
  bool leavesUnreadable = false;
};

// How long a reader or a store waits for another program that holds the file's lock.
inline constexpr std::chrono::milliseconds ownFileLockPatience{30'000};

// The lock beside `file` that every reader setting it aside and every store writing
// it holds: "." + its stem + ".lock" (".edit.lock" beside edit.json). Holds nothing.
std::filesystem::path ownFileLock(const std::filesystem::path& file);

struct OwnFileReading {
  // When set, the file must lie inside this folder (a project's own files).
  std::filesystem::path within;
  // The lock that guards the file when it is not ownFileLock(file) (a kind that
  // has long had one of its own).
  std::filesystem::path lock;
  // The caller already holds the lock: a second lock of it would wait on itself.
  bool lockHeld = false;
  // The seconds in the kept name; now when none.
  std::optional<std::int64_t> unixSeconds;
};

// What reading one of the files gave, without its value.
struct OwnFileState {
  enum class State { absent, read, setAside };
  State state = State::absent;
  std::string fileName;            // the file's own name ("dub.json")
  std::filesystem::path setAside;  // when set aside: where the file now is
  std::string problem;             // when set aside: why it did not read

  bool absent() const { return state == State::absent; }
  bool wasSetAside() const { return state == State::setAside; }
  // "The unreadable dub.json was kept as dub-unreadable-1772719629.json." Empty
  // unless the file was set aside.
  std::string note() const;
};

// What reading one of the files gave: the value when it read. Reads like an
// optional of the value, and becomes one where an optional is wanted (a caller that
// only shows what is there); one that writes afterwards tells note() on.
template <class T>
struct OwnFile : OwnFileState {
  std::optional<T> content;

  bool has_value() const { return content.has_value(); }
  explicit operator bool() const { return content.has_value(); }
  T& value() & { return content.value(); }
  const T& value() const& { return content.value(); }
  T&& value() && { return std::move(content.value()); }
  T& operator*() & { return *content; }
  const T& operator*() const& { return *content; }
  T&& operator*() && { return std::move(*content); }
  T* operator->() { return &*content; }
  const T* operator->() const { return &*content; }
  operator std::optional<T>() const& { return content; }
  operator std::optional<T>() && { return std::move(content); }
  friend bool operator==(const OwnFile& a, const T& b) { return a.content == b; }
  friend bool operator==(const OwnFile& a, std::nullopt_t) { return !a.content; }
};

namespace own_files_detail {
// Reads the file and hands its bytes to `decodes`, which throws when they are not
// what the file should hold.
OwnFileState read(const std::filesystem::path& file, const OwnFileKind& kind,
                  const std::function<void(const std::string&)>& decodes, const OwnFileReading& how);
}  // namespace own_files_detail

// Reads one of the program's own files and decodes it with `decode` (bytes → T,
// throwing when they are not one). Absent when nothing is at the path. A file that
// does not decode or cannot be read is looked at again under its lock (it may have
// been replaced by a save meanwhile) and then set aside. Throws FileError, the file
// left as it is, when it cannot be set aside, or cannot be read and its kind
// leaves it.
template <class T, class Decode>
OwnFile<T> readOwnFile(const std::filesystem::path& file, const OwnFileKind& kind, Decode&& decode,
                       const OwnFileReading& how = {}) {
  OwnFile<T> out;
  std::optional<T> decoded;
  static_cast<OwnFileState&>(out) = own_files_detail::read(
      file, kind, [&](const std::string& bytes) { decoded.emplace(decode(bytes)); }, how);
  if (out.state == OwnFileState::State::read) out.content = std::move(decoded);
  return out;
}

namespace own_files_detail {
OwnFileState write(const std::filesystem::path& file, const OwnFileKind& kind,
                   const std::function<void(const std::string&)>& decodes, std::string_view bytes,
                   const OwnFileReading& how);
}  // namespace own_files_detail

// Writes one of the program's own files whole and atomically after reading what is
// there with `decode` (as readOwnFile does, under its lock when it must be set
// aside): a file that does not decode is set aside first, and the answer says
// where; one that cannot be read at all is set aside too, or stays as its kind
// says, and the write then throws FileError. So nothing is ever written over a
// file that was not read.
template <class Decode>
OwnFileState writeOwnFile(const std::filesystem::path& file, const OwnFileKind& kind, Decode&& decode,
                          std::string_view bytes, const OwnFileReading& how = {}) {
  return own_files_detail::write(
      file, kind, [&](const std::string& text) { (void)decode(text); }, bytes, how);
}

// What a file was like when last seen: which file it is (a replacement is another),
// its size and times. Equal stamps: very likely the same contents.
struct FileStamp {
  bool exists = false;
  std::uintmax_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of what is at `path` now (following links); an empty stamp when nothing is.
FileStamp fileStamp(const std::filesystem::path& path);

// Thread: its owner's. One of the program's own files that other programs change too.
class SharedFile {
 public:
  SharedFile() = default;
  SharedFile(std::filesystem::path file, OwnFileKind kind, std::filesystem::path within = {});

  const std::filesystem::path& path() const { return file_; }
  bool empty() const { return file_.empty(); }
  // The Unix seconds a file set aside is named after; the system's clock when none.
  void setClock(std::function<std::int64_t()> unixSeconds) { clock_ = std::move(unixSeconds); }

  // Whether the file is no longer what this one last read or wrote: replaced,
  // changed in place, made or removed. True before the first read.
  bool changedSinceSeen() const { return !seen_ || fileStamp(file_) != *seen_; }

  // Reads the file as it is now (readOwnFile) and remembers it as seen.
  template <class T, class Decode>
  OwnFile<T> read(Decode&& decode) {
    const FileStamp before = fileStamp(file_);
    OwnFile<T> out = readOwnFile<T>(file_, kind_, std::forward<Decode>(decode), reading(false));
    seen_ = out.wasSetAside() ? fileStamp(file_) : before;
    return out;
  }

  // Holding the file's lock: reads the file as it is now, hands `make` its value
  // (none when absent or just set aside) to turn into the bytes to write (none:
  // nothing is written), writes them whole and atomically (its folder made when
  // missing) and remembers the file as seen. Returns what was read. Throws
  // FileError when the lock stays taken, the file cannot be read or written, and
  // whatever `make` throws; the file is then as it was.
  template <class T, class Decode, class Make>
  OwnFile<T> change(Decode&& decode, Make&& make) {
    const FileLock lock = takeLock();
    OwnFile<T> out = readOwnFile<T>(file_, kind_, std::forward<Decode>(decode), reading(true));
    std::optional<std::string> bytes = make(out.content);
    if (bytes) write(*bytes);
    seen_ = fileStamp(file_);
    return out;
  }

 private:
  FileLock takeLock() const;
  OwnFileReading reading(bool lockHeld) const;
  void write(const std::string& bytes) const;

  std::filesystem::path file_;
  OwnFileKind kind_;
  std::filesystem::path within_;
  std::optional<FileStamp> seen_;
  std::function<std::int64_t()> clock_;
};

}  // namespace brevanto
