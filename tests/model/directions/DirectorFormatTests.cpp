// The Director's shoot formats: the catalogue and its lookups, what every format
// holds together (beats, shots and words add up), teaser cuts, fitting to a length,
// the additions to the two start-screen presets, and the shot vocabulary's JSON and
// labels.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <set>
#include <thread>

#include "foundation/Json.h"
#include "model/directions/Direction.h"

namespace brevanto {
namespace {

// Keeps the list's order, so comparing the result checks order and membership together.
std::vector<std::string> ids(const std::vector<Direction>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

using Cut = std::vector<Direction::TeaserShot>;

// The ASSERT guards the indexing into want. It leaves only this helper, not the calling test, so a
// caller's loop goes on to its next case. Lengths are compared with a tolerance because they come
// from divisions such as 20/3.
void expectCut(const Cut& got, const Cut& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_NEAR(got[i].seconds, want[i].seconds, 1e-9) << got[i].id;
  }
}

TEST(DirectorCatalog, SevenFormatsInShelfOrderTwoOfThemStartScreenPresets) {
  const auto catalog = DirectorInfo::catalog();
  // The shelf has an order of its own: the two start-screen presets sit at positions 3 and 6 among
  // the five formats, not in front of them as the lookup order would have it.
  EXPECT_EQ(ids(catalog), (std::vector<std::string>{"yc-launch", "walk-talk", "couch-interview", "feature-tour",
                                                    "problem-solution", "testimonial", "founder-story"}));
  EXPECT_EQ(catalog[3].title, "Feature tour") << "the start screen's own preset";
  EXPECT_EQ(catalog[3].director->tagline, "Screen-led, you in the corner");
  EXPECT_EQ(catalog[6].director->tagline, "Why you built it, warm and close");
  for (const auto& d : catalog) EXPECT_TRUE(d.isDirectorFormat()) << d.id;
  for (const auto& d : Direction::presets())
    EXPECT_EQ(d.isDirectorFormat(), d.id == "feature-tour" || d.id == "founder-story") << d.id;
  EXPECT_EQ(ids(Direction::directorFormats()),
            (std::vector<std::string>{"yc-launch", "walk-talk", "couch-interview", "problem-solution", "testimonial"}));
  // Lookups find the presets first, then the formats; exactly.
  EXPECT_EQ(Direction::find("walk-talk")->title, "Walk and talk");
  EXPECT_EQ(Direction::find("problem-solution")->title, "Problem \u2192 solution");
  EXPECT_FALSE(Direction::find("Walk-talk"));

  Direction noDirector = *Direction::find("tutorial");
  EXPECT_FALSE(noDirector.isDirectorFormat());
  // Tutorial has no shots, so giving it an empty DirectorInfo separates the two conditions: both
  // the filming data and the shots are needed.
  noDirector.director = DirectorInfo{};
  EXPECT_FALSE(noDirector.isDirectorFormat()) << "filming data without shots is no format";
}

TEST(DirectorCatalog, ThreadsMeetingTheFirstUseShareOneBuild) {
  // Sized up front so that each thread writes to its own element and the vector never reallocates
  // while they run.
  std::vector<const Direction*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &Direction::directorFormats().front(); });
  for (auto& t : threads) t.join();
  // Compares addresses, not contents: a second build would give equal data at another address and
  // break references already handed out.
  for (const auto* d : seen) EXPECT_EQ(d, seen.front());
  EXPECT_EQ(&GraphicCue::backedLockup(), &GraphicCue::backedLockup());
}

