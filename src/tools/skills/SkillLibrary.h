#pragma once
// Thread: main for the library's own fields; the static readers and writers run on
// any thread (the library calls them off the main thread). The one holder of the
// skills the assistant, outside agents and the settings see: the person's skills,
// one folder each in the skills folder, merged with the program's own
// "<name>.skill.md" files, a person's skill hiding a built-in one of its name.
// Saving and importing build the new skill in a hidden staging folder of the skills
// folder, check it as it is copied, and only then put it in place in one step;
// writes into the skills folder go one at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "tools/skills/Skill.h"

namespace brevanto {

class SkillLibrary {
 public:
  static constexpr std::string_view kFolderName = "skills";
  static constexpr std::string_view kInstructionFile = "SKILL.md";
  static constexpr std::string_view kBuiltInSuffix = ".skill.md";
  static constexpr std::size_t kLongestName = 64;
  static constexpr std::size_t kLongestDescription = 1024;
  static constexpr std::uintmax_t kLargestInstructionBytes = 65'536;
  static constexpr std::size_t kMostListedFiles = 200;
  static constexpr std::size_t kMostCopiedFiles = 500;
  static constexpr std::uintmax_t kLargestSkillBytes = 209'715'200;

  // "skills" in the program's application-support folder.
  static std::filesystem::path defaultRoot(const std::filesystem::path& supportFolder);

  // `root`: the person's skills; `builtInRoot`: the folder of the program's own
  // "<name>.skill.md" files, when it has one. Starts one reload from the event
  // loop.
  SkillLibrary(std::filesystem::path root, std::optional<std::filesystem::path> builtInRoot);

  // The skills of the last scan that finished, sorted by name; empty before one.
  const std::vector<Skill>& skills() const { return skills_; }
  const std::filesystem::path& root() const { return root_; }
  const std::optional<std::filesystem::path>& builtInRoot() const { return builtInRoot_; }
  // The number of scans begun.
  std::int64_t scanGeneration() const { return scanGeneration_; }
  // Called on the main thread after `skills` or `scanGeneration` changes.
  void observe(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

  // Makes `root` and any missing parents. Throws FileError.
  void createRoot() const { createRoot(root_); }
  static void createRoot(const std::filesystem::path& root);
  // Scans both folders off the main thread and publishes the result, unless a
  // later scan began meanwhile.
  QCoro::Task<void> reload();
  // A skill by name, straight from disk, a person's before a built-in one.
  // Throws SkillError.
  QCoro::Task<Skill> skill(std::string name) const;
  // Moves a person's skill to the Trash and reloads. Throws SkillError or Error.
  QCoro::Task<void> remove(std::string name);
  // One line per skill, for the assistant's prompts: "- name: description", the
  // first `count` skills with the first `length` characters of each description.
  std::string catalogLines(int count, int length) const;
  // `catalogLines` of this library, for a chat's prompts; the library outlives it.
  std::function<std::string(int count, int length)> catalog() const;
  // Imports a folder holding a SKILL.md, or a .zip of one, and reloads. Throws
  // SkillError or Error.
  QCoro::Task<Skill> install(std::filesystem::path source);

  // Names.
  static bool isValidName(std::string_view text);
  static std::optional<std::string> folderName(std::string_view freeName);
  // The text of a SKILL.md with this name, one-line description and instructions.
  static std::string skillMarkdown(std::string_view name, std::string_view description, std::string_view instructions);

  // Readers; none of them throws.
  static std::optional<Skill> loadSkill(const std::filesystem::path& folder);
  static std::optional<Skill> loadBuiltIn(std::string_view name, const std::optional<std::filesystem::path>& builtIn);
  static std::pair<std::vector<std::filesystem::path>, bool> listFiles(const std::filesystem::path& folder);
  // The file at `relative` inside the skill's folder, or none when the path (or
  // a link on it) leads out of the folder.
  static std::optional<std::filesystem::path> fileInside(std::string_view relative,
                                                         const std::filesystem::path& folder);
  static std::vector<Skill> scanUserSkills(const std::filesystem::path& root);
  static std::vector<Skill> listBuiltIns(const std::optional<std::filesystem::path>& builtIn);
  static std::vector<Skill> merge(std::vector<Skill> person, const std::vector<Skill>& builtIn);
  // The lookup behind `skill`, on the calling thread. Throws SkillError.
  static Skill lookup(std::string_view name, const std::filesystem::path& root,
                      const std::optional<std::filesystem::path>& builtIn);
  // The removal behind `remove`, on the calling thread, without the reload.
  // Throws SkillError or Error.
  static void trash(std::string_view name, const std::filesystem::path& root,
                    const std::optional<std::filesystem::path>& builtIn);

  // Writers, run off the main thread. Throw SkillError or Error.
  static const std::vector<std::string_view>& allowedExtensions();
  // Saves a skill under `name` (already a valid skill name): a new SKILL.md, the
  // files added at the top of its folder, its other files kept.
  static Skill save(std::string_view name, std::string_view description, std::string_view instructions,
                    const std::vector<std::filesystem::path>& files, const std::filesystem::path& root);
  // Imports a folder holding a SKILL.md as a whole, or a .zip of one (unpacked into
  // a temporary folder that is gone again afterwards), named by its front matter or
  // else by the folder (by the archive's file name for a SKILL.md at its top).
  static Skill importSkill(const std::filesystem::path& source, const std::filesystem::path& root);
  static void copyTree(const std::filesystem::path& source, const std::filesystem::path& staging);
  static Skill installStaged(const std::filesystem::path& staging, std::string_view name,
                             const std::filesystem::path& root);
  // Checks a .zip without unpacking it (no entry outside its folder, no link, at
  // most 500 entries and 200 MB), then unpacks it into `destination`, made here.
  static void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& destination);
  // The skill's folder in an unpacked archive: the folder itself when SKILL.md is at
  // its top, else its one visible folder (beside any "__MACOSX") holding one.
  static std::filesystem::path archiveSkillFolder(const std::filesystem::path& unpacked);
  // Every byte under the folder, hidden files included; 0 when it can't be walked.
  static std::uintmax_t folderSize(const std::filesystem::path& folder);

 private:
  void setSkills(std::vector<Skill> skills);
  void changed();

  std::vector<Skill> skills_;
  std::filesystem::path root_;
  std::optional<std::filesystem::path> builtInRoot_;
  std::int64_t scanGeneration_ = 0;
  std::vector<std::function<void()>> observers_;
  // Gone with the library, so that a scan finishing later publishes nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace brevanto
