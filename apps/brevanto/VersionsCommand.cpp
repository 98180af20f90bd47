// brevanto versions PROJECT.brevn: the saved versions of a project's edit, newest first.
#include <cstdint>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "model/edit/EditVersion.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::cli {

int versions(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto versions PROJECT.brevn");
  const std::string& path = args[0];
  ProjectBundle bundle;
  try {
    bundle = projectFolder(path);
  } catch (const Error& e) {
    return fail(e.what());
  }

  const auto all = EditVersion::list(bundle.url);
  std::string out = fmt::format("Project:  {}\n", printable(bundle.name()));
  if (all.empty()) {
    out += "Versions: none\n";
  } else {
    out += fmt::format("Versions: {}\n", all.size());
    for (const auto& v : all)
      out += fmt::format("  {}  {}  \"{}\"  {}\n", printable(v.id), encodeInternetDate(v.createdAt), printable(v.name),
                         v.summary());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace brevanto::cli
