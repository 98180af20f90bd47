/*
 * Reads 3D colour tables from .cube text, looks colours up in them by blending neighbouring
 * entries, and copies table files into a project. Loading goes through a cache shared by all
 * threads and keyed by path and modification time, while importing picks a free name and hands
 * over to storing. Both importing and storing parse the table before anything is written, so text
 * that does not parse never reaches the project.
 */
#include "model/looks/CubeLUT.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

CubeLUT::ParseError CubeLUT::ParseError::wrongCount(std::int64_t expected, std::int64_t found) {
  return {Kind::wrongCount, fmt::format("The LUT should have {} colour rows but has {}.", expected, found), expected,
          found};
}
CubeLUT::ParseError CubeLUT::ParseError::notCube() { return {Kind::notCube, "That isn't a .cube LUT file."}; }
CubeLUT::ParseError CubeLUT::ParseError::oneDimensional() {
  return {Kind::oneDimensional, "That's a 1D LUT; Brevanto takes 3D LUTs (LUT_3D_SIZE)."};
}
CubeLUT::ParseError CubeLUT::ParseError::badSize() {
  return {Kind::badSize, "The LUT's size is missing or out of range (2\u2013128)."};
}

namespace {

// Lines end at any of the Unicode line breaks; a carriage return and line feed
// count as one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  // Ends the current line at one offset and resumes at another, past the line break. Empty lines
  // are dropped here, and the views point into the caller's text, which must outlive them.
  auto cut = [&](std::size_t end, std::size_t next) {
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = i = next;
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      cut(i, i + 2);
    else if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
      cut(i, i + 1);
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
      cut(i, i + 2);
    else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
      cut(i, i + 3);
    else
      ++i;
  }
  // The last line may have no line break after it.
  cut(text.size(), text.size());
  return lines;
}

std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A whole token read as a finite number; numbers that are not finite are refused so
// no table can carry them into a look-up.
template <class T>
std::optional<T> number(std::string_view token) {
  if (token.empty()) return std::nullopt;
  // strtod needs a terminating null, which a view into the file's text does not have.
  std::string text(token);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The whole token must be used up, so "0.5x" is refused instead of being read as 0.5.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  const auto t = static_cast<T>(v);
  // Checked again after narrowing: 1e39 is finite as a double but not as a float.
  if (!std::isfinite(t)) return std::nullopt;
  return t;
}

// Gives 0 for anything but a whole decimal number that fits, which parse() then rejects as a size.
// The plus sign is removed first because from_chars does not accept one.
std::int64_t integer(std::string_view token) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (ec != std::errc() || p != token.data() + token.size() || token.empty()) return 0;
  return v;
}

// Skips the keyword, ignores tokens that are not numbers and needs exactly three that are.
// Otherwise the caller keeps the bounds it already has.
std::optional<std::array<double, 3>> domain(const std::vector<std::string_view>& t) {
  std::vector<double> found;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (auto v = number<double>(t[i])) found.push_back(*v);
  if (found.size() != 3) return std::nullopt;
  return std::array<double, 3>{found[0], found[1], found[2]};
}

constexpr std::int64_t kLargestRows =
    static_cast<std::int64_t>(CubeLUT::kLargestSize) * CubeLUT::kLargestSize * CubeLUT::kLargestSize;

// Guards the cache; hold it for every use of cache().
std::mutex gCacheLock;
std::map<std::string, CubeLUT>& cache() {
  static std::map<std::string, CubeLUT> tables;
  return tables;
}

std::string readTableFile(const fs::path& file) { return readFile(file, {CubeLUT::kLargestFileBytes}); }

}  // namespace

CubeLUT CubeLUT::parse(std::string_view text) {
  CubeLUT lut;
  std::int64_t size = 0, rows = 0;
  for (std::string_view line : splitLines(text)) {
    line = trimHorizontalWhitespace(line);
    if (line.empty() || line.starts_with("#") || line.starts_with("TITLE")) continue;
    const auto t = tokens(line);
    if (t.empty()) continue;
    if (t[0] == "LUT_1D_SIZE") throw ParseError::oneDimensional();
    if (t[0] == "LUT_3D_SIZE") {
      // A size keyword without a value counts as 0; if the keyword is repeated, the last one wins.
      size = t.size() > 1 ? integer(t[1]) : 0;
    } else if (t[0] == "DOMAIN_MIN") {
      if (auto d = domain(t)) lut.domainMin = *d;
    } else if (t[0] == "DOMAIN_MAX") {
      if (auto d = domain(t)) lut.domainMax = *d;
    } else if (t.size() == 3) {
      // Unknown keywords that happen to have three tokens also arrive here; they fail to read as
      // numbers and are passed over.
      const auto r = number<float>(t[0]), g = number<float>(t[1]), b = number<float>(t[2]);
      if (r && g && b) {
        // Rows past the largest table are counted, not kept.
        if (rows < kLargestRows) lut.values.insert(lut.values.end(), {*r, *g, *b});
        ++rows;
      }
    }
  }
  // No size and no rows means some other kind of file. Rows without a size are reported as a bad
  // size instead.
  if (size <= 0 && rows == 0) throw ParseError::notCube();
  // Must come before the cube below, which could overflow for a huge declared size. A size of 2
  // then calls for 8 rows.
  if (size < kSmallestSize || size > kLargestSize) throw ParseError::badSize();
  if (rows != size * size * size) throw ParseError::wrongCount(size * size * size, rows);
  lut.size = static_cast<int>(size);
  return lut;
}

