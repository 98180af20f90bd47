#pragma once
// Thread: any. A skill: a folder holding an instruction file, SKILL.md (Markdown
// with a short front matter naming the skill and saying when to use it), and the
// supporting files it needs; or one of the program's own skills, a single
// "<name>.skill.md" file. The record, the error the skill operations refuse with,
// and the front matter's reader.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"

namespace brevanto {

struct Skill {
  // For a person's skill the name of its folder; for a built-in skill its file
  // name less ".skill.md". Always a valid skill name.
  std::string name;
  // When to use the skill; at most 1,024 characters.
  std::string description;
  // The instruction file after its front matter, trimmed.
  std::string instructions;
  // The skill's folder; for a built-in skill the folder holding its file.
  std::filesystem::path folder;
  // The supporting files (at most 200); none for a built-in skill.
  std::vector<std::filesystem::path> files;
  // The folder has more supporting files than `files` holds.
  bool filesTruncated = false;
  // One of the program's own skills, which can't be changed.
  bool builtIn = false;

  // The instruction file: folder + "<name>.skill.md" when built in, else
  // folder + "SKILL.md".
  std::filesystem::path fileURL() const;

  bool operator==(const Skill&) const = default;
};

// A refusal of the skill operations, in their own words; what() is the sentence.
class SkillError : public Error {
 public:
  explicit SkillError(const std::string& message) : Error(message) {}
  std::string message() const { return what(); }
  // A name that gives no skill folder, as it was asked for.
  static SkillError notAName(std::string_view name) {
    return SkillError("\"" + std::string(name) + "\" isn't a skill name. See list_skills.");
  }
};

// The front matter of an instruction file: a "---" line, lines of fields (a small
// subset of YAML mappings) and a closing "---" or "..." line.
struct SkillFrontMatter {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string body;

  // Reads an instruction file's text. Without a well-formed front matter, name
  // and description are none and the body is the whole text trimmed.
  static SkillFrontMatter parse(std::string_view text);
  // The fields between the front matter's lines, by lower-cased key.
  static std::map<std::string, std::string> parseFields(const std::vector<std::string_view>& lines);
  // A value without one pair of matching single or double quotes.
  static std::string unquote(std::string_view value);
  // The first prose paragraph of a body, on one line, at most 300 characters.
  static std::string summary(std::string_view body);

  bool operator==(const SkillFrontMatter&) const = default;
};

// Whether the bytes are well-formed UTF-8.
bool isWellFormedUtf8(std::string_view bytes);

}  // namespace brevanto
