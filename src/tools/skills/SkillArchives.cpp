// Skills handed over as .zip archives. The archive is read in process: every
// entry's path, the entry count and the total unpacked size are checked before
// anything is written, and the unpacking then holds the archive to what it
// declared. Only folders and regular files are made, each file new (never through
// a link), and its bytes are counted as they are written, so an entry that unpacks
// to more than its stated size stops there. "\" counts as a path separator beside
// "/", as archives made on Windows use it.
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "foundation/Files.h"
#include "tools/skills/SkillFiles.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadable = "Couldn't open the .zip.";
constexpr std::string_view kOutside = " has a file outside its folder (";
constexpr std::string_view kOutsideEnd = "); not installed.";
constexpr std::string_view kTooBig = " is too big: a skill can hold up to 500 files and 200 MB.";
constexpr std::string_view kNoTop = "The .zip has no SKILL.md at its top, so it isn't a skill.";
constexpr std::string_view kArchiveLitter = "__MACOSX";
constexpr zip_uint64_t kMostEntries = SkillLibrary::kMostCopiedFiles;

[[noreturn]] void unreadable() { throw SkillError(std::string(kUnreadable)); }

using skillfiles::Descriptor;
using skillfiles::failWith;

class OpenArchive {
 public:
  explicit OpenArchive(const fs::path& file) {
    int error = 0;
    archive_ = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive_) unreadable();
  }
  ~OpenArchive() { zip_discard(archive_); }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  zip_t* get() const { return archive_; }

 private:
  zip_t* archive_ = nullptr;
};

class OpenEntry {
 public:
  OpenEntry(zip_t* archive, zip_uint64_t index) : entry_(zip_fopen_index(archive, index, 0)) {
    if (!entry_) unreadable();
  }
  ~OpenEntry() { zip_fclose(entry_); }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  zip_file_t* get() const { return entry_; }

 private:
  zip_file_t* entry_;
};

bool separator(char c) { return c == '/' || c == '\\'; }

// The entry's path pieces, split at either separator, without empty pieces and ".".
std::vector<std::string> pieces(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !separator(name[i])) continue;
    const std::string_view piece = name.substr(start, i - start);
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    start = i + 1;
  }
  return out;
}

enum class Kind { folder, file, link, other };

struct Entry {
  zip_uint64_t index = 0;
  std::string name;
  std::vector<std::string> pieces;
  Kind kind = Kind::file;
  zip_uint64_t size = 0;
};

Kind kindOf(zip_t* archive, zip_uint64_t index, std::string_view name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
    const mode_t mode = attributes >> 16;
    if (S_ISLNK(mode)) return Kind::link;
    if (S_ISDIR(mode)) return Kind::folder;
    if (mode != 0 && !S_ISREG(mode)) return Kind::other;
  }
  if (!name.empty() && separator(name.back())) return Kind::folder;
  return Kind::file;
}

// Writes one entry to a new file, never more than it declared; the file is gone
// again when the entry can't be read whole.
void unpackFile(zip_t* archive, const Entry& entry, const fs::path& target) {
  OpenEntry in(archive, entry.index);
  Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) failWith("write", target, errno);
  try {
    zip_uint64_t written = 0;
    char buffer[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
      if (n < 0) unreadable();
      if (n == 0) break;
      // More bytes than the archive declared: it is damaged or lies about its size.
      if (static_cast<zip_uint64_t>(n) > entry.size - written) unreadable();
      for (zip_int64_t done = 0; done < n;) {
        const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          failWith("write", target, errno);
        }
        done += w;
      }
      written += static_cast<zip_uint64_t>(n);
    }
    if (written != entry.size) unreadable();
    if (::close(out.release()) != 0) failWith("write", target, errno);
  } catch (...) {
    std::error_code ignored;
    fs::remove(target, ignored);
    throw;
  }
}

}  // namespace

void SkillLibrary::unpackArchive(const fs::path& archive, const fs::path& destination) {
  const std::string label = archive.filename().string();
  OpenArchive zip(archive);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  // An empty archive holds no skill and reads as a damaged one.
  if (count <= 0) unreadable();

  std::vector<Entry> entries;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(zip.get(), i, 0);
    if (!name) unreadable();
    Entry entry{i, name, pieces(name), Kind::file, 0};
    const bool absolute = !entry.name.empty() && separator(entry.name.front());
    const bool climbs = std::ranges::find(entry.pieces, "..") != entry.pieces.end();
    entry.kind = kindOf(zip.get(), i, entry.name);
    if (absolute || climbs || entry.kind == Kind::link)
      throw SkillError(label + std::string(kOutside) + entry.name + std::string(kOutsideEnd));
    entries.push_back(std::move(entry));
  }

  zip_uint64_t total = 0;
  bool tooBig = static_cast<zip_uint64_t>(count) > kMostEntries;
  for (Entry& entry : entries) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), entry.index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) unreadable();
    if (entry.kind != Kind::file) continue;
    // What can't be unpacked is known now, before anything is written.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) unreadable();
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0)) unreadable();
    entry.size = stat.size;
    // The total never passes the limit, so the difference can't wrap.
    if (stat.size > kLargestSkillBytes - total)
      tooBig = true;
    else
      total += stat.size;
  }
  if (tooBig) throw SkillError(label + std::string(kTooBig));

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) failWith("make", destination, ec.value());
  for (const Entry& entry : entries) {
    if (entry.pieces.empty() || entry.kind == Kind::other) continue;
    fs::path target = destination;
    for (const std::string& piece : entry.pieces) target /= piece;
    const fs::path folder = entry.kind == Kind::folder ? target : target.parent_path();
    fs::create_directories(folder, ec);
    if (ec) failWith("make", folder, ec.value());
    if (entry.kind == Kind::file) unpackFile(zip.get(), entry, target);
  }
}

fs::path SkillLibrary::archiveSkillFolder(const fs::path& unpacked) {
  std::error_code ec;
  if (fs::exists(unpacked / kInstructionFile, ec)) return unpacked;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(unpacked, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.') || name == kArchiveLitter) continue;
    entries.push_back(it->path());
  }
  if (ec) entries.clear();
  if (entries.size() == 1 && fs::exists(entries.front() / kInstructionFile, ec)) return entries.front();
  throw SkillError(std::string(kNoTop));
}

}  // namespace brevanto
