/*
 * Checks the recipe names, two text helpers, and the JSON form and list helpers of a recipe plan.
 * The first tests go from a recipe to its strings and back, by exact raw value and by loose name.
 * The plan tests then decode JSON into typed values, encode them again and compare, and go on to
 * input that has to end in a DecodingError. One sample job, kReplay, serves both the round trip
 * and the refusals. The last test covers plain functions over jobs and score tables, with no JSON
 * involved.
 */
#include "model/recipes/RecipePlan.h"

#include "foundation/Json.h"

namespace brevanto {
namespace {

TEST(RecordingRecipe, RawValuesTitlesKeysAndSummaries) {
  struct Case {
    RecordingRecipe recipe;
    const char *raw, *title, *key;
  };
  const Case cases[] = {
      {RecordingRecipe::deviceMockup, "deviceMockup", "Device mockup", "device_mockup"},
      {RecordingRecipe::unboxingPolish, "unboxingPolish", "Unboxing polish", "unboxing_polish"},
      {RecordingRecipe::podcastMulticam, "podcastMulticam", "Podcast multicam", "podcast_multicam"},
      {RecordingRecipe::hookIntro, "hookIntro", "Hook intro", "hook_intro"},
  };
  // This has to be an ASSERT: the loop indexes all() up to 3, so a shorter list must stop the test
  // here. The loop also fixes the order of all(), since entry i is compared with case i.
  ASSERT_EQ(RecordingRecipes::all().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(RecordingRecipes::all()[i], c.recipe);
    EXPECT_EQ(RecordingRecipes::rawValue(c.recipe), c.raw);
    EXPECT_EQ(RecordingRecipes::title(c.recipe), c.title);
    EXPECT_EQ(RecordingRecipes::key(c.recipe), c.key);
    EXPECT_EQ(RecordingRecipes::fromRawValue(c.raw), c.recipe);
    EXPECT_EQ(encodeJson(c.recipe), Json(c.raw));
  }
  EXPECT_EQ(RecordingRecipes::summary(RecordingRecipe::hookIntro),
            "A five-second opening shot about what your video is about");
}

TEST(RecordingRecipe, NamesMatchByLettersOnly) {
  struct Case {
    const char* name;
    std::optional<RecordingRecipe> recipe;
  };
  // Case, spaces, hyphens, underscores and digits drop out before the comparison, so "Unboxing
  // polish 2" still matches. What is left must be the whole name: "Unboxing" alone finds nothing.
  // "42" and "" have no letters left and give nullopt.
  const Case cases[] = {
      {"Device mockup", RecordingRecipe::deviceMockup},
      {"device mockup", RecordingRecipe::deviceMockup},
      {"DEVICE-MOCKUP", RecordingRecipe::deviceMockup},
      {"device_mockup", RecordingRecipe::deviceMockup},
      {"deviceMockup", RecordingRecipe::deviceMockup},
      {"devicemockup", RecordingRecipe::deviceMockup},
      {"DeviceMockup", RecordingRecipe::deviceMockup},
      {"Unboxing polish 2", RecordingRecipe::unboxingPolish},
      {"hook intro", RecordingRecipe::hookIntro},
      {"Unboxing", std::nullopt},
      {"", std::nullopt},
      {"42", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecordingRecipes::named(c.name), c.recipe);
  }
  // Unlike named(), fromRawValue compares exactly, so the capital D alone is enough to miss.
  EXPECT_EQ(RecordingRecipes::fromRawValue("DeviceMockup"), std::nullopt);
}

TEST(RecipePlanner, FirstSecondsAndTrimming) {
  // Milliseconds are rounded to the nearest second, not cut off: 7500 gives 8 while 7499 gives 7.
  EXPECT_EQ(RecipePlanner::firstSecondsText(7500), "the first 8 s");
  EXPECT_EQ(RecipePlanner::firstSecondsText(7499), "the first 7 s");
  EXPECT_EQ(RecipePlanner::firstSecondsText(0), "the first 0 s");
  // Text that is only whitespace counts as absent, the same result as passing nullopt, so callers
  // have one empty case to handle.
  EXPECT_EQ(RecipePlanner::trimmedOrNil(std::string(" \n\t \r\n")), std::nullopt);
  EXPECT_EQ(RecipePlanner::trimmedOrNil(std::string("  coffee \n")), "coffee");
  EXPECT_EQ(RecipePlanner::trimmedOrNil(std::nullopt), std::nullopt);
}

// A job with every required key plus the optional fileKey, but no durationMs. It is a complete
// JSON object, so it can be parsed alone or spliced into a larger plan's jobs array.
constexpr const char* kReplay = R"({"id":"replay","flow":"slowMotion","title":"Slow-motion replay of the reveal",
  "inputs":{"factor":"2×","use":"Slow motion"},"source":{"clip":{"fromMs":3800,"toMs":6300}},"fileKey":"video",
  "lane":"insert","sourceMs":6300,"volume":0})";

