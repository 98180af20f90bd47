/*
 * Turns folders and files on disk into Skill values and keeps the merged list, sorted by name,
 * that the rest of the program reads. The static functions work on the paths passed to them and
 * touch no library fields, so the coroutines can run them on another thread with copies of the two
 * roots. reload scans both places, merges the results and hands them to setSkills, which tells the
 * observers. skill and remove go to the disk instead of the list, and remove ends in a reload so
 * that the list catches up. A coroutine that needs the library after a wait checks alive_ first.
 */
#include "tools/skills/SkillLibrary.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <QCoreApplication>
#include <QTimer>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "tools/Trash.h"
#include "tools/skills/SkillWrites.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// A dash doesn't count here, so folderName folds typed dashes and foreign characters into one run;
// isValidName allows the dash itself.
bool nameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

std::string_view trimDashes(std::string_view text) {
  while (!text.empty() && (text.front() == '-' || text.front() == '_')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '-' || text.back() == '_')) text.remove_suffix(1);
  return text;
}

bool hidden(const fs::path& entry) { return entry.filename().string().starts_with('.'); }

fs::path withoutTrailingSeparator(fs::path path) {
  // "/s/notes/" has an empty last component, which would read as an empty skill name; its parent
  // path is "/s/notes". The root "/" has no relative part and stays as it is.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The instruction file read as the skill operations read it: a regular file of at
// most the byte limit, in UTF-8; none otherwise. FIFOs and devices are refused
// without waiting on them.
std::optional<SkillFrontMatter> readInstructions(const fs::path& file) {
  std::string text;
  try {
    text = readFile(file, ReadBounds(SkillLibrary::kLargestInstructionBytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!isWellFormedUtf8(text)) return std::nullopt;
  return SkillFrontMatter::parse(text);
}

// Falls back on a summary of the body when the front matter gives no description, and caps either
// one at 1,024 characters.
std::string describedBy(const SkillFrontMatter& read) {
  const std::string description = read.description ? *read.description : SkillFrontMatter::summary(read.body);
  return std::string(firstCharacters(description, SkillLibrary::kLongestDescription));
}

// Line breaks as a one-line description drops them.
bool lineBreakAt(std::string_view text, std::size_t i, std::size_t& length) {
  const char c = text[i];
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    length = 1;
    return true;
  }
  const std::string_view rest = text.substr(i);
  // These marks take two or three bytes, so the length goes back to the caller, which must skip
  // the mark whole.
  for (const std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (rest.starts_with(mark)) {
      length = mark.size();
      return true;
    }
  }
  return false;
}

// Cuts the text at line breaks and joins the pieces with one space. Empty pieces are dropped, so
// "a\r\n\nb" becomes "a b" and not a text with three spaces.
std::string oneLine(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (lineBreakAt(text, i, length)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += length;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += pieces[i];
  }
  return std::string(trimWhitespace(joined));
}

}  // namespace

// Names.

bool SkillLibrary::isValidName(std::string_view text) {
  // A valid name serves as a path component: without dots or slashes it can't lead out of the
  // folder it is joined to.
  if (text.empty() || text.size() > kLongestName) return false;
  const char first = text.front();
  if (!((first >= 'a' && first <= 'z') || (first >= '0' && first <= '9'))) return false;
  return std::ranges::all_of(text, [](char c) { return nameCharacter(c) || c == '-'; });
}

// Each run of other characters becomes a single dash: "My  Cool Skill!" is lowercased, turns into
// "my-cool-skill-" and is trimmed to "my-cool-skill".
std::optional<std::string> SkillLibrary::folderName(std::string_view freeName) {
  const std::string lower = lowercased(freeName);
  std::string dashed;
  bool inRun = false;
  for (const char c : lower) {
    if (nameCharacter(c)) {
      dashed += c;
      inRun = false;
    } else if (!inRun) {
      dashed += '-';
      inRun = true;
    }
  }
  std::string name(trimDashes(dashed));
  // Only ASCII is left here, so cutting by bytes splits no character. The cut can leave a dash or
  // underscore at the end, hence the second trim.
  if (name.size() > kLongestName) name.resize(kLongestName);
  name = std::string(trimDashes(name));
  // Fails only when nothing is left, as for a name made of punctuation alone.
  if (!isValidName(name)) return std::nullopt;
  return name;
}

// The name goes in unquoted, so callers must pass a valid one. The description is put on one line
// and quoted, with its own quotes and backslashes escaped, or a quote inside it would end the
// value early.
std::string SkillLibrary::skillMarkdown(std::string_view name, std::string_view description,
                                        std::string_view instructions) {
  std::string escaped;
  for (const char c : oneLine(description)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  std::string text = "---\nname: ";
  text += name;
  text += "\ndescription: \"" + escaped + "\"\n---\n\n";
  text += trimWhitespace(instructions);
  text += '\n';
  return text;
}

// Readers.

std::optional<Skill> SkillLibrary::loadSkill(const fs::path& given) {
  const fs::path folder = withoutTrailingSeparator(given);
  const std::string name = folder.filename().string();
  // The folder's name is the skill's name, whatever the front matter says; lookup relies on this
  // when it joins a name to the root.
  if (!isValidName(name)) return std::nullopt;
  const auto read = readInstructions(folder / kInstructionFile);
  if (!read) return std::nullopt;
  Skill skill;
  skill.name = name;
  skill.description = describedBy(*read);
  skill.instructions = read->body;
  skill.folder = folder;
  std::tie(skill.files, skill.filesTruncated) = listFiles(folder);
  return skill;
}

std::optional<Skill> SkillLibrary::loadBuiltIn(std::string_view name, const std::optional<fs::path>& builtIn) {
  if (!builtIn || !isValidName(name)) return std::nullopt;
  const auto read = readInstructions(*builtIn / (std::string(name) + std::string(kBuiltInSuffix)));
  if (!read) return std::nullopt;
  Skill skill;
  skill.name = std::string(name);
  skill.description = describedBy(*read);
  skill.instructions = read->body;
  // The folder shared by all built-in skills. The file list stays empty, since listing this folder
  // would bring in the other skills' files.
  skill.folder = *builtIn;
  // trash refuses a removal by this flag; without it the whole shared folder would be moved.
  skill.builtIn = true;
  return skill;
}

std::pair<std::vector<fs::path>, bool> SkillLibrary::listFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return {{}, false};
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *walk;
    if (hidden(entry.path())) {
      // Keeps the walk out of a hidden folder, so visible files inside it aren't listed either.
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) walk.disable_recursion_pending();
      continue;
    }
    std::error_code attributes;
    // The type of the entry itself, not of a link's target, so links are left out.
    const fs::file_status status = entry.symlink_status(attributes);
    if (attributes || status.type() != fs::file_type::regular) continue;
    // Only the SKILL.md at the top is left out; one in a subfolder is listed like any other file.
    if (walk.depth() == 0 && entry.path().filename() == kInstructionFile) continue;
    // Tested before adding: exactly 200 files count as complete, and the 201st sets the flag. The
    // list is then in the order of the walk, not sorted.
    if (files.size() == kMostListedFiles) return {std::move(files), true};
    files.push_back(entry.path());
  }
  std::ranges::sort(files, [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return {std::move(files), false};
}

std::optional<fs::path> SkillLibrary::fileInside(std::string_view relative, const fs::path& folder) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '~') return std::nullopt;
  std::string base = resolvedPath(folder).string();
  if (base.empty()) return std::nullopt;
  // Without the closing slash, "/s/notes" would also match "/s/notes-old/a.txt".
  if (!base.ends_with('/')) base += '/';
  const fs::path candidate = resolvedPath(folder / fs::path(std::string(relative)));
  if (candidate.empty() || !candidate.string().starts_with(base)) return std::nullopt;
  return candidate;
}

