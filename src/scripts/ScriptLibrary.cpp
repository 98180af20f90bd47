#include "scripts/ScriptLibrary.h"

#include <system_error>

#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto {

std::filesystem::path ScriptLibrary::save(std::string_view title, std::string_view markdown) const {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) throw FileError("The scripts folder couldn't be made: " + ec.message() + ".", ec.value());
  std::string name(title);
  for (auto& c : name)
    if (c == '/') c = '-';
  name = std::string(trimWhitespace(name));
  auto candidate = folder_ / (name + ".md");
  for (int n = 2; std::filesystem::exists(candidate); ++n)
    candidate = folder_ / (name + " " + std::to_string(n) + ".md");
  writeFileAtomically(candidate, markdown);
  return candidate;
}

std::filesystem::path ScriptLibrary::saveFromClipboard(const std::optional<std::string>& clipboard) const {
  if (!clipboard || trimWhitespace(*clipboard).empty()) throw EmptyClipboard();
  std::string title(kPastedTitle);
  std::string_view rest = *clipboard;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("# ") && !trimWhitespace(line.substr(2)).empty()) {
      title = std::string(line.substr(2));
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return save(title, *clipboard);
}

}  // namespace brevanto