// What every format holds together; no copy of the data, only its rules.
TEST(DirectorCatalog, EveryFormatAddsUpAndFollowsTheConventions) {
  for (const auto& d : DirectorInfo::catalog()) {
    SCOPED_TRACE(d.id);
    ASSERT_TRUE(d.director);
    // Also the length teaserCut uses when it is called without seconds.
    EXPECT_EQ(d.director->teaserSeconds, 15);
    const auto formats = ids(Direction::directorFormats());
    // False for feature-tour and founder-story, whose beats come from the presets and only receive
    // shots as an addition. The sums of shot seconds and words are therefore not checked for those
    // two.
    const bool own = std::ranges::find(formats, d.id) != formats.end();
    double total = 0;
    // Declared outside the beat loop on purpose: shot numbers run on from one beat to the next, so
    // an inserted shot means renumbering all that follow.
    int number = 0;
    std::vector<std::string> locations;
    for (const auto& beat : d.beatTemplate) {
      SCOPED_TRACE(beat.role);
      ASSERT_TRUE(beat.seconds);
      total += *beat.seconds;
      double shotSeconds = 0;
      std::int64_t words = 0;
      for (const auto& shot : beat.shots) {
        SCOPED_TRACE(shot.id);
        shotSeconds += shot.seconds;
        // A shot without a budget counts as no words, so a beat's maxWords has to come from the
        // shots that do state one.
        words += shot.words.value_or(0);
        EXPECT_EQ(shot.id, fmt::format("s{:02}", ++number)) << "numbered through the format";
        // Stops here if there is no camera, because the lookup below dereferences it.
        ASSERT_TRUE(shot.camera);
        if (shot.camera != "G") {
          EXPECT_TRUE(d.director->cameras.contains(*shot.camera)) << "every camera but G is described";
        } else {
          EXPECT_FALSE(d.director->cameras.contains("G"));
        }
        // A graphic is not filmed, so it fills the whole screen layout and carries none of the
        // fields that tell someone how to film.
        if (shot.source == "graphic") {
          EXPECT_EQ(shot.camera, "G");
          EXPECT_EQ(shot.layout, "screen");
          EXPECT_FALSE(shot.size || shot.angle || shot.eyeline || shot.movement || shot.support || shot.action ||
                       shot.locationRole);
        }
        if (shot.source == "screen") {
          EXPECT_EQ(shot.camera, "S");
        }
        EXPECT_FALSE(shot.over || shot.heightM || shot.pace || shot.subject || shot.fps || shot.fill);
        // True for an absent value as well as for true; only an explicit false fails, since
        // leaving the field out already says the same.
        EXPECT_NE(shot.teaser, std::optional<bool>(false)) << "set only where true";
        // Adds a place at its first use only, which gives the order that the format's own location
        // list must have.
        if (shot.locationRole && std::ranges::find(locations, *shot.locationRole) == locations.end())
          locations.push_back(*shot.locationRole);
      }
      if (own) {
        EXPECT_DOUBLE_EQ(shotSeconds, *beat.seconds) << "the shots fill their beat";
        EXPECT_EQ(words, beat.maxWords) << "the shots' budgets make the beat's";
      }
    }
    EXPECT_DOUBLE_EQ(total, d.defaultDurationS) << "the beats fill the format";
    EXPECT_EQ(locations, d.director->locations) << "places in the order the shots first use them";
    EXPECT_EQ(Direction::fromJson(d.toJson()), d) << "a format reads back as it was written";
  }
}

TEST(DirectorCatalog, TeaserCutsEndOnAtMostThreeSecondsOfEndCard) {
  const struct Case {
    const char* format;
    // Without a value the cut has the format's own teaser length of 15 s.
    std::optional<double> seconds;
    Cut want;
  } cases[] = {
      {"yc-launch", std::nullopt, {{"s01", 3.75}, {"s05", 3}, {"s08", 5.25}, {"s09", 3}}},
      {"yc-launch", 30, {{"s01", 8.4375}, {"s05", 6.75}, {"s08", 11.8125}, {"s09", 3}}},
      {"walk-talk", std::nullopt, {{"s01", 2.5}, {"s07", 20.0 / 3}, {"s10", 35.0 / 6}}},
      {"problem-solution", std::nullopt, {{"s01", 4}, {"s04", 5}, {"s08", 6}}},
      {"feature-tour", std::nullopt, {{"s01", 20.0 / 3}, {"s08", 16.0 / 3}, {"s09", 3}}},
      {"couch-interview", std::nullopt, {{"s02", 4 * 15.0 / 19}, {"s09", 12 * 15.0 / 19}, {"s12", 3 * 15.0 / 19}}},
      {"testimonial", std::nullopt, {{"s01", 5 * 12.0 / 11}, {"s06", 6 * 12.0 / 11}, {"s09", 3}}},
      {"founder-story", std::nullopt, {{"s01", 5 * 15.0 / 18}, {"s05", 6 * 15.0 / 18}, {"s10", 7 * 15.0 / 18}}},
      // Shorter than the end card: the others get no time, never a negative length.
      {"yc-launch", 2, {{"s01", 0}, {"s05", 0}, {"s08", 0}, {"s09", 3}}},
      {"tutorial", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + (c.seconds ? std::to_string(*c.seconds) : "default"));
    // An end card is held to 3 s and the rest is shared in proportion to the shots' lengths. For
    // yc-launch 12 s go out in the ratio 5:4:7, giving 3.75, 3 and 5.25. Walk-talk closes on an
    // ordinary shot, so all 15 s are shared and its last shot may be longer than 3 s.
    expectCut(Direction::find(c.format)->teaserCut(c.seconds), c.want);
  }
  // Teaser shots of no length: the end card alone carries the whole cut.
  Direction d = *Direction::find("yc-launch");
  for (auto& beat : d.beatTemplate)
    for (auto& shot : beat.shots)
      if (shot.source != "graphic") shot.seconds = 0;
  // The other shots have no length to share the time by, so the 3 s limit gives way here and the
  // end card gets all 15 s.
  expectCut(d.teaserCut(), {{"s09", 15}});
}

