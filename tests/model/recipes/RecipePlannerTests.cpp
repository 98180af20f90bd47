/*
 * Runs each recipe's planner on small hand-made inputs and checks the jobs, notes and shots that
 * come out. Options, timed words, speakers and a duration in milliseconds go in; the tests then
 * read the resulting plan field by field. Several tests reuse one Options object and change it
 * between calls, so later expectations depend on settings made earlier in the same test. The
 * helper functions for the mockup's end, the speaker shots and the time estimate are also tested
 * directly, mostly at their limits.
 */
#include "model/recipes/RecipePlanner.h"

#include "foundation/Json.h"

namespace brevanto {
namespace {

using namespace RecipePlanner;
using Lane = RecipePlan::Lane;
using Source = RecipePlan::Source;
using Shot = RecipePlan::Shot;

// Unwraps the stored values so that a job's whole input map can be compared with a literal one.
// Comparing whole maps also catches an extra input, which single lookups would miss.
std::map<std::string, Json> plain(const std::map<std::string, StoredJson>& inputs) {
  std::map<std::string, Json> out;
  for (const auto& [k, v] : inputs) out.emplace(k, v.get());
  return out;
}

// Builds a timed word; from and to are milliseconds, and a word without a speaker stays
// unlabelled.
Word word(std::string text, double from, double to, std::optional<int> speaker = std::nullopt) {
  Word w;
  w.text = std::move(text);
  w.startMs = from;
  w.endMs = to;
  w.speaker = speaker;
  return w;
}

TEST(RecipePlanner, DeviceMockup) {
  Options o;
  o.device = "Laptop";
  o.place = "a sunny desk";
  o.aspect = "16:9";
  const std::vector<Word> words{word("Hello.", 3500, 4000), word("there.", 5800, 6200)};
  const auto plan = deviceMockup(words, o, 60000);
  EXPECT_EQ(plan.recipe, RecordingRecipe::deviceMockup);
  ASSERT_EQ(plan.jobs.size(), 1u);
  const auto& job = plan.jobs[0];
  EXPECT_EQ(job.id, "mockup");
  EXPECT_EQ(job.flow, "mockupScene");
  EXPECT_EQ(job.title, "Laptop in a scene: a sunny desk");
  EXPECT_EQ(plain(job.inputs),
            (std::map<std::string, Json>{{"device", "Laptop"}, {"place", "a sunny desk"}, {"aspect", "16:9"}}));
  EXPECT_EQ(job.source, Source::none());
  EXPECT_EQ(job.fileKey, std::nullopt);
  EXPECT_EQ(job.lane, Lane::look);
  // The mockup runs 250 ms past the end of "there.": 6200 + 250 = 6450. The note rounds the same
  // time to whole seconds, hence "the first 6 s".
  EXPECT_EQ(job.durationMs, 6450);
  EXPECT_EQ(plan.notes, (std::vector<std::string>{
                            "Your recording is drawn into the screen on this computer, for the first 6 s; the pod "
                            "only paints the scene."}));
  EXPECT_TRUE(plan.shots.empty());

  // Covering the whole video is expressed by leaving durationMs empty, not by storing 60000, and
  // the note's wording changes with it.
  o.mockupAll = true;
  const auto all = deviceMockup(words, o, 60000);
  EXPECT_EQ(all.jobs[0].durationMs, std::nullopt);
  EXPECT_THAT(all.notes[0], ::testing::HasSubstr("for the whole video;"));
}

TEST(RecipePlanner, MockupEnd) {
  struct Case {
    const char* name;
    std::vector<Word> words;
    double duration, end;
  };
  // A sentence end is used up to and including 12000 ms, with 250 ms added. Without a usable one
  // the result is 8000, or the recording's length if that is shorter. In the 6000 ms recording the
  // sentence ending at 2000 is passed over, so the end is 6000. In the last case "and" has no
  // closing mark, so "so!" decides: 7000 + 250 = 7250.
  const Case cases[] = {
      {"a sentence at 12 s counts", {word("done.", 11000, 12000)}, 20000, 12250},
      {"one at 12.001 s does not", {word("done.", 11000, 12001)}, 20000, 8000},
      {"a short recording", {word("hi.", 1000, 2000)}, 6000, 6000},
      {"only sentence ends count", {word("and", 5000, 6000), word("so!", 6100, 7000)}, 20000, 7250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mockupEndMs(c.words, c.duration), c.end);
  }
}

TEST(RecipePlanner, UnboxingPolish) {
  Options o;
  o.product = "Aero Kettle";
  o.aspect = "9:16";
  o.withSound = true;
  // A reveal at 500 ms lies too close to the start for a full replay. The clip runs from 1200 ms
  // before the reveal to 1300 ms after it, so -700 is raised to 0 and the end is 1800. The hero
  // frame is taken 600 ms after the reveal, at 1100.
  const auto early = RecipePlan::revealReplayJobs(o, 500, 60000);
  ASSERT_EQ(early.jobs.size(), 3u);
  const auto& replay = early.jobs[0];
  EXPECT_EQ(replay.id, "replay");
  EXPECT_EQ(replay.flow, "slowMotion");
  EXPECT_EQ(replay.title, "Slow-motion replay of the reveal");
  EXPECT_EQ(plain(replay.inputs), (std::map<std::string, Json>{{"factor", "2×"}, {"use", "Slow motion"}}));
  EXPECT_EQ(replay.source, Source::clip(0, 1800));
  EXPECT_EQ(replay.fileKey, "video");
  // The replay is placed where its clip ends, and the hero shot below gets the same position, so
  // both follow the reveal.
  EXPECT_EQ(replay.sourceMs, 1800);
  EXPECT_EQ(replay.volume, 0);
  const auto& hero = early.jobs[1];
  EXPECT_EQ(hero.title, "Hero shot of Aero Kettle");
  EXPECT_EQ(plain(hero.inputs),
            (std::map<std::string, Json>{{"product", "Aero Kettle"}, {"shot", "Light sweep"}, {"aspect", "9:16"}}));
  EXPECT_EQ(hero.source, Source::frame(1100));
  EXPECT_EQ(hero.fileKey, "image");
  EXPECT_EQ(hero.sourceMs, 1800);
  const auto& asmr = early.jobs[2];
  EXPECT_EQ(asmr.id, "asmr");
  EXPECT_EQ(asmr.flow, "soundEffect");
  EXPECT_EQ(asmr.lane, Lane::sfx);
  // The sound starts at the beginning of the recording and is not tied to the reveal, unlike the
  // other two jobs.
  EXPECT_EQ(asmr.sourceMs, 0);
  EXPECT_EQ(asmr.volume, 0.7);
  EXPECT_EQ(asmr.inputs.at("seconds").get(), Json(4));
  EXPECT_THAT(asmr.inputs.at("prompt").get().get<std::string>(),
              ::testing::StartsWith("Close, crisp ASMR unboxing: a cardboard lid"));
  EXPECT_EQ(early.notes,
            (std::vector<std::string>{
                "The replay and the hero shot go in right after the reveal; everything after moves later."}));

  o.withSound = false;
  // The same offsets now run into the other end. 59500 - 1200 = 58300 fits, but 60800 for the
  // clip's end and 60100 for the frame are both held to the duration, 60000. With withSound off,
  // the third job is gone.
  const auto late = RecipePlan::revealReplayJobs(o, 59500, 60000);
  ASSERT_EQ(late.jobs.size(), 2u);
  EXPECT_EQ(late.jobs[0].source, Source::clip(58300, 60000));
  EXPECT_EQ(late.jobs[1].source, Source::frame(60000));
  EXPECT_EQ(late.jobs[0].sourceMs, 60000);
  EXPECT_EQ(late.jobs[1].sourceMs, 60000);
}

TEST(RecipePlanner, PodcastNotesAndBroll) {
  Options o;
  // A single speaker gives nothing to cut between, so the advice to label speakers comes first in
  // the notes.
  const auto alone = podcastMulticam({}, {"Ann"}, o, 60000);
  EXPECT_TRUE(alone.jobs.empty());
  EXPECT_EQ(alone.notes, (std::vector<std::string>{"Label speakers first: close-ups follow who's talking.",
                                                   "Close-ups are cut from your wide shot on this computer: no pod "
                                                   "time."}));
  // Asking for generated shots is not enough: while shotWithSound is off, the plan has no jobs and
  // a note says why. Both settings made here stay in force for the last plan of this test.
  o.generateShots = true;
  o.topics = 2;
  const auto noFlow = podcastMulticam({}, {"Ann", "Ben"}, o, 60000);
  EXPECT_TRUE(noFlow.jobs.empty());
  ASSERT_EQ(noFlow.notes.size(), 2u);
  EXPECT_EQ(noFlow.notes[0],
            "Topic B-roll needs the Shot with sound flow (a Hugging Face token and its licence); the close-ups are "
            "free.");

  // Two topics, one per speaker: 40 words of "kettle" by speaker 0, then 25 of "grinder" by
  // speaker 1 from 40000 ms. Only the word at 39000 gets a full stop, so the single sentence end
  // falls just before the change.
  std::vector<Word> words;
  for (double t = 0; t < 40000; t += 1000)
    words.push_back(word(t + 1000 >= 40000 ? "kettle." : "kettle", t, t + 400, 0));
  for (double t = 40000; t < 65000; t += 1000) words.push_back(word("grinder", t, t + 400, 1));
  o.shotWithSound = true;
  // One prompt for two topics: the first job takes it, and the second falls back to a prompt built
  // around its own topic word.
  o.prompts = {"my own prompt"};
  o.aspect = "1:1";
  const auto plan = podcastMulticam(words, {"Ann", "Ben"}, o, 65000);
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].id, "broll1");
  EXPECT_EQ(plan.jobs[0].flow, "ltxVideoText");
  EXPECT_EQ(plan.jobs[0].title, "B-roll: kettle");
  EXPECT_EQ(plain(plan.jobs[0].inputs),
            (std::map<std::string, Json>{{"prompt", "my own prompt"}, {"duration", 5}, {"aspect", "1:1"}}));
  EXPECT_EQ(plan.jobs[0].lane, Lane::overlay);
  // The first topic starts at 0, but its B-roll is placed 3000 ms in rather than over the very
  // first words.
  EXPECT_EQ(plan.jobs[0].sourceMs, 3000);
  EXPECT_EQ(plan.jobs[1].id, "broll2");
  EXPECT_THAT(plan.jobs[1].inputs.at("prompt").get().get<std::string>(),
              ::testing::StartsWith("Cinematic B-roll about grinder"));
  EXPECT_EQ(plan.notes, (std::vector<std::string>{"Close-ups are cut from your wide shot on this computer: no pod "
                                                  "time."}));
  EXPECT_FALSE(plan.shots.empty());
}

