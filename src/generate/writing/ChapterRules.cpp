#include "generate/writing/ChapterRules.h"

#include <algorithm>

#include "foundation/Text.h"

namespace brevanto::ChapterRules {

std::vector<Section> sections(std::span<const TranscriptSections::Word> words, double minimumMs) {
  std::vector<Section> out;
  bool open = false;
  double firstStart = 0, lastEnd = 0;
  bool lastEndsSentence = false;
  for (const auto& w : words) {
    if (open) {
      const double age = w.startMs - firstStart;
      const double pause = w.startMs - lastEnd;
      const bool close = age >= minimumMs && (pause >= kSectionPauseMs || (lastEndsSentence && age >= kLongSectionMs));
      if (close) open = false;
    }
    if (!open) {
      out.push_back({w.startMs, {}});
      firstStart = w.startMs;
      open = true;
    } else {
      out.back().text += ' ';
    }
    out.back().text += w.text;
    lastEnd = w.endMs;
    lastEndsSentence = TranscriptSections::endsSentence(w.text);
  }
  if (!out.empty()) out.front().startMs = 0;
  return out;
}

std::vector<ProjectMetadata::Chapter> chapters(std::vector<Answer> answers, std::span<const Section> sections) {
  std::ranges::stable_sort(answers, {}, &Answer::first);
  std::vector<ProjectMetadata::Chapter> out;
  long long last = -1;
  for (auto& [section, title] : answers) {
    const std::string trimmed(trimWhitespace(title));
    if (trimmed.empty() || section < 0 || section >= static_cast<long long>(sections.size()) || section == last)
      continue;
    last = section;
    out.push_back({sections[static_cast<std::size_t>(section)].startMs, trimmed});
  }
  if (!out.empty()) out.front().startMs = 0;
  return out;
}

}  // namespace brevanto::ChapterRules
