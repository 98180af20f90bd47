#pragma once
// Thread: any. The take files of a song job: up to four, recognised by "take-a" to
// "take-d" in their names, each with its "-mastered" .m4a once mastered; finding
// them, every file of one take, and keeping a chosen take in another folder under
// a readable name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Error.h"
#include "generate/SongResult.h"

namespace brevanto::SongTakes {

using Take = std::pair<std::string, std::filesystem::path>;  // letter, file

class SaveError : public Error {
 public:
  // "There's no take B for job …": the letter upper-cased.
  static SaveError noTake(std::string_view letter, std::string_view job);

 private:
  explicit SaveError(const std::string& sentence) : Error(sentence) {}
};

// The generated file of each take present, in letter order; the folder is listed
// when no files are given (an unreadable folder has none).
std::vector<Take> generatedFiles(const std::filesystem::path& folder,
                                 const std::optional<std::vector<std::filesystem::path>>& files = std::nullopt);
// The same, each file replaced by its mastered version when that exists.
std::vector<Take> files(const std::filesystem::path& folder,
                        const std::optional<std::vector<std::filesystem::path>>& listed = std::nullopt);
std::filesystem::path masteredFile(const std::filesystem::path& take);
// Every file of the take the given file belongs to (JSON files aside).
std::vector<std::filesystem::path> scan(const std::filesystem::path& file);
// Copies the take into `destination` under fileName's name, never over a file there
// (the next free " 2", " 3" … is taken by an exclusive create), and returns it. A
// job id that is empty or holds "/" or ".." has no take.
std::filesystem::path save(std::string_view letter, std::string_view job, const std::filesystem::path& jobFolder,
                           const std::filesystem::path& destination);
// The take of that letter (any case) among the job folder's takes, its mastered
// version preferred; SaveError::noTake when there is none or the job id holds "/" or "..".
std::filesystem::path takeFile(std::string_view letter, std::string_view job, const std::filesystem::path& jobFolder);
// Copies `source` into `folder` as stem + "." + extension, or the first free
// stem + " 2", " 3" … made by an exclusive create; returns the new file.
std::filesystem::path copyExclusively(const std::filesystem::path& source, const std::filesystem::path& folder,
                                      const std::string& stem, const std::string& extension);
std::string fileName(const std::optional<SongResult::Made>& made, std::string_view letter, std::string_view extension);
// One path component: controls, newlines and format characters (but the zero-width
// joiner) become spaces, "/", ":" and "\" dashes, white space runs one space, no
// leading dots, cut to whole characters within `maxBytes`.
std::string safeName(std::string_view text, std::size_t maxBytes);
std::optional<std::string> nonBlank(std::string_view text);

}  // namespace brevanto::SongTakes
