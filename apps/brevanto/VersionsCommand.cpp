// brevanto versions PROJECT.brevn: the saved versions of a project's edit, newest first.
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Commands.h"
#include "model/edit/EditVersion.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Names and ids come from files anyone may have written: no control characters
// reach the terminal.
std::string printable(std::string_view text) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0)
      out += "\uFFFD";
    else if (c == '\t' || c == '\n' || c == '\r')
      out += ' ';
    else if (u_iscntrl(c) || u_charType(c) == U_FORMAT_CHAR)
      out += "\uFFFD";
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  return out;
}

}  // namespace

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
