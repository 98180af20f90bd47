/*
 * Serves two fixed tables of example requests and a small helper that puts one piece of text above
 * another. Each table is a constant built inside its function on the first call, then handed out
 * by reference, so callers share one copy and need no lock to read it. The helper touches neither
 * table: a caller takes a phrase from a section and passes it in together with what is already in
 * the chat box. The phrases are plain display text, and nothing here acts on what they say.
 */
#include "assistant/IdeaSection.h"

#include "foundation/Text.h"

namespace brevanto {

// The reference stays good until the program shuts down, so a caller may keep it or pointers into
// it. Sections and phrases come back in the order written here, so moving a row moves it for
// whoever shows the list.
const std::vector<IdeaSection>& editorIdeaSections() {
  // Each row fills title, symbol and phrases by position. Title and symbol are both strings, so
  // swapping them would still compile. Keep the comma after each phrase too: two neighbouring
  // literals without one merge silently into a single phrase.
  static const std::vector<IdeaSection> sections{
      {"Clean up",
       "scissors",
       {"Remove the ums and long pauses", "Cut my retakes and keep the last good take",
        "Tighten every pause longer than half a second", "Clean up my voice so it sounds like a studio",
        "Cut the part where I say \u201c\u2026\u201d"}},
      {"Captions",
       "captions.bubble",
       {"Add bold captions at the bottom", "Highlight the key word in each caption",
        "Show captions one or two words at a time, like Reels", "Turn on karaoke captions that light up as I speak",
        "Translate the subtitles into \u2026"}},
      {"Layout",
       "rectangle.3.group",
       {"Make it 9:16 for Reels and Shorts", "Use the Stage + card layout for the whole video",
        "Switch to Anchor while I talk about the screen", "Use Spotlight for my key line",
        "Punch in on my camera when I land a point",
        "Design a layout with my camera card top left and the screen below", "Use a light stage for the answer part"}},
      {"Zoom & motion",
       "plus.magnifyingglass",
       {"Zoom in where I clicked", "Zoom on the \u2026 button when I mention it", "Add a dip to black between sections",
        "Speed up the typing parts to 2\u00d7", "Give the video a warm film look"}},
      {"Graphics",
       "sparkles.rectangle.stack",
       {"Add a title card at the start", "Add a lower third with my name", "Put a callout where I click \u2026",
        "Add an end card with my handle", "Show a big number on the stage when I say \u201c\u2026\u201d"}},
      {"B-roll",
       "film.stack",
       {"Add the archive shots the script asks for", "Find a 1950s office shot for when I say \u201c\u2026\u201d",
        "Put three archive shots in phones as a grid", "Show my screenshot in a phone",
        "Put my demo clip in a laptop on the stage"}},
      {"Recipes",
       "wand.and.stars",
       {"Polish this unboxing", "Make my podcast multicam", "Put my screen recording in a laptop on a desk",
        "Add a hook intro about \u2026"}},
      {"Sound",
       "music.note",
       {"Add calm music that gets quieter when I talk", "Add whooshes on the cuts",
        "Add a riser that lands on the hook", "Write and make a 45-second song for this video about \u2026",
        "Find a 1920s record for the intro", "Match YouTube loudness when I export"}},
      {"Story & review",
       "text.magnifyingglass",
       {"Plan a 60-second cut from this recording", "What's my best hook?", "Find the highlights for a short",
        "Check the edit for problems", "How was my delivery?", "Write a title, description and chapters"}},
      {"Export",
       "square.and.arrow.up",
       {"Export 1080p for YouTube with subtitles", "Export a version under 25 MB",
        "Make a GIF of the first 5 seconds"}},
  };
  return sections;
}

// Built on first use like the editor's table, but separate from it: titles have to be unique
// inside this list only, and a change here leaves the editor's suggestions alone.
const std::vector<IdeaSection>& homeIdeaSections() {
  static const std::vector<IdeaSection> sections{
      {"Start a video",
       "video.badge.plus",
       {"A 60-second launch video for my app \u2026", "A 2-minute tutorial on how to \u2026",
        "A founder story about why I built \u2026", "A changelog video for this week's updates",
        "A 30-second tip for Reels about \u2026", "Make a direction from this video I like: \u2026",
        "A 45-second film from this script, narrated in my voice, no recording",
        "Plan the walkthrough shots my launch film needs"}},
      {"Script style",
       "text.book.closed",
       {"Write it as Before \u2192 After", "Explain it like I'm 5, with an everyday analogy",
        "Use the Found footage format with archive shots", "Make the hook shorter and punchier",
        "Make it sound like me: \u2026", "Rewrite it so it sounds less like AI"}},
      {"Record",
       "record.circle",
       {"Load the script into the prompter", "How long will this take to read?", "Check the script before I record"}},
      {"Voiceover",
       "waveform.and.mic",
       {"Write and voice a 30-second explainer for \u2026",
        // The voice runs on the person's own machine, whatever it is.
        "Voice this script in a calm explainer voice, free on this computer",
        "Polish this script for the ear, then voice it in Telugu",
        "Make a launch film narrated by an energetic voice from this script"}},
      {"Songs",
       "music.mic",
       {"Write me a lo-fi song about late-night coding and make it", "Write lyrics for a 30-second jingle for \u2026",
        "Make a 2-minute pop song about \u2026, sung by a male voice", "Make the chorus catchier, then make the song"}},
      {"ComfyUI",
       "point.3.connected.trianglepath.dotted",
       {"Import this ComfyUI workflow: \u2026",
        "Make me a flow for this model: https://huggingface.co/Lightricks/LTX-\u2026",
        "Find a community workflow for image to video with lip-sync",
        "Turn this Comfy template into one of my flows and test it cheaply",
        "Open ComfyUI on my GPU with my \u2026 flow"}},
      {"Get better",
       "chart.line.uptrend.xyaxis",
       {"Show my last take reviews and how I'm trending", "Give me three tips for my next take"}},
  };
  return sections;
}

// Only the note is trimmed; the text goes in exactly as given. With the note "  Hi " and the text
// "Zoom in" the result is "Hi", a line break, then "Zoom in". An empty text still leaves the line
// break after the note.
std::string prependNote(std::string_view text, std::string_view note) {
  const std::string_view kept = trimWhitespace(note);
  // Without this early return a blank note would put an empty line above the text.
  if (kept.empty()) return std::string(text);
  std::string joined;
  // Room for the note, one line break and the text, so the appends need no second allocation: "Hi"
  // and "Zoom in" take 2 + 1 + 7 = 10 bytes.
  joined.reserve(kept.size() + 1 + text.size());
  joined.append(kept).append("\n").append(text);
  return joined;
}

}  // namespace brevanto
