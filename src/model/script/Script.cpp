#include "model/script/Script.h"

#include "foundation/Text.h"

namespace brevanto {

namespace {

// The heading's level and text, or 0 when the line is no heading ("#tag", "#" alone,
// seven or more "#").
std::pair<int, std::string_view> heading(std::string_view line) {
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  if (level == 0 || level > 6 || level == line.size() || line[level] != ' ') return {0, {}};
  const std::string_view text = trimHorizontalWhitespace(line.substr(level));
  if (text.empty()) return {0, {}};
  return {static_cast<int>(level), text};
}

}  // namespace

Script Script::parse(std::string_view markdown, const std::optional<std::filesystem::path>& sourceURL) {
  Script script;
  script.sourceURL = sourceURL;
  std::optional<std::string> title;
  std::size_t start = 0;
  while (start <= markdown.size()) {
    std::size_t end = markdown.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = markdown.size();
    const auto [level, text] = heading(trimHorizontalWhitespace(markdown.substr(start, end - start)));
    start = end + 1;
    if (level == 1 && !title) {
      title = std::string(text);
    } else if (level == 1 || level == 2) {
      if (lowercased(text).find("metadata") == std::string::npos)
        script.beats.push_back(Beat{static_cast<std::int64_t>(script.beats.size()), std::string(text)});
    }
  }
  if (title)
    script.title = *title;
  else if (sourceURL && !sourceURL->stem().empty())
    script.title = sourceURL->stem().string();
  else
    script.title = std::string(untitled);
  return script;
}

std::vector<Retake> findRetakes(const Script&, std::span<const Word>, std::span<const double>) { return {}; }

}  // namespace brevanto
