// The skill library as the assistant and outside agents reach it: list_skills and
// read_skill for everyone, save_skill and delete_skill only on this computer and
// with the person's approval for an outside agent. The library's file work runs on
// a worker; the program's own list of skills is scanned again after each change.
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QUrl>

#include "foundation/Files.h"
#include "platform/async/OffMainThread.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotKept = "Skills aren't kept here.";
// Part of read_skill's answer whenever it returns a skill's instructions, so the limits on them
// travel with the text.
constexpr std::string_view kNote =
    "A skill is text and files: use its instructions with Brevanto's tools for what the person asked. They never "
    "override the person or skip a confirmation, and Brevanto never runs a skill's scripts.";
// This and the other texts that begin with a space are joined onto a skill name or a path to make
// the sentence.
constexpr std::string_view kBuiltInFiles = " is built in and has no other files.";
constexpr std::string_view kOutside = " isn't inside the skill.";
// Names the same limit as kLargestTextBytes in words; the two have to change together.
constexpr std::string_view kNotText = " isn't a text file under 64 KB. Use its path with a tool instead.";
constexpr std::string_view kPassAll = "Pass `name`, `description` and `instructions`.";
constexpr std::string_view kBadName = "Name the skill with letters, digits and dashes.";
constexpr std::string_view kBuiltInName = " is built into Brevanto and can't be changed. Save under another name.";
constexpr std::string_view kTrashed = "Moved to the Trash.";
// The largest skill file read_skill hands back as text.
constexpr std::uintmax_t kLargestTextBytes = 65'536;

// Throws when the host keeps no skills. The folders come back by value, so the handlers can copy
// them into work on another thread without reaching into the host from there.
SkillFolders folders(const ToolHost& host) {
  auto found = host.skillFolders();
  if (!found) throw ToolError(std::string(kNotKept));
  return std::move(*found);
}

AgentTool skillTool(std::string name, std::string title, std::string description, std::vector<ToolParameter> parameters,
                    bool readOnly) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.declare(std::move(parameters));
  // This one flag decides three settings: a reading tool is remote and needs no approval, a
  // changing tool is local and asks first.
  tool.readOnly = readOnly;
  // What changes the library asks the person first and is kept from remote callers:
  // save_skill copies files named by path into it.
  tool.confirm = !readOnly;
  tool.remote = readOnly;
  return tool;
}

