// Plans built from a format and the answers (lengths, shapes, one camera, drones,
// graphics' words, slates and refusals) and what a plan says of itself (warnings,
// starts, devices, teaser, setups, script, spoken words).
#include <gtest/gtest.h>

#include "director/Shoot.h"
#include "foundation/Json.h"
#include "model/composition/LookRules.h"

namespace brevanto {
namespace {

// Gives answers with only the product name set, so a test states just the answers it is about and
// the others stay at their defaults.
ShootAnswers answers(std::string product = "Acme") {
  ShootAnswers a;
  a.product = std::move(product);
  return a;
}

// The ids come in the plan's own order, so comparing them checks a plan's sequence as well as its
// contents.
std::vector<std::string> shotIDs(const Shoot& s) {
  std::vector<std::string> out;
  for (const auto& shot : s.shots) out.push_back(shot.id);
  return out;
}

// The id must be in the plan: the search result is dereferenced without a check for a miss. The
// returned reference points into the plan passed in, so that plan has to outlive it.
const ShootShot& shotOf(const Shoot& s, const std::string& id) {
  return *std::ranges::find(s.shots, id, &ShootShot::id);
}

TEST(ShootPlanning, LengthsAndShapesAreHeldToWhatAPlanCanBe) {
  // Each row gives the asked length and shape, then what the plan must have. Lengths are held
  // between 15 and 600 seconds, so 5 becomes 15 and 900 becomes 600. A missing length takes the
  // format's own, as does a shape that can't be used: walk-talk asked for 4:3 stays 9:16.
  const struct Case {
    const char* format;
    std::optional<double> seconds;
    std::optional<std::string> aspect;
    double wantSeconds;
    const char* wantAspect;
  } cases[] = {
      {"yc-launch", std::nullopt, std::nullopt, 60, "16:9"},
      {"yc-launch", 5, std::nullopt, 15, "16:9"},
      {"yc-launch", 900, "9:16", 600, "9:16"},
      {"yc-launch", 1e308, "1:1", 600, "1:1"},
      {"walk-talk", std::nullopt, "4:3", 45, "9:16"},
      {"feature-tour", 120, "1:1", 120, "1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.wantAspect);
    ShootAnswers a = answers();
    a.seconds = c.seconds;
    a.aspect = c.aspect;
    const Shoot s = Shoot::plan(c.format, a, nullptr, "id1");
    EXPECT_EQ(s.seconds, c.wantSeconds);
    EXPECT_EQ(s.aspect, c.wantAspect);
    // Only the plan's own fields are held to the limits. With 5 seconds asked, the plan says 15
    // while its stored answers still say 5.
    EXPECT_EQ(s.answers, a) << "the answers exactly as given";
    // The beats are fitted to the length after it was limited, so their sum has to match the
    // plan's seconds. Scaling gives fractions, hence the tolerance.
    double beats = 0;
    for (const auto& b : s.beats) beats += b.seconds;
    EXPECT_NEAR(beats, c.wantSeconds, 1e-6);
  }
}

TEST(ShootPlanning, ABuiltPlanFromTheTemplate) {
  // The spaces around the name tell the trimmed uses (the title and the graphics' words) from the
  // stored answer, which keeps them.
  ShootAnswers a = answers("  Acme  ");
  a.devices = {"mac", "iphone"};
  const Shoot s = Shoot::plan("yc-launch", a, nullptr, "abc");
  EXPECT_EQ(s.id, "abc");
  EXPECT_EQ(s.title, "Acme \u00B7 YC launch");
  EXPECT_EQ(s.formatID, "yc-launch");
  EXPECT_EQ(s.answers.product, "  Acme  ") << "stored untrimmed";
  EXPECT_FALSE(s.linesBy || s.note || s.project || s.coach);
  EXPECT_EQ(s.created, s.updated);
  EXPECT_EQ(shotIDs(s), (std::vector<std::string>{"s01", "s02", "s03", "s04", "s05", "s06", "s07", "s08", "s09"}));
  const ShootShot& hook = s.shots[0];
  EXPECT_EQ(hook.title, "Hook \u00B7 MCU A");
  EXPECT_EQ(hook.beat, 0);
  EXPECT_EQ(hook.beatRole, "hook");
  EXPECT_EQ(hook.seconds, 5);
  // The shot starts with its own copy of the template's note. The two can differ later, and the
  // script then prefers the shot's.
  EXPECT_EQ(hook.note, hook.spec->note);
  EXPECT_EQ(hook.status, ShootShot::Status::pending);
  EXPECT_EQ(shotOf(s, "s05").spec->camera, "B") << "two cameras keep B";
  EXPECT_EQ(shotOf(s, "s07").title, "Demo \u00B7 Screen");
  // This is the wide layout. The same shot in a 9:16 plan has "card" instead.
  EXPECT_EQ(shotOf(s, "s07").spec->layout, "corner-card");
  // Slates count every position; graphics have none.
  std::vector<std::optional<std::int64_t>> slates;
  for (const auto& shot : s.shots) slates.push_back(shot.slate);
  // The graphics at positions 2 and 9 get no slate but still use up their number, so the third
  // shot is slate 3 and not 2.
  EXPECT_EQ(slates, (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 3, 4, 5, 6, 7, 8, std::nullopt}));
  // The beats and their graphics' words.
  ASSERT_EQ(s.beats.size(), 6u);
  EXPECT_EQ(s.beats[0].graphic->vars.at("name"), "Acme");
  EXPECT_EQ(s.beats[0].graphic->atMs, 400);
  EXPECT_EQ(s.beats[5].graphic->vars.at("title"), "Acme");
}

TEST(ShootPlanning, OneCameraMakesBShotsSecondTakesAndTallPlansTakeTheirTallFraming) {
  ShootAnswers a = answers();
  // The same device listed twice is still one camera, so there is nothing to film angle B with.
  a.devices = {"mac", "mac"};
  a.aspect = "9:16";
  const Shoot s = Shoot::plan("yc-launch", a, nullptr, "x");
  const auto& b = shotOf(s, "s05");
  // The change from B to A has to reach the spec, the title and the note together, since each of
  // them is shown or used on its own.
  EXPECT_EQ(b.spec->camera, "A");
  EXPECT_EQ(b.title, "Features \u00B7 CU A");
  EXPECT_EQ(b.note, "The key line, on the tighter angle. One camera: do this as a second take, a size tighter.");
  EXPECT_EQ(b.spec->note, b.note);
  EXPECT_EQ(b.spec->size, ShotSize::cu) << "the size stays";
  // The hook is an MCU in the wide plan. Its tall size replaces the spec's size here, so code
  // reading the size needs no check of the plan's shape.
  EXPECT_EQ(shotOf(s, "s01").spec->size, ShotSize::cu) << "tall size";
  EXPECT_EQ(shotOf(s, "s01").spec->tallSize, ShotSize::cu);
  EXPECT_EQ(shotOf(s, "s07").spec->layout, "card") << "tall layout";
  EXPECT_EQ(shotOf(s, "s04").spec->size, ShotSize::mcu) << "no tall size: its own";
}

TEST(ShootPlanning, DroneShotsGoBeforeTheirBeatsShotsOverOnesBeforeTheFirst) {
  ShootAnswers a = answers();
  a.drone = "own";
  const Shoot walk = Shoot::plan("walk-talk", a, nullptr, "w");
  // Four drone shots join the ten filmed ones, each ahead of the shots of its beat. The ids s01 to
  // s10 are not renumbered by them.
  EXPECT_EQ(shotIDs(walk),
            (std::vector<std::string>{"d-opener", "s01", "s02", "s03", "d-tracking-breather", "s04", "s05", "s06",
                                      "s07", "d-reveal-show", "s08", "s09", "d-closer", "s10"}));
  // Slates follow the final order, so the drone opener takes number 1 although s01 keeps its id.
  EXPECT_EQ(shotOf(walk, "d-opener").slate, 1);
  EXPECT_EQ(shotOf(walk, "d-opener").spec->over, true);
  // Drone shots that are not laid over come on top of the 45 seconds asked for, here 2.5 and 3.
  // The opener runs over other footage and adds nothing.
  EXPECT_NEAR(walk.plannedSeconds(), 45 + 2.5 + 3, 1e-9) << "shots laid over add no length";
  a.drone = "none";
  EXPECT_EQ(Shoot::plan("walk-talk", a, nullptr, "w").shots.size(), 10u);
}

TEST(ShootPlanning, RefusalsComeFormatFirst) {
  EXPECT_THROW(Shoot::plan("tutorial", answers(), nullptr, "x"), Shoot::PlanError) << "not a shoot format";
  try {
    // Both the format and the product are wrong here, which shows that the format is checked
    // first.
    Shoot::plan("nope", answers(" \n "), nullptr, "x");
    // Reached only when the call above did not throw; without it a plan that was wrongly accepted
    // would pass the test.
    FAIL();
  } catch (const Shoot::PlanError& e) {
    EXPECT_EQ(e, Shoot::PlanError::notAFormat("nope"));
    EXPECT_STREQ(e.what(),
                 "nope isn't a Director format. Formats: yc-launch, walk-talk, couch-interview, feature-tour, "
                 "problem-solution, testimonial, founder-story.");
  }
  try {
    // The format is valid this time, so the blank product is what gets refused. Tabs and line
    // breaks count as blank, not just spaces.
    Shoot::plan("walk-talk", answers(" \t\n"), nullptr, "x");
    FAIL();
  } catch (const Shoot::PlanError& e) {
    EXPECT_EQ(e.kind(), Shoot::PlanError::Kind::noProduct);
    EXPECT_STREQ(e.what(), "Say what you're launching (the product's name).");
  }
}

TEST(ShootPlanning, GraphicsWordsFromTheAnswersAndTheBrand) {
  ShootAnswers a = answers();
  a.oneLine = "Edits itself";
  a.url = "acme.dev";
  // The second backer has neither name nor logo and must leave no trace, such as an empty entry or
  // a stray separator in the joined words.
  a.backers = {{"Fund", std::string("/l/fund.png")}, {"", std::nullopt}};
  a.names = {"Ada", "Bo"};
  const GraphicCue lockup = Shoot::fillGraphic(GraphicCue::backedLockup(), a, "Acme", nullptr);
  // Whole maps are compared, so a key too many fails as well as a wrong value.
  EXPECT_EQ(lockup.vars,
            (std::map<std::string, std::string>{
                {"name", "Acme"}, {"line", "Edits itself"}, {"backedBy", "Fund"}, {"backedLogos", "/l/fund.png"}}));
  // Without backers the "backedBy" key stays with an empty value, while "backedLogos" is left out
  // altogether. The product's own logo appears once it is given.
  a.backers.clear();
  a.logo = "/l/acme.png";
  EXPECT_EQ(Shoot::fillGraphic(GraphicCue::backedLockup(), a, "Acme", nullptr).vars,
            (std::map<std::string, std::string>{
                {"name", "Acme"}, {"line", "Edits itself"}, {"backedBy", ""}, {"logo", "/l/acme.png"}}));
  GraphicCue end{.templateName = "end-card", .vars = {{"cta", "kept"}}};
  CreatorBrand brand;
  // With a brand but no handle the key is present and empty, so at() finds it instead of throwing.
  EXPECT_EQ(Shoot::fillGraphic(end, a, "Acme", &brand).vars.at("handle"), "") << "a brand without a handle";
  brand.handle = "@acme";
  const auto filled = Shoot::fillGraphic(end, a, "Acme", &brand).vars;
  EXPECT_EQ(filled.at("handle"), "@acme");
  EXPECT_EQ(filled.at("cta"), "kept") << "the template's own words stay";
  EXPECT_EQ(filled.at("url"), "acme.dev");
  // Only the first of the two names is used, and the role is put together from the product.
  EXPECT_EQ(Shoot::fillGraphic(GraphicCue::lowerThird(), a, "Acme", nullptr).vars,
            (std::map<std::string, std::string>{{"name", "Ada"}, {"role", "Founder, Acme"}}));
  a.names.clear();
  // With no one named there is no "name" key at all, and the role falls back to the product alone.
  EXPECT_EQ(Shoot::fillGraphic(GraphicCue::lowerThird(), a, "Acme", nullptr).vars,
            (std::map<std::string, std::string>{{"role", "Acme"}}));
  EXPECT_TRUE(Shoot::fillGraphic(GraphicCue::featureCallout(), a, "Acme", nullptr).vars.empty());
}

TEST(ShootPlanning, ShotTitles) {
  // A role's hyphens become spaces and each word gets a capital. Camera shots are named by size
  // and camera, others by their source. A camera shot with neither still gets the separator, so
  // its title ends in a space.
  const struct Case {
    ShotSpec spec;
    const char* role;
    const char* title;
  } cases[] = {
      {{.source = "camera", .size = ShotSize::mcu, .camera = "A"}, "problem-solution", "Problem Solution \u00B7 MCU A"},
      {{.source = "camera"}, "hook", "Hook \u00B7 "},
      {{.source = "screen"}, "cta", "Cta \u00B7 Screen"},
      {{.source = "broll"}, "why-now", "Why Now \u00B7 B-roll"},
      {{.source = "podcast"}, "x", "X \u00B7 Podcast"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shoot::shotTitle(c.spec, c.role), c.title);
}

// Makes a camera shot with a spoken-word budget and its lines. The id and the length go into both
// the shot and its spec, as queries may read either; a test that needs them to differ changes one
// afterwards.
ShootShot lined(std::string id, std::optional<std::int64_t> words, std::string lines, double seconds = 1) {
  ShootShot shot;
  shot.id = id;
  shot.source = "camera";
  shot.seconds = seconds;
  shot.spec = ShotSpec{.id = id, .seconds = seconds, .source = "camera", .words = words};
  shot.lines = std::move(lines);
  return shot;
}

TEST(ShootQueries, Warnings) {
  Shoot s;
  s.formatID = "couch-interview";
  s.answers.devices = {"mac"};
  // Shot a has only whitespace, which counts as no lines. Shot b is just as empty but has a budget
  // of 0 words, so nothing is expected of it. Shot c has 4 words for a budget of 3.
  s.shots = {lined("a", 12, " \n "), lined("b", 0, ""), lined("c", 3, "one two three four")};
  EXPECT_EQ(
      s.planWarnings(),
      (std::vector<std::string>{"1 shot has no lines yet (a)",
                                "Couch interview wants 2 cameras; with one, B shots are planned as second takes on A"}))
      << "questions have no word budgets";
  s.formatID = "yc-launch";
  // A second shot without lines turns the warning to its plural form. The two end cards below must
  // still give a single warning about the URL.
  s.shots.push_back(lined("d", 2, ""));
  s.beats = {{"cta", 3, 6, GraphicCue{.templateName = "end-card"}},
             {"x", 1, 1, GraphicCue{.templateName = "end-card"}}};
  EXPECT_EQ(s.planWarnings(), (std::vector<std::string>{"2 shots have no lines yet (a, d)", "c: 4 words, budget 3",
                                                        "No URL for the end card"}));
  s.answers.url = "\n";
  // Once the bracketed parts are out, three words are left for a budget of 3. Meeting the budget
  // exactly gives no warning.
  s.shots = {lined("c", 3, "[smile] one (aside) two three")};
  EXPECT_TRUE(s.planWarnings().empty()) << "a URL of a line break counts; brackets are not spoken";
}

TEST(ShootQueries, StartsDevicesAndTheTeaser) {
  Shoot s;
  s.formatID = "yc-launch";
  s.shots = {lined("a", {}, "", 4), lined("b", {}, "", 6), lined("c", {}, "", 5), lined("d", {}, "")};
  s.shots[1].spec->over = true;
  s.shots[3].seconds.reset();
  // Shot b starts at 4, after a. It is laid over, so c starts at 4 too, and c's 5 seconds put d at
  // 9. A shot without a length still gets a start.
  EXPECT_EQ(s.shotStarts(), (std::map<std::string, double>{{"a", 0}, {"b", 4}, {"c", 4}, {"d", 9}}));

  // A takes the first usable device and B the second. W prefers a phone wherever it stands in the
  // list, so mac then iphone gives W the iphone, and falls back to the mac. An unknown device
  // fills no angle.
  const struct Case {
    std::vector<std::string> devices;
    std::optional<std::string> a, b, w;
  } cases[] = {
      {{"continuity", "mac"}, "continuity", "mac", "continuity"},
      {{"mac"}, "mac", std::nullopt, "mac"},
      {{"webcam"}, std::nullopt, std::nullopt, std::nullopt},
      {{"mac", "iphone"}, "mac", "iphone", "iphone"},
  };
  for (const auto& c : cases) {
    s.answers.devices = c.devices;
    EXPECT_EQ(s.device("A"), c.a);
    EXPECT_EQ(s.device("B"), c.b);
    EXPECT_EQ(s.device("W"), c.w);
    EXPECT_EQ(s.device("S"), "screen");
    EXPECT_EQ(s.device("Q"), std::nullopt);
    EXPECT_EQ(s.device(std::nullopt), std::nullopt);
  }

  Shoot planned = Shoot::plan("yc-launch", answers(), nullptr, "t");
  // With s05 gone from the plan, the cut must be made from the shots that remain.
  std::erase_if(planned.shots, [](const ShootShot& x) { return x.id == "s05"; });
  const auto cut = planned.teaserCut();
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[1].id, "s08");
  EXPECT_EQ(cut[1].seconds, 5.25) << "the format's lengths, not refitted";
  planned.answers.teaser = false;
  EXPECT_TRUE(planned.teaserCut().empty());
}

TEST(ShootQueries, SetupGroupsInShootingOrder) {
  Shoot s;
  s.formatID = "walk-talk";  // landmark, rail, desk
  const auto at = [](std::string id, std::string source, std::optional<std::string> place,
                     std::optional<std::string> camera) {
    ShootShot shot;
    shot.id = id;
    shot.source = source;
    shot.spec = ShotSpec{.id = id, .source = source, .camera = camera, .locationRole = place};
    return shot;
  };
  // The story order is mixed on purpose: the landmark comes last, park is visited twice with
  // another place between, and the screen recording names no place.
  s.shots = {at("1", "camera", "park", "A"),    at("2", "graphic", std::nullopt, "G"),
             at("3", "camera", "rail", "W"),    at("4", "camera", "cafe", "A"),
             at("5", "camera", "park", "A"),    at("6", "screen", std::nullopt, "S"),
             at("7", "camera", "landmark", "W")};
  s.shots[6].spec->support = "gimbal";
  s.shots[6].spec->action = "leaning-rail";
  // A shot without a spec has no place or camera to group by. It must still be listed, under
  // "anywhere" with an empty label.
  ShootShot bare;
  bare.id = "8";
  bare.source = "camera";
  s.shots.push_back(bare);
  std::vector<std::string> groups;
  for (const auto& g : s.setupGroups()) groups.push_back(g.id() + " " + std::to_string(g.shots.size()));
  // The format's places lead, then park and cafe as the story reaches them, then shots without a
  // place, and graphics last as nobody films them. Shots 1 and 5 share place and camera, so they
  // form one group of 2.
  EXPECT_EQ(groups, (std::vector<std::string>{"landmark|Camera W \u00B7 gimbal \u00B7 leaning rail 1",
                                              "rail|Camera W 1", "desk|Screen recording 1", "park|Camera A 2",
                                              "cafe|Camera A 1", "anywhere| 1", "made in Brevanto|Graphics 1"}));

  // Places the format does not list keep the order the story reaches them, however
  // the sort moves the groups around.
  Shoot unlisted;
  unlisted.formatID = "no-such-format";
  // Bench returns with camera B after the rooftop bar. A place ranks by its first appearance, so
  // both bench groups stay together ahead of the bar.
  unlisted.shots = {at("1", "camera", "bench", "A"), at("2", "camera", "rooftop bar", "A"),
                    at("3", "camera", "bench", "B"), at("4", "camera", "cafe", "A")};
  std::vector<std::string> places;
  for (const auto& g : unlisted.setupGroups()) places.push_back(g.id());
  EXPECT_EQ(places,
            (std::vector<std::string>{"bench|Camera A", "bench|Camera B", "rooftop bar|Camera A", "cafe|Camera A"}));
}

TEST(ShootQueries, SetupRolesFollowTheFormatsPlacesThenTheStory) {
  Shoot s;
  s.formatID = "walk-talk";  // landmark, rail, desk
  const auto at = [](std::string source, std::optional<std::string> place) {
    ShootShot shot;
    shot.id = source + place.value_or("-");
    shot.source = source;
    shot.spec = ShotSpec{.id = shot.id, .source = source, .locationRole = place};
    return shot;
  };
  // The graphic and the generated shot name places nobody has to go to, so "studio" and "sky" must
  // not appear. Park comes up twice and is listed once; shots without a place add nothing.
  s.shots = {at("camera", "park"),    at("graphic", "studio"), at("broll", "rail"), at("generate", "sky"),
             at("screen", "desk"),    at("camera", "cafe"),    at("drone", "park"), at("camera", std::nullopt),
             at("drone", "landmark"), at("camera", "rail")};
  ShootShot bare;
  bare.id = "bare";
  bare.source = "camera";
  s.shots.push_back(bare);
  EXPECT_EQ(s.setupRoles(), (std::vector<std::string>{"landmark", "rail", "desk", "park", "cafe"}));
  s.formatID = "no-such-format";
  // Landmark moves from first to last, because only its place in the story, the ninth shot, counts
  // now.
  EXPECT_EQ(s.setupRoles(), (std::vector<std::string>{"park", "rail", "desk", "cafe", "landmark"}))
      << "an unknown format: the story's order";
  EXPECT_TRUE(Shoot{}.setupRoles().empty());
}

TEST(ShootQueries, ScriptAndSpokenWords) {
  Shoot s;
  s.title = "Acme \u00B7 YC launch";
  EXPECT_EQ(s.scriptText(), "# Acme \u00B7 YC launch") << "no lines: the title alone";
  ShootShot hook = lined("hook-1", 10, "  Hi, I'm Ada.\n");
  hook.title = "Hook \u00B7 MCU A";
  hook.spec->size = ShotSize::mcu;
  hook.spec->camera = "A";
  // Both notes are set to show which one wins: the script prints the shot's "Look in." and not
  // this one.
  hook.spec->note = "the shot's own";
  hook.note = "Look in.";
  ShootShot plain = lined("b", 3, "Just this.");
  plain.title = "B";
  // Without a spec or a note there is nothing to direct, so the script leaves out the whole note
  // line.
  plain.spec.reset();
  ShootShot walking = lined("w", 3, "Go.");
  walking.title = "W";
  walking.spec->eyeline = "lens";
  walking.spec->movement = "walk-lead";
  s.shots = {hook, lined("silent", 3, " "), plain, walking};
  // The silent shot is skipped, heading included. Lines are trimmed, and a note joins only the
  // parts that are set, so the walking shot shows eyeline and movement with no size.
  EXPECT_EQ(s.scriptText(),
            "# Acme \u00B7 YC launch\n\n## hook-1 \u00B7 Hook \u00B7 MCU A\n[note: MCU \u00B7 camera A. "
            "Look in.]\nHi, I'm Ada.\n\n## b \u00B7 B\nJust this.\n\n## w \u00B7 W\n[note: To lens "
            "\u00B7 walk-lead]\nGo.");
  // A given list replaces the plan's shots, but the heading is still the plan's title.
  EXPECT_EQ(s.scriptText(std::vector<ShootShot>{plain}), "# Acme \u00B7 YC launch\n\n## b \u00B7 B\nJust this.");

  // A word needs a letter or a digit: "3" counts, while a lone dash or an emoji does not. Accented
  // letters must not split a word or drop it.
  const std::pair<const char*, std::int64_t> counts[] = {
      {"", 0},
      {"[pause]", 0},
      {"3 pm", 2},
      {"Well \u2014 it works \U0001F600", 3},
      {"(aside) one [x] two", 2},
      {"caf\u00E9 d\u00E9j\u00E0", 2},
      {"- - -", 0},
  };
  for (const auto& [text, n] : counts) EXPECT_EQ(spokenWordCount(text), n) << text;
}

}  // namespace
}  // namespace brevanto
