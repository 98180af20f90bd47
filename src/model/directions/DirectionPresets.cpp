// The built-in directions: the fourteen of the start screen and the Director's five
// shoot formats, each table made once on first use.
#include <string>
#include <utility>
#include <vector>

#include "model/directions/Direction.h"

namespace brevanto {

namespace {

using Beat = Direction::BeatSlot;

// Builds only the script side of a beat: role, word limit, cue types and camera. The slot's
// seconds, graphic and shots keep their defaults here. A shoot format gets them from filmed(), and
// the two start-screen presets that can also be shot get them from withPositions().
Beat beat(std::string role, std::int64_t words, std::vector<std::string> cues, std::optional<std::string> camera) {
  Beat slot;
  slot.role = std::move(role);
  // The limits are worked out against the direction's wpm and length, so a change to one calls for
  // a look at the others. A feature-tour demo beat of 36 words at 150 wpm takes 36 / 150 * 60 =
  // 14.4 s, which fits its "one feature per 12–15 s". Beats with no lines, such as the
  // walk-and-talk "breather", pass 0.
  slot.maxWords = words;
  slot.cueTypes = std::move(cues);
  // "none" is an ordinary stored value like "full", "split" or "bubble". It is not the same as an
  // empty optional, so code that reads the camera has to compare the text and not just test
  // whether a value is present.
  slot.camera = std::move(camera);
  return slot;
}

// The numbers and short labels make() needs, filled by position from a brace list. id, title and
// preview are three strings in a row, so swapping two of them still compiles and simply yields a
// wrong direction. A new field has to be added at the same place in every table entry.
struct Short {
  std::string id, title, preview;
  double seconds;
  // The order is carried into the Direction as written. The two formats whose text says they are
  // shot vertical first, walk-talk and problem-solution, also list 9:16 first, so sorting these
  // lists would lose information.
  std::vector<std::string> aspect;
  std::int64_t wpm;
  // Read as cuts per minute, this agrees with the interval given in scenePacing: 36 for the teaser
  // is 60 / 36 = 1.67 s against "a cut every 1–2 s", and 7 for the founder story is 8.6 s against
  // "every 6–10 s". The value doesn't depend on the direction's length, so change it together with
  // that text and not with seconds.
  double cuts;
  // The nested braces for music and zoom follow the member order of Direction::Music and
  // Direction::Zoom. Reordering members of the same type there would silently change the meaning
  // of every table entry here.
  Direction::Music music;
  Direction::Zoom zoom;
};

// The wording half of make()'s input, kept apart from Short so that each brace list stays
// readable. It opens with five plain strings, which the compiler can't tell apart, so keep to the
// order promise, pacing, captions, transitions, call to action.
struct Texts {
  std::string promise, scenePacing, captionStyle, transitions, ctaStyle;
  // Entries are positional, so a direction without a kit has to write std::nullopt here to keep
  // the lists behind it in place. The text takes two forms: instructions in prose for the two
  // explainers, and a comma-separated list of template names for the shoot formats.
  std::optional<std::string> graphicsKit;
  // Three lists of the same type in a row: platforms, then intake questions, then the review
  // checklist. An empty {} is valid for each, as freestyle shows, but it still has to be written
  // so that the next list doesn't slide into its place.
  std::vector<std::string> platforms, intake, review;
};

// Joins the two halves and the beats into one Direction. The arguments come in by value and are
// moved on, so the temporaries built from the brace lists give up their strings and vectors
// without another copy. The director field isn't touched: the shoot formats set it afterwards, and
// withPositions() sets it for the two presets that get shoot data.
Direction make(Short s, Texts t, std::vector<Beat> beats) {
  Direction d;
  d.id = std::move(s.id);
  d.title = std::move(s.title);
  d.promise = std::move(t.promise);
  d.preview = std::move(s.preview);
  d.defaultDurationS = s.seconds;
  d.aspect = std::move(s.aspect);
  d.wpm = s.wpm;
  // The shoot formats pass {} for the beats and assign beatTemplate later, once their local shot
  // helpers exist. For the start-screen directions this is where the beats arrive.
  d.beatTemplate = std::move(beats);
  d.scenePacing = std::move(t.scenePacing);
  d.cutDensity = s.cuts;
  d.captionStyle = std::move(t.captionStyle);
  d.music = std::move(s.music);
  d.transitions = std::move(t.transitions);
  d.zoom = std::move(s.zoom);
  d.graphicsKit = std::move(t.graphicsKit);
  d.ctaStyle = std::move(t.ctaStyle);
  d.platformTargets = std::move(t.platforms);
  d.intakeQuestions = std::move(t.intake);
  d.reviewChecklist = std::move(t.review);
  return d;
}

// Builds the start-screen directions in the order they are appended, which is the order presets()
// exposes. It runs inside the initialiser of the static in presets(), so nothing called from here
// may call presets() or catalog(): re-entering a static's initialisation from the same thread is
// undefined.
std::vector<Direction> homeTable() {
  // Shared cue lists for the beats that allow a single kind of picture. beat() takes its list by
  // value, so each use makes a copy, and no slot refers to these locals after the function
  // returns.
  const std::vector<std::string> screen{"screen"}, graphic{"graphic"}, camera{"camera"};
  std::vector<Direction> list;
  // The word limits add up to 10 + 25 + 25 + 35 + 35 + 20 + 12 = 162, while 60 s at 160 wpm gives
  // 160. That near match is what holds the direction to its length, so a new beat has to take its
  // words from the others.
  list.push_back(
      make({"product-launch",
            "Product launch",
            "launch",
            60,
            {"16:9", "9:16"},
            160,
            18,
            {"upbeat, building", {110, 128}, true},
            {"script", 250, 500}},
           {"Reveal it, show it working, say why now.",
            "a cut every 3–4 s",
            "bold, 1–3 words, centre",
            "dip cuts on the beat, one whip into the reveal",
            "end card with the URL",
            std::nullopt,
            {"X", "LinkedIn", "YouTube"},
            {"Who is it for?", "What's the one thing it does?", "Where should people go?"},
            {"Product named in the first 3 s", "Every demo beat shows one action", "URL on screen at the end"}},
           {beat("hook", 10, {"camera", "graphic"}, "full"), beat("problem", 25, {"camera", "broll"}, "split"),
            beat("reveal", 25, {"screen", "graphic"}, "none"), beat("demo", 35, screen, "bubble"),
            beat("demo", 35, screen, "bubble"), beat("proof", 20, graphic, "none"), beat("cta", 12, graphic, "full")}));
  // The id is a key as well as a label: addDirectorData() looks for "feature-tour" to add the
  // shoot data, and catalog() looks it up again. The shoot data is matched to these eight beats by
  // index, so adding, removing or moving a beat here needs the same change in
  // DirectorInfo::featureTour().
  list.push_back(
      make({"feature-tour",
            "Feature tour",
            "tour",
            90,
            {"16:9"},
            150,
            10,
            {"light, steady", {95, 110}, true},
            {"click", 300, 700}},
           {"Four features, one click each, no waffle.",
            "one feature per 12–15 s",
            "clean, 2 lines, bottom",
            "straight cuts, a title card per feature",
            "one clear action",
            std::nullopt,
            {"YouTube", "website"},
            {"Which features?"},
            {"Each feature named on screen", "Zoom lands before each click"}},
           {beat("hook", 10, camera, "full"), beat("context", 25, {"camera", "screen"}, "bubble"),
            beat("demo", 36, screen, "bubble"), beat("demo", 36, screen, "bubble"), beat("demo", 36, screen, "bubble"),
            beat("demo", 36, screen, "bubble"), beat("recap", 25, graphic, "none"), beat("cta", 12, graphic, "full")}));
  // Only the tutorial's steps use this pair, which lets a step show either the screen or code.
  const std::vector<std::string> code{"screen", "code"};
  // Five equal steps carry most of the script. At 140 wpm a step of 45 words lasts about 19 s,
  // which leaves room under the checklist's "No step longer than 30 s"; about 70 words would reach
  // that limit. The whole template is 286 words against 280 for 120 s.
  list.push_back(make(
      {"tutorial", "Tutorial", "tutorial", 120, {"16:9"}, 140, 6, {"quiet bed", {80, 95}, true}, {"cursor", 400, 900}},
      {"Step by step, so anyone can follow along.",
       "hold each step until it's done",
       "clean, 2 lines, bottom",
       "straight cuts, step numbers on screen",
       "one clear action",
       std::nullopt,
       {"YouTube", "docs"},
       {"Who's following along: beginners or pros?"},
       {"Steps numbered", "No step longer than 30 s"}},
      {beat("hook", 10, camera, "full"), beat("outcome", 20, screen, "bubble"), beat("step", 45, code, "bubble"),
       beat("step", 45, code, "bubble"), beat("step", 45, code, "bubble"), beat("step", 45, code, "bubble"),
       beat("step", 45, code, "bubble"), beat("recap", 20, graphic, "split"), beat("cta", 11, camera, "full")}));
  // The only direction here whose last music value is false. No beat lists "camera" among its cue
  // types, and the camera is "none" until the closing beat. The limits total 78 words, just under
  // the 82 that 30 s at 165 wpm allow.
  list.push_back(make({"hype-teaser",
                       "Hype teaser",
                       "teaser",
                       30,
                       {"9:16", "1:1", "16:9"},
                       165,
                       36,
                       {"punchy, driving", {120, 140}, false},
                       {"script", 150, 300}},
                      {"Thirty seconds that make people want it.",
                       "a cut every 1–2 s",
                       "huge, one word at a time",
                       "hard cuts on every beat, flash frames",
                       "date or link, two words",
                       std::nullopt,
                       {"Reels", "TikTok", "Shorts", "X"},
                       {},
                       {"Cuts land on the beat", "Name only at the end"}},
                      {beat("hook", 8, graphic, "none"), beat("tease", 20, {"broll", "screen"}, "none"),
                       beat("flash", 20, {"screen", "graphic"}, "none"), beat("reveal", 20, graphic, "none"),
                       beat("cta", 10, graphic, "full")}));
  // Three identical demo beats stand for three changes. 38 words at 155 wpm take about 14.7 s,
  // which is where "one change per 15 s" comes from. The total is 136 words against 155 for the
  // minute, so this template leaves some slack.
  list.push_back(
      make({"changelog",
            "Changelog",
            "changelog",
            60,
            {"16:9", "1:1"},
            155,
            8,
            {"light, friendly", {100, 115}, true},
            {"click", 300, 600}},
           {"What's new this release, in a minute.",
            "one change per 15 s",
            "clean, 2 lines, bottom",
            "a numbered title card per change",
            "update link",
            std::nullopt,
            {"X", "LinkedIn", "release notes"},
            {},
            {"Version number on screen"}},
           {beat("hook", 10, {"camera", "graphic"}, "full"), beat("demo", 38, screen, "bubble"),
            beat("demo", 38, screen, "bubble"), beat("demo", 38, screen, "bubble"), beat("cta", 12, graphic, "full")}));
  // As with the feature tour, the id is a key for addDirectorData() and catalog(), and the six
  // beats are matched by index in DirectorInfo::founderStory(). The three middle beats of 50 words
  // take about 21.4 s each at 140 wpm, close to the 22 s that the shoot data gives them.
  list.push_back(make({"founder-story",
                       "Founder story",
                       "story",
                       90,
                       {"9:16", "1:1", "16:9"},
                       140,
                       7,
                       {"warm, piano", {70, 90}, true},
                       {"script", 400, 800}},
                      {"Why you built it, told to camera.",
                       "long takes, a cut every 6–10 s",
                       "warm, sentence case, 2 lines",
                       "soft cross-dissolves between chapters",
                       "a personal ask",
                       std::nullopt,
                       {"LinkedIn", "YouTube", "Reels"},
                       {"What changed your mind?"},
                       {"Eyes to camera in the hook", "One concrete moment, not a list"}},
                      {beat("hook", 10, camera, "full"), beat("before", 50, {"camera", "broll"}, "full"),
                       beat("turn", 50, camera, "full"), beat("now", 50, {"camera", "screen"}, "split"),
                       beat("proof", 30, graphic, "none"), beat("cta", 11, camera, "full")}));
  // The cue types of the three calm-explainer "idea" beats. The later explainers also have beats
  // named "idea", but they write their own lists and don't share this one.
  const std::vector<std::string> idea{"screen", "graphic"};
  // The limits fill the time exactly: 10 + 30 + 3 * 60 + 30 + 10 = 260 words, and 120 s at 130 wpm
  // is 260 words. There is no slack, so a longer beat needs a shorter one elsewhere. The pace also
  // has to stay at or below the 140 WPM named in the checklist.
  list.push_back(
      make({"calm-explainer",
            "Calm explainer",
            "calm",
            120,
            {"16:9"},
            130,
            5,
            {"ambient", {60, 80}, true},
            {"cursor", 500, 1200}},
           {"One idea, explained slowly and clearly.",
            "a cut every 8–12 s",
            "quiet, sentence case, bottom",
            "slow fades",
            "one clear action",
            std::nullopt,
            {"YouTube", "course"},
            {},
            {"One idea per beat", "Nothing faster than 140 WPM"}},
           {beat("hook", 10, camera, "full"), beat("question", 30, graphic, "split"), beat("idea", 60, idea, "bubble"),
            beat("idea", 60, idea, "bubble"), beat("idea", 60, idea, "bubble"), beat("takeaway", 30, camera, "full"),
            beat("cta", 10, camera, "full")}));
  // The camera stays "split" from the hook to the last idea, because the texts describe a stage
  // above and a camera card below; only the closing beat goes "full". The kit is one string made
  // of adjacent literals, so each piece but the last needs its trailing space or two words run
  // together.
  list.push_back(
      make({"explainer-916",
            "Explainer 9:16",
            "explainer",
            60,
            {"9:16"},
            165,
            16,
            {"upbeat", {100, 120}, true},
            {"script", 300, 600}},
           {"You below, the idea on a stage above, a change every few seconds.",
            "something on the stage changes every 3–5 s; punch in on the camera on 3–6 landing lines a minute",
            "1–2 words at a time on the seam above the camera card, key word highlighted",
            "hard cuts",
            "comment a keyword to get something",
            "on the stage (add_composition region stage): accent-title for each beat's headline, steps, doc-outline, "
            "line-diagram, big-number, platform-card, comment-cta at the end; clips and screenshots in phones "
            "(add_clip/add_image device phone, grid for 2–4)",
            {"Reels", "Shorts", "TikTok"},
            {},
            {"Each beat has its own stage graphic", "Stage theme flips between problem (dark) and answer (light)",
             "Nothing sits on the camera card"}},
           {beat("hook", 10, {"graphic", "camera"}, "split"), beat("problem", 25, {"graphic", "broll"}, "split"),
            beat("idea", 30, graphic, "split"), beat("idea", 30, {"graphic", "broll"}, "split"),
            beat("idea", 30, graphic, "split"), beat("cta", 10, graphic, "full")}));
  // The camera values carry the promise that the face grows with the ask: "bubble" in the hook,
  // "none" for twist and proof, then "bubble", "split", "split" and finally "full" twice.
  // Reordering the beats would break that progression even though the words would still fit.
  list.push_back(make(
      {"promo",
       "Promo",
       "promo",
       45,
       {"9:16", "16:9", "1:1"},
       165,
       20,
       {"upbeat, building", {110, 128}, true},
       {"script", 250, 500}},
      {"Hook, twist, proof, demo, offer: the face grows as the ask grows.",
       "a change every 2–4 s",
       "bold, 1–3 words, centre",
       "hard cuts on the beat",
       "one action, said to camera",
       std::nullopt,
       {"Reels", "Shorts", "TikTok", "X"},
       {"What's the offer?", "Where should people go?"},
       {"The hook names the payoff", "Proof is a real number or name from the source", "Face full frame for the ask"}},
      {beat("hook", 10, {"graphic", "camera"}, "bubble"), beat("twist", 14, graphic, "none"),
       beat("proof", 16, {"graphic", "screen"}, "none"), beat("demo", 22, screen, "bubble"),
       beat("benefit", 16, {"screen", "camera"}, "split"), beat("offer", 14, {"graphic", "camera"}, "split"),
       beat("value", 12, camera, "full"), beat("cta", 10, {"camera", "graphic"}, "full")}));
  // The hook lists "screen" ahead of "camera" and shows the speaker only in a bubble, in keeping
  // with the checklist rule that the find is on screen in the first 2 s. The limits add up to 100
  // words, under the 106 that 40 s at 160 wpm allow.
  list.push_back(
      make({"found-this",
            "Found this",
            "found",
            40,
            {"9:16", "1:1"},
            160,
            14,
            {"light, curious", {95, 115}, true},
            {"script", 300, 600}},
           {"Something you found, shown, then why it matters to you.",
            "a change every 3–5 s",
            "clean, 1–2 lines, centre",
            "straight cuts",
            "where to find it",
            std::nullopt,
            {"Reels", "TikTok", "X"},
            {"What did you find, and where?"},
            {"The find is on screen in the first 2 s", "Credit the source"}},
           {beat("hook", 10, {"screen", "camera"}, "bubble"), beat("show", 30, {"screen", "broll"}, "none"),
            beat("detail", 25, screen, "bubble"), beat("take", 25, camera, "split"), beat("cta", 10, camera, "full")}));
  // The first three beats have the camera at "none", and the speaker comes in with the second
  // "detail" beat. That is how the template keeps the rule "No talking head before the work is
  // seen", so a camera beat mustn't be moved ahead of them.
  list.push_back(make({"showcase",
                       "Showcase",
                       "showcase",
                       45,
                       {"16:9", "9:16", "1:1"},
                       140,
                       10,
                       {"cinematic, airy", {80, 100}, true},
                       {"cursor", 400, 900}},
                      {"Let the work speak, then step in to say what it is.",
                       "slow, a change every 4–6 s",
                       "quiet, sentence case, bottom",
                       "soft cross-dissolves",
                       "where to see more",
                       std::nullopt,
                       {"website", "LinkedIn", "YouTube"},
                       {},
                       {"No talking head before the work is seen"}},
                      {beat("hook", 8, {"screen", "graphic"}, "none"), beat("look", 25, {"screen", "broll"}, "none"),
                       beat("detail", 25, screen, "none"), beat("detail", 25, screen, "bubble"),
                       beat("who", 15, camera, "split"), beat("cta", 10, {"camera", "graphic"}, "full")}));
  // "before", "change" and "after" get the same limit of 22 words, so neither side of the
  // comparison outweighs the other. The limits total 86 words against 106 for 40 s at 160 wpm,
  // which leaves about 7 s for pictures without speech.
  list.push_back(make({"before-after",
                       "Before/after",
                       "beforeafter",
                       40,
                       {"9:16", "16:9", "1:1"},
                       160,
                       16,
                       {"build, then release", {100, 120}, true},
                       {"script", 250, 600}},
                      {"How it was, the change, how it is now.",
                       "a change every 3–4 s",
                       "bold, 1–3 words, centre",
                       "a wipe on the change",
                       "try it yourself",
                       std::nullopt,
                       {"Reels", "Shorts", "TikTok"},
                       {},
                       {"Before and after framed the same way", "The difference is a number or a picture"}},
                      {beat("hook", 10, {"graphic", "camera"}, "bubble"),
                       beat("before", 22, {"screen", "broll"}, "none"), beat("change", 22, screen, "bubble"),
                       beat("after", 22, {"screen", "graphic"}, "split"), beat("cta", 10, camera, "full")}));
  // The three "idea" beats have the same length but different cameras, "bubble", "none" and
  // "split", so the scene and the speaker change places from one idea to the next. The kit text is
  // again joined from literals that rely on their trailing spaces.
  list.push_back(
      make({"explainer-scenes",
            "Explainer with you",
            "scenes",
            90,
            {"16:9", "9:16"},
            150,
            12,
            {"curious, light", {90, 110}, true},
            {"script", 300, 700}},
           {"You explain; scenes appear over and beside you on the words.",
            "a new scene on each idea, something moving every 3–5 s",
            "off while kinetic type is on screen, clean 2 lines otherwise",
            "straight cuts, scenes pop in",
            "one action, said to camera",
            "scenes on the beats' key words with add_composition at_word: kinetic-type for the line that matters (its "
            "words land as spoken), flat-scene for a process or comparison (2–4 steps), big-number and bar-chart for "
            "numbers (only ones a source states: read_source), line-diagram for a trend, the d3 map scenes for places; "
            "archive or b-roll clips between. Region stage when the camera is beside it.",
            {"YouTube", "LinkedIn", "Reels"},
            {},
            {"Every idea has its own scene", "Kinetic type lands on the spoken word",
             "No number on screen without a source"}},
           {beat("hook", 10, {"camera", "graphic"}, "full"), beat("question", 25, graphic, "split"),
            beat("idea", 40, {"graphic", "broll"}, "bubble"), beat("idea", 40, {"graphic", "broll"}, "none"),
            beat("idea", 40, graphic, "split"), beat("takeaway", 25, {"graphic", "camera"}, "split"),
            beat("cta", 10, camera, "full")}));
  // The open-ended template. Its beats have empty cue lists, and its platforms, intake questions
  // and checklist are empty too, so code that reads these fields has to cope with empty lists. One
  // body of 125 words takes nearly the whole script: 10 + 125 + 12 = 147 words against 150 for a
  // minute at 150 wpm.
  list.push_back(make({"freestyle",
                       "Freestyle",
                       "freestyle",
                       60,
                       {"16:9", "9:16", "1:1"},
                       150,
                       12,
                       {"light", {90, 110}, true},
                       {"click", 300, 600}},
                      {"Your idea, your way: just a hook and an ending.",
                       "a cut every 4–6 s",
                       "clean, 2 lines, bottom",
                       "straight cuts",
                       "one clear action",
                       std::nullopt,
                       {},
                       {},
                       {}},
                      {beat("hook", 10, {}, "full"), beat("body", 125, {}, "bubble"), beat("cta", 12, {}, "full")}));
  return list;
}

// ---- the Director's shoot formats ------------------------------------------------------

std::optional<std::string> word(const char* text) {
  // Has to come before the conversion below, because building a std::string from a null pointer is
  // undefined. With this check, a {} in a shot row becomes an empty optional.
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The counterpart of word() for shot sizes: an absent field stays absent, and a name such as "mcu"
// goes through shotSizeNamed() so that the tables can be written in text. The null check keeps a
// null pointer away from that call.
std::optional<ShotSize> size(const char* text) {
  if (text == nullptr) return std::nullopt;
  return shotSizeNamed(text);
}

// One row of a format's shot table; nullptr (or {}) is an absent field.
struct Row {
  // The first three fields are copied into the ShotSpec without a null check, so id, seconds and
  // source must be given in every row. Ids run s01, s02 and so on through a whole direction
  // without starting again at each beat, so inserting a shot means renumbering those after it.
  const char* id;
  // Length of this shot alone. The shots of a beat add up to the beat's seconds, and the beats to
  // the direction's duration. In the YC problem beat 9 + 6 = 15, and its beats give 5 + 15 + 15 +
  // 15 + 7 + 3 = 60.
  double seconds;
  const char* source;
  const char* size;
  // Sits right behind size and has the same type, so a value put one place early or late compiles
  // and frames the wrong version. It is filled only where the vertical version differs: the YC
  // opening is "mcu" with "cu" here, matching that format's note that the main camera goes to a
  // close-up.
  const char* tallSize;
  const char* angle;
  const char* eyeline;
  const char* movement;
  const char* support;
  const char* action;
  // One of the camera letters declared in the direction's DirectorInfo, such as A, B, W or S.
  // graphicShot() uses "G", which is not declared there because nothing is filmed for it.
  const char* camera;
  const char* layout;
  const char* tallLayout;
  // Becomes the shot's locationRole. The value has to be one of the places listed in the
  // direction's DirectorInfo, as "couch" and "desk" are for the YC launch; graphic shots leave it
  // empty.
  const char* location;
  // Words spoken during this shot, or empty for a silent one. In the shoot formats they add up to
  // the beat's limit: the YC features beat has 15 + 10 + 13 = 38. Change both together.
  std::optional<std::int64_t> words;
  bool teaser;
  const char* note;
};

// Turns a table row into a ShotSpec, with absent fields as empty optionals. The row's order was
// chosen by position and isn't the order of the assignments below, so follow the field names when
// checking a value. The strings are copied from literals, and the result keeps no link to the row.
ShotSpec shot(const Row& r) {
  ShotSpec s;
  s.id = r.id;
  s.seconds = r.seconds;
  s.source = r.source;
  s.size = size(r.size);
  s.angle = word(r.angle);
  s.eyeline = word(r.eyeline);
  s.movement = word(r.movement);
  s.support = word(r.support);
  s.action = word(r.action);
  s.camera = word(r.camera);
  s.layout = word(r.layout);
  s.locationRole = word(r.location);
  s.words = r.words;
  s.note = word(r.note);
  s.tallSize = size(r.tallSize);
  s.tallLayout = word(r.tallLayout);
  // Written only when true, so a row with false leaves the ShotSpec's own default in place instead
  // of storing an explicit false.
  if (r.teaser) s.teaser = true;
  return s;
}

// A graphic shot: no camera but "G", laid out as the screen, nothing framed.
ShotSpec graphicShot(const char* id, double seconds, std::optional<std::int64_t> words, bool teaser, const char* note) {
  // The seven {} after "graphic" stand for size, tall size, angle, eyeline, movement, support and
  // action, and the two after "screen" for the tall layout and the location. If a field is added
  // to Row, this list has to gain an entry at the same position. Words may still be given, for a
  // voice-over spoken over the graphic.
  return shot({id, seconds, "graphic", {}, {}, {}, {}, {}, {}, {}, "G", "screen", {}, {}, words, teaser, note});
}

// For graphics whose timing or variables are set here; the named GraphicCue factories cover the
// others. Template and region are neighbouring strings, so mind their order. Passing std::nullopt
// for a time leaves it open in the cue and doesn't mean zero.
GraphicCue cue(std::string templateName, std::string region, std::optional<double> atMs,
               std::optional<double> durationMs, std::map<std::string, std::string> vars = {}) {
  GraphicCue c;
  c.templateName = std::move(templateName);
  c.region = std::move(region);
  // Counted in milliseconds from the start of the beat, not of a shot. In the testimonial's
  // closing beat of 8 s the end card has 4000 and 4000: it comes in as the second 4 s shot starts
  // and ends with the beat. When a beat's length changes, these two numbers have to follow.
  c.atMs = atMs;
  c.durationMs = durationMs;
  c.vars = std::move(vars);
  return c;
}

// A beat of a shoot format: its length, shots and graphic.
Beat filmed(Beat slot, double seconds, std::optional<GraphicCue> graphic, std::vector<ShotSpec> shots) {
  // Adds the shooting side to a slot made by beat(), which comes in by value and is returned
  // changed. Nothing checks that the shots add up to seconds or that their words fit the slot's
  // limit; the tables have to keep that themselves.
  slot.seconds = seconds;
  slot.graphic = std::move(graphic);
  slot.shots = std::move(shots);
  return slot;
}

// Used by the shoot formats below. These two lists are built when this file's globals are
// initialised, while the tables are built on first use, so directorFormats() shouldn't be called
// from another file's global initialiser, where the lists might not exist yet.
const std::vector<std::string> kCameraGraphic{"camera", "graphic"};
const std::vector<std::string> kCamera{"camera"};

// Builds the format in three steps that the other shoot formats repeat: make() for the general
// fields with an empty beat list, then the DirectorInfo, then the beats with their shots. The
// result is an ordinary Direction, so code that knows nothing of shots can still use its beats.
Direction ycLaunch() {
  Direction d = make({"yc-launch",
                      "YC launch",
                      "yc",
                      60,
                      {"16:9", "9:16"},
                      160,
                      16,
                      {"warm, building", {100, 118}, true},
                      {"click", 300, 600}},
                     {"Founder intro and the Backed-by lockup, the problem, features, the walkthrough, the link.",
                      "a cut every 3–5 s",
                      "clean, 2 lines, bottom",
                      "straight cuts, one cut on the beat into the problem",
                      "end card with the URL",
                      "backed-lockup, problem-frame, feature-callout, end-card",
                      {"X", "LinkedIn", "YouTube", "Launch YC"},
                      {},
                      {"Product named in the first 5 s", "Backed by only if true", "URL on screen at the end"}},
                     {});
  // A brace list by position again, so it follows the member order of DirectorInfo. The cameras A,
  // B and S and the places "couch" and "desk" are the ones the shots below refer to; a shot with a
  // new letter or place needs an entry here as well.
  d.director =
      DirectorInfo{"The YC-style launch, on your couch",
                   {{"A", "Main, to lens"}, {"B", "Second angle for the key line (optional)"}, {"S", "Your screen"}},
                   1,
                   1,
                   "lines",
                   {"couch", "desk"},
                   "Vertical: A goes to a close-up, the lockup stacks, the walkthrough becomes a card (screen "
                   "above, you below).",
                   "DirectorYCLaunch",
                   15};
  // The beats last 5 + 15 + 15 + 15 + 7 + 3 = 60 s, the format's default duration, and their
  // limits total 150 words against 160 at its pace. In the problem beat the voice-over runs on
  // from the graphic into the insert shot, so its 38 words are divided 24 and 14. Only the
  // walkthrough sets a tall layout, "card", as the vertical note above describes.
  d.beatTemplate = {
      filmed(beat("hook", 12, kCameraGraphic, "full"), 5, GraphicCue::backedLockup(),
             {shot({"s01",
                    5,
                    "camera",
                    "mcu",
                    "cu",
                    "eye",
                    "lens",
                    "static",
                    "tripod",
                    "seated-couch",
                    "A",
                    "camera",
                    {},
                    "couch",
                    12,
                    true,
                    "Your name, the company, the one-line what. Look into the lens."})}),
      filmed(beat("problem", 38, {"graphic", "broll"}, "none"), 15, GraphicCue::problemFrame(),
             {graphicShot("s02", 9, 24, false,
                          "Voice-over over the problem graphic: read it on the couch take or record it alone."),
              shot({"s03",
                    6,
                    "broll",
                    "cu",
                    {},
                    "high",
                    {},
                    "handheld",
                    "handheld",
                    "at-desk",
                    "B",
                    "camera",
                    {},
                    "desk",
                    14,
                    false,
                    "Insert: hands on the laptop, the old way being slow. The voice-over carries on."})}),
      filmed(beat("features", 38, kCameraGraphic, "full"), 15, GraphicCue::featureCallout(),
             {shot({"s04",
                    6,
                    "camera",
                    "mcu",
                    {},
                    "eye",
                    "lens",
                    "static",
                    "tripod",
                    "seated-couch",
                    "A",
                    "camera",
                    {},
                    "couch",
                    15,
                    false,
                    "Feature one, in plain words."}),
              shot({"s05",
                    4,
                    "camera",
                    "cu",
                    {},
                    "three-quarter",
                    "lens",
                    "static",
                    "tripod",
                    "seated-couch",
                    "B",
                    "camera",
                    {},
                    "couch",
                    10,
                    true,
                    "The key line, on the tighter angle."}),
              shot({"s06",
                    5,
                    "camera",
                    "mcu",
                    {},
                    "eye",
                    "lens",
                    "static",
                    "tripod",
                    "seated-couch",
                    "A",
                    "camera",
                    {},
                    "couch",
                    13,
                    false,
                    "Feature three, then a beat of silence."})}),
      filmed(beat("demo", 38, {"screen"}, "bubble"), 15, std::nullopt,
             {shot({"s07",
                    15,
                    "screen",
                    {},
                    {},
                    {},
                    "lens",
                    {},
                    {},
                    {},
                    "S",
                    "corner-card",
                    "card",
                    "desk",
                    38,
                    false,
                    "One action per sentence; zoom follows the clicks. You stay in the corner card."})}),
      filmed(beat("proof", 18, kCamera, "full"), 7, std::nullopt,
             {shot({"s08",
                    7,
                    "camera",
                    "cu",
                    {},
                    "eye",
                    "lens",
                    "push-in",
                    "tripod",
                    "seated-couch",
                    "A",
                    "camera",
                    {},
                    "couch",
                    18,
                    true,
                    "Why now, or one real number. A slow digital push-in."})}),
      filmed(beat("cta", 6, {"graphic"}, "none"), 3, cue("end-card", "full", std::nullopt, std::nullopt),
             {graphicShot("s09", 3, 6, true, "Try it at the link. Said over the end card.")}),
  };
  return d;
}

// Lists 9:16 first because this format is shot vertical, with the 16:9 version taken from it. The
// checklist's "≤ 12 words a walk" is a filming rule that the table applies to the opening and the
// two "who" shots; the later shots near the rail have longer lines.
Direction walkTalk() {
  Direction d = make({"walk-talk",
                      "Walk and talk",
                      "walk",
                      45,
                      {"9:16", "16:9"},
                      160,
                      15,
                      {"light, moving", {105, 120}, true},
                      {"script", 250, 500}},
                     {"You walking somewhere that says where you are, talking to the lens.",
                      "a cut every 3–5 s, on the steps",
                      "bold, 1–3 words, centre",
                      "straight cuts on footfalls",
                      "said to lens, URL on the end card",
                      "backed-lockup, feature-callout, end-card",
                      {"Reels", "Shorts", "TikTok", "X", "LinkedIn"},
                      {},
                      {"Lines ≤ 12 words a walk", "Lav mic, deadcat outdoors", "Lead room where you walk"}},
                     {});
  // The walking camera has its own letter, W, in place of the usual A, so shots copied from
  // another format need their letter changed. The three places are listed in the order in which
  // the shots first use them.
  d.director = DirectorInfo{"Somewhere that says where you are",
                            {{"W", "Walking camera: a friend on a gimbal or a selfie stick"},
                             {"B", "Wide on a tripod (optional)"},
                             {"S", "Your screen"}},
                            1,
                            1,
                            "lines",
                            {"landmark", "rail", "desk"},
                            "Shot vertical first; the 16:9 version keeps you centre-safe and widens the landmark.",
                            "DirectorWalkTalk",
                            15};
  // The beats last 3 + 9 + 3 + 15 + 8 + 7 = 45 s. "breather" is silent: its limit is 0 and both of
  // its shots leave words empty, so the script must not place a line there. The end card starts at
  // 4000 ms and runs 3000 ms, the last 3 s of the closing 7 s shot, as that shot's note tells the
  // speaker.
  d.beatTemplate = {
      filmed(beat("hook", 6, kCameraGraphic, "full"), 3, GraphicCue::backedLockup(),
             {shot({"s01",
                    3,
                    "camera",
                    "ews",
                    "ws",
                    "eye",
                    {},
                    "walk-lead",
                    "gimbal",
                    "walking",
                    "W",
                    "camera",
                    {},
                    "landmark",
                    6,
                    true,
                    "Wide on the landmark; walk into frame. Lines start as you reach the camera."})}),
      filmed(beat("who", 24, kCamera, "full"), 9, std::nullopt,
             {shot({"s02",
                    4.5,
                    "camera",
                    "ms",
                    {},
                    "eye",
                    "lens",
                    "walk-lead",
                    "gimbal",
                    "walking",
                    "W",
                    "camera",
                    {},
                    "landmark",
                    12,
                    false,
                    "Who you are. Start on the second step; ≤ 12 words a walk."}),
              shot({"s03",
                    4.5,
                    "camera",
                    "ms",
                    {},
                    "eye",
                    "lens",
                    "walk-lead",
                    "gimbal",
                    "walking",
                    "W",
                    "camera",
                    {},
                    "landmark",
                    12,
                    false,
                    "Why you built it. Mark the start and stop points."})}),
      filmed(beat("breather", 0, {"broll"}, "full"), 3, std::nullopt,
             {shot({"s04",
                    1.5,
                    "broll",
                    "cu",
                    {},
                    "high",
                    {},
                    "walk-follow",
                    "gimbal",
                    "walking",
                    "W",
                    "camera",
                    {},
                    "landmark",
                    std::nullopt,
                    false,
                    "Feet on the path, or the view. No lines."}),
              shot({"s05",
                    1.5,
                    "broll",
                    "ws",
                    {},
                    "profile",
                    {},
                    "walk-side",
                    "tripod",
                    "walking",
                    "B",
                    "camera",
                    {},
                    "landmark",
                    std::nullopt,
                    false,
                    "Side-on wide as you pass. Shoot it at 60 fps to slow it down."})}),
      filmed(beat("thing", 40, kCameraGraphic, "full"), 15, GraphicCue::featureCallout(),
             {shot({"s06",
                    7,
                    "camera",
                    "ms",
                    {},
                    "eye",
                    "lens",
                    "walk-lead",
                    "gimbal",
                    "walking",
                    "W",
                    "camera",
                    {},
                    "rail",
                    18,
                    false,
                    "What it does, as you reach the rail."}),
              shot({"s07",
                    8,
                    "camera",
                    "mcu",
                    "cu",
                    "eye",
                    "lens",
                    "push-in",
                    "gimbal",
                    "leaning-rail",
                    "W",
                    "camera",
                    {},
                    "rail",
                    22,
                    true,
                    "Stopped at the rail; the camera pushes in on the key line."})}),
      filmed(beat("show", 20, {"camera", "screen"}, "full"), 8, std::nullopt,
             {shot({"s08",
                    4,
                    "camera",
                    "cu",
                    {},
                    "ots",
                    {},
                    "handheld",
                    "handheld",
                    "standing",
                    "W",
                    "camera",
                    {},
                    "rail",
                    10,
                    false,
                    "Hold the phone or laptop up; the camera looks over your shoulder."}),
              shot({"s09",
                    4,
                    "screen",
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    "S",
                    "screen",
                    {},
                    "desk",
                    10,
                    false,
                    "The screen recording cut in, one action."})}),
      filmed(beat("cta", 16, kCameraGraphic, "full"), 7, cue("end-card", "full", 4000, 3000),
             {shot({"s10",
                    7,
                    "camera",
                    "mcu",
                    "cu",
                    "eye",
                    "lens",
                    "static",
                    "gimbal",
                    "standing",
                    "W",
                    "camera",
                    {},
                    "rail",
                    16,
                    true,
                    "Stopped, to lens: where to try it. The end card covers the last 3 s."})}),
  };
  return d;
}

// Unlike the formats with written lines, this one is marked "questions": the notes of several
// shots hold the question to ask, and the words count is the share of the answer that shot should
// take. The limits total 176 words against 225 for 90 s at 150 wpm, leaving time for pauses.
Direction couchInterview() {
  Direction d =
      make({"couch-interview",
            "Couch interview",
            "interview",
            90,
            {"16:9", "9:16"},
            150,
            9,
            {"quiet bed", {80, 96}, true},
            {"script", 400, 800}},
           {"Two cameras, someone asking, you answering in your own words.",
            "a cut every 5–8 s, on the answer's breaths",
            "clean, 2 lines, bottom",
            "straight cuts between A and B",
            "said to lens once, end card",
            "lower-third, feature-callout, end-card",
            {"YouTube", "LinkedIn", "X"},
            {},
            {"Both cameras on one side of the line", "Interviewer silent during answers", "10 s of room tone"}},
           {});
  d.director = DirectorInfo{
      "Two cameras and someone asking",
      {{"A", "Main, three-quarter, off lens to the interviewer"}, {"B", "Tighter, same side, ≥ 30° from A"}},
      2,
      2,
      "questions",
      {"couch", "desk"},
      "Vertical: A and B both go a size tighter and stay centred on the face.",
      "DirectorCouchInterview",
      15};
  // Fills in what the answer shots share: filmed on the couch, three-quarter, eyes off lens to the
  // left, static on a tripod. Size, camera, length and words stay open. The wide opening, the
  // cutaway and the closing line differ in one of the fixed fields, so they are written out with
  // shot().
  const auto answer = [](const char* id, double seconds, const char* size, const char* camera,
                         std::optional<std::int64_t> words, bool teaser, const char* note) {
    return shot({id,
                 seconds,
                 "camera",
                 size,
                 {},
                 "three-quarter",
                 "off-left",
                 "static",
                 "tripod",
                 "seated-couch",
                 camera,
                 "camera",
                 {},
                 "couch",
                 words,
                 teaser,
                 note});
  };
  // Answers are cut between A and B inside a beat, with the sizes changing at the cut. The cutaway
  // in "why-now" is 4 s with no words and sits between two answer shots to hide the cut, so the
  // beat still adds up to 10 + 4 + 6 = 20 s and 20 + 20 = 40 words. The closing graphic starts at
  // 3000 ms, exactly when s12 ends and s13 begins.
  d.beatTemplate = {
      filmed(beat("hook", 10, kCamera, "full"), 6, std::nullopt,
             {shot({"s01",
                    2,
                    "camera",
                    "ws",
                    {},
                    "three-quarter",
                    {},
                    "static",
                    "tripod",
                    "seated-couch",
                    "B",
                    "camera",
                    {},
                    "couch",
                    std::nullopt,
                    false,
                    "Wide two-shot to open: both of you on the couch."}),
              answer("s02", 4, "cu", "A", 10, true, "The best line from the answers, pulled up front.")}),
      filmed(beat("building", 40, kCameraGraphic, "full"), 20, GraphicCue::lowerThird(),
             {answer("s03", 12, "mcu", "A", 24, false,
                     "Ask: \u201CWhat are you building?\u201D Answer in full sentences."),
              answer("s04", 8, "cu", "B", 16, false, "B, tighter, same side of the line, ≥ 30° from A.")}),
      filmed(beat("why-now", 40, {"camera", "broll", "graphic"}, "full"), 20, GraphicCue::featureCallout(),
             {answer("s05", 10, "mcu", "A", 20, false, "Ask: \u201CWhy now?\u201D"),
              shot({"s06",
                    4,
                    "broll",
                    "cu",
                    {},
                    "high",
                    {},
                    "handheld",
                    "handheld",
                    "at-desk",
                    "B",
                    "camera",
                    {},
                    "desk",
                    std::nullopt,
                    false,
                    "Cutaway: the product on a screen, hands at work. Hides the cut."}),
              answer("s07", 6, "cu", "B", 20, false, "The end of the answer on B.")}),
      filmed(beat("surprise", 40, kCameraGraphic, "full"), 20, GraphicCue::featureCallout(),
             {answer("s08", 8, "cu", "B", 16, false, "Ask: \u201CWhat surprised you?\u201D"),
              answer("s09", 12, "mcu", "A", 24, true, "Let the answer run; the interviewer stays silent.")}),
      filmed(beat("who-for", 36, kCamera, "full"), 18, std::nullopt,
             {answer("s10", 10, "mcu", "A", 20, false, "Ask: \u201CWho should try it?\u201D"),
              answer("s11", 8, "ws", "B", 16, false, "The two-shot again as the answer lands.")}),
      filmed(beat("cta", 10, kCameraGraphic, "full"), 6, cue("end-card", "full", 3000, 3000),
             {shot({"s12",
                    3,
                    "camera",
                    "mcu",
                    {},
                    "eye",
                    "lens",
                    "static",
                    "tripod",
                    "seated-couch",
                    "A",
                    "camera",
                    {},
                    "couch",
                    6,
                    true,
                    "Now to the lens, once: where to try it."}),
              graphicShot("s13", 3, 4, false, "End card with the link.")}),
  };
  return d;
}

// Built around one change of look: dark for the problem, light for the answer. The kit names the
// four templates that the beats below cue, in the same order, so a new cue should be added to that
// list as well.
Direction problemSolution() {
  Direction d = make({"problem-solution",
                      "Problem → solution",
                      "problem",
                      60,
                      {"9:16", "16:9"},
                      165,
                      16,
                      {"tense, then bright", {100, 120}, true},
                      {"script", 300, 600}},
                     {"The problem on a dark stage, the turn to camera, the answer on a light one.",
                      "something on the stage changes every 3–5 s",
                      "1–2 words at a time on the seam, key word highlighted",
                      "hard cuts; the stage flips dark to light on the turn",
                      "one action, said to camera",
                      "problem-frame, accent-title, big-number, end-card",
                      {"Reels", "Shorts", "TikTok", "LinkedIn"},
                      {},
                      {"Problem dark, answer light", "The number has a source", "Nothing sits on your face"}},
                     {});
  d.director = DirectorInfo{"Dark problem, the turn, the bright answer",
                            {{"A", "Main, to lens, at the desk"}, {"S", "Your screen"}},
                            1,
                            1,
                            "lines",
                            {"desk"},
                            "Shot vertical first on the split stage; 16:9 puts the stage beside you.",
                            "DirectorProblemSolution",
                            15};
  // Fixes camera A at eye level, to lens, at the desk. The layout is a parameter here because most
  // of these shots share the frame with the stage as "explainer-split", while the turn and the
  // closing ask use "camera". Words is a plain number, so a shot made with this helper always has
  // lines.
  const auto desk = [](const char* id, double seconds, const char* size, const char* movement, const char* layout,
                       std::int64_t words, bool teaser, const char* note) {
    return shot({id,
                 seconds,
                 "camera",
                 size,
                 {},
                 "eye",
                 "lens",
                 movement,
                 "tripod",
                 "at-desk",
                 "A",
                 layout,
                 {},
                 "desk",
                 words,
                 teaser,
                 note});
  };
  // The problem frame is given 10000 ms because s02 lasts 10 s: the graphic goes as the speaker
  // returns in s03. The solution title passes the variable theme = light, which carries the flip
  // to the light stage. The end card has 3500 + 2500 = 6000 ms and so ends with its 6 s beat. The
  // beats last 4 + 16 + 5 + 22 + 7 + 6 = 60 s.
  d.beatTemplate = {
      filmed(beat("hook", 10, kCameraGraphic, "split"), 4, std::nullopt,
             {desk("s01", 4, "cu", "static", "explainer-split", 10, true, "The pain in one line, to lens.")}),
      filmed(beat("problem", 42, {"graphic", "camera"}, "split"), 16, cue("problem-frame", "full", std::nullopt, 10000),
             {graphicShot("s02", 10, 26, false, "Voice-over over the problem frame (dark)."),
              desk("s03", 6, "mcu", "static", "explainer-split", 16, false, "Back on you: what it costs.")}),
      filmed(beat("turn", 12, kCamera, "full"), 5, std::nullopt,
             {desk("s04", 5, "cu", "push-in", "camera", 12, true, "The turn: \u201CUntil now.\u201D Punch in.")}),
      filmed(beat("solution", 58, {"screen", "camera", "graphic"}, "split"), 22,
             cue("accent-title", "stage", 300, 4000, {{"theme", "light"}}),
             {shot({"s05",
                    12,
                    "screen",
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    "S",
                    "explainer-split",
                    {},
                    "desk",
                    32,
                    false,
                    "The answer working, on the light stage."}),
              desk("s06", 10, "mcu", "static", "explainer-split", 26, false, "What changes for them.")}),
      filmed(
          beat("proof", 18, {"graphic", "camera"}, "split"), 7, cue("big-number", "stage", 300, std::nullopt),
          {desk("s07", 7, "mcu", "static", "explainer-split", 18, false, "One real number on the stage above you.")}),
      filmed(beat("cta", 14, kCameraGraphic, "full"), 6, cue("end-card", "full", 3500, 2500),
             {desk("s08", 6, "mcu", "static", "camera", 14, true, "The ask, to lens; the end card follows.")}),
  };
  return d;
}

// An interview format like the couch one, but with the customer standing at their workplace. The
// checklist asks for their own words, so the word counts are shares of an answer for choosing
// takes and not lines to be read out.
Direction testimonial() {
  Direction d = make({"testimonial",
                      "Customer story",
                      "testimonial",
                      50,
                      {"16:9", "9:16"},
                      150,
                      11,
                      {"warm, hopeful", {85, 100}, true},
                      {"script", 400, 800}},
                     {"A customer, off lens: how it was, the moment it changed, the result as a number.",
                      "a cut every 4–6 s",
                      "clean, 2 lines, bottom",
                      "straight cuts, a soft dissolve into the result",
                      "logo end card",
                      "lower-third, big-number, end-card",
                      {"website", "LinkedIn", "YouTube"},
                      {},
                      {"Their words, not a script", "The number is theirs", "Name and role on screen"}},
                     {});
  // The two numbers after the cameras differ here, 1 and 2, where the other directions have equal
  // ones. They are set by position, so swapping them would compile without a warning.
  d.director = DirectorInfo{"Their words, their number",
                            {{"A", "Main, three-quarter, off lens"}, {"B", "Tighter, same side"}},
                            1,
                            2,
                            "questions",
                            {"workplace"},
                            "Vertical: close-ups centred, the number sits under the face.",
                            "DirectorTestimonial",
                            15};
  // Plays the part that the answer helper has in the couch interview, with "standing" and
  // "workplace" as the fixed values. Words can't be left empty here, so the silent wide shot at
  // the end uses shot() directly.
  const auto standing = [](const char* id, double seconds, const char* size, const char* camera, std::int64_t words,
                           bool teaser, const char* note) {
    return shot({id,
                 seconds,
                 "camera",
                 size,
                 {},
                 "three-quarter",
                 "off-left",
                 "static",
                 "tripod",
                 "standing",
                 camera,
                 "camera",
                 {},
                 "workplace",
                 words,
                 teaser,
                 note});
  };
  // The result is heard first, as a line pulled up from the answers, and comes back in its own
  // beat. There the number comes in 500 ms after the beat starts, with no duration set. The last
  // beat has a limit of 0 and two shots without words, 4 s of workplace and 4 s of end card. The
  // lengths are 5 + 14 + 12 + 11 + 8 = 50 s.
  d.beatTemplate = {
      filmed(beat("hook", 12, kCamera, "full"), 5, std::nullopt,
             {standing("s01", 5, "cu", "A", 12, true, "The result, in their words, pulled up front.")}),
      filmed(beat("before", 34, kCameraGraphic, "full"), 14, GraphicCue::lowerThird(),
             {standing("s02", 8, "mcu", "A", 20, false, "Ask: \u201CWhat was it like before?\u201D"),
              standing("s03", 6, "cu", "B", 14, false, "B, tighter, same side.")}),
      filmed(beat("change", 30, {"camera", "broll"}, "full"), 12, std::nullopt,
             {standing("s04", 7, "mcu", "A", 18, false, "Ask: \u201CWhen did it change?\u201D One concrete moment."),
              shot({"s05",
                    5,
                    "broll",
                    "ms",
                    {},
                    "three-quarter",
                    {},
                    "handheld",
                    "handheld",
                    "at-desk",
                    "B",
                    "camera",
                    {},
                    "workplace",
                    12,
                    false,
                    "B-roll: them using the product at work. The answer carries on."})}),
      filmed(beat("result", 26, kCameraGraphic, "full"), 11, cue("big-number", "bottom-third", 500, std::nullopt),
             {standing("s06", 6, "cu", "B", 14, true, "The number, said by them."),
              standing("s07", 5, "mcu", "A", 12, false, "What it means for their team.")}),
      filmed(beat("cta", 0, {"broll", "graphic"}, "none"), 8, cue("end-card", "full", 4000, 4000),
             {shot({"s08",
                    4,
                    "broll",
                    "ws",
                    {},
                    "eye",
                    {},
                    "static",
                    "tripod",
                    "at-desk",
                    "B",
                    "camera",
                    {},
                    "workplace",
                    std::nullopt,
                    false,
                    "Wide of their workplace. No lines."}),
              graphicShot("s09", 4, std::nullopt, true, "Logo end card with the link.")}),
  };
  return d;
}

// The order here is the order directorFormats() exposes; catalog() uses its own list of ids. A new
// format has to be added here first, and to that list too if the catalogue should show it.
std::vector<Direction> directorTable() {
  return {ycLaunch(), walkTalk(), couchInterview(), problemSolution(), testimonial()};
}

// What an addition puts on one beat position of a preset.
struct Position {
  // These three fields replace the ones of the same name in a beat slot. Role, word limit, cue
  // types and camera aren't part of a Position, so they stay as the preset's table has them.
  double seconds;
  std::optional<GraphicCue> graphic;
  std::vector<ShotSpec> shots;
};

// Adds shooting data to a finished preset while its script side stays as it was. Positions are
// matched to beats by index and not by role, because roles repeat: the feature tour has four
// "demo" beats. The lists must therefore have the same order and length.
Direction withPositions(Direction d, const std::vector<Position>& positions, DirectorInfo info) {
  d.director = std::move(info);
  // Stops at the shorter of the two lists, which keeps both indexes in range. Extra positions are
  // dropped, and extra beats keep their default length and no shots, without any error, so a
  // mismatch shows only in the result.
  for (std::size_t p = 0; p < positions.size() && p < d.beatTemplate.size(); ++p) {
    d.beatTemplate[p].seconds = positions[p].seconds;
    d.beatTemplate[p].shots = positions[p].shots;
    // Assigned even when the position has no graphic, so std::nullopt here clears any graphic the
    // preset's beat had. The values are copied because positions is a const reference.
    d.beatTemplate[p].graphic = positions[p].graphic;
  }
  return d;
}

}  // namespace

// Takes the start-screen preset and returns it with shots, so the tour exists once and serves both
// lists. Id, texts and word limits come from the entry in homeTable(); only the lengths, graphics,
// shots and DirectorInfo are added here.
Direction DirectorInfo::featureTour(Direction preset) {
  // The two shots to lens at the desk. The tall size is a parameter because only the opening
  // changes in the vertical version, to "cu"; the closing shot passes nullptr, which size() turns
  // into an absent value. Note that "desk" is given twice in the row, once as support and once as
  // location.
  const auto atDesk = [](const char* id, double seconds, const char* tallSize, std::int64_t words, bool teaser,
                         const char* note) {
    return shot({id,
                 seconds,
                 "camera",
                 "mcu",
                 tallSize,
                 "eye",
                 "lens",
                 "static",
                 "desk",
                 "at-desk",
                 "A",
                 "camera",
                 {},
                 "desk",
                 words,
                 teaser,
                 note});
  };
  // Eight positions for the preset's eight beats: hook, context, four demos, recap and closing.
  // They last 5 + 10 + 4 * 15 + 8 + 7 = 90 s, the preset's duration. The spoken words stay within
  // the beat limits without filling them: 20 of 25 in the recap and 10 of 12 at the end. The end
  // card starts at 4000 ms, when s08 ends.
  return withPositions(
      std::move(preset),
      {
          {5, GraphicCue::backedLockup(), {atDesk("s01", 5, "cu", 10, true, "What it is and who it's for, to lens.")}},
          {10,
           std::nullopt,
           {shot({"s02",
                  10,
                  "screen",
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  "S",
                  "corner-card",
                  "card",
                  "desk",
                  25,
                  false,
                  "The starting point: the screen people will recognise."})}},
          {15,
           GraphicCue::featureCallout(),
           {ShotSpec::cornerCardDemo("s03", "Feature one: one click, said as you do it.")}},
          {15, GraphicCue::featureCallout(), {ShotSpec::cornerCardDemo("s04", "Feature two.")}},
          {15, GraphicCue::featureCallout(), {ShotSpec::cornerCardDemo("s05", "Feature three.")}},
          {15, GraphicCue::featureCallout(), {ShotSpec::cornerCardDemo("s06", "Feature four; end on the result.")}},
          {8,
           cue("steps", "full", std::nullopt, std::nullopt),
           {graphicShot("s07", 8, 20, false, "Recap as numbered steps, voice-over.")}},
          {7,
           cue("end-card", "full", 4000, 3000),
           {atDesk("s08", 4, nullptr, 10, true, "Where to try it."),
            graphicShot("s09", 3, std::nullopt, true, "End card with the link.")}},
      },
      DirectorInfo{"Screen-led, you in the corner",
                   {{"A", "The camera of this computer or your iPhone, to lens"}, {"S", "Your screen"}},
                   1,
                   1,
                   "lines",
                   {"desk"},
                   "Vertical: the screen sits above you in a card instead of the corner.",
                   "DirectorWalkthrough",
                   15});
}

// The same kind of addition as for the feature tour, for the preset with the id "founder-story".
// The preset is passed in by value and moved on, so the caller's copy in the table can be
// overwritten with the result.
Direction DirectorInfo::founderStory(Direction preset) {
  // Fixes camera A on a bench, at eye level and to lens. Movement stays open for the one line that
  // gets a push-in. The photos, the product and the walking shot use other cameras and places, so
  // they are written out in full.
  const auto bench = [](const char* id, double seconds, const char* size, const char* movement, std::int64_t words,
                        bool teaser, const char* note) {
    return shot({id,
                 seconds,
                 "camera",
                 size,
                 {},
                 "eye",
                 "lens",
                 movement,
                 "tripod",
                 "seated-bench",
                 "A",
                 "camera",
                 {},
                 "bench",
                 words,
                 teaser,
                 note});
  };
  // Six positions for the preset's six beats, 5 + 22 + 22 + 22 + 12 + 7 = 90 s. Shot words match
  // the beat limits exactly; the second beat has 32 + 18 = 50. In the fifth, the number stays for
  // 6000 ms, the length of s08, and then gives way to the walking shot with the voice carrying on.
  return withPositions(
      std::move(preset),
      {
          {5,
           std::nullopt,
           {bench("s01", 5, "cu", "static", 10, true, "Cold open: the moment it started, mid-story.")}},
          {22,
           std::nullopt,
           {bench("s02", 14, "mcu", "static", 32, false, "One long, warm take. Few cuts."),
            shot({"s03",
                  8,
                  "broll",
                  "cu",
                  {},
                  {},
                  {},
                  "push-in",
                  "desk",
                  {},
                  "B",
                  "camera",
                  {},
                  "home",
                  18,
                  false,
                  "Personal photos or archive, with a slow push (Ken Burns). The story carries on."})}},
          {22,
           std::nullopt,
           {bench("s04", 16, "mcu", "static", 36, false, "The turn: what changed your mind."),
            bench("s05", 6, "cu", "push-in", 14, true, "The line that matters, closer.")}},
          {22,
           std::nullopt,
           {bench("s06", 10, "mcu", "static", 22, false, "Now: what you built."),
            shot({"s07",
                  12,
                  "screen",
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  "S",
                  "split",
                  "card",
                  "desk",
                  28,
                  false,
                  "The product, first time on screen."})}},
          {12,
           cue("big-number", "full", std::nullopt, 6000),
           {graphicShot("s08", 6, 14, false, "One real number, voice-over."),
            shot({"s09",
                  6,
                  "broll",
                  "ws",
                  {},
                  "profile",
                  {},
                  "walk-side",
                  "gimbal",
                  "walking",
                  "B",
                  "camera",
                  {},
                  "street",
                  16,
                  false,
                  "Walking B-roll under the voice."})}},
          {7,
           cue("end-card", "full", 4000, 3000),
           {bench("s10", 7, "mcu", "static", 11, true, "A personal ask, to lens. The end card follows.")}},
      },
      DirectorInfo{"Why you built it, warm and close",
                   {{"A", "Main, to lens"}, {"B", "Photos and B-roll"}, {"S", "Your screen"}},
                   1,
                   1,
                   "lines",
                   {"bench", "home", "desk", "street"},
                   "Vertical: close-ups stay close; the product sits above you in a card.",
                   "DirectorFounderStory",
                   15});
}

// Replaces the two presets that have shoot data, in place, so the order of the start screen
// doesn't change. The other directions pass through as they are. The list comes in by value, so
// the table under construction is moved through and not shared.
std::vector<Direction> DirectorInfo::addDirectorData(std::vector<Direction> presets) {
  for (auto& d : presets) {
    // Compares ids, so renaming one in homeTable() alone would leave that preset without shots and
    // without any error. Moving d into the call and assigning the result back to it is fine,
    // because the parameter is a separate object and the assignment gives d its value again.
    if (d.id == "feature-tour")
      d = featureTour(std::move(d));
    else if (d.id == "founder-story")
      d = founderStory(std::move(d));
  }
  return presets;
}

// Collects the directions that can be shot from both tables, in an order of its own. The result is
// a fresh vector of copies on each call, so a caller may change it without touching the shared
// tables, but should keep it instead of calling this in a loop.
std::vector<Direction> DirectorInfo::catalog() {
  std::vector<Direction> out;
  // This list decides both which directions appear and in what order. The feature tour and the
  // founder story come from presets(), the other five from directorFormats(). An id found in
  // neither table is skipped silently, so a typing error here shows up as a missing entry.
  for (const std::string_view id : {"yc-launch", "walk-talk", "couch-interview", "feature-tour", "problem-solution",
                                    "testimonial", "founder-story"}) {
    bool found = false;
    // The presets are searched first, so if the same id were ever in both tables the preset would
    // win. Calling both functions here also builds either table that doesn't exist yet.
    for (const auto* list : {&Direction::presets(), &Direction::directorFormats()}) {
      for (const auto& d : *list)
        if (d.id == id) {
          out.push_back(d);
          found = true;
          // Leaves only the search through the current list. Together with the check on found
          // after that loop, it makes sure an id adds at most one entry, even if it occurs twice.
          break;
        }
      if (found) break;
    }
  }
  return out;
}

// Returns a reference to the one shared table, which stays valid until the program's statics are
// destroyed. The shoot data is added before the table becomes const, so callers see the finished
// directions and never a half-filled one.
const std::vector<Direction>& Direction::presets() {
  // Function-local statics are made once, and a second thread arriving meanwhile waits.
  static const std::vector<Direction> table = DirectorInfo::addDirectorData(homeTable());
  return table;
}

// Holds only the formats built for shooting. The feature tour and the founder story have shoot
// data too but live in presets(); use catalog() to get them together.
const std::vector<Direction>& Direction::directorFormats() {
  static const std::vector<Direction> table = directorTable();
  return table;
}

}  // namespace brevanto