TEST(RecipePlanner, SpeakerShots) {
  using Turn = RecipeMoments::Turn;
  // Turns are speaker, start, end; shots are start, end, speaker, where nullopt shows nobody in
  // particular. The first 3000 ms have no speaker. The 30-second turn is split by a 4-second shot
  // without a speaker around its middle, 25000, giving 23000 to 27000. The 1-second turn at 40000
  // is too short to cut to, so speaker 1 stays on screen until 41000. The shots join without gaps
  // and end at the duration.
  const std::vector<Turn> turns{{0, 0, 10000}, {1, 10000, 40000}, {0, 40000, 41000}, {0, 41000, 60000}};
  EXPECT_EQ(shots(turns, 60000), (std::vector<Shot>{{0, 3000, std::nullopt},
                                                    {3000, 10000, 0},
                                                    {10000, 23000, 1},
                                                    {23000, 27000, std::nullopt},
                                                    {27000, 41000, 1},
                                                    {41000, 60000, 0}}));
  // A zero or negative duration gives no shots at all, not one of zero or negative length.
  EXPECT_TRUE(shots(turns, 0).empty());
  EXPECT_TRUE(shots(turns, -5).empty());
  // Without turns the opening shot still appears, shortened from 3000 to the 2000 ms there are.
  EXPECT_EQ(shots({}, 2000), (std::vector<Shot>{{0, 2000, std::nullopt}}));
}

