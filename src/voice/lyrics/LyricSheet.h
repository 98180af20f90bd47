#pragma once
// Thread: any. Lyrics as music-generation flows take them: one sung line per text
// line and section tags ("[Verse 1]", "[Chorus]", "[Verse 2 - rap]") on lines of
// their own, parsed into numbered lines tied to their sections. Parsing never
// fails: every text gives a sheet.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct LyricSheet {
  struct Line {
    int id = 0;        // index in lines
    int number = 0;    // 1-based text line, blank and tag lines counted
    std::string text;  // trimmed of spaces and tabs
    int section = -1;  // index in sections of the last tag above; -1 before any tag
    int position = 0;  // place inside its section; the id before any tag
    bool operator==(const Line&) const = default;
  };

  struct Section {
    std::string raw;                     // between the brackets, trimmed
    std::string name;                    // raw before the first " - "
    std::vector<std::string> modifiers;  // the further " - " parts
    int number = 0;                      // 1-based text line of the tag
    std::vector<int> lineIDs;            // the sung lines up to the next tag

    // "verse" for every verse, "chorus" for choruses (not pre- or post-choruses)
    // and a bare "Hook"; otherwise the lower-cased name.
    std::string kind() const;

    bool operator==(const Section&) const = default;
  };

  std::vector<Line> lines;
  std::vector<Section> sections;

  static LyricSheet parse(std::string_view text);

  // Every newline other than a line feed (CR LF, a lone CR, vertical tab, form
  // feed, U+0085, U+2028, U+2029) turned into one line feed; a text with none
  // comes back as it is.
  static std::string normalizeNewlines(std::string_view text);

  // The tag of a trimmed text line ("Chorus" of "[ Chorus ]"); nothing when the
  // line is sung. "[]" and a line with brackets inside the tag are sung lines.
  static std::optional<std::string> sectionTag(std::string_view line);

  // The kind rule of Section::kind for any section name.
  static std::string sectionKind(std::string_view name);

  // The sections of kind "chorus", in text order.
  std::vector<Section> choruses() const;

  // The line that sings in the same place in the nearest earlier section of the
  // same kind; nothing when there is none, or it has no line at that place.
  std::optional<Line> partnerLine(int section, int position) const;

  bool operator==(const LyricSheet&) const = default;
};

}  // namespace brevanto
