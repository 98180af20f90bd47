/*
 * Turns a recording's words, length and the chosen options into a RecipePlan: generation jobs with
 * their flow, inputs, source and place on the timeline, plus notes to show. Nothing is run here;
 * each builder fills a fresh plan and returns it. deviceMockup takes its length from mockupEndMs,
 * podcastMulticam feeds the turns found by RecipeMoments into shots, and hookIntro falls back on
 * subject for its prompt. Positions in a plan are milliseconds, while totals works in seconds.
 */
#include "model/recipes/RecipePlanner.h"

#include <algorithm>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/recipes/RecipeFlows.h"

namespace brevanto {

namespace {

using Job = RecipePlan::Job;
using Lane = RecipePlan::Lane;
using Source = RecipePlan::Source;

bool endsWithMark(std::string_view text) { return text.ends_with(".") || text.ends_with("!") || text.ends_with("?"); }

}  // namespace

RecipePlan RecipePlan::revealReplayJobs(const RecipePlanner::Options& options, double R, double D) {
  RecipePlan plan;
  plan.recipe = RecordingRecipe::unboxingPolish;
  // Both inserts go in at this one point, 1300 after R but never beyond D: R = 10000 with D =
  // 10800 gives 10800.
  const double placeAt = std::min(R + 1300, D);

  Job replay;
  replay.id = "replay";
  replay.flow = recipe_flows::slowMotion;
  replay.title = "Slow-motion replay of the reveal";
  replay.inputs = {{"factor", Json("2\u00D7")}, {"use", Json("Slow motion")}};
  // The replayed stretch ends exactly where the replay is inserted. With R = 800 its start is held
  // at 0 instead of -400.
  replay.source = Source::clip(std::max(R - 1200, 0.0), placeAt);
  replay.fileKey = "video";
  replay.lane = Lane::insert;
  replay.sourceMs = placeAt;
  replay.volume = 0;
  plan.jobs.push_back(std::move(replay));

  Job hero;
  hero.id = "hero";
  hero.flow = recipe_flows::product;
  hero.title = "Hero shot of " + options.product;
  hero.inputs = {{"product", Json(options.product)}, {"shot", Json("Light sweep")}, {"aspect", Json(options.aspect)}};
  hero.source = Source::frame(std::min(R + 600, D));
  hero.fileKey = "image";
  hero.lane = Lane::insert;
  // Same position as the replay, so the order in which the two are added to jobs is all that puts
  // the replay first here.
  hero.sourceMs = placeAt;
  hero.volume = 0;
  plan.jobs.push_back(std::move(hero));

  if (options.withSound) {
    Job asmr;
    asmr.id = "asmr";
    asmr.flow = recipe_flows::soundEffect;
    asmr.title = "Unboxing sound under the reveal";
    asmr.inputs = {
        {"prompt",
         Json("Close, crisp ASMR unboxing: a cardboard lid sliding off a box, tissue paper rustling, then the "
              "soft tap of a product set down on a wooden table. Quiet room, no music, no voice.")},
        {"seconds", Json(4)}};
    asmr.source = Source::none();
    asmr.lane = Lane::sfx;
    // Starts ahead of R, so the sound already runs when the reveal comes; an early R is held at 0.
    asmr.sourceMs = std::max(R - 1000, 0.0);
    asmr.volume = 0.7;
    plan.jobs.push_back(std::move(asmr));
  }
  plan.notes.push_back("The replay and the hero shot go in right after the reveal; everything after moves later.");
  return plan;
}

namespace RecipePlanner {

Options defaultOptions() {
  Options o;
  o.device = "Laptop";
  o.place = "Desk by a window";
  o.mockupAll = false;
  o.aspect = "16:9";
  o.product = "the product";
  o.withSound = true;
  o.generateShots = true;
  o.topics = 3;
  o.shotWithSound = true;
  return o;
}

double mockupEndMs(std::span<const Word> words, double durationMs) {
  // In a recording shorter than 5 s no word can meet both bounds below, so the result is then the
  // full length.
  const double windowEnd = std::min(durationMs, 12000.0);
  for (const Word& w : words) {
    // Only the word's end counts. With sentences ending at 4200 and 7600 the first is too early
    // and the second gives 7850; the extra 250 keeps the cut off the last syllable.
    if (w.endMs >= 5000 && w.endMs <= windowEnd && endsWithMark(w.text)) return w.endMs + 250;
  }
  return std::min(durationMs, 8000.0);
}

RecipePlan deviceMockup(std::span<const Word> words, const Options& options, double durationMs) {
  RecipePlan plan;
  plan.recipe = RecordingRecipe::deviceMockup;
  Job job;
  job.id = "mockup";
  job.flow = recipe_flows::mockupScene;
  job.title = options.device + " in a scene: " + options.place;
  job.inputs = {{"device", Json(options.device)}, {"place", Json(options.place)}, {"aspect", Json(options.aspect)}};
  job.source = Source::none();
  job.lane = Lane::look;
  job.sourceMs = 0;
  // An unset durationMs stands for the whole video, which is how the note below reads it.
  if (!options.mockupAll) job.durationMs = mockupEndMs(words, durationMs);
  job.volume = 0;
  // Must be worked out before the job is moved into the plan on the next line.
  const std::string covered = job.durationMs ? firstSecondsText(*job.durationMs) : "the whole video";
  plan.jobs.push_back(std::move(job));
  plan.notes.push_back("Your recording is drawn into the screen on this computer, for " + covered +
                       "; the pod only paints the scene.");
  return plan;
}

std::vector<RecipePlan::Shot> shots(std::span<const RecipeMoments::Turn> turns, double durationMs) {
  using Shot = RecipePlan::Shot;
  // Written as a negation so that a NaN length also gives no shots.
  if (!(durationMs > 0)) return {};
  // A shot without a speaker is the wide one. The list opens with it for up to 3 s, so made is
  // never empty and back() below is valid.
  std::vector<Shot> made{{0, std::min(durationMs, 3000.0), std::nullopt}};
  for (const auto& turn : turns) {
    if (!(turn.toMs > 3000)) continue;
    // Refers into made, so it must not be used after a push_back below, which may move the
    // elements; h carries the value on.
    Shot& last = made.back();
    const double start = std::max(turn.fromMs, 3000.0);
    // No cut for the same speaker, or when under 1500 ms of the turn is left after the opening: a
    // turn from 2000 to 4000 has 1000 left and only stretches the wide shot to 4000. The max keeps
    // a turn lying inside the last shot from shortening it.
    if (turn.speaker == last.speaker || turn.toMs - start < 1500) {
      last.toMs = std::max(last.toMs, turn.toMs);
      continue;
    }
    // Makes the shots meet without a gap. If the last one ends at 5000 and the turn starts at
    // 6000, the last is stretched to 6000; if it ends at 7000, the new shot waits until 7000.
    const double h = std::max(last.toMs, start);
    last.toMs = h;
    // A long close-up is broken by 4 s of the wide shot in its middle: 10000 to 40000 becomes
    // close to 23000, wide to 27000, close to 40000.
    if (turn.toMs - h > 24000) {
      const double half = (turn.toMs - h) / 2;
      made.push_back({h, h + half - 2000, turn.speaker});
      made.push_back({h + half - 2000, h + half + 2000, std::nullopt});
      made.push_back({h + half + 2000, turn.toMs, turn.speaker});
    } else {
      made.push_back({h, turn.toMs, turn.speaker});
    }
  }
  // Whatever the last turn's end, the shots finish exactly with the recording.
  made.back().toMs = durationMs;
  std::vector<Shot> kept;
  for (const Shot& s : made) {
    // Also drops shots of negative length, which arise when a turn ends before the previous shot
    // does. Dropping one can bring two shots of one speaker together, hence the merge below.
    if (!(s.toMs - s.fromMs > 1)) continue;
    if (!kept.empty() && kept.back().speaker == s.speaker)
      kept.back().toMs = s.toMs;
    else
      kept.push_back(s);
  }
  return kept;
}

RecipePlan podcastMulticam(std::span<const Word> words, const std::vector<std::string>& speakers,
                           const Options& options, double durationMs) {
  RecipePlan plan;
  plan.recipe = RecordingRecipe::podcastMulticam;
  const auto spoken = RecipeMoments::turns(words);
  plan.shots = shots(spoken, durationMs);
  // Only a hint: the shots above are planned in any case.
  if (speakers.size() < 2) plan.notes.push_back("Label speakers first: close-ups follow who's talking.");
  const bool broll = options.generateShots && options.shotWithSound && options.topics >= 1;
  if (options.generateShots && !broll)
    plan.notes.push_back(
        "Topic B-roll needs the Shot with sound flow (a Hugging Face token and its licence); the close-ups are free.");
  plan.notes.push_back("Close-ups are cut from your wide shot on this computer: no pod time.");
  if (!broll) return plan;
  const auto found = RecipeMoments::topics(words, options.topics);
  for (std::size_t k = 0; k < found.size(); ++k) {
    const auto& t = found[k];
    Job job;
    job.id = "broll" + std::to_string(k + 1);
    job.flow = recipe_flows::shotWithSound;
    job.title = "B-roll: " + t.label;
    // Prompts are matched to topics by position. With one prompt and three topics, the first job
    // uses it and the other two use their topic's own.
    job.inputs = {{"prompt", Json(k < options.prompts.size() ? options.prompts[k] : t.prompt)},
                  {"duration", Json(5)},
                  {"aspect", Json(options.aspect)}};
    job.source = Source::none();
    job.lane = Lane::overlay;
    job.sourceMs = t.atMs;
    job.volume = 0;
    plan.jobs.push_back(std::move(job));
  }
  return plan;
}

std::string subject(std::span<const Word> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < 24; ++i) {
    if (i > 0) out += ' ';
    out += words[i].text;
  }
  return out.empty() ? "this recording" : out;
}

RecipePlan hookIntro(std::span<const Word> words, const std::optional<std::string>& projectName, const Options& options,
                     double D) {
  RecipePlan plan;
  plan.recipe = RecordingRecipe::hookIntro;
  // The first source that yields text wins: the person's words, then the project name, then the
  // start of the transcript.
  std::string about;
  if (auto a = trimmedOrNil(options.about))
    about = *a;
  else if (auto n = trimmedOrNil(projectName))
    about = *n;
  else
    about = subject(words);
  // A given prompt replaces the whole default sentence, yet the note at the end still shows about.
  const std::string prompt = !options.prompts.empty()
                                 ? options.prompts.front()
                                 : "A striking cinematic opening shot for a video about " + about +
                                       ". One bold, simple image that makes you want to keep "
                                       "watching, smooth slow push-in, rich natural light, shallow depth of field, "
                                       "no text, no logos, no people talking to camera.";
  Job job;
  job.id = "hook";
  job.lane = Lane::insert;
  job.sourceMs = 0;
  if (options.shotWithSound) {
    job.flow = recipe_flows::shotWithSound;
    job.title = "Opening shot with sound";
    job.inputs = {{"prompt", Json(prompt)}, {"duration", Json(5)}, {"aspect", Json(options.aspect)}};
    job.source = Source::none();
    job.volume = 1;
  } else {
    job.flow = recipe_flows::cameraMoves;
    job.title = "Opening camera move";
    job.inputs = {
        {"from", Json("Photo")}, {"prompt", Json(prompt)}, {"move", Json("Push in")}, {"aspect", Json(options.aspect)}};
    // A quarter of the way in, except in very short recordings, where staying 500 before the end
    // matters more: D = 60000 gives 15000, D = 600 gives 100, D = 400 gives 0.
    job.source = Source::frame(std::min(std::max(D - 500, 0.0), D * 0.25));
    job.fileKey = "photo";
    job.volume = 0;
  }
  plan.jobs.push_back(std::move(job));
  plan.notes.push_back("About: " + about);
  return plan;
}

double totals(const std::vector<FlowCost>& flows, bool serverRunning, const std::set<std::string>& presentModels) {
  double seconds = 0;
  bool missing = false;
  for (const auto& f : flows) {
    seconds += f.seconds;
    for (const auto& m : f.models)
      if (!presentModels.contains(m)) missing = true;
  }
  // Added once, however many files are missing. Flows of 60 and 90 s with two missing files and no
  // server make 150 + 240 + 390 = 780.
  if (missing) seconds += 240;
  if (!serverRunning) seconds += 390;
  return seconds;
}

}  // namespace RecipePlanner

}  // namespace brevanto