TEST(RecipePlanner, HookIntro) {
  Options o;
  o.aspect = "16:9";
  // A blank about counts as not given, so the subject comes from the spoken words instead.
  o.about = std::string("  \n ");
  const auto fromWords = hookIntro(std::vector<Word>{word("Brewing", 0, 1), word("tea", 2, 3)}, std::nullopt, o, 40000);
  EXPECT_EQ(fromWords.notes, (std::vector<std::string>{"About: Brewing tea"}));
  const auto& job = fromWords.jobs.at(0);
  EXPECT_EQ(job.flow, "cameraMoves");
  EXPECT_EQ(job.title, "Opening camera move");
  // The still is taken a quarter of the way in: 40000 / 4 = 10000 here, and 250 for the 1000 ms
  // recording below.
  EXPECT_EQ(job.source, Source::frame(10000));
  EXPECT_EQ(job.fileKey, "photo");
  EXPECT_EQ(job.lane, Lane::insert);
  EXPECT_EQ(job.volume, 0);
  EXPECT_EQ(job.inputs.at("prompt").get(),
            Json("A striking cinematic opening shot for a video about Brewing tea. One bold, simple image that makes "
                 "you want to keep watching, smooth slow push-in, rich natural light, shallow depth of field, no "
                 "text, no logos, no people talking to camera."));
  EXPECT_EQ(job.inputs.at("move").get(), Json("Push in"));
  EXPECT_EQ(job.inputs.at("from").get(), Json("Photo"));

  // With no about, words or title, the fixed phrase "this recording" fills in, so the note and
  // prompt always have a subject. A title is used when there is one, with its outer spaces
  // trimmed.
  EXPECT_EQ(hookIntro({}, std::nullopt, o, 1000).notes[0], "About: this recording");
  EXPECT_EQ(hookIntro({}, std::nullopt, o, 1000).jobs[0].source, Source::frame(250));
  EXPECT_EQ(hookIntro({}, std::string(" Tea time "), o, 1000).notes[0], "About: Tea time");
  // A filled-in about wins over the title passed in below. With shotWithSound on, the job needs no
  // frame from the recording, so its source is none, and it plays at volume 1 where the silent
  // camera move has 0.
  o.about = "kettles";
  o.shotWithSound = true;
  const auto sound = hookIntro({}, std::string("Tea time"), o, 1000);
  EXPECT_EQ(sound.notes[0], "About: kettles");
  EXPECT_EQ(sound.jobs[0].flow, "ltxVideoText");
  EXPECT_EQ(sound.jobs[0].title, "Opening shot with sound");
  EXPECT_EQ(sound.jobs[0].volume, 1);
  EXPECT_EQ(sound.jobs[0].source, Source::none());
  EXPECT_EQ(sound.jobs[0].inputs.at("duration").get(), Json(5));
  // A given prompt replaces the built one completely; the subject is not added to it.
  o.prompts = {"given"};
  EXPECT_EQ(hookIntro({}, std::nullopt, o, 1000).jobs[0].inputs.at("prompt").get(), Json("given"));
}

TEST(RecipePlanner, Estimate) {
  // The job times add up to 120 + 60 = 180, and false as the second argument adds 390. The
  // remaining 240 goes with "b", the one name not in the last argument; "a" is listed there and
  // adds nothing. With no jobs, the 390 is still charged unless the flag is true.
  EXPECT_EQ(totals({{120, {"a"}}, {60, {"a", "b"}}}, false, {"a"}), 810);
  EXPECT_EQ(totals({{120, {"a"}}}, true, {"a"}), 120);
  EXPECT_EQ(totals({}, false, {}), 390);
  EXPECT_EQ(totals({}, true, {}), 0);
}

}  // namespace
}  // namespace brevanto
