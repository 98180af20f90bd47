#pragma once
// Thread: any. Writes .zip archives for tests and benchmarks, as other programs
// would make them: files (deflated), folders and symbolic links, names kept exactly
// as given, and the central directory's size of an entry set to any number.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

struct ZipEntry {
  enum class Kind { file, folder, link };
  std::string name;
  std::string data;  // a file's bytes, a link's target
  Kind kind = Kind::file;
};

// Throws std::runtime_error when the archive can't be written.
void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);
// A zip of files read from disk, each under its entry name: files over 1 MB stored
// as they are (media, already compressed), smaller ones deflated.
void writeZipOfFiles(const std::filesystem::path& archive,
                     const std::vector<std::pair<std::string, std::filesystem::path>>& files);
// Rewrites the unpacked size that the central directory gives for `name`.
void declareSize(const std::filesystem::path& archive, const std::string& name, std::uint32_t size);

}  // namespace brevanto::testing
