// brevanto skills [list]: the person's skills and the program's own, by name, each
// with when to use it and where it is kept.
// brevanto skills install PATH: a folder holding a SKILL.md, or a .zip of one,
// copied into the skills folder under the name its front matter (or else the folder,
// or the archive) gives.
// brevanto skills remove NAME: the person's skill moved to the Trash.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <QLoggingCategory>

#include "CommandLineTools.h"
#include "Commands.h"
#include "app/Folders.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

int list(const fs::path& root) {
  const auto skills =
      SkillLibrary::merge(SkillLibrary::scanUserSkills(root), SkillLibrary::listBuiltIns(builtInSkillsFolder()));
  if (skills.empty()) std::printf("No skills in %s\n", printable(root.string()).c_str());
  for (const Skill& skill : skills) {
    std::printf("%s%s\n  %s\n  %s\n", skill.name.c_str(), skill.builtIn ? " (built in)" : "",
                printable(skill.description).c_str(),
                printable((skill.builtIn ? skill.fileURL() : skill.folder).string()).c_str());
  }
  return 0;
}

}  // namespace

int skills(const std::vector<std::string>& args) {
  const std::string usage = "Usage: brevanto skills [list] | skills install PATH | skills remove NAME";
  const fs::path support = applicationSupportFolder();
  if (support.empty()) return fail("This computer names no folder for the program's data.");
  const fs::path root = SkillLibrary::defaultRoot(support);
  if (args.empty() || (args.size() == 1 && args[0] == "list")) return list(root);
  if (args.size() != 2 || (args[0] != "install" && args[0] != "remove")) return fail(usage);
  try {
    if (args[0] == "install") {
      SkillLibrary(root, std::nullopt).createRoot();
      const Skill skill = SkillLibrary::importSkill(fs::absolute(args[1]), root);
      qCInfo(Log::app, "Installed skill %s", skill.name.c_str());
      std::printf("Installed %s\n  %s\n", skill.name.c_str(), printable(skill.folder.string()).c_str());
      return 0;
    }
    SkillLibrary::trash(args[1], root, builtInSkillsFolder());
    std::printf("Moved to the Trash.\n");
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