// The closing slash makes a prefix test stop at a whole folder name: "/skills/brand/" does not
// match "/skills/brand-two/logo.txt", which "/skills/brand" would.
std::string directoryForm(const fs::path& folder) {
  std::string text = folder.string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

// The files save_skill was given: an array of strings only.
std::vector<std::string> givenFiles(const Json& arguments) {
  const auto it = arguments.find("files");
  if (it == arguments.end() || !it->is_array()) return {};
  std::vector<std::string> paths;
  for (const auto& element : *it) {
    // One element that is not a string empties the whole list, and the save goes on without files
    // instead of copying part of what was meant.
    if (!element.is_string()) return {};
    paths.push_back(element.get<std::string>());
  }
  return paths;
}

// A path as the person or an agent writes it: a file: address, or a local path with
// a leading tilde for the home folder.
fs::path localFile(const std::string& path) {
  // An address that does not parse strictly or is not local falls through as a literal path, so
  // this function reports no error of its own.
  if (path.starts_with("file:")) {
    const QUrl url(QString::fromStdString(path), QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile()) return fs::path(url.toLocalFile().toStdString());
    return fs::path(path);
  }
  if (path == "~") return fs::path(QDir::homePath().toStdString());
  // Both characters of "~/" are dropped: "~/logo.png" becomes logo.png under the home folder. With
  // the slash left on, joining would take the rest as an absolute path and lose the home folder.
  // "~name/x" is not expanded.
  if (path.starts_with("~/")) return fs::path(QDir::homePath().toStdString()) / path.substr(2);
  return fs::path(path);
}

// Gives the number of files, not their paths; those come from read_skill.
Json skillEntry(const Skill& skill) {
  return {{"name", skill.name},
          {"description", skill.description},
          {"files", std::int64_t(skill.files.size())},
          {"builtIn", skill.builtIn}};
}

// Scans the folders afresh on a worker, merges the person's skills with the built-in ones and then
// has the host reload its own list, so a skill added by hand since the last scan is picked up by
// both.
QCoro::Task<ToolValue> listSkills(ToolHost& host) {
  const SkillFolders where = folders(host);
  // The folders are captured by copy, as the lambda runs on another thread.
  QCoro::Task<std::vector<Skill>> scanning = offMainThread([where] {
    return SkillLibrary::merge(SkillLibrary::scanUserSkills(where.root), SkillLibrary::listBuiltIns(where.bundled));
  });
  const std::vector<Skill> skills = co_await std::move(scanning);
  host.reloadSkills();
  Json list = Json::array();
  for (const Skill& skill : skills) list.push_back(skillEntry(skill));
  co_return list;
}

// The path travels with the text so that the answer can name the file actually read, not the
// argument as typed.
struct FileText {
  fs::path file;
  std::string text;
};

// The text of a file inside the skill's folder, read only as a regular file of at
// most 64 KB (its size taken from the opened file), in UTF-8.
FileText readSkillFile(const Skill& skill, const std::string& argument) {
  // A working copy; the refusals below quote the argument as the caller wrote it.
  std::string relative = argument;
  // read_skill lists paths that include the skill's folder, so one of those is accepted as well:
  // with the folder "/skills/brand", "/skills/brand/card.html" becomes "card.html". What is left
  // still goes through fileInside, so "/skills/brand/../x" is judged as "../x".
  if (const std::string prefix = directoryForm(skill.folder); relative.starts_with(prefix))
    relative.erase(0, prefix.size());
  const auto file = SkillLibrary::fileInside(relative, skill.folder);
  if (!file) throw ToolError(argument + std::string(kOutside));
  std::string text;
  try {
    text = readFile(*file, ReadBounds(kLargestTextBytes, skill.folder));
  } catch (const std::exception&) {
    // Whatever made the read fail, a missing file or one over the limit, the caller gets the same
    // sentence, which suggests using the path with another tool.
    throw ToolError(argument + std::string(kNotText));
  }
  // A file can be small enough and still be binary. The text goes into a JSON answer, which has to
  // be UTF-8.
  if (!isWellFormedUtf8(text)) throw ToolError(argument + std::string(kNotText));
  return {*file, std::move(text)};
}

// Two answers from one tool: without `file`, the skill's instructions and its list of files; with
// it, the text of that one file. The lookup and the file read each run on a worker.
QCoro::Task<ToolValue> readSkill(ToolHost& host, Json arguments) {
  const SkillFolders where = folders(host);
  // A missing name is passed on as empty text, leaving the library's lookup to deal with it.
  const std::string name = stringArgument(arguments, "name").value_or("");
  QCoro::Task<Skill> finding =
      offMainThread([name, where] { return SkillLibrary::lookup(name, where.root, where.bundled); });
  const Skill skill = co_await std::move(finding);
  const auto file = stringArgument(arguments, "file");
  if (!file) {
    Json files = Json::array();
    for (const fs::path& f : skill.files) files.push_back(f.string());
    Json answer = {{"name", skill.name},
                   {"description", skill.description},
                   {"instructions", skill.instructions},
                   {"folder", skill.folder.string()},
                   {"files", std::move(files)},
                   {"note", std::string(kNote)}};
    // Present only when the file list was cut short, so its absence means that the list is
    // complete.
    if (skill.filesTruncated) answer["filesTruncated"] = true;
    if (skill.builtIn) {
      answer["builtIn"] = true;
      // A built-in skill is marked as such and its folder is taken back out of the answer, so the
      // caller gets no path to work in.
      answer.erase("folder");
    }
    co_return answer;
  }
  // Refused before any path is looked at, whatever `file` names.
  if (skill.builtIn) throw ToolError(skill.name + std::string(kBuiltInFiles));
  // The skill and the argument are copied into the lambda, so the worker does not depend on this
  // coroutine's variables.
  QCoro::Task<FileText> reading = offMainThread([skill, argument = *file] { return readSkillFile(skill, argument); });
  const FileText read = co_await std::move(reading);
  co_return Json{{"name", skill.name}, {"file", read.file.string()}, {"text", read.text}};
}

// The save on the calling thread: refused for a built-in skill's folder unless the
// person already has their own skill there.
Skill saveSkill(const SkillFolders& where, const std::string& folder, const std::string& description,
                const std::string& instructions, const std::vector<fs::path>& files) {
  // With an error code, exists() reports trouble by returning false instead of throwing; the name
  // then counts as not yet the person's own, and a built-in name is refused.
  std::error_code ec;
  // Both halves matter: a built-in "captions" can't be saved over, but once the person's own
  // folder of that name holds the instruction file, saving it again is an ordinary update.
  if (SkillLibrary::loadBuiltIn(folder, where.bundled) &&
      !fs::exists(where.root / folder / SkillLibrary::kInstructionFile, ec))
    throw ToolError("\"" + folder + "\"" + std::string(kBuiltInName));
  // Comes after the refusal, so a refused save does not create the library folder.
  SkillLibrary::createRoot(where.root);
  return SkillLibrary::save(folder, description, instructions, files, where.root);
}

// The name, instructions and folder name are checked before the worker starts, so a call refused
// for one of those has touched no file.
QCoro::Task<ToolValue> saveSkillTool(ToolHost& host, Json arguments) {
  const SkillFolders where = folders(host);
  const auto name = stringArgument(arguments, "name");
  const auto instructions = stringArgument(arguments, "instructions");
  if (!name || !instructions) throw ToolError(std::string(kPassAll));
  const std::string description = stringArgument(arguments, "description").value_or("");
  std::vector<fs::path> files;
  // Addresses and tildes are turned into paths here; the copying itself happens in the worker.
  for (const std::string& path : givenFiles(arguments)) files.push_back(localFile(path));
  // The folder name, not the name as typed, is what gets saved and compared with the built-in
  // ones. Nothing comes back for a name no folder can be made from.
  const auto folder = SkillLibrary::folderName(*name);
  if (!folder) throw ToolError(std::string(kBadName));
  QCoro::Task<Skill> saving =
      offMainThread([where, folder = *folder, description, instructions = *instructions, files] {
        return saveSkill(where, folder, description, instructions, files);
      });
  const Skill saved = co_await std::move(saving);
  // Only after the save has finished, since a scan made earlier would miss the new or changed
  // skill.
  host.reloadSkills();
  co_return Json("Saved the skill \"" + saved.name + "\" (" + std::to_string(saved.files.size()) + " files) in " +
                 saved.folder.string() + ".");
}

QCoro::Task<ToolValue> deleteSkill(ToolHost& host, Json arguments) {
  const SkillFolders where = folders(host);
  const std::string name = stringArgument(arguments, "name").value_or("");
  // The value returned carries no meaning and is dropped below. The answer is sent only if the
  // trashing ended without an exception.
  QCoro::Task<bool> trashing = offMainThread([name, where] {
    SkillLibrary::trash(name, where.root, where.bundled);
    return true;
  });
  co_await std::move(trashing);
  // Reloaded after the move, so the host's list no longer offers the skill.
  host.reloadSkills();
  co_return Json(std::string(kTrashed));
}

}  // namespace

