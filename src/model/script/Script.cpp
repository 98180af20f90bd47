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

// The blocks of the script as the prompter shows them, made while the lines are
// read: paragraphs are joined, fences, cues, notes and list items are blocks of
// their own.
class BlockMaker {
 public:
  explicit BlockMaker(Script& script) : script_(script) {}

  bool hasTitledBeat() const { return titledBeat_; }
  void beatStarted(bool titled) { titledBeat_ = titledBeat_ || titled; }

  void addToParagraph(std::string_view text) {
    if (!paragraph_.empty()) paragraph_ += ' ';
    paragraph_ += text;
  }
  void flushParagraph() {
    if (paragraph_.empty()) return;
    make(titledBeat_ ? Script::Block::Kind::say : Script::Block::Kind::note, paragraph_);
    paragraph_.clear();
  }
  // A block in the last beat; dropped before the first beat and in metadata.
  void make(Script::Block::Kind kind, std::string_view text) {
    if (skipping || script_.beats.empty()) return;
    Script::Block block;
    block.id = nextId_++;
    block.kind = kind;
    block.plain = withoutBold(text);
    block.wordStart = block.wordEnd = static_cast<std::int64_t>(script_.words.size());
    if (kind == Script::Block::Kind::say || kind == Script::Block::Kind::type) {
      for (auto& word : comparedWords(block.plain)) script_.words.push_back(std::move(word));
      block.wordEnd = static_cast<std::int64_t>(script_.words.size());
    }
    script_.beats.back().blocks.push_back(std::move(block));
  }

  bool skipping = false;

 private:
  static std::string withoutBold(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.substr(i, 2) == "**") {
        ++i;
        continue;
      }
      out += text[i];
    }
    return out;
  }

  Script& script_;
  std::string paragraph_;
  std::int64_t nextId_ = 0;
  bool titledBeat_ = false;
};

// A fence's info text that reads as text typed on screen.
bool typedFence(std::string_view info) {
  const std::string lower = lowercased(info);
  for (const char* name : {"", "text", "txt", "plain", "say", "md", "markdown"})
    if (lower == name) return true;
  return false;
}

bool endsWithCase(std::string_view text, std::string_view start, std::string_view end) {
  return text.size() >= start.size() + end.size() && lowercased(text.substr(0, start.size())) == start &&
         text.ends_with(end);
}

bool isListItem(std::string_view line) { return withoutListMarker(line) != line; }

}  // namespace

Script Script::parse(std::string_view markdown, const std::optional<std::filesystem::path>& sourceURL) {
  Script script;
  script.sourceURL = sourceURL;
  std::optional<std::string> title;
  bool inMetadata = false, inComment = false;
  std::optional<std::string> fence;  // the open fence's info text
  std::string fenced;
  BlockMaker blocks(script);
  std::size_t start = 0;
  while (start <= markdown.size()) {
    std::size_t end = markdown.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = markdown.size();
    const std::string_view raw = markdown.substr(start, end - start);
    const std::string_view line = trimHorizontalWhitespace(raw);
    const auto [level, text] = heading(line);
    start = end + 1;
    if (fence) {
      if (line.starts_with("```") || line.starts_with("~~~")) {
        blocks.make(typedFence(*fence) ? Block::Kind::type : Block::Kind::show, fenced);
        fence.reset();
        fenced.clear();
      } else {
        if (!fenced.empty()) fenced += '\n';
        fenced += raw;
      }
      continue;
    }
    if (line.starts_with("```") || line.starts_with("~~~")) {
      blocks.flushParagraph();
      fence = std::string(trimHorizontalWhitespace(line.substr(3)));
      continue;
    }
    if (inComment || line.starts_with("<!--")) {
      inComment = line.find("-->") == std::string_view::npos;
      continue;
    }
    if (line.empty() || line == ">") {
      blocks.flushParagraph();
      continue;
    }
    if (level > 0) blocks.flushParagraph();
    if (level == 1 && !title) {
      title = std::string(text);
    } else if (level == 1 || level == 2) {
      inMetadata = lowercased(text).find("metadata") != std::string::npos;
      blocks.skipping = inMetadata;
      if (!inMetadata) {
        script.beats.push_back(Beat{static_cast<std::int64_t>(script.beats.size()), std::string(text), {}});
        blocks.beatStarted(!text.empty());
      }
    } else if (level > 2) {
      blocks.make(Block::Kind::cue, text);
    } else if (line.starts_with("[[") && line.ends_with("]]") && line.size() >= 4) {
      blocks.flushParagraph();
      blocks.make(Block::Kind::cue, line.substr(2, line.size() - 4));
    } else if (endsWithCase(line, "[cue:", "]")) {
      blocks.flushParagraph();
      blocks.make(Block::Kind::cue, trimHorizontalWhitespace(line.substr(5, line.size() - 6)));
    } else if (endsWithCase(line, "[note:", "]")) {
      blocks.flushParagraph();
      blocks.make(Block::Kind::note, trimHorizontalWhitespace(line.substr(6, line.size() - 7)));
    } else if (line.starts_with(">")) {
      const std::string_view rest = trimHorizontalWhitespace(line.substr(1));
      if (isListItem(rest)) {
        blocks.flushParagraph();
        blocks.make(Block::Kind::say, withoutListMarker(rest));
      } else {
        blocks.addToParagraph(rest);
      }
    } else if (!inMetadata) {
      if (isListItem(line)) {
        blocks.flushParagraph();
        blocks.make(blocks.hasTitledBeat() ? Block::Kind::say : Block::Kind::note, withoutListMarker(line));
      } else {
        blocks.addToParagraph(line);
      }
    }
    if (level == 0 && !inMetadata && !line.starts_with(">")) {
      const std::string_view said = withoutListMarker(line);
      auto words = comparedWords(said);
      if (words.empty()) continue;
      const auto beat = script.beats.empty() ? 0 : static_cast<std::int64_t>(script.beats.size()) - 1;
      script.lines.push_back(Line{beat, std::string(said), std::move(words)});
    }
  }
  blocks.flushParagraph();
  if (fence) blocks.make(Block::Kind::type, fenced);
  if (title)
    script.title = *title;
  else if (sourceURL && !sourceURL->stem().empty())
    script.title = sourceURL->stem().string();
  else
    script.title = std::string(untitled);
  return script;
}

double Script::Beat::estimatedSeconds(double wordsPerMinute) const {
  const double pace = wordsPerMinute > 0 ? wordsPerMinute : kDefaultWordsPerMinute;
  double seconds = 0;
  for (const Block& block : blocks)
    seconds += static_cast<double>(block.wordCount()) / (block.kind == Block::Kind::type ? pace * 0.6 : pace) * 60;
  return seconds;
}

std::optional<std::int64_t> Script::Beat::firstWordIndex() const {
  for (const Block& block : blocks)
    if (block.wordCount() > 0) return block.wordStart;
  return std::nullopt;
}

double Script::estimatedSeconds(double wordsPerMinute) const {
  double seconds = 0;
  for (const Beat& beat : beats) seconds += beat.estimatedSeconds(wordsPerMinute);
  return seconds;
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