TEST(DirectorCatalog, FittedToOtherLengthsTheShotsStillFillTheirBeats) {
  for (const auto& d : Direction::directorFormats())
    for (const double seconds : {20.0, d.defaultDurationS, 150.0}) {
      SCOPED_TRACE(d.id + " at " + std::to_string(seconds));
      // The shots must be scaled by the same factor as their beat; otherwise they would no longer
      // fill it at 20 s or 150 s.
      const auto beats = d.scaledBeats(seconds);
      double total = 0;
      for (std::size_t i = 0; i < beats.size(); ++i) {
        double shots = 0;
        for (const auto& shot : beats[i].shots) shots += shot.seconds;
        EXPECT_NEAR(shots, *beats[i].seconds, 1e-9);
        total += *beats[i].seconds;
        // Comparing doubles exactly is fine, as the value comes straight from the list above. At
        // its own length a format must come back unchanged, with no rounding of words or seconds.
        if (seconds == d.defaultDurationS) {
          EXPECT_EQ(beats[i].shots, d.beatTemplate[i].shots) << "unchanged";
        }
      }
      EXPECT_NEAR(total, seconds, 1e-9);
      // Fitting shortens or lengthens shots but does not drop or add any, so the count is the same
      // at each length.
      EXPECT_EQ(d.plannedShots(seconds).size(), d.plannedShots().size());
    }
  const auto planned = Direction::find("walk-talk")->plannedShots();
  ASSERT_EQ(planned.size(), 10u);
  // Beats count from 0 and shots run through the whole format: index 3 is s04, the first shot of
  // the third beat, so the two beats before it hold three shots.
  EXPECT_EQ(planned[3].beat, 2u);
  EXPECT_EQ(planned[3].slot.role, "breather");
  EXPECT_EQ(planned[3].shot.id, "s04");
  EXPECT_TRUE(Direction::find("tutorial")->plannedShots().empty());
}

TEST(DirectorCatalog, AdditionsFillOnlyThePositionsAPresetHas) {
  Direction short_ = *Direction::find("product-launch");
  short_.id = "founder-story";
  // Cut from seven beats to four while taking the id of a longer format, so additions for later
  // positions have nowhere to go and must be skipped.
  short_.beatTemplate.resize(4);
  short_.beatTemplate[1].graphic = GraphicCue{.templateName = "old"};
  const auto added = DirectorInfo::addDirectorData({short_, *Direction::find("freestyle")});
  ASSERT_EQ(added.size(), 2u);
  ASSERT_EQ(added[0].beatTemplate.size(), 4u);
  EXPECT_EQ(added[0].beatTemplate[3].shots.front().id, "s06");
  EXPECT_EQ(added[0].beatTemplate[1].graphic, std::nullopt) << "an absent graphic clears the preset's";
  // The beat itself stays the preset's: shots and graphic are replaced, the role is not.
  EXPECT_EQ(added[0].beatTemplate[0].role, short_.beatTemplate[0].role);
  EXPECT_EQ(added[0].director->still, "DirectorFounderStory");
  EXPECT_EQ(added[1], *Direction::find("freestyle"));

  const auto tour = *Direction::find("feature-tour");
  EXPECT_EQ(tour.beatTemplate[1].graphic, std::nullopt) << "the context beat has no graphic";
  // Compared with the builder's result, so a change to the shared corner-card shot does not have
  // to be repeated here.
  EXPECT_EQ(tour.beatTemplate[4].shots.front(), ShotSpec::cornerCardDemo("s05", "Feature three."));
}

