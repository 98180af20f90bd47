/*
 * Reads, saves and looks up the directions kept in one JSON file, and joins them with the built-in
 * lists. Each read goes to the file again, as nothing is cached here. Reading turns any failure
 * into an empty list, while saving reports failures by throwing and holds its locks across the
 * whole read, change and write.
 */
#include "model/directions/CustomDirections.h"

#include <chrono>
#include <mutex>

#include "foundation/Json.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"

namespace brevanto::ReferenceAnalyzer {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLargestFile = 16 * 1024 * 1024;
constexpr auto kLockPatience = std::chrono::seconds(10);

// Throws on bad JSON or on a single entry that does not decode, so one bad direction fails the
// whole list.
std::vector<Direction> decoded(const std::string& bytes) {
  return decodeJson<std::vector<Direction>>(parseJson(bytes));
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

fs::path directionsURL(const fs::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / kDirectionsFileName;
}

std::vector<Direction> customDirections(const fs::path& file) {
  if (file.empty()) return {};
  try {
    return decoded(readFile(file, ReadBounds(kLargestFile)));
  } catch (const std::exception&) {
    return {};
  }
}

void saveDirection(const fs::path& file, const Direction& direction) {
  // One save at a time in this process, and one at a time among the program's
  // processes (the app and an agent's server) through the lock file beside it.
  static std::mutex serial;
  // Taken before the lock file, so threads of this process queue here and only one at a time goes
  // on to the file lock.
  const std::scoped_lock inProcess(serial);
  if (file.empty()) throw FileError("There is no folder for directions in this program.", 0);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw FileError("The folder for directions couldn't be made: " + ec.message() + ".", ec.value());
  // The folder has to exist before the lock file can be made in it. The lock is held until the
  // function returns; releasing it between reading and writing would let another process's save be
  // overwritten.
  const FileLock lock(fs::path(file).concat(".lock"),
                      std::chrono::duration_cast<std::chrono::milliseconds>(kLockPatience));

  // A file that does not read is kept beside it first, so that what it held is
  // never lost to the new list.
  OwnFileReading how;
  how.lockHeld = true;
  how.unixSeconds = unixNow();
  std::vector<Direction> list =
      readOwnFile<std::vector<Direction>>(file, OwnFileKind{kUnreadablePrefix, kLargestFile}, decoded, how)
          .content.value_or(std::vector<Direction>{});
  // Both sides are normalized, so an accented letter stored as one code point equals the same
  // letter stored as a base and a combining mark.
  const std::string id = nfcNormalized(direction.id);
  std::erase_if(list, [&](const Direction& d) { return nfcNormalized(d.id) == id; });
  // A direction saved again moves to the end of the list instead of keeping its old place.
  list.push_back(direction);
  writeFileAtomically(file, dumpPretty(encodeJson(list)) + "\n");
}

std::vector<Direction> allDirections(const fs::path& file) {
  std::vector<Direction> out = Direction::presets();
  out.insert(out.end(), Direction::directorFormats().begin(), Direction::directorFormats().end());
  auto own = customDirections(file);
  // The list read from the file is a local copy, so its entries can be moved out.
  out.insert(out.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return out;
}

std::vector<Direction> cardDirections(const fs::path& file) {
  std::vector<Direction> out = Direction::presets();
  auto own = customDirections(file);
  out.insert(out.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return out;
}

// Built-in directions are looked up first, so a stored one with the same id is hidden by them. Ids
// are compared byte for byte here, without the normalization saveDirection uses.
std::optional<Direction> findDirection(const fs::path& file, std::string_view id) {
  if (auto found = Direction::find(id)) return found;
  for (auto& d : customDirections(file))
    if (d.id == id) return std::move(d);
  return std::nullopt;
}

}  // namespace brevanto::ReferenceAnalyzer