TEST(RecipePlan, RoundTripsWithOptionalKeysLeftOut) {
  // The second job omits fileKey and durationMs and carries an unknown key, "extra"; the first
  // shot omits speaker. Together they cover absent optionals and unknown input in one plan.
  const Json plan = parseJson(std::string(R"({"recipe":"unboxingPolish","jobs":[)") + kReplay +
                              R"(,{"id":"asmr","flow":"soundEffect","title":"T","inputs":{"seconds":4},
      "source":{"none":{}},"lane":"sfx","sourceMs":4000,"volume":0.7,"extra":true}],
    "shots":[{"fromMs":0,"toMs":3000},{"fromMs":3000,"toMs":9000,"speaker":1}],"notes":["n"]})");
  const auto decoded = decodeJson<RecipePlan>(plan);
  ASSERT_EQ(decoded.jobs.size(), 2u);
  EXPECT_EQ(decoded.jobs[0].source, RecipePlan::Source::clip(3800, 6300));
  EXPECT_EQ(decoded.jobs[0].fileKey, "video");
  EXPECT_EQ(decoded.jobs[1].fileKey, std::nullopt);
  EXPECT_EQ(decoded.jobs[1].durationMs, std::nullopt);
  EXPECT_EQ(decoded.shots[0].speaker, std::nullopt);
  // An empty optional must be written as a missing key, not as null, and "extra" is gone because
  // decoding never kept it. Decoding the written form again must give an equal plan, so nothing
  // the type holds is lost on the way.
  const Json written = encodeJson(decoded);
  EXPECT_FALSE(written["jobs"][1].contains("fileKey"));
  EXPECT_FALSE(written["jobs"][1].contains("durationMs"));
  EXPECT_FALSE(written["jobs"][1].contains("extra"));
  EXPECT_FALSE(written["shots"][0].contains("speaker"));
  // A source without a payload is still written as an object holding its case name, with an empty
  // object inside.
  EXPECT_EQ(written["jobs"][1]["source"], parseJson(R"({"none":{}})"));
  EXPECT_EQ(decodeJson<RecipePlan>(written), decoded);
}

