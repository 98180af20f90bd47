#pragma once
// Thread: any; the table cache is guarded by its own lock. Three-dimensional colour
// look-up tables in the .cube text format: reading and checking, a small cache of
// recently read tables, trilinear look-up, and importing a file into a project's
// assets/luts folder.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"

namespace brevanto {

struct CubeLUT {
  // Why a text is not a usable table; what() is the sentence for the person.
  class ParseError : public Error {
   public:
    enum class Kind { wrongCount, notCube, oneDimensional, badSize };
    static ParseError wrongCount(std::int64_t expected, std::int64_t found);
    static ParseError notCube();
    static ParseError oneDimensional();
    static ParseError badSize();
    Kind kind() const { return kind_; }
    std::int64_t expected() const { return expected_; }
    std::int64_t found() const { return found_; }

   private:
    ParseError(Kind kind, const std::string& sentence, std::int64_t expected = 0, std::int64_t found = 0)
        : Error(sentence), kind_(kind), expected_(expected), found_(found) {}
    Kind kind_;
    std::int64_t expected_, found_;
  };

  static constexpr int kSmallestSize = 2;
  static constexpr int kLargestSize = 128;
  // Files larger than this are not read as tables (the largest table is about 60 MB of text).
  static constexpr std::uintmax_t kLargestFileBytes = 100ull * 1024 * 1024;
  // The cache is emptied when it holds more than this many tables.
  static constexpr std::size_t kCacheLimit = 16;
  static constexpr std::string_view kImportFolder = "assets/luts";

  int size = 0;
  std::vector<float> values;  // 3 size^3: red index fastest, then green, then blue
  std::array<double, 3> domainMin{0, 0, 0};
  std::array<double, 3> domainMax{1, 1, 1};

  bool operator==(const CubeLUT&) const = default;

  // Throws ParseError.
  static CubeLUT parse(std::string_view text);
  // Through the table cache, keyed by path and modification time; nothing when the
  // file cannot be read or parsed (and nothing is cached then).
  static std::optional<CubeLUT> load(const std::filesystem::path& file);
  // Checks the file, copies it into the project's assets/luts folder and returns
  // "assets/luts/<name>": a same-named table there is used again only when it holds
  // the same bytes, else the copy takes the first free name ("<stem>-2.cube", ...).
  // Throws ParseError or FileError.
  static std::string importFile(const std::filesystem::path& source, const std::filesystem::path& projectFolder);
  // Checks the file (read up to kLargestFileBytes), makes the destination's folder and
  // writes the checked bytes over `destination` atomically, so a failed write keeps the table that was there.
  // Nothing is written when both name the same file (a link included). Throws
  // ParseError or FileError.
  static void storeFile(const std::filesystem::path& source, const std::filesystem::path& destination);

  // Trilinear look-up; inputs outside the domain are clamped to the table's edges.
  std::array<double, 3> sample(double red, double green, double blue) const;

  // The number of tables the cache holds now.
  static std::size_t cachedCount();
};

}  // namespace brevanto
