/*
 * Moves one item into a Trash on the item's own drive, so that the move is a rename and no data is
 * copied. moveToTrash tidies the path, asks trashFor for a folder, and claims a free name by
 * creating the .trashinfo file before the item itself moves. trashFor takes the home Trash when it
 * shares the item's device number, and otherwise climbs with mountTop to the top of the drive. If
 * the rename then fails, the .trashinfo file is taken away again.
 */
#include "tools/Trash.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <QByteArray>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// lstat looks at a link itself, so a link that points to another drive counts as lying where the
// link is, which is where the rename happens.
std::optional<dev_t> deviceOf(const fs::path& path) {
  struct stat s {};
  if (::lstat(path.c_str(), &s) != 0) return std::nullopt;
  return s.st_dev;
}

// The nearest folder at or above the path that exists.
fs::path existingAncestor(fs::path path) {
  std::error_code ec;
  while (!fs::exists(path, ec) && path.has_parent_path() && path != path.parent_path()) path = path.parent_path();
  return path;
}

fs::path homeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return fs::path(data) / "Trash";
  const char* home = std::getenv("HOME");
  return fs::path(home && home[0] ? home : "/") / ".local" / "share" / "Trash";
}

// The top folder of the drive that holds the path.
fs::path mountTop(const fs::path& path, dev_t device) {
  fs::path top = path;
  // With a drive mounted at /media/usb, /media/usb/a/b.txt climbs to /media/usb and stops, because
  // /media has another device number.
  while (top.has_parent_path() && top != top.parent_path()) {
    const auto up = deviceOf(top.parent_path());
    if (!up || *up != device) break;
    top = top.parent_path();
  }
  return top;
}

bool makePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  struct stat s {};
  // This test settles the outcome, whatever create_directories reported: a link or plain file in
  // the folder's place, or a folder of another user, is refused.
  if (::lstat(folder.c_str(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != ::getuid()) return false;
  if ((s.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
  return true;
}

struct TrashPlace {
  fs::path folder;  // holds files/ and info/
  fs::path top;     // what Path= is relative to; empty for the home Trash
};

std::optional<TrashPlace> trashFor(const fs::path& item) {
  const auto device = deviceOf(item);
  if (!device) return std::nullopt;
  const fs::path home = homeTrash();
  // A device that couldn't be read is an empty optional and never equals the item's, so the search
  // goes on to the drive's own Trash.
  if (deviceOf(existingAncestor(home)) == device) return TrashPlace{home, {}};
  const fs::path top = mountTop(item, *device);
  const std::string uid = std::to_string(::getuid());
  // A shared .Trash counts only as the administrator set it up: a real folder with the sticky bit.
  struct stat s {};
  if (::lstat((top / ".Trash").c_str(), &s) == 0 && S_ISDIR(s.st_mode) && (s.st_mode & S_ISVTX))
    if (makePrivateFolder(top / ".Trash" / uid)) return TrashPlace{top / ".Trash" / uid, top};
  if (makePrivateFolder(top / (".Trash-" + uid))) return TrashPlace{top / (".Trash-" + uid), top};
  return std::nullopt;
}

std::string deletionDate() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

fs::path moveToTrash(const fs::path& item) {
  fs::path source = item.lexically_normal();
  // "/a/b/" has no filename after normalising; its parent path is "/a/b", the item that was meant.
  if (!source.has_filename()) source = source.parent_path();
  const std::string shown = printable(source.filename().string());
  const auto place = trashFor(source);
  if (!place || !makePrivateFolder(place->folder / "files") || !makePrivateFolder(place->folder / "info"))
    throw Error("Couldn't move " + shown + " to the Trash: there is no Trash for its drive.");

  const std::string recorded = place->top.empty() ? source.string() : source.lexically_relative(place->top).string();
  const QByteArray encoded = QByteArray::fromStdString(recorded).toPercentEncoding("/");
  const std::string stem = source.stem().string();
  const std::string extension = source.extension().string();
  for (int n = 1; n < 10'000; ++n) {
    // The tries for report.pdf run report.pdf, report.2.pdf, report.3.pdf, up to number 9999.
    const std::string name = n == 1 ? source.filename().string() : fmt::format("{}.{}{}", stem, n, extension);
    const fs::path info = place->folder / "info" / (name + ".trashinfo");
    // O_EXCL makes creating the record the claim on the name: of two movers at once, one gets
    // EEXIST and tries the next number.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Error("Couldn't move " + shown + " to the Trash: " + std::strerror(errno) + ".");
    }
    const std::string text = "[Trash Info]\nPath=" + encoded.toStdString() + "\nDeletionDate=" + deletionDate() + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    const fs::path target = place->folder / "files" / name;
    if (written && ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return target;
    // Read before unlink, which may set errno anew. A short write need not set errno, so it is
    // reported as EIO.
    const int error = written ? errno : EIO;
    ::unlink(info.c_str());
    // files/ can hold a name that has no record in info/; RENAME_NOREPLACE then refuses, and the
    // next number is tried.
    if (error == EEXIST) continue;
    throw Error("Couldn't move " + shown + " to the Trash: " + std::strerror(error) + ".");
  }
  throw Error("Couldn't move " + shown + " to the Trash: it holds too many of that name.");
}

}  // namespace brevanto