std::array<double, 3> CubeLUT::sample(double red, double green, double blue) const {
  const int n = size;
  // An incomplete table, such as a default one, returns the colour unchanged. The check also keeps
  // the indexing below within the values.
  if (n < kSmallestSize || values.size() != 3 * static_cast<std::size_t>(n) * n * n) return {red, green, blue};
  const double in[3] = {red, green, blue};
  int i0[3], i1[3];
  double f[3];
  for (int c = 0; c < 3; ++c) {
    // The floor keeps an empty or reversed domain from dividing by zero or flipping the sign.
    const double span = std::max(1e-9, domainMax[c] - domainMin[c]);
    // Position on the grid: with size 3 and a domain of 0 to 1, 0.75 becomes 1.5, halfway between
    // entries 1 and 2.
    double x = (in[c] - domainMin[c]) / span * (n - 1);
    // NaN needs its own test, since clamp would let it through to the integer conversion.
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, static_cast<double>(n - 1));
    i0[c] = static_cast<int>(x);
    // At the top edge both neighbours are the last entry.
    i1[c] = std::min(i0[c] + 1, n - 1);
    f[c] = x - i0[c];
  }
  // Red varies fastest, then green, then blue: with size 3, entry (1, 2, 0) starts at value 3 * (1
  // + 3 * 2) = 21.
  auto at = [&](int r, int g, int b, int c) {
    return static_cast<double>(
        values[3 * (static_cast<std::size_t>(r) + n * (static_cast<std::size_t>(g) + n * static_cast<std::size_t>(b))) +
               c]);
  };
  std::array<double, 3> out{};
  for (int c = 0; c < 3; ++c) {
    double acc = 0;
    // Each bit of corner picks the lower or upper neighbour on one axis, so 5 means upper red,
    // lower green, upper blue. The eight weights add up to 1.
    for (int corner = 0; corner < 8; ++corner) {
      const int r = corner & 1 ? i1[0] : i0[0], g = corner & 2 ? i1[1] : i0[1], b = corner & 4 ? i1[2] : i0[2];
      const double w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
      acc += w * at(r, g, b, c);
    }
    out[c] = acc;
  }
  return out;
}

std::optional<CubeLUT> CubeLUT::load(const fs::path& file) {
  std::error_code ec;
  double seconds = 0;
  const auto written = fs::last_write_time(file, ec);
  if (!ec) {
    const auto sys = std::chrono::file_clock::to_sys(written);
    seconds = std::chrono::duration<double>(sys.time_since_epoch()).count();
  }
  char number[64];
  const auto result = std::to_chars(number, number + sizeof number, seconds);
  // The time in the key makes a rewritten file miss its old entry and be read again.
  const std::string key = file.string() + "@" + std::string(number, result.ptr);
  {
    // The lock is released before the file is read, so a slow load does not hold up others. Two
    // threads may then parse the same file, and the later one simply replaces the entry.
    std::lock_guard lock(gCacheLock);
    if (auto it = cache().find(key); it != cache().end()) return it->second;
  }
  CubeLUT lut;
  try {
    lut = parse(readTableFile(file));
  } catch (const Error&) {
    // Failures are not remembered, so the next call tries the file again.
    return std::nullopt;
  }
  std::lock_guard lock(gCacheLock);
  // Emptying everything also clears out entries left under old modification times.
  if (cache().size() > kCacheLimit) cache().clear();
  cache().insert_or_assign(key, lut);
  return lut;
}

std::size_t CubeLUT::cachedCount() {
  std::lock_guard lock(gCacheLock);
  return cache().size();
}

void CubeLUT::storeFile(const fs::path& source, const fs::path& destination) {
  const std::string bytes = readTableFile(source);
  // Called only for its exceptions, before the folder is created.
  parse(bytes);
  const fs::path folder = destination.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError(fmt::format("Could not make the folder {}: {}.", folder.string(), ec.message()), ec.value());
  // Importing a table already in place needs no write. An error from the comparison counts as a
  // different file.
  if (fs::equivalent(source, destination, ec) && !ec) return;
  // The bytes that were checked, written whole: a failed write never loses a table
  // that grades already use, and a file changed since the check is not copied.
  writeFileAtomically(destination, bytes);
}

std::string CubeLUT::importFile(const fs::path& source, const fs::path& projectFolder) {
  // A table of the same name already in the project is used again only when it holds
  // the same bytes: another table of that name may grade other clips, so this one
  // takes the first free name ("name-2.cube", ...).
  const std::string bytes = readTableFile(source);
  parse(bytes);
  const fs::path folder = projectFolder / kImportFolder;
  const fs::path stem = source.stem();
  const fs::path extension = source.extension();
  std::string name = source.filename().string();
  // If "film.cube" is taken by another table, "film-2.cube" is tried, then "film-3.cube".
  for (int n = 2;; ++n) {
    std::error_code ec;
    const fs::path at = folder / name;
    if (!fs::exists(at, ec)) break;
    if (fs::equivalent(source, at, ec) && !ec) break;
    try {
      if (readTableFile(at) == bytes) break;
    } catch (const Error&) {
      // An unreadable table of that name is left alone.
    }
    name = stem.string() + "-" + std::to_string(n) + extension.string();
  }
  storeFile(source, folder / name);
  // Relative to the project folder, so the reference still holds when the project is moved.
  return std::string(kImportFolder) + "/" + name;
}

}  // namespace brevanto