TEST(ShotVocabulary, SpecsAndCuesReadAndWriteOnlyWhatTheyHold) {
  // The source is free text, so an unlisted one such as "podcast" is kept and gets a label from
  // its own letters. The size is a closed list, and an unknown one is an error.
  const auto bare = ShotSpec::fromJson(parseJson(R"({"id":"x","seconds":2,"source":"podcast"})"));
  EXPECT_EQ(bare, (ShotSpec{.id = "x", .seconds = 2, .source = "podcast"}));
  EXPECT_EQ(bare.toJson(), parseJson(R"({"id":"x","seconds":2,"source":"podcast"})"));
  EXPECT_EQ(shotSourceLabel(bare.source), "Podcast");
  EXPECT_EQ(ShotSpec::fromJson(parseJson(R"({"id":"x","seconds":2,"source":"camera","size":null})")).size,
            std::nullopt);
  // In turn an unknown size, a missing source and a word count that is not whole.
  for (const char* bad : {R"({"id":"x","seconds":2,"source":"camera","size":"xl"})", R"({"id":"x","seconds":2})",
                          R"({"id":"x","seconds":2,"source":"camera","words":2.5})"})
    EXPECT_THROW(ShotSpec::fromJson(parseJson(bad)), DecodingError) << bad;
  ShotSpec a{.id = "d", .seconds = 3, .source = "drone", .heightM = std::vector<double>{10, 40}};
  // 40.0 in the JSON and 40 in the code are the same number; only the order of the two heights
  // makes the specs differ below.
  ShotSpec b = ShotSpec::fromJson(parseJson(R"({"id":"d","seconds":3,"source":"drone","heightM":[10,40.0]})"));
  EXPECT_EQ(a, b);
  b.heightM = std::vector<double>{40, 10};
  EXPECT_NE(a, b);

  // Only the template is required. Unlike a shot, a cue writes its defaults out, so the text gains
  // a region and an empty vars when it is saved again.
  const auto cue = GraphicCue::fromJson(parseJson(R"({"template":"lower-third"})"));
  EXPECT_EQ(cue.region, "full");
  EXPECT_TRUE(cue.vars.empty());
  EXPECT_EQ(cue.toJson(), parseJson(R"({"template":"lower-third","region":"full","vars":{}})"));
  EXPECT_THROW(GraphicCue::fromJson(parseJson(R"({"region":"full"})")), DecodingError);

  // Works on a JSON copy, so erasing a key leaves the format alone. The size check fails when a
  // key is added or lost, and teaserSeconds has no default to fall back on.
  Json info = Direction::find("yc-launch")->director->toJson();
  EXPECT_EQ(info.size(), 9u);
  EXPECT_EQ(DirectorInfo::fromJson(info), *Direction::find("yc-launch")->director);
  info.erase("teaserSeconds");
  EXPECT_THROW(DirectorInfo::fromJson(info), DecodingError);
}

TEST(ShotVocabulary, LabelsOfCodesSourcesAndSizes) {
  // Known codes have fixed labels; others are split at hyphens and capitalised, as in
  // "rise-reveal". Case counts: "A" is the main camera, while "a" is just a letter. In "ots-wide"
  // the first part stays in capitals.
  const std::pair<const char*, const char*> codes[] = {
      {"walk-side", "Walk, tracking"},
      {"rise-reveal", "Rise Reveal"},
      {"a", "A"},
      {"A", "A \u00B7 main camera"},
      {"three-quarter", "Three Quarter"},
      {"selfie-stick", "Selfie Stick"},
      {"ots-wide", "OTS Wide"},
      {"eye", "Eye level"},
  };
  for (const auto& [code, label] : codes) EXPECT_EQ(shotCodeLabel(code), label) << code;
  EXPECT_EQ(shotSourceLabel("generate"), "Generated");
  EXPECT_EQ(shotSourceLabel("broll"), "B-roll");
  EXPECT_EQ(shotSourceLabel("voice over"), "Voice Over");
  EXPECT_EQ(shotSizeLabel(ShotSize::mws), "Medium wide");
  // The lookup by name does not accept the capital abbreviation that the prompt text shows.
  EXPECT_EQ(shotSizeNamed("MCU"), std::nullopt);
  EXPECT_EQ(shotSizeAbbreviation(ShotSize::ews), "EWS");
}

}  // namespace
}  // namespace brevanto
