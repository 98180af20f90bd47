// The built-in directions: the fourteen of the start screen and the Director's five
// shoot formats, each table made once on first use.
#include <string>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "model/directions/Direction.h"

namespace brevanto {

namespace {

using Beat = Direction::BeatSlot;
using Shot = Direction::Shot;

Beat beat(std::string role, std::int64_t words, std::vector<std::string> cues, std::optional<std::string> camera) {
  Beat slot;
  slot.role = std::move(role);
  slot.maxWords = words;
  slot.cueTypes = std::move(cues);
  slot.camera = std::move(camera);
  return slot;
}

struct Short {
  std::string id, title, preview;
  double seconds;
  std::vector<std::string> aspect;
  std::int64_t wpm;
  double cuts;
  Direction::Music music;
  Direction::Zoom zoom;
};

struct Texts {
  std::string promise, scenePacing, captionStyle, transitions, ctaStyle;
  std::optional<std::string> graphicsKit;
  std::vector<std::string> platforms, intake, review;
};

Direction make(Short s, Texts t, std::vector<Beat> beats) {
  Direction d;
  d.id = std::move(s.id);
  d.title = std::move(s.title);
  d.promise = std::move(t.promise);
  d.preview = std::move(s.preview);
  d.defaultDurationS = s.seconds;
  d.aspect = std::move(s.aspect);
  d.wpm = s.wpm;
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

std::vector<Direction> homeTable() {
  const std::vector<std::string> screen{"screen"}, graphic{"graphic"}, camera{"camera"};
  std::vector<Direction> list;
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
  const std::vector<std::string> code{"screen", "code"};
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
  const std::vector<std::string> idea{"screen", "graphic"};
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

// ---- the Director's shots ---------------------------------------------------------------

Shot shot(int number, double seconds, std::string source, std::optional<std::string> size,
          std::optional<std::string> camera, std::optional<std::int64_t> words) {
  Shot s;
  s.id = (number < 10 ? "s0" : "s") + std::to_string(number);
  s.seconds = seconds;
  s.source = std::move(source);
  s.size = std::move(size);
  s.camera = std::move(camera);
  s.words = words;
  return s;
}

Direction::Graphic cue(std::string templateName, std::string region) {
  return {std::move(templateName), std::move(region)};
}

StoredJson directorInfo(std::string tagline, Json cameras, int minCameras, int people, std::string prompter,
                        std::vector<std::string> locations, std::string reframe, std::string still) {
  return StoredJson(Json{{"tagline", std::move(tagline)},
                         {"cameras", std::move(cameras)},
                         {"minCameras", minCameras},
                         {"people", people},
                         {"prompter", std::move(prompter)},
                         {"locations", std::move(locations)},
                         {"reframe", std::move(reframe)},
                         {"still", std::move(still)},
                         {"teaserSeconds", 15.0}});
}

// A beat of a shoot format: its length, shots and graphic.
Beat filmed(Beat slot, double seconds, std::vector<Shot> shots, std::optional<Direction::Graphic> graphic = {}) {
  slot.seconds = seconds;
  slot.shots = std::move(shots);
  slot.graphic = std::move(graphic);
  return slot;
}

struct Addition {
  double seconds;
  std::vector<Shot> shots;
  std::optional<Direction::Graphic> graphic;
};

Direction withAdditions(Direction d, const std::vector<Addition>& positions, StoredJson info) {
  d.director = std::move(info);
  for (std::size_t p = 0; p < positions.size() && p < d.beatTemplate.size(); ++p) {
    d.beatTemplate[p].seconds = positions[p].seconds;
    d.beatTemplate[p].shots = positions[p].shots;
    d.beatTemplate[p].graphic = positions[p].graphic;
  }
  return d;
}

Direction featureTourShots(Direction d) {
  return withAdditions(
      std::move(d),
      {{6, {shot(1, 6, "camera", "mcu", "A", 10)}, cue("backed-lockup", "bottom-third")},
       {12, {shot(2, 12, "screen", std::nullopt, "S", 25)}, std::nullopt},
       {15, {shot(3, 15, "screen", std::nullopt, "S", 36)}, cue("feature-callout", "top-right")},
       {15, {shot(4, 15, "screen", std::nullopt, "S", 36)}, cue("feature-callout", "top-right")},
       {15, {shot(5, 15, "screen", std::nullopt, "S", 36)}, cue("feature-callout", "top-right")},
       {15, {shot(6, 15, "screen", std::nullopt, "S", 36)}, cue("feature-callout", "top-right")},
       {7, {shot(7, 7, "graphic", std::nullopt, "G", 25)}, cue("steps", "full")},
       {5, {shot(8, 5, "camera", "mcu", "A", 12)}, cue("end-card", "full")}},
      directorInfo("Four features at a desk, one click each", {{"A", "Main, to lens"}, {"S", "Screen recording"}}, 1, 1,
                   "lines", {"desk"}, "Crop the camera to a card above the screen for 9:16.", "director-tour"));
}

Direction founderStoryShots(Direction d) {
  return withAdditions(
      std::move(d),
      {{6, {shot(1, 6, "camera", "cu", "A", 10)}, std::nullopt},
       {22,
        {shot(2, 12, "camera", "mcu", "A", 28), shot(3, 10, "broll", "ws", "B", 22)},
        cue("lower-third", "bottom-third")},
       {20, {shot(4, 20, "camera", "mcu", "A", 50)}, std::nullopt},
       {22, {shot(5, 12, "camera", "ms", "A", 28), shot(6, 10, "screen", std::nullopt, "S", 22)}, std::nullopt},
       {13, {shot(7, 13, "graphic", std::nullopt, "G", 30)}, cue("big-number", "full")},
       {7, {shot(8, 7, "camera", "cu", "A", 11)}, cue("end-card", "full")}},
      directorInfo("Why you built it, told to camera at home", {{"A", "Main, to lens"}, {"B", "Second, wide"}}, 1, 1,
                   "lines", {"home", "desk"}, "Keep the face centred; crop wide shots to the face for 9:16.",
                   "director-story"));
}

std::vector<Direction> directorTable() {
  const Json twoCameras{{"A", "Main, to lens"}, {"B", "Second, three-quarter"}};
  std::vector<Direction> list;

  Direction yc = make({"yc-launch",
                       "Launch at a desk",
                       "launch",
                       60,
                       {"16:9", "9:16"},
                       160,
                       14,
                       {"upbeat, building", {110, 128}, true},
                       {"script", 250, 500}},
                      {"A founder launch: the problem, the product working, the ask, filmed at a desk.",
                       "a cut every 3–5 s",
                       "bold, 1–3 words, centre",
                       "straight cuts, one push-in on the reveal",
                       "end card with the URL",
                       std::nullopt,
                       {"X", "LinkedIn", "YouTube"},
                       {"What's the product called?", "Where should people go?"},
                       {"Product named in the first 5 s", "URL on screen at the end"}},
                      {});
  yc.beatTemplate = {
      filmed(beat("hook", 12, {"camera", "graphic"}, "full"), 6, {shot(1, 6, "camera", "mcu", "A", 12)},
             cue("backed-lockup", "bottom-third")),
      filmed(beat("problem", 30, {"camera", "graphic"}, "full"), 12, {shot(2, 12, "camera", "ms", "B", 30)},
             cue("problem-frame", "full")),
      filmed(beat("demo", 80, {"screen"}, "bubble"), 30,
             {shot(3, 15, "screen", std::nullopt, "S", 40), shot(4, 15, "screen", std::nullopt, "S", 40)}),
      filmed(beat("cta", 14, {"camera", "graphic"}, "full"), 12, {shot(5, 12, "camera", "mcu", "A", 14)},
             cue("end-card", "full")),
  };
  yc.director = directorInfo("A launch filmed at a desk with two cameras", twoCameras, 1, 1, "lines", {"desk"},
                             "Crop to the face for 9:16; the screen goes into a card.", "director-launch");
  list.push_back(std::move(yc));

  Direction walk = make({"walk-talk",
                         "Walk and talk",
                         "story",
                         60,
                         {"9:16", "16:9"},
                         150,
                         8,
                         {"light, steady", {90, 110}, true},
                         {"script", 300, 700}},
                        {"Talk while you walk somewhere that fits the story.",
                         "long walking takes, a cut every 6–10 s",
                         "clean, 2 lines, bottom",
                         "straight cuts between stretches of the walk",
                         "one clear action",
                         std::nullopt,
                         {"Reels", "Shorts", "LinkedIn"},
                         {"Where will you walk?"},
                         {"Eyes to the lens while walking", "Sound is clean over the street"}},
                        {});
  walk.beatTemplate = {
      filmed(beat("hook", 12, {"camera"}, "full"), 8, {shot(1, 8, "camera", "mcu", "W", 12)}),
      filmed(beat("point", 55, {"camera", "broll"}, "full"), 22,
             {shot(2, 14, "camera", "ms", "W", 35), shot(3, 8, "broll", "ws", "B", 20)}),
      filmed(beat("point", 55, {"camera"}, "full"), 20, {shot(4, 20, "camera", "ms", "W", 55)}),
      filmed(beat("cta", 14, {"camera", "graphic"}, "full"), 10, {shot(5, 10, "camera", "mcu", "W", 14)},
             cue("end-card", "full")),
  };
  walk.director =
      directorInfo("Talking while you walk", {{"W", "Walking, leading you"}, {"B", "Second, wide"}}, 1, 1, "lines",
                   {"street", "landmark"}, "Frame centred so both shapes crop cleanly.", "director-walk");
  list.push_back(std::move(walk));

  Direction couch = make({"couch-interview",
                          "Couch interview",
                          "story",
                          120,
                          {"16:9", "9:16"},
                          140,
                          6,
                          {"warm, piano", {70, 90}, true},
                          {"script", 400, 800}},
                         {"Someone asks, you answer on a couch: questions off camera, answers to the side.",
                          "long takes, a cut every 8–12 s",
                          "warm, sentence case, 2 lines",
                          "soft cuts between answers",
                          "a personal ask",
                          std::nullopt,
                          {"YouTube", "LinkedIn"},
                          {"Who asks the questions?"},
                          {"Eyeline steady off the lens", "Each answer stands alone"}},
                         {});
  couch.beatTemplate = {
      filmed(beat("hook", 12, {"camera"}, "full"), 10, {shot(1, 10, "camera", "cu", "A", 12)}),
      filmed(beat("answer", 90, {"camera"}, "full"), 40,
             {shot(2, 25, "camera", "mcu", "A", 55), shot(3, 15, "camera", "ws", "B", 35)}),
      filmed(beat("answer", 90, {"camera"}, "full"), 40,
             {shot(4, 25, "camera", "mcu", "A", 55), shot(5, 15, "camera", "ws", "B", 35)},
             cue("lower-third", "bottom-third")),
      filmed(beat("answer", 60, {"camera"}, "full"), 20, {shot(6, 20, "camera", "mcu", "A", 60)}),
      filmed(beat("cta", 12, {"camera", "graphic"}, "full"), 10, {shot(7, 10, "camera", "cu", "A", 12)},
             cue("end-card", "full")),
  };
  couch.director = directorInfo("An interview on a couch", twoCameras, 1, 2, "questions", {"couch"},
                                "Crop each camera to the face for 9:16.", "director-couch");
  list.push_back(std::move(couch));

  Direction problem = make({"problem-solution",
                            "Problem to solution",
                            "explainer",
                            60,
                            {"9:16", "16:9"},
                            160,
                            14,
                            {"build, then release", {100, 120}, true},
                            {"script", 250, 600}},
                           {"The problem at work, then the product solving it, then the ask.",
                            "a change every 3–5 s",
                            "bold, 1–3 words, centre",
                            "hard cuts, a wipe into the solution",
                            "try it yourself",
                            std::nullopt,
                            {"Reels", "Shorts", "LinkedIn"},
                            {"What's the problem, in one line?"},
                            {"The problem is shown, not told", "The solution is one clear action"}},
                           {});
  problem.beatTemplate = {
      filmed(beat("hook", 10, {"camera", "graphic"}, "full"), 6, {shot(1, 6, "camera", "mcu", "A", 10)},
             cue("problem-frame", "full")),
      filmed(beat("problem", 40, {"camera", "broll"}, "split"), 16,
             {shot(2, 10, "camera", "ms", "A", 25), shot(3, 6, "broll", "ws", "B", 15)}),
      filmed(beat("solution", 80, {"screen"}, "bubble"), 28,
             {shot(4, 14, "screen", std::nullopt, "S", 40), shot(5, 14, "screen", std::nullopt, "S", 40)},
             cue("feature-callout", "top-right")),
      filmed(beat("cta", 12, {"camera", "graphic"}, "full"), 10, {shot(6, 10, "camera", "mcu", "A", 12)},
             cue("end-card", "full")),
  };
  problem.director = directorInfo(
      "The problem at work, then the fix", {{"A", "Main, to lens"}, {"B", "Second, wide"}, {"S", "Screen recording"}},
      1, 1, "lines", {"workplace", "desk"}, "The screen goes into a card for 9:16.", "director-problem");
  list.push_back(std::move(problem));

  Direction testimonial = make({"testimonial",
                                "Customer story",
                                "story",
                                90,
                                {"16:9", "9:16"},
                                140,
                                7,
                                {"warm, piano", {70, 90}, true},
                                {"script", 400, 800}},
                               {"A customer tells how it changed their work, in their own words.",
                                "long takes, a cut every 6–10 s",
                                "warm, sentence case, 2 lines",
                                "soft cuts between answers",
                                "where to find it",
                                std::nullopt,
                                {"website", "LinkedIn", "YouTube"},
                                {"Who is the customer?"},
                                {"A real number from the customer", "Name and role on screen"}},
                               {});
  testimonial.beatTemplate = {
      filmed(beat("hook", 12, {"camera"}, "full"), 10, {shot(1, 10, "camera", "cu", "A", 12)},
             cue("lower-third", "bottom-third")),
      filmed(beat("before", 60, {"camera", "broll"}, "full"), 28,
             {shot(2, 18, "camera", "mcu", "A", 40), shot(3, 10, "broll", "ws", "B", 20)}),
      filmed(beat("after", 60, {"camera", "graphic"}, "full"), 30,
             {shot(4, 20, "camera", "mcu", "A", 40), shot(5, 10, "graphic", std::nullopt, "G", 20)},
             cue("big-number", "full")),
      filmed(beat("cta", 14, {"camera", "graphic"}, "full"), 22, {shot(6, 22, "camera", "ms", "A", 14)},
             cue("end-card", "full")),
  };
  testimonial.director = directorInfo("A customer's story at their workplace", twoCameras, 1, 2, "questions",
                                      {"workplace"}, "Crop each camera to the face for 9:16.", "director-customer");
  list.push_back(std::move(testimonial));
  return list;
}

}  // namespace

std::vector<Direction> Direction::addingDirectorShots(std::vector<Direction> directions) {
  for (auto& d : directions) {
    if (d.id == "feature-tour")
      d = featureTourShots(std::move(d));
    else if (d.id == "founder-story")
      d = founderStoryShots(std::move(d));
  }
  return directions;
}

const std::vector<Direction>& Direction::presets() {
  static const std::vector<Direction> table = addingDirectorShots(homeTable());
  return table;
}

const std::vector<Direction>& Direction::directorFormats() {
  static const std::vector<Direction> table = directorTable();
  return table;
}

}  // namespace brevanto
