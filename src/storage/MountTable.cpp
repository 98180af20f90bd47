/*
 * Turns the text of the mountinfo file into a list of mounts and finds the one that holds a path.
 * Text is cut into lines, and each line into fields, before escapes are undone, so an escaped
 * space in a mount point cannot split a field. Lookups by path try the kernel's mount id first and
 * fall back to comparing path components. A table is a snapshot and does not follow later mounts.
 */
#include "storage/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <sstream>
#include <system_error>

#include "foundation/Files.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole text must be one number in range for T: "98" passes, while "98x" and an empty text
// fail.
template <class T>
bool number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<MountEntry> parseLine(std::string_view line) {
  // 36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
  const auto fields = splitSpaces(line);
  // The number of optional fields before the dash varies, so the search starts at index 6. In the
  // sample, master:1 is field 6, the dash 7, the type 8 and the source 9. Zero can therefore stand
  // for "no dash".
  std::size_t dash = 0;
  for (std::size_t i = 6; i < fields.size(); ++i)
    if (fields[i] == "-") {
      dash = i;
      break;
    }
  if (dash == 0 || dash + 1 >= fields.size()) return std::nullopt;
  MountEntry e;
  if (!number(fields[0], e.id) || !number(fields[1], e.parentId)) return std::nullopt;
  const auto colon = fields[2].find(':');
  if (colon == std::string_view::npos || !number(fields[2].substr(0, colon), e.major) ||
      !number(fields[2].substr(colon + 1), e.minor))
    return std::nullopt;
  e.root = unescapeMountField(fields[3]);
  e.mountPoint = unescapeMountField(fields[4]);
  e.fsType = unescapeMountField(fields[dash + 1]);
  if (dash + 2 < fields.size()) e.source = unescapeMountField(fields[dash + 2]);
  return e;
}

std::optional<std::uint64_t> mountIdOf(const fs::path& path) {
#ifdef STATX_MNT_ID
  struct statx sx {};
  // An older kernel can succeed without filling in the id, so the returned mask is checked too.
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    return sx.stx_mnt_id;
#else
  (void)path;
#endif
  return std::nullopt;
}

}  // namespace

std::string unescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digits = field.substr(i + 1, 3);
      bool octal = digits.size() == 3;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal
        // digits after it is copied as it stands.
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Compares whole components, so /mnt/usb2 is not below /mnt/usb. Links and ".." are not resolved
// here.
std::optional<fs::path> pathBelow(const fs::path& path, const fs::path& top) {
  auto p = path.begin();
  for (auto t = top.begin(); t != top.end(); ++t) {
    if (t->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *t) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

MountTable MountTable::parse(std::string_view text) {
  std::vector<MountEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto e = parseLine(text.substr(start, end - start))) entries.push_back(std::move(*e));
    start = end + 1;
  }
  return MountTable(std::move(entries));
}

MountTable MountTable::current() {
  try {
    return parse(readFile("/proc/self/mountinfo"));
  } catch (const FileError&) {
    return {};
  }
}

std::optional<MountEntry> MountTable::byId(std::uint64_t id) const {
  for (const auto& e : entries_)
    if (e.id == id) return e;
  return std::nullopt;
}

std::optional<MountEntry> MountTable::mountContaining(const fs::path& resolvedPath) const {
  const MountEntry* best = nullptr;
  std::size_t bestDepth = 0;
  for (const auto& e : entries_) {
    const fs::path mountPoint(e.mountPoint);
    if (!pathBelow(resolvedPath, mountPoint)) continue;
    // Counts components, the root included: "/" is 1 and "/mnt/usb" is 3.
    const auto depth = static_cast<std::size_t>(std::distance(mountPoint.begin(), mountPoint.end()));
    if (best == nullptr || depth >= bestDepth) {
      best = &e;
      bestDepth = depth;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<MountEntry> MountTable::mountFor(const fs::path& path) const {
  // An id missing from this snapshot falls through to the path match.
  if (auto id = mountIdOf(path))
    if (auto e = byId(*id)) return e;
  std::error_code ec;
  // Links must be resolved before components are compared; a path that does not exist ends here
  // with nothing.
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return mountContaining(resolved);
}

}  // namespace brevanto
