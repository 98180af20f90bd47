#include "model/script/Script.h"

#include <algorithm>
#include <numeric>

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

// The line without a list marker ("- ", "* ", "+ ", "1. ", "1) ").
std::string_view withoutListMarker(std::string_view line) {
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ')
    return trimHorizontalWhitespace(line.substr(2));
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') && line[digits + 1] == ' ')
    return trimHorizontalWhitespace(line.substr(digits + 2));
  return line;
}

std::vector<std::string> comparedWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    if (end > start)
      if (std::string word = normalizedWord(text.substr(start, end - start)); !word.empty())
        words.push_back(std::move(word));
    start = end + 1;
  }
  return words;
}

}  // namespace

Script Script::parse(std::string_view markdown, const std::optional<std::filesystem::path>& sourceURL) {
  Script script;
  script.sourceURL = sourceURL;
  std::optional<std::string> title;
  bool inMetadata = false, inCode = false, inComment = false;
  std::size_t start = 0;
  while (start <= markdown.size()) {
    std::size_t end = markdown.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = markdown.size();
    const std::string_view line = trimHorizontalWhitespace(markdown.substr(start, end - start));
    const auto [level, text] = heading(line);
    start = end + 1;
    if (line.starts_with("```") || line.starts_with("~~~")) {
      inCode = !inCode;
      continue;
    }
    if (inCode) continue;
    if (inComment || line.starts_with("<!--")) {
      inComment = line.find("-->") == std::string_view::npos;
      continue;
    }
    if (level == 1 && !title) {
      title = std::string(text);
    } else if (level == 1 || level == 2) {
      inMetadata = lowercased(text).find("metadata") != std::string::npos;
      if (!inMetadata) script.beats.push_back(Beat{static_cast<std::int64_t>(script.beats.size()), std::string(text)});
    } else if (level == 0 && !inMetadata && !line.empty() && !line.starts_with(">")) {
      const std::string_view said = withoutListMarker(line);
      auto words = comparedWords(said);
      if (words.empty()) continue;
      const auto beat = script.beats.empty() ? 0 : static_cast<std::int64_t>(script.beats.size()) - 1;
      script.lines.push_back(Line{beat, std::string(said), std::move(words)});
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

std::vector<Retake> findRetakes(const Script& script, std::span<const Word> words, std::span<const double>) {
  constexpr std::size_t kOpeningWords = 3;
  std::vector<std::string> heard(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) heard[i] = normalizedWord(words[i].text);
  std::vector<bool> claimed(words.size(), false);
  // The next word that says something at or after i (a dash alone says nothing).
  const auto spoken = [&](std::size_t i) {
    while (i < heard.size() && heard[i].empty()) ++i;
    return i;
  };

  std::vector<std::size_t> order(script.lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, std::greater<>{}, [&](std::size_t l) { return script.lines[l].words.size(); });

  std::vector<Retake> retakes;
  for (const std::size_t l : order) {
    const Script::Line& line = script.lines[l];
    const std::vector<std::string>& said = line.words;
    const std::size_t opening = std::min(kOpeningWords, said.size());
    std::vector<std::pair<std::size_t, std::size_t>> readings;  // first and last word
    for (std::size_t i = spoken(0); i < heard.size();) {
      // The opening, word for word.
      std::size_t at = i, matched = 0, last = i;
      while (matched < opening && at < heard.size() && !claimed[at] && heard[at] == said[matched]) {
        last = at;
        at = spoken(at + 1);
        ++matched;
      }
      if (matched < opening) {
        i = spoken(i + 1);
        continue;
      }
      // Then on along the line, past one stray word at a time.
      while (matched < said.size() && at < heard.size() && !claimed[at]) {
        if (heard[at] == said[matched]) {
          last = at;
          at = spoken(at + 1);
          ++matched;
          continue;
        }
        const std::size_t next = spoken(at + 1);
        if (next < heard.size() && !claimed[next] && heard[next] == said[matched]) {
          at = next;
          continue;
        }
        break;
      }
      readings.emplace_back(i, last);
      i = spoken(last + 1);
    }
    for (const auto& [first, last] : readings)
      for (std::size_t w = first; w <= last; ++w) claimed[w] = true;
    for (std::size_t r = 0; r + 1 < readings.size(); ++r)
      retakes.push_back(
          Retake{words[readings[r].first].startMs, words[readings[r].second].endMs, line.beat, line.text});
  }
  std::ranges::stable_sort(retakes, std::less<>{}, &Retake::sourceFromMs);
  return retakes;
}

}  // namespace brevanto
