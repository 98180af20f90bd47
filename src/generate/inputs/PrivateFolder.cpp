/*
 * Gives working files a folder that belongs to one user, unpredictable names inside it, and a
 * sweep for old ones. The folder has to be obtained first, since the naming and sweeping functions
 * take any folder as given and check nothing about its owner.
 */
#include "generate/inputs/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <QDir>

#include "foundation/Error.h"

namespace brevanto {

namespace fs = std::filesystem;

fs::path privateWorkFolder(const fs::path& base) {
  const fs::path root = base.empty() ? fs::path(QDir::tempPath().toStdString()) : base;
  const fs::path folder = root / ("Brevanto-masks-" + std::to_string(::getuid()));
  // An existing folder is no error here, because the checks below judge a new and an old one
  // alike.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw Error("Couldn't make the folder " + folder.string() + ".");
  struct stat info {};
  // lstat looks at the path itself, so a link to a directory fails the S_ISDIR test instead of
  // being followed.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0)
    throw Error("The folder " + folder.string() + " isn't this user's own; remove it and try again.");
  return folder;
}

fs::path randomFileIn(const fs::path& folder, const std::string& name, const std::string& extension) {
  std::string clean;
  for (const char c : name) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    clean.push_back(kept ? c : '-');
  }
  // No name of dots alone: "." and ".." stay inside the folder only as part of a longer name.
  while (!clean.empty() && clean.front() == '.') clean.front() = '-';
  // Every character is ASCII by now, so the cut can't split one.
  if (clean.size() > 80) clean.resize(80);
  std::random_device device;
  std::uniform_int_distribution<unsigned long long> digits;
  char suffix[17];
  // The default distribution spans the whole 64-bit range; zero padding keeps the suffix at 16
  // digits for small numbers too.
  std::snprintf(suffix, sizeof suffix, "%016llx", digits(device));
  return folder / (clean + "-" + suffix + extension);
}

std::string randomUpperHex8() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digits;
  char text[9];
  std::snprintf(text, sizeof text, "%08X", digits(device));
  return text;
}

int sweepOlderThan(const fs::path& folder, std::chrono::seconds age) {
  std::error_code ec;
  int removed = 0;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    // is_regular_file follows links, so links need their own test to be left alone.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto written = entry.last_write_time(ec);
    if (ec || now - written < age) continue;
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace brevanto