std::vector<Skill> SkillLibrary::scanUserSkills(const fs::path& root) {
  std::vector<Skill> found;
  std::error_code ec;
  fs::directory_iterator entries(root, ec);
  if (ec) return found;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    // Staging folders start with a dot, so a skill that is still being built isn't picked up.
    if (hidden(entries->path())) continue;
    if (auto skill = loadSkill(entries->path())) found.push_back(std::move(*skill));
  }
  std::ranges::sort(found, {}, &Skill::name);
  return found;
}

std::vector<Skill> SkillLibrary::listBuiltIns(const std::optional<fs::path>& builtIn) {
  std::vector<Skill> found;
  if (!builtIn) return found;
  std::error_code ec;
  fs::directory_iterator entries(*builtIn, ec);
  if (ec) return found;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    const std::string entry = entries->path().filename().string();
    if (!entry.ends_with(kBuiltInSuffix)) continue;
    // "notes.skill.md" loses its nine-byte suffix and is loaded as "notes".
    if (auto skill = loadBuiltIn(entry.substr(0, entry.size() - kBuiltInSuffix.size()), builtIn))
      found.push_back(std::move(*skill));
  }
  std::ranges::sort(found, {}, &Skill::name);
  return found;
}

std::vector<Skill> SkillLibrary::merge(std::vector<Skill> person, const std::vector<Skill>& builtIn) {
  std::vector<Skill> all = std::move(person);
  // The search below covers only the person's skills, counted before anything is added. Its end
  // iterator is worked out anew in each round because push_back may move the vector's storage.
  const std::size_t persons = all.size();
  for (const Skill& skill : builtIn) {
    const auto end = all.begin() + static_cast<std::ptrdiff_t>(persons);
    if (std::find_if(all.begin(), end, [&](const Skill& s) { return s.name == skill.name; }) == end)
      all.push_back(skill);
  }
  std::ranges::stable_sort(all, {}, &Skill::name);
  return all;
}

Skill SkillLibrary::lookup(std::string_view name, const fs::path& root, const std::optional<fs::path>& builtIn) {
  const std::string key = lowercased(trimWhitespace(name));
  if (!isValidName(key)) throw SkillError::notAName(name);
  // A person's folder that can't be read as a skill doesn't hide the built-in one of that name:
  // the search goes on.
  if (auto skill = loadSkill(root / key)) return std::move(*skill);
  if (auto skill = loadBuiltIn(key, builtIn)) return std::move(*skill);
  throw SkillError("No skill \"" + key + "\". See list_skills.");
}

