#pragma once
// Thread: any. The assistant's ready-made example requests, grouped in titled
// sections: one set for an editor's assistant (changing an open project) and one
// for the start screen (making a new video), and how a picked one joins what the
// person has typed. A "…" in a phrase is left for the person's own words.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct IdeaSection {
  std::string title;  // unique within a list: the section's identity
  std::string symbol;
  std::vector<std::string> phrases;  // in display order

  bool operator==(const IdeaSection&) const = default;
};

// The ten sections of an editor's assistant.
const std::vector<IdeaSection>& editorIdeaSections();
// The seven sections of the start screen.
const std::vector<IdeaSection>& homeIdeaSections();

// The note (trimmed of white space and line breaks) on a line of its own before the
// text; the text alone when the note is blank. A picked phrase goes into a chat box
// as prependNote(phrase, box), so what was typed stays on top.
std::string prependNote(std::string_view text, std::string_view note);

}  // namespace brevanto
