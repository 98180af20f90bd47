/*
 * Holds a fixed table of film techniques and hands out a read-only view of it. The ideas panel's
 * model filters that view by category, and the panel draws one row for each match. The phrase of a
 * row serves as the tooltip of its Use button and as the text sent to the host on a click, so an
 * edit here changes both.
 */
#include "ideas/IdeaCatalog.h"

namespace brevanto {

namespace {

// Each entry gives the name, the category, what the technique does and the request to send. The
// category must match one of kTechniqueCategories letter for letter, since the filter compares
// whole strings: an entry under "Cut" would compile but appear under no chip. Order matters too,
// as rows appear in table order within their category. The counts are 12 Cuts, 8 Camera, 8 Look, 5
// Sound and 5 Story, 38 together. Change the array size along with the entries: too many won't
// compile, while too few leave blank entries at the end.
constexpr std::array<FilmTechnique, 38> kTechniques{{
    {"Jump cut", "Cuts", "Skip a beat inside one shot; fast and casual.", "Jump cut out the slow part around “…”"},
    {"J-cut", "Cuts", "Hear the next line before you see it; smooths a change of shot.", "Make the cut at … a J-cut"},
    {"L-cut", "Cuts", "The next picture comes in while the last line finishes.", "Make the cut at … an L-cut"},
    {"Smash cut", "Cuts", "An abrupt jump from calm to loud, for a laugh or a shock.",
     "Smash cut with a hit sound when I say “…”"},
    {"Match cut", "Cuts", "Cut between two shots that share a shape or move.",
     "Find a match cut between two moments that look alike"},
    {"Cutaway", "Cuts", "Leave the speaker for a beat to show what they mean.", "Add a cutaway of … when I mention it"},
    {"Montage", "Cuts", "A run of short shots under music to show time or a lot at once.",
     "Make a 6-second montage of archive shots about …, cut to the beat"},
    {"Whip pan", "Cuts", "A fast sideways blur from one shot to the next.", "Whip pan between sections, with a whoosh"},
    {"Dissolve", "Cuts", "One shot melts into the next; time passing.", "Dissolve into the next section"},
    {"Fade to black", "Cuts", "End a chapter by going dark.", "Fade to black at the end of each chapter"},
    {"Split screen", "Cuts", "Two pictures side by side, to compare.", "Show my screen and me side by side here"},
    {"Freeze frame", "Cuts", "Hold one frame, often with a title on it.",
     "Freeze the frame for 2 seconds when I say “…” and put a title on it"},
    {"Push in", "Camera", "Move closer slowly to build intensity.", "Push in slowly on me during the key line"},
    {"Crash zoom", "Camera", "A sudden zoom for emphasis or comedy.", "Crash zoom when I say “…”"},
    {"Punch-in", "Camera", "Cut to the face full frame on the line that lands.",
     "Punch in on my camera when I land a point"},
    {"Ken Burns", "Camera", "A slow drift across a still photo.", "Add this photo with a slow Ken Burns drift"},
    {"Dutch angle", "Camera", "A tilted frame for unease or energy.", "Tilt the clip at … by 8 degrees"},
    {"Slow motion", "Camera", "Slow a moment down to make it matter.",
     "Slow down the part where I click … to half speed"},
    {"Time-lapse", "Camera", "Speed through a long task.", "Speed up the long setup part 4×"},
    {"Letterbox", "Camera", "Wide black bars: this part is a story.", "Use the Cinema layout for the story part"},
    {"Film noir", "Look", "High-contrast black and white, hard shadows.", "Give it a film noir look"},
    {"Golden hour", "Look", "Warm, low sunlight glow.", "Give my camera a golden hour look"},
    {"Day for night", "Look", "Make a daytime shot read as night.", "Make this clip look like night"},
    {"Technicolor", "Look", "Rich, saturated classic-Hollywood colour.", "Give it a Technicolor look"},
    {"Vintage film", "Look", "Faded colour with grain, like old stock.", "Make it look like old film, with grain"},
    {"CRT monitor", "Look", "An amber computer screen from the 80s.", "Give the archive shots a CRT amber look"},
    {"Teal and orange", "Look", "Blockbuster colour: warm skin, cool shadows.", "Use a teal and orange look"},
    {"Vignette", "Look", "Darker corners pull the eye to the centre.", "Add a soft vignette"},
    {"Sound bridge", "Sound", "Carry a sound across a cut to tie two scenes.", "Carry the music across the cut at …"},
    {"Stinger", "Sound", "A short hit on a reveal or the last frame.", "Add a stinger on the reveal"},
    {"Ducking", "Sound", "Music dips when you talk.", "Add calm music that gets quieter when I talk"},
    {"Riser", "Sound", "Rising tension that lands on the hook.", "Add a riser that lands on the hook"},
    {"Room tone", "Sound", "Keep a real pause instead of filling it.", "Keep the pause after “…” as a beat"},
    {"Cold open", "Story", "Start in the middle of the best moment.", "Rewrite the script as a cold open"},
    {"Plant and payoff", "Story", "Set something up early, pay it off at the end.",
     "Add a plant early that pays off at the end"},
    {"Cliffhanger", "Story", "End on a question the next part answers.", "End on a cliffhanger for part 2"},
    {"Fourth wall", "Story", "Talk to the viewer about the video itself.", "Add one line that breaks the fourth wall"},
    {"Callback", "Story", "Echo the hook in the ending.", "Make the ending call back to the hook"},
}};

}  // namespace

// Returns a view without copying. The table is a compile-time constant that lives for the whole
// run, so the span and references to its entries stay valid however long a caller keeps them, and
// reading it from several threads needs no lock.
std::span<const FilmTechnique> filmTechniques() { return kTechniques; }

}  // namespace brevanto
