#pragma once
// Thread: any (plain values). The storytelling shapes a script from the start
// screen's brief can take ("Problem → Solve", "Rule of three", "Cold open" …): a
// fixed list of eleven, in the order the brief's Format menu and the model's prompt
// line name them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct ScriptFormat {
  // What a script with archive shots adds: the brief's paragraph and the script
  // tools' guide.
  static constexpr std::string_view kArchiveGuide =
      "Archive footage is on: where an old public-domain shot would land a line as a picture (a metaphor, a \"back "
      "then\", a contrast), put `[note: archive: what to show, decade]` on its own line after it, e.g. \"[note: "
      "archive: 1950s typing pool, rows of desks]\". Describe something films of the 1910s–1970s really show "
      "(offices, factories, switchboards, crowds, rockets, kitchens, cities). About one every 10–15 s; the Found "
      "footage format uses more.";
  std::string id;  // lower case, stable
  std::string title;
  std::string bestFor;  // the kinds of video it suits
  std::string shape;    // the order of the beats, for the model

  bool operator==(const ScriptFormat&) const = default;
  static ScriptFormat fromJson(const Json& j);  // all four keys required
  Json toJson() const;

  static const std::vector<ScriptFormat>& all();
  // The first built-in format of that id; none.
  static std::optional<ScriptFormat> find(std::string_view id);
  // "Format: pick the one that fits and say which in a few words: " and every
  // format as its title and its shape in brackets, joined by "; ", then ".".
  static std::string promptLine();
};

// How a script is written, as the script tools hand it out and the home chat's
// instructions carry it.
namespace ScriptGuides {
inline constexpr std::string_view kWriting =
    "How to write it:\n"
    "- Spoken, not written: \"you\", contractions, one idea per sentence, mostly 8\u201315 words with some very short "
    "lines. No semicolons or brackets.\n"
    "- Concrete beats vague: \"four minutes\", not \"quickly\"; a real screen, not \"the dashboard\".\n"
    "- At most one of each per minute: an everyday analogy for a hard idea (say where it stops fitting), a short "
    "story, a quote or saying. Open a loop early and close it later; call back to the hook in the ending.\n"
    "- Story devices when they fit: a cold open (start in the middle of the best moment, then \"here's how we got "
    "here\"), plant and payoff (set up a question, number or object early and pay it off at the end), a cliffhanger "
    "for one part of a series, one line straight to the viewer about the video itself.\n"
    "- Never invent: a story about the person, a figure or a quote they didn't give you. Write `[fill: what to add]` "
    "in the line instead (e.g. \"[fill: a time a demo went wrong for you]\", \"[fill: real number of users]\"). A "
    "real, well-known quote needs `[note: source: who, where]` in its beat.\n"
    "- Avoid stock phrases (let's dive in, game-changer, seamless, unlock, in today's world, here's the thing), "
    "dashes, and more than one \"not just X, but Y\". The human-script skill has the full list.";
}  // namespace ScriptGuides

}  // namespace brevanto