void SkillLibrary::trash(std::string_view name, const fs::path& root, const std::optional<fs::path>& builtIn) {
  // Held from the lookup to the move, so that no other write changes the folder in between.
  const SkillWriting writing(root);
  const Skill skill = lookup(name, root, builtIn);
  if (skill.builtIn) throw SkillError("\"" + skill.name + "\" is built into Brevanto and can't be removed.");
  moveToTrash(skill.folder);
}

// The library.

fs::path SkillLibrary::defaultRoot(const fs::path& supportFolder) { return supportFolder / kFolderName; }

SkillLibrary::SkillLibrary(fs::path root, std::optional<fs::path> builtInRoot)
    : root_(std::move(root)), builtInRoot_(std::move(builtInRoot)) {
  // Without an application object there is nothing to tie the timer to; the owner then has to call
  // reload itself.
  if (QCoreApplication::instance() == nullptr) return;
  // The first reading, unless the library's owner began one already: a later one
  // would outdate it, and whoever waited for theirs would find nothing read.
  QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = std::weak_ptr<int>(alive_)] {
    // alive is tested first, because scanGeneration_ belongs to a library that may be gone when
    // the timer fires.
    if (!alive.expired() && scanGeneration_ == 0) reload();
  });
}

void SkillLibrary::changed() {
  // Walks the vector itself, so an observer must not add another one from inside its call.
  for (const auto& observer : observers_) observer();
}

void SkillLibrary::setSkills(std::vector<Skill> skills) {
  // An unchanged list isn't announced again; reload has already told the observers about the new
  // generation.
  if (skills == skills_) return;
  skills_ = std::move(skills);
  changed();
}

void SkillLibrary::createRoot(const fs::path& root) {
  std::error_code ec;
  // A folder that is already there isn't an error, so this can be called before every import.
  fs::create_directories(root, ec);
  if (ec) throw FileError("Could not make the skills folder " + root.string() + ": " + ec.message() + ".", ec.value());
}

QCoro::Task<void> SkillLibrary::reload() {
  // If reload 2 starts while reload 1 still waits, 1 finds a 2 in scanGeneration_ and drops its
  // result, so an older scan can't overwrite a newer one.
  const std::int64_t generation = ++scanGeneration_;
  changed();
  const std::weak_ptr<int> alive = alive_;
  // Both scans start at once; the tasks are named so that nothing temporary lives
  // across the waits.
  QCoro::Task<std::vector<Skill>> scanning =
      offMainThread(std::function([root = root_] { return scanUserSkills(root); }));
  QCoro::Task<std::vector<Skill>> listing =
      offMainThread(std::function([folder = builtInRoot_] { return listBuiltIns(folder); }));
  std::vector<Skill> person = co_await std::move(scanning);
  std::vector<Skill> builtIn = co_await std::move(listing);
  if (alive.expired() || scanGeneration_ != generation) co_return;
  setSkills(merge(std::move(person), builtIn));
}

// The lambda carries copies and nothing of the library is used after the wait, so no check of
// alive_ is needed here.
QCoro::Task<Skill> SkillLibrary::skill(std::string name) const {
  const std::string key = lowercased(trimWhitespace(name));
  if (!isValidName(key)) throw SkillError::notAName(name);
  QCoro::Task<Skill> reading =
      offMainThread(std::function([key, root = root_, builtIn = builtInRoot_] { return lookup(key, root, builtIn); }));
  Skill found = co_await std::move(reading);
  co_return found;
}

QCoro::Task<void> SkillLibrary::remove(std::string name) {
  const std::string key = lowercased(trimWhitespace(name));
  if (!isValidName(key)) throw SkillError::notAName(name);
  const std::weak_ptr<int> alive = alive_;
  QCoro::Task<bool> trashing = offMainThread(std::function([key, root = root_, builtIn = builtInRoot_] {
    trash(key, root, builtIn);
    return true;
  }));
  co_await std::move(trashing);
  // The skill has been moved by now; without a library there is just no list left to refresh.
  if (alive.expired()) co_return;
  co_await reload();
}

std::string SkillLibrary::catalogLines(int count, int length) const {
  std::string lines;
  // A negative count is taken as 0, since the cast to an unsigned type would turn it into a huge
  // one.
  const std::size_t shown = std::min(skills_.size(), static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) lines += '\n';
    lines += "- " + skills_[i].name + ": " +
             std::string(firstCharacters(skills_[i].description, static_cast<std::size_t>(std::max(length, 0))));
  }
  return lines;
}

std::function<std::string(int, int)> SkillLibrary::catalog() const {
  // Reads the list when it is called, not when it is made, so each prompt gets the skills of that
  // moment.
  return [this](int count, int length) { return catalogLines(count, length); };
}

}  // namespace brevanto