TEST(RecipePlan, RefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::string source;  // a job's "source"
    // Matched as a substring of the error message, so the wording around it is free to change.
    const char* says;
  };
  // A source must hold exactly one known case key. Unknown keys are not counted, so {"still":...}
  // fails with the same message as {}. Once the case is settled, a gap in its payload is reported
  // by the missing key's name, here toMs.
  const Case sources[] = {
      {"two cases", R"({"frame":{"sourceMs":1},"clip":{"fromMs":0,"toMs":1}})", "Invalid number of keys found"},
      {"no case", "{}", "Invalid number of keys found"},
      {"unknown case", R"({"still":{"sourceMs":1}})", "Invalid number of keys found"},
      {"missing payload", R"({"clip":{"fromMs":0}})", "toMs"},
  };
  for (const auto& c : sources) {
    SCOPED_TRACE(c.name);
    try {
      decodeJson<RecipePlan::Source>(parseJson(c.source));
      // Reached only when decoding did not throw, which would otherwise let the case pass
      // silently.
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says));
    }
  }
  // The unknown key "other" is ignored here, leaving frame as the single case that counts.
  EXPECT_EQ(decodeJson<RecipePlan::Source>(parseJson(R"({"frame":{"sourceMs":5},"other":1})")),
            RecipePlan::Source::frame(5));

  const Json good = parseJson(kReplay);
  // These are all the keys of kReplay except fileKey, which a job may omit. Each pass starts from
  // a fresh copy, so exactly one key is missing at a time.
  const char* required[] = {"id", "flow", "title", "inputs", "source", "lane", "sourceMs", "volume"};
  for (const char* key : required) {
    SCOPED_TRACE(key);
    Json job = good;
    job.erase(key);
    EXPECT_THROW(decodeJson<RecipePlan::Job>(job), DecodingError);
  }
  // Each value has the wrong kind for its key: a lane name that does not exist, a number given as
  // text, null for a required number, and an infinite time. The optional keys durationMs and
  // fileKey may be absent, but a bad value in them is still an error rather than being read as
  // absent.
  const std::pair<const char*, Json> wrong[] = {{"lane", "under"},
                                                {"sourceMs", "6300"},
                                                {"volume", nullptr},
                                                {"durationMs", std::numeric_limits<double>::infinity()},
                                                {"fileKey", 3}};
  for (const auto& [key, value] : wrong) {
    SCOPED_TRACE(key);
    Json job = good;
    job[key] = value;
    EXPECT_THROW(decodeJson<RecipePlan::Job>(job), DecodingError);
  }
  // A time too large for a double is refused, whether the parser or the reader sees it.
  EXPECT_THROW(decodeJson<RecipePlan::Shot>(parseJson(R"({"fromMs":0,"toMs":1e999})")), DecodingError);
  // Empty arrays are accepted, but the keys themselves have to be there, even when a plan has no
  // jobs, shots or notes.
  for (const char* key : {"recipe", "jobs", "shots", "notes"}) {
    SCOPED_TRACE(key);
    Json plan = parseJson(R"({"recipe":"hookIntro","jobs":[],"shots":[],"notes":[]})");
    plan.erase(key);
    EXPECT_THROW(decodeJson<RecipePlan>(plan), DecodingError);
  }
  // The recipe is read by its exact raw value, so a capital H is refused here although named()
  // ignores case.
  EXPECT_THROW(decodeJson<RecipePlan>(parseJson(R"({"recipe":"HookIntro","jobs":[],"shots":[],"notes":[]})")),
               DecodingError);
}

TEST(RecipePlan, DistinctFlowsAndGreedyPairing) {
  std::vector<RecipePlan::Job> jobs(4);
  jobs[0].flow = "b";
  jobs[1].flow = "a";
  jobs[2].flow = "b";
  jobs[3].flow = "c";
  // Each flow is kept once, at its first appearance: b, a, b, c becomes b, a, c, unsorted.
  EXPECT_EQ(RecipePlan::distinctFlows(jobs), (std::vector<std::string>{"b", "a", "c"}));

  // Rows are items, columns are candidates, and the result maps item to candidate. The highest
  // score in the whole table is taken first: 0.95 gives candidate 0 to item 1, so item 0 has to
  // settle for candidate 1 at 0.8, even though 0.9 was its best.
  EXPECT_EQ(RecipePlan::index({{0.9, 0.8}, {0.95, 0.1}}), (std::map<std::size_t, std::size_t>{{0, 1}, {1, 0}}));
  // Ties go to the lower item, then the lower candidate; an item without a free
  // candidate, or without candidates, is left out.
  EXPECT_EQ(RecipePlan::index({{0.5, 0.5}, {0.5}, {}, {0.1}}), (std::map<std::size_t, std::size_t>{{0, 0}}));
  EXPECT_TRUE(RecipePlan::index({}).empty());
}

}  // namespace
}  // namespace brevanto