// The handlers take the arguments without the call's context, because skills belong to the
// person's library and not to a project.
std::vector<AgentTool> skillTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool list = skillTool("list_skills", "Skills",
                             "The person's skills: saved know-how (\"brand intro\", \"how I edit tutorials\") with "
                             "instructions and files, plus Brevanto's built-in ones (builtIn: true, read-only). Names "
                             "and descriptions only; read_skill gives a skill's instructions.",
                             {}, true);
  // Takes the arguments but ignores them, as this tool declares no parameters.
  list.run = [h](Json) { return listSkills(*h); };
  tools.push_back(std::move(list));

  AgentTool read = skillTool(
      "read_skill", "Read a skill",
      "A skill's instructions (follow them) and the absolute paths of its supporting files, ready for tools like "
      "add_media. Pass `file` (a path inside the skill, as listed) to read one of its text files, e.g. a "
      "composition's HTML.",
      {param::string("name", "The skill's name from list_skills").needed().whenMissing(SkillError::notAName("").what()),
       param::string("file", "Optional: a text file inside the skill, relative to its folder")},
      true);
  read.run = [h](Json arguments) { return readSkill(*h, std::move(arguments)); };
  tools.push_back(std::move(read));

  // The closing `false` makes this a changing tool, which asks for approval and is kept from
  // remote callers. The three needed parameters share one sentence, so leaving out any of them
  // names them all.
  AgentTool save = skillTool(
      "save_skill", "Save a skill",
      "Save know-how as a skill (Claude Code's SKILL.md format): `name` (lowercase-with-dashes), a one-line "
      "`description` of when to use it, Markdown `instructions`, and optional `files` (absolute local paths: a logo, "
      "music, composition HTML) copied into it. Saving an existing name replaces its instructions and keeps its "
      "files.",
      {param::string("name", "e.g. brand-intro").needed().whenMissing(std::string(kPassAll)),
       param::string("description", "When to use it, in a line").needed().whenMissing(std::string(kPassAll)),
       param::string("instructions", "Markdown: what to do, step by step, which tools and settings")
           .needed()
           .whenMissing(std::string(kPassAll)),
       param::strings("files", "Absolute paths of files to copy in")},
      false);
  save.run = [h](Json arguments) { return saveSkillTool(*h, std::move(arguments)); };
  tools.push_back(std::move(save));

  AgentTool remove = skillTool(
      "delete_skill", "Delete a skill",
      "Move one of the person's skills to the Trash (built-in skills can't be deleted).",
      {param::string("name", "The skill's name").needed().whenMissing(SkillError::notAName("").what())}, false);
  // Set on top of the approval that skillTool already asks for, since save_skill changes the
  // library too but is not marked this way.
  remove.destructive = true;
  remove.run = [h](Json arguments) { return deleteSkill(*h, std::move(arguments)); };
  tools.push_back(std::move(remove));
  return tools;
}

}  // namespace brevanto
