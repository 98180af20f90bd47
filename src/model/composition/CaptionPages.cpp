/*
 * Turns transcript words into caption pages and reads paging and position settings from a style's
 * JSON. Words are first mapped to edit time through the segment that holds their midpoint, then
 * gathered into an open page until a limit, pause or punctuation mark ends it. Both steps keep the
 * input order, and page ends are set in a final pass once the following starts are known.
 */
#include "model/composition/CaptionPages.h"

#include <algorithm>
#include <optional>


#include "foundation/Text.h"

namespace brevanto {

namespace {

constexpr double kPageTailMs = 400;
constexpr std::string_view kSentenceMarks[] = {".", "!", "?", "\u2026"};
constexpr std::string_view kClauseMarks[] = {",", ";", ":", "\u2013", "\u2014"};
constexpr std::string_view kClosers[] = {"\"", "'", ")", "]", "\u201D", "\u2019", "\u00BB"};

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The word without trailing quotes and brackets, so "end." and "end.)" both end a sentence.
std::string_view withoutClosers(std::string_view w) {
  // Repeats until a full pass removes nothing, because closers can be nested in either order. For
  // end.") the first pass takes the bracket, the second the quote, and the third stops.
  for (bool more = true; more;) {
    more = false;
    for (auto c : kClosers)
      if (endsWith(w, c)) w.remove_suffix(c.size()), more = true;
  }
  return w;
}

template <std::size_t N>
bool endsWithAny(std::string_view word, const std::string_view (&marks)[N]) {
  // White space goes first, since a trailing space would hide both the closers and the mark.
  const std::string_view w = withoutClosers(trimWhitespace(word));
  return std::any_of(std::begin(marks), std::end(marks), [&](std::string_view m) { return endsWith(w, m); });
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" as one code point counts
// 1 although it takes two bytes, while a separate combining accent adds one more.
std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::string CaptionPage::text() const {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w.text;
  return out;
}

// Reads the style leniently: a missing key or a value of the wrong type leaves that default in
// place and doesn't fail.
CaptionLook CaptionLook::of(const CaptionStyle& style) {
  CaptionLook look;
  const Json& j = style.value;
  if (!j.is_object()) return look;
  if (const auto it = j.find("words"); it != j.end() && it->is_number_integer() && it->get<int>() > 0)
    look.maxWords = it->get<int>();
  // A numeric "y" takes precedence over the named position and is held within range, so 1.2
  // becomes 0.92. An unknown name keeps the default.
  if (const auto it = j.find("y"); it != j.end() && it->is_number()) {
    look.verticalPosition = std::clamp(it->get<double>(), 0.08, 0.92);
  } else if (const auto p = j.find("position"); p != j.end() && p->is_string()) {
    const auto& position = p->get_ref<const std::string&>();
    if (position == "top") look.verticalPosition = 0.16;
    if (position == "middle") look.verticalPosition = 0.5;
    if (position == "bottom") look.verticalPosition = 0.84;
  }
  return look;
}

std::vector<CaptionWord> mapToTimeline(const std::vector<Word>& words, const Timeline& timeline, bool skipHidden) {
  const std::vector<double> starts = timeline.segmentStartsMs();
  std::vector<CaptionWord> out;
  out.reserve(words.size());
  for (const Word& w : words) {
    const double mid = (w.startMs + w.endMs) / 2;
    for (std::size_t i = 0; i < timeline.segments.size(); ++i) {
      const auto& s = timeline.segments[i];
      if (!(s.sourceStartMs <= mid && mid <= s.sourceEndMs)) continue;
      // Leaves the search instead of trying further segments: the word belongs to the first one
      // that holds it, so a later segment over the same source must not bring it back.
      if (skipHidden && s.hidesCaptions.value_or(false)) break;
      auto edit = [&](double t) {
        const double clamped = std::clamp(t, s.sourceStartMs, s.sourceEndMs);
        // Source time is divided by speed: 1000 ms into a segment played at speed 2 is 500 ms
        // after its edit start.
        return starts[i] + (clamped - s.sourceStartMs) / s.measuredSpeed();
      };
      out.push_back({w.text, edit(w.startMs), edit(w.endMs)});
      break;
    }
  }
  return out;
}

// Takes the words in the order given without sorting, so gaps and page ends rely on ascending
// times.
std::vector<CaptionPage> paginate(const std::vector<CaptionWord>& words, const CaptionPaging& limits) {
  std::size_t sentenceEnds = 0;
  for (const auto& w : words)
    if (endsWithAny(w.text, kSentenceMarks)) ++sentenceEnds;
  // One sentence end in 120 words is unpunctuated (60 < 120); two are not (120 < 120 fails).
  const bool unpunctuated = sentenceEnds * 60 < words.size();

  std::vector<CaptionPage> pages;
  std::optional<CaptionPage> page;
  std::size_t pageCharacters = 0;
  bool closed = false;  // a clause mark closed the current page
  for (std::size_t i = 0; i < words.size(); ++i) {
    const CaptionWord& w = words[i];
    const std::size_t length = characters(w.text);
    // A clause mark only sets the flag, and the page is pushed when the next word arrives or after
    // the loop. With no open page, the tests below are skipped, so they can read the previous word
    // and the page's front.
    bool fresh = !page || closed;
    if (!fresh) {
      const CaptionWord& previous = words[i - 1];
      const auto count = static_cast<int>(page->words.size());
      fresh = count >= limits.maxWords ||
              pageCharacters + 1 + length > static_cast<std::size_t>(std::max(limits.maxCharacters, 0)) ||
              w.startMs - previous.endMs > limits.gapMs || w.endMs - page->words.front().startMs > limits.longestMs ||
              endsWithAny(previous.text, kSentenceMarks) ||
              (unpunctuated && count >= 3 && w.startMs - previous.endMs >= limits.pauseMs);
    }
    if (fresh) {
      if (page) pages.push_back(std::move(*page));
      // This end is provisional; the last loop replaces it.
      page = CaptionPage{w.startMs, w.endMs, {}};
      pageCharacters = 0;
      closed = false;
    }
    pageCharacters += (page->words.empty() ? 0 : 1) + length;
    page->words.push_back(w);
    if (page->words.size() >= 3 && endsWithAny(w.text, kClauseMarks)) closed = true;
  }
  if (page) pages.push_back(std::move(*page));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The tail is cut at the next page's start, so a last word ending at 1000 gives 1400, or 1200
    // if the next page starts there.
    double end = pages[i].words.back().endMs + kPageTailMs;
    if (i + 1 < pages.size()) end = std::min(end, pages[i + 1].startMs);
    pages[i].endMs = end;
  }
  return pages;
}

}  // namespace brevanto
